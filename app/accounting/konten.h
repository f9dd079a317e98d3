#pragma once
// The chart of accounts ("Konten.dat"): one row per account with its
// number, name, kind ("Erlöse" or "Kosten") and tax code ("0", "1", "2").
// The accounts form edits it; the evaluations read it. Both reach it
// through a table component of their own set up here.

#include "engine/access/zad_table.h"

namespace accounting {

// Index of the accounts right in the user's rights.
inline constexpr int kRechtKonten = 8;

// Points table at "Konten" of the client database in the order of
// "nach_Nummer" (closed first).
void KontenTabelle(dac::TZadTable& table);

}  // namespace accounting
