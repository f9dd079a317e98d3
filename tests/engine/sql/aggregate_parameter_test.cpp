// Parameters in select items, aggregates, CASE and BETWEEN: prepared once,
// each execution reads the values set before it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "tests/engine/sql/statement_fixture.h"

namespace statementtest {
namespace {

using Lines = std::vector<std::string>;

// Four rows whose values give each choice of rows a sum of its own, so a wrong result points to
// the rows taken. The rows with k 1 and 3 are in group a, those with 2 and 4 in group b.
class AggregateParameterTest : public StatementTest {
protected:
    // The base class is set up first, since creating the tables and inserting the rows already
    // work on what it provides.
    void SetUp() override {
        StatementTest::SetUp();
        MakeTables();
        InsertRows({u"INSERT INTO t VALUES (1, 'a', 1.5)", u"INSERT INTO t VALUES (2, 'b', 2.5)",
                    u"INSERT INTO t VALUES (3, 'a', 4)", u"INSERT INTO t VALUES (4, 'b', 8)"});
    }

};

// Each statement prepared once and run with lo = 2, hi = 3, then with
// lo = 1, hi = 1.
TEST_F(AggregateParameterTest, ParametersInItemsAggregatesAndCaseTakeEachRunsValues) {
    // Expected rows of the two runs, sorted, with the fields joined by a bar and a null shown as a
    // minus sign.
    struct Case {
        const char16_t* Text;
        Lines First;
        Lines Second;
    };
    // With 2 and 3 the first sum takes k 2 and 3, 2.5 + 4 = 6.5; with 1 and 1 just 1.5. A CASE
    // without ELSE gives null for the rows outside, so MIN over group b in the second run is null,
    // while SUM with ELSE 0 gives 0. In HAVING, k > 3 holds for k 4 alone and leaves group b; k >
    // 1 holds in both groups.
    const Case cases[] = {
        {u"SELECT SUM(CASE WHEN k BETWEEN :lo AND :hi THEN v ELSE 0 END) FROM t", {"6.5"}, {"1.5"}},
        {u"SELECT name, SUM(CASE WHEN k BETWEEN :lo AND :hi THEN v ELSE 0 END) FROM t GROUP BY name",
         {"a|4", "b|2.5"},
         {"a|1.5", "b|0"}},
        {u"SELECT name, SUM(CASE WHEN k BETWEEN :lo AND :hi THEN CASE WHEN name = 'a' THEN v ELSE "
         u"-v END ELSE 0 END) AS s FROM t GROUP BY name",
         {"a|4", "b|-2.5"},
         {"a|1.5", "b|0"}},
        {u"SELECT COUNT(CASE WHEN k >= :lo THEN 1 END) FROM t", {"3"}, {"4"}},
        {u"SELECT name, MIN(CASE WHEN k BETWEEN :lo AND :hi THEN v END) FROM t GROUP BY name",
         {"a|4", "b|2.5"},
         {"a|1.5", "b|-"}},
        {u"SELECT MAX(k + :lo) FROM t", {"6"}, {"5"}},
        {u"SELECT k + :lo FROM t WHERE k <= :lo", {"3", "4"}, {"2"}},
        {u"SELECT CASE WHEN k BETWEEN :lo AND :hi THEN name ELSE 'x' END FROM t",
         {"a", "b", "x", "x"},
         {"a", "x", "x", "x"}},
        {u"SELECT name, COUNT(*) FROM t GROUP BY name HAVING SUM(CASE WHEN k > :hi THEN 1 ELSE 0 "
         u"END) > 0",
         {"b|2"},
         {"a|2", "b|2"}},
        {u"SELECT k FROM t WHERE k IN (SELECT k + :lo FROM t)", {"3", "4"}, {"2", "3", "4"}},
        {u"SELECT k + :hi AS g, COUNT(*) FROM t GROUP BY k + :hi", {"4|1", "5|1", "6|1", "7|1"},
         {"2|1", "3|1", "4|1", "5|1"}},
    };
    for (const Case& c : cases) {
        // Used in the failure messages only; the statement itself gets the wide text.
        const std::string text = rtl::Cp1252ToUtf8(rtl::WideToAnsi(c.Text));
        // A new statement for each case, so that no parameter or plan of one case can reach the
        // next.
        zad::TZadStatement& statement = NewStatement();
        statement.SetResultModeFromArgument(2);
        // Declared as whole numbers before the text is set, so the type does not depend on where
        // the parameter stands. In k + :lo or THEN there may be no column comparison to take it
        // from.
        ASSERT_EQ(statement.DeclareParameter(u"lo", zad::kColumnLongInt), 0);
        ASSERT_EQ(statement.DeclareParameter(u"hi", zad::kColumnLongInt), 0);
        ASSERT_EQ(statement.SetSqlText(c.Text), 0) << text;
        // Prepared outside the loop on purpose. Preparing again for each run would hide a value
        // that was fixed at preparation or kept from the first run.
        ASSERT_EQ(statement.Prepare(), 0) << text << ": " << Message();
        // The second run must not repeat the first: a sum left over in an aggregate, or an old lo,
        // would show up here as 6.5 instead of 1.5.
        for (const auto& [lo, hi, rows] :
             {std::tuple{"2", "3", &c.First}, std::tuple{"1", "1", &c.Second}}) {
            SetParameter(statement, u"lo", lo);
            SetParameter(statement, u"hi", hi);
            // A negative result is an error code; the rows themselves are checked below.
            ASSERT_GE(statement.Execute(), 0) << text << ": " << Message();
            EXPECT_EQ(Sorted(Result(statement)), *rows) << text << " with " << lo << ", " << hi;
        }
    }
}

// The customer turnover of two periods in one grouped statement, as the
// statistics run it: the parameters take their type from the date column
// they are compared with.
class TurnoverStatementTest : public StatementTest {
protected:
    // Invoices (R) count positive and credit notes (G) negative, once per period. WHERE keeps the
    // documents of either period, so a customer with documents in just one gets 0 from ELSE for
    // the other, and a customer with none in both gets no row.
    static constexpr const char16_t* kTurnover =
        u"SELECT Kundennummer, SUM(CASE WHEN Datum BETWEEN :v1 AND :b1 THEN CASE WHEN DokArt='R' "
        u"THEN GesNetto ELSE -GesNetto END ELSE 0 END) AS U1, SUM(CASE WHEN Datum BETWEEN :v2 AND "
        u":b2 THEN CASE WHEN DokArt='R' THEN GesNetto ELSE -GesNetto END ELSE 0 END) AS U2 FROM "
        u"Dokumente WHERE DokArt IN ('R','G') AND (Datum BETWEEN :w1 AND :c1 OR Datum BETWEEN :w2 "
        u"AND :c2) GROUP BY Kundennummer";

