#pragma once
// The database connection component: one session of the handle interface,
// the database it opens at Location, and the datasets that use it.
//
// Every database is listed in a process-wide list (guarded by its own lock)
// from its creation to its end; datasets find theirs there by DatabaseName
// (without regard to case). A database that a dataset made for itself is
// auto-free: it frees itself, with its session, when its last dataset
// leaves.
//
// Connecting: a unique DatabaseName among the connected databases, a
// session for Location ("name@server" is remote), the session information
// (private folder at most 127 characters, user name at most 40), the
// password callback, the block sizes, then the open; a database the engine
// does not find (-58) is opened once more read-only and exclusive when
// neither was asked for, and then reports both. A failed open frees the
// session.

#include <cstdint>
#include <mutex>

#include "engine/access/query_pool.h"
#include "engine/access/statement_cache.h"
#include "engine/access/zad_types.h"
#include "platform/db/connection.h"
#include "platform/db/string_list.h"

namespace dac {

class TZadDataSet;

class TZadDatabase : public db::TCustomConnection {
public:
    explicit TZadDatabase(db::TComponent* owner);
    ~TZadDatabase() override;

    // ---- Published properties ----------------------------------------------
    bool AutoDatabaseName() const { return autoDatabaseName_; }
    void SetAutoDatabaseName(bool value);
    const AnsiString& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const AnsiString& name);
    const AnsiString& Location() const { return location_; }
    void SetLocation(const AnsiString& location);
    const AnsiString& PrivateDir() const { return privateDir_; }
    void SetPrivateDir(const AnsiString& dir);
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    TZadDatabaseType DatabaseType() const { return databaseType_; }
    void SetDatabaseType(TZadDatabaseType type);
    TZadFlushMode FlushMode() const { return flushMode_; }
    void SetFlushMode(TZadFlushMode mode) { flushMode_ = mode; }
    int32_t IndexPageSize() const { return indexPageSize_; }
    void SetIndexPageSize(int32_t size);
    int32_t BlobBlockSize() const { return blobBlockSize_; }
    void SetBlobBlockSize(int32_t size);
    TZadPasswordEvent OnPassword;

    // ---- Further settings (not published; plain setters) ----------------------
    int16_t SessionNumber() const { return session_; }
    int32_t SessionId() const { return sessionId_; }
    const AnsiString& UserName() const { return userName_; }
    void SetUserName(const AnsiString& name) { userName_ = name; }
    const WideString& TextA() const { return textA_; }
    void SetTextA(const WideString& text) { textA_ = text; }
    // The database password; kept in memory only, never shown or logged.
    void SetDatabasePassword(const WideString& password) { databasePassword_ = password; }
    uint8_t DataDictionary() const { return dataDictionary_; }
    uint8_t DictionaryLevel() const { return dictionaryLevel_; }
    int32_t CacheSize() const { return cacheSize_; }
    int32_t LockTimeout() const { return lockTimeout_; }
    void SetLockTimeout(int32_t ms) { lockTimeout_ = ms; }
    // Sets the connected session's wait for a record lock to ms for the
    // calls that follow (LockTimeout is left as it is; nothing while
    // disconnected).
    void SetSessionLockWait(int32_t ms);
    void SetSessionSwitches(uint8_t a, uint8_t b) {
        switchA_ = a;
        switchB_ = b;
    }
    void SetLogLevel(int16_t level) { logLevel_ = level; }
    bool NoLockFileReadOnly() const { return noLockFileReadOnly_; }
    void SetNoLockFileReadOnly(bool value) { noLockFileReadOnly_ = value; }
    bool AutoFree() const { return autoFree_; }
    void SetAutoFree(bool value) { autoFree_ = value; }

