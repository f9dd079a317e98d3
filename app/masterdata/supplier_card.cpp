/*
 * Runs the supplier dialog: one table cursor supplies the list, the bound edit fields and the tab
 * pages, while separate queries fetch documents, open items, journal and contacts for the current
 * supplier's number. Verbinden wires widgets, data sources and signals once; FormShow opens the
 * data at each showing and FormClose shuts it again. Moving to another supplier or tab leads to
 * SeiteLaden, which reloads just the visible page. The flag offen_ keeps opening and closing
 * paired, and geladen_ holds back the scroll, tab and journal search handlers while data is being
 * opened or closed.
 */
#include "app/masterdata/supplier_card.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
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
#include "app/shell/main_list.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFLieferantenstamm.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

// Each name serves twice, as the Lieferanten field and as the object name of its input widget.
// Verbinden finds the widget by it, so a new entry works only if the form has a widget of exactly
// that name.
const char* const kLieferantenfelder[] = {
    "Nummer", "Kurzbez", "Name1", "Name2", "ASP",     "Strasse", "PLZ",     "Ort",     "Telefon", "Fax",
    "Funk",   "DatevNr", "Skonto", "SkontoTage", "NettoTage", "Bank1", "Bank2", "Bank3", "BLZ1", "BLZ2",
    "BLZ3",   "Konto1",  "Konto2", "Konto3", "IBAN1", "IBAN2", "IBAN3", "BIC1",   "BIC2",    "BIC3",
    "Zusatz1", "Zusatz2", "Zusatz3", "Zusatz4", "Zusatz5", "Zusatz6"};

// The fields a user without full access sees read-only.
const char* const kGeschuetzt[] = {"Nummer", "Name1",   "Name2", "ASP",     "Strasse", "PLZ",       "Ort",
                                   "Telefon", "Fax",    "Kurzbez", "Skonto", "SkontoTage", "NettoTage", "Funk"};

// Compares column titles, not field names, and the invoice number's title is spelled differently
// in the two grids. "Offen" counts only for the open items: Sortierbar("Offen", false) is false,
// with true it is true. Titles changed in Verbinden must be changed here as well.
bool Sortierbar(const AnsiString& titel, bool offenePosten) {
    return titel == "Nummer" || titel == "Datum" || titel == "Leistungsdatum" ||
           titel == (offenePosten ? "RE/GS-Nummer" : "Re/Gs-Nummer") || (offenePosten && titel == "Offen");
}

}  // namespace

TFLieferantenstamm::TFLieferantenstamm(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFLieferantenstamm>()), haupt_(*haupt) {
    // Has to come first: Verbinden dereferences the widgets and searches for them by object name.
    ui->setupUi(this);
    Lieferanten1.SetDatabaseName("Datenbank");
    Lieferanten1.SetTableName("Lieferanten");
    DSLieferanten1.SetDataSet(&Lieferanten1);
    const std::pair<dac::TZadQuery*, db::TDataSource*> paare[] = {
        {&DOCTable, &DSDocs}, {&OPTable, &DSOPs}, {&JrnTable, &DSJrn}, {&ASPs, &DSASPs}};
    for (auto [query, quelle] : paare) quelle->SetDataSet(query);
    for (dac::TZadQuery* q : {&DOCTable, &OPTable, &QOps, &JrnTable, &ASPs, &q1, &qDruck}) q->SetDatabaseName("Datenbank");
    // The preset way of writing letters. BTWordClick passes WordBrief on, so assigning another one
    // after construction changes how letters are written.
    WordBrief = RtfBrief;
    Verbinden();
}

// The grids are children of the dialog and outlive its members, because Qt deletes them in the
// base class destructor. They are detached here while queries and data sources still exist;
// otherwise they would keep pointers to destroyed objects.
TFLieferantenstamm::~TFLieferantenstamm() {
    for (ui::TDBGrid* grid : {ui->DBGrid1, ui->DBGridDocs, ui->DBGridOPs, ui->DBGridJrn, ui->DBGridASP}) {
        grid->SetDataSource(nullptr);
    }
    ui->DBNASPs->SetDataSource(nullptr);
    // The bindings refer to both a widget and DSLieferanten1, so they go while both are alive.
    bindungen_.clear();
}

