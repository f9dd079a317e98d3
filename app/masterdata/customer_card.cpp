/*
 * Runs the customer card as a dialog in which one table of customers drives the bound edits and
 * the queries behind the tab pages. The first show wires the widgets to their fields. FormShow
 * fills the lists and opens the data, and done closes it again through FormClose. When the current
 * row changes, DSKunden1DataChange reloads the visible page, and bereit_ holds such reloads back
 * while the form is set up or closed. Requests to the rest of the program, such as opening a
 * document or writing a new one, are left as values in the main form before the dialog ends.
 */
#include "app/masterdata/customer_card.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextDocument>
#include <QToolButton>

#include <filesystem>
#include <random>

#include "app/masterdata/card_common.h"
#include "app/masterdata/customer_lists.h"
#include "app/masterdata/customer_picker.h"
#include "app/masterdata/customer_search.h"
#include "app/masterdata/grid_painter.h"
#include "app/masterdata/memo_binding.h"
#include "app/masterdata/positions_form.h"
#include "app/masterdata/word_letter.h"
#include "app/shell/clock.h"
#include "app/shell/date_range_form.h"
#include "app/shell/document_numbers.h"
#include "app/shell/main_form.h"
#include "app/shell/main_list.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/query_text.h"
#include "app/shell/user_rights.h"
#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/rtf_reader.h"
#include "ui_TDatueb.h"
#include "ui_TKundenstamm.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

// Customer fields bound to the edit, check box or combo of the same name.
const char* const kKundenfelder[] = {
    "Nummer", "Kurzbez", "Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort", "Telefon", "Fax", "Funk",
    "EMail", "Internet", "Briefanrede", "LKZ", "DatevNr", "Bank1", "Bank2", "Bank3", "BLZ1", "BLZ2",
    "BLZ3", "Konto1", "Konto2", "Konto3", "IBAN1", "IBAN2", "IBAN3", "BIC1", "BIC2", "BIC3", "VKNr",
    "ZuschlagText", "ZuschlagProzent", "ZuschlagAbsolut", "ZuschlagSteuer", "ZuschlagFuer", "Skonto",
    "SkontoTage", "NettoTage", "StNr", "UStID", "LeitwegID", "XRechnungEMail", "Bruttorechnung", "Steuerfrei",
    "Zusatz1", "Zusatz2", "Zusatz3", "Zusatz4", "Zusatz5", "Zusatz6", "VortextAngebot", "EndtextAngebot",
    "VortextAuftrag", "EndtextAuftrag", "VortextLieferschein", "EndtextLieferschein", "VortextRechnung",
    "EndtextRechnung", "VortextGutschrift", "EndtextGutschrift"};

// The combos that FormShow fills with the KurzBez values of Textbausteine. FormShow uses the
// widget it finds for each name directly, so every name must be that of a combo in the form. The
// names stand in kKundenfelder too, which is what binds the choice to the customer's field.
const char* const kTextvorgaben[] = {"VortextAngebot",      "EndtextAngebot",   "VortextAuftrag",
                                     "EndtextAuftrag",      "VortextLieferschein", "EndtextLieferschein",
                                     "VortextRechnung",     "EndtextRechnung",  "VortextGutschrift",
                                     "EndtextGutschrift"};

// The order counts: Binden pairs entry 0 with DBCB1 and so on up to entry 4 with DBCB5.
const char* const kFormularfelder[] = {"FormularAngebot", "FormularAuftrag", "FormularLieferschein",
                                       "FormularRechnung", "FormularGutschrift"};

// The fields a user without full access sees read-only.
const char* const kGeschuetzt[] = {"Nummer", "Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort",
                                   "Telefon", "Fax", "Funk", "Kurzbez", "VKNr", "ZuschlagText",
                                   "ZuschlagSteuer", "DBLZB", "DBCB1", "DBCB2", "DBCB3", "DBCB4",
                                   "DBCB5", "LAName1", "LAName2", "LAASP", "LAStrasse", "LAPLZ", "LAOrt"};

// Locked together by ZuschlagSperren. These are widget names, not field names: DBLZB is the combo
// bound to the field Zahlungsbedingungen.
const char* const kZuschlagfelder[] = {"ZuschlagText", "ZuschlagSteuer", "ZuschlagFuer", "DBLZB"};


// The sortable titles of the documents and open-items grids.
bool Sortierbar(const AnsiString& titel, bool offenePosten) {
    // The accepted titles read the same as their fields in the column lists of Verbinden. A title
    // such as "Brutto", whose field is GesBrutto, is not accepted, and "Offen" counts for the open
    // items alone.
    return titel == "Nummer" || titel == "Datum" || titel == "Leistungsdatum" || (offenePosten && titel == "Offen");
}

// An unknown letter comes back unchanged, so a caption built from "R" and 12 reads "Rechnung: 12",
// while one from "X" would read "X: 12".
AnsiString Artname(const AnsiString& art) {
    if (art == "A") return "Angebot";
    if (art == "G") return "Gutschrift";
    if (art == "R") return "Rechnung";
    if (art == "B") return "Auftrag";
    if (art == "L") return "Lieferschein";
    if (art == "C") return "Bestellung";
    return art;
}


}  // namespace

// Shared by the three OnDataChange handlers set in Binden, each of which holds a shared pointer to
// it. The memo bindings therefore live as long as one of these handlers does.
struct TKundenstammMemos {
    std::unique_ptr<TMemoBindung> Hinweis, Bemerkung, Projekt;
};

// Only wires the datasets, their sources and the widgets; no table or query is opened before
// FormShow.
TKundenstamm::TKundenstamm(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TKundenstamm>()), haupt_(*haupt) {
    ui->setupUi(this);
    Kunden1.SetDatabaseName("Datenbank");
    Kunden1.SetTableName("Kunden.dat");
    DSKunden1.SetDataSet(&Kunden1);
    // Hooked on the table rather than on a button, so the check also covers the posts made by the
    // surcharge handlers.
    Kunden1.BeforePost = [this](db::TDataSet*) { Kunden1BeforePost(); };
    const std::pair<dac::TZadQuery*, db::TDataSource*> paare[] = {
        {&DOCTable, &DSDocs}, {&OPTable, &DSOPs},  {&LAdrTable, &DSLAdr}, {&JrnTable, &DSJrn},
        {&ProjektTable, &DSPrj}, {&Query1, &DSHist}, {&ASPs, &DSASPs}};
    for (auto [query, quelle] : paare) quelle->SetDataSet(query);
    // QOps, q1, qDruck and qDruck1 are missing from the pairs above because no control of this
    // form shows them; they need the database name all the same.
    for (dac::TZadQuery* q : {&DOCTable, &OPTable, &QOps, &LAdrTable, &JrnTable, &ProjektTable, &Query1, &ASPs,
                              &q1, &qDruck, &qDruck1}) {
        q->SetDatabaseName("Datenbank");
    }
    LAdrTable.AfterInsert = [this](db::TDataSet*) { LAdrTableAfterInsert(); };
    // Held as a replaceable function, so DBNavigator2InsertClick does not depend on where its
    // numbers come from.
    LieferortZiehen = [] {
        // Seeded once per process; the caller draws again on a collision.
        static std::mt19937 zufall{std::random_device{}()};
        // Both bounds are included, so the result lies between 0 and 2147483646 and always fits a
        // signed 32-bit integer.
        return static_cast<int>(std::uniform_int_distribution<int>(0, 2147483646)(zufall));
    };
    // The default kind of letter. BTWordClick hands this member to BriefSchreiben, so assigning
    // another function here changes what is written without touching the button.
    WordBrief = RtfBrief;
    Verbinden();
}

