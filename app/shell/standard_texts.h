#pragma once
// The text modules that come with the program: the opening and closing text
// of every document kind ("Vortext Rechnung", "Endtext Rechnung", ...: the
// texts a new document takes), of the delivery note printed with an invoice,
// and of the three dunning levels ("Vortext Mahnung1" ... "Endtext
// Mahnung3"). A new client gets them all; the administrator tool "Standard-
// textbausteine für Mahnungen anlegen" adds the dunning ones. Both only add
// what the table lacks: a module of that short name (in any letter case) is
// never replaced or doubled.
//
// The texts are RTF as the rich-text control writes it, in Arial 10 pt; the
// heading of a dunning letter ("Zahlungserinnerung", "1. Mahnung",
// "2. Mahnung") is bold.

#include <functional>
#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace dac {
class TZadDatabase;
}

namespace shell {

using rtl::AnsiString;

struct TStandardtext {
    AnsiString KurzBez;
    // The text as RTF.
    AnsiString Text;
};

enum class TStandardtexte { Alle, Mahnungen };

// The modules of that group, in the order they are added.
std::vector<TStandardtext> Standardtextbausteine(TStandardtexte welche);

// Adds the modules of that group that the table Textbausteine of the
// connected database lacks, in one transaction: all of them or none.
// Returns how many were added; raises (after rolling back) when the table
// cannot be read or written.
int TextbausteineErgaenzen(dac::TZadDatabase& datenbank, TStandardtexte welche);

// Called before each module is written inside the transaction (tests stop
// or kill the writer there); unset in the program.
extern std::function<void(const AnsiString& kurzBez)> TextbausteinSchreibt;

}  // namespace shell
