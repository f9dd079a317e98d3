/*
 * Runs one session on a database, which is a folder or a single container file: it opens and
 * closes the database, keeps the open relations in numbered slots, and starts and ends
 * transactions. Open makes the services, the accessor context and the link model; OpenDatabase
 * then attaches the file systems and the language, opens the system tables and starts the unlock
 * thread. Each relation enters through PutRelation and leaves through ReleaseSlot, which keep the
 * slot array, the open set and the process-wide relation list in step. Methods that open return a
 * positive slot number, and failures come back as negated message codes. Closing goes in the
 * reverse direction, with the thread stopped first.
 */
#include "engine/sql/local_session.h"

#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <mutex>

#include "engine/language/column_defs.h"
#include "engine/language/core_calculations.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/error_object.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/sql/accessor.h"
#include "engine/sql/dbase_exchange.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/sql_calculation.h"
#include "engine/sql/transaction_commit.h"
#include "engine/sql/virtual_relation.h"
#include "engine/storage/collation.h"
#include "engine/storage/commit_record.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_log.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/index_file.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/os_path.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/paths.h"

namespace zad {

namespace {

// Message codes are positive here and negative as results, so a caller compares a result with
// -kMsgWrongPassword, not with the constant itself.
constexpr int16_t kMsgLocationMissing = 37;
constexpr int16_t kMsgWrongPassword = 38;
constexpr int16_t kMsgTableOpen = 35;
constexpr int16_t kMsgNoFreeSlot = 94;
constexpr int16_t kMsgNoWriteRight = 115;
constexpr int16_t kMsgLocksHeld = 170;
constexpr int16_t kMsgRelationInUse = 175;
constexpr int16_t kMsgTransactionRunning = 183;

constexpr std::string_view kSysUserTables = "sys_UserTables";
constexpr std::string_view kSysUserColumns = "sys_UserColumns";
constexpr std::string_view kSysConstraints = "sys_UserReferentialConstraints";

// A random number in 0..limit-1 from the kernel's generator.
uint32_t RandomBelow(uint32_t limit) {
    uint32_t value = 0;
    for (;;) {
        // getrandom may be interrupted or fail and then returns something other than four, so the
        // call is repeated until the whole value is filled.
        if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) break;
    }
    // A limit of 0 would divide by zero; it yields the full 32-bit value instead.
    return limit == 0 ? value : value % limit;
}

// The prefix is compared through the collation, so its letter case does not matter, and a name
// shorter than four bytes never qualifies.
bool StartsWithSys(std::string_view name) {
    return name.size() >= 4 && CollateCompare(name.substr(0, 4), "sys_") == 0;
}

AnsiString ExtensionOf(std::string_view name) {
    AnsiString dir, base, ext;
    SplitFileName(name, dir, base, ext);
    return ext;
}

AnsiString FolderOf(std::string_view name) {
    AnsiString dir, base, ext;
    SplitFileName(name, dir, base, ext);
    return dir;
}

// The key of a table name for the slots' look-up: names the collation calls
// equal have equal keys. A name of bytes the collation folds only by letter
// case (below DEL, but "^") hashes its upper-cased bytes; any other name
// keys as kAnyName and is compared whatever key is asked for.
constexpr uint64_t kAnyName = 0;

// "Kunden" and "KUNDEN" give the same key, because small letters are raised before they are
// hashed. A single byte from 127 up, or a "^", makes the whole name kAnyName, since the collation
// may call it equal to a name with other bytes. Different names may share a key, so a match only
// permits the full comparison and never replaces it.
uint64_t NameKey(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (const char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 127 || c == '^') return kAnyName;
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - ('a' - 'A'));
        hash = (hash ^ c) * 1099511628211ull;
    }
    // A real hash of 0 would read as kAnyName, so it is moved to 1.
    return hash == kAnyName ? 1 : hash;
}

}  // namespace

void StartEngineLanguages() {
    // Both registrations keep what is registered already; the lock keeps
    // sessions opening on several threads from registering at once.
    static std::mutex mutex;
    std::lock_guard<std::mutex> guard(mutex);
    StartCoreLanguage();
    RegisterSqlLanguage();
}

// Null comes back both when the number has no session and when the session is of another class.
TZadLocalSession* GetLocalSession(int32_t sessionNumber) {
    return dynamic_cast<TZadLocalSession*>(GetSession(sessionNumber));
}

// ---- Session life ------------------------------------------------------------

TZadLocalSession::TZadLocalSession() = default;

TZadLocalSession::~TZadLocalSession() {
    Close();
}

// A session counts as open only while a database file system is set: after Open alone it is still
// false, and ReleaseDatabase makes it false again.
bool TZadLocalSession::IsOpen() {
    return services_ != nullptr && services_->DatabaseFileSystem() != nullptr;
}

// Makes the parts of the session that need no database. The callbacks and the link model keep a
// pointer to this object, so it must stay at its address for as long as they live. OpenDatabase
// has to follow before a table can be opened.
int16_t TZadLocalSession::Open(int16_t sessionNumber) {
    session_number_ = sessionNumber;
    services_ = std::make_unique<TZadServices>(sessionNumber);
    services_->LocalSession = this;
    services_->OnFindRelation = [this](const WideString& name) -> int32_t {
        return FindRelation(rtl::WideToAnsi(name));
    };
    services_->OnDelayedUnlockArmed = [this] { WakeUnlockThread(); };
    services_->OnGetRelationHandle = [this](int32_t slot) -> int32_t {
        return GetRelationHandle(static_cast<uint16_t>(slot));
    };
    // Zero is not accepted as a session id, so the draw is repeated until it gives another number.
    int32_t id = 0;
    while (id == 0) id = static_cast<int32_t>(RandomBelow(2147483647u));
    services_->SessionId = id;
    services_->ConnectionName = std::to_string(id);
    services_->SetLogLevel(0);
    context_ = std::make_unique<TZadDbContext>(this, 0);
    link_model_ = std::make_unique<TZadAdlModel>(*this);
    link_model_->IsVirtualRelation = [this](TZadRelation& relation) {
        const uint16_t slot = relation.RelationNumber;
        // The flag stored in the slot saves a dynamic cast, but it is trusted only when the slot
        // holds this very object. A relation that is not in its slot, such as a view activated
        // before PutRelation, is asked for its class instead.
        if (slot >= 1 && slot <= kMaxSlots && slots_[slot].Relation.get() == &relation) {
            return slots_[slot].View;
        }
        return dynamic_cast<TZadVirtualRelation*>(&relation) != nullptr;
    };
    return 0;
}

void TZadLocalSession::Close() {
    if (services_ == nullptr) return;
    // The slots are emptied while the link model, the context and the services still exist,
    // because ReleaseSlot uses the first two and the file systems are reached through the third. A
    // second Close finds services_ null and does nothing, which lets the destructor call it
    // freely.
    CloseDatabase();
    link_model_.reset();
    context_.reset();
    if (services_->LocalSession == this) services_->LocalSession = nullptr;
    services_.reset();
}

// The options are only stored. OpenDatabase and the table opens read them later, so a change does
// not reach a table that is already open.
void TZadLocalSession::SetOpenOptions(uint32_t options) {
    ReadOnly = (options & kOptionReadOnly) != 0;
    Exclusive = (options & kOptionExclusive) != 0;
    SecureFlush = (options & kOptionSecureFlush) != 0;
    NoLockFileReadOnly = (options & kOptionNoLockFileReadOnly) != 0;
}

// Records the message with its argument and turns the code into a result: code 38 becomes -38.
// Without services the code is still returned, but nothing is recorded for the caller to read.
int16_t TZadLocalSession::Fail(int16_t code, std::string_view argument) {
    if (services_ != nullptr) services_->SetError(code, argument);
    return static_cast<int16_t>(-code);
}

void TZadLocalSession::WriteControlFile() {
    // <folder>/<own name with ".zadd" for its extension>; the engine never
    // reads it, so a failure to write it is of no consequence.
    AnsiString folder = Location;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    if (folder.empty()) folder = rtl::Utf8ToCp1252(std::filesystem::current_path().string());
    AnsiString dir, base, ext;
    SplitFileName(folder, dir, base, ext);
    // For the folder "/data/shop" the name is "/data/shop/shop.zadd".
    const AnsiString name = folder + "/" + base + ".zadd";
    // Made new, never over what lies at the name (a link there included),
    // and named only once whole and on the disk: a loss of power leaves the
    // whole file or none, which the next open makes. A file cut short
    // would stay so, as an existing one is never written again.
    TzfOSFileSystem fileSystem;
    if (fileSystem.WorkFileExists(name)) return;
    const int32_t handle = fileSystem.CreateUnnamedFile(name);
    if (handle < 0) return;
    const auto size = static_cast<int32_t>(kControlFileText.size());
    if (fileSystem.WriteAt(handle, kControlFileText.data(), 0, size) != size ||
        !fileSystem.PublishFile(handle, name, size, true, false)) {
        // At its work name on a file system without unnamed files.
        const AnsiString work = WorkFileName(name);
        // The work name is deleted only if it still leads to the file behind this handle, so a
        // file that somebody else put there stays.
        if (fileSystem.IsSameFile(handle, work)) fileSystem.DeleteHeldFile(handle, work);
    }
    fileSystem.CloseFile(handle);
}

