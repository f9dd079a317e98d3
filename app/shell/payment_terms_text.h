#pragma once
// The text of payment terms as a document carries it: the RTF of the terms'
// row, passed through the rich-text document as the editor shows and saves
// it. A document names its terms by their short name and keeps their text
// beside (Dokumente.RichZB); a document that names terms but carries no
// text (taken over before it was kept, imported) is printed and sent with
// the terms' text as the table holds it now.

#include "platform/rtl/cp1252.h"

namespace dac {
class TZadDatabase;
}

namespace shell {

using rtl::AnsiString;

// The terms' text by their short name; empty for an empty name or a name
// the table does not hold.
AnsiString Zahlungsbedingungstext(dac::TZadDatabase& datenbank, const AnsiString& kurzBez);

// The text a document prints and sends: its own, else (terms named, no
// text kept) the table's.
AnsiString ZahlungsbedingungstextFuerDruck(dac::TZadDatabase& datenbank, const AnsiString& kurzBez,
                                           const AnsiString& eigenerText);

}  // namespace shell
