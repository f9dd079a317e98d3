#pragma once
// "Passwort festlegen": a user who logged in without a password sets one
// before the program goes on, so does one whose stored password holds
// characters it cannot keep. The new password is typed twice; an empty
// one, one with characters outside Windows-1252 (PasswortZeichenMeldung)
// or two that differ are refused with a message and the form stays.
// Closing the form otherwise leaves the user without a login.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFPasswort;
}

namespace shell {

class TFormHaupt;

class TFPasswort : public QDialog {
    Q_OBJECT
public:
    explicit TFPasswort(TFormHaupt* haupt);
    ~TFPasswort() override;

    // Empties both boxes and names the user in the note: one without a
    // password, or (ersetzen) one whose password must be replaced.
    void Vorbereiten(const rtl::AnsiString& benutzer, bool ersetzen = false);
    // The password typed (valid after the form ended with OK).
    rtl::AnsiString Passwort() const;

    // "Übernehmen": ends with OK when both boxes hold the same password.
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TFPasswort> ui;
};

}  // namespace shell
