// The table component on small tables: names and levels, definitions,
// emptying, read-only opens, master/detail links and word filters.

#include <map>
#include <random>

#include "engine/access/error_table.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

using namespace rtl::literals;
using namespace db;

// Customer numbers run from 1 to this count. It also sets the range of the random master
// positions, and tests naming fixed customers such as 7 or 9 need it to stay above them.
constexpr int kCustomers = 40;

// Builds two small tables with the engine's SQL and then connects the components to them. The
// documents are drawn at random, and the map counts them per customer while they are drawn; the
// link tests take their expected record counts from it, so it must match what was inserted.
class TableTest : public ComponentTest {
protected:
    TableTest() {
        // A document names its customer in three ways, and the link tests join by each of them:
        // Kunde links to the record, KNr is a plain number and DOrt holds the place. Kunden is
        // created first because the link column refers to it.
        Sql({u"CREATE TABLE Kunden LEVEL 5 (Nummer AUTOINC, KurzBez VARCHAR(20), Ort VARCHAR(30), "
             u"Umsatz INTEGER, CONSTRAINT klein CHECK (Umsatz < 1000), UNIQUE (Umsatz))",
             u"CREATE INDEX KKurzBez ON Kunden (KurzBez)",
             u"CREATE INDEX KOrt ON Kunden (Ort DESC, KurzBez)",
             u"CREATE TABLE Dokumente LEVEL 5 (DNr INTEGER, Kunde LINK(Kunden), KNr INTEGER, "
             u"DOrt VARCHAR(30), Id AUTOINC)"});
        // Customers 1..40, customer n in "Ort n mod 5" (customer 40 in none);
        // documents with a customer drawn at random, a few without one.
        std::vector<std::u16string> inserts;
        for (int n = 1; n <= kCustomers; ++n) {
            // Customer 7 becomes 'K7', 'Ort 2', 7. Customer 40 gets NULL instead of 'Ort 0', which
            // gives the text link a master without a value.
            const std::u16string ort = n == kCustomers ? u"NULL" : u"'Ort " + Num(n % 5) + u"'";
            inserts.push_back(u"INSERT INTO Kunden (KurzBez, Ort, Umsatz) VALUES ('K" + Num(n) + u"', " + ort +
                       u", " + Num(n) + u")");
        }
        std::mt19937 random(17);
        for (int d = 1; d <= 300; ++d) {
            // Draws 1 to 45; 41 to 45 stand for no customer, about one document in nine. The C++
            // standard fixes this generator's output for a given seed, so the same documents come
            // up with another library too.
            const int kunde = static_cast<int>(random() % (kCustomers + 5)) + 1;
            const bool none = kunde > kCustomers;
            const std::u16string k = none ? u"NULL" : Num(kunde);
            // Documents of customer 40 carry 'Ort 0' although the customer itself has no place.
            // DOrt is therefore NULL exactly for the documents without a customer.
            const std::u16string ort = none ? u"NULL" : u"'Ort " + Num(kunde % 5) + u"'";
            inserts.push_back(u"INSERT INTO Dokumente (DNr, Kunde, KNr, DOrt) VALUES (" + Num(d) + u", " + k +
                              u", " + k + u", " + ort + u")");
            if (!none) ++documents[kunde];
        }
        Sql(inserts);
        database = Connect();
    }
    static std::u16string Num(int n) { return rtl::AnsiToWide(std::to_string(n)); }
    // Returns the table closed, so the caller, who owns it, can still set index, master or
    // read-only before opening it.
    std::unique_ptr<TZadTable> Table(const AnsiString& name) {
        auto table = std::make_unique<TZadTable>(nullptr);
        table->SetName(name + "Tabelle");
        table->SetDatabaseName("Datenbank");
        table->SetTableName(name);
        return table;
    }
    // Moves the master 1,000 times at random; the detail shows the master's
    // documents each time.
    void CheckDetailFollows(TDataSet& master, TDataSet& detail, const char* key) {
        std::mt19937 random(99);
        for (int move = 0; move < 1000; ++move) {
            // Record numbers run from 1 to 40. The customer is read from the record reached rather
            // than taken from the move, so the helper does not depend on how a master numbers its
            // records.
            master.SetRecNo(static_cast<int>(random() % kCustomers) + 1);
            const int kunde = master.FieldByName(key)->AsInteger();
            // For a customer without documents the map's [] adds an entry of 0, so an empty detail
            // is expected.
            ASSERT_EQ(detail.RecordCount(), documents[kunde]) << "move " << move << ", customer " << kunde;
            for (detail.First(); !detail.Eof(); detail.Next()) {
                ASSERT_EQ(detail.FieldByName("KNr")->AsInteger(), kunde);
            }
        }
    }

