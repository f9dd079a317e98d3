/*
 * Ends the subtotal dialog with mrOk or mrCancel, depending on the button; the entered values stay
 * in the controls, where the caller gets them through Controls().
 */
#include "app/shell/subtotal_form.h"

#include <QPushButton>

#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"
#include "ui_TFZwischensumme.h"

namespace shell {

TFZwischensumme::TFZwischensumme(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFZwischensumme>()) {
    ui->setupUi(this);
    connect(ui->BOK, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->BAbbruch, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFZwischensumme::~TFZwischensumme() = default;

}  // namespace shell