// The members are destroyed after this body, but the child widgets only later, in the QDialog
// base. Grids and navigators must let go of their data sources here, or they would outlive them
// while still pointing at them.
TKundenstamm::~TKundenstamm() {
    for (ui::TDBGrid* grid : {ui->DBGrid1, ui->DBGridDocs, ui->DBGridOPs, ui->DBGridLADRs, ui->DBGridJrn,
                              ui->DBGrid3, ui->DBGrid4, ui->DBGridASP}) {
        grid->SetDataSource(nullptr);
    }
    ui->DBNavigator2->SetDataSource(nullptr);
    ui->DBNASPs->SetDataSource(nullptr);
    // The bindings refer to widgets as well as to data sources, so they go while both still exist.
    bindungen_.clear();
}

// Called once, from the constructor. The edits and combos are left to Binden, because their item
// lists are not filled yet.
void TKundenstamm::Verbinden() {
    ui->DBGrid1->SetColumns({{"ID", "ID", 2},
                             {"Nummer", "Nummer", 60},
                             {"Kurzbez", "Kurzbezeichnung", 160},
                             {"Ort", "Ort", 120}});
    // Qt does not let a column become narrower than the header's minimum, so without this line the
    // ID column could not keep its width of 2.
    ui->DBGrid1->horizontalHeader()->setMinimumSectionSize(2);
    ui->DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->Splitter1->setSizes({380, 800});
    ui->LOps->setMinimumWidth(110);
    ui->DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->DBGrid1->SetDataSource(&DSKunden1);
    const std::pair<ui::TDBGrid*, db::TDataSource*> gitter[] = {
        {ui->DBGridDocs, &DSDocs}, {ui->DBGridOPs, &DSOPs}, {ui->DBGridLADRs, &DSLAdr}, {ui->DBGridJrn, &DSJrn},
        {ui->DBGrid3, &DSPrj},     {ui->DBGrid4, &DSHist},  {ui->DBGridASP, &DSASPs}};
    for (auto [grid, quelle] : gitter) {
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->SetDataSource(quelle);
    }
    // Each entry gives field, title and width. The titles are also used as keys: Sortierbar
    // compares them and the ZellenMalerSetzen calls below name columns by them, so a renamed title
    // has to be changed there as well.
    ui->DBGridDocs->SetColumns({{"Nummer", "Nummer", 70},
                                {"DokArt", "Art", 35},
                                {"Datum", "Datum", 80},
                                {"Leistungsdatum", "Leistungsdatum", 90},
                                {"GesBrutto", "Brutto", 90},
                                {"GesNetto", "Netto", 90},
                                {"BezahltBrutto", "Bezahlt", 80},
                                {"BezahltSkonto", "Bezahlt-Skto", 80},
                                {"Kurzbez", "Kurzbez", 140}});
    ui->DBGridOPs->SetColumns({{"Nummer", "Nummer", 70},
                               {"DokArt", "Art", 35},
                               {"Datum", "Datum", 80},
                               {"Leistungsdatum", "Leistungsdatum", 90},
                               {"GesBrutto", "Brutto", 90},
                               {"Offen", "Offen", 90},
                               {"BezahltBrutto", "Bezahlt", 80},
                               {"BezahltSkonto", "Bezahlt-Skto", 80},
                               {"Mahnstufe", "MSt.", 40}});
    ui->DBGridLADRs->SetColumns({{"Name1", "Name1", 160}, {"Name2", "Name2", 160}, {"Ort", "Ort", 140}});
    ui->DBGrid3->SetColumns({{"Nummer", "Nummer", 70}, {"Bezeichnung", "Bezeichnung", 220}, {"Datum", "Datum", 80}});
    ui->DBGrid4->SetColumns({{"Nummer", "Nummer", 60},
                             {"Datum", "Datum", 80},
                             {"ArtNr", "ArtNr", 80},
                             {"Bezeichnung", "Bezeichnung", 200},
                             {"Menge", "Menge", 60},
                             {"ME", "ME", 40},
                             {"EPreis", "Preis", 80},
                             {"Rabatt", "Rabatt", 60},
                             {"GPreis", "Gesamt", 80}});
    ui->DBGridASP->SetColumns({{"Name", "Name", 220}});
    // Amounts right-aligned with thousands separators, alternate rows.
    ZellenMalerSetzen(*ui->DBGrid1, {}, kKundenliste);
    ZellenMalerSetzen(*ui->DBGridDocs, {"Brutto", "Bezahlt", "Bezahlt-Skto", "Netto"}, kSilber);
    ZellenMalerSetzen(*ui->DBGridOPs, {"Brutto", "Offen", "Bezahlt", "Bezahlt-Skto", "MSt."}, kSilber);
    ZellenMalerSetzen(*ui->DBGridLADRs, {}, kSilber);
    ZellenMalerSetzen(*ui->DBGrid3, {}, kSilber);
    ZellenMalerSetzen(*ui->DBGrid4, {"Preis", "Rabatt", "Gesamt"}, kSilber);
    // The filter goes on the viewport because Qt delivers wheel events of a scroll area there and
    // not to the grid itself.
    for (ui::TDBGrid* grid : {ui->DBGrid1, ui->DBGridJrn, ui->DBGridDocs, ui->DBGridOPs, ui->DBGridLADRs}) {
        grid->viewport()->installEventFilter(this);
    }

    ui->DBNavigator2->SetDataSource(&DSLAdr);
    // Leaves moving, inserting and deleting; this navigator offers no button for editing, posting
    // or cancelling.
    ui->DBNavigator2->SetVisibleButtons(
        {ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbInsert, ui::nbDelete});
    ui->DBNASPs->SetDataSource(&DSASPs);
    // After the navigator's own insert (connected first).
    connect(&ui->DBNavigator2->Button(ui::nbInsert), &QToolButton::clicked, this, [this] { DBNavigator2InsertClick(); });
    connect(&ui->DBNASPs->Button(ui::nbInsert), &QToolButton::clicked, this, [this] { DBNASPsInsertClick(); });

    // textChanged also fires when code sets the text, whereas clicked and activated below report
    // only the user's action. That is why FormShow blocks the signals of the search text.
    connect(ui->Suchbegriff, &QLineEdit::textChanged, this, [this] { SuchbegriffChange(); });
    connect(ui->CBfiltern, &QCheckBox::clicked, this, [this] { CBfilternClick(); });
    connect(ui->ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ui->Neu1, &QPushButton::clicked, this, [this] { NeuClick(); });
    connect(ui->Neu2, &QPushButton::clicked, this, [this] { NeuClick(); });
    connect(ui->Loeschen1, &QPushButton::clicked, this, [this] { LoeschenClick(); });
    connect(ui->DruckKundenliste1, &QPushButton::clicked, this, [this] { DruckKundenliste1Click(); });
    connect(ui->DruckKundenliste2, &QPushButton::clicked, this, [this] { DruckKundenliste2Click(); });
    connect(ui->BTWord, &QPushButton::clicked, this, [this] { BTWordClick(); });
    connect(ui->Kundenhistorie, &QPushButton::clicked, this, [this] { KundenhistorieClick(); });
    connect(ui->BBSchliessen, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    // activated also fires when the entry already shown is picked again, which copies the
    // surcharge's present values to the customer once more.
    connect(ui->ZuschlagText, &QComboBox::activated, this, [this] { DBLookupComboBox1CloseUp(); });
    connect(ui->SBZuWeg, &QPushButton::clicked, this, [this] { SBZuWegClick(); });
    ui->SBZuWeg->setToolTip(QStringLiteral("Zuschlag löschen"));
    connect(ui->DBLZB, &QComboBox::activated, this, [this] { DBLZBCloseUp(); });
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(ui->DBGridDocs->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { DBGridDocsTitleClick(c); });
    connect(ui->DBGridOPs->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { DBGridOPsTitleClick(c); });
    // The grid makes its titles anew whenever it reads the rows again.
    connect(ui->DBGridDocs->model(), &QAbstractItemModel::headerDataChanged, this,
            [this] { TitelMarkieren(*ui->DBGridDocs, DocSortierung); });
    connect(ui->DBGridOPs->model(), &QAbstractItemModel::headerDataChanged, this,
            [this] { TitelMarkieren(*ui->DBGridOPs, OPSortierung); });
    connect(ui->DBGridDocs, &QAbstractItemView::doubleClicked, this, [this] { DBGridDocsDblClick(); });
    connect(ui->DBGridOPs, &QAbstractItemView::doubleClicked, this, [this] { DBGridOPsDblClick(); });
    // The letters are the DokArt codes that Artname turns into words; NeuesDokumentClick passes
    // them on to the main form.
    const std::pair<QPushButton*, char> neu[] = {{ui->BBAngebotNeu, 'A'},
                                                 {ui->BBAuftragNeu, 'B'},
                                                 {ui->BBLieferNeu, 'L'},
                                                 {ui->BBRechnungNeu, 'R'},
                                                 {ui->BBGutschriftNeu, 'G'}};
    for (auto [knopf, art] : neu) {
        // The init capture copies the letter for each button; in C++17 a structured binding cannot
        // be captured by its plain name.
        connect(knopf, &QPushButton::clicked, this, [this, art = art] { NeuesDokumentClick(art); });
    }
    connect(ui->BBAnzeigen, &QPushButton::clicked, this, [this] { BBAnzeigenClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui->Buchung, &QPushButton::clicked, this, [this] { OPbearbeiten1Click(); });
    connect(ui->Kontoauszug, &QPushButton::clicked, this, [this] { KontoauszugClick(); });
    connect(ui->KontoauszugD, &QPushButton::clicked, this, [this] { KontoauszugDClick(); });
    connect(ui->JrnSuche, &QLineEdit::textChanged, this, [this] { JrnSucheChange(); });
    connect(ui->DBGrid3, &QAbstractItemView::doubleClicked, this, [this] { DBGrid3DblClick(); });
    connect(ui->BTProjektOeffnen, &QPushButton::clicked, this, [this] { DBGrid3DblClick(); });
    for (QRadioButton* r : {ui->RGSortNummer, ui->RGSortBezeichnung, ui->RGSortDatum}) {
        connect(r, &QRadioButton::clicked, this, [this] { RGSortClick(); });
    }
    DSHist.OnDataChange = [this](db::TDataSource*, db::TField*) { LangtextAnzeigen(); };
}

// Does its work on the first show only. Later shows find bindungen_ filled and return, so no
// widget is bound twice.
void TKundenstamm::Binden() {
    // After the combos have their items: a binding writes what its combo
    // shows when the list changes.
    if (!bindungen_.empty()) return;
    auto memos = std::make_shared<TKundenstammMemos>();
    for (const char* feld : kKundenfelder) {
        QWidget* w = findChild<QWidget*>(QString::fromLatin1(feld));
        // A name without a widget in the form is skipped, so a field in the list alone has no
        // effect.
        if (w != nullptr) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*w, &DSKunden1, feld));
    }
    const std::pair<QComboBox*, const char*> formulare[] = {{ui->DBCB1, kFormularfelder[0]},
                                                            {ui->DBCB2, kFormularfelder[1]},
                                                            {ui->DBCB3, kFormularfelder[2]},
                                                            {ui->DBCB4, kFormularfelder[3]},
                                                            {ui->DBCB5, kFormularfelder[4]}};
    for (auto [box, feld] : formulare) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*box, &DSKunden1, feld));
    bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*ui->DBLZB, &DSKunden1, "Zahlungsbedingungen"));
    const std::pair<QLineEdit*, const char*> lieferadresse[] = {
        {ui->LAName1, "Name1"}, {ui->LAName2, "Name2"}, {ui->LAASP, "ASP"},         {ui->LAStrasse, "Strasse"},
        {ui->LAPLZ, "PLZ"},     {ui->LAOrt, "Ort"},     {ui->LATelefon, "Telefon"}, {ui->LAEMail, "EMail"}};
    // The widgets carry a prefix because the plain names, such as Name1 and Ort, already belong to
    // the customer's own edits.
    for (auto [edit, feld] : lieferadresse) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*edit, &DSLAdr, feld));
    const std::pair<QLineEdit*, const char*> kontakt[] = {
        {ui->APName, "Name"},         {ui->APTelefon, "Telefon"}, {ui->APFax, "Fax"},
        {ui->APFunk, "Funk"},         {ui->APEMail, "EMail"},     {ui->APGebDatum, "GebDatum"},
        {ui->APGebPLZ, "GebPLZ"},     {ui->APGebOrt, "GebOrt"},   {ui->APStrasse, "Strasse"},
        {ui->APPLZ, "PLZ"},           {ui->APOrt, "Ort"}};
    for (auto [edit, feld] : kontakt) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*edit, &DSASPs, feld));
    bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*ui->DBEdit14, &DSOPs, "Mahnstufe"));

    // These two stay read-only for everybody, since their values come from the chosen surcharge.
    // Neither name stands in kGeschuetzt or kZuschlagfelder, so RechteSetzen and ZuschlagSperren
    // never unlock them. The calls must follow the bindings above, through which NurLesen works.
    NurLesen("ZuschlagProzent", true);
    NurLesen("ZuschlagAbsolut", true);
    memos->Hinweis = std::make_unique<TMemoBindung>(*ui->Hinweis, DSKunden1, "Hinweis");
    memos->Bemerkung = std::make_unique<TMemoBindung>(*ui->APBemerkung, DSASPs, "Bemerkung");
    memos->Projekt = std::make_unique<TMemoBindung>(*ui->PrjBemerkung, DSPrj, "Bemerkung");
    // Only a notification without a field, one for the row as a whole, refreshes the memo and the
    // page. A change to a single field is passed over, so typing into an edit does not rerun the
    // page's query.
    DSKunden1.OnDataChange = [this, memos](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) {
            memos->Hinweis->Anzeigen();
            DSKunden1DataChange();
        }
    };
    DSASPs.OnDataChange = [memos](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) memos->Bemerkung->Anzeigen();
    };
    DSPrj.OnDataChange = [memos](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) memos->Projekt->Anzeigen();
    };
}

