#pragma once
// The one way the program hands out numbers that must be unique among
// several workstations: documents, customers, suppliers, projects.
//
// Both routines hold the write lock of the settings table Globals for one
// short transaction of the caller's database; every workstation draws
// through them, so two never get the same number. A workstation that finds
// the lock taken tries again for ten seconds before it gives up.

#include <chrono>
#include <functional>
#include <optional>

#include "engine/access/zad_database.h"
#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

// How long a draw waits for the settings lock before it fails.
inline constexpr std::chrono::milliseconds kNummernsperreWarten{10000};

// The next number after the counter column zaehler of Globals that table
// does not hold yet in its column nummer (only rows of kind dokArt, when
// given, count); the counter is set to it in the same transaction. Nothing
// when the lock stayed taken or the database failed (the counter is then
// unchanged). The names are the program's own, never user input.
std::optional<int> NaechsteNummerVergeben(dac::TZadDatabase& db, const AnsiString& zaehler,
                                          const AnsiString& tabelle, const AnsiString& nummer,
                                          const AnsiString& dokArt = "");

// Runs aktion (typically: read the highest number of a table, append a row
// with the next) in one transaction under the same lock, and commits. False
// when the lock stayed taken; an exception of aktion rolls back and goes on
// to the caller.
bool MitNummernsperre(dac::TZadDatabase& db, const std::function<void()>& aktion);

// The counter column of a document kind ("LetztRechNr" for "R"); empty for
// kinds without a counter.
AnsiString Nummernzaehler(char dokArt);

}  // namespace shell
