// Writers among writers (fork and exec; the counter row of document_rows.h's
// "Zaehler", in a folder and in a single-file database): four processes add
// 1 to one counter, each increment a transaction of its own, all at once.
// Every increment must count (the counter ends at the sum), none may be
// refused while the others commit one after another, and the writers take
// turns: a writer that keeps writing lets the waiting ones in, so none of
// them makes a long run of increments while the others wait.
//
// The waits for a table lock give up after kWriterTries tries (5 ms apart:
// about two seconds, a tenth of the program's), so a writer kept out by the
// others is refused rather than merely slow.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/local_session.h"
#include "engine/storage/compound_file.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kHelper = TABLE_CRASH_HELPER;
constexpr const char* kDatabase = "Firma.zdb";
constexpr size_t kTableCount = 3;
constexpr int kWriters = 4;
constexpr int kWriterTries = 400;
constexpr int kAnswerTimeoutMs = 120000;

class WriterTurnsTest : public ::testing::TestWithParam<bool> {
protected:
    bool Single() const { return GetParam(); }
    // Fewer in one file: each turn there waits for the container's lock,
    // which the last writer's process lets go of only when idle.
    int Increments() const { return Single() ? 30 : 150; }
    // A writer that takes turns lets the others in after each commit that
    // finds one waiting; a few commits in a row happen when the others are
    // not waiting yet. A writer that keeps the table makes all its
    // increments in one run.
    int LongestRun() const { return Increments() / 3; }

    void SetUp() override {
        root_ = rtl::Utf8ToCp1252(dir_.path().string());
        if (Single()) {
            zad::TzfCompoundFileIntf::CreateCompoundFile(rtl::Utf8ToCp1252(dir_.File(kDatabase)));
            root_ += "/" + std::string(kDatabase);
        }
        zad::TZadLocalSession session;
        session.Open(44);
        session.SetLocation(root_);
        ASSERT_EQ(session.OpenDatabase(), 0);
        ASSERT_EQ(documents::MakeTables(session, kTableCount), 0);
        session.Close();
    }

    std::vector<std::string> Args() const {
        std::vector<std::string> args = {dir_.path().string(),
                                         "increments",
                                         "0",
                                         "0",
                                         std::to_string(zad::TZadLocalSession::kSystemFlags),
                                         std::to_string(kTableCount),
                                         std::to_string(Increments()),
                                         std::to_string(kWriterTries)};
        if (Single()) args.push_back("single");
        return args;
    }

    // The counter's name as the database holds it now.
    std::string Counter() {
        zad::TZadLocalSession session;
        session.Open(45);
        session.SetLocation(root_);
        if (session.OpenDatabase() != 0) return "no database";
        const documents::Tables tables =
            documents::OpenTables(session, kTableCount, zad::TZadLocalSession::kSystemFlags);
        if (tables.List.empty()) return "no tables";
        const std::string name = tabletest::ReadRow(tables.At(2), 1).Name;
        session.Close();
        return name;
    }

    testsupport::TempDir dir_;
    zad::AnsiString root_;
};

INSTANTIATE_TEST_SUITE_P(Databases, WriterTurnsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InOneFile" : "InAFolder"; });

}  // namespace

TEST_P(WriterTurnsTest, EveryIncrementCountsAndTheWritersTakeTurns) {
    std::vector<std::unique_ptr<testsupport::ChildProcess>> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<testsupport::ChildProcess>(kHelper, Args()));
        ASSERT_EQ(writers.back()->ReadLine(kAnswerTimeoutMs), "ready");
    }
    for (auto& writer : writers) writer->WriteLine("go");
    for (auto& writer : writers) {
        const std::string done = writer->ReadLine(kAnswerTimeoutMs);
        EXPECT_EQ(writer->Wait(), 0);
        const std::string want =
            "incremented " + std::to_string(Increments()) + " refused 0 run ";
        ASSERT_EQ(done.rfind(want, 0), 0u) << done;
        EXPECT_LE(std::stoi(done.substr(want.size())), LongestRun()) << done;
    }
    EXPECT_EQ(Counter(),
              "Stand " + std::to_string(documents::kFirstDocuments + kWriters * Increments()));
}
