// A writer killed at any instant: a process runs one transaction (or one
// single write) on a shared level-5 table with a memo and two indexes and
// is killed with SIGKILL before each of its changing file calls in turn, and
// for a write also halfway through it. Whenever it died, the next process
// that opens the table finds data, memo, index and moves files as they were
// before or as they are after, byte for byte, a sound table, and no journal
// or undo log left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/child_process.h"

namespace tabletest {
namespace {

const std::string kHelper = TABLE_CRASH_HELPER;

struct CrashCase {
    const char* Scenario;
    uint16_t Flags;
};

class TableCrashTest : public TableFixture, public ::testing::WithParamInterface<CrashCase> {
protected:
    using Snapshot = std::map<std::string, std::string>;

    // Every file of the folder; the table's contents without the lock file.
    Snapshot AllFiles() const {
        Snapshot files;
        for (const std::string& name : Files()) {
            std::ifstream in(dir.File(name), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // The names of the files where now differs from both.
    static std::string Differing(const Snapshot& now, const Snapshot& a, const Snapshot& b) {
        std::string names;
        for (const auto& [name, bytes] : now) {
            const auto x = a.find(name);
            const auto y = b.find(name);
            if ((x == a.end() || x->second != bytes) && (y == b.end() || y->second != bytes)) {
                names += name + " ";
            }
        }
        for (const auto& [name, bytes] : a) {
            if (now.find(name) == now.end()) names += "-" + name + " ";
        }
        return names;
    }
    static Snapshot Contents(Snapshot files) {
        // The lock and moves files go with the last session that leaves:
        // the moves are checked on their own.
        std::erase_if(files, [](const auto& file) {
            return file.first.ends_with(".net") || file.first.ends_with(".mov");
        });
        return files;
    }
    void PutBack(const Snapshot& files) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::filesystem::remove(entry.path());
        }
        for (const auto& [name, bytes] : files) {
            std::ofstream(dir.File(name), std::ios::binary) << bytes;
        }
    }

    // The helper's output lines; none when it was killed.
    std::vector<std::string> Run(int64_t k, bool halfway) {
        testsupport::ChildProcess child(
            kHelper, {dir.path().string(), GetParam().Scenario, std::to_string(k),
                      halfway ? "1" : "0", std::to_string(GetParam().Flags)});
        std::vector<std::string> lines;
        for (std::string line = child.ReadLine(); !line.empty(); line = child.ReadLine()) {
            lines.push_back(line);
        }
        exit_code_ = child.Wait();
        return lines;
    }

    int exit_code_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Writes, TableCrashTest,
                         ::testing::Values(CrashCase{"transaction", kAllRights},
                                           CrashCase{"transaction", kAllRights | 0x200},
                                           CrashCase{"append", kAllRights},
                                           CrashCase{"delete", kAllRights}),
                         [](const auto& info) {
                             return std::string(info.param.Scenario) +
                                    (info.param.Flags & 0x200 ? "Synced" : "");
                         });

TEST_P(TableCrashTest, EveryReopenFindsTheTableBeforeOrAfter) {
    ASSERT_EQ(CreateCustomers(), 0);
    {
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        ASSERT_GE(table->CreateIndex("NachName", u"Name", {}), 0);
        for (int i = 1; i <= 10; ++i) {
            ASSERT_EQ(
                AppendRow(*table, {i, "Name" + std::to_string(i), "Notiz " + std::to_string(i)}),
                i);
        }
        CloseTables();
        session.Detach(1);
    }
    const Snapshot setup = AllFiles();
    const Snapshot before = Contents(setup);

    const std::vector<std::string> counted = Run(0, false);
    ASSERT_EQ(exit_code_, 0) << (counted.empty() ? "" : counted[0]);
    ASSERT_FALSE(counted.empty());
    ASSERT_EQ(counted[0].rfind("calls ", 0), 0u) << counted[0];
    const int64_t calls = std::stoll(counted[0].substr(6));
    ASSERT_EQ(static_cast<int64_t>(counted.size()), calls + 1);
    const Snapshot after = Contents(AllFiles());
    ASSERT_NE(before, after);

    std::cout << "[ sweep    ] " << calls << " changing calls\n";
    int asBefore = 0;
    int asAfter = 0;
    for (int64_t k = 1; k <= calls; ++k) {
        const std::string& call = counted[static_cast<size_t>(k)];
        for (const bool halfway : {false, true}) {
            if (halfway && call.rfind("call write ", 0) != 0) continue;
            PutBack(setup);
            const std::vector<std::string> lines = Run(k, halfway);
            ASSERT_EQ(exit_code_, -1) << "not killed at " << k << ": " << call;

            TZadTable* table = Open(1, "Kunden.dat");
            ASSERT_NE(table, nullptr) << "killed at " << k << ": " << call;
            const Snapshot all = AllFiles();
            const Snapshot now = Contents(all);
            const auto moves = all.find("Kunden.mov");
            const size_t moved = moves == all.end() ? 0 : moves->second.size();
            const bool isBefore = now == before;
            const bool isAfter = now == after;
            EXPECT_TRUE(isBefore || isAfter) << "killed at " << k << (halfway ? " halfway: " : ": ")
                                             << call << "; " << Differing(now, before, after);
            // A deletion's move is there exactly when its flush committed
            // (unless the writer's close removed the file as the last
            // session).
            if (isBefore) {
                EXPECT_EQ(moved, 0u) << k << ": " << call;
            }
            EXPECT_TRUE(moved == 0 || moved == 8) << k << ": " << call;
            asBefore += isBefore ? 1 : 0;
            asAfter += isAfter ? 1 : 0;
            EXPECT_EQ(CheckTable(*table), "") << k << ": " << call;
            EXPECT_FALSE(Exists("Kunden.jnl")) << k << ": " << call;
            EXPECT_FALSE(Exists("Kunden.tra")) << k << ": " << call;
            CloseTables();
            session.Detach(1);
            if (HasFailure()) return;
        }
    }
    // The sweep reached both sides of the commit point.
    EXPECT_GT(asBefore, 0);
    EXPECT_GT(asAfter, 0);
}

}  // namespace
}  // namespace tabletest
