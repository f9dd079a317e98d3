/*
 * Lets the base class fill a cell's style option, then overrides background and selection where
 * the stored rule returns a colour.
 */
#include "platform/ui/cell_colours.h"

#include <utility>

namespace ui {

TZellfarben::TZellfarben(Regel regel, QObject* parent) : QStyledItemDelegate(parent), regel_(std::move(regel)) {}

void TZellfarben::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool selected = option->state & QStyle::State_Selected;
    if (const auto farbe = regel_(index.row(), index.column(), selected)) {
        option->backgroundBrush = *farbe;
        if (selected) {
            // With the selected state left on, the style would paint its highlight instead of the
            // rule's colour.
            option->state &= ~QStyle::State_Selected;
            option->palette.setColor(QPalette::Text, Qt::black);
        }
    }
}

}  // namespace ui
