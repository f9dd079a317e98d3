// The remote session against a scripted peer: what goes on the wire and
// what the client makes of the replies.

#include "engine/access/remote_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <numeric>

#include "engine/access/error_table.h"
#include "engine/access/remote_codes.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/engine/access/scripted_peer.h"
#include "tests/support/temp_dir.h"

namespace zad {
namespace {

using namespace rtl::literals;
using zadtest::Message;
using zadtest::PeerAnswer;
using zadtest::ReplyMessage;
using zadtest::RequestReader;
using zadtest::ScriptedPeer;

// Drives a remote session through its public calls and checks both sides of the exchange: the
// values handed back to the caller and the requests the peer recorded. Most tests pass a script to
// Connect, which starts the peer, logs in and returns the session; the script then turns a request
// into a reply with Answer or AnswerI16. Afterwards Sent gives the recorded requests without the
// login, so its index 0 is the first call the test itself made. RequestReader takes fields off in
// wire order, so fields in front of the interesting one have to be read first.
constexpr int16_t kClient = 2;
// Differs from kClient on purpose, so that an untranslated handle shows. Cursors count as session
// * 256 + N and relations as (session - 1) * 256 + N: number 5 is cursor 517 and relation 261 for
// the client, while the server's relation 5 is 517.
constexpr int16_t kServer = 3;

// The code has to equal the request's code, or the client rejects the reply and gives up the
// connection; one test passes a wrong code to show this.
PeerAnswer Answer(int16_t code, const std::function<void(TZadFormatter&)>& fields) {
    return PeerAnswer{PeerAnswer::Reply, ReplyMessage(code, fields)};
}

// Fits calls whose reply is a single 16-bit result. Calls such as ZadFirst and ZadGetRecordCount
// expect 32 bits and need Answer with WriteI32.
PeerAnswer AnswerI16(const Message& request, int16_t value) {
    return Answer(zadtest::CodeOf(request), [&](TZadFormatter& f) { f.WriteI16(value); });
}

class RemoteSessionTest : public ::testing::Test {
protected:
    // Has to come before a peer or session exists: the peer is started in this same directory, and
    // a fresh one per test keeps a local server of another run from being found.
    void SetUp() override { setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
    void TearDown() override {
        // The session goes first, while its peer still exists, and the variable is unset after
        // both are gone.
        session_.reset();
        peer_.reset();
        unsetenv("XDG_RUNTIME_DIR");
    }

    // A peer with the script and a session logged in to it as client
    // session 2.
    TZadRemoteSession& Connect(ScriptedPeer::Script script) {
        // The peer must be up before Open, which connects at once. The login yields kServer
        // whatever the script would answer, so a script's own call counter starts at the first
        // request after it.
        peer_ = std::make_unique<ScriptedPeer>(dir_.path().string(), std::move(script), kServer);
        session_ = std::make_unique<TZadRemoteSession>("Firma@.");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns a reference.
        EXPECT_EQ(session_->Open(kClient), kServer);
        return *session_;
    }
    // The requests after the login.
    std::vector<Message> Sent() const {
        std::vector<Message> requests = peer_->Requests();
        if (!requests.empty()) requests.erase(requests.begin());
        return requests;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<ScriptedPeer> peer_;
    std::unique_ptr<TZadRemoteSession> session_;
};

TEST_F(RemoteSessionTest, LoginSendsTheDatabaseAndBothVersions) {
    Connect([](const Message& r) { return AnswerI16(r, 0); });
    // Reads from the peer directly, since Sent drops the login. The database name is the part of
    // the location before the @.
    RequestReader login(peer_->Requests().at(0));
    EXPECT_EQ(login.Code(), 1);
    EXPECT_EQ(login.Fields().ReadStr(), "Firma");
    EXPECT_EQ(login.Fields().ReadI16(), 7100);
    EXPECT_EQ(login.Fields().ReadI16(), 7100);
    EXPECT_TRUE(session_->IsOpen());
}

TEST_F(RemoteSessionTest, HandlesAreTranslatedBothWays) {
    // The peer answers every handle request with its handle 5 (for a
    // relation: its session's relation 5).
    TZadRemoteSession& s = Connect([](const Message& r) {
        const int16_t code = zadtest::CodeOf(r);
        const int16_t relation5 = (kServer - 1) * 256 + 5;
        if (code == wire::kOpenRelation || code == wire::kGetCursorRelation)
            return AnswerI16(r, relation5);
        // ZadFirst returns a 32-bit record number, so the 16-bit default below would be too short
        // for it.
        if (code == wire::kFirst) return Answer(code, [](TZadFormatter& f) { f.WriteI32(1); });
        return AnswerI16(r, 5);
    });
    // The reply holds the server's 517, that is (3 - 1) * 256 + 5; the client turns it into (2 -
    // 1) * 256 + 5 = 261.
    EXPECT_EQ(s.ZadOpenRelation(u"Kunden", u"", 0, 0, 0), 261);
    // For cursors and statements the reply is the bare number 5, which becomes 2 * 256 + 5 = 517.
    EXPECT_EQ(s.ZadCreateCursor(261, "Kunden"), 517);
    EXPECT_EQ(s.ZadCreateStatement(), 517);
    EXPECT_EQ(s.ZadFirst(517), 1);
    EXPECT_EQ(s.ZadGetCursorRelation(517), 261);
    EXPECT_EQ(s.ZadOpenResultCursor(517), 517);

    const std::vector<Message> sent = Sent();
    ASSERT_EQ(sent.size(), 6u);
    RequestReader open(sent[0]);
    EXPECT_EQ(open.Fields().ReadI16(), kServer);  // S
    RequestReader create(sent[1]);
    EXPECT_EQ(create.Fields().ReadI16(), (kServer - 1) * 256 + 5);  // R
    // These three calls were given 517, and the session part is stripped before sending: 517 - 2 *
    // 256 = 5.
    for (size_t i : {3u, 4u, 5u}) {
        RequestReader request(sent[i]);
        EXPECT_EQ(request.Fields().ReadI16(), 5) << request.Code();  // N
    }
}

TEST_F(RemoteSessionTest, FailuresAndZeroPassUnchanged) {
    TZadRemoteSession& s = Connect([](const Message& r) {
        return AnswerI16(r, zadtest::CodeOf(r) == wire::kCreateCursor ? -2 : 0);
    });
    // Translation applies to positive handles; adding the session part to -2 or 0 would turn an
    // error or a "not found" into a plausible handle.
    EXPECT_EQ(s.ZadCreateCursor(261, "Kunden"), -2);
    EXPECT_EQ(s.ZadFindRelation(u"Kunden"), 0);
    EXPECT_EQ(s.ZadFreeCursor(-1), 0);
    RequestReader request(Sent().at(2));
    EXPECT_EQ(request.Fields().ReadI16(), -1);
}

TEST_F(RemoteSessionTest, TransactionsOnAServerThatDoesNotKnowThem) {
    TZadRemoteSession& s = Connect([](const Message& r) { return AnswerI16(r, kZadNotSupported); });
    EXPECT_EQ(s.ZadStartTransaction(), kZadNotSupported);
    EXPECT_EQ(s.ZadEndTransaction(1), kZadNotSupported);
    const std::vector<Message> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    RequestReader start(sent[0]);
    EXPECT_EQ(start.Code(), wire::kStartTransaction);
    EXPECT_EQ(start.Fields().ReadI16(), kServer);
    EXPECT_EQ(start.Fields().Remaining(), 0);
    RequestReader end(sent[1]);
    EXPECT_EQ(end.Code(), wire::kEndTransaction);
    EXPECT_EQ(end.Fields().ReadI16(), kServer);
    EXPECT_EQ(end.Fields().ReadI16(), 1);
    EXPECT_EQ(end.Fields().Remaining(), 0);
    // The session goes on.
    EXPECT_TRUE(s.IsOpen());
}

TEST_F(RemoteSessionTest, ReplyToAnotherCodeIsACommunicationError) {
    TZadRemoteSession& s = Connect([](const Message& r) {
        // The fields would make a valid record count of 7, so the wrong code alone causes the
        // failure.
        return Answer(static_cast<int16_t>(zadtest::CodeOf(r) + 1),
                      [](TZadFormatter& f) { f.WriteI32(7); });
    });
    EXPECT_EQ(s.ZadGetRecordCount(517), kZadCommunicationError);
    // Its own reply may still come: the connection is given up.
    EXPECT_EQ(s.ZadGetRecordCount(517), kZadServerUnavailable);
    // The second call failed locally, without a request.
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(RemoteSessionTest, ShortReplyIsACommunicationErrorAndTheSessionGoesOn) {
    int calls = 0;
    TZadRemoteSession& s = Connect([&](const Message& r) {
        // The code is right but two bytes are too few for the call. Such a reply still answers its
        // own request, so the connection stays in step and can be kept.
        if (++calls == 1) return Answer(zadtest::CodeOf(r), [](TZadFormatter& f) { f.WriteI16(7); });
        return Answer(zadtest::CodeOf(r), [](TZadFormatter& f) { f.WriteI32(70000); });
    });
    char text[8] = "guard";
    uint16_t code = 0;
    EXPECT_EQ(s.ZadGetLastError(&code, text, 7), kZadCommunicationError);
    // The caller's buffer is left untouched when the reply cannot be read completely.
    EXPECT_STREQ(text, "guard");
    EXPECT_EQ(s.ZadGetRecordCount(517), 70000);
}

TEST_F(RemoteSessionTest, NoReplyInTimeEndsTheConnection) {
    int calls = 0;
    TZadRemoteSession& s = Connect([&](const Message& r) {
        // A second request would be answered with 1, so the failure expected of the later calls
        // can come only from the client's refusal to send.
        if (++calls == 1) return PeerAnswer{PeerAnswer::Silent, {}};
        return Answer(zadtest::CodeOf(r), [](TZadFormatter& f) { f.WriteI32(1); });
    });
    s.Pipe()->ReplyTimeout = 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.ZadFirst(517), kZadServerUnavailable);
    // Shows that the call really waited; the 10 ms below the timeout leave room for timer
    // rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    // Nothing more is sent: a late reply cannot answer a later request.
    EXPECT_EQ(s.ZadFirst(517), kZadServerUnavailable);
    EXPECT_EQ(s.ZadFreeSession(), kZadServerUnavailable);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_FALSE(s.IsOpen());
}

TEST_F(RemoteSessionTest, DefaultReplyTimeoutIsTwentySeconds) {
    TZadRemoteSession& s = Connect([](const Message&) { return PeerAnswer{PeerAnswer::Silent, {}}; });
    EXPECT_EQ(s.Pipe()->ReplyTimeout, 20000);
    const auto start = std::chrono::steady_clock::now();
    // Waits out the real default, so this test takes about 20 seconds.
    EXPECT_EQ(s.ZadGetRecordCount(517), kZadServerUnavailable);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(19900));
    EXPECT_LT(waited, std::chrono::milliseconds(25000));
}

TEST_F(RemoteSessionTest, UnreachableServersAreUnavailable) {
    // No peer is started here. The temporary directory is empty for the local location, the
    // .invalid domain never resolves, and the last one names a port where normally nothing
    // listens.
    for (const char* location : {"Firma@.", "Firma@no-such-host.invalid", "Firma@127.0.0.1:1"}) {
        TZadRemoteSession s(location);
        EXPECT_EQ(s.Open(1), kZadServerUnavailable) << location;
        EXPECT_FALSE(s.IsOpen());
    }
    EXPECT_EQ(ErrorTableText(kZadServerUnavailable), "Der Datenbank-Server ist nicht verfügbar"_ansi);
}

TEST_F(RemoteSessionTest, RefusedLoginClosesTheConnection) {
    peer_ = std::make_unique<ScriptedPeer>(
        dir_.path().string(), [](const Message& r) { return AnswerI16(r, -202); }, kServer, true);
    TZadRemoteSession s("Firma@localhost");
    EXPECT_EQ(s.Open(1), -202);
    EXPECT_FALSE(s.IsOpen());
    // The peer notices the close on its own time, so this polls for up to 200 * 5 ms = 1 s. The
    // session is still in scope, which shows that Open closed the connection and not the
    // destructor.
    for (int i = 0; i < 200 && peer_->ClosedConnections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(peer_->ClosedConnections(), 1);
}

TEST_F(RemoteSessionTest, BlobsTravelInChunks) {
    std::vector<uint8_t> stored(10000);
    std::iota(stored.begin(), stored.end(), 0);
    std::vector<uint8_t> written;
    TZadRemoteSession& s = Connect([&](const Message& r) {
        RequestReader in(r);
        TZadFormatter& f = in.Fields();
        f.ReadI16();
        switch (in.Code()) {
            case wire::kGetBlobSize:
                return Answer(in.Code(), [&](TZadFormatter& o) {
                    o.WriteI32(10000);
                    o.WriteI16(0);
                });
            case wire::kReadBlobChunk: {
                const int32_t offset = f.ReadI32();
                const int32_t count = f.ReadI32();
                return Answer(in.Code(), [&](TZadFormatter& o) {
                    o.WriteI16(0);
                    o.WriteRaw(stored.data() + offset, count);
                });
            }
            case wire::kWriteBlobChunk: {
                // Chunks must arrive in order and without gaps: the offset equals the number of
                // bytes received so far.
                EXPECT_EQ(f.ReadI32(), static_cast<int32_t>(written.size()));
                const std::vector<uint8_t> chunk = f.ReadBlk();
                written.insert(written.end(), chunk.begin(), chunk.end());
                return AnswerI16(r, 0);
            }
            default:
                return AnswerI16(r, 0);
        }
    });
    uint16_t header = 0;
    ASSERT_EQ(s.ZadGetBlobSize(517, 3, -1, &header), 10000);
    std::vector<uint8_t> read(10000);
    EXPECT_EQ(s.ZadReadBlob(517, read.data(), 10000), 0);
    EXPECT_EQ(read, stored);

    std::vector<uint8_t> blob(70000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(s.ZadWriteBlob(517, 3, blob.data(), 70000), 0);
    EXPECT_EQ(written, blob);

    // Decoded from the recorded requests; codes without a size field keep 0.
    std::vector<std::pair<int16_t, int32_t>> chunks;  // code and the chunk's size
    for (const Message& request : Sent()) {
        RequestReader in(request);
        in.Fields().ReadI16();
        int32_t size = 0;
        if (in.Code() == wire::kReadBlobChunk) {
            in.Fields().ReadI32();
            size = in.Fields().ReadI32();
        } else if (in.Code() == wire::kWriteBlobChunk) {
            in.Fields().ReadI32();
            size = static_cast<int32_t>(in.Fields().ReadBlk().size());
        } else if (in.Code() == wire::kWriteBlobStart) {
            in.Fields().ReadI16();
            size = in.Fields().ReadI32();
        }
        chunks.emplace_back(in.Code(), size);
    }
    // Reads go in steps of 4096 (2 * 4096 + 1808 = 10000), writes in steps of 32768 (2 * 32768 +
    // 4464 = 70000). 3503 announces the total before the first write chunk, and both transfers end
    // with one closing request, 3502 and 3505.
    const std::vector<std::pair<int16_t, int32_t>> expected = {
        {3500, 0},     {3501, 4096},  {3501, 4096},  {3501, 1808}, {3502, 0},
        {3503, 70000}, {3504, 32768}, {3504, 32768}, {3504, 4464}, {3505, 0}};
    EXPECT_EQ(chunks, expected);
}

TEST_F(RemoteSessionTest, FieldsThatUsedToBeCutOrUntranslated) {
    std::vector<uint8_t> record(10000);
    // A period of 251 does not divide a power of two, so data restarting at byte 8192 would show:
    // record[8192] is 160, not 0.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i % 251);
    TZadRemoteSession& s = Connect([&](const Message& r) {
        const int16_t code = zadtest::CodeOf(r);
        if (code == wire::kGetLinkColumns)
            return Answer(code, [](TZadFormatter& f) {
                f.WriteI16(261);
                f.WriteStr("Kundennummer");
                f.WriteStr("Nummer");
            });
        if (code == wire::kGetRecord)
            return Answer(code, [&](TZadFormatter& f) {
                f.WriteI16(0);
                f.WriteBlk(record.data(), 10000);
            });
        if (code == wire::kGetRelationColumnsTo)
            return Answer(code, [](TZadFormatter& f) {
                f.WriteI16(0);
                f.WriteStr("Kunde");
            });
        return AnswerI16(r, 0);
    });
    // A RecordId above 32767 goes whole.
    EXPECT_EQ(s.ZadSetRecordId(517, 70000), 0);
    // Text A cut to its maximum does not eat text B.
    char a[4];
    char b[16];
    // The maxima 3 and 15 leave out the terminator, hence the buffers of 4 and 16. The relation
    // 261 in the reply comes back as it was sent.
    EXPECT_EQ(s.ZadGetLinkColumns(262, a, b, 3, 15), 261);
    EXPECT_STREQ(a, "Kun");
    EXPECT_STREQ(b, "Nummer");
    // A reply far above 8192 bytes arrives whole.
    std::vector<uint8_t> got(10000);
    EXPECT_EQ(s.ZadGetRecord(517, got.data(), 10000), 0);
    EXPECT_EQ(got, record);
    // The target relation goes as the client's handle.
    char names[16];
    EXPECT_EQ(s.ZadGetRelationColumnsTo(261, 262, names, 15), 0);
    EXPECT_STREQ(names, "Kunde");
    // A master of another session is refused before anything is sent.
    EXPECT_EQ(s.ZadInsertDetail(517, 3 * 256 + 4), kZadBadCursorHandle);
    EXPECT_EQ(s.ZadInsertDetail(517, 4), kZadBadCursorHandle);
    EXPECT_EQ(s.ZadLinkToMaster(517, 3 * 256 + 4, 1, "", ""), kZadBadCursorHandle);
    EXPECT_EQ(s.ZadLinkToMaster(517, 2 * 256 + 4, 1, "Nummer", "Kunde"), 0);

    const std::vector<Message> sent = Sent();
    // Five of the eight calls reach the wire; the three refused ones leave no request, so index 4
    // is the accepted ZadLinkToMaster.
    ASSERT_EQ(sent.size(), 5u);
    RequestReader setId(sent[0]);
    setId.Fields().ReadI16();
    EXPECT_EQ(setId.Fields().ReadI32(), 70000);
    EXPECT_EQ(setId.Fields().Remaining(), 0);
    RequestReader columnsTo(sent[3]);
    // The first relation is translated from 261 to the server's 517, while the second stays 262.
    EXPECT_EQ(columnsTo.Fields().ReadI16(), (kServer - 1) * 256 + 5);
    EXPECT_EQ(columnsTo.Fields().ReadI16(), 262);
    RequestReader link(sent[4]);
    EXPECT_EQ(link.Code(), wire::kLinkToMaster);
    link.Fields().ReadI16();
    // The master 2 * 256 + 4 is sent as its bare number 4, like the cursor in front of it.
    EXPECT_EQ(link.Fields().ReadI16(), 4);
    EXPECT_EQ(link.Fields().ReadI32(), 1);
    EXPECT_EQ(link.Fields().ReadZStr(), "Nummer");
    EXPECT_EQ(link.Fields().ReadZStr(), "Kunde");
}

TEST_F(RemoteSessionTest, FindKeyAsksTheRecordSizeFirst) {
    TZadRemoteSession& s = Connect([](const Message& r) {
        const int16_t code = zadtest::CodeOf(r);
        if (code == wire::kGetRecordSize) return AnswerI16(r, 12);
        return Answer(code, [](TZadFormatter& f) {
            f.WriteI32(4);
            f.WriteI16(1);
        });
    });
    uint8_t key[12] = {1, 2, 3};
    uint8_t exact = 0;
    EXPECT_EQ(s.ZadFindKey(517, "Nummer", key, 12, &exact), 4);
    EXPECT_EQ(exact, 1);
    // A caller's buffer below the record size is never read past.
    EXPECT_EQ(s.ZadFindKey(517, "Nummer", key, 11, &exact), kZadInvalidRecord);
    EXPECT_EQ(peer_->Codes(), (std::vector<int16_t>{1, 3085, 3059, 3085}));
    // Codes includes the login but Sent does not, so the find request is index 2 there and index 1
    // here.
    RequestReader find(Sent().at(1));
    find.Fields().ReadI16();
    EXPECT_EQ(find.Fields().ReadStr(), "Nummer");
    EXPECT_EQ(find.Fields().ReadI32(), 12);
    EXPECT_EQ(find.Fields().ReadBlk().size(), 12u);
}

}  // namespace
}  // namespace zad
