#pragma once
// The positions of the document in the editor: rows of 21 text cells, the
// one in-memory form that loading, saving, the sums, printing and the
// position commands share. The editor's table widget shows columns 0..7 of
// it; the cells hold Windows-1252 text with the German decimal comma.

#include <array>
#include <functional>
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

// The text column of the table "Positionen" a grid column's text goes
// into (its width limits what an edit of the cell takes): "OZ",
// "Bezeichnung", "ME", "ArtNr", "BestNr", "Zusatz", "Zusatz1".."Zusatz6";
// null for a number, the long text and the others.
const char* Positionsfeld(int col);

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

    // The current cell, kept inside the grid (the widget follows it and
    // sets it when the user moves).
    int AktZeile() const { return Clamp(row_); }
    int AktSpalte() const { return col_; }
    void SetCurrent(int row, int col);
    // The selected rows (top..bottom); a single row when nothing more is
    // selected.
    int SelTop() const { return Clamp(selTop_); }
    int SelBottom() const { return Clamp(selBottom_); }
    void SetSelection(int top, int bottom);

    // Whoever changed rows or cells tells the grid; the widget showing it
    // redraws. Set by the widget, empty without one.
    std::function<void()> OnChange;
    void Changed() const {
        if (OnChange) OnChange();
    }

private:
    static size_t Index(int i) { return static_cast<size_t>(i); }
    int Clamp(int r) const { return r < 0 ? 0 : (r >= RowCount() ? RowCount() - 1 : r); }
    std::vector<Row> rows_;
    int row_ = 0;
    int col_ = 1;
    int selTop_ = 0;
    int selBottom_ = 0;
};

}  // namespace shell
