#pragma once
// The abstract relation: everything that has columns and numbered records.
// The engine table, the result set of a query and the virtual relation
// implement it; the language, the SQL engine, cursors and the handle
// interface work only through it.
//
// Records are numbered 1..GetRecordCount(); columns 1..GetColumnCount().
// Results are 0 (or a count or number where stated) for success and a
// negated engine message code for failure. A failing operation records its
// error with its argument text in the session's services (SetError) before it
// returns, unless its line says otherwise.
//
// Virtual operations, in slot order. Where other parts of the engine know an
// operation under another name, that name is given; the name here is the one
// to use in code.
//
// clang-format off
//   slot  operation              other names              base
//    1    ClearColumnDefs                                 frees every definition
//    2    GetPath                                         empty text
//    3    GetEncryption                                   none
//    4    IsOpen                                          abstract
//    5    IsReadOnly                                      abstract
//    6    GetIndexFileOption     IsExclusive              abstract
//    7    GetFileName                                     abstract
//    8    GetTableName                                    abstract
//    9    GetTableLevel                                   abstract
//   10    GetRecordSize                                   abstract
//   11    GetRecordCount                                  abstract
//   12    GetCheckCount                                   abstract
//   13    GetCheckDef                                     abstract
//   14    GetForeignKeyCount                              abstract
//   15    GetForeignKeyDef                                abstract
//   16    IndexDropped                                    nothing
//   17    Open                                            abstract
//   18    PrepareColumns                                  expression kinds, RecordId column
//   19    InternalClose                                   0
//   20    GetFirstIndexNumber    GetLowestIndex           0
//   21    GetIndexCount                                   HighestIndexNumber
//   22    GetIndexFile                                    abstract
//   23    OpenIndex                                       first free slot, or -67
//   24    LoadIndexFile          LoadIndex (the slot;     abstract
//                                not LoadIndex (n,
//                                rebuilding allowed),
//                                which is the key layer's
//                                non-virtual LoadIndex)
//   25    CloseIndex                                      abstract
//   26    GetIndexStorageName    GetIndexFileName         key layer
//   27    IndexesChanged                                  nothing
//   28    GetFileSystem                                   the session's directory file system
//   29    GetBlobSize                                     abstract
//   30    GetMemoLength                                   abstract
//   31    ReadMemo                                        abstract
//   32    GetBlobSignature                                abstract
//   33    ReadBlob                                        abstract
//   34    ReadBlobAsWideString                            abstract
//   35    VerifyIndexes                                   abstract
//   36    IsResultSet            IsDerived                abstract
//   37    RefreshDefinition                               table name from the file name
//   38    Close                                           InternalClose, then columns and buffer freed
//   39    StructureChanged                                0
//   40    EmptyTable                                      abstract
//   41    Flush                                           abstract
//   42    CloseStorages          DiscardBuffers           abstract
//   43    GetDatabasePath                                 abstract
//   44    GetColumnOrigin                                 abstract
//   45    GetCapacity            GetRecordCountLimit      abstract
//   46    ReadColumnName                                  the definition's name
//   47    FindColumn                                      abstract
//   48    GetDisplayFieldList    GetIdIndexFields         abstract
//   49    FirstKey                                        key layer
//   50    NextKey                                         key layer
//   51    LastKey                                         key layer
//   52    PriorKey                                        key layer
//   53    FirstRecNo                                      abstract
//   54    NextRecNo                                       abstract
//   55    PriorRecNo                                      abstract
//   56    LastRecNo                                       abstract
//   57    AssignRecordId                                  abstract
//   58    AdjustNextRecordId                              abstract
//   59    ReleaseRecordId                                 abstract
//   60    ReadRecord                                      abstract
//   61    InitRecord                                      abstract
//   62    AppendRecord                                    abstract
//   63    UpdateRecord                                    0
//   64    DeleteRecord                                    abstract
//   65    RunTriggers                                     abstract
//   66    GetNextRecordId                                 abstract
//   67    WriteMemo                                       abstract
//   68    WriteBlob                                       abstract
//   69    WriteBlobFromWideString                         abstract
//   70    GetRecordDisplayText                            abstract
//   71    FindFulltextIndex      FindIndex                abstract
//   72    FullTextSearch                                  abstract
//   73    GetSessionCount        GetLockInfo              abstract
//   74    GetReadLockCount                                abstract
//   75    GetWriteLockCount                               abstract
//   76    CheckForChanges        CheckTableChanged        abstract
//   77    TryBeginRead                                    abstract
//   78    TryBeginWrite                                   abstract
//   79    LockTable                                       abstract
//   80    BeginRead                                       abstract
//   81    BeginWrite                                      abstract
//   82    EndRead                                         abstract
//   83    EndWrite                                        abstract
//   84    UnlockTable                                     abstract
//   85    LockRecord                                      abstract
//   86    RenumberRecordLock     MoveRecordLock           abstract
//   87    UnlockRecord                                    abstract
//   88    TableChanged                                    abstract
// clang-format on
//
// Listener operations (IRelationListener) have other names elsewhere too:
// TableEmptied (Emptied), CanDropIndex (QueryIndexUse), IsEditingRecord
// (IsRecordInEditing).
//
// The key layer (the relation's index half, relation_keys.cpp) supplies the
// base bodies of slots 26 and 49..52 and the key-field checks of
// PrepareColumns; field access is in relation_fields.cpp.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/column_defs.h"
#include "engine/storage/blob_data.h"
#include "engine/storage/bulk_memory.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/index_callbacks.h"
#include "engine/storage/key_field_list.h"
#include "engine/storage/object_list.h"
#include "engine/storage/zad_date.h"
#include "engine/storage/zad_variant.h"
#include "platform/rtl/guid.h"

