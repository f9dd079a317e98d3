// The mark of a creation as others meet it: only the file at the mark's name
// counts (not one that lost its name while the looker waited for it), and a
// table name is one name in any letter case.

#include "engine/storage/creation_mark.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/os_file_system.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

// Runs a step right after the first open of a name, before the opener gets
// its handle: what another process did between a looker's open of a mark
// and its lock of it.
class OpenStepFileSystem : public testsupport::ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    void AfterOpen(const AnsiString& name, std::function<void()> step) {
        name_ = name;
        step_ = std::move(step);
    }
    int32_t OpenFile(const AnsiString& name, int32_t mode) override {
        const int32_t handle = Inner().OpenFile(name, mode);
        if (handle >= 0 && step_ && name == name_) {
            const auto step = std::move(step_);
            step_ = nullptr;
            step();
        }
        return handle;
    }

private:
    AnsiString name_;
    std::function<void()> step_;
};

class CreationMarkTest : public ::testing::Test {
protected:
    CreationMarkTest() : looker_(fs_) {
        fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
    }

    // A creation of the table that died: its mark naming files, let go.
    void LeaveDeadMark(const std::string& name, const std::vector<AnsiString>& files) {
        TZadCreationMark mark(fs_, name);
        ASSERT_TRUE(mark.Make(TZadCreationKind::kTable, files));
    }
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.File(name), std::ios::binary) << bytes;
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(dir_.path() / name);
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
    OpenStepFileSystem looker_;
};

// A looker opened a dead creation's mark; before it held it, another one
// cleared that creation and a new table "Neu" was made (its own mark made
// and deleted again, or still being made, or left by a kill). What the
// looker holds is no mark: it never deletes the new table.
TEST_F(CreationMarkTest, AMarkThatLostItsNameWhileALookerWaitedIsNoMark) {
    struct LostCase {
        const char* What;
        std::function<void()> Then;  // what lies at the name afterwards
        TZadCreationMark::TFound Found;
    };
    std::unique_ptr<TZadCreationMark> running;
    const std::vector<LostCase> cases = {
        {"nothing", [] {}, TZadCreationMark::TFound::kNone},
        {"a creation running",
         [&] {
             running = std::make_unique<TZadCreationMark>(fs_, "Neu.zcr");
             ASSERT_TRUE(running->Make(TZadCreationKind::kTable, {"Neu.dat"}));
         },
         TZadCreationMark::TFound::kLive},
        {"a creation killed", [&] { LeaveDeadMark("Neu.zcr", {"Neu.dat", "Neu.mmo"}); },
         TZadCreationMark::TFound::kDead},
    };
    for (const LostCase& c : cases) {
        SCOPED_TRACE(c.What);
        LeaveDeadMark("Neu.zcr", {"Neu.dat"});
        looker_.AfterOpen("Neu.zcr", [&] {
            std::filesystem::remove(dir_.path() / "Neu.zcr");
            Put("Neu.dat", "the new table");
            c.Then();
        });
        TZadCreationMark mark(looker_, "Neu.zcr");
        const TZadCreationMark::TFound found = mark.Take();
        EXPECT_EQ(found, c.Found);
        if (found == TZadCreationMark::TFound::kDead) {
            // The mark at the name now, not the one the open met.
            EXPECT_EQ(mark.Names(), (std::vector<AnsiString>{"Neu.dat", "Neu.mmo"}));
            EXPECT_TRUE(mark.Remove());
        }
        EXPECT_TRUE(Exists("Neu.dat"));
        if (running != nullptr) {
            EXPECT_TRUE(running->Remove());
        }
        running.reset();
        EXPECT_FALSE(Exists("Neu.zcr"));
        std::filesystem::remove(dir_.path() / "Neu.dat");
    }
}

TEST_F(CreationMarkTest, AMarkIsFoundInAnyLetterCaseOfItsName) {
    LeaveDeadMark("Neu.zcr", {"Neu.dat"});
    // As spelt only: not there.
    TZadCreationMark spelt(fs_, "NEU.zcr");
    EXPECT_EQ(spelt.TakeAsSpelt(), TZadCreationMark::TFound::kNone);
    // Any spelling finds it, named as it lies.
    TZadCreationMark other(fs_, "NEU.zcr");
    ASSERT_EQ(other.Take(), TZadCreationMark::TFound::kDead);
    EXPECT_EQ(other.Name(), "Neu.zcr");
    EXPECT_EQ(other.Names(), (std::vector<AnsiString>{"Neu.dat"}));
    // Held: to another looker it is live in every spelling.
    TZadCreationMark third(fs_, "neu.zcr");
    EXPECT_EQ(third.Take(), TZadCreationMark::TFound::kLive);
    // A claim made as spelt sees the other spellings beside it.
    TZadCreationMark claim(fs_, "NEU.zcr");
    ASSERT_TRUE(claim.Make(TZadCreationKind::kTable, {}));
    EXPECT_EQ(claim.Name(), "NEU.zcr");
    EXPECT_EQ(claim.OtherSpellings(), (std::vector<AnsiString>{"Neu.zcr"}));
    EXPECT_TRUE(other.Remove());
    EXPECT_TRUE(claim.OtherSpellings().empty());
    EXPECT_TRUE(claim.Remove());
    EXPECT_FALSE(Exists("Neu.zcr"));
    EXPECT_FALSE(Exists("NEU.zcr"));
}

// A loser's mark an earlier version left beside the winner's table, spelt
// otherwise: clearing it deletes what its creator made in its spelling and
// never the table of the other spelling.
TEST_F(CreationMarkTest, ADeadMarkDeletesOnlyFilesSpeltAsItNamesThem) {
    Put("Neu.dat", "the winner's table");
    Put("Neu.mmo", "its memos");
    Put("NEU!sys_Primary.ind", "the loser's index");
    LeaveDeadMark("NEU.zcr", {"NEU.dat", "NEU.mmo", "NEU!sys_Primary.ind"});
    TZadCreationMark mark(fs_, "Neu.zcr");
    ASSERT_EQ(mark.Take(), TZadCreationMark::TFound::kDead);
    AnsiString failed;
    ASSERT_TRUE(mark.DeleteFiles(fs_, "", nullptr, failed)) << failed;
    ASSERT_TRUE(mark.Remove());
    EXPECT_TRUE(Exists("Neu.dat"));
    EXPECT_TRUE(Exists("Neu.mmo"));
    EXPECT_FALSE(Exists("NEU!sys_Primary.ind"));
    EXPECT_FALSE(Exists("NEU.zcr"));
}

}  // namespace
