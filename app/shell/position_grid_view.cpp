/*
 * Shows the position rows of the main form's document as a table in which the user moves, types
 * and opens dialogs. The cells stay in the document's TPositionGrid, which model, delegate and
 * view look up through the main form instead of keeping a copy. A keystroke goes from the cell's
 * line edit straight into the grid; leaving the cell checks the number, computes the row and shows
 * the sums. Key commands first close the editor, then compute, move, renumber and call Changed.
 * Three flags keep these paths apart: folgen_ while the view follows the grid, selbst_ while a
 * command closes the editor, ablehnen_ while a refusal runs.
 */
#include "app/shell/position_grid_view.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>

#include "app/shell/client_structure.h"
#include "app/shell/colours.h"
#include "app/shell/document_totals.h"
#include "app/shell/main_form.h"
#include "app/shell/material_position_form.h"
#include "app/shell/new_document.h"
#include "app/shell/subtotal_form.h"
#include "ui_TFZwischensumme.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/rich_text_dialog.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"

namespace shell {

namespace {

// The row and column a cell editor was opened on (properties of the
// editor).
constexpr const char* kZeileDesEditors = "Zeile";
constexpr const char* kSpalteDesEditors = "Spalte";
// The user typed into the editor (a property: the view puts the model's
// text back into an editor whose cell it commits, which clears the edit's
// own flag).
constexpr const char* kGetippt = "Getippt";

// No editor, or one without the property, counts as not typed: a missing property is an invalid
// QVariant, whose toBool() is false.
bool Getippt(const QWidget* editor) { return editor != nullptr && editor->property(kGetippt).toBool(); }

// Tests the beginning of the text, so "999" and "999,00" both match, while "1999" does not.
bool KeinRabatt(const AnsiString& rabatt) { return rabatt.rfind("999", 0) == 0; }

// Indexed by column number, so the order here must stay that of the grid's first eight columns.
const char* const kUeberschriften[kSichtbareSpalten] = {"Pos.", "Bezeichnung", "Menge", "ME",
                                                        "E-Preis", "Rab.%", "G-Preis", "SC"};

}  // namespace

// Column 8 gets 5 pixels and columns from 9 on get 64. The column must not be negative, as only
// the upper end is tested.
int Spaltenbreite(int col) {
    static const int kBreiten[] = {46, 293, 82, 80, 84, 48, 86, 49, 5};
    return col < 9 ? kBreiten[col] : 64;
}

// ---- Model ------------------------------------------------------------------

TPositionenModell::TPositionenModell(TFormHaupt& haupt, QObject* parent)
    : QAbstractTableModel(parent), haupt_(haupt) {}

TPositionGrid& TPositionenModell::Grid() const { return haupt_.Dokument.Positionen; }

// The table is flat: below a valid parent there are no rows, as Qt expects of a table model.
int TPositionenModell::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Grid().RowCount();
}

int TPositionenModell::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kPosSpalten; }

// The row is tested against the grid as it is now, because an index can be older than a row's
// removal. Display and edit role give the same plain text; "-x-" and grouped thousands come from
// Zellbild and stay out of the editor.
QVariant TPositionenModell::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Grid().RowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return ui::ToQt(Grid().Cell(index.column(), index.row()));
}

// The way a commit takes into the grid. The dataChanged signal makes the view load the cell's text
// into its open editor again, which is why typing goes through Schreiben instead.
bool TPositionenModell::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.row() >= Grid().RowCount()) return false;
    Grid().Cell(index.column(), index.row()) = ui::FromQt(value.toString());
    emit dataChanged(index, index);
    return true;
}

// No signal here: dataChanged would bring setEditorData, which selects the whole text, and the
// next keystroke would then replace what was typed so far.
void TPositionenModell::Schreiben(int row, int col, const QString& text) {
    if (row < Grid().RowCount()) Grid().Cell(col, row) = ui::FromQt(text);
}

