// Relation calls of the handle interface.

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/handle_internal.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/language/calculation.h"
#include "engine/language/column_defs.h"
#include "engine/language/relation.h"
#include "engine/sql/adl_model.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/data_file.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/cp1252.h"

namespace zad {

namespace {

// ZadGetIndexDescription's answers for an index's kind.
constexpr int16_t kPrimaryIndexKind = 2;
// A primary index answers 2 even when it is also unique, because the primary test comes first; 0
// stands for an index that is neither.
constexpr int16_t kUniqueIndexKind = 1;
// ZadGetRelationLink's answers.
constexpr int16_t kLinkedDirectly = 2;
// Answered when the next relation towards the master is another one than the master itself, as
// with a relation table between the two.
constexpr int16_t kLinkedThrough = 1;

// Every call below goes through here with two lambdas: one works on the local relation, the other
// repeats the call on the remote session with the caller's own arguments. The local one also gets
// the route, since the link calls need its slot.
template <typename R, typename Local, typename Remote>
R OnRelation(int16_t relation, Local&& local, Remote&& remote) {
    // The cast widens the bad-handle code for calls that answer int32, so one error constant
    // serves both result types.
    return Dispatch<R>(
        RouteRelation(relation), static_cast<R>(kZadBadRelationHandle),
        [&](const TRoute& route) { return local(*route.Session, *route.Relation, route); },
        std::forward<Remote>(remote));
}

// Narrows a relation to a stored table. Callers that need a data file or full-text indexes turn
// the null into the bad-handle code, so a valid handle to another kind of relation gets the same
// answer as an invalid one.
TZadTable* StoredTable(TZadRelation& relation) {
    return dynamic_cast<TZadTable*>(&relation);
}

// The slot of an index by its name: an index file name first (as the
// components name indexes), then a logical name ("sys_Primary", ...); -1
// when the relation has none of that name.
int16_t IndexSlotOfName(TZadRelation& relation, std::string_view name) {
    // The file name wins: when a text matches one index's file name and another's logical name,
    // the first is taken and the second never looked up.
    const int16_t byFile = relation.IndexNumberOfFile(name);
    if (byFile >= 0) return byFile;
    const int16_t logical = relation.IndexNameToNumber(name);
    // -9999 marks a name without a number. It has to be caught before ResolveIndexNumber, which
    // expects a real logical number.
    if (logical == -9999) return -1;
    const int16_t slot = relation.ResolveIndexNumber(logical);
    // A resolved number counts only when it lies inside the slot table and the slot holds an index
    // file, so callers may use any slot of 0 or more without checking for null.
    return slot >= 0 && slot < kIndexSlotTableSize && relation.GetIndexFile(slot) != nullptr
               ? slot
               : int16_t{-1};
}

// The Relation column of the relation whose relation table is in the slot;
// empty when there is none.
AnsiString RelationColumnInto(TZadRelation& relation, uint16_t relationTable) {
    // Columns are numbered from 1, so the last one equals the count. The first match wins when
    // several columns lead into the same relation table.
    for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
        if (relation.GetColumnType(column) != kColumnRelation) continue;
        const auto* def = dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column));
        if (def != nullptr && def->LinkedRelation == relationTable) return def->Name;
    }
    return {};
}

// The link columns from the slot towards the link model's primary: the
// handle of the relation reached, 0 when none, or a negative code.
int16_t LinkColumns(TZadLocalSession& session, uint16_t slot, char* textA, char* textB,
                    int16_t maxA, int16_t maxB) {
    TZadAdlModel& model = session.LinkModel();
    // The parent is taken relative to the model's current primary, so the same slot can give
    // another neighbour after SetPrimary. ZadGetRelationLink relies on this.
    const uint16_t next = model.GetParent(slot);
    if (next == 0) return 0;
    AnsiString a;
    AnsiString b;
    // The slot is tested for being open before the relation is fetched. A closed neighbour leaves
    // the pointer null and is handled as an ordinary link through the model's field texts.
    TZadTable* nextTable = session.IsRelationOpen(next)
                               ? dynamic_cast<TZadTable*>(session.GetRelation(next))
                               : nullptr;
    // A relation table that is itself the primary is the goal and not a stop on the way, so it
    // takes the ordinary branch with its link fields.
    if (nextTable != nullptr && nextTable->IsRelationTable() && next != model.GetPrimary()) {
        // Through a relation table: the Relation column that leads into it,
        // this relation's own (text B) or the one of the relation after it
        // (text A).
        b = RelationColumnInto(*session.GetRelation(slot), next);
        // Only one side is filled in this branch. When this relation has no column into the
        // relation table, the search moves one step further, to the relation after it; if that is
        // missing or closed, both texts stay empty and the call still succeeds.
        if (b.empty()) {
            const uint16_t after = model.GetParent(next);
            if (after != 0 && session.IsRelationOpen(after)) {
                a = RelationColumnInto(*session.GetRelation(after), next);
            }
        }
    } else {
        // In an ordinary link, text A gets the fields of the child side and text B those of the
        // parent side. A negative result from either query ends the call before any output is
        // written.
        int16_t result = model.GetChildLinkFieldsText(slot, next, a);
        if (result < 0) return result;
        result = model.GetParentLinkFieldsText(slot, next, b);
        if (result < 0) return result;
    }
    // Both lengths are checked before either copy, so a too small buffer leaves both outputs
    // untouched. A text of exactly the maximum passes: with maxA 10, ten characters are copied and
    // eleven answer kZadBufferTooSmall.
    if (static_cast<int32_t>(a.size()) > maxA || static_cast<int32_t>(b.size()) > maxB) {
        return kZadBufferTooSmall;
    }
    CopyTextOut(a, textA, maxA);
    CopyTextOut(b, textB, maxB);
    // The answer is the neighbour's handle and not its slot, so callers can compare it with
    // handles they hold.
    return RelationHandleOf(session.GetSessionNumber(), next);
}

