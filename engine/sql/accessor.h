#pragma once
// The record accessor: reads and writes the records of one relation of a
// local session. It keeps a current record and an edit buffer, walks the
// records in one of three orders (physical, marked records, an index with an
// optional key range), counts them, inserts, edits, posts, cancels and
// deletes records, reads and writes single fields (memo, blob and wide-memo
// contents through its pending data), and saves and restores its position
// on the session's stack. It is a client of its relation: the relation tells
// it when records are deleted, modified or the table emptied, and asks it
// before an index is dropped.
//
// Invariants:
//   - RecNo: -1 none, 0 a new record, above 0 a stored record.
//   - EditRecNo: -1 none, 0 while a new record is pending, else the record
//     being edited. The current buffer is the edit buffer while RecNo equals
//     EditRecNo, else the read buffer (loaded on demand).
//   - Every key buffer (KeyBuffer and the two bounds) holds KeySize() bytes:
//     an int32 record number, then the key fields of the active index; in
//     physical and marks order only the record number. A bound whose record
//     number is 0 is not set.
//   - At most one pending-data transfer runs; it names its entry by position
//     in PendingData, never by pointer.
//
// Results are 0 (or a count or a record number where stated) for success and
// a negated engine message code for failure; -19 means there is no such
// record. A failure the relation reports is recorded by the relation; the
// accessor records the ones it finds itself.
//
// An accessor belongs to one session and is used by one thread at a time.
// Reads of several records run under the relation's read lock, writes under
// its write lock; an edit holds the record lock from ModifyRecord to
// PostRecord or Cancel.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/language/fulltext_result.h"
#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/storage/blob_data.h"
#include "engine/storage/bookmark_list.h"
#include "engine/storage/zf_memory.h"

namespace zad {

class TZadStack;

// The name of every slot's default accessor.
inline constexpr std::string_view kDefaultAccessorName = "Session_Default";

class TZadAccessor final : public IZadAccessor, public IRelationListener {
public:
    // Index numbers with a meaning of their own in SetAccess.
    static constexpr int16_t kNoIndexNumber = 255;
    static constexpr int16_t kMarksIndexNumber = 254;

    using TNotice = std::function<void()>;

    // Reads the relation in the session's slot, in physical order, on no
    // record, and registers as its client. Raises EZadEngine 58 when the slot
    // holds no relation. REQUIRES: the session outlives the accessor, and
    // the relation stays in the slot while the accessor lives.
    TZadAccessor(IZadLocalSession& session, std::string_view name, uint16_t slot);
    // Unregisters from the relation.
    ~TZadAccessor() override;
    TZadAccessor(const TZadAccessor&) = delete;
    TZadAccessor& operator=(const TZadAccessor&) = delete;

    int16_t GetSessionNumber() const { return sessionNo_; }
    const AnsiString& Name() const { return name_; }
    IZadLocalSession& Session() { return session_; }
    // Whether this is the default accessor of its slot (the session's).
    bool IsDefaultAccessor();

    // ---- Order and range ---------------------------------------------------

    // Clears the range, then: flag 1 or index 254: marks order; another
    // non-zero flag with a usable index other than 255: that index, the
    // current record's key the starting key; otherwise physical order.
    void SetAccess(int32_t flag, int16_t index) override;
    // Key-size bytes each; null clears the bound. The index is not looked at.
    void SetRange(int16_t index, const uint8_t* lower, const uint8_t* upper) override;
    // Bounds from texts: index order converts them to keys of the active
    // index (parts split at the separator), the other orders read record
    // numbers. An empty text leaves its bound; 0 or the conversion's error.
    int16_t SetRangeFromTexts(int16_t index, std::u16string_view lower, char16_t separator,
                              std::u16string_view upper) override;
    void ClearRange() override;
    // Copies the bounds out (KeySize() bytes each).
    void GetRange(uint8_t* lower, uint8_t* upper) const;
    // The condition's compiled code, analysed on each usable index; the index
    // with the best score (at least 1) becomes the order with the range the
    // analysis found, otherwise the order stays as it was.
    void SetConditionRange(std::span<const uint8_t> conditionCode) override;
    // The same for a filter text, compiled first for the accessor's relation.
    // Only without marks order and without a range. 0, or the compile error.
    int16_t ChooseIndexForFilter(std::u16string_view text);

