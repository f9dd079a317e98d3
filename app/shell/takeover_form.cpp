#include "app/shell/takeover_form.h"

#include <QCheckBox>
#include <QPushButton>

#include "ui_TFVorEndUeb.h"

namespace shell {

TFVorEndUeb::TFVorEndUeb(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFVorEndUeb>()) {
    ui->setupUi(this);
    connect(ui->BOK, &QPushButton::clicked, this, [this] { BOKClick(); });
    connect(ui->BKunde, &QPushButton::clicked, this, [this] {
        if (KundeWaehlen && KundeWaehlen()) KundeGewechselt = true;
    });
}

TFVorEndUeb::~TFVorEndUeb() = default;

void TFVorEndUeb::FormShow() {
    KundeGewechselt = false;
    ui->CBVortext->setChecked(VortextUebernehmen);
    ui->CBEndtext->setChecked(EndtextUebernehmen);
}

void TFVorEndUeb::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TFVorEndUeb::BOKClick() {
    VortextUebernehmen = ui->CBVortext->isChecked();
    EndtextUebernehmen = ui->CBEndtext->isChecked();
    accept();
}

}  // namespace shell
