// Foreign keys kept consistent: a child row needs its parent row; a parent
// key that changes or a parent row that goes is refused while children
// refer to it (rule 0) or carried into the children (rule 3). Rules 1 and 2
// are stored and listed but never act.
//
// The tables call the hooks: the parent-row check before a child record is
// written; the update and delete actions with the first pass before the
// parent changes (the refusals) and the second after it (the cascades).

#include <vector>

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/local_session.h"
#include "engine/storage/index_file.h"
#include "engine/storage/named_defs.h"

namespace zad {

namespace {

constexpr int16_t kMsgIndexUnusable = 6;
constexpr int16_t kMsgNoParentRow = 179;
constexpr int16_t kMsgChildRowsExist = 180;
constexpr int16_t kNoRecord = -19;
constexpr int32_t kLowestRecNo = 1;
constexpr int32_t kHighestRecNo = 2147483647;

// The values of the index's key fields in the record, in key order.
std::vector<TZadVariant> KeyValues(TZadRelation& relation, int16_t index, const uint8_t* record) {
    std::vector<TZadVariant> values;
    const TZadIndexFile* file = relation.GetIndexFile(index);
    if (file == nullptr) return values;
    for (int n = 1; n <= file->KeyFieldCount() && n <= 10; ++n) {
        TZadVariant value;
        const int column = file->KeyFieldNumber(n);
        if (column >= 1 && column <= relation.GetColumnCount()) {
            relation.GetValue(record, column, value);
        }
        values.push_back(value);
    }
    return values;
}

}  // namespace

void TZadLocalSession::InstallHooks(TZadRelation& relation) {
    relation.ForeignKeyCheck = [this](TZadRelation& child, const TZadForeignKeyDef& key,
                                      const uint8_t* record) {
        return CheckParentRow(child, key, record);
    };
    relation.Hook = [](TZadRelation&) -> int16_t { return 0; };
    relation.UpdateAction = [this](TZadRelation& parent, const uint8_t* newRecord, int32_t phase,
                                   const uint8_t* oldRecord) {
        return CheckUpdateIntegrity(parent, newRecord, phase != 0, oldRecord);
    };
    relation.DeleteAction = [this](TZadRelation& parent, int32_t phase, const uint8_t* record) {
        return CheckDeleteIntegrity(parent, phase != 0, record);
    };
}

int16_t TZadLocalSession::CheckParentRow(TZadRelation& child, const TZadForeignKeyDef& key,
                                         const uint8_t* record) {
    if (key.ChildIndex < 0 || !child.EnsureIndexLoaded(key.ChildIndex)) {
        return Fail(kMsgIndexUnusable, rtl::WideToAnsi(key.GetColumnsW()));
    }
    TZadRelation* parent = GetRelation(key.ParentRelation);
    if (parent == nullptr || key.ParentIndex < 0 || !parent->EnsureIndexLoaded(key.ParentIndex)) {
        return Fail(kMsgNoParentRow, key.Name);
    }
    const std::vector<TZadVariant> values = KeyValues(child, key.ChildIndex, record);
    TZadIndexFile* index = parent->GetIndexFile(key.ParentIndex);
    std::vector<uint8_t> wanted(static_cast<size_t>(index->KeyBufferSize()));
    std::vector<uint8_t> found(wanted.size());
    if (parent->KeyFromValues(key.ParentIndex, values, wanted.data(), kLowestRecNo) < 0) {
        return Fail(kMsgNoParentRow, key.Name);
    }
    found = wanted;
    bool hit = false;
    if (parent->BeginRead() >= 0) {
        hit = index->FindKey(found.data()) == 0 &&
              parent->KeyFieldsEqual(wanted.data(), found.data(), index->KeyFields());
        parent->EndRead();
    }
    return hit ? int16_t{0} : Fail(kMsgNoParentRow, key.Name);
}

namespace {

// The children of a parent key: an accessor on the child in the order of
// the key's child index, ranged to that key.
struct TChildRange {
    std::unique_ptr<TZadAccessor> Accessor;
    std::vector<uint8_t> Lower;
    std::vector<uint8_t> Upper;
};

bool RangeOfChildren(IZadLocalSession& session, TZadRelation& child, uint16_t childSlot,
                     const TZadForeignKeyDef& key, const std::vector<TZadVariant>& values,
                     std::string_view name, TChildRange& range) {
    if (key.ChildIndex < 0 || !child.EnsureIndexLoaded(key.ChildIndex)) return false;
    const int32_t size = child.GetIndexFile(key.ChildIndex)->KeyBufferSize();
    range.Lower.assign(static_cast<size_t>(size), 0);
    range.Upper.assign(static_cast<size_t>(size), 0);
    if (child.KeyFromValues(key.ChildIndex, values, range.Lower.data(), kLowestRecNo) < 0 ||
        child.KeyFromValues(key.ChildIndex, values, range.Upper.data(), kHighestRecNo) < 0) {
        return false;
    }
    range.Accessor = std::make_unique<TZadAccessor>(session, name, childSlot);
    range.Accessor->SetAccess(2, key.ChildIndex);
    range.Accessor->SetRange(key.ChildIndex, range.Lower.data(), range.Upper.data());
    return true;
}

// A cascade over the children in range, under one write bracket of the
// child table. Each step changes the first child so that it leaves the
// range; a child that cannot change (locked elsewhere, refused by a check)
// ends the cascade at once instead of being met again and again.
template <typename Step>
int16_t RunCascade(TZadServices& services, TZadRelation& child, const TZadForeignKeyDef& key,
                   TZadAccessor& children, Step step) {
    int16_t result = child.BeginWrite();
    if (result < 0) {
        services.SetError(static_cast<int16_t>(-result), key.Name);
        return result;
    }
    const int32_t bound = child.GetRecordCount() + 1;
    result = children.First();
    for (int32_t n = 0; result == 0 && n < bound; ++n) {
        result = step();
        if (result < 0) break;
        result = children.First();
    }
    // The bracket's end flushes the children's changes; its failure named
    // the child table.
    const int16_t ended = child.EndWrite();
    if (result != 0 && result != kNoRecord) {
        services.SetError(static_cast<int16_t>(-result), key.Name);
        return result;
    }
    return ended < 0 ? ended : int16_t{0};
}

}  // namespace

int16_t TZadLocalSession::CheckDeleteIntegrity(TZadRelation& parent, bool firstPass,
                                               const uint8_t* record) {
    const uint8_t rule = firstPass ? kForeignKeyNoAction : kForeignKeyCascade;
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadRelation* child = GetRelation(slot);
        if (child == nullptr || !child->IsOpen()) continue;
        for (int32_t i = 0; i < child->GetForeignKeyCount(); ++i) {
            const TZadForeignKeyDef* key = child->GetForeignKeyDef(i);
            if (key == nullptr || key->ParentRelation != parent.RelationNumber ||
                key->DeleteAction != rule || key->ParentIndex < 0 ||
                !parent.EnsureIndexLoaded(key->ParentIndex)) {
                continue;
            }
            TChildRange range;
            if (!RangeOfChildren(*this, *child, slot, *key,
                                 KeyValues(parent, key->ParentIndex, record),
                                 "DeleteIntegrity_Temp", range)) {
                return Fail(kMsgIndexUnusable, rtl::WideToAnsi(key->GetColumnsW()));
            }
            TZadAccessor& children = *range.Accessor;
            if (rule == kForeignKeyNoAction) {
                if (children.First() == 0) return Fail(kMsgChildRowsExist, key->Name);
                continue;
            }
            const int16_t result = RunCascade(*services_, *child, *key, children,
                                              [&children] { return children.DeleteRecord(); });
            if (result < 0) return result;
        }
    }
    return 0;
}

