// Cursor calls of the handle interface: creation, general questions,
// navigation, records and fields, and editing.

#include <array>
#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/handle_internal.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/access/statement_list.h"
#include "engine/language/column_defs.h"
#include "engine/language/field_values.h"
#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"
#include "engine/storage/index_file.h"
#include "platform/rtl/cp1252.h"

namespace zad {

namespace {

// ZadCompareBookmarks' answers.
constexpr int32_t kBefore = 0;
constexpr int32_t kSame = 1;
constexpr int32_t kAfter = 2;

// Per-cursor data kept beside the cursor table and indexed by cursor number. Numbers start at 1,
// so the array has one element more than there are slots, and element 0 belongs to no cursor.
std::array<TCursorExtras, TZadCursorTable::kSlots + 1> g_extras{};

// Column types whose field bytes refer to contents kept outside the record. ZadPutRecord relies on
// this list to leave such references alone, so another type stored that way has to be added here.
bool IsContentsColumn(int type) {
    return type == kColumnMemo || type == kColumnBlob || type == kColumnWideMemo;
}

// The key of a record of the relation for index n, or false when the record
// cannot be read.
bool KeyOfRecord(TZadRelation& relation, int16_t n, int32_t recNo, std::vector<uint8_t>& key) {
    std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
    // The number is tested first, so ReadRecord is not asked for record 0 or below.
    if (recNo < 1 || relation.ReadRecord(recNo, record.data()) < 0) return false;
    TZadIndexFile* index = relation.GetIndexFile(n);
    // Starting from zeros gives key bytes that BuildKey leaves unwritten the same value in both
    // keys of a comparison.
    key.assign(static_cast<size_t>(index->KeyBufferSize()), 0);
    relation.BuildKey(record.data(), index->KeyFields(), key.data(), recNo);
    return true;
}

// Orders two records by the keys they have in index n. The caller must have made sure that the
// index exists and is loaded, since the result of GetIndexFile is used without a test. The keys
// are built from the stored records, so the cursor's own record plays no part.
int32_t CompareInIndex(TZadRelation& relation, int16_t n, int32_t a, int32_t b) {
    if (relation.BeginRead() < 0) return kZadTableBusy;
    std::vector<uint8_t> keyA;
    std::vector<uint8_t> keyB;
    const bool hasA = KeyOfRecord(relation, n, a, keyA);
    const bool hasB = hasA && KeyOfRecord(relation, n, b, keyB);
    // EndRead comes before the early returns so that those paths close the read too; the keys are
    // copies and no longer need it.
    relation.EndRead();
    // A record that cannot be read sorts before one that can. If neither can be read the answer is
    // kBefore, as B is not tried once A has failed.
    if (!hasA) return kBefore;
    if (!hasB) return kAfter;
    const TZadKeyFieldList& fields = relation.GetIndexFile(n)->KeyFields();
    uint8_t duplicate = 0;
    // CompareKeys answers true when its first key sorts first. False may mean equal or greater, so
    // a second call swaps the keys: for 5 and 3 in an ascending index the first call is false and
    // the second true, which gives kAfter. False both times means kSame.
    if (relation.CompareKeys(keyA.data(), keyB.data(), duplicate, fields)) return kBefore;
    duplicate = 0;
    if (relation.CompareKeys(keyB.data(), keyA.data(), duplicate, fields)) return kAfter;
    return kSame;
}

// Turns two numbers into an answer: 3 and 8 give 0, 8 and 8 give 1, 9 and 8 give 2.
int32_t CompareNumbers(int32_t a, int32_t b) {
    return a < b ? kBefore : (a == b ? kSame : kAfter);
}

// The relation slot of a Link or Relation column's target: the linked table
// for Link, the target table for Relation; 0 for any other column.
uint16_t LinkTarget(TZadRelation& relation, int32_t column) {
    // Columns count from 1. The dynamic_cast below gives null for a missing definition as well as
    // for one of another class, so both end in 0.
    if (column < 1 || column > relation.GetColumnCount()) return 0;
    const auto* def = dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column));
    if (def == nullptr) return 0;
    const int type = relation.GetColumnType(column);
    if (type == kColumnLink) return def->LinkedRelation;
    if (type == kColumnRelation) return def->TargetRelation;
    return 0;
}

