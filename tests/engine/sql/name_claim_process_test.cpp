// A table name claimed by several processes at once, in a folder and in a
// single-file database, through helper processes (table_creation_helper's
// session) that run SQL as a client does:
//
// - two processes make a table of one name at the same moment, spelt alike
//   or in other letters ("Neu" and "NEU"): exactly one is answered 0, the
//   other 72, and the one table stands with the winner's columns, its files
//   spelt alike, no mark left;
// - a process makes a table and writes a row while another opens the name
//   again and again: the table it was answered 0 for stays, with the row;
// - six processes open a table at once whose rename a kill stopped halfway:
//   each finds it under its new name, whoever finished the rename.
//
// Each race runs a bounded number of rounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "tests/engine/sql/creation_rows.h"
#include "tests/engine/sql/helper_sweep.h"
#include "tests/support/child_process.h"

namespace creation {
namespace {

bool EndsWith(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The numbers among the words of a helper's answer.
std::vector<long> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<long> numbers;
    for (std::string word; in >> word;) {
        if (word.find_first_not_of("-0123456789") == std::string::npos) {
            numbers.push_back(std::stol(word));
        }
    }
    return numbers;
}

class NameClaimProcessTest : public ::testing::TestWithParam<bool>, protected HelperSweep {
protected:
    bool Single() const { return GetParam(); }

    void SetUp() override {
        MakeFolders(Single());
        session_ = OpenSessionOn(Single());
    }
    void TearDown() override {
        if (session_ != nullptr) session_->CloseDatabase();
    }

    // A session of the database in a process of its own, ready.
    std::unique_ptr<testsupport::ChildProcess> StartClient() const {
        std::vector<std::string> args = {Folder().string(), "session", "0", "0"};
        if (Single()) args.push_back("single");
        auto child = std::make_unique<testsupport::ChildProcess>(TABLE_CREATION_HELPER, args);
        EXPECT_EQ(child->ReadLine(), "ready");
        return child;
    }

    // The files of the table in and beside the database (lock and moves
    // files aside, which a table made again takes over).
    std::vector<std::string> TableFiles(const std::string& name) const {
        return FilesStarting(*session_, name, Single(), [](const std::string& file) {
            return !EndsWith(file, ".net") && !EndsWith(file, ".mov");
        });
    }

    // "" when every file of the table is spelt as spelt and no mark stays.
    std::string SpeltAlike(const std::string& name, const std::string& spelt) const {
        for (const std::string& file : TableFiles(name)) {
            if (EndsWith(file, ".zcr")) return "left: " + file;
            if (file.find(spelt) == std::string::npos) return "spelt otherwise: " + file;
        }
        return "";
    }

    void Drop(const std::string& name) {
        ASSERT_EQ(session_->DeleteTable(name, {}, {}, 0), 0);
        ASSERT_TRUE(TableFiles(name).empty()) << TableFiles(name).front();
    }

