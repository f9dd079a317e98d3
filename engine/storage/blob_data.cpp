/*
 * Empties a record's blob values in place, so the list can be refilled.
 */
#include "engine/storage/blob_data.h"

namespace zad {

void ClearBlobDataList(TZadBlobDataList& list) {
    for (TZadBlobData& entry : list) {
        entry.Column = 0;
        entry.Data.clear();
        entry.Text.clear();
    }
}

}  // namespace zad
