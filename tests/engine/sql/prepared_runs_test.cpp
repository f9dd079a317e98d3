// A statement prepared once and run a thousand times: each run writes or
// reads exactly what its parameters ask, and the memory it holds stays flat.
// A host that keeps statements prepared hears before the structure changes
// and when the slots run short.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>


#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PREPARED_RUNS_COUNT_BYTES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PREPARED_RUNS_COUNT_BYTES 1
#endif
#ifdef PREPARED_RUNS_COUNT_BYTES
// The address sanitizer's count of the bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "tests/engine/sql/statement_fixture.h"

namespace statementtest {
namespace {

using Lines = std::vector<std::string>;

class PreparedRunsTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTables();
    }

    static std::string Name(int i) { return "n" + std::to_string(i % 7); }
    static std::string Row(int i) {
        return std::to_string(i) + "|" + Name(i) + "|" + std::to_string(i / 4) +
               (i % 4 == 0 ? "" : i % 4 == 2 ? ".5" : i % 4 == 1 ? ".25" : ".75");
    }

    // 1,000 rows k = i, name n0..n6, v = i / 4 through one prepared INSERT;
    // another table opened and closed now and then moves the session's
    // slots under it.
    void InsertThousand() {
        zad::TZadStatement& insert = NewStatement();
        ASSERT_EQ(insert.DeclareParameter(u"k", zad::kColumnLongInt), 0);
        ASSERT_EQ(insert.DeclareParameter(u"name", zad::kColumnString), 0);
        ASSERT_EQ(insert.DeclareParameter(u"v", zad::kColumnFloat), 0);
        ASSERT_EQ(insert.SetSqlText(u"INSERT INTO t VALUES (:k, :name, :v)"), 0);
        ASSERT_EQ(insert.Prepare(), 0) << Message();
        for (int i = 0; i < 1000; ++i) {
            if (i % 250 == 100) {
                const int16_t slot =
                    session->OpenTable("u", zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
                ASSERT_GT(slot, 0) << Message();
                ASSERT_GE(session->CloseRelation(static_cast<uint16_t>(slot), false, true), 0);
            }
            SetParameter(insert, u"k", std::to_string(i));
            SetParameter(insert, u"name", Name(i));
            SetParameter(insert, u"v", std::to_string(i / 4.0));
            ASSERT_EQ(insert.Execute(), 1) << i << ": " << Message();
        }
    }
};

TEST_F(PreparedRunsTest, AThousandInsertsWriteEachRowOnce) {
    ASSERT_EQ(session->StartTransaction(), 0);
    InsertThousand();
    ASSERT_EQ(session->EndTransaction(true), 0) << Message();
    Lines expected;
    for (int i = 0; i < 1000; ++i) expected.push_back(Row(i));
    EXPECT_EQ(Sorted(Query(u"SELECT k, name, v FROM t")), Sorted(expected));
    EXPECT_EQ(Query(u"SELECT COUNT(*), SUM(k) FROM t"), (Lines{"1000|499500"}));
}

TEST_F(PreparedRunsTest, AThousandSelectsGiveTheirRowsEachTimeInFlatMemory) {
    InsertThousand();
    zad::TZadStatement& select = NewStatement();
    select.SetResultModeFromArgument(2);
    ASSERT_EQ(select.DeclareParameter(u"lo", zad::kColumnLongInt), 0);
    ASSERT_EQ(select.DeclareParameter(u"hi", zad::kColumnLongInt), 0);
    ASSERT_EQ(select.SetSqlText(u"SELECT k, name FROM t WHERE k BETWEEN :lo AND :hi AND name LIKE "
                                u"'n1%' ORDER BY k"),
              0);
    ASSERT_EQ(select.Prepare(), 0) << Message();
    // Every other run asks for another range, so that no run can pass on
    // the rows of the one before.
    const auto expected = [](int lo, int hi) {
        Lines rows;
        for (int i = lo; i <= hi; ++i) {
            if (i % 7 == 1) rows.push_back(std::to_string(i) + "|n1");
        }
        return rows;
    };
    const Lines wide = expected(100, 400);
    size_t heldAfterWarmUp = 0;
    for (int run = 0; run < 1000; ++run) {
        const bool narrow = run % 2 == 1;
        const int lo = narrow ? run % 500 : 100, hi = narrow ? run % 500 + 20 : 400;
        SetParameter(select, u"lo", std::to_string(lo));
        SetParameter(select, u"hi", std::to_string(hi));
        ASSERT_GE(select.Execute(), 0) << run << ": " << Message();
        const Lines rows = Result(select);
        if (narrow) {
            ASSERT_EQ(rows, expected(lo, hi)) << run;
        } else {
            ASSERT_EQ(rows, wide) << run;
        }
#ifdef PREPARED_RUNS_COUNT_BYTES
        if (run == 199) heldAfterWarmUp = __sanitizer_get_current_allocated_bytes();
#endif
    }
#ifdef PREPARED_RUNS_COUNT_BYTES
    // 800 runs more hold no more than a few pages more.
    EXPECT_LT(__sanitizer_get_current_allocated_bytes(), heldAfterWarmUp + 256 * 1024);
#else
    (void)heldAfterWarmUp;
#endif
}

TEST_F(PreparedRunsTest, ARunAgainReadsTheTemporaryIndexItsPrepareMadeAndTheChangesSince) {
    // 5,000 rows: enough that a missing index is made for the query.
    InsertThousand();
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(Run(u"INSERT INTO t SELECT k + 1000, name, v FROM t"), 0) << Message();
    }
    ASSERT_GE(Run(u"INSERT INTO t SELECT k + 4000, name, v FROM t WHERE k < 1000"), 0) << Message();
    ASSERT_GE(Run(u"CREATE INDEX tk ON t (k)"), 0) << Message();
    zad::TZadStatement& select = NewStatement();
    ASSERT_EQ(select.DeclareParameter(u"name", zad::kColumnString), 0);
    ASSERT_EQ(select.SetSqlText(u"SELECT k FROM t WHERE name = :name AND v < 100"), 0);
    ASSERT_EQ(select.Prepare(), 0) << Message();
    const auto temporary = [&] {
        Lines names;
        for (const std::string& file : Files()) {
            if (file.find("!tmp") != std::string::npos) names.push_back(file);
        }
        return names;
    };
    ASSERT_EQ(temporary().size(), 1u);
    // Index files made from here on: none, whatever the runs and the write
    // between them do.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
    SetParameter(select, u"name", "n3");
    ASSERT_GE(select.Execute(), 0) << Message();
    EXPECT_EQ(Result(select).size(), 285u);
    ASSERT_EQ(Run(u"UPDATE t SET name = 'n3' WHERE k = 0"), 1) << Message();
    ASSERT_GE(select.Execute(), 0) << Message();
    EXPECT_EQ(Result(select).size(), 286u);
    alignas(inotify_event) char events[4096];
    Lines made;
    for (ssize_t n = read(watch, events, sizeof events); n > 0; n = read(watch, events, sizeof events)) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            const std::string name = event->len > 0 ? event->name : "";
            if (name.find(".ind") != std::string::npos) made.push_back(name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    EXPECT_EQ(made, Lines{});
    select.Unprepare();
    EXPECT_EQ(temporary(), Lines{});
}

// A correlated subquery is run again for each new outer value; a run of the
// statement again, after the subquery's table changed, runs it again for
// the outer value the last run ended on too.
TEST_F(PreparedRunsTest, ACorrelatedSubqueryReadsItsTableAgainInEveryRun) {
    InsertRows({u"INSERT INTO t (k, name) VALUES (1, 'a')", u"INSERT INTO u VALUES (1, 1)"});
    const char16_t* const queries[] = {
        u"SELECT name FROM t WHERE EXISTS (SELECT * FROM u WHERE u.w = t.k)",
        u"SELECT name FROM t WHERE k IN (SELECT w FROM u WHERE u.k = t.k)",
        u"SELECT name FROM t GROUP BY name HAVING EXISTS (SELECT * FROM u WHERE u.w = t.k)",
        u"SELECT name FROM t GROUP BY name HAVING MAX(k) IN (SELECT w FROM u)",
    };
    std::vector<zad::TZadStatement*> prepared;
    for (const char16_t* query : queries) {
        zad::TZadStatement& statement = NewStatement();
        statement.SetResultModeFromArgument(2);
        ASSERT_EQ(statement.SetSqlText(query), 0);
        ASSERT_EQ(statement.Prepare(), 0) << Message();
        prepared.push_back(&statement);
    }
    for (const auto& [change, rows] :
         {std::pair{u"", Lines{"a"}}, std::pair{u"UPDATE u SET w = 5", Lines{}},
          std::pair{u"UPDATE u SET w = 1", Lines{"a"}}}) {
        if (*change != 0) ASSERT_EQ(Run(change), 1) << Message();
        for (size_t i = 0; i < prepared.size(); ++i) {
            SCOPED_TRACE(rtl::WideToAnsi(queries[i]) + " after \"" + rtl::WideToAnsi(change) +
                         "\"");
            ASSERT_GE(prepared[i]->Execute(), 0) << Message();
            EXPECT_EQ(Result(*prepared[i]), rows);
        }
    }
}

int g_structureCalls = 0;
void CountStructureCall(int16_t) {
    ++g_structureCalls;
}

// The host keeping prepared statements (the data-access layer) is asked to
// free them before a data-definition statement prepares and runs, before
// the session creates, alters, renames, drops or deletes a table, and when
// a statement prepares while the slots run short; never for a query or a
// write, nor for the temporary tables a result makes.
TEST_F(PreparedRunsTest, TheHostFreesItsKeptStatementsBeforeAStructureChange) {
    session->GetServices()->StructureCallback = &CountStructureCall;
    struct Case {
        std::u16string_view text;
        bool asks;
    };
    const Case cases[] = {
        {u"INSERT INTO t VALUES (1, 'a', 2)", false},
        {u"SELECT DISTINCT name FROM t ORDER BY name", false},
        {u"SELECT name, SUM(v) FROM t GROUP BY name", false},
        {u"UPDATE t SET v = v + 1 WHERE k = 1", false},
        {u"DELETE FROM t WHERE k < 0", false},
        {u"CREATE INDEX tv ON t (v)", true},
        {u"DROP INDEX t.tv", true},
        // u is altered and renamed below while no statement of the session
        // holds it open (a table open elsewhere is not restructured).
        {u"ALTER TABLE u ADD x INTEGER", true},
        {u"CREATE TABLE w (a INTEGER)", true},
        {u"DROP TABLE w", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.text));
        zad::TZadStatement& statement = NewStatement();
        ASSERT_EQ(statement.SetSqlText(c.text), 0) << Message();
        g_structureCalls = 0;
        ASSERT_EQ(statement.Prepare(), 0) << Message();
        EXPECT_EQ(g_structureCalls > 0, c.asks);
        g_structureCalls = 0;
        ASSERT_GE(statement.Execute(), 0) << Message();
        EXPECT_EQ(g_structureCalls > 0, c.asks);
    }
    // The session's own table calls, for hosts that reach it directly.
    g_structureCalls = 0;
    ASSERT_EQ(session->RenameTable("u", "u2", {}), 0) << Message();
    EXPECT_GT(g_structureCalls, 0);

    // Prepared statements holding their aliases and results until the
    // slots run short: the next prepare asks first.
    std::vector<zad::TZadStatement*> held;
    while (session->FreeSlotCount() >= zad::TZadLocalSession::kKeptStatementSlotReserve) {
        zad::TZadStatement& statement = NewStatement();
        g_structureCalls = 0;
        ASSERT_EQ(statement.SetSqlText(u"SELECT k FROM t WHERE k > 0"), 0);
        ASSERT_EQ(statement.Prepare(), 0) << Message();
        ASSERT_EQ(g_structureCalls, 0) << session->FreeSlotCount();
        held.push_back(&statement);
    }
    zad::TZadStatement& last = NewStatement();
    ASSERT_EQ(last.SetSqlText(u"SELECT k FROM t WHERE k > 0"), 0);
    ASSERT_EQ(last.Prepare(), 0) << Message();
    EXPECT_EQ(g_structureCalls, 1);
    session->GetServices()->StructureCallback = nullptr;
}

}  // namespace
}  // namespace statementtest
