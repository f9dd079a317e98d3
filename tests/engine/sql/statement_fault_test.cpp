// Statements over a database whose files stop reading or writing: a query
// whose rows end early, or whose groups are not all written, fails instead
// of passing a short result off as complete.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/accessor.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/sql/statement_fixture.h"
#include "tests/support/fault_file_system.h"

namespace statementtest {
namespace {

constexpr int kRows = 3000;

class StatementFaultTest : public StatementTest {
protected:
    void SetUp() override {
        auto inner = std::make_unique<zad::TzfOSFileSystem>();
        inner->SetRootDirectory(root + "/");
        auto wrapper = std::make_unique<testsupport::FaultFileSystem>(std::move(inner));
        fault = wrapper.get();
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(wrapper));
        StatementTest::SetUp();
    }
    // The session gives the file system back before it goes.
    void TearDown() override {
        statements.clear();
        session->Close();
    }
    // Reads of index files fail once that many more went through.
    void FailReadsAfter(int reads) {
        auto left = std::make_shared<int>(reads);
        fault->FailWhen([left](const testsupport::FsCallInfo& call) {
            const std::string_view name = call.Name;
            return call.Kind == testsupport::FsCall::kRead && name.ends_with(".ind") &&
                   (*left)-- <= 0;
        });
    }

    // A table of one integer column k holding 1 to rows.
    void FillNumbers(const std::string& name, int rows) {
        ASSERT_EQ(Create(name, {Spec("k", kColumnLongInt)}), 0) << Message();
        ASSERT_EQ(session->StartTransaction(), 0);
        zad::TZadStatement& insert = NewStatement();
        ASSERT_EQ(insert.DeclareParameter(u"k", zad::kColumnLongInt), 0);
        const std::u16string text =
            u"INSERT INTO " + rtl::AnsiToWide(zad::AnsiString(name)) + u" VALUES (:k)";
        ASSERT_EQ(insert.SetSqlText(text), 0);
        ASSERT_EQ(insert.Prepare(), 0) << Message();
        for (int i = 1; i <= rows; ++i) {
            const std::u16string k = rtl::AnsiToWide(zad::AnsiString(std::to_string(i)));
            insert.SetParameterValue(u"k", k, static_cast<int32_t>(k.size()));
            ASSERT_EQ(insert.Execute(), 1) << Message();
        }
        ASSERT_EQ(session->EndTransaction(true), 0) << Message();
        statements.clear();
    }

    // kGroups rows in "many", one group each, and the grouping query over
    // them prepared; its groups' table lies in the temporary folder, inside
    // the failing file system.
    void PrepareGrouping() {
        std::filesystem::create_directories(dir.path() / "privat");
        session->GetServices()->SetPrivateDirectory(root + "/privat/");
        ASSERT_NO_FATAL_FAILURE(FillNumbers("many", kGroups));
        grouping = &NewStatement();
        grouping->SetResultModeFromArgument(2);
        ASSERT_EQ(grouping->SetSqlText(u"SELECT k, COUNT(*) FROM many GROUP BY k"), 0);
        ASSERT_EQ(grouping->Prepare(), 0) << Message();
        // The groups' table writes its pages at every group, as a large
        // one does once its changed pages fill the cache's share.
        auto* groups = dynamic_cast<zad::TZadTable*>(session->GetRelation(grouping->GetResultRelationNo()));
        ASSERT_NE(groups, nullptr);
        groups->SetPrivateFlushBytes(0);
    }

