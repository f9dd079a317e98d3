#pragma once
// The program's start-up above every application folder: the main form and
// the registration of every form and routine its commands open by name.
// The program's main and the tests that start the whole program share it,
// so a test sees what a user of the program gets.

#include <memory>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace shell {
class TFormHaupt;
}

namespace program {

// Registers the forms of master data, accounting and electronic invoices
// (the shell registers its own when the main form is made) and installs
// their services on the main form.
void FormulareAnmelden(shell::TFormHaupt& haupt);

// The XRechnung form over the main form's editor ("TFXMLzugferd"); part of
// FormulareAnmelden.
void XRechnungAnmelden(shell::TFormHaupt& haupt);

// The main form as the program makes it: the application's title set, the
// program's arguments, every form registered. Not shown yet; its first
// showing runs the start-up.
std::unique_ptr<shell::TFormHaupt> Hauptformular(std::vector<rtl::AnsiString> arguments);

}  // namespace program