// An administrator passes without the right being looked up; for others it must be exactly 'J'.
bool TKundenstamm::DarfAendern() const { return haupt_.IstAdmin || haupt_.Recht(kRechtKunden) == 'J'; }

void TKundenstamm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt also sends a show event when a minimised window is restored. The flag keeps that from
    // reopening the tables and throwing the user back to the first customer.
    if (!offen_) FormShow();
}

// Works in a fixed order: lookup tables, item lists, bindings, customers, page queries, and the
// rights last. The bindings need the items, the queries need a current customer, and the rights
// need the bindings.
void TKundenstamm::FormShow() {
    offen_ = true;
    if (!haupt_.Zahlungsbedingungen.Active()) haupt_.Zahlungsbedingungen.Open();
    // Remembers whether the table was closed before, so that FormClose closes it only if this form
    // opened it.
    zuschlaegeGeoeffnet_ = !haupt_.TbZuschlaege.Active();
    if (zuschlaegeGeoeffnet_) haupt_.TbZuschlaege.Open();
    // Cleared at the start, so a card that is closed without a choice does not leave a document
    // request from an earlier showing.
    haupt_.NeuesDokumentAnfrage = false;
    haupt_.DokumentOeffnen = false;
    // While this is false the search, the page changes and the reloads return early, so the steps
    // below can touch widgets and tables without starting queries.
    bereit_ = false;

    Kunden1.Close();
    const AnsiString& s = haupt_.UserEinst.SortierungKunden;
    // Anything but "Nummer", an empty setting included, falls back to "Bezeichnung", which leads
    // to the index KKurzBez below.
    const AnsiString spalte = s == "Nummer" ? "Nummer" : "Bezeichnung";
    {
        const QSignalBlocker b1(ui->ComboBox1), b2(ui->CBfiltern), b3(ui->Suchbegriff);
        ui->ComboBox1->setCurrentText(ui::ToQt(spalte));
        ui->CBfiltern->setChecked(false);
        ui->Suchbegriff->clear();
    }
    Kunden1.SetIndexName(spalte == "Bezeichnung" ? "KKurzBez" : "KNummer");

    // The item lists before the bindings show the first customer.
    {
        std::vector<QComboBox*> boxen = {ui->DBCB1, ui->DBCB2, ui->DBCB3, ui->DBCB4, ui->DBCB5};
        for (QComboBox* box : boxen) {
            // On a later show the bindings already exist. With signals let through, clearing and
            // refilling a list would make them write the combo's passing content into the
            // customer.
            const QSignalBlocker b(box);
            box->clear();
            for (const AnsiString& name : haupt_.Formulare) box->addItem(ui::ToQt(name));
        }
        QStringList texte;
        // q1 is a scratch query used by several methods of this form, so each use sets its text
        // anew and closes it after reading.
        shell::SqlSetzen(q1, "select * from Textbausteine order by KurzBez");
        q1.Open();
        for (q1.First(); !q1.Eof(); q1.Next()) texte << ui::ToQt(q1.FieldByName("KurzBez")->AsString());
        q1.Close();
        for (const char* name : kTextvorgaben) {
            auto* box = findChild<QComboBox*>(QString::fromLatin1(name));
            const QSignalBlocker b(box);
            box->clear();
            box->addItems(texte);
        }
        // The items are the exact texts of the key fields, because DBLookupComboBox1CloseUp and
        // DBLZBCloseUp find the row again by the text shown.
        const std::pair<QComboBox*, std::pair<dac::TZadTable*, const char*>> listen[] = {
            {ui->ZuschlagText, {&haupt_.TbZuschlaege, "Bezeichnung"}},
            {ui->DBLZB, {&haupt_.Zahlungsbedingungen, "KurzBez"}}};
        for (auto [box, quelle] : listen) {
            const QSignalBlocker b(box);
            box->clear();
            dac::TZadTable& t = *quelle.first;
            for (t.First(); !t.Eof(); t.Next()) box->addItem(ui::ToQt(t.FieldByName(quelle.second)->AsString()));
        }
    }
    Binden();
    // Drops a filter left by an earlier search, so the card opens on all customers.
    Kunden1.SetFilter("");
    Kunden1.SetFiltered(false);
    Kunden1.Open();
    Kunden1.First();

    // Loaded by hand, since the row changes above were ignored while bereit_ was false. The
    // journal and the history are not among them; they are queried when their page is selected.
    OffenePostenLaden();
    DokumenteLaden();
    LieferadressenLaden();
    ProjekteLaden();
    AnsprechpartnerLaden();
    bereit_ = true;

    {
        // bereit_ is true by now, so without the blocker the change of page would load data once
        // more.
        const QSignalBlocker b(ui->PageControl1);
        ui->PageControl1->setCurrentIndex(tsAdresse);
    }
    ui->Suchbegriff->setFocus();
    // Must run before ZuschlagSperren. It unlocks the surcharge fields for a user with the right,
    // which would undo the lock of a customer with Bruttorechnung if the order were reversed.
    RechteSetzen();
    if (!Kunden1.IsEmpty()) ZuschlagSperren(Kunden1.FieldByName("Bruttorechnung")->AsBoolean());
}

