// Cursor calls of the handle interface: filters, searches, links, blobs.

#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/handle_internal.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/language/column_defs.h"
#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"
#include "engine/storage/index_file.h"
#include "platform/rtl/cp1252.h"

namespace zad {

namespace {

// A filter whose records could not be read: the table's read lock was
// refused.
constexpr int16_t kReadRefused = -47;
// ZadSetKeywordFilter marks the hits in place of the filter's records.
constexpr int32_t kKeywordMode = 1;

// The slot of an index by its (file) name; -1 when none is usable.
int16_t UsableIndex(TZadRelation& relation, std::string_view name) {
    // The name lookup may give a negative number or one past the slot table, so both ends are
    // tested before EnsureIndexLoaded uses it as a slot. Unknown name, bad slot and failed load
    // all end in -1, which lets a caller test just for a negative result.
    const int16_t n = relation.IndexNumberOfFile(name);
    if (n < 0 || n >= kIndexSlotTableSize || !relation.EnsureIndexLoaded(n)) return -1;
    return n;
}

// Brings a 32-bit error code into the 16-bit result without turning it into a success: -40000
// becomes -32768 here, where a plain cast would wrap to 25536. Only the lower end is guarded, so
// call it with negative results only, as both callers do.
int16_t Failure(int32_t result) {
    return static_cast<int16_t>(result < INT16_MIN ? INT16_MIN : result);
}

}  // namespace

int16_t ZadSetFilter(int16_t cursor, const char16_t* condition, int16_t flags) {
    // The first lambda serves a local cursor, the second passes the caller's arguments unchanged
    // to the remote session. The other calls here have the same shape, so a change of meaning in
    // one branch must be matched in the other.
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            const WideString text = WideTextIn(condition);
            // Which set is emptied depends on the filter's state: the accessor's bookmarks while
            // the filter is on, the cursor's own FilterList while it is off. This branch does not
            // assign FilterActive.
            if (text.empty()) {
                // No condition: no filter records either.
                c.FilterText.clear();
                (c.FilterActive ? c.Accessor().GetBookmarks() : c.FilterList()).Clear();
                return 0;
            }
            // The components write filters as one SQL search condition
            // (LIKE with "%", IN lists); the cursor keeps its core form.
            const int16_t result = c.SetFilterSql(text, static_cast<uint16_t>(flags));
            // A refused read lock and a failed marking keep their own codes, because they say
            // nothing about the condition. Any other negative result is reported as a bad
            // condition.
            if (result >= 0 || result == kReadRefused || result == TZadCursor::kMarkingFailed) {
                return result;
            }
            return kZadBadCondition;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadSetFilter(cursor, condition, flags); });
}

int16_t ZadSetFilterActive(int16_t cursor, uint8_t on) {
    // Locally any non-zero byte switches the filter on, so 1 and 255 do the same; a remote session
    // gets the byte as it came.
    return OnCursor<int16_t>(
        cursor, [&](TZadCursor& c, const TRoute&) { return c.SetFilterActive(on != 0); },
        [&](IZadRemoteSession& remote) { return remote.ZadSetFilterActive(cursor, on); });
}

int32_t ZadSearch(int16_t cursor, const char16_t* condition, int16_t flags,
                  TZadSearchCallback callback) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) {
            TZadCursor::TProgress progress;
            // Without a callback progress stays as constructed, so no wrapper around a null
            // function pointer is ever handed to the search.
            if (callback != nullptr) {
                progress = [callback](int32_t done, int32_t total) { callback(done, total); };
            }
            return c.MarkByText(WideTextIn(condition), progress, static_cast<uint16_t>(flags));
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadSearch(cursor, condition, flags, callback);
        });
}

int16_t ZadSortMarks(int16_t cursor, const char* indexDescription) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) {
            return c.Accessor().SortMarks(rtl::AnsiToWide(TextIn(indexDescription)));
        },
        [&](IZadRemoteSession& remote) { return remote.ZadSortMarks(cursor, indexDescription); });
}