// The cursor's edit call results, as the interface passes them on.
template <typename Op>
int16_t Edit(int16_t cursor, Op&& op, int16_t (IZadRemoteSession::*remote)(int16_t)) {
    // Serves the edit calls that need nothing but the cursor. The remote method comes as a member
    // pointer and must take and return one int16_t; calls with more arguments, or a need for the
    // route, use OnCursor directly.
    return OnCursor<int16_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return op(c); },
        [&](IZadRemoteSession& r) { return (r.*remote)(cursor); });
}

}  // namespace

// Always returns a usable reference. A number outside the table gets a shared spare record,
// cleared on each such call, so what is written through it reaches no real cursor and does not
// last.
TCursorExtras& CursorExtras(int32_t cursor) {
    static TCursorExtras none;
    if (cursor < 1 || cursor > TZadCursorTable::kSlots) {
        none = {};
        return none;
    }
    return g_extras[static_cast<size_t>(cursor)];
}

// Frees a local cursor and clears what refers to its number. An empty slot returns at once, so a
// second call for the same number does nothing. The session and the temporary flag are read first
// because c must not be used after TZadCursorTable::Free.
void FreeLocalCursor(int16_t cursor) {
    TZadCursor* c = TZadCursorTable::Get(cursor);
    if (c == nullptr) return;
    auto* session = dynamic_cast<TZadLocalSession*>(&c->Session());
    const bool temporary = session != nullptr && session->IsTemporary(c->RelNo);
    CursorExtras(cursor) = {};
    TZadCursorTable::Free(cursor);
    // Link cursors of this one lose their owner.
    for (TCursorExtras& extras : g_extras) {
        // Otherwise a link cursor could mistake a later cursor in the same slot for its master: if
        // 3 is freed and a new cursor becomes 3, ZadInsert on the old link cursor would insert a
        // detail of the new one.
        if (extras.LinkMaster == cursor) extras.LinkMaster = 0;
    }
    // Runs after the free, when this cursor no longer uses the relation. The flag is true only if
    // session is not null, so the pointer needs no second test.
    if (temporary) session->CloseUnusedTemporaries();
}

// Each number is looked up afresh, because FreeLocalCursor empties slots while the loop runs.
void FreeSessionCursors(int16_t sessionNumber) {
    for (int16_t n = 1; n <= TZadCursorTable::kSlots; ++n) {
        TZadCursor* c = TZadCursorTable::Get(n);
        if (c != nullptr && c->Session().GetSessionNumber() == sessionNumber) FreeLocalCursor(n);
    }
}

// ---- Creation and general ---------------------------------------------------------

int16_t ZadCreateCursor(int16_t relation, const char* name) {
    // Routed by the relation handle, since there is no cursor number yet to route by.
    return Dispatch<int16_t>(
        RouteRelation(relation), kZadBadRelationHandle,
        [&](const TRoute& route) -> int16_t {
            const int16_t cursor =
                TZadCursorTable::Create(TextIn(name), route.Slot, *route.Session);
            // The slot may have served an earlier cursor, so its extras are reset. A result of 0
            // or below is passed on without touching them.
            if (cursor > 0) CursorExtras(cursor) = {};
            return cursor;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadCreateCursor(relation, name); });
}

int16_t ZadFreeCursor(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor&, const TRoute&) -> int16_t {
            FreeLocalCursor(cursor);
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadFreeCursor(cursor); });
}

int16_t ZadGetCursorRelation(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) {
            return RelationHandleOf(route.SessionNumber, c.RelNo);
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetCursorRelation(cursor); });
}

int16_t ZadGetCursorTableName(int16_t cursor, char* text, int16_t maxLength, uint8_t kind) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor&, const TRoute& route) -> int16_t {
            CopyTextOut(kind == 1 ? route.Relation->GetFileName() : route.Relation->GetTableName(),
                        text, maxLength);
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetCursorTableName(cursor, text, maxLength, kind);
        });
}

int16_t ZadGetTableLevel(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor, [&](TZadCursor&, const TRoute& route) { return route.Relation->GetTableLevel(); },
        [&](IZadRemoteSession& remote) { return remote.ZadGetTableLevel(cursor); });
}

int16_t ZadCanModify(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor, [&](TZadCursor& c, const TRoute&) -> int16_t { return c.IsWritable() ? 1 : 0; },
        [&](IZadRemoteSession& remote) { return remote.ZadCanModify(cursor); });
}

int16_t ZadIsSequenced(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            // In physical order a record's number is its place.
            return c.Accessor().GetAccessKind() == IZadAccessor::kPhysicalOrder ? 1 : 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadIsSequenced(cursor); });
}

