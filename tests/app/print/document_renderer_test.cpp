/*
 * Draws invoices with TDokumentRenderer and compares the recorded pages, the table of placed
 * elements and the final state with exact figures. The first test follows 500 rows over 13 pages.
 * The edge cases go through Zeichne, which applies a case's changes, renders and stores the
 * results in an Ergebnis for the case's check to query. The figures rest on the Test500 layout:
 * the head ends at 1000 on page 1 and at 500 on later pages, the headings take 100 and each row
 * 50. The last test cuts the extra text in a document directly, without rendering.
 */
#include "app/print/document_renderer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/app/print/render_fixtures.h"
#include "tests/support/ui/scripted_ui.h"

namespace print {
namespace {

using printtest::Texte;

// Compares whole strings, so a text that only contains the wanted one does not count.
bool Hat(const std::vector<std::string>& texte, const std::string& text) {
    return std::find(texte.begin(), texte.end(), text) != texte.end();
}

// The grid rows (1-based numbers) drawn on each page.
std::vector<std::pair<int, int>> ZeilenJeSeite(const std::vector<PosTabelleTyp>& tabelle, int seiten) {
    // A page without rows keeps {0, 0}. Zero can mark "not set" because the row numbers start at
    // 1. The count must cover the highest Seite in the table, since the index below is not
    // checked.
    std::vector<std::pair<int, int>> bereiche(static_cast<size_t>(seiten), {0, 0});
    for (const PosTabelleTyp& p : tabelle) {
        if (p.Bereich != kMaterialposition) continue;
        // Seite counts from 1 and Zeile from 0, hence the - 1 here and the + 1 below. The last
        // entry of a page wins as its end, which relies on the table being in drawing order.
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

    // Page 1 holds 33 rows and pages 2 to 11 hold 43 each, 463 in all. The other 37 fill page 12
    // up to 600 + 37 * 50 = 2450, and the sum block moves to page 13.
    ASSERT_EQ(pages.PageCount(), 13);
    EXPECT_EQ(pages.State(), report::PageSetState::Idle);
    const auto& t = renderer.PosTabelle();
    // One head, 500 rows and one sum block. Heads of later pages, headings and footers get no
    // entry of their own.
    ASSERT_EQ(t.size(), 502u);
    EXPECT_EQ(t[0], (PosTabelleTyp{"Kopf 1. Seite", -1, 0, 1}));
    // Entry 0 is the head, so row r stands at r + 1.
    for (int r = 0; r < 500; ++r) ASSERT_EQ(t[static_cast<size_t>(r + 1)].Zeile, r);
    // Row 33 starts at 1100 + 32 * 50 = 2700. The next would start at 2750 and end at 2800, too
    // low for this footer, so it opens page 2 at 500 + 100 = 600.
    EXPECT_EQ(t[33], (PosTabelleTyp{"Materialposition", 32, 2700, 1}));
    EXPECT_EQ(t[34], (PosTabelleTyp{"Materialposition", 33, 600, 2}));
    EXPECT_EQ(t[501], (PosTabelleTyp{"Nettosumme", 500, 500, 13}));

    const auto bereiche = ZeilenJeSeite(t, 13);
    EXPECT_EQ(bereiche[0], std::make_pair(1, 33));
    EXPECT_EQ(bereiche[1], std::make_pair(34, 76));
    EXPECT_EQ(bereiche[10], std::make_pair(421, 463));
    EXPECT_EQ(bereiche[11], std::make_pair(464, 500));
    // The last page has the sum block but no rows.
    EXPECT_EQ(bereiche[12], std::make_pair(0, 0));

    // Column headings on page 2 above row 34, none on the sum block's page.
    EXPECT_TRUE(Hat(Texte(pages, 1), "Bezeichnung"));
    EXPECT_FALSE(Hat(Texte(pages, 12), "Bezeichnung"));
    // Row n has the amount n, so the carry-over after row 33 is 33 * 34 / 2 = 561. After row 76 it
    // is 2926 and after row 463 it is 107416.
    const std::string uebertrag1 = "Übertrag: 561,00";
    EXPECT_TRUE(Hat(Texte(pages, 0), uebertrag1));           // footer 1
    EXPECT_TRUE(Hat(Texte(pages, 1), uebertrag1));           // head 2
    EXPECT_TRUE(Hat(Texte(pages, 1), "Übertrag: 2.926,00"));  // footer 2
    // Page 12: only its head carries over (rows 1-463), its footer is empty.
    const auto seite12 = Texte(pages, 11);
    EXPECT_EQ(std::count_if(seite12.begin(), seite12.end(), [](const std::string& s) { return s.starts_with("Übertrag"); }), 1);
    EXPECT_TRUE(Hat(seite12, "Übertrag: 107.416,00"));
    for (const std::string& text : Texte(pages, 12)) EXPECT_EQ(text.find("Übertrag"), std::string::npos) << text;
    // Two tax lines, code 1 before code 2.
    const auto letzte = Texte(pages, 12);
    // 23.702,50 is 19 % of 124.750,00 and 35,00 is 7 % of 500,00. The two bases add up to
    // 125.250,00, the sum of all 500 rows.
    const auto mwst1 = std::find(letzte.begin(), letzte.end(), "MwSt 1: 23.702,50 €");
    const auto mwst2 = std::find(letzte.begin(), letzte.end(), "MwSt 2: 35,00 €");
    ASSERT_NE(mwst1, letzte.end());
    ASSERT_NE(mwst2, letzte.end());
    EXPECT_LT(mwst1, mwst2);
    EXPECT_EQ(renderer.Zustand().AktSteuercode, 2);
}

}  // namespace
}  // namespace print

namespace print {
namespace {

// Everything one rendering leaves behind, kept after the renderer itself is gone.
struct Ergebnis {
    report::PageSet pages;
    std::vector<PosTabelleTyp> t;
    TRenderZustand z;
    bool gezeichnet = false;