QVariant TPositionenModell::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kSichtbareSpalten) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kUeberschriften[section]);
    if (role == Qt::TextAlignmentRole) {
        // The same four columns are left-aligned in Zellbild; a change here must be made there
        // too, or heading and cells part.
        const bool links = section == kSpPosNr || section == kSpBezeichnung || section == kSpME || section == kSpSC;
        return static_cast<int>((links ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
    return {};
}

// One range over the whole grid instead of a reset, because a reset would close the editor the
// user may have just opened in the next cell.
void TPositionenModell::Geaendert() {
    emit dataChanged(index(0, 0), index(Grid().RowCount() - 1, kPosSpalten - 1));
}

Qt::ItemFlags TPositionenModell::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Editable here means that typing is possible at all. Whether the user may enter a certain
    // cell, such as a discount of 999, is decided in PositionenSelectCell.
    if (haupt_.Bearbeitung && !haupt_.Editor.NurLesen && index.column() < kSichtbareSpalten) f |= Qt::ItemIsEditable;
    return f;
}

// Nothing stands between begin and end because the grid has already changed when this is called.
// The reset takes the view's current cell, selection and editors away, so Anzeigen sets the
// current cell again afterwards.
void TPositionenModell::Neu() {
    beginResetModel();
    endResetModel();
}

// ---- Drawing and typing -----------------------------------------------------

TZellbild Zellbild(const TPositionGrid& grid, int row, int col) {
    TZellbild b;
    // Hidden columns return before their text is read, so Text stays empty for them.
    if (col >= kSichtbareSpalten) {
        b.Hintergrund = b.Schrift = Qt::white;
        return b;
    }
    // Rows count from 0, so the first row has the even colour and the second the odd one.
    b.Hintergrund = Farbe(row % 2 == 1 ? kZeileUngerade : kZeileGerade);
    b.Schrift = Qt::black;
    b.Text = grid.Cell(col, row);
    const AnsiString& posArt = grid.Cell(kSpPosArt, row);
    if (col == kSpMenge && !grid.Cell(kSpMasskette, row).empty()) b.Schrift = Qt::red;
    if (col == kSpGPreis && (posArt == "AL" || posArt == "EV")) b.Schrift = Qt::blue;
    // Replaces the text in the picture alone; the grid keeps the 999, which PositionenSelectCell
    // reads to block the cell.
    if (col == kSpRabatt && KeinRabatt(b.Text)) b.Text = "-x-";
    // Money shows its thousands grouped; the cell keeps the plain number.
    if (col == kSpEPreis || col == kSpGPreis) b.Text = rtl::ThousandsGrouped(b.Text);
    b.Links = col == kSpPosNr || col == kSpBezeichnung || col == kSpME || col == kSpSC;
    return b;
}

void TPositionenZeichner::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The delegate finds its grid through its parent, so it draws nothing unless it was created
    // with the view as parent.
    const auto* view = qobject_cast<const TPositionenAnsicht*>(parent());
    if (view == nullptr || index.row() >= view->Grid().RowCount()) return;
    const int col = index.column();
    const TZellbild b = Zellbild(view->Grid(), index.row(), col);
    const QRect r = option.rect;
    painter->save();
    painter->fillRect(r, b.Hintergrund);
    if (col < kSichtbareSpalten) {
        painter->setFont(option.font);
        painter->setPen(b.Schrift);
        painter->drawText(r.adjusted(2, 2, -2, 0),
                          (b.Links ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop | Qt::TextSingleLine,
                          ui::ToQt(b.Text));
        // The current cell in red one pixel outside, the others in grey.
        const bool aktuell = view->currentIndex() == index;
        painter->setPen(aktuell ? QColor(Qt::red) : QColor(Qt::gray));
        // drawRect covers one pixel more than the rectangle's width and height. For a cell from x
        // 46 to 338 (width 293) the grey frame runs from 46 to 338, just inside, and the red one
        // from 45 to 339, into the neighbours on both sides.
        painter->drawRect(aktuell ? r.adjusted(-1, -1, 0, 0) : r.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QWidget* TPositionenZeichner::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setFont(option.font);
    auto* view = qobject_cast<TPositionenAnsicht*>(this->parent());
    const int col = index.column();
    const int row = index.row();
    // The cell is kept on the editor itself because the view's current index can already be the
    // next cell when this one is checked and closed.
    edit->setProperty(kZeileDesEditors, row);
    edit->setProperty(kSpalteDesEditors, col);
    // A column for which Positionsfeld gives null gets no length limit.
    if (const char* feld = Positionsfeld(col)) {
        // Full is full: the cell says so and keeps the focus; a longer
        // description belongs in the long text.
        ui::FeldgrenzeSetzen(*edit, Feldbreite("Positionen", feld),
                             col == kSpBezeichnung ? QString::fromUtf8(kLangtextHinweis) : QString());
    }
    // Every keystroke reaches the grid at once, as the grid's own cell
    // editor writes through; a number is read when the cell is left.
    connect(edit, &QLineEdit::textEdited, edit, [edit, view, row, col] {
        // textEdited comes from the user's input and not from setText, so loading the cell's text
        // does not count as typing. The mark is set before the text is written and stays for the
        // editor's life.
        edit->setProperty(kGetippt, true);
        if (view == nullptr) return;
        view->Modell().Schreiben(row, col, edit->text());
    });
    return edit;
}

void TPositionenZeichner::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit == nullptr) return;
    edit->setText(index.data(Qt::EditRole).toString());
    // With everything selected, the first key typed replaces the old text.
    edit->selectAll();
}

bool TPositionenZeichner::eventFilter(QObject* watched, QEvent* event) {
    auto* view = qobject_cast<TPositionenAnsicht*>(parent());
    if (view != nullptr && event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched) != nullptr) {
        auto* key = static_cast<QKeyEvent*>(event);
        // These keys go to the view before the base class sees them, since it would commit and
        // close the editor on Tab and Enter by itself. The list has to match the cases in
        // PositionenKeyDown: a key missing here would not work while a cell is being edited. A key
        // the view does not handle goes on to the base class.
        static const int kTasten[] = {Qt::Key_Tab,  Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Up,
                                      Qt::Key_Down, Qt::Key_F3,      Qt::Key_F4,     Qt::Key_F5};
        if (std::find(std::begin(kTasten), std::end(kTasten), key->key()) != std::end(kTasten) &&
            view->PositionenKeyDown(key->key(), key->modifiers())) {
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

// ---- The grid ---------------------------------------------------------------

TPositionenAnsicht::TPositionenAnsicht(TFormHaupt& haupt, QWidget* parent)
    : QTableView(parent), haupt_(haupt), modell_(haupt, this), zeichner_(this), m2_(new QTextEdit(parent)) {
    setObjectName(QStringLiteral("Positionen"));
    // Model and delegate are members that also have the view as QObject parent. As members they
    // are destroyed before the QObject base deletes its children, and they leave its child list on
    // the way, so neither is deleted twice.
    setModel(&modell_);
    setItemDelegate(&zeichner_);
    QFont schrift(QStringLiteral("Arial"));
    schrift.setPixelSize(13);
    schrift.setBold(true);
    setFont(schrift);
    // The headings in the application's font; the cells keep the grid's.
    horizontalHeader()->setFont(QApplication::font());
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    // SpaltenbreitenSetzen accepts widths from 1 pixel, which the header's own larger minimum
    // would not let through.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    // Selected rows have to lie together, because selectionChanged hands the grid just a top and a
    // bottom row.
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt's own Tab movement is off; event() sends Tab through PositionenKeyDown, which follows the
    // entry order.
    setTabKeyNavigation(false);
    // Without tracking, mouse moves arrive only while a button is held, and the long-text hint
    // would not appear on hovering.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // CurrentChanged opens the editor as soon as a cell becomes current, so moving is enough to
    // start typing. A double click is left out, as it opens the position's dialog.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    for (int c = 0; c < kPosSpalten; ++c) {
        setColumnWidth(c, Spaltenbreite(c));
        setColumnHidden(c, c >= kSichtbareSpalten);
    }

    m2_->setObjectName(QStringLiteral("M2"));
    m2_->setReadOnly(true);
    // The flag makes M2 a window of its own although it has a parent, so it may reach beyond the
    // grid and is placed in screen coordinates.
    m2_->setWindowFlags(Qt::ToolTip);
    m2_->resize(400, 120);
    m2_->hide();
    m2Timer_.setInterval(kHinweisMs);
    connect(&m2Timer_, &QTimer::timeout, this, [this] { M2TimerTimer(); });
    // Needs the model set above, since it works on the selection model that setModel creates.
    Anzeigen();
}

TPositionGrid& TPositionenAnsicht::Grid() const { return haupt_.Dokument.Positionen; }

AnsiString TPositionenAnsicht::Spaltenbreiten() const {
    AnsiString text;
    for (int c = 0; c < kSichtbareSpalten; ++c) {
        if (c > 0) text += ';';
        text += std::to_string(columnWidth(c));
    }
    return text;
}

void TPositionenAnsicht::SpaltenbreitenSetzen(const AnsiString& breiten) {
    // A stored width is a setting from the shared client folder: only a
    // width a user can drag (1 to kMaxSpaltenbreite pixels) is taken.
    constexpr int kMaxSpaltenbreite = 2000;
    const QStringList teile = ui::ToQt(breiten).split(QLatin1Char(';'));
    for (int c = 0; c < kSichtbareSpalten; ++c) {
        bool ok = false;
        // A piece that is missing, not a number or out of range leaves ok false or fails the test
        // below. "46;;3000;50" gives 46 for column 0, the default 293 for column 1, the default 82
        // for column 2 because 3000 is above 2000, 50 for column 3, and defaults for the rest.
        const int breite = c < teile.size() ? teile[c].trimmed().toInt(&ok) : 0;
        setColumnWidth(c, ok && breite > 0 && breite <= kMaxSpaltenbreite ? breite : Spaltenbreite(c));
    }
}

// The same condition as in the model's flags(), so commands and typing are allowed or barred
// together.
bool TPositionenAnsicht::DarfAendern() const { return haupt_.Bearbeitung && !haupt_.Editor.NurLesen; }

void TPositionenAnsicht::Anzeigen() {
    // A document assigned as a whole brings a grid without the notice.
    Grid().OnChange = [this] { Anzeigen(); };
    // While folgen_ is set, currentChanged and selectionChanged write nothing back. Otherwise
    // selecting the single current cell below would shrink the grid's own range of selected rows
    // to one row.
    folgen_ = true;
    modell_.Neu();
    const QModelIndex aktuell = modell_.index(Grid().AktZeile(), Grid().AktSpalte());
    selectionModel()->setCurrentIndex(aktuell, QItemSelectionModel::ClearAndSelect);
    folgen_ = false;
    viewport()->update();
}

// The grid is moved first and the view follows with folgen_ set, so the move is not reported back.
// The row is read back from the grid for the view's index. PositionenSelectCell is not asked here;
// callers choose a cell that may be entered. If an editor is still open on another cell, the move
// closes it, so commands that compute the row themselves call EditorSchliessen first.
void TPositionenAnsicht::Gehe(int row, int col) {
    Grid().SetCurrent(row, col);
    Grid().SetSelection(Grid().AktZeile(), Grid().AktZeile());
    folgen_ = true;
    const QModelIndex ziel = modell_.index(Grid().AktZeile(), col);
    selectionModel()->setCurrentIndex(ziel, QItemSelectionModel::ClearAndSelect);
    scrollTo(ziel);
    folgen_ = false;
    viewport()->update();
}

bool TPositionenAnsicht::PositionenSelectCell(int col, int row) const {
    if (!haupt_.Bearbeitung) return true;
    // The number column can be entered only with manual numbering. The last column to enter is the
    // total, which leaves SC to the dialogs.
    const int erste = haupt_.DokKopf.ManNum == 1 ? kSpPosNr : kSpBezeichnung;
    if (col < erste || col > kSpGPreis) return false;
    return !(col == kSpRabatt && row < Grid().RowCount() && KeinRabatt(Grid().Cell(kSpRabatt, row)));
}

void TPositionenAnsicht::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base class goes first: it commits and closes the editor of the cell left and opens the
    // one on the new cell. On a move by the user, the old row is therefore finished while the grid
    // still has its old current cell.
    QTableView::currentChanged(current, previous);
    if (folgen_ || !current.isValid()) return;
    Grid().SetCurrent(current.row(), current.column());
    HinweisVerbergen();
}

void TPositionenAnsicht::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    if (folgen_) return;
    // With nothing selected the current row counts as the selection. Otherwise the lowest and
    // highest row are taken, whatever the order of the indexes: cells in rows 4, 2 and 3 give 2 to
    // 4.
    int oben = Grid().AktZeile();
    int unten = oben;
    const QModelIndexList gewaehlt = selectionModel()->selectedIndexes();
    if (!gewaehlt.isEmpty()) {
        oben = unten = gewaehlt.front().row();
        for (const QModelIndex& i : gewaehlt) {
            oben = std::min(oben, i.row());
            unten = std::max(unten, i.row());
        }
    }
    Grid().SetSelection(oben, unten);
}

