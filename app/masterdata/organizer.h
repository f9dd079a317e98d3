#pragma once
// The organizer: the appointment window, the follow-up editor and the list
// of due follow-ups, the drafts, the calendar dialogs of the editor's
// follow-up buttons and the birthday list, registered with the main form.

#include "engine/access/zad_table.h"
#include "platform/db/variant.h"
#include "platform/rtl/cp1252.h"

namespace shell {
class TFormHaupt;
}

namespace masterdata {

// Registers the openers "TFNotizen", "TFWiedervorlage", "TFWiedervorl",
// "TFEntwurf", "TFKalender" and "TFGeburtst".
void OrganizerAnmelden(shell::TFormHaupt& haupt);

// The value as a literal of the table's filter text for that field (a text
// in quotes with its quotes doubled); the table is open.
rtl::AnsiString FilterWert(dac::TZadTable& tabelle, const rtl::AnsiString& feld, const db::TVariant& wert);

}  // namespace masterdata