// Takes the session from Open to a usable database and answers 0 or a negated code. The steps
// build on each other: the location is made absolute before it becomes the key of a shared file
// system, the language exists before a table is opened, and the file systems are set before the
// system tables are looked for. A failure after the file systems are taken gives back through
// ReleaseDatabase what was taken so far.
int16_t TZadLocalSession::OpenDatabase() {
    if (services_ == nullptr) return Fail(kMsgLocationMissing, Location);
    // A relative location is taken from the working folder once, here. The
    // table names are built from it and the file systems are rooted in it,
    // and each of them would join a relative one to it again
    // ("rel/db/rel/db/Kunden.dat").
    if (!Location.empty() && Location.front() != '/' && Location.front() != '\\') {
        Location = ExpandOSFileName(Location);
    }
    StartEngineLanguages();
    TZadPageManager& pages = GetPageManager();
    bool singleFile = false;
    if (!Location.empty() && IsExistingFile(Location)) {
        // A file is a single-file database. One that does not start as a
        // container (its first bytes changed, or cut short of them) is a
        // damaged database, never a folder: opening the folder instead would
        // answer its tables as missing.
        if (!TzfCompoundFileIntf::IsCompoundFile(Location)) {
            return Damaged(rtl::EInOutError("File \"" + Location +
                                            "\" is not a valid ZezarAD compound file."),
                           Location);
        }
        singleFile = true;
    } else if (!Location.empty() && !IsDirectory(Location)) {
        return Fail(kMsgLocationMissing, Location);
    }
    // For a container the folder is the one it lies in; drivers, external libraries and the
    // directory file system work there, while the tables are inside the container.
    const AnsiString folder = singleFile ? ExtractFileDir(Location) : Location;
    services_->SetDriverDirectory(folder);

    // The language of the session.
    services_->SetCoder(std::make_unique<TZadCoreCoder>(*services_));
    services_->SetSolver(std::make_unique<TZadCoreSolver>(services_.get()));
    // The error variable is bound to the solver, so the solver must be set before this.
    services_->Variables.CreatePredefined();
    AddErrorVariable(services_->Variables, *services_->Solver());

    // External file system: one per folder (the empty key for a single-file
    // database), shared by the sessions of the process.
    const AnsiString externalKey = singleFile ? AnsiString() : Location;
    // Null means that no session of the process has this root yet. The new file system is handed
    // to the page manager and then acquired like one that was there before, so that
    // ReleaseDatabase can release it the same way in both cases.
    TzfFileSystem* external = pages.AcquireFileSystem(rtl::AnsiToWide(externalKey));
    if (external == nullptr) {
        auto fileSystem = std::make_unique<TzfOSFileSystem>();
        fileSystem->SetRootDirectory(externalKey);
        pages.AddFileSystem(rtl::AnsiToWide(externalKey), std::move(fileSystem));
        external = pages.AcquireFileSystem(rtl::AnsiToWide(externalKey));
    }
    services_->SetExternalFileSystem(external);

    // For a folder the location is the same key as the external one, so this finds the file system
    // just acquired and takes it a second time; ReleaseDatabase likewise releases both. Only a
    // container can still be unknown at this point.
    TzfFileSystem* database = pages.AcquireFileSystem(rtl::AnsiToWide(Location));
    if (database == nullptr && singleFile) {
        auto compound = std::make_unique<TzfCompoundFileIntf>();
        compound->SetFileName(Location);
        compound->SetReadOnly(ReadOnly);
        compound->SetNoLocking(false);
        try {
            compound->Open();
        } catch (const EdwCompoundFileDamaged& e) {
            // There, but its bytes do not check out: damaged, not missing.
            ReleaseDatabase();
            return Damaged(e, Location);
        } catch (const std::exception&) {
            ReleaseDatabase();
            return Fail(kMsgLocationMissing, Location);
        }
        pages.AddFileSystem(rtl::AnsiToWide(Location), std::move(compound));
        database = pages.AcquireFileSystem(rtl::AnsiToWide(Location));
    }
    services_->SetDatabaseFileSystem(database);
    services_->SetSingleFile(singleFile);
    auto directory = std::make_unique<TzfOSFileSystem>();
    directory->SetRootDirectory(folder);
    services_->SetDirectoryFileSystem(std::move(directory));
    services_->ExternalCalls.SetDllDirectory(folder);
    if (!singleFile) WriteControlFile();
    // Set before the system tables are opened, since OpenTableFile refuses all work while it is
    // false.
    database_open_ = true;

    int16_t result = 0;
    try {
        // Commit records that no journal names any more go.
        if (database != nullptr && !ReadOnly) {
            // Skipped in a read-only session, because it removes files from the database.
            ReleaseCommitRecords(*database, FolderOfTable(ExpandTableFileName(kSysUserTables)));
        }
        result = OpenSystemTables(database);
    } catch (const std::exception& e) {
        // A damaged container meets the first look into it here; nothing of
        // the database stays open.
        result = Damaged(e, Location);
    }
    if (result < 0) {
        // The complement of the empty set names all slots, so whatever the system tables had
        // opened is closed before the file systems below it go.
        CloseRelationSet(TableSetComplement(TZadTableSet{}));
        ReleaseDatabase();
        return result;
    }
    pages.IncreaseCacheLimit(session_number_, CacheSize);
    // Remembers that the limit was raised, so that CloseDatabase lowers it once and does not lower
    // it for a database whose open failed earlier.
    cache_raised_ = true;
    // Started last, when no step can fail any more, so a failed open has no thread to stop.
    StartUnlockThread();
    return 0;
}

// Turns an exception from the storage into a result: the full text goes to the log, while the
// caller gets a read error naming one file. That is the damaged file inside the container when the
// exception knows it, and otherwise the name passed in.
int16_t TZadLocalSession::Damaged(const std::exception& failure, std::string_view file) {
    EngineLog("\"" + AnsiString(file) + "\": " + failure.what());
    // A single file's damaged journal is named, as a table's journal is.
    if (const auto* container = dynamic_cast<const EdwCompoundFileDamaged*>(&failure);
        container != nullptr && !container->DamagedFile().empty()) {
        return Fail(kMsgReadError, container->DamagedFile());
    }
    return Fail(kMsgReadError, file);
}

// Opens the stored catalogs if the database has both of them, then the tables they list. On a
// session with no relations yet sys_UserTables is opened first and takes slot 1; the registration
// methods later address the two catalogs simply as slots 1 and 2. A database without these files
// is no failure and answers 0 with HasSystemTables false.
int16_t TZadLocalSession::OpenSystemTables(TzfFileSystem* database) {
    int16_t result = 0;
    HasSystemTables = false;
    if (database != nullptr &&
        FileSystemFileExists(*database, ExpandTableFileName(kSysUserTables)) &&
        FileSystemFileExists(*database, ExpandTableFileName(kSysUserColumns))) {
        result = OpenTableWithPassword(kSysUserTables, DatabasePassword, false, true, kSystemFlags);
        if (result > 0) {
            // Set between the two opens, because DefaultPassword reads the password from slot 1
            // only when this is true, and the second catalog is opened with it.
            HasSystemTables = true;
            result =
                OpenTableFile(kSysUserColumns, DefaultPassword(), false, 0, true, kSystemFlags);
        }
        // A positive slot number would look odd as the answer of this method, so success is
        // brought down to 0.
        if (result > 0) result = 0;
    }
    if (HasSystemTables && result == 0) {
        IZadAccessor* tables = GetAccessor(1);
        std::vector<std::pair<AnsiString, WideString>> listed;
        // Without an accessor the walk starts at a value other than 0 and ends before its first
        // step.
        for (int16_t step = tables != nullptr ? tables->First() : -19; step == 0;
             step = tables->Next()) {
            AnsiString file;
            WideString password;
            tables->GetFieldAsString(2, file);
            tables->GetFieldAsWideString(3, password);
            listed.emplace_back(file, password);
        }
        // The rows were copied first, so the walk over the catalog is finished before the first
        // table opens. A listed table that does not open is passed over: its result is not read,
        // and the database opens without it.
        for (const auto& [file, password] : listed) {
            OpenTableFile(file, password, false, 0, true, kSystemFlags);
        }
    }
    return result;
}

// Gives back the file systems and the language objects, in any state of a half-finished open: each
// file system is checked for null first. The relations must be closed by now, as their files
// belong to these file systems. The first failure is the answer, and the later steps run
// regardless.
int16_t TZadLocalSession::ReleaseDatabase() {
    TZadPageManager& pages = GetPageManager();
    int16_t result = 0;
    // The last session of a single-file database closes the container, which
    // writes what waits; a damaged one fails there. The file system goes all
    // the same, and the failure is the answer.
    const auto release = [&](TzfFileSystem* fileSystem) {
        try {
            pages.ReleaseFileSystem(fileSystem);
        } catch (const std::exception& e) {
            if (result == 0) result = Damaged(e, Location);
        }
    };
    if (services_->DatabaseFileSystem() != nullptr) {
        release(services_->DatabaseFileSystem());
        services_->SetDatabaseFileSystem(nullptr);
    }
    if (services_->ExternalFileSystem() != nullptr) {
        release(services_->ExternalFileSystem());
        services_->SetExternalFileSystem(nullptr);
    }
    services_->SetDirectoryFileSystem(nullptr);
    services_->Variables.FreePredefined();
    services_->SetSolver(nullptr);
    services_->SetCoder(nullptr);
    database_open_ = false;
    return result;
}

int16_t TZadLocalSession::CloseDatabase() {
    // The thread goes first, as its passes call into the tables that are about to be closed.
    // Stopping it is harmless when it was never started.
    StopUnlockThread();
    if (services_ == nullptr) return 0;
    // Nothing raises out of here (the destructor closes through it): what a
    // damaged single file fails with is recorded and answered, and every
    // slot and file system is given back all the same.
    int16_t result = 0;
    // Runs one step of the closing, records what it throws and lets the next step run. Only the
    // first failure is kept as the answer.
    const auto guarded = [&](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            const int16_t failed = Damaged(e, Location);
            if (result == 0) result = failed;
        }
    };
    guarded([&] { CloseRelationSet(TableSetComplement(TZadTableSet{})); });
    // Whatever still stands (a relation whose close failed) goes now, its
    // handle first.
    for (uint16_t slot = 1; slot <= kMaxSlots; ++slot) {
        if (slots_[slot].Relation != nullptr) guarded([&] { ReleaseSlot(slot); });
    }
    if (cache_raised_) {
        GetPageManager().DecreaseCacheLimit(session_number_, CacheSize);
        cache_raised_ = false;
    }
    if (database_open_) {
        // database_open_ is cleared inside ReleaseDatabase, so closing again does not release the
        // file systems twice.
        const int16_t released = ReleaseDatabase();
        if (result == 0) result = released;
    }
    guarded([&] { RemoveTemporaryFolder(); });
    HasSystemTables = false;
    return result;
}