    std::map<int, int> documents;
    std::unique_ptr<TZadDatabase> database;
};

TEST_F(TableTest, NamesLevelsAndIndexNames) {
    // With or without extension: the same table.
    auto a = Table("Kunden");
    auto b = Table("Kunden.dat");
    a->Open();
    b->Open();
    a->Edit();
    a->FieldByName("KurzBez")->SetAsString("Erster");
    a->Post();
    b->Refresh();
    EXPECT_EQ(b->FieldByName("KurzBez")->AsString(), "Erster");
    EXPECT_EQ(b->TableLevel(), 5);
    EXPECT_EQ(MessageOf([&] { b->SetTableName("Dokumente"); }),
              "Aktion kann auf geöffneter Datenmenge nicht ausgeführt werden"_ansi);
    for (const int level : {0, 6}) {
        EXPECT_EQ(MessageOf([&] { a->SetTableLevel(level); }), "Gültige Tabellen-Level sind 1 bis 5"_ansi);
    }

    // Below level 4 index names carry ".ind"; from 4 on ".IND" is dropped.
    Sql({u"CREATE TABLE Alt4 LEVEL 4 (Name VARCHAR(10))", u"CREATE INDEX Name ON Alt4 (Name)",
         u"CREATE TABLE Alt3 LEVEL 3 (Name VARCHAR(10))", u"CREATE INDEX Name ON Alt3 (Name)",
         u"INSERT INTO Alt4 (Name) VALUES ('b')", u"INSERT INTO Alt4 (Name) VALUES ('a')",
         u"INSERT INTO Alt3 (Name) VALUES ('b')", u"INSERT INTO Alt3 (Name) VALUES ('a')"});
    // given is the index name set before opening, used is the name the table reports once it is
    // open.
    struct Case {
        const char* table;
        const char* given;
        const char* used;
    };
    for (const Case c : {Case{"Alt4", "Name.IND", "Name"}, Case{"Alt4", "Name", "Name"},
                         Case{"Alt3", "Name", "Name.ind"}, Case{"Alt3", "Name.ind", "Name.ind"}}) {
        SCOPED_TRACE(std::string(c.table) + " " + c.given);
        auto table = Table(c.table);
        table->SetIndexName(c.given);
        table->Open();
        EXPECT_EQ(table->IndexName(), c.used);
        // The rows were inserted as b, then a, so an a in front shows that the index is in use.
        // For the same reason b is record 1 below.
        EXPECT_EQ(table->FieldByName("Name")->AsString(), "a");
        ASSERT_TRUE(table->FindKey({TVariant("b")}));
        EXPECT_EQ(table->RecNo(), 1);
    }
}

// The replacement is passed as a plain function pointer, which a capturing lambda cannot become,
// so its switch has to live outside the test.
int g_failDescription = 0;

