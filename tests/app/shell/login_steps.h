#pragma once
// The login of a test as a user would make it: a user whose password is
// still empty (the new client's "Admin", a new user) sets one at that
// login, through the password form, and logs in with it from then on.

#include <QDialog>

#include <string>

#include "app/shell/main_form.h"
#include "app/shell/password.h"
#include "platform/db/field.h"
#include "platform/ui/dialog_runner.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

// The password the tests' users set at their first login.
inline constexpr const char* kTestPasswort = "Test-Kennwort1";

// The password form answered with password, typed twice.
inline ScriptedDialogs::Fill PasswortFestlegen(const std::string& password = kTestPasswort) {
    return [password](QDialog& form) {
        SetText(form, "EPasswort1", password);
        SetText(form, "EPasswort2", password);
        Click(form, "BitBtn1");
    };
}

// Whether the user's stored password is still empty; read from the main
// form's user table, which the login form has open.
inline bool OhnePasswort(const std::string& name) {
    dac::TZadTable& users = shell::FormHaupt->TBUser;
    if (!users.Active()) users.Open();
    for (users.First(); !users.Eof(); users.Next()) {
        if (users.FieldByName("Name")->AsString() != name) continue;
        return shell::PasswortPruefen("", users.FieldByName("Passwort")->AsString());
    }
    return false;
}

// The login form filled for name and sent: with an empty password and the
// password form next while the user has none yet, else with
// kTestPasswort.
inline ScriptedDialogs::Fill Anmelden(const std::string& name) {
    return [name](QDialog& form) {
        const bool ohne = OhnePasswort(name);
        SetText(form, "ENutzer", name);
        SetText(form, "EPasswort", ohne ? "" : kTestPasswort);
        if (ohne) dynamic_cast<ScriptedDialogs&>(ui::Dialogs()).ExpectNext("TFPasswort", PasswortFestlegen());
        Click(form, "BitBtn1");
    };
}

}  // namespace testsupport