// ---- Unlock thread -------------------------------------------------------------

void TZadLocalSession::StartUnlockThread() {
    // Each round makes one pass over the tables and then sleeps as long as the pass allows. The
    // pass runs before wake_mutex_ is taken, so a session that wakes the thread never waits for a
    // pass to end through that mutex.
    unlock_thread_ = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            // Asleep from before the pass: a table armed during it wakes the
            // thread at once (WakeUnlockThread finds it asleep).
            unlock_asleep_.store(true);
            const uint32_t due = UnlockPass();
            std::unique_lock<std::mutex> guard(wake_mutex_);
            if (due == TZadTable::kNoDelayedUnlock) {
                // Nothing armed: no pass until a table is (once a second all
                // the same, should an arming have been missed).
                wake_.wait_for(guard, stop, std::chrono::milliseconds(kUnlockIdleMs),
                               [this] { return !unlock_asleep_.load(); });
            } else {
                // A time is already known, so the thread no longer counts as asleep and later
                // armings skip the notify. The condition is false throughout, which leaves the
                // time and a stop request as the only ends of this wait; a due time of 0 still
                // sleeps one millisecond and frees the session lock for others.
                unlock_asleep_.store(false);
                wake_.wait_for(guard, stop, std::chrono::milliseconds(std::max<uint32_t>(due, 1)),
                               [] { return false; });
            }
        }
    });
}

// Called when a table arms a delayed unlock. The exchange lets exactly one of several callers see
// true, so they do not all queue for the mutex.
void TZadLocalSession::WakeUnlockThread() {
    // Only the first arming after the thread went to sleep costs a wake.
    if (!unlock_asleep_.exchange(false)) return;
    // Holding the mutex closes the gap between the thread's look at the flag and its going to
    // sleep; a notify in that gap would be lost.
    std::lock_guard<std::mutex> guard(wake_mutex_);
    wake_.notify_all();
}

// The stop request also ends a wait in progress, since both waits are given the stop token. The
// join then waits for a running pass, and a pass needs lock_, so the caller must not hold lock_
// here.
void TZadLocalSession::StopUnlockThread() {
    if (!unlock_thread_.joinable()) return;
    unlock_thread_.request_stop();
    unlock_thread_.join();
}

// Lets each table give back the lock it no longer needs, and returns the milliseconds until the
// next one is due. With answers of 400, none and 150 the result is 150; if no table has anything
// armed it stays kNoDelayedUnlock. The session lock is held for the whole pass, so slots cannot be
// filled or released through PutRelation and ReleaseSlot meanwhile.
uint32_t TZadLocalSession::UnlockPass() {
    uint32_t due = TZadTable::kNoDelayedUnlock;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // 32-bit milliseconds that wrap, as the tables compare them.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast drops the upper bits, so the count starts again at 0 after about 49.7 days.
    const auto tick =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadTable* table = SlotTable(slot);
        if (table == nullptr) continue;
        try {
            due = std::min(due, table->DelayedUnlock(tick));
            // A success clears the mark, so a later failure of the same slot is logged again.
            unlock_failing_[slot] = false;
        } catch (const std::exception& e) {
            // A table that cannot give its lock back now tries again on the
            // next pass; the failure is told once.
            if (!unlock_failing_[slot]) {
                EngineLog("Delayed unlock of table \"" + table->GetTableName() + "\": " + e.what());
            }
            unlock_failing_[slot] = true;
            due = std::min<uint32_t>(due, kUnlockIdleMs);
        }
    }
    unlock_passes_.fetch_add(1);
    return due;
}

// ---- Slots ---------------------------------------------------------------------

void TZadLocalSession::ReleaseKeptStatements() {
    // The callback may close relations and lead back here; the flag turns such a nested call into
    // nothing.
    if (releasing_kept_ || services_ == nullptr || services_->StructureCallback == nullptr) return;
    releasing_kept_ = true;
    struct Done {
        bool& Flag;
        // Clearing the flag in a destructor covers a callback that throws, after which the next
        // call would otherwise do nothing.
        ~Done() { Flag = false; }
    } done{releasing_kept_};
    services_->StructureCallback(session_number_);
}

// Slot 0 and numbers above kMaxSlots give null, like an empty slot. Many methods here pass on
// numbers unchecked and rely on it.
TZadRelation* TZadLocalSession::SlotRelation(uint16_t slot) const {
    return slot >= 1 && slot <= kMaxSlots ? slots_[slot].Relation.get() : nullptr;
}

TZadTable* TZadLocalSession::SlotTable(uint16_t slot) const {
    TZadRelation* relation = SlotRelation(slot);
    // The static cast holds because PutRelation sets the Table flag from a dynamic cast of the
    // same object.
    return relation != nullptr && slots_[slot].Table ? static_cast<TZadTable*>(relation) : nullptr;
}

// Keeps the hash of the relation's name beside the slot and makes it again when the name has
// changed since, so a rename needs no notice here. The slot must hold a relation, as it is read
// without a check.
uint64_t TZadLocalSession::SlotNameKey(uint16_t slot) {
    TSlot& s = slots_[slot];
    const AnsiString& name = s.Relation->TableName;
    // A relation names itself when it opens, after it took its slot.
    AnsiString& keyed = slot_key_names_[slot];
    if (!s.Keyed || keyed != name) {
        keyed = name;
        s.Key = NameKey(name);
        s.Keyed = true;
    }
    return s.Key;
}

bool TZadLocalSession::IsTemporary(uint16_t slot) const {
    return SlotRelation(slot) != nullptr && slots_[slot].Temporary;
}

TZadRelation* TZadLocalSession::GetRelation(uint16_t relationNumber) {
    return SlotRelation(relationNumber);
}

IZadAccessor* TZadLocalSession::GetAccessor(uint16_t relationNumber) {
    if (context_ == nullptr || SlotRelation(relationNumber) == nullptr) return nullptr;
    return context_->GetAccessorOf(relationNumber);
}

// True for an occupied slot, even when the relation in it has been closed with its slot kept.
// IsRelationActive is the question for one that is really open.
bool TZadLocalSession::IsRelationOpen(uint16_t relationNumber) {
    return SlotRelation(relationNumber) != nullptr;
}

bool TZadLocalSession::IsRelationActive(uint16_t slot) {
    TZadRelation* relation = SlotRelation(slot);
    return relation != nullptr && relation->IsOpen();
}

// Slots are numbered from 1, which leaves 0 free to mean that all are taken.
uint16_t TZadLocalSession::FirstFreeSlot() {
    for (uint16_t slot = 1; slot <= kMaxSlots; ++slot) {
        if (slots_[slot].Relation == nullptr) return slot;
    }
    return 0;
}

uint16_t TZadLocalSession::HighestUsedSlot() {
    return LastSlot();
}

// Asks the process-wide list rather than the slots of this session, so a handle already withdrawn
// from the list no longer counts even if its slot is still filled.
int32_t TZadLocalSession::CountOpenRelations() {
    int32_t count = 0;
    for (uint16_t slot = 1; slot <= kMaxSlots; ++slot) {
        if (TRelationList::Instance().IsOpen(session_number_, slot)) ++count;
    }
    return count;
}

void TZadLocalSession::GetOpenSet(TZadTableSet& set) {
    set = open_set_;
}

TZadTableSet TZadLocalSession::GetOpenTables() {
    return open_set_;
}

int16_t TZadLocalSession::ExportTableToDbf(std::string_view tableName, std::string_view fileName,
                                           int32_t flags) {
    return DatToDbf(*this, tableName, fileName, flags);
}

int16_t TZadLocalSession::ImportDbfTable(std::string_view dbaseFile, std::string_view tableFile,
                                         int32_t mode) {
    // Out-of-range modes are pulled to the nearest end: -1 becomes 0 and 9 becomes 5.
    const auto level = static_cast<int16_t>(std::clamp<int32_t>(mode, 0, 5));
    return DbfToDat(*this, dbaseFile, tableFile, level);
}

int32_t TZadLocalSession::GetRelationHandle(uint16_t relationNumber) {
    return TRelationList::MakeHandle(session_number_, relationNumber);
}

// Only the slot number is taken from the handle; whether the handle belongs to this session is not
// looked at.
uint16_t TZadLocalSession::RelNoFromHandle(int32_t handle) {
    return static_cast<uint16_t>(TRelationList::RelationNumberOf(handle));
}

// Takes ownership of the relation and makes it known under the slot number. What the slot says
// about the relation's class is worked out here once, so later look-ups need no dynamic cast. The
// slot starts as not temporary; SetTemporary has to come afterwards. The relation may still be
// closed at this point and named only when it opens, which is why its name key is left unset.
void TZadLocalSession::PutRelation(uint16_t slot, std::unique_ptr<TZadRelation> relation) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    relation->SetRelationNumber(slot);
    TZadRelation* stored = relation.get();
    slots_[slot].View = dynamic_cast<TZadVirtualRelation*>(stored) != nullptr;
    slots_[slot].Table = dynamic_cast<TZadTable*>(stored) != nullptr;
    slots_[slot].Keyed = false;
    // Counted before the pointer moves in, and only for an empty slot, so replacing a relation
    // does not count it twice.
    if (slots_[slot].Relation == nullptr) ++used_slots_;
    slots_[slot].Relation = std::move(relation);
    slots_[slot].Temporary = false;
    if (slot > last_slot_.load(std::memory_order_relaxed)) {
        last_slot_.store(slot, std::memory_order_relaxed);
    }
    TableSetInclude(open_set_, slot);
    TRelationList::Instance().SetRelation(GetRelationHandle(slot), stored);
}