    // ---- Positioning -------------------------------------------------------

    int16_t First() override;
    int16_t Last() override;
    int16_t Next() override;
    int16_t Prior() override;
    // Next in index order for a caller that knows the range's next key
    // itself (an entry of the active index, key buffer size): the accessor
    // arrives where Next would, or with null ends the range as Next would.
    int16_t NextToKey(const uint8_t* key);
    // -1 clears the position; 0 only while a new record is pending.
    int16_t GotoRecord(int32_t recNo) override;
    // The record number reached, or a negative result.
    int32_t GotoPosition(int32_t position);
    int16_t MoveBy(int32_t count);
    // 1-based place in the access order; -2 when it cannot be told.
    int32_t GetPosition();
    void ResetPosition() override;
    // The record of the first key of the index at or after the key that lies
    // inside the access order; with exact set, only a record whose key
    // fields equal the key's (exact is cleared when they differ). The record
    // number, or 0 when none (RecNo and position unchanged).
    int32_t FindKey(int16_t index, const uint8_t* key, bool& exact);
    // RecNo lies in 0..record count and fits the access order.
    bool HasCurrentRecord() override;
    int32_t GetRecordCount() override;

    // ---- Records -----------------------------------------------------------

    int16_t NewRecord() override;
    int16_t DuplicateRecord();
    int16_t ModifyRecord() override;
    int16_t ModifyRecordToPost() override;
    int16_t PostRecord() override;
    int16_t Cancel() override;
    int16_t AppendRecord() override;
    int16_t WriteRecord(int32_t recNo) override;
    int16_t DeleteRecord() override;
    void BlankRecord(bool withDefaults) override;

    // The edit buffer while the current record is edited or inserted, else
    // the read buffer, loaded on demand (zeros when it cannot be read).
    uint8_t* GetRecordBuffer() override;
    void CopyRecordTo(uint8_t* buffer) override;
    void SetRecordBuffer(const uint8_t* buffer) override;
    // Puts the caller's buffer in place of the current buffer (the edit
    // buffer while the current record is edited or inserted, else the read
    // buffer, which then counts as loaded) and answers the buffer it
    // replaced. Handing back the accessor's own buffer (or null) puts it
    // back, with the loaded state it had. REQUIRES: a foreign buffer holds
    // GetRecordSize bytes and outlives its use.
    uint8_t* SwapRecordBuffer(uint8_t* buffer);
    // Makes the caller's buffer the current buffer; a read buffer taken this
    // way counts as not loaded. Null goes back to the accessor's own.
    void UseRecordBuffer(uint8_t* buffer);
    int16_t GetRecordId(int32_t& id) override;

    // ---- Fields ------------------------------------------------------------

    // 1 when the text is not empty, 0 when it is, negative on failure.
    int32_t GetFieldAsString(int32_t column, AnsiString& text) override;
    int32_t GetFieldAsWideString(int32_t column, WideString& text) override;
    // flag: the NULL request for a text that is empty (as the relation's
    // SetAsString takes it).
    int16_t SetFieldAsString(int32_t column, std::string_view text, int32_t flag) override;
    int16_t SetFieldAsWideString(int32_t column, std::u16string_view text, int32_t flag) override;
    int16_t GetFieldValue(int32_t column, TZadVariant& value);
    // Except in mode 3, a column that is a whole field of the active index's
    // key comes from the key of the current record without reading it;
    // otherwise memo, blob and wide memo as text and other columns from the
    // record. 0, or the failure of reading the record.
    int16_t FetchFieldValue(int32_t mode, int32_t column, TZadVariant& value) override;
    // Converted to the column's type; memo, blob and wide memo as their text.
    int16_t SetFieldValue(int32_t column, const TZadVariant& value) override;
    // As SetFieldValue, but a text is stored only in a column that holds
    // text: -44 for a text into another column.
    int16_t WriteFieldValue(int32_t column, const TZadVariant& value);
    // The relation's field exchange on the current buffer in the layout
    // exchangeType (TZadRelation::kLayout...). length: in, the bytes the
    // destination holds (texts only); out, the bytes written.
    int16_t GetFieldData(int32_t column, int32_t exchangeType, int32_t& length,
                         void* destination) override;
    int16_t PutField(int32_t column, int32_t layout, int32_t flag,
                     const void* valueBuffer) override;
    // The column's bytes without its null byte (the column's size), or NULL.
    int16_t SetFieldData(int32_t column, const void* bytes, bool isNull) override;
    // The column's stored bytes as they stand, null byte included.
    int16_t GetRawField(int32_t column, std::vector<uint8_t>& bytes);

