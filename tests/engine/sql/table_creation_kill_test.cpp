// A creation killed at any instant, between processes (fork and exec): a
// helper makes the table "Kunden", an index of it or a full-text index of
// it (creation_rows.h), in a folder or in a single-file database, and is
// killed with SIGKILL before each of its changing file calls in turn, and
// for a write also halfway through it. Whenever it died, the next session
// that opens the table finds it (the index) whole or not there at all, no
// file of the creation left behind, and making it again works. Once the
// creation returned (the helper says so at once; the session's close
// remains) it is whole.
//
// The same sweep cuts the power instead (power_cut_file_system.h) while a
// table is made: at each changing call what no sync made durable is thrown
// away (one seed per point, the point's number) and the process killed; the
// outcome is the same.
//
// In the suite a sweep takes about kSuitePoints kill points spread over the
// run and its last one; BELVORA_CRASH_STRIDE=1 takes every kill point, by
// hand (n: every n-th).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "tests/engine/sql/creation_rows.h"
#include "tests/engine/sql/helper_sweep.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/fuzz_run.h"

namespace creation {
namespace {

constexpr int kRows = 25;
constexpr int64_t kSuitePoints = 12;

struct CreationCase {
    const char* What;  // "table", "index" or "fulltext"
    bool Single;
    bool Cut;  // a power cut rather than a kill
};

std::string Name(const CreationCase& c) {
    return std::string(c.What) + (c.Single ? "InOneFile" : "InAFolder") + (c.Cut ? "Cut" : "");
}

class CreationKillTest : public ::testing::TestWithParam<CreationCase>, protected HelperSweep {
protected:
    const CreationCase& Case() const { return GetParam(); }
    bool Table() const { return std::string(Case().What) == "table"; }
    bool Fulltext() const { return std::string(Case().What) == "fulltext"; }

    std::unique_ptr<zad::TZadLocalSession> OpenSession() const {
        return OpenSessionOn(Case().Single);
    }
    static zad::TZadTable* OpenKunden(zad::TZadLocalSession& session, int16_t& slot) {
        return OpenNamed(session, kTable, slot);
    }

    // The database, and for an index the table with its rows (and the
    // dictionary for a full-text index).
    void Prepare() {
        MakeFolders(Case().Single);
        if (Table()) return;
        auto session = OpenSession();
        ASSERT_EQ(MakeTable(*session), 0);
        int16_t slot = 0;
        zad::TZadTable* table = OpenKunden(*session, slot);
        ASSERT_NE(table, nullptr);
        for (int n = 1; n <= kRows; ++n) ASSERT_EQ(tabletest::AppendRow(*table, RowOf(n)), n);
        if (Fulltext()) ASSERT_EQ(MakeWords(*session), 0);
        EXPECT_EQ(session->CloseDatabase(), 0);
    }

    // The helper's output lines; none when it was killed. A power cut's seed
    // is k.
    std::vector<std::string> Run(int64_t k, bool halfway) {
        std::vector<std::string> args = {Folder().string(), Case().What, std::to_string(k),
                                         Case().Cut ? std::to_string(k)
                                         : halfway  ? "1"
                                                    : "0"};
        if (Case().Single) args.push_back("single");
        if (Case().Cut) args.push_back("cut");
        return RunHelper(args);
    }

    std::vector<std::string> FilesStarting(zad::TZadLocalSession& session,
                                           const std::string& prefix) const {
        return HelperSweep::FilesStarting(session, prefix, Case().Single);
    }

