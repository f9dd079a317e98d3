// A writer beside two processes that read the same tables without pause
// (fork and exec; the tables of document_rows.h, in a folder and in a
// single-file database): a reader's level kept between its reads is given
// up once a writer waits for it, and a read lock is not granted while a
// writer waits, so the writer waits for no more than the reads that run.
//
// The writer's waits for a table lock give up after kWriterTries tries
// (5 ms apart: about a second, a twentieth of the program's), so a writer
// kept waiting behind a stream of reads is refused (-104) rather than merely
// slow: every one of its saves must go through, and the readers' reads too.
// The longest save and read are printed, not asserted.

#include <gtest/gtest.h>

#include <iostream>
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
constexpr int kSaves = 100;
constexpr int kWriterTries = 200;
constexpr int kAnswerTimeoutMs = 120000;

class WriterBesideReadersTest : public ::testing::TestWithParam<bool> {
protected:
    bool Single() const { return GetParam(); }

    void SetUp() override {
        zad::AnsiString root = rtl::Utf8ToCp1252(dir_.path().string());
        if (Single()) {
            zad::TzfCompoundFileIntf::CreateCompoundFile(rtl::Utf8ToCp1252(dir_.File(kDatabase)));
            root += "/" + std::string(kDatabase);
        }
        zad::TZadLocalSession session;
        session.Open(43);
        session.SetLocation(root);
        ASSERT_EQ(session.OpenDatabase(), 0);
        ASSERT_EQ(documents::MakeTables(session, kTableCount), 0);
        session.Close();
    }

    std::vector<std::string> Args(const std::string& scenario,
                                  const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {dir_.path().string(), scenario, "0", "0",
                                         std::to_string(zad::TZadLocalSession::kSystemFlags),
                                         std::to_string(kTableCount)};
        args.insert(args.end(), more.begin(), more.end());
        if (Single()) args.push_back("single");
        return args;
    }

    testsupport::TempDir dir_;
};

INSTANTIATE_TEST_SUITE_P(Databases, WriterBesideReadersTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InOneFile" : "InAFolder"; });

}  // namespace

TEST_P(WriterBesideReadersTest, EverySaveGoesThroughWhileTwoProcessesRead) {
    std::vector<std::unique_ptr<testsupport::ChildProcess>> readers;
    for (int i = 0; i < 2; ++i) {
        readers.push_back(std::make_unique<testsupport::ChildProcess>(kHelper, Args("readloop")));
        ASSERT_EQ(readers.back()->ReadLine(kAnswerTimeoutMs), "ready");
    }
    testsupport::ChildProcess writer(
        kHelper, Args("timed", {std::to_string(kSaves), std::to_string(kWriterTries)}));
    const std::string saved = writer.ReadLine(kAnswerTimeoutMs);
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(saved.rfind("saved " + std::to_string(kSaves) + " refused 0 longest ", 0), 0u)
        << saved;
    std::cout << "[ writer   ] " << saved << " us\n";
    for (auto& reader : readers) {
        reader->WriteLine("stop");
        const std::string reads = reader->ReadLine(kAnswerTimeoutMs);
        EXPECT_EQ(reader->Wait(), 0);
        // Every read found the documents whole, none was refused.
        EXPECT_NE(reads.find(" bad 0 "), std::string::npos) << reads;
        EXPECT_NE(reads.rfind("reads ", 0), std::string::npos) << reads;
        std::cout << "[ reader   ] " << reads << " us\n";
    }
}