QModelIndex TPositionenAnsicht::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Right from the unit price passes over a discount of 999 and lands on the total. Right from
    // the total finds SC closed and then the end of the shown columns, so the current cell stays.
    // Other movements do not search further: a target that cannot be entered leaves the cursor
    // where it is.
    QModelIndex ziel = QTableView::moveCursor(action, modifiers);
    // Left and right skip the cells that cannot be entered.
    while (ziel.isValid() && !PositionenSelectCell(ziel.column(), ziel.row()) &&
           (action == MoveLeft || action == MoveRight)) {
        const int schritt = action == MoveLeft ? -1 : 1;
        const int col = ziel.column() + schritt;
        if (col < 0 || col >= kSichtbareSpalten) return currentIndex();
        ziel = modell_.index(ziel.row(), col);
    }
    return ziel.isValid() && PositionenSelectCell(ziel.column(), ziel.row()) ? ziel : currentIndex();
}

QLineEdit* TPositionenAnsicht::OffenerEditor() const {
    auto* editor = qobject_cast<QLineEdit*>(indexWidget(currentIndex()));
    // The editor can belong to a cell that is no longer current, so any line edit inside the view
    // is tried next. A closed editor is hidden at once but deleted later, hence the test for
    // visibility.
    if (editor == nullptr) editor = findChild<QLineEdit*>();
    return editor != nullptr && editor->isVisible() ? editor : nullptr;
}

