/*
 * Holds the description of the client's tables against what is really created from it and against
 * the list of money columns. The first test creates all tables in an empty folder and opens each
 * by name, comparing fields, table level and the starting rows. The second needs no database and
 * compares the description with the list of money names in both directions.
 */
#include "app/shell/client_structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/ansi_text.h"
#include "tests/support/temp_dir.h"

namespace {

using rtl::AnsiString;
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
        // A table that cannot be opened ends the test here, because all the checks below read from
        // the open table.
        ASSERT_NO_THROW(table.Open()) << t.Name;
        // The count and the search by name belong together: the count finds a surplus field, the
        // search a missing or misnamed one.
        EXPECT_EQ(table.FieldCount(), static_cast<int>(t.Fields.size())) << t.Name;
        for (const shell::FieldDescription& f : t.Fields) {
            EXPECT_NE(table.FindField(f.Name), nullptr) << t.Name << "." << f.Name;
        }
        EXPECT_EQ(table.TableLevel(), 5) << t.Name;
        if (t.Name == "Globals") {
            EXPECT_EQ(table.FieldByName("Datenbankversion")->AsInteger(), shell::kStrukturVersion);
            EXPECT_EQ(table.FieldByName("Bestandsfuehrung")->AsString(), "keine");
            // Enter goes description, quantity, unit, price, discount.
            const std::pair<const char*, int> folge[] = {{"RArtikel", 1}, {"RMenge", 2}, {"RME", 3},
                                                         {"REPreis", 4}, {"RRabatt", 5}, {"RSteuer", 0}};
            for (const auto& [feld, nummer] : folge) EXPECT_EQ(table.FieldByName(feld)->AsInteger(), nummer) << feld;
        }
        if (t.Name == "User") {
            EXPECT_EQ(table.FieldByName("Name")->AsString(), "Admin");
            // The first user starts with all thirty rights set to 'J'.
            EXPECT_EQ(table.FieldByName("Rechte")->AsString(), std::string(30, 'J'));
        }
        table.Close();
    }
    db.Close();
}

// The money columns: a name is money in every table that has it, and each
// is an amount (DOUBLE PRECISION); prices, sums and payments are among them,
// quantities, discounts and rates are not.
TEST(ClientStructure, MoneyColumnsAreMoneyWhereverTheirNameIsUsed) {
    const std::vector<AnsiString> geld = shell::Geldspalten();
    const auto istGeld = [&geld](const AnsiString& name) {
        // The comparison ignores case, so a column counts as money however its name is capitalised
        // in the description.
        return std::any_of(geld.begin(), geld.end(), [&name](const AnsiString& g) { return rtl::AnsiSameText(g, name); });
    };
    for (const auto& t : ClientTables()) {
        for (const auto& f : t.Fields) {
            // This works both ways: a flagged column must be in the list and be DOUBLE PRECISION,
            // and a listed name of that type must be flagged. A listed name with another type has
            // to stay unflagged.
            EXPECT_EQ(f.Money, istGeld(f.Name) && f.Type == "DOUBLE PRECISION") << t.Name << "." << f.Name;
            if (f.Money) EXPECT_EQ(f.Type, "DOUBLE PRECISION") << t.Name << "." << f.Name;
        }
    }
    // The loop above would also pass if the list and the flags were both empty, so fixed names pin
    // down what has to be money and, below, what must not be.
    for (const char* name : {"VK", "VK3", "EK", "EPreis", "GPreis", "GesBrutto", "Offen", "Netto1", "Ust2", "Betrag",
                             "BetragBrutto", "EP", "Umsatz", "mg1"}) {
        EXPECT_TRUE(istGeld(name)) << name;
    }
    for (const char* name : {"Menge", "Rabatt", "Skonto", "Bestand", "Steuer1", "Satz1", "Prozent", "mz1",
                             "ZuschlagProzent"}) {
        EXPECT_FALSE(istGeld(name)) << name;
    }
}

}  // namespace