    static constexpr int kGroups = 300;
    testsupport::FaultFileSystem* fault = nullptr;
    zad::TZadStatement* grouping = nullptr;
};

TEST_F(StatementFaultTest, AQueryWhoseReadsFailGivesNoShortResult) {
    ASSERT_NO_FATAL_FAILURE(FillNumbers("big", kRows));
    const int16_t slot = session->FindRelation("big");
    ASSERT_GT(slot, 0);
    ASSERT_GE(session->GetRelation(static_cast<uint16_t>(slot))
                  ->CreateIndexFromText("byK", u"k", {}, 10000, false),
              0);
    // The table again, none of its index pages cached.
    ASSERT_EQ(session->CloseRelation(static_cast<uint16_t>(slot), false, true), 0);
    ASSERT_EQ(Query(u"SELECT COUNT(*) FROM big WHERE k > 0"), (std::vector<std::string>{"3000"}));
    statements.clear();
    ASSERT_EQ(
        session->CloseRelation(static_cast<uint16_t>(session->FindRelation("big")), false, true),
        0);
    FailReadsAfter(3);
    zad::TZadStatement& statement = NewStatement();
    EXPECT_EQ(Run(statement, u"SELECT k FROM big WHERE k > 0"), -60);
    EXPECT_NE(LastError(), 0);
    // The rows read so far are not kept.
    const uint16_t result = statement.GetResultRelationNo();
    ASSERT_GT(result, 0);
    EXPECT_FALSE(session->GetRelation(result)->IsOpen());
    zad::TZadStatement& grouped = NewStatement();
    FailReadsAfter(3);
    EXPECT_EQ(Run(grouped, u"SELECT COUNT(*) FROM big WHERE k > 0"), -60);
}

// The groups go into a table of the session's own temporary folder, here
// inside the failing file system.
TEST_F(StatementFaultTest, AGroupThatCannotBeWrittenFailsTheQuery) {
    ASSERT_NO_FATAL_FAILURE(PrepareGrouping());
    zad::TZadStatement& grouped = *grouping;
    // One write of the groups' table fails: the next group's post hears of
    // it and fails, where the groups after it would go in again: a result
    // short by a group.
    auto calls = std::make_shared<int>(0);
    fault->FailWhen([calls](const testsupport::FsCallInfo& call) {
        const std::string_view name = call.Name;
        return call.Kind == testsupport::FsCall::kWrite &&
               name.find("GroupResultSet") != std::string_view::npos && ++*calls == 50;
    });
    EXPECT_EQ(grouped.Execute(), -60);
    EXPECT_GE(*calls, 50);
    EXPECT_NE(LastError(), 0);
    // Again with the files whole: every group.
    fault->FailWhen({});
    EXPECT_GE(grouped.Execute(), 0) << Message();
    EXPECT_EQ(Result(grouped).size(), static_cast<size_t>(kGroups));
}

// A page write of the groups' table that fails (or the file's length that
// cannot be set): the query fails, and nothing of the failure is left
// over: the next run writes every group.
TEST_F(StatementFaultTest, AGroupPageThatCannotBeWrittenFailsOnlyThatRun) {
    ASSERT_NO_FATAL_FAILURE(PrepareGrouping());
    zad::TZadStatement& grouped = *grouping;
    using testsupport::FsCall;
    struct Case {
        FsCall kind;            // a page write, or the file's length set
        std::string_view file;  // how the file's name ends
        int call;               // which of those calls fails
    };
    // The length is set only where the file is cut: writes lengthen it.
    for (const Case& c : {Case{FsCall::kWrite, ".dat", 40}, Case{FsCall::kWrite, ".ind", 40},
                          Case{FsCall::kSetSize, ".dat", 1}}) {
        SCOPED_TRACE(std::string(testsupport::FsCallName(c.kind)) + " " + std::string(c.file) +
                     " " + std::to_string(c.call));
        auto calls = std::make_shared<int>(0);
        fault->FailWhen([calls, c](const testsupport::FsCallInfo& call) {
            const std::string_view name = call.Name;
            return call.Kind == c.kind && name.find("GroupResultSet") != std::string_view::npos &&
                   name.ends_with(c.file) && ++*calls == c.call;
        });
        EXPECT_EQ(grouped.Execute(), -60);
        EXPECT_GE(*calls, c.call);
        fault->FailWhen({});
        for (int run = 0; run < 2; ++run) {
            EXPECT_GE(grouped.Execute(), 0) << Message();
            EXPECT_EQ(Result(grouped).size(), static_cast<size_t>(kGroups));
        }
    }
}

// A write outside a transaction flushes as its outermost write bracket ends
// (a statement's, an edit's): when that flush fails, the write answers the
// failure (what it wrote did not reach the files), never success. Its pages
// stay changed, and the next write's flush writes them.
TEST_F(StatementFaultTest, AWriteWhoseFlushFailsAnswersTheFailure) {
    ASSERT_NO_FATAL_FAILURE(FillNumbers("t", 3));
    const auto failFirstPageWrite = [this] {
        auto writes = std::make_shared<int>(0);
        fault->FailWhen([writes](const testsupport::FsCallInfo& call) {
            const std::string_view name = call.Name;
            const std::string_view file = name.substr(name.find_last_of('/') + 1);
            return call.Kind == testsupport::FsCall::kWrite &&
                   (file.starts_with("t.") || file.starts_with("t!")) &&
                   !file.ends_with(".jnl") && !file.ends_with(".jn~") && ++*writes == 1;
        });
    };
    const int16_t slot = session->FindRelation("t");
    ASSERT_GT(slot, 0);
    auto* table = dynamic_cast<zad::TZadTable*>(session->GetRelation(static_cast<uint16_t>(slot)));
    ASSERT_NE(table, nullptr);
    auto held = std::make_unique<zad::TZadAccessor>(*session, "Test_Editor",
                                                    static_cast<uint16_t>(slot));
    zad::TZadAccessor& editor = *held;
    const auto moveTo = [&editor](int k) {
        for (int16_t s = editor.First(); s >= 0; s = editor.Next()) {
            zad::TZadVariant value;
            editor.GetFieldValue(1, value);
            if (value.ToText() == std::to_string(k)) return true;
        }
        return false;
    };
    struct Case {
        const char* Write;
        std::function<int32_t()> Run;
        int32_t Failed;
    };
    const Case cases[] = {
        {"INSERT", [&] { return Run(u"INSERT INTO t VALUES (4)"); }, -60},
        {"UPDATE", [&] { return Run(u"UPDATE t SET k = 20 WHERE k = 2"); }, -60},
        {"DELETE", [&] { return Run(u"DELETE FROM t WHERE k = 1"); }, -60},
        {"edit",
         [&] {
             if (!moveTo(3) || editor.ModifyRecord() < 0) return int32_t{1};
             editor.SetFieldAsString(1, "30", 0);
             return int32_t{editor.PostRecord()};
         },
         -3},
        {"deletion", [&] { return moveTo(20) ? int32_t{editor.DeleteRecord()} : 1; }, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Write);
        failFirstPageWrite();
        session->GetServices()->ClearError();
        EXPECT_EQ(c.Run(), c.Failed);
        EXPECT_EQ(LastError(), -3) << Message();
        fault->FailWhen({});
        // The next write bracket's end writes them (unless the unlock
        // thread did already), before the next case's fault is armed.
        ASSERT_EQ(table->BeginWrite(), 0);
        EXPECT_EQ(table->EndWrite(), 0);
    }
    ASSERT_EQ(Run(u"INSERT INTO t VALUES (5)"), 1) << Message();
    statements.clear();
    held.reset();
    ASSERT_EQ(session->CloseRelation(static_cast<uint16_t>(slot), false, true), 0);
    EXPECT_EQ(Sorted(Query(u"SELECT k FROM t")), (std::vector<std::string>{"30", "4", "5"}));
}

}  // namespace
}  // namespace statementtest
