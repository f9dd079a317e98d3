/*
 * Fills the widgets from public members on each show and writes the check boxes back in done, so a
 * caller sets the members first, shows the dialog and reads them afterwards. Choosing a customer
 * is left to the caller's KundeWaehlen callback; this dialog keeps only whether a choice was made
 * and shows the name.
 */
#include "app/shell/takeover_form.h"

#include <QCheckBox>
#include <QPushButton>

#include "platform/ui/qt_text.h"
#include "ui_TFVorEndUeb.h"

namespace shell {

TFVorEndUeb::TFVorEndUeb(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFVorEndUeb>()) {
    ui->setupUi(this);
    connect(ui->BOK, &QPushButton::clicked, this, [this] { BOKClick(); });
    connect(ui->BKunde, &QPushButton::clicked, this, [this] { BKundeClick(); });
}

TFVorEndUeb::~TFVorEndUeb() = default;

void TFVorEndUeb::FormShow() {
    KundeGewechselt = false;
    ui->LKunde->setText(::ui::ToQt(Kunde));
    ui->CBVortext->setChecked(VortextUebernehmen);
    ui->CBEndtext->setChecked(EndtextUebernehmen);
}

void TFVorEndUeb::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFVorEndUeb::BKundeClick() {
    rtl::AnsiString kurzbez;
    // An unset KundeWaehlen counts as a cancelled choice: an empty std::function tests false and
    // is not called.
    KundeGewechselt = KundeWaehlen && KundeWaehlen(kurzbez);
    // A cancelled choice leaves the document's customer: the label says so.
    ui->LKunde->setText(::ui::ToQt(KundeGewechselt ? kurzbez : Kunde));
}

void TFVorEndUeb::BOKClick() { accept(); }

void TFVorEndUeb::done(int result) {
    // However the dialog closes, the boxes are the choice.
    VortextUebernehmen = ui->CBVortext->isChecked();
    EndtextUebernehmen = ui->CBEndtext->isChecked();
    QDialog::done(result);
}

}  // namespace shell
