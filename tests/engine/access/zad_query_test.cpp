// The query component: parameters, preparing and running, result sets,
// the SQL forms the forms write, syntax errors and live results.

#include <map>

#include "engine/access/error_table.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

using namespace rtl::literals;
using namespace db;

class QueryTest : public ComponentTest {
protected:
    QueryTest() {
        // Werte starts empty and has one column for each kind of parameter. The four rows of
        // Dokumente carry the counts expected below: numbers 1 and 2 are from 2024, 3 and 4 from
        // 2023, and number 1 has the one negative amount. A further row would shift many of these
        // counts.
        Sql({u"CREATE TABLE Werte LEVEL 5 (I INTEGER, F FLOAT, D DATE, T TIME(4), DT TIMESTAMP, "
             u"B BOOLEAN, S VARCHAR(30), Nr AUTOINC)",
             u"CREATE TABLE Dokumente LEVEL 5 (Nummer INTEGER, Datum DATE, $Jahr INTEGER, "
             u"[Stunde] INTEGER, Text VARCHAR(40), Betrag FLOAT)",
             u"INSERT INTO Dokumente VALUES (1, 31.01.2024, 2024, 8, 'Hammer', -12.5)",
             u"INSERT INTO Dokumente VALUES (2, 15.02.2024, 2024, 9, 'Zange', 20)",
             u"INSERT INTO Dokumente VALUES (3, 03.03.2023, 2023, 10, 'nagel', 7.25)",
             u"INSERT INTO Dokumente VALUES (4, 28.12.2023, 2023, 11, 'Säge', 100)"});
        database = Connect();
    }
    std::unique_ptr<TZadQuery> Query(std::string_view sql) {
        auto query = std::make_unique<TZadQuery>(nullptr);
        query->SetName("Abfrage");
        query->SetDatabaseName("Datenbank");
        // An empty text is not assigned, so the query keeps the SQL list it was created with. The
        // test for empty SQL depends on this for its first value.
        if (!sql.empty()) query->SQL().SetText(sql);
        return query;
    }
    // Counts by walking from First to Eof and not by RecordCount, so the navigation through the
    // result is exercised as well.
    int Rows(std::string_view sql) {
        auto query = Query(sql);
        query->Open();
        int rows = 0;
        for (query->First(); !query->Eof(); query->Next()) ++rows;
        return rows;
    }
    std::unique_ptr<TZadDatabase> database;
};

// Global because the handle call is replaced by a plain function, which cannot capture anything.
// The key is the parameter name, so each new row overwrites the former one and the last row
// remains.
std::map<std::string, std::pair<std::u16string, int32_t>> g_sent;

// Notes the value and then forwards it, so the statement still runs for real. The text is copied
// up to its terminator; the length is kept apart because it also tells null from empty.
int16_t RecordParam(int16_t statement, const char* name, const char16_t* value, int32_t length) {
    g_sent[name] = {value, length};
    return zad::ZadSetParam(statement, name, value, length);
}

