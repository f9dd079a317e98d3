// Session and database calls.

#include <cstring>
#include <filesystem>

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/local_session.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/access/handle_fixture.h"
#include "tests/support/mem_relation.h"

namespace handletest {
namespace {

// GetLocalSession's pointer is dereferenced unchecked, so the handle passed in must belong to a
// session that exists. Tests use the reference to look at the state behind the handle calls.
TZadLocalSession& Local(int16_t session) {
    return *GetLocalSession(session);
}

class SessionTest : public HandleTest {};

TEST_F(SessionTest, OpeningTheDatabaseMapsItsFailures) {
    const int16_t other = ZadCreateSession(root.c_str());
    ASSERT_GT(other, 0);
    // The failed open must leave the session unopened, because the same handle opens the real
    // folder next.
    const std::string missing = root + "/fehlt/auch";
    EXPECT_EQ(ZadOpenDatabase(other, missing.c_str(), u"", u"", 1024, 0), kZadDatabaseNotFound);
    // Flags bits 0-3 are the open options; the cache size is the session's.
    ASSERT_EQ(ZadOpenDatabase(other, root.c_str(), u"", u"Geheim", 2048, 0x11), 0);
    // 0x11 sets bits 0 and 4. The option bits 0-3 therefore hold 1, which must come out as
    // read-only and not exclusive.
    EXPECT_TRUE(Local(other).ReadOnly);
    EXPECT_FALSE(Local(other).Exclusive);
    EXPECT_EQ(Local(other).CacheSize, 2048);
    EXPECT_EQ(Local(other).DatabasePassword, u"Geheim");
    // A second open would take the database twice.
    EXPECT_EQ(ZadOpenDatabase(other, root.c_str(), u"", u"", 1024, 0), kZadSessionFailed);
    EXPECT_EQ(ZadFreeSession(other), 0);
}

TEST_F(SessionTest, OpeningATableMapsTheEngineResult) {
    MakeTables();
    EXPECT_EQ(OpenTable(u"Fehlt"), kZadOpenFailed);
    ASSERT_EQ(Sql(u"CREATE TABLE Geheim LEVEL 5 ENCRYPTION AES PASSWORD 'Sesam' (a INTEGER)"), 0)
        << Message();
    // The table exists, so a wrong password has to be told apart from the kZadOpenFailed that a
    // missing table gives.
    EXPECT_EQ(ZadOpenRelation(session, u"Geheim", u"falsch", kOpenAll, 0, 0), kZadWrongPassword);
    const int16_t geheim = ZadOpenRelation(session, u"Geheim", u"Sesam", kOpenAll, 0, 0);
    EXPECT_GT(geheim, 0) << Message();
    EXPECT_EQ(ZadFindRelation(session, u"Geheim"), geheim);
    // A relation handle carries the session number less one in its high byte and the slot in its
    // low byte: session 2, slot 3 gives 0x0103.
    EXPECT_EQ((geheim >> 8) + 1, session);
    // Every slot in use: no room.
    std::vector<std::unique_ptr<TZadAccessor>> users;
    TZadLocalSession& local = Local(session);
    // FirstFreeSlot returns 0 once no slot is left, which ends the loop. AddRelation must take the
    // very slot just reported, and the slot number in the file name keeps the relations distinct.
    for (uint16_t slot = local.FirstFreeSlot(); slot != 0; slot = local.FirstFreeSlot()) {
        auto relation = std::make_unique<testsupport::MemRelation>(
            local.GetServices(), 5, "Mem" + std::to_string(slot) + ".dat");
        relation->AddColumn("Wert", kColumnLongInt);
        ASSERT_EQ(local.AddRelation(std::move(relation)), slot);
    }
    // An accessor on each slot, counted from 1, keeps its relation in use. ZadCloseRelations then
    // still returns 0 but frees no slot, so the open after it finds no room.
    for (uint16_t slot = 1; slot <= TZadLocalSession::kMaxSlots; ++slot) {
        users.push_back(std::make_unique<TZadAccessor>(local, "Nutzer", slot));
    }
    EXPECT_EQ(ZadCloseRelations(session), 0);
    EXPECT_EQ(ZadOpenRelation(session, u"Gruppe.dat", u"", kOpenAll, 0, 0), kZadOutOfMemory);
    users.clear();
}

TEST_F(SessionTest, TheOpenModeIsTheTablesFlags) {
    MakeTables();
    // With everything closed first, the read-only open below decides the table's mode instead of
    // meeting an already open relation.
    ASSERT_EQ(ZadCloseRelations(session), 0);
    const int16_t readOnly = ZadOpenRelation(session, u"Kunde", u"", kOpenReadOnly, 0, 0);
    ASSERT_GT(readOnly, 0) << Message();
    const int16_t cursor = ZadCreateCursor(readOnly, "C");
    EXPECT_EQ(ZadCanModify(cursor), 0);
    EXPECT_EQ(ZadEmptyTable(cursor), kZadReadOnly);
    // All three rows still being there shows that the refused ZadEmptyTable deleted nothing.
    EXPECT_EQ(ZadGetRelationRecordCount(readOnly), 3);
}

TEST_F(SessionTest, SessionInformationGoesToTheServices) {
    uint8_t info[kSessionInfoSize];
    // The 0xEE pattern makes sure that a zero found later was written by the call and not left
    // over in the buffer.
    std::memset(info, 0xEE, sizeof info);
    ASSERT_EQ(ZadGetDefaultSessionInfo(session, info), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info), "AUTO");
    EXPECT_EQ(info[kSessionInfoDirectoryOffset], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + kSessionInfoUserOffset), "Undefined");
    EXPECT_EQ(info[kSessionInfoText2Offset], 0);
    const int32_t id = TzfMemory::ReadInteger(info, kSessionInfoIdOffset);
    EXPECT_GE(id, 0);
    EXPECT_LT(id, 2147483647);
    // Bytes nothing fills are zeros.
    for (size_t at : {size_t{4}, size_t{385}, size_t{386}, size_t{387}, size_t{690}, size_t{691}}) {
        EXPECT_EQ(info[at], 0) << at;
    }

