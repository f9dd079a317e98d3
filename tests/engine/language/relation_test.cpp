/*
 * Exercises relations through the in-memory MemRelation: handles, client notification, indexes,
 * columns, opening and closing, link display and record access. A test usually adds columns, calls
 * Activate, which names the table and gathers column facts, and only then sizes a record buffer
 * from GetRecordSize and appends or reads. Calls report failure as negative codes and success as
 * zero or a count, slot or record number, so the expected numbers are part of the contract. Tests
 * build their own relations and listeners; the process-wide list behind TRelationList::Instance is
 * the state that outlives a test.
 */
#include "engine/language/relation.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/zad_date.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fake_language.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace zad {
namespace {

using namespace rtl::literals;

using testsupport::MemRelation;

// ---- Relation handles -----------------------------------------------------

TEST(RelationListTest, HandleArithmetic) {
    // A handle is (session - 1) * 256 + number, so session 2, relation 1 gives 256 + 1 = 257, and
    // session 100, relation 64 gives 99 * 256 + 64 = 25408.
    EXPECT_EQ(TRelationList::MakeHandle(1, 1), 1);
    EXPECT_EQ(TRelationList::MakeHandle(2, 1), 257);
    EXPECT_EQ(TRelationList::MakeHandle(100, 64), 25408);
    EXPECT_EQ(TRelationList::MakeHandle(100, 254), 25598);
    // A number of zero or below is handed back unchanged, whatever the session, so it can never
    // collide with a real slot.
    EXPECT_EQ(TRelationList::MakeHandle(7, 0), 0);
    EXPECT_EQ(TRelationList::MakeHandle(7, -3), -3);
    // A pair whose handle would pass the int32 range names no relation.
    constexpr int32_t kBig = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(TRelationList::MakeHandle(255, kBig), 0);
    EXPECT_EQ(TRelationList::MakeHandle(kBig, 1), 0);
    EXPECT_EQ(TRelationList::MakeHandle(std::numeric_limits<int32_t>::min(), 1), 0);
    // The overflowing pair becomes handle 0, which is never valid, so IsOpen answers false instead
    // of looking at some unrelated slot.
    EXPECT_FALSE(TRelationList::Instance().IsOpen(kBig, kBig));
    EXPECT_EQ(TRelationList::SessionOf(257), 2);
    EXPECT_EQ(TRelationList::RelationNumberOf(257), 1);
    // Every session and slot comes back from its handle.
    for (int32_t session = 1; session <= 100; ++session) {
        for (int32_t number = 1; number <= 254; ++number) {
            // Numbers stop at 254 here although sessions lie 256 apart, so neighbouring sessions
            // cannot overlap. ASSERT is used because one wrong pair would otherwise repeat
            // thousands of times.
            const int32_t handle = TRelationList::MakeHandle(session, number);
            ASSERT_LE(handle, TRelationList::kSlotCount);
            ASSERT_EQ(TRelationList::SessionOf(handle), session);
            ASSERT_EQ(TRelationList::RelationNumberOf(handle), number);
        }
    }
}

// Storage and validity have different ends: slots above 25408 can hold a relation and give it
// back, yet IsValidHandle refuses them. Code that walks the slots must not take a non-null pointer
// as proof of a valid handle.
TEST(RelationListTest, ValidHandlesEndAtSession100Slot64) {
    TRelationList list;
    MemRelation open;
    open.Activate(0);
    MemRelation closed;
    // The same open relation goes into slots on both sides of the limit, so a refusal at 25409 can
    // only come from the handle and not from the relation's state.
    for (int32_t handle : {1, 257, 25408, 25409, 25598}) list.SetRelation(handle, &open);
    list.SetRelation(2, &closed);

    EXPECT_TRUE(list.IsValidHandle(1));
    EXPECT_TRUE(list.IsValidHandle(257));
    EXPECT_TRUE(list.IsValidHandle(25408));
    EXPECT_FALSE(list.IsValidHandle(25409));  // a relation sits there all the same
    EXPECT_FALSE(list.IsValidHandle(25598));
    EXPECT_EQ(list.GetRelation(25598), &open);
    EXPECT_FALSE(list.IsValidHandle(2));  // not open
    EXPECT_FALSE(list.IsValidHandle(3));  // empty
    EXPECT_FALSE(list.IsValidHandle(0));
    EXPECT_FALSE(list.IsValidHandle(-1));
    EXPECT_TRUE(list.IsOpen(100, 64));
    EXPECT_FALSE(list.IsOpen(100, 65));
    EXPECT_EQ(list.GetRelationOf(2, 1), &open);

    list.ClearSlot(257);
    EXPECT_EQ(list.GetRelation(257), nullptr);
    // Handles outside the table are empty and never written.
    list.SetRelation(25602, &open);
    list.SetRelation(-4, &open);
    EXPECT_EQ(list.GetRelation(25602), nullptr);
    EXPECT_EQ(list.GetRelation(-4), nullptr);
}

// The handle is 98 * 256 + 200 = 25288, below the limit of 25408, so validity here depends only on
// the relation. Destroying the relation has to empty its slot, or the list would keep a dangling
// pointer.
TEST(RelationListTest, ADestroyedRelationLeavesTheProcessList) {
    TRelationList& list = TRelationList::Instance();
    // The process list is shared with other tests in the same run, so a high session and slot keep
    // this one away from the small handles they use.
    const int32_t handle = TRelationList::MakeHandle(99, 200);
    {
        MemRelation relation;
        relation.Activate(0);
        list.SetRelation(handle, &relation);
        EXPECT_TRUE(list.IsValidHandle(handle));
    }
    EXPECT_EQ(list.GetRelation(handle), nullptr);
    EXPECT_FALSE(list.IsValidHandle(handle));
}

// ---- Clients ----------------------------------------------------------------

class RecordingListener : public IRelationListener {
public:
    AnsiString GetName() override { return "rec"; }
    void RecordDeleted(int32_t recNo, int32_t second) {
        Events.push_back("deleted " + std::to_string(recNo) + "/" + std::to_string(second));
    }
    void RecordModified(int32_t recNo, int32_t) override {
        Events.push_back("modified " + std::to_string(recNo));
    }
    void DataChanged() override { Events.push_back("changed"); }
    void TableEmptied() override { Events.push_back("emptied"); }
    void CanDropIndex(int16_t, bool&) override {}
    void IndexDropped(int16_t index) override {
        Events.push_back("dropped " + std::to_string(index));
    }
    bool IsEditingRecord(int32_t recNo) override { return recNo == Editing; }