bool TPositionenAnsicht::EingabeGeprueft() {
    QLineEdit* editor = OffenerEditor();
    // An untouched cell passes without a check, so moving through existing rows raises no message.
    // During a refusal everything passes, or the message would call up another.
    if (ablehnen_ || !Getippt(editor) || !DarfAendern()) return true;
    const QVariant zeile = editor->property(kZeileDesEditors);
    const QVariant spalte = editor->property(kSpalteDesEditors);
    if (!zeile.isValid() || !spalte.isValid()) return true;
    const AnsiString fehler =
        Zahleingabefehler(spalte.toInt(), ui::FromQt(editor->text()), haupt_.Positionsrechnung());
    if (fehler.empty()) return true;
    Ablehnen(zeile.toInt(), spalte.toInt(), fehler);
    return false;
}

void TPositionenAnsicht::Ablehnen(int row, int col, const AnsiString& meldung) {
    // The message takes the window's focus, which may close the cell's
    // editor, and going back closes the one on the cell clicked: neither
    // computes the row, whose cell keeps the text as typed (the model has
    // it).
    const bool vorher = ablehnen_;
    ablehnen_ = true;
    ui::MessageDlg("Fehler...", meldung, ui::mtError, ui::mbOK);
    // Tested after the message, since its event loop runs in between and the editing state or the
    // number of rows may have changed.
    if (DarfAendern() && row < Grid().RowCount()) {
        Gehe(row, col);
        QLineEdit* editor = OffenerEditor();
        // Gehe opens the editor itself when the current cell changes. If the cell was current all
        // along there is no such change, and it has to be opened by hand.
        if (editor == nullptr) {
            edit(currentIndex());
            editor = OffenerEditor();
        }
        if (editor != nullptr) {
            // The new editor got its text through setText and so counts as untouched. Without the
            // mark, the next key would pass EingabeGeprueft and the refused number would stand.
            editor->setProperty(kGetippt, true);
            editor->setFocus();
            editor->selectAll();
        }
    }
    ablehnen_ = vorher;
}