namespace zad {

class TZadCheckDef;
struct TZadColumnDescription;
class TZadEncryption;
class TZadForeignKeyDef;
class TZadFulltextResult;
class TZadIndexFile;
class TZadRelation;
class TZadBookmarkList;
class IZadEngineTable;
class TZadServices;
class TzfFileSystem;

// Relation flags: set by the session when it opens the relation. The low four
// bits are the access rights it grants (a read-only session clears them); a
// relation with none of them is read-only.
enum TRelationFlag : uint16_t {
    kRelationRightAppend = 0x0001,     // append and change records; new RecordIds
    kRelationRightModify = 0x0002,     // update records
    kRelationRightDelete = 0x0004,     // delete records
    kRelationRightStructure = 0x0008,  // lasting (not temporary) indexes; refill indexes
    kRelationRightsMask = 0x000F,
    kRelationExclusive = 0x0100,       // handed to every index file; no lock file
    kRelationSecureFlush = 0x0200,     // every flush drops the cached pages
    kRelationSharedReadOnly = 0x0400,  // shared read-only, without lock file
};

// Index limits by table level.
constexpr int16_t kLastSmallIndexLevel = 3;  // levels up to this have the small limits
constexpr int kIndexSlotsSmall = 15;         // slots 0..14 up to level 3
constexpr int kIndexSlotsLarge = 50;         // slots 0..49 above
// The slot table an implementation keeps: slots 0..50. New indexes take slots
// within the level's limit; the table has one more, which the SQL layer's
// system indexes may occupy.
constexpr int kIndexSlotTableSize = 51;
constexpr int8_t kNoIndexSlot = -1;  // 255 as a byte
constexpr int16_t kNoIndex = -1;     // HighestIndexNumber without an index

// Result of an operation whose body belongs to a part of the engine not yet
// built ("Dieses Funktionsmerkmal wird nicht unterstützt").
constexpr int16_t kNotYetSupported = -187;

// Messages the relation records.
constexpr int16_t kMsgNoRecordIdColumn = 64;  // "Tabelle enthält keine Auto-Nummer-Spalte"
constexpr int16_t kMsgTooManyIndexes = 67;    // "Die Anzahl der Index überschreitet das Maximum"
constexpr int16_t kMsgTableNotFound = 88;
constexpr int16_t kMsgNoRecordWithId = 98;
constexpr int16_t kMsgNoRightToChange = 160;
constexpr int16_t kMsgNotALinkColumn = 162;

// What GetRecordId reads without a RecordId column.
constexpr int32_t kNoRecordId = static_cast<int32_t>(0x80000000u);

// A client of a relation: a record accessor or a virtual relation. Clients
// are not counted or owned; a client removes itself before it goes.
class IRelationListener {
public:
    virtual ~IRelationListener() = default;

    virtual AnsiString GetName() = 0;
    // second: the former number of the record moved into the deleted one's
    // place, or 0.
    virtual void RecordDeleted(int32_t recNo, int32_t second) = 0;
    virtual void RecordModified(int32_t recNo, int32_t second) = 0;
    virtual void DataChanged() = 0;
    virtual void TableEmptied() = 0;
    // A client that still orders by the index (as a temporary order) sets
    // allowed to false.
    virtual void CanDropIndex(int16_t index, bool& allowed) = 0;
    // The client drops its reference to the index, or lowers its own index
    // number by one when it used a higher one.
    virtual void IndexDropped(int16_t index) = 0;
    virtual bool IsEditingRecord(int32_t recNo) = 0;
};

class TZadRelation : public TzfObject {
public:
    // The four handlers the owning session installs; tables call the foreign-
    // key check for every foreign key with the record before it is written,
    // and the actions with phase 1 before and phase 0 after a change.
    using TForeignKeyCheck =
        std::function<int16_t(TZadRelation&, const TZadForeignKeyDef&, const uint8_t* record)>;
    using TRelationHook = std::function<int16_t(TZadRelation&)>;
    using TUpdateAction = std::function<int16_t(TZadRelation&, const uint8_t* newRecord,
                                                int32_t phase, const uint8_t* oldRecord)>;
    using TDeleteAction =
        std::function<int16_t(TZadRelation&, int32_t phase, const uint8_t* record)>;

    explicit TZadRelation(TZadServices* services);
    ~TZadRelation() override;
    TZadRelation(const TZadRelation&) = delete;
    TZadRelation& operator=(const TZadRelation&) = delete;

    // ---- Virtual operations (slot order) ---------------------------------

