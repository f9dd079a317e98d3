#pragma once
// The layout editor as the main form opens it (administrator tools, item
// "Formulareditor"): in the client folder, with the user's custom colours.

namespace shell {

class TFormHaupt;

// Registers the opener "TFFormulareditor".
void FormulareditorAnmelden(TFormHaupt& haupt);

}  // namespace shell
