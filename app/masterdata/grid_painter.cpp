/*
 * Draws the cells of a data grid in place of Qt's default item painting, and converts long texts
 * to HTML. ZellenMalerSetzen installs a delegate whose paint picks the colours from row, selection
 * and style, then formats the text by the column's title.
 */
#include "app/masterdata/grid_painter.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextDocument>

#include <algorithm>
#include <memory>

#include "platform/rtl/currency.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/rtf_reader.h"

namespace masterdata {

namespace {

class TZellenMaler : public QStyledItemDelegate {
public:
    TZellenMaler(ui::TDBGrid& grid, std::vector<rtl::AnsiString> betraege, TZeilenart art)
        : QStyledItemDelegate(&grid), grid_(grid), betraege_(std::move(betraege)), art_(art) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Qt counts rows from 0, so index 1 is the second record and the first tinted one.
        const bool gerade = (index.row() + 1) % 2 == 0;
        const bool gewaehlt = (option.state & QStyle::State_Selected) != 0;
        QColor hinten = option.palette.color(QPalette::Base);
        QColor vorne = option.palette.color(QPalette::Text);
        if (gerade && (art_ == kKundenliste || index.column() > 0)) {
            hinten = art_ == kSilber ? QColor(192, 192, 192) : report::ColorFromBgr(kZeilenTon);
        }
        // Selection is decided after the tint and overrides it. kTonSilber changes just the
        // background and keeps the normal text colour; kSilber falls to the last branch and takes
        // the palette's highlight colours.
        if (gewaehlt && art_ == kTonSilber) {
            hinten = QColor(192, 192, 192);
        } else if (gewaehlt && art_ != kSilber) {
            hinten = art_ == kKundenliste ? QColor(Qt::black) : report::ColorFromBgr(kAuswahlBlau);
            vorne = Qt::white;
        } else if (gewaehlt) {
            hinten = option.palette.color(QPalette::Highlight);
            vorne = option.palette.color(QPalette::HighlightedText);
        }
        painter->save();
        painter->fillRect(option.rect, hinten);
        painter->setPen(vorne);
        painter->setFont(option.font);
        QString text = index.data(Qt::DisplayRole).toString();
        // This is day zero of TDateTime, which is how an empty date shows up as text.
        if (text == QStringLiteral("30.12.1899")) text.clear();
        if (IstBetrag(index.column())) {
            // A money field's text comes grouped already, a float's not.
            rtl::Currency wert;
            // Text that does not parse as an amount is drawn as it came, still right-aligned.
            if (!text.isEmpty() && rtl::Currency::TryParse(ui::FromQt(text), wert)) {
                text = ui::ToQt(wert.Format(2, true));
            }
            painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, text);
        } else {
            painter->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        painter->restore();
    }

private:
    bool IstBetrag(int column) const {
        // A column outside the grid's definitions counts as no amount instead of indexing past the
        // end.
        if (column < 0 || static_cast<size_t>(column) >= grid_.Columns().size()) return false;
        const rtl::AnsiString& titel = grid_.Columns()[static_cast<size_t>(column)].Title;
        return std::find(betraege_.begin(), betraege_.end(), titel) != betraege_.end();
    }
    ui::TDBGrid& grid_;
    std::vector<rtl::AnsiString> betraege_;
    TZeilenart art_;
};

}  // namespace

void ZellenMalerSetzen(ui::TDBGrid& grid, std::vector<rtl::AnsiString> amountTitles, TZeilenart art) {
    // A view does not own its delegate; the grid is passed on as its QObject parent and deletes
    // it.
    grid.setItemDelegate(new TZellenMaler(grid, std::move(amountTitles), art));
}

QString LangtextHtml(const rtl::AnsiString& text) {
    if (ui::IsRtf(text)) {
        std::unique_ptr<QTextDocument> doc = ui::RtfToDocument(text);
        return doc->toHtml();
    }
    // Escaping must come before the line breaks are inserted, or the inserted break tags would be
    // escaped too and show up as text.
    return ui::ToQt(text).remove(QLatin1Char('\r')).toHtmlEscaped().replace(QStringLiteral("\n"), QStringLiteral("<br>"));
}

}  // namespace masterdata