int16_t ZadSetIndex(int16_t cursor, const char* indexName) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) {
            return c.SetIndexName(rtl::AnsiToWide(TextIn(indexName)));
        },
        [&](IZadRemoteSession& remote) { return remote.ZadSetIndex(cursor, indexName); });
}

int16_t ZadSetAccess(int16_t cursor, const char* accessName, uint8_t useFilterList) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) {
            return c.SetAccessByName(rtl::AnsiToWide(TextIn(accessName)), useFilterList != 0);
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadSetAccess(cursor, accessName, useFilterList);
        });
}

int16_t ZadRefresh(int16_t cursor, int16_t mode) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) {
            // What other sessions changed is taken in first.
            c.EnsureFresh(true);
            return c.Refresh();
        },
        [&](IZadRemoteSession& remote) { return remote.ZadRefresh(cursor, mode); });
}

int16_t ZadSetRecordMovedCallback(int16_t cursor, TZadRecordMovedCallback callback) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            // Null has to clear the handler itself; a lambda wrapped around it would call a null
            // pointer when a record moves.
            if (callback == nullptr) {
                c.OnRecordMoved = nullptr;
            } else {
                // The pointer is captured by value because the handler outlives this call.
                c.OnRecordMoved = [callback](int16_t session, int16_t number, int32_t deleted,
                                             int32_t moved) {
                    callback(session, number, deleted, moved);
                };
            }
            return 0;
        },
        [](IZadRemoteSession&) -> int16_t { return kZadBadCursorHandle; });
}

// ---- Navigation -------------------------------------------------------------------

int32_t ZadFirst(int16_t cursor) {
    return OnCursor<int32_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return c.CursorFirst(); },
        [&](IZadRemoteSession& remote) { return remote.ZadFirst(cursor); });
}

int32_t ZadLast(int16_t cursor) {
    return OnCursor<int32_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return c.CursorLast(); },
        [&](IZadRemoteSession& remote) { return remote.ZadLast(cursor); });
}

int32_t ZadMoveBy(int16_t cursor, int32_t distance) {
    return OnCursor<int32_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return c.CursorMoveBy(distance); },
        [&](IZadRemoteSession& remote) { return remote.ZadMoveBy(cursor, distance); });
}

int32_t ZadMoveFiltered(int16_t cursor, int32_t distance, uint8_t fromEnd) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) { return c.MoveInFilter(distance, fromEnd != 0); },
        [&](IZadRemoteSession& remote) {
            return remote.ZadMoveFiltered(cursor, distance, fromEnd);
        });
}

// A cursor's position is its record's number (the components' bookmark);
// its sequence number is the record's place in the cursor's order.
int32_t ZadGetPosition(int16_t cursor) {
    return OnCursor<int32_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return c.GetRecNo(); },
        [&](IZadRemoteSession& remote) { return remote.ZadGetPosition(cursor); });
}

// Succeeds only if the cursor lands on the requested record and the accessor has a current record
// there. If the cursor stands on 7 and record 12 is not shown in its order, it is put back on 7
// and the answer is kZadNoSuchRecord.
int32_t ZadGotoPosition(int16_t cursor, int32_t position) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int32_t {
            TZadAccessor& accessor = c.Accessor();
            // Kept for the way back. Values below -1 are restored as -1, so a saved -3 becomes
            // GotoRecord(-1).
            const int32_t saved = accessor.GetRecNo();
            if (c.GotoRecNo(position) == position && accessor.HasCurrentRecord()) return position;
            // Not there, or not shown in the cursor's order: the cursor stays.
            if (accessor.GetRecNo() != saved) accessor.GotoRecord(saved < -1 ? -1 : saved);
            return kZadNoSuchRecord;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGotoPosition(cursor, position); });
}

int32_t ZadGetRecNo(int16_t cursor) {
    return OnCursor<int32_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return c.GetPosition(); },
        [&](IZadRemoteSession& remote) { return remote.ZadGetRecNo(cursor); });
}

int32_t ZadGotoRecNo(int16_t cursor, int32_t recNo) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int32_t {
            // A negative result is an error and is passed on; otherwise the answer is the
            // requested number, not the value GotoPosition returned.
            const int32_t reached = c.GotoPosition(recNo);
            return reached < 0 ? reached : recNo;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGotoRecNo(cursor, recNo); });
}

