/*
 * Runs cursors over a small generated table and compares what they show with the rows the test
 * itself appended. A cursor comes from the cursor table by number, is moved and filtered through
 * its own methods, and is edited through its accessor. Setting a filter fills the filter list; the
 * shown set changes when the filter is switched on or the list is taken over as marks. The copy
 * tests add a second, empty table as the target of a batch copy. The fixture frees the cursors
 * before the session they use goes away.
 */
#include "engine/sql/cursor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/engine/sql/accessor_fixture.h"
#include "tests/support/fuzz_run.h"

namespace accessortest {
namespace {

using zad::TZadCursor;
using zad::TZadCursorTable;

// Record numbers count from 1 in the order of appending, so record n is Rows()[n - 1]; the
// expected sets are worked out from that.
class CursorTest : public AccessorTest {
protected:
    CursorTest() {
        Open();
        // Preis: 10, 17, 24, 31, 38, 45, 52 % 50 ... (Generated)
        AddRows(Generated(12));
    }
    ~CursorTest() override { TZadCursorTable::Shutdown(); }

    // Each call takes a new slot, and the cursor lives until Shutdown in the destructor, so a test
    // need not free it.
    TZadCursor& NewCursor() {
        const int16_t n = TZadCursorTable::Create("Cursor", kWaren, session);
        EXPECT_GT(n, 0);
        return *TZadCursorTable::Get(n);
    }
    // The record numbers the cursor shows, in its order.
    static std::vector<int32_t> Shown(TZadCursor& cursor) {
        std::vector<int32_t> shown;
        for (int16_t r = cursor.CursorFirst(); r == 1 && shown.size() < 1000;
             r = cursor.CursorMoveBy(1) == 0 ? 1 : 0) {
            shown.push_back(cursor.GetRecNo());
        }
        return shown;
    }
    static TZadVariant Price(double value) {
        TZadVariant v;
        v.SetFloat(value);
        return v;
    }
    // Works out the expected matches in plain C++, without the filter under test. The i + 1 turns
    // an index into a record number: the row at index 4 is record 5.
    std::vector<int32_t> Matching(double below) {
        std::vector<int32_t> rows;
        for (size_t i = 0; i < Rows().size(); ++i) {
            if (Rows()[i].Preis < below) rows.push_back(static_cast<int32_t>(i + 1));
        }
        return rows;
    }
};

// Handles run from 1 to 255, so 0 and 256 are just outside. The cursors may share one name, since
// the number tells them apart.
TEST_F(CursorTest, TheTableHoldsCursorsOneToTwoHundredFiftyFive) {
    std::vector<int16_t> numbers;
    for (int i = 0; i < TZadCursorTable::kSlots; ++i) {
        numbers.push_back(TZadCursorTable::Create("C", kWaren, session));
    }
    EXPECT_EQ(numbers.front(), 1);
    EXPECT_EQ(numbers.back(), 255);
    EXPECT_EQ(TZadCursorTable::Create("C", kWaren, session), TZadCursorTable::kNoFreeSlot);
    EXPECT_FALSE(zad::IsValidCursorHandle(0));
    EXPECT_FALSE(zad::IsValidCursorHandle(256));
    EXPECT_TRUE(zad::IsInvalidCursorHandle(-1));
    EXPECT_TRUE(zad::IsValidCursorHandle(255));
    // A freed slot is taken again first.
    EXPECT_TRUE(TZadCursorTable::Free(17));
    EXPECT_FALSE(zad::IsValidCursorHandle(17));
    // The table was full before 17 was freed, so this is the one number Create can give.
    EXPECT_EQ(TZadCursorTable::Create("C", kWaren, session), 17);
    TZadCursorTable::Shutdown();
    EXPECT_FALSE(zad::IsValidCursorHandle(1));
}

// The index order is set first, so that switching the filter off has an order to restore besides
// the set.
TEST_F(CursorTest, AFilterSwitchedOnAndOffRestoresSetAndOrder) {
    TZadCursor& cursor = NewCursor();
    ASSERT_EQ(cursor.SetIndexName(u"NameOrt"), 0);
    const std::vector<int32_t> before = Shown(cursor);
    ASSERT_EQ(before.size(), 12u);
    ASSERT_EQ(cursor.SetFilter(u"Preis < 30", 1), 0);
    // SetFilter has filled the list, but the shown set stays as it was until SetFilterActive.
    EXPECT_EQ(cursor.FilterList().Count(), static_cast<int32_t>(Matching(30).size()));
    EXPECT_EQ(cursor.SetFilterActive(true), 0);
    std::vector<int32_t> filtered = Shown(cursor);
    EXPECT_EQ(filtered.size(), Matching(30).size());
    // Shown in the index's order: a subsequence of the unfiltered order.
    std::vector<int32_t> sub;
    for (int32_t r : before) {
        if (std::find(filtered.begin(), filtered.end(), r) != filtered.end()) sub.push_back(r);
    }
    EXPECT_EQ(filtered, sub);
    // A second switch-on changes nothing; one switch-off restores.
    EXPECT_EQ(cursor.SetFilterActive(true), 0);
    EXPECT_EQ(Shown(cursor), filtered);
    EXPECT_EQ(cursor.SetFilterActive(false), 0);
    EXPECT_EQ(Shown(cursor), before);
    // Switching on twice needed one switch-off, so the calls are not counted; a switch-off with no
    // active filter is an error.
    EXPECT_EQ(cursor.SetFilterActive(false), TZadCursor::kUnknownAccess);
}

TEST_F(CursorTest, AnEditThatLeavesTheFilterMovesToTheNextShownRecord) {
    TZadCursor& cursor = NewCursor();
    ASSERT_EQ(cursor.SetFilter(u"Preis < 30", 1), 0);
    ASSERT_EQ(cursor.SetFilterActive(true), 0);
    const std::vector<int32_t> shown = Shown(cursor);
    // Two records leave below. With just two shown, the one before the last would be the first,
    // which has left by then, so the test needs three.
    ASSERT_GE(shown.size(), 3u);
    // The first shown record leaves: the cursor stands on the second.
    ASSERT_EQ(cursor.GotoRecNo(shown[0]), shown[0]);
    ASSERT_EQ(cursor.Edit(), 0);
    ASSERT_EQ(cursor.Accessor().SetFieldValue(kPreis, Price(99.0)), 0);
    // The new price of 99 fails Preis < 30, so posting takes the record out of the shown set and
    // has to find the cursor a new place.
    ASSERT_EQ(cursor.PostEdit(), 0);
    EXPECT_EQ(cursor.GetRecNo(), shown[1]);
    // The last one leaves: the cursor goes back to the one before it.
    ASSERT_EQ(cursor.GotoRecNo(shown.back()), shown.back());
    ASSERT_EQ(cursor.Edit(), 0);
    ASSERT_EQ(cursor.Accessor().SetFieldValue(kPreis, Price(99.0)), 0);
    ASSERT_EQ(cursor.PostEdit(), 0);
    EXPECT_EQ(cursor.GetRecNo(), shown[shown.size() - 2]);
    EXPECT_EQ(Shown(cursor).size(), shown.size() - 2);
}

// Markierung is refused while there are no marks to show, and accepted with true once a filter has
// filled the list. Nummer stands for the physical order. An unknown name gives kUnknownAccess here
// but kUnknownIndex from SetIndexName.
TEST_F(CursorTest, AccessNames) {
    TZadCursor& cursor = NewCursor();
    EXPECT_EQ(cursor.SetAccessByName(u"Markierung", false), TZadCursor::kUnknownAccess);
    EXPECT_EQ(cursor.SetAccessByName(u"Gibtsnicht", false), TZadCursor::kUnknownAccess);
    EXPECT_EQ(cursor.SetAccessByName(u"NameOrt", false), 0);
    EXPECT_EQ(cursor.Accessor().GetIndexNumber(), nameIndex);
    EXPECT_EQ(cursor.SetAccessByName(u"Nummer", false), 0);
    EXPECT_EQ(cursor.Accessor().GetAccessKind(), zad::IZadAccessor::kPhysicalOrder);
    // The filter list becomes the shown marks.
    ASSERT_EQ(cursor.SetFilter(u"Preis < 30", 1), 0);
    EXPECT_EQ(cursor.SetAccessByName(u"Markierung", true), 0);
    EXPECT_EQ(Shown(cursor), Matching(30));
    EXPECT_EQ(cursor.SetIndexName(u"Gibtsnicht"), TZadCursor::kUnknownIndex);
}

TEST_F(CursorTest, FilterTextsThatFailGiveTheirErrors) {
    TZadCursor& cursor = NewCursor();
    EXPECT_EQ(cursor.SetFilter(u"Preis <", 1), TZadCursor::kNoCondition);
    // Clears the first filter's error, so that the code, source and position checked below come
    // from the SQL filter.
    services.ClearError();
    const int16_t result = cursor.SetFilterSql(u"Preis < < 30", 1);
    EXPECT_LT(result, 0);
    EXPECT_EQ(services.LastErrorCode, result);
    EXPECT_EQ(services.ErrorState, zad::kErrorWithSource);
    EXPECT_EQ(services.ErrorSource, u"Preis < < 30");
    EXPECT_GT(services.ErrorPosition, 0);
    // A good SQL filter is the same as its core-language text.
    ASSERT_EQ(cursor.SetFilterSql(u"Preis < 30", 1), 0);
    EXPECT_EQ(cursor.FilterList().Count(), static_cast<int32_t>(Matching(30).size()));
}

class CursorCopyTest : public CursorTest {
protected:
    // The columns have to be defined before the relation is activated, and it has to be attached
    // to its slot before the accessor is made on that slot.
    CursorCopyTest() {
        DefineColumns(kopie);
        kopie.Activate(0);
        session.Attach(kKopie, &kopie);
        target = std::make_unique<zad::TZadAccessor>(session, "Kopie", kKopie);
    }
    // The accessor goes before its relation is detached. This runs ahead of the base destructor,
    // while session is still there.
    ~CursorCopyTest() override {
        target.reset();
        session.Detach(kKopie);
    }

