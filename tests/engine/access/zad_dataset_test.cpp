/*
 * Runs a table dataset against five customer records and checks navigation, bookmarks, editing,
 * filters, searches, field errors and reopening. The fixture creates the table before it connects,
 * and the tests open their datasets on that connection. Many expected values rest on the insertion
 * order, which gives the records positions 1 to 5. Two tests put a counting function into the
 * engine's call table that passes the call on, so they see what reaches the engine and still get
 * its real results.
 */
#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/format.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

using namespace rtl::literals;
using namespace db;

class DataSetTest : public ComponentTest {
protected:
    // Positions and Nr agree at the start: Meier 1, Müller 2, Schulz 3, Koch 4, Bauer 5. The last
    // three have no Status, which the tests for null use. Reordering the inserts would break most
    // of the expected numbers.
    DataSetTest() {
        Sql({u"CREATE TABLE Kunde LEVEL 5 (Name VARCHAR(20), Nr AUTOINC('Name'), Ort VARCHAR(20), "
             u"Status ENUM(offen, bezahlt))",
             u"INSERT INTO Kunde (Name, Ort, Status) VALUES ('Meier', 'Köln', 'offen')",
             u"INSERT INTO Kunde (Name, Ort, Status) VALUES ('Müller', 'Bonn', 'bezahlt')",
             u"INSERT INTO Kunde (Name, Ort) VALUES ('Schulz', 'Köln')",
             u"INSERT INTO Kunde (Name, Ort) VALUES ('Koch', 'Aachen')",
             u"INSERT INTO Kunde (Name, Ort) VALUES ('Bauer', 'Bonn')"});
        database = Connect();
    }
    // Moves the cursor and leaves it at the end, so callers must position again before they read
    // fields. The names become UTF-8 to match plain literals; direct comparisons of AsString with
    // umlauts need an _ansi literal instead.
    std::vector<std::string> Names(TDataSet& ds) {
        std::vector<std::string> names;
        for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(rtl::Cp1252ToUtf8(ds.FieldByName("Name")->AsString()));
        return names;
    }
    // Held by the fixture so that tests can disconnect or drop it midway; datasets local to a test
    // are gone before it is destroyed.
    std::unique_ptr<TZadDatabase> database;
};

TEST_F(DataSetTest, OpeningReadsTheColumnsAndTheRecords) {
    auto ds = Open("Kunde");
    EXPECT_EQ(ds->Version(), "5.0.20/7.1.0");
    EXPECT_EQ(ds->FieldCount(), 4);
    EXPECT_NE(dynamic_cast<TStringField*>(ds->FieldByName("Name")), nullptr);
    EXPECT_EQ(ds->FieldByName("Name")->Size(), 20);
    EXPECT_NE(dynamic_cast<TAutoIncField*>(ds->FieldByName("Nr")), nullptr);
    EXPECT_TRUE(ds->FieldByName("Nr")->ReadOnly());
    // Items counts from 0, so 1 is Nr and 3 is Status. TypeDetail carries the argument of the
    // column type: the name given to AUTOINC, or the enum texts joined by commas.
    EXPECT_EQ(ds->FieldDefsZad().Items(1)->TypeDetail, "Name");
    EXPECT_EQ(ds->FieldDefsZad().Items(3)->DataTypeZad(), dtEnum);
    EXPECT_EQ(ds->FieldDefsZad().Items(3)->TypeDetail, "offen,bezahlt");
    EXPECT_EQ(ds->FieldByName("Status")->Size(), 20);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Meier", "Müller", "Schulz", "Koch", "Bauer"}));
    EXPECT_EQ(ds->RecordCount(), 5);
    // Names has run to the end, so the cursor must go back before single records are checked.
    ds->First();
    EXPECT_EQ(ds->FieldByName("Status")->AsString(), "offen");
    EXPECT_EQ(ds->FieldByName("Nr")->AsInteger(), 1);
    ds->Next();
    ds->Next();
    EXPECT_TRUE(ds->FieldByName("Status")->IsNull());
    EXPECT_EQ(ds->RecNo(), 3);
    ds->Last();
    EXPECT_EQ(ds->RecNo(), 5);
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Bauer");
}

