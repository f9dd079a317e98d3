// The temporary tables of DISTINCT, set operations, groups and sorted
// results: they lie in the session's own folder, which no other session
// sees, so they take no lock, keep no page journal and are no part of the
// session's transaction; their rows are the same whoever else has the
// tables open.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/sql/engine_table.h"
#include "tests/engine/sql/statement_fixture.h"

namespace statementtest {
namespace {

using Lines = std::vector<std::string>;

class TemporaryResultsTest : public StatementTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "privat");
        StatementTest::SetUp();
        session->GetServices()->SetPrivateDirectory(root + "/privat/");
        MakeTables();
        ASSERT_EQ(session->StartTransaction(), 0);
        zad::TZadStatement& insert = NewStatement();
        ASSERT_EQ(insert.DeclareParameter(u"k", kColumnLongInt), 0);
        ASSERT_EQ(insert.DeclareParameter(u"name", kColumnString), 0);
        ASSERT_EQ(insert.DeclareParameter(u"v", kColumnLongInt), 0);
        ASSERT_EQ(insert.SetSqlText(u"INSERT INTO t VALUES (:k, :name, :v)"), 0);
        ASSERT_EQ(insert.Prepare(), 0) << Message();
        for (int k = 1; k <= 400; ++k) {
            SetParameter(insert, u"k", std::to_string(k));
            SetParameter(insert, u"name", "n" + std::to_string(k % 5));
            SetParameter(insert, u"v", std::to_string(k / 3));
            ASSERT_EQ(insert.Execute(), 1) << Message();
        }
        ASSERT_EQ(session->EndTransaction(true), 0) << Message();
        InsertRows({u"INSERT INTO u VALUES (1, 10)", u"INSERT INTO u VALUES (2, 20)",
                    u"INSERT INTO u VALUES (2, 20)", u"INSERT INTO u VALUES (7, 70)"});
    }

    // The session's temporary folder (made with its first temporary table).
    std::filesystem::path TemporaryFolder() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "privat")) {
            if (entry.path().filename().string().rfind("zadtmp_", 0) == 0) return entry.path();
        }
        return {};
    }

    static Lines Names(int watch) {
        Lines names;
        alignas(inotify_event) char events[8192];
        for (ssize_t n = read(watch, events, sizeof events); n > 0; n = read(watch, events, sizeof events)) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0) names.push_back(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }
};

const char16_t* const kQueries[] = {
    u"SELECT DISTINCT name FROM t ORDER BY name",
    u"SELECT DISTINCT v FROM t WHERE k > 300",
    u"SELECT name, COUNT(*), SUM(k) FROM t GROUP BY name",
    u"SELECT k FROM t WHERE k < 5 UNION SELECT k FROM u",
    u"SELECT k FROM t WHERE k < 5 UNION ALL SELECT k FROM u",
    u"SELECT k FROM u EXCEPT SELECT k FROM t WHERE k > 1",
    u"SELECT k, name FROM t WHERE k > 390 ORDER BY name, k DESC",
};

TEST_F(TemporaryResultsTest, RowsAreTheSameWithAndWithoutAnotherSessionAttached) {
    std::vector<Lines> alone;
    for (const char16_t* query : kQueries) alone.push_back(Query(query));
    ASSERT_EQ(alone[0], (Lines{"n0", "n1", "n2", "n3", "n4"}));
    ASSERT_EQ(alone[3], (Lines{"1", "2", "3", "4", "7"}));
    const std::filesystem::path folder = TemporaryFolder();
    ASSERT_FALSE(folder.empty());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);

    // Another session with both tables open, one of them in a read bracket.
    zad::TZadLocalSession other;
    ASSERT_EQ(other.Open(42), 0);
    other.SetLocation(root);
    ASSERT_EQ(other.OpenDatabase(), 0);
    const int16_t t = other.OpenTable("t", zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
    ASSERT_GT(t, 0);
    ASSERT_GT(other.OpenTable("u", zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags), 0);
    ASSERT_GE(other.GetRelation(static_cast<uint16_t>(t))->BeginRead(), 0);
    for (size_t i = 0; i < std::size(kQueries); ++i) {
        EXPECT_EQ(Query(kQueries[i]), alone[i]) << rtl::WideToAnsi(kQueries[i]);
    }
    other.GetRelation(static_cast<uint16_t>(t))->EndRead();
    other.Close();
    // The results' tables were made and written without a lock file, an
    // undo log or a page journal.
    for (const std::string& name : Names(watch)) {
        const std::string extension = std::filesystem::path(name).extension().string();
        EXPECT_TRUE(extension == ".dat" || extension == ".ind" || extension == ".mem" || extension == ".blb")
            << name;
    }
    close(watch);
}

TEST_F(TemporaryResultsTest, AGroupInsideATransactionIsNoPartOfIt) {
    // A transaction over two tables of the folder commits as one: a query's
    // groups written meanwhile in the temporary folder keep no undo log
    // that would make it a third table of another folder.
    ASSERT_EQ(session->StartTransaction(), 0);
    ASSERT_EQ(Run(u"INSERT INTO t VALUES (1000, 'neu', 1)"), 1) << Message();
    zad::TZadStatement& groups = NewStatement();
    ASSERT_GE(Run(groups, u"SELECT name, COUNT(*) FROM t GROUP BY name"), 0) << Message();
    ASSERT_EQ(Run(u"INSERT INTO u VALUES (1000, 1)"), 1) << Message();
    Lines logged;
    for (uint16_t slot = 1; slot < 255; ++slot) {
        auto* table = dynamic_cast<zad::TZadTable*>(session->GetRelation(slot));
        if (table != nullptr && table->HasUndoLog()) logged.push_back(table->GetTableName());
    }
    EXPECT_EQ(Sorted(logged), (Lines{"t", "u"}));
    EXPECT_EQ(Result(groups).size(), 6u);
    // Rolled back, the two tables go back; the groups read stay as read.
    ASSERT_EQ(session->EndTransaction(false), 0) << Message();
    EXPECT_EQ(Query(u"SELECT COUNT(*) FROM t WHERE k = 1000"), (Lines{"0"}));
    EXPECT_EQ(Query(u"SELECT COUNT(*) FROM u WHERE k = 1000"), (Lines{"0"}));
    EXPECT_EQ(Result(groups).size(), 6u);
}

}  // namespace
}  // namespace statementtest
