#pragma once
// The table export as the main form opens it (menu "Auswertungen", item
// "Tabellen exportieren"): over the client's database, saving into the
// data folder.

namespace shell {

class TFormHaupt;

// Registers the opener "TFExport".
void TabellenexportAnmelden(TFormHaupt& haupt);

}  // namespace shell
