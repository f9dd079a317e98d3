// Routing: bad handles of every kind, the limits of the three tables, and
// forwarding to a remote session.

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/access/remote_calls.h"
#include "engine/access/statement_list.h"
#include "engine/language/relation_list.h"
#include "engine/language/session_list.h"
#include "engine/sql/cursor.h"
#include "tests/engine/access/handle_fixture.h"

namespace handletest {
namespace {

// A session number no test opens.
constexpr int16_t kUnusedSession = 99;

// A remote session that answers a few calls and counts what it got.
class FakeRemote final : public TZadSession, public IZadRemoteSession {
public:
    // The open state decides whether handles of this session are accepted; the forwarding test
    // closes it to see them refused.
    bool IsOpen() override { return open_; }
    // Returning the number it was given reports success to the caller.
    int16_t Open(int16_t number) override {
        open_ = true;
        return number;
    }
    void Close() override { open_ = false; }

    // The comma expression counts the call first and then gives the answer, so each forwarded call
    // adds exactly one.
    int16_t ZadFreeSession() override { return ++Calls, 0; }
    // Giving the handle back lets a test see that it arrived whole, with its session part still in
    // it.
    int16_t ZadGetCheckCount(int16_t relation) override { return ++Calls, relation; }
    int32_t ZadFirst(int16_t cursor) override { return ++Calls, cursor; }
    int16_t ZadFreeStatement(int16_t statement) override { return ++Calls, statement; }
    int32_t ZadGetTableNames(char*, int32_t) override { return ++Calls, 4711; }

