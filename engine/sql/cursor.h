#pragma once
// Cursors: the engine side of a dataset. A cursor wraps its own record
// accessor on one relation slot of a session and adds an index chosen by
// its field list, a range condition and a filter condition whose matches are
// kept in bookmark lists, marks, blob transfers and the editing operations.
//
// Cursors live in a process-wide table of 255 numbered slots (1..255; 0 is
// never used), guarded by one lock; the handle layer creates and frees them
// through it and calls everything else by cursor number.
//
// Results: 0 or a count on success; -10 bad column or argument; -11 no such
// record; -15 unknown access name; -16 unknown index; -20 delete failed;
// -25 insert or post failed; -31 edit failed or read lock not granted; -44
// condition does not compile; -57 wrong state; -100 blob transfer failed;
// -201 other positioning failure; -203 marking stopped by an error; -123 an
// unexpected exception.
//
// Mark flags (MarkRecords, RangeFlags, FilterFlags): bits 0-3 the action (1
// add, 2 toggle, 3 remove, 4 or 5 go to the first match and stop); bits 4
// and 5 the comparison mode: the services' comparison flags are (1 - (flags
// shr 4)) and 3 while marking.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/language/field_values.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_set.h"
#include "engine/storage/bookmark_list.h"
#include "engine/storage/key_field_list.h"
#include "engine/storage/zf_object.h"

namespace zad {

class TZadAccessor;

class TZadCursor : public TzfObject {
public:
    // Results.
    static constexpr int16_t kBadArgument = -10;
    static constexpr int16_t kNoSuchRecord = -11;
    static constexpr int16_t kUnknownAccess = -15;
    static constexpr int16_t kUnknownIndex = -16;
    static constexpr int16_t kDeleteFailed = -20;
    static constexpr int16_t kPostFailed = -25;
    static constexpr int16_t kEditFailed = -31;
    static constexpr int16_t kNoCondition = -44;
    static constexpr int16_t kNoTransfer = -56;
    static constexpr int16_t kWrongState = -57;
    static constexpr int16_t kBlobFailed = -100;
    static constexpr int16_t kUnexpected = -123;
    static constexpr int16_t kPositionFailed = -201;
    static constexpr int16_t kMarkingFailed = -203;

    // Mark actions (flags bits 0-3).
    static constexpr uint16_t kMarkAdd = 1;
    static constexpr uint16_t kMarkToggle = 2;
    static constexpr uint16_t kMarkRemove = 3;
    static constexpr uint16_t kMarkGoto = 4;
    static constexpr uint16_t kMarkGotoStop = 5;

    using TRecordMoved =
        std::function<void(int16_t session, int16_t cursor, int32_t deleted, int32_t moved)>;
    // Told (0, total) as marking walks; may set the session's halt flag.
    using TProgress = std::function<void(int32_t done, int32_t total)>;

    // An own accessor named after the cursor, its three notices calling the
    // cursor. Raises EZadEngine 58 when the slot holds no relation.
    TZadCursor(int16_t cursorNo, std::string_view name, uint16_t slot, IZadLocalSession& session);
    ~TZadCursor() override;
    TZadCursor(const TZadCursor&) = delete;
    TZadCursor& operator=(const TZadCursor&) = delete;

    // ---- The editing operations, in slot order ----------------------------
    virtual int16_t Open();
    virtual void Clear();
    virtual int16_t Insert();
    virtual int16_t InsertCopy();
    // A new record whose link fields hold the master cursor's current
    // record (through LinkSpec as a temporary link, when set). 0 or -25.
    virtual int16_t InsertDetail(int16_t masterCursor);
    // A new record whose id-index fields hold the key the text gives. 0 or
    // -25.
    virtual int16_t InsertByKey(std::u16string_view keyText);
    virtual int16_t PostInsert();
    virtual int16_t CancelInsert();
    virtual int16_t Edit();
    virtual int16_t PostEdit();
    virtual int16_t CancelEdit();
    virtual int16_t Delete();

    // 0 or negative.
    int16_t Refresh();
    // 1 when it refreshed, else 0.
    int16_t EnsureFresh(bool checkChanged);

    // ---- Positioning --------------------------------------------------------
    // 1, -11 or -201.
    int16_t CursorFirst();
    int16_t CursorLast();
    // 0, -11 or -201.
    int16_t CursorMoveBy(int32_t count);
    // Moves through the cursor's order to the records of the filter list
    // (the filter's matches) without the filter being active: the
    // |distance|-th such record after (distance above 0) or before the
    // current one; with fromEnd counted from the first (above 0) or the
    // last record, the first or last counting as the first step. 1 on such
    // a record, -11 when there is none (the cursor stays), -31 when the
    // relation cannot be read-locked.
    int16_t MoveInFilter(int32_t distance, bool fromEnd);
    // The record number, or -11.
    int32_t GotoRecNo(int32_t recNo);
    // The position, or -11.
    int32_t GotoPosition(int32_t position);
    int32_t GetRecNo() const;
    int32_t GetPosition();
    int32_t GetRecordCount();
    // For a result set that cannot count its records but has indexes, the
    // key count of its id index (0 when that is not usable); otherwise the
    // relation's record count.
    int32_t GetDisplayCount();