    const std::string directory = root + "/privat/tmp";
    // The record read above is changed in place, so fields not touched here go back as they came;
    // that is why SessionText is still "AUTO" below.
    std::strcpy(reinterpret_cast<char*>(info + kSessionInfoDirectoryOffset), directory.c_str());
    TzfMemory::WriteInteger(info, kSessionInfoIdOffset, 4711);
    // A user name without terminator ends with its field.
    std::memset(info + kSessionInfoUserOffset, 'U', kSessionInfoUserLength + 1);
    std::strcpy(reinterpret_cast<char*>(info + kSessionInfoText2Offset), "zwei");
    ASSERT_EQ(ZadSetSessionInfo(session, info), 0);
    TZadServices& services = *Local(session).GetServices();
    EXPECT_EQ(services.SessionId, 4711);
    // The connection name follows from the id just set, as its decimal text.
    EXPECT_EQ(services.ConnectionName, "4711");
    // The field was filled with one 'U' more than its length, so the name has to be cut at
    // kSessionInfoUserLength and not run on to the next zero byte.
    EXPECT_EQ(services.UserName, std::string(kSessionInfoUserLength, 'U'));
    EXPECT_EQ(services.SessionText, "AUTO");
    EXPECT_EQ(services.SessionText2, "zwei");
    // The test only writes the path into the record; the folder and its parent "privat" have to
    // come from the call.
    EXPECT_TRUE(std::filesystem::is_directory(directory));

    ASSERT_EQ(ZadSetBlockSizes(session, 8192, 1024), 0);
    ASSERT_EQ(ZadSetSessionOptions(session, 1, 2, 250), 0);
    ASSERT_EQ(ZadSetLogLevel(session, 3), 0);
    EXPECT_EQ(services.IndexPageSize, 8192);
    EXPECT_EQ(services.BlobBlockSize, 1024);
    EXPECT_EQ(services.LockTimeout, 250);
    EXPECT_EQ(services.LogLevel, 3);
}

