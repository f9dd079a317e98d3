/*
 * Answers client requests on the server side of a connection, one frame in and one reply out.
 * Dispatch checks the marker and writes the reply header, then Answer reads the fields of the
 * request, checks its handle, calls the matching Zad function and writes the result with any
 * outputs. Login has to come first: it sets session_, and until then the handle checks refuse what
 * they are given. Freeing the session sets session_ back to 0. Two members, read_ and write_,
 * buffer at most one blob transfer in each direction between requests. Names and error texts are
 * translated, so the client neither sends nor sees the server's folders.
 */
#include "engine/access/request_dispatcher.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/handle_records.h"
#include "engine/access/interface_texts.h"
#include "engine/access/message_frames.h"
#include "engine/access/remote_codes.h"
#include "engine/access/statement_list.h"
#include "engine/language/services.h"
#include "engine/language/solver.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"
#include "engine/storage/file_names.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/cp1252.h"

namespace zad {
namespace {

using F = TZadFormatter;

// Room for a reply's header and its fixed fields beside one long field.
constexpr int32_t kLongestField = kMaxFrameSize - 1024;
// The longest error text read before it is made fit for the client.
constexpr int16_t kLongestErrorText = 32000;
// The cache size a server session opens its database with (KB).
constexpr int32_t kServerCacheSize = 40960;
// The highest relation number RelationOfNumber accepts. The number fills the low byte of a
// relation handle, and both 0 and 255 are refused.
constexpr int16_t kMaxRelationNumber = 254;

// An output maximum from the wire, cut to what a reply can carry.
int32_t CutMaximum(int32_t maximum) {
    // Only the upper end is cut. A negative maximum passes through, and TextBuffer then makes a
    // buffer of one zero character.
    return std::min(maximum, kLongestField);
}

// A text buffer for an output maximum: maximum + 1 characters, zeroed.
template <typename Char>
std::vector<Char> TextBuffer(int32_t maximum) {
    // A maximum of 10 gives 11 zeroed characters, and 0 or -5 gives one. The extra character keeps
    // a zero at the end when a call fills the whole maximum, and a buffer that no call filled
    // reads as an empty text.
    return std::vector<Char>(static_cast<size_t>(std::max(maximum, 0)) + 1, Char{0});
}

void WriteText(F& out, const std::vector<char>& buffer) {
    // The view is built from a bare pointer, so its length runs to the first zero: the text is
    // sent without the unused rest of the buffer. The buffer must hold a zero, which TextBuffer
    // provides.
    out.WriteStr(std::string_view(buffer.data()));
}

void WriteWideText(F& out, const std::vector<char16_t>& buffer) {
    // Measured to the first zero character in the same way as WriteText, here in units of
    // char16_t.
    out.WriteWStr(std::u16string_view(buffer.data()));
}

// A record of a fixed size from a blk field: null when it is too short.
const uint8_t* RecordOf(const std::vector<uint8_t>& blk, size_t size) {
    // Bytes beyond size are tolerated and not looked at. The pointer is into blk, so blk must
    // outlive its use.
    return blk.size() >= size ? blk.data() : nullptr;
}

bool IsDelimiter(char16_t c) {
    // Both forms count, so a name such as "a\..\b" is split into the same parts as "a/../b".
    return c == u'/' || c == u'\\';
}

}  // namespace

// The data folder is kept in code page 1252, the form in which locations are built and texts are
// compared. The private folder is only noted by name here; MakePrivateFolder creates it during the
// login.
TZadRequestDispatcher::TZadRequestDispatcher(std::string_view dataFolder,
                                             std::string privateFolder)
    : data_folder_(rtl::Utf8ToCp1252(dataFolder)), private_name_(std::move(privateFolder)) {
    // LocationOf and ForClient put or expect one delimiter after the folder, so "/srv/data//"
    // becomes "/srv/data". The size test keeps a lone "/" from being reduced to nothing.
    while (data_folder_.size() > 1 && (data_folder_.back() == '/' || data_folder_.back() == '\\'))
        data_folder_.pop_back();
}

TZadRequestDispatcher::~TZadRequestDispatcher() {
    // The session goes first, while its private folder still exists, because its temporary tables
    // lie there. After kFreeSession session_ is 0, so nothing is freed twice.
    if (session_ > 0) ZadFreeSession(session_);
    // private_folder_ is set only when MakePrivateFolder succeeded, so only a folder made by this
    // object is removed.
    if (!private_folder_.empty()) {
        // Must name the folder exactly as Login passed it to ConfineProcessTo, including the
        // conversion to code page 1252.
        TzfOSFileSystem::EndProcessConfinement(rtl::Utf8ToCp1252(private_folder_));
        std::error_code error;
        // The form with an error code is used so that a failed removal does not throw out of the
        // destructor.
        std::filesystem::remove_all(private_folder_, error);
    }
    // logged_in_ stays set after the session was freed, so the confinement begun by Login is ended
    // here in that case too.
    if (logged_in_) TzfOSFileSystem::EndProcessConfinement(data_folder_);
}

// ---- Names --------------------------------------------------------------------------

bool TZadRequestDispatcher::IsDatabaseNameBelow(std::string_view name) {
    // A name may have several parts, such as "Firma2/Kunden", but must be relative. The empty test
    // has to precede front(), which needs a character. The length 3 given for the set searched
    // below is needed because its last character is a zero, which would otherwise end the literal.
    if (name.empty() || IsDelimiter(static_cast<unsigned char>(name.front()))) return false;
    // "@" would make the name a remote location: the server would connect
    // to the host after it and send it the path of its data folder.
    if (name.find_first_of(std::string_view(":@\0", 3)) != std::string_view::npos) return false;
    // Neither ".." nor "." anywhere: the data folder itself is no database.
    size_t start = 0;
    // Walks the parts between delimiters. For "a/../b" the parts are "a" and then "..", which
    // refuses the name. With "a/b" start goes 0, 2, 4 and the loop ends past size 3. The test is
    // <= so that start may equal the size, as after a trailing delimiter, where substr gives an
    // empty part. Empty parts are accepted.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsDelimiter(static_cast<unsigned char>(name[end]))) ++end;
        // Only a whole part is compared, so names that merely contain dots, such as "a..b" or
        // ".cfg", are allowed.
        const std::string_view part = name.substr(start, end - start);
        if (part == ".." || part == ".") return false;
        start = end + 1;
    }
    return true;
}

bool TZadRequestDispatcher::IsPlainTableName(std::u16string_view name) {
    // A table name must be a single part, unlike a database name, so any delimiter refuses it.
    if (name.empty() || name == u"." || name == u"..") return false;
    // The callers hand the name on with c_str(). A zero inside it would make the engine see a
    // shorter name than the one tested here, so it is refused as well.
    return std::none_of(name.begin(), name.end(), [](char16_t c) {
        return IsDelimiter(c) || c == u':' || c == u'\0';
    });
}

AnsiString TZadRequestDispatcher::LocationOf(std::string_view database) const {
    // Does no checking of its own: Login and OpenDatabase call IsDatabaseNameBelow first. "Firma"
    // below "/srv/data" gives "/srv/data/Firma".
    return data_folder_ + "/" + AnsiString(database);
}

