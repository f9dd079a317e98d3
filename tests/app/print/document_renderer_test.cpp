#include "app/print/document_renderer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/app/print/render_fixtures.h"
#include "tests/support/ui/scripted_ui.h"

namespace print {
namespace {

using printtest::Texte;

bool Hat(const std::vector<std::string>& texte, const std::string& text) {
    return std::find(texte.begin(), texte.end(), text) != texte.end();
}

// The grid rows (1-based numbers) drawn on each page.
std::vector<std::pair<int, int>> ZeilenJeSeite(const std::vector<PosTabelleTyp>& tabelle, int seiten) {
    std::vector<std::pair<int, int>> bereiche(static_cast<size_t>(seiten), {0, 0});
    for (const PosTabelleTyp& p : tabelle) {
        if (p.Bereich != kMaterialposition) continue;
        auto& b = bereiche[static_cast<size_t>(p.Seite - 1)];
        if (b.first == 0) b.first = p.Zeile + 1;
        b.second = p.Zeile + 1;
    }
    return bereiche;
}

TEST(DocumentRenderer, PaginatesFiveHundredRowsWithCarryOver) {
    const TDokumentFormular formular = printtest::Test500();
    const auto zeilen = printtest::Artikelzeilen(500);
    const TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    report::PageSet pages;
    TDokumentRenderer renderer(pages);
    ASSERT_TRUE(renderer.DokumentZeichnen(e));

    ASSERT_EQ(pages.PageCount(), 13);
    EXPECT_EQ(pages.State(), report::PageSetState::Idle);
    const auto& t = renderer.PosTabelle();
    ASSERT_EQ(t.size(), 502u);
    EXPECT_EQ(t[0], (PosTabelleTyp{"Kopf 1. Seite", -1, 0, 1}));
    for (int r = 0; r < 500; ++r) ASSERT_EQ(t[static_cast<size_t>(r + 1)].Zeile, r);
    EXPECT_EQ(t[33], (PosTabelleTyp{"Materialposition", 32, 2700, 1}));
    EXPECT_EQ(t[34], (PosTabelleTyp{"Materialposition", 33, 600, 2}));
    EXPECT_EQ(t[501], (PosTabelleTyp{"Nettosumme", 500, 500, 13}));

    const auto bereiche = ZeilenJeSeite(t, 13);
    EXPECT_EQ(bereiche[0], std::make_pair(1, 33));
    EXPECT_EQ(bereiche[1], std::make_pair(34, 76));
    EXPECT_EQ(bereiche[10], std::make_pair(421, 463));
    EXPECT_EQ(bereiche[11], std::make_pair(464, 500));
    EXPECT_EQ(bereiche[12], std::make_pair(0, 0));

    // Column headings on page 2 above row 34, none on the sum block's page.
    EXPECT_TRUE(Hat(Texte(pages, 1), "Bezeichnung"));
    EXPECT_FALSE(Hat(Texte(pages, 12), "Bezeichnung"));
    const std::string uebertrag1 = "Übertrag: 561,00";
    EXPECT_TRUE(Hat(Texte(pages, 0), uebertrag1));           // footer 1
    EXPECT_TRUE(Hat(Texte(pages, 1), uebertrag1));           // head 2
    EXPECT_TRUE(Hat(Texte(pages, 1), "Übertrag: 2926,00"));  // footer 2
    // Page 12: only its head carries over (rows 1-463), its footer is empty.
    const auto seite12 = Texte(pages, 11);
    EXPECT_EQ(std::count_if(seite12.begin(), seite12.end(), [](const std::string& s) { return s.starts_with("Übertrag"); }), 1);
    EXPECT_TRUE(Hat(seite12, "Übertrag: 107416,00"));
    for (const std::string& text : Texte(pages, 12)) EXPECT_EQ(text.find("Übertrag"), std::string::npos) << text;
    // Two tax lines, code 1 before code 2.
    const auto letzte = Texte(pages, 12);
    const auto mwst1 = std::find(letzte.begin(), letzte.end(), "MwSt 1: 23702,50 €");
    const auto mwst2 = std::find(letzte.begin(), letzte.end(), "MwSt 2: 35,00 €");
    ASSERT_NE(mwst1, letzte.end());
    ASSERT_NE(mwst2, letzte.end());
    EXPECT_LT(mwst1, mwst2);
    EXPECT_EQ(renderer.Zustand().AktSteuercode, 2);
}

}  // namespace
}  // namespace print
