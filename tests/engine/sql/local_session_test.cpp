/*
 * Exercises a local session from opening its database to sharing a table between threads. The
 * first tests check which location counts as a database and what is made there; the next follow
 * relations through slots, handles, locks and a transaction, partly with in-memory relations whose
 * results can be set. The later ones watch the unlock thread through its pass counter and a
 * table's lock level, and run several sessions on one folder at once. Nearly everything needs an
 * open database first, and a positive slot number from an open is the key to the relation, its
 * accessor and its handle.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/language/relation_list.h"
#include "engine/sql/accessor.h"
#include "engine/sql/virtual_relation.h"
#include "engine/storage/compound_file.h"
#include "tests/engine/sql/local_session_fixture.h"
#include "tests/support/mem_relation.h"

namespace sessiontest {
namespace {

using testsupport::MemRelation;

// Binary mode keeps the bytes as they are, so sizes can be checked. A file that cannot be opened
// reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LocalSessionTest : public SessionFixture {};

// ---- Opening ---------------------------------------------------------------------

TEST_F(LocalSessionTest, FolderGetsItsControlFileOnceAndNamedAfterItself) {
    // The dot in the folder's name matters: the control file takes the name up to it, so
    // "Daten.alt" gives "Daten.zadd" and not "Daten.alt.zadd".
    const std::filesystem::path folder = dir.path() / "Daten.alt";
    std::filesystem::create_directory(folder);
    session->SetLocation(rtl::Utf8ToCp1252(folder.string()));
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_TRUE(session->IsOpen());
    const std::string control = (folder / "Daten.zadd").string();
    EXPECT_EQ(ReadFile(control), "ZezarAD database control file for directory-based database");
    // 58 is the length of the bare text, so neither a line end nor a terminating null is written
    // after it.
    EXPECT_EQ(ReadFile(control).size(), 58u);
    session->CloseDatabase();

    // An existing control file is left as it is, whatever it holds.
    std::ofstream(control, std::ios::trunc) << "fremd";
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_EQ(ReadFile(control), "fremd");
}

// A file is a single-file database: one that is no container is a damaged
// one, never the folder that holds it.
TEST_F(LocalSessionTest, LocationOfAFileThatIsNoContainerIsDamageAndAMissingOneFails) {
    // The temporary stream is destroyed at the end of the statement, which puts the text on disk
    // before the session looks at the file.
    std::ofstream(dir.File("notiz.txt")) << "kein Verbund";
    session->SetLocation(root + "/notiz.txt");
    EXPECT_EQ(OpenDatabase(), -2);
    EXPECT_EQ(LastError(), -2);
    EXPECT_EQ(Message(), "Fehler beim Lesen aus Datei \"" + root + "/notiz.txt\"");
    EXPECT_FALSE(session->IsOpen());

    // Nothing exists under this name, and that is told apart from damage by its own code, -37
    // instead of -2. The session stays closed in both cases.
    session->SetLocation(root + "/fehlt");
    EXPECT_EQ(OpenDatabase(), -37);
    EXPECT_FALSE(session->IsOpen());
}

TEST_F(LocalSessionTest, CompoundFileOpensAsOneDatabase) {
    const AnsiString file = root + "/Firma.zdb";
    // The container has to exist before the open. The session is given only its path and
    // recognises the single-file form by itself.
    zad::TzfCompoundFileIntf::CreateCompoundFile(file);
    session->SetLocation(file);
    ASSERT_EQ(OpenDatabase(), 0);
    EXPECT_TRUE(session->IsSingleFile());
    ASSERT_EQ(Create("Kunden", PlainColumns()), 0);
    const int16_t slot = Open("Kunden");
    ASSERT_GT(slot, 0) << Message();
    // The table lives inside the database file, not beside it.
    EXPECT_FALSE(Exists("Kunden.dat"));
    // The relation is found by its table name, just as in a folder database, and the answer is the
    // slot that the open returned.
    EXPECT_EQ(session->FindRelation("Kunden"), slot);
}

// A location relative to the working folder, a folder or a single-file
// database: tables are made and opened there, by this session and by the
// next, and nowhere else.
TEST_F(LocalSessionTest, ARelativeLocationIsTheWorkingFoldersOne) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The working folder belongs to the whole process. The destructor puts it back even when a
    // failed ASSERT leaves the test early, and it does so before the fixture gives up the
    // temporary folder.
    struct TBack {
        std::filesystem::path Folder;
        ~TBack() { std::filesystem::current_path(Folder); }
    } back{before};
    std::filesystem::create_directories(dir.path() / "rel1" / "db");
    zad::TzfCompoundFileIntf::CreateCompoundFile(root + "/rel1/Firma.zdb");
    // The first two locations name the same folder, the second by a detour, so each case uses a
    // table name of its own. With one shared name the second Create would meet the table of the
    // first case.
    const struct {
        const char* Location;
        const char* DataFile;  // where the table's data file lies, "" inside the file
    } cases[] = {{"rel1/db", "rel1/db/B.dat"},
                 {"./rel1/../rel1/db", "rel1/db/C.dat"},
                 {"rel1/Firma.zdb", ""}};
    const char* names[] = {"B", "C", "D"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Location);
        session->SetLocation(cases[i].Location);
        ASSERT_EQ(OpenDatabase(), 0);
        ASSERT_EQ(Create(names[i], PlainColumns()), 0) << Message();
        ASSERT_GT(Open(names[i]), 0) << Message();
        if (*cases[i].DataFile != 0) EXPECT_TRUE(Exists(cases[i].DataFile));
        // A relative location applied a second time on top of itself would end in rel1/db/rel1/db,
        // so the inner rel1 must not appear.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "rel1" / "db" / "rel1"));
        session->CloseDatabase();

        // A second session with another number gets the same relative text after the first has
        // closed its database. It can find the table only if both resolve the location to the same
        // place.
        TZadLocalSession next;
        next.Open(52);
        next.SetLocation(cases[i].Location);
        ASSERT_EQ(next.OpenDatabase(), 0);
        EXPECT_GT(next.OpenTable(names[i], WideString(), 0, TZadLocalSession::kSystemFlags), 0);
        next.Close();
    }
}

// ---- Slots -----------------------------------------------------------------------

TEST_F(LocalSessionTest, SlotsAreFilledFromOneAndFreedWithTheirHandle) {
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(Create("Kunden", PlainColumns()), 0);
    ASSERT_EQ(Create("Artikel", PlainColumns()), 0);
    const int16_t kunden = Open("Kunden");
    const int16_t artikel = Open("Artikel");
    ASSERT_EQ(kunden, 1);
    ASSERT_EQ(artikel, 2);
    EXPECT_EQ(session->HighestUsedSlot(), 2);
    EXPECT_EQ(session->CountOpenRelations(), 2);
    EXPECT_NE(session->GetAccessor(1), nullptr);
    const int32_t handle = session->GetRelationHandle(1);
    // The handle combines session number and slot: (41 - 1) * 256 + 1 = 10241.
    EXPECT_EQ(handle, (41 - 1) * 256 + 1);
    EXPECT_TRUE(zad::TRelationList::Instance().IsValidHandle(handle));

    // One session holds a table of a given name only once. The second open returns an error code
    // and takes no further slot.
    EXPECT_EQ(Open("Kunden"), -35);
    EXPECT_EQ(Message(), "Eine Tabelle namens \"Kunden\" ist bereits geöffnet");

    // Closing takes the relation, its accessor and its handle away together. Slot 1 becomes the
    // first free one, while "Artikel" stays in slot 2, because slots do not move up.
    ASSERT_EQ(session->CloseRelation(1, true, true), 0);
    EXPECT_FALSE(zad::TRelationList::Instance().IsValidHandle(handle));
    EXPECT_EQ(session->GetRelation(1), nullptr);
    EXPECT_EQ(session->GetAccessor(1), nullptr);
    EXPECT_EQ(session->FirstFreeSlot(), 1);
    // The search ignores case. Slots start at 1, so 0 can stand for "not found".
    EXPECT_EQ(session->FindRelation("artikel"), 2);
    EXPECT_EQ(session->FindRelation("Kunden"), 0);
}

TEST_F(LocalSessionTest, SlotInUseIsNotClosed) {
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(Create("Kunden", PlainColumns()), 0);
    const int16_t slot = Open("Kunden");
    ASSERT_GT(slot, 0);
    {
        // The accessor that the open made does not stand in the way of closing, but a second one
        // on the same slot does. It goes at the end of this block, and with it this obstacle.
        zad::TZadAccessor second(*session, "Zweiter", static_cast<uint16_t>(slot));
        EXPECT_EQ(session->CloseRelation(static_cast<uint16_t>(slot), true, true), -175);
        EXPECT_EQ(Message(), "Auf die Tabelle \"Kunden\" wird von dieser Sitzung noch zugegriffen");
    }
    // A virtual relation built on the slot's relation also counts as a use. The base therefore has
    // to be closed last: the view first, then the slot it reads from.
    const int16_t view =
        session->OpenVirtualRelation(*session->GetRelation(static_cast<uint16_t>(slot)), "Sicht");
    ASSERT_GT(view, 0);
    EXPECT_EQ(session->CheckNotInUse(static_cast<uint16_t>(slot)), -175);
    ASSERT_EQ(session->CloseRelation(static_cast<uint16_t>(view), false, true), 0);
    EXPECT_EQ(session->CloseRelation(static_cast<uint16_t>(slot), true, true), 0);
}

TEST_F(LocalSessionTest, NoFreeSlotOnlyAfterUnusedRelationsWereClosed) {
    ASSERT_EQ(OpenDatabase(), 0);
    // Holds the second users. As long as an accessor is in here, its slot cannot be cleared to
    // make room.
    std::vector<std::unique_ptr<zad::TZadAccessor>> users;
    for (int i = 0; i < 254; ++i) {
        auto relation = std::make_unique<MemRelation>(session->GetServices(), 5,
                                                      "Mem" + std::to_string(i) + ".dat");
        relation->AddColumn("Wert", zad::kColumnLongInt);
        const int16_t slot = session->AddRelation(std::move(relation));
        // The slots are handed out without gaps: i = 0 gets slot 1 and i = 253 gets slot 254.
        ASSERT_EQ(slot, i + 1);
        // Every relation but the last has a second user.
        if (i < 253) {
            users.push_back(std::make_unique<zad::TZadAccessor>(*session, "Nutzer",
                                                                static_cast<uint16_t>(slot)));
        }
    }
    // The unused one goes to make room.
    auto extra = std::make_unique<MemRelation>(session->GetServices(), 5, "Extra.dat");
    extra->AddColumn("Wert", zad::kColumnLongInt);
    EXPECT_EQ(session->AddRelation(std::move(extra)), 254);

    // With this the last slot has a second user too, so nothing can be cleared for the next
    // relation and adding it fails.
    users.push_back(std::make_unique<zad::TZadAccessor>(*session, "Nutzer", 254));
    auto full = std::make_unique<MemRelation>(session->GetServices(), 5, "Voll.dat");
    full->AddColumn("Wert", zad::kColumnLongInt);
    EXPECT_EQ(session->AddRelation(std::move(full)), -94);
    EXPECT_EQ(Message(), "Es können nicht mehr als 255 Tabellen pro Sitzung geöffnet werden");
    users.clear();
}

// ---- Locks and transactions ------------------------------------------------------

class SessionLockTest : public SessionFixture {
protected:
    // The checks are EXPECT because ASSERT returns from the function, which a constructor does not
    // allow.
    SessionLockTest() {
        EXPECT_EQ(OpenDatabase(), 0);
        for (int i = 0; i < 4; ++i) {
            auto relation = std::make_unique<MemRelation>(session->GetServices(), 5,
                                                          "T" + std::to_string(i) + ".dat");
            relation->AddColumn("Wert", zad::kColumnLongInt);
            // The plain pointer is taken before the move hands the relation to the session. It is
            // valid only while the session keeps the relation in its slot.
            relations.push_back(relation.get());
            EXPECT_EQ(session->AddRelation(std::move(relation)), i + 1);
        }
    }
    // Index i belongs to slot i + 1. The session owns the relations.
    std::vector<MemRelation*> relations;
};

TEST_F(SessionLockTest, ReadLockListReleasesWhatItTookWhenOneFails) {
    // relations[2] sits in slot 3, so the locks on slots 1 and 2 are already taken when the list
    // fails.
    relations[2]->SetReadLockResult(-104);
    // The 0 in the middle is passed over, since the slots after it are still locked, and the -1 at
    // the end causes no error.
    const int16_t list[] = {1, 0, 2, 3, 4, -1};
    EXPECT_EQ(session->ReadLockRelationList(list), -104);
    for (MemRelation* relation : relations) EXPECT_EQ(relation->GetReadLockCount(), 0);
    // Slot 4 comes after the failing one and is not even tried.
    EXPECT_EQ(relations[3]->CallCount(MemRelation::Call::kBeginRead), 0);

    // The same list now succeeds with exactly one lock per relation, which also shows that the
    // failed run left nothing behind.
    relations[2]->SetReadLockResult(0);
    ASSERT_EQ(session->ReadLockRelationList(list), 0);
    for (MemRelation* relation : relations) EXPECT_EQ(relation->GetReadLockCount(), 1);
}

TEST_F(SessionLockTest, TransactionsRefuseASecondStartAndOpenBrackets) {
    ASSERT_EQ(session->StartTransaction(), 0);
    // Transactions do not nest: the second start gets an error and leaves the first one running.
    EXPECT_EQ(session->StartTransaction(), -183);

    // A read bracket still open makes the end fail with the table's name in the message. The
    // transaction stays running, so it can be ended once the bracket is closed.
    ASSERT_EQ(relations[0]->BeginRead(), 0);
    EXPECT_EQ(session->EndTransaction(true), -170);
    EXPECT_EQ(Message(), "Es liegen Sperren für Tabelle \"T0\" vor");
    EXPECT_EQ(session->GetServices()->GetTransactionState(), zad::kTransactionRunning);
    relations[0]->EndRead();

    // The hold of one write lock on each table written ends with the
    // transaction.
    ASSERT_EQ(relations[1]->BeginWrite(), 0);
    ASSERT_EQ(relations[2]->BeginWrite(), 0);
    EXPECT_EQ(session->EndTransaction(true), 0);
    EXPECT_EQ(relations[1]->GetWriteLockCount(), 0);
    EXPECT_EQ(relations[2]->GetWriteLockCount(), 0);
    EXPECT_EQ(session->GetServices()->GetTransactionState(), zad::kTransactionNone);
}

// ---- The password callback -------------------------------------------------------

std::u16string g_offered;
// The callback is a plain function without a context argument, so the test steers it through
// globals: this is its answer, and g_offered keeps what the buffer held on entry.
int16_t g_answer = 0;

// The whole buffer is copied before anything is written, including what follows a null. Only the
// answer 0 fills in a password with its terminating null; other answers leave the buffer
// untouched.
int16_t PasswordCallback(int16_t, const char16_t*, char16_t* buffer) {
    g_offered.assign(buffer, buffer + zad::kPasswordBufferChars);
    if (g_answer == 0) {
        const std::u16string password = u"Geheim";
        std::copy(password.begin(), password.end(), buffer);
        buffer[password.size()] = 0;
    }
    return g_answer;
}

TEST_F(LocalSessionTest, PasswordCallbackSuppliesTheTablesPassword) {
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(session->CreateTable("Lohn", "", nullptr, 0, nullptr, nullptr, nullptr,
                                   PlainColumns(), 1000, 5, u"Geheim", 2),
              0)
        << Message();
    session->GetServices()->PasswordCallback = &PasswordCallback;
    // The password passed in is wrong and the callback declines, so the open fails with -38.
    g_answer = 1;
    EXPECT_EQ(session->OpenTableWithPassword("Lohn", u"falsch", false, true, 15), -38);
    // The buffer arrives filled, not with the wrong password: 255 equal characters and a null, 256
    // in all. As g_offered has kPasswordBufferChars characters, the comparison checks that length
    // as well.
    std::u16string expected(255, u'\x5858');
    expected.push_back(0);
    EXPECT_EQ(g_offered, expected);

    // The argument is still "falsch", so the open can succeed only with the text the callback
    // wrote into the buffer.
    g_answer = 0;
    EXPECT_GT(session->OpenTableWithPassword("Lohn", u"falsch", false, true, 15), 0) << Message();
}

// ---- The unlock thread -----------------------------------------------------------

TEST_F(LocalSessionTest, UnlockThreadRunsWhileTheDatabaseIsOpen) {
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(Create("Kunden", PlainColumns()), 0);
    // Read before the open, so that a pass caused by the open cannot be missed.
    const uint64_t start = session->UnlockPasses();
    ASSERT_GT(Open("Kunden"), 0);
    // The open armed the table: a pass lets go of its level soon after.
    for (int i = 0; i < 2000 && session->UnlockPasses() < start + 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(session->UnlockPasses(), start + 1);
    session->CloseDatabase();
    // The thread has ended with the database, so the counter must stand still from here on.
    const uint64_t stopped = session->UnlockPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(session->UnlockPasses(), stopped);
}

// A session that does nothing lets its thread sleep: no pass every few ms
// (it woke every 5 ms), at most the idle pass about once a second.
TEST_F(LocalSessionTest, AnIdleSessionsUnlockThreadSleeps) {
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(Create("Kunden", PlainColumns()), 0);
    ASSERT_GT(Open("Kunden"), 0);
    // The level of the open goes after about 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t start = session->UnlockPasses();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // In 1.5 s an idle pass about once a second gives one or two, and 3 leaves some slack. Waking
    // every 5 ms would give about 300.
    EXPECT_LE(session->UnlockPasses(), start + 3);
}

// A level that a bracket keeps after the thread went to sleep (no table held
// one) wakes it: the level goes once the table is idle for 10 ms, not at the
// thread's look a second later. Held that long, it kept a writer of another
// process waiting for the table just as long.
TEST_F(LocalSessionTest, UnlockThreadWakesForALevelKeptWhileItSleeps) {
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(Create("Kunden", PlainColumns()), 0);
    const int16_t slot = Open("Kunden");
    ASSERT_GT(slot, 0);
    // GetRelation returns the general relation, while the lock level is asked of the table type.
    auto* table = dynamic_cast<zad::TZadTable*>(session->GetRelation(static_cast<uint16_t>(slot)));
    ASSERT_NE(table, nullptr);
    // The level of the open goes after about 10 ms; then the thread sleeps
    // until about a second after that.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Starting from level 0 makes sure that the brackets below bring a new level and do not find
    // the one left by the open.
    ASSERT_EQ(table->GetLockLevel(), 0);
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "write level" : "read level");
        ASSERT_EQ(write ? table->BeginWrite() : table->BeginRead(), 0);
        EXPECT_EQ(write ? table->EndWrite() : table->EndRead(), 0);
        int waited = 0;
        // The thread's next look by itself is about 900 ms away, later than these 500 steps of
        // about 1 ms. A level that is gone by the end of the loop therefore shows that the thread
        // was woken.
        for (; waited < 500 && table->GetLockLevel() != 0; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(table->GetLockLevel(), 0) << waited << " ms";
    }
}

// Sessions on their own threads open and close one table in a loop while
// another thread asks the process's relation list about their handles.
TEST(LocalSessionThreads, HandlesStayValidWhileSessionsOpenAndCloseATable) {
    testsupport::TempDir dir;
    const AnsiString root = rtl::Utf8ToCp1252(dir.path().string());
    {
        // The table is made and its session closed before the threads start, so the workers only
        // ever open it.
        TZadLocalSession maker;
        maker.Open(71);
        maker.SetLocation(root);
        ASSERT_EQ(maker.OpenDatabase(), 0);
        ASSERT_EQ(maker.CreateTable("Zaehler", "", nullptr, 0, nullptr, nullptr, nullptr,
                                    PlainColumns(), 1000, 5, {}, 1),
                  0);
        maker.Close();
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> valid{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference.
        workers.emplace_back([&, t] {
            TZadLocalSession own;
            // Each thread has its own session with its own number, 72 to 75, so their handles
            // never coincide.
            own.Open(static_cast<int16_t>(72 + t));
            own.SetLocation(root);
            if (own.OpenDatabase() != 0) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRounds; ++i) {
                const int16_t slot = own.OpenTable("Zaehler", WideString(), 0, 15);
                if (slot <= 0) {
                    ++failures;
                    continue;
                }
                own.CloseRelation(static_cast<uint16_t>(slot), true, true);
            }
            own.Close();
        });
    }
    // Looks up handles while the workers make them valid and invalid. A worker holds one table at
    // a time, so slots 2 and 3 ask about handles that are not in use.
    std::thread checker([&] {
        while (!done) {
            for (int s = 72; s < 72 + kThreads; ++s) {
                for (int slot = 1; slot <= 3; ++slot) {
                    if (zad::TRelationList::Instance().IsValidHandle(
                            zad::TRelationList::MakeHandle(s, slot))) {
                        ++valid;
                    }
                }
            }
        }
    });
    // The workers are joined before done is set, which keeps the checker busy through their whole
    // run.
    for (std::thread& worker : workers) worker.join();
    done = true;
    checker.join();
    EXPECT_EQ(failures.load(), 0);
    // Once every session closed, no handle of theirs is valid.
    for (int s = 72; s < 72 + kThreads; ++s) {
        EXPECT_FALSE(
            zad::TRelationList::Instance().IsValidHandle(zad::TRelationList::MakeHandle(s, 1)));
    }
}

// Sessions on their own threads, each with its own unlock thread, count in
// one field of one shared table through ModifyRecord and PostRecord; another
// thread asks the process's relation list about their handles meanwhile,
// while a further session opens and closes the table in a loop.
TEST(LocalSessionThreads, SessionsCountTogetherAndHandlesStayValid) {
    testsupport::TempDir dir;
    const AnsiString root = rtl::Utf8ToCp1252(dir.path().string());
    {
        TZadLocalSession maker;
        maker.Open(60);
        maker.SetLocation(root);
        ASSERT_EQ(maker.OpenDatabase(), 0);
        ASSERT_EQ(maker.CreateTable("Zaehler", "", nullptr, 0, nullptr, nullptr, nullptr,
                                    PlainColumns(), 1000, 5, {}, 1),
                  0);
        const int16_t slot = maker.OpenTable("Zaehler", WideString(), 0, 15);
        ASSERT_GT(slot, 0);
        // The reference goes with the slot and is not used after the session is closed.
        zad::TZadRelation& table = *maker.GetRelation(static_cast<uint16_t>(slot));
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()), 0);
        table.InitRecord(record.data());
        table.SetStringField(record.data(), 1, "Summe", false);
        table.SetIntegerField(record.data(), 2, 0, false);
        // The result 1 is the new record's number. The workers and the final check go to this
        // record, and fields count from 1, so the sum is field 2.
        ASSERT_EQ(table.AppendRecord(record.data(), nullptr), 1);
        maker.Close();
    }
    constexpr int kThreads = 8;
    constexpr int kRounds = 1000;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int16_t> first_failure{0};
    std::atomic<int> timeouts{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            TZadLocalSession own;
            // The workers take the numbers 61 to 68. The reopening session uses 70, and 60 serves
            // the maker and, after it has closed, the reader.
            own.Open(static_cast<int16_t>(61 + t));
            own.SetLocation(root);
            if (own.OpenDatabase() != 0) {
                ++failures;
                return;
            }
            own.GetServices()->LockTimeout = 5000;
            const int16_t slot = own.OpenTable("Zaehler", WideString(), 0, 15);
            // The sign is tested before the cast: an error code such as -35 would turn into slot
            // 65501.
            zad::IZadAccessor* counter =
                slot > 0 ? own.GetAccessor(static_cast<uint16_t>(slot)) : nullptr;
            if (counter == nullptr) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRounds; ++i) {
                // A record another session kept past the time-out (-105)
                // is tried again; any other failure counts.
                int16_t step = -105;
                for (int attempt = 0; attempt < 100 && step == -105; ++attempt) {
                    if (attempt > 0) ++timeouts;
                    AnsiString text;
                    step = counter->GotoRecord(1);
                    if (step == 0) step = counter->ModifyRecord();
                    // The value is read after ModifyRecord, not before. One read earlier could be
                    // outdated by the time the record is held, and writing it back plus one would
                    // lose another session's count. The -1 ends the retries, since only -105
                    // repeats.
                    if (step == 0 && counter->GetFieldAsString(2, text) < 0) step = -1;
                    if (step == 0) {
                        step = counter->SetFieldAsString(2, std::to_string(std::stoi(text) + 1), 0);
                    }
                    if (step == 0) step = counter->PostRecord();
                    // Drops the unfinished change, so that the next attempt begins again with
                    // GotoRecord and a fresh value.
                    if (step != 0) counter->Cancel();
                }
                if (step != 0) {
                    ++failures;
                    // The exchange succeeds only while first_failure is 0, so the first code
                    // stays. A failed exchange overwrites expected, which is why it is set anew
                    // each time.
                    int16_t expected = 0;
                    first_failure.compare_exchange_strong(expected, step);
                }
            }
            own.Close();
        });
    }
    // Adds load by opening and closing the same table beside the counting sessions. Its own failed
    // opens are not counted.
    std::thread reopen([&] {
        TZadLocalSession own;
        own.Open(70);
        own.SetLocation(root);
        if (own.OpenDatabase() != 0) return;
        while (!done) {
            const int16_t slot = own.OpenTable("Zaehler", WideString(), 0, 15);
            if (slot > 0) own.CloseRelation(static_cast<uint16_t>(slot), true, true);
        }
        own.Close();
    });
    std::thread checker([&] {
        while (!done) {
            for (int s = 61; s <= 70; ++s) {
                // The answer is ignored, because it may change at any moment. What matters is that
                // the lookup runs while sessions open and close.
                zad::TRelationList::Instance().IsValidHandle(zad::TRelationList::MakeHandle(s, 1));
            }
        }
    });
    // Both helper threads loop until done is set, so they have to be joined after it, and the
    // workers before it.
    for (std::thread& worker : workers) worker.join();
    done = true;
    reopen.join();
    checker.join();
    EXPECT_EQ(failures.load(), 0) << "first failure " << first_failure.load();
    // Time-outs that a retry got over do not fail the test; their number is only recorded with its
    // result.
    RecordProperty("LockTimeouts", timeouts.load());

    // A new session reads the table after the others have ended, so it sees the stored value and
    // not one that a worker still holds.
    TZadLocalSession reader;
    reader.Open(60);
    reader.SetLocation(root);
    ASSERT_EQ(reader.OpenDatabase(), 0);
    const int16_t slot = reader.OpenTable("Zaehler", WideString(), 0, 15);
    ASSERT_GT(slot, 0);
    zad::IZadAccessor* sum = reader.GetAccessor(static_cast<uint16_t>(slot));
    ASSERT_NE(sum, nullptr);
    ASSERT_EQ(sum->GotoRecord(1), 0);
    AnsiString total;
    ASSERT_GE(sum->GetFieldAsString(2, total), 0);
    // 8 threads with 1000 rounds each make 8000. One overwritten increment would already leave the
    // sum short.
    EXPECT_EQ(total, std::to_string(kThreads * kRounds));
    reader.Close();
}

}  // namespace
}  // namespace sessiontest
