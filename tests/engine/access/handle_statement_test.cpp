// Statement calls: the SQL the components send, errors, live results, and
// statements and results against the lifetime of their session.

#include <functional>

#include "engine/access/statement_list.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"
#include "tests/engine/access/handle_fixture.h"

namespace handletest {
namespace {

class StatementTest : public HandleTest {
protected:
    // Dokumente rows: 1 of 31.01.2024 (-12.5), 2 of 15.02.2024 (40), 3 of
    // 31.01.2023 (7).
    void MakeDokumente() {
        ASSERT_EQ(Sql(u"CREATE TABLE Dokumente LEVEL 5 (Nummer INTEGER, Datum DATE, "
                      u"Jahr INTEGER, Stunde INTEGER, Betrag FLOAT, DokArt CHAR(1))"),
                  0)
            << Message();
        ASSERT_GT(OpenTable(u"Dokumente"), 0);
        // Rows 1 and 3 share day, month and DokArt but differ in year, so a condition that loses
        // part of a date picks the wrong rows. The result 3 is the sum of the three single
        // inserts.
        ASSERT_EQ(Sql(u"INSERT INTO Dokumente VALUES (1, 31.01.2024, 2024, 8, -12.5, 'R'); "
                      u"INSERT INTO Dokumente VALUES (2, 15.02.2024, 2024, 9, 40, 'A'); "
                      u"INSERT INTO Dokumente VALUES (3, 31.01.2023, 2023, 10, 7, 'R')"),
                  3)
            << Message();
    }
    // Column 1 of every row, as text.
    std::vector<std::string> Column1(int16_t cursor) {
        std::vector<std::string> texts;
        // ZadFirst answers 1 when there is a row, while ZadMoveBy answers 0 after a successful
        // step; the step is mapped to 1 so that one condition serves both. The limit of 100 ends
        // the loop if a cursor never reaches its end.
        for (int32_t r = ZadFirst(cursor); r == 1 && texts.size() < 100;
             r = ZadMoveBy(cursor, 1) == 0 ? 1 : 0) {
            texts.push_back(Text(cursor, 1));
        }
        return texts;
    }
    // Counts the session's slots that hold a relation. Compared before and after a test's work, it
    // shows whether results and their aliases were given back.
    int32_t SlotsInUse() {
        TZadLocalSession& local = *GetLocalSession(session);
        int32_t used = 0;
        for (uint16_t slot = 1; slot <= TZadLocalSession::kMaxSlots; ++slot) {
            used += local.GetRelation(slot) != nullptr ? 1 : 0;
        }
        return used;
    }
};

TEST_F(StatementTest, TheComponentsSqlForms) {
    MakeDokumente();
    // Expected values are texts, so the float 12.5 reads "12.50". The Today case needs a clock at
    // or past 31.01.2024, or row 1 would drop out.
    const struct {
        const char16_t* Sql;
        std::vector<std::string> Column1;
    } cases[] = {
        {u"SELECT Nummer FROM \"Dokumente.dat\" WHERE Datum = 31.01.2024;", {"1"}},
        {u"SELECT $Jahr, [Stunde] FROM Dokumente WHERE $Jahr = 2023", {"2023"}},
        {u"SELECT Nummer FROM Dokumente WHERE EXTRACT(MONTH FROM Datum) = 1 ORDER BY Nummer DESC",
         {"3", "1"}},
        {u"SELECT Nummer FROM Dokumente WHERE Datum = MakeDate(2024, 2, 15)", {"2"}},
        {u"SELECT Abs(Betrag) FROM Dokumente WHERE Nummer = 1", {"12.50"}},
        {u"SELECT Nummer FROM Dokumente WHERE Datum <= Today AND DokArt = 'R' ORDER BY Nummer",
         {"1", "3"}},
        {u"SELECT Nummer FROM Dokumente WHERE Nummer IN (1, 3) AND UPPER(DokArt) LIKE '%R%'",
         {"1", "3"}},
    };
    for (const auto& c : cases) {
        const auto [statement, cursor] = Query(c.Sql);
        EXPECT_EQ(Column1(cursor), c.Column1) << rtl::WideToAnsi(c.Sql);
        ZadFreeCursor(cursor);
        ZadFreeStatement(statement);
    }
}

TEST_F(StatementTest, ParametersAndErrors) {
    MakeDokumente();
    const int16_t statement = ZadCreateStatement(session);
    ASSERT_EQ(ZadSetSql(statement, u"SELECT Nummer FROM Dokumente WHERE Nummer = :Nr"), 0);
    // The parameter's type is declared before the prepare; its value is set after it.
    ASSERT_EQ(ZadDeclareParam(statement, "Nr", kColumnLongInt), 0);
    // The refused second declaration must leave the first intact, as the prepare below relies on
    // it.
    EXPECT_EQ(ZadDeclareParam(statement, "Nr", kColumnLongInt), -71);
    ASSERT_EQ(ZadPrepare(statement, 0), 0) << Message();
    // Clearing drops values, not declarations: "Nr" can still be set afterwards.
    ASSERT_EQ(ZadClearParams(statement), 0);
    ASSERT_EQ(ZadSetParam(statement, "Nr", u"2", 1), 0);
    EXPECT_EQ(ZadSetParam(statement, "Fehlt", u"2", 1), -43);
    ASSERT_GE(ZadExecute(statement), 0);
    int16_t cursor = ZadOpenResultCursor(statement);
    EXPECT_EQ(Column1(cursor), std::vector<std::string>{"2"});
    ZadFreeCursor(cursor);
    // With an empty text and -1 the condition matches no row. The statement runs again without a
    // new prepare, so the earlier "2" must not linger.
    ASSERT_EQ(ZadSetParam(statement, "Nr", u"", -1), 0);
    ASSERT_GE(ZadExecute(statement), 0);
    cursor = ZadOpenResultCursor(statement);
    EXPECT_TRUE(Column1(cursor).empty());
    ZadFreeCursor(cursor);

    // A syntax error and its place; a statement that cannot be prepared.
    EXPECT_EQ(ZadSetSql(statement, u"SELECT Nummer\nFROM Dokumente WHERE ((("), kZadSqlSyntax);
    int32_t line = 0;
    int32_t column = 0;
    ASSERT_EQ(ZadGetErrorPosition(statement, &line, &column), 0);
    EXPECT_EQ(line, 2);
    // The second line is "FROM Dokumente WHERE (((", whose brackets begin at column 22, so the
    // position must point near them and not at the start of the line.
    EXPECT_GT(column, 20);
    // Setting the text checks only its syntax. The missing table is noticed at the prepare, and
    // running the unprepared statement then gives a negative result.
    ASSERT_EQ(ZadSetSql(statement, u"SELECT * FROM Fehlt"), 0);
    EXPECT_EQ(ZadPrepare(statement, 0), kZadNotPrepared);
    EXPECT_LT(ZadExecute(statement), 0);
    // No result: no cursor.
    ASSERT_EQ(ZadSetSql(statement, u"UPDATE Dokumente SET Betrag = 1 WHERE Nummer = 3"), 0);
    ASSERT_EQ(ZadPrepare(statement, 0), 0);
    EXPECT_EQ(ZadExecute(statement), 1);
    // 0 is no cursor handle, since valid ones are greater than 0; the UPDATE itself succeeded and
    // reported one row.
    EXPECT_EQ(ZadOpenResultCursor(statement), 0);
    EXPECT_EQ(ZadFreeStatement(statement), 0);
}

TEST_F(StatementTest, ALiveResultWritesIntoItsTable) {
    MakeTables();
    const auto [statement, result] = Query(u"SELECT * FROM Kunde WHERE Umsatz > 15", 2);
    EXPECT_EQ(ZadCanModify(result), 1);
    // Read by the condition's index: Umsatz 20, 30.
    EXPECT_EQ(Column1(result), (std::vector<std::string>{"Koch", "Meier"}));
    // The first row of the result is Koch, with Umsatz 20, so the edit below renames Koch and not
    // Meier.
    ASSERT_EQ(ZadFirst(result), 1);
    ASSERT_EQ(ZadEdit(result), 0) << Message();
    ASSERT_EQ(SetText(result, 1, "Maier"), 0);
    ASSERT_EQ(ZadPostEdit(result), 0) << Message();
    ASSERT_EQ(ZadInsert(result), 0) << Message();
    ASSERT_EQ(SetText(result, 1, "Neu"), 0);
    ASSERT_EQ(SetInteger(result, 8, 50), 0);
    ASSERT_EQ(ZadPostInsert(result), 0) << Message();
    // A separate cursor on the table itself shows that the writes went through the result into
    // Kunde.
    const int16_t kunde = Cursor(u"Kunde");
    std::vector<std::string> names;
    for (int32_t r = ZadFirst(kunde); r == 1; r = ZadMoveBy(kunde, 1) == 0 ? 1 : 0) {
        names.push_back(Text(kunde, 1));
    }
    // Koch is first in the result but third in the table, so "Maier" stands third here, and the
    // inserted row comes last.
    EXPECT_EQ(names, (std::vector<std::string>{"Meier", "Schulz", "Maier", "Neu"}));
    ZadFreeCursor(result);
    ZadFreeStatement(statement);
}

TEST_F(StatementTest, AResultReadsOnAfterItsStatementIsGone) {
    MakeTables();
    // Taken after MakeTables, so that relations it leaves open belong to the baseline.
    const int32_t slots = SlotsInUse();
    using Step = std::function<void(int16_t)>;
    // Each step disturbs the statement in another way while the cursor on its result is still
    // open.
    const std::pair<const char*, Step> steps[] = {
        {"unprepared", [](int16_t s) { ZadUnprepare(s); }},
        {"new text", [](int16_t s) { ZadSetSql(s, u"SELECT * FROM Gruppe"); }},
        {"prepared again",
         [](int16_t s) {
             ZadUnprepare(s);
             ZadPrepare(s, 0);
             ZadExecute(s);
         }},
        {"freed", [](int16_t s) { ZadFreeStatement(s); }},
    };
    for (const auto& [name, step] : steps) {
        const auto [statement, cursor] = Query(
            u"SELECT k.Name, a.Betrag FROM Kunde k, Auftrag a WHERE a.Kunde = k.Nr "
            u"ORDER BY a.Betrag");
        step(statement);
        // Nothing was read before the step, so these rows must come from a result the cursor keeps
        // alive by itself.
        EXPECT_EQ(Column1(cursor), (std::vector<std::string>{"Meier", "Koch", "Meier"})) << name;
        ASSERT_EQ(ZadLast(cursor), 1);
        EXPECT_EQ(Integer(cursor, 2), 30) << name;
        EXPECT_EQ(ZadFreeCursor(cursor), 0);
        // After the "freed" step the handle is already gone, so the return value is ignored; the
        // other steps still need this call.
        ZadFreeStatement(statement);
        // The result and its aliases went with the cursor.
        EXPECT_EQ(SlotsInUse(), slots) << name;
    }
}

TEST_F(StatementTest, StatementsGoWithTheirSession) {
    MakeTables();
    const int16_t other = ZadCreateSession(root.c_str());
    ASSERT_EQ(ZadOpenDatabase(other, root.c_str(), u"", u"", 1024, 0), 0);
    ASSERT_GT(ZadOpenRelation(other, u"Kunde", u"", kOpenAll, 0, 0), 0);
    // A statement freed before its session.
    const int16_t first = ZadCreateStatement(other);
    ASSERT_EQ(ZadSetSql(first, u"SELECT * FROM Kunde"), 0);
    ASSERT_EQ(ZadPrepare(first, 0), 0);
    ASSERT_GE(ZadExecute(first), 0);
    ASSERT_EQ(ZadFreeStatement(first), 0);
    // Statements and a result cursor left with the session.
    const int16_t second = ZadCreateStatement(other);
    const int16_t third = ZadCreateStatement(other);
    ASSERT_EQ(ZadSetSql(third, u"SELECT * FROM Kunde"), 0);
    ASSERT_EQ(ZadPrepare(third, 0), 0);
    ASSERT_GE(ZadExecute(third), 0);
    const int16_t result = ZadOpenResultCursor(third);
    ASSERT_GT(result, 0);
    // This statement belongs to the fixture's session and must outlive everything done to the
    // other one.
    const int16_t mine = ZadCreateStatement(session);
    ASSERT_EQ(ZadFreeSession(other), 0);
    // The list spans all sessions, so the one statement left is "mine"; "second", never prepared,
    // and "third", with its open cursor, both went.
    EXPECT_EQ(StatementList().Count(), 1);
    EXPECT_EQ(TZadCursorTable::Get(result), nullptr);
    // A new session in the slot inherits none of them.
    ASSERT_EQ(ZadCreateSession(root.c_str()), other);
    for (int16_t statement : {second, third}) {
        EXPECT_EQ(ZadExecute(statement), kZadBadStatementHandle);
        EXPECT_EQ(ZadFreeStatement(statement), kZadBadStatementHandle);
    }
    EXPECT_EQ(ZadFirst(result), kZadBadCursorHandle);
    // Closing the database frees them the same way.
    const int16_t fourth = ZadCreateStatement(other);
    // Closing the database is enough to free its statements; the session itself stays until the
    // end of the test.
    ASSERT_EQ(ZadCloseDatabase(other), 0);
    EXPECT_EQ(ZadFreeStatement(fourth), kZadBadStatementHandle);
    EXPECT_EQ(ZadFreeStatement(mine), 0);
    ZadFreeSession(other);
}

}  // namespace
}  // namespace handletest
