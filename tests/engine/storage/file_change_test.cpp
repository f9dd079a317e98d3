// A change of a table's files under its marks: a rename (one phase) and a
// rebuild's switch (old files aside, new ones named, old ones deleted),
// stopped at every changing call as a killed process stops, then finished
// by whoever finds a mark; taken back after a failure, that too stopped at
// every call; a step that finds its file at both names; and the mark of a
// change as it is read back. A switch that stands as before it began (its
// marks not all made, or taken back) loses its rebuilt files, whose maker
// is gone: the table is as before, without them.

#include "engine/storage/file_change.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/spare_files.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

using Files = std::map<std::string, std::string>;

struct ChangeCase {
    const char* Name;
    std::vector<std::string> Marks;
    Files Before;
    std::vector<TZadFilePhase> Phases;
    Files After;
    // Before, without the files a switch brings in.
    Files Undone;
};

// A rename of table A to B, with a file (A.cin) the table has not.
ChangeCase Rename() {
    return {"Rename",
            {"A.zcr", "B.zcr"},
            {{"A.dat", "data"}, {"A.mmo", "memo"}, {"A!Nr.ind", "index"}},
            {{{"A.dat", "B.dat"}, {"A.mmo", "B.mmo"}, {"A.cin", "B.cin"}, {"A!Nr.ind", "B!Nr.ind"}}},
            {{"B.dat", "data"}, {"B.mmo", "memo"}, {"B!Nr.ind", "index"}},
            {{"A.dat", "data"}, {"A.mmo", "memo"}, {"A!Nr.ind", "index"}}};
}

// A rebuilt table W taking K's place: K had a memo, W has a blob.
ChangeCase Switch() {
    return {"Switch",
            {"K.zcr", "W.zcr"},
            {{"K.dat", "old data"}, {"K.mmo", "old memo"}, {"W.dat", "new data"},
             {"W.blb", "new blob"}},
            {{{"K.dat", "K.dat~"}, {"K.mmo", "K.mmo~"}},
             {{"W.dat", "K.dat"}, {"W.blb", "K.blb"}},
             {{"K.dat~", ""}, {"K.mmo~", ""}}},
            {{"K.dat", "new data"}, {"K.blb", "new blob"}},
            {{"K.dat", "old data"}, {"K.mmo", "old memo"}}};
}

class FileChangeTest : public ::testing::Test {
protected:
    FileChangeTest() {
        fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
    }

    Files Folder() const {
        Files files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            // A process's spare files (a deleted mark kept for reuse).
            if (IsSpareFileName(entry.path().filename().string())) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // The files, and nothing else but the file system's spares.
    void Put(const Files& files) {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (!IsSpareFileName(entry.path().filename().string())) {
                std::filesystem::remove(entry.path());
            }
        }
        for (const auto& [name, bytes] : files) std::ofstream(dir_.File(name)) << bytes;
    }
    static std::vector<AnsiString> Names(const std::vector<std::string>& names) {
        return {names.begin(), names.end()};
    }

    // Runs the change over a file system whose changing calls fail from
    // call stop on (0: none), as if its process died there; with refused,
    // that rename fails by itself and the change is taken back (a switch's
    // rebuilt files deleted, as the rebuild does). The calls it made.
    int64_t RunUntil(const ChangeCase& c, int64_t stop, const std::string& refused = {}) {
        testsupport::FaultFileSystem fault(fs_);
        fault.FailWhen([&](const testsupport::FsCallInfo& call) {
            return (stop > 0 && call.Number >= stop) ||
                   (call.Kind == testsupport::FsCall::kRename && call.Name == refused);
        });
        TZadFileChange change(fault, fault, "");
        if (change.Begin(Names(c.Marks), c.Phases) != 0) return fault.ChangingCalls();
        AnsiString failed;
        for (size_t p = 0; p < c.Phases.size(); ++p) {
            if (change.Run(p, failed)) continue;
            if (!refused.empty() && change.TakeBack(failed) && change.DeleteBroughtIn(failed)) {
                change.End(failed);
            }
            return fault.ChangingCalls();
        }
        change.End(failed);
        return fault.ChangingCalls();
    }