void TFLieferantenstamm::Verbinden() {
    ui->DBGrid1->SetColumns({{"ID", "ID", 3}, {"Nummer", "Nummer", 60}, {"Kurzbez", "Kurzbezeichnung", 160},
                             {"Ort", "Ort", 120}});
    // The ID column is only 3 pixels wide; a larger minimum section size would force it wider.
    ui->DBGrid1->horizontalHeader()->setMinimumSectionSize(2);
    ui->Splitter1->setSizes({360, 820});
    ui->LOps->setMinimumWidth(110);
    ui->DBGrid1->SetDataSource(&DSLieferanten1);
    const std::pair<ui::TDBGrid*, db::TDataSource*> gitter[] = {
        {ui->DBGrid1, &DSLieferanten1}, {ui->DBGridDocs, &DSDocs}, {ui->DBGridOPs, &DSOPs},
        {ui->DBGridJrn, &DSJrn},        {ui->DBGridASP, &DSASPs}};
    for (auto [grid, quelle] : gitter) {
        // The grids only show and select rows. Supplier data is changed through the bound fields
        // beside them.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->SetDataSource(quelle);
    }
    ui->DBGridDocs->SetColumns({{"Nummer", "Nummer", 70},
                                {"KopfFeld1", "Re/Gs-Nummer", 110},
                                {"DokArt", "Art", 35},
                                {"Datum", "Datum", 80},
                                {"Leistungsdatum", "Leistungsdatum", 90},
                                {"GesBrutto", "Brutto", 90},
                                {"GesNetto", "Netto", 90},
                                {"BezahltBrutto", "Bezahlt", 80},
                                {"BezahltSkonto", "Bezahlt-Skto", 80}});
    ui->DBGridOPs->SetColumns({{"Nummer", "Nummer", 70},
                               {"KopfFeld1", "RE/GS-Nummer", 110},
                               {"DokArt", "Art", 35},
                               {"Datum", "Datum", 80},
                               {"Leistungsdatum", "Leistungsdatum", 90},
                               {"GesBrutto", "Brutto", 90},
                               {"Offen", "Offen", 90},
                               {"BezahltBrutto", "Bezahlt", 80},
                               {"BezahltSkonto", "Bezahlt-Skto", 80}});
    ui->DBGridJrn->SetColumns({{"Nummer", "Nummer", 70},
                               {"RechNr", "Re-Nummer", 110},
                               {"Buchungsart", "Art", 40},
                               {"Datum", "Datum", 80},
                               {"Brutto", "Brutto", 90},
                               {"Skonto", "Skonto", 80},
                               {"Text", "Text", 200}});
    ui->DBGridASP->SetColumns({{"Name", "Name", 220}});
    // Several open items can be marked at once, which is why OPbearbeiten1Click counts the
    // selected rows before it goes on.
    ui->DBGridOPs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ZellenMalerSetzen(*ui->DBGrid1, {}, kTonSilber);
    // The columns are named by title, not by field: "Bezahlt" is BezahltBrutto and "Netto" is
    // GesNetto. A title changed in SetColumns has to be changed in these lists too.
    ZellenMalerSetzen(*ui->DBGridDocs, {"Brutto", "Bezahlt", "Bezahlt-Skto", "Netto"}, kTonSilber);
    ZellenMalerSetzen(*ui->DBGridOPs, {"Brutto", "Offen", "Bezahlt", "Bezahlt-Skto"}, kTonSilber);
    ZellenMalerSetzen(*ui->DBGridJrn, {"Brutto", "Skonto"}, kTonSilber);
    for (ui::TDBGrid* grid : {ui->DBGrid1, ui->DBGridJrn, ui->DBGridDocs, ui->DBGridOPs}) {
        // Qt delivers wheel events of a scroll area to its viewport, so the filter sits there and
        // not on the grid itself.
        grid->viewport()->installEventFilter(this);
    }
    ui->DBNASPs->SetDataSource(&DSASPs);
    connect(&ui->DBNASPs->Button(ui::nbInsert), &QToolButton::clicked, this, [this] { DBNASPsClick(); });

    for (const char* feld : kLieferantenfelder) {
        QWidget* w = findChild<QWidget*>(QString::fromLatin1(feld));
        // A name without a widget on the form is skipped silently; that field then has no binding,
        // and NurLesen finds nothing to lock for it.
        if (w != nullptr) bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*w, &DSLieferanten1, feld));
    }
    bemerkung_ = std::make_unique<TMemoBindung>(*ui->APBemerkung, DSASPs, "Bemerkung");
    // The memo is refreshed only by a change reported without a field, such as a move to another
    // contact. A change reported for one single field leaves the displayed text alone.
    DSASPs.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) bemerkung_->Anzeigen();
    };
    // Set before the table is opened, so it already fires during FormShow; the handler returns at
    // once until geladen_ is true.
    Lieferanten1.AfterScroll = [this](db::TDataSet*) { Lieferanten1AfterScroll(); };

    connect(ui->Suchbegriff, &QLineEdit::textChanged, this, [this] { SuchbegriffChange(); });
    // clicked and activated report the user's own actions, not values set by code. Restoring the
    // saved sort order while opening therefore doesn't run Zuruecksetzen.
    connect(ui->CBfiltern, &QCheckBox::clicked, this, [this] { CBfilternClick(); });
    connect(ui->ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ui->Neu1, &QPushButton::clicked, this, [this] { NeuClick(); });
    connect(ui->Neu2, &QPushButton::clicked, this, [this] { NeuClick(); });
    connect(ui->Loeschen1, &QPushButton::clicked, this, [this] { LoeschenClick(); });
    connect(ui->Lieferantenliste1, &QPushButton::clicked, this, [this] { LieferantenlisteClick(); });
    connect(ui->Lieferantenliste2, &QPushButton::clicked, this, [this] { Lieferantenliste2Click(); });
    connect(ui->BTWord, &QPushButton::clicked, this, [this] { BTWordClick(); });
    connect(ui->BBSchliessen, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
    // Unlike clicked, currentChanged is also emitted when code switches the page, hence the
    // geladen_ test in the handler and the signal blocker in FormShow.
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(ui->DBGridDocs->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { DBGridDocsTitleClick(c); });
    connect(ui->DBGridOPs->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int c) { DBGridOPsTitleClick(c); });
    connect(ui->DBGridDocs->model(), &QAbstractItemModel::headerDataChanged, this,
            [this] { TitelMarkieren(*ui->DBGridDocs, DocSortierung); });
    connect(ui->DBGridOPs->model(), &QAbstractItemModel::headerDataChanged, this,
            [this] { TitelMarkieren(*ui->DBGridOPs, OPSortierung); });
    connect(ui->BBRe, &QPushButton::clicked, this, [this] { BBReClick(); });
    connect(ui->BBloeschen, &QPushButton::clicked, this, [this] { BBloeschenClick(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui->Buchung, &QPushButton::clicked, this, [this] { OPbearbeiten1Click(); });
    connect(ui->Kontoauszug, &QPushButton::clicked, this, [this] { KontoauszugClick(); });
    connect(ui->KontoauszugD, &QPushButton::clicked, this, [this] { KontoauszugDClick(); });
    connect(ui->JrnSuche, &QLineEdit::textChanged, this, [this] { JrnSucheChange(); });
}

// Administrators pass whatever their stored right is; for others only the value 'J' grants
// changes.
bool TFLieferantenstamm::DarfAendern() const { return haupt_.IstAdmin || haupt_.Recht(kRechtLieferanten) == 'J'; }

void TFLieferantenstamm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt can send a show event more than once while the dialog is in use. offen_ limits FormShow
    // to the first one until FormClose resets it.
    if (!offen_) FormShow();
}

