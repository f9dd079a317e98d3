/*
 * Lays out the printed lists of articles, inventories and stock. Each constructor builds its bands
 * from positioned elements, names the dataset and hangs functions on the run and on single bands.
 * During a run BeforeRun clears the sums and, where the report owns the query's timing, opens it;
 * the detail band's function then computes the figures of each row, and the footer and summary
 * functions print what has been added up. These functions find their cells by index, so the order
 * of the elements in a band is part of the contract. Datasets and queries are held by reference
 * and must outlive the report.
 */
#include "app/masterdata/stock_reports.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/masterdata/inventory.h"
#include "app/masterdata/project_card.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/report/list_bands.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/qt_text.h"

namespace masterdata {

using namespace rtl::literals;
using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;
using report::TextAlign;

namespace {

using report::MakeBand;

// Height of one text line; the line numbers given to Text are multiplied by it.
constexpr int64_t kZeile = report::kListLine;
constexpr int64_t kBreite = report::kPortraitWidth;

// One column title with its place. The detail cells are listed separately, so a changed position
// has to be changed there as well. titel is read as UTF-8.
struct Spalte {
    const char* titel;
    int64_t links;
    int64_t breite;
    bool rechts;
};

Element Text(ElementKind art, const QString& text, const std::string& feld, int64_t links, int64_t breite,
             int zeile = 0, bool fett = false, bool rechts = false) {
    return report::Cell(art, text, feld, links, breite, zeile * kZeile, fett, rechts);
}

QString Q(const AnsiString& text) { return ::ui::ToQt(text); }

// Heading lines from line 0, the column titles under them and a rule.
std::vector<Element> Kopf(const std::vector<Element>& zeilen, const std::vector<Spalte>& spalten) {
    std::vector<Element> out = zeilen;
    // Below the large heading of line 0.
    const int titelzeile = std::max(2, static_cast<int>(zeilen.empty() ? 0 : zeilen.back().top / kZeile + 1));
    for (const Spalte& s : spalten) {
        out.push_back(Text(ElementKind::Label, QString::fromUtf8(s.titel), "", s.links, s.breite, titelzeile, true, s.rechts));
    }
    Element linie = Text(ElementKind::Rule, {}, "", 0, kBreite, titelzeile + 1);
    linie.top += 5;
    out.push_back(linie);
    return out;
}

// Height a band needs for its lowest element, plus a margin of 10; an empty list gives 10.
int64_t Hoehe(const std::vector<Element>& elemente) {
    int64_t unten = 0;
    for (const Element& e : elemente) unten = std::max(unten, e.top + e.height);
    return unten + 10;
}

Band Seitenfuss() {
    return MakeBand(BandKind::PageFooter, 100, {report::PageNumberAt(kZeile)});
}

// The detail band alternates grey and white from the first row on; the
// colour starts again at every run.
void Wechselfarbe(report::ListReport& r, std::function<void(Band&)> zeile = {}) {
    // Shared by the two functions below, which live on in the report after this call has returned.
    // A plain local variable would be gone by then.
    auto grau = std::make_shared<bool>(false);
    // The detail band must already be in Bands. This call also replaces any BeforePrint that band
    // had, so a report's own row work has to come in as zeile.
    Band* detail = r.FindBand(BandKind::Detail);
    detail->BeforePrint = [grau, zeile](Band& b) {
        report::ShadeRow(b, *grau);
        if (zeile) zeile(b);
        return true;
    };
    // Wraps the BeforeRun present at this moment, so a report must set its own before calling
    // this. Setting one afterwards would lose the restart of the colours.
    auto vorher = r.BeforeRun;
    r.BeforeRun = [grau, vorher] {
        *grau = false;
        if (vorher) vorher();
    };
}

QString Datum(rtl::TDateTime tag) { return Q(rtl::FormatDateTime("dd.mm.yyyy", tag)); }

// Title band and page header with the same headings; page header from page
// 2 on.
void Inventurkopf(report::ListReport& r, const QString& zeile1, const QString& zeile2,
                  const std::vector<Spalte>& spalten, std::vector<Element> detail) {
    Element erste = report::Heading(zeile1, 0, kBreite);
    Element zweite = Text(ElementKind::Label, zeile2, "", 0, kBreite, 0);
    zweite.top = 80;
    zweite.height = kZeile;
    // Tops are fixed here: the second heading at 80, the titles at 150 and the rule at 200, all
    // within the band height of 220.
    std::vector<Element> kopf = {erste, zweite};
    for (const Spalte& s : spalten) {
        Element t = Text(ElementKind::Label, QString::fromUtf8(s.titel), "", s.links, s.breite, 0, true, s.rechts);
        t.top = 150;
        kopf.push_back(t);
    }
    Element linie = Text(ElementKind::Rule, {}, "", 0, kBreite, 0);
    linie.top = 200;
    kopf.push_back(linie);
    // The title band already carries these headings on page 1; with the page header there too they
    // would appear twice.
    r.PageHeaderOnFirstPage = false;
    r.PageFooterOnLastPage = true;
    // The order matters to callers: the valuation inserts its summary before the last band and
    // relies on that being the page footer.
    r.Bands = {MakeBand(BandKind::Title, 220, kopf), MakeBand(BandKind::PageHeader, 220, kopf),
               MakeBand(BandKind::Detail, kZeile + 10, std::move(detail)), Seitenfuss()};
}

AnsiString Vier(Currency x) { return x.Format(4, true); }

// Rounds before formatting: 2.3456 becomes 2.35. Only the printed text is rounded, the caller's
// amount stays exact.
AnsiString Zwei(Currency x) { return rtl::RoundCurrency(x, 2).Format(2, true); }

}  // namespace

// ---- Article list -------------------------------------------------------------

TArtikelliste::TArtikelliste(dac::TZadQuery& q1, const AnsiString& gruppe, rtl::TDateTime heute)
    : QRGruppe(QStringLiteral("Gruppe: ")) {
    Title = QStringLiteral("Artikelliste");
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    Today = [heute] { return heute; };
    const std::vector<Spalte> spalten = {{"Nummer", 0, 250, false},  {"Bezeichnung", 260, 780, false},
                                         {"ME", 1050, 120, false},   {"VK", 1180, 170, true},
                                         {"EK", 1360, 170, true},    {"SC", 1540, 80, true},
                                         {"Bestand", 1630, 270, true}};
    Element titel = report::Heading(QStringLiteral("Artikel / Leistungen"), 0, 1000);
    Element datum = Text(ElementKind::Date, QStringLiteral("vom: "), "", 1300, 600, 0, false, true);
    Element gruppenLabel = Text(ElementKind::Label, QRGruppe, "", 0, 1200, 2);
    // The group line is the third heading and so keeps index 2 in the band, where BeforePrint
    // below looks for it.
    std::vector<Element> kopf = Kopf({titel, datum, gruppenLabel}, spalten);
    const std::vector<Element> detail = {
        Text(ElementKind::Field, {}, "Nummer", 0, 250),          Text(ElementKind::Field, {}, "Bezeichnung", 260, 780),
        Text(ElementKind::Field, {}, "ME", 1050, 120),           Text(ElementKind::Field, {}, "VK", 1180, 170, 0, false, true),
        Text(ElementKind::Field, {}, "EK", 1360, 170, 0, false, true),
        Text(ElementKind::Field, {}, "UST", 1540, 80, 0, false, true),
        Text(ElementKind::Field, {}, "Bestand", 1630, 270, 0, false, true)};
    Bands = {MakeBand(BandKind::PageHeader, Hoehe(kopf), kopf), MakeBand(BandKind::Detail, kZeile + 10, detail),
             Seitenfuss()};
    // Elements 3 and 4 are VK and EK in the detail list above; they print with two decimals. A
    // column inserted before them would shift these indexes.
    Bands[1].elements[3].format = "0.00";
    Bands[1].elements[4].format = "0.00";
    DataSet = &q1;
    // A copy, because gruppe may be a temporary of the caller that is gone when the report runs.
    const QString text = Q(gruppe);
    Bands[0].BeforePrint = [this](Band& b) {
        b.elements[2].text = QRGruppe;
        return true;
    };
    // Statement and parameter are already set on q1 by the caller. A query that is already open is
    // used as it stands.
    BeforeRun = [this, &q1, text] {
        QRGruppe = text;
        if (!q1.Active()) q1.Open();
    };
    AfterRun = [&q1] { q1.Close(); };
    // Last, so that it wraps the BeforeRun just set: the colour restarts first, then the query
    // opens.
    Wechselfarbe(*this);
}

// ---- Inventory reports ------------------------------------------------------------

TFZaehlliste::TFZaehlliste(db::TDataSet& artikel, const TInventurKopf& inv, rtl::TDateTime heute) {
    Title = QStringLiteral("Inventurzählliste");
    Today = [heute] { return heute; };
    // The sheet carries no book stock, just a line of underscores to write the counted quantity
    // on.
    Inventurkopf(*this, Q(AnsiString("Inventurzählliste Nr.: "_ansi) + std::to_string(inv.Nummer)),
                 Q(AnsiString("Inventureröffnung am "_ansi)) + Datum(inv.Beginn) +
                     Q(", Artikelgruppe(n): " + GruppenUeberschrift(inv.Artikelgruppen)),
                 {{"Nummer", 0, 300, false}, {"Bezeichnung", 310, 800, false}, {"ME", 1120, 150, false},
                  {"Zählmenge", 1400, 500, false}},
                 {Text(ElementKind::Field, {}, "Nummer", 0, 300), Text(ElementKind::Field, {}, "Bezeichnung", 310, 800),
                  Text(ElementKind::Field, {}, "ME", 1120, 150),
                  Text(ElementKind::Label, QStringLiteral("_______________________"), "", 1400, 500)});
    // Nothing here opens or filters the table; the rows printed are those the caller's dataset
    // offers.
    DataSet = &artikel;
    Wechselfarbe(*this);
}

TFInventurdifferenz::TFInventurdifferenz(db::TDataSet& artikel, const TInventurKopf& inv, rtl::TDateTime heute) {
    Title = QStringLiteral("Inventurdifferenzliste");
    Today = [heute] { return heute; };
    Inventurkopf(*this, Q("Inventurdifferenzliste Nr.: " + std::to_string(inv.Nummer)),
                 Q(AnsiString("Inventureröffnung am "_ansi)) + Datum(inv.Beginn) +
                     Q(", Artikelgruppe(n): " + GruppenUeberschrift(inv.Artikelgruppen)),
                 {{"Nummer", 0, 250, false}, {"Bezeichnung", 260, 650, false}, {"ME", 920, 100, false},
                  {"Soll", 1030, 280, true}, {"Ist", 1320, 280, true}, {"Differenz", 1610, 290, true}},
                 {Text(ElementKind::Field, {}, "Nummer", 0, 250), Text(ElementKind::Field, {}, "Bezeichnung", 260, 650),
                  Text(ElementKind::Field, {}, "ME", 920, 100), Text(ElementKind::Label, {}, "", 1030, 280, 0, false, true),
                  Text(ElementKind::Label, {}, "", 1320, 280, 0, false, true),
                  Text(ElementKind::Label, {}, "", 1610, 290, 0, false, true)});
    DataSet = &artikel;
    // Cells 3 to 5 are empty labels filled here for each row, since the difference is no field of
    // the table.
    Wechselfarbe(*this, [&artikel](Band& b) {
        const Currency soll = Betrag(artikel, "Bestand");
        const Currency ist = Betrag(artikel, "InventurMenge");
        b.elements[3].text = Q(Vier(soll));
        b.elements[4].text = Q(Vier(ist));
        // Book stock less counted quantity, so a shortage prints as a positive figure: 10 in the
        // books and 8 counted give 2.
        b.elements[5].text = Q(Vier(soll - ist));
    });
}

TFLagerbewertung::TFLagerbewertung(db::TDataSet& artikel, const TInventurKopf& inv, rtl::TDateTime heute) {
    Title = QStringLiteral("Lagerbewertung");
    Today = [heute] { return heute; };
    Inventurkopf(*this, Q("Lagerbewertung Nr.: " + std::to_string(inv.Nummer)),
                 QStringLiteral("Lagerbewertung vom ") + Datum(heute) +
                     Q(", Artikelgruppe(n): " + GruppenUeberschrift(inv.Artikelgruppen) + ", Preisgrundlage: " +
                       inv.BewertPreis + ", Auf-/Abwertung um " + inv.BewertProzent.ToString() + "%"),
                 {{"Nummer", 0, 230, false}, {"Bezeichnung", 240, 560, false}, {"ME", 810, 90, false},
                  {"Bestand", 910, 260, true}, {"Preis", 1180, 220, true}, {"Gesamt", 1410, 240, true},
                  {"bewertet", 1660, 240, true}},
                 {Text(ElementKind::Field, {}, "Nummer", 0, 230), Text(ElementKind::Field, {}, "Bezeichnung", 240, 560),
                  Text(ElementKind::Field, {}, "ME", 810, 90), Text(ElementKind::Label, {}, "", 910, 260, 0, false, true),
                  Text(ElementKind::Label, {}, "", 1180, 220, 0, false, true),
                  Text(ElementKind::Label, {}, "", 1410, 240, 0, false, true)});
    Element summe = Text(ElementKind::Label, {}, "", 1000, 900, 0, true, true);
    // Goes in before the page footer, the last band, and thus directly after the detail rows.
    Bands.insert(Bands.end() - 1, MakeBand(BandKind::Summary, kZeile + 20, {summe}));
    DataSet = &artikel;
    // Price basis and percentage are copied, so the run does not depend on inv still existing. The
    // table is held by reference.
    const AnsiString basis = inv.BewertPreis;
    const Currency prozent = inv.BewertProzent;
    // A report can run more than once, and without this a second run would add to the first one's
    // total.
    BeforeRun = [this] { Gesamt = Currency(); };
    Wechselfarbe(*this, [this, &artikel, basis, prozent](Band& b) {
        const Currency bestand = Betrag(artikel, "Bestand");
        const Currency preis = Bewertungspreis(artikel, basis);
        const Currency wert = Bewertung(bestand, preis, prozent);
        // Adds the value as Bewertung returns it; rounding to two places happens only in the
        // printed texts.
        Gesamt += wert;
        b.elements[3].text = Q(Vier(bestand));
        b.elements[4].text = Q(Zwei(preis));
        b.elements[5].text = Q(Zwei(wert));
    });
    // Prints after the rows, when Gesamt holds the whole sum.
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) {
        b.elements[0].text = Q("Lagerwert gesamt: " + Zwei(Gesamt));
        return true;
    };
}

