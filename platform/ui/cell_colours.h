#pragma once
// A grid delegate that paints each cell in the colour a rule gives it; a
// cell the rule leaves alone keeps the style's colours. A coloured cell of
// the selected row keeps its colour and shows black text.

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

namespace ui {

class TZellfarben : public QStyledItemDelegate {
public:
    // row and column count from 0.
    using Regel = std::function<std::optional<QColor>(int row, int column, bool selected)>;

    TZellfarben(Regel regel, QObject* parent);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    Regel regel_;
};

}  // namespace ui