TEST_F(DataSetTest, EdgeCasesOfNavigation) {
    Sql({u"CREATE TABLE Leer LEVEL 5 (a INTEGER)"});
    auto empty = Open("Leer");
    empty->First();
    EXPECT_EQ(empty->PositionState(), 2);
    EXPECT_TRUE(empty->Eof());
    EXPECT_EQ(empty->RecordCount(), 0);
    EXPECT_TRUE(empty->IsEmpty());

    auto ds = Open("Kunde");
    // A position past the last record raises an error and does not stop at the end.
    EXPECT_EQ(MessageOf([&] { ds->SetRecNo(9); }), "Datensatz 9 nicht gefunden");
    ds->SetRecNo(4);
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Koch");
    // A bookmark is the record's position; a missing one sorts after.
    const TBookmark koch = ds->GetBookmark();
    ds->First();
    const TBookmark meier = ds->GetBookmark();
    EXPECT_EQ(ds->CompareBookmarks(meier, koch), -1);
    EXPECT_EQ(ds->CompareBookmarks(koch, meier), 1);
    EXPECT_EQ(ds->CompareBookmarks({}, meier), 1);
    EXPECT_EQ(ds->CompareBookmarks(meier, {}), -1);
    EXPECT_EQ(ds->CompareBookmarks({}, {}), 0);
    EXPECT_TRUE(ds->BookmarkValid(koch));
    // The position stands with its low part first, so this is position 9, which the table of five
    // does not have.
    EXPECT_FALSE(ds->BookmarkValid(TBookmark{9, 0, 0, 0}));
    ds->GotoBookmark(koch);
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Koch");
    // From position 4 just three steps back are possible, so MoveBy returns -3 and not the -10
    // asked for.
    EXPECT_EQ(ds->MoveBy(-10), -3);
    EXPECT_TRUE(ds->Bof());
}

TEST_F(DataSetTest, RecNoOutsidePhysicalOrderIsThePosition) {
    Sql({u"CREATE INDEX KName ON Kunde (Name)"});
    auto ds = Open("Kunde");
    // Sets the index on the engine's cursor directly, past the dataset, so First has to follow to
    // fetch records in the new order.
    ASSERT_EQ(zad::ZadSetIndex(ds->CursorHandle(), "KName"), 0);
    ds->First();
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Bauer", "Koch", "Meier", "Müller", "Schulz"}));
    ds->First();
    // Bauer comes first by name but was stored fifth, so RecNo gives 5. SetRecNo takes the same
    // kind of number: 2 reaches Müller, who is fourth by name.
    EXPECT_EQ(ds->RecNo(), 5);
    ds->Next();
    EXPECT_EQ(ds->RecNo(), 4);
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Müller"_ansi);
}

// Changes Müller, appends Neu and deletes Meier, then reads the table through a new connection.
// The count stays at 5 + 1 - 1 = 5.
TEST_F(DataSetTest, EditsInsertsAndDeletesAreStored) {
    {
        auto ds = Open("Kunde");
        ds->Next();
        ds->Edit();
        ds->FieldByName("Ort")->SetAsString("Berlin");
        ds->Post();
        ds->Append();
        ds->FieldByName("Name")->SetAsString("Neu");
        ds->FieldByName("Status")->SetAsString("bezahlt");
        ds->Post();
        EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Neu");
        // The automatic number continues after the five inserted records.
        EXPECT_EQ(ds->FieldByName("Nr")->AsInteger(), 6);
        ds->First();
        ds->Delete();
        EXPECT_EQ(ds->RecordCount(), 5);
        // Edit has to come first, or the assignment would fail with the message for a dataset that
        // is not editing. The refused value leaves the edit open, so Cancel follows.
        EXPECT_EQ(MessageOf([&] { ds->Edit(), ds->FieldByName("Status")->SetAsString("weg"); }),
                  "'weg' ist kein gültiger Aufzählungswert für dieses Feld"_ansi);
        ds->Cancel();
    }
    // The block above has already destroyed the dataset, so the connection can go before the table
    // is opened under another name.
    database.reset();
    auto again = Connect("Wieder");
    auto ds = Open("Kunde", "Wieder");
    EXPECT_EQ(ds->RecordCount(), 5);
    ASSERT_TRUE(ds->Locate("Name", TVariant("Müller"_ansi), 0));
    EXPECT_EQ(ds->FieldByName("Ort")->AsString(), "Berlin");
    ASSERT_TRUE(ds->Locate("Name", TVariant("Neu"), 0));
    EXPECT_EQ(ds->FieldByName("Status")->AsString(), "bezahlt");
    EXPECT_FALSE(ds->Locate("Name", TVariant("Meier"), 0));
}

// Cancel after Insert goes back to the record that was current. Append goes to the end first, so
// cancelling it lands on the last record, Bauer, and not on Schulz.
TEST_F(DataSetTest, CancellingAnInsertReturnsToTheFormerRecord) {
    auto ds = Open("Kunde");
    ds->SetRecNo(3);
    ds->Insert();
    ds->FieldByName("Name")->SetAsString("Verworfen");
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Schulz");
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->Append();
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Bauer");
}

