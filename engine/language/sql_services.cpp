/*
 * Supplies the shared behaviour of the session and context interfaces, built on their own virtual
 * lookups, so an implementation that overrides nothing here still gets it. Table sets carry
 * relation numbers between the methods: one method collects the open tables, others lock, unlock
 * or search the relations of a set in ascending order. Name lookups turn column and link texts
 * into a slot number plus column or key fields. Dbf export and import only answer an error here.
 */
#include "engine/language/sql_services.h"

#include "engine/language/coder.h"
#include "engine/language/link_text.h"
#include "engine/language/relation.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"

namespace zad {

void IZadDbContext::GetRelationSet(TZadTableSet& set) const {
    // Clearing first means the caller's earlier contents never mix with the items of this context.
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

// Answers a negated code and records nothing, whereas the import below answers a positive code and
// also records it.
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

// All or nothing: with 2, 5 and 9 in the set and a failure at 9, the locks of 2 and 5 are ended
// before the error is answered. Empty slots are passed over, so a set may name tables that are not
// open.
int16_t IZadLocalSession::ReadLockRelationSet(const TZadTableSet& set) {
    // Ends the read locks of the relations below n in the set.
    const auto releaseBelow = [&](int32_t n) {
        // The bound is strict because relation n is the one whose BeginRead failed, so it has no
        // lock to end.
        for (int32_t taken = TableSetNext(set, kFirstTableNumber); taken >= 0 && taken < n;
             taken = TableSetNext(set, taken + 1)) {
            // The result of EndRead is dropped here so that the caller gets the error that stopped
            // the locking.
            if (TZadRelation* locked = GetRelation(static_cast<uint16_t>(taken))) locked->EndRead();
        }
    };
    for (int32_t n = TableSetNext(set, kFirstTableNumber); n >= 0 && n <= kLastTableNumber;
         n = TableSetNext(set, n + 1)) {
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

// Meant for the set that was locked before; it skips empty slots just as the locking does. An
// error ends the walk, so relations with higher numbers have not been unlocked then.
int16_t IZadLocalSession::ReadUnlockRelationSet(const TZadTableSet& set) {
    for (int32_t n = TableSetNext(set, kFirstTableNumber); n >= 0 && n <= kLastTableNumber;
         n = TableSetNext(set, n + 1)) {
        TZadRelation* relation = GetRelation(static_cast<uint16_t>(n));
        if (relation == nullptr) continue;
        const int16_t result = relation->EndRead();
        if (result != 0) return result;
    }
    return 0;
}

int16_t IZadLocalSession::ImportDbfTable(std::string_view, std::string_view, int32_t) {
    constexpr int16_t kNotSupported = 187;
    if (TZadServices* services = GetServices()) services->SetError(kNotSupported);
    return kNotSupported;
}

// Slot and column are written only on success; on false the caller's values stay as they were.
bool IZadLocalSession::FindQualifiedColumn(std::u16string_view text, const TZadTableSet& set,
                                           uint16_t& slot, int32_t& column) {
    // The first dot splits the text, so "a.b.c" looks for column "b.c" in table "a". A text ending
    // in its only dot has no column name and fails.
    const size_t dot = text.find(u'.');
    const std::u16string_view name = dot == std::u16string_view::npos ? text : text.substr(dot + 1);
    if (name.empty()) return false;
    const AnsiString columnName = rtl::WideToAnsi(name);
    const auto columnIn = [&](uint16_t n) {
        TZadRelation* relation = GetRelation(n);
        return relation == nullptr ? 0 : relation->ColumnNumberByName(columnName);
    };
    if (dot != std::u16string_view::npos) {
        const AnsiString table = rtl::WideToAnsi(text.substr(0, dot));
        // An empty table name, as in ".Name", becomes 0 and fails the range test below; it does
        // not fall back to the search for a bare name.
        const int16_t n = table.empty() ? 0 : FindRelation(table);
        if (n < kFirstTableNumber || n > kLastTableNumber || !TableSetContains(set, n)) {
            return false;
        }
        const int32_t found = columnIn(static_cast<uint16_t>(n));
        if (found <= 0) return false;
        slot = static_cast<uint16_t>(n);
        column = found;
        return true;
    }
    // When several relations of the set have the column, the one with the lowest number wins.
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (!TableSetContains(set, n)) continue;
        const int32_t found = columnIn(static_cast<uint16_t>(n));
        if (found <= 0) continue;
        slot = static_cast<uint16_t>(n);
        column = found;
        return true;
    }
    return false;
}

int16_t IZadLocalSession::CompileLinkSpec(int32_t side, std::u16string_view text,
                                          TZadKeyFieldList& fields, uint16_t& slot) {
    constexpr int16_t kMsgEqualsMissing = 54;
    constexpr int16_t kMsgBadTableName = 58;
    // Both outputs are reset before the first exit, and slot is set again only after the fields
    // compile, so a slot of 0 goes with every failure.
    fields.fill(0);
    slot = 0;
    TZadServices* services = GetServices();
    WideString table;
    WideString fieldText;
    if (ParseLinkSpec(side, text, table, fieldText) != 0) {
        if (services != nullptr) services->SetError(kMsgEqualsMissing, text);
        return -kMsgEqualsMissing;
    }
    const int16_t n = table.empty() ? 0 : FindRelation(rtl::WideToAnsi(table));
    if (n < kFirstTableNumber || n > kLastTableNumber) {
        if (services != nullptr) services->SetError(kMsgBadTableName, std::u16string_view(table));
        return -kMsgBadTableName;
    }
    TZadCoder* coder = services != nullptr ? services->Coder() : nullptr;
    if (coder == nullptr) {
        if (services != nullptr) services->SetError(kMsgNotSupported);
        return -kMsgNotSupported;
    }
    const int16_t compiled = coder->CompileIndexFields(fieldText, n, fields);
    // Only a negative result counts as failure; anything else from the compiler is answered as 0.
    if (compiled < 0) return compiled;
    slot = static_cast<uint16_t>(n);
    return 0;
}

// The handle is looked up in the process-wide list, not in a session's slots. The null test must
// come first, since the column count is read from the relation.
bool IsColumnOfRelation(int32_t relationHandle, int32_t column) {
    TZadRelation* relation = TRelationList::Instance().GetRelation(relationHandle);
    return relation != nullptr && column >= 1 && column <= relation->GetColumnCount();
}

}  // namespace zad