TEST_F(TableTest, DefinitionsOfTheTable) {
    // An index the engine cannot describe is listed for the user to rebuild.
    ScopedHandleCall description(
        &TZadHandleCalls::ZadGetIndexDescription,
        +[](int16_t r, const char* name, char* text, int16_t max, uint8_t form, uint8_t length) -> int16_t {
            // Fails for this one index while the switch is on; other calls go to the engine, so
            // the other definitions stay real.
            if (g_failDescription != 0 && std::string_view(name) == "KKurzBez") return -32;
            return zad::ZadGetIndexDescription(r, name, text, max, form, length);
        });
    g_failDescription = 1;
    auto kunden = Table("Kunden");
    kunden->Open();
    std::map<std::string, std::tuple<std::string, std::string, std::string, int>> indexes;
    for (int i = 0; i < kunden->IndexDefs().Count(); ++i) {
        const TIndexDef* def = kunden->IndexDefs().Items(i);
        indexes[def->Name()] = {def->Fields(), def->DescFields(), def->Expression(), def->Options()};
    }
    EXPECT_EQ(indexes["KKurzBez"], std::make_tuple("", "", "DEFECT, DELETE AND RECREATE", 0));
    // A descending field is listed twice: among Fields in key order and again in DescFields.
    EXPECT_EQ(indexes["KOrt"], std::make_tuple("Ort;KurzBez", "Ort", "", 0));
    g_failDescription = 0;
    // With the fault switched off, the list is first marked as out of date, so that Update reads
    // the definitions again.
    kunden->IndexDefs().SetUpdated(false);
    kunden->IndexDefs().Update();
    bool unique = false;
    for (int i = 0; i < kunden->IndexDefs().Count(); ++i) {
        const TIndexDef* def = kunden->IndexDefs().Items(i);
        if (def->Name() == "KKurzBez") {
            EXPECT_EQ(def->Fields(), "KurzBez");
        }
        if (def->Fields() == "Umsatz") unique = (def->Options() & ixUnique) != 0;
    }
    EXPECT_TRUE(unique);
    ASSERT_EQ(kunden->Constraints().Count(), 1);
    EXPECT_EQ(kunden->Constraints().Items(0)->Name, "klein");
    EXPECT_NE(kunden->Constraints().Items(0)->ImportedConstraint.find("1000"), std::string::npos);
    EXPECT_FALSE(kunden->PSGetKeyFields().empty());
    kunden->Close();

    // Closed, the definitions are read through a cursor of their own.
    kunden->Open();
    TZadQuery ddl(nullptr);
    ddl.SetDatabaseName("Datenbank");
    ddl.SQL().Add("CREATE TABLE Posten LEVEL 5 (Wert INTEGER, "
                  "CONSTRAINT zumKunden FOREIGN KEY (Wert) REFERENCES Kunden (Umsatz))");
    ddl.ExecSQL();
    auto dokumente = Table("Posten");
    // The table has not been opened here. Reading its foreign keys must not leave it open either,
    // so Active and the cursor handle are checked at the end.
    dokumente->ForeignKeyDefs().Update();
    ASSERT_EQ(dokumente->ForeignKeyDefs().Count(), 1);
    const TZadForeignKeyDef* key = dokumente->ForeignKeyDefs().Items(0);
    EXPECT_EQ(key->Name(), "zumKunden");
    EXPECT_TRUE(rtl::AnsiSameText(key->ParentTableName, "Kunden"));
    EXPECT_EQ(key->ParentFields, "Umsatz");
    EXPECT_EQ(key->ChildFields, "Wert");
    EXPECT_FALSE(dokumente->Active());
    EXPECT_EQ(dokumente->CursorHandle(), 0);
}

int g_emptyCalls = 0;

TEST_F(TableTest, EmptyTableOpensAndClosesOnEveryPath) {
    auto dokumente = Table("Dokumente");
    {
        // The replacement lasts until the end of this block; the EmptyTable call after it reaches
        // the engine again.
        ScopedHandleCall failing(&TZadHandleCalls::ZadEmptyTable, +[](int16_t) -> int16_t {
            ++g_emptyCalls;
            return zad::kZadEngineError;
        });
        EXPECT_EQ(MessageOf([&] { dokumente->EmptyTable(); }).rfind("Tabelle Dokumente löschen: "_ansi, 0), 0u);
        EXPECT_EQ(g_emptyCalls, 1);
        // The engine empties a table by its handle, so EmptyTable has to open the closed table
        // itself. It closes it again after a failure as well as after success.
        EXPECT_FALSE(dokumente->Active());
    }
    dokumente->EmptyTable();
    EXPECT_FALSE(dokumente->Active());
    dokumente->Open();
    EXPECT_EQ(dokumente->RecordCount(), 0);
    EXPECT_TRUE(dokumente->Eof());
}

