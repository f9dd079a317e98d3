/*
 * Lets a user choose a password in a dialog. Vorbereiten writes the note and empties the boxes for
 * the next user; BitBtn1Click then checks the input and ends the dialog with mrOk only when every
 * check passes, while the other button ends it with mrCancel. Passwort hands out the first box as
 * Windows-1252 text; hashing and storing are left to the caller.
 */
#include "app/shell/password_form.h"

#include <QLineEdit>
#include <QPushButton>

#include "app/shell/main_form.h"
#include "app/shell/password.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFPasswort.h"

namespace shell {

using namespace rtl::literals;

TFPasswort::TFPasswort(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFPasswort>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

TFPasswort::~TFPasswort() = default;

void TFPasswort::Vorbereiten(const rtl::AnsiString& benutzer, bool ersetzen) {
    ui->LHinweis->setText(ui::ToQt(
        ersetzen ? "Das Passwort von \"" + benutzer +
                       rtl::AnsiString("\" enthält Zeichen, die nicht gespeichert werden können.\nBitte legen Sie "
                                       "jetzt ein neues fest."_ansi)
                 : "Der Benutzer \"" + benutzer + "\" hat noch kein Passwort.\nBitte legen Sie jetzt eines fest."));
    ui->EPasswort1->clear();
    ui->EPasswort2->clear();
    ui->EPasswort1->setFocus();
}

rtl::AnsiString TFPasswort::Passwort() const {
    return ui::FromQt(ui->EPasswort1->text());
}

void TFPasswort::BitBtn1Click() {
    if (ui->EPasswort1->text().isEmpty()) {
        ui::MessageDlg("Passwort", rtl::AnsiString("Ohne Passwort ist keine Anmeldung möglich."_ansi), ui::mtError, ui::mbOK);
        ui->EPasswort1->setFocus();
        return;
    }
    // This check runs before the form can end with mrOk, so that Passwort then converts the text
    // without losing a character. Both boxes are emptied, since the same text would only be
    // refused again.
    if (!ui::FitsAnsi(ui->EPasswort1->text())) {
        ui::MessageDlg("Passwort", PasswortZeichenMeldung(), ui::mtError, ui::mbOK);
        ui->EPasswort1->clear();
        ui->EPasswort2->clear();
        ui->EPasswort1->setFocus();
        return;
    }
    if (ui->EPasswort1->text() != ui->EPasswort2->text()) {
        ui::MessageDlg("Passwort", rtl::AnsiString("Die beiden Passwörter stimmen nicht überein."_ansi), ui::mtError,
                       ui::mbOK);
        // The first entry stays, so only the repetition has to be typed again.
        ui->EPasswort2->clear();
        ui->EPasswort2->setFocus();
        return;
    }
    done(ui::mrOk);
}

}  // namespace shell