    // Returns the entry with the given index, from 0, among those of the area, or nullptr if there
    // are too few. The index is counted down only on a match, because && skips the decrement for
    // other areas. The pointer refers into t and is valid as long as the Ergebnis is.
    const PosTabelleTyp* Element(std::string_view bereich, int nummer = 0) const {
        for (const PosTabelleTyp& p : t)
            if (p.Bereich == bereich && nummer-- == 0) return &p;
        return nullptr;
    }
    int Anzahl(std::string_view bereich) const {
        return static_cast<int>(std::count_if(t.begin(), t.end(), [&](const PosTabelleTyp& p) { return p.Bereich == bereich; }));
    }
    std::vector<std::string> AlleTexte() const {
        std::vector<std::string> alle;
        for (int i = 0; i < pages.PageCount(); ++i) {
            const auto texte = Texte(pages, i);
            alle.insert(alle.end(), texte.begin(), texte.end());
        }
        return alle;
    }
    // The rich-text slices recorded, as (page, top, their characters).
    std::vector<std::tuple<int, int64_t, std::string>> Richtexte() const {
        std::vector<std::tuple<int, int64_t, std::string>> teile;
        for (int i = 0; i < pages.PageCount(); ++i)
            for (const report::PageOp& op : pages.GetPage(i).ops)
                if (const auto* r = std::get_if<report::RichTextOp>(&op)) {
                    // An operation refers to the whole document and a character range, so a text
                    // split over pages appears as several ranges. Only the range is cut out here,
                    // which shows what each page really prints.
                    const QString text = r->document->toPlainText().mid(r->firstChar, r->endChar - r->firstChar);
                    // Pages are numbered from 1 here, like Seite in the table, while GetPage
                    // counts from 0.
                    teile.emplace_back(i + 1, r->target.top, text.toStdString());
                }
        return teile;
    }
};

using Zeilen = std::vector<TPositionsZeile>;

// Renders Test500 over count article rows after the changes.
std::unique_ptr<Ergebnis> Zeichne(int count, const std::function<void(TDokumentFormular&, Zeilen&)>& vorher,
                                  const std::function<void(TDokumentEingaben&)>& eingaben = {}) {
    TDokumentFormular formular = printtest::Test500();
    Zeilen zeilen = printtest::Artikelzeilen(count);
    // The layout and the rows must be changed before Rechnung builds the inputs from them; changes
    // to the inputs themselves follow after it.
    if (vorher) vorher(formular, zeilen);
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    if (eingaben) eingaben(e);
    // The renderer is bound to the page set inside this object, which therefore lives on the heap
    // and keeps its address when it is returned.
    auto ergebnis = std::make_unique<Ergebnis>();
    TDokumentRenderer renderer(ergebnis->pages);
    ergebnis->gezeichnet = renderer.DokumentZeichnen(e);
    // The table and the state belong to the renderer, which ends with this function, so both are
    // copied out.
    ergebnis->t = renderer.PosTabelle();
    ergebnis->z = renderer.Zustand();
    return ergebnis;
}

// Builds a row of the given kind with quantity 1 and tax code 1. Column 6 is the amount, 8 the
// long text and 10 the kind; a test sets further columns itself, such as 5 for the discount or 13
// for the measurement chain.
TPositionsZeile Zeile(const char* art, const char* gesamt = "", const char* text = "") {
    TPositionsZeile z;
    z[0] = "9";
    z[1] = "Zeile";
    z[2] = "1";
    z[6] = gesamt;
    z[7] = "1";
    z[8] = text;
    z[10] = art;
    return z;
}

const char* kLangtext = "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Erster Teil@@Zweiter Teil\\par}";

// 100,00, a subtotal of 100,00 with 5 % discount, 50,00; subtotals of the height.
std::function<void(TDokumentFormular&, Zeilen&)> Zwischensumme(int32_t hoehe) {
    // The height is captured by value, because the function runs long after this call has
    // returned.
    return [hoehe](TDokumentFormular& f, Zeilen& z) {
        f.Modell.Allgemein.HoeheZwischensumme = hoehe;
        TPositionsZeile zs = Zeile("ZS", "100,00", "Rabatt");
        zs[5] = "5";
        // Replaces all rows, so the row count of the case does not matter here.
        z = {Zeile("MA", "100,00"), zs, Zeile("MA", "50,00")};
    };
}

// One edge case. The two change functions may be empty, as Zeichne tests them first, but pruefen
// is called without a test and must be set.
struct Fall {
    const char* name;
    int zeilen;
    std::function<void(TDokumentFormular&, Zeilen&)> vorher;
    std::function<void(TDokumentEingaben&)> eingaben;
    std::function<void(const Ergebnis&)> pruefen;
};

TEST(DocumentRenderer, EdgeCases) {
    const Fall faelle[] = {
        {"row ending exactly on Seitenende stays", 34,
         [](TDokumentFormular& f, Zeilen&) { f.Modell.Allgemein.HoeheFuss = 170; }, {},
         [](const Ergebnis& e) {
             EXPECT_EQ(e.pages.PageCount(), 2);  // the sum block moves
             // The row runs from 2750 to 2800, and a footer of 170 puts the page end at 2970 - 170
             // = 2800. Ending exactly on it still fits.
             EXPECT_EQ(*e.Element(kMaterialposition, 33), (PosTabelleTyp{"Materialposition", 33, 2750, 1}));
         }},
        {"one unit more moves it, with head 2 and headings", 34,
         [](TDokumentFormular& f, Zeilen&) { f.Modell.Allgemein.HoeheFuss = 171; }, {},
         [](const Ergebnis& e) {
             // With a footer of 171 the page end is 2799, one unit too high for the same row.
             EXPECT_EQ(*e.Element(kMaterialposition, 33), (PosTabelleTyp{"Materialposition", 33, 600, 2}));
             EXPECT_TRUE(Hat(Texte(e.pages, 1), "Bezeichnung"));
             EXPECT_TRUE(Hat(Texte(e.pages, 1), "Rechnung 1042 Seite 2ff"));
         }},
        {"page break as first row", 2,
         [](TDokumentFormular&, Zeilen& z) { z.insert(z.begin(), Zeile("NP")); }, {},
         [](const Ergebnis& e) {
             EXPECT_EQ(e.pages.PageCount(), 2);
             // The page break takes row index 0 without an entry of its own, so the first drawn
             // row has index 1. Page 1 keeps its headings although no row follows them.
             EXPECT_EQ(*e.Element(kMaterialposition), (PosTabelleTyp{"Materialposition", 1, 600, 2}));
             EXPECT_TRUE(Hat(Texte(e.pages, 0), "Bezeichnung"));
         }},
        {"subtotal height 20 prints nothing", 1,
         Zwischensumme(20),
         {},
         [](const Ergebnis& e) {
             EXPECT_EQ(e.Anzahl(kZwischensumme), 0);
             // A subtotal that is not printed gives no discount either: 100 + 50 = 150.
             EXPECT_EQ(e.z.UebertragSumme, Currency::FromInt(150));
         }},
        {"subtotal height 21 with 5 % discount", 1,
         Zwischensumme(21),
         {},
         [](const Ergebnis& e) {
             ASSERT_EQ(e.Anzahl(kZwischensumme), 1);
             EXPECT_EQ(e.Element(kZwischensumme)->Zeile, 1);
             EXPECT_TRUE(Hat(e.AlleTexte(), "Zwischensumme Rabatt 5 % -5,00"));
             // Once the subtotal is printed, its 5 % of 100,00 is taken off the carry-over: 100 -
             // 5 + 50 = 145.
             EXPECT_EQ(e.z.UebertragSumme, Currency::FromInt(145));
         }},
        {"no sum block: payment terms take the last element's Zeile + 1", 3,
         [](TDokumentFormular& f, Zeilen&) {
             // A height of 20 switches off each of the three sum areas, so the payment terms
             // follow the rows directly.
             f.Modell.Allgemein.HoeheNettosumme = f.Modell.Allgemein.HoeheMWSt = f.Modell.Allgemein.HoeheBruttosumme = 20;
         },
         [](TDokumentEingaben& e) {
             e.ZBKurz = "14T";
             e.Zahlungsbedingungen = "Zahlbar in 14 Tagen";
         },
         [](const Ergebnis& e) {
             EXPECT_EQ(e.Anzahl(kNettosumme), 0);
             ASSERT_NE(e.Element("ZBs"), nullptr);
             // The last row has Zeile 2, which gives 3. The three rows end at 1100 + 3 * 50 =
             // 1250, where the terms begin.
             EXPECT_EQ(e.Element("ZBs")->Zeile, 3);
             EXPECT_EQ(e.Element("ZBs")->Oben, 1250);
         }},
        {"tax codes 0, 1 and 2: two tax lines", 3,
         [](TDokumentFormular&, Zeilen& z) { z[0][7] = "0"; z[1][7] = "1"; z[2][7] = "2"; }, {},
         [](const Ergebnis& e) {
             const auto texte = e.AlleTexte();
             EXPECT_EQ(std::count_if(texte.begin(), texte.end(), [](const std::string& s) { return s.starts_with("MwSt"); }), 2);
             // Row 2 is the only one with code 1, and 19 % of its 2,00 is 0,38. The row with code
             // 0 adds no tax line.
             EXPECT_TRUE(Hat(texte, "MwSt 1: 0,38 €"));
         }},
        {"opening text over two pages", 1, {},
         [](TDokumentEingaben& e) { e.Vortext = printtest::TextZeilen(60); },
         [](const Ergebnis& e) {
             ASSERT_EQ(e.Anzahl(kVortext), 2);
             // With an opening text the head moves to -2, because the text takes the -1 that the
             // head has otherwise.
             EXPECT_EQ(e.t[0].Zeile, -2);
             EXPECT_EQ(*e.Element(kVortext, 0), (PosTabelleTyp{"Vortext", -1, 1000, 1}));
             EXPECT_EQ(*e.Element(kVortext, 1), (PosTabelleTyp{"Vortext", -1, 500, 2}));
             const auto teile = e.Richtexte();
             ASSERT_EQ(teile.size(), 2u);
             EXPECT_EQ(std::get<1>(teile[1]), 500);  // no headings before the continuation
             // The headings come after the end of the text, so the first row lies below 600, its
             // usual place on a later page.
             EXPECT_GT(e.Element(kMaterialposition)->Oben, 600);
         }},
        {"zero quantities suppressed", 4,
         [](TDokumentFormular&, Zeilen& z) { z[0][2] = "0"; z[1][2] = ""; z[2][2] = "0,5"; },
         [](TDokumentEingaben& e) { e.CBNullMenge = true; },
         [](const Ergebnis& e) {
             ASSERT_EQ(e.Anzahl(kMaterialposition), 2);
             EXPECT_EQ(e.Element(kMaterialposition, 0)->Zeile, 2);
             // Rows 3 and 4 remain, 3 + 4 = 7. An empty quantity counts as zero, while "0,5" is
             // kept. The changed quantity does not alter the amount of row 3, which comes from the
             // grid.
             EXPECT_EQ(e.z.UebertragSumme, Currency::FromInt(7));
         }},
        {"long text cut at the marker", 1,
         [](TDokumentFormular&, Zeilen& z) { z[0][8] = kLangtext; }, {},
         [](const Ergebnis& e) {
             const auto teile = e.Richtexte();
             ASSERT_EQ(teile.size(), 1u);
             EXPECT_EQ(std::get<2>(teile[0]), "Erster Teil");
             EXPECT_EQ(std::get<1>(teile[0]), 1150);  // below the row
         }},
        {"long text with the extra text", 1,
         [](TDokumentFormular&, Zeilen& z) { z[0][8] = kLangtext; },
         [](TDokumentEingaben& e) { e.CBLangText = true; },
         [](const Ergebnis& e) {
             ASSERT_EQ(e.Richtexte().size(), 1u);
             // With CBLangText set only the marker goes and the text on both sides of it is
             // joined.
             EXPECT_EQ(std::get<2>(e.Richtexte()[0]), "Erster TeilZweiter Teil");
         }},
        {"measurement layout prints the chain", 1,
         [](TDokumentFormular& f, Zeilen& z) {
             f.Modell.Name = "aufmass1";
             z[0][8] = kLangtext;
             z[0][13] = "2 x 3,5 m";
         },
         {},
         [](const Ergebnis& e) {
             ASSERT_EQ(e.Richtexte().size(), 1u);
             // For this layout name column 13 is printed in place of the long text, although the
             // row has both.
             EXPECT_EQ(std::get<2>(e.Richtexte()[0]), "2 x 3,5 m");
         }},
        {"long text replaces the description", 1,
         [](TDokumentFormular& f, Zeilen& z) {
             f.LangtextErsetzt = true;
             z[0][8] = "Langtext";
         },
         {},
         [](const Ergebnis& e) {
             EXPECT_FALSE(Hat(e.AlleTexte(), "Zeile"));  // the description field is not drawn
             ASSERT_EQ(e.Richtexte().size(), 1u);
             // The row starts at 1100 and the field lies 2 units below its top, so the text stands
             // inside the row and not below it at 1150.
             EXPECT_EQ(std::get<1>(e.Richtexte()[0]), 1102);  // at the field's Y in the row
         }},
        {"free text without a width prints nothing", 1,
         [](TDokumentFormular& f, Zeilen& z) {
             f.Modell.Allgemein.FreiertextBreite = 0;
             z.push_back(Zeile("FT", "", "Freier Text"));
         },
         {},
         [](const Ergebnis& e) {
             // With a width of 0 the row is passed over completely and leaves no entry in the
             // table.
             EXPECT_EQ(e.Anzahl(kFreierText), 0);
             EXPECT_TRUE(e.Richtexte().empty());
         }},
        {"free text with a width", 1,
         [](TDokumentFormular&, Zeilen& z) { z.push_back(Zeile("FT", "", "Freier Text")); }, {},
         [](const Ergebnis& e) {
             // The only article row ends at 1150, so the free text begins there, with its own grid
             // index as Zeile.
             EXPECT_EQ(*e.Element(kFreierText), (PosTabelleTyp{"Freier Text", 1, 1150, 1}));
             ASSERT_EQ(e.Richtexte().size(), 1u);
             EXPECT_EQ(std::get<1>(e.Richtexte()[0]), 1150);
             // The sum block starts right below the text's one line.
             EXPECT_GT(e.Element(kNettosumme)->Oben, 1150 + 30);
             EXPECT_LT(e.Element(kNettosumme)->Oben, 1150 + 60);
         }},
        {"dunning letter: no carry-over, no payment terms", 3, {},
         [](TDokumentEingaben& e) {
             e.Daten.DokArt = 'M';
             e.ZBKurz = "14T";
             e.Zahlungsbedingungen = "Zahlbar";
         },
         [](const Ergebnis& e) {
             // The carry-over stays zero although three rows with amounts are drawn, and the
             // payment terms are left out although both of their inputs are set.
             EXPECT_EQ(e.z.UebertragSumme, Currency());
             EXPECT_EQ(e.Element("ZBs"), nullptr);
         }},
        {"payment terms, closing text and the end mark", 2, {},
         [](TDokumentEingaben& e) {
             e.ZBKurz = "14T";
             e.Zahlungsbedingungen = "Zahlbar in 14 Tagen";
             e.Endtext = "Vielen Dank";
         },
         [](const Ergebnis& e) {
             // One head, two rows, the sum block, the payment terms, the closing text and the end
             // mark. From the first row on the numbers run without a gap, 0 to 5.
             ASSERT_EQ(e.t.size(), 7u);
             EXPECT_EQ(e.t[4].Bereich, "ZBs");
             EXPECT_EQ(e.t[4].Zeile, 3);
             EXPECT_EQ(e.t[5], (PosTabelleTyp{"Endtext", 4, e.t[5].Oben, 1}));
             EXPECT_GT(e.t[5].Oben, e.t[4].Oben);
             // The end mark also bears the area name Endtext, so a search by area finds two
             // entries, and this second one is no text.
             EXPECT_EQ(e.t[6], (PosTabelleTyp{"Endtext", 5, 2770, 1}));
         }},
        {"a missing picture draws nothing", 1,
         [](TDokumentFormular& f, Zeilen&) {
             TFormularObjekt bild;
             bild.Bereich = AnsiString(kKopf1);
             bild.Typ = otBild;
             bild.Width = bild.Height = 100;
             bild.ImagePath = "bilder\\logo.bmp";
             f.Modell.Objekte.push_back(bild);
         },
         [](TDokumentEingaben& e) { e.Mandantenordner = "/nonexistent-client"; },
         [](const Ergebnis& e) {
             for (const report::PageOp& op : e.pages.GetPage(0).ops) EXPECT_FALSE(std::holds_alternative<report::ImageOp>(op));
         }},
        {"a layout without objects changes nothing", 1,
         [](TDokumentFormular& f, Zeilen&) { f.Modell.Objekte.clear(); }, {},
         [](const Ergebnis& e) {
             // The drawing gives up before the first page, so the caller gets false and an empty
             // page set.
             EXPECT_FALSE(e.gezeichnet);
             EXPECT_EQ(e.pages.PageCount(), 0);
         }},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // Each case renders a fresh layout and fresh rows, so no change carries over into the next
        // case.
        const auto ergebnis = Zeichne(fall.zeilen, fall.vorher, fall.eingaben);
        fall.pruefen(*ergebnis);
    }
}

TEST(DocumentRenderer, ExtraTextMarker) {
    // This local type hides the Fall of the edge cases within the test.
    struct Fall {
        const char* text;
        bool bisEnde;
        const char* danach;
    };
    // With bisEnde everything from the first marker on goes, along with the line break before it,
    // so no blank line is left at the end. Without it only the first marker is taken out, and a
    // second one stays as text. A text without a marker is unchanged.
    const Fall faelle[] = {
        {"Erster Teil@@Zweiter Teil", true, "Erster Teil"},
        {"Erster Teil@@Zweiter Teil", false, "Erster TeilZweiter Teil"},
        {"@@Zusatz", true, ""},
        {"Zeile 1\nZeile 2\n@@Zusatz\nmehr", true, "Zeile 1\nZeile 2"},
        {"ohne Marke", true, "ohne Marke"},
        {"Teil @@ mit @@ zwei", false, "Teil  mit @@ zwei"},
    };
    for (const Fall& f : faelle) {
        QTextDocument document;
        document.setPlainText(QString::fromUtf8(f.text));
        ZusatztextKuerzen(document, QStringLiteral("@@"), f.bisEnde);
        EXPECT_EQ(document.toPlainText().toStdString(), f.danach) << f.text;
    }
}

}  // namespace
}  // namespace print
