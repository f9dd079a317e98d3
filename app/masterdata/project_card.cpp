/*
 * Runs the project dialog: a project list read by a query that is rebuilt when the search text or
 * the sort order changes, with tabs for the record in focus, its contacts and its documents.
 * Scrolling the list or changing the tab loads contacts or the document tree for the tab in front,
 * and einrichten_ holds this back while FormShow prepares the controls. Wishes for the caller
 * (open a document, start a new one) are left in the main form before done() closes the dialog.
 * done() passes through FormClose, which notes the project in focus, posts pending edits and
 * closes the datasets.
 */
#include "app/masterdata/project_card.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>

#include <cerrno>
#include <map>
#include <system_error>

#include "app/masterdata/customer_search.h"
#include "app/masterdata/grid_painter.h"
#include "app/masterdata/memo_binding.h"
#include "app/masterdata/project_costs.h"
#include "app/masterdata/project_pickers.h"
#include "app/shell/clock.h"
#include "app/shell/document_numbers.h"
#include "app/shell/header_dialog.h"
#include "app/shell/main_form.h"
#include "app/shell/main_list.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/confined_path.h"
#include "platform/rtl/file_replace.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFProjektstamm.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

// Each name is used twice: as the field in Projekte and as the object name of the control that
// shows it. Binden skips a name for which the form has no control, so renaming a control in the
// form drops its binding without a message.
const char* const kProjektfelder[] = {"Nummer", "Bezeichnung", "Datum",   "KNr",     "KKBez",   "Name1",
                                      "Name2",  "ASP",         "Strasse", "PLZ",     "Ort",     "Status",
                                      "Zusatz1", "Zusatz2",    "Zusatz3", "Zusatz4", "Zusatz5", "Zusatz6"};

// Root entries of the document tree in their order, and the kind each holds.
const std::pair<const char*, char> kWurzeln[] = {{"Angebote", 'A'},      {"Aufträge", 'B'},
                                                 {"Lieferscheine", 'L'}, {"Rechnungen", 'R'},
                                                 {"Gutschriften", 'G'},  {"Bestellungen", 'C'},
                                                 {"Dokumente", 'D'}};

// Money as the program shows it everywhere: "1.234,56 €".
AnsiString Euro(const rtl::Currency& betrag) { return betrag.FormatMoney(); }

// The sort orders that may be kept in the user's settings. FormShow and FormClose both replace any
// other text with "Datum".
bool Sortierwahl(const AnsiString& s) { return s == "Bezeichnung" || s == "Nummer" || s == "Datum"; }

}  // namespace

// Builds the list query. Status and search text go in as parameters, and the sort column is
// appended after a comparison with fixed names, so no typed text becomes SQL. muster returns the
// value for :Muster; empty means that the statement has no such parameter. Example: status "alle",
// search "Dach", sorting "Nummer" gives "SELECT * FROM Projekte WHERE UPPER(Bezeichnung) like
// :Muster ORDER BY Nummer".
AnsiString ProjekteSql(const AnsiString& status, const AnsiString& suche, const AnsiString& sortierung,
                       AnsiString& muster) {
    AnsiString sql = "SELECT * FROM Projekte";
    if (status != "alle") sql += " WHERE Status=:Status";
    muster.clear();
    // A single character does not filter yet; the search begins with the second one.
    if (suche.size() > 1) {
        // WHERE is in the text at this point only if the status condition was added, so this
        // decides between joining that condition and starting a new one.
        sql += sql.find("WHERE") != AnsiString::npos ? " AND" : " WHERE";
        sql += " UPPER(Bezeichnung) like :Muster";
        muster = Suchmuster(suche);
    }
    // Everything but these two names, "Datum" included, lists the newest project first.
    if (sortierung == "Bezeichnung" || sortierung == "Nummer") sql += " ORDER BY " + sortierung;
    else sql += " ORDER BY Datum DESC";
    return sql;
}

// Takes apart the entry text that DokumentbaumLaden builds: "R:57 vom:..." gives art 'R' and
// nummer 57. A root such as "Rechnungen" also gives 'R', but its text from the third character on
// is no number, so nummer stays 0, which the click handlers take as "no document".
void BaumEintrag(const AnsiString& text, char& art, int& nummer) {
    art = text.empty() ? '\0' : text[0];
    nummer = 0;
    if (text.size() < 3) return;
    // The number runs from index 2 to the next blank, or to the end if there is none. In "R:57
    // vom:..." the blank is at index 4, so 4 - 2 = 2 characters are taken.
    const AnsiString teil = text.substr(2, text.find(' ', 2) == AnsiString::npos ? AnsiString::npos
                                                                                   : text.find(' ', 2) - 2);
    int n = 0;
    if (rtl::TryStrToInt(teil, n)) nummer = n;
}

// Returns the first name not in use: with "Plan.pdf" and "Plan (2).pdf" present it gives "Plan
// (3).pdf". This is a look, not a reservation; another workstation can take the name before it is
// used, so the caller must create the file in a way that refuses an existing one and ask again.
std::filesystem::path FreieDatei(const std::filesystem::path& ordner, const std::filesystem::path& name) {
    std::filesystem::path ziel = ordner / name;
    for (int n = 2; std::filesystem::exists(ziel); ++n) {
        ziel = ordner / (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
    }
    return ziel;
}

// Null reads as zero, which also covers a SUM over no rows. Other values come as a double and are
// rounded to four decimals, so binary remainders do not add up in the totals.
rtl::Currency Betrag(db::TDataSet& ds, const char* feld) {
    db::TField* f = ds.FieldByName(feld);
    if (f->IsNull()) return {};
    return rtl::RoundCurrency(rtl::Currency::FromDouble(f->AsFloat()), 4);
}

// Prepares the datasets and connects the controls but opens nothing; that happens in FormShow on
// each opening. The text of qDokumente is set here once, so DokumentbaumLaden changes just its
// parameter.
TFProjektstamm::TFProjektstamm(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFProjektstamm>()), haupt_(*haupt) {
    ui->setupUi(this);
    for (dac::TZadQuery* q : {&Projekte1, &qDokumente, &ASPs, &q1, &qKA, &tmpQuery}) q->SetDatabaseName("Datenbank");
    DSProjekte1.SetDataSet(&Projekte1);
    DSASPs.SetDataSet(&ASPs);
    shell::SqlSetzen(qDokumente, "SELECT * FROM Dokumente WHERE Projekt = :Projekt ORDER BY Nummer");
    Projekte1.AfterScroll = [this](db::TDataSet*) { Projekte1AfterScroll(); };
    // Kept in a member so that the way a file is opened can be exchanged. TWProjektDblClick calls
    // it with the resolved path, after its checks.
    DateiOeffnen = [](const std::filesystem::path& datei) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(datei.string())));
    };
    Verbinden();
}