void TFLieferantenstamm::FormShow() {
    offen_ = true;
    // Opening the table moves its cursor and calls AfterScroll. With geladen_ false that does
    // nothing, and the pages are loaded once below. The journal isn't among them; it is read when
    // its tab is first chosen.
    geladen_ = false;
    ZusatzfelderBeschriften();
    TKartenSuche{ui->Suchbegriff, ui->ComboBox1, ui->CBfiltern, &Lieferanten1, "Nummer", "KurzBez"}.Oeffnen(
        haupt_.UserEinst.SortierungLieferanten);
    OffenePostenLaden();
    DokumenteLaden();
    AnsprechpartnerLaden();
    geladen_ = true;
    {
        // geladen_ is already true here, so an unblocked page switch would run PageControl1Change.
        const QSignalBlocker b(ui->PageControl1);
        ui->PageControl1->setCurrentIndex(tsAdresse);
    }
    RechteSetzen();
    ui->Suchbegriff->setFocus();
}

void TFLieferantenstamm::RechteSetzen() {
    const bool darf = DarfAendern();
    // Neu2 isn't in this list and stays enabled; NeuClick checks the right itself.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->Neu1, ui->Loeschen1, ui->BTWord, ui->BBRe, ui->BBloeschen}) {
        w->setEnabled(darf);
    }
    // Works only for names that are also in kLieferantenfelder, since NurLesen searches the
    // existing bindings. The remaining fields are left as they are.
    for (const char* name : kGeschuetzt) NurLesen(name, !darf);
    // Forms of the accounting: offered once they are there.
    const bool buchen = haupt_.IstAdmin || haupt_.Recht(kRechtKreditorenBuchen) == 'J';
    ui->Buchung->setEnabled(buchen && shell::IsFormRegistered("TFREBuchen"));
    // Must stay after the loop above, which enables BBRe by the right alone. Here the button also
    // needs the registered form, so both conditions have to hold.
    ui->BBRe->setEnabled(darf && shell::IsFormRegistered("TFRechnungseingang"));
    ui->BitBtn1->setEnabled(shell::IsFormRegistered("TFREBuchStartKred"));
    ui->Kontoauszug->setEnabled(shell::IsFormRegistered("TFKontoauszugLief"));
    ui->KontoauszugD->setEnabled(shell::IsFormRegistered("TFKontoauszugLief"));
    ui->Lieferantenliste1->setEnabled(shell::IsFormRegistered("TFLieferantenliste1"));
    ui->Lieferantenliste2->setEnabled(shell::IsFormRegistered("TFLieferantenliste2"));
}

