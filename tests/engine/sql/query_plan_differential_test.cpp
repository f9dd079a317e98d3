// Random joins of two or three generated tables, run through the plan of
// their SELECT and by SQLite over the same rows (record n has id n): the
// rows, as the record numbers of each table (0 for the missing side of an
// outer join), must agree as multisets.
//
// The joins are inner, left, right and full, nested either way; the
// conditions in ON and WHERE compare columns of two tables, or a column
// with a constant, by =, <>, <, <=, >, >=, BETWEEN and LIKE, on indexed and
// unindexed columns, joined by AND and OR. Conditions are only ever tested
// at the top of ON and WHERE, where false and unknown both drop a row, so
// the plain SQL forms mean the same in both dialects.
//
// Left out, as the expression tests leave them out: texts other than a to z
// (the engine's collation against SQLite's bytes), LIKE with an empty
// pattern or "%%". A FULL join of two joins (refused with 187) needs four
// tables and is tested on its own.
//
// BELVORA_FUZZ_ITERATIONS=n runs n queries instead, by hand.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tests/engine/sql/plan_fixture.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/fuzz_run.h"

namespace plantest {
namespace {

constexpr int kRows = 14;
constexpr int kQueries = 150;
constexpr unsigned kSeed = 20261213;

const char* const kNames[] = {"a", "b", "c"};
const char* const kColumns[] = {"k", "x", "z"};
const char* const kTexts[] = {"", "a", "ab", "abc", "b", "ba", "bab", "c"};
const char* const kPatterns[] = {"a%", "ab%", "b%", "%b", "a_", "_a%", "abc"};

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool Chance(int n) { return Pick(n) == 0; }

    // A row: k 0..4, x 0..9, z 0..4, each NULL now and then.
    Row MakeRow() {
        Row row;
        if (!Chance(8)) row.K = Pick(5);
        if (!Chance(8)) row.X = Pick(10);
        if (!Chance(8)) row.Z = Pick(5);
        row.S = kTexts[Pick(8)];
        return row;
    }

    // A condition over the tables (indexes into kNames); with two or more
    // tables, at least one comparison joins two of them.
    std::string Condition(const std::vector<int>& tables, int depth = 0) {
        if (depth < 2 && Chance(4)) {
            const char* op = Chance(3) ? " OR " : " AND ";
            std::string text = Condition(tables, depth + 1) + op + Condition(tables, depth + 1);
            return Chance(2) ? "(" + text + ")" : text;
        }
        const auto column = [&](int table) {
            return std::string(kNames[table]) + "." + kColumns[Pick(3)];
        };
        const int t = tables[static_cast<size_t>(Pick(static_cast<int>(tables.size())))];
        static const char* const kOps[] = {" = ", " = ",  " = ", " <> ",
                                           " < ", " <= ", " > ", " >= "};
        switch (Pick(6)) {
            case 0:
            case 1:
            case 2: {
                if (tables.size() < 2) break;
                int other = t;
                while (other == t) {
                    other = tables[static_cast<size_t>(Pick(static_cast<int>(tables.size())))];
                }
                return column(t) + kOps[Pick(8)] + column(other);
            }
            case 3:
                return column(t) + " BETWEEN " + std::to_string(Pick(4)) + " AND " +
                       std::to_string(2 + Pick(6));
            case 4:
                return std::string(kNames[t]) + ".s LIKE '" + kPatterns[Pick(7)] + "'";
            default:
                break;
        }
        return column(t) + kOps[Pick(8)] + std::to_string(Pick(8));
    }

    std::mt19937 random_;
};

const char* JoinWord(int kind) {
    static const char* const kWords[] = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
    return kWords[kind];
}

class PlanDifferentialTest : public PlanTest {
protected:
    void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &lite_), SQLITE_OK); }
    void TearDown() override { sqlite3_close(lite_); }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error != nullptr ? error : "");
    }

    static std::string Value(const std::optional<int32_t>& value) {
        return value.has_value() ? std::to_string(*value) : "NULL";
    }

    void Fill(Generator& generator) {
        for (int t = 0; t < 3; ++t) {
            Exec(std::string("CREATE TABLE ") + kNames[t] +
                 " (id INTEGER, k INTEGER, x INTEGER, z INTEGER, s TEXT)");
            std::vector<Row> rows;
            for (int i = 0; i < kRows; ++i) rows.push_back(generator.MakeRow());
            const auto slot = static_cast<uint16_t>(t + 1);
            AddRows(slot, rows);
            for (size_t i = 0; i < rows.size(); ++i) {
                Exec(std::string("INSERT INTO ") + kNames[t] + " (id, k, x, z, s) VALUES (" +
                     std::to_string(i + 1) + ", " + Value(rows[i].K) + ", " + Value(rows[i].X) +
                     ", " + Value(rows[i].Z) + ", '" + rows[i].S + "')");
            }
        }
        // Some columns indexed, others not.
        Index(kA, "ak", u"k");
        Index(kA, "axz", u"x, z");
        Index(kB, "bk", u"k");
        Index(kB, "bs", u"s");
        Index(kC, "cz", u"z");
    }

    std::vector<std::string> Lite(const std::string& from) {
        std::vector<std::string> rows;
        const std::string sql = "SELECT a.id, b.id, c.id FROM " + from;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(lite_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(lite_);
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < 3; ++i) {
                if (i > 0) row += "-";
                row += std::to_string(sqlite3_column_int(statement, i));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // A FROM list with its joins and an optional WHERE over the three
    // tables (two of them in a two-table query, the third then crossed
    // with every row).
    std::string Query(Generator& g, int& tableCount) {
        tableCount = g.Chance(3) ? 2 : 3;
        std::string from;
        if (tableCount == 2) {
            from = std::string("a") + JoinWord(g.Pick(4)) + "b ON " + g.Condition({0, 1}) + ", c";
        } else {
            switch (g.Pick(3)) {
                case 0:  // (a J b) J c
                    from = std::string("(a") + JoinWord(g.Pick(4)) + "b ON " + g.Condition({0, 1}) +
                           ")" + JoinWord(g.Pick(4)) + "c ON " + g.Condition({0, 1, 2});
                    break;
                case 1:  // a J (b J c)
                    from = std::string("a") + JoinWord(g.Pick(4)) + "(b" + JoinWord(g.Pick(4)) +
                           "c ON " + g.Condition({1, 2}) + ") ON " + g.Condition({0, 1, 2});
                    break;
                default:  // a J b, c
                    from = std::string("a") + JoinWord(g.Pick(4)) + "b ON " + g.Condition({0, 1}) +
                           ", c";
                    break;
            }
        }
        if (g.Chance(2)) from += " WHERE " + g.Condition({0, 1, 2});
        return from;
    }

    sqlite3* lite_ = nullptr;
};

TEST_F(PlanDifferentialTest, JoinsGiveSqliteRows) {
    const auto [queries, seed] = testsupport::FuzzRunFromEnvironment(kQueries, kSeed);
    Generator generator(seed);
    Fill(generator);
    for (int i = 0; i < queries; ++i) {
        int tables = 0;
        const std::string from = Query(generator, tables);
        SCOPED_TRACE(from);
        ASSERT_EQ(Prepare(sqltest::Wide("SELECT * FROM " + from)), 0)
            << sqltest::Narrow(services.GetErrorMessage());
        std::vector<std::string> ours = Rows(*plan, {kA, kB, kC});
        std::sort(ours.begin(), ours.end());
        ASSERT_EQ(ours, Lite(from));
        ASSERT_EQ(plan->GetFetchError(), 0);
    }
}

}  // namespace
}  // namespace plantest
