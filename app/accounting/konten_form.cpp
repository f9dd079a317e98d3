/*
 * Shows the accounts table in a grid and binds four edit controls to its current row through one
 * data source. The constructor only wires things up; the table opens when the form is first shown,
 * and the user's right then decides whether the controls accept changes. However the dialog ends,
 * done runs the closing step, which posts a pending change or drops it with a message before the
 * table closes. offen_ pairs each opening with one closing.
 */
#include "app/accounting/konten_form.h"

#include <QHeaderView>

#include "app/accounting/buchungs_berichte.h"
#include "app/accounting/konten.h"
#include "app/shell/main_form.h"
#include "app/shell/user_rights.h"
#include "platform/db/field.h"
#include "platform/report/page_set.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/cell_colours.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFKonten.h"

namespace accounting {

using namespace rtl::literals;

namespace {

ui::TColumn Spalte(const char* feld, const char* titel, int breite) {
    ui::TColumn c;
    c.FieldName = feld;
    c.Title = titel;
    c.Width = breite;
    return c;
}

}  // namespace

std::optional<QColor> KontenZellfarbe(int row, int column, bool selected) {
    static const QColor hell = report::ColorFromBgr(0xFFF5E7), silber = report::ColorFromBgr(0xC0C0C0);
    // Tested before the row, so the strip stays silver on every line. In the other columns row 0
    // (record 1) has no colour of its own and row 1 (record 2) is shaded.
    if (column == 0) return silber;
    // Record numbers count from 1.
    if ((row + 1) % 2 != 0) return std::nullopt;
    return selected ? silber : hell;
}

TFKonten::TFKonten(shell::TFormHaupt* haupt) : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFKonten>()) {
    ui->setupUi(this);
    KontenTabelle(Konten);
    DataSource1.SetDataSet(&Konten);
    ui->DBGrid1->SetDataSource(&DataSource1);
    ui->DBGrid1->SetColumns({Spalte("ID", "ID", 3), Spalte("Nummer", "Nummer", 80),
                             Spalte("Bezeichnung", "Bezeichnung", 280), Spalte("Kontoart", "Kontoart", 90),
                             Spalte("Steuercode", "Steuercode", 80)});
    // The grid is the delegate's parent and deletes it.
    ui->DBGrid1->setItemDelegate(new ui::TZellfarben(KontenZellfarbe, ui->DBGrid1));
    // The ID column is a narrow silver strip.
    ui->DBGrid1->horizontalHeader()->setMinimumSectionSize(3);
    ui->DBGrid1->setColumnWidth(0, 3);
    ui->DBNavigator1->SetDataSource(&DataSource1);
    ui->DBNavigator1->SetVisibleButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbDelete});
    const std::pair<QWidget*, const char*> felder[] = {{ui->DBEdit1, "Nummer"},
                                                       {ui->DBEdit2, "Bezeichnung"},
                                                       {ui->DBComboBox1, "Kontoart"},
                                                       {ui->DBComboBox2, "Steuercode"}};
    for (const auto& [w, feld] : felder) {
        bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*w, &DataSource1, feld));
    }
    connect(ui->SBNeu, &QPushButton::clicked, this, [this] { SBNeuClick(); });
    connect(ui->SBDrucken, &QPushButton::clicked, this, [this] { SBDruckenClick(); });
}

// The bindings go first, so that none is still attached to the data source while the table closes.
TFKonten::~TFKonten() {
    bindungen_.clear();
    Konten.Close();
}

void TFKonten::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can get further show events while it is open, for instance on being restored; these
    // must not open the table and reset the focus again.
    if (!offen_) FormShow();
}

void TFKonten::FormShow() {
    offen_ = true;
    Konten.Open();
    ui->DBGrid1->Aktualisieren();
    // Only 'J' allows changes. With another right the bindings turn read-only and AutoEdit is off
    // as well, so that typing does not start an edit.
    const bool darf = haupt_.Recht(kRechtKonten) == 'J';
    for (const auto& b : bindungen_) b->SetReadOnly(!darf);
    ui->DBComboBox1->setEnabled(darf);
    ui->DBComboBox2->setEnabled(darf);
    ui->SBNeu->setEnabled(darf);
    ui->DBNavigator1->setEnabled(darf);
    DataSource1.AutoEdit = darf;
    ui->DBEdit1->setFocus();
}

void TFKonten::SBNeuClick() {
    // The new row is only pending after this; unless it is posted earlier, FormClose writes it.
    Konten.Append();
    Konten.FieldByName("Nummer")->SetAsInteger(0);
    ui->DBEdit1->setFocus();
}

void TFKonten::SBDruckenClick() {
    try {
        TFKontendruck druck(haupt_.Datenbank);
        druck.Preview();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

void TFKonten::FormClose() {
    if (!offen_) return;
    // Cleared before the work, so a second call returns at once.
    offen_ = false;
    if (!Konten.Active()) return;
    // Any state but browsing means an unsaved edit or a new row. If posting fails, the change is
    // cancelled so that the table can still be closed; the user's input is lost and the message
    // says so.
    if (Konten.State() != db::dsBrowse) {
        try {
            Konten.Post();
        } catch (const std::exception&) {
            Konten.Cancel();
            ui::MessageDlg("Fehler ...", "Speichern fehlgeschlagen!", ui::mtError, ui::mbOK);
        }
    }
    Konten.Close();
}

// Qt leads accept, reject and the window's close button through done, which makes it the one place
// to finish the table.
void TFKonten::done(int result) {
    FormClose();
    QDialog::done(result);
}

void KontenBearbeiten(shell::TFormHaupt& haupt) {
    // Right 'R' passes this test; FormShow then limits the form to browsing.
    if (haupt.Bearbeitung || haupt.Recht(kRechtKonten) == 'N') {
        shell::BerechtigungFehlt();
        return;
    }
    ui::Dialogs().ShowModal(haupt.Formular<TFKonten>());
}

}  // namespace accounting