void TFLieferantenstamm::NurLesen(const char* name, bool nurLesen) {
    for (const auto& b : bindungen_) {
        if (b->Widget().objectName() == QLatin1String(name)) b->SetReadOnly(nurLesen);
    }
}

// ---- Search -------------------------------------------------------------------

void TFLieferantenstamm::SuchbegriffChange() {
    const AnsiString text = ::ui::FromQt(ui->Suchbegriff->text());
    // Settles a pending edit of the current supplier before index, filter or position change
    // beneath it.
    Lieferanten1.CheckBrowseMode();
    if (ui->CBfiltern->isChecked()) {
        // Filtering works on KurzBez whatever the combo box says; the chosen order counts only for
        // the step-by-step search in the other branch.
        Lieferanten1.SetIndexName("KurzBez");
        NachMusterFiltern(Lieferanten1, "KurzBez", text);
    } else {
        Lieferanten1.SetIndexName(ui->ComboBox1->currentText() == QStringLiteral("Nummer") ? "Nummer" : "KurzBez");
        if (!NaechstenSuchen(Lieferanten1, text)) {
            NurZiffernMelden();
            // Without the blocker, clearing the text would call this method again with an empty
            // search term.
            const QSignalBlocker b(ui->Suchbegriff);
            ui->Suchbegriff->clear();
        }
    }
}

