// The server's dispatcher in this process: what it accepts from a
// connection and what it refuses.

#include "engine/access/request_dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "engine/access/handle_records.h"
#include "engine/access/remote_codes.h"
#include "tests/engine/access/scripted_peer.h"
#include "tests/engine/access/server_fixture.h"

namespace zadtest {
namespace {

using namespace zad;
using Fields = std::function<void(TZadFormatter&)>;

// Builds a request the way a client sends it: marker, code, then whatever the callback writes. An
// empty callback gives a bare header of four bytes. The bytes are copied out of the local stream,
// so the message outlives it.
Message RequestMessage(int16_t code, const Fields& fields) {
    TzfMemoryStream stream;
    TZadFormatter f(stream);
    f.WriteI16(kRequestMarker);
    f.WriteI16(code);
    if (fields) fields(f);
    return Message(stream.Memory(), stream.Memory() + stream.GetSize());
}

// A connection's dispatcher with its replies.
class Connection {
public:
    explicit Connection(const std::string& dataFolder) : dispatcher_(dataFolder) {}

    // Dispatches the request; for a reply, checks its header and leaves its
    // fields to read.
    TZadDispatchResult Send(const Message& request) {
        // The stream is reused from request to request. Cutting it to zero first keeps the tail of
        // a longer earlier request from trailing behind a shorter one.
        request_.SetSize(0);
        request_.SetPosition(0);
        request_.WriteBuffer(request.data(), static_cast<int32_t>(request.size()));
        const TZadDispatchResult result = dispatcher_.Dispatch(request_, reply_);
        // The reader works on the same stream the dispatcher has just written, so it has to go
        // back to the start before the header can be read.
        reader_.Rewind();
        // ReplyAndClose carries a reply as well, so only Close skips the header check. The reply
        // must repeat the code of its request. Afterwards the reader stands on the first field.
        if (result != TZadDispatchResult::Close) {
            EXPECT_EQ(reader_.ReadI16(), kReplyMarker);
            EXPECT_EQ(reader_.ReadI16(), CodeOf(request));
        }
        return result;
    }
    TZadDispatchResult Send(int16_t code, const Fields& fields) {
        return Send(RequestMessage(code, fields));
    }
    // The first reply field of a request answered with one.
    int16_t Answer16(int16_t code, const Fields& fields) {
        // Only Close fails here; ReplyAndClose passes like Reply. A test that must tell those two
        // apart calls Send and reads the field through Reply().
        EXPECT_NE(Send(code, fields), TZadDispatchResult::Close) << code;
        return reader_.ReadI16();
    }
    int32_t Answer32(int16_t code, const Fields& fields) {
        EXPECT_NE(Send(code, fields), TZadDispatchResult::Close) << code;
        return reader_.ReadI32();
    }
    TZadFormatter& Reply() { return reader_; }
    int16_t Session() const { return dispatcher_.Session(); }