AnsiString TZadRequestDispatcher::ForClient(std::string_view text) const {
    // "<data folder>/<database>/" and "<private folder>/" go, so a file of
    // the database is named as within it; another one below the data
    // folder keeps its path from there ("Firma2/Kunden.dat").
    const auto startsWith = [](std::string_view s, std::string_view prefix) {
        // The prefix must be followed by a delimiter, so "/srv/data2/x" does not count as below
        // "/srv/data". The size test comes first and keeps the index of that delimiter within the
        // text.
        return s.size() > prefix.size() && s.substr(0, prefix.size()) == prefix &&
               (s[prefix.size()] == '/' || s[prefix.size()] == '\\');
    };
    // The folder is held in UTF-8 while the text is compared byte by byte in code page 1252, so it
    // is converted once before the scan.
    const AnsiString privateFolder = rtl::Utf8ToCp1252(private_folder_);
    AnsiString out;
    out.reserve(text.size());
    size_t at = 0;
    // A path can stand anywhere in a message and more than once, so each position is tried. With
    // data folder "/srv/data" and database "Firma", "Error in /srv/data/Firma/Kunden.dat" becomes
    // "Error in Kunden.dat".
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        if (startsWith(rest, data_folder_)) {
            // Skips the folder and its delimiter. startsWith has shown that both are there, so at
            // is at most text.size() and the next substr is valid even when the text ends here.
            at += data_folder_.size() + 1;
            const std::string_view inside = text.substr(at);
            if (!database_.empty() && startsWith(inside, database_)) at += database_.size() + 1;
            // Nothing is copied in this round. What follows the removed part is tested again, so a
            // folder standing right behind it goes too.
            continue;
        }
        // The empty test is needed when no private folder was made: an empty prefix would match at
        // each delimiter and remove it from the text.
        if (!privateFolder.empty() && startsWith(rest, privateFolder)) {
            at += privateFolder.size() + 1;
            continue;
        }
        out += text[at++];
    }
    return out;
}

// ---- Handles ------------------------------------------------------------------------

int16_t TZadRequestDispatcher::CheckSession(int16_t session) const {
    // Gives 0 when the handle is good, otherwise the error to send. The test for session_ > 0
    // keeps a request with handle 0 from matching while there is no session.
    return session_ > 0 && session == session_ ? 0 : kZadBadSessionHandle;
}

int16_t TZadRequestDispatcher::CheckRelation(int16_t relation) const {
    // Without a session the answer is a bad session handle, not a bad relation.
    if (session_ <= 0) return kZadBadSessionHandle;
    // A relation handle is (session - 1) * 256 + number. In session 3, number 5 is 517, and 517 >>
    // 8 is 2, plus 1 is 3. Only the session part is tested here; whether the number names an open
    // relation is left to the call that follows.
    if (relation <= 0 || (relation >> 8) + 1 != session_) return kZadBadRelationHandle;
    return 0;
}

int16_t TZadRequestDispatcher::RelationOfNumber(int16_t number) const {
    // Result 0 means that the number names no relation, and callers turn it into
    // kZadBadRelationHandle or pass it on.
    if (number < 1 || number > kMaxRelationNumber) return 0;
    // Number 5 in session 3 gives 2 * 256 + 5 = 517. With session_ 0 the value would be negative,
    // so callers test the session before they use it.
    return static_cast<int16_t>((session_ - 1) * 256 + number);
}

int16_t TZadRequestDispatcher::CheckCursor(int16_t cursor) const {
    if (session_ <= 0) return kZadBadSessionHandle;
    // The range is tested before the number is used to look into the table.
    if (cursor < 1 || cursor > TZadCursorTable::kSlots) return kZadBadCursorHandle;
    TZadCursor* found = TZadCursorTable::Get(cursor);
    // Cursor numbers come from one table that is not divided by session, so a valid number can
    // belong to another session. Such a cursor gets the same error as an empty slot, and the
    // client cannot tell the two apart.
    if (found == nullptr || found->Session().GetSessionNumber() != session_)
        return kZadBadCursorHandle;
    return 0;
}

int16_t TZadRequestDispatcher::CheckStatement(int16_t statement) const {
    if (session_ <= 0) return kZadBadSessionHandle;
    const TZadStatementEntry* entry = StatementList().Get(statement);
    // Statements are kept in a shared list too, so the entry's session number has to match. A
    // missing entry and one of another session give the same error.
    if (entry == nullptr || entry->SessionNumber != session_) return kZadBadStatementHandle;
    return 0;
}

// ---- Session ------------------------------------------------------------------------

int16_t TZadRequestDispatcher::Login(const AnsiString& database, int16_t version1,
                                     int16_t version2) {
    // Nothing here resets logged_in_, not even freeing the session, so one dispatcher serves at
    // most one successful login.
    if (logged_in_) return kZadSessionFailed;
    // Both version fields must equal the protocol version. This comes before the name is looked
    // at, so a client of another version gets -202 whatever database it names.
    if (version1 != kProtocolVersion || version2 != kProtocolVersion) return -202;
    if (!IsDatabaseNameBelow(database)) return kZadDatabaseNotFound;
    const int16_t session = ZadCreateSession(LocationOf(database).c_str());
    // No member has changed up to this point. A failed login leaves logged_in_ false, which the
    // destructor relies on when it decides whether to end the confinement.
    if (session <= 0) return session;
    database_ = database;
    logged_in_ = true;
    session_ = session;
    // From here on every file of the process lies in the data folder or in
    // the connection's private folder (mode 0700, for the session's
    // temporary tables): the database's own files, and those the engine
    // opens beside them (its control file, a single file's container).
    TzfOSFileSystem::ConfineProcessTo(data_folder_);
    TZadLocalSession* local = GetLocalSession(session);
    // The folder must exist before the process is confined to it. If it cannot be made, the login
    // still succeeds, but the session is given no private directory.
    if (MakePrivateFolder()) TzfOSFileSystem::ConfineProcessTo(rtl::Utf8ToCp1252(private_folder_));
    if (local != nullptr && local->GetServices() != nullptr && !private_folder_.empty())
        local->GetServices()->SetPrivateDirectory(rtl::Utf8ToCp1252(private_folder_));
    return session;
}

bool TZadRequestDispatcher::MakePrivateFolder() {
    std::error_code error;
    // Without a configured name a fresh folder is made below the system's temporary directory.
    // With one, exactly that folder is made. In both cases private_folder_ is set only on success,
    // because the destructor deletes whatever it names.
    if (private_name_.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "zad-server-XXXXXX").string();
        // The error test comes first, so mkdtemp is not tried without a temporary directory.
        // mkdtemp replaces the six X in pattern itself, which is why pattern is a local string and
        // holds the real name afterwards. The folder gets mode 0700.
        if (error || mkdtemp(pattern.data()) == nullptr) return false;
        private_folder_ = pattern;
        return true;
    }
    if (mkdir(private_name_.c_str(), 0700) != 0) {
        // Only an existing entry is dealt with below. Any other failure, such as a missing parent
        // folder, ends the attempt.
        if (errno != EEXIST) return false;
        // A folder left under this name is deleted with its contents and made again instead of
        // being reused. The second mkdir has to succeed itself, so the owner and mode of the
        // folder are those of a folder this process created.
        std::filesystem::remove_all(private_name_, error);
        if (error || mkdir(private_name_.c_str(), 0700) != 0) return false;
    }
    private_folder_ = private_name_;
    return true;
}

int16_t TZadRequestDispatcher::OpenDatabase(int16_t session, const AnsiString& database,
                                            const WideString& textA, const WideString& password,
                                            int16_t flags) {
    // The checks run in order: session, form of the name, then the path on disk. Nothing is opened
    // and database_ keeps its value until all three have passed.
    if (const int16_t bad = CheckSession(session)) return bad;
    if (!IsDatabaseNameBelow(database)) return kZadDatabaseNotFound;
    // The database's folder or file, reached without a link: a link in the
    // data folder would lead the session anywhere its user may go.
    const AnsiString location = LocationOf(database);
    // A path that is not reached gets the same result as a badly formed name, so the reply does
    // not tell the client why it was refused.
    if (TzfOSFileSystem files; !files.Reaches(location)) return kZadDatabaseNotFound;
    // The request carries no cache size, so the server's fixed one is used.
    const int16_t result = ZadOpenDatabase(session, location.c_str(), textA.c_str(),
                                           password.c_str(), kServerCacheSize, flags);
    // Set whatever the result was. After a failed open ForClient then removes the name just tried
    // from the error text that the client asks for next.
    database_ = database;
    // Also done whatever the result was, and after ZadOpenDatabase, because Confine reads the
    // session's services as that call left them.
    Confine(session, location);
    return result;
}