    virtual void ClearColumnDefs();
    // The folder in which files of that index-name kind lie.
    virtual AnsiString GetPath(int32_t kind);
    virtual TZadEncryption* GetEncryption();
    virtual bool IsOpen() = 0;
    virtual bool IsReadOnly() = 0;
    // The exclusive option (flag 0x100) handed to every index file opened.
    virtual bool GetIndexFileOption() = 0;
    // Without folder, with extension.
    virtual AnsiString GetFileName() = 0;
    // Without folder and extension.
    virtual AnsiString GetTableName() = 0;
    // 1..5; relations without a data file answer 5.
    virtual int16_t GetTableLevel() = 0;
    virtual int32_t GetRecordSize() = 0;
    virtual int32_t GetRecordCount() = 0;
    virtual int32_t GetCheckCount() = 0;
    // 0-based.
    virtual TZadCheckDef* GetCheckDef(int32_t i) = 0;
    virtual int32_t GetForeignKeyCount() = 0;
    virtual TZadForeignKeyDef* GetForeignKeyDef(int32_t i) = 0;
    // Called after index n was removed; tables that are not read-only store
    // their index list and tell every client (NotifyIndexDropped).
    virtual void IndexDropped(int16_t index);
    virtual int16_t Open(int32_t mode) = 0;
    // Called after the column definitions are loaded: gathers the expression
    // kinds and the RecordId column and fills its display text.
    virtual void PrepareColumns();
    virtual int16_t InternalClose();
    virtual int16_t GetFirstIndexNumber();
    // The highest occupied index slot, -1 for none.
    virtual int16_t GetIndexCount();
    // Null for an empty slot.
    virtual TZadIndexFile* GetIndexFile(int16_t slot) = 0;
    // Takes the first free slot within the level's limit, has LoadIndexFile
    // create the index there and raises the highest index number; the slot,
    // or -67 (recorded with the name) when none is free.
    virtual int16_t OpenIndex(std::string_view name);
    // Creates the index object of the slot for that index name.
    virtual void LoadIndexFile(int16_t slot, std::string_view name) = 0;
    // Frees index n; the indexes above move down one slot and the highest
    // index number drops by one. Answers the former highest number.
    virtual int16_t CloseIndex(int16_t slot) = 0;
    // The file or stream that holds the index (key layer).
    virtual AnsiString GetIndexStorageName(std::string_view indexName);
    // Called after an index was created.
    virtual void IndexesChanged();
    // CreateIndex asks IndexFileTaken before it takes the write lock: true
    // when a file at the index's storage name keeps the index from being
    // made (here: when one is there). Under the write lock BeginIndexFile
    // comes before the file is made (0, or a failure recorded; here 0), and
    // EndIndexFile after the index was made (made) or its file removed. A
    // stored table makes the file under its creation mark, so that a killed
    // creation leaves no file in the way.
    virtual bool IndexFileTaken(int32_t kind, const AnsiString& storageName);
    virtual int16_t BeginIndexFile(int32_t kind, const AnsiString& storageName);
    virtual void EndIndexFile(bool made);
    virtual TzfFileSystem* GetFileSystem(int32_t kind);
    // reference: the memo or blob entry stored in the record.
    virtual int32_t GetBlobSize(int32_t column, int32_t reference) = 0;
    virtual int32_t GetMemoLength(int32_t column, int32_t reference) = 0;
    // maxLength -1 for all; lineBreaks: a CR becomes a blank instead of CR LF.
    virtual int16_t ReadMemo(int32_t column, int32_t reference, AnsiString& text, bool lineBreaks,
                             int32_t maxLength) = 0;
    // The first two bytes, little-endian; 0 when the blob is shorter.
    virtual int32_t GetBlobSignature(int32_t column, int32_t reference) = 0;
    virtual int16_t ReadBlob(int32_t column, int32_t reference, AnsiString& bytes) = 0;
    virtual int16_t ReadBlobAsWideString(int32_t column, int32_t reference, WideString& text) = 0;
    // Adds one row per finding to the report relation.
    virtual int16_t VerifyIndexes(TZadRelation* report) = 0;
    virtual bool IsResultSet() = 0;
    // The relation as a stored table, null for any other kind (read through
    // AsEngineTable, also on the walks of every index step).
    virtual IZadEngineTable* EngineTable() { return nullptr; }
    virtual int16_t RefreshDefinition();
    // InternalClose; on success the column definitions and the record buffer
    // are freed. A failing InternalClose leaves the relation open.
    virtual int16_t Close();
    virtual int16_t StructureChanged();
    // Removes every record under the write lock and tells the clients; the
    // former record count, or a negative error.
    virtual int32_t EmptyTable() = 0;
    virtual int16_t Flush(bool final) = 0;
    // Closes the storages of the relation's files without writing, keeping
    // the objects.
    virtual void CloseStorages() = 0;
    // With a trailing path delimiter.
    virtual AnsiString GetDatabasePath(int32_t column) = 0;
    virtual void GetColumnOrigin(int32_t column, AnsiString& tableName, AnsiString& columnName) = 0;
    // The record capacity (tables: the data file's, default 10,000,000).
    virtual int32_t GetCapacity() = 0;
    virtual AnsiString ReadColumnName(int32_t column);
    virtual int32_t FindColumn(std::string_view name) = 0;
    // All zero when there is none.
    virtual void GetDisplayFieldList(TZadKeyFieldList& list) = 0;
    // The key walks of index n; key: a key buffer of the index (int32 record
    // number, then the key). Key layer.
    virtual int16_t FirstKey(int16_t index, uint8_t* key);
    virtual int16_t NextKey(int16_t index, uint8_t* key);
    virtual int16_t LastKey(int16_t index, uint8_t* key);
    virtual int16_t PriorKey(int16_t index, uint8_t* key);
    // Physical order; -19 where there is none.
    virtual int32_t FirstRecNo() = 0;
    virtual int32_t NextRecNo(int32_t recNo) = 0;
    virtual int32_t PriorRecNo(int32_t recNo) = 0;
    virtual int32_t LastRecNo() = 0;
    // Under the write lock; -64 without a RecordId column, -160 without the
    // append right.
    virtual int16_t AssignRecordId(uint8_t* record) = 0;
    virtual void AdjustNextRecordId(int32_t value) = 0;
    virtual void ReleaseRecordId(int32_t value) = 0;
    // Under the read lock; record 0 gives an all-zero buffer and 0.
    virtual int16_t ReadRecord(int32_t recNo, uint8_t* record) = 0;
    // ReadRecord for a caller that holds a read bracket of this relation
    // around the call: a relation that brackets each read itself leaves that
    // inner bracket, which would only count, out.
    virtual int16_t ReadRecordInBracket(int32_t recNo, uint8_t* record) {
        return ReadRecord(recNo, record);
    }
    // Prepares a zero-filled buffer for a new record.
    virtual int16_t InitRecord(uint8_t* record) = 0;
    // The new record number, or a negative error. blobs: the memo and blob
    // contents to store, or null.
    virtual int32_t AppendRecord(uint8_t* record, TZadBlobDataList* blobs) = 0;
    virtual int16_t UpdateRecord(uint8_t* newRecord, uint8_t* oldRecord, int32_t recNo,
                                 TZadBlobDataList* blobs);
    // record: the record as read.
    virtual int16_t DeleteRecord(uint8_t* record, int32_t recNo) = 0;
    // Evaluates the expressions of the columns whose expression kind is in
    // the mask into the record.
    virtual int16_t RunTriggers(uint8_t* record, uint8_t kindMask) = 0;
    virtual int32_t GetNextRecordId() = 0;
    // Store the contents and put the reference into the record; the new
    // reference, or a negative error.
    virtual int32_t WriteMemo(uint8_t* record, int32_t column, std::string_view text) = 0;
    virtual int32_t WriteBlob(uint8_t* record, int32_t column, std::string_view bytes) = 0;
    virtual int32_t WriteBlobFromWideString(uint8_t* record, int32_t column,
                                            std::u16string_view text) = 0;
    // -98 (not recorded) when no record has that RecordId.
    virtual int16_t GetRecordDisplayText(int32_t recordId, WideString& text) = 0;
    // 1-based, 0 when none.
    virtual int32_t FindFulltextIndex(std::string_view name) = 0;
    virtual int16_t FullTextSearch(std::string_view indexName, std::u16string_view condition,
                                   int32_t mode, TZadFulltextResult& result) = 0;
    virtual int32_t GetSessionCount() = 0;
    virtual int32_t GetReadLockCount() = 0;
    virtual int32_t GetWriteLockCount() = 0;
    // When another session changed the table since the last look, calls
    // TableChanged; 1 after absorbing changes, else 0.
    virtual int16_t CheckForChanges() = 0;
    virtual int16_t TryBeginRead() = 0;
    virtual int16_t TryBeginWrite() = 0;
    virtual int16_t LockTable() = 0;
    virtual int16_t BeginRead() = 0;
    virtual int16_t BeginWrite() = 0;
    virtual int16_t EndRead() = 0;
    virtual int16_t EndWrite() = 0;
    virtual int16_t UnlockTable() = 0;
    // Set while a walk of one of the relation's indexes (NextKey and its
    // kin) holds a read bracket of the relation around the tree's step: the
    // index file's own read bracket inside it would only count and is left
    // out (TZadIndexCallbacks).
    bool IndexWalkHoldsRead() const { return indexWalkHoldsRead_; }
    void SetIndexWalkHoldsRead(bool held) { indexWalkHoldsRead_ = held; }
    // -105 when another client reports IsEditingRecord for it.
    virtual int16_t LockRecord(int32_t recNo, IRelationListener* requester) = 0;
    // Whether another session or client holds the record, without taking
    // it: 0 when free, -105 when held.
    virtual int16_t CheckRecordFree(int32_t recNo, IRelationListener* requester) {
        const int16_t locked = LockRecord(recNo, requester);
        if (locked >= 0) UnlockRecord(recNo);
        return locked;
    }
    virtual int16_t RenumberRecordLock(int32_t oldRecNo, int32_t newRecNo) = 0;
    virtual int16_t UnlockRecord(int32_t recNo) = 0;
    // Reloads what another session changed.
    virtual int16_t TableChanged(uint64_t changeCounter, int32_t indexListCount, int32_t state) = 0;

