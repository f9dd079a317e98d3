/*
 * Lists the surcharges in a grid and lets users with the right edit them in bound controls. The
 * constructor wires grid, navigator and controls to one data source; FormShow opens the table and
 * sets what the user may change, and FormClose posts and closes it. Zuschlaege1Click checks the
 * right before showing the dialog, ZuschlaegeZeigen shows it without asking.
 */
#include "app/shell/surcharges_form.h"

#include <QHeaderView>

#include "app/shell/main_form.h"
#include "app/shell/user_rights.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/cell_colours.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/qt_text.h"
#include "ui_TFZuschlaege.h"

namespace shell {

using namespace rtl::literals;

namespace {

// Colour values of the list (0xBBGGRR as the settings store colours).
const QColor kHellblau(0xE7, 0xF5, 0xFF);
const QColor kSilber(0xC0, 0xC0, 0xC0);
const QColor kGrau(0x80, 0x80, 0x80);

}  // namespace

// Rows count from 0: row 1 is light blue, or silver when selected, and row 2 gets no colour of its
// own. Column 0 is tested first and so stays grey in every row.
std::optional<QColor> ZuschlagZellfarbe(int row, int column, bool selected) {
    if (column == 0) return kGrau;
    if (row % 2 == 0) return std::nullopt;
    return selected ? kSilber : kHellblau;
}

TFZuschlaege::TFZuschlaege(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFZuschlaege>()) {
    ui->setupUi(this);
    Zuschlaege.SetDatabaseName("Datenbank");
    Zuschlaege.SetTableName("Zuschlaege");
    DataSource1.SetDataSet(&Zuschlaege);
    ui->DBGrid1->SetDataSource(&DataSource1);
    const auto spalte = [](const char* feld, const rtl::AnsiString& titel, int breite) {
        ui::TColumn c;
        c.FieldName = feld;
        c.Title = titel;
        c.Width = breite;
        return c;
    };
    ui->DBGrid1->SetColumns({spalte("ID", "ID", 3), spalte("Bezeichnung", "Bezeichnung", 160),
                             spalte("Fuer", rtl::AnsiString("Zuschlag für"_ansi), 180),
                             spalte("Prozent", "Wert", 70),
                             spalte("ZuschlagAbsolut", "Absolut", 60),
                             spalte("ZuschlagSteuer", "Steuer", 50)});
    ui->DBGrid1->setItemDelegate(new ui::TZellfarben(ZuschlagZellfarbe, ui->DBGrid1));
    // The ID column is a narrow grey strip.
    ui->DBGrid1->horizontalHeader()->setMinimumSectionSize(3);
    // The minimum had to be lowered first, for the header widens a narrower section to its
    // minimum.
    ui->DBGrid1->setColumnWidth(0, 3);
    ui->DBNavigator1->SetDataSource(&DataSource1);
    // There is no insert button; new rows come from SBNeu.
    ui->DBNavigator1->SetVisibleButtons(
        {ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbDelete});
    for (QWidget* w : std::initializer_list<QWidget*>{ui->Bezeichnung, ui->Prozent, ui->Fuer,
                                                      ui->ZuschlagAbsolut, ui->ZuschlagSteuer}) {
        // The object name serves as the field name, so renaming one of these controls in the form
        // breaks its binding.
        bindungen_.push_back(std::make_unique<ui::TFieldBinding>(
            *w, &DataSource1, ui::FromQt(w->objectName())));
    }
    connect(ui->SBNeu, &QPushButton::clicked, this, [this] { SBNeuClick(); });
}

// The bindings refer to the controls and the data source, so they go first.
TFZuschlaege::~TFZuschlaege() { bindungen_.clear(); }

void TFZuschlaege::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can get further show events while open; the flag keeps FormShow from running again.
    if (!offen_) FormShow();
}

void TFZuschlaege::FormShow() {
    offen_ = true;
    Zuschlaege.SetIndexName("");
    Zuschlaege.Open();
    // Only 'J' allows changes; any other value that gets this far leaves the list readable.
    const bool darf = haupt_.Recht(kRechtZuschlaege) == 'J';
    ui->Bezeichnung->setReadOnly(!darf);
    ui->Prozent->setReadOnly(!darf);
    ui->Fuer->setReadOnly(!darf);
    ui->ZuschlagAbsolut->setEnabled(darf);
    ui->ZuschlagSteuer->setEnabled(darf);
    ui->SBNeu->setEnabled(darf);
    ui->DBNavigator1->setEnabled(darf);
    // Keeps typing from starting an edit when the right is missing.
    DataSource1.AutoEdit = darf;
}

void TFZuschlaege::SBNeuClick() {
    // The new row stays pending until it is posted, at the latest by FormClose.
    Zuschlaege.Append();
    Zuschlaege.FieldByName("Bezeichnung")->SetAsString(kNeuerZuschlag);
    ui->Bezeichnung->setFocus();
}

void TFZuschlaege::FormClose() {
    // A second call does nothing, nor does closing a dialog that was not shown.
    if (!offen_) return;
    offen_ = false;
    if (!Zuschlaege.Active()) return;
    // A pending change is kept, not dropped, however the dialog is left, since done passes through
    // here for any result.
    if (Zuschlaege.State() != db::dsBrowse) Zuschlaege.Post();
    Zuschlaege.Close();
}

void TFZuschlaege::done(int result) {
    FormClose();
    QDialog::done(result);
}

void Zuschlaege1Click(TFormHaupt& haupt) {
    if (haupt.Bearbeitung || haupt.Recht(kRechtZuschlaege) == 'N') {
        BerechtigungFehlt();
        return;
    }
    ZuschlaegeZeigen(haupt);
}

void ZuschlaegeZeigen(TFormHaupt& haupt) {
    ui::Dialogs().ShowModal(haupt.Formular<TFZuschlaege>());
}

}  // namespace shell
