#pragma once
// The client's settings as the program uses them: Globals and Steuersaetze
// read into the main form's GlobEinst and its settings variables.

#include "platform/rtl/cp1252.h"

namespace shell {

class TFormHaupt;

// Opens Globals and Steuersaetze afresh, reads every setting and closes
// them again. A field the engine gives as NULL (a column a structure step
// added to an existing row) reads as 0, empty or false.
void GlobalsLesen(TFormHaupt& haupt);

// The backup folder as the program uses it: "/" appended when missing, an
// empty folder stays empty.
rtl::AnsiString Sicherungsordner(const rtl::AnsiString& pfad);

// Rereads what the editor takes from Globals right after the settings
// dialog wrote it: the small-business flag, the Enter-key order and the ten
// tax rates. Globals and Steuersaetze must be open.
void EingabeEinstellungenLesen(TFormHaupt& haupt);

}  // namespace shell