// Common to the filter box and the sort choice: index by the combo box, no filter, first supplier,
// empty search. The filter goes before First, so the cursor lands on the first record of the whole
// table and not of the filtered part.
void TFLieferantenstamm::Zuruecksetzen() {
    Lieferanten1.CheckBrowseMode();
    Lieferanten1.SetIndexName(ui->ComboBox1->currentText() == QStringLiteral("Nummer") ? "Nummer" : "KurzBez");
    Lieferanten1.SetFilter("");
    Lieferanten1.SetFiltered(false);
    Lieferanten1.First();
    const QSignalBlocker b(ui->Suchbegriff);
    ui->Suchbegriff->clear();
}

void TFLieferantenstamm::CBfilternClick() { Zuruecksetzen(); }

void TFLieferantenstamm::ComboBox1Change() { Zuruecksetzen(); }

// ---- New, delete --------------------------------------------------------------

void TFLieferantenstamm::NeuClick() {
    if (!DarfAendern()) return;
    // Never a number Lieferanten holds (imports leave the counter behind).
    const std::optional<int> nummer = NeueNummer(haupt_, Lieferanten1, "KurzBez", *ui->Suchbegriff, "LetztLiefNr",
                                                 "Lieferanten", "Es konnte keine neue Lieferantennummer vergeben werden!");
    // Leaves before Append, so without a number no half-filled record is left in the table.
    if (!nummer) return;
    // The client's cash-discount presets, where its settings have them.
    std::vector<std::pair<const char*, AnsiString>> vorgaben;
    shell::SqlSetzen(q1, "select * from Globals");
    q1.Open();
    for (const char* feld : {"Skonto", "SkontoTage", "NettoTage"}) {
        // Tolerates an empty Globals, a missing column and a null value alike: that preset is left
        // out and the new supplier's field isn't touched.
        db::TField* f = q1.IsEmpty() ? nullptr : q1.FindField(feld);
        if (f != nullptr && !f->IsNull()) vorgaben.emplace_back(feld, f->AsString());
    }
    // q1 is shared with the deletion of documents and the labelling of the extra fields, so it is
    // closed before the values collected in vorgaben are used.
    q1.Close();
    Lieferanten1.Append();
    Lieferanten1.FieldByName("Nummer")->SetAsInteger(*nummer);
    for (const auto& [feld, wert] : vorgaben) Lieferanten1.FieldByName(feld)->SetAsString(wert);
    ui->PageControl1->setCurrentIndex(tsAdresse);
    // The record is still unsaved here, and the proposed number can be overtyped.
    ui->Nummer->setFocus();
}

void TFLieferantenstamm::LoeschenClick() {
    if (!DarfAendern() || Lieferanten1.IsEmpty()) return;
    if (::ui::MessageDlg("Frage", AnsiString("Wirklich löschen?"_ansi), ::ui::mtConfirmation,
                         ::ui::mbOK | ::ui::mbCancel) != ::ui::mrOk) {
        return;
    }
    // Removes the Lieferanten record only; no statement here touches the supplier's rows in
    // Dokumente or Ansprechpartner.
    Lieferanten1.Delete();
}

// ---- Tabs -----------------------------------------------------------------------

void TFLieferantenstamm::PageControl1Change() {
    if (!geladen_) return;
    Lieferanten1.CheckBrowseMode();
    if (ui->PageControl1->currentIndex() == tsJournal) {
        // SeiteLaden below reads the journal anyway. Unblocked, clearing the search text would
        // make JrnSucheChange load it a second time.
        const QSignalBlocker b(ui->JrnSuche);
        ui->JrnSuche->clear();
    }
    SeiteLaden(ui->PageControl1->currentIndex());
}

void TFLieferantenstamm::Lieferanten1AfterScroll() {
    // Fires on each move of the cursor. Only the visible page is reloaded; the others catch up in
    // PageControl1Change when their tab is chosen.
    if (!geladen_) return;
    if (ui->PageControl1->currentIndex() == tsJournal) {
        const QSignalBlocker b(ui->JrnSuche);
        ui->JrnSuche->clear();
    }
    SeiteLaden(ui->PageControl1->currentIndex());
}

