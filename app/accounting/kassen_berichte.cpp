/*
 * Builds two printed cash-book reports from the table Kasse: one month with a running balance
 * after each line, and a turnover list for a span of months with totals. Each constructor only
 * stores the parameters and lays out the bands; the query runs in the before-run callback, which
 * also resets the sums, and the after-run callback closes it. While printing, the detail callback
 * reads the current row, splits its signed amount into receipt or payment and adds it to the sums.
 * The layout helpers are shared, so both reports keep the same columns, and the callbacks find
 * their cells by position in a band's element list.
 */
#include "app/accounting/kassen_berichte.h"

#include <QStringList>

#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/report/list_bands.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"

namespace accounting {

using namespace rtl::literals;
using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;
using rtl::Currency;

namespace {

constexpr int64_t kZeile = report::kListLine;

// Columns of both reports (0.1 mm from the left margin).
constexpr int64_t xTag = 0, xBeleg = 200, xZusatz = 305, xText = 360, xEin = 1000, xAus = 1220, xMwSt = 1440,
                  xStand = 1560;

// Detail elements the before-print events fill, by index.
enum : size_t { dEin = 4, dAus = 5 };

using report::Cell;
using report::MakeBand;
using report::RuleAt;

// Takes the top offset last, with 0 as default, because detail cells sit at the top of their band;
// the call below puts it back in the order Cell expects.
Element Feld(ElementKind art, const QString& text, const char* feld, int64_t links, int64_t breite, bool fett = false,
             bool rechts = false, int64_t oben = 0) {
    return Cell(art, text, feld, links, breite, oben, fett, rechts);
}

Element Label(const QString& text, int64_t links, int64_t breite, int64_t oben, bool fett = false,
              bool rechts = false) {
    return report::TextCell(text, links, breite, oben, fett, rechts);
}

// The column titles of both reports at the header's foot.
void Spaltentitel(std::vector<Element>& kopf, int64_t oben, bool stand) {
    kopf.push_back(Label(QStringLiteral("Tag"), xTag, 100, oben, true));
    // Starts 50 left of the number column and is 150 wide, so its right edge (150 + 150 = 300)
    // meets that of the numbers below (200 + 100).
    kopf.push_back(Label(QStringLiteral("Beleg-Nr."), xBeleg - 50, 150, oben, true, true));
    kopf.push_back(Label(QStringLiteral("Buchungstext"), xText, 600, oben, true));
    kopf.push_back(Label(QStringLiteral("Einnahme"), xEin, 200, oben, true, true));
    kopf.push_back(Label(QStringLiteral("Ausgabe"), xAus, 200, oben, true, true));
    kopf.push_back(Label(QStringLiteral("St[%]"), xMwSt, 100, oben, true, true));
    if (stand) kopf.push_back(Label(QStringLiteral("Stand"), xStand, 300, oben, true, true));
    kopf.push_back(RuleAt(oben + kZeile + 5));
}

// Tag (or the date), receipt number and suffix, text, receipt, payment,
// tax rate.
std::vector<Element> Detail(const char* erstesFeld, int64_t breite) {
    // The order is fixed: dEin and dAus point at the two empty labels at index 4 and 5. New cells
    // belong at the end, as the month report does with its balance; one inserted earlier would
    // send the amounts into the wrong column.
    std::vector<Element> d = {Feld(ElementKind::Field, {}, erstesFeld, xTag, breite),
                              Feld(ElementKind::Field, {}, "BelegNr", xBeleg, 100, false, true),
                              Feld(ElementKind::Field, {}, "BelegNrZusatz", xZusatz, 60),
                              Feld(ElementKind::Field, {}, "Buchungstext", xText, 630),
                              Label({}, xEin, 200, 0, false, true),
                              Label({}, xAus, 200, 0, false, true),
                              Feld(ElementKind::Field, {}, "MwSt", xMwSt, 100, false, true)};
    return d;
}

Band Fusszeile() {
    Element seite = report::PageNumberAt(15);
    Element datum = Feld(ElementKind::Date, QStringLiteral("gedruckt am: "), "", 0, 600, false, false, 15);
    return MakeBand(BandKind::PageFooter, 70, {RuleAt(5), seite, datum});
}

// A non-negative amount is a receipt, a negative one a payment shown
// without its sign.
void Betrag(Band& band, Currency betrag) {
    // Zero counts as a receipt. The other cell is emptied each time, since the same band is filled
    // again for every row: -12.50 leaves the receipt blank and shows 12.50 as payment.
    const bool einnahme = betrag >= Currency();
    band.elements[dEin].text = einnahme ? report::Amount2(betrag) : QString();
    band.elements[dAus].text = einnahme ? QString() : report::Amount2(-betrag);
}

// Converts the float at once, so that all sums are kept in Currency and not in floating point.
Currency GeldFeld(dac::TZadQuery& q, const char* feld) {
    return Currency::FromDouble(q.FieldByName(feld)->AsFloat());
}

}  // namespace

// ---- Month of the cash book ---------------------------------------------------

TFKassendruck::TFKassendruck(dac::TZadDatabase& db, int jahr, int monat, const rtl::AnsiString& mandant,
                             const rtl::AnsiString& anfang, const rtl::AnsiString& ende, rtl::TDateTime heute)
    : jahr_(jahr), monat_(monat), anfang_(anfang) {
    static const char* const kMonate[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                          "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    Monat.SetDatabaseName(db.DatabaseName());
    Title = QStringLiteral("Jurnal");
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    Today = [heute] { return heute; };

    // A month outside 1 to 12 gets an empty name instead of reading past the array; the heading
    // then holds just " - " and the year.
    const QString monatsname = monat >= 1 && monat <= 12 ? QString::fromUtf8(kMonate[monat - 1]) : QString();
    Element firma = Label(ui::ToQt("Mandant: " + mandant), 1000, 900, 0, false, true);
    Element vom = Label(monatsname + QStringLiteral(" - ") + QString::number(jahr), 0, 900, 80, true);
    Element anfangText = Label(ui::ToQt(anfang), 1220, 340, 140, true, true);
    std::vector<Element> kopf = {report::Heading(QStringLiteral("Kassenbuch"), 0, 900), firma, vom,
                                 Label(QStringLiteral("Anfangsbestand:"), 900, 300, 140), anfangText};
    Spaltentitel(kopf, 210, true);

    std::vector<Element> detail = Detail("Tag", 100);
    Element best = Label({}, xStand, 300, 0, false, true);
    // Has to stay the last element, because the before-print callback reaches it with back().
    detail.push_back(best);

    // The closing balance is the text handed in by the caller; it is not taken from the running
    // balance, so the two agree only if the caller's figure matches the stored rows.
    Element endeText = Label(ui::ToQt(ende), 1220, 340, 15, true, true);
    Bands = {MakeBand(BandKind::PageHeader, 280, std::move(kopf)), MakeBand(BandKind::Detail, kZeile, std::move(detail)),
             MakeBand(BandKind::Summary, 70,
                      {RuleAt(5), Label(QStringLiteral("Endbestand:"), 900, 300, 15, true), endeText}),
             Fusszeile()};
    // The callbacks capture this and DataSet points at a member, so the report object must not be
    // moved or copied once it is built. The bands have to be assigned before FindBand can find
    // one.
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    DataSet = &Monat;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    AfterRun = [this] { Monat.Close(); };
}

void TFKassendruck::QuickRep1BeforePrint() {
    // The sort order matters here: each line prints the balance reached so far, so another order
    // would change every intermediate figure.
    shell::SqlSetzen(Monat,
                     "SELECT * FROM Kasse WHERE ($Jahr = :Jahr) AND ($Monat = :Monat) ORDER BY $Jahr, $Monat, $Tag, "
                     "BelegNr, BelegNrZusatz");
    Monat.Params().ParamByName("Jahr")->SetAsInteger(jahr_);
    Monat.Params().ParamByName("Monat")->SetAsInteger(monat_);
    Monat.Open();
    // Every run starts again from the opening balance, otherwise a second run would continue from
    // the end of the first. A text that does not read counts as zero.
    if (!Currency::TryParse(anfang_, bestand_)) bestand_ = Currency();
    grau_ = false;
}

bool TFKassendruck::DetailBand1BeforePrint(Band& band) {
    report::ShadeRow(band, grau_);
    const Currency betrag = GeldFeld(Monat, "Betrag");
    // Added before printing, so the line shows the balance after its own booking: opening at
    // 100.00, rows of 50.00 and -30.00 show 150.00 and 120.00.
    bestand_ += betrag;
    Betrag(band, betrag);
    band.elements.back().text = report::Amount2(bestand_);
    return true;
}

// ---- Cash turnover ------------------------------------------------------------

TFKassenumsatz::TFKassenumsatz(dac::TZadDatabase& db, int jahr, int von, int bis, const rtl::AnsiString& kopf,
                               const rtl::AnsiString& faktor, bool privat, rtl::TDateTime heute)
    : jahr_(jahr), von_(von), bis_(bis), faktorText_(faktor), privat_(privat) {
    KassenumsSQL.SetDatabaseName(db.DatabaseName());
    Title = QStringLiteral("Kasse");
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    Today = [heute] { return heute; };

    Element firma = Label(ui::ToQt(kopf), 0, 1900, 80);
    std::vector<Element> kopfElemente = {report::Heading(QStringLiteral("Kassenumsatz"), 0, 900), firma};
    Spaltentitel(kopfElemente, 150, false);

    std::vector<Element> detail = Detail("", 190);
    // The first cell was made as a field without a name; as a label it prints the date text put
    // together for each row.
    detail[0].kind = ElementKind::Label;

    // Widened to the left only: 900 + 300 ends at 1200, like the receipt column above it (1000 +
    // 200), leaving more room for a large total.
    Element ein = Label({}, xEin - 100, 300, 15, true, true);
    Element aus = Label({}, xAus, 200, 15, true, true);
    Element ges = Label({}, xStand, 300, 15, true, true);
    Bands = {MakeBand(BandKind::PageHeader, 220, std::move(kopfElemente)),
             MakeBand(BandKind::Detail, kZeile, std::move(detail)),
             MakeBand(BandKind::Summary, 70,
                      {RuleAt(5), Label(QStringLiteral("Gesamt:"), xText, 300, 15, true), ein, aus, ges}),
             Fusszeile()};
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
    DataSet = &KassenumsSQL;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    AfterRun = [this] { KassenumsSQL.Close(); };
}

void TFKassenumsatz::QuickRep1BeforePrint() {
    // Both month limits are included: 3 and 5 give March to May, and a start after the end gives
    // no rows. There is one year parameter, so a span cannot cross a year's end.
    shell::SqlSetzen(KassenumsSQL,
                     "select * from Kasse as k where (k.Jahr > 0) and (k.Jahr = :Jahr) and (k.Monat between :Von "
                     "and :Bis) order by k.Jahr,k.Monat,k.Tag,k.BelegNr,k.BelegNrZusatz");
    KassenumsSQL.Params().ParamByName("Jahr")->SetAsInteger(jahr_);
    KassenumsSQL.Params().ParamByName("Von")->SetAsInteger(von_);
    KassenumsSQL.Params().ParamByName("Bis")->SetAsInteger(bis_);
    KassenumsSQL.Open();
    einnahmen_ = ausgaben_ = Currency();
    // A factor that does not read becomes 1, which leaves the telephone costs unscaled.
    if (!Currency::TryParse(faktorText_, faktor_)) faktor_ = Currency::FromInt(1);
    grau_ = false;
}

bool TFKassenumsatz::DetailBand1BeforePrint(Band& band) {
    const QString text = ui::ToQt(KassenumsSQL.FieldByName("Buchungstext")->AsString()).toUpper();
    // The whole text has to match, in upper or lower case; "Privateinlage Mai" is still listed.
    // Leaving here, ahead of the shading and the sums, keeps a skipped row out of both totals.
    if (!privat_ && (text == QStringLiteral("PRIVATEINLAGE") || text == QStringLiteral("PRIVATENTNAHME"))) {
        return false;
    }
    report::ShadeRow(band, grau_);
    auto zwei = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    band.elements[0].text = zwei(KassenumsSQL.FieldByName("Tag")->AsInteger()) + QLatin1Char('.') +
                            zwei(KassenumsSQL.FieldByName("Monat")->AsInteger()) + QLatin1Char('.') +
                            QString::number(KassenumsSQL.FieldByName("Jahr")->AsInteger());
    const Currency betrag = GeldFeld(KassenumsSQL, "Betrag");
    Betrag(band, betrag);
    if (betrag >= Currency()) {
        einnahmen_ += betrag;
    } else if (text.left(13) == QStringLiteral("TELEFONKOSTEN")) {
        // Only the total is scaled, the printed line keeps the full amount: with a factor of 0.80,
        // a booking of -50.00 prints 50.00 but adds 40.00. The first 13 letters decide, so
        // "Telefonkosten Mai" matches too. The payment total can therefore differ from the sum of
        // its column.
        ausgaben_ += (-betrag) * faktor_;
    } else {
        // The amount is negative here, so subtracting it raises the payments.
        ausgaben_ -= betrag;
    }
    return true;
}

bool TFKassenumsatz::SummaryBand1BeforePrint(Band& band) {
    // Index 0 is the rule and 1 the "Gesamt:" label; the totals follow in the order the
    // constructor lists them.
    band.elements[2].text = report::Amount2(einnahmen_);
    band.elements[3].text = report::Amount2(ausgaben_);
    band.elements[4].text = report::Amount2(einnahmen_ - ausgaben_);
    return true;
}

}  // namespace accounting
