// A change of a table killed at any instant, between processes (fork and
// exec): the helper (table_creation_helper) renames the table "Kunden"
// (rows with memos and pictures, the index "NachName") to "Kartei",
// rebuilds it with a column added and one dropped, deletes it, or renames
// it to "KUNDEN" (its letter case only), in a folder or a single-file
// database, and is killed with SIGKILL before each of its changing file
// calls in turn, and for a write also halfway through it. Whenever it died,
// the next session finds the table whole under exactly one name, with its
// old or its new definition and every row (a deletion: whole or gone),
// nothing of it left under the other name, and the name it is not under
// can be made again without touching it; that holds too when the next
// session's first step is to make the new name in other letters
// ("KARTEI"). After a change of the letter case the table opens in any
// spelling with every file in one of the two, and no other spelling can be
// made. The database then holds the files a clean database holds in that
// state (no work table, no mark, no record). Once the change returned (the
// helper says so at once) the new state stands.
//
// A rebuild is stopped there instead in every other round while another
// workstation (the helper's "sql") tries to insert a row every 20 ms; once
// the rebuild is killed, that workstation gets in within a few seconds. In
// the other rounds the table is deleted right after the kill, before any
// other look at it: nothing of it or of its work table is left, and the
// work table's name opens nothing.
//
// Beside the sweeps, a rename races another workstation's last insert:
// a row whose insert returned is in the renamed table.
//
// In the suite a sweep takes about kSuitePoints kill points spread over the
// run and its last one; BELVORA_CRASH_STRIDE=1 takes every kill point, by
// hand (n: every n-th).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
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

constexpr int kRows = 12;
constexpr int64_t kSuitePoints = 12;
// The rebuild's work table.
constexpr const char* kWorkTable = "~unden";
// Another workstation's row, and how long it may wait once the rebuild
// that kept it out was killed (a bound for a wait that must end, not a
// measure of speed).
const tabletest::Row kWaiterRow = {99, "Wartend", ""};
constexpr int kWaiterBoundMs = 3000;

struct ChangeCase {
    // "rename", "alter", "drop", "recase" (to "KUNDEN"), or "renamecreate"
    // (a rename, then "KARTEI" made first)
    const char* What;
    bool Single;
};

// What the helper does for the case.
std::string HelperWork(const ChangeCase& c) {
    return std::string(c.What) == "renamecreate" ? "rename" : c.What;
}

std::string Name(const ChangeCase& c) {
    return std::string(c.What) + (c.Single ? "InOneFile" : "InAFolder");
}