void TPositionenAnsicht::EditorSchliessen() {
    QWidget* editor = OffenerEditor();
    if (editor == nullptr) return;
    // The caller computes the row itself.
    const bool vorher = selbst_;
    // With selbst_ set, closeEditor neither checks the number nor computes the row. The former
    // value is restored at the end, so a nested call does not clear the flag too early.
    selbst_ = true;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    selbst_ = vorher;
}

void TPositionenAnsicht::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Cell, text and error are taken before the base class's closeEditor, which gives the editor
    // up.
    const QVariant zeile = editor != nullptr ? editor->property(kZeileDesEditors) : QVariant();
    const QVariant spalte = editor != nullptr ? editor->property(kSpalteDesEditors) : QVariant();
    AnsiString fehler;
    if (auto* edit = qobject_cast<QLineEdit*>(editor);
        !selbst_ && !ablehnen_ && edit != nullptr && Getippt(edit) && zeile.isValid() && DarfAendern()) {
        fehler = Zahleingabefehler(spalte.toInt(), ui::FromQt(edit->text()), haupt_.Positionsrechnung());
    }
    QTableView::closeEditor(editor, hint);
    if (ablehnen_) return;
    if (!fehler.empty()) {
        // Left by the mouse or the focus going elsewhere with a number the
        // row would not take as typed: back to the cell once the move is
        // done, the row left as typed.
        const int row = zeile.toInt(), col = spalte.toInt();
        // Row, column and message are captured by value, as the editor will be gone by then. With
        // the view as context, the call is dropped if the view is destroyed first.
        QTimer::singleShot(0, this, [this, row, col, fehler] { Ablehnen(row, col, fehler); });
        return;
    }
    // Left by the mouse, by a key Qt handles or by the focus going
    // elsewhere: the row and the sums follow what was typed.
    if (!selbst_ && zeile.isValid()) ZeileVerlassen(zeile.toInt());
}

void TPositionenAnsicht::ZeileVerlassen(int row) {
    TPositionGrid& g = Grid();
    // The row number comes from the editor's property and can be out of date once rows have been
    // removed.
    if (!DarfAendern() || row < 0 || row >= g.RowCount()) return;
    PositionBerechnen(g, row, haupt_.Positionsrechnung());
    // Shows the sums alone and then redraws the cells. Filling the grid anew would close the
    // editor that may already be open on the cell the user went to.
    SummenAnzeigen(haupt_);
    modell_.Geaendert();
}

