/*
 * Lays out the customer turnover list and fills in what changes from run to run. The constructor
 * builds the title, column header, detail and summary bands once; Setzen then supplies the
 * dataset, the two period texts and the two totals, and must come before Print or Preview. For
 * each row DetailBand1BeforePrint sets the shading and the date of the last sale, while the other
 * cells are bound to dataset fields.
 */
#include "app/accounting/umsatz_bericht.h"

#include "app/shell/clock.h"
#include "platform/db/field.h"
#include "platform/report/list_bands.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/qt_text.h"

namespace accounting {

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

// Columns (0.1 mm from the left margin).
constexpr int64_t xNr = 0, xKurz = 220, xLetzt = 1000, xUmsatz1 = 1250, xUmsatz2 = 1600, bUmsatz = 300;

// Elements set per run, by index.
enum : size_t { tVonBis = 2, tVonBisVj = 4 };
// These constants are zero-based positions in the element lists built by the constructor.
// Inserting or moving an element there means changing them too, or Setzen and
// DetailBand1BeforePrint would write into the wrong cell.
enum : size_t { dLetzt = 2 };
enum : size_t { sSumme1 = 2, sSumme2 = 3 };

}  // namespace

TFormUmsatz::TFormUmsatz() {
    Title = QStringLiteral("Kundenumsatzliste");
    // Kept as a function, so the date is asked for when needed and not fixed when the form is
    // created.
    Today = [] { return shell::Today(); };

    // The two cells with empty text, at positions 2 and 4, receive the periods in Setzen.
    std::vector<Element> kopf = {
        report::Heading(QStringLiteral("Kundenumsatzliste"), 0, 900),
        TextCell(QStringLiteral("Zeitraum 1:"), 0, 250, 90),
        TextCell({}, 260, 700, 90, true),
        TextCell(QStringLiteral("Zeitraum 2:"), 0, 250, 140),
        TextCell({}, 260, 700, 140, true),
        Cell(ElementKind::Date, QStringLiteral("Datum : "), {}, 1400, 500, 0, false, true),
        report::PageNumberAt(50)};
    // Headings use the same x positions and widths as the detail cells below them. The last column
    // ends at 1600 + 300 = 1900, as does the date cell of the title.
    std::vector<Element> spalten = {TextCell(QStringLiteral("Kunden-Nr."), xNr, 200, 5, true),
                                    TextCell(QStringLiteral("Kurzbezeichnung"), xKurz, 760, 5, true),
                                    TextCell(QStringLiteral("letzter Verkauf"), xLetzt, 240, 5, true),
                                    TextCell(QStringLiteral("Umsatz 1"), xUmsatz1, bUmsatz, 5, true, true),
                                    TextCell(QStringLiteral("Umsatz 2"), xUmsatz2, bUmsatz, 5, true, true),
                                    RuleAt(kZeile + 10)};
    Element umsatz1 = FieldCell("Umsatz", xUmsatz1, bUmsatz, 0, true);
    Element umsatz2 = FieldCell("UmsatzVj", xUmsatz2, bUmsatz, 0, true);
    umsatz1.format = umsatz2.format = "#,##0.00";
    // The third cell has no field: its text is set row by row, so that a missing date can print as
    // blank.
    std::vector<Element> detail = {FieldCell("Kundennummer", xNr, 200), FieldCell("KurzBez", xKurz, 760),
                                   TextCell({}, xLetzt, 240), umsatz1, umsatz2};
    // The first total starts 100 further left and is 100 wider than its column. Its right edge
    // stays at 1150 + 400 = 1550, in line with the column's 1250 + 300, and a long sum has more
    // room.
    std::vector<Element> summe = {RuleAt(5), TextCell(QStringLiteral("Gesamtumsatz:"), xKurz, 500, 15, true),
                                  TextCell({}, xUmsatz1 - 100, bUmsatz + 100, 15, true, true),
                                  TextCell({}, xUmsatz2, bUmsatz, 15, true, true)};
    Bands = {MakeBand(BandKind::Title, 200, std::move(kopf)),
             MakeBand(BandKind::ColumnHeader, kZeile + 20, std::move(spalten)),
             MakeBand(BandKind::Detail, kZeile, std::move(detail)), MakeBand(BandKind::Summary, 70, std::move(summe))};
    // FindBand can find the detail band only once Bands is filled. The callbacks hold this, so the
    // object must stay where it was built.
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    // Starts each run with the same shading, whatever row the last one ended on.
    BeforeRun = [this] { grau_ = false; };
}

// Only a pointer to the dataset is kept, so it must remain open until the report has run. The
// texts and totals are copied into the bands.
void TFormUmsatz::Setzen(db::TDataSet& kundenumsatz, const rtl::AnsiString& kopf1, const rtl::AnsiString& kopf2,
                         rtl::Currency summe1, rtl::Currency summe2) {
    DataSet = &kundenumsatz;
    Band& titel = *FindBand(BandKind::Title);
    titel.elements[tVonBis].text = ui::ToQt(kopf1);
    titel.elements[tVonBisVj].text = ui::ToQt(kopf2);
    Band& summe = *FindBand(BandKind::Summary);
    summe.elements[sSumme1].text = report::Amount2(summe1);
    summe.elements[sSumme2].text = report::Amount2(summe2);
}

bool TFormUmsatz::DetailBand1BeforePrint(Band& band) {
    report::ShadeRow(band, grau_);
    // A TDateTime counts days from 30.12.1899, which makes 2 the first day of 1900; an empty date
    // read as 0 therefore prints as blank.
    const rtl::TDateTime letzt = DataSet->FieldByName("LetztVerkauf")->AsDateTime();
    // Before 01.01.1900: no sale.
    band.elements[dLetzt].text = letzt < 2 ? QString() : ui::ToQt(rtl::FormatDateTime("dd.mm.yyyy", letzt));
    return true;
}

}  // namespace accounting