bool EndsWith(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> Columns(zad::TZadTable& table) {
    std::vector<std::string> names;
    for (int32_t c = 1; c <= table.GetColumnCount(); ++c) names.push_back(table.GetColumnName(c));
    return names;
}

const std::vector<std::string> kOldColumns = {"Nr", "Name", "Notiz", "Bild"};
const std::vector<std::string> kNewColumns = {"Nr", "Name", "Notiz", "Ort"};

class ChangeKillTest : public ::testing::TestWithParam<ChangeCase>, protected HelperSweep {
protected:
    const ChangeCase& Case() const { return GetParam(); }
    bool Is(const char* what) const { return std::string(Case().What) == what; }

    std::unique_ptr<zad::TZadLocalSession> OpenSession() const {
        return OpenSessionOn(Case().Single);
    }

    // "Kunden" with its rows and the index on Name.
    void Prepare() {
        MakeFolders(Case().Single);
        auto session = OpenSession();
        ASSERT_EQ(MakeTable(*session), 0);
        int16_t slot = 0;
        zad::TZadTable* table = OpenNamed(*session, kTable, slot);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(FillTable(*table, kRows), 0);
        ASSERT_EQ(MakeIndex(*table), 0);
        EXPECT_EQ(session->CloseDatabase(), 0);
    }

    std::vector<std::string> Args(int64_t k, bool halfway, bool pause = false) const {
        std::vector<std::string> args = {Folder().string(), HelperWork(Case()), std::to_string(k),
                                         halfway ? "1" : "0"};
        if (Case().Single) args.push_back("single");
        if (pause) args.push_back("pause");
        return args;
    }
    // The helper's output lines; none when it was killed.
    std::vector<std::string> Run(int64_t k, bool halfway) { return RunHelper(Args(k, halfway)); }

    // The helper stopped before its k-th changing call while another
    // workstation tries to insert a row, then killed: "" when that
    // workstation got in within the bound after the kill (or before it).
    std::string RunBesideAWaiter(int64_t k) {
        testsupport::ChildProcess change(TABLE_CREATION_HELPER, Args(k, false, true));
        returned_ = false;
        bool paused = false;
        for (std::string line = change.ReadLine(120000); !line.empty() && !paused;
             line = paused ? std::string() : change.ReadLine(120000)) {
            returned_ = returned_ || line == "returned";
            paused = line == "paused";
        }
        std::vector<std::string> args = {Folder().string(), "sql",
                                         "INSERT INTO Kunden (Nr, Name) VALUES (" +
                                             std::to_string(kWaiterRow.Nr) + ", '" +
                                             kWaiterRow.Name + "')",
                                         "1"};
        if (Case().Single) args.push_back("single");
        testsupport::ChildProcess waiter(TABLE_CREATION_HELPER, args);
        // Trying (or waiting for the database file, which the stopped
        // helper may hold locked), for a moment before the kill.
        std::string line = waiter.ReadLine(120000);
        if (paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            change.Kill(SIGKILL);
        }
        exit_code_ = change.Wait();
        const auto killed = std::chrono::steady_clock::now();
        while (line != "returned") {
            const auto left =
                kWaiterBoundMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - killed)
                                     .count();
            if (left <= 0) return "the other workstation still waits";
            line = waiter.ReadLine(static_cast<int>(left));
            if (line.rfind("failed", 0) == 0) return "the other workstation failed: " + line;
        }
        waiter.Wait();
        extra_ = {kWaiterRow};
        return {};
    }

    // The names in the database and beside it that start with prefix; the
    // lock and moves files a killed session left are no part of a table.
    std::vector<std::string> FilesStarting(zad::TZadLocalSession& session,
                                           const std::string& prefix) const {
        return HelperSweep::FilesStarting(
            session, prefix, Case().Single, [](const std::string& name) {
                return !EndsWith(name, ".net") && !EndsWith(name, ".mov");
            });
    }

    // The names in the database and beside it, the lock and moves files
    // and a process's spare files aside.
    std::set<std::string> Listing(zad::TZadLocalSession& session) const {
        const std::vector<std::string> names =
            HelperSweep::FilesStarting(session, "", Case().Single, [](const std::string& name) {
                return !EndsWith(name, ".net") && !EndsWith(name, ".mov") &&
                       !zad::IsSpareFileName(name);
            });
        return {names.begin(), names.end()};
    }

    // "" when the table in slot holds every row, sound, with its index.
    std::string Whole(zad::TZadTable& table) const {
        std::vector<tabletest::Row> expected;
        for (int n = 1; n <= kRows; ++n) expected.push_back(RowOf(n));
        expected.insert(expected.end(), extra_.begin(), extra_.end());
        if (tabletest::ReadRows(table) != expected) return "the rows differ";
        if (table.IndexNumberOfFile(kIndex) < 0) return "its index is gone";
        return tabletest::CheckTable(table);
    }

    // "old", "new" or "gone" (the name it is not under made again), or
    // what is wrong.
    std::string Outcome() {
        auto session = OpenSession();
        std::string outcome;
        listing_.clear();
        if (Is("rename")) {
            outcome = OutcomeOfRename(*session);
        } else if (Is("renamecreate")) {
            outcome = OutcomeOfRenameThenCreate(*session);
        } else if (Is("recase")) {
            outcome = OutcomeOfRecase(*session);
        } else if (Is("alter")) {
            outcome = OutcomeOfAlter(*session);
        } else {
            outcome = OutcomeOfDrop(*session);
        }
        // Taken after the opens where the outcome did not take it.
        if (listing_.empty()) listing_ = Listing(*session);
        if (session->CloseDatabase() != 0 && outcome.find(' ') == std::string::npos) {
            outcome = "close failed";
        }
        return outcome;
    }
    // Under one name whole, under the other nothing; the other made anew
    // leaves the table as it is.
    std::string OutcomeOfRename(zad::TZadLocalSession& session) {
        int16_t oldSlot = 0;
        int16_t newSlot = 0;
        zad::TZadTable* old = OpenNamed(session, kTable, oldSlot);
        zad::TZadTable* renamed = OpenNamed(session, kRenamed, newSlot);
        if ((old == nullptr) == (renamed == nullptr)) {
            return old == nullptr ? "under neither name: " + std::to_string(oldSlot) + ", " +
                                        std::to_string(newSlot)
                                  : "under both names";
        }
        listing_ = Listing(session);
        zad::TZadTable& table = old != nullptr ? *old : *renamed;
        const char* absent = old != nullptr ? kRenamed : kTable;
        if ((old != nullptr ? newSlot : oldSlot) != -37) return "the other name answers otherwise";
        if (const std::string whole = Whole(table); !whole.empty()) return whole;
        const std::vector<std::string> left = FilesStarting(session, absent);
        if (!left.empty()) return "left: " + left.front();
        if (const int16_t made = MakeTable(session, absent); made != 0) {
            return "made again: " + std::to_string(made);
        }
        if (const std::string whole = Whole(table); !whole.empty())
            return "after the other: " + whole;
        return old != nullptr ? "old" : "new";
    }
    // The new name made in other letters before anything else looks: the
    // table stands under one name with every row, and the creation gives
    // way to it ("new") or makes an empty table beside it ("old"). Either
    // table's files are spelt alike, no mark stays.
    std::string OutcomeOfRenameThenCreate(zad::TZadLocalSession& session) {
        const int16_t made = MakeTable(session, "KARTEI");
        if (made != 0 && made != -72) return "made: " + std::to_string(made);
        const bool renamed = made == -72;
        int16_t slot = 0;
        zad::TZadTable* table = OpenNamed(session, renamed ? "kartei" : kTable, slot);
        if (table == nullptr) return "the table does not open: " + std::to_string(slot);
        if (const std::string whole = Whole(*table); !whole.empty()) return whole;
        int16_t other = 0;
        zad::TZadTable* second = OpenNamed(session, renamed ? kTable : "Kartei", other);
        if (renamed && second != nullptr) return "under both names";
        if (!renamed && (second == nullptr || second->GetRecordCount() != 0)) {
            return "the new table does not open empty: " + std::to_string(other);
        }
        if (renamed && !FilesStarting(session, kTable).empty()) {
            return "left: " + FilesStarting(session, kTable).front();
        }
        for (const auto& [name, spelt] :
             {std::pair{kTable, kTable}, std::pair{kRenamed, renamed ? kRenamed : "KARTEI"}}) {
            for (const std::string& file : FilesStarting(session, name)) {
                if (EndsWith(file, ".zcr")) return "left: " + file;
                if (file.find(spelt) == std::string::npos) return "spelt otherwise: " + file;
            }
        }
        return renamed ? "new" : "old";
    }
    // Whole in either spelling, its files all in the old one or all in the
    // new one, no mark left; a third spelling is not made.
    std::string OutcomeOfRecase(zad::TZadLocalSession& session) {
        for (const char* name : {kRecased, kTable}) {
            int16_t slot = 0;
            zad::TZadTable* table = OpenNamed(session, name, slot);
            if (table == nullptr) {
                return std::string(name) + " does not open: " + std::to_string(slot);
            }
            if (const std::string whole = Whole(*table); !whole.empty()) return whole;
            session.CloseRelation(static_cast<uint16_t>(slot), true, true);
        }
        std::map<std::string, int> spellings;
        for (const std::string& file : FilesStarting(session, kTable)) {
            if (EndsWith(file, ".zcr")) return "left: " + file;
            std::string bare = file.front() == '\\' ? file.substr(1) : file;
            if (StartsWith(bare, "Firma!")) bare.erase(0, 6);
            ++spellings[bare.substr(0, std::string(kTable).size())];
        }
        if (spellings.size() != 1) return "mixed spellings: " + std::to_string(spellings.size());
        if (const int16_t made = MakeTable(session, "kunden"); made != -72) {
            return "another spelling made: " + std::to_string(made);
        }
        return spellings.begin()->first == kTable ? "old" : "new";
    }
    // Whole with the old or the new columns; the rebuild then runs again.
    std::string OutcomeOfAlter(zad::TZadLocalSession& session) {
        int16_t slot = 0;
        zad::TZadTable* table = OpenNamed(session, kTable, slot);
        if (table == nullptr) return "it does not open: " + std::to_string(slot);
        listing_ = Listing(session);
        const std::vector<std::string> columns = Columns(*table);
        if (columns != kOldColumns && columns != kNewColumns) return "columns of neither";
        if (const std::string whole = Whole(*table); !whole.empty()) return whole;
        for (const std::string& name : FilesStarting(session, kTable)) {
            if (name.find('~') != std::string::npos || EndsWith(name, ".zcr")) {
                return "left: " + name;
            }
        }
        const bool old = columns == kOldColumns;
        const int16_t again =
            old ? AlterColumns(session, static_cast<uint16_t>(slot), "Ort", "Bild")
                : AlterColumns(session, static_cast<uint16_t>(slot), "Plz", "Ort");
        if (again != 0) return "rebuilt again: " + std::to_string(again);
        if (const std::string whole = Whole(*table); !whole.empty())
            return "rebuilt again: " + whole;
        return old ? "old" : "new";
    }
    // Whole, or gone and made again.
    std::string OutcomeOfDrop(zad::TZadLocalSession& session) {
        int16_t slot = 0;
        zad::TZadTable* table = OpenNamed(session, kTable, slot);
        listing_ = Listing(session);
        if (table != nullptr) {
            const std::string whole = Whole(*table);
            return whole.empty() ? "old" : whole;
        }
        if (slot != -37) return "the open answers " + std::to_string(slot);
        const std::vector<std::string> left = FilesStarting(session, kTable);
        if (!left.empty()) return "left: " + left.front();
        if (const int16_t made = MakeTable(session); made != 0) {
            return "made again: " + std::to_string(made);
        }
        if (OpenNamed(session, kTable, slot) == nullptr) return "made again, it does not open";
        return "new";
    }
    // The table deleted before anything else looks at it: "" when nothing
    // of it or of a work table is left and the work table's name opens
    // nothing.
    std::string DeletedFirst() {
        auto session = OpenSession();
        std::string problem;
        if (const int16_t deleted = session->DeleteTable(kTable, {}, {}, 0); deleted != 0) {
            problem = "the deletion answers " + std::to_string(deleted);
        } else if (int16_t slot = 0; OpenNamed(*session, kWorkTable, slot) != nullptr) {
            problem = "the work table opens";
        } else if (Listing(*session) != deleted_listing_) {
            problem = "left: " + Difference(Listing(*session), deleted_listing_);
        }
        session->CloseDatabase();
        return problem;
    }
    static std::string Difference(const std::set<std::string>& found,
                                  const std::set<std::string>& clean) {
        std::string text;
        for (const std::string& name : found) {
            if (clean.count(name) == 0) text += "+" + name + " ";
        }
        for (const std::string& name : clean) {
            if (found.count(name) == 0) text += "-" + name + " ";
        }
        return text;
    }

    // What the outcome's session found in the database after its opens.
    std::set<std::string> listing_;
    // The listing of a clean database with the table deleted.
    std::set<std::string> deleted_listing_;
    // Rows another workstation added.
    std::vector<tabletest::Row> extra_;
};