// Stands in for the engine's open. If one of the low four bits of mode is set, the open fails;
// with the four clear it is passed on to the engine, so a second try without rights succeeds.
int16_t OpenWithoutRights(int16_t session, const char16_t* name, const char16_t* password, int16_t mode,
                          uint8_t option, uint8_t openSwitch) {
    // The engine refuses to open with rights.
    if ((mode & 0x0F) != 0) return zad::kZadOpenFailed;
    return zad::ZadOpenRelation(session, name, password, mode, option, openSwitch);
}

TEST_F(TableTest, ATableThatCannotBeWrittenOpensReadOnly) {
    database->CloseTables();
    ScopedHandleCall refusing(&TZadHandleCalls::ZadOpenRelation, &OpenWithoutRights);
    auto kunden = Table("Kunden");
    kunden->Open();
    EXPECT_FALSE(kunden->CanModify());
    EXPECT_EQ(kunden->RecordCount(), kCustomers);
    // Read-only asked for: no second try.
    kunden->Close();
    database->CloseTables();
    auto strict = Table("Kunden");
    strict->SetReadOnly(true);
    EXPECT_EQ(MessageOf([&] { strict->Open(); }).rfind("Opening table \"Kunden\": ", 0), 0u);
}

TEST_F(TableTest, DetailsFollowTheLinkModel) {
    auto kunden = Table("Kunden");
    kunden->Open();
    TDataSource source(nullptr);
    source.SetDataSet(kunden.get());
    auto dokumente = Table("Dokumente");
    dokumente->SetMasterSource(&source);
    dokumente->Open();
    // No fields are named, so the link is made through the column Kunde, declared as LINK(Kunden).
    // The check below compares KNr, which was filled with the same number but takes no part in the
    // link.
    EXPECT_TRUE(dokumente->MasterLink().Automatic);
    EXPECT_EQ(dokumente->MasterFields(), "");
    CheckDetailFollows(*kunden, *dokumente, "Nummer");

    // A new detail record takes the master's link.
    kunden->SetRecNo(7);
    dokumente->Append();
    EXPECT_EQ(dokumente->FieldByName("Kunde")->AsInteger(), 7);
    dokumente->FieldByName("KNr")->SetAsInteger(7);
    dokumente->Post();
    EXPECT_EQ(dokumente->RecordCount(), documents[7] + 1);
    dokumente->SetMasterSource(nullptr);
    // Without a master the table shows its 300 documents and the new one.
    EXPECT_EQ(dokumente->RecordCount(), 301);
}

TEST_F(TableTest, DetailsFollowMasterAndDetailFields) {
    auto kunden = Table("Kunden");
    kunden->SetIndexName("KKurzBez");
    kunden->Open();
    TDataSource source(nullptr);
    source.SetDataSet(kunden.get());
    auto dokumente = Table("Dokumente");
    dokumente->SetMasterSource(&source);
    dokumente->SetMasterFields("Nummer");
    dokumente->SetDetailFields("KNr");
    dokumente->Open();
    EXPECT_FALSE(dokumente->MasterLink().Automatic);
    EXPECT_EQ(dokumente->MasterFields(), "Nummer");
    CheckDetailFollows(*kunden, *dokumente, "Nummer");
    kunden->SetRecNo(3);
    const int kunde = kunden->FieldByName("Nummer")->AsInteger();
    dokumente->Append();
    EXPECT_EQ(dokumente->FieldByName("KNr")->AsInteger(), kunde);
    dokumente->Cancel();

    // A detail field the link cannot pair.
    dokumente->SetDetailFields("Fehlt");
    EXPECT_EQ(MessageOf([&] { kunden->Next(); }).rfind("Linking to master table:$Dokumente[$Fehlt]=$Kunden[$Nummer]", 0),
              0u);
}

