// Session and database calls of the handle interface.

#include <sys/random.h>

#include <array>
#include <filesystem>
#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/handle_internal.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_lifetime.h"
#include "engine/access/interface_texts.h"
#include "engine/access/statement_list.h"
#include "engine/language/relation.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/sql/local_session.h"
#include "engine/sql/statement.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/os_path.h"
#include "engine/storage/paths.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/cp1252.h"

namespace zad {

namespace {

// Engine codes of a database that is not there.
constexpr int16_t kEngineLocationMissing = -37;
constexpr int16_t kEngineLocationWrong = -38;
// Engine codes ZadOpenRelation maps.
constexpr int16_t kEngineNoSlot = -94;
// The same value as kEngineLocationWrong: -38 from OpenDatabase is answered as a missing database,
// -38 from OpenTable as a wrong password. Each constant belongs to its own call.
constexpr int16_t kEngineWrongPassword = -38;
// "Transaktion kann nicht gestartet oder beendet werden".
constexpr int16_t kZadTransactionRefused = -63;
// The open flags the handle interface passes: bits 0-3 of its flags word.
constexpr int16_t kOpenOptionsMask = 0x0F;
constexpr std::string_view kDefaultSessionText = "AUTO";
constexpr std::string_view kDefaultUserName = "Undefined";

// The two switches of ZadSetSessionOptions: kept per session for a server
// that reads them; the engine does not.
struct TSessionSwitches {
    uint8_t A = 0;
    uint8_t B = 0;
};
// Indexed by session number, which starts at 1, so there is one element more than kMaxSessions and
// element 0 stays unused.
std::array<TSessionSwitches, kMaxSessions + 1> g_switches{};

int32_t RandomSessionId() {
    uint32_t value = 0;
    // getrandom may be interrupted or deliver fewer bytes, so the call is repeated until the whole
    // value is filled.
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    }
    // The remainder lies in 0..2147483646, so the cast to int32 never gives a negative identifier.
    // For example, 4294967295 becomes 1.
    return static_cast<int32_t>(value % 2147483647u);
}

template <typename Local, typename Remote>
int16_t OnSession(int16_t session, Local&& local, Remote&& remote) {
    // RouteSession does not ask for an open session, so calls such as ZadOpenDatabase reach one
    // that is still closed. Callers that need the database open use OnOpenSession.
    return Dispatch<int16_t>(
        RouteSession(session), kZadBadSessionHandle,
        [&](const TRoute& route) { return local(*route.Session, route); },
        std::forward<Remote>(remote));
}

// A call that needs the database open: a negative code before it is.
template <typename Local, typename Remote>
int16_t OnOpenSession(int16_t session, int16_t notOpen, Local&& local, Remote&& remote) {
    // Only a local session is tested for being open. A remote call is forwarded in either state,
    // and the remote session gives its own answer.
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute& route) -> int16_t {
            if (!s.IsOpen()) return notOpen;
            return local(s, route);
        },
        std::forward<Remote>(remote));
}

// Takes ownership of the session and answers its number, or a negative code. The session has to be
// in the list before Open, because Open is given the number that Add assigned.
int16_t OpenedSession(std::unique_ptr<TZadSession> session) {
    const int32_t number = SessionList().Add(std::move(session));
    if (number < 1) return kZadSessionFailed;
    // The slot may have served an earlier session, whose switches must not carry over to this one.
    g_switches[static_cast<size_t>(number)] = {};
    const int16_t opened = GetSession(number)->Open(static_cast<int16_t>(number));
    if (opened < 0) {
        // A session that does not open leaves the list: its slot is free.
        SessionList().Remove(number);
        return opened;
    }
    return static_cast<int16_t>(number);
}

}  // namespace

void RecordError(TZadLocalSession& session, int16_t code, std::string_view argument) {
    // A session without services has no place for an error, so the error is dropped.
    if (TZadServices* services = session.GetServices()) services->SetError(code, argument);
}

int16_t RelationHandleOf(int16_t sessionNumber, int32_t slot) {
    // The session part of the handle is read back as (h >> 8) + 1, so relations of session 3 have
    // handles in 512..767. RouteRelation undoes this step.
    return static_cast<int16_t>(TRelationList::MakeHandle(sessionNumber, slot));
}

// Has to run while the session still exists: statements are built with a pointer to it and cursors
// hold a reference to it. ZadFreeSession and ZadCloseDatabase therefore call it before they remove
// or close anything.
void FreeSessionObjects(int16_t sessionNumber) {
    StatementList().FreeSession(sessionNumber);
    FreeSessionCursors(sessionNumber);
}

int16_t ZadGetVersion() {
    return kZadInterfaceVersion;
}

