/*
 * Lets the user book purchase costs against one project and maintain the cost types those bookings
 * refer to. Both dialogs keep their main dataset open only while shown: FormShow opens it, and
 * done posts and closes it through Beenden before the dialog goes away. The grids only display;
 * values are changed in widgets bound to the same data source, so everything follows one current
 * row. The cost capture needs its project number before it is shown, to pick the rows and to stamp
 * new ones.
 */
#include "app/masterdata/project_costs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/masterdata/grid_painter.h"
#include "app/masterdata/memo_binding.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFKostenarten.h"
#include "ui_TFKostenerfassung.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

void Raster(ui::TDBGrid& grid, db::TDataSource& quelle) {
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.SetDataSource(&quelle);
}

// Posts what is pending and closes; the engine's message when the post fails.
void Beenden(db::TDataSet& ds) {
    // CheckBrowseMode settles an open edit or insert and may throw when the row is refused. Cancel
    // then drops that change before the message appears, so the close below meets no pending row.
    try {
        if (ds.Active()) ds.CheckBrowseMode();
    } catch (const std::exception& e) {
        ds.Cancel();
        ui::ShowException(e);
    }
    ds.Close();
}

}  // namespace

// ---- Cost capture ---------------------------------------------------------------------

TFKostenerfassung::TFKostenerfassung(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFKostenerfassung>()) {
    ui->setupUi(this);
    q1.SetDatabaseName("Datenbank");
    q2.SetDatabaseName("Datenbank");
    DSq1.SetDataSet(&q1);
    q1.BeforePost = [this](db::TDataSet*) { q1BeforePost(); };
    ui->DBGrid1->SetColumns({{"Datum", "Datum", 80},
                             {"Kostenart", "Kostenart", 70},
                             {"Bezeichnung", "Buchungstext", 220},
                             {"Betrag", "EK (netto)", 90},
                             {"Belegnummer", "Belegnummer", 100},
                             {"Bemerkung", "Bemerkung", 200}});
    Raster(*ui->DBGrid1, DSq1);
    ZellenMalerSetzen(*ui->DBGrid1, {"EK (netto)"}, kSilber);
    ui->DBNavigator1->SetDataSource(&DSq1);
    ui->DBNavigator1->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbInsert, ui::nbDelete});
    connect(&ui->DBNavigator1->Button(ui::nbInsert), &QToolButton::clicked, this, [this] { DBNavigator1InsertClick(); });
    connect(ui->CBKA, &QComboBox::activated, this, [this] { CBKAChange(); });
    // Each name serves twice, as the line edit's object name and as the database field, so a new
    // entry needs both to exist. Kostenart is absent because the combo box writes it.
    for (const char* feld : {"Bezeichnung", "Betrag", "Belegnummer", "Datum", "Bemerkung"}) {
        bindungen_.push_back(
            std::make_unique<ui::TFieldBinding>(*findChild<QLineEdit*>(QString::fromLatin1(feld)), &DSq1, feld));
    }
}

TFKostenerfassung::~TFKostenerfassung() {
    // The widgets are children that the QDialog base deletes after the members of this class are
    // gone. Grid and navigator are detached here, while DSq1 still exists, so they cannot reach a
    // destroyed data source later.
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBNavigator1->SetDataSource(nullptr);
    bindungen_.clear();
}

int TFKostenerfassung::ProjektZahl() const {
    int n = 0;
    return rtl::TryStrToInt(Projekt, n) ? n : 0;
}

void TFKostenerfassung::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFKostenerfassung::FormShow() {
    offen_ = true;
    ui->Panel1->setText(ui::ToQt(AnsiString("Kosten für Projekt: "_ansi) + Projekt));
    ui->CBKA->clear();
    shell::SqlSetzen(q2, "select * from Kostenarten ORDER BY Nummer");
    q2.Open();
    for (q2.First(); !q2.Eof(); q2.Next()) {
        ui->CBKA->addItem(ui::ToQt(q2.FieldByName("Nummer")->AsString() + " | " +
                                   q2.FieldByName("Bezeichnung")->AsString()));
    }
    q2.Close();
    // Filling an empty combo box selects its first entry. Going back to -1 shows no cost type as
    // chosen, and CBKAChange ignores that index.
    ui->CBKA->setCurrentIndex(-1);
    shell::SqlSetzen(q1, "select * from KostenPrj where Projekt=:Projekt ORDER BY Datum");
    q1.Params().ParamByName("Projekt")->SetAsInteger(ProjektZahl());
    q1.Open();
}