void TZadRequestDispatcher::Confine(int16_t session, const AnsiString& location) {
    // Sets the limits for one session's services, in addition to those Login put on the whole
    // process. For a database in a single file at "/srv/data/a/b" the tables may come from
    // "/srv/data/a"; for one in a folder, from the folder itself.
    TZadLocalSession* local = GetLocalSession(session);
    TZadServices* services = local != nullptr ? local->GetServices() : nullptr;
    if (services == nullptr) return;
    // Every text the client sends from now on runs in the sandbox.
    if (TZadSolver* solver = services->Solver()) solver->Sandbox = 1;
    // A table name in SQL text stays in the database's folder.
    const AnsiString folder = services->IsSingleFile != 0 ? ExtractFileDir(location) : location;
    // The three file systems may be one and the same object. Those already handled are remembered
    // so that each is confined once.
    std::vector<TzfOSFileSystem*> confined;
    for (TzfFileSystem* files : {services->ExternalFileSystem(), services->DatabaseFileSystem(),
                                 services->DirectoryFileSystem()}) {
        auto* os = dynamic_cast<TzfOSFileSystem*>(files);
        // The cast gives null for a file system that is not there and for one of another kind, and
        // both are passed over.
        if (os == nullptr || std::find(confined.begin(), confined.end(), os) != confined.end()) continue;
        confined.push_back(os);
        os->ConfineTo(folder);
        // The session's temporary tables lie in the private folder, so the file system has to
        // reach it besides the database's folder.
        if (!private_folder_.empty()) os->ConfineTo(rtl::Utf8ToCp1252(private_folder_));
    }
}

int16_t TZadRequestDispatcher::SetSessionInfo(int16_t session, const std::vector<uint8_t>& record) {
    if (const int16_t bad = CheckSession(session)) return bad;
    // A longer record is accepted, and only its first kSessionInfoSize bytes are copied below. A
    // shorter one must be refused, since that copy would run past its end.
    if (record.size() < kSessionInfoSize) return kZadInvalidRecord;
    TZadLocalSession* local = GetLocalSession(session);
    TZadServices* services = local != nullptr ? local->GetServices() : nullptr;
    if (services == nullptr) return kZadBadSessionHandle;
    // The session keeps its own private folder: the client's names a folder
    // on the client's machine, and the server must not make it here.
    std::vector<uint8_t> info(record.begin(), record.begin() + kSessionInfoSize);
    // The whole directory field is cleared in the copy, so ZadSetSessionInfo gets no folder name
    // from the client.
    std::memset(info.data() + kSessionInfoDirectoryOffset, 0, kSessionInfoDirectoryLength + 1);
    // Copied before the call and put back after it, also when the call failed, so whatever the
    // call makes of the emptied field does not last.
    const AnsiString privateDirectory = services->PrivateDirectory;
    const int16_t result = ZadSetSessionInfo(session, info.data());
    services->PrivateDirectory = privateDirectory;
    return result;
}

// ---- Blobs --------------------------------------------------------------------------

void TZadRequestDispatcher::FillBlobRead(int16_t cursor) {
    // The engine reads the whole blob once, at the first chunk or at the end request, and later
    // chunks are served from read_.Data. Filled and the cursor together tell whether that has
    // happened.
    if (read_.Filled && read_.Cursor == cursor) return;
    // The size comes from the kGetBlobSize request that began the transfer. Without one for this
    // cursor the size is 0, and any transfer of another cursor is replaced.
    const int32_t size = read_.Cursor == cursor ? read_.Size : 0;
    read_.Cursor = cursor;
    read_.Size = size;
    // One byte more than the size, so that data() points to real memory even for an empty blob.
    // The resize below takes it off again.
    read_.Data.assign(static_cast<size_t>(size) + 1, 0);
    // The result is only kept here. Chunk replies have no place for it, and EndBlobRead reports
    // it.
    read_.Result = ZadReadBlob(cursor, read_.Data.data(), size);
    read_.Data.resize(static_cast<size_t>(size));
    read_.Filled = true;
}

void TZadRequestDispatcher::ReadBlobChunk(int16_t cursor, int32_t offset, int32_t count,
                                          F& out) {
    // A negative count becomes 0, and one above the chunk limit is cut, so the client cannot
    // choose the size of the buffer.
    count = std::clamp(count, 0, kBlobReadChunk);
    std::vector<uint8_t> chunk(static_cast<size_t>(count), 0);
    if (CheckCursor(cursor) == 0) {
        FillBlobRead(cursor);
        const int64_t size = static_cast<int64_t>(read_.Data.size());
        for (int32_t i = 0; i < count; ++i) {
            // Added in 64 bits, so an offset near the int32_t maximum does not overflow. Positions
            // before or behind the blob are skipped: with 10 bytes, offset 8 and count 4, bytes 8
            // and 9 are copied and the last two stay zero.
            const int64_t at = int64_t{offset} + i;
            if (at >= 0 && at < size) chunk[static_cast<size_t>(i)] = read_.Data[static_cast<size_t>(at)];
        }
    }
    // Result 0 and count bytes go out even when the cursor was refused or the engine's read
    // failed. The client learns of either from the reply to the end request.
    out.WriteI16(0);
    out.WriteRaw(chunk.data(), count);
}

int16_t TZadRequestDispatcher::EndBlobRead(int16_t cursor) {
    if (const int16_t bad = CheckCursor(cursor)) return bad;
    // A transfer of nothing reads nothing, and the read ends it.
    FillBlobRead(cursor);
    // Only negative results are errors. A positive one is reported as plain success.
    const int16_t result = read_.Result < 0 ? read_.Result : int16_t{0};
    // Releases the buffer. Another chunk request for this cursor would then start from size 0
    // until kGetBlobSize is asked again.
    read_ = TBlobRead{};
    return result;
}

int16_t TZadRequestDispatcher::StartBlobWrite(int16_t cursor, int16_t column, int32_t total) {
    if (const int16_t bad = CheckCursor(cursor)) return bad;
    if (total < 0) return kZadInvalidRecord;
    // An empty blob is written at once and write_ is left as it is. The byte gives the call a
    // valid address to go with size 0.
    if (total == 0) {
        const uint8_t nothing = 0;
        return ZadWriteBlob(cursor, column, &nothing, 0);
    }
    // A new start drops whatever an earlier transfer had collected, for this or another cursor.
    // The total is only noted; no memory is reserved for it.
    write_ = TBlobWrite{};
    write_.Cursor = cursor;
    write_.Column = column;
    write_.Total = total;
    return 0;
}

int16_t TZadRequestDispatcher::WriteBlobChunk(int16_t cursor, int32_t offset,
                                              const std::vector<uint8_t>& chunk) {
    if (const int16_t bad = CheckCursor(cursor)) return bad;
    // A chunk for a cursor other than the one that started the transfer is refused without harming
    // that transfer.
    if (write_.Cursor != cursor) return kZadNoTransfer;
    // A failure is kept: every later chunk gets the same code, and so does the end request, which
    // then writes nothing.
    if (write_.Failure != 0) return write_.Failure;
    // Chunks come in order and stay within the announced total; memory
    // grows only with bytes actually sent.
    if (offset != static_cast<int64_t>(write_.Data.size()) ||
        int64_t{offset} + static_cast<int64_t>(chunk.size()) > write_.Total) {
        write_.Failure = kZadInvalidRecord;
        return write_.Failure;
    }
    // The size of Data is also the offset expected next. A total of 100000 in chunks of 32768
    // arrives at offsets 0, 32768, 65536 and 98304, the last with 1696 bytes.
    write_.Data.insert(write_.Data.end(), chunk.begin(), chunk.end());
    return 0;
}