    void SetUp() override {
        StatementTest::SetUp();
        ASSERT_EQ(Create("Dokumente", {Spec("Nummer", kColumnLongInt), Spec("DokArt", kColumnString, 2),
                                       Spec("Kundennummer", kColumnString, 10),
                                       Spec("Datum", zad::kColumnDate), Spec("GesNetto", kColumnFloat, 2)}),
                  0)
            << Message();
        // One insert statement is prepared here and run again for each document by Add. The
        // pointer does not own it, and it must stay valid while Prepared asks for a further
        // statement.
        insert_ = &NewStatement();
        ASSERT_EQ(insert_->SetSqlText(u"INSERT INTO Dokumente VALUES (:n, :art, :kunde, :datum, :netto)"),
                  0);
        ASSERT_EQ(insert_->Prepare(), 0) << Message();
    }

    // Values are passed as text, dates as day.month.year and amounts with a decimal point. An
    // ASSERT that fails here leaves Add but not the test that called it.
    void Add(int nummer, const char* art, const std::string& kunde, const std::string& datum,
             const std::string& netto) {
        SetParameter(*insert_, u"n", std::to_string(nummer));
        SetParameter(*insert_, u"art", art);
        SetParameter(*insert_, u"kunde", kunde);
        SetParameter(*insert_, u"datum", datum);
        SetParameter(*insert_, u"netto", netto);
        ASSERT_EQ(insert_->Execute(), 1) << Message();
    }

