#pragma once
// The layouts that come with the program, compiled in from layouts/*.frmx
// (a Qt resource). A new client gets them, and so does a client that lacks
// some of them when the program opens it:
//
//   Standard       every document kind (quote, order, delivery note,
//                  invoice, credit note, purchase order)
//   Lieferschein   delivery notes: no prices, a line for the signature
//   Mahnung        dunning letters (the dunning form lists "MAHNUNG...")
//   Bargeld        the cash count
//   Naka           the project cost comparison
//   Auswertung     the financial evaluations
//
// Each is a letter on A4 after DIN 5008 form B: the client's letterhead top
// right, the sender line and the address in the window of a DL envelope
// (25 mm from the left, 45 to 90 mm from the top), the information block at
// 125 mm, fold marks at 105 and 210 mm and the punch mark at 148.5 mm, and
// a footer with the client's address, contact, tax numbers and bank
// account ("@Mandant...@"). They are ordinary layout files in the writer's
// shape: the layout editor opens, changes and saves them.

#include <string_view>
#include <vector>

#include "app/print/layout_file.h"

namespace print {

// The names of the shipped layouts, without ".frmx".
const std::vector<AnsiString>& MitgelieferteFormulare();

// The bytes of a shipped layout file; empty for any other name.
AnsiString MitgeliefertesFormular(std::string_view name);

// Writes every shipped layout the client folder ordner lacks. A file of
// that name in any letter case counts as there and is never replaced, also
// when it appears while this runs; a layout is written whole or not at all
// (a temporary file beside it, linked to its name only if the name is still
// free). angelegt gets the names written. False when a layout could not be
// written; meldung then names the folder and the reason (caption
// "Fehler ..."), and the other layouts are still tried.
bool FormulareErgaenzen(std::string_view ordner, TLayoutMeldung& meldung,
                        std::vector<AnsiString>* angelegt = nullptr);

}  // namespace print
