/*
 * Exercises TZadDatabase, the error raising helpers, the type mapping tables, value literals and
 * engine field definitions, mostly against a real database in the fixture's folder. Where a test
 * needs a failure or a call count, ScopedHandleCall puts a replacement function into
 * TZadHandleCalls for that test, and most replacements pass on to the real zad function once they
 * have done their part. The replacements are plain function pointers and cannot capture, so they
 * share globals or static locals with the tests, which set them before the call under test.
 * Expected texts with umlauts are converted to the ANSI code page first, because the exceptions
 * carry their messages in it.
 */
#include <algorithm>
#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/format_value_literal.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/format.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

using namespace rtl::literals;

// The name counts as taken only while its holder is connected: the first two cases clash with the
// open database, the third finds it closed, and the fourth uses another name.
TEST_F(ComponentTest, ADatabaseNameIsConnectedOnceWhateverItsCase) {
    auto first = Connect("Datenbank");
    struct Case {
        const char* name;
        bool firstConnected;
        std::string message;
    };
    const Case cases[] = {
        {"Datenbank", true, "Doppelter Datenbank-Name: \"Zweite\""},
        {"DATENBANK", true, "Doppelter Datenbank-Name: \"Zweite\""},
        {"Datenbank", false, ""},
        {"Andere", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since the third one leaves the first database closed.
        // Reconnecting it for the fourth works because the second database, which then held the
        // same name, was destroyed at the end of the previous round.
        first->SetConnected(c.firstConnected);
        TZadDatabase second(nullptr);
        second.SetName("Zweite");
        second.SetDatabaseName(c.name);
        second.SetLocation(root);
        EXPECT_EQ(MessageOf([&] { second.SetConnected(true); }), c.message);
        EXPECT_EQ(second.Connected(), c.message.empty());
    }
    // Datasets find a database without regard to case.
    EXPECT_EQ(FindDatabase("DATENBANK", nullptr), FindDatabase("Datenbank", nullptr));
    // Two failed lookups would both give -1 and still compare equal above, so this shows that a
    // database was really found.
    EXPECT_GE(FindDatabase("datenbank", nullptr), 0);
    // The second argument is a database the search passes over; with the only holder of the name
    // left out, the answer is -1.
    EXPECT_EQ(FindDatabase("Datenbank", first.get()), -1);
}

// Counts the calls of OpenFailingFirst. It must go back to 0 before each connect that is to see
// the failure, because only the call that finds 0 fails.
int g_opens = 0;
int16_t g_firstOpenResult = 0;

// With g_opens at 0 the first call returns g_firstOpenResult without touching the engine. The
// second finds 1, goes to the real function and leaves the counter at 2.
int16_t OpenFailingFirst(int16_t session, const char* location, const char16_t* textA,
                         const char16_t* password, int32_t cacheSize, int16_t flags) {
    if (g_opens++ == 0) return g_firstOpenResult;
    return zad::ZadOpenDatabase(session, location, textA, password, cacheSize, flags);
}

// A connect answered with "not found" sets ReadOnly and Exclusive and opens again, and both
// properties keep these values after the success. A database that is read-only from the start gets
// no second attempt.
TEST_F(ComponentTest, ADatabaseNotFoundIsOpenedOnceMoreReadOnlyAndExclusive) {
    ScopedHandleCall open(&TZadHandleCalls::ZadOpenDatabase, &OpenFailingFirst);
    g_firstOpenResult = zad::kZadDatabaseNotFound;
    g_opens = 0;
    auto database = Connect();
    EXPECT_EQ(g_opens, 2);
    EXPECT_TRUE(database->ReadOnly());
    EXPECT_TRUE(database->Exclusive());
    database->SetConnected(false);

    // Asked for read-only, the first answer stands.
    g_opens = 0;
    TZadDatabase readOnly(nullptr);
    readOnly.SetDatabaseName("NurLesen");
    readOnly.SetLocation(root);
    readOnly.SetReadOnly(true);
    try {
        readOnly.SetConnected(true);
        // Reached only if nothing was thrown; FAIL records the failure and leaves the test
        // function at once.
        FAIL();
    } catch (const EZezarADError& e) {
        EXPECT_EQ(e.ErrorCode, zad::kZadDatabaseNotFound);
        // A search backwards from position 0 can match only at the start, so comparing with 0
        // tests for a prefix and leaves the rest of the message open.
        EXPECT_EQ(e.Message().rfind("Opening database \"" + root + "\": Datenbank nicht gefunden", 0),
                  0u)
            << e.Message();
    }
    EXPECT_EQ(g_opens, 1);
    EXPECT_FALSE(readOnly.Connected());
    EXPECT_EQ(readOnly.SessionNumber(), 0);
    // Exclusive is set on the way to a second attempt, so its staying false confirms that there
    // was none.
    EXPECT_FALSE(readOnly.Exclusive());
}

TEST_F(ComponentTest, AFailingOpenRaisesWithBothCodesAndFreesTheSession) {
    TZadDatabase database(nullptr);
    database.SetDatabaseName("Fehlt");
    database.SetLocation(root + "/fehlt/nirgends");
    try {
        database.SetConnected(true);
        FAIL();
    } catch (const EZezarADError& e) {
        EXPECT_EQ(e.ErrorCode, zad::kZadDatabaseNotFound);
        EXPECT_NE(e.EngineErrorCode, 0);
        EXPECT_EQ(e.Message().rfind("Opening database \"", 0), 0u) << e.Message();
    }
    EXPECT_EQ(database.SessionNumber(), 0);
    // No session is left behind: the next database takes the first slot.
    auto next = Connect();
    // The failed database still exists here, so the next one gets number 1 only if the failure
    // itself gave the session back, not the destructor.
    EXPECT_EQ(next->SessionNumber(), 1);
}

// A server that cannot be reached is reported as a plain EDatabaseError without an engine code,
// unlike a folder that is missing.
TEST_F(ComponentTest, AnUnreachableServerIsADatabaseErrorWithoutEngineDetails) {
    TZadDatabase database(nullptr);
    database.SetDatabaseName("Fern");
    database.SetLocation("x@127.0.0.1:1");
    try {
        database.SetConnected(true);
        // EZezarADError is tried first, so the later handler sees only database errors that are
        // not of that type.
        FAIL();
    } catch (const EZezarADError&) {
        FAIL() << "a plain database error was expected";
    } catch (const db::EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Connecting to database \"x@127.0.0.1:1\": " +
                                   std::string("Der Datenbank-Server ist nicht verfügbar"_ansi));
    }
    EXPECT_FALSE(database.Connected());
}