// Undoes PutRelation and destroys the relation. The handle goes first, so nobody finds the
// relation through the list while it is taken apart. An empty slot is left alone, which makes a
// second call harmless.
void TZadLocalSession::ReleaseSlot(uint16_t slot) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (SlotRelation(slot) == nullptr) return;
    TRelationList::Instance().ClearSlot(GetRelationHandle(slot));
    TableSetExclude(open_set_, slot);
    RemoveFromContext(slot);
    std::unique_ptr<TZadRelation> relation = std::move(slots_[slot].Relation);
    --used_slots_;
    slots_[slot].Temporary = false;
    slots_[slot].View = false;
    // The last used slot moves down past all empty ones: with 1, 2 and 5 in use, releasing 5 gives
    // 2. Releasing 2 instead leaves it at 5, and loops up to it must therefore expect empty slots.
    uint16_t last = last_slot_.load(std::memory_order_relaxed);
    while (last > 0 && slots_[last].Relation == nullptr) --last;
    last_slot_.store(last, std::memory_order_relaxed);
    slots_[slot].Table = false;
    slots_[slot].Keyed = false;
    // Destroyed only after the slot already reads as empty, so a look-up made during the
    // destruction does not find it.
    relation.reset();
    if (link_model_ != nullptr) link_model_->RemoveRelationLinks(slot);
}

// Gives the relation the accessor the context knows it by. The reference is taken before the move,
// which leaves the local pointer null. The result of First is not read, so an empty table is no
// failure.
void TZadLocalSession::AddDefaultAccessor(uint16_t slot) {
    auto accessor = std::make_unique<TZadAccessor>(*this, kDefaultAccessorName, slot);
    TZadAccessor& added = *accessor;
    context_->AddAccessor(std::move(accessor));
    added.First();
}

// The caller owns the accessor, and the context does not list it; GetAccessor goes on returning
// the default one.
std::unique_ptr<IZadAccessor> TZadLocalSession::CreateAccessor(uint16_t relationNumber,
                                                               std::string_view name) {
    if (SlotRelation(relationNumber) == nullptr) return nullptr;
    return std::make_unique<TZadAccessor>(*this, name, relationNumber);
}

// Looks for an open relation by table name and answers its slot, or 0. The keys rule out most
// slots without a collation compare. If the name brings a folder, the match must also be a table
// whose file lies there. A name without an extension is tried once more as a ".rel" file.
int16_t TZadLocalSession::FindRelation(std::string_view tableName) {
    const AnsiString wanted = TZadRelation::TableNameFromFile(tableName);
    const uint64_t key = NameKey(wanted);
    const AnsiString folder = FolderOf(tableName);
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadRelation* relation = SlotRelation(slot);
        if (relation == nullptr) continue;
        if (key != kAnyName) {
            const uint64_t own = SlotNameKey(slot);
            // Two different keys prove that the names differ, but only if both are real hashes; a
            // name that keys as kAnyName on either side must be compared in full.
            if (own != kAnyName && own != key) continue;
        }
        if (CollateCompare(relation->TableName, wanted) != 0) continue;
        if (!folder.empty()) {
            auto* table = dynamic_cast<TZadTable*>(relation);
            if (table == nullptr || CollateCompare(FolderOf(ExpandTableFileName(tableName)),
                                                   FolderOf(table->FileName())) != 0) {
                // A name match in another folder, or one that is no table, ends this loop; the
                // ".rel" look-up below can still succeed.
                break;
            }
        }
        return static_cast<int16_t>(slot);
    }
    if (ExtensionOf(tableName).empty()) {
        const AnsiString withRel = AnsiString(tableName) + ".rel";
        const AnsiString relName = TZadRelation::TableNameFromFile(withRel);
        for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
            TZadRelation* relation = SlotRelation(slot);
            if (relation != nullptr && CollateCompare(relation->GetFileName(), relName) == 0) {
                return static_cast<int16_t>(slot);
            }
        }
    }
    return 0;
}

TZadRelation* TZadLocalSession::FindRelationObject(std::string_view name) {
    const int16_t slot = FindRelation(name);
    return slot > 0 ? SlotRelation(static_cast<uint16_t>(slot)) : nullptr;
}

// Makes the full file name all other methods use. "Kunden" becomes "/data/Kunden.dat" under the
// location "/data" and "/Kunden.dat" inside a container, whose names start at its own root. A name
// that already has an extension keeps it.
AnsiString TZadLocalSession::ExpandTableFileName(std::string_view name) {
    AnsiString result;
    if (services_ != nullptr && services_->IsSingleFile != 0) {
        result = ExpandRelativePath("/", name);
    } else if (!Location.empty()) {
        result = ExpandRelativePath(Location, name);
    } else {
        result = ExpandFileNameShort(name);
    }
    if (ExtensionOf(result).empty()) result += ".dat";
    return result;
}

// The name is unique among the open relations only; files on the disk are not looked at. A taken
// name gets random digits appended until one is free.
AnsiString TZadLocalSession::MakeUniqueTableName(std::string_view name) {
    if (FindRelation(name) == 0) return AnsiString(name);
    for (;;) {
        AnsiString candidate = AnsiString(name) + std::to_string(RandomBelow(2147483647u));
        if (FindRelation(candidate) == 0) return candidate;
    }
}

// Looks just for the file, so a table that was left half made also counts; TableFileExists asks
// the table itself as well.
bool TZadLocalSession::DataFileExists(std::string_view name) {
    const AnsiString file = ExpandTableFileName(name);
    TzfFileSystem* fileSystem = services_->FileSystemFor(ExtractFileDir(file));
    return fileSystem != nullptr && FileSystemFileExists(*fileSystem, file);
}

// Tells a file that may not be written from one that is merely held by somebody else. It tries to
// open the file for writing and lets go at once. A sharing violation counts as writable, as the
// other holder will give the file back; OpenTableFileUnguarded then does not fall back to reading
// only.
bool TZadLocalSession::WritableOrInUse(const AnsiString& file) {
    TzfFileSystem* fileSystem = services_->FileSystemFor(ExtractFileDir(file));
    if (fileSystem == nullptr) return false;
    const int32_t handle = fileSystem->OpenFile(file, kOpenReadWrite | kShareDenyNone);
    if (handle >= 0) {
        fileSystem->CloseFile(handle);
        return true;
    }
    return fileSystem->GetLastErrorCode() == kWinErrorSharingViolation;
}

bool TZadLocalSession::TableFileExists(std::string_view name) {
    // A "?" or "*" in the table's own name would be a wildcard to the
    // folder lookup and find another table: no table is named so.
    if (!IsStorableName(TZadRelation::TableNameFromFile(name))) return false;
    // A table a dead creator left half made is no table: it goes here.
    TZadTable table(services_.get());
    table.SetFileName(ExpandTableFileName(name));
    return table.ExistsWhole();
}

bool TZadLocalSession::IsSingleFile() {
    // The cast of a null pointer gives null, so a session without a database answers false.
    return services_ != nullptr &&
           dynamic_cast<TzfCompoundFileIntf*>(services_->DatabaseFileSystem()) != nullptr;
}

bool TZadLocalSession::IsValidRelationColumn(int32_t handle, int32_t column) {
    return IsColumnOfRelation(handle, column);
}

// New tables follow the encryption of the catalog in slot 1 when the database has one; otherwise
// the kind is 1.
uint8_t TZadLocalSession::DefaultEncryption() {
    if (HasSystemTables) {
        if (TZadTable* table = SlotTable(1); table != nullptr && table->DataFile() != nullptr) {
            return table->DataFile()->EncryptionKind();
        }
    }
    return 1;
}

// The password for a table opened without one. Before the database is open it is the one the
// caller set. Afterwards it is the password of the catalog in slot 1, so the listed tables can
// share it, or empty if there are no system tables.
WideString TZadLocalSession::DefaultPassword() {
    if (!database_open_) return DatabasePassword;
    if (HasSystemTables) {
        if (TZadTable* table = SlotTable(1); table != nullptr && table->DataFile() != nullptr) {
            return table->DataFile()->Password();
        }
    }
    return {};
}

// Compiles the relation's check conditions against its slot number, so the relation must already
// have its slot. Conditions that bind to accessors also need the default accessor, which the open
// adds beforehand. Only engine errors are caught here; others travel on to the caller.
void TZadLocalSession::PrepareChecks(TZadRelation& relation) {
    for (int32_t i = 0; i < relation.GetCheckCount(); ++i) {
        TZadCheckDef* check = relation.GetCheckDef(i);
        if (check == nullptr || check->Condition == nullptr) continue;
        try {
            check->Condition->PrepareForRelation(relation.RelationNumber);
        } catch (const EZadEngine& e) {
            // The table stays usable: such a check raises when a write runs
            // it, and a check that raises refuses the write
            // (CheckConstraints), so nothing it guards is written unchecked.
            EngineLog("Check \"" + check->Name + "\" of table \"" + relation.GetTableName() +
                      "\" does not compile: " + e.what());
        }
    }
}

// Takes the relation's accessors out of the context and compiles the SQL checks of the other open
// relations again. Those checks may be bound to an accessor that has just gone and would otherwise
// keep using it.
void TZadLocalSession::RemoveFromContext(uint16_t slot) {
    if (context_ == nullptr) return;
    context_->RemoveRelation(slot);
    // Only SQL checks bind names to accessors of the context.
    const auto hasSqlCheck = [](TZadRelation& relation) {
        for (int32_t i = 0; i < relation.GetCheckCount(); ++i) {
            const TZadCheckDef* check = relation.GetCheckDef(i);
            if (check != nullptr && check->Condition != nullptr &&
                check->Condition->IsSqlLanguage()) {
                return true;
            }
        }
        return false;
    };
    for (uint16_t other = 1; other <= LastSlot(); ++other) {
        TZadRelation* relation = SlotRelation(other);
        if (other == slot || relation == nullptr || !relation->IsOpen() || !hasSqlCheck(*relation)) {
            continue;
        }
        PrepareChecks(*relation);
    }
}

