// The engine table beside a session in another process (fork and exec), as
// another workstation sharing the folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/child_process.h"

namespace tabletest {
namespace {

// Runs the helper program as a second session on a table that this process holds open, and checks
// that the two keep out of each other's way. Commands go to a child as single lines, and the
// answer line is read before the test relies on the step, which is what orders the two processes.
// One test expects index changes to be refused with -104 until the other side has closed; the
// other lets eight children raise one counter and compares the sum.
const std::string kHelper = ENGINE_TABLE_HELPER;
constexpr int kAnswerTimeoutMs = 120000;

class EngineTableProcessTest : public TableFixture {};

TEST_F(EngineTableProcessTest, StructureChangesWaitUntilTheOtherSessionLeaves) {
    ASSERT_EQ(
        Create("Lager.dat", 5, {{"Nr", zad::kColumnLongInt}, {"Ort", zad::kColumnString, 20}}), 0);
    TZadTable* table = Open(1, "Lager.dat");
    ASSERT_NE(table, nullptr);
    const int16_t slot = table->CreateIndex("NachOrt", u"Ort", {});
    ASSERT_GE(slot, 0);

    testsupport::ChildProcess other(kHelper, {dir.path().string(), "Lager.dat", "815"});
    ASSERT_TRUE(other.WriteLine("open"));
    ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "open 0");
    EXPECT_EQ(table->DropIndex(slot), -104);
    EXPECT_EQ(LastError(), -104);
    EXPECT_TRUE(Exists("Lager!NachOrt.ind"));
    EXPECT_EQ(table->RenameIndex(slot, "Ort2"), -104);

    ASSERT_TRUE(other.WriteLine("close"));
    ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "closed");
    EXPECT_EQ(table->DropIndex(slot), 0);
    EXPECT_FALSE(Exists("Lager!NachOrt.ind"));
}

TEST_F(EngineTableProcessTest, IncrementsUnderTheRecordLockAreNeverLost) {
    ASSERT_EQ(
        Create("Zaehler.dat", 5, {{"Nr", zad::kColumnLongInt}, {"Wert", zad::kColumnLongInt}}), 0);
    TZadTable* table = Open(1, "Zaehler.dat");
    ASSERT_NE(table, nullptr);
    std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
    table->SetIntegerField(record.data(), 1, 1, false);
    // The counter is column 2, the number the increment command names below, and starts at 0.
    table->SetIntegerField(record.data(), 2, 0, false);
    ASSERT_EQ(table->AppendRecord(record.data(), nullptr), 1);

    constexpr int kProcesses = 8;
    constexpr int kIncrements = 2000;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> others;
    for (int i = 0; i < kProcesses; ++i) {
        others.push_back(std::make_unique<testsupport::ChildProcess>(
            kHelper,
            std::vector<std::string>{dir.path().string(), "Zaehler.dat", std::to_string(900 + i)}));
        ASSERT_TRUE(others.back()->WriteLine("open"));
        ASSERT_EQ(others.back()->ReadLine(kAnswerTimeoutMs), "open 0");
    }
    // The commands go out before an answer is read, so the children's increments overlap. Waiting
    // inside this loop would run the children one after another, and a lost update could not show.
    for (auto& other : others) {
        ASSERT_TRUE(other->WriteLine("increment 2 " + std::to_string(kIncrements)));
    }
    for (auto& other : others) {
        EXPECT_EQ(other->ReadLine(kAnswerTimeoutMs * 5), "incremented 0");
        other->CloseInput();
        EXPECT_EQ(other->Wait(), 0);
    }
    ASSERT_EQ(table->ReadRecord(1, record.data()), 0);
    int32_t value = 0;
    table->GetIntegerField(record.data(), 2, value);
    // 8 processes times 2000 increments on a start of 0 make 16000; a single overwritten update
    // would leave less.
    EXPECT_EQ(value, kProcesses * kIncrements);
}

}  // namespace
}  // namespace tabletest