TEST_F(ComponentTest, RaisingAnInterfaceErrorNamesTheCodeAndTheEngine) {
    // Static because the replacement below captures nothing; each case sets it before raising, and
    // the replacement reports it as the engine's last error.
    static uint16_t engineCode = 0;
    ScopedHandleCall last(&TZadHandleCalls::ZadGetLastError,
                          +[](int16_t, uint16_t* code, char* text, int16_t max) -> int16_t {
                              *code = engineCode;
                              std::string message = engineCode == 0 ? "" : "Datei fehlt";
                              // Cuts the text to max characters without counting the terminator: a
                              // text of exactly max characters puts its zero at text[max].
                              message.resize(std::min<size_t>(message.size(), max));
                              std::copy(message.begin(), message.end(), text);
                              text[message.size()] = '\0';
                              return 0;
                          });
    struct Case {
        int16_t code;
        uint16_t engine;
        bool plain;
        std::string message;
    };
    // An interface code with a text of its own is followed by the engine's text if there is one.
    // For -100 the engine's text stands alone, or a general text if the engine reports 0. The
    // plain cases ignore the engine: -105 comes with 37 and still shows no "Datei fehlt". A code
    // without a text, such as -39, gives "Unbekannter Fehler".
    const Case cases[] = {
        {-1, 37, false, "Lesen: Cannot open table. Datei fehlt"},
        {-1, 0, false, "Lesen: Cannot open table"},
        {-100, 37, false, "Lesen: Datei fehlt"},
        {-100, 0, false, "Lesen: Fehler in ZezarAD Engine"},
        {-105, 37, true, "Lesen: Der Sitzungs-Handle ist ungültig"},
        {-108, 0, true, "Lesen: Es ist ein Kommunikationsfehler mit dem Datenbank-Server aufgetreten"},
        {-39, 0, false, "Lesen: Unbekannter Fehler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        engineCode = c.engine;
        try {
            RaiseZadError(1, "Lesen", c.code);
        } catch (const EZezarADError& e) {
            EXPECT_FALSE(c.plain);
            // The table holds UTF-8, where an umlaut takes two bytes, while the message has one
            // byte for it, so comparing without the conversion would fail for "ungültig".
            EXPECT_EQ(e.Message(), rtl::Utf8ToCp1252(c.message));
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_EQ(e.EngineErrorCode, static_cast<int16_t>(c.engine));
        } catch (const db::EDatabaseError& e) {
            EXPECT_TRUE(c.plain);
            EXPECT_EQ(e.Message(), rtl::Utf8ToCp1252(c.message));
        }
    }
    // Zero and positive results are successes, such as handles or counts, and pass without
    // raising; only negative ones become exceptions.
    EXPECT_NO_THROW(CheckZadResult(0, 1, "x", {}));
    EXPECT_NO_THROW(CheckZadResult(5, 1, "x", {}));
    engineCode = 0;
    // The context is a format whose %s is filled from the list before the error text is added, so
    // "Tabelle %s" becomes "Tabelle Kunden".
    EXPECT_EQ(MessageOf([] { CheckZadResult(-1, 1, "Tabelle %s", {"Kunden"}); }),
              "Tabelle Kunden: Cannot open table");
}

// Name, automatic name, location and private directory raise while connected and leave the
// connection open. Exclusive and ReadOnly close it instead, so the next connect uses the new
// value.
TEST_F(ComponentTest, WritersRefuseWhatCannotChangeWhileConnected) {
    auto database = Connect();
    EXPECT_EQ(MessageOf([&] { database->SetDatabaseName("Neu"); }),
              "Der Datenbankname kann nicht geändert werden solange die Datenbank geöffnet ist"_ansi);
    EXPECT_EQ(MessageOf([&] { database->SetAutoDatabaseName(true); }),
              "Der Datenbankname kann nicht geändert werden solange die Datenbank geöffnet ist"_ansi);
    EXPECT_EQ(MessageOf([&] { database->SetLocation("anders"); }),
              "Cannot change location while database is open");
    EXPECT_EQ(MessageOf([&] { database->SetPrivateDir("anders"); }),
              "Cannot change private directory while database is open");
    EXPECT_TRUE(database->Connected());
    // These disconnect instead.
    database->SetExclusive(false);
    // Exclusive was false already, and assigning the value it has keeps the connection.
    EXPECT_TRUE(database->Connected());
    database->SetExclusive(true);
    EXPECT_FALSE(database->Connected());
    database->SetExclusive(false);
    // Connected again so that SetReadOnly has an open connection to close; the CloseTables check
    // after it in turn needs the database closed.
    database->SetConnected(true);
    database->SetReadOnly(false);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(MessageOf([&] { database->CloseTables(); }),
              "Aktion kann auf geschlossener Datenbank nicht ausgeführt werden"_ansi);
    // The refused SetDatabaseName above must not have stored "Neu" before raising.
    EXPECT_EQ(database->DatabaseName(), "Datenbank");
}

TEST_F(ComponentTest, BlockSizesGoToTheEngineTogetherWhileConnected) {
    static std::vector<std::pair<int32_t, int32_t>> sizes;
    ScopedHandleCall blocks(&TZadHandleCalls::ZadSetBlockSizes,
                            +[](int16_t, int32_t index, int32_t blob) -> int16_t {
                                sizes.emplace_back(index, blob);
                                return 0;
                            });
    // The vector is static and outlives the test, so pairs from an earlier run in the same process
    // would otherwise stay in it.
    sizes.clear();
    TZadDatabase database(nullptr);
    database.SetDatabaseName("Datenbank");
    database.SetLocation(root);
    database.SetBlobBlockSize(1024);
    // Before the connect the size is only remembered; the engine hears of it when a session
    // exists.
    EXPECT_TRUE(sizes.empty());
    database.SetConnected(true);
    database.SetBlobBlockSize(2048);
    database.SetIndexPageSize(8192);
    // Connecting sends the remembered 1024 with the default index page size 4096. After that each
    // setter sends both values, the changed one with the current other: {4096, 2048}, then {8192,
    // 2048}.
    EXPECT_EQ(sizes, (std::vector<std::pair<int32_t, int32_t>>{{4096, 1024}, {4096, 2048}, {8192, 2048}}));
}

TEST_F(ComponentTest, OpenModesFollowTheTableAndTheDatabase) {
    struct Case {
        bool tableExclusive;
        uint8_t access;
        TZadFlushMode tableFlush;
        bool databaseExclusive;
        TZadFlushMode databaseFlush;
        uint16_t mode;
    };
    // The base is 0xF8F0 and the access value fills the low four bits. Exclusive on the table or
    // the database adds 0x0100, and secure flushing adds 0x0200. The table's flush mode wins
    // unless it is tfmDefault, so tfmFast on a table in a tfmSecure database adds nothing. The
    // last row adds 0x0F, 0x0100 and 0x0200 to give 0xFBFF.
    const Case cases[] = {
        {false, 0, tfmDefault, false, tfmDefault, 0xF8F0},
        {false, 1, tfmDefault, false, tfmDefault, 0xF8F1},
        {false, 0x0F, tfmDefault, false, tfmDefault, 0xF8FF},
        {false, 6, tfmDefault, false, tfmDefault, 0xF8F6},
        {true, 0, tfmDefault, false, tfmDefault, 0xF9F0},
        {false, 0, tfmDefault, true, tfmDefault, 0xF9F0},
        {false, 0, tfmSecure, false, tfmDefault, 0xFAF0},
        {false, 0, tfmDefault, false, tfmSecure, 0xFAF0},
        {false, 0, tfmFast, false, tfmSecure, 0xF8F0},
        {true, 0x0F, tfmSecure, true, tfmFast, 0xFBFF},
    };
    TZadDatabase database(nullptr);
    for (const Case& c : cases) {
        database.SetExclusive(c.databaseExclusive);
        database.SetFlushMode(c.databaseFlush);
        // As a signed 16-bit value 0xF8F0 is -1808, and after promotion to int it would not equal
        // 63728; the cast makes both sides unsigned.
        EXPECT_EQ(static_cast<uint16_t>(database.GetOpenMode(c.tableExclusive, c.access, c.tableFlush)),
                  c.mode)
            << int(c.access) << " " << int(c.tableFlush) << " " << int(c.databaseFlush);
    }
}

TEST_F(ComponentTest, APasswordIsAskedUntilTheHandlerGivesUp) {
    Sql({u"CREATE TABLE Geheim LEVEL 5 ENCRYPTION AES PASSWORD 'Sesam' (a INTEGER)"});
    auto database = Connect();
    const int16_t mode = database->GetOpenMode(false, 0x0F, tfmDefault);
    std::vector<std::string> asked;
    database->OnPassword = [&](db::TComponent* sender, const AnsiString& table, WideString& key,
                               bool& retry) {
        asked.push_back(table + (sender == nullptr ? " (engine)" : ""));
        key = u"falsch";
        // True for the first and second question and false from the third on, which ends the
        // asking. Without such a limit a wrong key would be asked for again and again.
        retry = asked.size() < 3;
    };
    EXPECT_EQ(database->CheckRelationOpen("Geheim", u"", 0, mode), zad::kZadWrongPassword);
    // Not exactly three, because questions from the engine's callback, which come without a
    // sender, go into the same list.
    EXPECT_GE(asked.size(), 3u);
    // The loop asks with the database as sender.
    EXPECT_EQ(asked.back(), "Geheim");
    asked.clear();
    database->OnPassword = [&](db::TComponent*, const AnsiString&, WideString& key, bool& retry) {
        key = u"Sesam";
        retry = true;
    };
    // The table is opened with an empty password, so the success can only come from the key the
    // handler gave.
    EXPECT_GT(database->CheckRelationOpen("Geheim", u"", 0, mode), 0);
}

TEST_F(ComponentTest, ThePasswordCallbackAsksTheSessionsDatabase) {
    auto database = Connect();
    const int16_t session = database->SessionNumber();
    // Filled with characters other than zero, so that the comparison below succeeds only if the
    // callback ends the key with a zero itself. The zero in the last place keeps a reader inside
    // the buffer in any case.
    std::u16string buffer(256, u'\x5858');
    buffer.back() = 0;
    // A result of 1 means that no key is given; here the database has no handler yet. 0 means that
    // the buffer holds a key.
    EXPECT_EQ(DatabasePasswordCallback(session, u"Geheim", buffer.data()), 1);
    // Starts as something other than null, so that the null seen later must come from the
    // handler's call.
    db::TComponent* seenSender = database.get();
    std::string seenTable;
    bool giveKey = true;
    database->OnPassword = [&](db::TComponent* sender, const AnsiString& table, WideString& key,
                               bool& retry) {
        seenSender = sender;
        seenTable = table;
        key = std::u16string(100, u'k');
        retry = giveKey;
    };
    EXPECT_EQ(DatabasePasswordCallback(session, u"Geheim", buffer.data()), 0);
    EXPECT_EQ(seenSender, nullptr);
    EXPECT_EQ(seenTable, "Geheim");
    // At most 80 characters reach the engine.
    EXPECT_EQ(std::u16string(buffer.c_str()), std::u16string(80, u'k'));
    giveKey = false;
    // The handler still fills in a key, but its retry is now false, and that alone decides.
    // Session 99 belongs to no database and gives the same answer.
    EXPECT_EQ(DatabasePasswordCallback(session, u"Geheim", buffer.data()), 1);
    EXPECT_EQ(DatabasePasswordCallback(99, u"Geheim", buffer.data()), 1);
}

int g_relationOpens = 0;

// Counts and passes on, so the tables are really opened and the number includes the opens made for
// linked tables.
int16_t CountingOpenRelation(int16_t session, const char16_t* table, const char16_t* password,
                             int16_t mode, uint8_t option, uint8_t openSwitch) {
    ++g_relationOpens;
    return zad::ZadOpenRelation(session, table, password, mode, option, openSwitch);
}

TEST_F(ComponentTest, LinkedTablesAreOpenedWithTheTableUnlessOpenAlready) {
    Sql({u"CREATE TABLE Kunde LEVEL 5 (Name VARCHAR(20), Nr AUTOINC('Name'))",
         u"CREATE TABLE Auftrag LEVEL 5 (Betrag INTEGER, Kunde LINK(Kunde))"});
    ScopedHandleCall open(&TZadHandleCalls::ZadOpenRelation, &CountingOpenRelation);
    auto database = Connect();
    const int16_t mode = database->GetOpenMode(false, 0x0F, tfmDefault);
    g_relationOpens = 0;
    EXPECT_GT(database->CheckRelationOpen("Auftrag", u"", 0, mode), 0);
    // One open for Auftrag and one for the Kunde its LINK column points to, which the lookup below
    // then finds in the session.
    EXPECT_EQ(g_relationOpens, 2);
    EXPECT_GT(zad::ZadFindRelation(database->SessionNumber(), u"Kunde"), 0);

    // Closes the tables but keeps the session, so the count starts again with nothing open. Now
    // Kunde is opened by name, and Auftrag must find it: two opens, where a repeated one would
    // make three.
    database->CloseTables();
    g_relationOpens = 0;
    EXPECT_GT(database->CheckRelationOpen("Kunde", u"", 0, mode), 0);
    EXPECT_GT(database->CheckRelationOpen("Auftrag", u"", 0, mode), 0);
    EXPECT_EQ(g_relationOpens, 2);
    // Open already: found, not opened again.
    EXPECT_GT(database->CheckRelationOpen("Auftrag", u"", 0, mode), 0);
    EXPECT_EQ(g_relationOpens, 2);
}

// How many of the next opens are refused for lack of memory.
int g_noRoom = 0;

TEST_F(ComponentTest, NoRoomForATableClosesTheTablesAndTriesOnce) {
    Sql({u"CREATE TABLE Kunde LEVEL 5 (Name VARCHAR(20))"});
    ScopedHandleCall open(&TZadHandleCalls::ZadOpenRelation,
                          +[](int16_t s, const char16_t* t, const char16_t* p, int16_t m, uint8_t o,
                              uint8_t w) -> int16_t {
                              // Starting at 1, the first open is refused and the retry goes
                              // through. Starting at 2, the retry is refused as well; a third
                              // attempt would succeed, so the error in the test's last check
                              // proves that there is only one retry.
                              if (g_noRoom-- > 0) return zad::kZadOutOfMemory;
                              return zad::ZadOpenRelation(s, t, p, m, o, w);
                          });
    auto database = Connect();
    const int16_t mode = database->GetOpenMode(false, 0x0F, tfmDefault);
    g_noRoom = 1;
    EXPECT_GT(database->CheckRelationOpen("Kunde", u"", 0, mode), 0);
    // Kunde has to be closed first, since a table that is open already is found without a call
    // that could be refused.
    database->CloseTables();
    g_noRoom = 2;
    EXPECT_EQ(database->CheckRelationOpen("Kunde", u"", 0, mode), zad::kZadOutOfMemory);
}

TEST(TypeMappings, TheFourTablesAgreeWhereTheyMeet) {
    struct Case {
        int16_t column;
        TZadDataType zad;
        db::TFieldType field;
        int16_t back;
    };
    // Engine column type -> engine data type -> platform type -> column type
    // of a parameter.
    const Case cases[] = {
        {1, dtString, db::ftString, 1},        {2, dtSmallInt, db::ftSmallint, 2},
        {3, dtFloat, db::ftFloat, 3},          {4, dtByte, db::ftSmallint, 2},
        {5, dtBoolean, db::ftBoolean, 5},      {6, dtDate, db::ftDate, 6},
        {7, dtMemo, db::ftMemo, 7},            {8, dtEnum, db::ftString, 1},
        {9, dtAutoInc, db::ftAutoInc, 9},      {10, dtLink, db::ftString, 1},
        {11, dtBlob, db::ftBlob, 11},          {12, dtRelation, db::ftString, 1},
        {13, dtTime, db::ftTime, 13},          {14, dtDate, db::ftDate, 6},
        {16, dtInteger, db::ftInteger, 16},    {17, dtDateTime, db::ftDateTime, 17},
        {18, dtWideString, db::ftWideString, 18}, {19, dtWideMemo, db::ftBlob, 11},
        {20, dtLargeInt, db::ftLargeint, 20},  {21, dtGuid, db::ftGuid, 21},
        {0, dtDate, db::ftDate, 6},            {99, dtDate, db::ftDate, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // Each mapping starts from the expected value of the step before, not from its result, so
        // one wrong entry does not make the following checks fail too.
        EXPECT_EQ(ColumnTypeToZadType(c.column), c.zad);
        EXPECT_EQ(ZadTypeToFieldType(c.zad), c.field);
        EXPECT_EQ(FieldTypeToColumnType(c.field), c.back);
    }
    // Platform types beyond the round trips.
    EXPECT_EQ(FieldTypeToZadType(db::ftWord), dtInteger);
    EXPECT_EQ(FieldTypeToZadType(db::ftCurrency), dtFloat);
    EXPECT_EQ(FieldTypeToZadType(db::ftFmtMemo), dtMemo);
    EXPECT_EQ(FieldTypeToZadType(db::ftTypedBinary), dtBlob);
    EXPECT_EQ(FieldTypeToZadType(db::ftParadoxOle), dtUnknown);
    // The two tables differ here: a type without an engine data type still has a column type, 11.
    // Types without a column type give -1.
    EXPECT_EQ(FieldTypeToColumnType(db::ftParadoxOle), 11);
    EXPECT_EQ(FieldTypeToColumnType(db::ftFixedChar), -1);
    EXPECT_EQ(FieldTypeToColumnType(db::ftVariant), -1);
    EXPECT_EQ(ZadTypeToFieldType(dtUnknown), db::ftUnknown);
}

TEST_F(ComponentTest, TheTableNamesComeAsAList) {
    Sql({u"CREATE TABLE Kunde LEVEL 5 (Name VARCHAR(20))", u"CREATE TABLE Artikel LEVEL 5 (Nr INTEGER)"});
    TZadDatabase database(nullptr);
    database.SetDatabaseName("Datenbank");
    database.SetLocation(root);
    db::TStringList names;
    database.GetTableNames(names, false);
    // Listing works on a closed database and leaves it closed.
    EXPECT_FALSE(database.Connected());
    EXPECT_NE(names.IndexOf("Kunde"), -1) << names.CommaText();
    EXPECT_NE(names.IndexOf("Artikel"), -1) << names.CommaText();
    database.GetTableNames(names, true);
    // The list still held both names from the first call, so it is emptied before it is filled.
    EXPECT_EQ(names.Count(), 0);
}

TEST_F(ComponentTest, TransactionsCoverEveryTableTheSessionWrites) {
    Sql({u"CREATE TABLE Kopf LEVEL 5 (Nr INTEGER)", u"CREATE TABLE Zeile LEVEL 5 (Nr INTEGER)"});
    // Reads through the database named "Pruefen", so it may be called only while a database of
    // that name is connected.
    const auto rows = [this](const char* table) {
        auto ds = Open(table, "Pruefen");
        const int count = ds->RecordCount();
        return count;
    };
    // The rollback round has to come first: it expects no rows, and the committed ones would still
    // be there after the other round.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        {
            auto database = Connect();
            auto kopf = Open("Kopf");
            auto zeile = Open("Zeile");
            database->StartTransaction();
            kopf->AppendRecord({TVariant(1)});
            zeile->AppendRecord({TVariant(1)});
            try {
                database->StartTransaction();
                FAIL();
            } catch (const EZezarADError& e) {
                // The refused second start leaves the running transaction as it is, since the
                // commit or rollback below still decides over both rows.
                EXPECT_EQ(e.ErrorCode, -183);
            }
            if (commit) {
                database->Commit();
            } else {
                database->Rollback();
            }
        }
        // The session that wrote is gone by now, so the counts show what reached the tables and
        // not what that session saw.
        auto check = Connect("Pruefen");
        EXPECT_EQ(rows("Kopf"), commit ? 1 : 0);
        EXPECT_EQ(rows("Zeile"), commit ? 1 : 0);
    }
}

