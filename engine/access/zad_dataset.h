#pragma once
// The dataset component: the platform's dataset over one engine cursor of
// the handle interface. The table and query components open the cursor
// (OpenCursorHandle); everything else a form does with records runs here.
//
// Record buffer (one per buffered record):
//
//   +--------------------+------------------+----------------------------+
//   | engine record      | calculated fields| tail, 24 bytes             |
//   | (record size)      | (value slots)    |                            |
//   +--------------------+------------------+----------------------------+
//   tail, from calc-start = record size + calculated-fields size:
//     +0   int32  blob cache entry, -1 none
//     +4   int32  relation cache entry, -1 none
//     +8   int32  RecNo of the record (0: not yet known)
//     +12  byte   bookmark flag (current, before-first, after-last, inserted)
//     +13  int32  the record's position in the cursor: the bookmark
//     +17  byte   1 when the record vanished under the buffer
//     +18  6 bytes not used
//
// The position state says where the engine cursor stands: 0 on a record,
// 1 before the first, 2 after the last.
//
// Field values travel through the record-field codec by each column's
// offset, stored size, null-marker flag and the table level. A Link field
// shows the text of the record it links (resolved back on writing); a
// Relation field the texts of its linked records joined by "/", kept per
// buffer in the relation cache until the post writes them to the relation
// table. Memo, blob and wide-memo contents are read through the blob cache:
// one entry per buffer that touched them, one slot per blob field with the
// bytes, a loaded and a modified flag; a post writes the modified slots.
//
// Stored blob bytes (column type Blob):
//
//   +0  uint16 header word: even, the data follows (data start 2); odd,
//       the content is an external file:
//   +2  uint16 length n of the file name
//   +4  n bytes file name (Windows-1252), then the file's bytes as read
//
// Memo and wide-memo contents have no header (data start 0).
//
// Values reach engine conditions (Locate, Lookup) only through
// FormatValueLiteral, converted to the column's type first.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/access/zad_buffer_cache.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_field_defs.h"
#include "engine/access/zad_relations.h"
#include "platform/db/dataset.h"

namespace dac {

// (sender, field number, link text, RecordId, cancel).
using TResolveLinkEvent = std::function<void(db::TDataSet* sender, int fieldNo,
                                             const WideString& linkInfo, int32_t& recordId,
                                             bool& cancel)>;
// (sender, field, action, exception): 0 re-raise, 1 abort silently, other
// values ignore the error.
using TFieldErrorHandler =
    std::function<void(db::TDataSet* sender, db::TField* field, int& action,
                       const rtl::Exception& error)>;

class TZadBlobStream;
class TZadTable;

class TZadDataSet : public db::TDataSet {
public:
    explicit TZadDataSet(db::TComponent* owner);
    ~TZadDataSet() override;

    // ---- Published properties ------------------------------------------------
    const AnsiString& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const AnsiString& name);
    // "5.0.20/" and the interface version ("7.1.0" for 7100).
    AnsiString Version() const;
    TZadFieldDefs& FieldDefsZad() { return fieldDefsZad_; }
    TZadForeignKeyDefs& ForeignKeyDefs() { return foreignKeyDefs_; }
    db::TCheckConstraints& Constraints() { return constraints_; }
    TResolveLinkEvent OnResolveLink;
    TZadProgressEvent OnProgress;

    // ---- Further state ----------------------------------------------------------
    int16_t CursorHandle() const { return cursor_; }
    // The database in use; found or made (auto-free) and connected here.
    TZadDatabase* GetDatabase();
    TZadDatabase* Database() const { return database_; }
    int32_t TableLevel() const { return tableLevel_; }
    int PositionState() const { return positionState_; }
    bool BlobCache = true;
    bool AlwaysResolveLinks = false;
    // The default fields outlive a close: the next open takes them when its
    // columns are the ones they were made for (every column's description
    // alike), and makes them afresh otherwise. For a query that a routine
    // runs again and again (TZadQueryPool).
    bool KeepFields = false;
    TFieldErrorHandler OnFieldError;
    // When above 0, new records start at that position (ZadInsertAtCurrent).
    int32_t InsertPosition = 0;