// The body of a destructor runs before the members are destroyed, so the grids, the navigator and
// the field bindings let go of the data sources while these still exist.
TFProjektstamm::~TFProjektstamm() {
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBGridASP->SetDataSource(nullptr);
    ui->DBNASPs->SetDataSource(nullptr);
    bindungen_.clear();
}

void TFProjektstamm::Verbinden() {
    ui->DBGrid1->SetColumns({{"ID", "ID", 2},
                             {"Nummer", "Prj.-Nr.", 55},
                             {"Datum", "Datum", 75},
                             {"Bezeichnung", "Prj.-Bezeichnung", 170},
                             {"KNr", "Kunde", 55},
                             {"KKBez", "Kunde-Kurz", 110},
                             {"Name1", "Name1", 120},
                             {"PLZ", "PLZ", 50},
                             {"Ort", "Ort", 100},
                             {"Name2", "Name2", 100},
                             {"ASP", "ASP", 100},
                             {"Strasse", "Strasse", 120}});
    // The ID column is 2 pixels wide; with the header's usual minimum section size it would come
    // out wider.
    ui->DBGrid1->horizontalHeader()->setMinimumSectionSize(2);
    ui->Splitter1->setSizes({480, 700});
    ui->DBGridASP->SetColumns({{"Name", "Name", 220}});
    for (ui::TDBGrid* grid : {ui->DBGrid1, ui->DBGridASP}) {
        // The grids show and select whole rows but are not edited in place; changes go through the
        // controls bound in Binden.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    ui->DBGrid1->SetDataSource(&DSProjekte1);
    ui->DBGridASP->SetDataSource(&DSASPs);
    ZellenMalerSetzen(*ui->DBGrid1, {}, kAuswahl);
    ZellenMalerSetzen(*ui->DBGridASP, {}, kSilber);
    // Wheel events reach the viewport rather than the grid itself, so the filter that turns them
    // into record moves has to sit there.
    ui->DBGrid1->viewport()->installEventFilter(this);
    // Long entries scroll sideways instead of being cut.
    ui->TWProjekt->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->TWProjekt->header()->setStretchLastSection(false);
    ui->DBNASPs->SetDataSource(&DSASPs);
    connect(&ui->DBNASPs->Button(ui::nbInsert), &QToolButton::clicked, this, [this] { DBNASPsInsertClick(); });

    connect(ui->Suchbegriff, &QLineEdit::textChanged, this, [this] { SuchbegriffChange(); });
    // activated fires on a choice made by the user, not when code sets the text, so FormShow can
    // preset the sort order without starting a load.
    connect(ui->CBSuchenIn, &QComboBox::activated, this, [this] { CBSuchenInChange(); });
    connect(ui->CBSortierung, &QComboBox::activated, this, [this] { CBSuchenInChange(); });
    connect(ui->Neu, &QPushButton::clicked, this, [this] { NeuClick(); });
    connect(ui->Loeschen, &QPushButton::clicked, this, [this] { LoeschenClick(); });
    connect(ui->BBSchliessen, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->SBKunde, &QToolButton::clicked, this, [this] { SBKundeClick(); });
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    // A press comes before the double click it belongs to, so KlickArt and KlickNummer already
    // describe the entry when TWProjektDblClick runs.
    connect(ui->TWProjekt, &QTreeWidget::itemPressed, this,
            [this](QTreeWidgetItem* item) { TWProjektMouseDown(item); });
    connect(ui->TWProjekt, &QTreeWidget::itemDoubleClicked, this, [this] { TWProjektDblClick(); });
    connect(ui->SBDokLoesch, &QPushButton::clicked, this, [this] { SBDokLoeschClick(); });
    const std::pair<QPushButton*, char> neu[] = {{ui->BBAngebotNeu, 'A'},     {ui->BBAuftragNeu, 'B'},
                                                 {ui->BBLieferscheinNeu, 'L'}, {ui->BBRechnungNeu, 'R'},
                                                 {ui->BBGutschriftNeu, 'G'},   {ui->BBBestellungNeu, 'C'}};
    for (auto [knopf, art] : neu) {
        // The letter is copied by an init capture because a structured binding cannot be captured
        // by its plain name before C++20.
        connect(knopf, &QPushButton::clicked, this, [this, art = art] { NeuesDokumentClick(art); });
    }
    connect(ui->BBExtDokNeu, &QPushButton::clicked, this, [this] { BBExtDokNeuClick(); });
    connect(ui->BBKosten, &QPushButton::clicked, this, [this] { BBKostenClick(); });
    connect(ui->BBSollIst, &QPushButton::clicked, this, [this] { BBSollIstClick(); });
}

// Called on every FormShow but does its work once; a filled bindungen_ marks it as done. Without
// that test each opening would bind the controls again.
void TFProjektstamm::Binden() {
    if (!bindungen_.empty()) return;
    for (const char* feld : kProjektfelder) {
        QWidget* w = findChild<QWidget*>(QString::fromLatin1(feld));
        if (w != nullptr) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*w, &DSProjekte1, feld));
    }
    const std::pair<QLineEdit*, const char*> kontakt[] = {{ui->APName, "Name"},
                                                          {ui->APTelefon, "Telefon"},
                                                          {ui->APFax, "Fax"},
                                                          {ui->APFunk, "Funk"},
                                                          {ui->APEMail, "EMail"}};
    for (auto [edit, feld] : kontakt) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*edit, &DSASPs, feld));
    bemerkung_ = std::make_unique<TMemoBindung>(*ui->Bemerkung, DSProjekte1, "Bemerkung");
    aspBemerkung_ = std::make_unique<TMemoBindung>(*ui->APBemerkung, DSASPs, "Bemerkung");
    // The memo is refreshed when no single field is named, as on a change of record. A change to
    // one field leaves its text alone.
    DSProjekte1.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) bemerkung_->Anzeigen();
    };
    DSASPs.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) aspBemerkung_->Anzeigen();
    };
}