    // ---- Column access (1-based; callers pass valid numbers: an invalid
    // one raises rtl::EListError) ------------------------------------------

    int32_t GetColumnCount() const { return ColumnDefs.GetCount(); }
    TZadColumnDef* GetColumnDef(int32_t column) const { return ColumnDefs.GetItem(column - 1); }
    int16_t GetColumnType(int32_t column) const { return GetColumnDef(column)->Type; }
    const AnsiString& GetColumnName(int32_t column) const { return GetColumnDef(column)->Name; }
    int32_t GetColumnOffset(int32_t column) const { return GetColumnDef(column)->Offset; }
    int32_t GetColumnSize(int32_t column) const { return GetColumnDef(column)->Size; }
    bool ColumnHasNullIndicator(int32_t column) const {
        return GetColumnDef(column)->HasNullIndicator();
    }
    bool ColumnHasFlag(int32_t column, uint32_t mask) const {
        return (GetColumnDef(column)->Flags & mask) != 0;
    }
    bool IsColumnFlag0Set(int32_t column) const { return ColumnHasFlag(column, 1); }
    bool HasExpressionKind(uint8_t mask) const { return (ExpressionKinds & mask) != 0; }
    bool HasRecordIdColumn() const { return RecordIdColumn != 0; }

    // The first column whose name equals the name: exactly with the session's
    // ExactNames option, else by the collation on the names cut to 255
    // characters; 0 when none.
    int32_t ColumnNumberByName(std::string_view name);
    // Empty: 0; all digits: that number; otherwise ColumnNumberByName.
    int32_t LookupColumn(std::string_view text);
    int32_t ColumnNumber(std::string_view text) { return LookupColumn(text); }

    // ---- Clients and notifications ---------------------------------------

    void AddClient(IRelationListener* client);
    void RemoveClient(IRelationListener* client);
    // 0-based; null outside the list.
    IRelationListener* GetClient(int32_t i) const;
    int32_t GetClientCount() const { return static_cast<int32_t>(clients_.size()); }
    int32_t CountClients() const { return GetClientCount(); }

    // Each reaches every client in list order while the hold count is 0 or
    // below, and nobody while it is above.
    void NotifyRecordDeleted(int32_t recNo, int32_t second);
    void NotifyRecordModified(int32_t recNo);
    void NotifyDataChanged();
    void NotifyEmptied();
    void NotifyIndexDropped(int16_t index);
    // Without release: one more hold. With release: one hold less while the
    // count is above 0; ending the last hold tells every client DataChanged
    // once.
    void ChangeUpdateCount(bool release);

    // ---- Opening ---------------------------------------------------------

    // Open (mode); a negative result closes the relation and is returned.
    // Otherwise the table name follows from the file name, and every Link and
    // Relation target loses a ".dat" extension.
    int16_t Activate(int32_t mode);
    void SetFlags(uint16_t flags) { Flags = flags; }
    void SetRelationNumber(uint16_t number) { RelationNumber = number; }

    // ---- Locks -----------------------------------------------------------

    int16_t Lock(bool write) { return write ? BeginWrite() : BeginRead(); }
    int16_t Unlock(bool write) { return write ? EndWrite() : EndRead(); }

    // ---- Records and RecordIds ------------------------------------------

    // Copies the RecordId field out of the record: 4; without a RecordId
    // column id = 0x80000000 and -1.
    int32_t GetRecordId(const uint8_t* record, int32_t& id);
    // An id below 1 is stored as NULL; -1 without a RecordId column.
    int16_t SetRecordId(uint8_t* record, int32_t id);
    // Reads record n into the relation's buffer under the read lock and
    // answers its RecordId; -64 without a RecordId column.
    int32_t RecordIdOfRecord(int32_t recNo);

    // The handle of the relation in TRelationList; 0 without a relation
    // number.
    int32_t GetHandle();
    // Records the error in the session's services.
    void SetError(int16_t code, std::string_view argument = {});

    // Link column: the record of the link target with that RecordId; Relation
    // column: of its target table. -162 for other columns, -88 when the
    // target is not open.
    int16_t GetLinkDisplayText(int32_t column, int32_t recordId, WideString& text);
    // The relation table of a Relation column: the column name (8 characters
    // at level 1) and ".rel".
    AnsiString GetRelationTableFileName(std::string_view columnName);
    // The file name without folder, and without the extension when it is
    // ".dat" (any letter case).
    static AnsiString TableNameFromFile(std::string_view fileName);

    // The relation's working record buffer, GetRecordSize bytes once sized.
    uint8_t* GetRecordBuffer();

    // ---- Field access (relation_fields.cpp) ------------------------------
    //
    // Each works on a record buffer of GetRecordSize bytes through the
    // record-field codec, with the column's offset, size and null byte and
    // the relation's level. Getters answer whether the field holds a value
    // and give 0 or an empty value when it does not; setters write the whole
    // field and its null byte.