TEST_F(QueryTest, ParametersOfEveryKindByNameAndIndex) {
    ScopedHandleCall recording(&TZadHandleCalls::ZadSetParam, &RecordParam);
    auto insert = Query("INSERT INTO Werte (I, F, D, T, DT, B, S) VALUES (:I, :F, :D, :T, :DT, :B, :S)");
    TParams& p = insert->Params();
    ASSERT_EQ(p.Count(), 7);
    const rtl::TDateTime day = rtl::EncodeDate(2024, 2, 29);
    const rtl::TDateTime time = rtl::EncodeTime(10, 20, 30, 600);
    // Prepared once by hand and run three times. An explicit Prepare survives ExecSQL, which the
    // loop checks after each run; a query run without it ends unprepared.
    insert->Prepare();
    // Row n gets I = 41 + n, F = 1.5 * n and D = 29.02.2024 plus n days. Row 2 is therefore 43,
    // 3.0 and 02.03.2024, and row 3 is 44, 4.5 and 03.03.2024.
    for (int n = 1; n <= 3; ++n) {
        p.ParamByName("I")->SetAsInteger(41 + n);
        // Index and name are mixed on purpose of coverage: indexes count from 0 in the order of
        // the statement, so 1 is F, 3 is T and 5 is B.
        p[1]->SetAsFloat(1.5 * n);
        p.ParamByName("D")->SetAsDate(day + n);
        p[3]->SetAsTime(time);
        p.ParamByName("DT")->SetAsDateTime(day + rtl::EncodeTime(23, 59, 58, 125));
        p[5]->SetAsBoolean(n % 2 == 1);
        // The apostrophe needs no doubling, since the value travels as a parameter and not as SQL
        // text.
        p.ParamByName("S")->SetAsString(n == 3 ? AnsiString() : "O'Brien " + std::to_string(n));
        // Clear turns the empty text into null. It reaches the engine as an empty text with length
        // -1, and the later SELECT finds the row through S IS NULL.
        if (n == 3) p.ParamByName("S")->Clear();
        insert->ExecSQL();
        EXPECT_EQ(insert->RowsAffected(), 1);
        EXPECT_TRUE(insert->Prepared());
    }
    insert->Unprepare();
    EXPECT_FALSE(insert->Prepared());
    // Lengths count characters: 4.5 is sent with 15 decimals, which makes 17. The timestamp has no
    // leading zero in its month and an underscore before the time, 9 + 1 + 12 = 22, whereas the
    // plain date has two digits for day and month.
    EXPECT_EQ(insert->StatementHandle(), 0);
    // The texts the engine got for the last row.
    const std::map<std::string, std::pair<std::u16string, int32_t>> expected = {
        {"I", {u"44", 2}},
        {"F", {u"4.500000000000000", 17}},
        {"D", {u"03.03.2024", 10}},
        {"T", {u"10:20:30.600", 12}},
        {"DT", {u"29.2.2024_23:59:58.125", 22}},
        {"B", {u"true", 4}},
        {"S", {u"", -1}},
    };
    // Has to stand before the SELECT below: the recorder is still in place, and the parameter S of
    // that query would overwrite the entry.
    EXPECT_EQ(g_sent, expected);

    auto select = Query("SELECT * FROM Werte WHERE S = :S OR S IS NULL ORDER BY I");
    select->Params().ParamByName("S")->SetAsString("O'Brien 2");
    select->Open();
    ASSERT_EQ(select->RecordCount(), 2);
    EXPECT_EQ(select->FieldByName("I")->AsInteger(), 43);
    EXPECT_EQ(select->FieldByName("F")->AsFloat(), 3.0);
    EXPECT_EQ(select->FieldByName("D")->AsDateTime(), day + 2);
    EXPECT_EQ(select->FieldByName("T")->AsDateTime(), time);
    EXPECT_EQ(select->FieldByName("DT")->AsDateTime(), day + rtl::EncodeTime(23, 59, 58, 125));
    EXPECT_FALSE(select->FieldByName("B")->AsBoolean());
    select->Next();
    EXPECT_TRUE(select->FieldByName("S")->IsNull());
    EXPECT_TRUE(select->FieldByName("B")->AsBoolean());
    // A value no parameter text can carry.
    select->Close();
    select->Params().ParamByName("S")->SetValue(TVariant::Array({TVariant(1), TVariant(2)}));
    EXPECT_EQ(MessageOf([&] { select->Open(); }), "Unknown SQL parameter type.");
    // Open had to prepare the query by itself, and its failure must undo that.
    EXPECT_FALSE(select->Prepared());
}