bool TPositionenAnsicht::event(QEvent* event) {
    // Tab and Shift+Tab move between the cells as in an open cell editor,
    // not to the next control.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Caught here because QWidget::event uses Tab to change the focus before keyPressEvent
        // would see it. Outside editing PositionenKeyDown returns false and Tab leaves the grid as
        // usual; with Ctrl or Alt it is not taken at all.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
            PositionenKeyDown(key->key(), key->modifiers())) {
            key->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void TPositionenAnsicht::HinweisVerbergen() {
    m2_->hide();
    // The timer repeats, so stopping it here makes it fire once for each hint shown.
    m2Timer_.stop();
    hinweisZelle_ = QModelIndex();
}

namespace {
// The new-position dialog for the current row, then the row and the sums
// computed, as the toolbar's commands do.
void PositionAusDialog(TFormHaupt& haupt) {
    haupt.PositionEinfuegen();
    haupt.PositionenAnzeigen(true);
}
}  // namespace

void TPositionenAnsicht::ZeileAnfuegen() {
    haupt_.LeerePositionAnfuegen();
    // Relies on the appended row being the grid's current one after LeerePositionAnfuegen, as its
    // number is taken from there.
    Gehe(Grid().AktZeile(), haupt_.DokKopf.ManNum == 1 ? kSpPosNr : kSpBezeichnung);
    if (haupt_.DokKopf.ManNum != 1) PositionAusDialog(haupt_);
}

bool TPositionenAnsicht::PositionenKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    HinweisVerbergen();
    if (!haupt_.Bearbeitung) return false;
    // From here on Tab is Enter, and Shift+Tab is Backtab whether it arrives under that name or as
    // Tab with Shift.
    if (key == Qt::Key_Tab) key = (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Return;
    static const int kVerlassen[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Backtab, Qt::Key_Return,
                                     Qt::Key_Enter, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5};
    // A cell is left only with what its row takes as typed.
    if (std::find(std::begin(kVerlassen), std::end(kVerlassen), key) != std::end(kVerlassen) &&
        !EingabeGeprueft()) {
        // Handled although nothing moved: returning false would let the editor or the view act on
        // the key and leave the refused cell after all.
        return true;
    }
    TPositionGrid& g = Grid();
    const bool darf = DarfAendern();
    const bool manNum = haupt_.DokKopf.ManNum == 1;
    const int ersteSpalte = manNum ? kSpPosNr : kSpBezeichnung;
    // Copies of the cell the key was pressed in. They stay put when Gehe moves the grid's current
    // cell, and rechnen and the tests below mean this row.
    int row = g.AktZeile();
    int col = g.AktSpalte();
    auto rechnen = [&] {
        PositionBerechnen(g, row, haupt_.Positionsrechnung());
        haupt_.PositionenAnzeigen(false);
    };
    auto leer = [&g](int r) { return g.Cell(kSpBezeichnung, r).empty() && g.Cell(kSpLangtext, r).empty(); };

    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down: {
            EditorSchliessen();
            if (darf) rechnen();
            const bool letzte = row == g.RowCount() - 1;
            if (key == Qt::Key_Down) {
                // A new row is added only below one that has a kind, so pressing Down repeatedly
                // does not pile up blank rows.
                if (letzte && darf && !g.Cell(kSpPosArt, row).empty()) {
                    ZeileAnfuegen();
                } else if (!letzte) {
                    Gehe(row + 1, col);
                }
            } else if (letzte && row > 0 && darf && leer(row)) {
                // Up from a blank last row takes that row away: with rows 0 to 3 and row 3 blank,
                // row 3 is deleted and row 2 becomes current. The first row is kept even when
                // blank.
                g.DeleteRow(row);
                Gehe(row - 1, col);
            } else if (row > 0) {
                Gehe(row - 1, col);
            }
            // Numbering follows adding, deleting and moving, and Changed comes last, so what is
            // drawn then already has the new numbers.
            if (darf) PositionenNummerieren(g, manNum);
            g.Changed();
            return true;
        }
        case Qt::Key_Backtab: {
            // Back along the way Enter goes: the cell before in the row,
            // from the row's first to the last of the row above.
            EditorSchliessen();
            if (darf) rechnen();
            // With the way 1, 2, 4, column 4 leads back to 2 and column 1 to the last cell of the
            // row above. Column 5, reached by a click and not on the way, leads to 4. In the first
            // row, its first cell stays current.
            const std::vector<int> weg = Eingabeweg(row);
            const auto hier = std::find(weg.begin(), weg.end(), col);
            if (hier != weg.end() && hier != weg.begin()) {
                Gehe(row, *(hier - 1));
            } else if (hier == weg.end() && !weg.empty() && weg.back() != col) {
                Gehe(row, weg.back());
            } else if (row > 0) {
                Gehe(row - 1, Eingabeweg(row - 1).back());
            }
            if (darf) PositionenNummerieren(g, manNum);
            g.Changed();
            return true;
        }
        case Qt::Key_F3:
            EditorSchliessen();
            if (darf) PositionAusDialog(haupt_);
            return true;
        case Qt::Key_F5:
            EditorSchliessen();
            // For document kind 'C' the key is still used up, but no form opens.
            if (darf && haupt_.DokKopf.DokArt != 'C') ShowRegisteredForm("TFArtikelhistorie");
            return true;
        case Qt::Key_F4:
            EditorSchliessen();
            PositionenDblClick();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            EditorSchliessen();
            if (darf) rechnen();
            // EnterReihenfolge holds each column's place in the order, and the next column is the
            // one whose place is one higher. If columns 1, 2 and 4 have the places 1, 2 and 3,
            // Enter in column 2 looks for place 3 and goes to 4. Should two columns share a place,
            // the later one wins; with none, naechste stays -1.
            const int ordnung = col < kSichtbareSpalten ? haupt_.EnterReihenfolge[static_cast<size_t>(col)] : 0;
            int naechste = -1;
            for (int c = 0; c < kSichtbareSpalten; ++c) {
                if (haupt_.EnterReihenfolge[static_cast<size_t>(c)] == ordnung + 1) naechste = c;
            }
            // A next column the grid would not enter counts as none.
            const bool neueZeile = naechste < 0 || col == kSpGPreis || !IstMengenzeile(g.Cell(kSpPosArt, row)) ||
                                   !PositionenSelectCell(naechste, row);
            // A closed next column ends the row and is not skipped: if the discount comes next and
            // is 999, Enter goes on to the following row.
            if (!neueZeile) {
                Gehe(row, naechste);
            } else if (row < g.RowCount() - 1) {
                Gehe(row + 1, ersteSpalte);
                // With manual numbering, arriving on a blank row opens the new-position dialog at
                // once.
                if (darf && manNum && leer(row + 1)) PositionAusDialog(haupt_);
            } else if (darf && !g.Cell(kSpPosArt, row).empty()) {
                // On a last row without a kind, or when changes are not allowed, the cursor stays
                // in its cell.
                ZeileAnfuegen();
            }
            if (darf) PositionenNummerieren(g, manNum);
            g.Changed();
            return true;
        }
        default:
            return false;
    }
}