    // string and Char (a Char written from an empty text gets a blank).
    bool GetStringField(const uint8_t* record, int32_t column, AnsiString& value);
    void SetStringField(uint8_t* record, int32_t column, std::string_view value, bool isNull);
    bool GetSmallIntField(const uint8_t* record, int32_t column, int16_t& value);
    void SetSmallIntField(uint8_t* record, int32_t column, int16_t value, bool isNull);
    bool GetFloatField(const uint8_t* record, int32_t column, double& value);
    void SetFloatField(uint8_t* record, int32_t column, double value, bool isNull);
    // Byte, Boolean and Enum (an Enum 0 has no value).
    bool GetByteField(const uint8_t* record, int32_t column, uint8_t& value);
    void SetByteField(uint8_t* record, int32_t column, uint8_t value, bool isNull);
    // Date (packed), Memo, Blob and WideMemo references, RecordId, LongInt;
    // a Date, reference or RecordId of 0 has no value.
    bool GetIntegerField(const uint8_t* record, int32_t column, int32_t& value);
    void SetIntegerField(uint8_t* record, int32_t column, int32_t value, bool isNull);
    bool GetLinkField(const uint8_t* record, int32_t column, int32_t& value);
    void SetLinkField(uint8_t* record, int32_t column, int32_t value, bool isNull);
    // 100-ns ticks.
    bool GetTimeField(const uint8_t* record, int32_t column, int64_t& ticks);
    void SetTimeField(uint8_t* record, int32_t column, int64_t ticks, bool isNull);
    bool GetTimeStampField(const uint8_t* record, int32_t column, TZadTimeStamp& value);
    void SetTimeStampField(uint8_t* record, int32_t column, const TZadTimeStamp& value,
                           bool isNull);
    bool GetHugeIntField(const uint8_t* record, int32_t column, int64_t& value);
    void SetHugeIntField(uint8_t* record, int32_t column, int64_t value, bool isNull);
    bool GetWideStringField(const uint8_t* record, int32_t column, WideString& value);
    void SetWideStringField(uint8_t* record, int32_t column, std::u16string_view value,
                            bool isNull);
    bool GetGuidField(const uint8_t* record, int32_t column, rtl::TGuid& value);
    void SetGuidField(uint8_t* record, int32_t column, const rtl::TGuid& value, bool isNull);

    // The field without its null byte into destination (which holds the
    // column's size); false when the null byte says NULL.
    bool GetFieldData(const uint8_t* record, int32_t column, uint8_t* destination);
    // The 4-byte memo or blob reference, without null handling.
    int32_t GetBlobRef(const uint8_t* record, int32_t column);
    void SetBlobRef(uint8_t* record, int32_t column, int32_t reference);
    // Through the memo and blob operations; a reference of 0 gives 0 or an
    // empty result without calling them.
    int32_t GetBlobSizeOfField(const uint8_t* record, int32_t column);
    int32_t GetBlobSignatureOfField(const uint8_t* record, int32_t column);
    int32_t GetMemoSize(const uint8_t* record, int32_t column);
    // The memo's characters from offset (0-based) on, at most maxLength of
    // them (-1: all).
    int16_t GetMemoAsString(const uint8_t* record, int32_t column, int32_t offset,
                            int32_t maxLength, AnsiString& text);
    int16_t GetBlobAsString(const uint8_t* record, int32_t column, AnsiString& bytes);
    int16_t GetBlobAsWideString(const uint8_t* record, int32_t column, WideString& text);
    // The ordinal's value name; empty for ordinals below 1 or beyond the names.
    AnsiString GetEnumName(int32_t column, int32_t ordinal);
    // As TZadEnumColumnDef::ValueOf; 0 for a column that is no Enum.
    int32_t EnumValueOf(int32_t column, std::string_view text);

    // The field as text ("False"/"True", "dd.mm.yyyy", the column's decimals,
    // "Memo", "Blob", the Enum name, ...); empty for NULL. True when the text
    // is not empty (Char and string also when the field holds a value).
    bool GetAsString(const uint8_t* record, int32_t column, AnsiString& text);
    bool GetAsWideString(const uint8_t* record, int32_t column, WideString& text);
    // Stores a text in the field's type. An empty text is no text: numbers,
    // dates, times, HugeInt and Guid store NULL, a Boolean false as NULL,
    // Char, string and Enum an empty value with the given NULL request. A
    // text that does not convert records 55 with "<text> -> <type name>" and
    // answers -55; the field keeps its value.
    int16_t SetAsString(uint8_t* record, int32_t column, bool isNull, std::string_view text);
    int16_t SetAsWideString(uint8_t* record, int32_t column, bool isNull, std::u16string_view text);

    // ReadFieldValue with the column's place.
    int16_t GetValue(const uint8_t* record, int32_t column, TZadVariant& value);
    // Stores an engine value: -47 (recorded) for NULL in a column without
    // flag 0x20; nothing for Memo, Blob and WideMemo; a Link from a number or
    // a text (LinkIdFromText, whose failure comes back with nothing stored);
    // a Relation through SetRelationField; other types as the solver
    // converts them (an unknown Enum name -50). A value outside the field's
    // range gives -43 (recorded) and leaves the field as it was.
    int16_t SetValue(uint8_t* record, int32_t column, const TZadVariant& value);
    // Whether a value of the type may be assigned to a column of the type:
    // the session's solver decides for the column's language type; Enum,
    // Link and Relation columns also take strings.
    bool CanAssignType(int16_t columnType, uint16_t valueType);

    // Layouts of a caller's memory (GetField, PutField).
    static constexpr int32_t kLayoutNative = 0;
    static constexpr int32_t kLayoutInteger = 1;  // int32
    static constexpr int32_t kLayoutDouble = 2;
    static constexpr int32_t kLayoutText = 3;       // zero-terminated ANSI
    static constexpr int32_t kLayoutShortText = 4;  // length byte, characters
    static constexpr int32_t kLayoutWideText = 5;   // zero-terminated UTF-16
    static constexpr int32_t kLayoutHugeInt = 6;    // HugeInt only: the 8 bytes
    // Copies a field into destination in the layout; texts (and the native
    // forms of string and WideString) take at most maxLength bytes,
    // terminator included. -14 (nothing copied) for a layout the type does
    // not have; else 0.
    int16_t GetField(const uint8_t* record, int32_t column, bool& hasValue, int32_t maxLength,
                     void* destination, int32_t layout);
    // Stores the source in the layout; the null byte is written last. -14 for
    // a layout the type does not have or a number text that is not one; a
    // Link text whose record cannot be found or made gives that error with
    // nothing stored.
    int16_t PutField(uint8_t* record, int32_t column, bool isNull, const void* source,
                     int32_t layout);