void TKundenstamm::RechteSetzen() {
    const bool darf = DarfAendern();
    for (QWidget* w : std::initializer_list<QWidget*>{ui->Neu1, ui->Neu2, ui->Loeschen1, ui->BTWord, ui->DBNavigator2}) {
        w->setEnabled(darf);
    }
    for (const char* name : kGeschuetzt) NurLesen(name, !darf);
    // Set directly, because the memo's binding is not in bindungen_ and NurLesen would not find
    // it.
    ui->Hinweis->setReadOnly(!darf);
    // Booking has a right of its own: a user who may not change customers can still be allowed to
    // book and to edit the Mahnstufe.
    const bool buchen = haupt_.IstAdmin || haupt_.Recht(kRechtDebitorenBuchen) == 'J';
    ui->Buchung->setEnabled(buchen && shell::IsFormRegistered("TFOPBearbeiten"));
    ui->DBEdit14->setReadOnly(!buchen);
    ui->BTProjektOeffnen->setEnabled(haupt_.IstAdmin || haupt_.Recht(kRechtProjekte) == 'J');
    // Reports of other parts: offered once they are there.
    ui->Kontoauszug->setEnabled(shell::IsFormRegistered("TFKontoauszug"));
    ui->KontoauszugD->setEnabled(shell::IsFormRegistered("TFKontoauszugBuch"));
    ui->Kundenhistorie->setEnabled(shell::IsFormRegistered("TFHistorie"));
    ui->BitBtn1->setEnabled(shell::IsFormRegistered("TFREADruck"));
    ui->DruckKundenliste1->setEnabled(shell::IsFormRegistered("TFKundenliste1"));
    ui->DruckKundenliste2->setEnabled(shell::IsFormRegistered("TFKundenliste2"));
}

// Compares with the widget's object name, not with the field. A name that has no binding changes
// nothing and raises no error, so call this after Binden.
void TKundenstamm::NurLesen(const char* name, bool nurLesen) {
    for (const auto& b : bindungen_) {
        if (b->Widget().objectName() == QLatin1String(name)) b->SetReadOnly(nurLesen);
    }
}

// A customer with Bruttorechnung has the fields locked for everybody. For any other customer they
// are unlocked, but only for a user who may change customers; for the rest the method returns
// early and leaves the locks of RechteSetzen alone.
void TKundenstamm::ZuschlagSperren(bool brutto) {
    if (!brutto && !DarfAendern()) return;
    for (const char* name : kZuschlagfelder) NurLesen(name, brutto);
    ui->SBZuWeg->setEnabled(!brutto);
}

// ---- Search -----------------------------------------------------------------

void TKundenstamm::KundeSuchen() {
    // Keeps changes to the search box from moving a table that is not open yet or is being closed.
    if (!bereit_) return;
    Suche().Suchen();
}

void TKundenstamm::SuchbegriffChange() { KundeSuchen(); }

void TKundenstamm::CBfilternClick() {
    // The box and the filter are settled first, so the search that follows already works in the
    // new mode.
    Suche().FilternKlick();
    KundeSuchen();
}

void TKundenstamm::ComboBox1Change() {
    Suche().SpalteGewechselt();
    KundeSuchen();
}

