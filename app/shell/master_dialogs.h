#pragma once
// Registers the dialogs of text modules, payment terms, surcharges and tax
// rates under their form names, so the main menu's commands open them
// after their own checks (ShowRegisteredForm).

namespace shell {

class TFormHaupt;

void StammdialogeAnmelden(TFormHaupt& haupt);

}  // namespace shell