// Gives 0 when the list is closed or empty, so callers can ask without testing the dataset first.
int TFProjektstamm::Projektnummer() const {
    if (!Projekte1.Active() || Projekte1.IsEmpty()) return 0;
    return Projekte1.FieldByName("Nummer")->AsInteger();
}

std::filesystem::path TFProjektstamm::Dokumentordner() const {
    return std::filesystem::path(haupt_.DBPfad) / "Dokumente";
}

// Posts a pending edit of the project. False means that posting failed and the error has already
// been shown, so a caller merely stops and needs no message of its own.
bool TFProjektstamm::Speichern() {
    try {
        if (Projekte1.Active()) Projekte1.CheckBrowseMode();
        return true;
    } catch (const std::exception& e) {
        ui::ShowException(e);
        return false;
    }
}

// ---- Showing and the list --------------------------------------------------------

void TFProjektstamm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // offen_ stays set until FormClose, so a further show event during the same opening, for
    // instance after minimising, does not set up the dialog again and lose the search text.
    if (!offen_) FormShow();
}

// Takes the captions of the six extra fields from PrjZus1 to PrjZus6 in Globals. A missing field,
// an empty table or an empty text falls back to "Zusatz1" and so on. Globals is closed again only
// if it was closed on entry, because other code may be using it open.
void TFProjektstamm::Beschriften() {
    const bool geschlossen = !haupt_.Globals.Active();
    if (geschlossen) haupt_.Globals.Open();
    for (int i = 1; i <= 6; ++i) {
        db::TField* f = haupt_.Globals.FindField("PrjZus" + std::to_string(i));
        const AnsiString text = f != nullptr && !haupt_.Globals.IsEmpty() ? f->AsString() : AnsiString();
        // The result is used at once, so the form must keep labels named LZusatz1 to LZusatz6.
        findChild<QLabel*>(QStringLiteral("LZusatz%1").arg(i))
            ->setText(text.empty() ? QStringLiteral("Zusatz%1").arg(i) : ui::ToQt(text));
    }
    if (geschlossen) haupt_.Globals.Close();
}

// Sets up one opening of the dialog. While einrichten_ is set, the scroll events from opening the
// list and locating the project load nothing; a single load follows at the end for the project and
// tab finally in front. The two request flags are cleared first, so an answer left from an earlier
// opening is not taken for a new one.
void TFProjektstamm::FormShow() {
    offen_ = true;
    einrichten_ = true;
    haupt_.NeuesDokumentAnfrage = false;
    haupt_.DokumentOeffnen = false;
    // SBKundeClick reads the chosen customer from this shared table, so it has to be open before
    // the dialog can be used.
    if (!haupt_.Kunden.Active()) {
        haupt_.Kunden.SetDatabaseName(haupt_.Datenbank.DatabaseName());
        haupt_.Kunden.SetTableName("Kunden");
        haupt_.Kunden.Open();
    }
    Beschriften();
    {
        const AnsiString& s = haupt_.UserEinst.SortierungProjekte;
        const QSignalBlocker b1(ui->CBSortierung), b2(ui->Suchbegriff);
        ui->CBSortierung->setCurrentText(ui::ToQt(Sortierwahl(s) ? s : AnsiString("Datum")));
        ui->Suchbegriff->clear();
    }
    ui->BBSollIst->setEnabled(shell::IsFormRegistered("TFPreview"));
    Binden();
    {
        // With a current project the dialog starts on its documents, otherwise on the address.
        // Unblocked, the tab change would run PageControl1Change, which loads without regard to
        // einrichten_, before the project list is read.
        const QSignalBlocker b(ui->PageControl1);
        ui->PageControl1->setCurrentIndex(haupt_.AktProjektnummer > 0 ? psDokumente : psAdresse);
    }
    // The tab of the project finally in focus loads once, below.
    ProjekteLaden();
    if (haupt_.AktProjektnummer > 0) {
        Projekte1.Locate("Nummer", db::TVariant(static_cast<int32_t>(haupt_.AktProjektnummer)), {});
    }
    // Must be cleared before the call below, since Projekte1AfterScroll returns at once while it
    // is set.
    einrichten_ = false;
    Projekte1AfterScroll();
    ui->Suchbegriff->setFocus();
}

// Reads the list anew with the current filters. A pending edit is posted first; if that fails, the
// list stays as it is, so the user can correct the record instead of losing it to the Close.
void TFProjektstamm::ProjekteLaden() {
    if (!Speichern()) return;
    AnsiString muster;
    const AnsiString status = ui::FromQt(ui->CBPrjState->currentText());
    const AnsiString sql = ProjekteSql(status, ui::FromQt(ui->Suchbegriff->text()),
                                       ui::FromQt(ui->CBSortierung->currentText()), muster);
    Projekte1.Close();
    shell::SqlSetzen(Projekte1, sql);
    // These two tests mirror the conditions in ProjekteSql: a parameter may be set only if its
    // condition was written into the statement. Change both places together.
    if (status != "alle") Projekte1.Params().ParamByName("Status")->SetAsString(status);
    if (!muster.empty()) Projekte1.Params().ParamByName("Muster")->SetAsString(muster);
    Projekte1.Open();
}

void TFProjektstamm::SuchbegriffChange() {
    // FormShow changes the search box too; the list is loaded there in its own step.
    if (einrichten_) return;
    haupt_.NeuesDokumentAnfrage = false;
    haupt_.DokumentOeffnen = false;
    ProjekteLaden();
}