TEST_F(TableTest, DetailsOfAQueryFollowItsValues) {
    TZadQuery master(nullptr);
    master.SetDatabaseName("Datenbank");
    // The customers come in number order, so record 5 is customer 5 and the last record is
    // customer 40, the one without a place.
    master.SQL().Add("SELECT Nummer, Ort FROM Kunden ORDER BY Nummer");
    master.Open();
    TDataSource source(nullptr);
    source.SetDataSet(&master);
    auto dokumente = Table("Dokumente");
    dokumente->SetMasterSource(&source);
    dokumente->SetMasterFields("Nummer");
    dokumente->SetDetailFields("KNr");
    dokumente->SetIndexName("");
    dokumente->Open();
    CheckDetailFollows(master, *dokumente, "Nummer");
    // New records take the master's values.
    master.SetRecNo(5);
    dokumente->Append();
    EXPECT_EQ(dokumente->FieldByName("KNr")->AsInteger(), 5);
    dokumente->Cancel();

    // Linked by a text: a master without a value shows the records without
    // one; a text that would widen the condition matches as a text.
    dokumente->SetDetailFields("DOrt");
    dokumente->SetMasterFields("Ort");
    master.Last();
    ASSERT_TRUE(master.FieldByName("Ort")->IsNull());
    // Documents with a NULL DOrt are those without a customer: the 300 drawn less the ones counted
    // in the map. Entries of 0 added by the helper do not change the sum.
    int withoutCustomer = 300;
    for (const auto& entry : documents) withoutCustomer -= entry.second;
    EXPECT_EQ(dokumente->RecordCount(), withoutCustomer);
    // The doubled quote stores the text x' or True. Read as part of a condition it would let the
    // 300 documents through; as a text it matches none.
    Sql({u"UPDATE Kunden SET Ort = 'x'' or True' WHERE Nummer = 1"});
    master.Close();
    master.Open();
    EXPECT_EQ(master.FieldByName("Ort")->AsString(), "x' or True");
    EXPECT_EQ(dokumente->RecordCount(), 0);

    // Values the detail field cannot take, and a link without fields.
    dokumente->SetMasterFields("Ort");
    dokumente->SetDetailFields("KNr");
    EXPECT_EQ(MessageOf([&] { master.Next(); }),
              "Dieser Feldtyp kann nicht für eine Master-Detail Relation verwendet werden"_ansi);
    // For a query master the fields must be named, unlike the table master that is linked through
    // a link column. The lack is reported on Open.
    dokumente->SetMasterFields("");
    dokumente->Close();
    EXPECT_EQ(MessageOf([&] { dokumente->Open(); }), "Für MasterFields muss ein Wert angegeben werden"_ansi);
}

TEST_F(TableTest, RangesAndMasterLinksShareTheMarks) {
    TZadQuery master(nullptr);
    master.SetDatabaseName("Datenbank");
    master.SQL().Add("SELECT Nummer FROM Kunden ORDER BY Nummer");
    master.Open();
    TDataSource source(nullptr);
    source.SetDataSet(&master);
    Sql({u"CREATE INDEX DNr ON Dokumente (DNr)"});
    auto dokumente = Table("Dokumente");
    dokumente->SetIndexName("DNr");
    dokumente->SetMasterSource(&source);
    dokumente->SetMasterFields("Nummer");
    dokumente->SetDetailFields("KNr");
    dokumente->Open();
    master.SetRecNo(2);
    ASSERT_EQ(dokumente->RecordCount(), documents[2]);
    // In index order.
    int last = 0;
    for (dokumente->First(); !dokumente->Eof(); dokumente->Next()) {
        EXPECT_GT(dokumente->FieldByName("DNr")->AsInteger(), last);
        last = dokumente->FieldByName("DNr")->AsInteger();
    }
    // The range takes the place of the master's selection: numbers 10 to 19 give 10 documents,
    // whoever their customer is.
    dokumente->SetRange({TVariant(10)}, {TVariant(19)});
    EXPECT_EQ(dokumente->RecordCount(), 10);
    dokumente->Refresh();
    EXPECT_EQ(dokumente->RecordCount(), 10);
    dokumente->CancelRange();
    EXPECT_EQ(dokumente->RecordCount(), documents[2]);
    dokumente->SetRange({TVariant(10)}, {TVariant(19)});
    // The other way round, a move of the master drops the range and selects the documents of
    // customer 3.
    master.Next();
    EXPECT_FALSE(dokumente->RangeActive());
    EXPECT_EQ(dokumente->RecordCount(), documents[3]);
}