    // The largest and smallest value of a field of the type and length (in
    // characters for texts), used to complete partial keys; above level 3
    // the smallest value of a column with a null byte is NULL. Types without
    // extremes leave the value as it is.
    void GetMaxValue(int16_t type, int32_t length, TZadVariant& value, bool hasNullByte);
    void GetMinValue(int16_t type, int32_t length, TZadVariant& value, bool hasNullByte);

    // Fills the description of the column from its definition; the
    // definition stays as it is.
    void DescribeColumn(int32_t column, const TZadColumnDef& def, TZadColumnDescription& out,
                        int16_t level);
    void GetColumnDescription(int32_t column, TZadColumnDescription& out);
    static AnsiString EnumValueListText(const TZadEnumColumnDef& def);

    // Copies a field of another relation's record into the column of
    // destination: the bytes where type and size agree, else the value.
    int16_t CopyFieldFrom(const uint8_t* source, const TZadColumnDef& sourceDef, int32_t column,
                          uint8_t* destination, int16_t sourceLevel);
    // The RecordId of the Link column's target record named by the text (its
    // id key), made as a new record on a miss; 0 for an empty text or a
    // target that is not open; a negative error when the target cannot be
    // searched or the new record cannot be made.
    int32_t LinkIdFromText(int32_t column, std::u16string_view text);
    // Links the relation's current record (its RecordId in the record
    // buffer) with the target records the text names, "/" between them.
    int16_t SetRelationField(int32_t column, std::u16string_view text);

    // ---- Key layer (relation_keys.cpp) ------------------------------------
    //
    // Index numbers n below are slots (0 .. kIndexSlotTableSize - 1);
    // ResolveIndexNumber turns the logical numbers callers use (-1 the
    // record-number index, -2 the id index, -3 the primary index, 1.. the
    // user indexes) into slots. A key buffer is an int32 record number and
    // the key, KeyBufferSize bytes of the index. An index is usable when its
    // slot holds an index file that is open and not marked failed; key
    // operations load it first (EnsureIndexLoaded).

    // Logical index numbers and names: above level 3 "sys_In1".."sys_In9",
    // "sys_Inr" (-1), "sys_Id" (-2), "sys_Primary" (-3); up to level 3 the
    // table name with ".in1".., ".inr", ".id", or alone (-3).
    int16_t ResolveIndexNumber(int16_t n);
    AnsiString IndexNumberToName(int16_t n);
    // Compared without letter case; -9999 for any other name.
    int16_t IndexNameToNumber(std::string_view name);
    // 0 not an index name, 1 user index, 2 temporary, 3 system, 4 other
    // reserved name.
    int32_t GetIndexNameKind(std::string_view name);
    // "tmp001".. above level 3, "<table>.$01".. up to level 3.
    AnsiString TempIndexName(int32_t n);
    // n of a temporary name; 0 when the name holds no number there.
    int32_t TempIndexNumber(std::string_view name);
    // The name of an index's file: the name above level 3, else the name with
    // ".ind" when it has no extension.
    AnsiString IndexFileName(std::string_view name);
    // The slot of the index whose file name is that (".ind" added up to
    // level 3 when it has none); -6 when none.
    int16_t IndexNumberOfFile(std::string_view fileName);
    // Index names become file names: only a name without a path delimiter,
    // drive or ".." is taken.
    static bool IsPlainIndexName(std::string_view name);

    // Whether the list describes a usable key of this relation: existing
    // columns of the entries' types (Memo, Blob, Relation and WideMemo never),
    // fixed-size types at their size, a total length above 0 and within
    // MaxKeyLength.
    bool ValidateKeyFields(const TZadKeyFieldList& list);
    static bool IsKeyableType(int type);
    // The RecordId column's display fields as a table made from them reads
    // them back: "${a}, ${b}" (its display text has the bare names, and a
    // bare "Netto-Preis" reads as a difference); empty without valid ones.
    AnsiString RecordIdDisplayFields();
    // The field list as text: "(" expression ")", or the fields joined by
    // ", ", "-" before a descending one, as names, "${name}" or "$number";
    // lengthMode 1 adds ":length" where it differs from the column's size, 2
    // everywhere. At most limit fields.
    AnsiString FormatFieldList(const TZadKeyFieldList& list, bool withNames, int32_t limit,
                               int32_t lengthMode, bool numbers);
    AnsiString FieldListToText(const TZadKeyFieldList& list, bool withNames, int32_t lengthMode,
                               bool numbers);
    // Of loaded index n; empty when it is not usable.
    AnsiString GetIndexDefinitionText(int16_t n, bool withNames, int32_t lengthMode, bool numbers);
    // The key buffer size of usable index n; 0 otherwise.
    int32_t KeyBufferSizeOf(int16_t n);

