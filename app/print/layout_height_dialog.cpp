/*
 * Lets the user edit one height: Hoehe has to be set before the dialog is shown, because showEvent
 * copies it into the text field, and Ergebnis parses whatever text stands there when it is called.
 */
#include "app/print/layout_height_dialog.h"

#include "app/print/layout_dialog_support.h"
#include "platform/ui/message_service.h"
#include "ui_TFFormulareditor_Hoehe.h"

namespace print {

TFFormulareditor_Hoehe::TFFormulareditor_Hoehe(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TFFormulareditor_Hoehe>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFFormulareditor_Hoehe::~TFFormulareditor_Hoehe() = default;

void TFFormulareditor_Hoehe::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui->Edit1->setText(QString::number(Hoehe));
}

int32_t TFFormulareditor_Hoehe::Ergebnis() const { return GanzzahlOder(ui->Edit1->text(), 1); }

}  // namespace print