    // ---- Memo, blob and wide-memo contents ---------------------------------

    // maxLength -1 for all; a blob's text starts with its two-byte signature,
    // which the maximum counts; a wide memo's maximum counts characters.
    int16_t GetMemoString(int32_t column, AnsiString& text, int32_t maxLength) override;
    int16_t GetBlobString(int32_t column, AnsiString& bytes, int32_t maxLength) override;
    int16_t GetWideMemoString(int32_t column, WideString& text) override;
    int16_t GetWideMemoString(int32_t column, WideString& text, int32_t maxLength);
    // The contents are kept pending until the record is posted or written.
    int16_t SetMemoString(int32_t column, std::string_view text) override;
    int16_t SetBlobString(int32_t column, std::string_view bytes) override;
    int16_t SetWideMemoString(int32_t column, std::u16string_view text) override;
    // Bytes of a memo or blob (signature included), twice the characters of
    // a wide memo; -144 for another column type.
    int32_t GetBlobSize(int32_t column) override;
    // The first two bytes of a blob, little-endian; 0 for a memo or wide
    // memo or a blob shorter than 2; -144 for another column type.
    int32_t GetBlobKind(int32_t column) override;
    // The current record is edited or inserted and has pending contents for
    // the column.
    bool IsPendingColumn(int32_t column);

    // One running transfer of contents, as the cursors' blob calls use it.
    // The length in bytes (a blob's without its signature), or 0 or less when
    // there is nothing to read; -168 for a column that holds no contents.
    int32_t BeginReadTransfer(int32_t column, uint16_t& signature);
    // Copies count bytes from the byte offset (a blob's -2 starts at its
    // signature). Nothing is copied from outside the contents: the rest of
    // the destination is zeroed. 0.
    int16_t ReadTransferChunk(int32_t offset, int32_t count, void* destination);
    // Pending contents of size bytes for the column (zeros until written);
    // 0, or -168 for a column that holds no contents.
    int16_t BeginWriteTransfer(int32_t column, int32_t size);
    // Copies count bytes to the byte offset. A chunk that does not lie
    // within the size given to BeginWriteTransfer copies nothing and fails
    // with -156.
    int16_t WriteTransferChunk(int32_t offset, int32_t count, const void* source);
    // Ends the transfer; contents it read for itself are dropped.
    void EndTransfer();
    // Ends the transfer and keeps what it wrote pending.
    void ClearTransfer();
    // A read transfer runs: BeginReadTransfer found contents and nothing
    // ended it since.
    bool IsReadTransferRunning() const { return transferColumn_ != 0 && !transferWrites_; }

    // ---- Copies ------------------------------------------------------------

