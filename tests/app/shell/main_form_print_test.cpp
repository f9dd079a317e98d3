/*
 * Checks that the main form's drawing command builds the printed pages and the position tree from
 * the document in its editor. The test copies a prepared invoice into the form's fields, with no
 * database or login. It then draws twice: with the editing flag off, which must leave pages and
 * tree empty, and with it on.
 */
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/shell/main_form.h"
#include "tests/app/print/render_fixtures.h"

namespace {

// The 500-row invoice in the editor, drawn through "Test500".
TEST(MainFormPrint, DrawsTheEditorsDocumentAndFillsThePositionTree) {
    shell::TFormHaupt haupt;
    // The form, as parent, owns the tree and deletes it. The object name lets the form find it
    // among its children.
    auto* posTW = new QTreeWidget(&haupt);
    posTW->setObjectName(QStringLiteral("PosTW"));
    haupt.DruckFormular = printtest::Test500();
    const auto zeilen = printtest::Artikelzeilen(500);
    const print::TDokumentEingaben rechnung = printtest::Rechnung(haupt.DruckFormular, zeilen);
    haupt.Dokument.Positionen.SetRowCount(500);
    for (int r = 0; r < 500; ++r) haupt.Dokument.Positionen.Zeile(r) = zeilen[static_cast<size_t>(r)];
    // Row 7 is made current and must come out below as the selected node.
    haupt.Dokument.Positionen.SetCurrent(7, 1);
    haupt.DokKopf.DokArt = 'R';
    haupt.DokKopf.Steuer = rechnung.Daten.Steuer;
    haupt.Dokument.Summen.Netto = rechnung.Daten.Summen.Netto;
    haupt.Dokument.Summen.Ust = rechnung.Daten.Summen.Ust;
    haupt.Dokument.Summen.GesNetto = rechnung.Daten.Summen.GesNetto;
    haupt.Dokument.Summen.GesNettoOR = rechnung.Daten.Summen.GesNettoOR;
    haupt.Dokument.Summen.GesBrutto = rechnung.Daten.Summen.GesBrutto;
    haupt.Editor.ReNr = "1042";
    haupt.Editor.ReDat = "13.12.2026";

    haupt.Bearbeitung = false;  // no document in the editor: nothing happens
    haupt.DokumentZeichnen();
    EXPECT_EQ(haupt.Druckseiten.PageCount(), 0);
    EXPECT_EQ(posTW->topLevelItemCount(), 0);

    haupt.Bearbeitung = true;
    haupt.EditorAnzeigen();
    haupt.DokumentZeichnen();
    EXPECT_EQ(haupt.Druckseiten.PageCount(), 13);
    // The renderer's table has 502 entries for 500 rows, while the tree has one node per row.
    EXPECT_EQ(haupt.Renderer().PosTabelle().size(), 502u);
    ASSERT_EQ(posTW->topLevelItemCount(), 1);
    const QTreeWidgetItem* root = posTW->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Rechnung: 1042 vom: 13.12.2026"));
    ASSERT_EQ(root->childCount(), 500);
    EXPECT_EQ(posTW->currentItem(), root->child(7));
    EXPECT_TRUE(root->child(7)->isSelected());
}

}  // namespace
