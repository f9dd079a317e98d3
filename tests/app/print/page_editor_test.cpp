// The page editor's arithmetic: the block under a click, a row's block and
// scroll position, the fields a layout gives, the price while typing.

#include <gtest/gtest.h>

#include "app/print/page_editor.h"

namespace {

using namespace print;

// Page 1: head 100, opening text 400, rows 0..1 at 800/1200; row 2 begins at
// 2500 on page 1 and runs over to page 2; page 2: row 3 at 600, sum block at
// 900, closing text at 1500.
const std::vector<PosTabelleTyp> kTabelle = {
    {"Kopf", -2, 100, 1}, {"Vortext", -1, 400, 1}, {"Pos", 0, 800, 1},   {"Pos", 1, 1200, 1},
    {"Pos", 2, 2500, 1},  {"Pos", 3, 600, 2},      {"Summe", 4, 900, 2}, {"Endtext", 6, 1500, 2},
};
// The last y that still belongs to a page: 2700 finds a block, 2701 gives -1.
constexpr int64_t kSeitenende = 2700;

TEST(PageEditor, BlockUnderAPoint) {
    struct Fall {
        int seite;
        int64_t y;
        int element;
    };
    // The expected element is an index into kTabelle, not a row number. On page 1, y 1000 lies
    // between the blocks at 800 and 1200 and gives index 2. On page 2, y 100 lies above the first
    // block there and gives -1, and page 3 has no blocks.
    for (const Fall& f : {
             Fall{1, 100, 0}, Fall{1, 400, 0},  // both bounds belong to the first that claims them
             Fall{1, 401, 1}, Fall{1, 1000, 2}, Fall{1, 2600, 4},
             // below the last block of a page that more pages follow: the block continuing on page 2
             Fall{1, 2700, 4}, Fall{1, 2701, -1}, Fall{1, 50, 4},
             Fall{2, 700, 5}, Fall{2, 1600, 7}, Fall{2, 2700, 7}, Fall{2, 2701, -1}, Fall{2, 100, -1},
             Fall{3, 100, -1},
         }) {
        EXPECT_EQ(BlockSuchen(kTabelle, f.seite, f.y, kSeitenende), f.element) << f.seite << "/" << f.y;
    }
    // An empty table has no block to find.
    EXPECT_EQ(BlockSuchen({}, 1, 100, kSeitenende), -1);
}

TEST(PageEditor, RowBlockAndScrollPosition) {
    // The search goes by the second field of an entry: row 3 stands at index 5, the head with -2
    // at index 0. No entry carries 5, as the sum block has 4 and the closing text 6.
    EXPECT_EQ(BlockDerZeile(kTabelle, 3), 5);
    EXPECT_EQ(BlockDerZeile(kTabelle, -2), 0);
    EXPECT_EQ(BlockDerZeile(kTabelle, 5), -1);
    // 1400 of 2800 on a length of 1600 is 800; less half of the 600 in view that gives 500, which
    // centres the block. With 400 it would be 200 - 300, held at 0. A page height of 0 gives 0
    // instead of a division.
    EXPECT_EQ(ScrollZuBlock(1400, 1600, 600, 2800), 500);
    EXPECT_EQ(ScrollZuBlock(1400, 400, 600, 2800), 0);
    EXPECT_EQ(ScrollZuBlock(1400, 1600, 600, 0), 0);
}

// Builds a layout from pairs of placeholder and tab stop. Columns start 100 apart and are 90 wide,
// so the second runs from 100 to 190. The index into MAFelder is not checked: the list must not be
// longer than that array.
TDokumentFormular Formular(std::initializer_list<std::pair<const char*, int>> spalten) {
    TDokumentFormular f;
    size_t i = 0;
    for (const auto& [feld, tab] : spalten) {
        TMAFelder& s = f.MAFelder[i];
        s.Feld = feld;
        s.Links = static_cast<int32_t>(100 * i);
        s.Rechts = s.Links + 90;
        s.Oben = 10;
        s.Unten = 50;
        s.TabStop = tab;
        ++i;
    }
    return f;
}

// The field names in plan order, which makes the order itself comparable.
std::vector<std::string> Namen(const TDokumentFormular& f) {
    std::vector<std::string> namen;
    for (const TFeldPlan& p : PositionseditorPlan(f)) namen.push_back(p.Feld->Name);
    return namen;
}

TEST(PageEditor, FieldsByTabOrderThenTableOrder) {
    TDokumentFormular f = Formular({{"@PosNr@", 0}, {"@Menge@", 1}, {"@ME@", 2}, {"@Bezeichnung@", 3},
                                    {"@Einzelpreis@", 4}, {"@Rabatt@", 5}, {"@Preis@", 6}});
    // The long text is no column and has a tab order of its own. Here it ties with "@Bezeichnung@"
    // at 3, and the field table decides: PEBezeichnung comes first.
    f.LangtextTabOrder = 3;
    using V = std::vector<std::string>;
    EXPECT_EQ(Namen(f), (V{"PEPosNr", "PEMenge", "PEME", "PEBezeichnung", "RELangtext", "PEEinzelpreis",
                           "PERabatt", "PEPreis"}));
    // Index 1 is PEMenge. Its width is Rechts less Links, 190 - 100 = 90.
    const TFeldPlan menge = PositionseditorPlan(f)[1];
    EXPECT_EQ(menge.Feld->Spalte, 2);
    EXPECT_EQ(menge.Links, 100);
    EXPECT_EQ(menge.Breite, 90);

    struct Fall {
        int bezeichnungTab;
        bool ersetzt, unterdrueckt;
        V namen;
    };
    // A tab stop of -1 or 21 takes the description out, while 20 still counts and puts it last. A
    // replaced long text leaves RELangtext alone at position 3; a suppressed one removes
    // RELangtext.
    for (const Fall& c : {Fall{-1, false, false, {"PEPosNr", "PEMenge", "PEME", "RELangtext", "PEEinzelpreis",
                                                  "PERabatt", "PEPreis"}},
                          Fall{20, false, true, {"PEPosNr", "PEMenge", "PEME", "PEEinzelpreis", "PERabatt", "PEPreis",
                                                 "PEBezeichnung"}},
                          Fall{21, false, true, {"PEPosNr", "PEMenge", "PEME", "PEEinzelpreis", "PERabatt", "PEPreis"}},
                          Fall{3, true, false, {"PEPosNr", "PEMenge", "PEME", "RELangtext", "PEEinzelpreis",
                                                "PERabatt", "PEPreis"}}}) {
        // Index 3 is "@Bezeichnung@" in the list above. The three settings are assigned anew in
        // each round, so no case depends on the one before.
        f.MAFelder[3].TabStop = c.bezeichnungTab;
        f.LangtextErsetzt = c.ersetzt;
        f.LangtextUnterdrueckt = c.unterdrueckt;
        EXPECT_EQ(Namen(f), c.namen) << c.bezeichnungTab;
    }
    // Only the first column of a placeholder counts.
    TDokumentFormular zwei = Formular({{"@Menge@", 5}, {"@Menge@", 1}});
    // Without the long text one field is left. Its tab order must be 5, from the first column,
    // although the second has the lower 1.
    zwei.LangtextUnterdrueckt = true;
    ASSERT_EQ(Namen(zwei), V{"PEMenge"});
    EXPECT_EQ(PositionseditorPlan(zwei)[0].TabOrder, 5);
}

TEST(PageEditor, PriceWhileTyping) {
    struct Fall {
        const char *menge, *preis, *rabatt, *erwartet;
    };
    // 2 * 10,00 less 10 % is 18,00. An empty discount counts as 0, and an empty or unreadable
    // quantity gives 0,00. 1,5 * 0,3333 = 0,49995 rounds to 0,50. The point in "1.234,56"
    // separates thousands. A product too large for an amount gives an empty text.
    for (const Fall& f : {Fall{"2", "10,00", "10", "18,00"}, Fall{"3", "10", "", "30,00"},
                          Fall{"", "10", "0", "0,00"}, Fall{"abc", "5", "0", "0,00"},
                          Fall{"1,5", "0,3333", "0", "0,50"}, Fall{"1", "1.234,56", "50", "617,28"},
                          Fall{"900000000", "900000000", "0", ""}}) {
        EXPECT_EQ(EditorPreis(f.menge, f.preis, f.rabatt), f.erwartet) << f.menge << " " << f.preis;
    }
}

}  // namespace