    std::unique_ptr<zad::TZadLocalSession> session_;
};

INSTANTIATE_TEST_SUITE_P(Databases, NameClaimProcessTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InOneFile" : "InAFolder"; });

TEST_P(NameClaimProcessTest, OfTwoCreatorsAtOnceExactlyOneWinsInAnySpelling) {
    constexpr int kRounds = 12;
    auto first = StartClient();
    auto second = StartClient();
    ASSERT_FALSE(HasFailure());
    struct Spellings {
        const char* First;
        const char* Second;
    };
    for (const Spellings& names : {Spellings{"Neu", "Neu"}, Spellings{"Neu", "NEU"}}) {
        int firstWins = 0;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(names.First) + " and " + names.Second + ", round " +
                         std::to_string(round));
            // Each its own columns, to tell whose table stands.
            ASSERT_TRUE(first->WriteLine(std::string("sql CREATE TABLE ") + names.First +
                                         " LEVEL 5 (Nr INTEGER, A1 INTEGER)"));
            ASSERT_TRUE(second->WriteLine(std::string("sql CREATE TABLE ") + names.Second +
                                          " LEVEL 5 (Nr INTEGER, B2 VARCHAR(10), C3 LONGVARCHAR)"));
            const std::vector<long> a = Numbers(first->ReadLine());
            const std::vector<long> b = Numbers(second->ReadLine());
            ASSERT_EQ(a.size(), 2u);
            ASSERT_EQ(b.size(), 2u);
            // One is answered 0, the other that the table exists (72).
            const auto made = [](const std::vector<long>& answer) { return answer[0] == 0; };
            const auto refused = [](const std::vector<long>& answer) {
                return answer[0] < 0 && std::abs(answer[1]) == 72;
            };
            ASSERT_TRUE((made(a) && refused(b)) || (refused(a) && made(b)))
                << a[0] << " " << a[1] << ", " << b[0] << " " << b[1];
            const bool firstWon = a[0] == 0;
            firstWins += firstWon ? 1 : 0;
            const std::string spelt = firstWon ? names.First : names.Second;
            for (const char* name : {names.First, names.Second}) {
                int16_t slot = 0;
                zad::TZadTable* table = OpenNamed(*session_, name, slot);
                ASSERT_NE(table, nullptr) << name << " " << slot;
                EXPECT_EQ(table->GetColumnCount(), firstWon ? 2 : 3);
                EXPECT_EQ(table->GetColumnName(2), firstWon ? "A1" : "B2");
                session_->CloseRelation(static_cast<uint16_t>(slot), true, true);
            }
            EXPECT_EQ(SpeltAlike("Neu", spelt), "");
            Drop("Neu");
            if (HasFailure()) return;
        }
        std::cout << "[ races    ] " << names.First << " and " << names.Second << ": the first won "
                  << firstWins << " of " << kRounds << "\n";
    }
}

TEST_P(NameClaimProcessTest, ACreationBesideAnOpenerInALoopStays) {
    constexpr int kRuns = 10;
    auto opener = StartClient();
    auto creator = StartClient();
    ASSERT_FALSE(HasFailure());
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(opener->WriteLine("openloop Neu"));
        ASSERT_EQ(creator->WriteLine("sql CREATE TABLE Neu LEVEL 5 (Nr INTEGER, Name VARCHAR(20), "
                                     "Notiz LONGVARCHAR)"),
                  true);
        EXPECT_EQ(creator->ReadLine(), "sql 0 0");
        ASSERT_TRUE(creator->WriteLine("sql INSERT INTO Neu VALUES (1, 'a', 'x')"));
        EXPECT_EQ(creator->ReadLine(), "sql 1 0");
        ASSERT_TRUE(opener->WriteLine("stop"));
        // The opener found the table not there or there, never failing.
        // "opened <n> absent <m> failed <k> <code>"
        const std::vector<long> loop = Numbers(opener->ReadLine());
        ASSERT_EQ(loop.size(), 4u);
        EXPECT_EQ(loop[2], 0) << "failed, the first with " << loop[3];
        EXPECT_EQ(opener->ReadLine(), "unknown stop");
        ASSERT_TRUE(creator->WriteLine("open Neu"));
        EXPECT_EQ(creator->ReadLine(), "open 1");
        EXPECT_EQ(SpeltAlike("Neu", "Neu"), "");
        Drop("Neu");
        if (HasFailure()) return;
    }
}

TEST_P(NameClaimProcessTest, OpenersAtOnceAfterAKilledRenameAllFindTheTable) {
    constexpr int kRows = 12;
    constexpr int kOpeners = 6;
    constexpr int kRounds = 3;
    ASSERT_EQ(MakeTable(*session_), 0);
    int16_t slot = 0;
    zad::TZadTable* table = OpenNamed(*session_, kTable, slot);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(FillTable(*table, kRows), 0);
    session_->CloseDatabase();
    session_.reset();
    // The rename killed once its marks stand whole, before the first file
    // moves: whoever looks first finishes it.
    const Snapshot before = FolderFiles();
    std::vector<std::string> args = {Folder().string(), "rename", "0", "0"};
    if (Single()) args.push_back("single");
    const std::vector<std::string> counted = RunHelper(args);
    int64_t calls = 0;
    int64_t returned = 0;
    ASSERT_TRUE(Counted(counted, calls, returned));
    const auto marks = [](const std::string& line) {
        return line.find("Kartei.zcr") != std::string::npos;
    };
    const auto second = std::find_if(counted.begin() + 1, counted.end(), marks);
    const auto after = std::find_if_not(second, counted.end(), marks);
    ASSERT_NE(after, counted.end());
    PutBack(before);
    args[2] = std::to_string(after - counted.begin());
    RunHelper(args);
    ASSERT_EQ(exit_code_, -1);
    const Snapshot killed = FolderFiles();

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PutBack(killed);
        std::vector<std::unique_ptr<testsupport::ChildProcess>> openers;
        for (int n = 0; n < kOpeners; ++n) openers.push_back(StartClient());
        ASSERT_FALSE(HasFailure());
        for (auto& opener : openers) ASSERT_TRUE(opener->WriteLine("open Kartei"));
        for (auto& opener : openers) EXPECT_EQ(opener->ReadLine(), "open 12");
        openers.clear();
        session_ = OpenSessionOn(Single());
        EXPECT_EQ(SpeltAlike(kRenamed, kRenamed), "");
        EXPECT_TRUE(TableFiles(kTable).empty());
        session_->CloseDatabase();
        session_.reset();
    }
}

}  // namespace
}  // namespace creation
