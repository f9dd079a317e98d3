// The messages of the table, query and field operations as a real database
// gives them: the exception's class, its text and the interface's code.

#include <functional>

#include "engine/access/error_table.h"
#include "engine/access/zad_blob_stream.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

using namespace rtl::literals;
using namespace db;

// The value picks the class checks in the switch of the loop. An EZezarADError also has to count
// as an EDatabaseError for the distinction to matter, so Database demands the general class and
// excludes the special one, while Zad demands the special one.
enum class Kind { Database, Zad, Sql, Convert };

struct Case {
    const char* operation;
    std::function<void()> run;
    Kind kind;
    // The whole text, or its start when prefix is set.
    std::string_view text;
    bool prefix = false;
    // Zero means that no code is compared; the loop reads this field for Kind::Zad alone. A case
    // whose operation reports a code worth pinning has to name it here.
    int16_t code = 0;
};

// The column information of time columns with precision 1.
int16_t ColumnInfoWithPrecisionOne(int16_t cursor, int16_t column, uint8_t* info) {
    constexpr size_t kTypeOffset = 556;
    constexpr size_t kSizeOffset = 560;
    constexpr uint16_t kColumnTime = 13;
    // The real call fills the buffer first, and the patch then changes its result. With a non-zero
    // result the buffer is left as it is and the result is passed on.
    const int16_t r = zad::ZadGetColumnInfo(cursor, column, info);
    if (r == 0 && info[kTypeOffset] == kColumnTime) {
        // Two bytes, low byte first, so that the 16-bit field reads 1 whatever precision the table
        // was created with (Zeit is TIME(2)).
        info[kSizeOffset] = 1;
        info[kSizeOffset + 1] = 0;
    }
    return r;
}

class MessagesTest : public ComponentTest {
protected:
    MessagesTest() {
        // Parts of this schema exist to make a case fail: NOT NULL on KurzBez for the emptied
        // field, AUTOINC for the read-only field, the ENUM list for 'storniert', the CHECK for the
        // refused 5000, and LONGVARWCHAR for the odd byte count. Alt has one plain text column and
        // no relation, which the keyword table case needs. Changing a column can make a case raise
        // a different message.
        Sql({u"CREATE TABLE Kunden LEVEL 5 (KurzBez VARCHAR(20) NOT NULL, Nummer AUTOINC('KurzBez'), "
             u"Status ENUM(offen, bezahlt), Zeit TIME(2), Text LONGVARWCHAR, Kunde LINK(Kunden), "
             u"Umsatz INTEGER, CONSTRAINT klein CHECK (Umsatz < 1000))",
             u"CREATE INDEX KKurzBez ON Kunden (KurzBez)",
             u"INSERT INTO Kunden (KurzBez, Umsatz) VALUES ('Meier', 1)",
             u"CREATE TABLE Alt LEVEL 3 (Wort VARCHAR(20))", u"CREATE TABLE Neben LEVEL 3 (Wort VARCHAR(20))"});
        database = Connect();
    }
    // The table is handed back closed, so that a case can set further properties before Open
    // raises. The component name is the table name plus "Tabelle"; with an empty name it is just
    // "Tabelle", the name the first message quotes.
    std::unique_ptr<TZadTable> Table(const AnsiString& name, const AnsiString& index = "") {
        auto table = std::make_unique<TZadTable>(nullptr);
        table->SetName(name + "Tabelle");
        table->SetDatabaseName("Datenbank");
        table->SetTableName(name);
        table->SetIndexName(index);
        return table;
    }
    // The component name "Abfrage" is part of an expected text, namely that of the query linked
    // back to itself.
    std::unique_ptr<TZadQuery> Query(std::string_view sql) {
        auto query = std::make_unique<TZadQuery>(nullptr);
        query->SetName("Abfrage");
        query->SetDatabaseName("Datenbank");
        query->SQL().SetText(sql);
        return query;
    }
    std::unique_ptr<TZadDatabase> database;
};