int32_t ZadFindKey(int16_t cursor, const char* indexName, const uint8_t* record, int32_t recordSize,
                   uint8_t* exact) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int32_t {
            TZadRelation& relation = *route.Relation;
            // BuildKey reads the key fields at their places in the record, so a shorter buffer
            // would be read past its end. With a record size of 120, 119 bytes are refused and 120
            // or more pass.
            if (record == nullptr || recordSize < relation.GetRecordSize()) {
                return kZadInvalidRecord;
            }
            const int16_t n = UsableIndex(relation, TextIn(indexName));
            if (n < 0) return kZadUnknownIndex;
            // Fetched only after UsableIndex has loaded the slot; the key buffer's size and the
            // key fields both come from this index.
            TZadIndexFile* index = relation.GetIndexFile(n);
            std::vector<uint8_t> key(static_cast<size_t>(index->KeyBufferSize()), 0);
            // The record number 0 puts the sought key before every record
            // that has it.
            relation.BuildKey(record, index->KeyFields(), key.data(), 0);
            // exact is both input and output: its value is read before the search and overwritten
            // after it. A null pointer asks for the nearest record, like a zero byte.
            bool seekExact = exact != nullptr && *exact != 0;
            const int32_t found = c.Accessor().FindKey(n, key.data(), seekExact);
            // The caller gets 1 only when a record was found and seekExact is set, so a
            // nearest-record hit reports 0 here and shows only in the returned value.
            if (exact != nullptr) *exact = found > 0 && seekExact ? 1 : 0;
            return found;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadFindKey(cursor, indexName, record, recordSize, exact);
        });
}

int16_t ZadLinkToMaster(int16_t cursor, int16_t masterCursor, int32_t masterPosition,
                        const char* linkExpression, const char* keyDescription) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            const TRoute master = RouteCursor(masterCursor);
            // OnCursor has routed only the detail cursor, so the master is routed separately. It
            // must be a local cursor of the very same session object; a master in another session
            // is refused even when both are local.
            if (!master.IsLocal() || master.Session != route.Session) return kZadBadJoin;
            // The key description goes to SetMasterLink before the link expression, the reverse of
            // this call's parameter order. Both are wide strings, so a swap would compile
            // unnoticed.
            const WideString fields = rtl::AnsiToWide(TextIn(keyDescription));
            const WideString link = rtl::AnsiToWide(TextIn(linkExpression));
            // The cursor keeps master, record, fields and link for its
            // refreshes.
            return c.SetMasterLink(masterCursor, masterPosition, fields, link) < 0 ? kZadBadJoin
                                                                                   : int16_t{0};
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadLinkToMaster(cursor, masterCursor, masterPosition, linkExpression,
                                          keyDescription);
        });
}

int16_t ZadOpenLinkCursor(int16_t cursor, const uint8_t* record, int32_t recordSize,
                          const char* columnName) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            TZadRelation& relation = *route.Relation;
            if (!relation.HasRecordIdColumn()) return kZadNoRecordId;
            const int32_t column = relation.ColumnNumberByName(TextIn(columnName));
            const auto* def =
                column >= 1 && relation.GetColumnType(column) == kColumnRelation
                    ? dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column))
                    : nullptr;
            // One test covers three cases: a name that matches no column, a column of another
            // type, and a definition that is not a TZadAdlColumnDef.
            if (def == nullptr) return kZadUnknownColumn;
            // The size matters only for a record the caller supplies; with a null record the
            // cursor's own buffer is used and recordSize is ignored.
            if (record != nullptr && recordSize < relation.GetRecordSize())
                return kZadInvalidRecord;
            int32_t owner = 0;
            relation.GetRecordId(record != nullptr ? record : c.Accessor().GetRecordBuffer(),
                                 owner);
            TZadLocalSession& session = *route.Session;
            const uint16_t table = def->LinkedRelation;
            TZadRelation* links = table != 0 ? session.GetRelation(table) : nullptr;
            if (links == nullptr) return kZadOpenFailed;
            // Its records of the owner, through the index whose first field
            // is the owner's RecordId.
            int16_t n = def->IndexSlot != TZadAdlColumnDef::kNoIndexSlot
                            ? static_cast<int16_t>(def->IndexSlot)
                            : links->ResolveIndexNumber(1);
            // The slot may come from the column definition or from ResolveIndexNumber, so either
            // source is checked for range and loaded here. This happens before the cursor is
            // created, so the refusals up to this point have nothing to free.
            if (n < 0 || n >= kIndexSlotTableSize || !links->EnsureIndexLoaded(n)) {
                return kZadIndexUnavailable;
            }
            const int16_t created = TZadCursorTable::Create("RelTable_Access", table, session);
            if (created < 0) return created;
            TZadCursor& linkCursor = *TZadCursorTable::Get(created);
            // Resets whatever the extras of this handle held before; LinkMaster must be set after
            // the reset or it would be wiped.
            CursorExtras(created) = {};
            CursorExtras(created).LinkMaster = cursor;
            const int32_t keySize = links->GetIndexFile(n)->KeyBufferSize();
            std::vector<uint8_t> lower(static_cast<size_t>(keySize), 0);
            std::vector<uint8_t> upper(lower.size(), 0);
            TZadVariant id;
            id.SetInteger(owner);
            // From here each step runs only if the one before succeeded, and the first negative
            // code is kept in result. A failure must free the new cursor, because its handle never
            // reaches the caller.
            int16_t result =
                linkCursor.SetIndexName(rtl::AnsiToWide(links->GetIndexFile(n)->IndexName()));
            // Both bounds carry the same owner and differ in the last argument. For owner 42 the
            // lower key is built with 1 and the upper with INT32_MAX, so the entries of owner 42
            // lie between them.
            if (result >= 0) result = links->KeyFromValues(n, {&id, 1}, lower.data(), 1);
            if (result >= 0) result = links->KeyFromValues(n, {&id, 1}, upper.data(), INT32_MAX);
            if (result < 0) {
                FreeLocalCursor(created);
                return result;
            }
            // Only the first index field was given a value, hence the count of 1; the flag is
            // false for the lower bound and true for the upper.
            links->CompleteKeyBound(lower.data(), n, false, 1);
            links->CompleteKeyBound(upper.data(), n, true, 1);
            linkCursor.Accessor().SetRange(n, lower.data(), upper.data());
            // Comes after SetRange so that the first record is sought within the owner's range.
            // Its result is not examined: an owner without links still gets a valid cursor handle.
            linkCursor.CursorFirst();
            return created;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadOpenLinkCursor(cursor, record, recordSize, columnName);
        });
}

