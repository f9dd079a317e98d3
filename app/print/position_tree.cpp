/*
 * Rebuilds the whole tree on every call: a root for the document, then one child per grid row in
 * grid order, so a child's index under the root equals its row index. A helper picks the child's
 * text by the kind in the row's column 10, either a full price line or a short one.
 */
#include "app/print/position_tree.h"

#include <QIcon>
#include <QTreeWidget>

#include "platform/rtl/number_format.h"
#include "platform/ui/qt_text.h"

namespace print {

namespace {

AnsiString Knotentext(const TPositionsZeile& z) {
    const AnsiString& art = z[10];
    // Money as everywhere: thousands grouped, a blank before the euro sign.
    if (art == "MA" || art == "EV" || art == "AL")
        return z[0] + " - " + z[1] + " : " + z[2] + " " + z[3] + " x " + rtl::ThousandsGrouped(z[4]) + " \x80 = " +
               rtl::ThousandsGrouped(z[6]) + " \x80";
    return art + " - " + z[1] + " : ";
}

}  // namespace

void FillPosTW(QTreeWidget& posTW, const AnsiString& dokArt, const AnsiString& reNr, const AnsiString& reDat,
               std::span<const TPositionsZeile> positionen, int aktZeile, const QIcon& bild,
               const QIcon& bildGewaehlt) {
    posTW.setUpdatesEnabled(false);
    posTW.clear();
    posTW.setSortingEnabled(false);
    // One icon carries both pictures, so Qt itself shows bildGewaehlt on the selected child and no
    // selection handler is needed.
    QIcon icon;
    for (const QSize& size : bild.availableSizes()) icon.addPixmap(bild.pixmap(size), QIcon::Normal);
    for (const QSize& size : bildGewaehlt.availableSizes()) icon.addPixmap(bildGewaehlt.pixmap(size), QIcon::Selected);
    auto* root = new QTreeWidgetItem(&posTW, {ui::ToQt(dokArt + ": " + reNr + " vom: " + reDat)});
    QTreeWidgetItem* aktuell = nullptr;
    for (size_t r = 0; r < positionen.size(); ++r) {
        auto* kind = new QTreeWidgetItem(root, {ui::ToQt(Knotentext(positionen[r]))});
        kind->setIcon(0, icon);
        // An aktZeile outside the grid, such as -1, matches no row, and setCurrentItem is then
        // skipped.
        if (static_cast<int>(r) == aktZeile) aktuell = kind;
    }
    root->setExpanded(true);
    if (aktuell) posTW.setCurrentItem(aktuell);
    posTW.setUpdatesEnabled(true);
    posTW.viewport()->update();
}

}  // namespace print