    // The mapped fields of the source's current record into this accessor's
    // buffer, in one pass: memo and blob as text, wide memo as wide text,
    // other columns by value when the value fits the column, else -44
    // ("<value type>-><column type>"). RecordId destinations only with
    // includeRecordIds. 0 or the first failure.
    int16_t CopyFieldsFrom(TZadAccessor& source, const std::vector<int16_t>& mapping,
                           bool includeRecordIds);
    // The mapped fields in three rounds, the insert expressions run after
    // the first: round 1 every pair, rounds 2 and 3 the pairs whose target
    // has column flag 1, round 3 also the text-to-link pairs, which only it
    // writes. Float to Float copies the value, everything else travels as
    // text (NULL for an empty one). Nothing is written to the table. 0 or
    // the negative result that ended a round.
    int16_t CopyMappedFields(IZadAccessor& source, const std::vector<int16_t>& mapping) override;
    // A Link or Relation target column fed from a text column (type class 3:
    // Char, string, Memo, WideString, WideMemo, Guid).
    static bool IsTextToLinkConversion(int sourceType, int targetType);
    // Runs the insert expressions (the calculated and computed columns) on
    // the current buffer: a new record's before it is posted. 0 or their
    // failure.
    int16_t RunInsertExpressions();
    // Copies the source's position, buffers and pending data; modes 1 and 2
    // also its edit state, order, keys and marks. Both read the same
    // relation.
    void AssignFrom(TZadAccessor& source, int32_t mode);

    // ---- State stack -------------------------------------------------------

    // Saves range, key, index, order, position and record number on the
    // session's stack; PopState restores the last one saved. The index is
    // saved by name: when it is gone at the pop, the accessor reads the
    // saved record in physical order.
    void PushState() override;
    void PopState() override;
    // The same on a given stack.
    void PushStateOn(TZadStack& stack);
    void PopStateFrom(TZadStack& stack);
    // Drops the state PushState left on top of the stack.
    static void DiscardState(TZadStack& stack);

    // ---- Marks and full-text results ---------------------------------------

    TZadBookmarkList& GetBookmarks() override { return *marks_; }
    // By the field-list text, or ascending without one. 0 or the sort's error.
    int16_t SortMarks(std::u16string_view fieldList);
    // Installs another marks list and answers the former one.
    std::unique_ptr<TZadBookmarkList> ReplaceMarks(std::unique_ptr<TZadBookmarkList> marks);
    void SetFullTextResult(std::unique_ptr<TZadFulltextResult> result) override;
    TZadFulltextResult* GetFullTextResult() override { return fullTextResult_.get(); }
    // The accessor's full-text search result; null when none is set.
    TZadFulltextResult* GetFullTextSearch() { return fullTextResult_.get(); }

    // ---- What the interfaces read ------------------------------------------

    int32_t GetRecNo() const override { return recNo_; }
    uint16_t GetRelationNumber() const override { return relNo_; }
    uint8_t GetAccessKind() const override { return accessKind_; }
    int16_t GetIndexNumber() const override { return indexNo_; }
    uint8_t GetEditState() const override { return state_; }
    int32_t GetEditRecNo() const { return editRecNo_; }
    TZadRelation* GetRelation() override { return &relation_; }
    TZadServices* GetServices() override;
    // Called with (deleted, moved) after a record of the relation was
    // deleted; installs OnRecordDeleted.
    void SetRenumberHandler(TRenumberHandler handler) override {
        OnRecordDeleted = std::move(handler);
    }
    // The active index's key buffer of that level (0: the key before the
    // last step, 1: the key FindKey sought); null unless in index order.
    uint8_t* GetIndexKeyBuffer(int32_t level) override;
    uint8_t* GetCurrentKey() override { return key_.data(); }
    int32_t GetKeySize() override { return keySize_; }

    // Set by the statement executor; cleared by every positioning; makes
    // DeleteRecord fail with 19.
    bool NoCurrent = false;
    TRenumberHandler OnRecordDeleted;
    TNotice OnRecordChanged;
    TNotice OnEmptied;

    // How often the last ModifyRecord asked the relation for the record lock.
    int32_t LockAttempts() const { return lockAttempts_; }

    // ---- IRelationListener -------------------------------------------------

