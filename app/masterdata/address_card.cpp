/*
 * Runs the address dialog: it binds the tables to the widgets, passes searches to TKartenSuche and
 * lets the contacts follow the current address. The constructor only wires things up; the first
 * showEvent opens the data through FormShow, and done closes it through FormClose. Two flags steer
 * this: offen_ lets opening and closing run once per showing, and bereit_ keeps the search, page
 * and scroll handlers quiet while data is being opened or closed. The contacts and the extra field
 * labels are loaded when their page is in view, by SeiteLaden.
 */
#include "app/masterdata/address_card.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>

#include "app/masterdata/card_common.h"
#include "app/masterdata/customer_search.h"
#include "app/masterdata/grid_painter.h"
#include "app/masterdata/word_letter.h"
#include "app/shell/document_numbers.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFAdressstamm.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

// Each name is both a column of Adressen.dat and the object name of its widget. The constructor
// looks the widget up by that name and skips a name that has none, so renaming a widget in the
// form silently drops its binding.
const char* const kAdressfelder[] = {"Nummer", "Kurzbez", "Name1", "Name2", "ASP",   "Strasse", "PLZ",
                                     "Ort",    "Telefon", "Fax",   "Funk",  "Briefanrede", "EMail", "Internet",
                                     "UStID",  "StNr",    "Bank1", "Bank2", "Bank3", "BLZ1",    "BLZ2",
                                     "BLZ3",   "Konto1",  "Konto2", "Konto3", "Zusatz1", "Zusatz2", "Zusatz3",
                                     "Zusatz4", "Zusatz5", "Zusatz6"};

}  // namespace

TFAdressstamm::TFAdressstamm(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFAdressstamm>()), haupt_(*haupt) {
    ui->setupUi(this);
    Adressen1.SetDatabaseName("Datenbank");
    Adressen1.SetTableName("Adressen.dat");
    DSAdressen1.SetDataSet(&Adressen1);
    DSASPs.SetDataSet(&ASPs);
    ASPs.SetDatabaseName("Datenbank");
    q1.SetDatabaseName("Datenbank");
    // WordBrief is a public std::function, so a caller can put another letter writer in its place
    // after construction.
    WordBrief = RtfBrief;

    ui->DBGrid1->SetColumns({{"ID", "ID", 3},
                             {"Kurzbez", "Kurzbezeichnung", 160},
                             {"Nummer", "Nummer", 60},
                             {"Name1", "Name1", 140},
                             {"Name2", "Name2", 100},
                             {"ASP", "ASP", 100},
                             {"Strasse", "Strasse", 120},
                             {"PLZ", "PLZ", 50},
                             {"Ort", "Ort", 120}});
    ui->Splitter1->setSizes({420, 760});
    for (auto [grid, quelle] : {std::pair{ui->DBGrid1, &DSAdressen1}, std::pair{ui->DBGridASP, &DSASPs}}) {
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->SetDataSource(quelle);
    }
    ui->DBGridASP->SetColumns({{"Name", "Name", 220}});
    ZellenMalerSetzen(*ui->DBGrid1, {}, kAuswahl);
    // An item view receives its mouse and wheel events on the viewport, so the filter has to sit
    // there and not on the grid itself.
    ui->DBGrid1->viewport()->installEventFilter(this);
    ui->DBNASPs->SetDataSource(&DSASPs);
    connect(&ui->DBNASPs->Button(ui::nbInsert), &QToolButton::clicked, this, [this] { DBNASPsClick(); });

    for (const char* feld : kAdressfelder) {
        QWidget* w = findChild<QWidget*>(QString::fromLatin1(feld));
        if (w != nullptr) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*w, &DSAdressen1, feld));
    }
    const std::pair<QLineEdit*, const char*> kontakt[] = {
        {ui->APName, "Name"},       {ui->APTelefon, "Telefon"}, {ui->APFax, "Fax"}, {ui->APEMail, "EMail"},
        {ui->APStrasse, "Strasse"}, {ui->APPLZ, "PLZ"},         {ui->APOrt, "Ort"}};
    for (auto [edit, feld] : kontakt) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*edit, &DSASPs, feld));
    hinweis_ = std::make_unique<TMemoBindung>(*ui->Hinweis, DSAdressen1, "Hinweis");
    bemerkung_ = std::make_unique<TMemoBindung>(*ui->APBemerkung, DSASPs, "Bemerkung");
    // Only a change reported without a field reloads the memo; a change to a single field leaves
    // its text alone.
    DSAdressen1.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) hinweis_->Anzeigen();
    };
    DSASPs.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) bemerkung_->Anzeigen();
    };
    Adressen1.AfterScroll = [this](db::TDataSet*) { Adressen1AfterScroll(); };

    connect(ui->Suchbegriff, &QLineEdit::textChanged, this, [this] { SuchbegriffChange(); });
    connect(ui->CBfiltern, &QCheckBox::clicked, this, [this] { CBfilternClick(); });
    connect(ui->ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ui->Neu1, &QPushButton::clicked, this, [this] { NeuClick(); });
    connect(ui->Loeschen1, &QPushButton::clicked, this, [this] { LoeschenClick(); });
    connect(ui->BTWord, &QPushButton::clicked, this, [this] { BTWordClick(); });
    connect(ui->BBSchliessen, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
}