    // ---- Orders, filter and marks ------------------------------------------
    // An empty name: no index. 0 or -16.
    int16_t SetIndexName(std::u16string_view fileName);
    // "Nummer" or empty: physical order; "Markierung": marks order (needs
    // the flag, else -15); another name: that index file. 0 or -15.
    int16_t SetAccessByName(std::u16string_view name, bool useFilterList);
    // Off while off: -15; on while on: 0 without effect.
    int16_t SetFilterActive(bool on);
    // A core-language condition; 0 or negative.
    int16_t SetFilter(std::u16string_view text, uint16_t flags);
    // One SQL search condition; 0 or negative, the error recorded (a syntax
    // error with its source text and position).
    int16_t SetFilterSql(std::u16string_view text, uint16_t flags);
    // Marks the records matching the core-language condition in target: the
    // match count, -44 when it does not compile, -47 when the read lock is
    // refused, -203 when the walk ended with another error.
    int32_t MarkRecords(std::u16string_view text, const TProgress& progress,
                        TZadBookmarkList& target, TZadBookmarkList* source, uint16_t flags);
    int32_t MarkByText(std::u16string_view text, const TProgress& progress, uint16_t flags);

    // Searches the relation's full-text index (empty name: the first) for
    // the query and marks the hits by the mode (kMarkReplace, kMarkToggle,
    // kMarkRemoveHits, kMarkKeepOnlyHits of fulltext_result.h) into the
    // shown marks while the filter is active, else into the filter list.
    // The query and index are kept for Refresh, which searches again and
    // keeps only the hits in the filter list. The search's result: 0 or a
    // hit count, or its negative error (nothing marked, nothing kept).
    int32_t FulltextSearch(std::string_view indexName, std::u16string_view query, int32_t mode);

    // ---- Master link --------------------------------------------------------
    // Shows the records of this cursor's relation that the link model joins
    // to the master cursor's record masterRecNo (none for 0), in marks
    // order, sorted by the index fields when given. linkSpec (a link text,
    // see link_text.h) adds a temporary link for the time of the call; with
    // "[]" on one side, the other side names a Relation column and the link
    // runs through its relation table. A master on the same slot is read
    // through an "Alias" virtual relation. Stores the master, its record,
    // the fields and the link on success. 0 or negative: -16 for a master
    // of another session (the cursor unchanged), -154 for a "[]" side that
    // is no Relation column, the negated read error of a plan that failed.
    int16_t SetMasterLink(int16_t masterCursor, int32_t masterRecNo,
                          std::u16string_view indexFields, std::u16string_view linkSpec);

    // ---- Blob transfers and record copies -----------------------------------
    // The length in bytes (a blob's without its signature), or -10 / -100.
    int32_t BeginBlobRead(int32_t column, uint16_t& signature);
    // count bytes from the start of the running read transfer, which ends;
    // -56 with the destination zeroed when no read transfer runs.
    int16_t ReadBlobData(void* destination, int32_t count);
    int16_t BeginBlobWrite(int32_t column, int32_t size);
    int16_t WriteBlobChunk(int32_t offset, int32_t count, const void* source);
    int16_t WriteBlobData(int32_t column, const void* source, int32_t size);
    void EndBlobWrite();
    // While inserting or editing, -1 as the reference of every memo, blob or
    // wide-memo column that has pending data and no stored block.
    int16_t GetRecordCopy(uint8_t* buffer);
    // Negative references become 0.
    int16_t SetRecordFromCopy(const uint8_t* buffer);
    // The relation has any of the rights 1, 2, 4.
    bool IsWritable();

    // ---- Column queries -------------------------------------------------------
    // Columns are numbered 1..GetColumnCount(); any other number gives -10.
    int32_t GetColumnCount();
    // The column's engine type code.
    int16_t GetColumnType(int32_t column);
    // The 1-based ordinal of the value name in an Enum column, 0 when the
    // text names no value (or the column is no Enum).
    int32_t GetEnumOrdinal(int32_t column, std::u16string_view text);
    // The column's description (its 568-byte record by Store). 0.
    int16_t GetColumnDescription(int32_t column, TZadColumnDescription& out);
    // The display text of the record with that RecordId in the target of a
    // Link or Relation column; -10 when it cannot be given.
    int16_t GetLinkText(int32_t column, int32_t recordId, WideString& text);