    // The key of a record for the list, into key (KeyBufferSize of the list
    // bytes); 0.
    int16_t BuildKey(const uint8_t* record, const TZadKeyFieldList& list, uint8_t* key,
                     int32_t recNo);
    // True when key a sorts before key b: field by field, a descending field
    // reversed, then by record number, where equal fields clear duplicate.
    bool CompareKeys(const uint8_t* a, const uint8_t* b, uint8_t& duplicate,
                     const TZadKeyFieldList& list);
    // The same over key buffers of keySize bytes: no field past them is read.
    bool CompareKeys(const uint8_t* a, const uint8_t* b, uint8_t& duplicate,
                     const TZadKeyFieldList& list, int32_t keySize);
    // One field of two keys: negative, 0 or positive. Above level 3 a null
    // byte 0 sorts first; up to level 3 equal values are ordered by their
    // null bytes. A text's form (length byte or 16-bit count) follows the
    // field's length in the key.
    int32_t CompareField(const uint8_t* a, const uint8_t* b, bool hasNullByte, int32_t columnSize,
                         int32_t entryLength, int type);
    bool KeyFieldsEqual(const uint8_t* a, const uint8_t* b, const TZadKeyFieldList& list);
    // KeyFieldsEqual, and b has a record number.
    bool IsKeyHit(const uint8_t* a, const uint8_t* b, const TZadKeyFieldList& list);
    // Whether the key lies outside lower..upper (either may be null) of
    // index n; false when n is not usable.
    bool KeyOutOfRange(int16_t n, const uint8_t* lower, const uint8_t* key, const uint8_t* upper);
    // A search key from text, one part per key field split at the separator;
    // an empty later part of an upper (record number 0x7FFFFFFF) or lower
    // (1) bound becomes the field type's extreme. -28 when n is not usable;
    // a part that does not convert ends it with its error.
    int16_t KeyFromText(int16_t n, std::u16string_view text, uint8_t* key, char16_t separator,
                        int32_t recNo);
    // The key of index n for those values of its fields; -6 (recorded with
    // "#n") when n is not usable.
    int16_t KeyFromValues(int16_t n, std::span<const TZadVariant> values, uint8_t* key,
                          int32_t recNo);
    // Turns a key whose first keptFields fields matter into the lower or
    // upper end of their range.
    void CompleteKeyBound(uint8_t* key, int16_t n, bool upper, int32_t keptFields);
    // Copies the key's fields back into their columns of the record.
    void KeyToRecord(int16_t n, const uint8_t* key, uint8_t* record);
    void KeyAsText(const uint8_t* record, int16_t n, WideString& text);
    // kind 2: a key of index n from the text (a lower or upper bound); any
    // other kind: the text as record number into the key. -46 when that is
    // no number.
    int16_t TextToKeyOrRecNo(int32_t kind, int16_t n, bool lower, char16_t separator, uint8_t* key,
                             std::u16string_view text);
    // Position 1..10 of a whole column among the first ten fields of index
    // n, and its offset in the key buffer; -1 when it is not one.
    int32_t ColumnPositionInKey(int32_t column, int16_t n, int32_t& offset);
    // With mode 2, reads a whole key field of usable index n: true.
    bool ReadKeyField(const uint8_t* key, int16_t n, TZadVariant& value, int32_t column,
                      int32_t mode);

    // The first usable index whose fields begin with the list's (exact: are
    // the list's); else a new temporary index when create is set and the
    // relation may have one (a result set never does); else -1.
    int16_t FindIndexByFields(const TZadKeyFieldList& list, bool exact, bool create);
    int16_t FindIndexByShortFields(const TZadShortKeyFieldList& list, bool exact, bool create);
    int16_t FindIndexForFieldList(std::u16string_view text, bool exact);
    // The record whose id key the text names: status 2 (that key), 1
    // (another key after it) or 0 (none). With a status above 0 the record
    // is read into the record buffer and its RecordId returned; -64 without
    // an id index, -19 when the text gives no key.
    int32_t FindById(std::u16string_view text, int32_t& status);
    // The record number of the record with that RecordId; 0 when there is
    // none. Through the record-number index; a relation without one is
    // searched record by record.
    int32_t RecNoOfInr(int32_t recordId);

    // Progress of an index build: (units done, units in all).
    using TIndexProgress = std::function<void(int32_t done, int32_t total)>;
    // Creates and fills an index; its slot, or a negative error (recorded):
    // -176 a name that is no plain name, -149 without the index right (not
    // for temporary names), -67 no free slot, -98 an unusable list (also an
    // expression that does not compile), -23 an index of that file name is
    // open, -22 its file exists, -30 a unique index over duplicates. A failed
    // build leaves no file.
    int16_t CreateIndex(std::string_view name, const TZadKeyFieldList& list,
                        const TIndexProgress& progress, int32_t capacity, bool unique);
    // Compiles the text (the session's coder) first: -61 for more fields
    // than MaxKeyFields, -11 for a key longer than MaxKeyLength.
    int16_t CreateIndexFromText(std::string_view name, std::u16string_view text,
                                const TIndexProgress& progress, int32_t capacity, bool unique);
    // The first of "tmp001".."tmp099" (or "<table>.$01"..) that can be made.
    int16_t CreateTempIndex(const TZadKeyFieldList& list, bool unique);
    // Closes index n, frees its slot and deletes its file.
    int16_t RemoveIndex(int16_t n);
    // 0 when index n may go; -34 (not recorded) for a system index, or
    // without the index right for one that is not temporary; -116 when a
    // client still uses it.
    int16_t CanDropIndex(int16_t n);
    // Removes the temporary indexes nobody uses and the failed system ones;
    // true when a slot was freed.
    bool DropObsoleteIndexes();
    // Loads index n when its slot holds one that is not loaded; true when it
    // is usable then.
    bool EnsureIndexLoaded(int16_t n);
    // 0 when loaded; -95 when marked failed; -28 (closed and marked failed)
    // for a key description that does not fit the relation or the index's
    // key buffer size; -176 for a name that is no plain name.
    int16_t LoadIndex(int16_t n);
    // Builds the keys of every record into index n (rebuild: empties the
    // tree; otherwise creates its file). A failure marks the index failed.
    int16_t FillIndex(int16_t n, bool rebuild, int32_t capacity, const TIndexProgress& progress);
    // Orders the bookmarks by the field-list text.
    int16_t SortBookmarks(std::u16string_view text, TZadBookmarkList& list);
    // Inserts the record number where the keys of index n keep the list in
    // order.
    int16_t InsertBookmarkSorted(int32_t recNo, TZadBookmarkList& list, int16_t n);

    // Index limits of the relation's level.
    int32_t MaxKeyFields();
    int32_t MaxKeyLength();
    int32_t MaxIndexExpressionLength();
    int32_t MaxIndexSlots();

    // ---- State -----------------------------------------------------------