TEST_F(SessionTest, TablesOfTheDatabase) {
    MakeTables();
    // Starting at -1 proves that both the 0 and the 1 expected below were written by the call.
    int16_t state[2] = {-1, -1};
    ASSERT_EQ(ZadGetDatabaseState(session, state), 0);
    EXPECT_EQ(state[0], 0);
    EXPECT_EQ(state[1], 1);
    EXPECT_EQ(ZadIsSingleFileDatabase(session), 0);
    EXPECT_EQ(ZadTableFileExists(session, "Kunde"), 1);
    EXPECT_EQ(ZadTableFileExists(session, "Kunde.dat"), 1);
    EXPECT_EQ(ZadTableFileExists(session, "Fehlt"), 0);

    char names[256];
    const int32_t length = ZadGetTableNames(session, names, 255);
    const std::string all(names);
    EXPECT_EQ(length, static_cast<int32_t>(all.size()));
    for (const char* table : {"Auftrag", "Gruppe", "Gruppen", "Kunde", "Woerter"}) {
        // Semicolons around both the list and the name force whole-name matches; otherwise
        // "Gruppe" would be found inside "Gruppen".
        EXPECT_NE((";" + all + ";").find(std::string(";") + table + ";"), std::string::npos) << all;
    }
    std::memset(names, 'x', sizeof names);
    // With a size of 0 not even a terminator is written, yet the full length is returned.
    EXPECT_EQ(ZadGetTableNames(session, names, 0), length);
    EXPECT_EQ(names[0], 'x');
    // The size counts characters without the terminator: 5 gives five characters and a zero byte,
    // so the buffer needs one byte more than the size passed.
    EXPECT_EQ(ZadGetTableNames(session, names, 5), length);
    EXPECT_EQ(std::string(names), all.substr(0, 5));
    // A null buffer is allowed even with a size above 0, so a caller can ask for the length first.
    EXPECT_EQ(ZadGetTableNames(session, nullptr, 10), length);

    EXPECT_LE(ZadFindRelation(session, u"Fehlt"), 0);
    EXPECT_GT(ZadFindRelation(session, u"Kunde"), 0);
}

TEST_F(SessionTest, LastErrorGivesTheEngineCodeAndMessage) {
    MakeTables();
    EXPECT_EQ(Sql(u"SELECT * FROM Fehlt"), kZadNotPrepared);
    uint16_t code = 0;
    char text[256] = {};
    ASSERT_EQ(ZadGetLastError(session, &code, text, 255), 0);
    // The code travels as uint16_t, so -37 arrives as 65499 and must be cast back before
    // comparing.
    EXPECT_EQ(static_cast<int16_t>(code), -37);
    EXPECT_STREQ(text, "Datei nicht gefunden oder Zugriff verweigert: \"Fehlt\"");
    ASSERT_EQ(ZadGetLastError(session, &code, text, 5), 0);
    EXPECT_STREQ(text, "Datei");
}

TEST_F(SessionTest, ATransactionCommitsOrRollsBackSeveralTables) {
    MakeTables();
    constexpr std::u16string_view kChange =
        u"UPDATE Kunde SET Name = 'Maier' WHERE Name = 'Meier'; "
        u"UPDATE Auftrag SET Betrag = 31 WHERE KWert = 30";
    EXPECT_EQ(ZadStartTransaction(session), 0);
    // A second start is refused with -183 and leaves the first transaction running. The same
    // answer serves below as a probe for whether one is still open.
    EXPECT_EQ(ZadStartTransaction(session), -183);
    // The counts of both statements are added up: one Kunde row and two Auftrag rows.
    ASSERT_EQ(Sql(kChange), 3) << Message();
    // A read lock still held: the transaction stays.
    TZadRelation& kunde =
        *Local(session).GetRelation(static_cast<uint16_t>(OpenTable(u"Kunde") & 0xFF));
    ASSERT_GE(kunde.BeginRead(), 0);
    EXPECT_EQ(ZadEndTransaction(session, 1), -170);
    EXPECT_EQ(ZadStartTransaction(session), -183);
    // The read lock has to go before the transaction can end; while it was held, the commit was
    // refused with -170.
    kunde.EndRead();
    // Passing 0 rolls back, passing 1 commits.
    ASSERT_EQ(ZadEndTransaction(session, 0), 0) << Message();
    // Setting a column to itself changes no value, so the returned count simply tells how many
    // rows match. Zero here and below means both tables were rolled back.
    EXPECT_EQ(Sql(u"UPDATE Kunde SET Name = Name WHERE Name = 'Maier'"), 0);
    EXPECT_EQ(Sql(u"UPDATE Auftrag SET Betrag = Betrag WHERE Betrag = 31"), 0);

    ASSERT_EQ(ZadStartTransaction(session), 0);
    ASSERT_EQ(Sql(kChange), 3);
    ASSERT_EQ(ZadEndTransaction(session, 1), 0) << Message();
    EXPECT_EQ(Sql(u"UPDATE Kunde SET Name = Name WHERE Name = 'Maier'"), 1);
    EXPECT_EQ(Sql(u"UPDATE Auftrag SET Betrag = Betrag WHERE Betrag = 31"), 2);
}

}  // namespace
}  // namespace handletest