TEST_F(DataSetTest, ARecordDeletedByAnotherDataSetIsNoticed) {
    auto a = Open("Kunde");
    db::TDataSource source(nullptr);
    source.SetDataSet(a.get());
    struct WideLink : db::TDataLink {
    } link;
    // Room for five records makes the dataset hold the whole table at once, so its buffers still
    // show the old state after the other dataset deletes.
    link.SetBufferCount(5);
    link.SetDataSource(&source);
    a->First();
    a->Next();  // Müller, position 2
    auto b = Open("Kunde");
    b->Next();
    b->Delete();  // the last record takes position 2
    EXPECT_EQ(MessageOf([&] { a->Edit(); }), "This record has been deleted");
    // The refused Edit must not leave the dataset in edit state.
    EXPECT_EQ(a->State(), dsBrowse);
    EXPECT_EQ(MessageOf([&] { a->Delete(); }), "This record has been deleted");
    // The buffer of the moved record shows it at its new position.
    EXPECT_EQ(a->MoveBy(3), 3);
    EXPECT_EQ(a->FieldByName("Name")->AsString(), "Bauer");
    EXPECT_EQ(a->GetBookmark(), (TBookmark{2, 0, 0, 0}));
    a->Refresh();
    EXPECT_EQ(Names(*a), (std::vector<std::string>{"Meier", "Bauer", "Schulz", "Koch"}));
    // Detaches the link before the local objects are destroyed.
    link.SetDataSource(nullptr);
}

// Counters are global because the replacements are plain function pointers, and a lambda with
// captures cannot become one.
int g_setFilter = 0;
int g_filterActive = 0;

TEST_F(DataSetTest, FiltersReachTheEngineOnlyWithAText) {
    // Counts the call and hands it to the real function, so the filter still works.
    ScopedHandleCall filter(&TZadHandleCalls::ZadSetFilter,
                            +[](int16_t c, const char16_t* t, int16_t f) -> int16_t {
                                ++g_setFilter;
                                return zad::ZadSetFilter(c, t, f);
                            });
    ScopedHandleCall active(&TZadHandleCalls::ZadSetFilterActive, +[](int16_t c, uint8_t on) -> int16_t {
        ++g_filterActive;
        return zad::ZadSetFilterActive(c, on);
    });
    g_setFilter = g_filterActive = 0;
    auto ds = Open("Kunde");
    ds->SetFiltered(true);
    ds->SetFiltered(false);
    // Without a filter text, switching Filtered on and off must not reach the engine at all.
    EXPECT_EQ(g_setFilter + g_filterActive, 0);
    EXPECT_EQ(ds->RecordCount(), 5);

    ds->SetFilter("Ort = 'Bonn'");
    // A text set while Filtered is off is merely kept; the engine gets it when the filter is
    // switched on.
    EXPECT_EQ(g_setFilter, 0);
    ds->SetFiltered(true);
    EXPECT_EQ(g_setFilter, 1);
    // Switching the filter on also moves to the first matching record, with no call to First.
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Müller"_ansi);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Müller", "Bauer"}));
    // Locate finds only what the filter shows, and leaves the filter whole.
    EXPECT_FALSE(ds->Locate("Name", TVariant("Meier"), 0));
    EXPECT_TRUE(ds->Locate("Name", TVariant("Bauer"), 0));
    EXPECT_EQ(ds->FieldByName("Ort")->AsString(), "Bonn");
    // Over marks, RecNo is the record's position.
    EXPECT_EQ(ds->RecNo(), 5);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Müller", "Bauer"}));
    // With the filter active, a new text takes effect at once and moves to its first match.
    ds->SetFilter(AnsiString("Ort = 'Köln'"_ansi));
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Meier");
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Meier", "Schulz"}));
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 5);

    // Unfiltered, the finds still follow the filter.
    ds->First();
    EXPECT_TRUE(ds->FindFirst());
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Meier");
    EXPECT_TRUE(ds->FindNext());
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Schulz");
    // A find without a further match returns false and leaves the cursor on Schulz.
    EXPECT_FALSE(ds->FindNext());
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Schulz");
    EXPECT_TRUE(ds->FindPrior());
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Meier");

    const std::string message = MessageOf([&] { ds->SetFilter("Ort = "), ds->SetFiltered(true); });
    // Tests that the message starts with this text: rfind from position 0 can match nowhere else.
    // What follows it is left open.
    EXPECT_EQ(message.rfind("Setze Filter: Ungültige Suchbedingung. "_ansi, 0), 0u) << message;
}

