#include "engine/language/sql_services.h"

#include "engine/language/relation.h"
#include "engine/language/relation_list.h"
#include "engine/language/table_sets.h"

namespace zad {

void IZadDbContext::GetRelationSet(TZadTableSet& set) const {
    TableSetClear(set);
    for (int32_t i = 0; i < GetItemCount(); ++i) TableSetInclude(set, GetItemRelation(i));
}

int32_t IZadDbContext::IndexOfRelation(uint16_t relationNumber) const {
    const int32_t count = GetItemCount();
    for (int32_t i = 0; i < count; ++i) {
        if (GetItemRelation(i) == relationNumber) return i;
    }
    return count;
}

int16_t IZadLocalSession::ExportTableToDbf(std::string_view, std::string_view, int32_t) {
    return static_cast<int16_t>(-kNotYetSupported);
}

TZadTableSet IZadLocalSession::GetOpenTables() {
    TZadTableSet set;
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (IsRelationOpen(static_cast<uint16_t>(n))) TableSetInclude(set, n);
    }
    return set;
}

int16_t IZadLocalSession::ReadLockRelationSet(const TZadTableSet& set) {
    // Ends the read locks of the relations below n in the set.
    const auto releaseBelow = [&](int32_t n) {
        for (int32_t taken = kFirstTableNumber; taken < n; ++taken) {
            if (!TableSetContains(set, taken)) continue;
            if (TZadRelation* locked = GetRelation(static_cast<uint16_t>(taken))) locked->EndRead();
        }
    };
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (!TableSetContains(set, n)) continue;
        TZadRelation* relation = GetRelation(static_cast<uint16_t>(n));
        if (relation == nullptr) continue;
        int16_t result = 0;
        try {
            result = relation->BeginRead();
        } catch (...) {
            // A lock that raises fails like one that answers an error.
            releaseBelow(n);
            throw;
        }
        if (result == 0) continue;
        releaseBelow(n);
        return result;
    }
    return 0;
}

int16_t IZadLocalSession::ReadUnlockRelationSet(const TZadTableSet& set) {
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (!TableSetContains(set, n)) continue;
        TZadRelation* relation = GetRelation(static_cast<uint16_t>(n));
        if (relation == nullptr) continue;
        const int16_t result = relation->EndRead();
        if (result != 0) return result;
    }
    return 0;
}

bool IsColumnOfRelation(int32_t relationHandle, int32_t column) {
    TZadRelation* relation = TRelationList::Instance().GetRelation(relationHandle);
    return relation != nullptr && column >= 1 && column <= relation->GetColumnCount();
}

}  // namespace zad