void TFLieferantenstamm::SeiteLaden(int seite) {
    switch (seite) {
        case tsDokumente: DokumenteLaden(); break;
        case tsOffenePosten: OffenePostenLaden(); break;
        case tsJournal: JournalLaden(); break;
        case tsZusatz: ZusatzfelderBeschriften(); break;
        case tsAnsprechpartner: AnsprechpartnerLaden(); break;
        default: break;
    }
}

// Returns 0 for a closed or empty table and for a record without a number. Callers bind that 0
// like any other number, while DBNASPsClick takes it as no supplier. The const_cast is there for
// reading only.
int TFLieferantenstamm::Nummer() const {
    auto& l = const_cast<dac::TZadTable&>(Lieferanten1);
    if (!l.Active() || l.IsEmpty() || l.FieldByName("Nummer")->IsNull()) return 0;
    return l.FieldByName("Nummer")->AsInteger();
}

// The statement must contain the parameter :N, and it has to be set before the parameter can be
// looked up. Any previous result is closed first, so the same query can be reused for the next
// supplier.
void TFLieferantenstamm::Oeffnen(dac::TZadQuery& query, const AnsiString& sql, bool alsText) {
    AktivesSchliessen(query);
    shell::SqlSetzen(query, sql);
    // Dokumente keeps the supplier's number as text.
    if (alsText) query.Params().ParamByName("N")->SetAsString(std::to_string(Nummer()));
    else query.Params().ParamByName("N")->SetAsInteger(Nummer());
    query.Open();
}

void TFLieferantenstamm::DokumenteLaden() {
    Oeffnen(DOCTable,
            "SELECT * FROM Dokumente WHERE (Kundennummer=:N)AND((DokArt='S')or(DokArt='T'))and(DokArt<>'P') ORDER BY " +
                DocSortierung,
            true);
    TitelMarkieren(*ui->DBGridDocs, DocSortierung);
}

void TFLieferantenstamm::OffenePostenLaden() {
    Oeffnen(OPTable,
            "SELECT * FROM Dokumente WHERE (Kundennummer=:N)and(Offen<>0)and((DokArt='S')or(DokArt='T')) ORDER BY " +
                OPSortierung,
            true);
    TitelMarkieren(*ui->DBGridOPs, OPSortierung);
    // The total is narrower than the list above it. With an 'S' item of 100, another 'S' item of
    // -30 and a 'T' item of 20, the grid shows all three but the sum is 100.
    Oeffnen(QOps, "select sum(Offen) from Dokumente where (Kundennummer = :N)and(DokArt='S')and(Offen>0)", true);
    rtl::Currency summe;
    // SQL's sum over no rows is one row holding null, not zero, so both cases are tested; summe
    // then keeps its initial value.
    if (!QOps.IsEmpty() && !QOps.Fields().Fields(0)->IsNull()) {
        summe = rtl::Currency::FromDouble(QOps.Fields().Fields(0)->AsFloat());
    }
    QOps.Close();
    ui->LOps->setText(::ui::ToQt(summe.Format(2) + " EUR"));
}

void TFLieferantenstamm::JournalLaden() {
    // Doesn't go through Oeffnen, because a second parameter may have to be bound before the query
    // opens.
    AktivesSchliessen(JrnTable);
    AnsiString sql =
        "select j.Rechnungsnummer as Nummer,j.Buchungsart as Buchungsart, j.Datum as Datum, BetragBrutto as Brutto, "
        "j.BetragSkonto as Skonto, d.KopfFeld1 as RechNr, j.Buchungstext as Text from Journal as j, Dokumente as d "
        "where d.Kundennummer = :N and (j.Rechnungsnummer = d.Nummer) and((d.DokArt='S')or(d.DokArt='T'))";
    // The supplier's invoice number as typed, "%" around it; bound, so a
    // quote is text.
    AnsiString muster = ::ui::FromQt(ui->JrnSuche->text());
    if (!muster.empty()) {
        // "4711" becomes "%4711%" and matches anywhere in the number. "47%" gets no second sign at
        // the end and becomes "%47%". An empty search adds no condition at all.
        if (muster.back() != '%') muster += '%';
        muster.insert(muster.begin(), '%');
        sql += " and (d.KopfFeld1 like :Muster)";
    }
    sql += " and ((j.Buchungsart='ZA')or(j.Buchungsart='EE')) ORDER BY Datum";
    shell::SqlSetzen(JrnTable, sql);
    JrnTable.Params().ParamByName("N")->SetAsString(std::to_string(Nummer()));
    // The same test as above: :Muster exists in the statement only when the condition was
    // appended.
    if (!muster.empty()) JrnTable.Params().ParamByName("Muster")->SetAsString(muster);
    JrnTable.Open();
}