// Built afresh for each call. It holds only pointers to the widgets and the table, so the state of
// the search lives in those and the result must not outlast the form.
TKartenSuche TKundenstamm::Suche() {
    return {ui->Suchbegriff, ui->ComboBox1, ui->CBfiltern, &Kunden1, "KNummer", "KKurzBez"};
}

// ---- New, save, delete --------------------------------------------------------

void TKundenstamm::NeuClick() {
    if (!DarfAendern()) return;
    // The number is drawn before a row is added, so a failure leaves no half-made customer behind.
    const std::optional<int> nummer = NeueNummer(haupt_, Kunden1, "KKurzBez", *ui->Suchbegriff, "LetztKundNr", "Kunden",
                                                 "Es konnte keine neue Kundennummer vergeben werden!");
    if (!nummer) return;
    AnsiString bedingung;
    shell::SqlSetzen(q1, "select Zahlungsbedingungen from Globals");
    q1.Open();
    if (!q1.IsEmpty()) bedingung = q1.Fields().Fields(0)->AsString();
    q1.Close();

    Kunden1.Append();
    Kunden1.FieldByName("Nummer")->SetAsInteger(*nummer);
    Kunden1.FieldByName("VKNr")->SetAsInteger(1);
    dac::TZadTable& zb = haupt_.Zahlungsbedingungen;
    // Locate also moves zb to the matching row, from which BedingungUebernehmen then reads.
    // Default terms that no longer exist are left out.
    if (!bedingung.empty() && zb.Active() && zb.Locate("KurzBez", db::TVariant(bedingung), {})) {
        Kunden1.FieldByName("Zahlungsbedingungen")->SetAsString(bedingung);
        BedingungUebernehmen(zb);
    }
    Kunden1.FieldByName("Steuerberechnung")->SetAsInteger(1);
    ui->PageControl1->setCurrentIndex(tsAdresse);
    ui->Nummer->setFocus();
}

void TKundenstamm::Kunden1BeforePost() {
    // Refuses a row without a short name. The user sees the reason here, and Abort then breaks off
    // the post.
    if (Kunden1.FieldByName("Kurzbez")->AsString().empty()) {
        ui::MessageDlg("Fehler...", "Die Kurzbezeichnung wurde nicht eingegeben!", ui::mtError, ui::mbOK);
        db::Abort();
    }
}

void TKundenstamm::LoeschenClick() {
    if (!DarfAendern() || Kunden1.IsEmpty()) return;
    if (ui::MessageDlg("Frage", AnsiString("Wirklich löschen?"_ansi), ui::mtConfirmation, ui::mbOK | ui::mbCancel) !=
        ui::mrOk) {
        return;
    }
    // Removes the row in the customer table alone; delivery addresses, contacts and documents with
    // this number are not touched here.
    Kunden1.Delete();
}

// ---- Surcharge and payment terms ---------------------------------------------------

bool TKundenstamm::Bearbeiten() {
    // Callers may write fields once this returns true. An edit or insert already under way is
    // continued, so values typed so far are kept. An empty table gives false instead of starting a
    // new row.
    if (Kunden1.State() != db::dsBrowse) return true;
    if (Kunden1.IsEmpty()) return false;
    Kunden1.Edit();
    return true;
}

// Needs zb on the wanted row and the customer in edit or insert state, and leaves the posting to
// others. The values are copied, so a later change to the terms does not alter customers who
// already have them.
void TKundenstamm::BedingungUebernehmen(dac::TZadTable& zb) {
    for (const char* f : {"Skonto", "SkontoTage", "NettoTage"}) {
        Kunden1.FieldByName(f)->SetAsString(zb.FieldByName(f)->AsString());
    }
}

void TKundenstamm::DBLookupComboBox1CloseUp() {
    dac::TZadTable& z = haupt_.TbZuschlaege;
    const AnsiString name = ui::FromQt(ui->ZuschlagText->currentText());
    // The order of the tests matters: the customer is put into edit state only after the surcharge
    // has been found, so an unknown name leaves the row alone.
    if (!z.Active() || !z.Locate("Bezeichnung", db::TVariant(name), {}) || !Bearbeiten()) return;
    Kunden1.FieldByName("ZuschlagText")->SetAsString(name);
    Kunden1.FieldByName("ZuschlagProzent")->SetAsFloat(z.FieldByName("Prozent")->AsFloat());
    Kunden1.FieldByName("ZuschlagAbsolut")->SetAsBoolean(z.FieldByName("ZuschlagAbsolut")->AsBoolean());
    Kunden1.FieldByName("ZuschlagSteuer")->SetAsInteger(z.FieldByName("ZuschlagSteuer")->AsInteger());
    Kunden1.FieldByName("ZuschlagFuer")->SetAsString(z.FieldByName("Fuer")->AsString());
    // Saved at once, together with any other edit that was pending on this row.
    Kunden1.Post();
}

void TKundenstamm::SBZuWegClick() {
    if (!Bearbeiten()) return;
    // Resets the same five fields that choosing a surcharge fills; a field added there has to be
    // reset here too.
    Kunden1.FieldByName("ZuschlagText")->SetAsString("");
    Kunden1.FieldByName("ZuschlagFuer")->SetAsString("");
    Kunden1.FieldByName("ZuschlagProzent")->SetAsFloat(0);
    Kunden1.FieldByName("ZuschlagAbsolut")->SetAsBoolean(false);
    Kunden1.FieldByName("ZuschlagSteuer")->SetAsInteger(0);
    Kunden1.Post();
}

void TKundenstamm::DBLZBCloseUp() {
    dac::TZadTable& zb = haupt_.Zahlungsbedingungen;
    const AnsiString name = ui::FromQt(ui->DBLZB->currentText());
    if (!zb.Active() || !zb.Locate("KurzBez", db::TVariant(name), {}) || !Bearbeiten()) return;
    // The name itself is not written here, since the combo is bound to that field. Unlike the
    // surcharge, the change is not posted and stays pending.
    BedingungUebernehmen(zb);
}

// ---- Tabs -------------------------------------------------------------------------

void TKundenstamm::PageControl1Change() {
    if (!bereit_) return;
    // Settles a pending edit first, so the page is loaded for a finished row. If that throws, the
    // page's query is not run.
    Kunden1.CheckBrowseMode();
    SeiteLaden(ui->PageControl1->currentIndex());
    // Bruttorechnung may just have been changed, so the locks are worked out again.
    if (!Kunden1.IsEmpty()) ZuschlagSperren(Kunden1.FieldByName("Bruttorechnung")->AsBoolean());
}

void TKundenstamm::DSKunden1DataChange() {
    // Kept up to date even while bereit_ is false, because NeuesDokumentClick takes the number
    // from here. It is 0 when there is no current customer.
    LetzteKundennummer = Kunden1.Active() && !Kunden1.IsEmpty() ? Kunden1.FieldByName("Nummer")->AsInteger() : 0;
    // During an edit or insert the pages keep their rows; they are reloaded once the table is
    // browsing again.
    if (!bereit_ || Kunden1.State() != db::dsBrowse) return;
    if (!Kunden1.IsEmpty()) ZuschlagSperren(Kunden1.FieldByName("Bruttorechnung")->AsBoolean());
    SeiteLaden(ui->PageControl1->currentIndex());
}

// Loads one page only. The queries of the other pages still hold the rows of an earlier customer
// until their page is selected, so code that reads them elsewhere must load them first.
void TKundenstamm::SeiteLaden(int seite) {
    switch (seite) {
        case tsDokumente: DokumenteLaden(); break;
        case tsOffenePosten: OffenePostenLaden(); break;
        case tsLieferadressen: LieferadressenLaden(); break;
        case tsJournal: JournalLaden(); break;
        case tsProjekte: ProjekteLaden(); break;
        case tsHistorie: HistorieLaden(); break;
        case tsAnsprechpartner: AnsprechpartnerLaden(); break;
        case tsZusatz: ZusatzfelderBeschriften(); break;
        default: break;
    }
}

