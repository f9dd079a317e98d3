#include "app/shell/client_structure.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "tests/support/temp_dir.h"

namespace {

using shell::ClientTables;

TEST(ClientStructure, ANewClientHasEveryTableWithItsFieldsAndFirstRows) {
    testsupport::TempDir dir;
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Neu");
    db.SetLocation(rtl::Utf8ToCp1252(dir.path().string()));
    db.SetPrivateDir(rtl::Utf8ToCp1252(dir.path().string()));
    db.Open();
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Neu");
        shell::CreateClientTables(q);
    }
    for (const shell::TableDescription& t : ClientTables()) {
        dac::TZadTable table(nullptr);
        table.SetDatabaseName("Neu");
        table.SetTableName(t.Name);
        ASSERT_NO_THROW(table.Open()) << t.Name;
        EXPECT_EQ(table.FieldCount(), static_cast<int>(t.Fields.size())) << t.Name;
        for (const shell::FieldDescription& f : t.Fields) {
            EXPECT_NE(table.FindField(f.Name), nullptr) << t.Name << "." << f.Name;
        }
        EXPECT_EQ(table.TableLevel(), 5) << t.Name;
        if (t.Name == "Globals") {
            EXPECT_EQ(table.FieldByName("Datenbankversion")->AsInteger(), 133);
            EXPECT_EQ(table.FieldByName("Bestandsfuehrung")->AsString(), "keine");
            // Enter goes description, quantity, unit, price, discount.
            const std::pair<const char*, int> folge[] = {{"RArtikel", 1}, {"RMenge", 2}, {"RME", 3},
                                                         {"REPreis", 4}, {"RRabatt", 5}, {"RSteuer", 0}};
            for (const auto& [feld, nummer] : folge) EXPECT_EQ(table.FieldByName(feld)->AsInteger(), nummer) << feld;
        }
        if (t.Name == "User") {
            EXPECT_EQ(table.FieldByName("Name")->AsString(), "Admin");
            EXPECT_EQ(table.FieldByName("Rechte")->AsString(), std::string(30, 'J'));
        }
        table.Close();
    }
    db.Close();
}

}  // namespace
