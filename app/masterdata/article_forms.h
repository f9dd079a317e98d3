#pragma once
// Registers the article card, the article groups, the stock dialog of the
// goods receipt and the stock list with the main form's commands.

namespace shell {
class TFormHaupt;
}

namespace masterdata {

void ArtikelformulareAnmelden(shell::TFormHaupt& haupt);

}  // namespace masterdata