INSTANTIATE_TEST_SUITE_P(Changes, ChangeKillTest,
                         ::testing::Values(ChangeCase{"rename", false}, ChangeCase{"rename", true},
                                           ChangeCase{"alter", false}, ChangeCase{"alter", true},
                                           ChangeCase{"drop", false}, ChangeCase{"drop", true},
                                           ChangeCase{"recase", false}, ChangeCase{"recase", true},
                                           ChangeCase{"renamecreate", false},
                                           ChangeCase{"renamecreate", true}),
                         [](const auto& info) { return Name(info.param); });

TEST_P(ChangeKillTest, EveryKillLeavesTheTableWholeUnderOneName) {
    Prepare();
    ASSERT_FALSE(HasFatalFailure());
    const Snapshot setup = FolderFiles();
    // The clean databases: as made, with the table deleted, and changed.
    ASSERT_EQ(Outcome(), "old");
    const std::set<std::string> oldListing = listing_;
    PutBack(setup);
    {
        auto session = OpenSession();
        ASSERT_EQ(session->DeleteTable(kTable, {}, {}, 0), 0);
        deleted_listing_ = Listing(*session);
        session->CloseDatabase();
    }
    PutBack(setup);
    const std::vector<std::string> counted = Run(0, false);
    int64_t calls = 0;
    int64_t returned = 0;
    ASSERT_TRUE(Counted(counted, calls, returned));
    ASSERT_EQ(static_cast<int64_t>(counted.size()), calls + 1);
    ASSERT_EQ(Outcome(), "new");
    const std::set<std::string> newListing = listing_;

    bool bad = false;
    const auto given = testsupport::EnvironmentNumber("BELVORA_CRASH_STRIDE", 1 << 20, bad);
    const int64_t stride = given.has_value() && *given > 0
                               ? static_cast<int64_t>(*given)
                               : std::max<int64_t>(1, (calls + kSuitePoints - 1) / kSuitePoints);
    int rounds = 0;
    std::map<std::string, int> seen;
    for (int64_t k = 1; k <= calls; k = k == calls ? calls + 1 : std::min(k + stride, calls)) {
        const std::string& call = counted[static_cast<size_t>(k)];
        for (const bool halfway : {false, true}) {
            if (halfway && call.rfind("call write ", 0) != 0) continue;
            PutBack(setup);
            extra_.clear();
            const std::string at =
                "killed at " + std::to_string(k) + (halfway ? " halfway: " : ": ") + call;
            // A rebuild: beside a waiting workstation, or deleted first.
            const bool waiter = Is("alter") && !halfway && rounds % 2 == 0;
            if (waiter) {
                EXPECT_EQ(RunBesideAWaiter(k), "") << at;
            } else {
                Run(k, halfway);
            }
            // A single-file database's background thread writes when it finds
            // time, and a close that met a lock busy for a moment waited in
            // line: a run may make fewer calls than the counted one. Until
            // the change returned every run is killed.
            if ((!Case().Single && k <= returned) || exit_code_ != 0) {
                ASSERT_EQ(exit_code_, -1) << "not " << at;
            }
            ++rounds;
            const Snapshot killed = Is("alter") && !waiter ? FolderFiles() : Snapshot();
            const std::string outcome = Outcome();
            ++seen[outcome];
            if (returned_) {
                EXPECT_EQ(outcome, "new") << at << ", after the change returned";
            } else {
                EXPECT_TRUE(outcome == "old" || outcome == "new") << at << ": " << outcome;
            }
            if (outcome == "old" || outcome == "new") {
                const std::set<std::string>& clean = outcome == "old" ? oldListing : newListing;
                EXPECT_EQ(listing_, clean) << at << ": " << Difference(listing_, clean);
            }
            if (Is("alter") && !waiter) {
                PutBack(killed);
                EXPECT_EQ(DeletedFirst(), "") << at << ", the table deleted then";
            }
            if (HasFailure()) return;
        }
    }
    std::cout << "[ sweep    ] " << Name(Case()) << ": " << calls << " kill points, every "
              << stride << ", " << rounds << " rounds: " << seen["old"] << " old, " << seen["new"]
              << " new, " << rounds - seen["old"] - seen["new"] << " stuck\n";
    // A kill before the first file moved leaves the old state.
    EXPECT_GT(seen["old"], 0);
}

