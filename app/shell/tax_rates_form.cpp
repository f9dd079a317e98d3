/*
 * Binds ten name edits and ten rate edits to the main form's own Steuersaetze table, so typing
 * changes that shared dataset's row. Showing opens the table if needed; done posts a pending
 * change and closes it again. The menu handler checks the rights and then calls the function that
 * shows the dialog.
 */
#include "app/shell/tax_rates_form.h"

#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "app/shell/main_form.h"
#include "app/shell/user_rights.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFSteuersaetze.h"

namespace shell {

namespace {
constexpr int kCodes = 10;
}

TFSteuersaetze::TFSteuersaetze(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFSteuersaetze>()) {
    ui->setupUi(this);
    DataSource1.SetDataSet(&haupt_.Steuersaetze);
    for (int code = 0; code < kCodes; ++code) {
        for (const char* stamm : {"Bezeichnung", "Satz"}) {
            // Edit and field share one name, for code 3 "Bezeichnung3" and "Satz3"; the .ui file
            // must hold both for each code.
            const std::string feld = stamm + std::to_string(code);
            auto* edit = findChild<QLineEdit*>(QString::fromStdString(feld));
            bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*edit, &DataSource1, feld));
            // The tax-free code keeps its name and rate.
            if (code == 0) {
                edit->setReadOnly(true);
                QPalette grau = edit->palette();
                grau.setColor(QPalette::Base, grau.color(QPalette::Window));
                edit->setPalette(grau);
            }
        }
    }
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFSteuersaetze::~TFSteuersaetze() { bindungen_.clear(); }

void TFSteuersaetze::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt can send further show events while the dialog is open; these must not move the focus
    // again.
    if (!offen_) FormShow();
}

void TFSteuersaetze::FormShow() {
    offen_ = true;
    if (!haupt_.Steuersaetze.Active()) haupt_.Steuersaetze.Open();
    ui->Bezeichnung1->setFocus();
}

void TFSteuersaetze::FormClose() {
    if (!offen_) return;
    offen_ = false;
    dac::TZadTable& t = haupt_.Steuersaetze;
    if (!t.Active()) return;
    // Outside browse state an edit is still pending, so it is posted before the table closes.
    if (t.State() != db::dsBrowse) t.Post();
    t.Close();
}

void TFSteuersaetze::done(int result) {
    FormClose();
    QDialog::done(result);
}

void Steuerstze1Click(TFormHaupt& haupt) {
    if (haupt.Bearbeitung || !haupt.IstAdmin) {
        BerechtigungFehlt();
        return;
    }
    SteuersaetzeZeigen(haupt);
}

void SteuersaetzeZeigen(TFormHaupt& haupt) {
    ui::Dialogs().ShowModal(haupt.Formular<TFSteuersaetze>());
}

}  // namespace shell