// With system tables the names come from the first column of slot 1, in the order of its rows.
// Without them the folder or container is searched for ".dat" and ".rel" files, and the names are
// sorted, as a directory gives them in no fixed order.
void TZadLocalSession::ListTableNames(std::vector<AnsiString>& names) {
    names.clear();
    if (HasSystemTables) {
        if (auto accessor = CreateAccessor(1, "ListTables_Temp")) {
            for (int16_t step = accessor->First(); step == 0; step = accessor->Next()) {
                AnsiString name;
                accessor->GetFieldAsString(1, name);
                names.push_back(name);
            }
        }
        return;
    }
    TzfFileSystem* fileSystem = services_ != nullptr ? services_->DatabaseFileSystem() : nullptr;
    if (fileSystem == nullptr) return;
    const AnsiString pattern =
        services_->IsSingleFile != 0 ? AnsiString("*.*") : ExpandRelativePath(Location, "*.*");
    TzfFindFileRec rec;
    for (bool found = fileSystem->FindFirst(pattern, 0, rec); found;
         found = fileSystem->FindNext(rec)) {
        const AnsiString ext = ExtensionOf(rec.Name);
        if (CollateCompare(ext, ".dat") == 0 || CollateCompare(ext, ".rel") == 0) {
            names.push_back(ExtractNameOnly(rec.Name));
        }
    }
    // The search is ended even when it found nothing.
    fileSystem->FindClose(rec);
    std::sort(names.begin(), names.end());
}

// ---- Opening tables ----------------------------------------------------------------

uint16_t TZadLocalSession::FreeSlotClosingUnused() {
    // Relations are closed only when all slots are taken. In that case each one that is not in use
    // and has no "sys_" name may go, temporary or not, so a caller must not count on an idle
    // relation staying open. The answer is still 0 if nothing could be closed.
    uint16_t slot = FirstFreeSlot();
    if (slot == 0) {
        CloseRelations(false, false);
        slot = FirstFreeSlot();
    }
    return slot;
}

int16_t TZadLocalSession::OpenTableFile(std::string_view fileName, const WideString& password,
                                        bool keepOptions, int32_t mode, bool openLinked,
                                        uint16_t flags) {
    if (services_ == nullptr || !database_open_) return Fail(kMsgLocationMissing, fileName);
    // The set is copied by value, so it still shows the state before the open when the handler
    // compares the two.
    const TZadTableSet snapshot = open_set_;
    try {
        return OpenTableFileUnguarded(fileName, password, keepOptions, mode, openLinked, flags);
    } catch (const std::exception& e) {
        // The table's own steps report its damage; what the container or
        // the file system raises around them (a damaged single file) ends
        // here. The slots this open took go again.
        const int16_t result = Damaged(e, ExpandTableFileName(fileName));
        for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
            if (TableSetContains(open_set_, slot) && !TableSetContains(snapshot, slot)) {
                try {
                    ReleaseSlot(slot);
                } catch (const std::exception& again) {
                    EngineLog(std::string("Releasing a table refused as damaged: ") + again.what());
                }
            }
        }
        return result;
    }
}

// Finds a slot, refuses a name that is open already, makes the table and puts it into the slot,
// then activates it and opens the tables it links to. The table sits in its slot before it is
// activated, so each failure from there on has to give the slot back. Exceptions are left to
// OpenTableFile, which must be the one to call this.
int16_t TZadLocalSession::OpenTableFileUnguarded(std::string_view fileName,
                                                 const WideString& password, bool keepOptions,
                                                 int32_t mode, bool openLinked, uint16_t flags) {
    const TZadTableSet snapshot = open_set_;
    const uint16_t slot = FreeSlotClosingUnused();
    if (slot == 0) return Fail(kMsgNoFreeSlot);
    const AnsiString tableName = TZadRelation::TableNameFromFile(fileName);
    // The folder is cut off but the extension kept, so a table of the same name from another
    // folder also counts as open.
    if (FindRelation(TZadRelation::TableNameFromFile(ExtractNameOnly(fileName) +
                                                     ExtensionOf(fileName))) > 0) {
        return Fail(kMsgTableOpen, tableName);
    }
    // The open looks at the table's creation mark; without a data file
    // only what a dead creator may have left goes.
    if (!DataFileExists(fileName) && !TableFileExists(fileName)) {
        // Only the built-in catalogs can be answered without a file, and only when the database
        // does not store its own. sys_UserColumns is then built in memory, while a missing
        // "Kunden" is reported.
        if (!StartsWithSys(tableName) || HasSystemTables)
            return Fail(kMsgLocationMissing, tableName);
        return BuildCatalog(tableName);
    }
    auto created = std::make_unique<TZadTable>(services_.get());
    TZadTable* table = created.get();
    InstallHooks(*table);
    PutRelation(slot, std::move(created));
    if (!keepOptions) {
        // A read-only session strips the rights whatever the caller asked for. With keepOptions
        // the flags stay exactly as passed, and none of the session's options is applied.
        if (ReadOnly) flags &= static_cast<uint16_t>(~kRelationRightsMask);
        if (Exclusive) flags |= kRelationExclusive;
        // The shared read-only flag makes sense only without any rights, so it is set for that
        // case and cleared in the others, even if the caller passed it.
        if (NoLockFileReadOnly && (flags & kRelationRightsMask) == 0) {
            flags |= kRelationSharedReadOnly;
        } else {
            flags &= static_cast<uint16_t>(~kRelationSharedReadOnly);
        }
    }
    table->SetFlags(flags);
    table->SetFileName(ExpandTableFileName(fileName));
    // A creation this session keeps open (a rebuild's work table) is the
    // table's own from now on.
    if (kept_creation_ != nullptr && table->FileName() == kept_creation_file_) {
        // The mark is moved, so just one open can adopt it.
        table->AdoptCreationMark(std::move(kept_creation_));
    }
    table->SetPassword(password.empty() ? DefaultPassword() : password);
    // The unlock thread lets go of the table's lock level once it is idle.
    table->SetUnlockThread(true);
    int16_t result = table->Activate(mode);
    // Without the rights only where the files cannot be written at all: a
    // table another workstation holds is refused as it is, and opens with
    // every right once it is free (opened read-only, it would stay so in
    // the session, and every later write would be refused).
    if (result == -kMsgNoWriteRight && (flags & kRelationRightsMask) != 0 &&
        !WritableOrInUse(table->FileName())) {
        table->SetFlags(static_cast<uint16_t>(flags & ~kRelationRightsMask));
        result = table->Activate(mode);
    }
    if (result < 0) {
        // This destroys the table as well, so the pointer must not be used after it.
        ReleaseSlot(slot);
        return result;
    }
    if (openLinked) {
        // The linked tables get the flags the table really ended up with, so a table that fell
        // back to reading only brings its links in the same way.
        const int16_t linked = OpenLinkedTables(slot, table->Flags);
        // Only mode 0 insists on the linked tables; in the other modes the table stays open
        // although one of its links did not open.
        if (linked < 0 && mode == 0) {
            CloseRelationSet(TableSetComplement(snapshot));
            return linked;
        }
    }
    AddDefaultAccessor(slot);
    // The accessor comes before the checks, since SQL checks bind names to accessors of the
    // context. The links are resolved for all relations, as the new table may be the target an
    // earlier one was waiting for.
    ResolveLinks(1);
    PrepareChecks(*table);
    return static_cast<int16_t>(slot);
}

// Opens the relation table behind each relation column, in the folder of the table itself. One
// that is open already is left as it is. These opens do not follow links in turn, which keeps two
// tables that refer to each other from opening one another without end. The first failure stops
// the walk.
int16_t TZadLocalSession::OpenLinkedTables(uint16_t slot, uint16_t flags) {
    TZadTable* table = SlotTable(slot);
    if (table == nullptr) return 0;
    const AnsiString folder = table->GetFolder();
    for (int32_t column = 1; column <= table->GetColumnCount(); ++column) {
        if (table->GetColumnType(column) != kColumnRelation) continue;
        const AnsiString relName = table->GetRelationTableFileName(table->GetColumnName(column));
        // A stored name reaches the file system only as a plain name.
        if (!TZadRelation::IsPlainIndexName(relName)) {
            return Fail(173, table->GetColumnName(column));
        }
        if (FindRelation(relName) > 0) continue;
        const int16_t opened = OpenTableFile(folder + relName, {}, false, 0, false, flags);
        if (opened < 0) return opened;
    }
    return 0;
}

int16_t TZadLocalSession::OpenTable(std::string_view fileName, const WideString& password,
                                    int32_t mode, uint16_t flags) {
    const int16_t slot = OpenTableFile(fileName, password, false, mode, true, flags);
    // Only an open that succeeded reaches the catalogs; whether the registration works does not
    // change the answer.
    if (slot > 0) RegisterTable(static_cast<uint16_t>(slot));
    return slot;
}

// Opens with the caller's flags as they are, without applying the session's options, and does not
// register the table in the catalogs.
int16_t TZadLocalSession::OpenTable(std::string_view tableName, uint16_t flags, bool tolerant) {
    return OpenTableFile(tableName, {}, true, tolerant ? TZadTable::kOpenTolerant : 0, true, flags);
}

void TZadLocalSession::OpenAllTables() {
    std::vector<AnsiString> names;
    ListTableNames(names);
    for (const AnsiString& name : names) {
        if (FindRelation(name) > 0) continue;
        // The result is not read, so a table that fails to open does not keep the remaining ones
        // from opening.
        OpenTableFile(name, {}, false, 0, true, kSystemFlags);
    }
}

// Opens a table and asks for its password as long as the one tried is wrong. An open relation of
// that name is returned as it is, without testing the password. The loop has no limit of its own:
// it ends when the callback answers other than 0, when the table opens, or when another error
// comes up.
int16_t TZadLocalSession::OpenTableWithPassword(std::string_view fileName,
                                                const WideString& password, bool noReadOnlyRetry,
                                                bool openLinked, uint16_t flags) {
    const int16_t open = FindRelation(fileName);
    if (open > 0) return open;
    if (SecureFlush) flags |= kRelationSecureFlush;
    int16_t result = OpenTableFile(fileName, password, false, 0, openLinked, flags);
    // A file reported as missing is tried once more without any rights, unless the caller rules
    // that out.
    if (result == -kMsgLocationMissing && !noReadOnlyRetry) {
        flags &= static_cast<uint16_t>(~kRelationRightsMask);
        result = OpenTableFile(fileName, password, false, 0, openLinked, flags);
    }
    while (result == -kMsgWrongPassword && services_->PasswordCallback != nullptr) {
        // 255 characters U+5858 (every byte 0x58) and a final zero.
        std::array<char16_t, kPasswordBufferChars> buffer;
        buffer.fill(u'\x5858');
        buffer.back() = 0;
        const WideString name = rtl::AnsiToWide(fileName);
        if (services_->PasswordCallback(session_number_, name.c_str(), buffer.data()) != 0) break;
        // The password reaches up to the first zero. If the callback overwrites the final zero and
        // sets none, the search stops at the end of the buffer.
        const WideString given(buffer.data(),
                               std::find(buffer.begin(), buffer.end(), u'\0') - buffer.begin());
        result = OpenTableFile(fileName, given, false, 0, openLinked, flags);
    }
    return result;
}