TEST_F(TableTest, LinksInACircleAreRefused) {
    auto a = Table("Kunden");
    auto b = Table("Dokumente");
    TDataSource sourceA(nullptr);
    TDataSource sourceB(nullptr);
    sourceA.SetDataSet(a.get());
    sourceB.SetDataSet(b.get());
    // Dokumente now follows Kunden, so Kunden following Dokumente would close a circle; so would a
    // table following itself. The refused setter leaves MasterSource as it was.
    b->SetMasterSource(&sourceA);
    EXPECT_EQ(MessageOf([&] { a->SetMasterSource(&sourceB); }), "Zirkuläre Datenverbindungen sind nicht erlaubt"_ansi);
    EXPECT_EQ(MessageOf([&] { a->SetMasterSource(&sourceA); }), "Zirkuläre Datenverbindungen sind nicht erlaubt"_ansi);
    EXPECT_EQ(a->MasterSource(), nullptr);
    // A source that goes is forgotten.
    auto sourceC = std::make_unique<TDataSource>(nullptr);
    sourceC->SetDataSet(a.get());
    b->SetMasterSource(sourceC.get());
    sourceC.reset();
    EXPECT_EQ(b->MasterSource(), nullptr);
}

TEST_F(TableTest, AQueryTakesItsParametersFromItsDataSource) {
    auto kunden = Table("Kunden");
    kunden->Open();
    TDataSource source(nullptr);
    source.SetDataSet(kunden.get());
    TZadQuery query(nullptr);
    query.SetName("Belege");
    query.SetDatabaseName("Datenbank");
    // The parameter is filled from the field of the same name in the data source's current record,
    // so moving kunden changes the result.
    query.SQL().Add("SELECT * FROM Dokumente WHERE KNr = :Nummer");
    query.SetDataSource(&source);
    query.Open();
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(query.RecordCount(), documents[n]) << n;
        kunden->Next();
    }
    // A parameter with its own value keeps it.
    query.Params().ParamByName("Nummer")->SetAsInteger(9);
    query.Close();
    query.Open();
    EXPECT_EQ(query.RecordCount(), documents[9]);
    // Builds a chain: follower takes the query as its master, and onFollower shows follower.
    // Giving the query that source would make it depend on itself through follower.
    TDataSource back(nullptr);
    back.SetDataSet(&query);
    TZadTable follower(nullptr);
    follower.SetDatabaseName("Datenbank");
    follower.SetTableName("Kunden");
    follower.SetMasterSource(&back);
    kunden->SetMasterSource(nullptr);
    TDataSource onFollower(nullptr);
    onFollower.SetDataSet(&follower);
    EXPECT_EQ(MessageOf([&] { query.SetDataSource(&onFollower); }),
              "Die Eigenschaft DataSource der Query Belege bezieht sich auf eine Datenquelle die selbst "
              "mit Belege verknüpft ist"_ansi);
}

std::u16string g_keywordRecord;
int g_percent = -1;

