// The print preview form's rendering: page breaks without repeated column
// headings except before article rows, long texts by the layout's frame,
// the footer before the closing text, pictures that must exist, and the
// preview's placeholders.
#include "app/print/preview_renderer.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/support/temp_dir.h"

namespace print {
namespace {

using namespace rtl::literals;
using printtest::Texte;

// Compares whole strings, so "34" counts the position number alone and not "34,00" or "Artikel 34"
// from the same row.
int Anzahl(const std::vector<std::string>& texte, const std::string& text) {
    return static_cast<int>(std::count(texte.begin(), texte.end(), text));
}

bool HatRichtext(const report::PageSet& pages, int page) {
    for (const report::PageOp& op : pages.GetPage(page).ops)
        if (std::holds_alternative<report::RichTextOp>(op)) return true;
    return false;
}

// The renderers' layout with a footer line that names its page.
TDokumentFormular Layout() {
    // The added field ends at x 1000, left of the carry-over field at 1100. @Seite@ becomes the
    // page number counted from 1, so page index 1 carries "Fuss 2".
    TDokumentFormular f = printtest::Test500();
    TFormularObjekt fuss;
    fuss.Bereich = AnsiString(kFuss);
    fuss.Typ = otTextfeld;
    fuss.X = 200;
    fuss.Y = 60;
    fuss.Width = 800;
    fuss.Height = 45;
    fuss.FontName = "DejaVu Sans";
    fuss.FontSize = 9;
    fuss.Text = "Fuss @Seite@";
    f.Modell.Objekte.push_back(fuss);
    return f;
}

// pages must stay declared above renderer: members are built in declaration order, and the
// renderer is constructed on pages. The tests read the result from pages afterwards.
struct Lauf {
    report::PageSet pages;
    TVorschauRenderer renderer{pages};
    TVorschauWerte werte;
};

// Stores a pointer to lauf.werte in e, so e must not be rendered again once lauf is gone. A
// failing ASSERT_TRUE leaves only this helper; the calling test goes on.
void Zeichnen(Lauf& lauf, TDokumentEingaben& e) {
    e.Daten.Vorschau = &lauf.werte;
    ASSERT_TRUE(lauf.renderer.DokumentZeichnen(e));
}

TEST(PreviewRenderer, ColumnHeadingsOnlyAfterABreakBeforeAnArticleRow) {
    // Page 1 holds 33 rows; row 34 breaks. Then a subtotal breaks a page of
    // its own (rows 34..76 fill page 2).
    const TDokumentFormular formular = Layout();
    // The counts fit an A4 height of 2970 in tenths of a millimetre, of which the footer of 200
    // leaves 2770. Page 1 starts its rows at 1100, so (2770 - 1100) / 50 gives 33 whole rows; page
    // 2 starts at 600 and takes 43, rows 34 to 76. Those end at 2750, and the subtotal needs 100
    // more.
    auto zeilen = printtest::Artikelzeilen(76);
    TPositionsZeile zs{};
    zs[10] = "ZS";
    zs[6] = "100,00";
    zeilen.push_back(zs);
    Lauf lauf;
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    Zeichnen(lauf, e);
    ASSERT_EQ(lauf.pages.PageCount(), 3);
    const auto seite2 = Texte(lauf.pages, 1);
    EXPECT_EQ(Anzahl(seite2, "Rechnung 1042 Seite 2ff"), 1);
    EXPECT_EQ(Anzahl(seite2, "Bezeichnung"), 1);
    EXPECT_EQ(Anzahl(seite2, "34"), 1);
    // The subtotal's page: the head from page 2 alone, then the subtotal.
    const auto seite3 = Texte(lauf.pages, 2);
    EXPECT_EQ(Anzahl(seite3, "Rechnung 1042 Seite 2ff"), 1);
    EXPECT_EQ(Anzahl(seite3, "Bezeichnung"), 0);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(Anzahl(Texte(lauf.pages, s), "Fuss " + std::to_string(s + 1)), 1) << s;
}

TEST(PreviewRenderer, LongTextsByTheLayoutsFrame) {
    auto zeilen = printtest::Artikelzeilen(2);
    // Column 8 is the row's long text. Row 2 leaves it empty and the inputs set no other rich
    // text, so a rich-text operation on the page comes from row 1.
    zeilen[0][8] = "Erste Zeile\r\nZweite Zeile";
    struct Fall {
        const char* name;
        int32_t breite;
        char art;
        bool langtext;
    };
    // The third case has the same width as the second, so there the document type alone suppresses
    // the long text.
    for (const Fall& f : {Fall{"Breite 0", 0, 'R', false}, Fall{"Breite 1200", 1200, 'R', true},
                          Fall{"Mahnung", 1200, 'M', false}}) {
        TDokumentFormular formular = Layout();
        formular.Modell.Allgemein.LangtextLeft = 400;
        formular.Modell.Allgemein.LangtextBreite = f.breite;
        Lauf lauf;
        TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
        e.Daten.DokArt = f.art;
        Zeichnen(lauf, e);
        EXPECT_EQ(HatRichtext(lauf.pages, 0), f.langtext) << f.name;
    }
    // Without a description field the long text starts 1 mm below the row's
    // top (row 1 at 1100).
    TDokumentFormular formular = Layout();
    formular.Modell.Allgemein.LangtextLeft = 400;
    formular.Modell.Allgemein.LangtextBreite = 1200;
    // Matches the placeholder text exactly, so the column heading "Bezeichnung" stays in the
    // layout.
    std::erase_if(formular.Modell.Objekte, [](const TFormularObjekt& o) { return o.Text == "@Bezeichnung@"; });
    Lauf lauf;
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    Zeichnen(lauf, e);
    for (const report::PageOp& op : lauf.pages.GetPage(0).ops)
        if (const auto* rt = std::get_if<report::RichTextOp>(&op)) {
            EXPECT_EQ(rt->target.top, 1110);
            EXPECT_EQ(rt->target.left, 400);
            // The right edge is the frame's left plus its width: 400 + 1200.
            EXPECT_EQ(rt->target.right, 1600);
        }
}

TEST(PreviewRenderer, ClosingTextOverTwoPagesLeavesItsLastPageWithoutFooter) {
    const TDokumentFormular formular = Layout();
    const auto zeilen = printtest::Artikelzeilen(20);
    Lauf lauf;
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    // The 20 rows alone reach down to 1100 + 20 * 50 = 2100, so 120 lines must run over. The page
    // count is checked only as at least 2, because the exact number depends on the font's line
    // height.
    e.Endtext = printtest::TextZeilen(120);
    Zeichnen(lauf, e);
    ASSERT_GE(lauf.pages.PageCount(), 2);
    // An index from 0, while the footer text counts from 1; hence the + 1 in the comparisons
    // below.
    const int letzte = lauf.pages.PageCount() - 1;
    EXPECT_EQ(Anzahl(Texte(lauf.pages, 0), "Fuss 1"), 1);
    EXPECT_TRUE(HatRichtext(lauf.pages, letzte));
    EXPECT_EQ(Anzahl(Texte(lauf.pages, letzte), "Fuss " + std::to_string(letzte + 1)), 0);
    for (int s = 0; s < letzte; ++s)
        EXPECT_EQ(Anzahl(Texte(lauf.pages, s), "Fuss " + std::to_string(s + 1)), 1) << s;

    // A closing text that fits: its page has the footer once.
    Lauf kurz;
    TDokumentEingaben e2 = printtest::Rechnung(formular, zeilen);
    e2.Endtext = printtest::TextZeilen(2);
    Zeichnen(kurz, e2);
    ASSERT_EQ(kurz.pages.PageCount(), 1);
    EXPECT_EQ(Anzahl(Texte(kurz.pages, 0), "Fuss 1"), 1);
}

TEST(PreviewRenderer, AMissingPictureEndsTheRenderingKeepingItsPages) {
    testsupport::TempDir dir;
    TDokumentFormular formular = Layout();
    TFormularObjekt bild;
    // The picture sits in the footer, so it is first needed when page 1 is closed, after its 33
    // rows are drawn. With 60 rows a second page would follow; the page count of 1 below shows
    // that the error comes before it starts.
    bild.Bereich = AnsiString(kFuss);
    bild.Typ = otBild;
    bild.X = 1700;
    bild.Width = 100;
    bild.Height = 100;
    bild.ImagePath = "logo.bmp";
    formular.Modell.Objekte.push_back(bild);
    const auto zeilen = printtest::Artikelzeilen(60);
    Lauf lauf;
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    e.Mandantenordner = dir.path().string();
    // Set by hand instead of through Zeichnen, whose ASSERT_TRUE expects a normal return, while
    // this call must throw.
    e.Daten.Vorschau = &lauf.werte;
    try {
        lauf.renderer.DokumentZeichnen(e);
        FAIL() << "no error";
    } catch (const TVorschauFehler& f) {
        EXPECT_NE(std::string(f.what()).find("logo.bmp"), std::string::npos);
    }
    // The exception must not leave the page set in the middle of a document, and the texts drawn
    // so far, up to row 33, must stay readable.
    EXPECT_EQ(lauf.pages.State(), report::PageSetState::Idle);
    EXPECT_EQ(lauf.pages.PageCount(), 1);
    EXPECT_TRUE(Anzahl(Texte(lauf.pages, 0), "33") == 1);
}

TEST(PreviewRenderer, TextFieldsTakeTheCharacterHeightAndAlignRightFlush) {
    // The size goes to whole tenths of a millimetre and back to points: 10 points are 35.28
    // tenths, taken as 35, which gives about 9.92 points; 12 points are 42.33, taken as 42, about
    // 11.91.
    EXPECT_NEAR(VorschauSchriftgroesse(10), 35.0 / 3.527778, 1e-9);
    EXPECT_NEAR(VorschauSchriftgroesse(12), 42.0 / 3.527778, 1e-9);
    EXPECT_GT(VorschauSchriftgroesse(0), 0.0);
    const TDokumentFormular formular = Layout();
    const auto zeilen = printtest::Artikelzeilen(1);
    Lauf lauf;
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    Zeichnen(lauf, e);
    // "Gesamt" (right-aligned heading, field 1500..1880) ends at 1880.
    for (const report::PageOp& op : lauf.pages.GetPage(0).ops) {
        const auto* t = std::get_if<report::TextOp>(&op);
        if (!t || t->text != QStringLiteral("Gesamt")) continue;
        const double breite = report::TextWidth(t->font, t->text);
        // The text's start plus its measured width must meet the field's right edge, 1500 + 380.
        // The tolerance of 1 unit is a tenth of a millimetre.
        EXPECT_NEAR(static_cast<double>(t->x) + breite, 1880.0, 1.0);
        EXPECT_NEAR(t->font.pointSize, VorschauSchriftgroesse(9), 1e-9);
    }
}

// ---- Placeholders -----------------------------------------------------------

TEST(PreviewPlaceholders, DifferFromTheDocumentsAndAddCashCountAndCosts) {
    TVorschauWerte werte;
    werte.Anzahl[3] = "3";   // 50 euro notes
    werte.Anzahl[4] = "0";   // 20 euro notes
    werte.Anzahl[14] = "7";  // 1 cent coins
    // Raw values count ten-thousandths: 3 notes of 50 make 150, raw 700 is 0,07 for the coins, and
    // raw 1500700 is their total of 150,07.
    werte.Bargeldsummen = {Currency::FromInt(150), Currency::FromRaw(700), Currency::FromRaw(1500700)};
    werte.SummeKosten = Currency::FromRaw(3506000);
    // @Gewinn@ is worked out from the two sums: 1.000,00 - 350,60 = 649,40.
    werte.SummeRechnungen = Currency::FromInt(1000);
    TPlatzhalterDaten d;
    d.Vorschau = &werte;
    d.Heute = rtl::EncodeDate(2026, 12, 14);
    d.ReDat = "13.12.2026";
    d.AllgZusatz[0] = "Zusatz";
    d.AlsKopie = true;
    d.KopieNr = 1;
    // Equals the carry-over of 10 set in the loop below, which is why @Uebertrag@ comes out empty
    // in the footer. The gross total of 11,90 would not match it, although Bruttorechnung is set.
    d.Summen.GesNetto = Currency::FromInt(10);
    d.Summen.GesBrutto = Currency::FromRaw(119000);
    d.Bruttorechnung = true;
    struct Fall {
        char art;
        std::string_view bereich;
        const char* text;
        std::string erwartet;
    };
    // \x80 is the euro sign in Windows-1252. A count of "0" empties both the count and its amount.
    // The cash placeholders are filled for type Z in kKopf1 but stay as written in kFuss or for
    // type R. Type N takes its date from Heute, type R from ReDat.
    const Fall faelle[] = {
        {'Z', kKopf1, "@Euro50@|@Euro50ges@", "3|150,00 \x80"},
        {'Z', kKopf1, "@Euro20@|@Euro20ges@", "|"},
        {'Z', kKopf1, "@Cent1@|@Cent1ges@", "7|0,07 \x80"},
        {'Z', kKopf1, "@EuroGes@|@CentGes@|@Gesamt@", "150,00 \x80|0,07 \x80|150,07 \x80"},
        {'R', kKopf1, "@Euro50@", "@Euro50@"},
        {'Z', kFuss, "@Euro50@", "@Euro50@"},
        {'N', kFuss, "@Kosten@ @Rechnungen@ @Gewinn@", "350,60 1.000,00 649,40"},
        {'N', kKopf1, "@Dokumentart@ @Dokumentdatum@", "Nachkalkulation 14.12.2026"},
        {'R', kKopf1, "@Dokumentart@ @Dokumentdatum@", "Rechnung 13.12.2026"},
        {'R', kKopf1, "@allgZusatz1@ @Leistungsdatum@", "@allgZusatz1@ @Leistungsdatum@"},
        // Only the copy number rule.
        {'R', kKopf1, "Exemplar @KopieNr@", "Exemplar 1"},
        // The carry-over against the net total also in the footer.
        {'R', kFuss, "@Uebertrag@", ""},
    };
    for (const Fall& f : faelle) {
        d.DokArt = f.art;
        // A fresh state for each case, so that no case sees what an earlier one left; d is shared
        // and changes only its DokArt.
        TRenderZustand z;
        z.AktBereich = AnsiString(f.bereich);
        z.UebertragSumme = Currency::FromInt(10);
        EXPECT_EQ(TextfeldErsetzen(f.text, d, z), f.erwartet) << f.text;
    }
}

TEST(PreviewPlaceholders, SumsSubtotalsAndRowsKeepWhatThePreviewDoesNotKnow) {
    TVorschauWerte werte;
    TPlatzhalterDaten d;
    d.DokArt = 'R';
    std::vector<TPositionsZeile> zeilen(1);
    zeilen[0][15] = "Z1";
    zeilen[0][6] = "5,00";
    d.Positionen = zeilen;
    TRenderZustand z;
    z.AktZeile = 0;
    // Works on d and z by reference: each call sets the region and switches the preview rules on
    // or off, a null Vorschau meaning the document's own rules. Discount values put into z later
    // are therefore seen by the next call.
    const auto ersetzen = [&](std::string_view bereich, const char* text, bool vorschau) {
        d.Vorschau = vorschau ? &werte : nullptr;
        z.AktBereich = AnsiString(bereich);
        return TextfeldErsetzen(text, d, z);
    };
    // Without a surcharge the four known surcharge placeholders go; the
    // gross line and the surcharge's tax stay.
    EXPECT_EQ(ersetzen(kNettosumme, "@ZuschlagText@@ZuschlagWert@@ZuschlagProzentEURO@@ZuschlagSumme@|@Brutto@|@ZuschlagSteuer@", true),
              "|@Brutto@|@ZuschlagSteuer@");
    EXPECT_EQ(ersetzen(kMaterialposition, "@Zusatz1@ @Preis@", true), "@Zusatz1@ 5,00");
    // The same row and text as above: the document output fills @Zusatz1@ from column 15, which
    // the preview leaves standing, while the price from column 6 appears in both.
    EXPECT_EQ(ersetzen(kMaterialposition, "@Zusatz1@ @Preis@", false), "Z1 5,00");
    // A discount: empty only when its percentage is empty.
    z.RabattText = "Rabatt";
    z.RabattProzent = "0";
    z.RabattZS = "0,00";
    EXPECT_EQ(ersetzen(kZwischensumme, "@RabattText@ @RabattProzent@", true), "Rabatt 0 %");
    // With a percentage of "0" the document output drops the whole text, including the space
    // between the placeholders, where the preview still prints "Rabatt 0 %".
    EXPECT_EQ(ersetzen(kZwischensumme, "@RabattText@ @RabattProzent@", false), "");
    z.RabattProzent.clear();
    EXPECT_EQ(ersetzen(kZwischensumme, "@RabattText@ @RabattProzent@", true), "");
}

}  // namespace
}  // namespace print