TEST_F(ComponentTest, ADataSetNamingAFolderOpensItsOwnDatabaseAndFreesIt) {
    Sql({u"CREATE TABLE Kunde LEVEL 5 (Name VARCHAR(20))", u"INSERT INTO Kunde (Name) VALUES ('Meier')"});
    const int before = DatabaseCount();
    // Kept outside the block because the database that knows the number is freed in it; the last
    // check needs it to show that the engine's session is closed as well.
    int16_t session = 0;
    {
        TableDataSet ds;
        // The trailing backslash is dropped, which lets the second dataset, naming the folder
        // without it, find the same database.
        ds.SetDatabaseName(root + "\\");
        EXPECT_EQ(ds.DatabaseName(), root);
        ds.TableName = "Kunde";
        ds.Open();
        ASSERT_NE(ds.Database(), nullptr);
        EXPECT_TRUE(ds.Database()->AutoFree());
        EXPECT_EQ(ds.Database()->Location(), root);
        session = ds.Database()->SessionNumber();
        EXPECT_GT(session, 0);
        EXPECT_EQ(DatabaseCount(), before + 1);
        EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Meier");
        // A second dataset shares the database until both are closed.
        TableDataSet other;
        other.SetDatabaseName(root);
        other.TableName = "Kunde";
        other.Open();
        EXPECT_EQ(other.Database(), ds.Database());
        ds.Close();
        EXPECT_EQ(DatabaseCount(), before + 1);
        other.Close();
    }
    EXPECT_EQ(DatabaseCount(), before);
    EXPECT_EQ(zad::ZadCloseRelations(session), zad::kZadBadSessionHandle);
}

