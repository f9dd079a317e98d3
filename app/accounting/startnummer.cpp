/*
 * Sets up a small dialog whose BitBtn1, also the default button and so triggered by Enter, closes
 * it with the result ui::mrOk.
 */
#include "app/accounting/startnummer.h"

#include <QPushButton>

#include "platform/ui/message_service.h"
#include "ui_TFStartnummer.h"

namespace accounting {

TFStartnummer::TFStartnummer(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFStartnummer>()) {
    ui->setupUi(this);
    ui->BitBtn1->setDefault(true);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFStartnummer::~TFStartnummer() = default;

}  // namespace accounting