// Puts the link model's primary back on every path.
class TPrimaryGuard {
public:
    // The primary is saved on construction, so the guard must exist before SetPrimary is called;
    // otherwise it would save the temporary primary.
    explicit TPrimaryGuard(TZadAdlModel& model) : model_(model), saved_(model.GetPrimary()) {}
    ~TPrimaryGuard() {
        // The model is touched only when the primary really differs, so a call that chose the
        // current primary costs no second change.
        if (model_.GetPrimary() != saved_) model_.SetPrimary(saved_);
    }
    // A copy would restore the primary a second time, at the end of its own lifetime, so copying
    // is ruled out.
    TPrimaryGuard(const TPrimaryGuard&) = delete;
    TPrimaryGuard& operator=(const TPrimaryGuard&) = delete;

private:
    // Held by reference: the session's link model has to outlive the guard.
    TZadAdlModel& model_;
    uint16_t saved_;
};

}  // namespace

// Kind 1 asks for the file name; any other value gives the table name.
int16_t ZadGetRelationName(int16_t relation, char* text, int16_t maxLength, uint8_t kind) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            CopyTextOut(kind == 1 ? r.GetFileName() : r.GetTableName(), text, maxLength);
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetRelationName(relation, text, maxLength, kind);
        });
}

int16_t ZadGetTableInfo(int16_t relation, uint8_t* info) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            TZadTable* table = StoredTable(r);
            // Checked before the null test on the record, so a call without a record still tells
            // whether the relation is a stored table with a data file.
            if (table == nullptr || table->DataFile() == nullptr) return kZadBadRelationHandle;
            if (info == nullptr) return 0;
            // Zeroing comes before the fields are written: it supplies the text terminators'
            // padding and byte 263, which nothing sets.
            ZeroRecord(info, kTableInfoSize);
            TZadDataFile1& data = *table->DataFile();
            WriteRecordText(info, kTableInfoFileOffset, kTableInfoFileLength, table->FileName());
            TzfMemory::WriteWord(info, kTableInfoLevelOffset,
                                 static_cast<uint16_t>(table->GetTableLevel()));
            WriteRecordText(info, kTableInfoDriverOffset, kTableInfoDriverLength,
                            data.LangDriver());
            TzfMemory::WriteByte(info, kTableInfoFlagOffset, data.EncryptionKind());
            TzfMemory::WriteInteger(info, kTableInfoCapacityOffset, data.Capacity());
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetTableInfo(relation, info); });
}

int32_t ZadGetRelationRecordCount(int16_t relation) {
    return OnRelation<int32_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int32_t {
            const int32_t count = r.GetRecordCount();
            // A negative count is turned into 0, so a caller can't tell it from an empty relation
            // by this answer.
            return count < 0 ? 0 : count;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetRelationRecordCount(relation); });
}

int16_t ZadGetCheckCount(int16_t relation) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) {
            return static_cast<int16_t>(r.GetCheckCount());
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetCheckCount(relation); });
}

int16_t ZadGetCheckDef(int16_t relation, int16_t index, uint8_t* record) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            // Checks are numbered from 0 here, unlike foreign keys and full-text indexes: with
            // three checks, 0 to 2 are valid and 3 answers kZadUnknownIndex.
            TZadCheckDef* check =
                index >= 0 && index < r.GetCheckCount() ? r.GetCheckDef(index) : nullptr;
            if (check == nullptr) return kZadUnknownIndex;
            if (record == nullptr) return 0;
            ZeroRecord(record, kCheckRecordSize);
            WriteRecordText(record, kCheckNameOffset, kCheckNameLength, check->Name);
            // A check without a condition object still succeeds and goes out with an empty text.
            WriteRecordWideText(
                record, kCheckConditionOffset, kCheckConditionLength,
                check->Condition != nullptr ? check->Condition->Text : WideString());
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetCheckDef(relation, index, record); });
}