    int32_t UpdateHoldCount = 0;
    TForeignKeyCheck ForeignKeyCheck;
    TRelationHook Hook;
    TUpdateAction UpdateAction;
    TDeleteAction DeleteAction;
    AnsiString TableName;
    TZadServices* Services;  // not owned
    uint16_t Flags = 0;
    TZadColumnDefs ColumnDefs;
    uint16_t RecordIdColumn = 0;
    uint8_t ExpressionKinds = 0;
    std::vector<uint8_t> RecordBuffer;
    bool Refreshing = false;
    int8_t RecordNumberIndex = kNoIndexSlot;  // "sys_Inr"
    int8_t IdIndex = kNoIndexSlot;            // "sys_Id"
    int8_t PrimaryIndex = kNoIndexSlot;       // "sys_Primary"
    int16_t HighestIndexNumber = kNoIndex;
    uint16_t RelationNumber = 0;

private:
    // The display text of the RecordId column from the display field list.
    void PrepareRecordIdDisplayText(TZadRecordIdColumnDef& column);
    // The compiled code of an expression key, made once per text.
    struct TKeyExpression {
        bool Compiled = false;
        std::string Code;
    };
    const TKeyExpression& KeyExpressionCode(const WideString& text);
    // The expression of an expression key's text, as the coder takes it.
    WideString ExpressionSource(std::u16string_view text);
    void WriteKeyExpression(const uint8_t* record, const TZadKeyFieldList& list, uint8_t* key,
                            int32_t keySize);
    int16_t FillIndexFile(int16_t n, bool rebuild, bool recreate, int32_t capacity,
                          const TIndexProgress& progress);
    std::map<WideString, TKeyExpression> keyExpressions_;
    bool indexWalkHoldsRead_ = false;
    // Set while SortBookmarks builds keys of the caller's own sort text.
    bool sortingCallersText_ = false;
    template <class F>
    void ForEachClient(F&& f);

    std::vector<IRelationListener*> clients_;
};

// The working lists of TZadKeyComparer::SortKeys. A caller that sorts
// again and again (an index fill's runs, a result set refilled on each run
// of its statement) keeps one, so that each sort reuses the memory of the
// last instead of touching fresh memory.
struct TZadKeySortScratch {
    struct TPrefixedPlace {
        uint64_t Prefix;
        size_t Place;
    };
    TZadBulkVector<TPrefixedPlace> Places;
    TZadBulkVector<TPrefixedPlace> Other;
    TZadBulkVector<uint8_t> Moved;
};

// CompareKeys of one relation over one key list and key size, the list's
// entries and the columns' null bytes read once: for the many comparisons
// of a sort. The relation's columns must not change while it is in use.
class TZadKeyComparer {
public:
    TZadKeyComparer(TZadRelation& relation, const TZadKeyFieldList& list, int32_t keySize);
    bool Before(const uint8_t* a, const uint8_t* b, uint8_t& duplicate) const;
    // Whether two keys' fields compare equal exactly when the bytes that
    // EqualityBytes gives are equal: every field a whole number, date or
    // time (no text, no float, no expression), of a length its comparison
    // reads whole.
    bool HasEqualityBytes() const { return equalityBytes_; }
    // The bytes of the key's fields that decide equality, appended to
    // bytes; false (bytes then unusable) for a key with a NULL field, whose
    // equality the bytes do not decide, or when HasEqualityBytes is false.
    bool EqualityBytes(const uint8_t* key, std::string& bytes) const;
    // A number of the key's leading field whose order agrees with Before: a
    // key with a smaller number sorts first, and keys with different numbers
    // differ in that field. Equal numbers say nothing. Whole numbers give
    // their value, texts under the engine's collation their first folded
    // characters; keys that lead with anything else (a floating-point
    // number, a text under a language driver) all get 0.
    uint64_t OrderPrefix(const uint8_t* key) const;
    // Whether OrderPrefix tells any keys apart.
    bool HasOrderPrefix() const { return prefixed_; }
    // Puts count keys of width bytes each, one after the other at keys, in
    // Before's order; keys neither of which is before the other keep their
    // order. Equal key fields clear duplicate, as in Before: among keys
    // whose fields are equal, at least two are compared with Before.
    // scratch: working lists to reuse; none, lists of its own.
    void SortKeys(uint8_t* keys, size_t count, size_t width, uint8_t& duplicate,
                  TZadKeySortScratch* scratch = nullptr) const;

private:
    struct TField {
        int32_t Offset;
        int32_t Length;
        uint8_t Type;
        bool NullByte;
        bool Descending;
    };
    static int32_t ComparedBytes(uint8_t type, int32_t length);
    uint64_t TextPrefix(const TField& f, const uint8_t* at) const;
    const TZadServices* services_;
    int16_t level_;
    std::vector<TField> fields_;
    // The bytes from the key's start (its record number) to its last
    // field's end.
    int32_t span_ = 4;
    // Per field: the bytes its comparison reads (0: the comparer has none).
    std::vector<int32_t> compared_;
    bool equalityBytes_ = false;
    bool prefixed_ = false;
    // The flags the leading text field compares under, when its order is
    // the engine's collation (textPrefix_).
    uint8_t textFlags_ = 0;
    bool textPrefix_ = false;
};

// A TZadKeyComparer over one relation and an index file's key description,
// kept for the many comparisons of an index's tree or walk and made again
// when the index takes a new description (its process-unique stamp) or the
// relation new services. The relation's columns stay as they are while its
// index files are open.
class TZadIndexComparer {
public:
    const TZadKeyComparer& For(TZadRelation& relation, const TZadIndexFile& index);

private:
    std::optional<TZadKeyComparer> comparer_;
    const TZadRelation* relation_ = nullptr;
    uint32_t stamp_ = 0;
    const TZadServices* services_ = nullptr;
};

// What an index file of a relation calls: the relation's read or write lock
// around every tree operation, its error recording, and its key order over
// the index's own key description. Each index file of a relation has one,
// made and kept by whoever keeps the index file, for as long as the index
// file uses it.
class TZadIndexCallbacks final : public IZadIndexAccess, public IZadKeyCompare {
public:
    TZadIndexCallbacks(TZadRelation& relation, const TZadIndexFile& index)
        : relation_(relation), index_(index) {}

    int16_t BeginAccess(bool write) override;
    void EndAccess(bool write) override;
    void ReportError(int16_t code, const rtl::AnsiString& text) override;
    // Tells an engine table that one of its indexes is damaged.
    void ReportDamage(const rtl::AnsiString& text) override;
    // CompareKeys with the index's description; state is the tree's
    // CompareState, which equal key fields clear.
    bool KeyLess(const uint8_t* a, const uint8_t* b, uint8_t& state) override;

private:
    TZadRelation& relation_;
    const TZadIndexFile& index_;
    TZadIndexComparer comparer_;
};

// What a result set (IsResultSet) offers beyond the relation: filling stops
// after that many rows; 0 is no limit.
class IZadRowLimit {
public:
    virtual ~IZadRowLimit() = default;
    virtual void SetRowLimit(int32_t rows) = 0;
};

}  // namespace zad