int16_t ZadGetErrorText(int16_t code, char* text, int16_t maxLength) {
    CopyTextOut(ErrorTableText(code), text, maxLength);
    return 0;
}

// There is no route yet, so Dispatch cannot catch exceptions here and the function has its own
// handler. The failure is told by the return code alone, since no session exists that could keep a
// last error.
int16_t ZadCreateSession(const char* location) {
    StartHandleInterface();
    try {
        const AnsiString where = TextIn(location);
        // The location only decides which kind of session is made. A local session does not
        // receive it here; ZadOpenDatabase passes it later.
        if (IsRemoteDatabaseName(where)) {
            std::unique_ptr<TZadSession> remote = CreateRemoteSession(where);
            if (remote == nullptr) return kZadServerUnavailable;
            return OpenedSession(std::move(remote));
        }
        return OpenedSession(std::make_unique<TZadLocalSession>());
    } catch (const std::exception&) {
        return kZadSessionFailed;
    }
}

int16_t ZadFreeSession(int16_t session) {
    // The route is kept in a variable because it is used twice: to run the close, and afterwards
    // to decide whether there is a session to remove.
    const TRoute route = RouteSession(session);
    const int16_t result = Dispatch<int16_t>(
        route, kZadBadSessionHandle,
        [&](const TRoute&) -> int16_t {
            FreeSessionObjects(session);
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadFreeSession(); });
    if (route.Kind != TRouteKind::Bad) {
        // Also when the close request failed: the session goes.
        try {
            // Removal comes after Dispatch, so the statements and cursors are freed while their
            // session is alive. The answer of the close, even a failure, is still what the caller
            // gets.
            SessionList().Remove(session);
        } catch (const std::exception& error) {
            // An empty route makes this call record nothing: the session that would hold the error
            // is the one being removed, and it may no longer be usable.
            RecordUnexpected(TRoute{}, error.what());
            return kZadEngineFault;
        }
    }
    return result;
}

// For a local session textA is not used and only the low four bits of flags count; a remote
// session receives all arguments unchanged.
int16_t ZadOpenDatabase(int16_t session, const char* location, const char16_t* textA,
                        const char16_t* password, int32_t cacheSize, int16_t flags) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            // A second open would take the file systems a second time.
            if (s.IsOpen()) return kZadSessionFailed;
            // OpenDatabase takes no arguments, so location, password, options and cache size must
            // be on the session before it is called.
            s.SetLocation(TextIn(location));
            s.DatabasePassword = WideTextIn(password);
            // Higher bits are dropped: flags 0x13 become options 0x03.
            s.SetOpenOptions(static_cast<uint32_t>(flags & kOpenOptionsMask));
            s.CacheSize = cacheSize;
            const int16_t result = s.OpenDatabase();
            if (result == 0) {
                // Reached only when a local database has really opened; failed and remote opens
                // are not noted.
                NoteDatabaseOpened();
                return 0;
            }
            // Both location codes become one answer, and every other nonzero result becomes
            // kZadSessionFailed. The engine's own code does not reach the caller through the
            // return value.
            if (result == kEngineLocationMissing || result == kEngineLocationWrong) {
                return kZadDatabaseNotFound;
            }
            return kZadSessionFailed;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadOpenDatabase(location, textA, password, cacheSize, flags);
        });
}

int16_t ZadCloseDatabase(int16_t session) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            // Cursors go before the database they read from is closed. The session itself stays in
            // the list under its number until ZadFreeSession, so it can be given to
            // ZadOpenDatabase again.
            FreeSessionObjects(session);
            s.CloseDatabase();
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadCloseDatabase(); });
}

int16_t ZadCloseRelations(int16_t session) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            // A relation a cursor still reads stays (its close is refused).
            if (s.IsOpen()) s.CloseRelations(false, false);
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadCloseRelations(); });
}

int16_t ZadIsSingleFileDatabase(int16_t session) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t { return s.IsSingleFile() ? 1 : 0; },
        [&](IZadRemoteSession& remote) { return remote.ZadIsSingleFileDatabase(); });
}

// The caller's array needs room for two int16 values: whether the database has system tables, and
// a table level. A null array is accepted and answers 0.
int16_t ZadGetDatabaseState(int16_t session, int16_t* state) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            if (state == nullptr) return 0;
            state[0] = s.HasSystemTables ? 1 : 0;
            // Level 1 is the default; it is replaced only when the system tables exist and
            // relation 1 is open to be asked.
            state[1] = 1;
            if (s.HasSystemTables && s.IsRelationOpen(1)) {
                state[1] = s.GetRelation(1)->GetTableLevel();
            }
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetDatabaseState(state); });
}