    // A count that stays the same shows that a call was answered without asking the remote
    // session.
    int Calls = 0;

private:
    bool open_ = false;
};

using Call16 = std::function<int32_t(int16_t)>;

// One interface call with all arguments but the handle already bound. Results are widened to 32
// bits, so calls of either width can be compared with the same code.
struct NamedCall {
    const char* Name;
    Call16 Call;
};

// Tries each call with each handle. EXPECT lets the rest run after a failure, and the message
// names the call and the handle, so one run shows all that do not refuse.
void ExpectAllRefuse(const std::vector<NamedCall>& calls, const std::vector<int16_t>& handles,
                     int32_t expected) {
    for (const NamedCall& call : calls) {
        for (int16_t handle : handles) {
            EXPECT_EQ(call.Call(handle), expected) << call.Name << " " << handle;
        }
    }
}

// The tables exist for each of these tests, so a refusal comes from the handle and not from a
// table that is missing.
class RoutingTest : public HandleTest {
protected:
    RoutingTest() { MakeTables(); }
};

TEST_F(RoutingTest, BadSessionsAnswer105) {
    // An empty slot: a session made and freed.
    const int16_t freed = ZadCreateSession(root.c_str());
    // The number stays free because no session is created between here and the calls below; a new
    // one could take the slot and make the handle good again.
    ASSERT_GT(freed, 0);
    ASSERT_EQ(ZadFreeSession(freed), 0);
    char text[16] = {};
    int16_t state[2] = {};
    uint8_t info[kSessionInfoSize] = {};
    // The lambdas hold the buffers by reference, so the list must not outlive this test's locals.
    const std::vector<NamedCall> calls = {
        {"FreeSession", [](int16_t s) { return ZadFreeSession(s); }},
        {"OpenDatabase",
         [&](int16_t s) { return ZadOpenDatabase(s, root.c_str(), u"", u"", 1, 0); }},
        {"CloseDatabase", [](int16_t s) { return ZadCloseDatabase(s); }},
        {"CloseRelations", [](int16_t s) { return ZadCloseRelations(s); }},
        {"IsSingleFile", [](int16_t s) { return ZadIsSingleFileDatabase(s); }},
        {"DatabaseState", [&](int16_t s) { return ZadGetDatabaseState(s, state); }},
        {"TableNames", [&](int16_t s) { return ZadGetTableNames(s, text, 15); }},
        {"TableFileExists", [](int16_t s) { return ZadTableFileExists(s, "Kunde"); }},
        {"FindRelation", [](int16_t s) { return ZadFindRelation(s, u"Kunde"); }},
        {"OpenRelation",
         [](int16_t s) { return ZadOpenRelation(s, u"Kunde", u"", kOpenAll, 0, 0); }},
        {"LastError", [&](int16_t s) { return ZadGetLastError(s, nullptr, text, 15); }},
        {"BlockSizes", [](int16_t s) { return ZadSetBlockSizes(s, 4096, 512); }},
        {"SessionOptions", [](int16_t s) { return ZadSetSessionOptions(s, 0, 0, 100); }},
        {"SessionInfo", [&](int16_t s) { return ZadSetSessionInfo(s, info); }},
        {"DefaultSessionInfo", [&](int16_t s) { return ZadGetDefaultSessionInfo(s, info); }},
        {"LogLevel", [](int16_t s) { return ZadSetLogLevel(s, 1); }},
        {"PasswordCallback", [](int16_t s) { return ZadSetPasswordCallback(s, nullptr); }},
        {"StructureCallback", [](int16_t s) { return ZadSetStructureCallback(s, nullptr); }},
        {"CreateStatement", [](int16_t s) { return ZadCreateStatement(s); }},
        {"StartTransaction", [](int16_t s) { return ZadStartTransaction(s); }},
        {"EndTransaction", [](int16_t s) { return ZadEndTransaction(s, 1); }},
    };
    // The list holds 100 sessions, so 101 is the first number above it and 32767 the largest a
    // handle can be; freed lies within the range but names an empty slot.
    ExpectAllRefuse(calls, {0, -1, 101, 32767, freed}, kZadBadSessionHandle);
}

TEST_F(RoutingTest, BadRelationsAnswer17) {
    const int16_t kunde = OpenTable(u"Kunde");
    // A closed relation: opened, then closed with the session's relations.
    const int16_t other = ZadCreateSession(root.c_str());
    // The second session opens the same folder and stays alive until the end, so closed is refused
    // for its own sake and not because its session is gone.
    ASSERT_EQ(ZadOpenDatabase(other, root.c_str(), u"", u"", 1024, 0), 0);
    const int16_t closed = ZadOpenRelation(other, u"Gruppe", u"", kOpenAll, 0, 0);
    ASSERT_GT(closed, 0);
    ASSERT_EQ(ZadCloseRelations(other), 0);
    // A relation of a freed session.
    const int16_t third = ZadCreateSession(root.c_str());
    ASSERT_EQ(ZadOpenDatabase(third, root.c_str(), u"", u"", 1024, 0), 0);
    const int16_t ofFreed = ZadOpenRelation(third, u"Gruppe", u"", kOpenAll, 0, 0);
    ASSERT_GT(ofFreed, 0);
    // Here the session goes without closing its relations first, which must make the relation's
    // handle bad as well.
    ASSERT_EQ(ZadFreeSession(third), 0);
    // The list's highest valid handle plus one is the first number outside its range.
    const auto aboveMax = static_cast<int16_t>(TRelationList::MaxValidHandle() + 1);
    char text[16] = {};
    uint8_t record[kForeignKeyRecordSize + kFulltextRecordSize] = {};
    const std::vector<NamedCall> calls = {
        {"RelationName", [&](int16_t r) { return ZadGetRelationName(r, text, 15, 0); }},
        {"TableInfo", [&](int16_t r) { return ZadGetTableInfo(r, record); }},
        {"RecordCount", [](int16_t r) { return ZadGetRelationRecordCount(r); }},
        {"CheckCount", [](int16_t r) { return ZadGetCheckCount(r); }},
        {"CheckDef", [&](int16_t r) { return ZadGetCheckDef(r, 0, record); }},
        {"ForeignKeyDef", [&](int16_t r) { return ZadGetForeignKeyDef(r, 1, record); }},
        {"FulltextCount", [](int16_t r) { return ZadGetFulltextIndexCount(r); }},
        {"IndexNames", [&](int16_t r) { return ZadGetIndexNames(r, text, 15); }},
        {"IndexDescription",
         [&](int16_t r) { return ZadGetIndexDescription(r, "KName", text, 15, 1, 0); }},
        {"RelationLink",
         [&](int16_t r) { return ZadGetRelationLink(r, kunde, text, text, 15, 15); }},
        {"LinkColumns", [&](int16_t r) { return ZadGetLinkColumns(r, text, text, 15, 15); }},
        {"CreateCursor", [](int16_t r) { return ZadCreateCursor(r, "C"); }},
    };
    // The handles cover zero, a negative number, a closed relation, one whose session is gone and
    // one above the range.
    ExpectAllRefuse(calls, {0, -5, closed, ofFreed, aboveMax}, kZadBadRelationHandle);
    // A good detail with a bad master.
    EXPECT_EQ(ZadGetRelationLink(kunde, closed, text, text, 15, 15), kZadBadRelationHandle);
    // Freed only now, since the refusal of closed had to be tested while its session was still
    // there.
    ZadFreeSession(other);
}

// Calls that return 16 bits and calls that return 32 bits must give the same code, so a caller can
// compare either with one constant.
TEST_F(RoutingTest, BadCursorsAnswer101AlsoAsInt32) {
    const int16_t cursor = Cursor(u"Kunde");
    ASSERT_GT(cursor, 0);
    ASSERT_EQ(ZadFreeCursor(cursor), 0);
    // A handle above 255 carries a session number in its high part: session 1 would give 256 + 44
    // = 300. This session exists but is local, so there is nobody to forward the handle to.
    const auto ofLocal = static_cast<int16_t>(session * 256 + 44);
    // Session 99 gives 99 * 256 + 44 = 25388, which still fits 16 bits but belongs to no session.
    const auto ofNone = static_cast<int16_t>(kUnusedSession * 256 + 44);
    uint8_t buffer[64] = {};
    char text[16] = {};
    const std::vector<NamedCall> calls = {
        {"FreeCursor", [](int16_t c) { return ZadFreeCursor(c); }},
        {"First", [](int16_t c) { return ZadFirst(c); }},
        {"MoveBy", [](int16_t c) { return ZadMoveBy(c, 1); }},
        {"GetRecordCount", [](int16_t c) { return ZadGetRecordCount(c); }},
        {"GetRecordId", [](int16_t c) { return ZadGetRecordId(c); }},
        {"FindKey", [&](int16_t c) { return ZadFindKey(c, "KName", buffer, 64, buffer); }},
        {"Search", [](int16_t c) { return ZadSearch(c, u"Umsatz > 1", 1, nullptr); }},
        {"GetBlobSize", [&](int16_t c) { return ZadGetBlobSize(c, 4, -1, nullptr); }},
        {"GetRecord", [&](int16_t c) { return ZadGetRecord(c, buffer, 64); }},
        {"TableName", [&](int16_t c) { return ZadGetCursorTableName(c, text, 15, 0); }},
        {"Insert", [](int16_t c) { return ZadInsert(c); }},
        {"SetFilter", [](int16_t c) { return ZadSetFilter(c, u"Umsatz > 1", 1); }},
        {"RecordMoved", [](int16_t c) { return ZadSetRecordMovedCallback(c, nullptr); }},
    };
    ExpectAllRefuse(calls, {0, -1, cursor, ofNone, ofLocal}, kZadBadCursorHandle);
    // A master cursor that is no cursor.
    const int16_t detail = Cursor(u"Auftrag");
    // The detail cursor is good here, so the code can only come from the check of the master.
    EXPECT_EQ(ZadInsertDetail(detail, ofLocal), kZadBadCursorHandle);
}

TEST_F(RoutingTest, BadStatementsAnswer104) {
    const int16_t freed = ZadCreateStatement(session);
    ASSERT_GT(freed, 0);
    ASSERT_EQ(ZadFreeStatement(freed), 0);
    int32_t line = 0;
    // As with cursors, the high part names a session, here a local one that takes no forwarded
    // statements.
    const auto ofLocal = static_cast<int16_t>(session * 256 + 3);
    const std::vector<NamedCall> calls = {
        {"SetSql", [](int16_t s) { return ZadSetSql(s, u"SELECT * FROM Kunde"); }},
        {"Prepare", [](int16_t s) { return ZadPrepare(s, 0); }},
        {"Execute", [](int16_t s) { return ZadExecute(s); }},
        {"OpenResult", [](int16_t s) { return ZadOpenResultCursor(s); }},
        {"ErrorPosition", [&](int16_t s) { return ZadGetErrorPosition(s, &line, &line); }},
        {"FreeStatement", [](int16_t s) { return ZadFreeStatement(s); }},
    };
    // 256 has a session part of 1 and a low part of 0, so it is refused although it is neither
    // zero nor negative as a whole.
    ExpectAllRefuse(calls, {0, -1, freed, 256, ofLocal}, kZadBadStatementHandle);
}

// The handles are good and only the index or name is wrong. The code depends on the call: a
// foreign key out of range answers as an unknown column, a check or full-text index as an unknown
// index.
TEST_F(RoutingTest, IndexesOutOfRange) {
    const int16_t kunde = OpenTable(u"Kunde");
    const int16_t auftrag = OpenTable(u"Auftrag");
    uint8_t record[kFulltextRecordSize] = {};
    char text[64] = {};
    const int16_t checks = ZadGetCheckCount(kunde);
    ASSERT_EQ(checks, 1);
    // Checks count from 0, so with one check the count itself is the first index out of range.
    EXPECT_EQ(ZadGetCheckDef(kunde, checks, record), kZadUnknownIndex);
    EXPECT_EQ(ZadGetCheckDef(kunde, -1, record), kZadUnknownIndex);
    // Foreign keys count from 1: Auftrag has one, so both 0 and 2 lie outside.
    EXPECT_EQ(ZadGetForeignKeyDef(auftrag, 0, record), kZadUnknownColumn);
    EXPECT_EQ(ZadGetForeignKeyDef(auftrag, 2, record), kZadUnknownColumn);
    EXPECT_EQ(ZadGetFulltextIndexDef(kunde, 2, record), kZadUnknownIndex);
    EXPECT_EQ(ZadGetIndexDescription(kunde, "Fehlt", text, 63, 1, 0), kZadUnknownIndex);
    const int16_t cursor = ZadCreateCursor(kunde, "C");
    EXPECT_EQ(ZadSetIndex(cursor, "Fehlt"), kZadUnknownIndex);
    EXPECT_EQ(ZadGetColumnInfo(cursor, 0, record), kZadUnknownColumn);
    // Kunde has eight columns, counted from 1, so 9 is the first behind the last.
    EXPECT_EQ(ZadGetColumnInfo(cursor, 9, record), kZadUnknownColumn);
}

TEST_F(RoutingTest, FullTablesRefuseAndChangeNothing) {
    // Sessions: the list holds 100.
    std::vector<int16_t> sessions;
    // Creates sessions until one is refused, which finds the limit without assuming it; the call
    // after the loop checks that the refusal is repeated.
    for (int16_t s = ZadCreateSession(root.c_str()); s > 0; s = ZadCreateSession(root.c_str())) {
        sessions.push_back(s);
    }
    EXPECT_EQ(ZadCreateSession(root.c_str()), kZadSessionFailed);
    // The fixture's own session takes one place, which leaves 99 of the 100. A session left open
    // by an earlier test would lower the count and fail here.
    EXPECT_EQ(sessions.size(), static_cast<size_t>(kMaxSessions - 1));
    for (int16_t s : sessions) ZadFreeSession(s);

    // Cursors: the table holds 255.
    const int16_t kunde = OpenTable(u"Kunde");
    std::vector<int16_t> cursors;
    for (int16_t c = ZadCreateCursor(kunde, "C"); c > 0; c = ZadCreateCursor(kunde, "C")) {
        cursors.push_back(c);
    }
    // All 255 places can be had only because MakeTables frees the cursor it uses for the relation
    // table.
    EXPECT_EQ(cursors.size(), 255u);
    EXPECT_EQ(ZadCreateCursor(kunde, "C"), kZadOutOfMemory);
    // Each free has to succeed, so a handle given out twice would be noticed at its second free.
    for (int16_t c : cursors) EXPECT_EQ(ZadFreeCursor(c), 0);

    // Statements: the list holds 255.
    std::vector<int16_t> statements;
    for (int16_t s = ZadCreateStatement(session); s > 0; s = ZadCreateStatement(session)) {
        statements.push_back(s);
    }
    EXPECT_EQ(statements.size(), 255u);
    // The count is read before and after the refused call, which must not leave an entry behind.
    EXPECT_EQ(StatementList().Count(), 255);
    EXPECT_EQ(ZadCreateStatement(session), kZadOutOfMemory);
    EXPECT_EQ(StatementList().Count(), 255);
    // A freed slot is the next one taken: handle = index + 1.
    ASSERT_EQ(ZadFreeStatement(statements[16]), 0);
    // Place 16 of the vector holds handle 17. Freeing it leaves one gap in a full list, and the
    // next statement must get that same handle.
    EXPECT_EQ(ZadCreateStatement(session), statements[16]);
    // The new statement took over the handle in statements[16], so the loop still frees each
    // statement once.
    for (int16_t s : statements) EXPECT_EQ(ZadFreeStatement(s), 0);
    EXPECT_EQ(StatementList().Count(), 0);
}

// Runs the session calls twice without a database, before the first open and after a close, as the
// two states could be left differently by the session.
TEST(RoutingWithoutDatabase, SessionCallsBeforeOpenAndAfterClose) {
    testsupport::TempDir dir;
    const std::string root = rtl::Utf8ToCp1252(dir.path().string());
    const int16_t session = ZadCreateSession(root.c_str());
    ASSERT_GT(session, 0);
    char text[64] = {};
    int16_t state[2] = {};
    uint8_t info[kSessionInfoSize] = {};
    const auto all = [&](const char* when) {
        SCOPED_TRACE(when);
        // The elements of a braced list are evaluated from left to right, so all calls run in this
        // order before the first result is checked. The casts give them the one type that such a
        // list needs.
        for (int32_t result :
             {int32_t{ZadCloseRelations(session)}, int32_t{ZadIsSingleFileDatabase(session)},
              int32_t{ZadGetDatabaseState(session, state)}, ZadGetTableNames(session, text, 63),
              int32_t{ZadTableFileExists(session, "Kunde")},
              int32_t{ZadFindRelation(session, u"Kunde")},
              int32_t{ZadOpenRelation(session, u"Kunde", u"", kOpenAll, 0, 0)},
              int32_t{ZadGetLastError(session, nullptr, text, 63)},
              int32_t{ZadSetBlockSizes(session, 4096, 512)},
              int32_t{ZadSetSessionOptions(session, 0, 0, 10)},
              int32_t{ZadGetDefaultSessionInfo(session, info)},
              int32_t{ZadSetSessionInfo(session, info)}, int32_t{ZadSetLogLevel(session, 0)},
              int32_t{ZadStartTransaction(session)}, int32_t{ZadEndTransaction(session, 1)},
              int32_t{ZadCloseDatabase(session)}}) {
            // Zero passes as well as an error code. What fails is a positive result, which would
            // mean a handle or a count where there is no database.
            EXPECT_LE(result, 0);
        }
    };
    all("before the database opens");
    ASSERT_EQ(ZadOpenDatabase(session, root.c_str(), u"", u"", 1024, 0), 0);
    ASSERT_EQ(ZadCloseDatabase(session), 0);
    all("after the database closed");
    // The session must still be good after all the refused calls, and freeing it succeeds.
    EXPECT_EQ(ZadFreeSession(session), 0);
}

TEST(RoutingWithoutDatabase, AServerLocationWithoutRemoteClientIsUnavailable) {
    EXPECT_EQ(ZadCreateSession("Firma@Server"), kZadServerUnavailable);
    // The refused location must not keep a place in the list. The whole range is checked, so
    // sessions left by other tests would fail this too.
    for (int32_t n = 1; n <= kMaxSessions; ++n) EXPECT_FALSE(SessionExists(n)) << n;
}

// A data folder whose path holds "@" is a folder on this machine, not a
// server named after the part behind the "@": before a folder of the path,
// or in the folder's own name.
TEST(RoutingWithoutDatabase, AFolderWhosePathHoldsAnAtIsLocal) {
    testsupport::TempDir dir;
    for (const char* path : {"max@example/Daten", "Mandant@2"}) {
        SCOPED_TRACE(path);
        const std::string folder = dir.File(path);
        // The folder is made before the session, so the path already names an existing folder when
        // the location is read.
        std::filesystem::create_directories(folder);
        const int16_t session = ZadCreateSession(folder.c_str());
        ASSERT_GT(session, 0);
        EXPECT_EQ(ZadOpenDatabase(session, folder.c_str(), u"", u"", 1024, 0), 0);
        const std::string control = std::filesystem::path(folder).filename().string() + ".zadd";
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + control));
        EXPECT_EQ(ZadCloseDatabase(session), 0);
        EXPECT_EQ(ZadFreeSession(session), 0);
    }
}