TEST_F(QueryTest, StatementsWithAndWithoutResults) {
    auto erase = Query("DELETE FROM Dokumente WHERE $Jahr = 2023");
    // Open runs the statement before it finds that there are no rows to show: the two documents of
    // 2023 are deleted although the exception is raised, hence the count of 2 below. The message
    // is the SQL text with the line end the list adds.
    EXPECT_THROW(erase->Open(), ENoResultSet);
    EXPECT_EQ(MessageOf([&] { erase->Open(); }), "DELETE FROM Dokumente WHERE $Jahr = 2023\r\n");
    EXPECT_EQ(Rows("SELECT * FROM Dokumente"), 2);
    // Open has already removed the rows of 2023, so a new one is needed for ExecSQL to have
    // something to delete.
    Sql({u"INSERT INTO Dokumente (Nummer, $Jahr) VALUES (5, 2023)"});
    erase->ExecSQL();
    EXPECT_EQ(erase->RowsAffected(), 1);
    EXPECT_FALSE(erase->Prepared());

    // Blanks and line ends alone count as no text, just like an empty list.
    for (const std::string_view empty : {"", "  \r\n"}) {
        auto query = Query(empty);
        EXPECT_EQ(MessageOf([&] { query->ExecSQL(); }), "Der SQL-Befehl enthält keinen Text"_ansi);
        EXPECT_EQ(MessageOf([&] { query->Open(); }), "Der SQL-Befehl enthält keinen Text"_ansi);
    }

    // Opened without Prepare: the statement is gone before the rows are read.
    auto select = Query("SELECT Nummer, Text FROM Dokumente ORDER BY Nummer DESC");
    select->Open();
    EXPECT_EQ(select->StatementHandle(), 0);
    std::vector<int> numbers;
    for (select->First(); !select->Eof(); select->Next()) numbers.push_back(select->FieldByName("Nummer")->AsInteger());
    EXPECT_EQ(numbers, (std::vector<int>{2, 1}));
    // Changing the SQL closes the query and keeps the values of parameters
    // that stay.
    auto changing = Query("SELECT * FROM Dokumente WHERE Nummer = :Nr");
    // Nr is set once. After the SQL is changed it still holds 2, while Bis is new and needs a
    // value before the next Open.
    changing->Params().ParamByName("Nr")->SetAsInteger(2);
    changing->Open();
    changing->SQL().SetText("SELECT * FROM Dokumente WHERE Nummer >= :Nr AND Nummer < :Bis");
    EXPECT_FALSE(changing->Active());
    ASSERT_EQ(changing->Params().Count(), 2);
    EXPECT_EQ(changing->Params().ParamByName("Nr")->AsInteger(), 2);
    changing->Params().ParamByName("Bis")->SetAsInteger(9);
    changing->Open();
    // Documents 1 and 2 are all that is left after the deletions, so the range from 2 up to but
    // not including 9 holds one row.
    EXPECT_EQ(changing->RecordCount(), 1);
    // With ParamCheck off the new text is not searched for parameters. The list keeps its two
    // entries, although the new statement contains none.
    changing->ParamCheck = false;
    changing->SetWideSQL(u"SELECT * FROM Dokumente WHERE Text = 'Sägé'");
    EXPECT_EQ(changing->WideSQL(), u"SELECT * FROM Dokumente WHERE Text = 'Sägé'");
    EXPECT_EQ(changing->Params().Count(), 2);
}