int32_t ZadGetRecordCount(int16_t cursor) {
    return OnCursor<int32_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return c.GetRecordCount(); },
        [&](IZadRemoteSession& remote) { return remote.ZadGetRecordCount(cursor); });
}

int32_t ZadCompareBookmarks(int16_t cursor, const char* ordering, int32_t positionA,
                            int32_t positionB) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int32_t {
            TZadAccessor& accessor = c.Accessor();
            // The cursor's current order decides what before means. If the bookmark list gives
            // record 9 place 1 and record 4 place 2, comparing 9 with 4 answers kBefore in
            // bookmark order but kAfter in physical order. The ordering name matters only in index
            // order.
            switch (accessor.GetAccessKind()) {
                case IZadAccessor::kBookmarkOrder: {
                    const TZadBookmarkList& marks = accessor.GetBookmarks();
                    return CompareNumbers(marks.Position(positionA), marks.Position(positionB));
                }
                case IZadAccessor::kPhysicalOrder:
                    return CompareNumbers(positionA, positionB);
                case IZadAccessor::kIndexOrder: {
                    TZadRelation& relation = *route.Relation;
                    const int16_t n = relation.IndexNumberOfFile(TextIn(ordering));
                    // An unknown name and an index that cannot be loaded give the same answer. The
                    // test must precede CompareInIndex, which uses the index file unchecked.
                    if (n < 0 || !relation.EnsureIndexLoaded(n)) return kZadUnknownIndex;
                    return CompareInIndex(relation, n, positionA, positionB);
                }
                default:
                    return kZadUnknownIndex;
            }
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadCompareBookmarks(cursor, ordering, positionA, positionB);
        });
}

// ---- Records and fields -----------------------------------------------------------

int16_t ZadGetRecordSize(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor&, const TRoute& route) {
            return static_cast<int16_t>(route.Relation->GetRecordSize());
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetRecordSize(cursor); });
}

int16_t ZadGetRecord(int16_t cursor, uint8_t* buffer, int32_t size) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            if (buffer == nullptr || size <= 0) return 0;
            // GetRecordCopy is given no size, so it fills a full-sized buffer first and the caller
            // gets what fits. For a record of 120 bytes, a size of 50 copies 50, and a size of 200
            // copies 120 and leaves the other 80 bytes as they were.
            std::vector<uint8_t> record(static_cast<size_t>(route.Relation->GetRecordSize()));
            c.GetRecordCopy(record.data());
            std::memcpy(buffer, record.data(), std::min(record.size(), static_cast<size_t>(size)));
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetRecord(cursor, buffer, size); });
}

int16_t ZadPutRecord(int16_t cursor, const uint8_t* buffer, int32_t size) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            TZadRelation& relation = *route.Relation;
            const int32_t recordSize = relation.GetRecordSize();
            // A longer buffer is accepted and its extra bytes are ignored; with a shorter one the
            // copy below would read past its end.
            if (buffer == nullptr || size < recordSize) return kZadInvalidRecord;
            std::vector<uint8_t> record(buffer, buffer + recordSize);
            // Memo, blob and wide-memo fields keep the cursor's own: a
            // reference from another record would make two records share
            // one chain. Their contents travel through ZadWriteBlob.
            const uint8_t* own = c.Accessor().GetRecordBuffer();
            for (int32_t column = 1; column <= relation.GetColumnCount(); ++column) {
                if (!IsContentsColumn(relation.GetColumnType(column))) continue;
                const auto offset = static_cast<size_t>(relation.GetColumnOffset(column));
                const auto bytes = static_cast<size_t>(relation.GetColumnSize(column));
                // A field that would end beyond the record is passed over, so the copy stays
                // inside it: in a record of 100 bytes, offset 96 with size 8 ends at 104 and is
                // skipped.
                if (offset + bytes > record.size()) continue;
                std::memcpy(record.data() + offset, own + offset, bytes);
            }
            return c.SetRecordFromCopy(record.data());
        },
        [&](IZadRemoteSession& remote) { return remote.ZadPutRecord(cursor, buffer, size); });
}

int16_t ZadGetColumnCount(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) { return static_cast<int16_t>(c.GetColumnCount()); },
        [&](IZadRemoteSession& remote) { return remote.ZadGetColumnCount(cursor); });
}