void TFProjektstamm::CBSuchenInChange() {
    haupt_.NeuesDokumentAnfrage = false;
    haupt_.DokumentOeffnen = false;
    {
        // Without the blocker, clearing the text would load the list through SuchbegriffChange,
        // and the call below would load it a second time.
        const QSignalBlocker b(ui->Suchbegriff);
        ui->Suchbegriff->clear();
    }
    ProjekteLaden();
}

// ---- Tabs ------------------------------------------------------------------------------

void TFProjektstamm::PageControl1Change() {
    // Forgets the pressed tree entry, so that opening or removing after a tab change needs a fresh
    // press.
    KlickArt = 0;
    KlickNummer = 0;
    // The tab has already changed when this signal arrives, so a failed save is shown but cannot
    // hold the user on the old tab.
    Speichern();
    const int seite = ui->PageControl1->currentIndex();
    if (seite == psDokumente) DokumentbaumLaden();
    if (seite == psAnsprechpartner) AnsprechpartnerLaden();
}

// Runs on every move in the project list, so it loads only what the front tab shows. The other
// tabs catch up in PageControl1Change when they are brought forward.
void TFProjektstamm::Projekte1AfterScroll() {
    if (einrichten_) return;
    const int seite = ui->PageControl1->currentIndex();
    if (seite == psDokumente) DokumentbaumLaden();
    if (seite == psAnsprechpartner) AnsprechpartnerLaden();
}

void TFProjektstamm::DokumentbaumLaden() {
    // Callers need not know which tab is in front; the tree is read when its tab is shown.
    if (ui->PageControl1->currentIndex() != psDokumente) return;
    haupt_.NeuesDokumentAnfrage = false;
    haupt_.DokumentOeffnen = false;
    QTreeWidget& baum = *ui->TWProjekt;
    // Whatever fails leaves the tree as far as it was built.
    try {
        baum.clear();
        // Finds the root for a document's DokArt letter. A document whose letter has no root is
        // left out of both the tree and the sums.
        std::map<char, QTreeWidgetItem*> wurzel;
        for (auto [text, art] : kWurzeln) {
            wurzel[art] = new QTreeWidgetItem(&baum, QStringList(QString::fromUtf8(text)));
        }
        ui->LAngebote->setText(ui::ToQt(AnsiString("Summe Angebote: 0,00 €"_ansi)));
        ui->LAuftraege->setText(ui::ToQt(AnsiString("Aufträge: 0,00 €"_ansi)));
        ui->LRechnungen->setText(ui::ToQt(AnsiString("Rechnungen: 0,00 €"_ansi)));
        ui->LOffen->setText(ui::ToQt(AnsiString("Offen (Brutto): 0,00 €"_ansi)));
        ui->LBerechnet->setText(ui::ToQt(AnsiString("Berechnet: 0,00 €"_ansi)));
        ui->LKosten->setText(ui::ToQt(AnsiString("Kosten: 0,00 €"_ansi)));
        // Labels and sums go back to zero before anything is read, so a project without documents
        // does not show the figures of the project before it.
        SummeAngebote = SummeAuftraege = SummeRechnungen = SummeOffen = SummeBerechnet = SummeKosten = {};
        const int projekt = Projektnummer();
        qDokumente.Close();
        qDokumente.Params().ParamByName("Projekt")->SetAsInteger(projekt);
        qDokumente.Open();
        if (!qDokumente.IsEmpty()) {
            for (qDokumente.First(); !qDokumente.Eof(); qDokumente.Next()) {
                const AnsiString dokart = qDokumente.FieldByName("DokArt")->AsString();
                const char art = dokart.empty() ? '\0' : dokart[0];
                auto it = wurzel.find(art);
                if (it == wurzel.end()) continue;
                // BaumEintrag reads the letter and the number back from this text when an entry is
                // pressed. The beginning "letter:number blank" must therefore stay; what follows
                // is for display.
                AnsiString text = AnsiString(1, art) + ":" + qDokumente.FieldByName("Nummer")->AsString() +
                                  " vom:" + qDokumente.FieldByName("Datum")->AsString();
                if (art == 'D') {
                    text += ", " + qDokumente.FieldByName("KurzBez")->AsString();
                } else {
                    text += ", Netto=" + Euro(Betrag(qDokumente, "GesNetto")) + ", Brutto=" +
                            Euro(Betrag(qDokumente, "GesBrutto")) + " (offen=" + Euro(Betrag(qDokumente, "Offen")) + ")";
                }
                new QTreeWidgetItem(it->second, QStringList(ui::ToQt(text)));
                // Quotations, orders and invoices are added up; the other kinds are listed without
                // a sum. Example: invoices of 100 net, 119 gross, nothing open and of 50 net,
                // 59.50 gross, all open give SummeRechnungen 150, SummeBerechnet 178.50 and
                // SummeOffen 59.50.
                const rtl::Currency netto = Betrag(qDokumente, "GesNetto");
                if (art == 'A') SummeAngebote += netto;
                if (art == 'B') SummeAuftraege += netto;
                if (art == 'R') {
                    SummeRechnungen += netto;
                    SummeBerechnet += Betrag(qDokumente, "GesBrutto");
                    SummeOffen += Betrag(qDokumente, "Offen");
                }
            }
            baum.expandAll();
            ui->LAngebote->setText(ui::ToQt("Angebote: " + Euro(SummeAngebote)));
            ui->LAuftraege->setText(ui::ToQt(AnsiString("Aufträge: "_ansi) + Euro(SummeAuftraege)));
            ui->LRechnungen->setText(ui::ToQt("Rechnungen: " + Euro(SummeRechnungen)));
            ui->LOffen->setText(ui::ToQt("Offen(Brutto): " + Euro(SummeOffen)));
            ui->LBerechnet->setText(ui::ToQt("Berechnet(Brutto): " + Euro(SummeBerechnet)));
        }
        // The costs are the project's own, whatever documents it has.
        shell::SqlSetzen(tmpQuery, "SELECT SUM(Betrag) As Betrag FROM KostenPrj WHERE Projekt=:Projekt");
        tmpQuery.Params().ParamByName("Projekt")->SetAsInteger(projekt);
        tmpQuery.Open();
        // SUM returns one row even when the project has no costs; its value is then null, and
        // Betrag turns that into zero.
        SummeKosten = tmpQuery.IsEmpty() ? rtl::Currency{} : Betrag(tmpQuery, "Betrag");
        tmpQuery.Close();
        ui->LKosten->setText(ui::ToQt("Kosten: " + Euro(SummeKosten)));
    } catch (const std::exception&) {
        // tmpQuery is shared with NeuClick, so it is closed here and not left open after an error.
        tmpQuery.Close();
    }
}

