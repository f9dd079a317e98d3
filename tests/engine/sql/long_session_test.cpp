// One session running statement after statement with joins, ORDER BY over a
// table and set operations over tables, each prepared, run, read and freed:
// every temporary index, file and handle a statement makes goes with it, so
// the session's open files, its table folder and its tables' indexes are
// the same after the run as before, and later statements are no slower
// than early ones. The times of the first and the last 100 statements are
// printed for the log, never asserted.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/sql/statement_fixture.h"
#include "tests/support/open_descriptors.h"

namespace statementtest {
namespace {

constexpr int kStatements = 10000;
constexpr int kTimed = 100;

// The statements, with n in their constants: joins of small tables, read
// whole, mostly; one in a hundred makes files (ORDER BY over a table
// and EXCEPT make temporary indexes, GROUP BY and DISTINCT temporary
// tables).
std::u16string Text(int n) {
    const std::u16string v = rtl::AnsiToWide(zad::AnsiString(std::to_string(n % 7)));
    if (n % 100 == 0) {
        switch (n / 100 % 4) {
            case 0:
                return u"SELECT * FROM b ORDER BY y";
            case 1:
                return u"TABLE a EXCEPT TABLE b";
            case 2:
                return u"SELECT a.x, COUNT(*) + " + v + u" FROM a, c WHERE a.k = c.k GROUP BY a.x";
            default:
                return u"SELECT DISTINCT c.z FROM c, b, a WHERE c.k = b.y AND b.k = a.x "
                       u"AND a.k <> " +
                       v;
        }
    }
    switch (n % 3) {
        case 0:
            return u"SELECT a.k, c.z FROM a JOIN b ON a.k = b.k JOIN c ON b.y = c.z WHERE c.k <> " +
                   v;
        case 1:
            return u"SELECT k FROM a WHERE x IN (SELECT y FROM b WHERE b.k = a.k OR b.k = " + v +
                   u")";
        default:
            return u"SELECT a.k, b.y, c.k FROM c, a, b WHERE a.x = b.k AND b.y = c.z AND a.k > " +
                   v;
    }
}

TEST_F(StatementTest, ALongSessionLeavesNoFilesHandlesOrIndexesBehind) {
    for (const char16_t* sql :
         {u"CREATE TABLE a (k INTEGER, x INTEGER)", u"CREATE TABLE b (k INTEGER, y INTEGER)",
          u"CREATE TABLE c (k INTEGER, z INTEGER)"}) {
        ASSERT_EQ(Run(sql), 0) << Message();
    }
    for (int i = 0; i < 12; ++i) {
        const std::string row = std::to_string(i % 5) + ", " + std::to_string(i % 4);
        for (const char* table : {"a", "b", "c"}) {
            const std::string insert =
                std::string("INSERT INTO ") + table + " VALUES (" + row + ")";
            ASSERT_EQ(Run(rtl::AnsiToWide(zad::AnsiString(insert))), 1) << Message();
        }
    }
    statements.clear();
    // Every shape once: the tables are open from here on.
    for (int n : {0, 100, 200, 300, 1, 2, 3}) {
        ASSERT_GE(Run(Text(n)), 0) << Message();
        statements.clear();
    }
    const int descriptors = testsupport::OpenDescriptors();
    const std::vector<std::string> files = Files();
    auto indexes = [&] {
        std::string counts;
        for (const char* table : {"a", "b", "c"}) {
            const int16_t slot = session->FindRelation(table);
            counts += std::to_string(slot > 0 ? session->GetRelation(slot)->GetIndexCount() : -1);
            counts += " ";
        }
        return counts;
    };
    const std::string indexCounts = indexes();

    const int count = kStatements;
    using Clock = std::chrono::steady_clock;
    Clock::duration first{}, last{};
    for (int n = 0; n < count; ++n) {
        const auto start = Clock::now();
        {
            zad::TZadStatement& statement = NewStatement();
            ASSERT_GE(Run(statement, Text(n)), 0) << n << ": " << Message();
            Result(statement);
            statements.clear();
        }
        const auto spent = Clock::now() - start;
        if (n < kTimed) first += spent;
        if (n >= count - kTimed) last += spent;
    }
    using std::chrono::duration;
    std::printf("first %d statements %.3f s, last %d %.3f s\n", kTimed,
                duration<double>(first).count(), kTimed, duration<double>(last).count());
    EXPECT_EQ(testsupport::OpenDescriptors(), descriptors);
    EXPECT_EQ(Files(), files);
    EXPECT_EQ(indexes(), indexCounts);
}

// The temporary indexes of the folder's tables.
int TemporaryIndexFiles(const std::vector<std::string>& files) {
    int count = 0;
    for (const std::string& file : files) count += file.find("!tmp") != std::string::npos;
    return count;
}

TEST_F(StatementTest, AStatementsTemporaryIndexesGoWithItAndNoOtherStatementUsesThem) {
    // big: 4096 rows, k 1..4096, v = k mod 10; s: k 2, 3, 5. Read 3 times,
    // big pays for an index on k; s is read whole.
    ASSERT_EQ(Run(u"CREATE TABLE big (k INTEGER, v INTEGER)"), 0) << Message();
    ASSERT_EQ(Run(u"CREATE TABLE s (k INTEGER)"), 0) << Message();
    ASSERT_EQ(Run(u"INSERT INTO big VALUES (1, 1)"), 1) << Message();
    for (int rows = 1; rows < 4096; rows *= 2) {
        const std::string more = "INSERT INTO big SELECT k + " + std::to_string(rows) + ", k + " +
                                 std::to_string(rows) + " FROM big";
        ASSERT_EQ(Run(rtl::AnsiToWide(zad::AnsiString(more))), rows) << Message();
    }
    ASSERT_GE(Run(u"UPDATE big SET v = k MOD 10"), 0) << Message();
    for (const char16_t* row :
         {u"INSERT INTO s VALUES (2)", u"INSERT INTO s VALUES (3)", u"INSERT INTO s VALUES (5)"}) {
        ASSERT_EQ(Run(row), 1) << Message();
    }
    statements.clear();
    const std::vector<std::string> rows{"2|2", "3|3", "5|5"};
    const std::u16string join = u"SELECT s.k, big.v FROM s, big WHERE big.k = s.k";

    // Two statements prepared at once make an index each; the first one's
    // going moves the second's to another slot, where it still reads.
    auto first = std::make_unique<zad::TZadStatement>(session.get());
    auto second = std::make_unique<zad::TZadStatement>(session.get());
    ASSERT_GE(Run(*first, join), 0) << Message();
    ASSERT_GE(Run(*second, join), 0) << Message();
    EXPECT_EQ(TemporaryIndexFiles(Files()), 2);
    EXPECT_EQ(Sorted(Result(*first)), rows);
    first.reset();
    EXPECT_EQ(TemporaryIndexFiles(Files()), 1);
    ASSERT_GE(second->Execute(), 0) << Message();
    EXPECT_EQ(Sorted(Result(*second)), rows);
    second.reset();
    EXPECT_EQ(TemporaryIndexFiles(Files()), 0);

    // ORDER BY over a table and EXCEPT of tables order through indexes
    // made for them.
    {
        zad::TZadStatement& ordered = NewStatement();
        ASSERT_GE(Run(ordered, u"SELECT * FROM s ORDER BY k DESC"), 0) << Message();
        EXPECT_EQ(Result(ordered), (std::vector<std::string>{"5", "3", "2"}));
        zad::TZadStatement& except = NewStatement();
        ASSERT_GE(Run(except, u"TABLE s EXCEPT SELECT DISTINCT k FROM big WHERE k < 3"), 0)
            << Message();
        EXPECT_EQ(Sorted(Result(except)), (std::vector<std::string>{"3", "5"}));
        EXPECT_GT(TemporaryIndexFiles(Files()), 0);
        statements.clear();
        EXPECT_EQ(TemporaryIndexFiles(Files()), 0);
    }

    // An index made before its table's first write in a transaction stays
    // until the table closes: a rollback would bring back the index list
    // naming it. One made after that write goes. The table stays writable
    // after the rollback.
    ASSERT_EQ(session->StartTransaction(), 0) << Message();
    {
        zad::TZadStatement& before = NewStatement();
        ASSERT_GE(Run(before, join), 0) << Message();
        // Its own SELECT of the rows to change makes one too.
        ASSERT_GE(Run(u"UPDATE big SET v = 7 WHERE k = 3"), 0) << Message();
        statements.clear();
        EXPECT_EQ(TemporaryIndexFiles(Files()), 2);
        EXPECT_EQ(Sorted(Query(join)), (std::vector<std::string>{"2|2", "3|7", "5|5"}));
        statements.clear();
        EXPECT_EQ(TemporaryIndexFiles(Files()), 2);
    }
    ASSERT_EQ(session->EndTransaction(false), 0) << Message();
    ASSERT_GE(Run(u"UPDATE big SET v = 8 WHERE k = 5"), 0) << Message();
    EXPECT_EQ(Sorted(Query(join)), (std::vector<std::string>{"2|2", "3|3", "5|8"}));
    statements.clear();
    session->Close();
    session.reset();
    EXPECT_EQ(TemporaryIndexFiles(Files()), 0);
}

}  // namespace
}  // namespace statementtest