TEST_F(QueryTest, TheSqlFormsOfTheForms) {
    struct Case {
        const char* sql;
        int rows;
    };
    // The counts follow from the four rows. UPPER makes '%AG%' match 'nagel' alone, number 9 of
    // the IN list does not exist, and SUM yields one row however many it adds up. Dates stand
    // unquoted as day.month.year, and $Jahr and [Stunde] are two ways to write a column name.
    const Case cases[] = {
        {"SELECT * FROM Dokumente WHERE Datum = 31.01.2024", 1},
        {"SELECT d.Nummer, d.Text AS Name FROM \"Dokumente.dat\" d WHERE $Jahr = 2024;", 2},
        {"SELECT [Stunde] FROM Dokumente WHERE [Stunde] BETWEEN 9 AND 10", 2},
        {"SELECT * FROM Dokumente WHERE UPPER(Text) LIKE '%AG%' ORDER BY $Jahr, Nummer DESC", 1},
        {"SELECT * FROM Dokumente WHERE Nummer IN (1, 3, 9)", 2},
        {"SELECT SUM(Betrag) FROM Dokumente WHERE YEAR(Datum) = 2023", 1},
        {"SELECT * FROM Dokumente WHERE EXTRACT(MONTH FROM Datum) = 12", 1},
        {"SELECT * FROM Dokumente WHERE Datum < CURRENT_DATE AND Datum < Today", 4},
        {"SELECT * FROM Dokumente WHERE Datum = MakeDate(2023, 3, 3) AND Abs(Betrag) > 7", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Rows(c.sql), c.rows) << c.sql;
    // Runs after the table above, since it changes the data: the amount -12.5 becomes -25, which
    // the last check looks for.
    auto update = Query("UPDATE Dokumente SET Betrag = Betrag * 2 WHERE Betrag < 0;");
    update->ExecSQL();
    EXPECT_EQ(update->RowsAffected(), 1);
    auto insert = Query("INSERT INTO Dokumente (Nummer, Datum, Text) VALUES (9, 01.04.2024, 'neu')");
    insert->ExecSQL();
    // Of all dates just the inserted 01.04.2024 lies in the range; 15.02.2024 falls before it.
    EXPECT_EQ(Rows("SELECT * FROM Dokumente WHERE Datum BETWEEN 01.03.2024 AND 30.04.2024"), 1);
    EXPECT_EQ(Rows("SELECT * FROM Dokumente WHERE Betrag = -25"), 1);
}

// Through the component: INSERT ... SELECT into a table with an AUTOINC
// column (listed or not), and parameters inside an aggregate's CASE.
TEST_F(QueryTest, InsertFromAQueryIntoAnAutoincTableAndParametersInsideASum) {
    // The first statement leaves Nr out, and the column numbers its two rows 1 and 2. The second
    // writes Nr itself and takes document 3, so the value 3 comes from the SELECT.
    for (const char* sql : {"INSERT INTO Werte (I, S) SELECT Nummer, Text FROM Dokumente WHERE $Jahr = 2024",
                            "INSERT INTO Werte (I, Nr) SELECT Nummer, Nummer FROM Dokumente WHERE Nummer = :n"}) {
        SCOPED_TRACE(sql);
        auto insert = Query(sql);
        // The number of parameters tells the two statements apart, here and in the expected row
        // count.
        if (insert->Params().Count() > 0) insert->Params().ParamByName("n")->SetAsInteger(3);
        insert->ExecSQL();
        EXPECT_EQ(insert->RowsAffected(), insert->Params().Count() > 0 ? 1 : 2);
    }
    auto rows = Query("SELECT Nr, I, S FROM Werte ORDER BY Nr");
    rows->Open();
    std::vector<std::string> seen;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        seen.push_back(rows->FieldByName("Nr")->AsString() + "|" + rows->FieldByName("I")->AsString() +
                       "|" + rows->FieldByName("S")->AsString());
    }
    // The third row ends in an empty text because the second statement does not fill S.
    EXPECT_EQ(seen, (std::vector<std::string>{"1|1|Hammer", "2|2|Zange", "3|3|"}));

    auto sum = Query("SELECT SUM(CASE WHEN Datum BETWEEN :v1 AND :b1 THEN Betrag ELSE 0 END) AS Summe "
                     "FROM Dokumente");
    sum->Params().ParamByName("v1")->SetAsDate(rtl::EncodeDate(2023, 1, 1));
    sum->Params().ParamByName("b1")->SetAsDate(rtl::EncodeDate(2023, 12, 31));
    sum->Open();
    // 7.25 and 100 are the amounts of 2023; the two rows of 2024 add 0. The field's text has a
    // decimal comma.
    EXPECT_EQ(sum->FieldByName("Summe")->AsString(), "107,25");
}

// Set before each Open and handed out by ErrorAt, which as a plain function has no other way to
// get them.
int32_t g_errorLine = 0;
int32_t g_errorColumn = 0;

int16_t ErrorAt(int16_t, int32_t* line, int32_t* column) {
    *line = g_errorLine;
    *column = g_errorColumn;
    return 0;
}

