// The relation's index half: key walks, storage names of indexes and the
// key-field checks. Until the keys and indexes of relations are built, the
// key walks answer kNotYetSupported, the storage name is empty and no
// key-field list counts as valid (so a RecordId column keeps an empty display
// text).

#include "engine/language/relation.h"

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

bool TZadRelation::ValidateKeyFields(const TZadKeyFieldList&) {
    return false;
}

AnsiString TZadRelation::FormatFieldList(const TZadKeyFieldList&, bool, int32_t, int32_t, bool) {
    return {};
}

}  // namespace zad