    // "whole", "absent" (and made again), or what is wrong.
    std::string Outcome() {
        auto session = OpenSession();
        if (Fulltext() && OpenWords(*session) <= 0) return "the dictionary does not open";
        std::string outcome;
        int16_t slot = 0;
        zad::TZadTable* table = OpenKunden(*session, slot);
        if (Table()) {
            outcome = OutcomeOfTable(*session, table, slot);
        } else if (table == nullptr) {
            outcome = "the table does not open: " + std::to_string(slot);
        } else {
            outcome = OutcomeOfIndex(*session, *table);
        }
        if (session->CloseDatabase() != 0 && outcome == "whole") outcome = "close failed";
        return outcome;
    }
    std::string OutcomeOfTable(zad::TZadLocalSession& session, zad::TZadTable* table,
                               int16_t slot) {
        if (table != nullptr) {
            if (table->GetColumnCount() != 4 || table->GetRecordCount() != 0) return "not as made";
            const std::string sound = tabletest::CheckTable(*table);
            if (!sound.empty()) return sound;
            if (!FilesStarting(session, "Kunden.zcr").empty()) return "its mark stays";
            return "whole";
        }
        if (slot != -37) return "the open answers " + std::to_string(slot);
        const std::vector<std::string> left = FilesStarting(session, "Kunden");
        if (!left.empty())
            return "left: " + left.front() + " and " + std::to_string(left.size() - 1);
        if (const int16_t made = MakeTable(session); made != 0) {
            return "made again: " + std::to_string(made);
        }
        int16_t again = 0;
        if (OpenKunden(session, again) == nullptr) return "made again, it does not open";
        return "absent";
    }
    std::string OutcomeOfIndex(zad::TZadLocalSession& session, zad::TZadTable& table) {
        std::vector<tabletest::Row> expected;
        for (int n = 1; n <= kRows; ++n) expected.push_back(RowOf(n));
        if (tabletest::ReadRows(table) != expected) return "the rows differ";
        const std::string sound = tabletest::CheckTable(table);
        if (!sound.empty()) return sound;
        const std::string file = std::string(kTable) + "!" + (Fulltext() ? kFulltext : kIndex) +
                                 (Fulltext() ? ".ift" : ".ind");
        const bool listed = Fulltext() ? table.FindFulltextIndex(kFulltext) > 0
                                       : table.IndexNumberOfFile(kIndex) >= 0;
        const bool marked = !FilesStarting(session, "Kunden.zci").empty();
        if (listed) {
            if (marked) return "its mark stays";
            if (FilesStarting(session, file).empty()) return "listed without its file";
            return "whole";
        }
        if (marked) return "a mark left";
        if (!FilesStarting(session, file).empty()) return "its file left";
        const int16_t made = Fulltext() ? MakeFulltextIndex(table) : MakeIndex(table);
        if (made != 0) return "made again: " + std::to_string(made);
        if (tabletest::CheckTable(table) != "") return "made again, not sound";
        return "absent";
    }
};

INSTANTIATE_TEST_SUITE_P(Creations, CreationKillTest,
                         ::testing::Values(CreationCase{"table", false, false},
                                           CreationCase{"table", true, false},
                                           CreationCase{"index", false, false},
                                           CreationCase{"index", true, false},
                                           CreationCase{"fulltext", false, false},
                                           CreationCase{"fulltext", true, false}),
                         [](const auto& info) { return Name(info.param); });

INSTANTIATE_TEST_SUITE_P(PowerCuts, CreationKillTest,
                         ::testing::Values(CreationCase{"table", false, true},
                                           CreationCase{"table", true, true}),
                         [](const auto& info) { return Name(info.param); });

TEST_P(CreationKillTest, EveryKillLeavesItWholeOrAbsent) {
    Prepare();
    ASSERT_FALSE(HasFatalFailure());
    const Snapshot setup = FolderFiles();
    const std::vector<std::string> counted = Run(0, false);
    int64_t calls = 0;
    int64_t returned = 0;
    ASSERT_TRUE(Counted(counted, calls, returned));
    if (!Case().Cut) ASSERT_EQ(static_cast<int64_t>(counted.size()), calls + 1);
    ASSERT_EQ(Outcome(), "whole");

    bool bad = false;
    const auto given = testsupport::EnvironmentNumber("BELVORA_CRASH_STRIDE", 1 << 20, bad);
    const int64_t stride = given.has_value() && *given > 0
                               ? static_cast<int64_t>(*given)
                               : std::max<int64_t>(1, (calls + kSuitePoints - 1) / kSuitePoints);
    int rounds = 0;
    int whole = 0;
    int absent = 0;
    // Every stride-th kill point, and the last one, after which only the
    // end of the run remains.
    for (int64_t k = 1; k <= calls; k = k == calls ? calls + 1 : std::min(k + stride, calls)) {
        const std::string call = Case().Cut ? "power cut" : counted[static_cast<size_t>(k)];
        for (const bool halfway : {false, true}) {
            if (halfway && call.rfind("call write ", 0) != 0) continue;
            PutBack(setup);
            Run(k, halfway);
            const std::string at =
                "killed at " + std::to_string(k) + (halfway ? " halfway: " : ": ") + call;
            // A run may make fewer calls than the counted one: a single-file
            // database's background thread writes when it finds time, and a
            // session's close that met a table lock busy for a moment (a
            // loaded machine) wrote its place in the line. Until the creation
            // returned every run is killed.
            if ((!Case().Single && k <= returned) || exit_code_ != 0) {
                ASSERT_EQ(exit_code_, -1) << "not " << at;
            }
            ++rounds;
            const std::string outcome = Outcome();
            whole += outcome == "whole" ? 1 : 0;
            absent += outcome == "absent" ? 1 : 0;
            if (returned_) {
                EXPECT_EQ(outcome, "whole") << at << ", after the creation returned";
            } else {
                EXPECT_TRUE(outcome == "whole" || outcome == "absent") << at << ": " << outcome;
            }
            if (HasFailure()) return;
        }
    }
    std::cout << "[ sweep    ] " << Name(Case()) << ": " << calls << " kill points, every "
              << stride << ", " << rounds << " rounds: " << whole << " whole, " << absent
              << " absent, " << rounds - whole - absent << " stuck\n";
    // The run to its end left it whole (above); a kill before its first
    // file leaves nothing.
    EXPECT_GT(absent, 0);
}

}  // namespace
}  // namespace creation
