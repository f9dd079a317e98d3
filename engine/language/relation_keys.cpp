// The relation's index half: key walks, storage names of indexes and the
// key-field checks. Until the keys and indexes of relations are built, the
// key walks answer kNotYetSupported, the storage name is empty and no
// key-field list counts as valid (so a RecordId column keeps an empty display
// text).

#include "engine/language/relation.h"

#include <algorithm>
#include <vector>

namespace zad {

AnsiString TZadRelation::GetIndexStorageName(std::string_view) {
    return {};
}

int16_t TZadRelation::FirstKey(int16_t, uint8_t*) {
    return kNotYetSupported;
}

int16_t TZadRelation::NextKey(int16_t, uint8_t*) {
    return kNotYetSupported;
}

int16_t TZadRelation::LastKey(int16_t, uint8_t*) {
    return kNotYetSupported;
}

int16_t TZadRelation::PriorKey(int16_t, uint8_t*) {
    return kNotYetSupported;
}

int32_t TZadRelation::RecNoOfInr(int32_t recordId) {
    // Until the record-number index is searched here, the records are read
    // in physical order; the walk is bounded by the record count.
    if (recordId < 1 || !HasRecordIdColumn()) return 0;
    std::vector<uint8_t> record(static_cast<size_t>(std::max(GetRecordSize(), 0)));
    const int32_t count = GetRecordCount();
    int32_t recNo = FirstRecNo();
    for (int32_t steps = 0; recNo > 0 && steps < count; ++steps, recNo = NextRecNo(recNo)) {
        int32_t id = 0;
        if (ReadRecord(recNo, record.data()) == 0 && GetRecordId(record.data(), id) >= 0 &&
            id == recordId) {
            return recNo;
        }
    }
    return 0;
}

bool TZadRelation::ValidateKeyFields(const TZadKeyFieldList&) {
    return false;
}

AnsiString TZadRelation::FormatFieldList(const TZadKeyFieldList&, bool, int32_t, int32_t, bool) {
    return {};
}

}  // namespace zad
