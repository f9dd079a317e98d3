#pragma once
// The login: a user's name (typed or chosen) and password. A successful
// login sets the main form's user, rights and preferences; otherwise
// AktBenutzer stays "keiner". One attempt per showing.
//
// A stored password is checked through the one password routine; a value
// still in the clear that matches is replaced by its hash at once.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFLogin;
}

namespace shell {

class TFormHaupt;

class TFLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFLogin(TFormHaupt* haupt);
    ~TFLogin() override;

    // The login after a client change proposes "Admin" instead of the last
    // user.
    bool NachMandantenwechsel = false;

    void FormShow();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Uebernehmen();

    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFLogin> ui;
};

}  // namespace shell
