/*
 * Connects to a database through one engine session, opens its tables together with the tables
 * they link to, and runs transactions over them. Constructor and destructor keep a process-wide
 * list of the objects, and the engine's callbacks, which carry a session number rather than an
 * object, walk that list under its lock to find whom to tell. A session_ above 0 means connected:
 * DoConnect sets it, DoDisconnect or a failed open puts it back to 0, and most other operations
 * test it first. Statements kept for reuse have to be released before tables close, before a
 * rollback and before the session ends.
 */
#include "engine/access/zad_database.h"

#include <algorithm>
#include <set>
#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/handle_calls.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/access/zad_dataset.h"
#include "engine/access/zad_errors.h"
#include "engine/language/relation.h"
#include "engine/storage/zf_memory.h"
#include "platform/db/db_error.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"

namespace dac {
namespace {

using namespace rtl::literals;

constexpr std::string_view kDuplicateName = "Doppelter Datenbank-Name: \"%s\"";
constexpr std::string_view kNameWhileOpen =
    "Der Datenbankname kann nicht geändert werden solange die Datenbank geöffnet ist"_ansi;
constexpr std::string_view kLocationWhileOpen = "Cannot change location while database is open";
constexpr std::string_view kPrivateDirWhileOpen =
    "Cannot change private directory while database is open";
constexpr std::string_view kSingleDatabase =
    "Cannot enable AutoSessionName property with more than one session on a form or data-module";
constexpr std::string_view kDatabaseClosed =
    "Aktion kann auf geschlossener Datenbank nicht ausgeführt werden"_ansi;

// Lengths the session takes; longer texts are cut before they reach it.
constexpr size_t kPrivateDirMax = 127;
constexpr size_t kUserNameMax = 40;
// Characters of a password handed to the engine.
constexpr size_t kPasswordMax = 80;
// Open flags.
constexpr int16_t kOpenReadOnly = 1;
// The open flags are single bits joined with OR: read-only together with secure gives 1 | 4 = 5.
constexpr int16_t kOpenExclusive = 2;
constexpr int16_t kOpenSecure = 4;
constexpr int16_t kOpenNoLockFile = 8;
constexpr uint16_t kOpenModeBase = 0xF8F0;
constexpr uint16_t kOpenModeExclusive = 0x100;
constexpr uint16_t kOpenModeSecure = 0x200;
// Column types whose columns name another table.
constexpr int16_t kColumnLink = 10;
constexpr int16_t kColumnRelation = 12;
// Byte offsets in the record ZadGetColumnInfo fills. The linked table's name is read with at most
// 255 characters from 300, so it ends before the type word at 556.
constexpr size_t kColumnTypeDetailOffset = 300;
constexpr size_t kColumnTypeOffset = 556;
// Linked tables opened below one table at the most.
constexpr int kMaxLinkDepth = 64;

// A function-local static exists from its first use, so a database created during static
// initialisation finds the list ready. Callers hold DatabaseListLock().
std::vector<TZadDatabase*>& DatabaseList() {
    static std::vector<TZadDatabase*> list;
    return list;
}

// The folder part of a table name ("Daten\Kunden" gives "Daten\").
AnsiString FolderOf(const AnsiString& tableName) {
    // Both separators count, and the last one stays in the result so that a table name can be
    // appended directly. A name without a folder gives an empty text, and linked tables are then
    // opened by their bare name.
    const size_t slash = tableName.find_last_of("\\/");
    return slash == AnsiString::npos ? AnsiString() : tableName.substr(0, slash + 1);
}

}  // namespace

// Recursive because the callbacks below call event handlers and datasets while holding it, and
// code reached from there may walk the list again on the same thread.
std::recursive_mutex& DatabaseListLock() {
    static std::recursive_mutex lock;
    return lock;
}

int DatabaseCount() {
    std::lock_guard guard(DatabaseListLock());
    return static_cast<int>(DatabaseList().size());
}

// An index out of range, a negative one included, throws std::out_of_range. Indexes shift when a
// database is destroyed, so a caller that pairs this with DatabaseCount or FindDatabase holds
// DatabaseListLock() across both calls.
TZadDatabase* DatabaseAt(int index) {
    std::lock_guard guard(DatabaseListLock());
    return DatabaseList().at(static_cast<size_t>(index));
}

int FindDatabase(const AnsiString& name, const TZadDatabase* excluded) {
    std::lock_guard guard(DatabaseListLock());
    const auto& list = DatabaseList();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != excluded && rtl::AnsiSameText(list[i]->DatabaseName(), name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ---- Creating and freeing --------------------------------------------------------

TZadDatabase::TZadDatabase(db::TComponent* owner) : TCustomConnection(owner) {
    std::lock_guard guard(DatabaseListLock());
    DatabaseList().push_back(this);
}

TZadDatabase::~TZadDatabase() {
    Destroying();
    // A database frees itself only when no dataset is left; one freed by its
    // owner closes its datasets first.
    disconnecting_ = true;
    // The disconnect belongs in this body: in the base destructor, virtual calls no longer reach
    // this class's DoDisconnect. The list entry goes afterwards, so callbacks that arrive during
    // the close still find the database by its session.
    if (session_ > 0) SetConnected(false);
    std::lock_guard guard(DatabaseListLock());
    auto& list = DatabaseList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The name is handed out again here because sibling datasets may not have existed yet when
// AutoDatabaseName was read from the form.
void TZadDatabase::Loaded() {
    TCustomConnection::Loaded();
    if (autoDatabaseName_) SetDataSetsDatabaseName();
}

// The component name serves as the database name until one is set. It is stored directly, without
// the connected check or the automatic suffix of SetDatabaseName.
void TZadDatabase::SetName(const AnsiString& name) {
    TCustomConnection::SetName(name);
    if (databaseName_.empty()) databaseName_ = name;
}

void TZadDatabase::RegisterClient(db::TComponent* client, TConnectChangeEvent event) {
    TCustomConnection::RegisterClient(client, std::move(event));
}

void TZadDatabase::UnRegisterClient(db::TComponent* client) {
    TCustomConnection::UnRegisterClient(client);
    // An auto-free database ends with its last dataset, but not while disconnecting_ is set:
    // DoDisconnect and the destructor close datasets in a loop and still need the object
    // afterwards.
    if (autoFree_ && DataSetCount() == 0 && !disconnecting_ &&
        (ComponentState() & db::csDestroying) == 0) {
        // No member may be touched after this, and a caller of UnRegisterClient must expect the
        // database to be gone.
        delete this;
    }
}

// ---- Property writers -------------------------------------------------------------

void TZadDatabase::CheckDisconnected(std::string_view message) const {
    if (session_ > 0) db::DatabaseError(message);
}

void TZadDatabase::SetDatabaseName(const AnsiString& name) {
    CheckDisconnected(kNameWhileOpen);
    databaseName_ = name;
    // With automatic names on, the new name gets the number already assigned: "Haupt" with counter
    // 3 becomes "Haupt_3".
    if (autoDatabaseName_) MakeUniqueName();
}

void TZadDatabase::SetAutoDatabaseName(bool value) {
    // Returning early on an unchanged value also keeps a second suffix from being added to a name
    // that already has one.
    if (value == autoDatabaseName_) return;
    if (!value) {
        // Switching off leaves the name as it is, suffix included.
        autoDatabaseName_ = false;
        return;
    }
    CheckDisconnected(kNameWhileOpen);
    // Both checks raise before anything is changed, so a refused call leaves the old name and
    // counter in place.
    CheckSingleDatabase();
    {
        std::lock_guard guard(DatabaseListLock());
        int32_t counter = 0;
        for (TZadDatabase* other : DatabaseList()) {
            // Takes the highest counter among the other databases; those without an automatic name
            // hold 0. With 1 and 4 in use this one gets 5, and the first gets 1.
            if (other != this && other->autoNameCounter_ >= counter) counter = other->autoNameCounter_;
        }
        autoNameCounter_ = counter + 1;
    }
    autoDatabaseName_ = true;
    MakeUniqueName();
}

void TZadDatabase::SetLocation(const AnsiString& location) {
    CheckDisconnected(kLocationWhileOpen);
    location_ = location;
}

void TZadDatabase::SetPrivateDir(const AnsiString& dir) {
    CheckDisconnected(kPrivateDirWhileOpen);
    privateDir_ = dir;
}

void TZadDatabase::SetExclusive(bool value) {
    // The exclusive flag reaches the engine when the database is opened, so a change ends the
    // connection and takes effect at the next connect.
    if (value != exclusive_ && session_ > 0) SetConnected(false);
    exclusive_ = value;
}

void TZadDatabase::SetReadOnly(bool value) {
    if (session_ > 0) SetConnected(false);
    readOnly_ = value;
}

void TZadDatabase::SetDatabaseType(TZadDatabaseType type) {
    if (type != databaseType_ && session_ > 0) SetConnected(false);
    databaseType_ = type;
}

void TZadDatabase::SetIndexPageSize(int32_t size) {
    indexPageSize_ = size;
    // The call sets both sizes at once, so the unchanged one is passed along. While disconnected
    // the value is just stored, and DoConnect hands it over.
    if (session_ > 0) ZadCalls().ZadSetBlockSizes(session_, indexPageSize_, blobBlockSize_);
}

void TZadDatabase::SetBlobBlockSize(int32_t size) {
    blobBlockSize_ = size;
    if (session_ > 0) ZadCalls().ZadSetBlockSizes(session_, indexPageSize_, blobBlockSize_);
}

// Appends to the current name rather than to a remembered base name, so each call adds another
// suffix. Callers make sure it runs once per name.
void TZadDatabase::MakeUniqueName() {
    databaseName_ = rtl::Format("%s_%d", {databaseName_, autoNameCounter_});
    SetDataSetsDatabaseName();
}

// Renames every dataset of the same owner, whichever database it named before. This is why
// CheckSingleDatabase refuses automatic names when the owner holds a second database.
void TZadDatabase::SetDataSetsDatabaseName() {
    if (Owner() == nullptr) return;
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        auto* dataSet = dynamic_cast<TZadDataSet*>(Owner()->Components(i));
        if (dataSet != nullptr && !rtl::AnsiSameText(dataSet->DatabaseName(), databaseName_)) {
            dataSet->SetDatabaseName(databaseName_);
        }
    }
}

void TZadDatabase::CheckSingleDatabase() {
    if (Owner() == nullptr) return;
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
        TComponent* other = Owner()->Components(i);
        if (other != this && dynamic_cast<TZadDatabase*>(other) != nullptr) {
            db::DatabaseError(kSingleDatabase);
        }
    }
}

// ---- Connecting -------------------------------------------------------------------

void TZadDatabase::DoConnect() {
    TCustomConnection::DoConnect();
    {
        std::lock_guard guard(DatabaseListLock());
        for (TZadDatabase* other : DatabaseList()) {
            // Only connected databases compete for a name; two disconnected ones may share it
            // until one of them connects.
            if (other != this && other->session_ > 0 &&
                rtl::AnsiSameText(other->databaseName_, databaseName_)) {
                db::DatabaseErrorFmt(kDuplicateName, {Name()});
            }
        }
    }
    int16_t flags = 0;
    if (readOnly_) flags |= kOpenReadOnly;
    if (exclusive_) flags |= kOpenExclusive;
    if (flushMode_ == tfmSecure) flags |= kOpenSecure;
    if (noLockFileReadOnly_) flags |= kOpenNoLockFile;

    const int16_t session = ZadCalls().ZadCreateSession(location_.c_str());
    CheckZadResult(session, -1, "Connecting to database \"%s\"", {location_});
    // Stored only after the check, so a session that could not be created leaves the component
    // disconnected.
    session_ = session;

    uint8_t info[zad::kSessionInfoSize] = {};
    // The engine's defaults are read first and written back with a few fields replaced, which
    // keeps the remaining fields at values the engine chose.
    ZadCalls().ZadGetDefaultSessionInfo(session_, info);
    zad::WriteRecordText(info, zad::kSessionInfoTextOffset, zad::kSessionInfoTextLength, "");
    zad::WriteRecordText(info, zad::kSessionInfoDirectoryOffset, zad::kSessionInfoDirectoryLength,
                         std::string_view(privateDir_).substr(0, kPrivateDirMax));
    zad::WriteRecordText(info, zad::kSessionInfoUserOffset, zad::kSessionInfoUserLength,
                         std::string_view(userName_).substr(0, kUserNameMax));
    sessionId_ = zad::TzfMemory::ReadInteger(info, zad::kSessionInfoIdOffset);
    ZadCalls().ZadSetSessionInfo(session_, info);
    // The callback finds this database by SessionNumber(), so session_ has to be set before the
    // engine can ask for a password.
    ZadCalls().ZadSetPasswordCallback(session_, &DatabasePasswordCallback);
    ZadCalls().ZadSetBlockSizes(session_, indexPageSize_, blobBlockSize_);

    int16_t result = ZadCalls().ZadOpenDatabase(session_, location_.c_str(), textA_.c_str(),
                                                databasePassword_.c_str(), cacheSize_, flags);
    if (result == zad::kZadDatabaseNotFound && !readOnly_ && !exclusive_) {
        // The two flags are added to those already chosen: a secure open with 4 is repeated with 4
        // | 1 | 2 = 7.
        result = ZadCalls().ZadOpenDatabase(session_, location_.c_str(), textA_.c_str(),
                                            databasePassword_.c_str(), cacheSize_,
                                            static_cast<int16_t>(flags | kOpenReadOnly | kOpenExclusive));
        if (result == 0) {
            // Set only when the second open succeeded. GetOpenMode reads exclusive_, so tables
            // opened from here on get the exclusive flag too.
            readOnly_ = true;
            exclusive_ = true;
        }
    }
    if (result != 0) {
        try {
            // Raised while the session still exists, because the error routine is given its
            // number. The handler then frees the session and resets session_, so that the
            // component does not count as connected.
            RaiseZadErrorFmt(session_, "Opening database \"%s\"", {location_}, result);
        } catch (...) {
            ZadCalls().ZadFreeSession(session_);
            session_ = 0;
            throw;
        }
    }

    int16_t state[2] = {0, 0};
    ZadCalls().ZadGetDatabaseState(session_, state);
    dataDictionary_ = static_cast<uint8_t>(state[0]);
    dictionaryLevel_ = static_cast<uint8_t>(state[1]);
    ZadCalls().ZadSetSessionOptions(session_, switchA_, switchB_, lockTimeout_);
    ZadCalls().ZadSetLogLevel(session_, logLevel_);
    // A result of 0 means the engine will announce structure changes. Without that announcement a
    // kept statement could outlive the table layout it was prepared for, so none are kept.
    keepsStatements_ = ZadCalls().ZadSetStructureCallback(session_, &DatabaseStructureCallback) == 0;
    // Whatever SetDatabaseType stored is replaced by the kind of database the engine actually
    // opened.
    databaseType_ = ZadCalls().ZadIsSingleFileDatabase(session_) == 1 ? dbtSingleFile : dbtDirectory;
}

void TZadDatabase::SetSessionLockWait(int32_t ms) {
    // The engine takes switches and wait time in one call, so the switches are repeated unchanged.
    if (session_ > 0) ZadCalls().ZadSetSessionOptions(session_, switchA_, switchB_, ms);
}

void TZadDatabase::DoDisconnect() {
    // The former value is restored instead of false, because the destructor has already set the
    // flag and relies on it staying set.
    const bool wasDisconnecting = disconnecting_;
    disconnecting_ = true;
    try {
        CloseDataSets();
    } catch (...) {
        // When a dataset refuses to close, the exception leaves the session open and the database
        // connected.
        disconnecting_ = wasDisconnecting;
        throw;
    }
    disconnecting_ = wasDisconnecting;
    // Kept queries and statements go while the session is still open; after ZadFreeSession its
    // number no longer stands for anything.
    keptQueries_.Clear();
    keptStatements_.Release();
    keepsStatements_ = false;
    ZadCalls().ZadCloseDatabase(session_);
    ZadCalls().ZadFreeSession(session_);
    session_ = 0;
    TCustomConnection::DoDisconnect();
}

void TZadDatabase::CloseDataSets() {
    for (int i = DataSetCount() - 1; i >= 0; --i) {
        // The count is tested again because closing one dataset can make others leave the list: if
        // closing the fifth of five leaves two, indexes 3 and 2 are skipped.
        if (i < DataSetCount()) DataSets(i)->Close();
    }
}

// ---- Tables -----------------------------------------------------------------------

void TZadDatabase::GetTableNames(db::TStringList& list, bool clearOnly) {
    if (clearOnly) {
        list.Clear();
        return;
    }
    // Remembers whether this call made the connection, so that one opened by somebody else is left
    // open at the end.
    const bool connectedHere = session_ <= 0;
    if (connectedHere) SetConnected(true);
    AnsiString names;
    // The first call, without a buffer, returns the length needed. The buffer is one byte longer
    // and zero-filled, so the text is terminated in any case; a length of 0 or less gives an empty
    // list.
    const int32_t length = ZadCalls().ZadGetTableNames(session_, nullptr, 0);
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
        ZadCalls().ZadGetTableNames(session_, buffer.data(), length);
        names = buffer.data();
    }
    // The engine separates names by semicolons while SetCommaText splits at commas:
    // "Kunden;Artikel" becomes "Kunden,Artikel".
    std::replace(names.begin(), names.end(), ';', ',');
    list.SetCommaText(names);
    if (connectedHere) SetConnected(false);
}

int16_t TZadDatabase::CheckRelationOpen(const AnsiString& tableName, const WideString& password,
                                        uint8_t openSwitch, int16_t openMode) {
    return OpenRelation(tableName, password, openSwitch, openMode, 0);
}

int16_t TZadDatabase::OpenRelation(const AnsiString& tableName, const WideString& password,
                                   uint8_t openSwitch, int16_t openMode, int depth) {
    const WideString wideName = rtl::AnsiToWide(tableName);
    // A table that is already open is not opened again, but its link columns are still followed
    // below.
    int16_t relation = ZadCalls().ZadFindRelation(session_, wideName.c_str());
    if (relation <= 0) {
        WideString key = password;
        bool retry = true;
        while (retry) {
            retry = false;
            relation = ZadCalls().ZadOpenRelation(session_, wideName.c_str(), key.c_str(), openMode,
                                                  0, openSwitch);
            if (relation == zad::kZadOutOfMemory) {
                CloseTables();
                relation = ZadCalls().ZadOpenRelation(session_, wideName.c_str(), key.c_str(),
                                                      openMode, 0, openSwitch);
            } else if (relation == zad::kZadWrongPassword) {
                // The handler starts with an empty key and has to set retry to get another
                // attempt. Without a handler, or with retry left false, the loop ends and the
                // wrong-password result goes back to the caller.
                key.clear();
                if (OnPassword) OnPassword(this, tableName, key, retry);
            }
        }
        if (relation <= 0) return relation;
    }
    const int16_t cursor = ZadCalls().ZadCreateCursor(relation, "CheckRelationOpen_Temp");
    // The cursor only serves to read the column descriptions. If it cannot be made, the table
    // itself is open all the same and its handle is returned.
    if (cursor <= 0) return relation;
    // Linked tables lie beside the table; a target that names another
    // folder (a table header is shared data) opens nothing, and the chain is
    // bounded.
    const AnsiString folder = FolderOf(tableName);
    const int16_t columns = ZadCalls().ZadGetColumnCount(cursor);
    // Columns count from 1. The first table has depth 0; one reached at depth 64 is still opened,
    // but its own links are not followed.
    for (int16_t column = 1; column <= columns && depth < kMaxLinkDepth; ++column) {
        uint8_t info[zad::kColumnInfoSize] = {};
        if (ZadCalls().ZadGetColumnInfo(cursor, column, info) != 0) continue;
        const auto type = static_cast<int16_t>(zad::TzfMemory::ReadWord(info, kColumnTypeOffset));
        if (type != kColumnLink && type != kColumnRelation) continue;
        const AnsiString target = zad::ReadRecordText(info, kColumnTypeDetailOffset, 255);
        if (!zad::TZadRelation::IsPlainIndexName(target)) continue;
        const AnsiString path = folder + target;
        const WideString widePath = rtl::AnsiToWide(path);
        // Skipping open tables also ends circles: if Kunden links to Artikel and Artikel back to
        // Kunden, the second Kunden is found open. The result of opening a linked table is
        // ignored, so its failure does not fail the table asked for.
        if (ZadCalls().ZadFindRelation(session_, widePath.c_str()) <= 0) {
            OpenRelation(path, password, openSwitch, openMode, depth + 1);
        }
    }
    ZadCalls().ZadFreeCursor(cursor);
    return relation;
}

void TZadDatabase::CloseTables() {
    if (session_ <= 0) db::DatabaseError(kDatabaseClosed);
    // Released first, since kept statements may still use the tables about to be closed.
    keptStatements_.Release();
    const int16_t result = ZadCalls().ZadCloseRelations(session_);
    if (result < 0) RaiseZadError(session_, "Closing tables", result);
}

int16_t TZadDatabase::GetOpenMode(bool exclusive, uint8_t accessBits,
                                  TZadFlushMode tableFlushMode) const {
    // The mask keeps the caller's bits from altering the base. Access bits 3 with exclusive use
    // and secure flushing give 0xF8F3, then 0xF9F3, then 0xFBF3.
    uint16_t mode = kOpenModeBase | (accessBits & 0x0F);
    if (exclusive || exclusive_) mode |= kOpenModeExclusive;
    // A table's own flush mode decides; tfmDefault defers to the mode of the database.
    if (tableFlushMode == tfmSecure || (tableFlushMode == tfmDefault && flushMode_ == tfmSecure)) {
        mode |= kOpenModeSecure;
    }
    // The value exceeds 0x7FFF and turns negative as int16_t, with the bits unchanged: 0xF8F0
    // becomes -1808. A caller must not take a negative mode for a failure.
    return static_cast<int16_t>(mode);
}

// ---- Transactions --------------------------------------------------------------------

void TZadDatabase::StartTransaction() {
    if (session_ <= 0) db::DatabaseError(kDatabaseClosed);
    CheckZadResult(ZadCalls().ZadStartTransaction(session_), session_, "Transaktion starten", {});
}

void TZadDatabase::EndTransaction(bool commit) {
    if (session_ <= 0) db::DatabaseError(kDatabaseClosed);
    // A rollback brings back the index lists of the transaction's start,
    // which may lack a temporary index a kept statement made meanwhile; the
    // statements go first, dropping theirs while the lists still name them.
    if (!commit) keptStatements_.Release();
    const int16_t result = ZadCalls().ZadEndTransaction(session_, commit ? 1 : 0);
    // A commit that failed was rolled back.
    if (result < 0 && commit) keptStatements_.Release();
    // Checked last because it raises; by then the kept statements have been dealt with for either
    // outcome.
    CheckZadResult(result, session_,
                   commit ? "Transaktion abschließen"_ansi : "Transaktion zurücknehmen"_ansi, {});
}

void TZadDatabase::Commit() {
    EndTransaction(true);
}

void TZadDatabase::Rollback() {
    EndTransaction(false);
}

// ---- Callbacks -----------------------------------------------------------------------

void TZadDatabase::NotifyRecordMoved(int16_t cursorHandle, int32_t deleted, int32_t moved) {
    // Clients that are not a TZadDataSet are passed over, as are datasets on another cursor.
    for (int i = 0; i < DataSetCount(); ++i) {
        auto* dataSet = dynamic_cast<TZadDataSet*>(DataSets(i));
        if (dataSet != nullptr && dataSet->CursorHandle() == cursorHandle) {
            dataSet->RecordMoved(deleted, moved);
        }
    }
}

// Returns 0 with the password in buffer, or 1 when there is none to give: unknown session, no
// handler, or a handler that left retry false, in which case its key is dropped.
int16_t DatabasePasswordCallback(int16_t session, const char16_t* tableName, char16_t* buffer) {
    std::lock_guard guard(DatabaseListLock());
    for (TZadDatabase* database : DatabaseList()) {
        if (database->SessionNumber() != session) continue;
        if (!database->OnPassword) return 1;
        WideString key;
        bool retry = false;
        // The sender is null here, unlike in OpenRelation, so a handler must not rely on it to
        // find the database.
        database->OnPassword(nullptr, rtl::WideToAnsi(zad::WideTextIn(tableName)), key, retry);
        if (!retry) return 1;
        // A password of 100 characters is cut to 80. With the terminator, buffer has to hold 81
        // code units.
        const size_t length = std::min(key.size(), kPasswordMax);
        std::copy_n(key.data(), length, buffer);
        buffer[length] = u'\0';
        return 0;
    }
    return 1;
}

// Installed by DoConnect. Releasing here, ahead of the change, lets the statements go while the
// structure they were prepared on still exists.
void DatabaseStructureCallback(int16_t session) {
    std::lock_guard guard(DatabaseListLock());
    for (TZadDatabase* database : DatabaseList()) {
        if (database->SessionNumber() == session) database->KeptStatements().Release();
    }
}

// The session selects the database and the cursor then selects the dataset within it; both have to
// match before a dataset hears of the move.
void DatabaseRecordMovedCallback(int16_t session, int16_t cursor, int32_t deleted, int32_t moved) {
    std::lock_guard guard(DatabaseListLock());
    for (TZadDatabase* database : DatabaseList()) {
        if (database->SessionNumber() == session) database->NotifyRecordMoved(cursor, deleted, moved);
    }
}

}  // namespace dac
