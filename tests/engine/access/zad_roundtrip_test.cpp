// Edits through the table and query components reach the table file: read
// back by a new database component and by another process. Link and
// Relation fields as texts.

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/access/component_fixture.h"
#include "tests/support/child_process.h"

namespace componenttest {
namespace {

using namespace rtl::literals;
using namespace db;

// The path of the helper program comes from the build as a macro; the test runs it as the second
// process.
const std::string kHelper = ENGINE_TABLE_HELPER;
// A date plus a time of day, since the time is the fraction of a day. The milliseconds show
// whether a timestamp keeps its full precision.
const rtl::TDateTime kStamp = rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(23, 59, 58, 125);
constexpr char kGuid[] = "{0123ABCD-4567-89EF-FEDC-0123456789AB}";

class RoundTripTest : public ComponentTest {
protected:
    RoundTripTest() {
        // The order of the INSERTs matters: it gives Meier, Schulz and Koch the RecordIds 1, 2 and
        // 3, which the tests below use as bare numbers.
        Sql({u"CREATE TABLE Gruppe LEVEL 5 (Name VARCHAR(20), Nr AUTOINC('Name'))",
             u"CREATE TABLE Kunden LEVEL 5 (KurzBez VARCHAR(20), Nummer AUTOINC('KurzBez'))",
             u"CREATE TABLE Alles LEVEL 5 (S VARCHAR(20), K LINK(Kunden), G RELATION(Gruppe), "
             u"M LONGVARCHAR, B LONGVARBINARY, W LONGVARWCHAR, U GUID, T3 TIME(3), T2 TIME(2), "
             u"TS TIMESTAMP, I INTEGER, Id AUTOINC)",
             u"INSERT INTO Gruppe (Name) VALUES ('A')", u"INSERT INTO Gruppe (Name) VALUES ('B')",
             u"INSERT INTO Gruppe (Name) VALUES ('C')", u"INSERT INTO Kunden (KurzBez) VALUES ('Meier')",
             u"INSERT INTO Kunden (KurzBez) VALUES ('Schulz')", u"INSERT INTO Kunden (KurzBez) VALUES ('Koch')"});
        database = Connect();
    }
    // Returns the table already open. After a reconnect the new component's name has to be passed,
    // as the default belongs to the first one.
    std::unique_ptr<TZadTable> Table(const AnsiString& database = "Datenbank") {
        auto table = std::make_unique<TZadTable>(nullptr);
        table->SetName("AllesTabelle");
        table->SetDatabaseName(database);
        table->SetTableName("Alles");
        table->Open();
        return table;
    }
    // One row of every kind, or a row with S alone.
    static void Fill(TDataSet& ds, const AnsiString& s, bool full) {
        ds.FieldByName("S")->SetAsString(s);
        // The other fields are not touched at all, so they must come back as null, not as empty
        // values.
        if (!full) return;
        ds.FieldByName("K")->SetAsString("Meier");
        ds.FieldByName("G")->SetAsString("A/C");
        ds.FieldByName("M")->SetAsString(AnsiString("Notiz über\r\nzwei Zeilen"_ansi));
        // The length is given because the value begins with a zero byte, where a plain C string
        // would end: three bytes and " bytes" make 9.
        ds.FieldByName("B")->SetAsString(AnsiString("\x00\x01\xFF bytes", 9));
        ds.FieldByName("W")->SetAsWideString(u"Grüße ₤ Ω");
        ds.FieldByName("U")->SetAsString(kGuid);
        // The fraction is rounded when stored: 10:20:30.600 comes back as 10:20:31.
        ds.FieldByName("T3")->SetAsDateTime(rtl::EncodeTime(10, 20, 30, 600));
        // Rounding up passes midnight, and the result wraps to 00:00:00.
        ds.FieldByName("T2")->SetAsDateTime(rtl::EncodeTime(23, 59, 59, 999));
        ds.FieldByName("TS")->SetAsDateTime(kStamp);
        ds.FieldByName("I")->SetAsInteger(7);
    }
    // The link and relation texts are arguments because the tests edit them after Fill; the other
    // values must match those that Fill writes.
    static void ExpectFull(TDataSet& ds, const AnsiString& s, const AnsiString& kunde, const AnsiString& gruppen) {
        SCOPED_TRACE(s);
        EXPECT_EQ(ds.FieldByName("S")->AsString(), s);
        EXPECT_EQ(ds.FieldByName("K")->AsString(), kunde);
        EXPECT_EQ(ds.FieldByName("G")->AsString(), gruppen);
        EXPECT_EQ(ds.FieldByName("M")->AsString(), "Notiz über\r\nzwei Zeilen"_ansi);
        EXPECT_EQ(ds.FieldByName("B")->AsString(), AnsiString("\x00\x01\xFF bytes", 9));
        EXPECT_EQ(ds.FieldByName("W")->AsWideString(), u"Grüße ₤ Ω");
        EXPECT_EQ(ds.FieldByName("W")->AsString(), rtl::WideToAnsi(u"Grüße ₤ Ω"));
        EXPECT_EQ(ds.FieldByName("U")->AsString(), kGuid);
        EXPECT_EQ(ds.FieldByName("T3")->AsString(), "10:20:31");
        EXPECT_EQ(ds.FieldByName("T2")->AsString(), "00:00:00");
        EXPECT_EQ(ds.FieldByName("TS")->AsDateTime(), kStamp);
        EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 7);
    }
    static void ExpectEmpty(TDataSet& ds, const AnsiString& s) {
        EXPECT_EQ(ds.FieldByName("S")->AsString(), s);
        // Id is left out of the list: it is an AUTOINC column and has a value even in an otherwise
        // empty row.
        for (const char* name : {"K", "G", "M", "B", "W", "U", "T3", "T2", "TS", "I"}) {
            EXPECT_TRUE(ds.FieldByName(name)->IsNull()) << s << " " << name;
        }
    }
    std::unique_ptr<TZadDatabase> database;
};

TEST_F(RoundTripTest, TableEditsReachTheFile) {
    {
        auto table = Table();
        for (const char* name : {"voll", "leer", "weg"}) {
            table->Append();
            Fill(*table, name, std::string_view(name) != "leer");
            table->Post();
        }
        // After the last Post the cursor is still on "weg", so that row is deleted and two remain.
        table->Delete();
        table->First();
        table->Edit();
        table->FieldByName("K")->SetAsString("Schulz");
        // Assigning a Relation replaces the whole list, and the order of the text is kept: "B/A"
        // is read back, not "A/B".
        table->FieldByName("G")->SetAsString("B/A");
        table->Post();
        // A post refused by its handler changes nothing.
        table->BeforePost = [](TDataSet*) { Abort(); };
        table->Edit();
        table->FieldByName("S")->SetAsString("verworfen");
        table->FieldByName("G")->SetAsString("C");
        EXPECT_THROW(table->Post(), EAbort);
        table->Cancel();
    }
    database.reset();
    auto again = Connect("Wieder");
    auto table = Table("Wieder");
    ASSERT_EQ(table->RecordCount(), 2);
    ExpectFull(*table, "voll", "Schulz", "B/A");
    table->Next();
    ExpectEmpty(*table, "leer");
    // The table goes before its database, and both before the helper starts, so that the helper
    // depends on what is in the file.
    table.reset();
    again.reset();

    // Another process reads the same record.
    testsupport::ChildProcess other(kHelper, {dir.path().string(), "Alles.dat", "4711"});
    // The helper answers each command with one line, and "open" has to succeed before "fields" can
    // be asked; hence the assertions, which stop the test here.
    ASSERT_TRUE(other.WriteLine("open"));
    ASSERT_EQ(other.ReadLine(), "open 0");
    ASSERT_TRUE(other.WriteLine("fields 1"));
    // The engine's own texts: the Link's RecordId, no Relation column value,
    // the blob with its first word, the wide memo in Windows-1252.
    const std::string expected = AnsiString("fields voll|2||Notiz über\\nzwei Zeilen|"_ansi) +
                                 std::string("\0\0\0\x01\xFF bytes", 11) +
                                 AnsiString("|Grüße ? ?|{0123ABCD-4567-89EF-FEDC-0123456789AB}|10:20:31.000|"
                                            "00:00:00.000|29.02.2024_23:59:58.125|7|1"_ansi);
    // K was changed to Schulz and appears as 2. The blob has two extra zero bytes in front of its
    // nine, and the two characters missing from Windows-1252 become question marks. The final 1 is
    // the Id.
    EXPECT_EQ(other.ReadLine(), expected);
}

TEST_F(RoundTripTest, LiveQueryEditsReachTheFile) {
    {
        TZadQuery query(nullptr);
        query.SetDatabaseName("Datenbank");
        query.SQL().Add("SELECT * FROM Alles");
        query.Open();
        query.Append();
        Fill(query, "voll", true);
        query.Post();
        query.Append();
        Fill(query, "leer", false);
        query.Post();
        // Opening again runs the SELECT anew and puts the cursor on the first row, "voll". Without
        // it the edit would hit "leer", the row appended last.
        query.Close();
        query.Open();
        query.Edit();
        query.FieldByName("K")->SetAsString("Koch");
        query.Post();
    }
    database.reset();
    auto again = Connect("Wieder");
    auto table = Table("Wieder");
    ASSERT_EQ(table->RecordCount(), 2);
    ExpectFull(*table, "voll", "Koch", "A/C");
    table->Next();
    ExpectEmpty(*table, "leer");
}

TEST_F(RoundTripTest, LinkAndRelationTexts) {
    auto table = Table();
    table->Append();
    table->FieldByName("S")->SetAsString("x");
    // A text naming no record.
    EXPECT_THROW(table->FieldByName("K")->SetAsString("Niemand"), rtl::EConvertError);
    EXPECT_EQ(MessageOf([&] { table->FieldByName("K")->SetAsString("Niemand"); }),
              "\"Niemand\" ist kein gültiger Wert für das Feld \"K\""_ansi);
    // A handler may name the record.
    AnsiString asked;
    // The handler is asked when the text names no record, and the RecordId it supplies is used
    // instead. It captures a local by reference, so it must not outlive the test body.
    table->OnResolveLink = [&asked](TDataSet*, int fieldNo, const WideString& text, int32_t& recordId,
                                    bool& cancel) {
        asked = std::to_string(fieldNo) + ":" + rtl::WideToAnsi(text);
        recordId = 3;
        cancel = false;
    };
    table->FieldByName("K")->SetAsString("Niemand");
    // K is the second column; the field number counts from 1.
    EXPECT_EQ(asked, "2:Niemand");
    // The field shows the text of record 3, not the text that was assigned.
    EXPECT_EQ(table->FieldByName("K")->AsString(), "Koch");
    EXPECT_EQ(table->FieldByName("K")->AsInteger(), 3);
    // A number is taken as the RecordId itself, without a search by text.
    table->FieldByName("K")->SetAsInteger(1);
    EXPECT_EQ(table->FieldByName("K")->AsString(), "Meier");
    EXPECT_EQ(MessageOf([&] { table->GetLinkRecordId(table->FieldByName("S")); }), "Feld S ist kein Link-Feld");
    table->OnResolveLink = nullptr;
    // The second of three items names nothing: the first stays.
    table->FieldByName("G")->SetAsString("A/X/C");
    EXPECT_EQ(table->FieldByName("G")->AsString(), "A");
    table->Post();
    table->Refresh();
    EXPECT_EQ(table->FieldByName("G")->AsString(), "A");

    // A linked record that is gone reads as its RecordId.
    Sql({u"DELETE FROM Kunden WHERE KurzBez = 'Meier'"});
    table->Refresh();
    EXPECT_EQ(table->FieldByName("K")->AsString(), "(1)");
    EXPECT_FALSE(table->FieldByName("K")->IsNull());
    // An empty text removes the link.
    table->Edit();
    table->FieldByName("K")->SetAsString("");
    table->FieldByName("G")->SetAsString("");
    table->Post();
    EXPECT_TRUE(table->FieldByName("K")->IsNull());
    EXPECT_TRUE(table->FieldByName("G")->IsNull());
}

}  // namespace
}  // namespace componenttest