TEST_F(DataSetTest, AFilterHandlerDecidesRecordsAndCounts) {
    auto ds = Open("Kunde");
    bool none = false;
    // Captures the flag by reference, so the test can turn all records away later without setting
    // a new handler. Meier, Müller and Bauer contain an e; Schulz and Koch do not.
    ds->SetOnFilterRecord([&none](TDataSet* d, bool& accept) {
        accept = !none && d->FieldByName("Name")->AsString().find('e') != std::string::npos;
    });
    ds->SetFiltered(true);
    EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Meier", "Müller", "Bauer"}));
    EXPECT_EQ(ds->RecordCount(), 3);
    // Locate finds only records the handler takes.
    EXPECT_TRUE(ds->Locate("Ort", TVariant("Bonn"), 0));
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Müller"_ansi);
    EXPECT_FALSE(ds->Locate("Name", TVariant("Koch"), 0));
    // Counting walks the records and leaves the cursor where it was.
    none = true;
    // The count asks the handler afresh, so it drops to 0 at once, while the current record stays
    // Müller although the handler would now refuse it.
    EXPECT_EQ(ds->RecordCount(), 0);
    none = false;
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Müller"_ansi);
    ds->Next();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Bauer");
    // Setting another handler while Filtered is on applies it immediately, and the dataset becomes
    // empty.
    ds->SetOnFilterRecord([](TDataSet*, bool& accept) { accept = false; });
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_EQ(ds->RecordCount(), 0);
}

int g_searches = 0;
std::u16string g_condition;

// Compares the exact condition text that Locate passes to the engine, so a change in how
// conditions are built shows up here even if the same record is found.
TEST_F(DataSetTest, LocateBuildsItsConditionFromConvertedValues) {
    Sql({u"CREATE TABLE Gruppe LEVEL 5 (Name VARCHAR(20), Nr AUTOINC('Name'))",
         u"CREATE TABLE Auftrag LEVEL 5 (Betrag INTEGER, Kunde LINK(Kunde), Nr AUTOINC, "
         u"Gruppen RELATION(Gruppe))",
         u"INSERT INTO Auftrag (Betrag, Kunde) VALUES (30, 1)",
         u"INSERT INTO Auftrag (Betrag, Kunde) VALUES (20, 2)",
         u"INSERT INTO Auftrag (Betrag) VALUES (10)"});
    // Notes the condition before the search runs, so g_condition holds the latest one even when
    // nothing matches.
    ScopedHandleCall search(&TZadHandleCalls::ZadSearch,
                            +[](int16_t c, const char16_t* condition, int16_t f,
                                zad::TZadSearchCallback cb) -> int32_t {
                                ++g_searches;
                                g_condition = condition;
                                return zad::ZadSearch(c, condition, f, cb);
                            });
    auto ds = Open("Kunde");
    g_searches = 0;
    // A partial key adds the star, and ignoring case lets 'bon*' match Bonn. Müller at position 2
    // is the first such record.
    EXPECT_TRUE(ds->Locate("Ort", TVariant("bon"), loPartialKey | loCaseInsensitive));
    EXPECT_EQ(g_condition, u"$Ort='bon*'");
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Müller"_ansi);
    // Several fields take an array with one value per field, joined by "and". Ort alone would stop
    // at Müller; the name leads on to Bauer.
    EXPECT_TRUE(ds->Locate("Ort;Name", TVariant::Array({TVariant("Bonn"), TVariant("Bauer")}), 0));
    EXPECT_EQ(g_condition, u"$Ort='Bonn' and $Name='Bauer'");
    EXPECT_EQ(ds->RecNo(), 5);
    // A null value asks for records without a Status, and Schulz is the first of them.
    EXPECT_TRUE(ds->Locate("Status", TVariant(), 0));
    EXPECT_EQ(g_condition, u"not $Status");
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Schulz");
    // Lookup returns the wanted columns as an array but does not move the cursor, which stays on
    // Schulz. Without a match it returns null.
    EXPECT_EQ(ds->Lookup("Name", TVariant("Koch"), "Ort;Nr"),
              TVariant::Array({TVariant("Aachen"), TVariant(4)}));
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Schulz");
    EXPECT_TRUE(ds->Lookup("Name", TVariant("Niemand"), "Ort").IsNull());
    EXPECT_EQ(MessageOf([&] { ds->Locate("Fehlt", TVariant(1), 0); }), "Feld 'Fehlt' nicht gefunden");

    // A value spliced into the condition is refused before any search.
    int searches = g_searches;
    // Nr is a number, so the text is converted first, and the failed conversion raises the error.
    // The unchanged counter shows that the engine was not asked.
    EXPECT_EQ(MessageOf([&] { ds->Locate("Nr", TVariant("1 or True"), 0); }),
              "'1 or True' ist kein gültiger Integerwert"_ansi);
    EXPECT_EQ(g_searches, searches);
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Schulz");
    // Link, Enum and Relation texts become numbers or match nothing: no
    // match, no error, no search.
    EXPECT_FALSE(ds->Locate("Status", TVariant("' or True or '"), 0));
    EXPECT_EQ(g_searches, searches);
    EXPECT_TRUE(ds->Locate("Status", TVariant("bezahlt"), 0));
    // Enum texts are searched by their number, counted from 1: offen is 1, bezahlt is 2.
    EXPECT_EQ(g_condition, u"$Status=2");
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Müller"_ansi);
    auto orders = Open("Auftrag");
    // Takes a new baseline, since the search for bezahlt has raised the counter.
    searches = g_searches;
    EXPECT_FALSE(orders->Locate("Kunde", TVariant("' or True or '"), 0));
    EXPECT_FALSE(orders->Locate("Gruppen", TVariant("' or True or '"), 0));
    EXPECT_EQ(g_searches, searches);
    // A Link text finds the records linked to the record it names.
    EXPECT_TRUE(orders->Locate("Kunde", TVariant("Müller"_ansi), 0));
    // Müller is record 2 of Kunde, so the text turns into that number and finds the order over 20.
    // A number is used as it is, so 1 finds the order linked to Meier.
    EXPECT_EQ(g_condition, u"$Kunde=2");
    EXPECT_EQ(orders->FieldByName("Betrag")->AsInteger(), 20);
    EXPECT_TRUE(orders->Locate("Kunde", TVariant(1), 0));
    EXPECT_EQ(orders->FieldByName("Betrag")->AsInteger(), 30);
}

