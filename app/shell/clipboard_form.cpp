/*
 * Keeps copied position rows in a table widget and lets the user reorder them with the mouse. The
 * widget is the only store: Zeilen reads a TPositionGrid out of it, SetZeilen refills it from one,
 * and a move is a read, a change and a full refill. Mouse events arrive in eventFilter, where
 * ziehZeile_ carries the start row from press to release.
 */
#include "app/shell/clipboard_form.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTableWidget>

#include "app/shell/main_form.h"
#include "platform/ui/qt_text.h"
#include "ui_TFZwischenablage.h"

namespace shell {
namespace {

// Must have at least kSichtbar entries, since the constructor indexes it up to that bound.
constexpr int kBreiten[] = {40, 191, 40, 44, 42, 36, 44, 34, 5, 64, 64, 64, 64, 64, 64};
constexpr int kSichtbar = 15;

}  // namespace

TFZwischenablage::TFZwischenablage(TFormHaupt* haupt)
    : QDialog(haupt, Qt::Tool | Qt::WindowStaysOnTopHint), ui(std::make_unique<Ui::TFZwischenablage>()) {
    ui->setupUi(this);
    setModal(false);
    QTableWidget& g = *ui->Zwischenablage;
    g.setColumnCount(kPosSpalten);
    g.horizontalHeader()->hide();
    g.verticalHeader()->hide();
    g.verticalHeader()->setDefaultSectionSize(16);
    for (int c = 0; c < kPosSpalten; ++c) {
        if (c < kSichtbar) {
            g.setColumnWidth(c, kBreiten[c]);
        } else {
            // Hidden columns still hold their cells, so Zeilen gives back complete rows.
            g.setColumnHidden(c, true);
        }
    }
    g.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                      QAbstractItemView::AnyKeyPressed);
    // The mouse events of a table widget go to its viewport, so the filter has to sit there and
    // not on the widget.
    g.viewport()->installEventFilter(this);
    SetZeilen(TPositionGrid{});
}

TFZwischenablage::~TFZwischenablage() = default;

TPositionGrid TFZwischenablage::Zeilen() const {
    const QTableWidget& g = *ui->Zwischenablage;
    TPositionGrid zeilen;
    zeilen.SetRowCount(g.rowCount());
    for (int r = 0; r < g.rowCount(); ++r) {
        for (int c = 0; c < kPosSpalten; ++c) {
            if (const QTableWidgetItem* item = g.item(r, c)) zeilen.Cell(c, r) = ui::FromQt(item->text());
        }
    }
    return zeilen;
}

void TFZwischenablage::SetZeilen(const TPositionGrid& zeilen) {
    QTableWidget& g = *ui->Zwischenablage;
    g.setRowCount(zeilen.RowCount());
    for (int r = 0; r < zeilen.RowCount(); ++r) {
        for (int c = 0; c < kPosSpalten; ++c) g.setItem(r, c, new QTableWidgetItem(ui::ToQt(zeilen.Cell(c, r))));
    }
}

// nach is the row's index after the move. With rows A B C D, von 0 and nach 2, deleting A leaves B
// C D and inserting at 2 gives B C A D.
void TFZwischenablage::Verschieben(int von, int nach) {
    TPositionGrid zeilen = Zeilen();
    const TPositionGrid::Row zeile = zeilen.Zeile(von);
    zeilen.DeleteRow(von);
    zeilen.InsertRow(nach);
    zeilen.Zeile(nach) = zeile;
    SetZeilen(zeilen);
    ui->Zwischenablage->setCurrentCell(nach, 0);
}

bool TFZwischenablage::eventFilter(QObject* watched, QEvent* event) {
    QTableWidget& g = *ui->Zwischenablage;
    if (watched != g.viewport()) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(event);
        // rowAt gives -1 below the last row, so a press there starts no drag.
        if (m->button() == Qt::LeftButton) ziehZeile_ = g.rowAt(m->position().toPoint().y());
    } else if (event->type() == QEvent::MouseMove && ziehZeile_ >= 0) {
        g.viewport()->setCursor(Qt::DragMoveCursor);
    } else if (event->type() == QEvent::MouseButtonRelease && ziehZeile_ >= 0) {
        auto* m = static_cast<QMouseEvent*>(event);
        const int von = ziehZeile_;
        ziehZeile_ = -1;
        g.viewport()->unsetCursor();
        const QPoint p = m->position().toPoint();
        if (!g.viewport()->rect().contains(p)) return false;
        int nach = g.rowAt(p.y());
        if (nach < 0) nach = g.rowCount() - 1;
        if (nach != von) Verschieben(von, nach);
    }
    // False lets the grid handle the event too, which keeps selection and editing working.
    return false;
}

}  // namespace shell
