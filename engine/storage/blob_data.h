#pragma once
// The memo and blob values of one record as they travel to the redo log and
// to full-text indexing.

#include <cstdint>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

struct TZadBlobData {
    // The memo, blob or wide-memo column; 0 or less for an entry naming none.
    int32_t Column = 0;
    AnsiString Data;
    WideString Text;
};

using TZadBlobDataList = std::vector<TZadBlobData>;

// Sets every entry's Column to 0 and empties its Data and Text; the number of
// entries stays.
void ClearBlobDataList(TZadBlobDataList& list);

}  // namespace zad