int16_t ZadSetWordFilter(int16_t cursor, const char* indexName, const char16_t* words,
                         int16_t mode) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            const int32_t result = c.FulltextSearch(TextIn(indexName), WideTextIn(words), mode);
            // A non-negative search result is reduced to 0, so a local caller learns of success
            // but not of any number behind it.
            return result < 0 ? Failure(result) : int16_t{0};
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadSetWordFilter(cursor, indexName, words, mode);
        });
}

int16_t ZadSetKeywordFilter(int16_t cursor, const uint8_t* record, uint8_t switchByte,
                            TZadProgressCallback progress) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute& route) -> int16_t {
            // No size is passed with this record, so the caller must supply all kKeywordFilterSize
            // bytes; only null can be detected. switchByte and progress have no effect on a local
            // cursor.
            if (record == nullptr) return kZadInvalidRecord;
            const AnsiString name = rtl::WideToAnsi(
                ReadRecordWideText(record, kKeywordRelationOffset, kKeywordRelationLength));
            if (name.empty() || route.Session->FindRelation(name) <= 0) {
                return kZadBadRelationHandle;
            }
            const WideString words =
                ReadRecordWideText(record, kKeywordWordsOffset, kKeywordWordsLength);
            const int32_t result = c.FulltextSearch(name, words, kKeywordMode);
            return result < 0 ? Failure(result) : int16_t{0};
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadSetKeywordFilter(cursor, record, switchByte, progress);
        });
}

int32_t ZadGetBlobSize(int16_t cursor, int16_t column, int32_t reserved, uint16_t* header) {
    return OnCursor<int32_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int32_t {
            uint16_t signature = 0;
            const int32_t size = c.BeginBlobRead(column, signature);
            // The header is written even when the size is a failure code; signature starts at 0 so
            // that the caller then still gets a defined value.
            if (header != nullptr) *header = signature;
            return size;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadGetBlobSize(cursor, column, reserved, header);
        });
}

int16_t ZadReadBlob(int16_t cursor, void* buffer, int32_t size) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            // A null buffer is accepted only together with size 0.
            if (size < 0 || (buffer == nullptr && size > 0)) return kZadUnknownColumn;
            // No column is named because ZadGetBlobSize chose it when it began the transfer, so
            // that call must come first on the same cursor.
            return c.ReadBlobData(buffer, size);
        },
        [&](IZadRemoteSession& remote) { return remote.ZadReadBlob(cursor, buffer, size); });
}

int16_t ZadWriteBlob(int16_t cursor, int16_t column, const void* data, int32_t size) {
    return OnCursor<int16_t>(
        cursor,
        [&](TZadCursor& c, const TRoute&) -> int16_t {
            // Null data with size 0 passes this test and reaches WriteBlobData as an empty value;
            // null with a positive size is refused before anything is read.
            if (size < 0 || (data == nullptr && size > 0)) return kZadUnknownColumn;
            return c.WriteBlobData(column, data, size);
        },
        [&](IZadRemoteSession& remote) { return remote.ZadWriteBlob(cursor, column, data, size); });
}

}  // namespace zad
