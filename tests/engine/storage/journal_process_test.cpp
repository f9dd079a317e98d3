// A flush through the page journal killed at every changing call it makes
// (plain, with sync, and through the journal kept at the name): whatever
// the moment, after a restore the files are as before the flush or as after
// it, byte for byte, and no journal holds a flush any more.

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

// How the helper flushes: plain, with sync, through the kept journal.
enum class Mode { kPlain, kSynced, kKept };

class JournalProcessTest : public ::testing::TestWithParam<Mode> {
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
                                                  halfway ? "1" : "0",
                                                  std::to_string(static_cast<int>(GetParam()))});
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

INSTANTIATE_TEST_SUITE_P(Modes, JournalProcessTest,
                         ::testing::Values(Mode::kPlain, Mode::kSynced, Mode::kKept),
                         [](const auto& info) {
                             return info.param == Mode::kPlain    ? "plain"
                                    : info.param == Mode::kSynced ? "synced"
                                                                  : "kept";
                         });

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

    // The journal's last call before the first page: the one that names it
    // (or, kept, seals its slots). Before it the journal holds no flush.
    int64_t named = 0;
    for (int64_t k = 1; k <= calls; ++k) {
        const std::string& call = counted[static_cast<size_t>(k)];
        if (call.ends_with(" t.jnl")) {
            named = k;
        } else if (call.ends_with(" t.dat") || call.ends_with(" t.idx")) {
            break;
        }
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
            EXPECT_FALSE(PageJournalPending(fs_, storagetest::kJournalName)) << k;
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
