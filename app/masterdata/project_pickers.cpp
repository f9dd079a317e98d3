/*
 * Lets the user name a document, pick one of a customer's projects, or pick a document to attach
 * to a project. The name and the chosen document ID stay in members of their dialogs, while the
 * project number goes straight into the main form's AktProjektnummer. DokumentZuProjektWaehlen
 * writes that number into the chosen document, so it has to be set before the call.
 */
#include "app/masterdata/project_pickers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/masterdata/grid_painter.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFDokumente.h"
#include "ui_TFDokumentname.h"
#include "ui_TFProjekte.h"

namespace masterdata {

namespace {

void Raster(ui::TDBGrid& grid, db::TDataSource& quelle, std::vector<ui::TColumn> spalten,
            std::vector<AnsiString> betraege) {
    grid.SetColumns(std::move(spalten));
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.SetDataSource(&quelle);
    ZellenMalerSetzen(grid, std::move(betraege), kAuswahl);
}

// The ID column of the current row, 0 when there is none.
int AktuelleID(dac::TZadQuery& q) {
    return q.Active() && !q.IsEmpty() ? q.FieldByName("ID")->AsInteger() : 0;
}

}  // namespace

// ---- Document name --------------------------------------------------------------------

TFDokumentname::TFDokumentname(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFDokumentname>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFDokumentname::~TFDokumentname() = default;

// Each show puts the default back and selects it, so typing replaces it and no earlier name is
// left over.
void TFDokumentname::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->Edit1->setText(QStringLiteral("neues Dokument"));
    ui->Edit1->selectAll();
    ui->Edit1->setFocus();
}

void TFDokumentname::done(int result) {
    // The text is taken for every result, also after a cancel, so a caller has to check the
    // dialog's result before using Dokumentname.
    Dokumentname = ui::FromQt(ui->Edit1->text());
    QDialog::done(result);
}

// ---- Project picker ------------------------------------------------------------------------

TFProjekte::TFProjekte(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFProjekte>()), haupt_(*haupt) {
    ui->setupUi(this);
    q1.SetDatabaseName("Datenbank");
    DSq1.SetDataSet(&q1);
    shell::SqlSetzen(q1, "SELECT Nummer,Datum,Bezeichnung,ID FROM Projekte WHERE Knr=:Kundennummer ORDER BY Nummer DESC;");
    Raster(*ui->DBGrid1, DSq1,
           {{"Nummer", "Nummer", 70}, {"Datum", "Datum", 80}, {"Bezeichnung", "Bezeichnung", 260}, {"ID", "ID", 50}},
           {});
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

// The QDialog base deletes the grid as a child only after the members are gone; detaching it here
// keeps it from reaching a destroyed data source.
TFProjekte::~TFProjekte() { ui->DBGrid1->SetDataSource(nullptr); }

void TFProjekte::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFProjekte::FormShow() {
    // Closing first matters when the customer text is no number: the method then returns with the
    // list closed instead of still showing the previous customer's projects.
    q1.Close();
    // The editor's customer field; before the editor page exists, the
    // document header's number it shows.
    const auto* feld = haupt_.findChild<QLineEdit*>(QStringLiteral("KNr"));
    const AnsiString text = feld != nullptr ? ui::FromQt(feld->text()) : AnsiString(haupt_.DokKopf.Kundennummer.str());
    int kunde = 0;
    if (!rtl::TryStrToInt(rtl::Trim(text), kunde)) return;
    q1.Params().ParamByName("Kundennummer")->SetAsInteger(kunde);
    q1.Open();
}

void TFProjekte::BitBtn1Click() {
    // Read before the close, while the row is still there. With no project in the list the number
    // becomes 0; a cancel does not come through here and leaves the former number.
    haupt_.AktProjektnummer = q1.Active() && !q1.IsEmpty() ? q1.FieldByName("Nummer")->AsInteger() : 0;
    q1.Close();
    done(ui::mrOk);
}

bool ProjektAuswaehlen(shell::TFormHaupt& haupt) {
    // True says only that the button was pressed; AktProjektnummer can still be 0 then.
    return ui::Dialogs().ShowModal(haupt.Formular<TFProjekte>()) == ui::mrOk;
}

// ---- Document picker ----------------------------------------------------------------------

TFDokumente::TFDokumente(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFDokumente>()), haupt_(*haupt) {
    ui->setupUi(this);
    q1.SetDatabaseName("Datenbank");
    DSq1.SetDataSet(&q1);
    Raster(*ui->DBGrid1, DSq1,
           {{"Nummer", "Nummer", 70},
            {"Datum", "Datum", 80},
            {"GesBrutto", "GesBrutto", 90},
            {"Offen", "Offen", 90},
            {"ID", "ID", 50}},
           {"GesBrutto", "Offen"});
    connect(ui->CB1, &QComboBox::activated, this, [this] { CB1Change(); });
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFDokumente::~TFDokumente() { ui->DBGrid1->SetDataSource(nullptr); }

void TFDokumente::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFDokumente::FormShow() {
    offen_ = true;
    ui->CB1->setCurrentIndex(0);
    // Setting the index in code does not emit activated, so the first list has to be loaded by a
    // direct call.
    CB1Change();
}

void TFDokumente::CB1Change() {
    static const char kArten[] = {'A', 'B', 'G', 'L', 'R', 'C'};
    const int i = ui->CB1->currentIndex();
    // The entry's position chooses the kind letter: 0 gives 'A', 4 gives 'R', 5 gives 'C'. With no
    // selection the index is -1 and 'A' is used. The order of kArten has to match the entries of
    // CB1.
    const char art = i >= 0 && i < 6 ? kArten[i] : 'A';
    q1.Close();
    if (art == 'C') {
        // Purchase orders of every supplier.
        shell::SqlSetzen(q1, "SELECT Nummer,Datum,GesBrutto,Offen,ID FROM Dokumente WHERE DokArt=:Art ORDER BY Nummer;");
    } else {
        shell::SqlSetzen(q1,
                         "SELECT Nummer,Datum,GesBrutto,Offen,ID FROM Dokumente WHERE Kundennummer=:Kunde AND "
                         "DokArt=:Art ORDER BY Nummer;");
        // The customer comes from the current row of the main form's Rechnungen; without such a
        // row an empty text is bound.
        dac::TZadTable& liste = haupt_.Rechnungen;
        const AnsiString kunde =
            liste.Active() && !liste.IsEmpty() ? liste.FieldByName("Kundennummer")->AsString() : AnsiString();
        q1.Params().ParamByName("Kunde")->SetAsString(kunde);
    }
    q1.Params().ParamByName("Art")->SetAsString(AnsiString(1, art));
    q1.Open();
}

void TFDokumente::FormClose() {
    if (!offen_) return;
    offen_ = false;
    // Taken before the close, which ends access to the row. It is also set on a cancel, so the ID
    // alone does not prove a choice.
    GewaehltesDokument = AktuelleID(q1);
    q1.Close();
}

void TFDokumente::done(int result) {
    FormClose();
    QDialog::done(result);
}

bool DokumentZuProjektWaehlen(shell::TFormHaupt& haupt) {
    TFDokumente& auswahl = haupt.Formular<TFDokumente>();
    // An accepted dialog over an empty list leaves the ID at 0, which counts as no choice, and no
    // document is updated.
    if (ui::Dialogs().ShowModal(auswahl) != ui::mrOk || auswahl.GewaehltesDokument <= 0) return false;
    shell::SqlSetzen(haupt.TmpQuery, "UPDATE Dokumente SET Projekt=:Projekt WHERE ID=:ID");
    haupt.TmpQuery.Params().ParamByName("Projekt")->SetAsInteger(haupt.AktProjektnummer);
    haupt.TmpQuery.Params().ParamByName("ID")->SetAsInteger(auswahl.GewaehltesDokument);
    haupt.TmpQuery.ExecSQL();
    haupt.TmpQuery.Close();
    return true;
}

}  // namespace masterdata