// The widgets are children of the dialog and are destroyed after its members, so they would
// outlive the data sources. They are detached here, and the bindings dropped, while both sides
// still exist.
TFAdressstamm::~TFAdressstamm() {
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBGridASP->SetDataSource(nullptr);
    ui->DBNASPs->SetDataSource(nullptr);
    bindungen_.clear();
}

void TFAdressstamm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt can send another show event while the dialog is open, for example when its window is
    // restored; offen_ keeps that from opening the data again.
    if (!offen_) FormShow();
}

TKartenSuche TFAdressstamm::Suche() {
    return {ui->Suchbegriff, ui->ComboBox1, ui->CBfiltern, &Adressen1, "ANummer", "AKurzBez"};
}

// The order matters: the contacts are looked up by the current address, so the address table has
// to be open first. While bereit_ is false, signals and scrolling caused by the opening start no
// search and no page load.
void TFAdressstamm::FormShow() {
    offen_ = true;
    bereit_ = false;
    Suche().Oeffnen(haupt_.UserEinst.SortierungAdr);
    ZusatzfelderBeschriften();
    AnsprechpartnerLaden();
    bereit_ = true;
    {
        // bereit_ is already true here, so without the blocker a change of page would run
        // PageControl1Change on top of the loading just done.
        const QSignalBlocker b(ui->PageControl1);
        ui->PageControl1->setCurrentIndex(tsAdresse);
    }
    ui->Suchbegriff->setFocus();
}

void TFAdressstamm::SuchbegriffChange() {
    if (bereit_) Suche().Suchen();
}

void TFAdressstamm::CBfilternClick() {
    if (!bereit_) return;
    TKartenSuche suche = Suche();
    suche.FilternKlick();
    suche.Suchen();
}

void TFAdressstamm::ComboBox1Change() {
    if (!bereit_) return;
    TKartenSuche suche = Suche();
    suche.SpalteGewechselt();
    suche.Suchen();
}

void TFAdressstamm::NeuClick() {
    const std::optional<int> nummer = NeueNummer(haupt_, Adressen1, "AKurzBez", *ui->Suchbegriff, "LetztAdrNr",
                                                 "Adressen", "Es konnte keine neue Adressnummer vergeben werden!");
    // Without a number nothing is appended.
    if (!nummer) return;
    Adressen1.Append();
    Adressen1.FieldByName("Nummer")->SetAsInteger(*nummer);
    ui->PageControl1->setCurrentIndex(tsAdresse);
    ui->Nummer->setFocus();
}

void TFAdressstamm::LoeschenClick() {
    if (!Adressen1.Active() || Adressen1.IsEmpty()) return;
    if (::ui::MessageDlg("Frage", AnsiString("Wirklich löschen?"_ansi), ::ui::mtConfirmation,
                         ::ui::mbOK | ::ui::mbCancel) != ::ui::mrOk) {
        return;
    }
    Adressen1.Delete();
}