    // What the next look at the mark finds and does.
    TZadFileChange::TFinished FinishThrough(const std::string& markName) {
        TZadCreationMark mark(fs_, markName);
        const TZadCreationMark::TFound found = mark.Take();
        if (found == TZadCreationMark::TFound::kNone) return TZadFileChange::TFinished::kDone;
        EXPECT_EQ(found, TZadCreationMark::TFound::kDead);
        AnsiString failed;
        return TZadFileChange::Finish(mark, fs_, "", failed);
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
};

TEST_F(FileChangeTest, AStopAtAnyCallIsFinishedByTheNextLookAtEitherMark) {
    for (const ChangeCase& c : {Rename(), Switch()}) {
        SCOPED_TRACE(c.Name);
        Put(c.Before);
        const int64_t calls = RunUntil(c, 0);
        ASSERT_EQ(Folder(), c.After);
        int finished = 0;
        for (int64_t k = 1; k <= calls; ++k) {
            SCOPED_TRACE("stopped before call " + std::to_string(k));
            Put(c.Before);
            RunUntil(c, k);
            // The look comes through one name or the other.
            for (size_t m = 0; m < c.Marks.size(); ++m) {
                const std::string& first = c.Marks[(static_cast<size_t>(k) + m) % c.Marks.size()];
                EXPECT_EQ(FinishThrough(first), TZadFileChange::TFinished::kDone);
            }
            const Files now = Folder();
            EXPECT_TRUE(now == c.Before || now == c.Undone || now == c.After)
                << now.size() << " files";
            finished += now == c.After ? 1 : 0;
            if (HasFailure()) return;
        }
        // Every stop after the marks were made ends in the new state.
        EXPECT_GT(finished, 0);
    }
}

TEST_F(FileChangeTest, AFailedChangeIsTakenBackAndATakeBackStoppedAnywhereIsFinished) {
    struct Refusal {
        ChangeCase Case;
        std::string Rename;  // the step that fails
    };
    for (const Refusal& r :
         {Refusal{Rename(), "A!Nr.ind"}, Refusal{Switch(), "K.mmo"}, Refusal{Switch(), "W.blb"}}) {
        SCOPED_TRACE(std::string(r.Case.Name) + ", " + r.Rename + " refused");
        Put(r.Case.Before);
        const int64_t calls = RunUntil(r.Case, 0, r.Rename);
        ASSERT_EQ(Folder(), r.Case.Undone);
        for (int64_t k = 1; k <= calls; ++k) {
            SCOPED_TRACE("stopped before call " + std::to_string(k));
            Put(r.Case.Before);
            RunUntil(r.Case, k, r.Rename);
            for (const std::string& mark : r.Case.Marks) {
                EXPECT_EQ(FinishThrough(mark), TZadFileChange::TFinished::kDone);
            }
            // Before the failure a stop leaves the change to be finished;
            // once the failure was met, it goes back.
            const Files now = Folder();
            EXPECT_TRUE(now == r.Case.Before || now == r.Case.Undone || now == r.Case.After)
                << now.size() << " files";
            if (HasFailure()) return;
        }
    }
}

TEST_F(FileChangeTest, AMarkHeldElsewhereLeavesTheChangeToItsHolder) {
    const ChangeCase c = Rename();
    Put(c.Before);
    TZadFileChange running(fs_, fs_, "");
    ASSERT_EQ(running.Begin(Names(c.Marks), c.Phases), 0);
    // A second change of a name taken: refused, nothing made.
    TZadFileChange second(fs_, fs_, "");
    EXPECT_EQ(second.Begin({"C.zcr", "B.zcr"}, c.Phases), kWinErrorAlreadyExists);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "C.zcr"));
    // A dead mark whose partner is held: left to the holder.
    TZadCreationMark held(fs_, "A.zcr");
    EXPECT_EQ(held.Take(), TZadCreationMark::TFound::kLive);
    AnsiString failed;
    ASSERT_TRUE(running.Run(0, failed));
    ASSERT_TRUE(running.End(failed));
    EXPECT_EQ(Folder(), c.After);
}

TEST_F(FileChangeTest, AStepFindsItsFileAtBothNamesAfterAFallbackRenameCutShort) {
    struct BothCase {
        const char* Name;
        std::string NewBytes;  // what lies at the new name
        bool Link;             // a hard link of the old file
        bool Moves;
    };
    for (const BothCase& c : {BothCase{"a hard link", "", true, true},
                              BothCase{"an empty placeholder", "", false, true},
                              BothCase{"another file", "other", false, false}}) {
        SCOPED_TRACE(c.Name);
        Put({{"A.dat", "data"}});
        if (c.Link) {
            std::filesystem::create_hard_link(dir_.path() / "A.dat", dir_.path() / "B.dat");
        } else {
            std::ofstream(dir_.File("B.dat")) << c.NewBytes;
        }
        AnsiString failed;
        EXPECT_EQ(TZadFileChange::RunPhase(fs_, "", {{"A.dat", "B.dat"}}, false, failed), c.Moves);
        if (c.Moves) {
            EXPECT_EQ(Folder(), (Files{{"B.dat", "data"}}));
        } else {
            // Never over another file.
            EXPECT_EQ(Folder(), (Files{{"A.dat", "data"}, {"B.dat", "other"}}));
            EXPECT_EQ(failed, "A.dat");
        }
    }
}

TEST_F(FileChangeTest, TheMarkOfAChangeReadsBackWithItsProgress) {
    const ChangeCase c = Switch();
    Put(c.Before);
    {
        TZadFileChange change(fs_, fs_, "");
        ASSERT_EQ(change.Begin(Names(c.Marks), c.Phases), 0);
        AnsiString failed;
        ASSERT_TRUE(change.Run(0, failed));
    }
    for (const std::string& name : c.Marks) {
        TZadCreationMark mark(fs_, name);
        ASSERT_EQ(mark.Take(), TZadCreationMark::TFound::kDead) << name;
        EXPECT_EQ(mark.Kind(), TZadCreationKind::kChange);
        EXPECT_EQ(mark.Names(), Names(c.Marks));
        EXPECT_EQ(mark.Phases(), c.Phases);
        // Only the leading mark records the progress.
        EXPECT_EQ(mark.PhasesDone(), name == c.Marks.front() ? 1u : 0u);
        EXPECT_EQ(mark.Standing(), -1);
    }
    // A record cut short by a loss of power counts as never written.
    const std::string lead = dir_.File(c.Marks.front());
    const auto size = std::filesystem::file_size(lead);
    std::filesystem::resize_file(lead, size - 1);
    TZadCreationMark cut(fs_, c.Marks.front());
    ASSERT_EQ(cut.Take(), TZadCreationMark::TFound::kDead);
    EXPECT_EQ(cut.PhasesDone(), 0u);
    AnsiString failed;
    EXPECT_EQ(TZadFileChange::Finish(cut, fs_, "", failed), TZadFileChange::TFinished::kDone);
    EXPECT_EQ(Folder(), c.After);
}

}  // namespace
