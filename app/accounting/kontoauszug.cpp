/*
 * Builds two kinds of list report about a business partner. A statement lays out named, empty
 * labels in its constructor; before a run it fills the partner's address, and each detail row then
 * computes its due date and open amount and adds to the sum that the summary prints. The variant
 * with payments slips a child band under each item, tied to it by the number which the detail hook
 * stores. The history differs in owning its query, opening it before the run and closing it
 * afterwards.
 */
#include "app/accounting/kontoauszug.h"

#include <QStringList>

#include <cmath>
#include <iterator>

#include "app/shell/clock.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/report/list_bands.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/qt_text.h"

namespace accounting {

using namespace rtl::literals;
using report::Band;
using report::BandKind;
using report::Element;
using report::FieldCell;
using report::kListLine;
using report::MakeBand;
using report::TextCell;

namespace {

QString Qt(const AnsiString& text) { return ui::ToQt(text); }

QString DatumText(rtl::TDateTime tag) { return Qt(rtl::FormatDateTime("dd.mm.yyyy", tag)); }

// A null field counts as zero, so an item without an amount prints 0.00 and leaves the sum as it
// is.
Currency Geld(db::TDataSet& ds, const char* feld) {
    db::TField* f = ds.FieldByName(feld);
    return f->IsNull() ? Currency() : Currency::FromDouble(f->AsFloat());
}

// Columns of the statement.
struct Spalte {
    const char* titel;
    int64_t links, breite;
    bool rechts;
};
// The detail cells in the constructor repeat these positions and widths as plain numbers; a column
// moved here must be moved there too, or the titles no longer stand above their values.
const Spalte kSpalten[] = {{"Nummer", 0, 200, false},        {"Datum", 210, 200, false},  {"Bruttosumme", 420, 300, true},
                           {"Fällig", 760, 200, false},      {"Offen", 970, 300, true},   {"Art", 1310, 100, false},
                           {"Mahnstufe", 1420, 250, true}};
// Top of the column titles inside the title band. The band is 60 higher than this, 620 in all, to
// take the titles and the rule below them.
constexpr int64_t kKopfTitel = 560;

}  // namespace

// ---- Statements --------------------------------------------------------------------

TKontoauszugBericht::TKontoauszugBericht(db::TDataSet& posten, db::TDataSet& partner, const AnsiString& absender,
                                         const char* nummerText)
    : posten_(posten), partner_(partner) {
    Title = QStringLiteral("Mahnung");
    PageHeaderOnFirstPage = false;
    Today = [] { return shell::Today(); };
    // The bands must stand before the Neu calls, each of which names the band its element goes
    // into.
    Bands = {MakeBand(BandKind::Title, kKopfTitel + 60, {}), MakeBand(BandKind::Detail, kListLine, {}),
             MakeBand(BandKind::Summary, 80, {})};

    // Elements with a name are looked up again through Label when their text is set; those without
    // one are fixed texts, rules or plain field cells.
    Neu(BandKind::Title, "QRAbsender", TextCell(Qt(absender), 0, 1200, 0)).font.pointSize = 8;
    const char* adresse[] = {"QRName1", "QRName2", "QRASP", "QRStrasse", "QROrt"};
    for (int i = 0; i < 5; ++i) Neu(BandKind::Title, adresse[i], TextCell({}, 0, 1000, 100 + i * kListLine));
    Element kopf = report::Heading(QStringLiteral("Kontoauszug"), 1200, 700, 100);
    Neu(BandKind::Title, "KopfTyp", kopf);
    Neu(BandKind::Title, {}, TextCell(QString::fromUtf8(nummerText), 1200, 250, 200));
    Neu(BandKind::Title, "QRNummer", TextCell({}, 1450, 450, 200, false, true));
    Neu(BandKind::Title, {}, TextCell(QStringLiteral("Datum"), 1200, 250, 245));
    Neu(BandKind::Title, "QRDatum", TextCell({}, 1450, 450, 245, false, true));
    for (const Spalte& s : kSpalten)
        Neu(BandKind::Title, {}, TextCell(QString::fromUtf8(s.titel), s.links, s.breite, kKopfTitel, true, s.rechts));
    Neu(BandKind::Title, {}, report::RuleAt(kKopfTitel + kListLine + 5));

    Element datum = FieldCell("Datum", 210, 200);
    datum.format = "dd.mm.yyyy";
    Element brutto = FieldCell("GesBrutto", 420, 300, 0, true);
    brutto.format = "0.00";
    Neu(BandKind::Detail, {}, FieldCell("Nummer", 0, 200));
    Neu(BandKind::Detail, {}, datum);
    Neu(BandKind::Detail, {}, brutto);
    // The due date and the open amount are labels and not field cells, because
    // DetailBand1BeforePrint computes them row by row.
    Neu(BandKind::Detail, "QRFaellig", TextCell({}, 760, 200));
    Neu(BandKind::Detail, "QRDBText5", TextCell({}, 970, 300, 0, false, true));
    Neu(BandKind::Detail, {}, FieldCell("DokArt", 1310, 100));
    Neu(BandKind::Detail, {}, FieldCell("Mahnstufe", 1420, 250, 0, true));

    Neu(BandKind::Summary, {}, report::RuleAt(5));
    Neu(BandKind::Summary, {}, TextCell(QStringLiteral("Gesamt offen:"), 600, 300, 20, true));
    Neu(BandKind::Summary, "QRSumme", TextCell({}, 970, 300, 20, true, true));
    Neu(BandKind::Summary, {}, TextCell(QStringLiteral("EUR"), 1310, 100, 20, true));

    DataSet = &posten;
    // The hooks capture this, so a report must stay at the address where it was constructed.
    BeforeRun = [this] { QAuszugBeforePrint(); };
    FindBand(BandKind::Detail)->BeforePrint = [this](Band& b) { return DetailBand1BeforePrint(b); };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
}

void TKontoauszugBericht::QAuszugBeforePrint() {
    // Starts each run at zero; otherwise a second run of the same report would add to the sum of
    // the first.
    Summe = Currency();
    const auto text = [this](const char* feld) { return Qt(partner_.FieldByName(feld)->AsString()); };
    Label("QRName1").text = text("Name1");
    Label("QRName2").text = text("Name2");
    Label("QRASP").text = text("ASP");
    Label("QRStrasse").text = text("Strasse");
    Label("QROrt").text = text("PLZ") + QLatin1Char(' ') + text("Ort");
    Label("QRNummer").text = text("Nummer");
    Label("KopfTyp").text = QStringLiteral("Kontoauszug");
    Label("QRDatum").text = DatumText(shell::Today());
}

bool TKontoauszugBericht::DetailBand1BeforePrint(Band&) {
    // The whole part of a TDateTime is the day and the fraction the time. floor drops the time
    // before the days of the term are added: the 10th at 14:30 with 14 days falls due on the 24th.
    const rtl::TDateTime faellig =
        std::floor(posten_.FieldByName("Datum")->AsDateTime()) + posten_.FieldByName("NettoTage")->AsInteger();
    Label("QRFaellig").text = DatumText(faellig);
    // The open amount as printed; a credit note lowers what is owed.
    const Currency offen = rtl::RoundCurrency(Geld(posten_, "Offen"), 2);
    Label("QRDBText5").text = Qt(offen.Format(2));
    const AnsiString art = posten_.FieldByName("DokArt")->AsString();
    // The kind may be empty, hence the test before its first character is read. The row prints the
    // amount with its own sign and only the sum turns it round: an invoice of 100.00 and a credit
    // note of 30.00 give 70.00.
    const bool gutschrift = !art.empty() && (art[0] == 'G' || art[0] == 'T');
    Summe += gutschrift ? -offen : offen;
    return true;
}

// Relies on the summary band being printed after the last detail row, when Summe is complete.
bool TKontoauszugBericht::SummaryBand1BeforePrint(Band&) {
    Label("QRSumme").text = report::Amount2(Summe);
    return true;
}

TFKontoauszug::TFKontoauszug(db::TDataSet& posten, db::TDataSet& kunde, const AnsiString& absender)
    : TKontoauszugBericht(posten, kunde, absender, "Kd.Nr.") {}

TFKontoauszugLief::TFKontoauszugLief(db::TDataSet& posten, db::TDataSet& lieferant, const AnsiString& absender)
    : TKontoauszugBericht(posten, lieferant, absender, "Lief.Nr.") {}

// The payments are kept as a reference, so the caller's vector must outlive the report.
TFKontoauszugBuch::TFKontoauszugBuch(db::TDataSet& posten, db::TDataSet& kunde, const AnsiString& absender,
                                     const std::vector<masterdata::TBuchungen>& buchungen)
    : TKontoauszugBericht(posten, kunde, absender, "Kd.Nr."), buchungen_(buchungen) {
    Label("KopfTyp").text = QStringLiteral("Kontoauszug mit Teilzahlungen");
    // Position 2 lies between detail and summary. The insertion can move the bands in memory, so
    // pointers from FindBand are fetched only after it.
    Bands.insert(Bands.begin() + 2, MakeBand(BandKind::Child, kListLine, {}));
    Neu(BandKind::Child, "QRMemo1", TextCell({}, 210, 1400));
    Band& detail = *FindBand(BandKind::Detail);
    // Replaces the base class's hook to note the item's number first; the child band that follows
    // picks its payments by it.
    detail.BeforePrint = [this](Band& b) {
        nummer_ = posten_.FieldByName("Nummer")->AsInteger();
        return DetailBand1BeforePrint(b);
    };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
    FindBand(BandKind::Child)->BeforePrint = [this](Band& b) { return ChildBand1BeforePrint(b); };
}

bool TFKontoauszugBuch::ChildBand1BeforePrint(Band& band) {
    QStringList zeilen;
    for (const masterdata::TBuchungen& b : buchungen_) {
        // The whole list is searched for each item, so the payments need no sorting; those of one
        // item print in the order of the vector.
        if (b.Nummer != nummer_) continue;
        zeilen << DatumText(b.Datum) + QStringLiteral(" - ") + report::Amount2(b.Brutto) +
                      QString::fromUtf8(" € - ") + Qt(b.Text);
    }
    // An item without payments gets no child band, and so no blank line.
    if (zeilen.isEmpty()) return false;
    Element& memo = band.elements[0];
    memo.text = zeilen.join(QLatin1Char('\n'));
    // Memo and band grow by one list line per payment, so three payments take 3 * kListLine. Both
    // are set anew for each item, as the band is reused.
    memo.height = kListLine * zeilen.size();
    band.height = memo.height;
    return true;
}

// ---- History -----------------------------------------------------------------------

namespace {

const Spalte kHistorie[] = {{"Re.-Nr.", 0, 150, false},  {"Re.-Datum", 160, 180, false},
                            {"Bezeichnung / Langtext", 350, 650, false},
                            {"Menge", 1010, 150, true},  {"ME", 1170, 90, false},
                            {"Preis", 1270, 180, true},  {"Rabatt", 1460, 120, true},
                            {"Gesamt", 1590, 200, true}, {"SC", 1800, 100, true}};
// Runs parallel to kHistorie: entry i is the field printed under title i, so both arrays need the
// same length and order.
const char* const kHistorieFelder[] = {"Nummer", "Datum", "Bezeichnung", "Menge", "ME",
                                       "EPreis", "Rabatt", "GPreis",      "SC"};

// oben is the top of the titles within their band: 160 below the headings of the title band, 0 in
// the page header.
std::vector<Element> Spaltentitel(int64_t oben) {
    std::vector<Element> out;
    for (const Spalte& s : kHistorie)
        out.push_back(TextCell(QString::fromUtf8(s.titel), s.links, s.breite, oben, true, s.rechts));
    out.push_back(report::RuleAt(oben + kListLine + 5));
    return out;
}

}  // namespace

// kunde is only printed in the heading; kundennummer selects the rows.
TFHistorie::TFHistorie(dac::TZadDatabase& db, const AnsiString& kunde, const AnsiString& kundennummer)
    : kundennummer_(kundennummer) {
    Query1.SetDatabaseName(db.DatabaseName());
    Title = QStringLiteral("Historie");
    // The title band already carries the column titles on the first page, so the page header
    // repeats them only from the second page on.
    PageHeaderOnFirstPage = false;
    PageFooterOnLastPage = true;
    Today = [] { return shell::Today(); };

    std::vector<Element> titel = {
        report::Heading(QStringLiteral("Artikel-/Leistungshistorie"), 0, 1100),
        report::Cell(report::ElementKind::Date, QStringLiteral("erstellt am: "), {}, 1200, 700, 0, true, true),
        TextCell(Qt("Kunde: " + kunde), 0, 1900, 90, true)};
    for (const Element& e : Spaltentitel(160)) titel.push_back(e);

    std::vector<Element> detail;
    for (size_t i = 0; i < std::size(kHistorie); ++i) {
        Element e = FieldCell(kHistorieFelder[i], kHistorie[i].links, kHistorie[i].breite, 0, kHistorie[i].rechts);
        // The formats go by column index: 1 is the date, 3 the quantity, 5 to 7 price, discount
        // and total. A column inserted before them shifts these numbers.
        if (i == 1) e.format = "dd.mm.yyyy";
        if (i == 3) e.format = "0.00";
        if (i >= 5 && i <= 7) e.format = "0.00";
        detail.push_back(e);
    }
    Element langtext;
    langtext.kind = report::ElementKind::Memo;
    langtext.field = "Langtext";
    // Starts under the description and ends at 1250, just short of Zusatz at 1270 in the same
    // band.
    langtext.left = 350;
    langtext.width = 900;
    langtext.height = kListLine;
    langtext.font.pointSize = 9;
    Bands = {MakeBand(BandKind::Title, 220, std::move(titel)), MakeBand(BandKind::PageHeader, 60, Spaltentitel(0)),
             MakeBand(BandKind::Detail, kListLine, std::move(detail)),
             MakeBand(BandKind::Child, kListLine, {langtext, FieldCell("Zusatz", 1270, 620)}),
             MakeBand(BandKind::PageFooter, 70, {report::PageNumberAt(15)})};
    DataSet = &Query1;
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    AfterRun = [this] { QuickRep1AfterPreview(); };
    FindBand(BandKind::Child)->BeforePrint = [this](Band& b) { return ChildBand1BeforePrint(b); };
}

void TFHistorie::QuickRep1BeforePrint() {
    Query1.Close();
    // The text must be set before the parameter, which exists only through it. Both tables are
    // limited to kind 'R', since the join goes by number alone and would otherwise also take lines
    // of another kind with the same number.
    shell::SqlSetzen(Query1,
                     "select a.ArtNr, a.Bezeichnung, a.Menge, a.ME, a.Zusatz, d.Nummer, d.Datum, a.EPreis, a.Rabatt, "
                     "a.GPreis, a.SC, a.Langtext from Dokumente d, Positionen a where d.Kundennummer = :Kunde and "
                     "d.Dokart = 'R' and d.Nummer = a.Dokument and a.PosArt = 'MA' and a.DokArt = 'R' "
                     "Order by d.Nummer, a.ArtNr, a.Bezeichnung");
    Query1.Params().ParamByName("Kunde")->SetAsString(kundennummer_);
    Query1.Open();
}

// Zusatz shares this band and is therefore printed only for a line that has a long text.
bool TFHistorie::ChildBand1BeforePrint(Band&) { return !Query1.FieldByName("Langtext")->AsString().empty(); }

// The next run opens the query again and so reads current data.
void TFHistorie::QuickRep1AfterPreview() { Query1.Close(); }

}  // namespace accounting