void TFLieferantenstamm::AnsprechpartnerLaden() {
    // Here Nummer is bound as a number, not as text. The two conditions are the values
    // DBNASPsClick writes into a new contact; without them the contact wouldn't reappear in this
    // list.
    Oeffnen(ASPs,
            "SELECT Nummer,Name,Telefon,Fax,Funk,EMail,Bemerkung,Art FROM Ansprechpartner WHERE (Nummer=:N) AND "
            "(Art='K') ORDER BY Name",
            false);
}

void TFLieferantenstamm::ZusatzfelderBeschriften() { ZusatzBeschriften(*this, q1, "LiefZus"); }

void TFLieferantenstamm::JrnSucheChange() {
    if (geladen_) JournalLaden();
}

void TFLieferantenstamm::DBGridDocsTitleClick(int column) {
    // The list is read again only if the order really changed; a click on a title Sortierbar
    // rejects, such as "Brutto", leads to no new query.
    if (SortierungUmschalten(*ui->DBGridDocs, column, DocSortierung,
                             [](const AnsiString& t) { return Sortierbar(t, false); })) {
        DokumenteLaden();
    }
}

void TFLieferantenstamm::DBGridOPsTitleClick(int column) {
    if (SortierungUmschalten(*ui->DBGridOPs, column, OPSortierung,
                             [](const AnsiString& t) { return Sortierbar(t, true); })) {
        OffenePostenLaden();
    }
}

// ---- Documents and open items ----------------------------------------------------

void TFLieferantenstamm::BBReClick() {
    if (Lieferanten1.IsEmpty()) return;
    // Settles pending changes to the supplier before the other form opens. Both lists are read
    // again once the call returns, as they come from the same table Dokumente.
    Lieferanten1.CheckBrowseMode();
    shell::ShowRegisteredForm("TFRechnungseingang");
    OffenePostenLaden();
    DokumenteLaden();
}

void TFLieferantenstamm::BBloeschenClick() {
    if (!DOCTable.Active() || DOCTable.IsEmpty()) return;
    if (::ui::MessageDlg("Frage ...", AnsiString("Diese Eingangsrechnung löschen?"_ansi), ::ui::mtConfirmation,
                         ::ui::mbYes | ::ui::mbNo) != ::ui::mrYes) {
        return;
    }
    shell::SqlSetzen(q1, "DELETE FROM Dokumente WHERE ID=:ID");
    // The row is deleted by its ID, taken from the current row of the documents grid, not by
    // document number.
    q1.Params().ParamByName("ID")->SetAsInteger(DOCTable.FieldByName("ID")->AsInteger());
    q1.ExecSQL();
    q1.Close();
    // An unpaid document appears in both lists and in the total, so all of them are loaded again.
    OffenePostenLaden();
    DokumenteLaden();
}

void TFLieferantenstamm::BitBtn1Click() { shell::ShowRegisteredForm("TFREBuchStartKred"); }

void TFLieferantenstamm::OPbearbeiten1Click() {
    const int gewaehlt = static_cast<int>(ui->DBGridOPs->selectionModel()->selectedRows().size());
    // Refuses none as well as several: the posting form is opened for exactly one selected item.
    if (!OPTable.Active() || OPTable.IsEmpty() || gewaehlt != 1) {
        ::ui::MessageDlg("Achtung!", AnsiString("Einen!!! OP auswählen."_ansi), ::ui::mtWarning, ::ui::mbOK);
        return;
    }
    shell::ShowRegisteredForm("TFREBuchen");
    OffenePostenLaden();
    DokumenteLaden();
}

