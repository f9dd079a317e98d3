/*
 * Builds the input for the print tests and reads back what was drawn. Test500 gives a layout with
 * fixed region heights, Artikelzeilen gives numbered article rows, and Rechnung joins the two into
 * an invoice whose sums are worked out from the rows. Texte then lists the texts of a drawn page.
 * The tests' rows per page and coordinates rest on the numbers here, so changing a height moves
 * their page breaks.
 */
#include "tests/app/print/render_fixtures.h"

#include "app/print/document_layout.h"
#include "platform/rtl/currency.h"

namespace printtest {

using print::AnsiString;
using print::TFormularObjekt;

// y counts from the top of the region, not of the page, so a row's fields at y 2 move down with
// each row. Sizes above 10 get a field height of 80, others 45.
TFormularObjekt Feld(std::string_view bereich, int32_t x, int32_t y, int32_t w, const char* text, int32_t align,
                     int32_t size) {
    TFormularObjekt o;
    o.Bereich = AnsiString(bereich);
    o.Typ = print::otTextfeld;
    o.X = x;
    o.Y = y;
    o.Width = w;
    o.Height = size > 10 ? 80 : 45;
    o.Text = text;
    o.FontName = "DejaVu Sans";
    o.FontSize = size;
    o.Align = align;
    return o;
}

namespace {

// Serves the shapes as well as the rich-text frames; text and font keep their defaults.
TFormularObjekt Form(std::string_view bereich, int32_t typ, int32_t x, int32_t y, int32_t w, int32_t h,
                     int32_t linie, int32_t fuellung) {
    TFormularObjekt o;
    o.Bereich = AnsiString(bereich);
    o.Typ = typ;
    o.X = x;
    o.Y = y;
    o.Width = w;
    o.Height = h;
    o.LinienFarbe = linie;
    o.FuellFarbe = fuellung;
    return o;
}

}  // namespace

print::TDokumentFormular Test500() {
    print::TDokumentFormular f;
    f.Modell.Name = "Test500";
    print::TFormularAllgemein& a = f.Modell.Allgemein;
    // Overwrites the whole structure, so it must come before the single values below.
    a = print::DokumentVorgaben();
    a.Querformat = false;
    // With the column headings of 100, the first row lies at 1000 + 100 = 1100 on page 1 and at
    // 500 + 100 = 600 on later pages that repeat the headings.
    a.HoeheKopf1 = 1000;
    a.HoeheKopf2 = 500;
    a.HoeheSpaltenueberschrift = 100;
    a.HoeheMaterialposition = 50;
    a.HoeheZwischensumme = 100;
    a.HoeheFuss = 200;
    a.HoeheNettosumme = 100;
    a.HoeheMWSt = 100;
    a.HoeheBruttosumme = 100;
    a.VortextLeft = 200;
    a.VortextBreite = 1700;
    a.FreiertextLeft = 300;
    a.FreiertextBreite = 1200;
    a.ZBLeft = 200;
    a.ZBBreite = 1700;
    a.EndtextLeft = 200;
    a.EndtextBreite = 1700;
    // A width of 0 keeps the rows' long texts off the page until a test sets a width.
    a.LangtextBreite = 0;
    auto& o = f.Modell.Objekte;
    o.push_back(Form(print::kKopf1, print::otRechteck, 200, 150, 1700, 250, 0x000000, 0xF0E0D0));
    o.push_back(Feld(print::kKopf1, 250, 200, 1000, "Rechnung @Dokumentnummer@", print::taLinks, 16));
    o.push_back(Form(print::kKopf1, print::otEllipse, 1600, 170, 250, 200, 0x0000FF, 0x00FFFF));
    o.push_back(Feld(print::kKopf1, 250, 600, 800, "@Name1@"));
    // The fixed words "Seite 2ff" let a test tell this head from the one on page 1, which has the
    // same document number.
    o.push_back(Feld(print::kKopf2, 200, 200, 800, "Rechnung @Dokumentnummer@ Seite 2ff"));
    o.push_back(Feld(print::kKopf2, 1100, 300, 800, "@Uebertrag@", print::taRechts));
    o.push_back(Form(print::kSpaltenueberschrift, print::otRechteck, 200, 20, 1700, 70, 0x000000, 0xDDDDDD));
    o.push_back(Feld(print::kSpaltenueberschrift, 220, 35, 150, "Pos"));
    o.push_back(Feld(print::kSpaltenueberschrift, 400, 35, 800, "Bezeichnung"));
    o.push_back(Feld(print::kSpaltenueberschrift, 1500, 35, 380, "Gesamt", print::taRechts));
    o.push_back(Feld(print::kMaterialposition, 220, 2, 150, "@PosNr@"));
    o.push_back(Feld(print::kMaterialposition, 400, 2, 1000, "@Bezeichnung@"));
    o.push_back(Feld(print::kMaterialposition, 1500, 2, 380, "@Preis@", print::taRechts));
    o.push_back(Feld(print::kZwischensumme, 400, 10, 1000, "Zwischensumme @RabattText@ @RabattProzent@ @RabattZS@"));
    o.push_back(Feld(print::kNettosumme, 1000, 20, 880, "Netto @GesNetto@", print::taRechts));
    o.push_back(Feld(print::kMWSt, 1000, 20, 880, "MwSt @SC@: @MW@", print::taRechts));
    o.push_back(Feld(print::kBruttosumme, 1000, 20, 880, "Brutto @GesBrutto@", print::taRechts));
    o.push_back(Form(print::kFuss, print::otRechteck, 200, 20, 1700, 2, 0x000000, 0x000000));
    o.push_back(Feld(print::kFuss, 1100, 60, 800, "@Uebertrag@", print::taRechts));
    // The rich-text frames, as a layout file keeps them.
    o.push_back(Form(print::kVortext, print::otRichtext, 200, 0, 1700, 100, 0, 0));
    // The four frames repeat the left edges and widths set in Allgemein above, here 300 and 1200,
    // so both places must change together.
    o.push_back(Form(print::kFreierText, print::otRichtext, 300, 0, 1200, 100, 0, 0));
    o.push_back(Form(print::kZahlungsbedingungen, print::otRichtext, 200, 0, 1700, 100, 0, 0));
    o.push_back(Form(print::kEndtext, print::otRichtext, 200, 0, 1700, 100, 0, 0));
    // Takes the finished object list, so it runs after the last push_back.
    print::SpaltenAbleiten(o, f);
    return f;
}

// Each amount equals the row number at quantity 1, which makes every row recognisable. The last
// row gets tax code 2, the others 1: three rows put 1,00 and 2,00 under code 1 and 3,00 under code
// 2. A single row has code 2.
std::vector<print::TPositionsZeile> Artikelzeilen(int count) {
    std::vector<print::TPositionsZeile> zeilen(static_cast<size_t>(count));
    for (int r = 1; r <= count; ++r) {
        print::TPositionsZeile& z = zeilen[static_cast<size_t>(r - 1)];
        const std::string betrag = std::to_string(r) + ",00";
        z[0] = std::to_string(r);
        z[1] = "Artikel " + std::to_string(r);
        z[2] = "1";
        z[3] = "Stk";
        z[4] = betrag;
        z[6] = betrag;
        z[7] = r == count ? "2" : "1";
        z[10] = "MA";
    }
    return zeilen;
}

print::TDokumentEingaben Rechnung(const print::TDokumentFormular& formular,
                                  const std::vector<print::TPositionsZeile>& zeilen) {
    print::TDokumentEingaben e;
    // Only the address is kept, so the layout must outlive the returned inputs.
    e.Formular = &formular;
    print::TPlatzhalterDaten& d = e.Daten;
    d.DokArt = 'R';
    d.Name1 = "Muster GmbH";
    d.ReNr = "1042";
    d.ReDat = "13.12.2026";
    d.Positionen = zeilen;
    // The index is the tax code from column 7 of a row, the value its percentage.
    d.Steuer[1] = rtl::Currency::FromInt(19);
    d.Steuer[2] = rtl::Currency::FromInt(7);
    print::TDruckSummen& s = d.Summen;
    for (const auto& z : zeilen) {
        // Other row types, such as a ZS subtotal, stay out of the sums; otherwise amounts already
        // counted would be added again.
        if (z[10] != "MA") continue;
        rtl::Currency betrag;
        if (!rtl::Currency::TryParse(z[6], betrag)) continue;
        // Only the first character counts, and the index must stay within 0 to 9. An empty code
        // gives 0, and so does a letter: 'A' - '0' is 17 and falls back to 0.
        int code = z[7].empty() ? 0 : z[7][0] - '0';
        if (code < 0 || code > 9) code = 0;
        s.Netto[static_cast<size_t>(code)] += betrag;
    }
    for (int c = 0; c < 10; ++c) {
        // Tax is rounded per code before it is added up. For three article rows, 3,00 at 19
        // percent gives 0,57 and 3,00 at 7 percent gives 0,21, so net 6,00 becomes gross 6,78.
        s.Ust[static_cast<size_t>(c)] = rtl::RoundCurrency(
            rtl::Currency::MulDiv(s.Netto[static_cast<size_t>(c)], d.Steuer[static_cast<size_t>(c)], rtl::Currency::FromInt(100)), 2);
        s.GesNetto += s.Netto[static_cast<size_t>(c)];
        s.GesBrutto += s.Netto[static_cast<size_t>(c)] + s.Ust[static_cast<size_t>(c)];
    }
    // Copies the finished total, so it has to follow the loop.
    s.GesNettoOR = s.GesNetto;
    e.RichtextSchrift = "DejaVu Sans";
    e.RichtextGroesse = 10;
    return e;
}

// The line break stands between lines and not after the last: 2 gives "Zeile 1\r\nZeile 2", and 0
// gives an empty text.
AnsiString TextZeilen(int count) {
    AnsiString text;
    for (int i = 1; i <= count; ++i) {
        if (i > 1) text += "\r\n";
        text += "Zeile " + std::to_string(i);
    }
    return text;
}

// Lists plain text operations in the order they were drawn, with page counted from 0. Rich text is
// left out; a test that wants it must search the operations itself.
std::vector<std::string> Texte(const report::PageSet& pages, int page) {
    std::vector<std::string> texte;
    for (const report::PageOp& op : pages.GetPage(page).ops)
        if (const auto* text = std::get_if<report::TextOp>(&op)) texte.push_back(text->text.toStdString());
    return texte;
}

// A bitmap header claiming 60000 x 60000 pixels, without its pixels.
std::string RiesenBmp() {
    std::string b(54, '\0');
    // Writes the lowest byte first, the byte order of the BMP format.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    // The product of 10,800,000,000 does not fit into 32 bits; unsigned arithmetic wraps, and the
    // field holds 2210065462.
    put32(2, 54u + 60000u * 60000u * 3u);
    // Pixel data would start after the 14-byte file header and the 40-byte info header, exactly
    // where this string ends.
    put32(10, 54);
    put32(14, 40);
    put32(18, 60000);
    put32(22, 60000);
    b[26] = 1;
    b[28] = 24;
    return b;
}

}  // namespace printtest