    // Login and database open; the session.
    int16_t Open() {
        // The first reply field of a login is the session handle, which the open request then has
        // to name. The checks are non-fatal, so the handle is returned even if opening the
        // database failed.
        const int16_t session = Answer16(wire::kLogin, [](TZadFormatter& f) {
            f.WriteStr("Firma");
            f.WriteI16(7100);
            f.WriteI16(7100);
        });
        EXPECT_GT(session, 0);
        EXPECT_EQ(Answer16(wire::kOpenDatabase,
                           [&](TZadFormatter& f) {
                               f.WriteI16(session);
                               f.WriteStr("Firma");
                               f.WriteWStr(u"");
                               f.WriteWStr(u"");
                               f.WriteI16(0);
                           }),
                  0);
        return session;
    }
    // Takes the session from the dispatcher, so Open must have run on this connection first. The
    // answer is the relation handle, which the tests expect to be positive.
    int16_t OpenKunden() {
        return Answer16(wire::kOpenRelation, [&](TZadFormatter& f) {
            f.WriteI16(Session());
            f.WriteWStr(u"Kunden");
            f.WriteWStr(u"");
            f.WriteI16(kOpenAll);
            f.WriteI16(0);
            f.WriteI16(0);
        });
    }

private:
    // The order of these members matters: reader_ is initialised from reply_, so reply_ has to be
    // declared before it.
    TZadRequestDispatcher dispatcher_;
    TzfMemoryStream request_;
    TzfMemoryStream reply_;
    TZadFormatter reader_{reply_};
};

class DispatcherTest : public DataFolderFixture {};

// The lambda copies the pointer, not the text, so the name must live until the request has been
// built. The string literals used here do.
Fields Login(const char* database, int16_t v1 = 7100, int16_t v2 = 7100) {
    return [=](TZadFormatter& f) {
        f.WriteStr(database);
        f.WriteI16(v1);
        f.WriteI16(v2);
    };
}

// The fields of a request that consists of one 16-bit handle. It serves sessions, relations,
// cursors and statements alike, since the request code decides how the number is taken.
Fields Handle(int16_t handle) {
    return [=](TZadFormatter& f) { f.WriteI16(handle); };
}

TEST_F(DispatcherTest, LoginComesFirstAndOnce) {
    Connection c(DataFolder());
    // Before the login, known codes answer a bad session handle in the width of their usual reply,
    // 16 or 32 bits, while unknown codes answer not supported. None of them closes the connection:
    // c logs in further down.
    EXPECT_EQ(c.Answer16(wire::kIsSingleFileDatabase, Handle(1)), kZadBadSessionHandle);
    EXPECT_EQ(c.Answer32(wire::kGetRecordCount, Handle(1)), kZadBadSessionHandle);
    EXPECT_EQ(c.Answer16(wire::kFreeStatement, Handle(1)), kZadBadSessionHandle);
    EXPECT_EQ(c.Answer16(999, Handle(1)), kZadNotSupported);
    EXPECT_EQ(c.Answer16(wire::kStartTransaction - 2, Handle(1)), kZadNotSupported);

    // Both version fields must suit the server: 7100 with 7000 fails in either order. A refused
    // login ends its connection, so each pair gets a new one.
    for (auto [v1, v2] : {std::pair<int16_t, int16_t>{7100, 7000}, {7000, 7100}, {0, 0}}) {
        Connection refused(DataFolder());
        EXPECT_EQ(refused.Send(wire::kLogin, Login("Firma", v1, v2)), TZadDispatchResult::ReplyAndClose);
        EXPECT_EQ(refused.Reply().ReadI16(), -202);
    }
    // Names that climb out of the data folder, absolute paths, drive and backslash forms and the
    // empty name get the same answer as a database that does not exist.
    for (const char* name : {"../x", "/etc", "a/../../b", "C:\\x", "..\\Firma", ""}) {
        Connection refused(DataFolder());
        EXPECT_EQ(refused.Send(wire::kLogin, Login(name)), TZadDispatchResult::ReplyAndClose);
        EXPECT_EQ(refused.Reply().ReadI16(), kZadDatabaseNotFound) << name;
    }

    const int16_t session = c.Open();
    // A second login is refused with a plain Reply. The connection stays up and the first session
    // keeps working, as the next request but one shows. Once that session is freed, its handle is
    // refused.
    EXPECT_EQ(c.Send(wire::kLogin, Login("Firma")), TZadDispatchResult::Reply);
    EXPECT_EQ(c.Reply().ReadI16(), kZadSessionFailed);
    EXPECT_EQ(c.Answer16(wire::kIsSingleFileDatabase, Handle(session)), 0);
    EXPECT_EQ(c.Answer16(wire::kFreeSession, Handle(session)), 0);
    EXPECT_EQ(c.Answer16(wire::kIsSingleFileDatabase, Handle(session)), kZadBadSessionHandle);
}

TEST_F(DispatcherTest, HandlesOfAnotherConnectionAreRefused) {
    Connection a(DataFolder());
    Connection b(DataFolder());
    const int16_t sessionA = a.Open();
    const int16_t sessionB = b.Open();
    // If both sessions had the same number, b would be naming its own session below and the
    // refusals would prove nothing.
    ASSERT_NE(sessionA, sessionB);
    const int16_t relation = a.OpenKunden();
    ASSERT_GT(relation, 0);
    const int16_t cursor = a.Answer16(wire::kCreateCursor, [&](TZadFormatter& f) {
        f.WriteI16(relation);
        f.WriteStr("Kunden");
    });
    ASSERT_GT(cursor, 0);
    const int16_t statement = a.Answer16(wire::kCreateStatement, Handle(sessionA));
    ASSERT_GT(statement, 0);

    EXPECT_EQ(b.Answer16(wire::kIsSingleFileDatabase, Handle(sessionA)), kZadBadSessionHandle);
    EXPECT_EQ(b.Answer32(wire::kGetRelationRecordCount, Handle(relation)), kZadBadRelationHandle);
    EXPECT_EQ(b.Answer16(wire::kCreateCursor,
                         [&](TZadFormatter& f) {
                             f.WriteI16(relation);
                             f.WriteStr("x");
                         }),
              kZadBadRelationHandle);
    // An "N" relation is a number of b's own session, where it is not open.
    EXPECT_EQ(b.Answer16(wire::kGetTableInfo, Handle(relation & 255)), kZadBadRelationHandle);
    EXPECT_EQ(b.Answer32(wire::kGetRecordCount, Handle(cursor)), kZadBadCursorHandle);
    EXPECT_EQ(b.Answer16(wire::kDelete, Handle(cursor)), kZadBadCursorHandle);
    EXPECT_EQ(b.Answer32(wire::kExecute, Handle(statement)), kZadBadStatementHandle);
    EXPECT_EQ(b.Answer16(wire::kFreeStatement, Handle(statement)), kZadBadStatementHandle);
    // b's cursor with a's as its master.
    const int16_t own = b.Answer16(wire::kCreateCursor, [&](TZadFormatter& f) {
        f.WriteI16(b.OpenKunden());
        f.WriteStr("Kunden");
    });
    ASSERT_GT(own, 0);
    EXPECT_EQ(b.Answer16(wire::kInsertDetail,
                         [&](TZadFormatter& f) {
                             f.WriteI16(own);
                             f.WriteI16(cursor);
                         }),
              kZadBadCursorHandle);
    // a's own still work.
    EXPECT_EQ(a.Answer32(wire::kGetRecordCount, Handle(cursor)), 3);
    EXPECT_EQ(a.Answer16(wire::kFreeStatement, Handle(statement)), 0);
}

TEST_F(DispatcherTest, MalformedRequestsCloseTheConnection) {
    Connection c(DataFolder());
    const int16_t session = c.Open();
    // All cases go to one dispatcher in turn. Close is only a return value here, so the last check
    // can show that the session survived every one of them.
    const Message cases[] = {
        {},                                               // nothing
        {1, 0, 0xEE},                                     // half a code
        {2, 0, 0xEE, 0x03, 1, 0},                         // a reply, not a request
        RequestMessage(wire::kGetTableNames, Handle(session)),  // its maximum is missing
        RequestMessage(wire::kSetIndex,
                       [](TZadFormatter& f) {
                           f.WriteI16(1);
                           f.WriteI32(-1);
                       }),
        RequestMessage(wire::kPutRecord,
                       [](TZadFormatter& f) {
                           f.WriteI16(1);
                           f.WriteI32(10);
                           // A block length of 2147483647 with only two bytes behind it: the
                           // length must be held against what is left of the request.
                           f.WriteI32(0x7FFFFFFF);
                           f.WriteI16(0);
                       }),
        RequestMessage(wire::kLinkToMaster,
                       [](TZadFormatter& f) {
                           f.WriteI16(1);
                           f.WriteI16(0);
                           f.WriteI32(0);
                           // Six bytes are exactly the letters, so the terminating zero of the
                           // literal is not sent and the string runs to the end of the request.
                           f.WriteRaw("no end", 6);
                       }),
    };
    for (const Message& request : cases) {
        EXPECT_EQ(c.Send(request), TZadDispatchResult::Close) << CodeOf(request);
    }
    EXPECT_EQ(c.Answer16(wire::kIsSingleFileDatabase, Handle(session)), 0);
}

TEST_F(DispatcherTest, SizesFromTheWireAreChecked) {
    Connection c(DataFolder());
    const int16_t session = c.Open();
    const int16_t relation = c.OpenKunden();
    const int16_t cursor = c.Answer16(wire::kCreateCursor, [&](TZadFormatter& f) {
        f.WriteI16(relation);
        f.WriteStr("Kunden");
    });
    ASSERT_GT(cursor, 0);
    // A block of 100 bytes, too short for the session info and for the keyword filter below. Both
    // must be refused by their size.
    const std::vector<uint8_t> shortRecord(100, 0);
    EXPECT_EQ(c.Answer16(wire::kSetSessionInfo,
                         [&](TZadFormatter& f) {
                             f.WriteI16(session);
                             f.WriteBlk(shortRecord.data(), 100);
                         }),
              kZadInvalidRecord);
    EXPECT_EQ(c.Answer32(wire::kSetKeywordFilter,
                         [&](TZadFormatter& f) {
                             f.WriteI16(cursor);
                             f.WriteBlk(shortRecord.data(), 100);
                             f.WriteI16(0);
                         }),
              kZadInvalidRecord);
    EXPECT_EQ(c.Answer16(wire::kPutRecord,
                         [&](TZadFormatter& f) {
                             f.WriteI16(cursor);
                             // The size field says 100000 while the block holds 10 bytes. The two
                             // disagree, and the answer is an error, not a closed connection.
                             f.WriteI32(100000);
                             f.WriteBlk(shortRecord.data(), 10);
                         }),
              kZadInvalidRecord);
    // A maximum far beyond a frame answers what there is.
    ASSERT_EQ(c.Answer32(wire::kFirst, Handle(cursor)), 1);
    EXPECT_EQ(c.Answer16(wire::kGetRecord,
                         [&](TZadFormatter& f) {
                             f.WriteI16(cursor);
                             f.WriteI32(0x7FFFFFFF);
                         }),
              0);
    EXPECT_EQ(c.Reply().ReadBlk().size(), 59u);
    EXPECT_GT(c.Answer32(wire::kGetTableNames,
                         [&](TZadFormatter& f) {
                             f.WriteI16(session);
                             f.WriteI32(0x7FFFFFFF);
                         }),
              0);
    EXPECT_NE(c.Reply().ReadStr().find("Kunden"), std::string::npos);

    // Blob chunks outside the transfer are zeros; no transfer: -56.
    EXPECT_EQ(c.Answer16(wire::kReadBlobEnd, Handle(cursor)), kZadNoTransfer);
    // Each row is offset, count and expected bytes. A count of 100000 is cut to 4096, a count of
    // -3 gives nothing, and offsets of -5 or 1 << 30 still give the full count.
    for (auto [offset, count, size] :
         {std::tuple{-5, 10, 10}, {0, 100000, 4096}, {0, -3, 0}, {1 << 30, 8, 8}}) {
        c.Send(wire::kReadBlobChunk, [&](TZadFormatter& f) {
            f.WriteI16(cursor);
            f.WriteI32(offset);
            f.WriteI32(count);
        });
        c.Reply().ReadI16();
        EXPECT_EQ(c.Reply().Remaining(), size);
        // Filled with 0xFF first, so a byte that the read left untouched would differ from the
        // expected zero.
        std::vector<uint8_t> bytes(static_cast<size_t>(size), 0xFF);
        c.Reply().ReadRaw(bytes.data(), size);
        EXPECT_EQ(bytes, std::vector<uint8_t>(static_cast<size_t>(size), 0));
    }
    EXPECT_EQ(c.Answer16(wire::kReadBlobEnd, Handle(cursor)), kZadNoTransfer);
    // Chunks written out of order are refused, and nothing is written.
    EXPECT_EQ(c.Answer16(wire::kEdit, Handle(cursor)), 0);
    EXPECT_EQ(c.Answer16(wire::kWriteBlobStart,
                         [&](TZadFormatter& f) {
                             f.WriteI16(cursor);
                             f.WriteI16(3);
                             f.WriteI32(20);
                         }),
              0);
    // The transfer was announced with 20 bytes, but its first chunk starts at offset 10 instead of
    // 0.
    EXPECT_EQ(c.Answer16(wire::kWriteBlobChunk,
                         [&](TZadFormatter& f) {
                             f.WriteI16(cursor);
                             f.WriteI32(10);
                             f.WriteBlk("abcdefghij", 10);
                         }),
              kZadInvalidRecord);
    // The first end reports the failed chunk and finishes the transfer, so a second end finds
    // none.
    EXPECT_EQ(c.Answer16(wire::kWriteBlobEnd, Handle(cursor)), kZadInvalidRecord);
    EXPECT_EQ(c.Answer16(wire::kWriteBlobEnd, Handle(cursor)), kZadNoTransfer);
}

}  // namespace
}  // namespace zadtest
