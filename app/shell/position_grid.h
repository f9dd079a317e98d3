#pragma once
// The positions of the document in the editor: rows of 21 text cells, the
// one in-memory form that loading, saving, the sums, printing and the
// position commands share. The editor's table widget shows columns 0..7 of
// it; the cells hold Windows-1252 text with the German decimal comma.

#include <array>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

// Columns of a position row.
enum TPosSpalte : int {
    kSpPosNr = 0,
    kSpBezeichnung = 1,
    kSpMenge = 2,
    kSpME = 3,
    kSpEPreis = 4,
    kSpRabatt = 5,
    kSpGPreis = 6,
    kSpSC = 7,
    kSpLangtext = 8,
    kSpArtNr = 9,
    kSpPosArt = 10,
    kSpBestNr = 11,
    kSpZusatz = 12,
    kSpMasskette = 13,
    kSpLieferant = 14,
    kSpZusatz1 = 15,  // .. 20: Zusatz1 .. Zusatz6
};
inline constexpr int kPosSpalten = 21;

class TPositionGrid {
public:
    using Row = std::array<AnsiString, kPosSpalten>;

    // One empty row: the grid is never without a row.
    TPositionGrid() : rows_(1) {}

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // At least one row; new rows are empty, cut rows are gone.
    void SetRowCount(int count) { rows_.resize(count < 1 ? 1 : static_cast<size_t>(count)); }

    const AnsiString& Cell(int col, int row) const { return rows_[Index(row)][Index(col)]; }
    AnsiString& Cell(int col, int row) { return rows_[Index(row)][Index(col)]; }
    const Row& Zeile(int row) const { return rows_[Index(row)]; }
    Row& Zeile(int row) { return rows_[Index(row)]; }

    // An empty row before row (RowCount(): at the end).
    void InsertRow(int row);
    // Removes the row; the last one left is emptied instead.
    void DeleteRow(int row);
    // One empty row.
    void Clear() { rows_.assign(1, Row{}); }

private:
    static size_t Index(int i) { return static_cast<size_t>(i); }
    std::vector<Row> rows_;
};

}  // namespace shell