int32_t ZadGetTableNames(int16_t session, char* text, int32_t maxLength) {
    // Dispatch is used directly instead of OnSession, because the length of the list may exceed
    // what OnSession's int16 result can hold.
    return Dispatch<int32_t>(
        RouteSession(session), kZadBadSessionHandle,
        [&](const TRoute& route) -> int32_t {
            std::vector<AnsiString> names;
            // A closed local session is no error here: the list stays empty and the answer is 0.
            if (route.Session->IsOpen()) route.Session->ListTableNames(names);
            AnsiString list;
            for (const AnsiString& name : names) {
                if (!list.empty()) list += ';';
                list += name;
            }
            // The answer is the full length of the list, whatever maxLength is. A caller can pass
            // 0 to learn the size first and then call again with a buffer. The names "A" and "BC"
            // give "A;BC" and the answer 4, so the terminator is not counted.
            if (maxLength > 0) CopyTextOut(list, text, maxLength);
            return static_cast<int32_t>(list.size());
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetTableNames(text, maxLength); });
}

int16_t ZadTableFileExists(int16_t session, const char* fileName) {
    // A closed local session answers 0, the same as a file that does not exist.
    return OnOpenSession(
        session, 0,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            return s.TableFileExists(TextIn(fileName)) ? 1 : 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadTableFileExists(fileName); });
}

int16_t ZadFindRelation(int16_t session, const char16_t* tableName) {
    return OnOpenSession(
        session, 0,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            // No table is named so (see ZadOpenRelation).
            const WideString name = WideTextIn(tableName);
            // Answers 0 without a search: converting such a name to Windows-1252 would change it,
            // and the changed name could match another table.
            if (!IsStorableName(name)) return int16_t{0};
            const int16_t slot = s.FindRelation(rtl::WideToAnsi(name));
            // Only a positive slot is turned into a handle; 0 and negative results go out as they
            // are.
            return slot > 0 ? RelationHandleOf(session, slot) : slot;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadFindRelation(tableName); });
}

// Answers a relation handle above 0 or one of the interface's own negative codes. The option
// argument matters to remote sessions only; the local branch does not use it.
int16_t ZadOpenRelation(int16_t session, const char16_t* tableName, const char16_t* password,
                        int16_t openMode, uint8_t option, uint8_t openSwitch) {
    return OnOpenSession(
        session, kZadOpenFailed,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            // A character without a Windows-1252 byte would become "?" in
            // the file name, and a "?" or "*" is a wildcard to the folder
            // lookup: refused before any file is looked at.
            const WideString name = WideTextIn(tableName);
            if (!IsStorableName(name)) {
                // OpenTable is not reached on this path, so the message is set here for
                // ZadGetLastError to find.
                s.GetServices()->SetError(kMsgText, UnstorableTableNameMessage());
                return kZadOpenFailed;
            }
            const int16_t result = s.OpenTable(rtl::WideToAnsi(name), WideTextIn(password),
                                               openSwitch, static_cast<uint16_t>(openMode));
            if (result > 0) return RelationHandleOf(session, result);
            // Two engine codes have answers of their own, no free slot and wrong password;
            // whatever else is not positive becomes kZadOpenFailed.
            if (result == kEngineNoSlot) return kZadOutOfMemory;
            if (result == kEngineWrongPassword) return kZadWrongPassword;
            return kZadOpenFailed;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadOpenRelation(tableName, password, openMode, option, openSwitch);
        });
}

int16_t ZadGetLastError(int16_t session, uint16_t* code, char* text, int16_t maxLength) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            TZadServices* services = s.GetServices();
            // The code pointer may be null when only the text is wanted. Nothing is reset here, so
            // reading the error does not clear it.
            if (code != nullptr) *code = static_cast<uint16_t>(services->LastErrorCode);
            CopyTextOut(rtl::WideToAnsi(services->GetErrorMessage()), text, maxLength);
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetLastError(code, text, maxLength); });
}

int16_t ZadSetBlockSizes(int16_t session, int32_t indexPageSize, int32_t blobBlockSize) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            s.GetServices()->IndexPageSize = indexPageSize;
            s.GetServices()->BlobBlockSize = blobBlockSize;
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadSetBlockSizes(indexPageSize, blobBlockSize);
        });
}

int16_t ZadSetSessionOptions(int16_t session, uint8_t switchA, uint8_t switchB,
                             int32_t lockTimeout) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            // The session number can index the array directly: the route is local, so
            // RouteToSession has already found it within 1..kMaxSessions.
            g_switches[static_cast<size_t>(session)] = {switchA, switchB};
            s.GetServices()->LockTimeout = lockTimeout;
            return 0;
        },
        [&](IZadRemoteSession& remote) {
            return remote.ZadSetSessionOptions(switchA, switchB, lockTimeout);
        });
}