TEST_F(MessagesTest, EveryMessageWithItsClassAndCode) {
    // One open table is shared by many cases. It needs the one-column index KKurzBez: FindKey with
    // two values then has one value too many. Its single row, 'Meier', is the one that gets
    // edited.
    auto kunden = Table("Kunden", "KKurzBez");
    kunden->Open();
    // Brings the shared table into edit mode and returns it as a plain pointer, so that a case can
    // chain the failing assignment. Ownership stays with kunden.
    auto edited = [&] {
        kunden->CheckBrowseMode();
        kunden->Edit();
        return kunden.get();
    };
    // Serves two cases: kunden given itself as master, which is the circle, and a detail table
    // whose master is a table. It is declared after kunden and therefore destroyed before it.
    TDataSource kundenSource(nullptr);
    kundenSource.SetDataSet(kunden.get());
    // The second kind of master, a query. It selects KurzBez alone, so its current row offers the
    // text 'Meier' as master value.
    TZadQuery master(nullptr);
    master.SetDatabaseName("Datenbank");
    master.SQL().Add("SELECT KurzBez FROM Kunden");
    master.Open();
    TDataSource masterSource(nullptr);
    masterSource.SetDataSet(&master);

    // The array merely stores the operations; they run in the loop below, in this order. The
    // lambdas capture by reference and work on the same kunden, so a case must not rely on state
    // left by an earlier one.
    const Case cases[] = {
        {"open without table name", [&] { Table("")->Open(); }, Kind::Database,
         "No table name defined for \"Tabelle\"."},
        {"open a missing table", [&] { Table("Fehlt")->Open(); }, Kind::Zad, "Opening table \"Fehlt\": ", true,
         zad::kZadOpenFailed},
        {"unknown index", [&] { Table("Kunden", "Fehlt")->Open(); }, Kind::Database,
         "Index Fehlt existiert nicht"},
        {"key search on a closed table", [&] { Table("Kunden")->FindKey({TVariant("x")}); }, Kind::Database,
         "Aktion kann auf geschlossener Datenmenge nicht ausgeführt werden"_ansi},
        {"key values beyond the index", [&] { kunden->FindKey({TVariant("a"), TVariant("b")}); }, Kind::Database,
         "Feldindex außerhalb des gültigen Bereichs"_ansi},
        {"GotoKey without index",
         [&] {
             auto table = Table("Kunden");
             table->Open();
             // No index was named, and FindKey reports that with the empty name in quotes. The
             // next case has the same table without an index, but goes through EditKey and GotoKey
             // and gets a different text.
             table->FindKey({TVariant("x")});
         },
         Kind::Database, "Index \"\" nicht vorhanden"},
        {"GotoKey without index, key edited",
         [&] {
             auto table = Table("Kunden");
             table->Open();
             table->EditKey();
             table->GotoKey();
         },
         Kind::Database, "GotoKey benötigt einen aktiven Index"_ansi},
        {"level", [&] { kunden->SetTableLevel(0); }, Kind::Database, "Gültige Tabellen-Level sind 1 bis 5"_ansi},
        {"circle", [&] { kunden->SetMasterSource(&kundenSource); }, Kind::Database,
         "Zirkuläre Datenverbindungen sind nicht erlaubt"_ansi},
        {"master without fields",
         [&] {
             // MasterFields stays empty although a master source is set.
             auto detail = Table("Kunden");
             detail->SetMasterSource(&masterSource);
             detail->Open();
         },
         Kind::Database, "Für MasterFields muss ein Wert angegeben werden"_ansi},
        {"master value the detail field cannot take",
         [&] {
             auto detail = Table("Kunden");
             detail->SetMasterSource(&masterSource);
             detail->SetMasterFields("KurzBez");
             // Umsatz is an INTEGER column while the master's KurzBez holds 'Meier', so the types
             // of the two sides do not fit.
             detail->SetDetailFields("Umsatz");
             detail->Open();
         },
         Kind::Database, "Dieser Feldtyp kann nicht für eine Master-Detail Relation verwendet werden"_ansi},
        {"table master, detail field unknown",
         [&] {
             auto detail = Table("Kunden");
             detail->SetMasterSource(&kundenSource);
             detail->SetMasterFields("Nummer");
             // The expected text lists the detail side first and the master side second:
             // $Kunden[$Fehlt]=$Kunden[$Nummer]. Swapping the two field names here would break the
             // comparison.
             detail->SetDetailFields("Fehlt");
             detail->Open();
         },
         Kind::Zad, "Linking to master table:$Kunden[$Fehlt]=$Kunden[$Nummer]: ", true, zad::kZadBadJoin},
        {"keyword filter without its table",
         [&] {
             auto alt = Table("Alt");
             alt->SetWordFilter(u"Wort");
             alt->SetFiltered(true);
             alt->Open();
         },
         Kind::Database, "Schlüsselwort-Tabelle muss für den Schlüsselwort-Filter definiert und offen sein"_ansi},
        {"keyword table not linked",
         [&] {
             auto neben = Table("Neben");
             neben->Open();
             auto alt = Table("Alt");
             // Alt keeps a reference to neben, so neben is declared first and outlives it. Being
             // open, neben gets past the check of the previous case and reaches the one for the
             // missing relation.
             alt->SetFullTextTable(neben.get());
             alt->SetWordFilter(u"Wort");
             alt->Open();
         },
         Kind::Database,
         "Die Volltext-Tabelle ist nicht über ein Relations-Feld verknüpft oder die erste Spalte ist nicht "
         "alphanummerisch"_ansi},
        {"word filter on an unknown index",
         [&] {
             auto table = Table("Kunden");
             // The index name is set directly and not looked up until the filter is used. No code
             // is given for this case, so class and start of the text are what is checked.
             table->FulltextIndexName = "Fehlt";
             table->SetWordFilter(u"Wort");
             table->Open();
         },
         Kind::Zad, "Setting word filter: ", true},
        {"filter that is no condition",
         [&] {
             auto table = Table("Kunden");
             table->SetFilter("Umsatz = = 1");
             table->SetFiltered(true);
             table->Open();
         },
         Kind::Zad, "Setze Filter: ", true},
        {"empty SQL", [&] { Query("")->ExecSQL(); }, Kind::Database, "Der SQL-Befehl enthält keinen Text"_ansi},
        {"SQL syntax", [&] { Query("SELECT * FORM Kunden")->Open(); }, Kind::Sql,
         "Der SQL-Befehl hat einen Fehler in Zeile 1, Spalte 10: \r\nSELECT * F\r\n", true},
        {"prepare on a missing table", [&] { Query("SELECT * FROM Fehlt")->Prepare(); }, Kind::Zad,
         "SQL Statement vorbereiten: ", true},
        {"statement the table refuses", [&] { Query("INSERT INTO Kunden (KurzBez, Umsatz) VALUES ('x', 5000)")->ExecSQL(); },
         Kind::Zad, "Executing SQL statement: ", true},
        {"parameter of no kind",
         [&] {
             auto query = Query("SELECT * FROM Kunden WHERE Umsatz = :U");
             // An array variant has no form as a single parameter value, even with just one
             // element.
             query->Params()[0]->SetValue(TVariant::Array({TVariant(1)}));
             query->Open();
         },
         Kind::Database, "Unknown SQL parameter type."},
        {"query source linked back",
         [&] {
             auto query = Query("SELECT * FROM Kunden");
             // The source is declared after the query it points to, so it is destroyed first.
             // Query to source to the same query is the shortest possible loop.
             TDataSource source(nullptr);
             source.SetDataSet(query.get());
             query->SetDataSource(&source);
         },
         Kind::Database,
         "Die Eigenschaft DataSource der Query Abfrage bezieht sich auf eine Datenquelle die selbst mit Abfrage "
         "verknüpft ist"_ansi},
        {"field outside editing", [&] { kunden->FieldByName("Umsatz")->SetAsInteger(2); }, Kind::Database,
         "Datenmenge weder im Editier- noch im Einfügemodus"_ansi},
        {"required field emptied", [&] { edited()->FieldByName("KurzBez")->Clear(); }, Kind::Database,
         "Feld 'KurzBez' muss einen Wert haben"},
        {"read-only field", [&] { edited()->FieldByName("Nummer")->SetAsInteger(9); }, Kind::Database,
         "Feld 'Nummer' kann nicht verändert werden"_ansi},
        {"Enum text", [&] { edited()->FieldByName("Status")->SetAsString("storniert"); }, Kind::Database,
         "'storniert' ist kein gültiger Aufzählungswert für dieses Feld"_ansi},
        {"Link record id of another field", [&] { kunden->GetLinkRecordId(kunden->FieldByName("KurzBez")); },
         Kind::Database, "Feld KurzBez ist kein Link-Feld"},
        {"Link text naming nothing", [&] { edited()->FieldByName("Kunde")->SetAsString("Niemand"); }, Kind::Convert,
         "\"Niemand\" ist kein gültiger Wert für das Feld \"Kunde\""_ansi},
        {"odd wide memo",
         [&] {
             // Three bytes cannot be split into two-byte characters. Write and Post stand in one
             // case, so either of them may raise the message.
             edited()->CreateBlobStream(kunden->FieldByName("Text"), bmWrite)->WriteBuffer("abc", 3);
             kunden->Post();
         },
         Kind::Database, "Wide memo \"Text\" is invalid, must have even number of bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Without this flag a case that raises nothing would pass, because the checks of text and
        // class stand inside the catch block.
        bool raised = false;
        try {
            c.run();
        } catch (const rtl::Exception& error) {
            raised = true;
            const std::string text = error.Message();
            if (c.prefix) {
                // If the message is shorter than the expected start, substr returns what there is
                // and the comparison fails without throwing. The full text is printed, since the
                // view shows just its beginning.
                EXPECT_EQ(std::string_view(text).substr(0, c.text.size()), c.text) << text;
            } else {
                EXPECT_EQ(text, c.text);
            }
            switch (c.kind) {
                case Kind::Database:
                    // The second cast is needed because the first alone would also accept an
                    // EZezarADError if that derives from EDatabaseError.
                    EXPECT_TRUE(dynamic_cast<const EDatabaseError*>(&error) != nullptr &&
                                dynamic_cast<const EZezarADError*>(&error) == nullptr);
                    break;
                case Kind::Zad: {
                    const auto* zadError = dynamic_cast<const EZezarADError*>(&error);
                    // The assertion leaves the whole test, so the cases after this one do not run;
                    // going on would read the code through a null pointer.
                    ASSERT_NE(zadError, nullptr);
                    if (c.code != 0) {
                        EXPECT_EQ(zadError->ErrorCode, c.code);
                    }
                    break;
                }
                case Kind::Sql: EXPECT_NE(dynamic_cast<const EZezarSQLError*>(&error), nullptr); break;
                case Kind::Convert: EXPECT_NE(dynamic_cast<const rtl::EConvertError*>(&error), nullptr); break;
            }
        }
        EXPECT_TRUE(raised);
        // Cases that use edited() fail with the edit still pending. Cancelling here drops it, so
        // the next case starts from an unchanged row in browse state.
        if (kunden->State() != dsBrowse) kunden->Cancel();
    }

    // A time column of a precision no time is rounded to (the engine's SQL
    // makes none; a table file may hold one).
    {
        // The replacement lasts until the end of this block. The table is created inside it, so
        // its columns are described by the patched call, and it is destroyed before the original
        // call returns.
        ScopedHandleCall onePlace(&TZadHandleCalls::ZadGetColumnInfo, &ColumnInfoWithPrecisionOne);
        auto table = Table("Kunden");
        table->Open();
        table->Edit();
        EXPECT_EQ(MessageOf([&] { table->FieldByName("Zeit")->SetAsDateTime(rtl::EncodeTime(1, 2, 3, 4)); }),
                  "This precision is not allowed for a ZezarAD time field");
        table->Cancel();
    }

    // A table that may not be changed cannot be emptied either.
    kunden->Close();
    master.Close();
    database.reset();
    // Built by hand because ReadOnly has to be set before use. It takes the name "Datenbank"
    // again, so that Table() finds this component and not the former one.
    database = std::make_unique<TZadDatabase>(nullptr);
    database->SetDatabaseName("Datenbank");
    database->SetLocation(root);
    database->SetReadOnly(true);
    auto readOnly = Table("Kunden");
    try {
        readOnly->EmptyTable();
        FAIL() << "emptied";
    } catch (const EZezarADError& error) {
        // rfind with position 0 tests for a prefix: it can match at the start alone and otherwise
        // returns npos. The rest of the message is left open.
        EXPECT_EQ(error.Message().rfind("Tabelle Kunden löschen: "_ansi, 0), 0u) << error.Message();
        EXPECT_EQ(error.ErrorCode, zad::kZadReadOnly);
    }
    // EmptyTable was called on a closed table; the refusal must not leave it open.
    EXPECT_FALSE(readOnly->Active());
}

}  // namespace
}  // namespace componenttest
