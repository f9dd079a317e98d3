#pragma once
// The one way the program hands out numbers that must be unique among
// several workstations: documents of every kind, incoming invoices, filed
// project documents, inventories, customers, suppliers, addresses,
// projects.
//
// Every number is drawn by NummerZiehen inside a transaction that holds the
// write lock of the settings table Globals (MitNummernsperre); every
// workstation draws that way, so two never get the same number. A record
// written in one go (a document, an incoming invoice, a filed document, an
// inventory) draws its number in the transaction that writes it: a refused
// or failed write rolls the counter back with the record, so no number is
// lost. The cards' "new" (customers, suppliers, addresses, projects) shows
// the number while the row is typed and draws it in a short transaction of
// its own (NaechsteNummerVergeben); a cancelled row leaves a gap there. A
// workstation that finds the lock taken tries again for ten seconds before
// it gives up.

#include <chrono>
#include <functional>
#include <optional>

#include "engine/access/zad_database.h"
#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

// How long a draw waits for the settings lock before it fails.
inline constexpr std::chrono::milliseconds kNummernsperreWarten{10000};

// Where the numbers of one kind live. The names are the program's own,
// never user input.
struct TNummernkreis {
    // The counter column of Globals; empty: the range has none, and its
    // next number follows the highest one in the table.
    AnsiString Zaehler;
    AnsiString Tabelle = "Dokumente";
    AnsiString Nummer = "Nummer";
    // Only rows whose DokArt is one of these letters count ("ST": incoming
    // invoices and credit notes share one range); empty: every row.
    AnsiString DokArten;
};

// The range of a document kind: its counter ("LetztRechNr" for "R",
// "LetztEingangNr" shared by "S" and "T"), or the highest number for a
// filed project document ("D"). Nothing for kinds without numbers.
std::optional<TNummernkreis> Dokumentkreis(char dokArt);

// The next number of the range: the counter + 1 (or the highest number +
// 1, 1 for an empty table), moved on past every number the table holds
// already; the counter is set to it. REQUIRES: inside the action of
// MitNummernsperre, so the number and the record that takes it commit or
// roll back together. A failure raises.
int NummerZiehen(dac::TZadDatabase& db, const TNummernkreis& kreis);

// Runs aktion (typically: draw a number with NummerZiehen and write the
// record that takes it) in one transaction that holds the numbering lock,
// and commits. False when the lock stayed taken; an exception of aktion
// rolls back and goes on to the caller.
bool MitNummernsperre(dac::TZadDatabase& db, const std::function<void()>& aktion);

// NummerZiehen in a transaction of its own. Nothing when the lock stayed
// taken or the database failed (the counter is then unchanged).
std::optional<int> NaechsteNummerVergeben(dac::TZadDatabase& db, const TNummernkreis& kreis);
std::optional<int> NaechsteNummerVergeben(dac::TZadDatabase& db, const AnsiString& zaehler,
                                          const AnsiString& tabelle, const AnsiString& nummer,
                                          const AnsiString& dokArt = "");

// The counter column of a document kind ("LetztRechNr" for "R"); empty for
// kinds without a counter.
AnsiString Nummernzaehler(char dokArt);

}  // namespace shell