// ---- Stock lists ---------------------------------------------------------------------

AnsiString LagerbestandSql(const AnsiString& sortierung, const AnsiString& positiv, bool gruppiert) {
    // The grouped form names just the fields its report reads, with AGR for the group break. Both
    // forms end in a bracket, so the next condition can follow without a blank.
    AnsiString sql = gruppiert ? "select Nummer,Bezeichnung,EKSchnitt,Bestand,AGR from Artikel where (Bestandfuehren=True)"
                               : "select * from Artikel where (Bestandfuehren=True)";
    // The border is 0.001, not 0: a stock of 0.0005 counts as "Bestand <= 0". Any other text adds
    // no condition, and the list then holds both kinds.
    if (positiv == "Bestand > 0") sql += "and(Bestand >= 0.001)";
    if (positiv == "Bestand <= 0") sql += "and(Bestand < 0.001)";
    const bool nummer = sortierung == "nach Nummer";
    // The grouped report starts a new group where AGR changes, so AGR must be the first sort key;
    // otherwise one group would be printed in several pieces.
    if (gruppiert) sql += nummer ? " order by AGR,Nummer" : " order by AGR,Bezeichnung";
    else sql += nummer ? "order by Nummer" : "order by Bezeichnung";
    return sql;
}

TFLagerbestand::TFLagerbestand(dac::TZadQuery& query, const AnsiString& sql, rtl::TDateTime heute, bool gruppiert) {
    Title = QStringLiteral("Lagerbestand");
    Today = [heute] { return heute; };
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    Element titel = report::Heading(QStringLiteral("Lagerbestand"), 0, 1000);
    Element datum = Text(ElementKind::Date, QStringLiteral("vom: "), "", 1300, 600, 0, false, true);
    const std::vector<Element> kopf =
        Kopf({titel, datum}, {{"Nummer", 0, 300, false},
                              {"Kurzbezeichnung", 310, 590, false},
                              {"Bestand", 910, 280, true},
                              {"Durchschn. EK [€]", 1200, 390, true},
                              {"Wert [€]", 1600, 300, true}});
    // Number and description come straight from the fields; the three labels after them get their
    // texts row by row below.
    std::vector<Element> detail = {Text(ElementKind::Field, {}, "Nummer", 0, 300),
                                   Text(ElementKind::Field, {}, "Bezeichnung", 310, 590),
                                   Text(ElementKind::Label, {}, "", 910, 280, 0, false, true),
                                   Text(ElementKind::Label, {}, "", 1200, 390, 0, false, true),
                                   Text(ElementKind::Label, {}, "", 1600, 300, 0, false, true)};
    Element summe = Text(ElementKind::Label, {}, "", 1400, 500, 0, true, true);
    summe.font.underline = true;
    Bands = {MakeBand(BandKind::PageHeader, Hoehe(kopf), kopf), MakeBand(BandKind::Detail, kZeile + 10, detail),
             MakeBand(BandKind::Summary, kZeile + 20, {summe}), Seitenfuss()};
    if (gruppiert) {
        Band kopfband = MakeBand(BandKind::GroupHeader, kZeile + 15,
                                 {Text(ElementKind::Label, QStringLiteral("Artikelgruppe"), "", 0, 300, 0, true),
                                  Text(ElementKind::Field, {}, "AGR", 310, 300, 0, true)});
        // A change of this field's value between two rows closes one group and opens the next.
        kopfband.groupField = "AGR";
        Element teil = Text(ElementKind::Label, {}, "", 1400, 500, 0, false, true);
        teil.font.underline = true;
        Band fuss = MakeBand(BandKind::GroupFooter, kZeile + 20, {teil});
        // Prints the group's sum and sets it back to 0, so the next group starts from nothing.
        fuss.BeforePrint = [this](Band& b) {
            b.elements[0].text = Q(Zwei(Gruppensumme));
            Gruppensumme = Currency();
            return true;
        };
        // The ungrouped order is page header, detail, summary, page footer. After this line the
        // detail stands at index 2, so inserting the footer at 3 puts it behind the detail and
        // before the summary.
        Bands.insert(Bands.begin() + 1, std::move(kopfband));
        Bands.insert(Bands.begin() + 3, std::move(fuss));
    }
    DataSet = &query;
    // The statement is set at the start of each run, so rows are read anew and both sums begin at
    // 0. The SQL text is captured as a copy; the query is a reference and must stay alive.
    BeforeRun = [this, &query, sql] {
        Gesamt = Currency();
        // Needed besides the reset in the group footer, because a run that broke off inside a
        // group leaves a part sum behind.
        Gruppensumme = Currency();
        if (query.Active()) query.Close();
        shell::SqlSetzen(query, sql);
        query.Open();
    };
    AfterRun = [&query] { query.Close(); };
    // Called after BeforeRun is set, so the wrapper keeps it, and after the group bands are in
    // place.
    Wechselfarbe(*this, [this, &query](Band& b) {
        const Currency bestand = Betrag(query, "Bestand");
        const Currency schnitt = Betrag(query, "EKSchnitt");
        const Currency wert = Lagerwert(bestand, schnitt);
        b.elements[2].text = Q(Vier(bestand));
        b.elements[3].text = Q(Zwei(schnitt));
        // A negative stock has no value, also where a negative average
        // would make its product positive.
        if (bestand <= Currency() || wert <= Currency::FromRaw(1)) {
            // A value of 0.0001 or less is left blank and not added to the sums. Clearing also
            // removes a text that an earlier row may have put there.
            b.elements[4].text.clear();
        } else {
            b.elements[4].text = Q(Zwei(wert));
            // Both sums take the unrounded value. Three rows of 0.0040 print as 0.00 each but as
            // 0.01 in the total, so a total can differ from the sum of the printed figures.
            Gesamt += wert;
            Gruppensumme += wert;
        }
    });
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) {
        b.elements[0].text = Q(Zwei(Gesamt));
        return true;
    };
}

// The same report with the group bands switched on. Its statement has to be the grouped one from
// LagerbestandSql, sorted by AGR.
TFLagerbestandgr::TFLagerbestandgr(dac::TZadQuery& query, const AnsiString& sql, rtl::TDateTime heute)
    : TFLagerbestand(query, sql, heute, true) {}

}  // namespace masterdata