int16_t ZadGetForeignKeyCount(int16_t relation) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) {
            return static_cast<int16_t>(r.GetForeignKeyCount());
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetForeignKeyCount(relation); });
}

int16_t ZadGetForeignKeyDef(int16_t relation, int16_t index, uint8_t* record) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            // The caller counts from 1 and the relation from 0: with two keys, index 2 reads
            // definition 1, while 0 and 3 answer kZadUnknownColumn.
            TZadForeignKeyDef* key = index >= 1 && index <= r.GetForeignKeyCount()
                                         ? r.GetForeignKeyDef(index - 1)
                                         : nullptr;
            if (key == nullptr) return kZadUnknownColumn;
            if (record == nullptr) return 0;
            ZeroRecord(record, kForeignKeyRecordSize);
            WriteRecordText(record, kForeignKeyNameOffset, kForeignKeyNameLength, key->Name);
            WriteRecordText(record, kForeignKeyParentOffset, kForeignKeyParentLength,
                            key->ParentTable);
            // The column lists are held as wide text, but the record carries ANSI, so they are
            // converted first.
            WriteRecordText(record, kForeignKeyParentColumnsOffset, kForeignKeyColumnsLength,
                            rtl::WideToAnsi(key->GetParentColumnsW()));
            WriteRecordText(record, kForeignKeyChildColumnsOffset, kForeignKeyColumnsLength,
                            rtl::WideToAnsi(key->GetColumnsW()));
            TzfMemory::WriteWord(record, kForeignKeyUpdateCopyOffset, key->UpdateAction);
            TzfMemory::WriteWord(record, kForeignKeyUpdateOffset, key->UpdateAction);
            TzfMemory::WriteWord(record, kForeignKeyDeleteOffset, key->DeleteAction);
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetForeignKeyDef(relation, index, record);
        });
}

int16_t ZadGetFulltextIndexCount(int16_t relation) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            TZadTable* table = StoredTable(r);
            if (table == nullptr) return kZadBadRelationHandle;
            return static_cast<int16_t>(table->GetFulltextIndexCount());
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetFulltextIndexCount(relation); });
}

int16_t ZadGetFulltextIndexDef(int16_t relation, int16_t index, uint8_t* record) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            TZadTable* table = StoredTable(r);
            if (table == nullptr) return kZadBadRelationHandle;
            // Numbers start at 1 and go to the table unchanged, without the shift the foreign keys
            // need.
            TZadFulltextIndex* fulltext = index >= 1 && index <= table->GetFulltextIndexCount()
                                              ? table->GetFulltextIndex(index)
                                              : nullptr;
            if (fulltext == nullptr) return kZadUnknownIndex;
            // The name is written before the open test, so a caller that gets kZadIndexUnavailable
            // can still say which index it is. The columns and dictionary stay zero in that case.
            if (record != nullptr) {
                ZeroRecord(record, kFulltextRecordSize);
                WriteRecordText(record, kFulltextNameOffset, kFulltextNameLength,
                                fulltext->IndexName());
            }
            if (!table->IsFulltextIndexOpen(index)) return kZadIndexUnavailable;
            if (record == nullptr) return 0;
            AnsiString columns;
            for (int16_t column : fulltext->Columns()) {
                // Numbers outside the table's columns are skipped and leave no empty entry: in a
                // table of five columns, the numbers 2, 9 and 3 give the names of columns 2 and 3
                // with one comma.
                if (column < 1 || column > table->GetColumnCount()) continue;
                if (!columns.empty()) columns += ',';
                columns += table->GetColumnName(column);
            }
            WriteRecordText(record, kFulltextColumnsOffset, kFulltextColumnsLength, columns);
            WriteRecordText(record, kFulltextDictionaryOffset, kFulltextDictionaryLength,
                            fulltext->DictionaryName());
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetFulltextIndexDef(relation, index, record);
        });
}

int16_t ZadGetIndexNames(int16_t relation, char* text, int16_t maxLength) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            AnsiString names;
            // HighestIndexNumber is itself a valid slot, hence the inclusive bound; the table size
            // caps it.
            for (int16_t slot = 0; slot <= r.HighestIndexNumber && slot < kIndexSlotTableSize;
                 ++slot) {
                TZadIndexFile* index = r.GetIndexFile(slot);
                // Slots may be empty, so a position in the list is not a slot number: with slots 0
                // and 2 filled, the second name belongs to slot 2.
                if (index == nullptr) continue;
                if (!names.empty()) names += ',';
                names += index->IndexName();
            }
            CopyTextOut(names, text, maxLength);
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetIndexNames(relation, text, maxLength);
        });
}

