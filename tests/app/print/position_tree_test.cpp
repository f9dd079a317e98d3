/*
 * Checks that FillPosTW rebuilds the position tree for one invoice: a single root with the
 * document's title, one child per row, and the requested row left current and selected.
 */
#include "app/print/position_tree.h"

#include <QIcon>
#include <QPixmap>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "tests/app/print/render_fixtures.h"

namespace print {
namespace {

TEST(PositionTree, RootChildrenAndTheCurrentRow) {
    auto zeilen = printtest::Artikelzeilen(3);
    zeilen[1][10] = "FT";
    zeilen[1][1] = "Hinweis";
    zeilen.push_back(zeilen[0]);
    // Row 3 copies row 0 except for its type, so the expected text shows that AL rows read like MA
    // rows, while the FT row drops quantity and price.
    zeilen[3][10] = "AL";
    zeilen[2][4] = "1234,5";
    zeilen[2][6] = "118881,00";
    QTreeWidget tree;
    // The tree starts with an old entry; the count of 1 below holds only if filling clears it
    // first.
    tree.addTopLevelItem(new QTreeWidgetItem({QStringLiteral("alt")}));
    QPixmap blau(16, 16), rot(16, 16);
    blau.fill(Qt::blue);
    rot.fill(Qt::red);
    FillPosTW(tree, "Rechnung", "1042", "13.12.2026", zeilen, 2, QIcon(blau), QIcon(rot));

    ASSERT_EQ(tree.topLevelItemCount(), 1);
    const QTreeWidgetItem* root = tree.topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Rechnung: 1042 vom: 13.12.2026"));
    ASSERT_EQ(root->childCount(), 4);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("1 - Artikel 1 : 1 Stk x 1,00 € = 1,00 €"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("FT - Hinweis : "));
    // The prices gain thousands separators but keep their decimals: 1234,5 becomes 1.234,5 and not
    // 1.234,50.
    EXPECT_EQ(root->child(2)->text(0).section(QStringLiteral(" x "), 1), QStringLiteral("1.234,5 € = 118.881,00 €"));
    EXPECT_EQ(root->child(3)->text(0), QStringLiteral("1 - Artikel 1 : 1 Stk x 1,00 € = 1,00 €"));
    EXPECT_EQ(tree.currentItem(), root->child(2));
    EXPECT_TRUE(root->child(2)->isSelected());
    const QIcon icon = root->child(0)->icon(0);
    EXPECT_EQ(icon.pixmap(16, QIcon::Normal).toImage().pixelColor(4, 4), QColor(Qt::blue));
    EXPECT_EQ(icon.pixmap(16, QIcon::Selected).toImage().pixelColor(4, 4), QColor(Qt::red));
}

}  // namespace
}  // namespace print
