#include "app/accounting/kassen_berichte.h"

#include <QStringList>

#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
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

constexpr int64_t kZeile = 45;
const QColor kGrau(0xE0, 0xE0, 0xE0);

// Columns of both reports (0.1 mm from the left margin).
constexpr int64_t xTag = 0, xBeleg = 200, xZusatz = 305, xText = 360, xEin = 1000, xAus = 1220, xMwSt = 1440,
                  xStand = 1560;

// Detail elements the before-print events fill, by index.
enum : size_t { dEin = 4, dAus = 5 };

Element Feld(ElementKind art, const QString& text, const char* feld, int64_t links, int64_t breite, bool fett = false,
             bool rechts = false, int64_t oben = 0) {
    Element e;
    e.kind = art;
    e.text = text;
    e.field = feld;
    e.left = links;
    e.top = oben;
    e.width = breite;
    e.height = kZeile;
    e.font.bold = fett;
    if (rechts) e.align = report::TextAlign::Right;
    return e;
}

Element Label(const QString& text, int64_t links, int64_t breite, int64_t oben, bool fett = false,
              bool rechts = false) {
    return Feld(ElementKind::Label, text, "", links, breite, fett, rechts, oben);
}

Element Titel(const char* utf8, int64_t oben) {
    Element e = Label(QString::fromUtf8(utf8), 0, 900, oben, true);
    e.font.pointSize = 14;
    e.height = 70;
    return e;
}

Element Linie(int64_t oben) {
    Element e = Label({}, 0, 1900, oben);
    e.kind = ElementKind::Rule;
    e.height = 1;
    return e;
}

Band Streifen(BandKind art, int64_t hoehe, std::vector<Element> elemente) {
    Band b;
    b.kind = art;
    b.height = hoehe;
    b.elements = std::move(elemente);
    return b;
}

// The column titles of both reports at the header's foot.
void Spaltentitel(std::vector<Element>& kopf, int64_t oben, bool stand) {
    kopf.push_back(Label(QStringLiteral("Tag"), xTag, 100, oben, true));
    kopf.push_back(Label(QStringLiteral("Beleg-Nr."), xBeleg - 50, 150, oben, true, true));
    kopf.push_back(Label(QStringLiteral("Buchungstext"), xText, 600, oben, true));
    kopf.push_back(Label(QStringLiteral("Einnahme"), xEin, 200, oben, true, true));
    kopf.push_back(Label(QStringLiteral("Ausgabe"), xAus, 200, oben, true, true));
    kopf.push_back(Label(QStringLiteral("St[%]"), xMwSt, 100, oben, true, true));
    if (stand) kopf.push_back(Label(QStringLiteral("Stand"), xStand, 300, oben, true, true));
    kopf.push_back(Linie(oben + kZeile + 5));
}

// Tag (or the date), receipt number and suffix, text, receipt, payment,
// tax rate.
std::vector<Element> Detail(const char* erstesFeld, int64_t breite) {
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
    Element seite = Feld(ElementKind::PageNumber, QStringLiteral("Seite: "), "", 1500, 400, false, true, 15);
    Element datum = Feld(ElementKind::Date, QStringLiteral("gedruckt am: "), "", 0, 600, false, false, 15);
    return Streifen(BandKind::PageFooter, 70, {Linie(5), seite, datum});
}

QString Fest(Currency betrag) {
    return ui::ToQt(rtl::RoundCurrency(betrag, 2).Format(2));
}

// A non-negative amount is a receipt, a negative one a payment shown
// without its sign.
void Betrag(Band& band, Currency betrag) {
    const bool einnahme = betrag >= Currency();
    band.elements[dEin].text = einnahme ? Fest(betrag) : QString();
    band.elements[dAus].text = einnahme ? QString() : Fest(-betrag);
}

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

    const QString monatsname = monat >= 1 && monat <= 12 ? QString::fromUtf8(kMonate[monat - 1]) : QString();
    Element firma = Label(ui::ToQt("Mandant: " + mandant), 1000, 900, 0, false, true);
    Element vom = Label(monatsname + QStringLiteral(" - ") + QString::number(jahr), 0, 900, 80, true);
    Element anfangText = Label(ui::ToQt(anfang), 1220, 340, 140, true, true);
    std::vector<Element> kopf = {Titel("Kassenbuch", 0), firma, vom,
                                 Label(QStringLiteral("Anfangsbestand:"), 900, 300, 140), anfangText};
    Spaltentitel(kopf, 210, true);

    std::vector<Element> detail = Detail("Tag", 100);
    Element best = Label({}, xStand, 300, 0, false, true);
    detail.push_back(best);

    Element endeText = Label(ui::ToQt(ende), 1220, 340, 15, true, true);
    Bands = {Streifen(BandKind::PageHeader, 280, std::move(kopf)), Streifen(BandKind::Detail, kZeile, std::move(detail)),
             Streifen(BandKind::Summary, 70,
                      {Linie(5), Label(QStringLiteral("Endbestand:"), 900, 300, 15, true), endeText}),
             Fusszeile()};
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    DataSet = &Monat;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    AfterRun = [this] { Monat.Close(); };
}