    // ---- The platform's contract ---------------------------------------------------
    bool GetFieldData(db::TField* field, void* buffer) override;
    void SetFieldData(db::TField* field, const void* buffer) override;
    bool GetCurrentRecord(db::TRecordBuffer buffer) override;
    bool BookmarkValid(const db::TBookmark& bookmark) override;
    int CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) override;
    bool Locate(const AnsiString& keyFields, const db::TVariant& keyValues,
                db::TLocateOptions options) override;
    db::TVariant Lookup(const AnsiString& keyFields, const db::TVariant& keyValues,
                        const AnsiString& resultFields) override;
    std::unique_ptr<rtl::TStream> CreateBlobStream(db::TField* field,
                                                   db::TBlobStreamMode mode) override;
    void Post() override;
    void Cancel() override;
    void SetFiltered(bool value) override;
    void SetFilterOptions(db::TFilterOptions options) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;
    virtual void SetWideFilterText(const WideString& text);
    virtual void SetWordFilter(const WideString& text);
    const WideString& WideFilterText() const { return filterTextW_; }
    const WideString& WordFilter() const { return wordFilter_; }
    // Open, then First.
    void PSReset();
    // Copies Filtered; from a TZadDataSet also the database name, the
    // switches, the foreign keys, the events and the word filter.
    void Assign(const db::TDataSet& source);

    // The engine moved a record: buffers showing vanished are marked
    // deleted, those showing moved take vanished's position.
    void RecordMoved(int32_t vanished, int32_t moved);

    // The engine type of a data field's column; dtUnknown for calculated
    // fields and while closed.
    TZadDataType FieldTypeZad(const db::TField* field) const;
    // The RecordId a Link field stores in the current state's record
    // buffer (0 for none), and storing one directly (0 stores none; a
    // field-change event follows). Both raise "Feld %s ist kein Link-Feld"
    // for other fields.
    int32_t GetLinkRecordId(db::TField* field);
    void SetLinkRecordId(db::TField* field, int32_t recordId);
    // The field types the dataset makes: its own string, wide string,
    // large-integer and blob field classes.
    db::TField* CreateFieldOfType(db::TFieldType type, db::TComponent* owner) override;

