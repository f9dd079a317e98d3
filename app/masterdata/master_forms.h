#pragma once
// Registers the supplier and address forms and the small customer dialogs:
// the editor's notice, contact and delivery-address pickers, the header
// dialog's delivery-address button and the extra-lines form of pre-texts.

namespace shell {
class TFormHaupt;
}

namespace masterdata {

void StammformulareAnmelden(shell::TFormHaupt& haupt);

}  // namespace masterdata
