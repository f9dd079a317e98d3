#pragma once
// Makes the accounting forms known to the main form by their opener names:
// "TFOPBearbeiten" (the customer card's "Buchen" on the row of its open-item
// list), "TFOPVerw" (tree node "OP-Verwaltung"), "TFOPListe" and
// "TFOPListeK" (after the sort choice, by the main form's SortierWahl),
// "TFMahnwesenStart" (menu "&Mahnwesen", on the main form's TmpQuery),
// "TFAuswertungen" (menu "&Finanzauswertungen"),
// "TFBuchungsjurnalStart", "TFBuchungsjurnalloeschen", "TFStatistik" (their
// menu items) and "TFKonten" (the settings dialog's "Konten bearbeiten").

namespace shell {
class TFormHaupt;
}

namespace accounting {

void BuchhaltungsformulareAnmelden(shell::TFormHaupt& haupt);

}  // namespace accounting