    std::vector<std::string> Events;
    int32_t Editing = 0;
};

// Passing false to ChangeUpdateCount adds a hold and passing true takes one away. While a hold
// stands, notifications are swallowed, and the release that brings the count to zero sends one
// DataChanged in their place.
TEST(RelationClientsTest, HoldCountSuppressesAndReleaseNotifiesOnce) {
    MemRelation relation;
    RecordingListener a, b;
    relation.AddClient(&a);
    relation.AddClient(&b);
    EXPECT_EQ(relation.GetClientCount(), 2);
    EXPECT_EQ(relation.CountClients(), 2);
    EXPECT_EQ(relation.GetClient(1), &b);
    EXPECT_EQ(relation.GetClient(2), nullptr);

    relation.ChangeUpdateCount(false);
    relation.ChangeUpdateCount(false);
    // Three different events arrive during the hold, yet the clients later hear a single
    // "changed". The details are lost, so a client has to reload rather than rely on record
    // numbers.
    relation.NotifyRecordModified(5);
    relation.NotifyRecordDeleted(1, 0);
    relation.NotifyEmptied();
    // The first release only lowers the count from 2 to 1, so nothing may be sent yet.
    relation.ChangeUpdateCount(true);
    EXPECT_TRUE(a.Events.empty());
    relation.ChangeUpdateCount(true);
    EXPECT_EQ(a.Events, std::vector<std::string>{"changed"});
    EXPECT_EQ(b.Events, std::vector<std::string>{"changed"});
    EXPECT_EQ(relation.UpdateHoldCount, 0);

    // A release without a hold changes nothing.
    relation.ChangeUpdateCount(true);
    // The count stays at zero instead of going negative. A negative count would let a later hold
    // go unnoticed.
    EXPECT_EQ(relation.UpdateHoldCount, 0);
    EXPECT_EQ(a.Events.size(), 1u);

    // With no hold left, the specific events go straight through in call order, with their
    // arguments intact.
    relation.NotifyRecordModified(5);
    relation.NotifyRecordDeleted(2, 7);
    relation.NotifyIndexDropped(3);
    EXPECT_EQ(a.Events,
              (std::vector<std::string>{"changed", "modified 5", "deleted 2/7", "dropped 3"}));
    EXPECT_EQ(b.Events, a.Events);

    relation.RemoveClient(&a);
    relation.NotifyEmptied();
    EXPECT_EQ(a.Events.size(), 4u);
    EXPECT_EQ(b.Events.back(), "emptied");
}

TEST(RelationClientsTest, AClientMayLeaveWhileItIsTold) {
    MemRelation relation;
    // Removes itself and the client after it from inside its own notification. The relation must
    // therefore cope with its client list shrinking during the loop, and must not call a client
    // that has already been taken out.
    struct Leaving : RecordingListener {
        MemRelation* Relation = nullptr;
        IRelationListener* Other = nullptr;
        void DataChanged() override {
            // The event is recorded before the removals, so the test can tell that the first
            // client was told exactly once.
            RecordingListener::DataChanged();
            Relation->RemoveClient(this);
            Relation->RemoveClient(Other);
        }
    } first;
    RecordingListener second;
    first.Relation = &relation;
    first.Other = &second;
    relation.AddClient(&first);
    relation.AddClient(&second);
    relation.NotifyDataChanged();
    EXPECT_EQ(first.Events.size(), 1u);
    EXPECT_TRUE(second.Events.empty());  // left before its turn
    EXPECT_EQ(relation.GetClientCount(), 0);
}

TEST(RelationClientsTest, RecordLockAsksTheOtherClients) {
    MemRelation relation;
    RecordingListener editor, requester;
    editor.Editing = 4;
    relation.AddClient(&editor);
    relation.AddClient(&requester);
    // The editor reports record 4 as being edited, so another client's request is refused with
    // -105. The editor's own request for 4 succeeds because the requester is left out of the
    // question.
    EXPECT_EQ(relation.LockRecord(4, &requester), -105);
    EXPECT_EQ(relation.LockRecord(4, &editor), 0);
    EXPECT_EQ(relation.LockRecord(5, &requester), 0);
    // Moves the lock from record 5 to record 2, as is needed when a record changes its number. The
    // lock on 4 stays, which leaves 2 and 4.
    EXPECT_EQ(relation.RenumberRecordLock(5, 2), 0);
    EXPECT_EQ(relation.LockedRecords(), (std::set<int32_t>{2, 4}));
}

// ---- Indexes ----------------------------------------------------------------

TEST(RelationIndexTest, SlotLimitsByLevel) {
    struct Case {
        int16_t Level;
        int Slots;
    };
    // Levels 3 and 4 are the two sides of the boundary: up to level 3 there are 15 slots, from
    // level 4 on there are 50.
    for (const Case c : {Case{1, 15}, Case{3, 15}, Case{4, 50}, Case{5, 50}}) {
        SCOPED_TRACE(c.Level);
        MemRelation relation(nullptr, c.Level);
        // GetIndexCount gives the highest slot in use, counted from 0, and not the number of open
        // indexes. It is -1 with none open and 14 with 15 open.
        EXPECT_EQ(relation.GetIndexCount(), -1);
        for (int i = 0; i < c.Slots; ++i) {
            ASSERT_EQ(relation.OpenIndex("ix" + std::to_string(i)), i);
        }
        EXPECT_EQ(relation.GetIndexCount(), c.Slots - 1);
        // A refused open must leave the slots as they were, which the unchanged count confirms.
        EXPECT_EQ(relation.OpenIndex("one too many"), -67);
        EXPECT_EQ(relation.GetIndexCount(), c.Slots - 1);

        // A freed slot is taken again; the others move down.
        EXPECT_EQ(relation.CloseIndex(2), c.Slots - 1);
        EXPECT_EQ(relation.IndexNames()[2], "ix3");
        EXPECT_EQ(relation.OpenIndex("again"), c.Slots - 1);
    }
}

TEST(RelationIndexTest, LimitsByLevel) {
    MemRelation old(nullptr, 3);
    MemRelation current(nullptr, 4);
    EXPECT_EQ(old.MaxKeyFields(), 10);
    EXPECT_EQ(current.MaxKeyFields(), 256);
    EXPECT_EQ(old.MaxKeyLength(), 512);
    EXPECT_EQ(current.MaxKeyLength(), 32767);
    EXPECT_EQ(old.MaxIndexExpressionLength(), 40);
    EXPECT_EQ(current.MaxIndexExpressionLength(), 255);
}

// A walk over an index that was never opened returns -95 in all four directions, and no read lock
// may be left behind on that early way out.
TEST(RelationIndexTest, KeyWalksOverNoIndexAnswerUnusable) {
    MemRelation relation;
    uint8_t key[8] = {};
    EXPECT_EQ(relation.FirstKey(1, key), -95);
    EXPECT_EQ(relation.NextKey(1, key), -95);
    EXPECT_EQ(relation.LastKey(1, key), -95);
    EXPECT_EQ(relation.PriorKey(1, key), -95);
    EXPECT_EQ(relation.GetReadLockCount(), 0);
}

// ---- Columns ----------------------------------------------------------------

TEST(RelationColumnsTest, LookupByNumberAndName) {
    MemRelation relation;
    relation.AddColumn("Name", kColumnString, 0, 40);
    relation.AddColumn("Straße"_ansi, kColumnString, 0, 40);
    // This column is both third in order and named "3", so number and name lead to the same
    // answer.
    relation.AddColumn("3", kColumnLongInt);
    relation.AddColumn("Menge", kColumnLongInt);
    EXPECT_EQ(relation.LookupColumn("3"), 3);
    // No column is called "4", so the text is taken as a column number and finds Menge.
    EXPECT_EQ(relation.LookupColumn("4"), 4);
    EXPECT_EQ(relation.LookupColumn(""), 0);
    EXPECT_EQ(relation.LookupColumn("menge"), 4);
    // Names compare without regard to case, and the sharp s folds to "SS", so a plain
    // character-by-character uppercase would miss this match.
    EXPECT_EQ(relation.LookupColumn("STRASSE"), 2);
    EXPECT_EQ(relation.LookupColumn("Preis"), 0);
    EXPECT_EQ(relation.ColumnNumber("NAME"), 1);
    // A number too large for int32 is clamped to its maximum and is not checked against the four
    // columns present. A caller must test the range before using a result that came from digits.
    EXPECT_EQ(relation.LookupColumn("99999999999"), std::numeric_limits<int32_t>::max());
    // FindColumn accepts a leading dollar sign and looks up the rest; with nothing after the sign
    // it finds no column and returns 0.
    EXPECT_EQ(relation.FindColumn("$Menge"), 4);
    EXPECT_EQ(relation.FindColumn("$"), 0);
    EXPECT_EQ(relation.ReadColumnName(2), "Straße"_ansi);
}

TEST(RelationColumnsTest, PrepareColumnsGathersKindsAndTheRecordIdColumn) {
    // Declared before the relation so that it is destroyed after it, and the language stays in
    // place as long as the column owns its calculation.
    testsupport::FakeLanguageScope classic(kClassicLanguage);
    MemRelation relation;
    relation.AddColumn("Name", kColumnString, 0, 40);
    relation.AddColumn("Nr", kColumnRecordId);
    relation.AddColumn("Summe", kColumnFloat, kColumnFlagExprKind1);
    relation.GetColumnDef(3)->SetCalculation(
        TZadCalculation::CreateByLanguage(kClassicLanguage, nullptr, u"1"));
    // Adding a record id column is not enough: RecordIdColumn is set only when Activate prepares
    // the columns.
    EXPECT_FALSE(relation.HasRecordIdColumn());
    relation.Activate(0);
    EXPECT_EQ(relation.RecordIdColumn, 2);
    EXPECT_TRUE(relation.HasRecordIdColumn());
    // The kinds of the columns are gathered into one mask for the relation. Column 3 contributes
    // the computed kind only, so asking for default or calculated finds nothing.
    EXPECT_TRUE(relation.HasExpressionKind(kExprKindComputed));
    EXPECT_FALSE(relation.HasExpressionKind(kExprKindDefault | kExprKindCalculated));
    EXPECT_TRUE(relation.IsColumnFlag0Set(3));
    EXPECT_FALSE(relation.ColumnHasFlag(3, kColumnFlagNullByte));
}

TEST(RelationColumnsTest, RecordIdWithoutAndWithColumn) {
    MemRelation plain;
    plain.AddColumn("Name", kColumnString, 0, 10);
    plain.Activate(0);
    uint8_t record[16] = {};
    // Starts at a value that is not the expected one, so the check on id proves that GetRecordId
    // overwrites it even when it fails.
    int32_t id = 5;
    EXPECT_EQ(plain.GetRecordId(record, id), -1);
    EXPECT_EQ(id, static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(plain.SetRecordId(record, 3), -1);
    EXPECT_EQ(plain.RecordIdOfRecord(1), -64);

    MemRelation numbered;
    numbered.AddColumn("Name", kColumnString, 0, 10);
    numbered.AddColumn("Nr", kColumnRecordId);
    numbered.Activate(0);
    std::vector<uint8_t> buffer(numbered.GetRecordSize());
    EXPECT_EQ(numbered.SetRecordId(buffer.data(), 77), 0);
    // On success the result is 4 and the id itself arrives through the reference, so callers must
    // not test for zero here.
    EXPECT_EQ(numbered.GetRecordId(buffer.data(), id), 4);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(numbered.SetRecordId(buffer.data(), -2), 0);  // stored as NULL
    numbered.GetRecordId(buffer.data(), id);
    EXPECT_EQ(id, 0);
    // Replaces the NULL left by the previous step. The id set in the buffer is kept by
    // AppendRecord, and RecordIdOfRecord then reads 12 back from the stored record.
    numbered.SetRecordId(buffer.data(), 12);
    numbered.AppendRecord(buffer.data(), nullptr);
    EXPECT_EQ(numbered.RecordIdOfRecord(1), 12);
    EXPECT_EQ(numbered.GetReadLockCount(), 0);  // the read lock was released
}

// A table whose record read raises, as the page layer does on a damaged file.
class RaisingReadRelation : public MemRelation {
public:
    using MemRelation::MemRelation;
    int16_t ReadRecord(int32_t, uint8_t*) override { RaiseEngineError(2, "X.dat"); }
};

TEST(RelationRecordIdTest, AFailedReadStillEndsTheReadLock) {
    RaisingReadRelation relation;
    relation.AddColumn("Nr", kColumnRecordId);
    relation.Activate(0);
    EXPECT_THROW(relation.RecordIdOfRecord(1), EZadEngine);
    EXPECT_EQ(relation.GetReadLockCount(), 0);
}

TEST(RelationColumnsTest, SessionOptionsAndErrors) {
    // Session 3 shows up again in the handle at the end of the test: (3 - 1) * 256 + 5 = 517.
    TZadServices services(3);
    MemRelation relation(&services, 4);
    relation.AddColumn("Menge", kColumnLongInt);
    EXPECT_EQ(relation.LookupColumn("MENGE"), 1);
    // ExactNames is read at lookup time, so setting it takes effect at once on a relation that
    // already has its columns.
    services.ExactNames = 1;
    EXPECT_EQ(relation.LookupColumn("MENGE"), 0);
    EXPECT_EQ(relation.LookupColumn("Menge"), 1);

    // Runs 51 times against the 50 slots of level 4, so only the last open fails. The services
    // then keep both the code and the name of the refused index.
    for (int i = 0; i <= 50; ++i) relation.OpenIndex("ix");
    EXPECT_EQ(services.LastErrorCode, -67);
    EXPECT_EQ(services.ErrorArgument, u"ix");
    relation.SetRelationNumber(5);
    EXPECT_EQ(relation.GetHandle(), 2 * 256 + 5);
}

// ---- Opening and closing ------------------------------------------------------

TEST(RelationOpenTest, ActivateNamesTheTableAndStripsDatFromLinkTargets) {
    MemRelation relation(nullptr, 5, "C:\\Daten\\Rechnung.DAT");
    relation.AddColumn(std::make_unique<TZadAdlColumnDef>("Kunde", "Kunden.dat", 0, kColumnLink));
    relation.AddColumn(
        std::make_unique<TZadAdlColumnDef>("Teile", "..\\Teile.Dat", 0, kColumnRelation));
    relation.AddColumn(std::make_unique<TZadAdlColumnDef>("Alt", "Alt.txt", 0, kColumnLink));
    EXPECT_EQ(relation.Activate(0), 0);
    EXPECT_TRUE(relation.IsOpen());
    EXPECT_EQ(relation.TableName, "Rechnung");
    auto target = [&](int column) {
        // The cast holds only because these columns were added as TZadAdlColumnDef objects.
        return static_cast<TZadAdlColumnDef*>(relation.GetColumnDef(column))->TargetTable;
    };
    EXPECT_EQ(target(1), "Kunden");
    EXPECT_EQ(target(2), "Teile");
    EXPECT_EQ(target(3), "Alt.txt");
}

// The error from opening is passed on unchanged, and the columns added beforehand are freed as in
// a normal close, so a retry has to add them again.
TEST(RelationOpenTest, FailedOpenClosesTheRelation) {
    MemRelation relation;
    relation.AddColumn("Name", kColumnString, 0, 10);
    relation.SetOpenResult(-37);
    EXPECT_EQ(relation.Activate(0), -37);
    EXPECT_FALSE(relation.IsOpen());
    EXPECT_EQ(relation.GetColumnCount(), 0);
}

TEST(RelationOpenTest, CloseFreesColumnsUnlessInternalCloseFails) {
    // Close stops at the error from InternalClose and keeps its columns, leaving the relation
    // usable instead of half torn down.
    struct Stubborn : MemRelation {
        int16_t InternalClose() override { return -3; }
    } stubborn;
    stubborn.AddColumn("Nr", kColumnRecordId);
    stubborn.Activate(0);
    EXPECT_EQ(stubborn.Close(), -3);
    EXPECT_EQ(stubborn.GetColumnCount(), 1);
    EXPECT_TRUE(stubborn.HasRecordIdColumn());

    MemRelation relation;
    relation.AddColumn("Nr", kColumnRecordId);
    relation.Activate(0);
    // Asks for the record buffer first, so that the later check for an empty RecordBuffer has
    // something to show.
    relation.GetRecordBuffer();
    EXPECT_EQ(relation.Close(), 0);
    EXPECT_EQ(relation.GetColumnCount(), 0);
    EXPECT_FALSE(relation.HasRecordIdColumn());
    EXPECT_TRUE(relation.RecordBuffer.empty());
}

// Drops the directory, with either kind of slash, and then one final .dat in any case. "a.b.dat"
// thus keeps its inner dot, and ".dat" leaves an empty name, which callers have to expect.
TEST(RelationOpenTest, TableNameFromFile) {
    EXPECT_EQ(TZadRelation::TableNameFromFile("C:\\db\\Kunden.dat"), "Kunden");
    EXPECT_EQ(TZadRelation::TableNameFromFile("Kunden.DaT"), "Kunden");
    EXPECT_EQ(TZadRelation::TableNameFromFile("db/Kunden.rel"), "Kunden.rel");
    EXPECT_EQ(TZadRelation::TableNameFromFile("a.b.dat"), "a.b");
    EXPECT_EQ(TZadRelation::TableNameFromFile("Kunden"), "Kunden");
    EXPECT_EQ(TZadRelation::TableNameFromFile(".dat"), "");
}

TEST(RelationOpenTest, RelationTableFileName) {
    MemRelation level1(nullptr, 1);
    MemRelation level5(nullptr, 5);
    // Level 1 cuts the base name to eight characters, so two long names with the same beginning
    // end up with the same file name.
    EXPECT_EQ(level1.GetRelationTableFileName("Stichworte"), "Stichwor.rel");
    EXPECT_EQ(level5.GetRelationTableFileName("Stichworte"), "Stichworte.rel");
}

TEST(RelationOpenTest, ReadOnlyFollowsTheRightBits) {
    MemRelation relation;
    // The exclusive flag grants no right to change data, so the relation counts as read-only. One
    // right bit, here the one for deleting, is enough to lift that.
    relation.SetFlags(kRelationExclusive);
    EXPECT_TRUE(relation.IsReadOnly());
    EXPECT_TRUE(relation.GetIndexFileOption());
    relation.SetFlags(kRelationRightDelete);
    EXPECT_FALSE(relation.IsReadOnly());
    EXPECT_FALSE(relation.GetIndexFileOption());
}

// ---- Link display -------------------------------------------------------------

TEST(RelationLinkTest, DisplayTextOfALinkedRecord) {
    testsupport::FakeLocalSession session(1);
    MemRelation customers(nullptr, 5, "Kunden.dat");
    customers.AddColumn("Name", kColumnString, 0, 40);
    customers.AddColumn("Nr", kColumnRecordId);
    customers.Activate(0);
    std::vector<uint8_t> record(customers.GetRecordSize());
    customers.InitRecord(record.data());
    customers.SetString(record.data(), 1, "Meier");
    customers.AppendRecord(record.data(), nullptr);

    MemRelation invoices(nullptr, 5, "Rechnung.dat");
    invoices.AddColumn(std::make_unique<TZadAdlColumnDef>("Kunde", "Kunden", 0, kColumnLink));
    invoices.AddColumn("Betrag", kColumnFloat);
    invoices.Activate(0);
    // Set by hand to the number under which the customers are attached below; the link is followed
    // through this number.
    static_cast<TZadAdlColumnDef*>(invoices.GetColumnDef(1))->LinkedRelation = 2;

    WideString text;
    // A missing target gives -88, while a column that is no link, such as Betrag, gives -162 even
    // with the tables attached.
    EXPECT_EQ(invoices.GetLinkDisplayText(1, 1, text), -88);  // target not open yet
    session.Attach(2, &customers);
    session.Attach(3, &invoices);
    EXPECT_EQ(invoices.GetLinkDisplayText(1, 1, text), 0);
    EXPECT_EQ(text, u"Meier");
    EXPECT_EQ(invoices.GetLinkDisplayText(2, 1, text), -162);
    // In session 1 the offset is (1 - 1) * 256 = 0, so the handle equals the relation number.
    EXPECT_EQ(invoices.GetHandle(), 3);
    EXPECT_EQ(session.FindRelation("KUNDEN"), 2);
    EXPECT_EQ(session.GetHighestRelationNumber(), 3);
}

// ---- The in-memory relation through the relation interface ----------------------

class MemRelationTest : public ::testing::Test {
protected:
    MemRelationTest() {
        relation_.AddColumn("Name", kColumnString, 0, 40);
        relation_.AddColumn("Preis", kColumnFloat, kColumnFlagNullable);
        relation_.AddColumn("Menge", kColumnLongInt);
        relation_.AddColumn("Datum", kColumnDate);
        relation_.AddColumn("Notiz", kColumnMemo);
        relation_.AddColumn("Bild", kColumnBlob);
        relation_.Activate(0);
    }

    // Returns the new record number. Memo and blob stay as InitRecord leaves them, since no blob
    // list is passed along.
    int32_t Append(std::string_view name, double price, int32_t quantity, int32_t date) {
        std::vector<uint8_t> record(relation_.GetRecordSize());
        relation_.InitRecord(record.data());
        relation_.SetString(record.data(), 1, name);
        relation_.SetFloat(record.data(), 2, price);
        relation_.SetLongInt(record.data(), 3, quantity);
        relation_.SetDate(record.data(), 4, date);
        return relation_.AppendRecord(record.data(), nullptr);
    }

    MemRelation relation_;
};

// Columns follow one another without padding: 41 bytes for the 40-character name, 9 for the
// nullable float and 4 for the integer put the date at 41 + 9 + 4 = 54. Date, memo and blob share
// the last 12 bytes, up to 66.
TEST_F(MemRelationTest, LayoutFollowsTheColumnSizes) {
    EXPECT_EQ(relation_.GetColumnCount(), 6);
    EXPECT_EQ(relation_.GetColumnOffset(1), 0);
    EXPECT_EQ(relation_.GetColumnSize(1), 41);
    EXPECT_EQ(relation_.GetColumnOffset(2), 41);
    EXPECT_EQ(relation_.GetColumnSize(2), 9);  // with its null byte
    EXPECT_TRUE(relation_.ColumnHasNullIndicator(2));
    EXPECT_EQ(relation_.GetColumnOffset(3), 50);
    EXPECT_EQ(relation_.GetColumnOffset(4), 54);
    EXPECT_EQ(relation_.GetRecordSize(), 66);
    EXPECT_EQ(relation_.GetColumnType(4), kColumnDate);
    EXPECT_EQ(relation_.GetColumnName(3), "Menge");
}

TEST_F(MemRelationTest, ThreeRowsReadAndWritten) {
    EXPECT_EQ(Append("Schraube", 0.25, 100, PackDate(2024, 3, 1)), 1);
    EXPECT_EQ(Append("Mutter", 0.1, 250, PackDate(2024, 3, 2)), 2);
    EXPECT_EQ(Append("Dübel"_ansi, 1.5, 40, PackDate(2024, 3, 3)), 3);
    EXPECT_EQ(relation_.GetRecordCount(), 3);
    EXPECT_EQ(relation_.FirstRecNo(), 1);
    EXPECT_EQ(relation_.LastRecNo(), 3);
    // Walking past either end gives -19, the same code as reading a record that does not exist.
    EXPECT_EQ(relation_.NextRecNo(3), -19);
    EXPECT_EQ(relation_.PriorRecNo(1), -19);

    std::vector<uint8_t> record(relation_.GetRecordSize());
    ASSERT_EQ(relation_.ReadRecord(3, record.data()), 0);
    EXPECT_EQ(relation_.GetString(record.data(), 1), "Dübel"_ansi);
    double price = 0;
    EXPECT_TRUE(relation_.GetFloat(record.data(), 2, price));
    EXPECT_DOUBLE_EQ(price, 1.5);
    int32_t quantity = 0;
    relation_.GetLongInt(record.data(), 3, quantity);
    EXPECT_EQ(quantity, 40);
    EXPECT_EQ(relation_.GetDate(record.data(), 4), PackDate(2024, 3, 3));

    // Update record 2: the price becomes NULL, the quantity changes.
    std::vector<uint8_t> old(relation_.GetRecordSize());
    relation_.ReadRecord(2, old.data());
    // UpdateRecord takes both the new and the old image, so the change is made on a copy and the
    // original is kept.
    std::vector<uint8_t> changed = old;
    relation_.SetFloat(changed.data(), 2, 0, true);
    relation_.SetLongInt(changed.data(), 3, 999);
    EXPECT_EQ(relation_.UpdateRecord(changed.data(), old.data(), 2, nullptr), 0);
    relation_.ReadRecord(2, record.data());
    // False means NULL, so price must not be used after this call.
    EXPECT_FALSE(relation_.GetFloat(record.data(), 2, price));
    relation_.GetLongInt(record.data(), 3, quantity);
    EXPECT_EQ(quantity, 999);

    // Deleting record 1 moves the last record into its place.
    EXPECT_EQ(relation_.DeleteRecord(record.data(), 1), 0);
    EXPECT_EQ(relation_.GetRecordCount(), 2);
    relation_.ReadRecord(1, record.data());
    EXPECT_EQ(relation_.GetString(record.data(), 1), "Dübel"_ansi);
    EXPECT_EQ(relation_.ReadRecord(3, record.data()), -19);
    // Record number 0 is not an error: it succeeds and fills the buffer with zeros.
    EXPECT_EQ(relation_.ReadRecord(0, record.data()), 0);
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; }));

    // The result is the number of records removed, not a plain success code.
    EXPECT_EQ(relation_.EmptyTable(), 2);
    EXPECT_EQ(relation_.GetRecordCount(), 0);
    EXPECT_EQ(relation_.FirstRecNo(), -19);
}