// Takes over a relation made elsewhere, open or not, and gives it a slot. If none is free, unused
// temporary relations are closed first and other unused ones only when that did not help. On
// failure the relation is destroyed, so the caller must not keep a pointer to it. The lock is
// recursive because PutRelation and ReleaseSlot take it again.
int16_t TZadLocalSession::AddRelation(std::unique_ptr<TZadRelation> relation) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    uint16_t slot = FirstFreeSlot();
    if (slot == 0) {
        CloseRelations(true, false);
        slot = FirstFreeSlot();
    }
    if (slot == 0) {
        CloseRelations(false, false);
        slot = FirstFreeSlot();
    }
    if (slot == 0) return Fail(kMsgNoFreeSlot);
    TZadRelation* stored = relation.get();
    PutRelation(slot, std::move(relation));
    // A relation that arrives open is not activated a second time.
    if (!stored->IsOpen()) {
        const int16_t result = stored->Activate(0);
        if (result < 0) {
            ReleaseSlot(slot);
            return result;
        }
    }
    ResolveLinks(1);
    AddDefaultAccessor(slot);
    return static_cast<int16_t>(slot);
}

// Puts a view on an open relation into a slot of its own. Unlike AddRelation it closes nothing to
// make room. The view is activated before it gets the slot, so a failure destroys it without
// anything to undo. The relation below must outlive it, and CheckNotInUse reports that relation as
// in use while the view stands.
int16_t TZadLocalSession::OpenVirtualRelation(TZadRelation& relation, std::string_view name) {
    const uint16_t slot = FirstFreeSlot();
    if (slot == 0) return Fail(kMsgNoFreeSlot);
    auto created = std::make_unique<TZadVirtualRelation>(services_.get(), relation, name);
    InstallHooks(*created);
    TZadRelation* stored = created.get();
    const int16_t result = stored->Activate(0);
    if (result < 0) return result;
    PutRelation(slot, std::move(created));
    AddDefaultAccessor(slot);
    ResolveLinks(1);
    return static_cast<int16_t>(slot);
}

// ---- Closing -----------------------------------------------------------------------

int16_t TZadLocalSession::CheckNotInUse(uint16_t slot) {
    // Answers 0 when the relation may be closed and a negated code when something still needs it:
    // a client of its own, a view on it, or a link column of another relation. It records no
    // error, so the callers can use it as a plain question.
    TZadRelation* relation = SlotRelation(slot);
    if (relation == nullptr) return 0;
    // The default accessor is itself a client and must not block the close. With it a count of 1
    // is free and 2 is in use; without it already 1 is in use.
    int32_t allowed = GetAccessor(slot) != nullptr ? 1 : 0;
    if (relation->GetClientCount() > allowed) return -kMsgRelationInUse;
    for (uint16_t other = 1; other <= LastSlot(); ++other) {
        TZadRelation* candidate = SlotRelation(other);
        // A relation linked to itself does not hold itself open.
        if (candidate == nullptr || other == slot) continue;
        if (slots_[other].View &&
            static_cast<TZadVirtualRelation*>(candidate)->Inner().RelationNumber == slot) {
            return -kMsgRelationInUse;
        }
        for (int32_t column = 1; column <= candidate->GetColumnCount(); ++column) {
            if (candidate->GetColumnType(column) != kColumnRelation) continue;
            auto* link = dynamic_cast<TZadAdlColumnDef*>(candidate->GetColumnDef(column));
            if (link != nullptr && link->LinkedRelation == slot) return -kMsgRelationInUse;
        }
    }
    return 0;
}

// Closes one relation and, with closeLinked, the relations it links to as far as nobody else uses
// them. With release the slot becomes free and the object is destroyed; without it the closed
// relation keeps its slot and number, and ReactivateRelation can open it again. An empty slot
// answers 0. Links are resolved afterwards, so that no column goes on naming a slot that is now
// empty.
int16_t TZadLocalSession::CloseRelation(uint16_t slot, bool closeLinked, bool release) {
    TZadRelation* relation = SlotRelation(slot);
    if (relation == nullptr) return 0;
    if (CheckNotInUse(slot) != 0) {
        CloseRelations(true, false);
        if (CheckNotInUse(slot) != 0) return Fail(kMsgRelationInUse, relation->GetTableName());
    }
    if (IsTemporary(slot) && dynamic_cast<TZadTable*>(relation) != nullptr) {
        return DropTable(slot, 0, release, {});
    }
    // Linked slots are noted before the close frees the column definitions.
    std::vector<uint16_t> linked;
    if (closeLinked) {
        for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
            if (relation->GetColumnType(column) != kColumnRelation) continue;
            auto* link = dynamic_cast<TZadAdlColumnDef*>(relation->GetColumnDef(column));
            if (link != nullptr && link->LinkedRelation != 0)
                linked.push_back(link->LinkedRelation);
        }
    }
    // A close that fails in the storage (a damaged single file) is the
    // answer; a released slot goes all the same.
    int16_t result = 0;
    const auto close = [&] {
        try {
            relation->Close();
        } catch (const std::exception& e) {
            result = Damaged(e, relation->GetFileName());
        }
    };
    if (release) {
        // The handle leaves the relation list before the relation closes.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        TRelationList::Instance().ClearSlot(GetRelationHandle(slot));
        if (context_ != nullptr) context_->RemoveRelation(slot);
        close();
        // Runs even if the close failed, because the failure was caught and kept in result.
        ReleaseSlot(slot);
    } else {
        close();
    }
    for (uint16_t other : linked) {
        // Asked only now, after the relation itself is gone: before that its own link column would
        // have counted as a use of the linked one.
        if (SlotRelation(other) != nullptr && CheckNotInUse(other) == 0) {
            CloseRelation(other, closeLinked, true);
        }
    }
    ResolveLinks(1);
    return result;
}

void TZadLocalSession::CloseRelations(bool onlyTemporary, bool includeSystem) {
    // LastSlot is read anew in each round, since closing can lower it, and closing one relation
    // may also empty later slots through its links.
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadRelation* relation = SlotRelation(slot);
        if (relation == nullptr) continue;
        if (onlyTemporary && !slots_[slot].Temporary) continue;
        if (!includeSystem && StartsWithSys(relation->GetTableName())) continue;
        if (CheckNotInUse(slot) == 0) CloseRelation(slot, true, true);
    }
}

// PutRelation resets the mark, so it has to be set after the relation has its slot. An empty slot
// is ignored.
void TZadLocalSession::SetTemporary(uint16_t slot, bool temporary) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (slot >= 1 && slot <= kMaxSlots && slots_[slot].Relation != nullptr) {
        slots_[slot].Temporary = temporary;
    }
}

// One pass may not be enough. If a temporary view in slot 3 stands on a temporary table in slot 2,
// the first pass finds slot 2 in use and closes only slot 3; the second pass then closes slot 2. A
// pass that frees nothing ends the loop.
void TZadLocalSession::CloseUnusedTemporaries() {
    // Slots held, open or not: a closed result set still keeps its aliases.
    for (int32_t pass = 0; pass < kMaxSlots; ++pass) {
        const int32_t before = used_slots_;
        CloseRelations(true, false);
        if (used_slots_ == before) break;
    }
}

// Closes the given slots in as many passes as their dependencies need, since a relation refused in
// one pass may be free once its user has closed. Whatever is still in use when a pass brings no
// progress stays open, and the answer is 0 all the same, so a caller who must know has to look at
// the slots.
int16_t TZadLocalSession::CloseRelationSet(const TZadTableSet& set) {
    TZadTableSet remaining = set;
    for (int32_t pass = 0; pass < kMaxSlots && !TableSetIsEmpty(remaining); ++pass) {
        bool progress = false;
        for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
            if (!TableSetContains(remaining, slot)) continue;
            if (SlotRelation(slot) == nullptr) {
                // Only a slot seen empty leaves the set, so one that was refused is tried again in
                // the next pass.
                TableSetExclude(remaining, slot);
                progress = true;
                continue;
            }
            CloseRelation(slot, false, true);
            if (SlotRelation(slot) == nullptr) progress = true;
        }
        if (!progress) break;
    }
    // The model drops the links of closed relations first and is then built again from what
    // remains.
    if (link_model_ != nullptr) link_model_->PurgeClosedLinks();
    if (link_model_ != nullptr) link_model_->Rebuild();
    return 0;
}

// Opens a closed relation again in its slot, and with it the linked relations that are closed too.
// The recursion comes to an end because a relation is open before its own links are followed, and
// open ones are passed over.
int16_t TZadLocalSession::ReactivateRelation(uint16_t slot, int32_t mode) {
    const TZadTableSet snapshot = open_set_;
    TZadRelation* relation = SlotRelation(slot);
    if (relation == nullptr) return 0;
    int16_t result = relation->Activate(mode);
    if (result >= 0) {
        for (int32_t column = 1; column <= relation->GetColumnCount() && result >= 0; ++column) {
            if (relation->GetColumnType(column) != kColumnRelation) continue;
            auto* link = dynamic_cast<TZadAdlColumnDef*>(relation->GetColumnDef(column));
            if (link != nullptr && link->LinkedRelation != 0 && link->LinkedRelation != slot &&
                SlotRelation(link->LinkedRelation) != nullptr &&
                !SlotRelation(link->LinkedRelation)->IsOpen()) {
                result = ReactivateRelation(link->LinkedRelation, mode);
            }
        }
    }
    if (result < 0) {
        CloseRelationSet(TableSetComplement(snapshot));
    } else {
        ResolveLinks(1);
    }
    return result;
}

