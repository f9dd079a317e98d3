// What the handle interface's tables hold over many sessions, and a process
// that ends with everything open.

#include <filesystem>

#include "engine/access/statement_list.h"
#include "engine/language/relation_list.h"
#include "engine/language/session_list.h"
#include "engine/sql/cursor.h"
#include "engine/storage/spare_files.h"
#include "tests/engine/access/handle_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/open_descriptors.h"

namespace handletest {
namespace {

// The four tables belong to the whole process, so a handle left by any earlier test in the same
// run fails this too. Handles count from 1 in each of them.
void ExpectTablesEmpty() {
    for (int32_t n = 1; n <= kMaxSessions; ++n) EXPECT_FALSE(SessionExists(n)) << n;
    for (int16_t n = 1; n <= TZadCursorTable::kSlots; ++n) {
        EXPECT_EQ(TZadCursorTable::Get(n), nullptr) << n;
    }
    EXPECT_EQ(StatementList().Count(), 0);
    // ASSERT stops at the first relation left over, where the loops above report each slot they
    // find taken.
    for (int32_t handle = 1; handle <= TRelationList::MaxValidHandle(); ++handle) {
        ASSERT_EQ(TRelationList::Instance().GetRelation(handle), nullptr) << handle;
    }
}

// One session's work as the components do it; freeAll: freed in their
// order, else only the session is freed.
void Cycle(const std::string& root, bool freeAll) {
    const int16_t session = ZadCreateSession(root.c_str());
    ASSERT_GT(session, 0);
    ASSERT_EQ(ZadOpenDatabase(session, root.c_str(), u"", u"", 1024, 0), 0);
    const int16_t kunde = ZadOpenRelation(session, u"Kunde", u"", kOpenAll, 0, 0);
    const int16_t gruppe = ZadOpenRelation(session, u"Gruppe", u"", kOpenAll, 0, 0);
    ASSERT_GT(kunde, 0);
    ASSERT_GT(gruppe, 0);
    const int16_t a = ZadCreateCursor(kunde, "Kunde");
    const int16_t b = ZadCreateCursor(gruppe, "Gruppe");
    ASSERT_EQ(ZadFirst(a), 1);
    const int16_t statement = ZadCreateStatement(session);
    // The two tables are joined without a condition between them. With one row in each and an
    // Umsatz of 30, which is above 10, the result has a row for ZadFirst to find.
    ASSERT_EQ(ZadSetSql(statement, u"SELECT k.Name FROM Kunde k, Gruppe g WHERE k.Umsatz > 10"), 0);
    ASSERT_EQ(ZadPrepare(statement, 0), 0);
    ASSERT_GE(ZadExecute(statement), 0);
    const int16_t result = ZadOpenResultCursor(statement);
    ASSERT_GT(result, 0);
    // The statement is unprepared while its result cursor is open; the ZadFirst that follows shows
    // that the cursor outlives the prepared statement.
    ASSERT_EQ(ZadUnprepare(statement), 0);
    ASSERT_EQ(ZadFirst(result), 1);
    if (freeAll) {
        // What depends on something else goes first: cursors, then the statement, then the
        // database.
        for (int16_t cursor : {result, b, a}) ASSERT_EQ(ZadFreeCursor(cursor), 0);
        ASSERT_EQ(ZadFreeStatement(statement), 0);
        ASSERT_EQ(ZadCloseDatabase(session), 0);
    }
    // Without freeAll the cursors, the statement and the relations are still open here, and
    // freeing the session has to release them all.
    ASSERT_EQ(ZadFreeSession(session), 0);
}

TEST(HandleLifetime, ManySessionsLeaveNoHandlesAndNoDescriptors) {
    testsupport::TempDir dir;
    const std::string root = rtl::Utf8ToCp1252(dir.path().string());
    // Two small tables, made once.
    const int16_t maker = ZadCreateSession(root.c_str());
    ASSERT_EQ(ZadOpenDatabase(maker, root.c_str(), u"", u"", 1024, 0), 0);
    for (const char16_t* sql :
         {u"CREATE TABLE Gruppe LEVEL 5 (Name VARCHAR(20), Nr AUTOINC('Name'))",
          u"CREATE TABLE Kunde LEVEL 5 (Name VARCHAR(20), Umsatz INTEGER, Notiz LONGVARCHAR)"}) {
        const int16_t statement = ZadCreateStatement(maker);
        ASSERT_EQ(ZadSetSql(statement, sql), 0);
        ASSERT_EQ(ZadPrepare(statement, 0), 0);
        ASSERT_EQ(ZadExecute(statement), 0);
        ZadFreeStatement(statement);
    }
    ASSERT_GT(ZadOpenRelation(maker, u"Kunde", u"", kOpenAll, 0, 0), 0);
    ASSERT_GT(ZadOpenRelation(maker, u"Gruppe", u"", kOpenAll, 0, 0), 0);
    const int16_t statement = ZadCreateStatement(maker);
    ASSERT_EQ(ZadSetSql(statement,
                        u"INSERT INTO Kunde VALUES ('Meier', 30, 'Notiz'); "
                        u"INSERT INTO Gruppe (Name) VALUES ('A')"),
              0);
    ASSERT_EQ(ZadPrepare(statement, 0), 0);
    ASSERT_EQ(ZadExecute(statement), 2);
    // The last statement and both relations are still open. They must go with the session, or the
    // check for empty tables at the end would find them.
    ASSERT_EQ(ZadFreeSession(maker), 0);

    // The first cycle lets the process's caches settle.
    Cycle(root, true);
    const int descriptors = testsupport::OpenDescriptors();
    // 5,000 of each by hand: BELVORA_FUZZ_ITERATIONS=5000.
    const int count = testsupport::FuzzRunFromEnvironment(30, 1).Count;
    // An ASSERT inside Cycle returns only from Cycle, so the loop itself asks for a fatal failure
    // and stops there instead of repeating it.
    for (int i = 0; i < count && !HasFatalFailure(); ++i) Cycle(root, true);
    for (int i = 0; i < count && !HasFatalFailure(); ++i) Cycle(root, false);
    ExpectTablesEmpty();
    // The count is compared with the one taken after the first cycle, so a single descriptor kept
    // by any later cycle shows up here.
    EXPECT_EQ(testsupport::OpenDescriptors(), descriptors);
}

// A child process works in the folder and ends by itself; this process then opens the same folder
// and reads what was left on disk.
TEST(HandleLifetime, AProcessEndingWithEverythingOpenEndsCleanly) {
    testsupport::TempDir dir;
    const std::string root = rtl::Utf8ToCp1252(dir.path().string());
    {
        testsupport::ChildProcess helper(HANDLE_EXIT_HELPER, {dir.path().string()});
        // The line is awaited before the input is closed, so the helper has reported itself ready
        // by the time it is told to end.
        ASSERT_EQ(helper.ReadLine(), "ready");
        helper.CloseInput();
        EXPECT_EQ(helper.Wait(), 0);
    }
    // No lock file stays, and the posted record is there with its memo.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // Spare files may stay behind, so they are left out before the extension is checked.
        if (zad::IsSpareFileName(entry.path().filename().string())) continue;
        EXPECT_NE(entry.path().extension(), ".net") << entry.path();
    }
    const int16_t session = ZadCreateSession(root.c_str());
    ASSERT_EQ(ZadOpenDatabase(session, root.c_str(), u"", u"", 1024, 0), 0);
    const int16_t notiz = ZadOpenRelation(session, u"Notiz", u"", kOpenAll, 0, 0);
    const int16_t cursor = ZadCreateCursor(notiz, "C");
    EXPECT_EQ(ZadGetRecordCount(cursor), 1);
    ASSERT_EQ(ZadFirst(cursor), 1);
    char text[16] = {};
    // ZadReadBlob is given no column, so the size call for column 2 comes first. The memo has six
    // letters, and the zeroed buffer supplies the end of the string that the comparison needs.
    ASSERT_EQ(ZadGetBlobSize(cursor, 2, -1, nullptr), 6);
    ASSERT_EQ(ZadReadBlob(cursor, text, 6), 0);
    EXPECT_STREQ(text, "bleibt");
    EXPECT_EQ(ZadFreeSession(session), 0);
}

}  // namespace
}  // namespace handletest
