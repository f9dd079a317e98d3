#pragma once
// The editor's position grid "Positionen": a table over the main form's
// TPositionGrid (Dokument.Positionen), columns 0..7 shown. It follows the
// grid's current cell and sets it when the user moves, redraws when the
// grid tells of a change, and carries the grid's keys, typing, mouse,
// drawing and the long-text hint M2.

#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "app/shell/position_grid.h"

class QLineEdit;
class QTextEdit;

namespace shell {

class TFormHaupt;

// The sums of the editor's rows as they stand into Dokument.Summen and the
// footers; the grid and an editor open in it are left alone
// (main_editor.cpp).
void SummenAnzeigen(TFormHaupt& haupt);

// Background of odd and even rows (0x00BBGGRR).
inline constexpr int32_t kZeileUngerade = 11529727;
inline constexpr int32_t kZeileGerade = 16510921;
// Columns 0..7 are shown; the widths of all 21.
inline constexpr int kSichtbareSpalten = 8;
int Spaltenbreite(int col);
// The hint hides itself this often.
inline constexpr int kHinweisMs = 2000;

// The limit note's sentence at a full description cell (and the page's
// description field).
inline constexpr const char* kLangtextHinweis =
    "Ein längerer Text gehört in den Langtext.";

// How a cell is drawn: its text ("-x-" for a discount of 999), background,
// font colour (quantity red beside a dimension chain, total blue on
// alternative and optional rows; white on white beyond column 7) and side;
// prices and totals with their thousands grouped.
struct TZellbild {
    AnsiString Text;
    QColor Hintergrund;
    QColor Schrift;
    bool Links = false;
};
TZellbild Zellbild(const TPositionGrid& grid, int row, int col);

// The 21 cells of each row as text; EditRole writes back.
class TPositionenModell : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPositionenModell(TFormHaupt& haupt, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The headings of columns 0..7.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The whole grid anew (rows added, removed or refilled).
    void Neu();
    // A typed text into the cell without telling the view (the editor
    // holding it stays as it is).
    void Schreiben(int row, int col, const QString& text);
    // Cells changed, rows did not: drawn again, open editors kept.
    void Geaendert();

private:
    TPositionGrid& Grid() const;
    TFormHaupt& haupt_;
};

// Drawing of a cell and its editor ("." becomes "," in quantity, price
// and discount, which take only what makes a number; a text cell takes no
// more than its column in the document holds and says so at the limit,
// the description pointing to the long text; typing never moves on into
// another cell).
class TPositionenZeichner : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

protected:
    // Enter, Tab, Up, Down and F3..F5 in the cell's editor are the grid's.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TPositionenAnsicht : public QTableView {
    Q_OBJECT
public:
    TPositionenAnsicht(TFormHaupt& haupt, QWidget* parent);

    // Takes the main form's grid again (after a document was loaded or made)
    // and shows it with its current cell; editing follows Bearbeitung and
    // Editor.NurLesen.
    void Anzeigen();
    // Moves the current cell (the grid's too) and brings it into view.
    void Gehe(int row, int col);

    // Whether the user may move to the cell (only checked while editing).
    bool PositionenSelectCell(int col, int row) const;
    // Whether the number typed into the open cell is taken as typed
    // (Zahleingabefehler); false, after the message, with the cell's editor
    // open again on it, its text selected.
    bool EingabeGeprueft();
    // Tab (as Enter), Shift+Tab (Enter's way back), Enter, Up, Down, F3,
    // F4, F5; true when handled.
    bool PositionenKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // The columns Enter visits in the row, from its first (0 with manual
    // numbering, else 1) in the entry order.
    std::vector<int> Eingabeweg(int row) const;
    // The right button: the position pop-up menu.
    void PositionenMouseDown(const QPoint& pos);
    // The long text of the description under the mouse in M2.
    void PositionenMouseMove(const QPoint& pos);
    void M2TimerTimer();
    void HinweisVerbergen();
    // Edits the current position in its dialog (double click, F4,
    // "Be&arbeiten").
    void PositionenDblClick();
    // The widths of the shown columns 0..7 as the user left them, ";"
    // between them ("46;293;82;..."), and back: a missing or unreadable
    // width keeps the column's default.
    AnsiString Spaltenbreiten() const;
    void SpaltenbreitenSetzen(const AnsiString& breiten);

    QTextEdit& M2() const { return *m2_; }
    QTimer& M2Timer() { return m2Timer_; }
    TPositionenModell& Modell() { return modell_; }
    // The main form's grid it shows.
    TPositionGrid& Grid() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The keys belong to the current cell's open editor: the grid given the
    // focus (by the program, Tab, or its window becoming active again)
    // hands it on to that editor, so what is typed lands in the cell.
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // A cell left: its row computed again and the sums shown (unless the
    // grid's own keys do it).
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    bool DarfAendern() const;
    // The editor open on a cell: its text into the grid, then closed.
    void EditorSchliessen();
    // The row of a cell that was left: computed, the sums shown.
    void ZeileVerlassen(int row);
    // Appends a default row (kind "MA") and opens the new-position dialog
    // with automatic numbering.
    void ZeileAnfuegen();
    // The cell editor open on the current cell; null when none is.
    QLineEdit* OffenerEditor() const;
    // The message that refuses the cell's text, then the cell current and
    // its editor open with that text selected (still counting as typed).
    void Ablehnen(int row, int col, const AnsiString& meldung);

    TFormHaupt& haupt_;
    TPositionenModell modell_;
    TPositionenZeichner zeichner_;
    QTextEdit* m2_;
    QTimer m2Timer_;
    QModelIndex hinweisZelle_;
    bool folgen_ = false;
    // The grid's own keys close the editor and compute the row themselves.
    bool selbst_ = false;
    // A refusal's message is shown: the editor it closes leaves the row as
    // typed.
    bool ablehnen_ = false;
};

}  // namespace shell