void TFAdressstamm::BTWordClick() {
    BriefSchreiben(this, haupt_, Adressen1, WordBrief,
                   {{"Kundennummer", "Nummer"},
                    {"Name1", "Name1"},
                    {"Name2", "Name2"},
                    {"ASP", "ASP"},
                    {"Strasse", "Strasse"},
                    {"PLZ", "PLZ"},
                    {"Ort", "Ort"},
                    {"Fax", "Fax"}});
}

void TFAdressstamm::PageControl1Change() {
    if (!bereit_) return;
    Adressen1.CheckBrowseMode();
    SeiteLaden(ui->PageControl1->currentIndex());
}

void TFAdressstamm::Adressen1AfterScroll() {
    if (bereit_) SeiteLaden(ui->PageControl1->currentIndex());
}

// The other pages need no loading, as their fields follow the current record through the bindings.
// An address passed while another page was in front is caught up when the user changes to the
// page.
void TFAdressstamm::SeiteLaden(int seite) {
    if (seite == tsAnsprechpartner) AnsprechpartnerLaden();
    if (seite == tsZusatz) ZusatzfelderBeschriften();
}

void TFAdressstamm::AnsprechpartnerLaden() {
    AktivesSchliessen(ASPs);
    int nummer = 0;
    if (Adressen1.Active() && !Adressen1.IsEmpty()) nummer = Adressen1.FieldByName("Nummer")->AsInteger();
    shell::SqlSetzen(ASPs, "SELECT * FROM Ansprechpartner WHERE (Nummer=:N) AND (Art='A') ORDER BY Name");
    // With no current address, or a number below 1, the query still opens, with 0 as its
    // parameter; a number of -5 also becomes 0.
    ASPs.Params().ParamByName("N")->SetAsInteger(nummer < 1 ? 0 : nummer);
    ASPs.Open();
}

void TFAdressstamm::ZusatzfelderBeschriften() { ZusatzBeschriften(*this, q1, "AdrZus"); }

// Gives a newly inserted contact the two values AnsprechpartnerLaden selects by. Without Nummer
// and Art "A" the row would be missing from the list at the next load. The state check limits this
// to a row really being inserted.
void TFAdressstamm::DBNASPsClick() {
    if (!Adressen1.Active() || Adressen1.IsEmpty() || ASPs.State() != db::dsInsert) return;
    const int nummer = Adressen1.FieldByName("Nummer")->AsInteger();
    if (nummer < 1) return;
    ASPs.FieldByName("Nummer")->SetAsInteger(nummer);
    ASPs.FieldByName("Art")->SetAsString("A");
    ui->APName->setFocus();
}

void TFAdressstamm::FormClose() {
    if (!offen_) return;
    offen_ = false;
    // Cleared before processEvents, so that handlers of events still waiting do not search or load
    // in tables about to be closed.
    bereit_ = false;
    QApplication::processEvents();
    AktivesSchliessen(Adressen1);
    // A failure to close the contacts is shown but not passed on, so the sort order below is still
    // stored and the dialog still closes.
    try {
        AktivesSchliessen(ASPs);
    } catch (const std::exception& e) {
        ::ui::ShowException(e);
    }
    const AnsiString spalte = ::ui::FromQt(ui->ComboBox1->currentText());
    // FormShow hands this value to the search at the next opening. Any column other than "Nummer"
    // is stored as "Bezeichnung".
    haupt_.UserEinst.SortierungAdr = spalte == "Nummer" ? "Nummer" : "Bezeichnung";
}

// QDialog's accept and reject both end in done, so Escape and the window's close button also close
// the tables this way.
void TFAdressstamm::done(int result) {
    FormClose();
    QDialog::done(result);
}

bool TFAdressstamm::eventFilter(QObject* watched, QEvent* event) {
    // The wheel handling comes first; when it returns true the event goes no further.
    return RadAufGitter(watched, event) || QDialog::eventFilter(watched, event);
}

}  // namespace masterdata