void TFLieferantenstamm::KontoauszugClick() {
    Lieferanten1.CheckBrowseMode();
    // Set explicitly and before the form is shown, so this button doesn't depend on what the other
    // one left behind.
    KontoauszugOhneVorschau = false;
    shell::ShowRegisteredForm("TFKontoauszugLief");
}

void TFLieferantenstamm::KontoauszugDClick() {
    Lieferanten1.CheckBrowseMode();
    // The flag applies to this one call. It is set back on both ways out, and an exception is
    // passed on afterwards, so a failure can't leave it on.
    KontoauszugOhneVorschau = true;
    try {
        shell::ShowRegisteredForm("TFKontoauszugLief");
    } catch (...) {
        KontoauszugOhneVorschau = false;
        throw;
    }
    KontoauszugOhneVorschau = false;
}

// ---- Contacts, letters, lists ----------------------------------------------------

void TFLieferantenstamm::DBNASPsClick() {
    const int nummer = Nummer();
    // Acts only if the contact query is already in insert state when this handler runs, and only
    // for a supplier with a positive number.
    if (nummer <= 0 || ASPs.State() != db::dsInsert) return;
    ASPs.FieldByName("Nummer")->SetAsInteger(nummer);
    ASPs.FieldByName("Art")->SetAsString("K");
}

void TFLieferantenstamm::BTWordClick() {
    if (!DarfAendern()) return;
    // The second name in each pair is a Lieferanten field; only the first pair differs, the
    // supplier's Nummer going out as Kundennummer.
    BriefSchreiben(this, haupt_, Lieferanten1, WordBrief,
                   {{"Kundennummer", "Nummer"},
                    {"Name1", "Name1"},
                    {"Name2", "Name2"},
                    {"ASP", "ASP"},
                    {"Strasse", "Strasse"},
                    {"PLZ", "PLZ"},
                    {"Ort", "Ort"},
                    {"Fax", "Fax"}});
}

void TFLieferantenstamm::LieferantenlisteClick() { shell::ShowRegisteredForm("TFLieferantenliste1"); }

void TFLieferantenstamm::Lieferantenliste2Click() { shell::ShowRegisteredForm("TFLieferantenliste2"); }

// ---- Closing ------------------------------------------------------------------------

void TFLieferantenstamm::FormClose() {
    // A second call does nothing until the dialog has been shown again.
    if (!offen_) return;
    offen_ = false;
    // Reset before events are processed and data sets closed, so scroll, tab and search signals
    // arriving meanwhile don't start new queries.
    geladen_ = false;
    QApplication::processEvents();
    AktivesSchliessen(Lieferanten1);
    for (dac::TZadQuery* q : {&ASPs, &OPTable}) {
        // Each query is closed in its own try block: an error with the contacts is shown, and the
        // open items and the remaining queries are still closed.
        try {
            AktivesSchliessen(*q);
        } catch (const std::exception& e) {
            ::ui::ShowException(e);
        }
    }
    DOCTable.Close();
    JrnTable.Close();
    // The chosen order is stored only on closing; FormShow hands it back to the search at the next
    // opening.
    haupt_.UserEinst.SortierungLieferanten = ::ui::FromQt(ui->ComboBox1->currentText());
}

// Qt routes accept, reject, Escape and the window's close button through done, so the data is
// closed whichever way the dialog ends.
void TFLieferantenstamm::done(int result) {
    FormClose();
    QDialog::done(result);
}

bool TFLieferantenstamm::eventFilter(QObject* watched, QEvent* event) {
    // A true result tells Qt that the event is dealt with, and the grid's viewport doesn't receive
    // it any more.
    return RadAufGitter(watched, event) || QDialog::eventFilter(watched, event);
}

}  // namespace masterdata
