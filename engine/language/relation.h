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
//   38    Close                                           InternalClose, then columns and buffer
//   freed 39    StructureChanged                                0 40    EmptyTable abstract 41
//   Flush                                           abstract 42    CloseStorages DiscardBuffers
//   abstract 43    GetDatabasePath                                 abstract 44    GetColumnOrigin
//   abstract 45    GetCapacity            GetRecordCountLimit      abstract 46    ReadColumnName
//   the definition's name 47    FindColumn                                      abstract 48
//   GetDisplayFieldList    GetIdIndexFields         abstract 49    FirstKey key layer 50    NextKey
//   key layer 51    LastKey                                         key layer 52    PriorKey key
//   layer 53    FirstRecNo                                      abstract 54    NextRecNo abstract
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
//
// Listener operations (IRelationListener) have other names elsewhere too:
// TableEmptied (Emptied), CanDropIndex (QueryIndexUse), IsEditingRecord
// (IsRecordInEditing).
//
// The key layer (the relation's index half, relation_keys.cpp) supplies the
// base bodies of slots 26 and 49..52 and the key-field checks of
// PrepareColumns; until it does they answer kNotYetSupported, an empty
// storage name, or "not a valid key-field list".

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/language/column_defs.h"
#include "engine/storage/blob_data.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/key_field_list.h"
#include "engine/storage/object_list.h"
#include "engine/storage/zad_variant.h"

namespace zad {

class TZadCheckDef;
class TZadEncryption;
class TZadForeignKeyDef;
class TZadFulltextResult;
class TZadIndexFile;
class TZadRelation;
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
    // -105 when another client reports IsEditingRecord for it.
    virtual int16_t LockRecord(int32_t recNo, IRelationListener* requester) = 0;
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

    // ---- Field access on record buffers (relation_fields.cpp) ------------

    // Whether a value of that language type can be stored in a column of
    // that type: the session solver's CanConvert to the column's language
    // type, strict as the solver is; Enum, Link and Relation columns also
    // take strings.
    bool CanAssignType(int16_t columnType, uint16_t valueType);
    // The field's value; NULL when the field holds none. 0.
    int16_t GetValue(const uint8_t* record, int32_t column, TZadVariant& value);
    // Stores the value, converted to the column's type by the session's
    // solver: 0, -47 (recorded, with the column name) for NULL into a column
    // that takes none, -50 for an unknown Enum name, the conversion's error,
    // or -43 for a value outside the field's range (nothing written).
    int16_t SetValue(uint8_t* record, int32_t column, const TZadVariant& value);

    // ---- Key layer (bodies with the relation's keys and indexes) ---------

    // Whether the list describes a usable key of this relation.
    bool ValidateKeyFields(const TZadKeyFieldList& list);
    // The field list as text (see the key layer for the forms).
    AnsiString FormatFieldList(const TZadKeyFieldList& list, bool withNames, int32_t limit,
                               int32_t lengthMode, bool numbers);

    // The record number of the record with that RecordId; 0 for an id
    // below 1, without a RecordId column, or when no record has it.
    int32_t RecNoOfInr(int32_t recordId);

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
    template <class F>
    void ForEachClient(F&& f);

    std::vector<IRelationListener*> clients_;
};

// What a result set (IsResultSet) offers beyond the relation: filling stops
// after that many rows; 0 is no limit.
class IZadRowLimit {
public:
    virtual ~IZadRowLimit() = default;
    virtual void SetRowLimit(int32_t rows) = 0;
};

}  // namespace zad
