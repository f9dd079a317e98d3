#pragma once
// The rules of the document header dialog's fields that do not depend on
// its widgets: the number check on closing, the surcharge's tax-code texts
// and the service-address name taken from a delivery address.

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

enum class TNummerPruefung {
    Gut,
    // "Rechnungsnummer ist leer!"
    Leer,
    // Neither "neu" nor a whole number of 0 or more: "Rechnungsnummer ist
    // keine Zahl!"
    KeineZahl,
    // Differs from the document's number: the user must confirm.
    Geaendert,
};

// The number typed in the dialog against the document's number.
TNummerPruefung NummerPruefen(const AnsiString& eingabe, const AnsiString& bisher);

// The surcharge's tax code as the dialog shows it: "ohne", "voll",
// "ermäßigt", any other code as its digits.
AnsiString ZuschlagSteuerText(int code);
// And back: "voll" 1, "ermäßigt" 2, anything else 0.
int ZuschlagSteuerCode(const AnsiString& text);

// The service-address name of a delivery address: name 1, name 2 and the
// contact joined by ", ", empty parts left out, cut to 80 characters.
AnsiString LeistungNameAus(const AnsiString& name1, const AnsiString& name2,
                           const AnsiString& asp);

}  // namespace shell