void TFKostenerfassung::DBNavigator1InsertClick() {
    // Project and date are preset only when the click really left q1 in an insert; otherwise these
    // writes would aim at an existing row.
    if (q1.State() != db::dsInsert) return;
    q1.FieldByName("Projekt")->SetAsInteger(ProjektZahl());
    q1.FieldByName("Datum")->SetAsDateTime(shell::Today());
}

void TFKostenerfassung::CBKAChange() {
    if (!q1.Active() || ui->CBKA->currentIndex() < 0) return;
    const AnsiString zeile = ui::FromQt(ui->CBKA->currentText());
    int nummer = 0;
    // The entry has the form built in FormShow: in "3 | Material" the separator is found at
    // position 1, the part before it is "3", and 3 goes into Kostenart. A changed separator must
    // be changed in both places.
    if (!rtl::TryStrToInt(zeile.substr(0, zeile.find(" | ")), nummer)) return;
    // A row that is only being viewed has to enter edit mode before a field is written; an edit or
    // insert under way just continues.
    if (q1.State() == db::dsBrowse) {
        if (q1.IsEmpty()) return;
        q1.Edit();
    }
    q1.FieldByName("Kostenart")->SetAsInteger(nummer);
}

// Catches rows that did not get their presets from DBNavigator1InsertClick or whose date was
// cleared or mistyped. A date of 31 December 1999 becomes today's date, while 1 January 2000 is
// kept.
void TFKostenerfassung::q1BeforePost() {
    if (q1.FieldByName("Projekt")->AsInteger() == 0) q1.FieldByName("Projekt")->SetAsInteger(ProjektZahl());
    // Also an empty date: nothing before 2000 is a real booking date.
    db::TField* datum = q1.FieldByName("Datum");
    if (datum->IsNull() || datum->AsDateTime() < rtl::EncodeDate(2000, 1, 1)) datum->SetAsDateTime(shell::Today());
}

void TFKostenerfassung::FormClose() {
    if (!offen_) return;
    offen_ = false;
    Beenden(q1);
}

void TFKostenerfassung::done(int result) {
    FormClose();
    QDialog::done(result);
}

// ---- Cost types ---------------------------------------------------------------------------

TFKostenarten::TFKostenarten(shell::TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFKostenarten>()) {
    ui->setupUi(this);
    KA.SetDatabaseName("Datenbank");
    KA.SetTableName("Kostenarten.dat");
    KA.SetIndexName("AWPos");
    DSKA.SetDataSet(&KA);
    ui->DBGrid1->SetColumns({{"Nummer", "Nummer", 60}, {"Bezeichnung", "Bezeichnung", 220}, {"AWPos", "AWPos", 60}});
    Raster(*ui->DBGrid1, DSKA);
    ui->DBGrid1->setMinimumWidth(380);
    ZellenMalerSetzen(*ui->DBGrid1, {}, kAuswahl);
    ui->DBNavigator1->SetDataSource(&DSKA);
    ui->DBNavigator1->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbDelete});
    connect(ui->SBNeu, &QPushButton::clicked, this, [this] { SBNeuClick(); });
    for (const char* feld : {"Nummer", "Bezeichnung", "AWPos"}) {
        bindungen_.push_back(
            std::make_unique<ui::TFieldBinding>(*findChild<QLineEdit*>(QString::fromLatin1(feld)), &DSKA, feld));
    }
    beschreibung_ = std::make_unique<TMemoBindung>(*ui->Beschreibung, DSKA, "Beschreibung");
    // A null field stands for a change of the whole record, such as a move to another row, and the
    // memo is then shown afresh. A change to one named field leaves it alone.
    DSKA.OnDataChange = [this](db::TDataSource*, db::TField* feld) {
        if (feld == nullptr) beschreibung_->Anzeigen();
    };
}

TFKostenarten::~TFKostenarten() {
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBNavigator1->SetDataSource(nullptr);
    bindungen_.clear();
}

void TFKostenarten::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFKostenarten::FormShow() {
    offen_ = true;
    if (!KA.Active()) KA.Open();
}

void TFKostenarten::SBNeuClick() {
    // If no new row could be started, the method stops here; otherwise the defaults below would be
    // aimed at whatever row is current.
    try {
        KA.Append();
    } catch (const std::exception& e) {
        ui::ShowException(e);
        return;
    }
    KA.FieldByName("Nummer")->SetAsInteger(1);
    KA.FieldByName("Bezeichnung")->SetAsString("_neue KA");
    ui->Nummer->setFocus();
}

void TFKostenarten::FormClose() {
    if (!offen_) return;
    offen_ = false;
    Beenden(KA);
}

void TFKostenarten::done(int result) {
    FormClose();
    QDialog::done(result);
}

}  // namespace masterdata