    static constexpr uint16_t kKopie = 2;
    testsupport::MemRelation kopie{&services, 5, "Kopie.dat"};
    std::unique_ptr<zad::TZadAccessor> target;
};

TEST_F(CursorCopyTest, EveryValueArrivesBitForBit) {
    TZadCursor& cursor = NewCursor();
    // A price the column's two decimals would round, and the blob columns.
    ASSERT_EQ(cursor.GotoRecNo(2), 2);
    ASSERT_EQ(cursor.Edit(), 0);
    ASSERT_EQ(cursor.Accessor().SetFieldValue(kPreis, Price(12.3456789)), 0);
    ASSERT_EQ(cursor.Accessor().SetMemoString(kNotiz, "Zeile 1\r\nZeile 2"), 0);
    // The length is given because the second byte is zero, which would end a plain C string after
    // one byte.
    ASSERT_EQ(cursor.Accessor().SetBlobString(kBild, std::string("\x01\x00\xFF\x7F", 4)), 0);
    ASSERT_EQ(cursor.Accessor().SetWideMemoString(kText, u"\u20AC und \u00E4"), 0);
    ASSERT_EQ(cursor.PostEdit(), 0);
    std::vector<std::pair<int32_t, int32_t>> progress;
    const int32_t copied = cursor.BatchCopy(
        *target, [&](int32_t done, int32_t total) { progress.emplace_back(done, total); }, 1,
        {kName, kOrt, kPreis, kNotiz, kBild, kText, kNr});
    ASSERT_EQ(copied, 12);
    // The first report counts rows, 0 of 12, while the last is 100 of 100 whatever the number of
    // rows.
    EXPECT_EQ(progress.front(), std::make_pair(0, 12));
    EXPECT_EQ(progress.back(), std::make_pair(100, 100));
    ASSERT_EQ(kopie.GetRecordCount(), 12);
    for (int32_t recNo = 1; recNo <= 12; ++recNo) {
        SCOPED_TRACE(recNo);
        ASSERT_EQ(cursor.GotoRecNo(recNo), recNo);
        ASSERT_EQ(target->GotoRecord(recNo), 0);
        for (int32_t column : {kName, kOrt, kPreis}) {
            TZadVariant a;
            TZadVariant b;
            cursor.Accessor().GetFieldValue(column, a);
            target->GetFieldValue(column, b);
            EXPECT_EQ(a.Kind, b.Kind);
            EXPECT_EQ(a.Str, b.Str);
            // Compares the raw bytes of the value, so a price rounded on its way to 12.35 would
            // show up.
            EXPECT_EQ(std::memcmp(&a.Value, &b.Value, sizeof a.Value), 0) << column;
        }
        AnsiString memoA, memoB, blobA, blobB;
        WideString wideA, wideB;
        cursor.Accessor().GetMemoString(kNotiz, memoA, -1);
        target->GetMemoString(kNotiz, memoB, -1);
        cursor.Accessor().GetBlobString(kBild, blobA, -1);
        target->GetBlobString(kBild, blobB, -1);
        cursor.Accessor().GetWideMemoString(kText, wideA);
        target->GetWideMemoString(kText, wideB);
        EXPECT_EQ(memoA, memoB);
        EXPECT_EQ(blobA, blobB);
        EXPECT_EQ(wideA, wideB);
    }
}

// The halt is requested from within the third progress call. The two rows copied by then stay in
// the target, and both tables must come out of the broken-off copy without a lock.
TEST_F(CursorCopyTest, ACancelledCopyStopsWith114) {
    TZadCursor& cursor = NewCursor();
    int calls = 0;
    const int32_t result = cursor.BatchCopy(*target,
                                            [&](int32_t, int32_t) {
                                                if (++calls == 3) session.SetHaltRequested(true);
                                            },
                                            1, {kName});
    EXPECT_EQ(result, -114);
    EXPECT_EQ(services.LastErrorCode, -114);
    EXPECT_EQ(kopie.GetRecordCount(), 2);
    EXPECT_EQ(kopie.GetWriteLockCount(), 0);
    EXPECT_EQ(waren.GetReadLockCount(), 0);
}

TEST_F(CursorCopyTest, FindLinkedRecordNeedsALinkColumn) {
    TZadCursor& cursor = NewCursor();
    // Starts as true to show that the failing call sets it to false.
    bool found = true;
    EXPECT_EQ(cursor.FindLinkedRecord(kName, u"1", found), TZadCursor::kBadArgument);
    EXPECT_EQ(services.LastErrorCode, -49);
    EXPECT_FALSE(found);
}

// Random filter texts through both filters: errors, never a crash.
TEST_F(CursorTest, FuzzedFilterTexts) {
    // Both filters run on the same cursor throughout, so each text also meets the state the one
    // before it left behind. The parts mix words of both filter languages with lone quotes and a
    // number too large for a double.
    TZadCursor& cursor = NewCursor();
    static const char16_t* const kParts[] = {
        u"Preis", u"Name", u"Ort",  u"Nr",  u"<",      u">",       u"=",   u"<>",   u"(",
        u")",     u"AND",  u"OR",   u"NOT", u"'Kiel'", u"30",      u"-",   u"+",    u"*",
        u"/",     u"LIKE", u"'M%'", u"IS",  u"NULL",   u"BETWEEN", u"und", u"oder", u"von",
        u"bis",   u"\"",   u"'",    u",",   u"1e999",  u"0"};
    // Without other settings there are 300 rounds from the seed 4711; the same seed gives the same
    // sequence of random numbers, so a failing run can be repeated.
    const auto [iterations, seed] = testsupport::FuzzRunFromEnvironment(300, 4711);
    std::mt19937 random(seed);
    for (int i = 0; i < iterations; ++i) {
        std::u16string text;
        const int parts = 1 + static_cast<int>(random() % 7);
        for (int p = 0; p < parts; ++p) {
            text += kParts[random() % (sizeof(kParts) / sizeof(kParts[0]))];
            text += u' ';
        }
        // The low part is 1 to 3 and bits 4 and 5 hold 0 to 3: a 2 with a 3 gives 0x32.
        const uint16_t flags =
            static_cast<uint16_t>(1 + random() % 3) | static_cast<uint16_t>((random() % 4) << 4);
        // Whether a text is accepted is left open: 0 is success and a negative number an error, so
        // a positive result is what fails.
        const int16_t sql = cursor.SetFilterSql(text, flags);
        const int16_t core = cursor.SetFilter(text, flags);
        EXPECT_LE(sql, 0);
        EXPECT_LE(core, 0);
    }
}

}  // namespace
}  // namespace accessortest
