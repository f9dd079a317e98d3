// The rows a session writes about its tables: the registration rows of a
// database with system tables, kept across sessions, and the catalogs built
// on demand for a database without them.

#include <string>
#include <vector>

#include "engine/sql/accessor.h"
#include "engine/storage/named_defs.h"
#include "tests/engine/sql/local_session_fixture.h"

namespace sessiontest {
namespace {

using zad::kColumnLongInt;
using zad::kColumnString;

using Rows = std::vector<std::vector<std::string>>;

class SystemTablesTest : public SessionFixture {
protected:
    SystemTablesTest() : SessionFixture(43) { EXPECT_EQ(OpenDatabase(), 0); }

    // Every row of the relation in the slot, the columns as text (UTF-8);
    // NULL reads as "<null>".
    Rows Read(int16_t slot) {
        Rows rows;
        auto accessor = session->CreateAccessor(static_cast<uint16_t>(slot), "Lesen");
        if (accessor == nullptr) return rows;
        const int32_t columns = session->GetRelation(static_cast<uint16_t>(slot))->GetColumnCount();
        for (int16_t step = accessor->First(); step == 0; step = accessor->Next()) {
            std::vector<std::string> row;
            for (int32_t c = 1; c <= columns; ++c) {
                zad::TZadVariant value;
                accessor->FetchFieldValue(3, c, value);
                WideString text;
                accessor->GetFieldAsWideString(c, text);
                row.push_back(value.IsNull() ? "<null>" : rtl::WideToUtf8(text));
            }
            rows.push_back(row);
        }
        return rows;
    }
    // The rows whose first column is the table's name, the first column
    // left off.
    static Rows Of(const Rows& rows, const std::string& table) {
        Rows found;
        for (const auto& row : rows) {
            if (!row.empty() && row[0] == table) found.emplace_back(row.begin() + 1, row.end());
        }
        return found;
    }
    // Makes the two system tables and opens the database again over them.
    void MakeSystemTables() {
        ASSERT_EQ(Create("sys_UserTables",
                         {Spec("Name", kColumnString, 40), Spec("Datei", kColumnString, 250),
                          Spec("Passwort", zad::kColumnWideString, 40)}),
                  0);
        ASSERT_EQ(Create("sys_UserColumns",
                         {Spec("Tabelle", kColumnString, 40), Spec("Spalte", kColumnString, 40),
                          Spec("Typ", kColumnString, 6)}),
                  0);
        Reopen();
        ASSERT_TRUE(session->HasSystemTables);
    }
    void Reopen() {
        session->CloseDatabase();
        ASSERT_EQ(OpenDatabase(), 0) << Message();
    }
    std::string PathOf(const std::string& file) const {
        return rtl::Cp1252ToUtf8(root) + "/" + file;
    }
};

TEST_F(SystemTablesTest, OpenedTablesAreRegisteredOnceAndKeptAcrossSessions) {
    MakeSystemTables();
    ASSERT_EQ(session->CreateTable("Kunde", "", nullptr, 1, nullptr, nullptr, nullptr,
                                   PlainColumns(), 1000, 5, u"Geheim", 2),
              0)
        << Message();
    const int16_t kunde = session->OpenTable("Kunde", u"Geheim", 0, TZadLocalSession::kSystemFlags);
    ASSERT_EQ(kunde, 3) << Message();
    // Opened a second time, it is not registered again.
    ASSERT_EQ(session->CloseRelation(static_cast<uint16_t>(kunde), true, true), 0);
    ASSERT_EQ(session->OpenTable("Kunde", u"Geheim", 0, TZadLocalSession::kSystemFlags), 3);

    Reopen();
    // The registered table opens with the database, with its password.
    EXPECT_EQ(session->FindRelation("Kunde"), 3);
    EXPECT_EQ(Read(1), (Rows{{"Kunde", PathOf("Kunde.dat"), "Geheim"}}));
    const std::string stringType = std::to_string(kColumnString);
    const std::string longType = std::to_string(kColumnLongInt);
    EXPECT_EQ(Read(2), (Rows{{"Kunde", "Name", stringType}, {"Kunde", "Wert", longType}}));
    std::vector<AnsiString> names;
    session->ListTableNames(names);
    EXPECT_EQ(names, std::vector<AnsiString>{"Kunde"});
}

TEST_F(SystemTablesTest, RenamedAndDeletedTablesTakeTheirRowsAlong) {
    MakeSystemTables();
    for (const char* name : {"Kunde", "Lager"}) {
        ASSERT_EQ(Create(name, PlainColumns()), 0);
        ASSERT_GT(Open(name), 0);
    }
    ASSERT_EQ(session->RenameTable("Kunde", "Kundin", {}), 0) << Message();
    ASSERT_EQ(session->DeleteTable("Lager", {}, {}, 1), 0) << Message();

    Reopen();
    // The row names the moved file, so the table opens with the database
    // under its new name.
    EXPECT_EQ(Read(1), (Rows{{"Kundin", PathOf("Kundin.dat"), ""}}));
    EXPECT_GT(session->FindRelation("Kundin"), 0);
    EXPECT_EQ(Of(Read(2), "Kundin"), (Rows{{"Name", std::to_string(kColumnString)},
                                           {"Wert", std::to_string(kColumnLongInt)}}));
    EXPECT_TRUE(Of(Read(2), "Kunde").empty());
    EXPECT_TRUE(Of(Read(2), "Lager").empty());
}

// ---- Catalogs --------------------------------------------------------------------------

class CatalogTest : public SystemTablesTest {
protected:
    CatalogTest() {
        zad::TZadNamedDefs keys;
        keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        EXPECT_EQ(Create("Kunde", {Spec("Nr", kColumnLongInt), Spec("Name", kColumnString, 20)}, 5,
                         1, &keys),
                  0);
        EXPECT_GT(Open("Kunde"), 0);
        zad::TZadNamedDefs foreign;
        // Delete rule, update rule.
        foreign.Add(
            std::make_unique<zad::TZadForeignKeyDef>("KdPflicht", 0, 3, "Nr", "Kunde", "KdNr"));
        foreign.Add(
            std::make_unique<zad::TZadForeignKeyDef>("KdNull", 1, 0, "Nr", "Kunde", "KdNr"));
        EXPECT_EQ(Create("Auftrag", {Spec("Nr", kColumnLongInt), Spec("KdNr", kColumnLongInt)}, 5,
                         1, nullptr, &foreign),
                  0)
            << Message();
        session->CloseRelations(false, false);
    }
};

TEST_F(CatalogTest, CatalogsListTheTablesOfTheFolder) {
    const int16_t tables = Open("sys_UserTables");
    ASSERT_GT(tables, 0) << Message();
    EXPECT_EQ(Read(tables), (Rows{{"Auftrag", "1"}, {"Kunde", "2"}}));

    const int16_t columns = Open("sys_UserColumns");
    ASSERT_GT(columns, 0) << Message();
    const std::string longType = std::to_string(kColumnLongInt);
    EXPECT_EQ(Of(Read(columns), "Kunde"),
              (Rows{{"Nr", longType, "0", "", "", ""},
                    {"Name", std::to_string(kColumnString), "0", "", "", ""}}));
    EXPECT_EQ(Of(Read(columns), "Auftrag").size(), 2u);
    // Tables opened to be listed are closed again.
    EXPECT_EQ(session->FindRelation("Kunde"), 0);
}

TEST_F(CatalogTest, ConstraintCatalogNamesTheRulesThatAct) {
    const int16_t constraints = Open("sys_UserReferentialConstraints");
    ASSERT_GT(constraints, 0) << Message();
    // Rule 0 is "NoAction", rule 3 "Cascade"; rule 1 is listed without a
    // value.
    EXPECT_EQ(Read(constraints),
              (Rows{{"Auftrag", "KdPflicht", "Kunde", "KdNr", "Nr", "Cascade", "NoAction"},
                    {"Auftrag", "KdNull", "Kunde", "KdNr", "Nr", "NoAction", "<null>"}}));
}

}  // namespace
}  // namespace sessiontest
