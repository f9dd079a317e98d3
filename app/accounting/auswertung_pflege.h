#pragma once
// Changes to the financial evaluations that span several rows: a new
// evaluation, a copy with its lines, deleting one with its lines, and
// inserting a line (the lines are written again, renumbered). Each runs in
// one transaction of the client database that first takes the write lock
// of the table it changes, so a process killed at any moment leaves the
// old state or the new one, whole.
//
// An evaluation's lines are the AWPos rows whose AWNummer is its Posanker,
// a random number from 0 to 2147483646; a new one is drawn again while an
// evaluation has it.

#include <functional>

#include "engine/access/zad_database.h"
#include "platform/rtl/cp1252.h"

namespace accounting {

// Called at named points of the writes ("geloescht": the insertion's
// delete done; "Z1": its first line written again); tests stop a process
// there.
extern std::function<void(const char* stelle)> AuswertungHaken;

// A random number from 0 to 2147483646 (the generator seeded from the
// clock at its first use).
int ZufallsPosanker();

// A new evaluation without name and layout; its Posanker.
int AuswertungAnlegen(dac::TZadDatabase& db);

// A copy of the evaluation posanker: name + "_1", the same layout, a new
// Posanker, and a copy of every line; the copy's Posanker.
int AuswertungKopieren(dac::TZadDatabase& db, const rtl::AnsiString& bezeichnung, const rtl::AnsiString& formular,
                       int posanker);

// Deletes the lines of posanker and the evaluation row id.
void AuswertungLoeschen(dac::TZadDatabase& db, int id, int posanker);

// Writes the lines of posanker again, numbered from 1, with the line
// "Neue Zeile" (the formula of the k-th line, no comment) before the k-th
// line by position; with k outside 1..n only renumbered. An evaluation
// without lines stays as it is. false when nothing was written.
bool AuswertungZeileEinfuegen(dac::TZadDatabase& db, int posanker, int k);

}  // namespace accounting
