// A flush through the page journal killed at every changing call it makes:
// whatever the moment, after a restore the files are as before the flush or
// as after it, byte for byte, and no journal is left.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/os_file_system.h"
#include "engine/storage/page_journal.h"
#include "tests/engine/storage/helper/journal_scenario.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

const std::string kHelper = JOURNAL_CRASH_HELPER;
using Files = std::map<std::string, std::string>;

class JournalProcessTest : public ::testing::TestWithParam<bool> {
protected:
    JournalProcessTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    Files Snapshot() const {
        Files files;
        for (const std::string& name : storagetest::kJournalFiles) {
            std::ifstream in(dir_.File(name), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // Runs the helper's flush; its output lines (none when it was killed).
    std::vector<std::string> RunFlush(int64_t k, bool halfway) {
        testsupport::ChildProcess child(kHelper, {"flush", dir_.path().string(), std::to_string(k),
                                                  halfway ? "1" : "0", GetParam() ? "1" : "0"});
        std::vector<std::string> lines;
        for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) {
            lines.push_back(line);
        }
        exit_code_ = child.Wait();
        return lines;
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
    int exit_code_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Sync, JournalProcessTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "synced" : "plain"; });

}  // namespace

TEST_P(JournalProcessTest, AFlushKilledAnywhereLeavesTheFilesBeforeOrAfter) {
    storagetest::WriteScenarioFiles(fs_);
    const Files before = Snapshot();
    // The counting run: how many changing calls, which are writes, and the
    // files after.
    const std::vector<std::string> counted = RunFlush(0, false);
    ASSERT_EQ(exit_code_, 0);
    ASSERT_FALSE(counted.empty());
    ASSERT_EQ(counted[0].rfind("calls ", 0), 0u) << counted[0];
    const int64_t calls = std::stoll(counted[0].substr(6));
    ASSERT_EQ(static_cast<int64_t>(counted.size()), calls + 1);
    const Files after = Snapshot();
    ASSERT_NE(before, after);

    // The call that names the journal: before it, nothing is at the name.
    int64_t named = 0;
    for (int64_t k = 1; k <= calls && named == 0; ++k) {
        if (counted[static_cast<size_t>(k)].rfind("call publish ", 0) == 0) named = k;
    }
    ASSERT_GT(named, 0);
    int restored = 0;
    int untouched = 0;
    for (int64_t k = 1; k <= calls; ++k) {
        const bool write = counted[static_cast<size_t>(k)].rfind("call write ", 0) == 0;
        for (const bool halfway : {false, true}) {
            if (halfway && !write) continue;
            storagetest::WriteScenarioFiles(fs_);
            const std::vector<std::string> lines = RunFlush(k, halfway);
            ASSERT_TRUE(lines.empty()) << k;
            ASSERT_EQ(exit_code_, -1) << k;
            const TZadJournalRestore result = RestorePageJournal(fs_, storagetest::kJournalName);
            if (result == TZadJournalRestore::kRestored) ++restored;
            if (result == TZadJournalRestore::kNone) ++untouched;
            ASSERT_NE(result, TZadJournalRestore::kFailed) << k;
            ASSERT_NE(result, TZadJournalRestore::kBusy) << k;
            const Files now = Snapshot();
            EXPECT_TRUE(now == before || now == after)
                << "killed at call " << k << (halfway ? " halfway " : " ") << counted[k];
            EXPECT_FALSE(std::filesystem::exists(dir_.path() / "t.jnl")) << k;
            // A restore that found nothing to do leaves only the end state
            // or a flush whose journal had no name yet.
            if (result == TZadJournalRestore::kNone) {
                EXPECT_TRUE(now == after || k <= named) << k;
            }
            EXPECT_TRUE(k > named || now == before) << k;
        }
    }
    // The sweep went through every phase: journal unnamed, pages restored,
    // commit passed.
    EXPECT_GT(restored, 0);
    EXPECT_GT(untouched, 0);
}