int16_t ZadGetIndexDescription(int16_t relation, const char* indexName, char* text,
                               int16_t maxLength, uint8_t nameForm, uint8_t keyLength) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            const int16_t slot = IndexSlotOfName(r, TextIn(indexName));
            if (slot < 0) return kZadUnknownIndex;
            // The index must be loaded before its definition is read and before its file is used
            // without a null check below.
            if (!r.EnsureIndexLoaded(slot)) return kZadIndexUnavailable;
            const AnsiString description =
                r.GetIndexDefinitionText(slot, nameForm == 1, keyLength, false);
            CopyTextOut(description, text, maxLength);
            TZadIndexFile* index = r.GetIndexFile(slot);
            // On success the return value carries the kind, so 0 here means a plain index and not
            // merely "no error".
            if (index->IsPrimary()) return kPrimaryIndexKind;
            return index->IsUnique() ? kUniqueIndexKind : int16_t{0};
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetIndexDescription(relation, indexName, text, maxLength, nameForm,
                                                 keyLength);
        });
}

int16_t ZadGetLinkedTableName(int16_t relation, const char* columnName, char* text,
                              int16_t maxLength) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession&, TZadRelation& r, const TRoute&) -> int16_t {
            const int32_t column = r.ColumnNumberByName(TextIn(columnName));
            if (column < 1) return kZadUnknownColumn;
            const auto* def = dynamic_cast<const TZadAdlColumnDef*>(r.GetColumnDef(column));
            // A column without a link definition is no error: the text comes back empty with the
            // answer 0. Only an unknown column name fails.
            CopyTextOut(def != nullptr ? std::string_view(def->TargetTable) : std::string_view(),
                        text, maxLength);
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetLinkedTableName(relation, columnName, text, maxLength);
        });
}

int16_t ZadGetRelationLink(int16_t relation, int16_t masterRelation, char* detailColumns,
                           char* masterColumns, int16_t maxDetail, int16_t maxMaster) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession& s, TZadRelation&, const TRoute& route) -> int16_t {
            const TRoute master = RouteRelation(masterRelation);
            // Both relations must belong to the same local session, because the link model and its
            // slots are the session's own.
            if (!master.IsLocal() || master.Session != &s) return kZadBadRelationHandle;
            TPrimaryGuard guard(s.LinkModel());
            // Making the master the primary turns "parent" into "next relation towards the
            // master", which is what LinkColumns follows.
            s.LinkModel().SetPrimary(master.Slot);
            const int16_t reached =
                LinkColumns(s, route.Slot, detailColumns, masterColumns, maxDetail, maxMaster);
            // No link (0) and errors (negative) pass through unchanged, so the full set of answers
            // is 2, 1, 0 or a negative code.
            if (reached <= 0) return reached;
            // If the detail reaches the master through a relation table, the handle reached is the
            // relation table's, the comparison fails and the answer is 1.
            return reached == masterRelation ? kLinkedDirectly : kLinkedThrough;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetRelationLink(relation, masterRelation, detailColumns, masterColumns,
                                             maxDetail, maxMaster);
        });
}

int16_t ZadGetLinkColumns(int16_t relation, char* textA, char* textB, int16_t maxA, int16_t maxB) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession& s, TZadRelation&, const TRoute& route) {
            // The session's current primary is used as it stands, so the direction of the answer
            // depends on it, unlike in ZadGetRelationLink.
            return LinkColumns(s, route.Slot, textA, textB, maxA, maxB);
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetLinkColumns(relation, textA, textB, maxA, maxB);
        });
}

int16_t ZadGetRelationColumnsTo(int16_t relation, int16_t targetRelation, char* text,
                                int16_t maxLength) {
    return OnRelation<int16_t>(
        relation,
        [&](TZadLocalSession& s, TZadRelation& r, const TRoute&) -> int16_t {
            const TRoute target = RouteRelation(targetRelation);
            AnsiString name;
            // Slots are compared below, and a slot means something only within its session. A
            // target that is bad, remote or of another session therefore gives an empty name and
            // 0, not an error.
            if (target.IsLocal() && target.Session == &s) {
                // The loop stops once a name is found, so just the first column leading to the
                // target is reported.
                for (int32_t column = 1; column <= r.GetColumnCount() && name.empty(); ++column) {
                    if (r.GetColumnType(column) != kColumnRelation) continue;
                    const auto* def = dynamic_cast<const TZadAdlColumnDef*>(r.GetColumnDef(column));
                    // TargetRelation is the relation at the far end of the link, while
                    // RelationColumnInto compares LinkedRelation, the relation table in between.
                    if (def != nullptr && def->TargetRelation == target.Slot) name = def->Name;
                }
            }
            CopyTextOut(name, text, maxLength);
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetRelationColumnsTo(relation, targetRelation, text, maxLength);
        });
}

}  // namespace zad