int16_t ZadGetColumnInfo(int16_t cursor, int16_t column, uint8_t* info) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            TZadColumnDescription description;
            const int16_t result = c.GetColumnDescription(column, description);
            // The lookup comes before info is written, so a bad column leaves the caller's bytes
            // as they were.
            if (result < 0 || info == nullptr) return result;
            // Clearing first gives bytes that Store does not write the value 0.
            ZeroRecord(info, kColumnInfoSize);
            description.Store(info);
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetColumnInfo(cursor, column, info); });
}

int16_t ZadGetColumnType(int16_t cursor, int16_t column) {
    return OnCursor<int16_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return c.GetColumnType(column); },
        [&](IZadRemoteSession& remote) { return remote.ZadGetColumnType(cursor, column); });
}

int16_t ZadGetEnumOrdinal(int16_t cursor, int16_t column, const char* value) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) {
            return static_cast<int16_t>(c.GetEnumOrdinal(column, rtl::AnsiToWide(TextIn(value))));
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetEnumOrdinal(cursor, column, value); });
}

int32_t ZadGetRecordId(int16_t cursor) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int32_t {
            if (!route.Relation->HasRecordIdColumn()) return 0;
            int32_t id = 0;
            // An error code is turned into 0 here, so a caller cannot mistake a negative code for
            // an id.
            return c.Accessor().GetRecordId(id) < 0 ? 0 : id;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetRecordId(cursor); });
}

int16_t ZadSetRecordId(int16_t cursor, int32_t recordId) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            if (route.Relation->HasRecordIdColumn()) {
                // The id goes into the accessor's record buffer, not to the table; storing it is
                // left to a later post. A table without the column still answers 0.
                route.Relation->SetRecordId(c.Accessor().GetRecordBuffer(), recordId);
            }
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadSetRecordId(cursor, recordId); });
}

int16_t ZadGetLinkText(int16_t cursor, int16_t column, int32_t recordId, char16_t* text,
                       int16_t maxLength) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            WideString linked;
            const int16_t result = c.GetLinkText(column, recordId, linked);
            if (result < 0) return result;
            CopyWideTextOut(linked, text, maxLength);
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetLinkText(cursor, column, recordId, text, maxLength);
        });
}

int32_t ZadResolveLink(int16_t cursor, int16_t column, const char16_t* linkText, int16_t* state) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int32_t {
            // Set before anything can fail, so a failure path needs no reset of its own.
            if (state != nullptr) *state = 0;
            bool exact = false;
            const int32_t recNo = c.FindLinkedRecord(column, WideTextIn(linkText), exact);
            // Record number 0 means that nothing was found and becomes kZadNoSuchRecord; a
            // negative number is already an error code and passes through.
            if (recNo <= 0) return recNo == 0 ? int32_t{kZadNoSuchRecord} : recNo;
            const uint16_t target = LinkTarget(*route.Relation, column);
            TZadRelation* linked = route.Session->GetRelation(target);
            if (linked == nullptr) return kZadNoSuchRecord;
            // recNo counts in the linked table, while the caller needs the RecordId that a link
            // column stores. If an inexact match finds record 5 with RecordId 42, the answer is 42
            // and the state 1.
            const int32_t id = linked->RecordIdOfRecord(recNo);
            if (id < 0) return id;
            if (state != nullptr) *state = exact ? 2 : 1;
            return id;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadResolveLink(cursor, column, linkText, state);
        });
}

// ---- Editing ----------------------------------------------------------------------

int16_t ZadInsert(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            // A cursor linked to a master inserts a detail of that master. The master is looked up
            // again because its number alone does not prove that the cursor still exists; without
            // one this is a plain insert.
            const int16_t master = CursorExtras(cursor).LinkMaster;
            if (master > 0 && TZadCursorTable::Get(master) != nullptr) {
                return c.InsertDetail(master);
            }
            return c.Insert();
        },
        [&](IZadRemoteSession& remote) { return remote.ZadInsert(cursor); });
}

int16_t ZadInsertAtCurrent(int16_t cursor) {
    return Edit(
        cursor, [](TZadCursor& c) { return c.InsertCopy(); },
        &IZadRemoteSession::ZadInsertAtCurrent);
}

int16_t ZadInsertDetail(int16_t cursor, int16_t masterCursor) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            const TRoute master = RouteCursor(masterCursor);
            // InsertDetail gets only a cursor number, so the master is checked here first: it has
            // to be local and share this cursor's session object.
            if (!master.IsLocal() || master.Session != route.Session) return kZadBadCursorHandle;
            return c.InsertDetail(masterCursor);
        },
        [&](IZadRemoteSession& remote) { return remote.ZadInsertDetail(cursor, masterCursor); });
}