// Project contacts are the rows of Ansprechpartner with Art 'P' and the project number in Nummer.
// A contact still being edited is posted before the list is closed; if that fails, the old list
// stays open with the edit in it. Without a project the query runs with number 0.
void TFProjektstamm::AnsprechpartnerLaden() {
    try {
        if (ASPs.Active()) ASPs.CheckBrowseMode();
        ASPs.Close();
        shell::SqlSetzen(ASPs,
                         "SELECT Nummer,Name,Telefon,Fax,Funk,EMail,Bemerkung,Art FROM Ansprechpartner WHERE "
                         "(Nummer=:Nummer) AND (Art='P') ORDER BY Name");
        const int projekt = Projektnummer();
        ASPs.Params().ParamByName("Nummer")->SetAsInteger(projekt < 1 ? 0 : projekt);
        ASPs.Open();
    } catch (const std::exception&) {
    }
}

// Completes a contact the navigator has just put into insert state. Nummer and Art tie it to the
// project; without them AnsprechpartnerLaden would not find the saved row again.
void TFProjektstamm::DBNASPsInsertClick() {
    const int projekt = Projektnummer();
    if (projekt <= 0 || ASPs.State() != db::dsInsert) return;
    ASPs.FieldByName("Nummer")->SetAsInteger(projekt);
    ASPs.FieldByName("Art")->SetAsString("P");
    ui->APName->setFocus();
}

// ---- Tree clicks -------------------------------------------------------------------------

void TFProjektstamm::TWProjektMouseDown(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    // Pressing a root sets the number to 0, which turns both opening and removing into no-ops.
    BaumEintrag(ui::FromQt(item->text(0)), KlickArt, KlickNummer);
}

// Opens the entry pressed last. A 'D' entry is a file and is handed to the desktop while the
// dialog stays open; for any other kind the dialog closes and leaves the document's ID in the main
// form.
void TFProjektstamm::TWProjektDblClick() {
    if (KlickNummer <= 0) return;
    shell::SqlSetzen(q1, "SELECT ID,Nummer,DokArt,KopfFeld1 FROM Dokumente WHERE (DokArt=:Art)AND(Nummer=:Nummer)");
    q1.Params().ParamByName("Art")->SetAsString(AnsiString(1, KlickArt));
    q1.Params().ParamByName("Nummer")->SetAsInteger(KlickNummer);
    q1.Open();
    int zeilen = 0;
    // Exactly one row is accepted: with none there is nothing to open, and with two of the same
    // kind and number it would be chance which one opened.
    for (q1.First(); !q1.Eof(); q1.Next()) ++zeilen;
    q1.First();
    if (zeilen != 1) {
        q1.Close();
        ui::MessageDlg("Achtung ...", "Dokument nicht gefunden!", ui::mtWarning, ui::mbOK);
        return;
    }
    const int id = q1.FieldByName("ID")->AsInteger();
    const AnsiString datei = q1.FieldByName("KopfFeld1")->AsString();
    q1.Close();
    if (KlickArt == 'D') {
        // The stored name stays inside the client's "Dokumente": one that
        // is absolute or climbs out is never handed to the desktop.
        if (!datei.empty() && !rtl::IsConfinedName(datei)) {
            ui::MessageDlg("Fehler ...",
                           "Der Dateiname \"" + datei +
                               AnsiString("\" liegt nicht im Ordner Dokumente des Mandanten und wird nicht geöffnet."_ansi),
                           ui::mtError, ui::mbOK);
            return;
        }
        // The name passing is not enough: the file it reaches, every link
        // on the way resolved, must lie in the client folder too.
        std::string echt;
        // An empty name is treated like a missing file and ends in the general message below. The
        // database holds the name in code page 1252, while the path is needed as UTF-8.
        const int lage = datei.empty() ? ENOENT
                                       : rtl::ResolveConfined(haupt_.DBPfad, "Dokumente/" + rtl::Cp1252ToUtf8(datei), echt);
        if (lage == EXDEV) {
            ui::MessageDlg("Fehler ...",
                           "Der Dateiname \"" + datei +
                               AnsiString("\" führt über einen Link aus dem Ordner Dokumente des Mandanten hinaus und "
                                          "wird nicht geöffnet."_ansi),
                           ui::mtError, ui::mbOK);
            return;
        }
        // What is opened is the resolved path that was checked, not the stored name. The tests run
        // from left to right, so a directory or a missing file is reported without being handed to
        // the desktop.
        if (lage != 0 || !std::filesystem::is_regular_file(echt) || !DateiOeffnen(echt)) {
            ui::MessageDlg("Fehler ...", AnsiString("Die Datei konnte nicht geöffnet werden: "_ansi) + datei,
                           ui::mtError, ui::mbOK);
        }
        return;
    }
    haupt_.DokumentOeffnen = true;
    haupt_.AktDokumentID = id;
    done(ui::mrOk);
}