TEST_F(QueryTest, SyntaxErrorsNameTheirPlace) {
    // The "=" is the sixth character of the second line. Lines and columns are counted from 1, and
    // the excerpt in the message runs from the start of that line through the faulty column,
    // giving "FROM =".
    auto query = Query("SELECT Nummer\r\nFROM = Dokumente");
    try {
        query->Open();
        FAIL() << "no error";
    } catch (const EZezarSQLError& error) {
        EXPECT_EQ(error.ErrorLine, 2);
        EXPECT_EQ(error.ErrorColumn, 6);
        const AnsiString message = error.Message();
        EXPECT_EQ(message.rfind("Der SQL-Befehl hat einen Fehler in Zeile 2, Spalte 6: \r\nFROM =\r\n", 0), 0u)
            << message;
    }
    EXPECT_FALSE(query->Prepared());
    // Prepare on its own reports the error too, so the check is not tied to Open.
    EXPECT_THROW(query->Prepare(), EZezarSQLError);

    // A place outside the text names the nearest part of it.
    ScopedHandleCall outside(&TZadHandleCalls::ZadGetErrorPosition, &ErrorAt);
    struct Case {
        int32_t line;
        int32_t column;
        const char* excerpt;
    };
    for (const Case c : {Case{9, 99, "FROM = Dokumente"}, Case{-3, -1, ""}, Case{1, 4, "SELE"}}) {
        g_errorLine = c.line;
        g_errorColumn = c.column;
        const AnsiString message = MessageOf([&] { query->Open(); });
        EXPECT_NE(message.find(": \r\n" + std::string(c.excerpt) + "\r\n"), std::string::npos) << message;
    }
}

TEST_F(QueryTest, LiveResultsWriteTheirTable) {
    {
        auto live = Query("SELECT * FROM Dokumente WHERE $Jahr = 2024");
        ASSERT_TRUE(live->RequestLive);
        live->Open();
        ASSERT_TRUE(live->CanModify());
        // The cursor stands on the first row of the result, document 1.
        live->Edit();
        live->FieldByName("Text")->SetAsString("Hammer neu");
        live->Post();
        live->Append();
        live->FieldByName("Nummer")->SetAsInteger(7);
        // The column was created as $Jahr but the field is called Jahr. The value 2024 lets the
        // new row meet the query's condition.
        live->FieldByName("Jahr")->SetAsInteger(2024);
        live->Post();
        live->Last();
        // The appended row 7 is the last one, so Prior leads to document 2, which is then deleted.
        live->Prior();
        live->Delete();
    }
    // The query is gone by now, and the database component goes too. What the new connection reads
    // therefore cannot come from the state of the old components.
    database.reset();
    database = Connect("Wieder");
    TZadTable table(nullptr);
    table.SetDatabaseName("Wieder");
    table.SetTableName("Dokumente");
    table.Open();
    // Keyed by number, so the order of the rows in the file does not matter. Row 7 never got a
    // Text and reads as an empty one.
    std::map<int, std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        rows[table.FieldByName("Nummer")->AsInteger()] = table.FieldByName("Text")->AsString();
    }
    EXPECT_EQ(rows, (std::map<int, std::string>{{1, "Hammer neu"}, {3, "nagel"}, {4, std::string("Säge"_ansi)}, {7, ""}}));
}

TEST_F(QueryTest, StatementsWithPlaces) {
    auto query = Query("SELECT * FROM Dokumente");
    query->Open();
    // Here the parameters are matched to the places by their order; the statement has no names to
    // match.
    TParams values;
    values.CreateParam(ftString, "a", ptInput)->SetAsString("?");
    values.CreateParam(ftInteger, "b", ptInput)->SetAsInteger(2);
    values.CreateParam(ftInteger, "c", ptInput)->SetAsInteger(99);
    // A "?" inside a quoted text stays; values beyond the places are not sent.
    EXPECT_EQ(query->PSExecuteStatement("UPDATE Dokumente SET Text = ? WHERE Nummer >= ? AND Text <> '?'", values),
              3);
    // The foreign statement must leave the query's own result, SQL and parameter list as they
    // were.
    EXPECT_TRUE(query->Active());
    EXPECT_EQ(query->SQL().Text(), "SELECT * FROM Dokumente\r\n");
    EXPECT_EQ(query->Params().Count(), 0);
    EXPECT_EQ(Rows("SELECT * FROM Dokumente WHERE Text = '?'"), 3);
    query->Close();
    // The same holds after a failure: the exception passes through, the query stays closed and its
    // SQL is unchanged.
    EXPECT_THROW(query->PSExecuteStatement("UPDATE Fehlt SET a = ?", values), EZezarADError);
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(query->SQL().Text(), "SELECT * FROM Dokumente\r\n");
}

}  // namespace
}  // namespace componenttest
