/*
 * Lays out two printed lists over an open table of address records, one with a single line per
 * record and one with three. The constructors only supply heads and fields as positioned elements;
 * Aufbauen turns them into title, page header, detail and footer bands, and Koepfe places the same
 * heads in both the title and the page header. The supplier lists reuse the layouts with other
 * titles. The reports keep a pointer to the passed dataset, so it has to outlive them.
 */
#include "app/masterdata/customer_lists.h"

#include <string>
#include <vector>

#include "platform/report/list_bands.h"

namespace masterdata {

using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;

namespace {

using report::MakeBand;

constexpr int64_t kZeile = report::kListLine;

Element Feld(ElementKind art, const char* text, const char* feld, int64_t links, int64_t breite, int zeile = 0,
             bool fett = false) {
    // The line index becomes a vertical offset: zeile 2 puts the element at 2 * kZeile within its
    // band.
    return report::Cell(art, QString::fromUtf8(text), feld, links, breite, zeile * kZeile, fett);
}

Element Kopf(const char* text, int64_t links, int64_t breite, int zeile = 0) {
    return Feld(ElementKind::Label, text, "", links, breite, zeile, true);
}

// The column heads from line erste on, a rule under them; their bottom.
std::vector<Element> Koepfe(const std::vector<Element>& koepfe, int erste, int zeilen) {
    std::vector<Element> out;
    for (Element e : koepfe) {
        e.top += erste * kZeile;
        out.push_back(e);
    }
    // The rule lies just below the last head line: with erste 2 and zeilen 3 its top is 5 * kZeile
    // + 5. Its width of 1900 ends where the last column of both lists ends (1520 + 380 and 1330 +
    // 570).
    Element linie = Feld(ElementKind::Rule, "", "", 0, 1900, erste + zeilen);
    linie.top += 5;
    out.push_back(linie);
    return out;
}

// Title, page header, detail and page footer of a list.
void Aufbauen(report::ListReport& r, const char* titel, std::vector<Element> koepfe, int kopfzeilen,
              std::vector<Element> detail, int detailzeilen, rtl::TDateTime heute) {
    r.Title = QString::fromUtf8(titel);
    // The title band already carries the column heads, so a page header on page 1 would print them
    // twice.
    r.PageHeaderOnFirstPage = false;
    r.PageFooterOnLastPage = true;
    // Captured by value, since the callback is used after this function has returned.
    r.Today = [heute] { return heute; };
    Element ueberschrift = report::Heading(QString::fromUtf8(titel), 0, 1200);
    Element datum = Feld(ElementKind::Date, "vom: ", "", 1300, 600, 0);
    datum.align = report::TextAlign::Right;
    std::vector<Element> titelband = {ueberschrift, datum};
    for (const Element& e : Koepfe(koepfe, 2, kopfzeilen)) titelband.push_back(e);
    // One line more than the heads need, which leaves room for the rule that Koepfe adds below
    // them.
    const int64_t kopfhoehe = (kopfzeilen + 1) * kZeile;
    Element seite = report::PageNumberAt(kZeile);
    r.Bands = {MakeBand(BandKind::Title, 2 * kZeile + kopfhoehe, titelband),
               MakeBand(BandKind::PageHeader, kopfhoehe, Koepfe(koepfe, 0, kopfzeilen)),
               MakeBand(BandKind::Detail, detailzeilen * kZeile + 10, std::move(detail)),
               MakeBand(BandKind::PageFooter, 100, {seite})};
}

}  // namespace

// Each head has the left edge and width of its field, with a gap of 10 to the next column (160 +
// 400 = 560, next at 570). Moving a column means changing both entries and keeping the last one
// within 1900.
TFKundenliste1::TFKundenliste1(db::TDataSet& kunden, rtl::TDateTime heute, const char* titel, const char* nummernkopf)
    : kunden_(kunden) {
    Aufbauen(*this, titel,
             {Kopf(nummernkopf, 0, 150), Kopf("Kurzbezeichnung", 160, 400), Kopf("Straße", 570, 400),
              Kopf("PLZ", 980, 120), Kopf("Ort", 1110, 400), Kopf("Telefon", 1520, 380)},
             1,
             {Feld(ElementKind::Field, "", "Nummer", 0, 150), Feld(ElementKind::Field, "", "Kurzbez", 160, 400),
              Feld(ElementKind::Field, "", "Strasse", 570, 400), Feld(ElementKind::Field, "", "PLZ", 980, 120),
              Feld(ElementKind::Field, "", "Ort", 1110, 400), Feld(ElementKind::Field, "", "Telefon", 1520, 380)},
             1, heute);
    DataSet = &kunden;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
}

// A closed table is left alone; an open one is rewound, so the list does not start at the row the
// user last stood on.
void TFKundenliste1::QuickRep1BeforePrint() {
    if (kunden_.Active()) kunden_.First();
}

TFKundenliste2::TFKundenliste2(db::TDataSet& kunden, rtl::TDateTime heute, const char* titel) {
    Aufbauen(*this, titel,
             {Kopf("Kd.-Nr.", 0, 300), Kopf("Kurzbezeichnung", 0, 300, 1), Kopf("Name1", 310, 450),
              Kopf("Name2", 310, 450, 1), Kopf("Ansprechpartner", 310, 450, 2), Kopf("Straße", 770, 550),
              Kopf("PLZ", 770, 100, 1), Kopf("Ort", 880, 440, 1), Kopf("Telefon", 1330, 570),
              Kopf("Fax", 1330, 570, 1), Kopf("Funk", 1330, 570, 2)},
             3,
             {Feld(ElementKind::Field, "", "Nummer", 0, 300), Feld(ElementKind::Field, "", "Kurzbez", 0, 300, 1),
              Feld(ElementKind::Field, "", "Name1", 310, 450), Feld(ElementKind::Field, "", "Name2", 310, 450, 1),
              Feld(ElementKind::Field, "", "ASP", 310, 450, 2), Feld(ElementKind::Field, "", "Strasse", 770, 550),
              Feld(ElementKind::Field, "", "PLZ", 770, 100, 1), Feld(ElementKind::Field, "", "Ort", 880, 440, 1),
              Feld(ElementKind::Field, "", "Telefon", 1330, 570), Feld(ElementKind::Field, "", "Fax", 1330, 570, 1),
              Feld(ElementKind::Field, "", "Funk", 1330, 570, 2)},
             3, heute);
    DataSet = &kunden;
}

TFLieferantenliste1::TFLieferantenliste1(db::TDataSet& lieferanten, rtl::TDateTime heute)
    : TFKundenliste1(lieferanten, heute, "Lieferantenliste - kurz", "Nr.") {}

TFLieferantenliste2::TFLieferantenliste2(db::TDataSet& lieferanten, rtl::TDateTime heute)
    : TFKundenliste2(lieferanten, heute, "Lieferantenliste - lang") {}

}  // namespace masterdata