// Gives 0 for a closed or empty table and for an empty number. With mindestensEins negative
// numbers become 0 too: -3 stays -3 without it and turns into 0 with it.
int TKundenstamm::Nummer(bool mindestensEins) const {
    auto& k = const_cast<dac::TZadTable&>(Kunden1);
    if (!k.Active() || k.IsEmpty()) return 0;
    db::TField* f = k.FieldByName("Nummer");
    if (f->IsNull()) return 0;
    const int n = f->AsInteger();
    return mindestensEins && n < 1 ? 0 : n;
}

AnsiString TKundenstamm::NummerText(bool mindestensEins) const { return std::to_string(Nummer(mindestensEins)); }


// The common way to rerun a page's query. The text must contain the parameter :N, and a pending
// edit is posted before the old rows are dropped.
void TKundenstamm::Oeffnen(dac::TZadQuery& query, const AnsiString& sql, int nummer, bool alsText) {
    AktivesSchliessen(query);
    shell::SqlSetzen(query, sql);
    // Dokumente keeps the customer's number as text.
    if (alsText) query.Params().ParamByName("N")->SetAsString(std::to_string(nummer));
    else query.Params().ParamByName("N")->SetAsInteger(nummer);
    query.Open();
}

void TKundenstamm::DokumenteLaden() {
    // A sort order cannot be a parameter, so it is joined to the text. Clicks change it only to a
    // field that Sortierbar lets through.
    Oeffnen(DOCTable,
            "SELECT * FROM Dokumente WHERE (Kundennummer=:N)and(DokArt<>'P')and(DokArt<>'S')and(DokArt<>'T') ORDER BY " +
                DocSortierung,
            Nummer(false), true);
    TitelMarkieren(*ui->DBGridDocs, DocSortierung);
}

// The list and the total differ on purpose of their conditions: the list takes invoices and credit
// notes with any open amount, the total only invoices above zero. With an invoice of 100 and a
// credit note of -30 open, both are listed and the label shows 100.
void TKundenstamm::OffenePostenLaden() {
    const int n = Nummer(false);
    Oeffnen(OPTable,
            "SELECT * FROM Dokumente WHERE (Kundennummer=:N)and(Offen<>0)and(Nummer>0)and((DokArt='R')or(DokArt='G')) "
            "ORDER BY " + OPSortierung,
            n, true);
    TitelMarkieren(*ui->DBGridOPs, OPSortierung);
    Oeffnen(QOps, "select sum(Offen) from Dokumente where (Kundennummer = :N)and(DokArt='R')and(Offen>0)and(Nummer>0)",
            n, true);
    rtl::Currency summe;
    // In SQL a sum over no rows is null, not zero, so the null test keeps the initial amount for a
    // customer without open invoices.
    if (!QOps.IsEmpty() && !QOps.Fields().Fields(0)->IsNull()) {
        summe = rtl::Currency::FromDouble(QOps.Fields().Fields(0)->AsFloat());
    }
    QOps.Close();
    ui->LOps->setText(ui::ToQt(summe.Format(2) + " EUR"));
}

void TKundenstamm::LieferadressenLaden() {
    Oeffnen(LAdrTable, "SELECT * FROM Lieferadressen WHERE Kunde=:N ORDER BY Name1", Nummer(true));
}

void TKundenstamm::JournalLaden() {
    // Closed before the search text is examined, so the early return below leaves an empty grid
    // and a closed query. KontoauszugDClick tests Active for that reason.
    AktivesSchliessen(JrnTable);
    // The kind of booking is tied to the kind of document, ZE to invoices and EM to credit notes.
    // Joined by number alone, a booking would also match a document of the other kind with the
    // same number.
    AnsiString sql =
        "select j.ID as ID,d.Kundennummer as Kundennummer,j.Rechnungsnummer as Nummer,d.Auftragsnummer,"
        "j.Buchungsart as Art, j.Datum as Datum, BetragBrutto as Brutto, j.BetragSkonto as Skonto, "
        "j.Buchungstext as Text from Journal j, Dokumente d where ((d.DokArt='R' and j.Buchungsart='ZE')or"
        "(d.DokArt='G' and j.Buchungsart='EM')) and (j.Rechnungsnummer = d.Nummer) and (d.Kundennummer = :N)";
    const AnsiString suche = rtl::Trim(ui::FromQt(ui->JrnSuche->text()));
    int32_t rechnung = 0;
    if (!suche.empty()) {
        // The typed invoice number is a parameter; anything but a whole
        // number finds nothing.
        if (!rtl::TryStrToInt(suche, rechnung)) return;
        sql += " and (j.Rechnungsnummer = :Nr)";
    }
    sql += " ORDER BY Datum";
    shell::SqlSetzen(JrnTable, sql);
    JrnTable.Params().ParamByName("N")->SetAsString(NummerText(false));
    // Must follow the same condition as above, since the text contains :Nr only when something was
    // typed.
    if (!suche.empty()) JrnTable.Params().ParamByName("Nr")->SetAsInteger(rechnung);
    JrnTable.Open();
}

void TKundenstamm::ProjekteLaden() {
    // KNr is compared with an integer, unlike Kundennummer in Dokumente. Bemerkung is fetched for
    // the memo below the list, and Nummer is what DBGrid3DblClick hands over.
    Oeffnen(ProjektTable, "select Nummer, Bezeichnung, Datum, Bemerkung, ID from Projekte where KNr = :N order by Nummer",
            Nummer(false));
}

void TKundenstamm::HistorieLaden() {
    // The order that applies when neither of the two buttons tested below is checked.
    AnsiString ordnung = "ORDER BY a.Bezeichnung, d.Datum DESC";
    if (ui->RGSortNummer->isChecked()) ordnung = "ORDER BY a.ArtNr, d.Datum DESC";
    if (ui->RGSortDatum->isChecked()) ordnung = "ORDER BY d.Datum DESC, a.ArtNr, a.Bezeichnung";
    // Only invoice lines with PosArt 'MA' appear. Langtext has no column in the grid but must stay
    // in the list, because LangtextAnzeigen reads it for the current row.
    Oeffnen(Query1,
            "SELECT d.Nummer, d.Datum, a.ID, a.ArtNr, a.Bezeichnung, a.Menge, a.ME, a.EPreis, a.Rabatt, a.GPreis, "
            "a.SC,a.BestNr, a.Langtext FROM Dokumente d, Positionen a WHERE d.Kundennummer = :N AND "
            "d.Dokart = 'R' AND d.Nummer = a.Dokument AND a.DokArt = 'R' AND a.PosArt = 'MA' " + ordnung,
            Nummer(false), true);
}

void TKundenstamm::AnsprechpartnerLaden() {
    // In this table Nummer is the customer's number, and Art 'D' selects the contacts that
    // DBNASPsInsertClick creates.
    Oeffnen(ASPs, "SELECT * FROM Ansprechpartner WHERE (Nummer=:N) AND (Art='D') ORDER BY Name", Nummer(true));
}

void TKundenstamm::ZusatzfelderBeschriften() { ZusatzBeschriften(*this, q1, "KunZus"); }

void TKundenstamm::LangtextAnzeigen() {
    // Cleared before the test, so the text of the previous line does not remain when the new
    // customer has no history.
    ui->RichEdit1->clear();
    if (!Query1.Active() || Query1.IsEmpty()) return;
    ui->RichEdit1->setHtml(LangtextHtml(Query1.FieldByName("Langtext")->AsString()));
}