    // ---- Operations ----------------------------------------------------------
    // Closes every registered dataset, last first.
    void CloseDataSets();
    // The database's tables; with clearOnly set only empties the list.
    // Connects for the call when not connected.
    void GetTableNames(db::TStringList& list, bool clearOnly);
    // Opens a table (or finds it open), asking OnPassword while the password
    // is wrong and Retry is set, and then the tables its Link and Relation
    // columns name. The relation handle, or the failure (0 or less).
    int16_t CheckRelationOpen(const AnsiString& tableName, const WideString& password,
                              uint8_t openSwitch, int16_t openMode);
    // Raises "Aktion kann auf geschlossener Datenbank nicht ausgeführt
    // werden" while disconnected.
    void CloseTables();
    // The open flags of a table: 0xF8F0 with the access bits (1, 2, 4, 8),
    // 0x100 for exclusive use, 0x200 for secure flushing.
    int16_t GetOpenMode(bool exclusive, uint8_t accessBits, TZadFlushMode tableFlushMode) const;
    // One transaction over every table the session writes; a failure raises.
    void StartTransaction();
    void Commit();
    void Rollback();

    void Loaded() override;
    void SetName(const AnsiString& name) override;
    void RegisterClient(db::TComponent* client, TConnectChangeEvent event = nullptr) override;
    void UnRegisterClient(db::TComponent* client) override;

    // The dataset of this session whose cursor is cursorHandle hears of a
    // record moved (through the record-moved callback).
    void NotifyRecordMoved(int16_t cursorHandle, int32_t deleted, int32_t moved);

    // The prepared statements kept between uses (TZadQuery::KeepPrepared).
    // Only a local session keeps them: it tells before its structure
    // changes (the structure callback). Freed when the tables close, before
    // a rollback, after a failed commit and at the disconnect.
    bool KeepsStatements() const { return keepsStatements_; }
    TZadStatementCache& KeptStatements() { return keptStatements_; }
    // Queries kept with their fields for the routines that run the same
    // statements again and again (query_pool.h); freed at the disconnect.
    TZadQueryPool& KeptQueries() { return keptQueries_; }

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    bool GetConnected() override { return session_ > 0; }

private:
    void MakeUniqueName();
    void SetDataSetsDatabaseName();
    void CheckSingleDatabase();
    void CheckDisconnected(std::string_view message) const;
    int16_t OpenRelation(const AnsiString& tableName, const WideString& password,
                         uint8_t openSwitch, int16_t openMode, int depth);
    void EndTransaction(bool commit);

    bool autoDatabaseName_ = false;
    AnsiString databaseName_;
    AnsiString location_;
    AnsiString privateDir_;
    bool exclusive_ = false;
    bool readOnly_ = false;
    TZadDatabaseType databaseType_ = dbtDirectory;
    TZadFlushMode flushMode_ = tfmDefault;
    int32_t indexPageSize_ = 4096;
    int32_t blobBlockSize_ = 512;

    int16_t session_ = 0;
    AnsiString userName_;
    int32_t sessionId_ = 0;
    uint8_t dataDictionary_ = 0;
    uint8_t dictionaryLevel_ = 0;
    WideString textA_;
    WideString databasePassword_;
    int32_t cacheSize_ = 40960;
    int32_t lockTimeout_ = 20000;
    uint8_t switchA_ = 0;
    uint8_t switchB_ = 0;
    int16_t logLevel_ = 0;
    bool noLockFileReadOnly_ = false;
    int32_t autoNameCounter_ = 0;
    bool autoFree_ = false;
    bool disconnecting_ = false;
    bool keepsStatements_ = false;
    TZadStatementCache keptStatements_;
    TZadQueryPool keptQueries_;
};

// The lock of the database list; held by every walk over it.
std::recursive_mutex& DatabaseListLock();
int DatabaseCount();
TZadDatabase* DatabaseAt(int index);
// The index of the first database other than excluded whose DatabaseName
// equals name without regard to case; -1 when none.
int FindDatabase(const AnsiString& name, const TZadDatabase* excluded);

// The callbacks the components give the handle interface.
int16_t DatabasePasswordCallback(int16_t session, const char16_t* tableName, char16_t* buffer);
void DatabaseRecordMovedCallback(int16_t session, int16_t cursor, int32_t deleted, int32_t moved);
void DatabaseStructureCallback(int16_t session);

}  // namespace dac
