/*
 * Keeps the temporary indexes of one statement from the moment they are made until they are
 * dropped. FindOrMake looks for a usable index first and falls back to Make, which notes each
 * index made on a lasting table in made_; DropAll later works through that list. Lasting leads a
 * virtual relation back to its table, so an index made through one identity is recognised through
 * another. IsForeign compares against the same list, so its answers change once DropAll has
 * emptied it.
 */
#include "engine/sql/temporary_indexes.h"

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/sql/virtual_relation.h"
#include "engine/storage/index_file.h"

namespace zad {

namespace {

// GetIndexNameKind's answer for a temporary index's name.
constexpr int32_t kTemporaryIndexName = 2;

}  // namespace

TZadRelation* TZadTemporaryIndexes::Lasting(TZadRelation& relation) const {
    TZadRelation& table = TZadVirtualRelation::Underlying(relation);
    if (dynamic_cast<TZadTable*>(&table) == nullptr || table.RelationNumber == 0) return nullptr;
    // An entry in made_ holds only the slot number, so a table the session does not return for
    // that slot could not be found again by DropAll.
    if (session_->GetRelation(table.RelationNumber) != &table) return nullptr;
    if (session_->IsTemporary(table.RelationNumber)) return nullptr;
    return &table;
}

bool TZadTemporaryIndexes::Made(TZadRelation& table, const AnsiString& index) const {
    for (const TMade& made : made_) {
        if (made.Relation == table.RelationNumber && made.Index == index) return true;
    }
    return false;
}

// An empty slot, a lasting index and an index on a relation that Lasting turns down all give
// false.
bool TZadTemporaryIndexes::IsForeign(TZadRelation& relation, int16_t n) const {
    TZadIndexFile* file = relation.GetIndexFile(n);
    if (file == nullptr) return false;
    const AnsiString name = file->IndexName();
    if (relation.GetIndexNameKind(name) != kTemporaryIndexName) return false;
    TZadRelation* table = Lasting(relation);
    return table != nullptr && !Made(*table, name);
}

int16_t TZadTemporaryIndexes::Make(TZadRelation& relation, const TZadKeyFieldList& list,
                                   bool unique) {
    const int16_t slot = relation.CreateTempIndex(list, unique);
    if (slot < 0) return slot;
    if (TZadRelation* table = Lasting(relation)) {
        if (TZadIndexFile* file = table->GetIndexFile(slot)) {
            const auto* stored = static_cast<TZadTable*>(table);
            // The index is noted by file name, not by slot n, and DropAll looks its number up
            // afresh. The undo log state and transaction number must be taken now, as DropAll
            // compares them with those of its own time.
            made_.push_back({table->RelationNumber, table->GetTableName(), file->IndexName(),
                             stored->HasUndoLog(), session_->TransactionNumber()});
        }
    }
    return slot;
}

int16_t TZadTemporaryIndexes::FindOrMake(TZadRelation& relation, const TZadKeyFieldList& list,
                                         bool exact) {
    const int16_t found = relation.FindIndexByFields(list, exact, false);
    if (found >= 0 && !IsForeign(relation, found)) return found;
    // A result set orders through its own sort, never a temporary index.
    if (relation.IsResultSet() || relation.IsReadOnly() || relation.GetRecordCount() < 0) {
        return kNoIndex;
    }
    return Make(relation, list, false);
}

void TZadTemporaryIndexes::DropAll() {
    // The list is emptied before any table is touched, so a second call finds nothing to do and an
    // index that has to stay is not tried again.
    std::vector<TMade> made = std::move(made_);
    made_.clear();
    if (made.empty()) return;
    // Tidying up reports nothing: the statement's own error stays the one
    // its caller reads.
    TZadServices* services = session_->GetServices();
    const uint8_t state = services->ErrorState;
    const int16_t code = services->LastErrorCode;
    const WideString argument = services->ErrorArgument;
    const WideString source = services->ErrorSource;
    const uint16_t position = services->ErrorPosition;
    for (const TMade& index : made) {
        TZadRelation* relation = session_->GetRelation(index.Relation);
        auto* table = dynamic_cast<TZadTable*>(relation);
        if (table == nullptr || table->GetTableName() != index.Table || !table->IsOpen()) continue;
        // A rollback would bring back a header's index list naming it.
        if (table->HasUndoLog() &&
            !(index.Written && index.Transaction == session_->TransactionNumber())) {
            continue;
        }
        const int16_t n = table->IndexNumberOfFile(index.Index);
        if (n < 0 || table->CanDropIndex(n) != 0) continue;
        if (table->LockTable() < 0) continue;
        // Clients hear of the drop only after the removal succeeded; the unlock below runs either
        // way.
        if (table->RemoveIndex(n) >= 0) table->IndexDropped(n);
        table->UnlockTable();
    }
    services->ErrorState = state;
    services->LastErrorCode = code;
    services->ErrorArgument = argument;
    services->ErrorSource = source;
    services->ErrorPosition = position;
}

}  // namespace zad
