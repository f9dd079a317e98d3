#pragma once
// The main form started and logged in as "Admin" with an empty password,
// shown at 1024×768: the starting point of the editor's GUI tests.

#include <QDialog>

#include <memory>

#include "app/shell/main_form.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

inline std::unique_ptr<shell::TFormHaupt> AlsAdminStarten() {
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", [](QDialog& form) {
        SetText(form, "ENutzer", "Admin");
        Click(form, "BitBtn1");
    });
    auto haupt = std::make_unique<shell::TFormHaupt>();
    haupt->resize(1024, 768);
    haupt->show();
    return haupt;
}

}  // namespace testsupport