TEST_F(MemRelationTest, InitRecordGivesDatesTheFirstDay) {
    std::vector<uint8_t> record(relation_.GetRecordSize());
    EXPECT_EQ(relation_.InitRecord(record.data()), 0);
    EXPECT_EQ(relation_.GetDate(record.data(), 4), PackDate(1, 1, 1));
}

TEST_F(MemRelationTest, MemoAndBlobValues) {
    std::vector<uint8_t> record(relation_.GetRecordSize());
    relation_.InitRecord(record.data());
    TZadBlobDataList blobs = {{5, "Erste Zeile\r\nZweite", {}},
                              {6, std::string("\x42\x4D\x01", 3), {}}};
    ASSERT_EQ(relation_.AppendRecord(record.data(), &blobs), 1);

    // Reads the record back to get the references as stored; memo and blob contents are reached
    // through these and do not lie in the record itself.
    relation_.ReadRecord(1, record.data());
    const int32_t memo = relation_.GetReference(record.data(), 5);
    const int32_t blob = relation_.GetReference(record.data(), 6);
    AnsiString text;
    EXPECT_EQ(relation_.ReadMemo(5, memo, text, false, -1), 0);
    EXPECT_EQ(text, "Erste Zeile\r\nZweite");
    // Counts the line break as two characters: 11 + 2 + 6 = 19. A read limit of -1 fetches the
    // whole text, while 5 cuts it to "Erste".
    EXPECT_EQ(relation_.GetMemoLength(5, memo), 19);
    relation_.ReadMemo(5, memo, text, false, 5);
    EXPECT_EQ(text, "Erste");
    EXPECT_EQ(relation_.GetBlobSize(6, blob), 3);
    // The first two bytes, 0x42 and 0x4D, are read with the low byte first, which gives 0x4D42.
    EXPECT_EQ(relation_.GetBlobSignature(6, blob), 0x4D42);
    AnsiString bytes;
    relation_.ReadBlob(6, blob, bytes);
    EXPECT_EQ(bytes, std::string("\x42\x4D\x01", 3));

    relation_.WriteBlobFromWideString(record.data(), 6, u"Ä€");
    WideString wide;
    // The reference is fetched again after the write, because writing a blob may put a new one
    // into the record and the earlier value in blob would then be out of date.
    relation_.ReadBlobAsWideString(6, relation_.GetReference(record.data(), 6), wide);
    EXPECT_EQ(wide, u"Ä€");
}

