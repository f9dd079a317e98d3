/*
 * Turns a period chosen in a dialog into a query over Dokumente, optionally exports the rows as
 * text, and previews or prints them with totals. A button press reopens the query through Auswahl,
 * runs the VorDemBericht hook and then starts the report. The report holds a pointer to the
 * dialog's query, rewinds it and pulls one row per QuickRep1NeedData call, adding it to Summen, so
 * the totals are complete once the rows run out. The export walks the same query to its end, hence
 * the rewind between the two. The derived dialogs pass in their controls through Verbinden and
 * vary the flow through virtual functions.
 */
#include "app/accounting/rebuch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <string>

#include "app/accounting/uebergabe_datei.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/report/list_bands.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"
#include "ui_TFREBuchStart.h"
#include "ui_TFREBuchStartKred.h"

namespace accounting {

using report::Band;
using report::BandKind;
using report::Element;
using report::ElementKind;

namespace {

// The column titles at 215 and the rule at 270 - 8 = 262 have to fit within this height.
constexpr int64_t kKopfHoehe = 270;
// Right edge shared by the rules and the wide texts: the tax line starts at 70 and is 2770 - 70 =
// 2700 wide.
constexpr int64_t kBreite = 2770;

QString Qt(const AnsiString& text) { return ui::ToQt(text); }

// In this format language lower-case "mm" is the month, so 5 March 2024 gives "05.03.2024".
AnsiString DatumText(rtl::TDateTime tag) { return rtl::FormatDateTime("dd.mm.yyyy", tag); }

// A null field counts as a zero amount, so a row without a value for some tax code still fills its
// column in the transfer file.
AnsiString Betrag(db::TDataSet& ds, const std::string& feld) {
    db::TField* f = ds.FieldByName(feld);
    return BetragText(f->IsNull() ? Currency() : Geldwert(f->AsFloat()));
}

// One column of the list: titel is the printed caption, name the key under which QuickRep1NeedData
// finds the row's label. Position and width serve both, which keeps values under their captions.
struct Spalte {
    const char* titel;
    const char* name;
    int64_t links;
    int64_t breite;
    bool rechts;
};

// The names must match the Label() calls in QuickRep1NeedData. Columns must not overlap: "Nummer"
// ends at 55 + 150 = 205, and the next one starts at 230.
const Spalte kSpalten[] = {{"Art", "QRArt", 0, 50, false},
                           {"Nummer", "QRNummer", 55, 150, true},
                           {"RE/GS-Nr.", "QRRech", 230, 300, false},
                           {"Lieferant", "QRKunde", 540, 700, false},
                           {"Datum", "QRDatum", 1250, 170, false},
                           {"Ges. Netto", "QRNetto", 1430, 250, true},
                           {"Ges. Brutto", "QRBrutto", 1690, 250, true},
                           {"bezahlt am", "QRBezahlt", 1960, 200, true}};

// Paid dates up to this moment (01.01.2000 00:00) print empty.
constexpr double kBezahltAb = 36526.0;

}  // namespace

// ---- Report ----------------------------------------------------------------------

TFREBuch::TFREBuch() {
    Title = QStringLiteral("RA-Buch");
    PageHeaderOnFirstPage = true;
    PageFooterOnLastPage = true;
    PageOrientation = report::Orientation::Landscape;
    // Passed as a function, so the date is asked for when the report needs it and comes from the
    // shell's clock, as in the dialogs.
    Today = [] { return shell::Today(); };
    // The bands have to exist before the FindBand and Neu calls below, which refer to them by
    // kind.
    Bands = {report::MakeBand(BandKind::PageHeader, kKopfHoehe, {}), report::MakeBand(BandKind::Detail, report::kListLine, {}),
             report::MakeBand(BandKind::Child, report::kListLine, {}), report::MakeBand(BandKind::Summary, 120, {}),
             report::MakeBand(BandKind::PageFooter, 70, {})};
    FindBand(BandKind::Detail)->color = report::kRowGrey;

    JournalKopf(QStringLiteral("Rechnungseingangsbuch"), kBreite);
    for (const Spalte& s : kSpalten) {
        // The caption gets no name because its text is fixed; the detail label starts empty and is
        // filled by name for the current row.
        Neu(BandKind::PageHeader, {}, JournalText(QString::fromUtf8(s.titel), s.links, 215, s.breite, true, s.rechts));
        Neu(BandKind::Detail, s.name, JournalText({}, s.links, 0, s.breite, false, s.rechts));
    }
    Neu(BandKind::PageHeader, {}, report::RuleAt(kKopfHoehe - 8, kBreite));
    Neu(BandKind::Child, "QRSteuer", JournalText({}, 70, 0, kBreite - 70, false, false, 8));
    Neu(BandKind::Summary, {}, report::RuleAt(5, kBreite));
    Neu(BandKind::Summary, "QRLabelGesamt", JournalText(QStringLiteral("Gesamt:"), 0, 15, 200, true));
    Neu(BandKind::Summary, "QRGesNetto", JournalText({}, 220, 15, kBreite - 220, true));
    Neu(BandKind::Summary, "QRGesBrutto", JournalText({}, 220, 65, kBreite - 220, true));
    JournalFuss(kBreite);

    NeedData = [this] { return QuickRep1NeedData(); };
    BeforeRun = [this] { QuickRep1BeforePrint(); };
    FindBand(BandKind::PageHeader)->BeforePrint = [this](Band& b) { return PageHeaderBand1BeforePrint(b); };
    FindBand(BandKind::Child)->BeforePrint = [this](Band& b) { return ChildBand1BeforePrint(b); };
    FindBand(BandKind::Summary)->BeforePrint = [this](Band& b) { return SummaryBand1BeforePrint(b); };
}

// Clears what the previous run left, since the same report object serves repeated previews and
// prints; without this the totals would add up across runs. The rewind makes the run start at the
// first row wherever the query stood.
void TFREBuch::QuickRep1BeforePrint() {
    Summen.Leeren();
    Steuertext.clear();
    if (Auswahl != nullptr && Auswahl->Active()) Auswahl->First();
}

// Supplies the next row: fills the detail labels, books the row into the sums and moves the query
// on. False ends the list, also when the query is missing or closed.
bool TFREBuch::QuickRep1NeedData() {
    if (Auswahl == nullptr || !Auswahl->Active() || Auswahl->Eof()) return false;
    db::TDataSet& ds = *Auswahl;
    TJournalZeile z = JournalZeileLesen(ds);
    // Negated before the labels and the sums are filled, so both agree: a credit note of 100.00
    // net prints as -100.00 and lowers the total by 100.00.
    if (!z.DokArt.empty() && z.DokArt[0] == 'T') z = z.Negiert();
    Label("QRArt").text = Qt(z.DokArt.substr(0, 1));
    Label("QRNummer").text = QString::number(ds.FieldByName("Nummer")->AsInteger());
    Label("QRRech").text = Qt(ds.FieldByName("KopfFeld1")->AsString());
    Label("QRKunde").text =
        Qt(ds.FieldByName("Kurzbez")->AsString() + " (" + ds.FieldByName("Kundennummer")->AsString() + ")");
    Label("QRDatum").text = Qt(DatumText(ds.FieldByName("Datum")->AsDateTime()));
    Label("QRNetto").text = Qt(BetragText(z.GesNetto));
    Label("QRBrutto").text = Qt(BetragText(z.GesBrutto));
    db::TField* bezahlt = ds.FieldByName("BezahltAm");
    const double am = bezahlt->IsNull() ? 0.0 : bezahlt->AsDateTime();
    // Strictly later than the limit: 01.01.2000 (36526) stays empty, 02.01.2000 (36527) prints. A
    // null date was turned into 0 above and so prints empty as well.
    QString text = am > kBezahltAb ? Qt(DatumText(am)) : QString();
    QRBezahltPrint(text);
    Label("QRBezahlt").text = text;
    // Adding the row also yields its tax line, kept in Steuertext until ChildBand1BeforePrint
    // places it under this row.
    Steuertext = Summen.Hinzufuegen(z);
    // Moves on last, because the fields above are read from the current row.
    ds.Next();
    return true;
}

void TFREBuch::QRBezahltPrint(QString& text) {
    if (text == QStringLiteral("30.12.1899")) text.clear();
}

bool TFREBuch::PageHeaderBand1BeforePrint(Band&) {
    Label("QRLabel2").text.clear();
    return true;
}

// Returns false for a row without tax text, so that no blank line is set beneath it.
bool TFREBuch::ChildBand1BeforePrint(Band&) {
    if (Steuertext.empty()) return false;
    Label("QRSteuer").text = Qt(Steuertext);
    return true;
}

// Reads the sums here and not earlier, as they still grow with each row pulled.
bool TFREBuch::SummaryBand1BeforePrint(Band&) {
    Label("QRGesNetto").text = Qt(Summen.NettoUstText());
    Label("QRGesBrutto").text = Qt(Summen.BruttoText());
    return true;
}

// ---- Transfer file -----------------------------------------------------------------

const std::vector<AnsiString>& REBuchSpalten() {
    // Built once on the first call; the returned reference stays valid for later callers. Six
    // fixed columns plus one net and one tax column per code: with ten codes 6 + 10 + 10 = 26.
    static const std::vector<AnsiString> spalten = [] {
        std::vector<AnsiString> s = {"DokArt", "DokNummer", "Datum", "KundenNr", "KundenBez", "Brutto"};
        for (int k = 0; k < kSteuercodes; ++k) s.push_back("Netto" + std::to_string(k));
        for (int k = 0; k < kSteuercodes; ++k) s.push_back("Ust" + std::to_string(k));
        return s;
    }();
    return spalten;
}

// The order must match REBuchSpalten, since values and names are paired by position alone. Amounts
// go out with the sign they are stored with; a credit note is not negated as in the report but is
// told apart by its DokArt.
std::vector<AnsiString> REBuchWerte(db::TDataSet& ds) {
    std::vector<AnsiString> w = {ds.FieldByName("DokArt")->AsString(),
                                 ds.FieldByName("KopfFeld1")->AsString(),
                                 DatumText(ds.FieldByName("Datum")->AsDateTime()),
                                 std::to_string(ds.FieldByName("Kundennummer")->AsInteger()),
                                 ds.FieldByName("Kurzbez")->AsString(),
                                 Betrag(ds, "GesBrutto")};
    for (int k = 0; k < kSteuercodes; ++k) w.push_back(Betrag(ds, "Netto" + std::to_string(k)));
    for (int k = 0; k < kSteuercodes; ++k) w.push_back(Betrag(ds, "Ust" + std::to_string(k)));
    return w;
}

// ---- Dialogs -----------------------------------------------------------------------

TREBuchDialog::TREBuchDialog(shell::TFormHaupt* haupt) : QDialog(haupt), haupt_(*haupt) {
    setWindowFlag(::Qt::Window);
    // The report borrows the query. Both are members of this dialog, and the query is declared
    // first, so it outlives the report.
    REBuch.Auswahl = &REBuchSQL;
}

TREBuchDialog::~TREBuchDialog() { REBuchSQL.Close(); }

// To be called by the derived constructor after setupUi, as the controls don't exist before. The
// handlers below work through f_, which lets one base class drive two different forms.
void TREBuchDialog::Verbinden(const Felder& f) {
    f_ = f;
    connect(f.vorschau, &QPushButton::clicked, this, [this] { Vorschau1Click(); });
    connect(f.drucken, &QPushButton::clicked, this, [this] { Drucken1Click(); });
    connect(f.abbruch, &QPushButton::clicked, this, [this] { Abbruch1Click(); });
    connect(f.von, &QDateEdit::dateChanged, this, [this] { DateVon1Change(); });
    connect(f.bis, &QDateEdit::dateChanged, this, [this] { DateBis1Change(); });
}

template <typename F>
void TREBuchDialog::Geschuetzt(F&& aktion) {
    // Errors from the query, the export or the report end here in a message instead of leaving a
    // Qt slot, which Qt does not support.
    try {
        aktion();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TREBuchDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window; they must not reset the period the user has entered.
    if (!event->spontaneous()) FormShow();
}

void TREBuchDialog::done(int result) {
    // Runs before the dialog is hidden, for whatever result. FormClose is virtual, so
    // TFREBuchStart stores its options here too.
    FormClose();
    QDialog::done(result);
}

void TREBuchDialog::UeberschriftSetzen() {
    f_.ueberschrift->setText(
        Qt("Firma: " + haupt_.Mandant + " von: " + ZeitraumVon + "  bis: " + ZeitraumBis + Zusatz()));
}

void TREBuchDialog::FormShow() {
    const QDate heute = shell::AlsQDate(shell::Today());
    {
        // Keeps setDate from calling the change handlers while one of the two dates is still old.
        // The blockers end with this scope, so later edits by the user are noticed again.
        const QSignalBlocker von(f_.von), bis(f_.bis);
        f_.von->setDate(heute);
        f_.bis->setDate(heute);
    }
    // Set by hand because the blocked signals did not do it; the heading is built from these
    // texts.
    ZeitraumVon = ZeitraumBis = DatumText(shell::Today());
    UeberschriftSetzen();
    OptionenLesen();
}

void TREBuchDialog::DateVon1Change() {
    ZeitraumVon = DatumText(shell::AlsDatum(f_.von->date()));
    UeberschriftSetzen();
}

void TREBuchDialog::DateBis1Change() {
    ZeitraumBis = DatumText(shell::AlsDatum(f_.bis->date()));
    UeberschriftSetzen();
}

// Both ends of the period are included, and the date column is one of two fixed names. Sorting by
// "Nummer" uses the date for ties; any other choice sorts by date, then number.
AnsiString TREBuchDialog::AbfrageErstellen() const {
    const AnsiString datum = f_.leistung->isChecked() ? "Leistungsdatum" : "Datum";
    AnsiString sql = "select * from Dokumente where (Nummer > 0)and(" + datum + " >= :Von)and(" + datum +
                     " <= :Bis)and((DokArt='S')or(DokArt='T'))";
    // Auswahl fills :Lieferant under this same condition; the two must stay in step, or the
    // statement and its parameters no longer match.
    if (Lieferant() != 0) sql += "and(Kundennummer = :Lieferant)";
    sql += ui::FromQt(f_.sort->currentText()) == "Nummer" ? " order by Nummer,Datum" : " order by Datum,Nummer";
    return sql;
}

void TREBuchDialog::Auswahl() {
    // The query is closed before database and text change, and the parameters are set after the
    // text that names them.
    REBuchSQL.Close();
    REBuchSQL.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    shell::SqlSetzen(REBuchSQL, AbfrageErstellen());
    REBuchSQL.Params().ParamByName("Von")->SetAsDateTime(shell::AlsDatum(f_.von->date()));
    REBuchSQL.Params().ParamByName("Bis")->SetAsDateTime(shell::AlsDatum(f_.bis->date()));
    if (Lieferant() != 0) REBuchSQL.Params().ParamByName("Lieferant")->SetAsString(std::to_string(Lieferant()));
    REBuchSQL.Open();
    REBuchSQL.First();
}

void TREBuchDialog::Vorschau1Click() {
    Geschuetzt([this] {
        Auswahl();
        // False means the export failed, and no report follows. An export leaves the query at its
        // end, so it is set back to the first row afterwards.
        if (!VorDemBericht()) return;
        REBuchSQL.First();
        REBuch.Label("QRLabel3").text = f_.ueberschrift->text();
        REBuch.Preview();
    });
}

void TREBuchDialog::Drucken1Click() {
    Geschuetzt([this] {
        Auswahl();
        if (!VorDemBericht()) return;
        REBuchSQL.First();
        REBuch.Label("QRLabel3").text = f_.ueberschrift->text();
        REBuch.Print(true);
    });
}

// Closing a visible dialog leads through reject to done, so FormClose runs on this way as well.
void TREBuchDialog::Abbruch1Click() { close(); }

void TREBuchDialog::FormClose() { REBuchSQL.Close(); }

TFREBuchStart::TFREBuchStart(shell::TFormHaupt* haupt)
    : TREBuchDialog(haupt), ui(std::make_unique<Ui::TFREBuchStart>()) {
    ui->setupUi(this);
    // Matched to Felder by position: SpeedButton3 is preview, SpeedButton2 print and SpeedButton1
    // cancel.
    Verbinden({ui->DateVon1, ui->DateBis1, ui->RBLeistungsdatum, ui->CBSort, ui->Edit1, ui->SpeedButton3,
               ui->SpeedButton2, ui->SpeedButton1});
}

// Defined here, where the Ui class is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
TFREBuchStart::~TFREBuchStart() = default;

void TFREBuchStart::OptionenLesen() {
    ui->CBFeld->setEditText(Qt(haupt_.GlobEinst.Feldtrenner));
    ui->CBText->setEditText(Qt(haupt_.GlobEinst.Texttrenner));
    ui->CBUeb->setChecked(haupt_.GlobEinst.Feldnamen);
    ui->CBErzeugen->setChecked(haupt_.GlobEinst.Uebergabe);
}

// Without the check mark the file is skipped and the report goes ahead.
bool TFREBuchStart::VorDemBericht() { return !ui->CBErzeugen->isChecked() || UebergabedateiSchreiben(); }

// Expects the query open on its first row, as Auswahl leaves it. If no file is chosen the result
// is still true, so the report appears without an export.
bool TFREBuchStart::UebergabedateiSchreiben() {
    const TUebergabeTrenner trenner =
        UebergabeTrenner(ui::FromQt(ui->CBFeld->currentText()), ui::FromQt(ui->CBText->currentText()));
    std::string datei;
    // The current client's folder.
    const QString ordner = Qt(haupt_.DBPfad.empty() ? haupt_.Datenpfad + "/" + haupt_.Mandant : haupt_.DBPfad);
    if (!UebergabedateiWaehlen(this, QStringLiteral("RE-Buch speichern ..."), QStringLiteral("RE-Buch (*.TXT *.txt)"),
                               ordner, Qt("REBuch-" + haupt_.Mandant + ".txt"), datei))
        return true;
    // The text is gathered in memory and handed over in one call, so an error while reading rows
    // comes before anything is saved.
    TUebergabeText text(trenner);
    if (ui->CBUeb->isChecked()) text.Zeile(REBuchSpalten());
    for (; !REBuchSQL.Eof(); REBuchSQL.Next()) text.Zeile(REBuchWerte(REBuchSQL));
    return UebergabedateiSpeichern(datei, text.Text());
}

void TFREBuchStart::FormClose() {
    // The options are taken over on cancelling too, as done calls this for every result;
    // OptionenLesen reads them back at the next showing.
    haupt_.GlobEinst.Feldtrenner = ui::FromQt(ui->CBFeld->currentText());
    haupt_.GlobEinst.Texttrenner = ui::FromQt(ui->CBText->currentText());
    haupt_.GlobEinst.Feldnamen = ui->CBUeb->isChecked();
    haupt_.GlobEinst.Uebergabe = ui->CBErzeugen->isChecked();
    TREBuchDialog::FormClose();
}

TFREBuchStartKred::TFREBuchStartKred(shell::TFormHaupt* haupt)
    : TREBuchDialog(haupt), ui(std::make_unique<Ui::TFREBuchStartKred>()) {
    ui->setupUi(this);
    Verbinden({ui->DateVon1, ui->DateBis1, ui->RBLeistungsdatum, ui->CBSort, ui->Edit1, ui->SpeedButton3,
               ui->SpeedButton2, ui->SpeedButton1});
}

TFREBuchStartKred::~TFREBuchStartKred() = default;

AnsiString TFREBuchStartKred::Zusatz() const {
    // Lieferanten has to be set before the dialog is shown for the supplier to appear in the
    // heading that FormShow builds.
    return Lieferanten == nullptr ? AnsiString() : " Kreditor: " + Lieferanten->FieldByName("Kurzbez")->AsString();
}

int TFREBuchStartKred::Lieferant() const {
    // Reads the supplier dataset's current row at the moment of the call. Without a dataset the
    // result is 0, which drops the supplier condition and lists them all.
    return Lieferanten == nullptr ? 0 : Lieferanten->FieldByName("Nummer")->AsInteger();
}

}  // namespace accounting
