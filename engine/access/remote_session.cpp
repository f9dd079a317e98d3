/*
 * Turns database calls into requests to a server over a named pipe and unpacks the replies into
 * the caller's variables. Open connects and logs in, and must succeed before the other calls can
 * reach the server. A call hands Request a code, a function that writes the fields and one that
 * reads the reply; both work on one shared stream, so one exchange has to end before the next
 * begins. Handles are renumbered on the way, because client and server number their sessions
 * separately. A lost or mismatched reply breaks the connection, and later calls fail until Open
 * runs again.
 */
#include "engine/access/remote_session.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/access/error_table.h"
#include "engine/access/handle_records.h"
#include "engine/access/message_frames.h"
#include "engine/access/remote_codes.h"
#include "engine/access/server_address.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

using F = TZadFormatter;

// A null pointer counts as empty text. A string_view must not be built from null, so callers pass
// their optional strings through here before writing them.
std::string_view Text(const char* text) {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// The same rule for UTF-16 text: null goes out as an empty string, so the field is still present
// and the fields after it keep their places.
std::u16string_view Text(const char16_t* text) {
    return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// The database part of a location: before its last "@", else all of it.
std::string_view DatabasePart(std::string_view location) {
    // The search runs from the end, so a database name that itself holds an "@" survives:
    // "a@b@srv" gives "a@b".
    const size_t at = location.rfind('@');
    return at == std::string_view::npos ? location : location.substr(0, at);
}

// The result, then a str field into the caller's text.
int16_t ResultAndText(F& f, char* text, int32_t maxLength) {
    // The fields have to be read in the order in which they lie in the reply, so the result is
    // taken first although it is returned last.
    const int16_t result = f.ReadI16();
    f.ReadStr(text, maxLength);
    return result;
}

// A fixed-size record from a blk field: zeroed, then at most size bytes.
int16_t ReadRecord(F& f, uint8_t* record, size_t size) {
    const int16_t result = f.ReadI16();
    // Without a record the call still works as a query for the result alone; the blk is read with
    // no room to copy into.
    if (record == nullptr) {
        f.ReadBlk(nullptr, 0);
        return result;
    }
    // Clearing comes before the copy so that a blk shorter than the record leaves zeros in the
    // tail, not the caller's old bytes. It comes after the result is read, so a reply too short
    // for even that leaves the record as it was.
    std::memset(record, 0, size);
    f.ReadBlk(record, static_cast<int32_t>(size));
    return result;
}

}  // namespace

// Building the object makes no connection; that is left to Open. The formatter works on stream_,
// so what it writes is what Exchange sends, and a reply read into stream_ is what it decodes.
TZadRemoteSession::TZadRemoteSession(std::string_view location)
    : location_(location), formatter_(stream_) {
    stream_.SetCapacity(kMessageCapacity);
}

// Drops the connection without telling the server. A caller that wants the server to release the
// session in an orderly way calls ZadFreeSession first.
TZadRemoteSession::~TZadRemoteSession() {
    Close();
}

// Connects, logs in and keeps two numbers: the caller's session number, used in the handles given
// out, and the server's, used in the handles sent. Returns the server's positive number on
// success. On failure nothing stays open and the result is an error code.
int16_t TZadRemoteSession::Open(int16_t sessionNumber) {
    client_session_ = sessionNumber;
    std::string database;
    std::string server;
    SplitRemoteLocation(location_, database, server);
    // Exchange refuses to send while broken_ is set, so it has to be cleared before the login or a
    // session could not be reopened after a lost connection.
    broken_ = false;
    int16_t result;
    try {
        // The pipe is stored before it connects, so if Connect throws, the Close further down
        // still finds it and discards it.
        pipe_ = std::make_unique<TZadClientNamedPipe>(server, kServerPipeName);
        pipe_->Connect();
        result = Request<int16_t>(
            wire::kLogin,
            [&](F& f) {
                f.WriteStr(database);
                f.WriteI16(kProtocolVersion);
                f.WriteI16(kProtocolVersion);
            },
            [](F& f) { return f.ReadI16(); });
    } catch (const std::exception&) {
        // Covers the connection steps as well as the login, so a server that cannot be reached
        // shows up as an error code and not as an exception in the caller.
        result = kZadServerUnavailable;
    }
    if (result > 0) {
        server_session_ = result;
        return result;
    }
    Close();
    // Zero is not a usable session number, since handles are computed from it, so a login answered
    // with 0 becomes an error. Other codes are passed on as they came.
    return result == 0 ? kZadSessionFailed : result;
}

// May be called repeatedly: the second call finds no pipe. Afterwards Exchange fails at its first
// test, because pipe_ is null. The client's session number is kept.
void TZadRemoteSession::Close() {
    if (pipe_ != nullptr) pipe_->Close();
    pipe_.reset();
    server_session_ = 0;
}

// Tells whether a cursor or statement handle carries this client's session number in its high
// byte. With client session 2, 517 belongs here because 517 / 256 is 2, while 773 gives 3 and does
// not. Relation handles are numbered one block lower, so this test does not suit them.
bool TZadRemoteSession::OwnsHandle(int16_t handle) const {
    return handle >= 256 && handle / 256 == client_session_;
}

// ---- Exchange -----------------------------------------------------------------------

void TZadRemoteSession::Begin(int16_t code) {
    formatter_.Clear();
    formatter_.WriteI16(kRequestMarker);
    formatter_.WriteI16(code);
    code_ = code;
    ++request_count_;
}

// Marks the session as unusable but keeps the pipe object and the server's session number, unlike
// Close. The mark stays until the next Open, so later requests fail at once and are not sent on a
// connection that is out of step.
void TZadRemoteSession::Disconnect() {
    broken_ = true;
    if (pipe_ != nullptr) pipe_->Close();
}

// Sends the message in stream_ and reads the reply into the same stream, so the request is gone
// afterwards. Returns 0 when a matching reply is ready, with the formatter placed just after the
// marker and the echoed code, where the read function goes on.
int16_t TZadRemoteSession::Exchange() {
    if (broken_ || pipe_ == nullptr || !pipe_->IsConnected()) return kZadServerUnavailable;
    // An oversized request is turned down before anything is written, so the connection stays in
    // step and the next call can still use it.
    if (stream_.GetSize() > kMaxFrameSize) return kZadCommunicationError;
    int32_t received = 0;
    try {
        pipe_->WriteMessage(stream_.Memory(), static_cast<int32_t>(stream_.GetSize()));
        received = pipe_->ReadMessage(stream_);
    } catch (const std::exception&) {
        // Exceptions from the pipe and an empty reply take the same path below: in both cases it
        // is unknown whether the server carried out the request, and the connection is given up.
        received = 0;
    }
    if (received <= 0) {
        Disconnect();
        return kZadServerUnavailable;
    }
    // Reading has to start again at the front, because the formatter was last used to write the
    // request.
    formatter_.Rewind();
    try {
        const int16_t marker = formatter_.ReadI16();
        const int16_t echo = formatter_.ReadI16();
        // Both tests are needed: the marker shows that this is a reply, the echo that it answers
        // this request. A message too short to hold them throws and ends up in the same place as a
        // mismatch.
        if (marker == kReplyMarker && echo == code_) return 0;
    } catch (const EZadPipeMessage&) {
    }
    // A reply to some other request: the one to ours may still come and
    // would answer the next request.
    Disconnect();
    return kZadCommunicationError;
}

// Runs one complete call: header, the caller's fields, the exchange, then the reply. Both
// functions are called before this returns, so lambdas may capture local variables by reference.
// Neither may start another request, since that would overwrite stream_ and code_. If the exchange
// fails, read is not called and the caller's output variables keep their values.
template <typename Result, typename Write, typename Read>
Result TZadRemoteSession::Request(int16_t code, Write&& write, Read&& read) {
    Begin(code);
    write(formatter_);
    // The 16-bit failure code is converted to Result, so callers see transport errors and the
    // server's own codes through the same return value.
    if (const int16_t failure = Exchange(); failure != 0) return failure;
    try {
        return read(formatter_);
    } catch (const EZadPipeMessage&) {
        // A reply that ends too early fails only this call. Its header had matched and the message
        // is already off the pipe, so the connection is kept. Output that read had filled before
        // the exception stays filled.
        return kZadCommunicationError;
    }
}

// The helpers from here to WithText differ in their fields and in the width of the reply. The
// width is part of the format: a 32-bit result must not be fetched with a 16-bit helper. The
// handle goes out as given, so callers translate it first, or pass the session number where a
// request concerns the whole session.
int16_t TZadRemoteSession::Simple16(int16_t code, int16_t handle) {
    return Request<int16_t>(
        code, [&](F& f) { f.WriteI16(handle); }, [](F& f) { return f.ReadI16(); });
}

int32_t TZadRemoteSession::Simple32(int16_t code, int16_t handle) {
    return Request<int32_t>(
        code, [&](F& f) { f.WriteI16(handle); }, [](F& f) { return f.ReadI32(); });
}

int16_t TZadRemoteSession::With16(int16_t code, int16_t handle, int16_t value) {
    return Request<int16_t>(
        code,
        [&](F& f) {
            f.WriteI16(handle);
            f.WriteI16(value);
        },
        [](F& f) { return f.ReadI16(); });
}

int32_t TZadRemoteSession::With32(int16_t code, int16_t handle, int32_t value) {
    return Request<int32_t>(
        code,
        [&](F& f) {
            f.WriteI16(handle);
            f.WriteI32(value);
        },
        [](F& f) { return f.ReadI32(); });
}

int16_t TZadRemoteSession::WithText(int16_t code, int16_t handle, const char* text) {
    return Request<int16_t>(
        code,
        [&](F& f) {
            f.WriteI16(handle);
            f.WriteStr(Text(text));
        },
        [](F& f) { return f.ReadI16(); });
}

// ---- Handle translation -------------------------------------------------------------

int16_t TZadRemoteSession::WireRelation(int16_t relation) const {
    if (relation <= 0) return relation;
    return static_cast<int16_t>((server_session_ - 1) * 256 + (relation & 255));
}

// For requests that carry only the number within the session: 515 becomes 3. The session part is
// lost here, so a handle from another session can no longer be told from one of ours; where that
// matters, OwnsHandle has to be asked first.
int16_t TZadRemoteSession::WireLow(int16_t handle) {
    return handle <= 0 ? handle : static_cast<int16_t>(handle & 255);
}

// The reverse of WireRelation: with client session 2, the server's 1027 comes back as (2 - 1) *
// 256 + 3 = 259. Error codes, being zero or below, must reach the caller unaltered, hence the
// early return.
int16_t TZadRemoteSession::ReceivedRelation(int16_t value) const {
    if (value <= 0) return value;
    return static_cast<int16_t>((client_session_ - 1) * 256 + (value & 255));
}

// Cursor and statement handles use the full session number, without the minus one of relations.
// With client session 2, the server's 1283 (5 * 256 + 3) becomes 2 * 256 + 3 = 515. The result
// fits in 16 bits up to session 127, where the highest handle is 32767.
int16_t TZadRemoteSession::ReceivedHandle(int16_t value) const {
    if (value <= 0) return value;
    return static_cast<int16_t>(client_session_ * 256 + (value & 255));
}

// ---- Session and database -------------------------------------------------------------

int16_t TZadRemoteSession::ZadFreeSession() {
    const int16_t result = Request<int16_t>(
        wire::kFreeSession, [&](F& f) { f.WriteI16(WireSession()); },
        [](F& f) { return f.ReadI16(); });
    // The request has to go first, as it needs the open pipe. The connection is then closed
    // whatever the server answered, so the object needs a new Open after this call even if it
    // returned an error.
    Close();
    return result;
}

int16_t TZadRemoteSession::ZadOpenDatabase(const char* location, const char16_t* textA,
                                           const char16_t* password, int32_t /*cacheSize*/,
                                           int16_t flags) {
    return Request<int16_t>(
        wire::kOpenDatabase,
        [&](F& f) {
            f.WriteI16(WireSession());
            // The server gets only the database part; the server name after the "@" has done its
            // work in Open.
            f.WriteStr(DatabasePart(Text(location)));
            f.WriteWStr(Text(textA));
            f.WriteWStr(Text(password));
            f.WriteI16(flags);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadCloseDatabase() {
    return Simple16(wire::kCloseDatabase, WireSession());
}

int16_t TZadRemoteSession::ZadCloseRelations() {
    return Simple16(wire::kCloseRelations, WireSession());
}

int16_t TZadRemoteSession::ZadIsSingleFileDatabase() {
    return Simple16(wire::kIsSingleFileDatabase, WireSession());
}

int16_t TZadRemoteSession::ZadGetDatabaseState(int16_t* state) {
    return Request<int16_t>(
        wire::kGetDatabaseState, [&](F& f) { f.WriteI16(WireSession()); },
        [&](F& f) {
            const int16_t result = f.ReadI16();
            // The two values travel as four little-endian bytes: 01 00 02 00 gives state[0] = 1
            // and state[1] = 2. The caller's array needs room for both. The zeroed buffer makes
            // missing bytes count as 0.
            uint8_t bytes[4] = {};
            f.ReadBlk(bytes, sizeof bytes);
            if (state != nullptr) {
                state[0] = zf_memory_detail::LoadLE<int16_t>(bytes, 0);
                state[1] = zf_memory_detail::LoadLE<int16_t>(bytes, 2);
            }
            return result;
        });
}

int32_t TZadRemoteSession::ZadGetTableNames(char* text, int32_t maxLength) {
    return Request<int32_t>(
        wire::kGetTableNames,
        [&](F& f) {
            f.WriteI16(WireSession());
            f.WriteI32(maxLength);
        },
        [&](F& f) {
            // The returned number is the server's own and is not measured from the text copied
            // here, which is limited by maxLength.
            const int32_t length = f.ReadI32();
            f.ReadStr(text, maxLength);
            return length;
        });
}

int16_t TZadRemoteSession::ZadTableFileExists(const char* fileName) {
    // There is no handle in this request, so the session number takes the place that WithText
    // gives to one.
    return WithText(wire::kTableFileExists, WireSession(), fileName);
}

int16_t TZadRemoteSession::ZadFindRelation(const char16_t* tableName) {
    return Request<int16_t>(
        wire::kFindRelation,
        [&](F& f) {
            f.WriteI16(WireSession());
            f.WriteWStr(Text(tableName));
        },
        [&](F& f) { return ReceivedRelation(f.ReadI16()); });
}

int16_t TZadRemoteSession::ZadOpenRelation(const char16_t* tableName, const char16_t* password,
                                        int16_t openMode, uint8_t option, uint8_t openSwitch) {
    return Request<int16_t>(
        wire::kOpenRelation,
        [&](F& f) {
            f.WriteI16(WireSession());
            f.WriteWStr(Text(tableName));
            f.WriteWStr(Text(password));
            f.WriteI16(openMode);
            // Both bytes are widened to 16 bits with their full value. They are not reduced to 0
            // or 1, unlike the switches in ZadSetAccess or ZadMoveFiltered.
            f.WriteI16(option);
            f.WriteI16(openSwitch);
        },
        [&](F& f) { return ReceivedRelation(f.ReadI16()); });
}

// Asks the server for the details of an error, so it needs a working connection itself. After a
// lost connection it returns the transport error and leaves code and text untouched.
int16_t TZadRemoteSession::ZadGetLastError(uint16_t* code, char* text, int16_t maxLength) {
    return Request<int16_t>(
        wire::kGetLastError,
        [&](F& f) {
            f.WriteI16(WireSession());
            f.WriteI16(maxLength);
        },
        [&](F& f) {
            const int16_t result = f.ReadI16();
            // Read into a local even if the caller passed no code, because the text lies behind
            // this field.
            const uint16_t engineCode = f.ReadU16();
            f.ReadStr(text, maxLength);
            if (code != nullptr) *code = engineCode;
            return result;
        });
}

int16_t TZadRemoteSession::ZadSetBlockSizes(int32_t indexPageSize, int32_t blobBlockSize) {
    return Request<int16_t>(
        wire::kSetBlockSizes,
        [&](F& f) {
            f.WriteI16(WireSession());
            f.WriteI32(indexPageSize);
            f.WriteI32(blobBlockSize);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadSetSessionOptions(uint8_t switchA, uint8_t switchB,
                                             int32_t lockTimeout) {
    return Request<int16_t>(
        wire::kSetSessionOptions,
        [&](F& f) {
            f.WriteI16(WireSession());
            f.WriteI16(switchA);
            f.WriteI16(switchB);
            f.WriteI32(lockTimeout);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadSetSessionInfo(const uint8_t* info) {
    // The request carries a record of fixed size, so a null info is sent as zeros. Otherwise info
    // must point to at least kSessionInfoSize readable bytes.
    uint8_t record[kSessionInfoSize] = {};
    if (info != nullptr) std::memcpy(record, info, sizeof record);
    return Request<int16_t>(
        wire::kSetSessionInfo,
        [&](F& f) {
            f.WriteI16(WireSession());
            f.WriteBlk(record, sizeof record);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadGetDefaultSessionInfo(uint8_t* info) {
    return Request<int16_t>(
        wire::kGetDefaultSessionInfo, [&](F& f) { f.WriteI16(WireSession()); },
        [&](F& f) { return ReadRecord(f, info, kSessionInfoSize); });
}

int16_t TZadRemoteSession::ZadCreateStatement() {
    return Request<int16_t>(
        wire::kCreateStatement, [&](F& f) { f.WriteI16(WireSession()); },
        [&](F& f) { return ReceivedHandle(f.ReadI16()); });
}

int16_t TZadRemoteSession::ZadStartTransaction() {
    return Simple16(wire::kStartTransaction, WireSession());
}

int16_t TZadRemoteSession::ZadEndTransaction(int16_t commit) {
    return With16(wire::kEndTransaction, WireSession(), commit);
}

// ---- Relations ----------------------------------------------------------------------

int16_t TZadRemoteSession::ZadGetRelationName(int16_t relation, char* text, int16_t maxLength,
                                           uint8_t kind) {
    return Request<int16_t>(
        wire::kGetRelationName,
        [&](F& f) {
            // The form of a relation handle depends on the request. This one takes the low byte
            // alone, while ZadGetCheckCount, for example, takes the server's full handle: 259 goes
            // out as 3 here and as 1027 there if the server's session is 5. The two must not be
            // exchanged.
            f.WriteI16(WireLow(relation));
            f.WriteI16(maxLength);
            f.WriteI16(kind);
        },
        [&](F& f) { return ResultAndText(f, text, maxLength); });
}

int16_t TZadRemoteSession::ZadGetTableInfo(int16_t relation, uint8_t* info) {
    return Request<int16_t>(
        wire::kGetTableInfo, [&](F& f) { f.WriteI16(WireLow(relation)); },
        [&](F& f) { return ReadRecord(f, info, kTableInfoSize); });
}

int32_t TZadRemoteSession::ZadGetRelationRecordCount(int16_t relation) {
    return Simple32(wire::kGetRelationRecordCount, WireRelation(relation));
}

int16_t TZadRemoteSession::ZadGetCheckCount(int16_t relation) {
    return Simple16(wire::kGetCheckCount, WireRelation(relation));
}

// The index is passed on without a range test, so the server decides whether it exists. A record
// that is not null must have room for kCheckRecordSize bytes, as all of them are cleared before
// the copy.
int16_t TZadRemoteSession::ZadGetCheckDef(int16_t relation, int16_t index, uint8_t* record) {
    return Request<int16_t>(
        wire::kGetCheckDef,
        [&](F& f) {
            f.WriteI16(WireRelation(relation));
            f.WriteI16(index);
        },
        [&](F& f) { return ReadRecord(f, record, kCheckRecordSize); });
}

int16_t TZadRemoteSession::ZadGetForeignKeyCount(int16_t relation) {
    return Simple16(wire::kGetForeignKeyCount, WireRelation(relation));
}

int16_t TZadRemoteSession::ZadGetForeignKeyDef(int16_t relation, int16_t index, uint8_t* record) {
    return Request<int16_t>(
        wire::kGetForeignKeyDef,
        [&](F& f) {
            f.WriteI16(WireRelation(relation));
            f.WriteI16(index);
        },
        [&](F& f) { return ReadRecord(f, record, kForeignKeyRecordSize); });
}

int16_t TZadRemoteSession::ZadGetFulltextIndexCount(int16_t relation) {
    return Simple16(wire::kGetFulltextIndexCount, WireRelation(relation));
}

int16_t TZadRemoteSession::ZadGetFulltextIndexDef(int16_t relation, int16_t index,
                                               uint8_t* record) {
    return Request<int16_t>(
        wire::kGetFulltextIndexDef,
        [&](F& f) {
            f.WriteI16(WireRelation(relation));
            f.WriteI16(index);
        },
        [&](F& f) { return ReadRecord(f, record, kFulltextRecordSize); });
}

int16_t TZadRemoteSession::ZadGetIndexNames(int16_t relation, char* text, int16_t maxLength) {
    return Request<int16_t>(
        wire::kGetIndexNames,
        [&](F& f) {
            f.WriteI16(WireRelation(relation));
            // The limit is used twice: it is sent to the server, and it bounds the copy into the
            // caller's text when the reply is read.
            f.WriteI16(maxLength);
        },
        [&](F& f) { return ResultAndText(f, text, maxLength); });
}

int16_t TZadRemoteSession::ZadGetIndexDescription(int16_t relation, const char* indexName,
                                               char* text, int16_t maxLength, uint8_t nameForm,
                                               uint8_t keyLength) {
    return Request<int16_t>(
        wire::kGetIndexDescription,
        [&](F& f) {
            f.WriteI16(WireRelation(relation));
            f.WriteStr(Text(indexName));
            f.WriteI16(maxLength);
            f.WriteI16(nameForm);
            f.WriteI16(keyLength);
        },
        [&](F& f) { return ResultAndText(f, text, maxLength); });
}

int16_t TZadRemoteSession::ZadGetLinkedTableName(int16_t relation, const char* columnName,
                                              char* text, int16_t maxLength) {
    return Request<int16_t>(
        wire::kGetLinkedTableName,
        [&](F& f) {
            f.WriteI16(WireLow(relation));
            f.WriteStr(Text(columnName));
            f.WriteI16(maxLength);
        },
        [&](F& f) { return ResultAndText(f, text, maxLength); });
}

int16_t TZadRemoteSession::ZadGetRelationLink(int16_t relation, int16_t masterRelation,
                                           char* detailColumns, char* masterColumns,
                                           int16_t maxDetail, int16_t maxMaster) {
    return Request<int16_t>(
        wire::kGetRelationLink,
        [&](F& f) {
            // Both relations have to be translated, because both handles were given out in the
            // client's numbering.
            f.WriteI16(WireRelation(relation));
            f.WriteI16(WireRelation(masterRelation));
            f.WriteI16(maxDetail);
            f.WriteI16(maxMaster);
        },
        [&](F& f) {
            const int16_t result = f.ReadI16();
            // Each text has its own limit, and the detail columns come first in the reply.
            // Swapping the two reads would exchange the lists without an error.
            f.ReadStr(detailColumns, maxDetail);
            f.ReadStr(masterColumns, maxMaster);
            return result;
        });
}

int16_t TZadRemoteSession::ZadGetLinkColumns(int16_t relation, char* textA, char* textB,
                                          int16_t maxA, int16_t maxB) {
    return Request<int16_t>(
        wire::kGetLinkColumns,
        [&](F& f) {
            f.WriteI16(WireLow(relation));
            f.WriteI16(maxA);
            f.WriteI16(maxB);
        },
        [&](F& f) {
            // The result is the server's handle of the relation reached.
            const int16_t result = ReceivedRelation(f.ReadI16());
            f.ReadStr(textA, maxA);
            f.ReadStr(textB, maxB);
            return result;
        });
}

int16_t TZadRemoteSession::ZadGetRelationColumnsTo(int16_t relation, int16_t targetRelation,
                                                char* text, int16_t maxLength) {
    return Request<int16_t>(
        wire::kGetRelationColumnsTo,
        [&](F& f) {
            f.WriteI16(WireRelation(relation));
            f.WriteI16(targetRelation);
            f.WriteI16(maxLength);
        },
        [&](F& f) { return ResultAndText(f, text, maxLength); });
}

// ---- Cursors ------------------------------------------------------------------------

int16_t TZadRemoteSession::ZadCreateCursor(int16_t relation, const char* name) {
    return Request<int16_t>(
        wire::kCreateCursor,
        [&](F& f) {
            f.WriteI16(WireRelation(relation));
            f.WriteStr(Text(name));
        },
        [&](F& f) { return ReceivedHandle(f.ReadI16()); });
}

int16_t TZadRemoteSession::ZadFreeCursor(int16_t cursor) {
    return Simple16(wire::kFreeCursor, WireLow(cursor));
}

// The opposite direction to ZadCreateCursor: a cursor goes in and a relation comes out, one block
// of 256 lower than a cursor with the same low byte.
int16_t TZadRemoteSession::ZadGetCursorRelation(int16_t cursor) {
    return Request<int16_t>(
        wire::kGetCursorRelation, [&](F& f) { f.WriteI16(WireLow(cursor)); },
        [&](F& f) { return ReceivedRelation(f.ReadI16()); });
}

int16_t TZadRemoteSession::ZadGetCursorTableName(int16_t cursor, char* text, int16_t maxLength,
                                              uint8_t kind) {
    return Request<int16_t>(
        wire::kGetCursorTableName,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(maxLength);
            f.WriteI16(kind);
        },
        [&](F& f) { return ResultAndText(f, text, maxLength); });
}

int16_t TZadRemoteSession::ZadGetTableLevel(int16_t cursor) {
    return Simple16(wire::kGetTableLevel, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadCanModify(int16_t cursor) {
    return Simple16(wire::kCanModify, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadIsSequenced(int16_t cursor) {
    return Simple16(wire::kIsSequenced, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadSetIndex(int16_t cursor, const char* indexName) {
    return WithText(wire::kSetIndex, WireLow(cursor), indexName);
}

int16_t TZadRemoteSession::ZadSetAccess(int16_t cursor, const char* accessName,
                                     uint8_t useFilterList) {
    return Request<int16_t>(
        wire::kSetAccess,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteStr(Text(accessName));
            // The request has a plain 0 or 1 here, so any nonzero byte from the caller counts as
            // on.
            f.WriteI16(useFilterList != 0 ? 1 : 0);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadRefresh(int16_t cursor, int16_t mode) {
    return With16(wire::kRefresh, WireLow(cursor), mode);
}

int32_t TZadRemoteSession::ZadFirst(int16_t cursor) {
    return Simple32(wire::kFirst, WireLow(cursor));
}

int32_t TZadRemoteSession::ZadLast(int16_t cursor) {
    return Simple32(wire::kLast, WireLow(cursor));
}

// With32 fits because the distance and the reply are both 32 bits wide. A negative distance is
// sent with its sign.
int32_t TZadRemoteSession::ZadMoveBy(int16_t cursor, int32_t distance) {
    return With32(wire::kMoveBy, WireLow(cursor), distance);
}

int32_t TZadRemoteSession::ZadMoveFiltered(int16_t cursor, int32_t distance, uint8_t fromEnd) {
    return Request<int32_t>(
        wire::kMoveFiltered,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI32(distance);
            f.WriteI16(fromEnd != 0 ? 1 : 0);
        },
        [](F& f) { return f.ReadI32(); });
}

int32_t TZadRemoteSession::ZadGetPosition(int16_t cursor) {
    return Simple32(wire::kGetPosition, WireLow(cursor));
}

int32_t TZadRemoteSession::ZadGotoPosition(int16_t cursor, int32_t position) {
    return With32(wire::kGotoPosition, WireLow(cursor), position);
}

int32_t TZadRemoteSession::ZadGetRecNo(int16_t cursor) {
    return Simple32(wire::kGetRecNo, WireLow(cursor));
}

int32_t TZadRemoteSession::ZadGotoRecNo(int16_t cursor, int32_t recNo) {
    return With32(wire::kGotoRecNo, WireLow(cursor), recNo);
}

int32_t TZadRemoteSession::ZadGetRecordCount(int16_t cursor) {
    return Simple32(wire::kGetRecordCount, WireLow(cursor));
}

int32_t TZadRemoteSession::ZadCompareBookmarks(int16_t cursor, const char* ordering,
                                            int32_t positionA, int32_t positionB) {
    return Request<int32_t>(
        wire::kCompareBookmarks,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteStr(Text(ordering));
            f.WriteI32(positionA);
            f.WriteI32(positionB);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadGetRecordSize(int16_t cursor) {
    return Simple16(wire::kGetRecordSize, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadGetRecord(int16_t cursor, uint8_t* buffer, int32_t size) {
    return Request<int16_t>(
        wire::kGetRecord,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI32(size);
        },
        [&](F& f) {
            const int16_t result = f.ReadI16();
            f.ReadBlk(buffer, size);
            return result;
        });
}

int16_t TZadRemoteSession::ZadPutRecord(int16_t cursor, const uint8_t* buffer, int32_t size) {
    // A null buffer or a negative size is sent as an empty record. The size is cleared before the
    // request is built because it is used there twice, as a field and as the length of the blk.
    if (buffer == nullptr || size < 0) size = 0;
    return Request<int16_t>(
        wire::kPutRecord,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI32(size);
            f.WriteBlk(buffer, size);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadGetColumnCount(int16_t cursor) {
    return Simple16(wire::kGetColumnCount, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadGetColumnInfo(int16_t cursor, int16_t column, uint8_t* info) {
    return Request<int16_t>(
        wire::kGetColumnInfo,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(column);
        },
        [&](F& f) { return ReadRecord(f, info, kColumnInfoSize); });
}

int16_t TZadRemoteSession::ZadGetColumnType(int16_t cursor, int16_t column) {
    return With16(wire::kGetColumnType, WireLow(cursor), column);
}

int16_t TZadRemoteSession::ZadGetEnumOrdinal(int16_t cursor, int16_t column, const char* value) {
    // The view is kept in a local because its length is needed for one field and its characters
    // for the next.
    const std::string_view text = Text(value);
    return Request<int16_t>(
        wire::kGetEnumOrdinal,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(column);
            // The length counts the closing zero: "red" is sent as 4. It is limited before the
            // cast, since 40001 would otherwise wrap to -25535 in 16 bits; it goes out as 32767.
            f.WriteI16(static_cast<int16_t>(std::min<size_t>(text.size() + 1, 32767)));
            f.WriteStr(text);
        },
        [](F& f) { return f.ReadI16(); });
}

int32_t TZadRemoteSession::ZadGetRecordId(int16_t cursor) {
    return Simple32(wire::kGetRecordId, WireLow(cursor));
}

// Written out in full because no helper fits: the record id needs 32 bits, but the reply has only
// 16, and With32 would read four bytes.
int16_t TZadRemoteSession::ZadSetRecordId(int16_t cursor, int32_t recordId) {
    return Request<int16_t>(
        wire::kSetRecordId,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI32(recordId);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadGetLinkText(int16_t cursor, int16_t column, int32_t recordId,
                                       char16_t* text, int16_t maxLength) {
    return Request<int16_t>(
        wire::kGetLinkText,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(column);
            f.WriteI32(recordId);
            f.WriteI16(maxLength);
        },
        [&](F& f) {
            const int16_t result = f.ReadI16();
            f.ReadWStr(text, maxLength);
            return result;
        });
}

int32_t TZadRemoteSession::ZadResolveLink(int16_t cursor, int16_t column, const char16_t* linkText,
                                       int16_t* state) {
    return Request<int32_t>(
        wire::kResolveLink,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(column);
            f.WriteWStr(Text(linkText));
        },
        [&](F& f) {
            const int32_t result = f.ReadI32();
            // The second field is fetched before state is tested, so a reply that lacks it is
            // reported as a communication error whether or not the caller wants the value.
            const uint16_t match = f.ReadU16();
            if (state != nullptr) *state = static_cast<int16_t>(match);
            return result;
        });
}

int16_t TZadRemoteSession::ZadInsert(int16_t cursor) {
    return Simple16(wire::kInsert, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadInsertAtCurrent(int16_t cursor) {
    return Simple16(wire::kInsertAtCurrent, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadInsertDetail(int16_t cursor, int16_t masterCursor) {
    // Only the low byte of the master's handle is sent, so a cursor of another session would pass
    // for one of ours: with client session 2, both 517 and 773 go out as 5. A foreign handle is
    // therefore refused here, before any request. Zero and negative values go through unchanged.
    if (masterCursor > 0 && !OwnsHandle(masterCursor)) return kZadBadCursorHandle;
    return Request<int16_t>(
        wire::kInsertDetail,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(WireLow(masterCursor));
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadPostInsert(int16_t cursor) {
    return Simple16(wire::kPostInsert, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadCancelInsert(int16_t cursor) {
    return Simple16(wire::kCancelInsert, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadEdit(int16_t cursor) {
    return Simple16(wire::kEdit, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadPostEdit(int16_t cursor) {
    return Simple16(wire::kPostEdit, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadCancelEdit(int16_t cursor) {
    return Simple16(wire::kCancelEdit, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadDelete(int16_t cursor) {
    return Simple16(wire::kDelete, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadEmptyTable(int16_t cursor) {
    return Simple16(wire::kEmptyTable, WireLow(cursor));
}

int16_t TZadRemoteSession::ZadSetRelationLink(int16_t cursor, int32_t ownerRecordId,
                                           int32_t oldLink, int32_t newLink) {
    return Request<int16_t>(
        wire::kSetRelationLink,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI32(ownerRecordId);
            f.WriteI32(oldLink);
            f.WriteI32(newLink);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadSetFilter(int16_t cursor, const char16_t* condition, int16_t flags) {
    return Request<int16_t>(
        wire::kSetFilter,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteWStr(Text(condition));
            f.WriteI16(flags);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadSetFilterActive(int16_t cursor, uint8_t on) {
    return With16(wire::kSetFilterActive, WireLow(cursor), on);
}

// A search is a single request with a single reply, so there is no step in between at which the
// callback could be called.
int32_t TZadRemoteSession::ZadSearch(int16_t cursor, const char16_t* condition, int16_t flags,
                                     TZadSearchCallback /*callback*/) {
    return Request<int32_t>(
        wire::kSearch,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteWStr(Text(condition));
            f.WriteI16(flags);
        },
        [](F& f) { return f.ReadI32(); });
}

int16_t TZadRemoteSession::ZadSortMarks(int16_t cursor, const char* indexDescription) {
    return WithText(wire::kSortMarks, WireLow(cursor), indexDescription);
}

// Takes two exchanges: the first asks for the record size, the second sends the key record. The
// first has to be finished before Request starts, because both use the same stream. The flag in
// exact works both ways, as a switch on the way out and as the outcome on return; if the second
// exchange fails, it keeps the caller's value.
int32_t TZadRemoteSession::ZadFindKey(int16_t cursor, const char* indexName, const uint8_t* record,
                                   int32_t recordSize, uint8_t* exact) {
    const int16_t size = ZadGetRecordSize(cursor);
    if (size < 0) return size;
    // The caller's buffer may be larger than the record, but not smaller. For a record size of
    // 120, a buffer of 128 is accepted and its first 120 bytes are sent, while one of 100 is
    // refused, since the write would read past its end.
    if (record == nullptr || recordSize < size) return kZadInvalidRecord;
    return Request<int32_t>(
        wire::kFindKey,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteStr(Text(indexName));
            f.WriteI32(size);
            f.WriteBlk(record, size);
            f.WriteI16(exact != nullptr && *exact != 0 ? 1 : 0);
        },
        [&](F& f) {
            const int32_t result = f.ReadI32();
            const int16_t found = f.ReadI16();
            // Only the value 1 counts as an exact hit; any other number in the reply clears the
            // flag.
            if (exact != nullptr) *exact = found == 1 ? 1 : 0;
            return result;
        });
}

int16_t TZadRemoteSession::ZadLinkToMaster(int16_t cursor, int16_t masterCursor,
                                        int32_t masterPosition, const char* linkExpression,
                                        const char* keyDescription) {
    // The same test as in ZadInsertDetail, and for the same reason: after WireLow the master's
    // session can no longer be recognised.
    if (masterCursor > 0 && !OwnsHandle(masterCursor)) return kZadBadCursorHandle;
    return Request<int16_t>(
        wire::kLinkToMaster,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(WireLow(masterCursor));
            f.WriteI32(masterPosition);
            // These two texts use another kind of string field than the WriteStr calls elsewhere,
            // so the two writers cannot be exchanged here.
            f.WriteZStr(Text(linkExpression));
            f.WriteZStr(Text(keyDescription));
        },
        [&](F& f) { return ReceivedHandle(f.ReadI16()); });
}

int16_t TZadRemoteSession::ZadOpenLinkCursor(int16_t cursor, const uint8_t* record,
                                          int32_t recordSize, const char* columnName) {
    // The size is asked for even when there is no record, so a cursor the server rejects is
    // reported by this first exchange.
    const int16_t size = ZadGetRecordSize(cursor);
    if (size < 0) return size;
    // No record: the server takes the cursor's own (an empty blk).
    const int32_t sent = record != nullptr ? size : 0;
    // The length test applies only to a record that was passed; without one, recordSize is
    // ignored.
    if (record != nullptr && recordSize < size) return kZadInvalidRecord;
    return Request<int16_t>(
        wire::kOpenLinkCursor,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI32(sent);
            f.WriteBlk(record, sent);
            f.WriteStr(Text(columnName));
        },
        [&](F& f) { return ReceivedHandle(f.ReadI16()); });
}

int16_t TZadRemoteSession::ZadSetWordFilter(int16_t cursor, const char* indexName,
                                         const char16_t* words, int16_t mode) {
    return Request<int16_t>(
        wire::kSetWordFilter,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteStr(Text(indexName));
            f.WriteWStr(Text(words));
            f.WriteI16(mode);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadSetKeywordFilter(int16_t cursor, const uint8_t* record,
                                               uint8_t switchByte,
                                               TZadProgressCallback /*progress*/) {
    // The request always carries kKeywordFilterSize bytes: zeros for a null record, otherwise a
    // copy, for which the caller must supply that many.
    uint8_t bytes[kKeywordFilterSize] = {};
    if (record != nullptr) std::memcpy(bytes, record, sizeof bytes);
    return Request<int16_t>(
        wire::kSetKeywordFilter,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteBlk(bytes, sizeof bytes);
            f.WriteI16(switchByte != 0 ? 1 : 0);
        },
        [](F& f) {
            const int32_t result = f.ReadI32();
            // The reply is 32 bits wide but the method returns 16. Limiting keeps the sign right:
            // 40000 becomes 32767, whereas a bare cast would give -25536 and look like an error
            // code.
            return static_cast<int16_t>(std::clamp<int32_t>(result, INT16_MIN, INT16_MAX));
        });
}

// ---- Blobs --------------------------------------------------------------------------

int32_t TZadRemoteSession::ZadGetBlobSize(int16_t cursor, int16_t column, int32_t reserved,
                                       uint16_t* header) {
    return Request<int32_t>(
        wire::kGetBlobSize,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(column);
            f.WriteI32(reserved);
        },
        [&](F& f) {
            const int32_t size = f.ReadI32();
            const uint16_t word = f.ReadU16();
            if (header != nullptr) *header = word;
            return size;
        });
}

// Fetches the blob in pieces, each with its own request, and then sends the end request. A null
// buffer or a size of zero or less skips the loop, but the end is still sent. Returns 0 on
// success; after a failure the buffer may already hold the earlier pieces.
int16_t TZadRemoteSession::ZadReadBlob(int16_t cursor, void* buffer, int32_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (bytes == nullptr) size = 0;
    int16_t failure = 0;
    for (int32_t offset = 0; offset < size; offset += kBlobReadChunk) {
        // The last piece is only as long as the rest. If kBlobReadChunk were 1000, a size of 2500
        // would give offsets 0, 1000 and 2000 with counts 1000, 1000 and 500, so no read passes
        // the end of the buffer.
        const int32_t count = std::min(kBlobReadChunk, size - offset);
        failure = Request<int16_t>(
            wire::kReadBlobChunk,
            [&](F& f) {
                f.WriteI16(WireLow(cursor));
                f.WriteI32(offset);
                f.WriteI32(count);
            },
            [&](F& f) {
                // This field stands in front of the data and has to be consumed, or the raw bytes
                // would be copied from two bytes too early.
                f.ReadI16();
                f.ReadRaw(bytes + offset, count);
                return int16_t{0};
            });
        // The read function returns 0, so any other value means that the exchange or the decoding
        // failed, and further pieces are pointless.
        if (failure != 0) break;
    }
    // Sent after a failed piece too, so that the server can finish the read if the connection
    // still stands. On a broken one it returns at once. The first failure takes precedence over
    // the result of this request, as it is the cause.
    const int16_t end = Simple16(wire::kReadBlobEnd, WireLow(cursor));
    if (failure != 0) return failure;
    return end < 0 ? end : 0;
}

// Announces the total size, sends the data in pieces and closes with an end request. The result is
// the first error met, or else the server's answer to the last piece.
int16_t TZadRemoteSession::ZadWriteBlob(int16_t cursor, int16_t column, const void* data,
                                     int32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With no data the write becomes one of size zero, so that the loop never touches a null
    // pointer.
    if (bytes == nullptr || size < 0) size = 0;
    int16_t result = Request<int16_t>(
        wire::kWriteBlobStart,
        [&](F& f) {
            f.WriteI16(WireLow(cursor));
            f.WriteI16(column);
            f.WriteI32(size);
        },
        [](F& f) { return f.ReadI16(); });
    // Nothing follows a refused start, and a blob of size zero is complete with the start request.
    // In neither case is the end request sent.
    if (result < 0 || size == 0) return result;
    int16_t failure = 0;
    for (int32_t offset = 0; offset < size; offset += kBlobWriteChunk) {
        const int32_t count = std::min(kBlobWriteChunk, size - offset);
        result = Request<int16_t>(
            wire::kWriteBlobChunk,
            [&](F& f) {
                f.WriteI16(WireLow(cursor));
                f.WriteI32(offset);
                f.WriteBlk(bytes + offset, count);
            },
            [](F& f) { return f.ReadI16(); });
        // The failure is stored apart from result, so that the end request can still be sent and
        // the reason for stopping is what the caller gets back.
        if (result < 0) {
            failure = result;
            break;
        }
    }
    const int16_t end = Simple16(wire::kWriteBlobEnd, WireLow(cursor));
    if (failure != 0) return failure;
    // Only a negative answer to the end request replaces the result; a positive one is dropped in
    // favour of the answer to the last piece.
    return end < 0 ? end : result;
}

// ---- Statements ---------------------------------------------------------------------

int16_t TZadRemoteSession::ZadSetSql(int16_t statement, const char16_t* sql) {
    return Request<int16_t>(
        wire::kSetSql,
        [&](F& f) {
            f.WriteI16(WireLow(statement));
            f.WriteWStr(Text(sql));
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadDeclareParam(int16_t statement, const char* name, int16_t columnType) {
    return Request<int16_t>(
        wire::kDeclareParam,
        [&](F& f) {
            f.WriteI16(WireLow(statement));
            f.WriteStr(Text(name));
            f.WriteI16(columnType);
        },
        [](F& f) { return f.ReadI16(); });
}

int16_t TZadRemoteSession::ZadPrepare(int16_t statement, int16_t mode) {
    return With16(wire::kPrepare, WireLow(statement), mode);
}

int16_t TZadRemoteSession::ZadClearParams(int16_t statement) {
    return Simple16(wire::kClearParams, WireLow(statement));
}

// The value must end with a zero character, because Text measures it that way. The length plays no
// part in that: it travels as a separate field, exactly as the caller gave it.
int16_t TZadRemoteSession::ZadSetParam(int16_t statement, const char* name, const char16_t* value,
                                    int32_t length) {
    return Request<int16_t>(
        wire::kSetParam,
        [&](F& f) {
            f.WriteI16(WireLow(statement));
            f.WriteStr(Text(name));
            f.WriteWStr(Text(value));
            f.WriteI32(length);
        },
        [](F& f) { return f.ReadI16(); });
}

int32_t TZadRemoteSession::ZadExecute(int16_t statement) {
    return Simple32(wire::kExecute, WireLow(statement));
}

// Leads from a statement to a cursor. The handle returned is in this client's numbering and can be
// passed to the cursor methods above. An error code comes back unchanged.
int16_t TZadRemoteSession::ZadOpenResultCursor(int16_t statement) {
    return Request<int16_t>(
        wire::kOpenResultCursor, [&](F& f) { f.WriteI16(WireLow(statement)); },
        [&](F& f) { return ReceivedHandle(f.ReadI16()); });
}

int16_t TZadRemoteSession::ZadGetErrorPosition(int16_t statement, int32_t* line, int32_t* column) {
    return Request<int16_t>(
        wire::kGetErrorPosition, [&](F& f) { f.WriteI16(WireLow(statement)); },
        [&](F& f) {
            const int16_t result = f.ReadI16();
            // Both numbers are read into locals before either is stored, so a reply that breaks
            // off leaves line and column as they were. Either pointer may be null.
            const int32_t l = f.ReadI32();
            const int32_t c = f.ReadI32();
            if (line != nullptr) *line = l;
            if (column != nullptr) *column = c;
            return result;
        });
}

int16_t TZadRemoteSession::ZadUnprepare(int16_t statement) {
    return Simple16(wire::kUnprepare, WireLow(statement));
}

// Only the server is told; no record of statements is kept here, so the caller must stop using the
// handle itself.
int16_t TZadRemoteSession::ZadFreeStatement(int16_t statement) {
    return Simple16(wire::kFreeStatement, WireLow(statement));
}

}  // namespace zad