TEST_F(ComponentTest, AutoNamesAreUniqueAndReachTheOwnersDataSets) {
    db::TComponent form(nullptr);
    // The form owns the components created here and frees them when it goes, so the test deletes
    // none.
    auto* database = new TZadDatabase(&form);
    database->SetName("Datenbank");
    EXPECT_EQ(database->DatabaseName(), "Datenbank");
    auto* ds = new TableDataSet(&form);
    ds->SetDatabaseName("Datenbank");
    const int32_t others = DatabaseCount();
    database->SetAutoDatabaseName(true);
    EXPECT_EQ(database->DatabaseName().rfind("Datenbank_", 0), 0u);
    EXPECT_EQ(ds->DatabaseName(), database->DatabaseName());
    // The new name replaces the old entry; an entry added beside it would raise the count.
    EXPECT_EQ(DatabaseCount(), others);
    auto* second = new TZadDatabase(&form);
    EXPECT_EQ(MessageOf([&] { second->SetAutoDatabaseName(true); }),
              "Cannot enable AutoSessionName property with more than one session on a form or "
              "data-module");
}

TEST_F(ComponentTest, ValuesBecomeLiteralsOfTheirColumnsType) {
    TableDataSet holder;
    TZadFieldDefs& defs = holder.FieldDefsZad();
    const auto literal = [&](TZadDataType type, const TVariant& value, int precision = 0) {
        // Each literal gets a definition of its own. The text is built before ClearAll, which
        // removes the definition that def points to.
        TZadFieldDef* def = defs.AddFieldDef("F", type, false, 0);
        if (precision > 0) def->SetPrecision(precision);
        const std::string text = rtl::WideToUtf8(FormatValueLiteral(value, *def));
        defs.ClearAll();
        return text;
    };
    // One-digit parts and 7 milliseconds show the padding with zeros: 05.03., 09:05:03 and .007.
    const rtl::TDateTime when = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(9, 5, 3, 7);
    EXPECT_EQ(literal(dtString, TVariant("O'Neil")), "'O''Neil'");
    EXPECT_EQ(literal(dtWideString, TVariant(u"Grüße €")), "'Grüße €'");
    EXPECT_EQ(literal(dtFloat, TVariant(1.5)), "1.500000000000000");
    // A text is read with a decimal comma, but the literal has a point and 15 decimals.
    EXPECT_EQ(literal(dtFloat, TVariant("-2,25")), "-2.250000000000000");
    EXPECT_EQ(literal(dtInteger, TVariant("42")), "42");
    EXPECT_EQ(literal(dtBoolean, TVariant(true)), "True");
    EXPECT_EQ(literal(dtDate, TVariant::FromDateTime(when)), "05.03.2024");
    EXPECT_EQ(literal(dtDateTime, TVariant::FromDateTime(when)), "05.03.2024_09:05:03.007");
    // Precision 1 gives the hour, and each step adds minutes, seconds and milliseconds; 5 has
    // nothing more to add and equals 4.
    const char* times[] = {"09", "09:05", "09:05:03", "09:05:03.007", "09:05:03.007"};
    for (int precision = 1; precision <= 5; ++precision) {
        EXPECT_EQ(literal(dtTime, TVariant::FromDateTime(when), precision), times[precision - 1]);
    }
    // Texts that reach a condition as something else are quoted ...
    for (const TZadDataType type : {dtLink, dtEnum, dtRelation, dtGuid}) {
        // The quote inside is doubled and the whole is enclosed in quotes, so the text stays one
        // string and "or True" cannot become part of the condition.
        EXPECT_EQ(literal(type, TVariant("' or True")), "''' or True'");
    }
    // ... where a RecordId or ordinal given as a number stays one.
    EXPECT_EQ(literal(dtLink, TVariant(7)), "7");
    EXPECT_EQ(literal(dtEnum, TVariant(2)), "2");
    // ... and a text that is no value of a number or date column is refused.
    EXPECT_THROW(literal(dtInteger, TVariant("1 or True")), rtl::EConvertError);
    EXPECT_THROW(literal(dtFloat, TVariant("1 or True")), rtl::EConvertError);
    EXPECT_THROW(literal(dtDate, TVariant("heute or True")), rtl::EConvertError);
    EXPECT_THROW(literal(dtBoolean, TVariant("True or x")), rtl::EConvertError);
}