TEST_F(MemRelationTest, AccessorWalksEditsAndAppends) {
    Append("Schraube", 0.25, 100, PackDate(2024, 3, 1));
    Append("Mutter", 0.1, 250, PackDate(2024, 3, 2));
    Append("Nagel", 0.05, 1000, PackDate(2024, 3, 3));
    testsupport::FakeAccessor accessor(relation_, 1);

    std::vector<std::string> names;
    for (int16_t r = accessor.First(); r == 0; r = accessor.Next()) {
        AnsiString name;
        accessor.GetFieldAsString(1, name);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Schraube", "Mutter", "Nagel"}));
    // The failed Next at the end leaves the cursor on record 3, so Prior lands on 2 and not on 3.
    EXPECT_EQ(accessor.Prior(), 0);
    EXPECT_EQ(accessor.GetRecNo(), 2);

    AnsiString text;
    accessor.GetFieldAsString(2, text);
    EXPECT_EQ(text, "0,1");
    accessor.GetFieldAsString(4, text);
    EXPECT_EQ(text, "02.03.2024");

    ASSERT_EQ(accessor.ModifyRecord(), 0);
    EXPECT_EQ(relation_.LockedRecords(), std::set<int32_t>{2});
    // A second accessor on the same relation stands for another user: its attempt to edit record 2
    // is refused with -105 until the first one posts.
    testsupport::FakeAccessor other(relation_, 1);
    other.GotoRecord(2);
    EXPECT_EQ(other.ModifyRecord(), -105);
    EXPECT_EQ(accessor.SetFieldAsString(3, "7", 0), 0);
    EXPECT_EQ(accessor.SetFieldAsString(2, "2,5", 0), 0);
    EXPECT_EQ(accessor.SetMemoString(5, "geprüft"_ansi), 0);
    ASSERT_EQ(accessor.PostRecord(), 0);
    EXPECT_TRUE(relation_.LockedRecords().empty());

    // Goes to the record again to load the posted values, since this accessor read it before the
    // change.
    other.GotoRecord(2);
    other.GetFieldAsString(3, text);
    EXPECT_EQ(text, "7");
    other.GetFieldAsString(2, text);
    EXPECT_EQ(text, "2,5");
    other.GetMemoString(5, text, -1);
    EXPECT_EQ(text, "geprüft"_ansi);

    ASSERT_EQ(accessor.NewRecord(), 0);
    accessor.SetFieldAsString(1, "Dübel"_ansi, 0);
    accessor.SetFieldAsString(4, "24.12.2024", 0);
    ASSERT_EQ(accessor.PostRecord(), 0);
    EXPECT_EQ(accessor.GetRecNo(), 4);
    EXPECT_EQ(relation_.GetRecordCount(), 4);
    accessor.GetFieldAsString(4, text);
    EXPECT_EQ(text, "24.12.2024");

    accessor.GotoRecord(1);
    ASSERT_EQ(accessor.DeleteRecord(), 0);
    other.GotoRecord(4);  // was the last record, now moved to 1
    EXPECT_EQ(relation_.GetRecordCount(), 3);
    // After the delete the accessor still stands on record 1, which now holds the former record 4,
    // so its fields show the moved row.
    accessor.GetFieldAsString(1, text);
    EXPECT_EQ(text, "Dübel"_ansi);
}

TEST_F(MemRelationTest, TriggersStoreCalculatedValues) {
    testsupport::FakeDbContext context;
    testsupport::FakeAccessor accessor(relation_, 1, nullptr, &context);
    context.AddItem(1, &accessor);
    relation_.SetRelationNumber(1);
    auto calculation =
        std::make_unique<testsupport::FakeCalculation>(nullptr, u"Menge*2", false, &context);
    // The fake returns this preset value. The quantity in the record is 0, so evaluating the
    // expression would give 0, and an 84 can only come from here. It must be set before the move,
    // which leaves the pointer empty.
    calculation->Result.SetInteger(84);
    relation_.GetColumnDef(3)->Flags |= kColumnFlagExprKind1;
    relation_.GetColumnDef(3)->SetCalculation(std::move(calculation));
    // The fixture has already activated the relation, so the gathered kinds are out of date and
    // must be collected again after the flag and calculation were added.
    relation_.PrepareColumns();

    std::vector<uint8_t> record(relation_.GetRecordSize());
    EXPECT_EQ(relation_.RunTriggers(record.data(), kExprKindDefault), 0);  // kind not in mask
    // Starts at -1 so that the 0 checked next must have been read from the record, showing that
    // the skipped trigger wrote nothing.
    int32_t quantity = -1;
    relation_.GetLongInt(record.data(), 3, quantity);
    EXPECT_EQ(quantity, 0);
    // The column's kind is computed, so one matching bit in the mask is enough to run the
    // calculation and store its result in the buffer.
    EXPECT_EQ(relation_.RunTriggers(record.data(), kExprKindCalculated | kExprKindComputed), 0);
    relation_.GetLongInt(record.data(), 3, quantity);
    EXPECT_EQ(quantity, 84);
}

}  // namespace
}  // namespace zad