void TKundenstamm::RGSortClick() {
    if (bereit_) HistorieLaden();
}

// ---- Sorting by title ---------------------------------------------------------------


void TKundenstamm::SortierungKlick(ui::TDBGrid& grid, int column, AnsiString& sortierung, bool offen) {
    // The reference is DocSortierung or OPSortierung itself, so the new order lasts beyond the
    // click. From "Datum DESC" a click on "Datum" gives "Datum", and one on "Nummer" gives "Nummer
    // DESC".
    if (!SortierungUmschalten(grid, column, sortierung, [offen](const AnsiString& t) { return Sortierbar(t, offen); })) {
        return;
    }
    if (offen) OffenePostenLaden();
    else DokumenteLaden();
}

void TKundenstamm::DBGridDocsTitleClick(int column) { SortierungKlick(*ui->DBGridDocs, column, DocSortierung, false); }

void TKundenstamm::DBGridOPsTitleClick(int column) { SortierungKlick(*ui->DBGridOPs, column, OPSortierung, true); }

// ---- Hand-backs to the main form -------------------------------------------------

void TKundenstamm::DokumentUebergeben(dac::TZadQuery& dokumente) {
    // All values are read before done is called, because done closes the query through FormClose.
    if (!dokumente.Active() || dokumente.IsEmpty()) return;
    haupt_.DokumentOeffnen = true;
    haupt_.AktDokumentID = dokumente.FieldByName("ID")->AsInteger();
    const AnsiString art = dokumente.FieldByName("DokArt")->AsString();
    // A blank stands for a missing kind, so the first character is never taken from an empty text.
    haupt_.DokKopf.DokArt = art.empty() ? ' ' : art[0];
    done(ui::mrOk);
}

void TKundenstamm::DBGridDocsDblClick() { DokumentUebergeben(DOCTable); }

void TKundenstamm::DBGridOPsDblClick() { DokumentUebergeben(OPTable); }

void TKundenstamm::NeuesDokumentClick(char art) {
    Kunden1.CheckBrowseMode();
    if (Kunden1.IsEmpty()) return;
    // The main form gets the request, the kind and the number before done runs; the dialog itself
    // creates no document.
    haupt_.NeuesDokumentAnfrage = true;
    haupt_.DokKopf.DokArt = art;
    // The editor takes this customer without its picker.
    haupt_.DokKopf.Kundennummer = std::to_string(LetzteKundennummer);
    haupt_.Editor.KundeVorgewaehlt = true;
    done(ui::mrOk);
}

void TKundenstamm::DBGrid3DblClick() {
    // The button is disabled without this right, but a double click on the grid also leads here,
    // so the right is tested again.
    if (!haupt_.IstAdmin && haupt_.Recht(kRechtProjekte) != 'J') return;
    // Withdraws a document request, so that only the project is left to be opened.
    haupt_.DokumentOeffnen = false;
    if (!ProjektTable.Active() || ProjektTable.IsEmpty()) return;
    const int nummer = ProjektTable.FieldByName("Nummer")->AsInteger();
    if (nummer <= 0) return;
    haupt_.AktProjektnummer = nummer;
    haupt_.ProjektOeffnen = true;
    done(ui::mrOk);
}

// ---- Documents tab -----------------------------------------------------------------

void TKundenstamm::BBAnzeigenClick() {
    if (!DOCTable.Active() || DOCTable.IsEmpty()) return;
    const AnsiString art = DOCTable.FieldByName("DokArt")->AsString();
    const int nummer = DOCTable.FieldByName("Nummer")->AsInteger();
    TFPosAnzeigen& form = haupt_.Formular<TFPosAnzeigen>();
    form.SetUeberschrift(Artname(art) + ": " + std::to_string(nummer));
    // Both number and kind are needed, since positions of different kinds of document share this
    // table.
    shell::SqlSetzen(qDruck, "select * from Positionen where (Dokument = :Nr)and(DokArt=:Art) order by Dokument,Pos");
    qDruck.Params().ParamByName("Nr")->SetAsInteger(nummer);
    qDruck.Params().ParamByName("Art")->SetAsString(art);
    // The form works on the open query, so it is closed only after Zeigen returns, and also when
    // an error passes through.
    try {
        qDruck.Open();
        form.Zeigen(qDruck);
    } catch (...) {
        qDruck.Close();
        throw;
    }
    qDruck.Close();
}

void TKundenstamm::BitBtn1Click() {
    if (Kunden1.IsEmpty()) return;
    shell::TDatueb& datum = haupt_.Formular<shell::TDatueb>();
    // For a customer "Muster" with number 12 this gives "Debitor: Muster  [12] von: ...... bis:
    // ......". It is only a proposal, as the user can change it in the dialog.
    const AnsiString kopf = "Debitor: " + Kunden1.FieldByName("Kurzbez")->AsString() + "  [" +
                            Kunden1.FieldByName("Nummer")->AsString() + "]" + " von: ...... bis: ......";
    datum.Controls().Edit1->setText(ui::ToQt(kopf));
    ui::Dialogs().ShowModal(datum);
    shell::SqlSetzen(qDruck1,
                     "select * from Dokumente where (Kundennummer = :N)and((DokArt='R')or(DokArt='G'))"
                     "and(Datum BETWEEN :Von AND :Bis) order by Nummer,Datum");
    qDruck1.Params().ParamByName("N")->SetAsString(NummerText(false));
    // BETWEEN includes both ends, so documents dated on the first and on the last day are in the
    // list.
    qDruck1.Params().ParamByName("Von")->SetAsDate(shell::AlsDatum(datum.Controls().DateVon1->date()));
    qDruck1.Params().ParamByName("Bis")->SetAsDate(shell::AlsDatum(datum.Controls().DateBis1->date()));
    // The report is opened by name and is given no arguments, so the heading is set and the query
    // opened before it is shown.
    ReaUeberschrift = ui::FromQt(datum.Controls().Edit1->text());
    try {
        qDruck1.Open();
        shell::ShowRegisteredForm("TFREADruck");
    } catch (...) {
        qDruck1.Close();
        throw;
    }
    qDruck1.Close();
}

// ---- Open items --------------------------------------------------------------------

void TKundenstamm::OPbearbeiten1Click() {
    // Counts the selected rows instead of relying on the current one, so neither an empty nor a
    // multiple selection reaches the booking form.
    const int gewaehlt = static_cast<int>(ui->DBGridOPs->selectionModel()->selectedRows().size());
    if (!OPTable.Active() || OPTable.IsEmpty() || gewaehlt != 1) {
        ui::MessageDlg("Achtung!", AnsiString("Einen!!! OP auswählen."_ansi), ui::mtWarning, ui::mbOK);
        return;
    }
    shell::ShowRegisteredForm("TFOPBearbeiten");
    // A booking can change open and paid amounts, which both lists show, so both are read again.
    OffenePostenLaden();
    DokumenteLaden();
}

void TKundenstamm::KontoauszugClick() {
    Kunden1.CheckBrowseMode();
    shell::ShowRegisteredForm("TFKontoauszug");
}