void TFKassendruck::QuickRep1BeforePrint() {
    shell::SqlSetzen(Monat,
                     "SELECT * FROM Kasse WHERE ($Jahr = :Jahr) AND ($Monat = :Monat) ORDER BY $Jahr, $Monat, $Tag, "
                     "BelegNr, BelegNrZusatz");
    Monat.Params().ParamByName("Jahr")->SetAsInteger(jahr_);
    Monat.Params().ParamByName("Monat")->SetAsInteger(monat_);
    Monat.Open();
    if (!Currency::TryParse(anfang_, bestand_)) bestand_ = Currency();
    grau_ = false;
}

bool TFKassendruck::DetailBand1BeforePrint(Band& band) {
    grau_ = !grau_;
    band.color = grau_ ? kGrau : QColor(Qt::white);
    const Currency betrag = GeldFeld(Monat, "Betrag");
    bestand_ += betrag;
    Betrag(band, betrag);
    band.elements.back().text = Fest(bestand_);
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
    std::vector<Element> kopfElemente = {Titel("Kassenumsatz", 0), firma};
    Spaltentitel(kopfElemente, 150, false);

    std::vector<Element> detail = Detail("", 190);
    detail[0].kind = ElementKind::Label;

    Element ein = Label({}, xEin - 100, 300, 15, true, true);
    Element aus = Label({}, xAus, 200, 15, true, true);
    Element ges = Label({}, xStand, 300, 15, true, true);
    Bands = {Streifen(BandKind::PageHeader, 220, std::move(kopfElemente)),
             Streifen(BandKind::Detail, kZeile, std::move(detail)),
             Streifen(BandKind::Summary, 70,
                      {Linie(5), Label(QStringLiteral("Gesamt:"), xText, 300, 15, true), ein, aus, ges}),
             Fusszeile()};
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
    DataSet = &KassenumsSQL;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    AfterRun = [this] { KassenumsSQL.Close(); };
}

void TFKassenumsatz::QuickRep1BeforePrint() {
    shell::SqlSetzen(KassenumsSQL,
                     "select * from Kasse as k where (k.Jahr > 0) and (k.Jahr = :Jahr) and (k.Monat between :Von "
                     "and :Bis) order by k.Jahr,k.Monat,k.Tag,k.BelegNr,k.BelegNrZusatz");
    KassenumsSQL.Params().ParamByName("Jahr")->SetAsInteger(jahr_);
    KassenumsSQL.Params().ParamByName("Von")->SetAsInteger(von_);
    KassenumsSQL.Params().ParamByName("Bis")->SetAsInteger(bis_);
    KassenumsSQL.Open();
    einnahmen_ = ausgaben_ = Currency();
    if (!Currency::TryParse(faktorText_, faktor_)) faktor_ = Currency::FromInt(1);
    grau_ = false;
}

bool TFKassenumsatz::DetailBand1BeforePrint(Band& band) {
    const QString text = ui::ToQt(KassenumsSQL.FieldByName("Buchungstext")->AsString()).toUpper();
    if (!privat_ && (text == QStringLiteral("PRIVATEINLAGE") || text == QStringLiteral("PRIVATENTNAHME"))) {
        return false;
    }
    grau_ = !grau_;
    band.color = grau_ ? kGrau : QColor(Qt::white);
    auto zwei = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    band.elements[0].text = zwei(KassenumsSQL.FieldByName("Tag")->AsInteger()) + QLatin1Char('.') +
                            zwei(KassenumsSQL.FieldByName("Monat")->AsInteger()) + QLatin1Char('.') +
                            QString::number(KassenumsSQL.FieldByName("Jahr")->AsInteger());
    const Currency betrag = GeldFeld(KassenumsSQL, "Betrag");
    Betrag(band, betrag);
    if (betrag >= Currency()) {
        einnahmen_ += betrag;
    } else if (text.left(13) == QStringLiteral("TELEFONKOSTEN")) {
        ausgaben_ += (-betrag) * faktor_;
    } else {
        ausgaben_ -= betrag;
    }
    return true;
}

bool TFKassenumsatz::SummaryBand1BeforePrint(Band& band) {
    band.elements[2].text = Fest(einnahmen_);
    band.elements[3].text = Fest(ausgaben_);
    band.elements[4].text = Fest(einnahmen_ - ausgaben_);
    return true;
}

}  // namespace accounting