int16_t TZadLocalSession::CheckUpdateIntegrity(TZadRelation& parent, const uint8_t* newRecord,
                                               bool firstPass, const uint8_t* oldRecord) {
    const uint8_t rule = firstPass ? kForeignKeyNoAction : kForeignKeyCascade;
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadRelation* child = GetRelation(slot);
        if (child == nullptr || !child->IsOpen()) continue;
        for (int32_t i = 0; i < child->GetForeignKeyCount(); ++i) {
            const TZadForeignKeyDef* key = child->GetForeignKeyDef(i);
            if (key == nullptr || key->ParentRelation != parent.RelationNumber ||
                key->UpdateAction != rule || key->ParentIndex < 0 ||
                !parent.EnsureIndexLoaded(key->ParentIndex)) {
                continue;
            }
            TZadIndexFile* parentIndex = parent.GetIndexFile(key->ParentIndex);
            std::vector<uint8_t> oldKey(static_cast<size_t>(parentIndex->KeyBufferSize()));
            std::vector<uint8_t> newKey(oldKey.size());
            parent.BuildKey(oldRecord, parentIndex->KeyFields(), oldKey.data(), 0);
            parent.BuildKey(newRecord, parentIndex->KeyFields(), newKey.data(), 0);
            if (parent.KeyFieldsEqual(oldKey.data(), newKey.data(), parentIndex->KeyFields())) {
                continue;
            }
            TChildRange range;
            if (!RangeOfChildren(*this, *child, slot, *key,
                                 KeyValues(parent, key->ParentIndex, oldRecord),
                                 "UpdateIntegrity_Temp", range)) {
                return Fail(kMsgIndexUnusable, rtl::WideToAnsi(key->GetColumnsW()));
            }
            TZadAccessor& children = *range.Accessor;
            if (rule == kForeignKeyNoAction) {
                if (children.First() == 0) return Fail(kMsgChildRowsExist, key->Name);
                continue;
            }
            const std::vector<TZadVariant> values = KeyValues(parent, key->ParentIndex, newRecord);
            const TZadIndexFile* childIndex = child->GetIndexFile(key->ChildIndex);
            const int16_t result = RunCascade(*services_, *child, *key, children, [&] {
                int16_t changed = children.ModifyRecord();
                for (int n = 1; changed >= 0 && n <= childIndex->KeyFieldCount() &&
                                static_cast<size_t>(n) <= values.size();
                     ++n) {
                    changed = children.SetFieldValue(childIndex->KeyFieldNumber(n),
                                                     values[static_cast<size_t>(n - 1)]);
                }
                // The modified child leaves the range of the old key.
                if (changed >= 0) changed = children.PostRecord();
                if (changed < 0) children.Cancel();
                return changed;
            });
            if (result < 0) return result;
        }
    }
    return 0;
}

}  // namespace zad