int16_t TZadRequestDispatcher::EndBlobWrite(int16_t cursor) {
    if (const int16_t bad = CheckCursor(cursor)) return bad;
    if (write_.Cursor != cursor) return kZadNoTransfer;
    // The transfer is taken out and write_ reset before the outcome is known, so it is over in
    // success and failure alike. The explicit reset is needed because moving a struct leaves its
    // plain numbers, such as Cursor, unchanged.
    TBlobWrite write = std::move(write_);
    write_ = TBlobWrite{};
    if (write.Failure != 0) return write.Failure;
    // Chunks cannot exceed the total, so a difference means that some are missing. The blob is
    // then not touched at all.
    if (static_cast<int64_t>(write.Data.size()) != write.Total) return kZadInvalidRecord;
    return ZadWriteBlob(cursor, write.Column, write.Data.data(), write.Total);
}

// ---- Dispatch -----------------------------------------------------------------------

TZadDispatchResult TZadRequestDispatcher::Dispatch(TzfMemoryStream& request,
                                                   TzfMemoryStream& reply) {
    TZadFormatter in(request);
    TZadFormatter out(reply);
    // The request is read from its start wherever its stream stands, and the reply stream is
    // emptied, so both streams can be used again for the next request.
    in.Rewind();
    out.Clear();
    try {
        // A frame without the marker gets no answer. The stream can no longer be trusted to be in
        // step, so the caller is told to close.
        if (in.ReadI16() != kRequestMarker) return TZadDispatchResult::Close;
        const int16_t code = in.ReadI16();
        // The header is written before Answer runs, so the first field Answer writes is the
        // result. The client compares the code with the one it sent.
        out.WriteI16(kReplyMarker);
        out.WriteI16(code);
        bool closeAfter = false;
        // False means that the code is unknown, and Answer has then written nothing. The error
        // becomes the only field after the header, and the connection goes on.
        if (!Answer(code, in, out, closeAfter)) out.WriteI16(kZadNotSupported);
        return closeAfter ? TZadDispatchResult::ReplyAndClose : TZadDispatchResult::Reply;
    } catch (const EZadPipeMessage&) {
        // The exception can come after the header and some fields were written. Close tells the
        // caller that this reply is not to be sent.
        return TZadDispatchResult::Close;
    }
}

