// Seeded fuzz of both ends: the server's dispatcher fed mutated requests,
// and the client fed mutated replies. BELVORA_FUZZ_ITERATIONS runs longer
// (by hand).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "engine/access/error_table.h"
#include "engine/access/handle_records.h"
#include "engine/access/remote_codes.h"
#include "engine/access/remote_session.h"
#include "engine/access/request_dispatcher.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/access/scripted_peer.h"
#include "tests/engine/access/server_fixture.h"
#include "tests/support/fuzz_run.h"

namespace zadtest {
namespace {

using namespace zad;
using F = TZadFormatter;
using Fields = std::function<void(F&)>;

// Each test drives one end of the protocol with damaged messages made here. On the server side,
// Connection logs a dispatcher in and keeps the handles it was given, ValidRequests turns those
// handles into one message per code, Mutate damages one of them, and the test checks the header of
// the reply. On the client side, a scripted peer answers with RandomReply while the calls of
// EveryCall run in turn, with guard elements behind the output buffers. Every message is a 16-bit
// marker, a 16-bit code and then the fields, so fields start at byte 4, which Mutate and the reply
// checks rely on. Both loops replace a connection that can no longer serve.
Message Build(int16_t marker, int16_t code, const Fields& fields) {
    TzfMemoryStream stream;
    F f(stream);
    f.WriteI16(marker);
    f.WriteI16(code);
    fields(f);
    return Message(stream.Memory(), stream.Memory() + stream.GetSize());
}

// ---- The dispatcher -----------------------------------------------------------------

// What the valid requests name.
struct Handles {
    // Each handle stays 0 until Connection's constructor stores the answer that names it. The
    // login request uses none of them, so ValidRequests can already be called on a Handles full of
    // zeros.
    int16_t Session = 0;
    int16_t Relation = 0;  // Kunden
    int16_t Cursor = 0;
    // A second cursor on the same relation, used only as the other cursor in kInsertDetail and
    // kLinkToMaster.
    int16_t Master = 0;
    int16_t Statement = 0;
};

// One valid request of every code the server knows.
std::vector<Message> ValidRequests(const Handles& h) {
    // The lambdas below capture these locals by reference. That holds because Build runs every one
    // of them before this function returns; a lambda kept longer would read dead variables.
    const int16_t s = h.Session;
    const int16_t r = h.Relation;
    // The low byte of the relation handle: 261 (256 + 5) gives 5. kGetRelationName,
    // kGetLinkColumns, kGetTableInfo and kGetLinkedTableName carry this short form, the other
    // relation requests the whole handle.
    const int16_t n = static_cast<int16_t>(h.Relation & 255);
    const int16_t c = h.Cursor;
    const int16_t t = h.Statement;
    const std::vector<uint8_t> info(kSessionInfoSize, 0);
    const std::vector<uint8_t> keyword(kKeywordFilterSize, 0);
    // The length is repeated as the literal 59 in kFindKey, kGetRecord and kPutRecord. Change them
    // together: a shorter vector would be read past its end by the two block writes.
    const std::vector<uint8_t> record(59, 0);
    // The order matters to Connection: the login has to stay at index 0, kOpenDatabase before
    // kOpenRelation, and kSetSql before kPrepare, because the constructor replays them in list
    // order.
    std::vector<std::pair<int16_t, Fields>> list = {
        {wire::kLogin, [](F& f) { f.WriteStr("Firma"); f.WriteI16(7100); f.WriteI16(7100); }},
        {wire::kOpenDatabase, [&](F& f) { f.WriteI16(s); f.WriteStr("Firma"); f.WriteWStr(u""); f.WriteWStr(u""); f.WriteI16(0); }},
        {wire::kCloseDatabase, [&](F& f) { f.WriteI16(s); }},
        {wire::kFreeSession, [&](F& f) { f.WriteI16(s); }},
        {wire::kIsSingleFileDatabase, [&](F& f) { f.WriteI16(s); }},
        {wire::kGetTableNames, [&](F& f) { f.WriteI16(s); f.WriteI32(100); }},
        {wire::kGetLastError, [&](F& f) { f.WriteI16(s); f.WriteI16(100); }},
        {wire::kOpenRelation, [&](F& f) { f.WriteI16(s); f.WriteWStr(u"Kunden"); f.WriteWStr(u""); f.WriteI16(kOpenAll); f.WriteI16(0); f.WriteI16(0); }},
        {wire::kSetBlockSizes, [&](F& f) { f.WriteI16(s); f.WriteI32(4096); f.WriteI32(512); }},
        {wire::kCloseRelations, [&](F& f) { f.WriteI16(s); }},
        {wire::kTableFileExists, [&](F& f) { f.WriteI16(s); f.WriteStr("Kunden"); }},
        {wire::kGetDatabaseState, [&](F& f) { f.WriteI16(s); }},
        {wire::kSetSessionInfo, [&](F& f) { f.WriteI16(s); f.WriteBlk(info.data(), static_cast<int32_t>(info.size())); }},
        {wire::kFindRelation, [&](F& f) { f.WriteI16(s); f.WriteWStr(u"Kunden"); }},
        {wire::kSetSessionOptions, [&](F& f) { f.WriteI16(s); f.WriteI16(0); f.WriteI16(0); f.WriteI32(100); }},
        {wire::kCreateStatement, [&](F& f) { f.WriteI16(s); }},
        {wire::kGetDefaultSessionInfo, [&](F& f) { f.WriteI16(s); }},
        {wire::kStartTransaction, [&](F& f) { f.WriteI16(s); }},
        {wire::kEndTransaction, [&](F& f) { f.WriteI16(s); f.WriteI16(1); }},
        {wire::kGetRelationName, [&](F& f) { f.WriteI16(n); f.WriteI16(50); f.WriteI16(1); }},
        {wire::kGetLinkColumns, [&](F& f) { f.WriteI16(n); f.WriteI16(50); f.WriteI16(50); }},
        {wire::kGetCheckCount, [&](F& f) { f.WriteI16(r); }},
        {wire::kGetCheckDef, [&](F& f) { f.WriteI16(r); f.WriteI16(0); }},
        {wire::kGetFulltextIndexCount, [&](F& f) { f.WriteI16(r); }},
        {wire::kGetFulltextIndexDef, [&](F& f) { f.WriteI16(r); f.WriteI16(1); }},
        {wire::kGetIndexNames, [&](F& f) { f.WriteI16(r); f.WriteI16(50); }},
        {wire::kGetIndexDescription, [&](F& f) { f.WriteI16(r); f.WriteStr("KName"); f.WriteI16(50); f.WriteI16(1); f.WriteI16(2); }},
        {wire::kGetTableInfo, [&](F& f) { f.WriteI16(n); }},
        {wire::kGetForeignKeyCount, [&](F& f) { f.WriteI16(r); }},
        {wire::kGetForeignKeyDef, [&](F& f) { f.WriteI16(r); f.WriteI16(1); }},
        {wire::kGetRelationLink, [&](F& f) { f.WriteI16(r); f.WriteI16(r); f.WriteI16(50); f.WriteI16(50); }},
        {wire::kGetRelationRecordCount, [&](F& f) { f.WriteI16(r); }},
        {wire::kGetRelationColumnsTo, [&](F& f) { f.WriteI16(r); f.WriteI16(r); f.WriteI16(50); }},
        {wire::kGetLinkedTableName, [&](F& f) { f.WriteI16(n); f.WriteStr("Name"); f.WriteI16(50); }},
        {wire::kCreateCursor, [&](F& f) { f.WriteI16(r); f.WriteStr("Fuzz"); }},
        {wire::kResolveLink, [&](F& f) { f.WriteI16(c); f.WriteI16(1); f.WriteWStr(u"Meier"); }},
        {wire::kMoveBy, [&](F& f) { f.WriteI16(c); f.WriteI32(1); }},
        {wire::kSearch, [&](F& f) { f.WriteI16(c); f.WriteWStr(u"Wert > 10"); f.WriteI16(0); }},
        {wire::kGotoPosition, [&](F& f) { f.WriteI16(c); f.WriteI32(1); }},
        {wire::kGetColumnInfo, [&](F& f) { f.WriteI16(c); f.WriteI16(1); }},
        {wire::kInsertDetail, [&](F& f) { f.WriteI16(c); f.WriteI16(h.Master); }},
        {wire::kCompareBookmarks, [&](F& f) { f.WriteI16(c); f.WriteStr("KName"); f.WriteI32(1); f.WriteI32(2); }},
        {wire::kSetWordFilter, [&](F& f) { f.WriteI16(c); f.WriteStr(""); f.WriteWStr(u"Meier"); f.WriteI16(0); }},
        {wire::kMoveFiltered, [&](F& f) { f.WriteI16(c); f.WriteI32(1); f.WriteI16(0); }},
        {wire::kSetAccess, [&](F& f) { f.WriteI16(c); f.WriteStr("Nummer"); f.WriteI16(0); }},
        {wire::kFindKey, [&](F& f) { f.WriteI16(c); f.WriteStr("KName"); f.WriteI32(59); f.WriteBlk(record.data(), 59); f.WriteI16(0); }},
        {wire::kGetCursorTableName, [&](F& f) { f.WriteI16(c); f.WriteI16(50); f.WriteI16(0); }},
        {wire::kOpenLinkCursor, [&](F& f) { f.WriteI16(c); f.WriteI32(0); f.WriteBlk(nullptr, 0); f.WriteStr("Name"); }},
        {wire::kSetRelationLink, [&](F& f) { f.WriteI16(c); f.WriteI32(1); f.WriteI32(1); f.WriteI32(1); }},
        {wire::kSetKeywordFilter, [&](F& f) { f.WriteI16(c); f.WriteBlk(keyword.data(), static_cast<int32_t>(keyword.size())); f.WriteI16(0); }},
        {wire::kLinkToMaster, [&](F& f) { f.WriteI16(c); f.WriteI16(h.Master); f.WriteI32(1); f.WriteZStr("Name"); f.WriteZStr("Name"); }},
        {wire::kGetRecord, [&](F& f) { f.WriteI16(c); f.WriteI32(59); }},
        {wire::kPutRecord, [&](F& f) { f.WriteI16(c); f.WriteI32(59); f.WriteBlk(record.data(), 59); }},
        {wire::kGetEnumOrdinal, [&](F& f) { f.WriteI16(c); f.WriteI16(1); f.WriteI16(2); f.WriteStr("a"); }},
        {wire::kGetColumnType, [&](F& f) { f.WriteI16(c); f.WriteI16(1); }},
        {wire::kSetRecordId, [&](F& f) { f.WriteI16(c); f.WriteI32(70000); }},
        {wire::kSetFilterActive, [&](F& f) { f.WriteI16(c); f.WriteI16(1); }},
        {wire::kSetIndex, [&](F& f) { f.WriteI16(c); f.WriteStr("KName"); }},
        {wire::kSetFilter, [&](F& f) { f.WriteI16(c); f.WriteWStr(u"Wert > 15"); f.WriteI16(0); }},
        {wire::kGotoRecNo, [&](F& f) { f.WriteI16(c); f.WriteI32(2); }},
        {wire::kSortMarks, [&](F& f) { f.WriteI16(c); f.WriteStr("Name"); }},
        {wire::kGetLinkText, [&](F& f) { f.WriteI16(c); f.WriteI16(1); f.WriteI32(1); f.WriteI16(50); }},
        {wire::kRefresh, [&](F& f) { f.WriteI16(c); f.WriteI16(0); }},
        {wire::kGetBlobSize, [&](F& f) { f.WriteI16(c); f.WriteI16(3); f.WriteI32(-1); }},
        {wire::kReadBlobChunk, [&](F& f) { f.WriteI16(c); f.WriteI32(0); f.WriteI32(16); }},
        {wire::kWriteBlobStart, [&](F& f) { f.WriteI16(c); f.WriteI16(3); f.WriteI32(5); }},
        {wire::kWriteBlobChunk, [&](F& f) { f.WriteI16(c); f.WriteI32(0); f.WriteBlk("abcde", 5); }},
        {wire::kGetErrorPosition, [&](F& f) { f.WriteI16(t); }},
        {wire::kSetSql, [&](F& f) { f.WriteI16(t); f.WriteWStr(u"SELECT Name, Wert FROM Kunden WHERE Wert > :w"); }},
        {wire::kDeclareParam, [&](F& f) { f.WriteI16(t); f.WriteStr("w"); f.WriteI16(16); }},
        {wire::kSetParam, [&](F& f) { f.WriteI16(t); f.WriteStr("w"); f.WriteWStr(u"5"); f.WriteI32(1); }},
        {wire::kPrepare, [&](F& f) { f.WriteI16(t); f.WriteI16(0); }},
    };
    // Requests whose only field is the cursor handle. They are 6 bytes long, so the two count
    // mutations, which need four bytes of fields, leave them as they are, and some iterations send
    // a wholly valid request.
    for (int16_t code : {wire::kFreeCursor, wire::kInsert, wire::kPostInsert, wire::kCancelInsert,
                         wire::kDelete, wire::kEdit, wire::kPostEdit, wire::kCancelEdit,
                         wire::kGetColumnCount, wire::kGetRecordCount, wire::kFirst, wire::kLast,
                         wire::kGetPosition, wire::kGetCursorRelation, wire::kInsertAtCurrent,
                         wire::kGetRecordSize, wire::kEmptyTable, wire::kCanModify,
                         wire::kIsSequenced, wire::kGetRecNo, wire::kGetTableLevel,
                         wire::kReadBlobEnd, wire::kWriteBlobEnd, wire::kGetRecordId}) {
        list.emplace_back(code, [c](F& f) { f.WriteI16(c); });
    }
    // The same for requests that carry only the statement handle.
    for (int16_t code : {wire::kUnprepare, wire::kExecute, wire::kOpenResultCursor,
                         wire::kFreeStatement, wire::kClearParams}) {
        list.emplace_back(code, [t](F& f) { f.WriteI16(t); });
    }
    std::vector<Message> requests;
    // The lambdas run here, while the handles and blocks they refer to are still alive.
    for (const auto& [code, fields] : list) requests.push_back(Build(kRequestMarker, code, fields));
    return requests;
}

// A dispatcher logged in, with a table, two cursors and a prepared statement.
struct Connection {
    // Logs in and collects the handles in stages. A loop over ValidRequests(Names) builds all its
    // messages before its first step, so a handle stored inside a loop reaches only the messages
    // of the next one. That is why relation, cursors and statement, and SQL each need their own
    // pass.
    explicit Connection(const std::string& folder) : Dispatcher(folder) {
        // Dispatches one request and returns the first field of the reply, the 16-bit value behind
        // marker and code. For the requests that open or create something, this is the new handle.
        const auto answer = [&](const Message& request) {
            Request.SetSize(0);
            Request.SetPosition(0);
            Request.WriteBuffer(request.data(), static_cast<int32_t>(request.size()));
            Dispatcher.Dispatch(Request, Reply);
            F reader(Reply);
            reader.Rewind();
            // Skips the marker and the code; the third read is the result.
            reader.ReadI16();
            reader.ReadI16();
            return reader.ReadI16();
        };
        // Index 0 is the login. Everything after it needs the session handle that this answer
        // gives.
        Names.Session = answer(ValidRequests(Names)[0]);
        // The database is opened before the relation because its request comes earlier in the
        // list; its answer is not kept.
        for (const Message& request : ValidRequests(Names)) {
            const int16_t code = CodeOf(request);
            if (code == wire::kOpenDatabase) answer(request);
            if (code == wire::kOpenRelation) Names.Relation = answer(request);
        }
        // The list is built anew so that kCreateCursor carries the relation handle just obtained.
        // The same request is dispatched twice, which yields two cursors on one relation.
        for (const Message& request : ValidRequests(Names)) {
            const int16_t code = CodeOf(request);
            if (code == wire::kCreateCursor) Names.Cursor = answer(request);
            if (code == wire::kCreateCursor) Names.Master = answer(request);
            if (code == wire::kCreateStatement) Names.Statement = answer(request);
        }
        // A third list, now with a real statement handle in it. The SQL text is set first and then
        // prepared, in list order.
        for (const Message& request : ValidRequests(Names)) {
            const int16_t code = CodeOf(request);
            if (code == wire::kSetSql || code == wire::kPrepare) answer(request);
        }
    }
    TZadRequestDispatcher Dispatcher;
    // Written only by the constructor. A request in the fuzz loop may free one of these handles,
    // and later requests go on naming it until the connection is replaced.
    Handles Names;
    // Shared by all requests of the connection. Size and position must be set back to 0 before
    // each one, or a short request would keep the tail of a longer one before it.
    TzfMemoryStream Request;
    TzfMemoryStream Reply;
};

// Damages a copy of one valid request in one of five equally likely ways. The request must not be
// empty, because the first case picks a byte in it. The result may be empty, shorter or even
// unchanged.
Message Mutate(Message request, std::mt19937& random, const Handles& foreign) {
    // The distribution includes both ends, hence the minus 1: pick(5) gives 0 to 4. below must be
    // at least 1, since 0 would wrap round to the whole size_t range.
    const auto pick = [&](size_t below) { return std::uniform_int_distribution<size_t>(0, below - 1)(random); };
    // The bytes behind marker and code. The test on the size keeps the unsigned subtraction from
    // wrapping.
    const size_t fields = request.size() > 4 ? request.size() - 4 : 0;
    switch (pick(5)) {
        case 0:  // bytes flipped, the code's too
            // Hits 1 to 4 positions anywhere in the message, the marker included. The mask is 1 to
            // 255, never 0, so each hit changes its byte, though a second hit on the same position
            // can undo the first.
            for (size_t i = 0, n = 1 + pick(4); i < n; ++i)
                request[pick(request.size())] ^= static_cast<uint8_t>(1 + pick(255));
            break;
        case 1:  // cut
            // The new length is 0 up to the full size: a 6-byte request ends up with 0 to 6 bytes,
            // so it may lose its code, vanish altogether or stay whole.
            request.resize(pick(request.size() + 1));
            break;
        case 2:  // a count or value -1 or 0x7FFFFFFF
            if (fields >= 4) {
                // Any start from which four bytes still fit. With 6 bytes of fields, pick(3) gives
                // 0 to 2, so the value starts at byte 4, 5 or 6 of the 10-byte message. Starts are
                // not aligned to fields, so one write can cover parts of two.
                const size_t at = 4 + pick(fields - 3);
                const int32_t value = pick(2) == 0 ? -1 : 0x7FFFFFFF;
                zf_memory_detail::StoreLE<int32_t>(request.data(), at, value);
            }
            break;
        case 3:  // a handle of another connection
            if (fields >= 2) {
                // Overwrites the first field, which in every request but the login is a handle or
                // the low byte of one. The handles are real ones, but they were given out by the
                // other dispatcher. pick(5) must match the number of entries.
                const int16_t handles[] = {foreign.Session, foreign.Relation, foreign.Cursor,
                                           foreign.Statement, static_cast<int16_t>(foreign.Relation & 255)};
                zf_memory_detail::StoreLE<int16_t>(request.data(), 4, handles[pick(5)]);
            }
            break;
        default:  // a count of 0
            // Same bounds as the case for -1 and 0x7FFFFFFF: at least four bytes of fields, and a
            // start that keeps the write inside the message. Over bytes that are already 0 it
            // changes nothing.
            if (fields >= 4) zf_memory_detail::StoreLE<int32_t>(request.data(), 4 + pick(fields - 3), 0);
            break;
    }
    return request;
}

class DispatcherFuzzTest : public DataFolderFixture {};

// A damaged request has two allowed outcomes: the dispatcher closes, or it replies with a header
// that matches the request. What the reply says beyond the header is not judged.
TEST_F(DispatcherFuzzTest, MutatedRequestsGetAReplyOrClose) {
    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(1500, 4711);
    // The one source of every mutation choice, so a seed repeats a run. The standard fixes the
    // numbers of mt19937 but not how uniform_int_distribution uses them, so the same seed may give
    // other mutations with another standard library.
    std::mt19937 random(run.Seed);
    // Stays open on the same folder for the whole test and is sent nothing after its setup. It is
    // there to supply live handles that do not belong to the connection under test.
    Connection other(DataFolder());
    std::unique_ptr<Connection> c;
    // Both counters must end above 0: a run that only closed, or never closed, would have left one
    // half of the contract untested.
    int replies = 0;
    int closes = 0;
    for (int i = 0; i < run.Count; ++i) {
        // A fresh connection now and then: requests free what they name.
        // (The old one goes first: its locks would hold the new one up.)
        if (c == nullptr || i % 150 == 0 || c->Dispatcher.Session() == 0) {
            // make_unique builds the new object before the assignment destroys the old one, so
            // without this line both would be alive at once.
            c.reset();
            c = std::make_unique<Connection>(DataFolder());
        }
        const std::vector<Message> valid = ValidRequests(c->Names);
        // Walks the list in order rather than at random: it has 101 requests (72 listed, 24 for a
        // cursor, 5 for a statement), so 1500 iterations send each code at least 14 times. The
        // connection made at i = 150 starts at index 150 % 101 = 49 and the one at i = 300 at
        // index 98, so the scheduled fresh connections begin at different requests.
        const Message request = Mutate(valid[i % valid.size()], random, other.Names);
        c->Request.SetSize(0);
        c->Request.SetPosition(0);
        // A request cut to nothing is still dispatched, as an empty stream.
        if (!request.empty()) c->Request.WriteBuffer(request.data(), static_cast<int32_t>(request.size()));
        const TZadDispatchResult result = c->Dispatcher.Dispatch(c->Request, c->Reply);
        // A close carries no reply to check. The connection is kept for the next iteration unless
        // its session is gone or its 150 iterations are up.
        if (result == TZadDispatchResult::Close) {
            ++closes;
            continue;
        }
        ++replies;
        // Without a full marker and code there is nothing to echo, so anything shorter than 4
        // bytes has to end in a close. Stopping here also keeps CodeOf below from being asked
        // about such a stub.
        ASSERT_GE(request.size(), 4u);
        // Marker, code and at least one 16-bit result. An ASSERT, because the loads below read the
        // first four of these bytes.
        ASSERT_GE(c->Reply.GetSize(), 6) << i;
        EXPECT_EQ(zf_memory_detail::LoadLE<int16_t>(c->Reply.Memory(), 0), kReplyMarker) << i;
        // Compared with the mutated request, not the valid one: when the flipped bytes changed the
        // code, the changed code has to come back.
        EXPECT_EQ(zf_memory_detail::LoadLE<int16_t>(c->Reply.Memory(), 2), CodeOf(request)) << i;
    }
    // Ends the last fuzzed connection before the folder is checked, so that its closing is covered
    // by the check too.
    c.reset();
    EXPECT_GT(replies, 0);
    EXPECT_GT(closes, 0);
    EXPECT_EQ(FilesOutside(), std::vector<std::string>{});
    if (std::getenv("BELVORA_FUZZ_ITERATIONS") != nullptr)
        std::printf("replies %d, closed %d\n", replies, closes);
}

// ---- The client ---------------------------------------------------------------------

// A buffer with guard bytes behind it.
template <typename T>
class Guarded {
public:
    // The whole buffer, payload and guard, starts out as 0x5A, so a call that writes nothing
    // leaves the guard intact. size counts elements of T, not bytes.
    explicit Guarded(size_t size) : size_(size), bytes_(size + kGuard, T(0x5A)) {}
    T* data() { return bytes_.data(); }
    // Looks only at the elements from size_ on; what a call wrote within its own buffer does not
    // matter here.
    bool Intact() const {
        return std::all_of(bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.end(),
                           [](T v) { return v == T(0x5A); });
    }

private:
    // Counted in elements: 16 bytes behind a char buffer, 64 behind an int32_t one.
    static constexpr size_t kGuard = 16;
    size_t size_;
    std::vector<T> bytes_;
};

// Every call of the remote session, with guarded output buffers; false when
// a guard was overwritten.
using Call = std::function<bool(TZadRemoteSession&, int16_t cursor, int16_t relation, int16_t statement)>;

// Turns a session call with an output buffer into a Call. T is named by the caller and Body
// deduced. The result means only that the guard survived; the code the session call returned is
// dropped, since a random reply may lead to any of them.
template <typename T, typename Body>
Call WithBuffer(size_t size, Body body) {
    // Captures by value because the returned Call outlives this function. Each run makes its own
    // buffer, so one Call can be used again and again, on one session after another.
    return [size, body](TZadRemoteSession& s, int16_t c, int16_t r, int16_t t) {
        Guarded<T> buffer(size);
        body(s, c, r, t, buffer.data());
        return buffer.Intact();
    };
}

// The same wrapping for calls without a guarded buffer. They always report true, so they can fail
// the test only by crashing, hanging or tripping a sanitizer.
template <typename Body>
Call Plain(Body body) {
    return [body](TZadRemoteSession& s, int16_t c, int16_t r, int16_t t) {
        body(s, c, r, t);
        return true;
    };
}

std::vector<Call> EveryCall() {
    using S = TZadRemoteSession;
    // The text limit passed to the client. Buffers have kMax + 1 = 33 elements, one more for the
    // closing zero, and a call with two texts gets 66, with the second text at element 33. The
    // lambdas capture nothing and can name kMax only because it is a compile-time constant.
    constexpr int16_t kMax = 32;
    // Each buffer size must match the limit passed in the same entry (100 with 100, 9000 with
    // 9000): a larger buffer would move the guard away from the limit and hide an overrun.
    // ZadFreeSession stands last, so that within a pass the other calls do not run on a session
    // that was freed on purpose.
    std::vector<Call> calls = {
        WithBuffer<char>(kMax + 1, [](S& s, int16_t, int16_t, int16_t, char* b) { s.ZadGetTableNames(b, kMax); }),
        WithBuffer<char>(kMax + 1, [](S& s, int16_t, int16_t, int16_t, char* b) { uint16_t code; s.ZadGetLastError(&code, b, kMax); }),
        WithBuffer<int16_t>(2, [](S& s, int16_t, int16_t, int16_t, int16_t* b) { s.ZadGetDatabaseState(b); }),
        WithBuffer<uint8_t>(kSessionInfoSize, [](S& s, int16_t, int16_t, int16_t, uint8_t* b) { s.ZadGetDefaultSessionInfo(b); }),
        WithBuffer<char>(kMax + 1, [](S& s, int16_t, int16_t r, int16_t, char* b) { s.ZadGetRelationName(r, b, kMax, 1); }),
        WithBuffer<uint8_t>(kTableInfoSize, [](S& s, int16_t, int16_t r, int16_t, uint8_t* b) { s.ZadGetTableInfo(r, b); }),
        WithBuffer<uint8_t>(kCheckRecordSize, [](S& s, int16_t, int16_t r, int16_t, uint8_t* b) { s.ZadGetCheckDef(r, 0, b); }),
        WithBuffer<uint8_t>(kForeignKeyRecordSize, [](S& s, int16_t, int16_t r, int16_t, uint8_t* b) { s.ZadGetForeignKeyDef(r, 1, b); }),
        WithBuffer<uint8_t>(kFulltextRecordSize, [](S& s, int16_t, int16_t r, int16_t, uint8_t* b) { s.ZadGetFulltextIndexDef(r, 1, b); }),
        WithBuffer<char>(kMax + 1, [](S& s, int16_t, int16_t r, int16_t, char* b) { s.ZadGetIndexNames(r, b, kMax); }),
        WithBuffer<char>(kMax + 1, [](S& s, int16_t, int16_t r, int16_t, char* b) { s.ZadGetIndexDescription(r, "KName", b, kMax, 1, 1); }),
        WithBuffer<char>(kMax + 1, [](S& s, int16_t, int16_t r, int16_t, char* b) { s.ZadGetLinkedTableName(r, "Name", b, kMax); }),
        WithBuffer<char>(2 * (kMax + 1), [](S& s, int16_t, int16_t r, int16_t, char* b) { s.ZadGetRelationLink(r, r, b, b + kMax + 1, kMax, kMax); }),
        WithBuffer<char>(2 * (kMax + 1), [](S& s, int16_t, int16_t r, int16_t, char* b) { s.ZadGetLinkColumns(r, b, b + kMax + 1, kMax, kMax); }),
        WithBuffer<char>(kMax + 1, [](S& s, int16_t, int16_t r, int16_t, char* b) { s.ZadGetRelationColumnsTo(r, r, b, kMax); }),
        WithBuffer<char>(kMax + 1, [](S& s, int16_t c, int16_t, int16_t, char* b) { s.ZadGetCursorTableName(c, b, kMax, 0); }),
        WithBuffer<uint8_t>(100, [](S& s, int16_t c, int16_t, int16_t, uint8_t* b) { s.ZadGetRecord(c, b, 100); }),
        WithBuffer<uint8_t>(kColumnInfoSize, [](S& s, int16_t c, int16_t, int16_t, uint8_t* b) { s.ZadGetColumnInfo(c, 1, b); }),
        WithBuffer<char16_t>(kMax + 1, [](S& s, int16_t c, int16_t, int16_t, char16_t* b) { s.ZadGetLinkText(c, 1, 1, b, kMax); }),
        WithBuffer<int16_t>(1, [](S& s, int16_t c, int16_t, int16_t, int16_t* b) { s.ZadResolveLink(c, 1, u"x", b); }),
        WithBuffer<uint8_t>(1, [](S& s, int16_t c, int16_t, int16_t, uint8_t* b) { uint8_t key[100] = {}; s.ZadFindKey(c, "KName", key, 100, b); }),
        WithBuffer<uint16_t>(1, [](S& s, int16_t c, int16_t, int16_t, uint16_t* b) { s.ZadGetBlobSize(c, 3, -1, b); }),
        WithBuffer<uint8_t>(9000, [](S& s, int16_t c, int16_t, int16_t, uint8_t* b) { s.ZadReadBlob(c, b, 9000); }),
        WithBuffer<int32_t>(2, [](S& s, int16_t, int16_t, int16_t t, int32_t* b) { s.ZadGetErrorPosition(t, b, b + 1); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadOpenDatabase("Firma@.", u"", u"", 0, 0); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadCloseDatabase(); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadCloseRelations(); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadIsSingleFileDatabase(); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadTableFileExists("Kunden"); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadFindRelation(u"Kunden"); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadOpenRelation(u"Kunden", u"", kOpenAll, 0, 0); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadSetBlockSizes(4096, 512); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadSetSessionOptions(0, 0, 100); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { uint8_t info[kSessionInfoSize] = {}; s.ZadSetSessionInfo(info); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadCreateStatement(); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadStartTransaction(); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadEndTransaction(1); }),
        Plain([](S& s, int16_t, int16_t r, int16_t) { s.ZadGetRelationRecordCount(r); }),
        Plain([](S& s, int16_t, int16_t r, int16_t) { s.ZadGetCheckCount(r); }),
        Plain([](S& s, int16_t, int16_t r, int16_t) { s.ZadGetForeignKeyCount(r); }),
        Plain([](S& s, int16_t, int16_t r, int16_t) { s.ZadGetFulltextIndexCount(r); }),
        Plain([](S& s, int16_t, int16_t r, int16_t) { s.ZadCreateCursor(r, "x"); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadFreeCursor(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetCursorRelation(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetTableLevel(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadCanModify(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadIsSequenced(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSetIndex(c, "KName"); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSetAccess(c, "Nummer", 0); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadRefresh(c, 0); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadFirst(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadLast(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadMoveBy(c, 1); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadMoveFiltered(c, 1, 0); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetPosition(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGotoPosition(c, 1); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetRecNo(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGotoRecNo(c, 1); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetRecordCount(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadCompareBookmarks(c, "KName", 1, 2); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetRecordSize(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { uint8_t r[100] = {}; s.ZadPutRecord(c, r, 100); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetColumnCount(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetColumnType(c, 1); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetEnumOrdinal(c, 1, "a"); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadGetRecordId(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSetRecordId(c, 70000); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadInsert(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadInsertAtCurrent(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadInsertDetail(c, c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadPostInsert(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadCancelInsert(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadEdit(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadPostEdit(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadCancelEdit(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadDelete(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadEmptyTable(c); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSetRelationLink(c, 1, 1, 2); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSetFilter(c, u"Wert > 1", 0); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSetFilterActive(c, 1); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSearch(c, u"Wert > 1", 0, nullptr); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSortMarks(c, "Name"); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadLinkToMaster(c, c, 1, "a", "b"); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadOpenLinkCursor(c, nullptr, 0, "x"); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { s.ZadSetWordFilter(c, "", u"x", 0); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { uint8_t k[kKeywordFilterSize] = {}; s.ZadSetKeywordFilter(c, k, 0, nullptr); }),
        Plain([](S& s, int16_t c, int16_t, int16_t) { std::vector<uint8_t> d(40000, 1); s.ZadWriteBlob(c, 3, d.data(), 40000); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadSetSql(t, u"SELECT * FROM Kunden"); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadDeclareParam(t, "p", 1); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadPrepare(t, 0); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadClearParams(t); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadSetParam(t, "p", u"1", 1); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadExecute(t); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadOpenResultCursor(t); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadUnprepare(t); }),
        Plain([](S& s, int16_t, int16_t, int16_t t) { s.ZadFreeStatement(t); }),
        Plain([](S& s, int16_t, int16_t, int16_t) { s.ZadFreeSession(); }),
    };
    return calls;
}

// A reply of random fields, often with counts that lie.
Message RandomReply(int16_t code, std::mt19937& random) {
    // As in Mutate, below must be at least 1.
    const auto pick = [&](uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(random); };
    int16_t marker = kReplyMarker;
    int16_t echo = code;
    // One reply in five has a broken frame: 1 in 20 each for a wrong echo, a wrong marker, no
    // bytes at all, and two bytes only. The other 16 in 20 carry the right header, so that the
    // client gets as far as reading the fields.
    switch (pick(20)) {
        case 0: echo = static_cast<int16_t>(code + 1); break;
        case 1: marker = 1; break;
        case 2: return {};
        // Half a header: too short to hold both marker and code.
        case 3: return {2, 0};
        default: break;
    }
    // The fields are drawn without regard to the code, so a reply seldom has the shape the waiting
    // call expects. Build runs the lambda at once, which makes the capture by reference valid.
    return Build(marker, echo, [&](F& f) {
        // 0 to 5 fields; n is drawn once, before the first field.
        for (uint32_t i = 0, n = pick(6); i < n; ++i) {
            switch (pick(6)) {
                // Any 16-bit pattern: draws from 32768 up become negative, 65535 being -1.
                case 0: f.WriteI16(static_cast<int16_t>(pick(65536))); break;
                // -300 to 299, a range in which error codes such as -59 and -183 lie.
                case 1: f.WriteI16(static_cast<int16_t>(pick(600)) - 300); break;
                case 2: f.WriteI32(static_cast<int32_t>(random())); break;
                // The two extremes, which turn a length check done with careless signed arithmetic
                // the wrong way.
                case 3: f.WriteI32(pick(2) == 0 ? -1 : 0x7FFFFFFF); break;
                // A well-formed text of 0 to 99 characters. The longer ones exceed the 32 that
                // EveryCall allows, so the client has to cut them to fit the buffer.
                case 4: {
                    std::string text(pick(100), 'x');
                    f.WriteStr(text);
                    break;
                }
                default: {
                    // A count beyond what follows.
                    f.WriteI32(static_cast<int32_t>(pick(20000)));
                    std::vector<uint8_t> bytes(pick(64), 0xAB);
                    f.WriteRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
                    break;
                }
            }
        }
    });
}

class ClientFuzzTest : public ::testing::Test {
protected:
    // Client and peer must agree on one folder: the peer is given dir_ directly, the client gets
    // it through this variable. It has to be set before a session opens.
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
    // Keeps later tests in the same process from being pointed at this test's folder.
    void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
    testsupport::TempDir dir_;
};

TEST_F(ClientFuzzTest, MutatedRepliesGiveCodesAndKeepGuards) {
    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(3000, 1234);
    std::mt19937 random(run.Seed);
    // The peer's handler draws from random, and a generator must not be used by two threads at
    // once. The test body itself draws nothing after seeding, so locking in the handler is enough.
    // Both are declared before the peer, so they are still there while it is being destroyed.
    std::mutex lock;
    ScriptedPeer peer(dir_.path().string(), [&](const Message& request) {
        std::lock_guard<std::mutex> guard(lock);
        // Now and then no reply at all.
        if (random() % 500 == 0) return PeerAnswer{PeerAnswer::Silent, {}};
        // The reply echoes the code of the request just received, so most replies pass the
        // client's header check whichever call sent it.
        return PeerAnswer{PeerAnswer::Reply, RandomReply(CodeOf(request), random)};
    });
    // Built once for the whole run: the entries hold no state between calls.
    const std::vector<Call> calls = EveryCall();
    std::unique_ptr<TZadRemoteSession> session;
    for (int i = 0; i < run.Count; ++i) {
        // Covers the first round, a session dropped at the end of the last one, and one that is no
        // longer open, as after ZadCloseDatabase or ZadFreeSession may be the case.
        if (session == nullptr || !session->IsOpen()) {
            session = std::make_unique<TZadRemoteSession>("Firma@.");
            ASSERT_EQ(session->Open(2), 3);
            // Set on the pipe of each new session, since it belongs to the connection. It keeps
            // the wait short for the 1 request in 500 or so that the peer leaves unanswered.
            session->Pipe()->ReplyTimeout = 100;
        }
        // In order, so every call gets its turn: with 97 entries, 3000 iterations make 30 full
        // passes and 90 calls of the next one.
        const Call& call = calls[static_cast<size_t>(i) % calls.size()];
        // The handles are made up, as no reply ever assigned them: cursor 517 and statement 519
        // have 2 in the high byte, the number given to Open. Only the guards are asserted. The
        // record count asked for afterwards is a probe that gets a random reply of its own.
        ASSERT_TRUE(call(*session, 2 * 256 + 5, 256 + 5, 2 * 256 + 7)) << i;
        // A session that gave up its connection is replaced.
        if (session->ZadGetRecordCount(2 * 256 + 5) == kZadServerUnavailable) session.reset();
    }
}

}  // namespace
}  // namespace zadtest
