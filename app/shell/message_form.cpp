/*
 * Builds the message window as a non-modal dialog that stays on top and hands out its label and
 * memo for callers to fill.
 */
#include "app/shell/message_form.h"

#include "app/shell/main_form.h"
#include "ui_TFMeldung.h"

namespace shell {

TFMeldung::TFMeldung(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFMeldung>()) {
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
}

TFMeldung::~TFMeldung() = default;

QLabel& TFMeldung::Panel1() { return *ui->Panel1; }

QPlainTextEdit& TFMeldung::Memo1() { return *ui->Memo1; }

}  // namespace shell