// Returns false only for an unknown code. In general a case reads its fields in wire order, checks
// the handle, calls the engine and writes the result followed by the outputs. When the check fails
// its error takes the place of the result, and the outputs still follow, empty or zero, because
// the client expects the same fields in each reply.
bool TZadRequestDispatcher::Answer(int16_t code, F& in, F& out, bool& closeAfter) {
    // Each case reads all its fields before it acts, so a request cut short
    // does nothing.
    switch (code) {
        // ---- Session and database ----
        case wire::kLogin: {
            const AnsiString database = in.ReadStr();
            const int16_t version1 = in.ReadI16();
            const int16_t version2 = in.ReadI16();
            // A refused first login ends the connection; a second one
            // leaves the session it has.
            const bool first = !logged_in_;
            // The value of first has to be taken before this call, since Login sets logged_in_
            // itself.
            const int16_t result = Login(database, version1, version2);
            // The reply is still sent before the connection ends, so the client learns the reason
            // for the refusal.
            closeAfter = first && result <= 0;
            out.WriteI16(result);
            return true;
        }
        case wire::kOpenDatabase: {
            const int16_t s = in.ReadI16();
            const AnsiString database = in.ReadStr();
            const WideString textA = in.ReadWStr();
            const WideString password = in.ReadWStr();
            const int16_t flags = in.ReadI16();
            out.WriteI16(OpenDatabase(s, database, textA, password, flags));
            return true;
        }
        // These requests carry a session handle only and answer with an i16. The inner switch
        // leaves kStartTransaction to its default, so a code added to this list without a case of
        // its own there would start a transaction.
        case wire::kCloseDatabase:
        case wire::kFreeSession:
        case wire::kIsSingleFileDatabase:
        case wire::kCloseRelations:
        case wire::kCreateStatement:
        case wire::kStartTransaction: {
            const int16_t s = in.ReadI16();
            int16_t result = CheckSession(s);
            if (result == 0) {
                switch (code) {
                    case wire::kCloseDatabase: result = ZadCloseDatabase(s); break;
                    case wire::kFreeSession:
                        result = ZadFreeSession(s);
                        // From here on the handle checks fail, and the destructor does not free
                        // the session again. The buffered blob transfers go too, because their
                        // cursors belonged to this session.
                        session_ = 0;
                        read_ = TBlobRead{};
                        write_ = TBlobWrite{};
                        break;
                    case wire::kIsSingleFileDatabase: result = ZadIsSingleFileDatabase(s); break;
                    case wire::kCloseRelations: result = ZadCloseRelations(s); break;
                    case wire::kCreateStatement: result = ZadCreateStatement(s); break;
                    default: result = ZadStartTransaction(s); break;
                }
            }
            out.WriteI16(result);
            return true;
        }
        case wire::kEndTransaction: {
            const int16_t s = in.ReadI16();
            const int16_t commit = in.ReadI16();
            const int16_t bad = CheckSession(s);
            out.WriteI16(bad != 0 ? bad : ZadEndTransaction(s, commit));
            return true;
        }
        case wire::kGetTableNames: {
            const int16_t s = in.ReadI16();
            // This maximum is an i32 and could ask for a buffer of 2 GB, so it is cut before
            // TextBuffer sees it.
            const int32_t maximum = CutMaximum(in.ReadI32());
            auto text = TextBuffer<char>(maximum);
            const int16_t bad = CheckSession(s);
            out.WriteI32(bad != 0 ? bad : ZadGetTableNames(s, text.data(), maximum));
            WriteText(out, text);
            return true;
        }
        case wire::kGetLastError: {
            const int16_t s = in.ReadI16();
            const int16_t maximum = in.ReadI16();
            auto text = TextBuffer<char>(maximum);
            uint16_t engineCode = 0;
            const int16_t bad = CheckSession(s);
            // The whole text first: the server's folders leave it before it
            // is cut to the client's maximum.
            std::vector<char> whole(kLongestErrorText + 1, '\0');
            out.WriteI16(bad != 0 ? bad
                                  : ZadGetLastError(s, &engineCode, whole.data(), kLongestErrorText));
            // The code is unsigned but the field is signed. The bits stay as they are: 40000
            // travels as -25536.
            out.WriteI16(static_cast<int16_t>(engineCode));
            const AnsiString relative = ForClient(whole.data());
            // At most text.size() - 1 characters are copied, which is the client's maximum. The
            // last character stays zero, and WriteText needs it.
            std::copy_n(relative.begin(), std::min(relative.size(), text.size() - 1), text.begin());
            WriteText(out, text);
            return true;
        }
        case wire::kOpenRelation: {
            const int16_t s = in.ReadI16();
            const WideString name = in.ReadWStr();
            const WideString password = in.ReadWStr();
            const int16_t mode = in.ReadI16();
            const int16_t option = in.ReadI16();
            const int16_t openSwitch = in.ReadI16();
            int16_t result = CheckSession(s);
            if (result == 0) {
                // A name with a folder part is refused before the engine sees it, with the result
                // of a failed open.
                result = !IsPlainTableName(name)
                             ? kZadOpenFailed
                             : ZadOpenRelation(s, name.c_str(), password.c_str(), mode,
                                               static_cast<uint8_t>(option),
                                               static_cast<uint8_t>(openSwitch));
            }
            out.WriteI16(result);
            return true;
        }
        case wire::kSetBlockSizes: {
            const int16_t s = in.ReadI16();
            const int32_t indexPage = in.ReadI32();
            const int32_t blobBlock = in.ReadI32();
            const int16_t bad = CheckSession(s);
            out.WriteI16(bad != 0 ? bad : ZadSetBlockSizes(s, indexPage, blobBlock));
            return true;
        }
        case wire::kTableFileExists: {
            const int16_t s = in.ReadI16();
            const AnsiString name = in.ReadStr();
            int16_t result = CheckSession(s);
            // The name is widened only for the test, and the engine gets it as it arrived. A name
            // that is not plain gives 0 without asking the engine.
            if (result == 0)
                result = IsPlainTableName(rtl::AnsiToWide(name)) ? ZadTableFileExists(s, name.c_str())
                                                                 : int16_t{0};
            out.WriteI16(result);
            return true;
        }
        case wire::kGetDatabaseState: {
            const int16_t s = in.ReadI16();
            int16_t state[2] = {};
            const int16_t bad = CheckSession(s);
            out.WriteI16(bad != 0 ? bad : ZadGetDatabaseState(s, state));
            // The two numbers are laid out low byte first whatever the machine's own order: 1 and
            // 2 become the bytes 1, 0, 2, 0. If the session check fails, four zero bytes are sent.
            uint8_t bytes[4];
            zf_memory_detail::StoreLE<int16_t>(bytes, 0, state[0]);
            zf_memory_detail::StoreLE<int16_t>(bytes, 2, state[1]);
            out.WriteBlk(bytes, sizeof bytes);
            return true;
        }
        case wire::kSetSessionInfo: {
            const int16_t s = in.ReadI16();
            const std::vector<uint8_t> record = in.ReadBlk();
            out.WriteI16(SetSessionInfo(s, record));
            return true;
        }
        case wire::kFindRelation: {
            const int16_t s = in.ReadI16();
            const WideString name = in.ReadWStr();
            int16_t result = CheckSession(s);
            // A name with a folder part gives 0, as for kTableFileExists, and not an error code.
            if (result == 0) result = IsPlainTableName(name) ? ZadFindRelation(s, name.c_str()) : int16_t{0};
            out.WriteI16(result);
            return true;
        }
        case wire::kSetSessionOptions: {
            const int16_t s = in.ReadI16();
            const int16_t switchA = in.ReadI16();
            const int16_t switchB = in.ReadI16();
            const int32_t timeout = in.ReadI32();
            const int16_t bad = CheckSession(s);
            // The wire has no single-byte field here, so each switch arrives as an i16 and its low
            // byte is passed on.
            out.WriteI16(bad != 0 ? bad
                                  : ZadSetSessionOptions(s, static_cast<uint8_t>(switchA),
                                                         static_cast<uint8_t>(switchB), timeout));
            return true;
        }
        case wire::kGetDefaultSessionInfo: {
            const int16_t s = in.ReadI16();
            uint8_t info[kSessionInfoSize] = {};
            const int16_t bad = CheckSession(s);
            out.WriteI16(bad != 0 ? bad : ZadGetDefaultSessionInfo(s, info));
            out.WriteBlk(info, sizeof info);
            return true;
        }

        // ---- Relations ----
        case wire::kGetRelationName:
        case wire::kGetIndexNames: {
            const int16_t r = in.ReadI16();
            const int16_t maximum = in.ReadI16();
            // Only kGetRelationName sends this field. Reading it for kGetIndexNames would run past
            // the end of that request.
            const int16_t kind = code == wire::kGetRelationName ? in.ReadI16() : int16_t{0};
            auto text = TextBuffer<char>(maximum);
            int16_t result;
            if (code == wire::kGetRelationName) {
                // kGetRelationName gives the relation by its number alone, from which the handle
                // is made here. kGetIndexNames gives a full handle instead and goes through
                // CheckRelation. The two forms must not be mixed up: 517 is a valid handle in
                // session 3 but not a valid number.
                const int16_t handle = RelationOfNumber(r);
                result = session_ <= 0 ? kZadBadSessionHandle
                         : handle == 0 ? kZadBadRelationHandle
                                       : ZadGetRelationName(handle, text.data(), maximum,
                                                            static_cast<uint8_t>(kind));
            } else {
                result = CheckRelation(r);
                if (result == 0) result = ZadGetIndexNames(r, text.data(), maximum);
            }
            out.WriteI16(result);
            WriteText(out, text);
            return true;
        }
        case wire::kGetLinkColumns: {
            const int16_t r = in.ReadI16();
            const int16_t maxA = in.ReadI16();
            const int16_t maxB = in.ReadI16();
            auto textA = TextBuffer<char>(maxA);
            auto textB = TextBuffer<char>(maxB);
            // The relation arrives as a bare number here as well, so the session is tested
            // separately before the handle is used.
            const int16_t handle = RelationOfNumber(r);
            out.WriteI16(session_ <= 0 ? kZadBadSessionHandle
                         : handle == 0 ? kZadBadRelationHandle
                                       : ZadGetLinkColumns(handle, textA.data(), textB.data(),
                                                           maxA, maxB));
            WriteText(out, textA);
            WriteText(out, textB);
            return true;
        }
        case wire::kGetCheckCount:
        case wire::kGetFulltextIndexCount:
        case wire::kGetForeignKeyCount: {
            const int16_t r = in.ReadI16();
            int16_t result = CheckRelation(r);
            if (result == 0) {
                // The last branch stands for kGetForeignKeyCount, so a code added to the labels
                // above needs a branch of its own.
                result = code == wire::kGetCheckCount           ? ZadGetCheckCount(r)
                         : code == wire::kGetFulltextIndexCount ? ZadGetFulltextIndexCount(r)
                                                                : ZadGetForeignKeyCount(r);
            }
            out.WriteI16(result);
            return true;
        }
        case wire::kGetCheckDef:
        case wire::kGetFulltextIndexDef:
        case wire::kGetForeignKeyDef: {
            const int16_t r = in.ReadI16();
            const int16_t index = in.ReadI16();
            // The three kinds differ in the size of their record. The reply holds the full size
            // for its kind even after an error, when the record is all zeros.
            const size_t size = code == wire::kGetCheckDef          ? kCheckRecordSize
                                : code == wire::kGetFulltextIndexDef ? kFulltextRecordSize
                                                                     : kForeignKeyRecordSize;
            std::vector<uint8_t> record(size, 0);
            int16_t result = CheckRelation(r);
            if (result == 0) {
                result = code == wire::kGetCheckDef ? ZadGetCheckDef(r, index, record.data())
                         : code == wire::kGetFulltextIndexDef
                             ? ZadGetFulltextIndexDef(r, index, record.data())
                             : ZadGetForeignKeyDef(r, index, record.data());
            }
            out.WriteI16(result);
            out.WriteBlk(record.data(), static_cast<int32_t>(size));
            return true;
        }
        case wire::kGetIndexDescription: {
            const int16_t r = in.ReadI16();
            const AnsiString name = in.ReadStr();
            const int16_t maximum = in.ReadI16();
            const int16_t nameForm = in.ReadI16();
            const int16_t keyLength = in.ReadI16();
            auto text = TextBuffer<char>(maximum);
            int16_t result = CheckRelation(r);
            if (result == 0)
                result = ZadGetIndexDescription(r, name.c_str(), text.data(), maximum,
                                                static_cast<uint8_t>(nameForm),
                                                static_cast<uint8_t>(keyLength));
            out.WriteI16(result);
            WriteText(out, text);
            return true;
        }
        case wire::kGetTableInfo: {
            const int16_t r = in.ReadI16();
            uint8_t info[kTableInfoSize] = {};
            // Computed before the session is tested, which does no harm because the value is used
            // only after that test and the test for 0.
            const int16_t handle = RelationOfNumber(r);
            const int16_t result = session_ <= 0 ? kZadBadSessionHandle
                                   : handle == 0 ? kZadBadRelationHandle
                                                 : ZadGetTableInfo(handle, info);
            if (result == 0) {
                // The data file named within the database, as error texts
                // name it; nothing of the server's path stays in the field.
                const AnsiString file =
                    ForClient(ReadRecordText(info, kTableInfoFileOffset, kTableInfoFileLength));
                // The name within the database is shorter than the path it replaces. Without the
                // clearing, the end of the old path would remain behind it.
                std::fill_n(info + kTableInfoFileOffset, kTableInfoFileLength + 1, uint8_t{0});
                WriteRecordText(info, kTableInfoFileOffset, kTableInfoFileLength, file);
            }
            out.WriteI16(result);
            out.WriteBlk(info, sizeof info);
            return true;
        }
        case wire::kGetRelationLink: {
            const int16_t r = in.ReadI16();
            const int16_t master = in.ReadI16();
            const int16_t maxDetail = in.ReadI16();
            const int16_t maxMaster = in.ReadI16();
            auto detail = TextBuffer<char>(maxDetail);
            auto masterText = TextBuffer<char>(maxMaster);
            // Both handles have to belong to this session. The first error found is the one
            // reported.
            int16_t result = CheckRelation(r);
            if (result == 0) result = CheckRelation(master);
            if (result == 0)
                result = ZadGetRelationLink(r, master, detail.data(), masterText.data(), maxDetail,
                                            maxMaster);
            out.WriteI16(result);
            WriteText(out, detail);
            WriteText(out, masterText);
            return true;
        }
        case wire::kGetRelationRecordCount: {
            const int16_t r = in.ReadI16();
            const int16_t bad = CheckRelation(r);
            // The result is an i32 here, and an i16 error widens to it with its sign.
            out.WriteI32(bad != 0 ? bad : ZadGetRelationRecordCount(r));
            return true;
        }
        case wire::kGetRelationColumnsTo: {
            const int16_t r = in.ReadI16();
            const int16_t target = in.ReadI16();
            const int16_t maximum = in.ReadI16();
            auto text = TextBuffer<char>(maximum);
            int16_t result = CheckRelation(r);
            if (result == 0) {
                // The client sends its own handle: its low byte is the
                // relation number in this session.
                const int16_t handle = target > 0 ? RelationOfNumber(target & 255) : target;
                // If the client's handle is 261, its low byte is 5, which in session 3 becomes
                // 517. Targets of 0 or less are passed unchanged. Low bytes 0 and 255 name no
                // relation, and the engine then gets 0.
                result = ZadGetRelationColumnsTo(r, handle, text.data(), maximum);
            }
            out.WriteI16(result);
            WriteText(out, text);
            return true;
        }
        case wire::kGetLinkedTableName: {
            const int16_t r = in.ReadI16();
            const AnsiString column = in.ReadStr();
            const int16_t maximum = in.ReadI16();
            auto text = TextBuffer<char>(maximum);
            const int16_t handle = RelationOfNumber(r);
            out.WriteI16(session_ <= 0  ? kZadBadSessionHandle
                         : handle == 0 ? kZadBadRelationHandle
                                       : ZadGetLinkedTableName(handle, column.c_str(), text.data(),
                                                               maximum));
            WriteText(out, text);
            return true;
        }

        // ---- Cursors ----
        case wire::kCreateCursor: {
            const int16_t r = in.ReadI16();
            const AnsiString name = in.ReadStr();
            const int16_t bad = CheckRelation(r);
            // The cursor's number goes out as the engine gave it. The client adds its own session
            // number above the low byte.
            out.WriteI16(bad != 0 ? bad : ZadCreateCursor(r, name.c_str()));
            return true;
        }
        // All of these carry a cursor only and answer with an i16. In the inner switch the default
        // stands for kGetTableLevel, so each other code listed needs its own case there.
        case wire::kFreeCursor:
        case wire::kInsert:
        case wire::kPostInsert:
        case wire::kCancelInsert:
        case wire::kDelete:
        case wire::kEdit:
        case wire::kPostEdit:
        case wire::kCancelEdit:
        case wire::kGetColumnCount:
        case wire::kGetCursorRelation:
        case wire::kInsertAtCurrent:
        case wire::kGetRecordSize:
        case wire::kEmptyTable:
        case wire::kCanModify:
        case wire::kIsSequenced:
        case wire::kGetTableLevel: {
            const int16_t c = in.ReadI16();
            int16_t result = CheckCursor(c);
            if (result == 0) {
                switch (code) {
                    case wire::kFreeCursor:
                        // Transfers are tied to a cursor by its number alone. Without this a later
                        // cursor that gets the same number would find the old one's buffered data.
                        if (read_.Cursor == c) read_ = TBlobRead{};
                        if (write_.Cursor == c) write_ = TBlobWrite{};
                        result = ZadFreeCursor(c);
                        break;
                    case wire::kInsert: result = ZadInsert(c); break;
                    case wire::kPostInsert: result = ZadPostInsert(c); break;
                    case wire::kCancelInsert: result = ZadCancelInsert(c); break;
                    case wire::kDelete: result = ZadDelete(c); break;
                    case wire::kEdit: result = ZadEdit(c); break;
                    case wire::kPostEdit: result = ZadPostEdit(c); break;
                    case wire::kCancelEdit: result = ZadCancelEdit(c); break;
                    case wire::kGetColumnCount: result = ZadGetColumnCount(c); break;
                    case wire::kGetCursorRelation: result = ZadGetCursorRelation(c); break;
                    case wire::kInsertAtCurrent: result = ZadInsertAtCurrent(c); break;
                    case wire::kGetRecordSize: result = ZadGetRecordSize(c); break;
                    case wire::kEmptyTable: result = ZadEmptyTable(c); break;
                    case wire::kCanModify: result = ZadCanModify(c); break;
                    case wire::kIsSequenced: result = ZadIsSequenced(c); break;
                    default: result = ZadGetTableLevel(c); break;
                }
            }
            out.WriteI16(result);
            return true;
        }
        // Like the group above, but with an i32 result, since these give counts, positions and
        // record numbers. Here the default stands for kGetRecordId.
        case wire::kGetRecordCount:
        case wire::kFirst:
        case wire::kLast:
        case wire::kGetPosition:
        case wire::kGetRecNo:
        case wire::kGetRecordId: {
            const int16_t c = in.ReadI16();
            int32_t result = CheckCursor(c);
            if (result == 0) {
                switch (code) {
                    case wire::kGetRecordCount: result = ZadGetRecordCount(c); break;
                    case wire::kFirst: result = ZadFirst(c); break;
                    case wire::kLast: result = ZadLast(c); break;
                    case wire::kGetPosition: result = ZadGetPosition(c); break;
                    case wire::kGetRecNo: result = ZadGetRecNo(c); break;
                    default: result = ZadGetRecordId(c); break;
                }
            }
            out.WriteI32(result);
            return true;
        }
        case wire::kMoveBy:
        case wire::kGotoPosition:
        case wire::kGotoRecNo: {
            const int16_t c = in.ReadI16();
            const int32_t value = in.ReadI32();
            int32_t result = CheckCursor(c);
            if (result == 0) {
                // The i32 is a distance for kMoveBy and a target for the other two. The last
                // branch stands for kGotoRecNo.
                result = code == wire::kMoveBy         ? ZadMoveBy(c, value)
                         : code == wire::kGotoPosition ? ZadGotoPosition(c, value)
                                                       : ZadGotoRecNo(c, value);
            }
            out.WriteI32(result);
            return true;
        }
        case wire::kMoveFiltered: {
            const int16_t c = in.ReadI16();
            const int32_t distance = in.ReadI32();
            const int16_t fromEnd = in.ReadI16();
            const int16_t bad = CheckCursor(c);
            // The flag is reduced to 0 or 1 by comparison. A cast to a byte would turn a value
            // such as 256 into 0.
            out.WriteI32(bad != 0 ? bad : ZadMoveFiltered(c, distance, fromEnd != 0 ? 1 : 0));
            return true;
        }
        case wire::kResolveLink: {
            const int16_t c = in.ReadI16();
            const int16_t column = in.ReadI16();
            const WideString text = in.ReadWStr();
            int16_t state = 0;
            const int16_t bad = CheckCursor(c);
            out.WriteI32(bad != 0 ? bad : ZadResolveLink(c, column, text.c_str(), &state));
            out.WriteI16(state);
            return true;
        }
        case wire::kSearch: {
            const int16_t c = in.ReadI16();
            const WideString condition = in.ReadWStr();
            const int16_t flags = in.ReadI16();
            const int16_t bad = CheckCursor(c);
            // A callback cannot cross the wire, so the search runs without one.
            out.WriteI32(bad != 0 ? bad : ZadSearch(c, condition.c_str(), flags, nullptr));
            return true;
        }
        case wire::kGetColumnInfo: {
            const int16_t c = in.ReadI16();
            const int16_t column = in.ReadI16();
            uint8_t info[kColumnInfoSize] = {};
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad : ZadGetColumnInfo(c, column, info));
            out.WriteBlk(info, sizeof info);
            return true;
        }
        case wire::kInsertDetail: {
            const int16_t c = in.ReadI16();
            const int16_t master = in.ReadI16();
            int16_t result = CheckCursor(c);
            // Only a master above 0 is looked up. A value of 0 or less names no cursor and is
            // passed on to ZadInsertDetail unchanged.
            if (result == 0 && master > 0) result = CheckCursor(master);
            if (result == 0) result = ZadInsertDetail(c, master);
            out.WriteI16(result);
            return true;
        }
        case wire::kCompareBookmarks: {
            const int16_t c = in.ReadI16();
            const AnsiString ordering = in.ReadStr();
            const int32_t a = in.ReadI32();
            const int32_t b = in.ReadI32();
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad
                                  : static_cast<int16_t>(ZadCompareBookmarks(c, ordering.c_str(), a, b)));
            return true;
        }
        case wire::kSetWordFilter: {
            const int16_t c = in.ReadI16();
            const AnsiString index = in.ReadStr();
            const WideString words = in.ReadWStr();
            const int16_t mode = in.ReadI16();
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad : ZadSetWordFilter(c, index.c_str(), words.c_str(), mode));
            return true;
        }
        case wire::kSetAccess: {
            const int16_t c = in.ReadI16();
            const AnsiString access = in.ReadStr();
            const int16_t useMarks = in.ReadI16();
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad : ZadSetAccess(c, access.c_str(), useMarks != 0 ? 1 : 0));
            return true;
        }
        case wire::kFindKey: {
            const int16_t c = in.ReadI16();
            const AnsiString index = in.ReadStr();
            in.ReadI32();  // the record size: the blk's own count is what arrived
            const std::vector<uint8_t> record = in.ReadBlk();
            // Goes in as the client's wish, where only the value 1 counts as set, and comes out as
            // what ZadFindKey left in it. If the cursor is refused, the client gets its own value
            // back.
            uint8_t exact = in.ReadI16() == 1 ? 1 : 0;
            int32_t result = CheckCursor(c);
            if (result == 0)
                result = ZadFindKey(c, index.c_str(), record.data(),
                                    static_cast<int32_t>(record.size()), &exact);
            out.WriteI32(result);
            out.WriteI16(exact);
            return true;
        }
        case wire::kGetCursorTableName: {
            const int16_t c = in.ReadI16();
            const int16_t maximum = in.ReadI16();
            const int16_t kind = in.ReadI16();
            auto text = TextBuffer<char>(maximum);
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad
                                  : ZadGetCursorTableName(c, text.data(), maximum,
                                                          static_cast<uint8_t>(kind)));
            WriteText(out, text);
            return true;
        }
        case wire::kOpenLinkCursor: {
            const int16_t c = in.ReadI16();
            in.ReadI32();  // the record size: the blk's own count is what arrived
            const std::vector<uint8_t> record = in.ReadBlk();
            const AnsiString column = in.ReadStr();
            int16_t result = CheckCursor(c);
            // An empty record is passed as null on purpose, since data() of an empty vector may or
            // may not be null.
            if (result == 0)
                result = ZadOpenLinkCursor(c, record.empty() ? nullptr : record.data(),
                                           static_cast<int32_t>(record.size()), column.c_str());
            out.WriteI16(result);
            return true;
        }
        case wire::kSetRelationLink: {
            const int16_t c = in.ReadI16();
            const int32_t owner = in.ReadI32();
            const int32_t oldLink = in.ReadI32();
            const int32_t newLink = in.ReadI32();
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad : ZadSetRelationLink(c, owner, oldLink, newLink));
            return true;
        }
        case wire::kSetKeywordFilter: {
            const int16_t c = in.ReadI16();
            const std::vector<uint8_t> record = in.ReadBlk();
            const int16_t switchByte = in.ReadI16();
            int32_t result = CheckCursor(c);
            if (result == 0) {
                const uint8_t* filter = RecordOf(record, kKeywordFilterSize);
                // A record that is too short is refused here, because ZadSetKeywordFilter gets no
                // size to check it against. A longer one is accepted.
                result = filter == nullptr ? kZadInvalidRecord
                                           : ZadSetKeywordFilter(c, filter,
                                                                 switchByte != 0 ? 1 : 0, nullptr);
            }
            out.WriteI32(result);
            return true;
        }
        case wire::kLinkToMaster: {
            const int16_t c = in.ReadI16();
            const int16_t master = in.ReadI16();
            const int32_t position = in.ReadI32();
            const AnsiString link = in.ReadZStr();
            const AnsiString key = in.ReadZStr();
            int16_t result = CheckCursor(c);
            // As for kInsertDetail, a master above 0 must be a cursor of this session, and other
            // values pass unchanged.
            if (result == 0 && master > 0) result = CheckCursor(master);
            if (result == 0) result = ZadLinkToMaster(c, master, position, link.c_str(), key.c_str());
            out.WriteI16(result);
            return true;
        }
        case wire::kGetRecord: {
            const int16_t c = in.ReadI16();
            // Cut on both sides: a negative size becomes 0, and a large one is limited to what
            // fits in a reply.
            const int32_t size = std::clamp(in.ReadI32(), 0, kLongestField);
            int16_t result = CheckCursor(c);
            std::vector<uint8_t> record;
            if (result == 0) {
                const int16_t recordSize = ZadGetRecordSize(c);
                // The buffer takes the smaller of the wanted size and the real one. If the client
                // asks for 500 bytes of a record of 120, 120 are read and sent; if it asks for 50,
                // the call is told 50. A negative record size counts as 0 here.
                record.assign(static_cast<size_t>(std::min<int32_t>(size, std::max<int16_t>(recordSize, 0))), 0);
                // A negative record size is an error code and becomes the result, with an empty
                // blk behind it.
                result = recordSize < 0 ? recordSize
                                        : ZadGetRecord(c, record.data(),
                                                       static_cast<int32_t>(record.size()));
            }
            out.WriteI16(result);
            out.WriteBlk(record.data(), static_cast<int32_t>(record.size()));
            return true;
        }
        case wire::kPutRecord: {
            const int16_t c = in.ReadI16();
            in.ReadI32();  // the size: the blk's own count is what arrived
            const std::vector<uint8_t> record = in.ReadBlk();
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad
                                  : ZadPutRecord(c, record.data(), static_cast<int32_t>(record.size())));
            return true;
        }
        case wire::kGetEnumOrdinal: {
            const int16_t c = in.ReadI16();
            const int16_t column = in.ReadI16();
            in.ReadI16();  // the text's length + 1: the str carries its own
            const AnsiString value = in.ReadStr();
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad : ZadGetEnumOrdinal(c, column, value.c_str()));
            return true;
        }
        case wire::kGetColumnType:
        case wire::kSetFilterActive:
        case wire::kRefresh: {
            const int16_t c = in.ReadI16();
            const int16_t value = in.ReadI16();
            int16_t result = CheckCursor(c);
            if (result == 0) {
                // The i16 is a column, a switch or a mode, depending on the code. Only the switch
                // is reduced to 0 or 1.
                result = code == wire::kGetColumnType    ? ZadGetColumnType(c, value)
                         : code == wire::kSetFilterActive ? ZadSetFilterActive(c, value != 0 ? 1 : 0)
                                                          : ZadRefresh(c, value);
            }
            out.WriteI16(result);
            return true;
        }
        case wire::kSetRecordId: {
            const int16_t c = in.ReadI16();
            const int32_t id = in.ReadI32();
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad : ZadSetRecordId(c, id));
            return true;
        }
        case wire::kSetIndex:
        case wire::kSortMarks: {
            const int16_t c = in.ReadI16();
            const AnsiString name = in.ReadStr();
            int16_t result = CheckCursor(c);
            if (result == 0)
                result = code == wire::kSetIndex ? ZadSetIndex(c, name.c_str())
                                                 : ZadSortMarks(c, name.c_str());
            out.WriteI16(result);
            return true;
        }
        case wire::kSetFilter: {
            const int16_t c = in.ReadI16();
            const WideString condition = in.ReadWStr();
            const int16_t flags = in.ReadI16();
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad : ZadSetFilter(c, condition.c_str(), flags));
            return true;
        }
        case wire::kGetLinkText: {
            const int16_t c = in.ReadI16();
            const int16_t column = in.ReadI16();
            const int32_t id = in.ReadI32();
            const int16_t maximum = in.ReadI16();
            // The maximum counts characters of two bytes, so 10 gives a buffer of 11 characters or
            // 22 bytes.
            auto text = TextBuffer<char16_t>(maximum);
            const int16_t bad = CheckCursor(c);
            out.WriteI16(bad != 0 ? bad : ZadGetLinkText(c, column, id, text.data(), maximum));
            WriteWideText(out, text);
            return true;
        }
        case wire::kGetBlobSize: {
            const int16_t c = in.ReadI16();
            const int16_t column = in.ReadI16();
            const int32_t reserved = in.ReadI32();
            uint16_t header = 0;
            int32_t result = CheckCursor(c);
            if (result == 0) {
                result = ZadGetBlobSize(c, column, reserved, &header);
                // Asking the size also begins a read transfer, which the chunk requests rely on.
                // Nothing is read yet; FillBlobRead does that later with this size. A size of 0
                // starts a transfer too, while an error leaves an earlier one as it was.
                if (result >= 0) {
                    read_ = TBlobRead{};
                    read_.Cursor = c;
                    read_.Size = result;
                }
            }
            out.WriteI32(result);
            out.WriteI16(static_cast<int16_t>(header));
            return true;
        }
        case wire::kReadBlobChunk: {
            const int16_t c = in.ReadI16();
            const int32_t offset = in.ReadI32();
            const int32_t count = in.ReadI32();
            // Writes its own result and bytes, so nothing is added here. The cursor is checked
            // inside.
            ReadBlobChunk(c, offset, count, out);
            return true;
        }
        case wire::kReadBlobEnd: {
            const int16_t c = in.ReadI16();
            out.WriteI16(EndBlobRead(c));
            return true;
        }
        case wire::kWriteBlobStart: {
            const int16_t c = in.ReadI16();
            const int16_t column = in.ReadI16();
            const int32_t total = in.ReadI32();
            // The write requests are checked inside their methods as well. The engine is not
            // called until the end request, except for a blob of total 0.
            out.WriteI16(StartBlobWrite(c, column, total));
            return true;
        }
        case wire::kWriteBlobChunk: {
            const int16_t c = in.ReadI16();
            const int32_t offset = in.ReadI32();
            const std::vector<uint8_t> chunk = in.ReadBlk();
            out.WriteI16(WriteBlobChunk(c, offset, chunk));
            return true;
        }
        case wire::kWriteBlobEnd: {
            const int16_t c = in.ReadI16();
            out.WriteI16(EndBlobWrite(c));
            return true;
        }

        // ---- Statements ----
        case wire::kGetErrorPosition: {
            const int16_t t = in.ReadI16();
            int32_t line = 0;
            int32_t column = 0;
            const int16_t bad = CheckStatement(t);
            // Line and column are sent in any case and stay 0 when the statement is refused.
            out.WriteI16(bad != 0 ? bad : ZadGetErrorPosition(t, &line, &column));
            out.WriteI32(line);
            out.WriteI32(column);
            return true;
        }
        case wire::kUnprepare:
        case wire::kClearParams:
        case wire::kFreeStatement:
        case wire::kOpenResultCursor: {
            const int16_t t = in.ReadI16();
            int16_t result = CheckStatement(t);
            if (result == 0) {
                // The last branch stands for kOpenResultCursor, whose result is a cursor number
                // that the client can then use in the cursor requests.
                result = code == wire::kUnprepare      ? ZadUnprepare(t)
                         : code == wire::kClearParams  ? ZadClearParams(t)
                         : code == wire::kFreeStatement ? ZadFreeStatement(t)
                                                        : ZadOpenResultCursor(t);
            }
            out.WriteI16(result);
            return true;
        }
        case wire::kExecute: {
            const int16_t t = in.ReadI16();
            const int16_t bad = CheckStatement(t);
            // Unlike the other statement requests this one answers with an i32.
            out.WriteI32(bad != 0 ? bad : ZadExecute(t));
            return true;
        }
        case wire::kSetSql: {
            const int16_t t = in.ReadI16();
            const WideString sql = in.ReadWStr();
            const int16_t bad = CheckStatement(t);
            out.WriteI16(bad != 0 ? bad : ZadSetSql(t, sql.c_str()));
            return true;
        }
        case wire::kDeclareParam: {
            const int16_t t = in.ReadI16();
            const AnsiString name = in.ReadStr();
            const int16_t type = in.ReadI16();
            const int16_t bad = CheckStatement(t);
            out.WriteI16(bad != 0 ? bad : ZadDeclareParam(t, name.c_str(), type));
            return true;
        }
        case wire::kSetParam: {
            const int16_t t = in.ReadI16();
            const AnsiString name = in.ReadStr();
            const WideString value = in.ReadWStr();
            // Limited to the characters that really arrived: for "abc" a length of 10 becomes 3.
            // Every negative length is passed as -1.
            int32_t length = in.ReadI32();
            // A length beyond the value sent would read past it.
            if (length >= 0) length = std::min(length, static_cast<int32_t>(value.size()));
            else length = -1;
            const int16_t bad = CheckStatement(t);
            out.WriteI16(bad != 0 ? bad : ZadSetParam(t, name.c_str(), value.c_str(), length));
            return true;
        }
        case wire::kPrepare: {
            const int16_t t = in.ReadI16();
            const int16_t mode = in.ReadI16();
            const int16_t bad = CheckStatement(t);
            out.WriteI16(bad != 0 ? bad : ZadPrepare(t, mode));
            return true;
        }
        default:
            // Nothing has been read or written at this point, so Dispatch can add its own error as
            // the result.
            return false;
    }
}

}  // namespace zad
