#include "engine/access/zad_batch_move.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"

namespace componenttest {
namespace {

using namespace dac;

TEST(BatchMoveTest, HoldsItsSettingsAndForgetsDataSetsThatGo) {
    TZadBatchMove move(nullptr);
    EXPECT_TRUE(move.RecalcAutoInc);
    EXPECT_FALSE(move.ColumnNames);
    EXPECT_EQ(move.ZadDataSet(), nullptr);
    EXPECT_EQ(move.DataSet(), nullptr);

    // Mappings are copied: a later change of the source does not reach them.
    db::TStringList mappings;
    mappings.Add("Nummer=KNr");
    move.SetMappings(mappings);
    mappings.Add("Ort=DOrt");
    ASSERT_EQ(move.Mappings().Count(), 1);
    EXPECT_EQ(move.Mappings().Strings(0), "Nummer=KNr");

    // A dataset freed while named (as both references, or as one) leaves no
    // dangling reference; one that is replaced no longer notifies.
    auto table = std::make_unique<TZadTable>(nullptr);
    auto query = std::make_unique<TZadQuery>(nullptr);
    move.SetZadDataSet(table.get());
    move.SetDataSet(table.get());
    table.reset();
    EXPECT_EQ(move.ZadDataSet(), nullptr);
    EXPECT_EQ(move.DataSet(), nullptr);

    auto other = std::make_unique<TZadTable>(nullptr);
    move.SetZadDataSet(query.get());
    move.SetDataSet(other.get());
    other.reset();
    EXPECT_EQ(move.ZadDataSet(), query.get());
    EXPECT_EQ(move.DataSet(), nullptr);
    query.reset();
    EXPECT_EQ(move.ZadDataSet(), nullptr);
}

}  // namespace
}  // namespace componenttest