std::vector<int> TPositionenAnsicht::Eingabeweg(int row) const {
    const TPositionGrid& g = Grid();
    // The way holds at least the first column, also for a row out of range or without a quantity;
    // Backtab relies on that when it calls back().
    std::vector<int> weg{haupt_.DokKopf.ManNum == 1 ? kSpPosNr : kSpBezeichnung};
    if (row < 0 || row >= g.RowCount() || !IstMengenzeile(g.Cell(kSpPosArt, row))) return weg;
    // Follows the same rules as Enter in PositionenKeyDown, and the two must change together or
    // Shift+Tab will not retrace Enter. The place rises by one at each step, so no column comes
    // twice and eight is the most there can be.
    while (weg.size() < static_cast<size_t>(kSichtbareSpalten) && weg.back() != kSpGPreis) {
        const int ordnung = haupt_.EnterReihenfolge[static_cast<size_t>(weg.back())];
        int naechste = -1;
        for (int c = 0; c < kSichtbareSpalten; ++c) {
            if (haupt_.EnterReihenfolge[static_cast<size_t>(c)] == ordnung + 1) naechste = c;
        }
        if (naechste < 0 || !PositionenSelectCell(naechste, row)) break;
        weg.push_back(naechste);
    }
    return weg;
}

void TPositionenAnsicht::keyPressEvent(QKeyEvent* event) {
    if (PositionenKeyDown(event->key(), event->modifiers())) return;
    QTableView::keyPressEvent(event);
}

void TPositionenAnsicht::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (state() != QAbstractItemView::EditingState) return;
    QWidget* editor = indexWidget(currentIndex());
    if (editor != nullptr && editor->isVisible() && editor->focusPolicy() != Qt::NoFocus) editor->setFocus(event->reason());
}

void TPositionenAnsicht::mousePressEvent(QMouseEvent* event) {
    HinweisVerbergen();
    if (event->button() == Qt::RightButton) {
        // The base class does not see the right button, so the menu opens with current cell and
        // selection as they were, wherever the mouse is.
        PositionenMouseDown(event->pos());
        return;
    }
    const QModelIndex ziel = indexAt(event->pos());
    // A click on a cell that cannot be entered is dropped and the current cell stays.
    if (ziel.isValid() && !PositionenSelectCell(ziel.column(), ziel.row())) return;
    QTableView::mousePressEvent(event);
}

void TPositionenAnsicht::PositionenMouseDown(const QPoint& pos) {
    if (!DarfAendern() || haupt_.PosPopup == nullptr) return;
    haupt_.PosPopup->popup(viewport()->mapToGlobal(pos));
}

void TPositionenAnsicht::mouseMoveEvent(QMouseEvent* event) {
    PositionenMouseMove(event->pos());
    QTableView::mouseMoveEvent(event);
}