TEST_F(DataSetTest, FieldsRefuseWritesOutsideEditingAndReadOnlyColumns) {
    auto ds = Open("Kunde");
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Name")->SetAsString("x"); }), kSNotEditing);
    ds->Edit();
    // Edit state does not help here: the automatic number stays read-only.
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Nr")->SetAsInteger(5); }),
              "Feld 'Nr' kann nicht verändert werden"_ansi);
    int handled = 0;
    ds->OnFieldError = [&](TDataSet*, TField*, int& action, const rtl::Exception&) {
        ++handled;
        // With action 2 the error is swallowed and the field keeps its old value; with action 1,
        // set below, the assignment ends in EAbort.
        action = 2;
    };
    ds->FieldByName("Status")->SetAsString("falsch");
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(ds->FieldByName("Status")->AsString(), "offen");
    ds->OnFieldError = [&](TDataSet*, TField*, int& action, const rtl::Exception&) { action = 1; };
    EXPECT_THROW(ds->FieldByName("Status")->SetAsString("falsch"), EAbort);
    ds->Cancel();
    // Cancel has ended the edit, and a stream for writing is refused for that reason.
    EXPECT_EQ(MessageOf([&] { ds->CreateBlobStream(ds->FieldByName("Name"), bmWrite); }), kSNotEditing);
}

TEST_F(DataSetTest, AReadOnlyTableRefusesChanges) {
    auto ds = std::make_unique<TableDataSet>();
    ds->SetDatabaseName("Datenbank");
    ds->TableName = "Kunde";
    // The connection is closed before it is made read-only; opening the dataset afterwards
    // connects it again.
    database->SetConnected(false);
    database->SetReadOnly(true);
    ds->Open();
    EXPECT_FALSE(ds->CanModify());
    EXPECT_EQ(MessageOf([&] { ds->Edit(); }), kSDataSetReadOnly);
    EXPECT_EQ(MessageOf([&] { ds->Delete(); }), kSDataSetReadOnly);
}

TEST_F(DataSetTest, ClosingTheDatabaseClosesItsDataSetsAndPSResetReopens) {
    auto ds = Open("Kunde");
    // Moves off the first record, so that the last check can tell a fresh start from a kept
    // position.
    ds->Next();
    database->SetConnected(false);
    EXPECT_FALSE(ds->Active());
    EXPECT_EQ(ds->CursorHandle(), 0);
    // Reconnects the database as well as reopening the dataset, which then stands on the first
    // record, Meier, and not on Müller as before.
    ds->PSReset();
    EXPECT_TRUE(ds->Active());
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Meier");
}

}  // namespace
}  // namespace componenttest
