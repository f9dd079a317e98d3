#include "app/shell/position_grid.h"

namespace shell {

void TPositionGrid::InsertRow(int row) {
    if (row < 0) row = 0;
    if (row > RowCount()) row = RowCount();
    rows_.insert(rows_.begin() + row, Row{});
}

void TPositionGrid::DeleteRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    if (rows_.size() == 1) {
        rows_[0] = Row{};
        return;
    }
    rows_.erase(rows_.begin() + row);
}

}  // namespace shell
