/*
 * Builds the open-item list as a banded report and fills it while it runs. The constructor lays
 * out the bands and hooks up the handlers: the query is opened and the totals are zeroed before
 * the run, the detail handler computes the due date and adds the row's signed amounts to the
 * totals, the summary handler prints them, and the query is closed afterwards. The totals exist
 * only as a by-product of the detail rows, so they are complete only once the last row has passed.
 */
#include "app/accounting/op_listen.h"

#include <cmath>

#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/report/list_bands.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/qt_text.h"

namespace accounting {

using namespace rtl::literals;
using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;

namespace {

using report::Cell;
using report::FieldCell;
using report::MakeBand;
using report::RuleAt;
using report::TextCell;

constexpr int64_t kZeile = report::kListLine;
const QColor kGruen(0x00, 0x80, 0x00);

// Detail elements the before-print event fills, by index.
enum : size_t { dFaellig = 4, dArt = 5, dBrutto = 6, dOffen = 7 };

Element Kopf(const char* utf8, int64_t links, int64_t breite, bool rechts = false) {
    return TextCell(QString::fromUtf8(utf8), links, breite, 90, true, rechts);
}

}  // namespace

TOPListe::TOPListe(dac::TZadDatabase& db, const rtl::AnsiString& sortierWahl, rtl::TDateTime heute, bool kunden)
    : sortierWahl_(sortierWahl), heute_(heute), kunden_(kunden), gutschrift_(kunden ? 'G' : 'T') {
    OPAbfrage.SetDatabaseName(db.DatabaseName());
    Title = QStringLiteral("Offene Posten");
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    Today = [heute] { return heute; };

    Element titel = report::Heading(QStringLiteral("Offene Posten "), 0, 800);
    Element datum = Cell(ElementKind::Date, QStringLiteral("vom: "), {}, 1300, 600, 0, false, true);
    std::vector<Element> kopf = {titel,
                                 datum,
                                 Kopf("Rechnung", 0, 170),
                                 Kopf("vom", 180, 190),
                                 Kopf("Kd.-Nr.", 380, 125),
                                 Kopf("Kurzbezeichnung", 515, 390),
                                 Kopf("Rechnungssumme", 970, 330, true),
                                 Kopf("Offen", 1310, 200, true),
                                 Kopf("fällig", 1530, 190)};
    if (kunden_) kopf.push_back(Kopf("Auftrag", 1730, 170));
    kopf.push_back(RuleAt(140));

    // The order here is a contract with the d... indexes: four data fields first, then due date,
    // kind, gross and open amount at 4 to 7. The positions on paper are independent of it; the
    // kind at 910 prints between the short name and the gross amount.
    std::vector<Element> detail = {FieldCell("Nummer", 0, 170),
                                   FieldCell("Datum", 180, 190),
                                   FieldCell("Kundennummer", 380, 125),
                                   FieldCell("Kurzbez", 515, 390),
                                   TextCell({}, 1530, 190),
                                   TextCell({}, 910, 50),
                                   TextCell({}, 970, 330, 0, false, true),
                                   TextCell({}, 1310, 200, 0, false, true)};
    detail[1].format = "dd.mm.yyyy";
    // Appended last, so that the indexes 4 to 7 hold for both lists.
    if (kunden_) detail.push_back(FieldCell("Auftragsnummer", 1730, 170));

    Element seite = report::PageNumberAt(15);
    Element brutto = TextCell({}, 970, 330, 15, true, true);
    Element offen = TextCell({}, 1310, 200, 15, true, true);

    // SummaryBand1BeforePrint addresses the summary elements by position: 0 is the rule, 1 the
    // gross total, 2 the open total.
    Bands = {MakeBand(BandKind::PageHeader, 160, std::move(kopf)), MakeBand(BandKind::Detail, kZeile, std::move(detail)),
             MakeBand(BandKind::Summary, 70, {RuleAt(5), brutto, offen}),
             MakeBand(BandKind::PageFooter, 70, {RuleAt(5), seite})};
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
    DataSet = &OPAbfrage;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    AfterRun = [this] { QuickRep1AfterPrint(); };
}

void TOPListe::QuickRep1BeforePrint() {
    // The threshold leaves out settled items, even with a tiny remainder, and overpaid ones whose
    // Offen is negative; an item with 0.01 open is still listed.
    const rtl::AnsiString arten = kunden_ ? "(Nummer > 0)and(Offen > 0.001)and((DokArt='R')or(DokArt='G'))"
                                          : "(Offen > 0.001)and((DokArt='S')or(DokArt='T'))";
    // Any choice other than "Datum" sorts by number. Nummer as second key gives documents of the
    // same day a fixed order.
    const rtl::AnsiString ordnung = sortierWahl_ == "Datum" ? " order by Datum,Nummer;" : " order by Nummer;";
    OPAbfrage.Close();
    shell::SqlSetzen(OPAbfrage, "select * from Dokumente where " + arten + ordnung);
    OPAbfrage.Open();
    // Without this reset a second run of the same object would add its rows to the totals of the
    // first.
    summeBrutto_ = summeOffen_ = rtl::Currency();
    grau_ = false;
}

bool TOPListe::DetailBand1BeforePrint(Band& band) {
    report::ShadeRow(band, grau_);
    // The floor drops a time of day from the document date: day 45000.6 with 14 days net falls due
    // on 45014. On that day the date is still black, from 45015 on it is red. This relies on
    // heute_ being a whole day.
    const rtl::TDateTime faellig =
        std::floor(OPAbfrage.FieldByName("Datum")->AsDateTime()) + OPAbfrage.FieldByName("NettoTage")->AsInteger();
    Element& f = band.elements[dFaellig];
    f.text = ui::ToQt(rtl::FormatDateTime("dd.mm.yyyy", faellig));
    f.font.color = heute_ > faellig ? QColor(Qt::red) : QColor(Qt::black);

    const rtl::AnsiString art = OPAbfrage.FieldByName("DokArt")->AsString();
    // The length is tested first because an empty DokArt has no character to index.
    const bool gutschrift = art.size() == 1 && art[0] == gutschrift_;
    rtl::Currency brutto = rtl::Currency::FromDouble(OPAbfrage.FieldByName("GesBrutto")->AsFloat());
    rtl::Currency offen = rtl::Currency::FromDouble(OPAbfrage.FieldByName("Offen")->AsFloat());
    // Negated before adding, so credit notes reduce both totals: an invoice with 119.00 open and a
    // credit note with 19.00 open give 100.00.
    if (gutschrift) {
        brutto = -brutto;
        offen = -offen;
    }
    summeBrutto_ += brutto;
    summeOffen_ += offen;
    const QColor farbe = gutschrift ? kGruen : QColor(Qt::black);
    band.elements[dArt].text = ui::ToQt(art);
    band.elements[dBrutto].text = report::Amount2(brutto);
    band.elements[dOffen].text = report::Amount2(offen);
    for (size_t i : {dArt, dBrutto, dOffen}) band.elements[i].font.color = farbe;
    return true;
}

bool TOPListe::SummaryBand1BeforePrint(Band& band) {
    band.elements[1].text = report::Amount2(summeBrutto_);
    band.elements[2].text = report::Amount2(summeOffen_);
    return true;
}

void TOPListe::QuickRep1AfterPrint() {
    // Only the query is closed; the totals stay readable through SummeBrutto and SummeOffen until
    // the next run.
    OPAbfrage.Close();
}

}  // namespace accounting