void TKundenstamm::KontoauszugDClick() {
    // Takes the search text into account: with an invoice number typed in, only the bookings of
    // that invoice are collected.
    JournalLaden();
    // The list is filled just for the time the form is shown and emptied afterwards, on an error
    // as well.
    Buchungen.clear();
    if (JrnTable.Active()) {
        for (JrnTable.First(); !JrnTable.Eof(); JrnTable.Next()) {
            TBuchungen b;
            b.Nummer = JrnTable.FieldByName("Nummer")->AsInteger();
            b.Art = JrnTable.FieldByName("Art")->AsString();
            b.Datum = JrnTable.FieldByName("Datum")->AsDateTime();
            b.Brutto = rtl::Currency::FromDouble(JrnTable.FieldByName("Brutto")->AsFloat());
            b.Text = JrnTable.FieldByName("Text")->AsString();
            Buchungen.push_back(std::move(b));
        }
        JrnTable.First();
    }
    try {
        shell::ShowRegisteredForm("TFKontoauszugBuch");
    } catch (...) {
        Buchungen.clear();
        throw;
    }
    Buchungen.clear();
}

// ---- Delivery addresses and contacts -------------------------------------------------

void TKundenstamm::LAdrTableAfterInsert() {
    // Runs on every insert into this query. Without the number, the new address would not be found
    // under its customer when the page is loaded again.
    LAdrTable.FieldByName("Kunde")->SetAsInteger(Nummer(false));
}

void TKundenstamm::DBNavigator2InsertClick() {
    const int kunde = Nummer(false);
    // The navigator's own insert has to have run by now; in any other state there is no new row to
    // fill.
    if (kunde <= 0 || LAdrTable.State() != db::dsInsert) return;
    LAdrTable.FieldByName("Kunde")->SetAsInteger(kunde);
    // A document refers to its delivery address by this number: drawn
    // again while another address has it.
    for (int versuch = 0; versuch < 100; ++versuch) {
        const int ort = LieferortZiehen();
        shell::SqlSetzen(q1, "select count(*) from Lieferadressen where Lieferort = :Ort");
        q1.Params().ParamByName("Ort")->SetAsInteger(ort);
        q1.Open();
        // A count always returns one row, so the field can be read without a test for an empty
        // result.
        const bool frei = q1.Fields().Fields(0)->AsInteger() == 0;
        q1.Close();
        if (frei) {
            LAdrTable.FieldByName("Lieferort")->SetAsInteger(ort);
            return;
        }
    }
}

void TKundenstamm::DBNASPsInsertClick() {
    const int kunde = Nummer(false);
    if (kunde <= 0 || ASPs.State() != db::dsInsert) return;
    // AnsprechpartnerLaden selects by exactly these two fields, so a contact without them would
    // vanish from the list at the next load.
    ASPs.FieldByName("Nummer")->SetAsInteger(kunde);
    ASPs.FieldByName("Art")->SetAsString("D");
    ui->APName->setFocus();
}

void TKundenstamm::JrnSucheChange() {
    // Runs the query anew with every character typed or deleted.
    if (bereit_) JournalLaden();
}

// ---- Lists, history ------------------------------------------------------------------

void TKundenstamm::KundenhistorieClick() {
    if (Kunden1.IsEmpty()) return;
    // Set before the call, because a form opened by name receives no arguments.
    HistorieKunde = Kunden1.FieldByName("Kurzbez")->AsString();
    HistorieKundennummer = Kunden1.FieldByName("Nummer")->AsString();
    shell::ShowRegisteredForm("TFHistorie");
}

void TKundenstamm::BTWordClick() {
    if (!DarfAendern()) return;
    // Each pair is bookmark and field. Only the first differs, as the bookmark "Kundennummer"
    // takes the field "Nummer".
    BriefSchreiben(this, haupt_, Kunden1, WordBrief,
                   {{"Kundennummer", "Nummer"},
                    {"Name1", "Name1"},
                    {"Name2", "Name2"},
                    {"ASP", "ASP"},
                    {"Strasse", "Strasse"},
                    {"PLZ", "PLZ"},
                    {"Ort", "Ort"},
                    {"Fax", "Fax"},
                    {"Briefanrede", "Briefanrede"}});
}

void TKundenstamm::DruckKundenliste1Click() { shell::ShowRegisteredForm("TFKundenliste1"); }

void TKundenstamm::DruckKundenliste2Click() { shell::ShowRegisteredForm("TFKundenliste2"); }

// ---- Closing ----------------------------------------------------------------------------

void TKundenstamm::FormClose() {
    // Makes a second call harmless, so the tables are closed once for each showing.
    if (!offen_) return;
    offen_ = false;
    bereit_ = false;
    // Lets waiting events run while the tables are still open; bereit_ is already false, so they
    // start no reloads.
    QApplication::processEvents();
    try {
        if (Kunden1.Active()) {
            Kunden1.CheckBrowseMode();
            // Read before the table is closed, since Nummer gives 0 for a closed one.
            LetzteKundennummer = Nummer(false);
        }
    } catch (...) {
        // A row that cannot be saved is given up and the table closed, and the error goes on to
        // the caller.
        Kunden1.Cancel();
        Kunden1.Close();
        throw;
    }
    Kunden1.Close();
    // These four can hold a pending edit, so each is posted and closed on its own. A failure is
    // shown and the loop goes on, so the others are still closed; the three queries below are
    // simply closed.
    for (dac::TZadQuery* q : {&OPTable, &LAdrTable, &ASPs, &ProjektTable}) {
        try {
            AktivesSchliessen(*q);
        } catch (const std::exception& e) {
            ::ui::ShowException(e);
        }
    }
    DOCTable.Close();
    Query1.Close();
    JrnTable.Close();
    if (haupt_.Zahlungsbedingungen.Active()) {
        haupt_.Zahlungsbedingungen.CheckBrowseMode();
        haupt_.Zahlungsbedingungen.Close();
    }
    if (zuschlaegeGeoeffnet_) haupt_.TbZuschlaege.Close();
    const AnsiString spalte = ui::FromQt(ui->ComboBox1->currentText());
    // Kept for the next showing. Only the two indexed orders are stored, so a card closed with
    // "Ort" selected opens on "Bezeichnung".
    haupt_.UserEinst.SortierungKunden = spalte == "Nummer" ? "Nummer" : "Bezeichnung";
    if (haupt_.Globals.Active()) haupt_.Globals.Close();
}

void TKundenstamm::done(int result) {
    // Overriding done covers the buttons and the hand-backs as well as Escape, because QDialog's
    // reject also ends here. The data is closed before the caller gets control back.
    FormClose();
    QDialog::done(result);
}

bool TKundenstamm::eventFilter(QObject* watched, QEvent* event) {
    // A wheel turn that moved the dataset is reported as handled, so the grid does not scroll as
    // well.
    return RadAufGitter(watched, event) || QDialog::eventFilter(watched, event);
}

}  // namespace masterdata

namespace masterdata {

void KundenformulareAnmelden(shell::TFormHaupt& haupt) {
    // The functions registered below run long after this call and keep the pointer, so the main
    // form must exist for as long as they can be called.
    shell::TFormHaupt* h = &haupt;
    shell::RegisterForm("TKundenstamm", [h] { ui::Dialogs().ShowModal(h->Formular<TKundenstamm>()); });
    shell::EditorDienste().KundeAuswaehlen = KundeAuswaehlen;
    shell::RegisterForm("TFKundenliste1", [h] {
        // The list is given the table of the card's own form. RechteSetzen looks for this name and
        // the next one and leaves their buttons disabled until they are registered.
        TFKundenliste1 liste(h->Formular<TKundenstamm>().Kunden1, shell::Today());
        liste.Preview();
    });
    shell::RegisterForm("TFKundenliste2", [h] {
        TFKundenliste2 liste(h->Formular<TKundenstamm>().Kunden1, shell::Today());
        liste.Preview();
    });
}

}  // namespace masterdata