int16_t ZadPostInsert(int16_t cursor) {
    return Edit(
        cursor, [](TZadCursor& c) { return c.PostInsert(); }, &IZadRemoteSession::ZadPostInsert);
}

int16_t ZadCancelInsert(int16_t cursor) {
    return Edit(
        cursor, [](TZadCursor& c) { return c.CancelInsert(); },
        &IZadRemoteSession::ZadCancelInsert);
}

int16_t ZadEdit(int16_t cursor) {
    return Edit(
        cursor, [](TZadCursor& c) { return c.Edit(); }, &IZadRemoteSession::ZadEdit);
}

int16_t ZadPostEdit(int16_t cursor) {
    return Edit(
        cursor, [](TZadCursor& c) { return c.PostEdit(); }, &IZadRemoteSession::ZadPostEdit);
}

int16_t ZadCancelEdit(int16_t cursor) {
    return Edit(
        cursor, [](TZadCursor& c) { return c.CancelEdit(); }, &IZadRemoteSession::ZadCancelEdit);
}

int16_t ZadDelete(int16_t cursor) {
    return Edit(
        cursor, [](TZadCursor& c) { return c.Delete(); }, &IZadRemoteSession::ZadDelete);
}

int16_t ZadEmptyTable(int16_t cursor) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            // Tested here because EmptyTable is called on the relation, not through the cursor
            // that knows whether writing is allowed.
            if (!c.IsWritable()) return kZadReadOnly;
            const int32_t result = route.Relation->EmptyTable();
            if (result >= 0) return 0;
            // The relation reports failure as a negative number and RecordError takes the positive
            // code: a result of -12 is recorded as 12.
            RecordError(*route.Session, static_cast<int16_t>(-result),
                        route.Relation->GetTableName());
            return kZadEngineError;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadEmptyTable(cursor); });
}

int16_t ZadSetRelationLink(int16_t cursor, int32_t ownerRecordId, int32_t oldLink,
                           int32_t newLink) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            // Equal ids ask for no change, so this succeeds without looking whether such a link
            // exists.
            if (oldLink == newLink) return 0;
            // A relation table's record: the owner's RecordId, the linked
            // record's RecordId.
            TZadAccessor links(*route.Session, "SetRelationLink_Temp", c.RelNo);
            const auto value = [](int64_t number) {
                TZadVariant v;
                v.SetInteger(number);
                return v;
            };
            int16_t result = 0;
            // For owner 10, ids 0 and 7 add the record (10, 7); ids 7 and 9 then turn it into (10,
            // 9); ids 9 and 0 delete it. In each chain of calls the first failure skips the rest
            // and becomes the result.
            if (oldLink < 1) {
                result = links.NewRecord();
                if (result >= 0) result = links.SetFieldValue(1, value(ownerRecordId));
                if (result >= 0) result = links.SetFieldValue(2, value(newLink));
                if (result >= 0) result = links.PostRecord();
                // Gives up the record that was begun, so a half-filled link is not left pending in
                // the accessor.
                if (result < 0) links.Cancel();
                return result < 0 ? result : int16_t{0};
            }
            // Scans the relation table with the separate accessor, so the steps are not taken on
            // the cursor's own. Only the first record that matches both ids is handled: the
            // function returns right after it, also after a delete, and does not step on from
            // there.
            for (int16_t step = links.First(); step == 0; step = links.Next()) {
                TZadVariant owner;
                TZadVariant linked;
                // A record whose ids cannot be read is passed over, and the scan goes on.
                if (links.GetFieldValue(1, owner) < 0 || links.GetFieldValue(2, linked) < 0) {
                    continue;
                }
                if (owner.Value != ownerRecordId || linked.Value != oldLink) continue;
                if (newLink < 1) {
                    result = links.DeleteRecord();
                } else {
                    result = links.ModifyRecord();
                    if (result >= 0) result = links.SetFieldValue(2, value(newLink));
                    if (result >= 0) result = links.PostRecord();
                    if (result < 0) links.Cancel();
                }
                return result < 0 ? result : int16_t{0};
            }
            // Reached when no record matched, and also when a step ended the scan with an error,
            // since the loop stops at any nonzero step.
            return kZadNoSuchRecord;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadSetRelationLink(cursor, ownerRecordId, oldLink, newLink);
        });
}

}  // namespace zad