// Stands in for the engine's keyword filter. It joins four texts of the request record with bars
// for comparison, then calls the progress callback once with 5 of 10, which arrives as 50 percent,
// and fails if the callback answers with anything but 0.
int16_t KeywordFilter(int16_t, const uint8_t* record, uint8_t, zad::TZadProgressCallback progress) {
    g_keywordRecord = zad::ReadRecordWideText(record, zad::kKeywordRelationOffset, zad::kKeywordRelationLength) +
                      u"|" + zad::ReadRecordWideText(record, zad::kKeywordTablesOffset, zad::kKeywordTablesLength) +
                      u"|" + zad::ReadRecordWideText(record, zad::kKeywordWordsOffset, zad::kKeywordWordsLength) +
                      u"|" +
                      zad::ReadRecordWideText(record, zad::kKeywordCharactersOffset, zad::kKeywordCharactersLength);
    return progress(5, 10) == 0 ? 0 : -1;
}

TEST_F(TableTest, WordAndKeywordFilters) {
    Sql({u"CREATE TABLE Notizen LEVEL 5 (Text VARCHAR(60))", u"CREATE TABLE Woerter LEVEL 5 (Wort VARCHAR(30), Id AUTOINC)",
         u"INSERT INTO Notizen (Text) VALUES ('Hammer und Nagel')", u"INSERT INTO Notizen (Text) VALUES ('Zange')",
         u"INSERT INTO Notizen (Text) VALUES ('Nagel')"});
    auto woerter = Table("Woerter");
    woerter->Open();
    auto notizen = Table("Notizen");
    notizen->Open();
    TZadQuery ddl(nullptr);
    ddl.SetDatabaseName("Datenbank");
    ddl.SQL().SetText("CREATE INDEX Wort ON Woerter (Wort)");
    ddl.ExecSQL();
    ddl.SQL().SetText("CREATE FULLTEXTINDEX KText ON Notizen (Text) DICTIONARY Woerter");
    ddl.ExecSQL();
    notizen->Close();
    notizen->Open();
    ASSERT_EQ(notizen->FulltextIndexDefs().Count(), 1);
    EXPECT_EQ(notizen->FulltextIndexDefs().Items(0)->Name(), "KText");
    EXPECT_EQ(notizen->FulltextIndexDefs().Items(0)->Fields, "Text");
    EXPECT_EQ(notizen->FulltextIndexDefs().Items(0)->Dictionary, "Woerter");
    notizen->SetWordFilter(u"Nagel");
    notizen->SetFiltered(true);
    EXPECT_EQ(notizen->RecordCount(), 2);
    // Filtered is still set, so the new words take effect at once: Nagel matched two rows, Zange
    // matches one.
    notizen->SetWordFilter(u"Zange");
    EXPECT_EQ(notizen->FieldByName("Text")->AsString(), "Zange");
    EXPECT_EQ(notizen->RecordCount(), 1);
    notizen->SetFiltered(false);
    EXPECT_EQ(notizen->RecordCount(), 3);

    // Below level 4 the words are looked up in a keyword table linked
    // through a Relation column; its progress reaches OnProgress.
    Sql({u"CREATE TABLE Stichwort LEVEL 3 (Wort VARCHAR(20), Nr AUTOINC)",
         u"CREATE TABLE Artikel LEVEL 3 (Name VARCHAR(20), Nr AUTOINC, Worte RELATION(Stichwort))"});
    auto stichwort = Table("Stichwort");
    stichwort->Open();
    auto artikel = Table("Artikel");
    artikel->SetFullTextTable(stichwort.get());
    artikel->OnProgress = [&](TComponent* sender, uint8_t percent, bool& stop) {
        EXPECT_EQ(sender, artikel.get());
        g_percent = percent;
        stop = false;
    };
    // Set before Open, so the open passes the words to the engine, here to the replaced call.
    artikel->SetWordFilter(u"Schraube");
    ScopedHandleCall keywords(&TZadHandleCalls::ZadSetKeywordFilter, &KeywordFilter);
    artikel->Open();
    // In order: the relation column in Artikel, the keyword table, the word searched for and the
    // record's character list.
    EXPECT_EQ(g_keywordRecord, u"Worte|Stichwort|Schraube|_0123456789");
    EXPECT_EQ(g_percent, 50);
    // The table that goes is forgotten.
    stichwort.reset();
    EXPECT_EQ(artikel->FullTextTable(), nullptr);
}

}  // namespace
}  // namespace componenttest