// Puts a remote session into the list by hand and follows which calls reach it, using its answers
// and its call count.
TEST(RoutingWithoutDatabase, RemoteHandlesAreForwarded) {
    auto owned = std::make_unique<FakeRemote>();
    // The list takes ownership in the next step. The reference stays good until the session is
    // freed at the end, so the count is not read after that.
    FakeRemote& remote = *owned;
    const int32_t number = SessionList().Add(std::move(owned));
    ASSERT_GT(number, 0);
    // The session has to be open before its handles are used, as those of a closed one are
    // refused.
    ASSERT_EQ(remote.Open(static_cast<int16_t>(number)), number);
    const auto s = static_cast<int16_t>(number);
    // Cursor and statement handles carry the session number in the high part, relation handles the
    // number less one. For session 2 this gives cursor 517, relation 261 and statement 519.
    const auto cursor = static_cast<int16_t>(number * 256 + 5);
    const auto relation = static_cast<int16_t>((number - 1) * 256 + 5);
    const auto statement = static_cast<int16_t>(number * 256 + 7);
    // The remote session answers with the handle it received, so equality shows that the session
    // part was not removed on the way.
    EXPECT_EQ(ZadFirst(cursor), cursor);
    EXPECT_EQ(ZadGetCheckCount(relation), relation);
    EXPECT_EQ(ZadFreeStatement(statement), statement);
    EXPECT_EQ(ZadGetTableNames(s, nullptr, 0), 4711);
    // One for each of the four calls above, so none was sent twice or answered here.
    EXPECT_EQ(remote.Calls, 4);
    // Not sent: answered here.
    EXPECT_EQ(ZadSetRecordMovedCallback(cursor, nullptr), kZadBadCursorHandle);
    EXPECT_EQ(ZadSetLogLevel(s, 2), 0);
    EXPECT_EQ(ZadSetPasswordCallback(s, nullptr), 0);
    // A remote session cannot tell of its structure changes.
    EXPECT_EQ(ZadSetStructureCallback(s, nullptr), kZadNotSupported);
    // Not served by this remote session.
    EXPECT_EQ(ZadStartTransaction(s), kZadNotSupported);
    EXPECT_EQ(ZadEndTransaction(s, 1), kZadNotSupported);
    // Still four: the callbacks, the log level and the transaction calls were all answered without
    // the remote session.
    EXPECT_EQ(remote.Calls, 4);
    // A remote session that is not connected takes no handles.
    remote.Close();
    // The session is still in the list, but while it is closed its handles count as bad, with the
    // code that belongs to each kind of handle.
    EXPECT_EQ(ZadFirst(cursor), kZadBadCursorHandle);
    EXPECT_EQ(ZadGetCheckCount(relation), kZadBadRelationHandle);
    EXPECT_EQ(remote.Calls, 4);
    // It is opened again so that the free meets a connected session; after that its number must be
    // gone from the list.
    ASSERT_EQ(remote.Open(s), s);
    EXPECT_EQ(ZadFreeSession(s), 0);
    EXPECT_FALSE(SessionExists(number));
}

}  // namespace
}  // namespace handletest