void TPositionenAnsicht::PositionenMouseMove(const QPoint& pos) {
    const QModelIndex zelle = indexAt(pos);
    // Moving within the cell does not restart the timer, so the hint goes after its two seconds
    // even under a moving mouse. Hiding forgets the cell, and the next move over it shows the hint
    // again.
    if (zelle == hinweisZelle_ && m2_->isVisible()) return;
    HinweisVerbergen();
    if (!zelle.isValid() || zelle.column() != kSpBezeichnung) return;
    const AnsiString& langtext = Grid().Cell(kSpLangtext, zelle.row());
    if (langtext.empty()) return;
    hinweisZelle_ = zelle;
    ui::RtfToDocument(langtext, *m2_->document());
    const QRect r = visualRect(zelle);
    const QPoint zelleOben = viewport()->mapToGlobal(r.topLeft());
    const int bereichUnten = mapToGlobal(rect().bottomLeft()).y();
    // Below the cell if there is room, otherwise above it. With the cell's top at 500, the view's
    // bottom at 700 and M2 120 high, 585 + 120 = 705 is too low, so M2 goes to 500 - 25 - 120 =
    // 355 and ends 25 pixels above the cell.
    int oben = zelleOben.y() + 85;
    if (oben + m2_->height() > bereichUnten) oben = zelleOben.y() - 25 - m2_->height();
    m2_->move(zelleOben.x() + 30, oben);
    m2_->show();
    m2Timer_.start();
}

void TPositionenAnsicht::M2TimerTimer() { HinweisVerbergen(); }

void TPositionenAnsicht::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Acts on the grid's current row and not on the mouse position; the first press of the double
    // click has already made the cell current if it may be entered.
    PositionenDblClick();
}

void TPositionenAnsicht::PositionenDblClick() {
    HinweisVerbergen();
    // Tested before Bearbeitung, so a user without the right gets the message even when nothing is
    // being edited.
    if (haupt_.Editor.NurLesen) {
        ui::MessageDlg("Fehler...", "Kein Recht zum Bearbeiten!", ui::mtError, ui::mbOK);
        return;
    }
    if (!haupt_.Bearbeitung) return;
    EditorSchliessen();
    TPositionGrid& g = Grid();
    const int row = g.AktZeile();
    const int letzte = g.RowCount() - 1;
    // Removes a blank last row before the dialog opens. Because the edited row lies above it, its
    // number stays valid: with rows 0 to 4, editing row 2 may delete row 4. On the first row the
    // blank one is left.
    if (row > 0 && row < letzte && g.Cell(kSpBezeichnung, letzte).empty() && g.Cell(kSpLangtext, letzte).empty()) {
        g.DeleteRow(letzte);
    }
    const AnsiString art = g.Cell(kSpPosArt, row);
    if (IstMengenzeile(art)) {
        // RichEditVorgabe is shared, so its four fields are set afresh here and for the free text
        // below; nothing remains in them from the dialog before.
        RichEditVorgabe.Modus = "Langtext";
        RichEditVorgabe.Titel = "Position " + g.Cell(kSpPosNr, row) + " bearbeiten";
        RichEditVorgabe.Breite = kTextBreite;
        RichEditVorgabe.Hoehe = kTexthoehe;
        TFMaterialposition& dialog = haupt_.Formular<TFMaterialposition>();
        dialog.ZeileLaden(g, row, haupt_.DokKopf.ManNum == 1);
        if (ui::Dialogs().ShowModal(dialog) == QDialog::Accepted) {
            dialog.ZeileSchreiben(g, row);
            // After ZeileSchreiben, so that the "0" stands whatever the dialog wrote into the row.
            if (Steuercode0(haupt_.GlobEinst, haupt_.DokKopf.DokArt)) g.Cell(kSpSC, row) = "0";
        }
    } else if (art == "ZS" && !haupt_.DokKopf.Bruttorechnung) {
        // On a document with Bruttorechnung set, a subtotal row opens no dialog. Text and discount
        // go back to the grid only when the dialog is accepted.
        TFZwischensumme& dialog = haupt_.Formular<TFZwischensumme>();
        dialog.Controls().Edit1->setText(ui::ToQt(g.Cell(kSpLangtext, row)));
        dialog.Controls().Edit2->setText(ui::ToQt(g.Cell(kSpRabatt, row)));
        if (ui::Dialogs().ShowModal(dialog) == QDialog::Accepted) {
            g.Cell(kSpLangtext, row) = ui::FromQt(dialog.Controls().Edit1->text());
            g.Cell(kSpRabatt, row) = ui::FromQt(dialog.Controls().Edit2->text());
        }
    } else if (art == "FT") {
        RichEditVorgabe.Modus = "Langtext";
        RichEditVorgabe.Titel = "Freien Text bearbeiten";
        RichEditVorgabe.Breite = kTextBreite;
        RichEditVorgabe.Hoehe = kTexthoehe;
        TFRiched& riched = haupt_.Formular<TFRiched>();
        if (ui::Dialogs().ShowModal(riched) == QDialog::Accepted) g.Cell(kSpLangtext, row) = riched.Text();
    }
    // Also runs after a cancelled dialog, since the editor was closed and the blank last row may
    // be gone.
    haupt_.PositionenAnzeigen(true);
    g.Changed();
}

}  // namespace shell