    AnsiString GetName() override { return name_; }
    void RecordDeleted(int32_t recNo, int32_t second) override;
    void RecordModified(int32_t recNo, int32_t second) override;
    void DataChanged() override;
    void TableEmptied() override;
    void CanDropIndex(int16_t index, bool& allowed) override;
    void IndexDropped(int16_t index) override;
    bool IsEditingRecord(int32_t recNo) override { return state_ == kEditing && recNo_ == recNo; }

private:
    // What PushState saves.
    struct TSavedState {
        int32_t KeySize = 4;
        int16_t IndexNo = kNoIndexNumber;
        uint8_t AccessKind = kPhysicalOrder;
        bool Loaded = false;
        int32_t Position = -1;
        int32_t RecNo = -1;
        AnsiString IndexName;
        std::vector<uint8_t> Lower;
        std::vector<uint8_t> Upper;
        std::vector<uint8_t> Key;
    };

    int32_t RecordSize() const { return recordSize_; }
    // Sizes the own buffers after the relation's record size.
    void SizeBuffers();
    bool InIndexOrder() const { return accessKind_ == kIndexOrder; }
    bool InMarksOrder() const { return accessKind_ == kBookmarkOrder; }
    // The index file of the active order; null outside index order or when
    // the index cannot be used.
    TZadIndexFile* ActiveIndex();
    // Resizes the three key buffers for the order (clearing the range).
    void ResizeKeys(int32_t size);
    static int32_t KeyRecNo(const uint8_t* key) { return TzfMemory::ReadInteger(key, 0); }
    static void SetKeyRecNo(uint8_t* key, int32_t recNo) { TzfMemory::WriteInteger(key, 0, recNo); }
    bool LowerSet() const { return KeyRecNo(lower_.data()) != 0; }
    bool UpperSet() const { return KeyRecNo(upper_.data()) != 0; }
    // The key of a record in the active index into key_; 0 or the read's
    // failure.
    int16_t KeyOfRecord(int32_t recNo);
    // The key lies outside the bounds of the active index.
    bool KeyOutOfBounds(const uint8_t* key);
    // Sets the found record after a successful step.
    void Arrive(int32_t recNo, int32_t position);
    // Makes record recNo current without checks; in index order its key
    // becomes the current key.
    void MoveTo(int32_t recNo);
    // The read buffer no longer holds the current record.
    void Invalidate();
    int16_t NoRecord();
    // The failure of loading the active index, or -19.
    int16_t IndexUnusable();

    int16_t PhysicalFirst(bool last);
    int16_t PhysicalStep(bool forward);
    int16_t MarksFirst(bool last);
    int16_t MarksStep(bool forward);
    int16_t IndexFirst();
    int16_t IndexLast();
    int16_t IndexStep(bool forward);
    // The walk took stepKey_ from the tree: it is kept with the tree's state
    // (restarting the count of steps when restart; a step sets the count).
    void WalkTook(TZadIndexFile& file, bool restart);
    // The accessor stands on the record the walk took last, and the tree is
    // as it was then.
    bool WalkHolds(TZadIndexFile& file);
    // The slot of the current mark, found again when the list changed.
    int32_t CurrentMarkSlot();

    // Loads the read buffer when needed; 0 or the read's failure.
    int16_t LoadCurrent();
    // The buffer GetRecordBuffer answers, with the failure of loading it.
    uint8_t* CurrentBuffer(int16_t& result);
    bool EditingCurrent() const { return editRecNo_ >= 0 && recNo_ == editRecNo_; }
    int16_t CheckRight(uint16_t right, int16_t code, bool withName);
    // Runs the relation's expressions of the kinds on the buffer with the
    // buffer swapped into the slot's default accessor (unless this is it),
    // which the expressions read; the default accessor's own buffer comes
    // back on every path.
    int16_t RunExpressions(uint8_t* buffer, uint8_t kindMask);
    void EndEdit();
    // Analyses the code on one index: its score, the range left set.
    int16_t AnalyseOnIndex(std::string& code, int16_t index);
    // Tries the usable indexes (all of them in physical order or on index 0,
    // else the active one) and keeps the best with its range, or the order
    // as it was.
    void ChooseIndex(std::string& code);

