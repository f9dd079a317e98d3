/*
 * Offers the ten tax codes as radio buttons and hands the result over in two globals rather than
 * in the dialog object. Showing clears SteuercodeGewaehlt and OK sets it, so a caller must test
 * that flag before using GewaehlterSteuercode, which keeps its previous value after a cancel.
 */
#include "app/shell/tax_code_form.h"

#include <QPushButton>
#include <QRadioButton>

#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFSteuerwechseln.h"

namespace shell {

rtl::AnsiString GewaehlterSteuercode = "0";
bool SteuercodeGewaehlt = false;

namespace {

// Looks the button up by object name, for code 3 "RBSC3". Callers use the result untested, so the
// form must hold RBSC0 to RBSC9.
QRadioButton* Knopf(const QDialog& form, int code) {
    return form.findChild<QRadioButton*>(QStringLiteral("RBSC%1").arg(code));
}

}  // namespace

TFSteuerwechseln::TFSteuerwechseln(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFSteuerwechseln>()) {
    ui->setupUi(this);
    connect(ui->BOK, &QPushButton::clicked, this, [this] { BOKClick(); });
    connect(ui->BAbbruch, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFSteuerwechseln::~TFSteuerwechseln() = default;

void TFSteuerwechseln::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFSteuerwechseln::FormShow() {
    const TGlobEinst& e = haupt_.GlobEinst;
    for (int code = 0; code <= 9; ++code) {
        const size_t i = static_cast<size_t>(code);
        const AnsiString satz = code == 0 ? AnsiString("0") : e.Satz[i].Format(1);
        Knopf(*this, code)->setText(
            ui::ToQt(e.Bezeichnung[i] + " (SC" + std::to_string(code) + ") = " + satz + "%"));
    }
    // Each showing starts at code 0, whatever was chosen last time.
    Knopf(*this, 0)->setChecked(true);
    SteuercodeGewaehlt = false;
}

void TFSteuerwechseln::BOKClick() {
    for (int code = 0; code <= 9; ++code) {
        if (Knopf(*this, code)->isChecked()) GewaehlterSteuercode = std::to_string(code);
    }
    SteuercodeGewaehlt = true;
    done(ui::mrOk);
}

}  // namespace shell