namespace {

// The first usable index of the relation whose first key field is the
// column and which is no expression index (or is a relation-table index);
// 255 when none.
uint8_t LinkIndexOf(TZadRelation& relation, int32_t column) {
    // The count itself is a valid number here: with a count of 3 the indexes 0, 1, 2 and 3 are
    // tried. One that cannot be loaded is passed over, so its file is never asked for.
    for (int16_t slot = 0; slot <= relation.GetIndexCount() && slot < kIndexSlotTableSize; ++slot) {
        if (!relation.EnsureIndexLoaded(slot)) continue;
        const TZadIndexFile* file = relation.GetIndexFile(slot);
        if (file->KeyFieldNumber(1) == column && !file->IsExpressionIndex()) {
            return static_cast<uint8_t>(slot);
        }
    }
    return TZadAdlColumnDef::kNoIndexSlot;
}

}  // namespace

// Works out again which slots the link columns of the open relations point to. Slot numbers are
// used anew after a close, so the opening and closing methods call this whenever the slots change.
// A LinkedRelation or TargetRelation of 0 means that the relation is not open at present.
// Relations below the given slot keep what they have.
void TZadLocalSession::ResolveLinks(uint16_t first) {
    const auto slotOf = [this](std::string_view name) -> uint16_t {
        if (name.empty()) return 0;
        const int16_t n = FindRelation(TZadRelation::TableNameFromFile(name));
        return n > 0 ? static_cast<uint16_t>(n) : 0;
    };
    for (uint16_t n = std::max<uint16_t>(first, 1); n <= LastSlot(); ++n) {
        TZadRelation* relation = slots_[n].Relation.get();
        if (relation == nullptr || !relation->IsOpen()) continue;
        for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
            // Only these two kinds are resolved: the type tells them without
            // asking every column for its class.
            const int16_t type = relation->GetColumnType(column);
            if (type != kColumnLink && type != kColumnRelation) continue;
            auto* link = dynamic_cast<TZadAdlColumnDef*>(relation->GetColumnDef(column));
            if (link == nullptr) continue;
            if (link->Type == kColumnLink) {
                // A link without a target table refers to its own table, so it gets the number of
                // the slot being looked at.
                link->LinkedRelation = link->TargetTable.empty() ? n : slotOf(link->TargetTable);
                link->TargetRelation = 0;
                link->IndexSlot = LinkIndexOf(*relation, column);
            } else if (link->Type == kColumnRelation) {
                // A relation column leads to two tables: the relation table in between goes to
                // LinkedRelation, the table at its far end to TargetRelation. The index belongs to
                // the table in between, whereas a plain link uses one of its own table.
                link->LinkedRelation = slotOf(relation->GetRelationTableFileName(link->Name));
                link->TargetRelation = link->TargetTable.empty() ? 0 : slotOf(link->TargetTable);
                TZadRelation* table = SlotRelation(link->LinkedRelation);
                const int16_t index =
                    table != nullptr && table->IsOpen() ? table->ResolveIndexNumber(1) : kNoIndex;
                // When the relation table is missing, index is kNoIndex and the test on the left
                // keeps the null pointer from being used.
                link->IndexSlot = index >= 0 && table->EnsureIndexLoaded(index)
                                      ? static_cast<uint8_t>(index)
                                      : TZadAdlColumnDef::kNoIndexSlot;
            }
        }
    }
}

// ---- Catalogs and registration ---------------------------------------------------

void TZadLocalSession::InvalidateCatalogs() {
    // Catalogs built by BuildCatalog are snapshots in temporary tables and grow stale when a table
    // comes, goes or changes its name. Closing them makes the next open build them again.
    for (std::string_view name : {kSysConstraints, kSysUserColumns, kSysUserTables}) {
        // With stored system tables the other two names are real tables, which are kept up to date
        // row by row and must stay open.
        if (HasSystemTables && name != kSysConstraints) continue;
        const int16_t slot = FindRelation(name);
        if (slot > 0 && IsTemporary(static_cast<uint16_t>(slot))) {
            CloseRelation(static_cast<uint16_t>(slot), true, true);
        }
    }
}

// Reads slot 1 row by row, so it is right only when HasSystemTables is true; otherwise any table
// could lie in that slot. RegisterTable checks this first.
bool TZadLocalSession::IsRegisteredTable(std::string_view name) {
    auto accessor = CreateAccessor(1, "Register_Temp");
    if (accessor == nullptr) return false;
    for (int16_t step = accessor->First(); step == 0; step = accessor->Next()) {
        AnsiString listed;
        accessor->GetFieldAsString(1, listed);
        if (CollateCompare(listed, name) == 0) return true;
    }
    return false;
}

// Adds an open table to the stored catalogs: one row in slot 1 and one row for each column in slot
// 2. The built catalogs are dropped even when the database stores none. The two catalogs do not
// list themselves, and a table that is listed already is not added twice.
void TZadLocalSession::RegisterTable(uint16_t slot) {
    InvalidateCatalogs();
    auto* table = SlotTable(slot);
    if (!HasSystemTables || table == nullptr) return;
    const AnsiString name = table->GetTableName();
    if (name == kSysUserTables || name == kSysUserColumns || IsRegisteredTable(name)) return;
    // Rows go in through accessors; a refused post leaves the table open
    // and unregistered.
    if (auto tables = CreateAccessor(1, "Register_Temp")) {
        if (tables->NewRecord() == 0) {
            tables->SetFieldAsString(1, name, 0);
            tables->SetFieldAsString(2, table->FileName(), 0);
            // The table's password as it was given: the rows have always
            // held it so.
            tables->SetFieldAsWideString(
                3, table->DataFile() != nullptr ? table->DataFile()->Password() : WideString(), 0);
            if (tables->PostRecord() != 0) tables->Cancel();
        }
    }
    if (auto columns = CreateAccessor(2, "Register_Temp")) {
        for (int32_t c = 1; c <= table->GetColumnCount(); ++c) {
            // The first refused row ends the list of columns, while those already posted stay.
            if (columns->NewRecord() != 0) break;
            columns->SetFieldAsString(1, name, 0);
            columns->SetFieldAsString(2, table->GetColumnName(c), 0);
            columns->SetFieldAsString(3, std::to_string(table->GetColumnType(c)), 0);
            if (columns->PostRecord() != 0) {
                columns->Cancel();
                break;
            }
        }
    }
}

// Removes the table's single row from slot 1 and the rows of all its columns from slot 2.
void TZadLocalSession::UnregisterTable(std::string_view name) {
    InvalidateCatalogs();
    if (!HasSystemTables) return;
    for (uint16_t slot : {uint16_t{1}, uint16_t{2}}) {
        auto accessor = CreateAccessor(slot, "Register_Temp");
        if (accessor == nullptr) continue;
        int32_t guard = 0;
        int16_t step = accessor->First();
        // The step counter puts a bound on the walk, which does not advance by Next after a
        // deletion.
        while (step == 0 && guard++ < 10000000) {
            AnsiString listed;
            accessor->GetFieldAsString(1, listed);
            if (listed == name) {
                if (accessor->DeleteRecord() != 0) break;
                if (slot == 1) break;
                // After a deletion the current record is looked at again without calling Next,
                // which would pass over the record that took the deleted one's place.
                step = accessor->HasCurrentRecord() ? 0 : -19;
                continue;
            }
            step = accessor->Next();
        }
    }
}

// Writes the new name into the table's row in slot 1 and into each of its column rows in slot 2.
// The file name exists only in slot 1 and is replaced only if a new one is given. A refused change
// ends the work on that catalog but not on the other.
void TZadLocalSession::RenameRegisteredTable(std::string_view oldName, std::string_view newName,
                                             std::string_view newFile) {
    InvalidateCatalogs();
    if (!HasSystemTables) return;
    for (uint16_t slot : {uint16_t{1}, uint16_t{2}}) {
        auto accessor = CreateAccessor(slot, "Register_Temp");
        if (accessor == nullptr) continue;
        for (int16_t step = accessor->First(); step == 0; step = accessor->Next()) {
            AnsiString listed;
            accessor->GetFieldAsString(1, listed);
            if (CollateCompare(listed, oldName) != 0) continue;
            if (accessor->ModifyRecord() != 0) break;
            accessor->SetFieldAsString(1, newName, 0);
            if (slot == 1 && !newFile.empty()) accessor->SetFieldAsString(2, newFile, 0);
            if (accessor->PostRecord() != 0) {
                accessor->Cancel();
                break;
            }
            if (slot == 1) break;
        }
    }
}

// Empties the catalog and calls the row builder once for each listed table, apart from those named
// "sys_". A table that is not open is opened for the call without links or rights and closed again
// afterwards, so the set of open tables is the same at the end. One that cannot be opened has no
// rows in the catalog.
int16_t TZadLocalSession::FillCatalog(
    uint16_t catalog, const std::function<void(TZadRelation&, TZadAccessor&)>& rowBuilder) {
    TZadRelation* relation = SlotRelation(catalog);
    if (relation == nullptr) return 0;
    relation->EmptyTable();
    TZadAccessor accessor(*this, relation->GetTableName() + "_Temp", catalog);
    std::vector<AnsiString> names;
    ListTableNames(names);
    for (const AnsiString& name : names) {
        if (StartsWithSys(name)) continue;
        int16_t slot = FindRelation(name);
        bool opened = false;
        if (slot <= 0) {
            slot = OpenTableFile(name, {}, true, 1, false, 0);
            if (slot <= 0) continue;
            opened = true;
        }
        if (TZadRelation* table = SlotRelation(static_cast<uint16_t>(slot))) {
            rowBuilder(*table, accessor);
        }
        if (opened) CloseRelation(static_cast<uint16_t>(slot), false, true);
    }
    return 0;
}