protected:
    // ---- What the table and query components add ----------------------------------
    // Opens the engine cursor (sets cursor_); nothing here.
    virtual void OpenCursorHandle() {}
    virtual void ApplyFilter(const WideString& text, const WideString& wordFilter,
                             db::TFilterOptions options);
    // "Markierung" when Filtered, else "Nummer".
    virtual AnsiString GetOrderingName();
    virtual bool ReadField(db::TField* field, void* buffer, db::TRecordBuffer record);
    virtual void WriteField(db::TField* field, const void* buffer);
    // The buffer's blob and relation cache entries go (buffer freed,
    // initialised or read again).
    virtual void DropBufferCaches(db::TRecordBuffer buffer);
    // Every cache goes (the dataset closes).
    virtual void ClearCaches();
    // The active buffer's changed contents go to the engine after its
    // record (on post, before the engine's post).
    virtual void WriteCachedContents();
    // The active buffer's changed Relation fields go to their relation
    // tables (after the engine's post, inside the post's transaction).
    virtual void WriteRelations();
    virtual std::unique_ptr<rtl::TStream> NewBlobStream(db::TField* field,
                                                        db::TBlobStreamMode mode);
    // The engine's new record of an insert (ZadInsert).
    virtual int16_t StartInsert();
    void SetCursorHandle(int16_t cursor) { cursor_ = cursor; }
    void SetCanModify(bool value) { canModify_ = value; }
    // Unregisters from the database in use and forgets it (an auto-free
    // database may go with it).
    void ReleaseDatabase();
    // The database in use is disconnecting (or going): what the dataset
    // holds of its session goes first.
    virtual void DatabaseDisconnecting() {}
    void SetTableLevelValue(int32_t level) { tableLevel_ = level; }
    void SetPositionState(int state) { positionState_ = state; }
    // As the platform's, but an empty dataset in browse state reads its
    // active buffer initialised. The table component adds its key buffers.
    db::TRecordBuffer GetActiveRecordBuffer() override;
    // The engine definition of a data field (null for calculated fields).
    TZadFieldDef* ZadDefOf(db::TField* field);
    // The value a condition on the field compares: the engine compares Link,
    // Enum and Relation columns as numbers, so a Link text becomes the
    // RecordId of the record it names exactly and an Enum text its ordinal;
    // a text naming none, and any Relation text, sets matchesNothing (no
    // record can match; nothing is searched). Other values pass unchanged
    // to FormatValueLiteral.
    db::TVariant ConditionValue(db::TField* field, const db::TVariant& value, bool& matchesNothing);
    int16_t SessionOf() const;
    // Part of a buffer's tail.
    int32_t BufferPosition(db::TRecordBuffer buffer) const;
    bool BufferDeleted(db::TRecordBuffer buffer) const;
    int RecordBufferSize() const { return recordSize_; }
    // Reads the cursor's record into a buffer (caches dropped, tail set,
    // fields calculated).
    void ReadRecordBuffer(db::TRecordBuffer buffer);
    // Puts the cursor on position (by a short move from the buffer the
    // cursor stands on when bufferIndex names the target's buffer).
    void SyncCursor(int32_t position, int bufferIndex = -1);
    int32_t MoveWithFilter(int32_t distance, bool fromEnd, bool filtering);
    bool FilterApplied() const { return filterApplied_; }
    void SetFilterApplied(bool value) { filterApplied_ = value; }
    bool HasFilterText() const { return !filterTextW_.empty() || !wordFilter_.empty(); }

    // ---- The platform's contract ---------------------------------------------------
    db::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
    void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
    db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
    void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) override;
    db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override;
    int GetRecordSize() override { return recordSize_; }
    void InternalAddRecord(db::TRecordBuffer buffer, bool append) override;
    void InternalClose() override;
    void InternalDelete() override;
    void InternalFirst() override;
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalInitFieldDefs() override;
    // Whether the open cursor's columns are described as those the field
    // definitions were read from (KeepFields).
    bool SameColumns();
    void InternalInitRecord(db::TRecordBuffer buffer) override;
    void InternalLast() override;
    void InternalOpen() override;
    void InternalPost() override;
    void InternalSetToRecord(db::TRecordBuffer buffer) override;
    bool IsCursorOpen() const override { return cursor_ > 0; }
    void InternalCancel() override;
    void InternalEdit() override;
    void InternalInsert() override;
    void InternalRefresh() override;
    bool GetCanModify() override { return canModify_; }
    int GetRecordCount() override;
    int GetRecNo() override;
    void SetRecNoValue(int value) override;
    bool IsSequenced() override;
    bool FindRecord(bool restart, bool goForward) override;
    void ClearCalcFields(db::TRecordBuffer buffer) override;
    void OpenCursor(bool infoQuery) override;
    void SetFilterText(const AnsiString& text) override;
    db::TFieldType FieldClassType(db::TFieldType type) const override { return type; }

    // What a field's column is, by field number (1-based), kept from the
    // open.
    struct ColumnLayout {
        TZadDataType type = dtUnknown;
        int16_t column = 0;
        int16_t offset = 0;
        int16_t storedSize = 0;
        bool nullable = false;
        int precision = 0;
        std::vector<AnsiString> enumItems;
    };
    const ColumnLayout* LayoutOf(const db::TField* field) const;