// The record must have the full 692 bytes of the session information layout, as the second session
// text is read from its end. Null is refused with kZadInvalidRecord.
int16_t ZadSetSessionInfo(int16_t session, const uint8_t* info) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            if (info == nullptr) return kZadInvalidRecord;
            TZadServices& services = *s.GetServices();
            services.SessionId = TzfMemory::ReadInteger(info, kSessionInfoIdOffset);
            // The connection name is the identifier in decimal digits: 4711 gives "4711".
            services.ConnectionName = std::to_string(services.SessionId);
            services.UserName =
                ReadRecordText(info, kSessionInfoUserOffset, kSessionInfoUserLength);
            services.SessionText =
                ReadRecordText(info, kSessionInfoTextOffset, kSessionInfoTextLength);
            services.SessionText2 =
                ReadRecordText(info, kSessionInfoText2Offset, kSessionInfoText2Length);
            const AnsiString directory =
                ReadRecordText(info, kSessionInfoDirectoryOffset, kSessionInfoDirectoryLength);
            // Must come before the folder is created, because the path is read back from the
            // services and not taken from the record.
            services.SetPrivateDirectory(directory);
            std::error_code ignored;
            // A folder that cannot be created does not fail the call: the error code overload does
            // not throw for file system errors, and the answer stays 0.
            std::filesystem::create_directories(NativePath(services.PrivateDirectory), ignored);
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadSetSessionInfo(info); });
}

// Only fills the caller's record and leaves the session unchanged; ZadSetSessionInfo is what
// applies it. Each call on a local session draws a new identifier.
int16_t ZadGetDefaultSessionInfo(int16_t session, uint8_t* info) {
    return OnSession(
        session,
        [&](TZadLocalSession&, const TRoute&) -> int16_t {
            if (info == nullptr) return kZadInvalidRecord;
            // The private directory and the second session text are not written below, so zeroing
            // first is what makes them empty texts.
            ZeroRecord(info, kSessionInfoSize);
            WriteRecordText(info, kSessionInfoTextOffset, kSessionInfoTextLength,
                            kDefaultSessionText);
            TzfMemory::WriteInteger(info, kSessionInfoIdOffset, RandomSessionId());
            WriteRecordText(info, kSessionInfoUserOffset, kSessionInfoUserLength, kDefaultUserName);
            return 0;
        },
        [&](IZadRemoteSession& remote) { return remote.ZadGetDefaultSessionInfo(info); });
}

// A remote session answers 0 without being told the level, so success there does not mean that
// logging changed.
int16_t ZadSetLogLevel(int16_t session, int16_t level) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            s.GetServices()->SetLogLevel(level);
            return 0;
        },
        [](IZadRemoteSession&) -> int16_t { return 0; });
}

// The callback is kept for local sessions only; a remote session answers 0 and the callback is not
// passed on.
int16_t ZadSetPasswordCallback(int16_t session, TZadPasswordCallback callback) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            s.GetServices()->PasswordCallback = callback;
            return 0;
        },
        [](IZadRemoteSession&) -> int16_t { return 0; });
}

// Unlike ZadSetPasswordCallback, this answers kZadNotSupported for a remote session, so the caller
// can tell that the callback will not be used.
int16_t ZadSetStructureCallback(int16_t session, TZadStructureCallback callback) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            s.GetServices()->StructureCallback = callback;
            return 0;
        },
        [](IZadRemoteSession&) -> int16_t { return kZadNotSupported; });
}

int16_t ZadCreateStatement(int16_t session) {
    return OnSession(
        session,
        [&](TZadLocalSession& s, const TRoute&) -> int16_t {
            // The list takes ownership of the statement, which keeps working on the session it was
            // built with. FreeSessionObjects has to free it before that session goes.
            return StatementList().Add(session, std::make_unique<TZadStatement>(&s));
        },
        [&](IZadRemoteSession& remote) { return remote.ZadCreateStatement(); });
}

int16_t ZadStartTransaction(int16_t session) {
    return OnOpenSession(
        session, kZadTransactionRefused,
        [&](TZadLocalSession& s, const TRoute&) { return s.StartTransaction(); },
        [&](IZadRemoteSession& remote) { return remote.ZadStartTransaction(); });
}

// Any commit value other than 0 commits, including negative ones; 0 ends the transaction without
// committing. A closed local session answers -63, as ZadStartTransaction does.
int16_t ZadEndTransaction(int16_t session, int16_t commit) {
    return OnOpenSession(
        session, kZadTransactionRefused,
        [&](TZadLocalSession& s, const TRoute&) { return s.EndTransaction(commit != 0); },
        [&](IZadRemoteSession& remote) { return remote.ZadEndTransaction(commit); });
}

}  // namespace zad