// Makes one of the three catalogs as a temporary table, fills it and answers its slot. The name
// decides the columns, and any other name is reported as missing. OpenTableFileUnguarded comes
// here for a "sys_" name that has no file.
int16_t TZadLocalSession::BuildCatalog(std::string_view name) {
    TZadFieldSpecList specs;
    const auto column = [&specs](std::string_view columnName, int16_t type, int32_t parameter,
                                 std::u16string_view text = {}) {
        TZadFieldSpec spec;
        spec.Name = AnsiString(columnName);
        spec.Type = type;
        spec.Parameter = parameter;
        spec.Text = WideString(text);
        specs.push_back(spec);
    };
    int kind = 0;
    if (CollateCompare(name, kSysUserTables) == 0) {
        kind = 1;
        column("Name", kColumnWideString, 44);
        column("RecordId", kColumnRecordId, 1, u"Name");
    } else if (CollateCompare(name, kSysUserColumns) == 0) {
        kind = 2;
        column("Table", kColumnWideString, 44);
        column("Name", kColumnWideString, 40);
        column("DataType", kColumnSmallInt, 0);
        column("Param", kColumnLongInt, 0);
        column("SelectOrLink", kColumnWideString, 128);
        column("RangeOrFormula", kColumnWideString, 128);
        column("Default", kColumnWideString, 128);
    } else if (CollateCompare(name, kSysConstraints) == 0) {
        kind = 3;
        column("TableName", kColumnWideString, 40);
        column("ConstraintName", kColumnWideString, 40);
        column("ReferencedTableName", kColumnWideString, 40);
        column("ColumnNames", kColumnWideString, 255);
        column("ReferencedColumnNames", kColumnWideString, 255);
        column("UpdateRule", kColumnEnum, 0, u"NoAction,Cascade");
        column("DeleteRule", kColumnEnum, 0, u"NoAction,Cascade");
    } else {
        return Fail(kMsgLocationMissing, name);
    }
    if (kind == 3) {
        // The tables opened here stay open after the catalog is built, and FillCatalog then finds
        // them in their slots instead of opening and closing each.
        InvalidateCatalogs();
        OpenAllTables();
    }
    const int16_t slot = CreateTempTable(name, specs);
    if (slot <= 0) return slot;
    const auto catalog = static_cast<uint16_t>(slot);
    // Posts one row, with values assigned to the columns by position from 1. A NULL is not written
    // but still counts as a position: {a, NULL, b} fills columns 1 and 3.
    const auto post = [](TZadAccessor& rows, std::initializer_list<TZadVariant> values) {
        if (rows.NewRecord() != 0) return false;
        int32_t column = 1;
        for (const TZadVariant& value : values) {
            if (!value.IsNull()) rows.SetFieldValue(column, value);
            ++column;
        }
        if (rows.PostRecord() == 0) return true;
        rows.Cancel();
        return false;
    };
    const auto text = [](std::string_view value) {
        TZadVariant variant;
        variant.SetString(rtl::AnsiToWide(value));
        return variant;
    };
    if (kind == 1) {
        // One row per table; the RecordId column numbers them.
        TZadAccessor rows(*this, AnsiString(kSysUserTables) + "_Temp", catalog);
        std::vector<AnsiString> names;
        ListTableNames(names);
        for (const AnsiString& table : names) {
            if (!post(rows, {text(table)})) break;
        }
    } else if (kind == 2) {
        // Only the table name, the column name and the type are given values; the four columns
        // after them stay as NewRecord leaves them.
        FillCatalog(catalog, [&](TZadRelation& table, TZadAccessor& rows) {
            for (int32_t c = 1; c <= table.GetColumnCount(); ++c) {
                TZadVariant type;
                type.SetInteger(table.GetColumnType(c));
                if (!post(rows, {text(table.GetTableName()), text(table.GetColumnName(c)), type})) {
                    break;
                }
            }
        });
    } else {
        // Rule 0 is "NoAction" (ordinal 1), rule 3 "Cascade" (ordinal 2);
        // the other rules are listed without a value.
        const auto rule = [](uint8_t code) {
            TZadVariant value;
            if (code == kForeignKeyNoAction) value.SetInteger(1);
            if (code == kForeignKeyCascade) value.SetInteger(2);
            return value;
        };
        FillCatalog(catalog, [&](TZadRelation& table, TZadAccessor& rows) {
            for (int32_t i = 0; i < table.GetForeignKeyCount(); ++i) {
                const TZadForeignKeyDef* key = table.GetForeignKeyDef(i);
                if (key == nullptr) continue;
                TZadVariant columns;
                columns.SetString(key->GetColumnsW());
                TZadVariant parentColumns;
                parentColumns.SetString(key->GetParentColumnsW());
                // The result is not read, so one refused key does not stop the others, unlike in
                // the two catalogs above.
                post(rows,
                     {text(table.GetTableName()), text(key->Name), text(key->ParentTable), columns,
                      parentColumns, rule(key->UpdateAction), rule(key->DeleteAction)});
            }
        });
    }
    return slot;
}

// ---- Locks and transactions -------------------------------------------------------

int16_t TZadLocalSession::LockList(const int16_t* list, bool write) {
    // Locks the listed relations in order, all or none. A negative number ends the list, and zeros
    // and empty slots are skipped. For {3, 0, 5, -1} slots 3 and 5 are locked; if 5 refuses, 3 is
    // let go again and the refusal is the answer.
    if (list == nullptr) return 0;
    for (int32_t i = 0; i < kMaxSlots && list[i] >= 0; ++i) {
        if (list[i] == 0) continue;
        TZadRelation* relation = SlotRelation(static_cast<uint16_t>(list[i]));
        if (relation == nullptr) continue;
        const int16_t result = write ? relation->BeginWrite() : relation->BeginRead();
        if (result >= 0) continue;
        // The locks go back in reverse order, starting before the one that failed, which holds
        // nothing.
        for (int32_t back = i - 1; back >= 0; --back) {
            if (list[back] == 0) continue;
            if (TZadRelation* taken = SlotRelation(static_cast<uint16_t>(list[back]))) {
                if (write) {
                    taken->EndWrite();
                } else {
                    taken->EndRead();
                }
            }
        }
        return result;
    }
    return 0;
}

int16_t TZadLocalSession::ReadLockRelationList(const int16_t* list) {
    return LockList(list, false);
}

int16_t TZadLocalSession::WriteLockRelationList(const int16_t* list) {
    return LockList(list, true);
}

void TZadLocalSession::AddLinkedRelations(const TZadTableSet& source, TZadTableSet& out) {
    CollectModelRelations(source, out);
}

void TZadLocalSession::CollectModelRelations(const TZadTableSet& tables, TZadTableSet& collected) {
    // The namespace is needed because the member of the same name hides the free function.
    zad::CollectModelRelations(*this, *link_model_, tables, collected);
}

uint16_t TZadLocalSession::GetAdlPrimary() {
    return link_model_ != nullptr ? link_model_->GetPrimary() : 0;
}

void TZadLocalSession::SetAdlPrimary(uint16_t table) {
    if (link_model_ != nullptr) link_model_->SetPrimary(table);
}

std::unique_ptr<IZadQueryExecutionPlan> TZadLocalSession::CreateQueryExecutionPlan() {
    return std::make_unique<TZadQueryExecutionPlan>(this, link_model_.get());
}

char TZadLocalSession::GetDecimalChar() {
    return services_ != nullptr ? services_->DecimalSeparator : ',';
}

// Transactions do not nest: a second start is refused and leaves the running one untouched. The
// session must have been opened, since the services are used without a check.
int16_t TZadLocalSession::StartTransaction() {
    if (services_->GetTransactionState() != kTransactionNone) return Fail(kMsgTransactionRunning);
    services_->SetTransactionState(kTransactionRunning);
    ++transaction_number_;
    return 0;
}

// Ends the transaction by writing or undoing its changes and then releases the locks it held.
// Three walks over the slots follow one another: the check for open brackets, the end of the undo
// logs, and the release of the write locks. The locks go last, so nobody else can write a table
// while its log is still being ended. Without a transaction the answer is 0 for commit and
// rollback alike.
int16_t TZadLocalSession::EndTransaction(bool commit) {
    if (services_->GetTransactionState() == kTransactionNone) return 0;
    // The transaction hold keeps one write lock on each table written; a
    // read lock or a second write lock is a bracket still open.
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadRelation* relation = SlotRelation(slot);
        if (relation == nullptr) continue;
        if (relation->GetReadLockCount() > 0 || relation->GetWriteLockCount() > 1) {
            // The state has not changed yet, so a refused call leaves the transaction running, and
            // it can be ended once the bracket is closed.
            return Fail(kMsgLocksHeld, relation->GetTableName());
        }
    }
    services_->SetTransactionState(kTransactionNone);
    int16_t first = 0;
    std::vector<TZadTable*> written;
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadTable* table = SlotTable(slot);
        if (table != nullptr && table->HasUndoLog()) written.push_back(table);
    }
    if (commit) {
        // The tables of a folder reach the files in one step, or none of
        // them does (rolled back, the answer is the failure). Over several
        // folders, folder by folder: a failure is told here, and the folders
        // not yet committed are rolled back below.
        for (const std::vector<TZadTable*>& group : TZadTransactionCommit::ByFolder(written)) {
            // With folders A, B and C and a failure at B, the changes in A are already written,
            // and C is not tried any more.
            AnsiString failed;
            if (TZadTransactionCommit::Run(group, failed) < 0) {
                first = Fail(kMsgWriteError, failed);
                break;
            }
        }
    }
    // Every table's log still held is ended, also after another table's
    // failed: a table left with its log would keep its changes out of the
    // files for good. The closing EndWrite below writes a committed table
    // (one whose files were not open to commit above) in one journaled
    // flush.
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadTable* table = SlotTable(slot);
        if (table == nullptr) continue;
        const int16_t result =
            commit && first == 0 ? table->CommitUndoLog() : table->RollbackUndoLog();
        if (result < 0 && first == 0) first = result;
    }
    // Every table still holding its write lock is released. The first
    // failure is the answer.
    for (uint16_t slot = 1; slot <= LastSlot(); ++slot) {
        TZadRelation* relation = SlotRelation(slot);
        if (relation == nullptr || relation->GetWriteLockCount() <= 0) continue;
        const int16_t result = relation->EndWrite();
        if (result < 0 && first == 0) first = result;
    }
    return first;
}

}  // namespace zad
