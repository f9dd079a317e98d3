#pragma once
// The server's side of one connection: answers each request message with
// its reply through the handle interface, on a local session of the
// connection's own.
//
// A connection logs in once (code 1: both version fields 7100, else -202;
// a second login -53) and names a database below the data folder. Until
// then every request answers -105; a code the server does not know answers
// -107. Every reply carries all fields of its code, a failure in its first.
//
// What the client sends is checked before it is used:
// - the database name is a relative name below the data folder (no ".."
//   or ".", no absolute path, no drive), else -58; the database is opened
//   only when its folder or file is reached without a link, else -58;
// - table names of 1011, 1022 and 1040 are plain names (no folder, drive or
//   ".."), else -1 (1011) or 0 (1022, 1040);
// - handles belong to the connection's session: S (-105), R and N relations
//   (-17), C cursors (-101), T statements (-104);
// - the private folder of a session information record is not taken;
// - from the login on, every file of the process lies in the data folder or
//   in the connection's own private folder (a fresh one below the temporary
//   folder, removed with the connection), reached without a link
//   (TzfOSFileSystem::ConfineProcessTo);
// - every database open puts the session's solver into its sandbox, so
//   filters, searches, link expressions and SQL from the wire cannot leave
//   the database, and confines its files to the database's folder and the
//   private folder, so no table name in SQL text reaches a file elsewhere;
// - a request whose fields run past its message, or whose count is below
//   0, closes the connection; output maxima above the frame limit are cut
//   to it.
//
// Error texts (1009) name the database's files relative to the database
// (others below the data folder relative to it): the server's paths stay
// on the server.
//
// Blobs: the first 3501 of a transfer reads the whole blob into the
// connection's buffer and each 3501 answers its slice (zeros outside the
// blob); 3502 drops the buffer. Written chunks (3504) collect in order and
// reach the engine at 3505 (a total of 0 is written at 3503).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/access/formatter.h"
#include "engine/storage/memory_stream.h"

namespace zad {

enum class TZadDispatchResult {
    Reply,          // send the reply
    ReplyAndClose,  // send the reply, then end the connection (failed login)
    Close,          // end the connection without a reply
};

class TZadRequestDispatcher {
public:
    // dataFolder: the folder holding the databases (UTF-8, as the system
    // names it). privateFolder: the connection's private folder, made at
    // the login (mode 0700) and removed with the connection; empty: a fresh
    // "zad-server-XXXXXX" in the temporary folder.
    explicit TZadRequestDispatcher(std::string_view dataFolder, std::string privateFolder = {});
    // Frees the connection's session.
    ~TZadRequestDispatcher();
    TZadRequestDispatcher(const TZadRequestDispatcher&) = delete;
    TZadRequestDispatcher& operator=(const TZadRequestDispatcher&) = delete;

    // Answers the request message (the stream's bytes from position 0) into
    // reply.
    TZadDispatchResult Dispatch(TzfMemoryStream& request, TzfMemoryStream& reply);

    // The connection's session, 0 before the login and after 1003.
    int16_t Session() const { return session_; }
    // Whether a login succeeded.
    bool LoggedIn() const { return logged_in_; }

    // Whether a client's database name may be served (a relative name below
    // the data folder: no ".." or ".", drive, NUL or "@") / a table name
    // taken.
    static bool IsDatabaseNameBelow(std::string_view name);
    static bool IsPlainTableName(std::u16string_view name);

private:
    struct TBlobRead {
        int16_t Cursor = 0;   // the transfer's cursor (0: none)
        int32_t Size = 0;     // from 3500
        bool Filled = false;  // the content is in Data
        int16_t Result = 0;   // of reading it
        std::vector<uint8_t> Data;
    };
    struct TBlobWrite {
        int16_t Cursor = 0;  // 0: none
        int16_t Column = 0;
        int32_t Total = 0;
        int16_t Failure = 0;
        std::vector<uint8_t> Data;
    };

    // Reads the request's fields and writes the reply's; false for a code
    // the server does not know.
    bool Answer(int16_t code, TZadFormatter& in, TZadFormatter& out, bool& closeAfter);

    // 0, or the code of a handle that is not the connection's.
    int16_t CheckSession(int16_t session) const;
    int16_t CheckRelation(int16_t relation) const;
    int16_t CheckCursor(int16_t cursor) const;
    int16_t CheckStatement(int16_t statement) const;
    // The relation handle of a relation number of the connection's session.
    int16_t RelationOfNumber(int16_t number) const;

    int16_t Login(const AnsiString& database, int16_t version1, int16_t version2);
    int16_t OpenDatabase(int16_t session, const AnsiString& database, const WideString& textA,
                         const WideString& password, int16_t flags);
    int16_t SetSessionInfo(int16_t session, const std::vector<uint8_t>& record);
    void ReadBlobChunk(int16_t cursor, int32_t offset, int32_t count, TZadFormatter& out);
    int16_t EndBlobRead(int16_t cursor);
    int16_t StartBlobWrite(int16_t cursor, int16_t column, int32_t total);
    int16_t WriteBlobChunk(int16_t cursor, int32_t offset, const std::vector<uint8_t>& chunk);
    int16_t EndBlobWrite(int16_t cursor);
    void FillBlobRead(int16_t cursor);
    // The data folder joined with a client's database name (Windows-1252).
    AnsiString LocationOf(std::string_view database) const;
    // A text for the client with the server's folders taken out: files are
    // named relative to the database (or to the data folder, or to the
    // private folder).
    AnsiString ForClient(std::string_view text) const;
    // After a database open: the sandbox and the folders its files may lie
    // in (the database's own and the private one).
    void Confine(int16_t session, const AnsiString& location);

    // The folder the login is to make (UTF-8); empty: one of mkdtemp's.
    // A folder of that name already there is one of an earlier process of
    // the same number that went without removing it.
    bool MakePrivateFolder();

    AnsiString data_folder_;  // Windows-1252, without a trailing delimiter
    std::string private_name_;    // UTF-8, as given
    std::string private_folder_;  // UTF-8; empty until the login made it
    AnsiString database_;         // the database named last (login or open)
    int16_t session_ = 0;
    bool logged_in_ = false;
    TBlobRead read_;
    TBlobWrite write_;
};

}  // namespace zad
