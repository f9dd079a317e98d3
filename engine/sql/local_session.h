#pragma once
// The local session: the engine working inside the process on one database,
// a folder of table files or one single-file (compound) database.
//
// It owns the session's services, the language's coder and solver, up to 254
// open relations in numbered slots with one default accessor each
// ("Session_Default", kept in the session's evaluation context), the link
// model, and the unlock thread that gives idle tables' file locks back.
//
// Slots are 1..254 (0 and 255 never name a relation). A relation in slot n is
// known to the process-wide relation list under the handle
// (session number - 1) * 256 + n. Every path that frees a relation takes its
// handle out of that list first, so that another thread's IsValidHandle never
// reaches a relation half destroyed.
//
// Threads: the caller's thread and the session's unlock thread. The session's
// lock (re-entrant) guards filling and releasing slots and each whole pass of
// the unlock thread; CloseDatabase stops the thread before any slot closes.
//
// Results: 0 (or a slot) for success, a negated engine message code for
// failure, recorded in the services.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/language/session_list.h"
#include "engine/language/sql_services.h"
#include "engine/sql/adl_model.h"
#include "engine/sql/db_context.h"
#include "engine/sql/table_session.h"
#include "engine/storage/creation_mark.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/new_table_columns.h"

namespace zad {

class TZadAccessor;
class TZadTable;
class TZadDataFile1;

// Progress of a copy or rebuild: (records done, records in all); 1 asks to
// stop.
using TZadCopyProgress = std::function<int32_t(int32_t done, int32_t total)>;

class TZadLocalSession final : public TZadSession,
                               public IZadLocalSession,
                               public IZadTableSession {
public:
    static constexpr int32_t kMaxSlots = 254;
    // Open flags this session uses.
    static constexpr uint16_t kSystemFlags = 15;
    static constexpr uint16_t kTemporaryFlags = 0x0109;
    static constexpr uint16_t kMaintenanceFlags = 0xFBFF;
    static constexpr uint16_t kRebuildFlags = 0x010F;
    // Bits of the open options word.
    static constexpr uint32_t kOptionReadOnly = 1;
    static constexpr uint32_t kOptionExclusive = 2;
    static constexpr uint32_t kOptionSecureFlush = 4;
    static constexpr uint32_t kOptionNoLockFileReadOnly = 8;
    // The 58 bytes of a folder database's control file.
    static constexpr std::string_view kControlFileText =
        "ZezarAD database control file for directory-based database";

    TZadLocalSession();
    // Close.
    ~TZadLocalSession() override;

    // ---- Session life ------------------------------------------------------
    bool IsOpen() override;
    int16_t Open(int16_t sessionNumber) override;
    void Close() override;

    void SetLocation(std::string_view location) { Location = AnsiString(location); }
    // The options word of the handle interface (kOption*).
    void SetOpenOptions(uint32_t options);
    // 0; -37 when the location is missing or cannot be opened; -2 (the file
    // named) when a single-file database is there but damaged. Nothing of
    // the database stays open after a failure, and no exception leaves.
    int16_t OpenDatabase();
    // Stops the unlock thread, closes every slot, gives the file systems
    // back. 0, or -2 when a damaged single-file database failed to close
    // (everything is given back all the same); raises nothing.
    int16_t CloseDatabase();

    AnsiString Location;
    WideString DatabasePassword;
    bool HasSystemTables = false;
    bool Exclusive = false;
    bool ReadOnly = false;
    bool NoLockFileReadOnly = false;
    bool SecureFlush = false;
    int32_t CacheSize = 40960;  // KB

    // ---- Slots -------------------------------------------------------------
    bool IsRelationActive(uint16_t slot);
    uint16_t FirstFreeSlot();
    uint16_t HighestUsedSlot();
    int32_t CountOpenRelations();
    void GetOpenSet(TZadTableSet& set);
    TZadRelation* FindRelationObject(std::string_view name);
    // 0 while the slot holds no temporary table.
    bool IsTemporary(uint16_t slot) const;
    // A temporary relation is closed by CloseRelations(true, ...) once
    // nothing uses it.
    void SetTemporary(uint16_t slot, bool temporary);
    // CloseRelations(true, false) until a pass closes nothing more: a
    // relation that kept another in use goes first, then the other.
    void CloseUnusedTemporaries();

    // Opens a table and registers it in the system tables; slot or error.
    int16_t OpenTable(std::string_view fileName, const WideString& password, int32_t mode,
                      uint16_t flags);
    // keepOptions: the flags are used as given, without the session's options.
    // Slot or error; what the storage raises on the way (a damaged
    // container) refuses the table with -2, and nothing it opened stays.
    int16_t OpenTableFile(std::string_view fileName, const WideString& password, bool keepOptions,
                          int32_t mode, bool openLinked, uint16_t flags);
    int16_t OpenTableWithPassword(std::string_view fileName, const WideString& password,
                                  bool noReadOnlyRetry, bool openLinked, uint16_t flags);
    void OpenAllTables();
    // A relation made elsewhere (a result set) enters the first free slot,
    // is activated and gets its default accessor; the slot, -94 when there is
    // none, or the activation's error (the relation is then freed).
    int16_t AddRelation(std::unique_ptr<TZadRelation> relation);
    int16_t OpenVirtualRelation(TZadRelation& relation, std::string_view name);
    int16_t CloseRelation(uint16_t slot, bool closeLinked, bool release);
    void CloseRelations(bool onlyTemporary, bool includeSystem);
    int16_t CloseRelationSet(const TZadTableSet& set);
    int16_t ReactivateRelation(uint16_t slot, int32_t mode);
    void ResolveLinks(uint16_t first);
    // 0, or -175 while a second client, a virtual relation or a Relation
    // column uses the slot.
    int16_t CheckNotInUse(uint16_t slot);
    void ListTableNames(std::vector<AnsiString>& names);
    // The table's data file is there (or the table is being made
    // elsewhere): what a dead creator of it left is deleted here first.
    bool TableFileExists(std::string_view name);
    // Only whether the data file is there.
    bool DataFileExists(std::string_view name);
    // The data file opens for writing, or is refused only because another
    // handle holds it (in use, not without the right to write).
    bool WritableOrInUse(const AnsiString& file);
    bool IsSingleFile();
    bool IsValidRelationColumn(int32_t handle, int32_t column);
    uint8_t DefaultEncryption();
    WideString DefaultPassword();
    void PrepareChecks(TZadRelation& relation);
    // Takes the slot's accessors out of the context. A check of another
    // table may have bound a name to one of them: the SQL checks of the
    // other open relations compile again, so that none points at a freed
    // accessor.
    void RemoveFromContext(uint16_t slot);
    AnsiString ExpandTableFileName(std::string_view name);
    AnsiString MakeUniqueTableName(std::string_view name);

    // ---- Statements kept by the host ----------------------------------------
    // Free slots below this make a statement about to prepare ask the host
    // to let its kept statements go first.
    static constexpr int32_t kKeptStatementSlotReserve = 32;
    // Asks the host (the services' structure callback) to free every
    // prepared statement it keeps of this session; nothing while it is
    // already asking. Called before a structure change and when the slots
    // run short, never while a statement of the session is half prepared.
    void ReleaseKeptStatements();
    int32_t FreeSlotCount() const { return kMaxSlots - used_slots_; }

    // ---- Locks and transactions --------------------------------------------
    // Lists end at the first negative entry (at most 254 entries).
    int16_t ReadLockRelationList(const int16_t* list);
    int16_t WriteLockRelationList(const int16_t* list);
    void AddLinkedRelations(const TZadTableSet& source, TZadTableSet& out);
    void EnterLock() { lock_.lock(); }
    void LeaveLock() { lock_.unlock(); }

    // ---- Table definitions -------------------------------------------------
    int16_t CreateTable(std::string_view fileName, std::string_view driver,
                        TZadRelation* templateTable, int32_t relationTableMode,
                        const TZadNamedDefs* keys, const TZadNamedDefs* checks,
                        const TZadNamedDefs* foreignKeys, const TZadFieldSpecList& specs,
                        int32_t capacity, int16_t level, const WideString& password,
                        uint8_t encryption);
    // Rebuilds the table of the slot with the new columns (each naming the
    // old column it is filled from), keys, checks and foreign keys; the
    // table stays in its slot. 0, or the failure with the table as before.
    // The rebuilt table takes the old one's place as one change of files
    // (file_change.h): after a kill or a loss of power the table is whole
    // with its old or its new definition, and once this returned, the new.
    int16_t AlterTable(uint16_t slot, std::string_view driver, const TZadCopyProgress& progress,
                       const TZadNamedDefs* keys, const TZadNamedDefs* checks,
                       const TZadNamedDefs* foreignKeys, const TZadFieldSpecList& specs,
                       int32_t capacity, int16_t level, const WideString& password,
                       uint8_t encryption);
    int16_t CreateTempTable(std::string_view base, const TZadFieldSpecList& specs);
    int16_t CreateTableLike(uint16_t slot, std::string_view fileName, int16_t level,
                            int32_t recordIdParameter);
    // A table's files are deleted under a mark naming them all (made while
    // the table is held, TZadTable::MakeDeletionMark): whole or gone after
    // a kill or a loss of power, and gone for good once this returned. A
    // file that cannot be deleted gives -155 with its name, and the mark
    // stays for the next look to delete the rest.
    int16_t DeleteTable(std::string_view fileName, const WideString& password,
                        const std::vector<int16_t>& exceptions, int32_t relationTableMode);
    int16_t DropTable(uint16_t slot, int32_t relationTableMode, bool release,
                      const std::vector<int16_t>& exceptions);
    // TZadTable::RenameTable: whole under one of the names after a kill or
    // a loss of power, under the new one once this returned.
    int16_t RenameTable(std::string_view oldName, std::string_view newName,
                        const WideString& password);
    // The number of records appended, or a negative error; 0 when stopped.
    int32_t CopyRecords(uint16_t source, uint16_t destination, const TZadCopyProgress& progress,
                        std::u16string_view condition, const std::vector<int16_t>& mapping);
    bool IsConvertibleColumn(uint16_t oldSlot, int32_t oldColumn, uint16_t newSlot,
                             int32_t newColumn);
    static bool IsConvertibleType(int16_t oldType, int16_t newType);
    // The engine table's four integrity handlers, bound to this session.
    void InstallHooks(TZadRelation& relation);
    int16_t CheckParentRow(TZadRelation& child, const TZadForeignKeyDef& key,
                           const uint8_t* record);
    int16_t CheckDeleteIntegrity(TZadRelation& parent, bool firstPass, const uint8_t* record);
    int16_t CheckUpdateIntegrity(TZadRelation& parent, const uint8_t* newRecord, bool firstPass,
                                 const uint8_t* oldRecord);

    // ---- IZadLocalSession --------------------------------------------------
    int16_t GetSessionNumber() const override { return session_number_; }
    TZadServices* GetServices() override { return services_.get(); }
    IZadDbContext* GetDbContext() override { return context_.get(); }
    bool KeepsFailedAssignments() const override { return keeps_failed_assignments_; }
    void SetKeepsFailedAssignments(bool keep) { keeps_failed_assignments_ = keep; }
    TZadRelation* GetRelation(uint16_t relationNumber) override;
    IZadAccessor* GetAccessor(uint16_t relationNumber) override;
    int16_t FindRelation(std::string_view tableName) override;
    bool IsRelationOpen(uint16_t relationNumber) override;
    int32_t GetRelationHandle(uint16_t relationNumber) override;
    uint16_t RelNoFromHandle(int32_t handle) override;
    uint16_t GetHighestRelationNumber() override { return HighestUsedSlot(); }
    int16_t StartTransaction() override;
    int16_t EndTransaction(bool commit) override;
    // Counts the transactions started; names the running one.
    uint32_t TransactionNumber() const { return transaction_number_; }
    int16_t NewTable(uint16_t relationNumber, std::string_view name, int16_t level,
                     int32_t firstRecordId) override;
    char GetDecimalChar() override;
    bool HaltRequested() const override { return halt_; }
    void SetHaltRequested(bool halt) override { halt_ = halt; }
    void BuildColumnMapping(uint16_t source, uint16_t target, bool withRecordIds,
                            std::vector<int16_t>& mapping) override;
    uint16_t GetAdlPrimary() override;
    void SetAdlPrimary(uint16_t table) override;
    // A new plan joining along the session's link model.
    std::unique_ptr<IZadQueryExecutionPlan> CreateQueryExecutionPlan() override;
    void CollectModelRelations(const TZadTableSet& tables, TZadTableSet& collected) override;
    TZadTableSet GetOpenTables() override;
    // The dBase exchange (dbase_exchange.h): the table written with flags as
    // its column count; the file imported at level mode.
    int16_t ExportTableToDbf(std::string_view tableName, std::string_view fileName,
                             int32_t flags) override;
    int16_t ImportDbfTable(std::string_view dbaseFile, std::string_view tableFile,
                           int32_t mode) override;

    // ---- IZadTableSession --------------------------------------------------
    int16_t OpenTable(std::string_view tableName, uint16_t flags, bool tolerant) override;
    WideString GetDefaultPassword() override { return DefaultPassword(); }
    std::unique_ptr<IZadAccessor> CreateAccessor(uint16_t relationNumber,
                                                 std::string_view name) override;

    TZadDbContext& Context() { return *context_; }
    TZadAdlModel& LinkModel() { return *link_model_; }
    // The unlock thread's passes so far (for tests and benchmarks).
    uint64_t UnlockPasses() const { return unlock_passes_.load(); }

private:
    struct TSlot {
        std::unique_ptr<TZadRelation> Relation;
        bool Temporary = false;
        // The relation is a virtual relation, an engine table (noted when it
        // is stored, so that no slot walk asks every slot for its class).
        bool View = false;
        bool Table = false;
        // The key of the relation's name (NameKey) as slot_key_names_
        // holds it; the look-up by name compares only slots of its key.
        bool Keyed = false;
        uint64_t Key = 0;
    };

    TZadRelation* SlotRelation(uint16_t slot) const;
    TZadTable* SlotTable(uint16_t slot) const;
    // The key of the occupied slot's relation name, taken again when the
    // name changed (a relation names itself when it opens).
    uint64_t SlotNameKey(uint16_t slot);
    // Under the lock: stores the relation, numbers it, enters it in the
    // relation list.
    void PutRelation(uint16_t slot, std::unique_ptr<TZadRelation> relation);
    // Under the lock: the handle leaves the relation list first, then the
    // accessor, the relation and the model's links go.
    void ReleaseSlot(uint16_t slot);
    void AddDefaultAccessor(uint16_t slot);
    int16_t Fail(int16_t code, std::string_view argument = {});
    uint16_t FreeSlotClosingUnused();
    int16_t OpenLinkedTables(uint16_t slot, uint16_t flags);
    int16_t BuildCatalog(std::string_view name);
    int16_t FillCatalog(uint16_t catalog,
                        const std::function<void(TZadRelation&, TZadAccessor&)>& rowBuilder);
    void InvalidateCatalogs();
    void RegisterTable(uint16_t slot);
    bool IsRegisteredTable(std::string_view name);
    void UnregisterTable(std::string_view name);
    // newFile: the table's file name after its files moved; the row of
    // sys_UserTables then names it, so that the next OpenDatabase finds the
    // table again.
    void RenameRegisteredTable(std::string_view oldName, std::string_view newName,
                               std::string_view newFile = {});
    // 0, or the first file system's close failure as -2 (recorded); each is
    // given back either way.
    int16_t ReleaseDatabase();
    int16_t OpenSystemTables(TzfFileSystem* database);
    // Records the damage code with file named (a single file's damaged
    // journal instead, when that is what failed) and logs what was raised.
    int16_t Damaged(const std::exception& failure, std::string_view file);
    int16_t OpenTableFileUnguarded(std::string_view fileName, const WideString& password,
                                   bool keepOptions, int32_t mode, bool openLinked,
                                   uint16_t flags);
    void WriteControlFile();
    void StartUnlockThread();
    void StopUnlockThread();
    // Lets go of the levels of the tables whose delayed unlock is due;
    // answers in how many ms the next pass is wanted
    // (TZadTable::kNoDelayedUnlock: none until a table is armed).
    uint32_t UnlockPass();
    void WakeUnlockThread();
    // The unlock thread's sleep while no table is armed.
    static constexpr uint32_t kUnlockIdleMs = 1000;
    int16_t LockList(const int16_t* list, bool write);
    int16_t CreateRelationTable(std::string_view owner, std::string_view target,
                                std::string_view path, int16_t level, std::string_view driver,
                                int32_t capacity);
    int16_t AddSpecColumn(TZadDataFile1& data, const TZadFieldSpec& spec);
    static AnsiString FolderOfTable(std::string_view fileName);
    // -183 (recorded with the name) while a transaction runs: creating,
    // altering, renaming, dropping or deleting a table reaches the files at
    // once, where no rollback could take it back (and a close would roll a
    // written table's changes back). The session's temporary tables belong
    // to no transaction. 0 otherwise.
    int16_t RefuseInTransaction(std::string_view name);
    // RefuseInTransaction, then the host's kept statements go (but for the
    // session's temporary tables): the table's structure is about to change.
    int16_t BeforeStructureChange(std::string_view name);
    // Every file of an open table: data, index, full-text, companion, memo
    // and blob files.
    static std::vector<AnsiString> TableFiles(TZadTable& table);
    // The session's own folder for temporary tables, made on first use;
    // empty when it cannot be made.
    AnsiString TemporaryFolder();
    void RemoveTemporaryFolder();

    int16_t session_number_ = 0;
    std::unique_ptr<TZadServices> services_;
    std::array<TSlot, kMaxSlots + 2> slots_{};  // 1..254 used
    // The highest slot holding a relation (0: none): the loops over the
    // relations stop there instead of at kMaxSlots.
    std::atomic<uint16_t> last_slot_{0};
    uint16_t LastSlot() const { return last_slot_.load(std::memory_order_relaxed); }
    std::array<AnsiString, kMaxSlots + 2> slot_key_names_;
    std::unique_ptr<TZadDbContext> context_;
    std::unique_ptr<TZadAdlModel> link_model_;
    std::recursive_mutex lock_;
    TZadTableSet open_set_{};
    std::atomic<bool> copy_cancelled_{false};
    uint32_t transaction_number_ = 0;
    bool halt_ = false;
    bool keeps_failed_assignments_ = false;
    bool database_open_ = false;
    bool cache_raised_ = false;
    bool releasing_kept_ = false;
    int32_t used_slots_ = 0;
    AnsiString temp_folder_;
    // Set while CreateTempTable makes a table (and may delete it again).
    bool making_temporary_ = false;
    // While set, CreateTable keeps the new table's creation mark here
    // instead of ending the creation, and the next open of that file takes
    // it over (a rebuild's work table, whole only once its switch begins).
    bool keep_creation_ = false;
    std::unique_ptr<TZadCreationMark> kept_creation_;
    AnsiString kept_creation_file_;

    // The unlock thread sleeps on this between passes, so that a stop wakes
    // it at once.
    std::mutex wake_mutex_;
    std::condition_variable_any wake_;
    std::jthread unlock_thread_;
    std::atomic<uint64_t> unlock_passes_{0};
    // The unlock thread waits for an arming (no table was armed at its
    // last pass).
    std::atomic<bool> unlock_asleep_{false};
    // Slots whose delayed unlock failed on the last pass: the failure is
    // logged once, not every 5 ms, until a pass succeeds again.
    std::array<bool, kMaxSlots + 2> unlock_failing_{};
};

// The local session of that number in the process's session list; null when
// there is none or it is not local.
TZadLocalSession* GetLocalSession(int32_t sessionNumber);

// Once per process, before the first session opens a database: the core
// language and the SQL language are registered (again, after a shut-down).
void StartEngineLanguages();

}  // namespace zad
