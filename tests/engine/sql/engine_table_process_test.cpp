// The engine table beside a session in another process (fork and exec), as
// another workstation sharing the folder.

#include <gtest/gtest.h>

#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/child_process.h"

namespace tabletest {
namespace {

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

}  // namespace
}  // namespace tabletest