    // Pending contents.
    int32_t FindPending(int32_t column) const;
    // The entry for the column: its own, else the first free one, else a new
    // one at the end.
    int32_t TakePending(int32_t column);
    void ClearPending();
    static bool IsContentsType(int type);
    int16_t CheckContentsColumn(int32_t column, int16_t code);
    int16_t ReadContents(int32_t column, AnsiString* ansi, WideString* wide, int32_t maxLength);
    int16_t WriteContents(int32_t column, std::string_view bytes);
    bool ValidColumn(int32_t column) const;
    int16_t BadColumn(int32_t column);
    int16_t TypeMismatch(const TZadVariant& value, int32_t column);

    TSavedState CaptureState() const;
    void ApplyState(const TSavedState& state);
    // Counts the records of the order under the read lock, walking them.
    int32_t CountByWalking();

    IZadLocalSession& session_;
    int16_t sessionNo_;
    AnsiString name_;
    uint16_t relNo_;
    // ModifyRecord's work; lockRecord false only checks the record free.
    int16_t Modify(bool lockRecord);

    TZadRelation& relation_;
    int32_t recordSize_ = 0;

    int32_t recNo_ = -1;
    int32_t position_ = -1;
    bool loaded_ = false;
    int32_t editRecNo_ = -1;
    // The edit holds the record lock (ModifyRecordToPost may only check).
    bool editLocked_ = false;
    int32_t savedRecNo_ = -1;
    uint8_t state_ = kNotEditing;

    // The buffers in use and the accessor's own; a swapped-in buffer belongs
    // to whoever swapped it in.
    std::vector<uint8_t> ownRead_;
    std::vector<uint8_t> ownEdit_;
    uint8_t* readBuffer_ = nullptr;
    uint8_t* editBuffer_ = nullptr;
    // The loaded state of the own read buffer while another stands in for it.
    bool ownReadLoaded_ = false;
    // A buffer swapped in for an evaluation stands as the read buffer: it is
    // the record, and nothing is read into it.
    bool readSwapped_ = false;

    TZadBlobDataList pending_;
    int32_t transferColumn_ = 0;
    int32_t transferEntry_ = -1;
    bool transferWrites_ = false;
    bool transferOwnsEntry_ = false;

    int32_t keySize_ = 4;
    std::vector<uint8_t> key_;
    std::vector<uint8_t> lower_;
    std::vector<uint8_t> upper_;
    // The comparison KeyOutOfBounds checks the bounds with: this accessor's
    // relation (its own services and compare flags) over the index's
    // description.
    TZadIndexComparer boundsComparer_;
    // Where a step looks for the next key.
    std::vector<uint8_t> stepKey_;
    // The key an index walk took last from the tree, with the tree's
    // generation and its storage's change stamp at that moment, and the
    // keys taken in one direction since the walk began, turned or the tree
    // last changed (counted up going forward, down going back). key_ is
    // built again from the record whenever the record is read; where the
    // index and the record disagree (a damaged file) a step from key_ can
    // lead back to a key taken before, and a walk would go round for ever.
    // While the tree has not changed, the step goes from the key it gave
    // instead, must move strictly beyond it, and may take no more keys than
    // the tree has room for; anything else is damage (2 naming the index's
    // file, the table marked inconsistent).
    struct TIndexWalk {
        std::vector<uint8_t> Key;
        TZadIndexFile* File = nullptr;
        int16_t Index = -1;
        uint64_t Generation = 0;
        uint64_t Stamp = 0;
        int64_t Steps = 0;
        bool Valid = false;
    };
    TIndexWalk walk_;
    int16_t indexNo_ = kNoIndexNumber;
    uint8_t accessKind_ = kPhysicalOrder;
    int32_t markSlot_ = -1;

    std::unique_ptr<TZadBookmarkList> marks_;
    std::unique_ptr<TZadFulltextResult> fullTextResult_;

    int32_t lockAttempts_ = 0;
    // The record a DeleteRecord is deleting (0 while none), and whether the
    // relation has reported its deletion.
    int32_t deleting_ = 0;
    bool deletionNoticed_ = false;
};

}  // namespace zad