TEST_F(ComponentTest, EngineFieldDefinitionsFollowTheirPlatformDefinitions) {
    TableDataSet holder;
    TZadFieldDefs& defs = holder.FieldDefsZad();
    TZadFieldDef* id = defs.AddFieldDef("Nr", dtAutoInc, true, 0);
    TZadFieldDef* state = defs.AddFieldDef("Status", dtEnum, false, 20);
    // The detail is preset by type: "$1" for the counter and a list of three values for the
    // enumeration.
    EXPECT_EQ(id->TypeDetail, "$1");
    EXPECT_EQ(state->TypeDetail, "one,two,three");
    EXPECT_EQ(holder.FieldDefs().Count(), 2);
    EXPECT_EQ(holder.FieldDefs().Items(0)->DataType(), db::ftAutoInc);
    EXPECT_TRUE(holder.FieldDefs().Items(0)->Required());
    EXPECT_EQ(defs.Items(1), state);
    // A platform type that no longer maps brings the engine type along.
    holder.FieldDefs().Items(1)->SetDataType(db::ftInteger);
    // dtEnum belongs to ftString, which ftInteger contradicts, so the engine type changes to
    // dtInteger in the same object.
    EXPECT_EQ(state->DataTypeZad(), dtInteger);
    // A platform definition without its engine one gets one on reading.
    holder.FieldDefs().Add("Neu", db::ftFloat);
    // Reading the count is enough to create the engine definition for "Neu", which takes its type
    // from ftFloat.
    EXPECT_EQ(defs.Count(), 3);
    EXPECT_EQ(defs.Items(2)->DataTypeZad(), dtFloat);
    EXPECT_EQ(defs.Find("neu"), defs.Items(2));
    // Platform definitions read out of their order keep the engine ones
    // made for them.
    holder.FieldDefs().Add("A", db::ftInteger);
    holder.FieldDefs().Add("B", db::ftInteger);
    // Position 4 is read before 3 on purpose: "B" gets its engine definition first, and making the
    // one for "A" afterwards must neither move nor replace it.
    TZadFieldDef* b = defs.Items(4);
    TZadFieldDef* a = defs.Items(3);
    EXPECT_EQ(defs.Items(3), a);
    EXPECT_EQ(defs.Items(4), b);
    EXPECT_EQ(defs.Find("b"), b);
    EXPECT_EQ(defs.Items(0), id);
    // Gone underneath: the bound properties refuse.
    holder.FieldDefs().Clear();
    // The engine definition outlives its platform one, so id is still a valid object, but what it
    // reads from or writes to the platform definition raises.
    EXPECT_EQ(MessageOf([&] { (void)id->Name(); }), "FieldDef does not exist.");
    EXPECT_EQ(MessageOf([&] { id->SetSize(3); }), "FieldDef does not exist.");
    defs.ClearAll();
    EXPECT_EQ(defs.Count(), 0);
}

}  // namespace
}  // namespace componenttest
