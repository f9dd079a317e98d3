#pragma once
// Registers the article card, the article groups, the stock dialog of the
// goods receipt, the stock list, the price changes, the price import and
// the article histories with the main form's commands.

namespace shell {
class TFormHaupt;
}

namespace masterdata {

void ArtikelformulareAnmelden(shell::TFormHaupt& haupt);

}  // namespace masterdata