// Another workstation commits a transaction, then inserts a row
// (autocommitted) and ends; this one renames the table from the moment that
// insert starts, again and again while the other holds the table. A row
// whose insert returned is in the renamed table. A bounded number of rounds,
// the rename's start a little later in each.
class RenameRaceTest : public ::testing::TestWithParam<bool>, protected HelperSweep {};

INSTANTIATE_TEST_SUITE_P(Races, RenameRaceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InOneFile" : "InAFolder"; });

TEST_P(RenameRaceTest, ARowCommittedJustBeforeTheRenameIsInTheRenamedTable) {
    constexpr int kRounds = 24;
    const bool single = GetParam();
    MakeFolders(single);
    {
        auto session = OpenSessionOn(single);
        ASSERT_EQ(MakeTable(*session), 0);
        int16_t slot = 0;
        zad::TZadTable* table = OpenNamed(*session, kTable, slot);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(FillTable(*table, kRows), 0);
        EXPECT_EQ(session->CloseDatabase(), 0);
    }
    const Snapshot setup = FolderFiles();
    const auto insert = [](int nr) {
        return "INSERT INTO Kunden (Nr, Name) VALUES (" + std::to_string(nr) + ", 'Zeile')";
    };
    int answered = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PutBack(setup);
        const int nr = 1000 + round;
        std::vector<std::string> args = {
            Folder().string(), "sql", "BEGIN;" + insert(nr + 1000) + ";COMMIT;WAIT;" + insert(nr),
            "0"};
        if (single) args.push_back("single");
        testsupport::ChildProcess other(TABLE_CREATION_HELPER, args);
        ASSERT_EQ(other.ReadLineUntil("waiting", 120000), "waiting");
        auto session = OpenSessionOn(single);
        other.WriteLine("go");
        std::this_thread::sleep_for(std::chrono::microseconds(400 * round));
        int16_t renamed = -1;
        for (int attempt = 0; renamed != 0 && attempt < 2000; ++attempt) {
            renamed = session->RenameTable(kTable, kRenamed, {});
            if (renamed != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(renamed, 0) << session->GetServices()->LastErrorCode;
        std::string last;
        for (std::string line = other.ReadLine(120000); !line.empty();
             line = other.ReadLine(120000)) {
            last = line;
        }
        other.Wait();
        const bool inserted = last == "returned";
        answered += inserted ? 1 : 0;
        int16_t slot = 0;
        zad::TZadTable* table = OpenNamed(*session, kRenamed, slot);
        ASSERT_NE(table, nullptr) << slot;
        std::set<int32_t> numbers;
        for (const tabletest::Row& row : tabletest::ReadRows(*table)) numbers.insert(row.Nr);
        EXPECT_EQ(numbers.count(nr + 1000), 1u) << "the committed transaction's row";
        if (inserted) EXPECT_EQ(numbers.count(nr), 1u) << "the row whose insert returned";
        EXPECT_EQ(session->CloseDatabase(), 0);
        if (HasFailure()) return;
    }
    std::cout << "[ race     ] " << (single ? "in one file" : "in a folder") << ": " << answered
              << " of " << kRounds << " inserts returned before the rename\n";
}

}  // namespace
}  // namespace creation