    // ---- Links and copies -----------------------------------------------------
    // The record of the Link or Relation column's target whose RecordId key
    // the text names: its record number; -10 for another column (error 49
    // with "#" and the number), -1 when the target is not open (error 88
    // with its name), -11 when there is no such record. found: the key
    // matched exactly.
    int32_t FindLinkedRecord(int32_t column, std::u16string_view keyText, bool& found);
    // Copies the cursor's records, from the first on, into the destination
    // (mode 1: one new record each): entry i of columns names the source
    // column of destination column i + 1; an entry of 0 leaves that column
    // as the new record starts it (RecordId destinations are skipped).
    // Texts travel as text, every other value as itself, so each comes back
    // bit for bit. The progress is told (0, display count) first
    // and (100, 100) at the end; setting the session's halt flag from it
    // cancels (114). The records written, or the negated error.
    int32_t BatchCopy(TZadAccessor& destination, const TProgress& progress, int32_t mode,
                      const std::vector<int16_t>& columns);

    TZadAccessor& Accessor() { return *accessor_; }
    TZadBookmarkList& FilterList() { return filterList_; }
    TZadBookmarkList& RangeList() { return rangeList_; }
    IZadLocalSession& Session() { return session_; }

    uint16_t RelNo;
    int32_t RelationHandle = 0;
    TRecordMoved OnRecordMoved;
    int32_t MasterRecNo = 0;
    WideString LinkSpec;
    WideString IndexFields;
    WideString RangeText;
    uint16_t RangeFlags = 0;
    TZadTableSet LinkSetOwn{};
    TZadTableSet LinkSetLinked{};
    bool NeedsRefresh = false;
    bool RefreshSuppressed = false;
    uint8_t DirectMaster = 0;
    uint8_t MasterCursor = 0;
    WideString FilterText;
    WideString FullTextQuery;
    AnsiString FullTextIndex;
    uint16_t FilterFlags = 0;
    bool FilterActive = false;
    uint8_t SavedAccessKind = 0;
    uint8_t SavedIndexNo = 255;
    int16_t CursorNo;

private:
    // The index whose fields begin with IndexFields; -1 when there is none.
    int16_t IndexOfFields();
    // The shown marks and the filter list put in IndexFields' order; the
    // filter list holding the same marks (the filter on) takes a copy of
    // the sorted shown marks instead of reading its records again. 0 or the
    // first sort's failure.
    int32_t SortMarksAndFilterList();
    void ReadInIndexOrSorted();
    // After an edit: the record enters or leaves the filter and range sets.
    void UpdateLists(bool editing);
    // Removes the record from target; when target is the accessor's marks
    // the accessor moves to the next entry, else the prior, or resets.
    void LeaveList(TZadBookmarkList& target, int32_t recNo);
    bool Matches(const WideString& text, uint16_t flags);
    void ResetWhenOutside(bool withFirst);
    void RecordDeleted(int32_t deleted, int32_t moved);
    // The steps of SetMasterLink after the sides are known.
    int16_t LinkToMaster(TZadCursor& master, int32_t masterRecNo, std::u16string_view indexFields,
                         std::u16string_view linkSpec);
    // selfLink: for a master read through an alias, the fields of this
    // relation and of the alias that the link pairs (the plan then joins
    // the two itself); null to join along the link model.
    int16_t FillDetailSet(TZadCursor& master, uint16_t masterSlot, int32_t masterRecNo,
                          std::u16string_view indexFields,
                          const std::array<TZadShortKeyFieldList, 2>* selfLink);
    int16_t Fail(int16_t code, std::string_view argument);

    IZadLocalSession& session_;
    std::unique_ptr<TZadAccessor> accessor_;
    TZadBookmarkList filterList_{1000};
    TZadBookmarkList rangeList_{1000};
};

// The process-wide cursor table.
class TZadCursorTable {
public:
    static constexpr int16_t kSlots = 255;
    // No free slot.
    static constexpr int16_t kNoFreeSlot = -2;

    // Creates the cursor in the first free slot 1..255 and opens it: its
    // number, or -2 when every slot is taken.
    static int16_t Create(std::string_view name, uint16_t relationSlot, IZadLocalSession& session);
    // Clears and frees the cursor; false for a number that is not valid.
    static bool Free(int16_t cursorNo);
    // Null for a number that is not valid.
    static TZadCursor* Get(int32_t cursorNo);
    // Clears and frees every cursor (the engine's shutdown).
    static void Shutdown();
    static std::mutex& Lock();
};

// 1..255 and a cursor in that slot.
bool IsValidCursorHandle(int32_t cursorNo);
bool IsInvalidCursorHandle(int32_t cursorNo);

}  // namespace zad
