// The handle interface's refusals, the same through a local session and
// through a server over either transport.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/access/handle_records.h"
#include "tests/engine/access/server_fixture.h"

namespace zadtest {
namespace {

using namespace zad;

enum class Transport { Local, Unix, Tcp };

class SameResultsTest : public ServerFixture, public ::testing::WithParamInterface<Transport> {
protected:
    int16_t Open() {
        switch (GetParam()) {
            case Transport::Local: return ConnectLocal();
            case Transport::Unix: return Connect(UnixLocation());
            case Transport::Tcp: return Connect(TcpLocation());
        }
        // Reached by none of the three values; a 0 would fail the callers' check for a positive
        // handle.
        return 0;
    }
    std::string Location() const {
        switch (GetParam()) {
            case Transport::Local: return rtl::Utf8ToCp1252(DatabaseFolder());
            case Transport::Unix: return UnixLocation();
            case Transport::Tcp: return TcpLocation();
        }
        return {};
    }
};

INSTANTIATE_TEST_SUITE_P(Transports, SameResultsTest,
                         ::testing::Values(Transport::Local, Transport::Unix, Transport::Tcp),
                         [](const auto& info) {
                             // Names the runs by transport, as in
                             // Transports/SameResultsTest.TheTablesRunFull/Tcp, so one of them can
                             // be picked with a filter.
                             return info.param == Transport::Local  ? "Local"
                                    : info.param == Transport::Unix ? "Unix"
                                                                    : "Tcp";
                         });

// The handles made here serve all the blocks in turn. The last block releases them from cursor to
// session, so the checks that need live handles have to stay above it.
TEST_P(SameResultsTest, BadHandlesAndArguments) {
    const int16_t session = Open();
    ASSERT_GT(session, 0);
    const int16_t relation = ZadOpenRelation(session, u"Kunden", u"", kOpenAll, 0, 0);
    ASSERT_GT(relation, 0);
    const int16_t cursor = ZadCreateCursor(relation, "Kunden");
    ASSERT_GT(cursor, 0);

    // Relations: no checks, no foreign keys, no such index.
    uint8_t record[kForeignKeyRecordSize];
    EXPECT_EQ(ZadGetCheckCount(relation), 0);
    // The count is 0, so index 0 is already out of range. A missing check and a missing foreign
    // key are told apart by their codes.
    EXPECT_EQ(ZadGetCheckDef(relation, 0, record), kZadUnknownIndex);
    EXPECT_EQ(ZadGetForeignKeyDef(relation, 0, record), kZadUnknownColumn);
    char text[32];
    EXPECT_EQ(ZadGetIndexDescription(relation, "Nix", text, 31, 1, 0), kZadUnknownIndex);
    EXPECT_EQ(ZadSetIndex(cursor, "Nix"), kZadUnknownIndex);
    EXPECT_EQ(ZadGetColumnInfo(cursor, 99, record), kZadUnknownColumn);

    // Output maxima of 0 and below, and null buffers, write nothing.
    std::memset(text, '#', sizeof text);
    // The '#' filling shows any write, even a lone terminator. These three calls still return 0,
    // not an error.
    EXPECT_EQ(ZadGetRelationName(relation, text, 0, 0), 0);
    EXPECT_EQ(ZadGetRelationName(relation, text, -1, 0), 0);
    EXPECT_EQ(ZadGetRelationName(relation, nullptr, 20, 0), 0);
    EXPECT_EQ(text[0], '#');
    // A maximum of 0 still returns the full length, which sizes the buffer for the second call.
    // The terminator is not part of the length or the maximum, hence the extra byte.
    const int32_t length = ZadGetTableNames(session, text, 0);
    EXPECT_GT(length, 0);
    EXPECT_EQ(text[0], '#');
    std::vector<char> names(static_cast<size_t>(length) + 1);
    EXPECT_EQ(ZadGetTableNames(session, names.data(), length), length);
    EXPECT_EQ(std::strlen(names.data()), static_cast<size_t>(length));

    // Records and blobs.
    ASSERT_EQ(ZadFirst(cursor), 1);
    const int16_t size = ZadGetRecordSize(cursor);
    std::vector<uint8_t> before(static_cast<size_t>(size));
    ASSERT_EQ(ZadGetRecord(cursor, before.data(), size), 0);
    ASSERT_EQ(ZadEdit(cursor), 0);
    std::vector<uint8_t> changed(before);
    // One byte is altered so that a record taken over in part would differ from the one read
    // before.
    changed[1] = 'X';
    // A size one byte short refuses the whole record. The read that follows happens while the edit
    // is still open and must return the old bytes.
    EXPECT_EQ(ZadPutRecord(cursor, changed.data(), size - 1), kZadInvalidRecord);
    std::vector<uint8_t> after(static_cast<size_t>(size));
    ASSERT_EQ(ZadGetRecord(cursor, after.data(), size), 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(ZadCancelEdit(cursor), 0);
    uint8_t blob[8];
    // No blob transfer was started on this cursor, so there is nothing to read from.
    EXPECT_EQ(ZadReadBlob(cursor, blob, 8), kZadNoTransfer);
    // The one answer here that depends on the transport: through a server the call is refused with
    // the bad-handle code although the cursor is valid.
    EXPECT_EQ(ZadSetRecordMovedCallback(cursor, nullptr),
              GetParam() == Transport::Local ? 0 : kZadBadCursorHandle);

    // Transactions.
    EXPECT_EQ(ZadStartTransaction(session), 0);
    // A second start is refused while the first transaction is open, and the first stays usable:
    // the next line ends it with 0.
    EXPECT_EQ(ZadStartTransaction(session), -183);
    EXPECT_EQ(ZadEndTransaction(session, 0), 0);

    // A freed cursor, a closed relation, a freed statement, a freed session.
    const int16_t statement = ZadCreateStatement(session);
    ASSERT_GT(statement, 0);
    EXPECT_EQ(ZadFreeStatement(statement), 0);
    EXPECT_EQ(ZadExecute(statement), kZadBadStatementHandle);
    EXPECT_EQ(ZadFreeCursor(cursor), 0);
    EXPECT_EQ(ZadGetRecordCount(cursor), kZadBadCursorHandle);
    EXPECT_EQ(ZadFirst(cursor), kZadBadCursorHandle);
    // Ends the relation handle but not the session, which is still freed with success below.
    EXPECT_EQ(ZadCloseRelations(session), 0);
    EXPECT_EQ(ZadGetCheckCount(relation), kZadBadRelationHandle);
    EXPECT_EQ(ZadCreateCursor(relation, "x"), kZadBadRelationHandle);
    EXPECT_EQ(ZadFreeSession(session), 0);
    // The relation handle gives the same code after its session is gone as it did when only the
    // relation was closed.
    EXPECT_EQ(ZadGetCheckCount(relation), kZadBadRelationHandle);
    EXPECT_EQ(ZadIsSingleFileDatabase(session), kZadBadSessionHandle);
}

// A session hands out 255 cursors, and the next request returns -2; statements have the same
// bound. The limit of 300 in the loops only stops them if no refusal ever comes.
TEST_P(SameResultsTest, TheTablesRunFull) {
    const int16_t session = Open();
    ASSERT_GT(session, 0);
    const int16_t relation = ZadOpenRelation(session, u"Kunden", u"", kOpenAll, 0, 0);
    std::vector<int16_t> cursors;
    int16_t made = 0;
    while ((made = ZadCreateCursor(relation, "Viele")) > 0 && cursors.size() < 300) cursors.push_back(made);
    // The loop leaves the refused call's result in made, so this checks the code of the 256th
    // request.
    EXPECT_EQ(made, -2);
    EXPECT_EQ(cursors.size(), 255u);
    // The last handle before the refusal works like any other and sees the three rows of Kunden.
    EXPECT_EQ(ZadGetRecordCount(cursors.back()), 3);
    for (const int16_t c : cursors) ZadFreeCursor(c);
    std::vector<int16_t> statements;
    while ((made = ZadCreateStatement(session)) > 0 && statements.size() < 300) statements.push_back(made);
    EXPECT_EQ(made, -2);
    EXPECT_EQ(statements.size(), 255u);
    for (const int16_t t : statements) ZadFreeStatement(t);
    EXPECT_EQ(ZadFreeSession(session), 0);
}

// What every session call answers before the database is open and after
// it is closed: codes or successes, the same for all three.
std::vector<int32_t> SessionCallAnswers(const std::string& location) {
    // EXPECT is used throughout because the ASSERT macros need a function that returns void.
    const int16_t session = ZadCreateSession(location.c_str());
    EXPECT_GT(session, 0);
    char text[32] = {};
    int16_t state[2] = {};
    uint8_t info[kSessionInfoSize] = {};
    uint16_t code = 0;
    // The calls share one session and run in list order, so each may see what the ones before it
    // left behind. The buffers are only somewhere to write to; just the return values are
    // compared.
    const std::vector<std::function<int32_t()>> calls = {
        [&] { return ZadCloseRelations(session); },
        [&] { return ZadIsSingleFileDatabase(session); },
        [&] { return ZadGetDatabaseState(session, state); },
        [&] { return ZadGetTableNames(session, text, 31); },
        [&] { return ZadTableFileExists(session, "Kunden"); },
        [&] { return ZadFindRelation(session, u"Kunden"); },
        [&] { return ZadOpenRelation(session, u"Kunden", u"", kOpenAll, 0, 0); },
        [&] { return ZadGetLastError(session, &code, text, 31); },
        [&] { return ZadSetBlockSizes(session, 4096, 512); },
        [&] { return ZadSetSessionOptions(session, 0, 0, 1000); },
        [&] { return ZadGetDefaultSessionInfo(session, info); },
        [&] { return ZadStartTransaction(session); },
        [&] { return ZadEndTransaction(session, 0); },
    };
    std::vector<int32_t> answers;
    // A positive answer (a length, a handle) counts as success.
    for (const auto& call : calls) answers.push_back(std::min<int32_t>(call(), 1));
    EXPECT_EQ(ZadOpenDatabase(session, location.c_str(), u"", u"", 40960, 0), 0);
    EXPECT_EQ(ZadCloseDatabase(session), 0);
    // The same 13 calls again after the close, giving 26 answers: index 2 is ZadGetDatabaseState
    // before the open, index 15 the same call after the close.
    for (const auto& call : calls) answers.push_back(std::min<int32_t>(call(), 1));
    EXPECT_EQ(ZadFreeSession(session), 0);
    return answers;
}

// The local session's answers are the yardstick for both server transports, so no expected codes
// are written down here. The index of a mismatch tells the call and the round.
TEST_F(ServerFixture, SessionCallsBeforeAndAfterTheDatabaseAnswerAlike) {
    const std::vector<int32_t> local = SessionCallAnswers(rtl::Utf8ToCp1252(DatabaseFolder()));
    EXPECT_EQ(SessionCallAnswers(UnixLocation()), local);
    EXPECT_EQ(SessionCallAnswers(TcpLocation()), local);
}

}  // namespace
}  // namespace zadtest
