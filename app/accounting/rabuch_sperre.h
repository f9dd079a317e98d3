#pragma once
// Locking the documents of a printed journal against later changes:
// PosAnker = 1 for exactly the IDs the journal listed, all in one
// transaction. While another workstation holds the write lock of
// Dokumente the attempt is repeated for up to ten seconds; any failure
// rolls back every row and is passed on (nothing locked).

#include <functional>
#include <vector>

#include "engine/access/zad_database.h"

namespace accounting {

void RechnungenSperren(dac::TZadDatabase& db, const std::vector<int>& ids);

// Test hook: called before each row's UPDATE (its index) and before the
// commit (-1); it may throw or end the process.
extern std::function<void(int zeile)> RechnungenSperrenHaken;

}  // namespace accounting