// A 'D' entry exists only as a filing under the project, so its row is deleted. Other documents
// are kept and merely detached: pressing "R:57 ..." and removing it sets Projekt to 0 for invoice
// 57.
void TFProjektstamm::SBDokLoeschClick() {
    if (KlickNummer <= 0) return;
    if (KlickArt == 'D') {
        shell::SqlSetzen(q1, "DELETE FROM Dokumente WHERE (DokArt='D')AND(Nummer=:Nummer)");
    } else {
        shell::SqlSetzen(q1, "UPDATE Dokumente SET Projekt=0 WHERE (DokArt=:Art)AND(Nummer=:Nummer)");
        q1.Params().ParamByName("Art")->SetAsString(AnsiString(1, KlickArt));
    }
    q1.Params().ParamByName("Nummer")->SetAsInteger(KlickNummer);
    try {
        q1.ExecSQL();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
    q1.Close();
    // The entry is gone from the project, so a second click on the button must not act on it
    // again.
    KlickArt = 0;
    KlickNummer = 0;
    DokumentbaumLaden();
}

// The request has to stand in the main form before done(), because FormClose reads
// NeuesDokumentAnfrage to hand over the project's customer.
void TFProjektstamm::NeuesDokumentClick(char art) {
    haupt_.NeuesDokumentAnfrage = true;
    haupt_.DokKopf.DokArt = art;
    done(ui::mrOk);
}

// ---- External documents ---------------------------------------------------------------------

bool TFProjektstamm::ExternesDokumentAnlegen(const AnsiString& name, const AnsiString& datei) {
    const int projekt = Projektnummer();
    // The next "D" number and the new row in one transaction under the
    // numbering lock, so two workstations never file the same number.
    return shell::MitNummernsperre(haupt_.Datenbank, [&] {
        const int nummer = shell::NummerZiehen(haupt_.Datenbank, *shell::Dokumentkreis('D'));
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Datenbank");
        shell::SqlSetzen(q,
                         "INSERT INTO Dokumente (Nummer, Datum, Projekt, Kurzbez, DokArt, KopfFeld1) "
                         "VALUES (:Nummer, :Datum, :Projekt, :Kurzbez, 'D', :Datei)");
        q.Params().ParamByName("Nummer")->SetAsInteger(nummer);
        q.Params().ParamByName("Datum")->SetAsDate(shell::Today());
        q.Params().ParamByName("Projekt")->SetAsInteger(projekt);
        q.Params().ParamByName("Kurzbez")->SetAsString(name);
        // The name is stored without a folder; TWProjektDblClick puts "Dokumente/" in front of it
        // when opening.
        q.Params().ParamByName("Datei")->SetAsString(datei);
        q.ExecSQL();
    });
}

// Files an external document in three steps: copy the file into the client's folder, ask for a
// name, insert the row. If the row cannot be made, the copy is removed again, so no file remains
// without an entry.
void TFProjektstamm::BBExtDokNeuClick() {
    const std::filesystem::path ordner = Dokumentordner();
    std::error_code fehler;
    // The error is not evaluated here; a folder that could not be created shows up as a failed
    // copy later on.
    std::filesystem::create_directories(ordner, fehler);
    // Appending an empty name makes the path end in a separator, so it denotes the folder and not
    // a file called Dokumente.
    QString gewaehlt = QString::fromStdString((ordner / "").string());
    if (!ui::Dialogs().OpenFileName(this, QStringLiteral("Öffnen"), QStringLiteral("Alle Dateien (*)"), gewaehlt) ||
        gewaehlt.isEmpty()) {
        return;
    }
    if (ui::MessageDlg("Frage",
                       "Die Datei muss jetzt in den Ordner Dokumente des Mandante kopiert werden.\r\nWeiter?",
                       ui::mtConfirmation, ui::mbOK | ui::mbCancel) != ui::mrOk) {
        return;
    }
    const std::filesystem::path quelle(gewaehlt.toStdString());
    const AnsiString quellname = rtl::Utf8ToCp1252(quelle.filename().string());
    std::filesystem::path ziel = ordner / quelle.filename();
    bool kopiert = false;
    // True when the chosen file already is the one in the folder; it is then filed where it lies.
    // If the target does not exist, the call gives false instead of raising, and the file is
    // copied.
    if (!std::filesystem::equivalent(quelle, ziel, fehler)) {
        // Never over a file already filed: the next free " (n)" name; a
        // name taken meanwhile by another workstation moves on as well.
        for (int versuch = 0;; ++versuch) {
            ziel = FreieDatei(ordner, quelle.filename());
            std::string link;
            const int ergebnis = rtl::CopyRegularFile(quelle.string(), ziel.string(), rtl::CopyMode::New, &link);
            if (ergebnis == 0) break;
            // Only a name taken in the meantime leads to another try, and not without end; any
            // other error gives up at once with its reason.
            if (ergebnis != EEXIST || versuch > 1000) {
                ui::MessageDlg("Fehler ...",
                               "Die Datei konnte nicht kopiert werden: " + quellname + "\r\n" +
                                   rtl::WriteErrorText(ergebnis, ziel.string(), link),
                               ui::mtError, ui::mbOK);
                return;
            }
        }
        kopiert = true;
    }
    TFDokumentname& namenform = haupt_.Formular<TFDokumentname>();
    ui::Dialogs().ShowModal(namenform);
    bool angelegt = false;
    try {
        angelegt = ExternesDokumentAnlegen(namenform.Dokumentname, rtl::Utf8ToCp1252(ziel.filename().string()));
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
    // Removes only a copy made above. A file that was in the folder beforehand stays even if the
    // row failed.
    if (!angelegt && kopiert) std::filesystem::remove(ziel, fehler);
    DokumentbaumLaden();
}

// ---- Costs and the cost comparison -----------------------------------------------------------

void TFProjektstamm::BBKostenClick() {
    if (!Speichern()) return;
    TFKostenerfassung& kosten = haupt_.Formular<TFKostenerfassung>();
    kosten.Projekt = std::to_string(Projektnummer());
    ui::Dialogs().ShowModal(kosten);
    // The costs may have changed in the dialog, so the tree and its sums are read again.
    DokumentbaumLaden();
}

// Adds up the project's costs by cost type and writes them as positions into the main form's
// document, marked with DokArt 'N', for TFPreview to show. Example: type 3 "Material" with costs
// of 100 and 50 and type 5 without costs give one row: position "0", quantity "1", "3" in the unit
// column, and 150 as both unit and total price.
void TFProjektstamm::BBSollIstClick() {
    const int n = Projektnummer();
    std::vector<TKostenArray> liste;
    shell::SqlSetzen(qKA, "select * from Kostenarten order by AWPos");
    qKA.Open();
    for (qKA.First(); !qKA.Eof(); qKA.Next()) {
        liste.push_back({qKA.FieldByName("Nummer")->AsInteger(), qKA.FieldByName("Bezeichnung")->AsString(), {}});
    }
    qKA.Close();
    shell::SqlSetzen(qKA, "select * from KostenPrj where Projekt=:Projekt");
    qKA.Params().ParamByName("Projekt")->SetAsInteger(n);
    qKA.Open();
    for (qKA.First(); !qKA.Eof(); qKA.Next()) {
        const int art = qKA.FieldByName("Kostenart")->AsInteger();
        // A cost whose type is not in Kostenarten finds no match and is left out of the
        // comparison.
        for (TKostenArray& k : liste) {
            if (k.Nummer == art) {
                k.Summe += Betrag(qKA, "Betrag");
                break;
            }
        }
    }
    qKA.Close();

    haupt_.DokKopf.DokArt = 'N';
    shell::TPositionGrid& grid = haupt_.Dokument.Positionen;
    grid.SetRowCount(1);
    // Row 0 starts empty even when no cost type has a positive sum.
    for (int spalte = 0; spalte < shell::kPosSpalten; ++spalte) grid.Cell(spalte, 0).clear();
    int k = 0;
    for (const TKostenArray& kostenart : liste) {
        // Types with a zero or negative sum get no row. k advances only after a row is written, so
        // the rows follow each other without gaps.
        if (kostenart.Summe <= rtl::Currency{}) continue;
        grid.SetRowCount(k + 1);
        for (int spalte = 0; spalte < shell::kPosSpalten; ++spalte) grid.Cell(spalte, k).clear();
        const AnsiString summe = kostenart.Summe.Format(2);
        grid.Cell(shell::kSpPosNr, k) = std::to_string(k);
        grid.Cell(shell::kSpBezeichnung, k) = kostenart.Bezeichnung;
        grid.Cell(shell::kSpMenge, k) = "1";
        // The unit column carries the number of the cost type here, not a unit.
        grid.Cell(shell::kSpME, k) = std::to_string(kostenart.Nummer);
        grid.Cell(shell::kSpEPreis, k) = summe;
        grid.Cell(shell::kSpRabatt, k) = "0";
        grid.Cell(shell::kSpGPreis, k) = summe;
        grid.Cell(shell::kSpSC, k) = "1";
        grid.Cell(shell::kSpPosArt, k) = "MA";
        ++k;
    }
    // The cells are written directly, so the grid is told once, after the last one.
    grid.Changed();
    haupt_.AktProjektnummer = n;
    const AnsiString kunde = Projekte1.Active() && !Projekte1.IsEmpty() ? Projekte1.FieldByName("KNr")->AsString() : "";
    haupt_.DokKopf.Kundennummer = kunde;
    shell::ShowRegisteredForm("TFPreview");
}

// ---- Customer, new, delete ------------------------------------------------------------------

int TFProjektstamm::SBKundeClick() {
    if (!Projekte1.Active()) return 0;
    // The picker is a service that may not be registered, hence the test before the call. When it
    // returns true, the chosen customer is read from the current record of Kunden. The return
    // value of this method is that customer's number, or 0 if nothing was taken over, which
    // NeuClick uses to decide about the contacts.
    if (!shell::EditorDienste().KundeAuswaehlen || !shell::EditorDienste().KundeAuswaehlen(haupt_)) return 0;
    dac::TZadTable& kunden = haupt_.Kunden;
    // A project at rest is put into edit state first; one already being inserted, as from
    // NeuClick, or edited just receives the values. Nothing is posted here.
    if (Projekte1.State() == db::dsBrowse) {
        if (Projekte1.IsEmpty()) return 0;
        Projekte1.Edit();
    }
    Projekte1.FieldByName("KNr")->SetAsInteger(kunden.FieldByName("Nummer")->AsInteger());
    Projekte1.FieldByName("KKBez")->SetAsString(kunden.FieldByName("KurzBez")->AsString());
    // These fields have the same names in both tables. The project gets copies, so a later change
    // to the customer's address does not alter it.
    for (const char* feld : {"Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort"}) {
        Projekte1.FieldByName(feld)->SetAsString(kunden.FieldByName(feld)->AsString());
    }
    return kunden.FieldByName("Nummer")->AsInteger();
}

void TFProjektstamm::NeuClick() {
    if (!Speichern()) return;
    // The tab is changed before Append because PageControl1Change posts pending edits; afterwards
    // it would try to post the new, still incomplete project.
    ui->PageControl1->setCurrentIndex(psAdresse);
    {
        const QSignalBlocker b(ui->Suchbegriff);
        ui->Suchbegriff->clear();
    }
    // Drawn under the settings lock in its own transaction (never a number
    // Projekte holds); a cancelled project leaves a gap.
    if (haupt_.Globals.Active()) haupt_.Globals.Close();
    const std::optional<int> n =
        shell::NaechsteNummerVergeben(haupt_.Datenbank, "LetztProjektNummer", "Projekte", "Nummer");
    // Without a number nothing has been appended yet, so the list stays unchanged.
    if (!n) {
        ui::MessageDlg("Fehler...", "Es konnte keine neue Projektnummer vergeben werden!", ui::mtError, ui::mbOK);
        return;
    }
    Projekte1.Append();
    Projekte1.FieldByName("Nummer")->SetAsInteger(*n);
    Projekte1.FieldByName("Datum")->SetAsDateTime(shell::Today());
    // Fills the record just appended. If the picker is cancelled this is 0, and the project goes
    // on without a customer or contacts.
    const int kunde = SBKundeClick();
    if (kunde > 0) {
        // The customer's contacts become the project's, all or none.
        haupt_.Datenbank.StartTransaction();
        try {
            shell::SqlSetzen(q1,
                             "SELECT Nummer,Art,Name,Telefon,Fax,Funk,EMail,Bemerkung FROM Ansprechpartner WHERE "
                             "(Nummer=:Nummer) AND (Art='D') ORDER BY Name");
            q1.Params().ParamByName("Nummer")->SetAsInteger(kunde);
            q1.Open();
            shell::SqlSetzen(tmpQuery,
                             "INSERT INTO Ansprechpartner (Nummer, Art, Name, Telefon, Fax, Funk, EMail, Bemerkung) "
                             "VALUES (:Nummer, 'P', :Name, :Telefon, :Fax, :Funk, :EMail, :Bemerkung)");
            // The customer's contacts (Art 'D') are written as new rows with Art 'P' and the
            // project's number, so later edits in the project leave the customer's own contacts as
            // they are.
            for (q1.First(); !q1.Eof(); q1.Next()) {
                tmpQuery.Params().ParamByName("Nummer")->SetAsInteger(*n);
                for (const char* feld : {"Name", "Telefon", "Fax", "Funk", "EMail", "Bemerkung"}) {
                    tmpQuery.Params().ParamByName(feld)->SetAsString(q1.FieldByName(feld)->AsString());
                }
                tmpQuery.ExecSQL();
            }
            q1.Close();
            tmpQuery.Close();
            haupt_.Datenbank.Commit();
        } catch (const std::exception& e) {
            // Both queries are closed before the rollback. The new project stays in insert state
            // and can still be completed, without the copied contacts.
            q1.Close();
            tmpQuery.Close();
            haupt_.Datenbank.Rollback();
            ui::ShowException(e);
        }
    }
    haupt_.NeuesDokumentAnfrage = false;
    haupt_.DokumentOeffnen = false;
    ui->Nummer->setFocus();
}

void TFProjektstamm::LoeschenClick() {
    // An empty list with a record being inserted still has something to discard, so emptiness ends
    // the method only in browse state.
    if (!Projekte1.Active() || (Projekte1.IsEmpty() && Projekte1.State() == db::dsBrowse)) return;
    if (ui::MessageDlg("Frage", AnsiString("Wirklich löschen?"_ansi), ui::mtConfirmation, ui::mbOK | ui::mbCancel) !=
        ui::mrOk) {
        return;
    }
    try {
        // A project not yet posted has no row to delete; cancelling the insert is enough.
        if (Projekte1.State() == db::dsInsert) Projekte1.Cancel();
        else Projekte1.Delete();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

// ---- Closing ----------------------------------------------------------------------------------

void TFProjektstamm::FormClose() {
    // Lets the closing steps run once per opening, even if done() is called again.
    if (!offen_) return;
    offen_ = false;
    // Read while the dataset is still open; the main form and the new document take the project
    // and its customer from these values.
    if (Projekte1.Active() && !(Projekte1.IsEmpty() && Projekte1.State() == db::dsBrowse)) {
        haupt_.AktProjektnummer = Projekte1.FieldByName("Nummer")->AsInteger();
        haupt_.AktProjektname = Projekte1.FieldByName("Bezeichnung")->AsString();
        LetzteKundennummer = Projekte1.FieldByName("KNr")->AsInteger();
    }
    if (haupt_.NeuesDokumentAnfrage) {
        // The new document takes the project's customer without the picker.
        haupt_.DokKopf.Kundennummer = std::to_string(LetzteKundennummer);
        // Only a real customer counts as preselected; a project without one has number 0.
        haupt_.Editor.KundeVorgewaehlt = LetzteKundennummer > 0;
    }
    haupt_.LetzteProjekteAktualisieren();
    QApplication::processEvents();
    Speichern();
    try {
        if (ASPs.Active()) ASPs.CheckBrowseMode();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
    // An edit that could not be posted above has been reported and is dropped here, so the closing
    // goes through.
    Projekte1.Cancel();
    Projekte1.Close();
    ASPs.Close();
    q1.Close();
    qDokumente.Close();
    const AnsiString s = ui::FromQt(ui->CBSortierung->currentText());
    haupt_.UserEinst.SortierungProjekte = Sortierwahl(s) ? s : AnsiString("Datum");
}

// Buttons, Escape and the window's close button all end in done() in a QDialog, so this is the one
// place where FormClose has to be called.
void TFProjektstamm::done(int result) {
    FormClose();
    QDialog::done(result);
}

// Turns the wheel over the project list into moves of the record cursor, which in turn load the
// front tab through AfterScroll. The event counts as handled even when the list is closed, so the
// grid does not scroll away from the current record by itself.
bool TFProjektstamm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched == ui->DBGrid1->viewport()) {
        if (Projekte1.Active()) {
            const int zeilen = shell::RadZeilen(static_cast<QWheelEvent*>(event)->angleDelta().y());
            if (zeilen != 0) Projekte1.MoveBy(zeilen);
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Registration -----------------------------------------------------------------------------

void ProjektformulareAnmelden(shell::TFormHaupt& haupt) {
    // The functions registered below keep this pointer after the call has returned, so the main
    // form must outlive their use.
    shell::TFormHaupt* h = &haupt;
    shell::RegisterForm("TFProjektstamm", [h] { ui::Dialogs().ShowModal(h->Formular<TFProjektstamm>()); });
    shell::RegisterForm("TFKostenarten", [h] { ui::Dialogs().ShowModal(h->Formular<TFKostenarten>()); });
    // Hands out the sums from the last loading of the document tree; no query runs here.
    shell::EditorDienste().ProjektSummen = [h](rtl::Currency& rechnungen, rtl::Currency& kosten) {
        TFProjektstamm& karte = h->Formular<TFProjektstamm>();
        rechnungen = karte.SummeRechnungen;
        kosten = karte.SummeKosten;
    };
    shell::EditorDienste().DokumentZuProjektWaehlen = DokumentZuProjektWaehlen;
    // The choice comes back through AktProjektnummer. When nothing is chosen, projekt keeps its
    // value and false is returned.
    h->Formular<shell::TFRechkopf>().ProjektWaehlen = [h](int& projekt) {
        if (!ProjektAuswaehlen(*h)) return false;
        projekt = h->AktProjektnummer;
        return true;
    };
}

}  // namespace masterdata
