#pragma once
// What a caller asks of the text dialogs (TFRiched, TFTextbausteine,
// TFZahlungsbedingungen) before it shows one, and what the text-module
// dialog hands back. They live while the program runs; nothing is stored.

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

// The editor's size of document and position texts, and of text modules
// and payment terms. A dialog is its editor plus 8 pixels wide and plus
// 126 pixels high.
inline constexpr int kTextBreite = 681;
inline constexpr int kTexthoehe = 207;
inline constexpr int kBausteinHoehe = 326;
inline constexpr int kDialogZusatzBreite = 8;
inline constexpr int kDialogZusatzHoehe = 126;

struct TRichEditVorgabe {
    // "Vortext", "Endtext", "Langtext", "Textbausteine" or "Zahlungsbedingungen".
    AnsiString Modus;
    int Breite = kTextBreite;
    int Hoehe = kTexthoehe;
    // The dialog's caption.
    AnsiString Titel;
};

extern TRichEditVorgabe RichEditVorgabe;

// The short name of the text module current when TFTextbausteine closed.
extern AnsiString GewaehlterTextbaustein;

}  // namespace shell
