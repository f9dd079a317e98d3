/*
 * Lays out two list reports and supplies what their rows cannot show directly from the fields. The
 * constructors build the bands and attach the handlers. In the journal the run handler clears the
 * totals, the detail handler signs, colours and adds each row, and the summary handler prints the
 * sums. The chart of accounts needs no row handler: its query is opened before the run and closed
 * after it.
 */
#include "app/accounting/buchungs_berichte.h"

#include "app/shell/clock.h"
#include "platform/db/field.h"
#include "platform/report/list_bands.h"

namespace accounting {

using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;
using rtl::Currency;

namespace {

using report::Cell;
using report::FieldCell;
using report::MakeBand;
using report::RuleAt;
using report::TextCell;

constexpr int64_t kZeile = report::kListLine;

// Journal columns (0.1 mm from the left margin).
constexpr int64_t xVorgang = 0, xGebucht = 170, xText = 370, xArt = 1370, xBetrag = 1440, xSkonto = 1690;
// Neighbouring columns keep 10 units apart: the text is 1370 - 370 - 10 = 990 wide, the amount
// ends at 1440 + 240 = 1680 before 1690, and the discount ends at 1690 + 210 = 1900.
constexpr int64_t bText = xArt - xText - 10, bBetrag = 240, bSkonto = 210;

// Journal detail elements the before-print event fills, by index.
enum : size_t { dArt = 3, dBrutto = 4, dOffen = 5 };

// A NULL amount counts as zero, so a row without discount neither fails nor changes the total.
Currency Geld(db::TDataSet& ds, const char* feld) {
    db::TField* f = ds.FieldByName(feld);
    return f->IsNull() ? Currency() : Currency::FromDouble(f->AsFloat());
}

}  // namespace

// ---- Booking journal ----------------------------------------------------------

TFBuchungsjurnal::TFBuchungsjurnal() {
    Title = QStringLiteral("Jurnal");
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    Today = [] { return shell::Today(); };

    const int64_t spalten = 130;
    std::vector<Element> kopf = {report::Heading(QStringLiteral("Buchungsjournal"), 0, 900),
                                 Cell(ElementKind::Date, QStringLiteral("vom: "), {}, 0, 600, 75),
                                 TextCell(QStringLiteral("Vorgang"), xVorgang, 160, spalten, true),
                                 TextCell(QStringLiteral("Gebucht"), xGebucht, 190, spalten, true),
                                 TextCell(QStringLiteral("Buchungstext"), xText, bText, spalten, true),
                                 TextCell(QStringLiteral("Betrag"), xBetrag, bBetrag, spalten, true, true),
                                 TextCell(QStringLiteral("Skonto"), xSkonto, bSkonto, spalten, true, true),
                                 RuleAt(spalten + kZeile + 5)};

    Element gebucht = FieldCell("Datum", xGebucht, 190);
    gebucht.format = "dd.mm.yyyy";
    // The order matters: DetailBand1BeforePrint reaches Buchungsart, amount and discount as
    // elements 3, 4 and 5. The last two are empty texts instead of field cells because their sign
    // is only known per row.
    std::vector<Element> detail = {FieldCell("Rechnungsnummer", xVorgang, 160), gebucht,
                                   FieldCell("Buchungstext", xText, bText), FieldCell("Buchungsart", xArt, 60),
                                   TextCell({}, xBetrag, bBetrag, 0, false, true),
                                   TextCell({}, xSkonto, bSkonto, 0, false, true)};

    Element legende = TextCell(QString::fromUtf8("EM=Erlösminderung, EE=Erlöserhöhung, ZA=Zahlungsausgang, "
                                                 "ZE=Zahlungseingang"),
                               0, 1500, 15);
    legende.font.pointSize = 8;

    // In the summary the rule is element 0 and the sums are 1 and 2, as SummaryBand1BeforePrint
    // expects. The amount sum starts 60 further left and is 60 wider, which gives a large total
    // more room and still ends at 1680, under its column.
    Bands = {MakeBand(BandKind::PageHeader, spalten + kZeile + 20, std::move(kopf)),
             MakeBand(BandKind::Detail, kZeile, std::move(detail)),
             MakeBand(BandKind::Summary, 70,
                      {RuleAt(5), TextCell({}, xBetrag - 60, bBetrag + 60, 15, true, true),
                       TextCell({}, xSkonto, bSkonto, 15, true, true)}),
             MakeBand(BandKind::PageFooter, 70, {RuleAt(5), legende, report::PageNumberAt(15)})};
    // The handlers can be attached only now, since FindBand looks in the Bands just assigned.
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
    BeforeRun = [this] { QuickRep1BeforePrint(); };
}

void TFBuchungsjurnal::QuickRep1BeforePrint() {
    // Cleared at the start of each run, otherwise printing the same report object twice would add
    // the second run to the first totals.
    gesBrutto_ = gesOffen_ = Currency();
    grau_ = false;
}

bool TFBuchungsjurnal::DetailBand1BeforePrint(Band& band) {
    report::ShadeRow(band, grau_);
    const rtl::AnsiString art = DataSet->FieldByName("Buchungsart")->AsString();
    Currency brutto = Geld(*DataSet, "BetragBrutto");
    Currency skonto = Geld(*DataSet, "BetragSkonto");
    // A "ZA" row of 100.00 with 2.00 discount prints as -100.00 and -2.00 in red and lowers both
    // totals by that much. A type other than "EM" and "ZA" keeps its stored sign and is black.
    const bool ausgang = art == "EM" || art == "ZA";
    if (ausgang) {
        brutto = -brutto;
        skonto = -skonto;
    }
    const QColor farbe = ausgang ? QColor(Qt::red) : QColor(Qt::black);
    // The band's elements are used again for the next row, so the colour is set for black rows
    // too; otherwise the red of an earlier row would stay.
    for (size_t i : {size_t{dArt}, size_t{dBrutto}, size_t{dOffen}}) band.elements[i].font.color = farbe;
    band.elements[dBrutto].text = report::Amount2(brutto);
    band.elements[dOffen].text = report::Amount2(skonto);
    // Added after the sign change, so the totals match the figures printed.
    gesBrutto_ += brutto;
    gesOffen_ += skonto;
    return true;
}

bool TFBuchungsjurnal::SummaryBand1BeforePrint(Band& band) {
    band.elements[1].text = report::Amount2(gesBrutto_);
    band.elements[2].text = report::Amount2(gesOffen_);
    return true;
}

// ---- Chart of accounts --------------------------------------------------------

TFKontendruck::TFKontendruck(dac::TZadDatabase& db) {
    QuickRep1Query.SetDatabaseName(db.DatabaseName());
    Title = QStringLiteral("Sachkontenstamm");
    Today = [] { return shell::Today(); };
    constexpr int64_t oben = 100;
    std::vector<Element> titel = {report::Heading(QStringLiteral("Sachkontenstamm"), 0, 900),
                                  TextCell(QStringLiteral("Nummer"), 0, 200, oben, true),
                                  TextCell(QStringLiteral("Bezeichnung"), 250, 900, oben, true),
                                  TextCell(QStringLiteral("Kontoart"), 1200, 300, oben, true),
                                  TextCell(QStringLiteral("Steuercode"), 1600, 300, oben, true, true),
                                  RuleAt(oben + kZeile + 5)};
    std::vector<Element> detail = {FieldCell("Nummer", 0, 200), FieldCell("Bezeichnung", 250, 900),
                                   FieldCell("Kontoart", 1200, 300), FieldCell("Steuercode", 1600, 300, 0, true)};
    Bands = {MakeBand(BandKind::Title, oben + kZeile + 20, std::move(titel)),
             MakeBand(BandKind::Detail, kZeile, std::move(detail))};
    DataSet = &QuickRep1Query;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    AfterRun = [this] { QuickRep1AfterPreview(); };
}

void TFKontendruck::QuickRep1BeforePrint() {
    // Closing first lets the statement be replaced and makes a repeated run read the accounts as
    // they are then.
    QuickRep1Query.Close();
    QuickRep1Query.SQL().Clear();
    QuickRep1Query.SQL().Add("SELECT * FROM Konten ORDER BY Nummer");
    QuickRep1Query.Open();
}

}  // namespace accounting