private:
    friend class TZadBlobStream;
    friend class TZadTable;

    // ---- Contents (blob cache, Link and Relation fields) -----------------------------
    struct TBlobSlot {
        std::vector<uint8_t> Bytes;
        bool Loaded = false;
        bool Modified = false;
    };
    struct TBlobEntry {
        std::vector<TBlobSlot> Slots;
    };
    struct TRelationEntry {
        // By field number.
        std::vector<std::unique_ptr<TRelations>> Lists;
    };
    // The slot of a blob field in the buffer's entry; with create, the
    // entry is made when the buffer has none. Null otherwise.
    TBlobSlot* BlobSlot(db::TField* field, db::TRecordBuffer buffer, bool create);
    // The field's bytes in the buffer, read from the engine on first use.
    const std::vector<uint8_t>& GetBlobData(db::TField* field, db::TRecordBuffer buffer);
    std::vector<uint8_t> ReadBlobFromEngine(db::TField* field, db::TRecordBuffer buffer);
    // Copies count bytes to offset of the field's slot, which then ends
    // after them, and marks the slot loaded.
    void StoreBlobData(db::TField* field, db::TRecordBuffer buffer, const uint8_t* data,
                       size_t count, size_t offset);
    void WriteBlobs();
    TRelations& GetRelations(db::TField* field, db::TRecordBuffer buffer);
    void BuildRelations(db::TField* field, db::TRecordBuffer buffer, TRelations& list);
    bool ReadLinkText(const ColumnLayout& column, db::TRecordBuffer record, AnsiString& text);
    // The RecordId a Link text names, through OnResolveLink where the
    // engine finds no single record; false when none is given.
    bool ResolveLinkText(db::TField* field, const ColumnLayout& column, const WideString& text,
                         int32_t& recordId);
    void WriteRelationText(db::TField* field, const ColumnLayout& column, std::string_view text);
    // Link, Relation and content columns of ReadField and WriteField.
    bool ReadContentsField(db::TField* field, const ColumnLayout& column, void* buffer,
                           db::TRecordBuffer record);
    void WriteContentsField(db::TField* field, const ColumnLayout& column, std::string_view text,
                            bool isNull);
    // Whether the active buffer holds Relation fields changed since read.
    bool RelationsChanged();
    // A zero-terminated text into a field's buffer of DataSize bytes.
    static void PutFieldText(db::TField* field, void* buffer, std::string_view text);
    void DropBlobEntry(db::TRecordBuffer buffer);
    void DropRelationEntry(db::TRecordBuffer buffer);
    // Blob streams over this dataset's buffers; a stream whose buffer goes
    // (or whose dataset closes) reads and writes nothing from then on.
    void AttachStream(TZadBlobStream* stream);
    void DetachStream(TZadBlobStream* stream);
    void DetachStreams(db::TRecordBuffer buffer);

    db::TGetResult Fetch(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck);
    void WriteBack();
    // The engine's post of the active buffer.
    void PostRecord();
    void UpdateRecNos();
    void FinishKeyEditing();
    bool LocateFiltered(const WideString& condition, int16_t flags);
    bool LocateRecord(const AnsiString& keyFields, const db::TVariant& keyValues, bool move,
                      db::TLocateOptions options);
    [[noreturn]] void RaiseError(std::string_view message, int32_t code) const;
    uint8_t* Tail(db::TRecordBuffer buffer) const { return buffer + calcStart_; }
    void SetBufferRecNo(db::TRecordBuffer buffer, int32_t recNo);
    int32_t BufferRecNo(db::TRecordBuffer buffer) const;
    void SetBufferPosition(db::TRecordBuffer buffer, int32_t position);
    void SetBufferDeleted(db::TRecordBuffer buffer, bool deleted);
    int IndexOfBuffer(db::TRecordBuffer buffer) const;

    int16_t cursor_ = 0;
    TZadDatabase* database_ = nullptr;
    AnsiString databaseName_;
    int recordSize_ = 0;
    int calcStart_ = 0;
    int bufferSize_ = 0;
    int positionState_ = 1;
    bool canModify_ = false;
    int32_t tableLevel_ = 4;
    WideString filterTextW_;
    WideString wordFilter_;
    bool filterApplied_ = false;
    int32_t insertReturnPosition_ = 0;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> walkBuffer_;
    std::vector<ColumnLayout> layout_;
    TZadFieldDefs fieldDefsZad_;
    // With KeepFields: the column descriptions the field definitions were
    // read from, one after the other.
    std::vector<uint8_t> columnInfos_;
    TZadForeignKeyDefs foreignKeyDefs_;
    db::TCheckConstraints constraints_;
    TZadBufferCache<TBlobEntry> blobCache_;
    TZadBufferCache<TRelationEntry> relationCache_;
    std::vector<TZadBlobStream*> streams_;
};

}  // namespace dac
