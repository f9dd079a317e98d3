#pragma once
// The main form started and logged in as "Admin" (setting the test
// password at the new client's first login), shown at 1024×768: the
// starting point of the editor's GUI tests. The
// administrator enters documents in the grid, or on the print preview page
// with aufDerSeite (the user's "Alte Erfassung" switch, set before the
// login reads it).

#include <QDialog>

#include <memory>

#include "app/shell/main_form.h"
#include "engine/access/zad_query.h"
#include "tests/app/shell/login_steps.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

// The administrator's choice of entry, written while the login dialog
// shows (the client is open then; the login reads it).
inline void AdminErfassungWaehlen(bool aufDerSeite) {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName("Datenbank");
    q.SQL().Add(std::string("UPDATE \"User.dat\" SET ErfAlt = ") + (aufDerSeite ? "FALSE" : "TRUE") +
                " WHERE Name = 'Admin'");
    q.ExecSQL();
}

inline std::unique_ptr<shell::TFormHaupt> AlsAdminStarten(bool aufDerSeite = false) {
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", [aufDerSeite](QDialog& form) {
        AdminErfassungWaehlen(aufDerSeite);
        Anmelden("Admin")(form);
    });
    auto haupt = std::make_unique<shell::TFormHaupt>();
    haupt->resize(1024, 768);
    haupt->show();
    return haupt;
}

}  // namespace testsupport