    // Period 1 and period 2, each for the sums and for WHERE.
    static void Periods(zad::TZadStatement& statement, const std::string& von1,
                        const std::string& bis1, const std::string& von2, const std::string& bis2) {
        SetParameter(statement, u"v1", von1);
        SetParameter(statement, u"b1", bis1);
        SetParameter(statement, u"v2", von2);
        SetParameter(statement, u"b2", bis2);
        // The bounds for WHERE must equal those for the sums. A document that WHERE drops never
        // reaches a CASE, so a narrower range here would silently lower the sums.
        SetParameter(statement, u"w1", von1);
        SetParameter(statement, u"c1", bis1);
        SetParameter(statement, u"w2", von2);
        SetParameter(statement, u"c2", bis2);
    }

    // The caller sets the periods and executes, as often as it likes. EXPECT is used because the
    // function returns a reference.
    zad::TZadStatement& Prepared() {
        zad::TZadStatement& statement = NewStatement();
        statement.SetResultModeFromArgument(2);
        EXPECT_EQ(statement.SetSqlText(kTurnover), 0);
        EXPECT_EQ(statement.Prepare(), 0) << Message();
        return statement;
    }

    zad::TZadStatement* insert_ = nullptr;
};

// Customer 100 has 100 - 30 = 70 in 2026 and 50 in 2025. Customer 200 has nothing in 2026 and 70 -
// 20.5 = 49.5 in 2025; both of these documents lie on a bound, so BETWEEN must include its ends.
// Customer 300 is missing from the result.
TEST_F(TurnoverStatementTest, SumsInvoicesLessCreditNotesPerCustomerAndPeriod) {
    Add(1, "R", "100", "15.03.2026", "100");
    Add(2, "G", "100", "20.06.2026", "30");
    Add(3, "R", "100", "10.02.2025", "50");
    Add(4, "A", "100", "01.05.2026", "999");   // an offer counts nowhere
    Add(5, "R", "200", "31.12.2025", "70");    // last day of period 2
    Add(6, "R", "200", "01.01.2027", "500");   // after both periods
    Add(7, "G", "200", "01.01.2025", "20.5");  // first day of period 2
    Add(8, "R", "300", "31.12.2024", "40");    // before both: no row
    zad::TZadStatement& statement = Prepared();
    Periods(statement, "01.01.2026", "31.12.2026", "01.01.2025", "31.12.2025");
    ASSERT_GE(statement.Execute(), 0) << Message();
    EXPECT_EQ(Sorted(Result(statement)), (Lines{"100|70|50", "200|0|49.5"}));
    // The same statement with the periods swapped.
    Periods(statement, "01.01.2025", "31.12.2025", "01.01.2026", "31.12.2026");
    // Just the two sum columns change places, and the customers stay the same. A date kept from
    // the first run would break this.
    ASSERT_GE(statement.Execute(), 0) << Message();
    EXPECT_EQ(Sorted(Result(statement)), (Lines{"100|50|70", "200|49.5|0"}));
}

// 600 documents of 37 customers over three years, summed here and by
// SQLite (dates as day numbers there).
TEST_F(TurnoverStatementTest, AgreesWithSqliteOverGeneratedDocuments) {
    // Of five documents in a row, two are invoices and one is a credit note; the kinds A and L are
    // there to be filtered out by WHERE.
    const char* const arten[] = {"R", "R", "G", "A", "L"};
    // Months of 28 days make each date valid in February too, and later day numbers give later
    // dates, so BETWEEN selects the same documents by number as by date. Day 336 gives 01.01.2025
    // and day 671 gives 28.12.2025.
    const auto date = [](int day) {  // day 0 = 1.1.2024, months of 28 days
        char text[16];
        std::snprintf(text, sizeof text, "%02d.%02d.%04d", day % 28 + 1, day / 28 % 12 + 1,
                      2024 + day / 336);
        return std::string(text);
    };
    sqlite3* lite = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &lite), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lite,
                           "CREATE TABLE Dokumente (Nummer INTEGER, DokArt TEXT, Kundennummer "
                           "TEXT, Datum INTEGER, GesNetto REAL)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* add = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(lite, "INSERT INTO Dokumente VALUES (?, ?, ?, ?, ?)", -1, &add,
                                 nullptr),
              SQLITE_OK);
    for (int i = 0; i < 600; ++i) {
        // 1008 days are three years of 336. As 37 and 1008 share no factor, the 600 documents fall
        // on 600 different days, scattered and not in order.
        const int day = i * 37 % 1008;
        const std::string kunde = std::to_string(1000 + i * 7 % 37);
        // Whole amounts from 0 to 399 plus a quarter, a half or three quarters. These are exact in
        // binary and in two decimals, so the text given to the engine and the double given to
        // SQLite are the same number: i = 1 gives 53.25.
        const double netto = (i * 53 % 400) + 0.25 * (i % 4);
        char nettoText[32];
        std::snprintf(nettoText, sizeof nettoText, "%.2f", netto);
        Add(i + 1, arten[i % 5], kunde, date(day), nettoText);
        sqlite3_bind_int(add, 1, i + 1);
        // The kinds are literals that outlive the statement, so SQLite may use them in place. The
        // customer number is local to the loop and has to be copied.
        sqlite3_bind_text(add, 2, arten[i % 5], -1, SQLITE_STATIC);
        sqlite3_bind_text(add, 3, kunde.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(add, 4, day);
        sqlite3_bind_double(add, 5, netto);
        ASSERT_EQ(sqlite3_step(add), SQLITE_DONE);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(add);
    }
    sqlite3_finalize(add);

    // Period 1: the second year, period 2: months 3 to 8 of the first.
    const int von1 = 336, bis1 = 671, von2 = 2 * 28, bis2 = 8 * 28 - 1;
    zad::TZadStatement& statement = Prepared();
    // Days 56 to 223 are 01.03.2024 to 28.08.2024. The third year lies in neither period, so its
    // documents must be left out by both engines.
    Periods(statement, date(von1), date(bis1), date(von2), date(bis2));
    ASSERT_GE(statement.Execute(), 0) << Message();
    const Lines ours = Sorted(Result(statement));

    // SQLite runs the very same statement text, converted to the UTF-8 it expects, so the
    // comparison does not rest on a second wording of the query.
    const std::string text = rtl::Cp1252ToUtf8(rtl::WideToAnsi(kTurnover));
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(lite, text.c_str(), -1, &query, nullptr), SQLITE_OK);
    for (const auto& [name, day] :
         {std::pair{":v1", von1}, std::pair{":b1", bis1}, std::pair{":v2", von2},
          std::pair{":b2", bis2}, std::pair{":w1", von1}, std::pair{":c1", bis1},
          std::pair{":w2", von2}, std::pair{":c2", bis2}}) {
        // SQLite numbers its parameters itself; the index is looked up by name, and the colon is
        // part of that name.
        sqlite3_bind_int(query, sqlite3_bind_parameter_index(query, name), day);
    }
    std::map<std::string, std::pair<double, double>> theirs;
    while (sqlite3_step(query) == SQLITE_ROW) {
        // The text pointer is valid only until the next step, so the key copies it. Keyed by
        // customer, the comparison does not depend on the order in which either engine returns its
        // groups.
        theirs[reinterpret_cast<const char*>(sqlite3_column_text(query, 0))] = {
            sqlite3_column_double(query, 1), sqlite3_column_double(query, 2)};
    }
    sqlite3_finalize(query);
    sqlite3_close(lite);

    ASSERT_EQ(ours.size(), theirs.size());
    // Guards against an agreement of two empty or tiny results: nearly all of the 37 customers
    // must appear.
    ASSERT_GT(theirs.size(), 30u);
    for (const std::string& row : ours) {
        // Splits a row at its two bars. In 1000|70|50 they are at 4 and 7, so the first sum starts
        // at 5 and has 7 - 4 - 1 = 2 characters.
        const size_t first = row.find('|'), second = row.find('|', first + 1);
        const std::string kunde = row.substr(0, first);
        ASSERT_EQ(theirs.count(kunde), 1u) << row;
        // Compared as numbers with a small tolerance, so neither the way the engine writes a sum
        // nor the order of adding matters.
        EXPECT_NEAR(std::stod(row.substr(first + 1, second - first - 1)), theirs[kunde].first, 1e-6)
            << row;
        EXPECT_NEAR(std::stod(row.substr(second + 1)), theirs[kunde].second, 1e-6) << row;
    }
}

}  // namespace
}  // namespace statementtest
