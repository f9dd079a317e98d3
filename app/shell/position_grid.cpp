/*
 * Holds the bounds rules of the position grid and the mapping of its columns to table fields.
 * InsertRow and DeleteRow change only the rows: the current row and the selection keep their
 * numbers and are merely clamped when read, so callers must move them and call Changed themselves.
 */
#include "app/shell/position_grid.h"

#include <utility>

namespace shell {

const char* Positionsfeld(int col) {
    static const char* const kZusatz[] = {"Zusatz1", "Zusatz2", "Zusatz3", "Zusatz4", "Zusatz5", "Zusatz6"};
    switch (col) {
        case kSpPosNr: return "OZ";
        case kSpBezeichnung: return "Bezeichnung";
        case kSpME: return "ME";
        case kSpArtNr: return "ArtNr";
        case kSpBestNr: return "BestNr";
        case kSpZusatz: return "Zusatz";
        // The six additional columns are numbered in sequence: column 17 gives index 2 and so
        // "Zusatz3".
        default: return col >= kSpZusatz1 && col < kSpZusatz1 + 6 ? kZusatz[col - kSpZusatz1] : nullptr;
    }
}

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

void TPositionGrid::SetCurrent(int row, int col) {
    row_ = Clamp(row);
    col_ = col < 0 ? 0 : (col >= kPosSpalten ? kPosSpalten - 1 : col);
    // Moving the current cell reduces the selection to its row, so SetSelection has to come after
    // SetCurrent.
    selTop_ = selBottom_ = row_;
}

void TPositionGrid::SetSelection(int top, int bottom) {
    if (top > bottom) std::swap(top, bottom);
    selTop_ = Clamp(top);
    selBottom_ = Clamp(bottom);
}

}  // namespace shell
