// The data grid over a long dataset: rows are counted, not read; a row's
// block is read when it is asked for, from the nearest place known, and
// the grid and the dataset keep pointing at the same record.

#include <gtest/gtest.h>

#include <QTest>

#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/ui/db_grid.h"
#include "tests/support/mem_dataset.h"

namespace {

using db::TVariant;

// A dataset that does not know how many records it has.
class Ungezaehlt : public testsupport::MemDataSet {
protected:
    int GetRecordCount() override { return -1; }
};

void Fuellen(testsupport::MemDataSet& data, int rows) {
    data.AddColumn("Nr", db::ftInteger);
    data.AddColumn("Name", db::ftString, 20);
    for (int i = 1; i <= rows; ++i) data.AddRow({TVariant(i), TVariant("Kunde " + std::to_string(i))});
    data.Open();
}

std::string Text(const ui::TDBGrid& grid, int row, int column = 0) {
    return grid.model()->index(row, column).data().toString().toStdString();
}

TEST(DbGridTest, ALongListReadsOnlyTheBlocksAskedForAndFollowsTheDataset) {
    testsupport::MemDataSet data;
    Fuellen(data, 450);
    db::TDataSource source(nullptr);
    source.SetDataSet(&data);
    ui::TDBGrid grid;
    grid.SetDataSource(&source);
    EXPECT_EQ(grid.rowCount(), 450);
    EXPECT_EQ(grid.currentRow(), 0);

    // Rows asked for in any order show their own record: read forwards from
    // the first record, backwards from the last, or from a block read. The
    // reading is no move of the user's: no scroll event, the record stays.
    int bewegt = 0;
    data.AfterScroll = [&](db::TDataSet*) { ++bewegt; };
    for (const int row : {449, 0, 250, 120, 330, 199, 200, 101, 448}) {
        EXPECT_EQ(Text(grid, row), std::to_string(row + 1)) << row;
        EXPECT_EQ(Text(grid, row, 1), "Kunde " + std::to_string(row + 1)) << row;
    }
    EXPECT_LE(grid.GeleseneZeilen(), 5 * ui::TDBGrid::kBlock);
    EXPECT_EQ(data.FieldByName("Nr")->AsInteger(), 1);
    EXPECT_EQ(bewegt, 0);

    // Ctrl+End: the last record; only the last block is read for it.
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(data.FieldByName("Nr")->AsInteger(), 450);
    EXPECT_EQ(grid.currentRow(), 449);
    EXPECT_EQ(Text(grid, 449), "450");
    EXPECT_EQ(grid.GeleseneZeilen(), 50);

    // The dataset moves into rows not read, or jumps there: the grid finds
    // the record's row.
    data.MoveBy(-200);
    EXPECT_EQ(grid.currentRow(), 249);
    ASSERT_TRUE(data.Locate("Nr", TVariant(123), {}));
    EXPECT_EQ(grid.currentRow(), 122);
    // Choosing a row moves the dataset there.
    grid.selectRow(317);
    EXPECT_EQ(data.FieldByName("Nr")->AsInteger(), 318);
    EXPECT_EQ(Text(grid, 317), "318");
}

TEST(DbGridTest, ADatasetThatCannotCountIsReadBlockByBlock) {
    Ungezaehlt data;
    Fuellen(data, 250);
    db::TDataSource source(nullptr);
    source.SetDataSet(&data);
    ui::TDBGrid grid;
    grid.SetDataSource(&source);
    EXPECT_EQ(grid.rowCount(), ui::TDBGrid::kBlock);
    EXPECT_TRUE(grid.Weitere());
    // Ctrl+End reads on up to the last record.
    QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid.rowCount(), 250);
    EXPECT_FALSE(grid.Weitere());
    EXPECT_EQ(grid.currentRow(), 249);
    EXPECT_EQ(Text(grid, 249), "250");
    EXPECT_EQ(Text(grid, 0), "1");
}

}  // namespace
