// A cursor's full-text search over an engine table's full-text index, and
// the search again when the cursor refreshes.

#include <gtest/gtest.h>

#include "engine/language/fulltext_result.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/sql/db_context.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/mem_relation.h"
#include "tests/support/table_rows.h"

namespace tabletest {
namespace {

using testsupport::MemRelation;
using zad::TZadCursor;
using zad::TZadCursorTable;

constexpr uint16_t kNotizen = 1;
constexpr uint16_t kDictionarySlot = 5;

// Notizen (Nr, Titel) with a full-text index "Suche" on Titel:
//   1 "Haus Garten", 2 "Hof Tor", 3 "Haus", 4 "Zaun Weg", 5 "Dach Haus".
class CursorFulltextTest : public TableFixture {
protected:
    CursorFulltextTest() {
        dictionary.AddColumn("Wort", zad::kColumnString, 0, 30);
        dictionary.AddColumn("Id", zad::kColumnRecordId);
        dictionary.Activate(0);
        session.Attach(kDictionarySlot, &dictionary);
        zad::TZadKeyFieldList list{};
        zad::TzfMemory::WriteWord(list.data(), 0, 1);
        zad::TzfMemory::WriteWord(list.data(), 2,
                                  static_cast<uint16_t>(dictionary.GetColumnSize(1)));
        list[4] = static_cast<uint8_t>(zad::kColumnString);
        EXPECT_GE(dictionary.CreateIndex("Wort", list, {}, 0, false), 0);
        EXPECT_EQ(Create("Notizen.dat", 5,
                         {{"Nr", zad::kColumnLongInt}, {"Titel", zad::kColumnString, 60}}),
                  0);
        {
            testsupport::TableRowWriter rows(fs, "Notizen.dat");
            int n = 0;
            for (const char* title : {"Haus Garten", "Hof Tor", "Haus", "Zaun Weg", "Dach Haus"}) {
                rows.SetLongInt(1, ++n);
                rows.SetString(2, title);
                rows.AddRow();
            }
        }
        notizen = Open(kNotizen, "Notizen.dat");
        EXPECT_NE(notizen, nullptr);
        EXPECT_EQ(notizen->CreateFulltextIndex("Suche", u"Titel", {}, "Woerter"), 0);
        deflt = std::make_unique<zad::TZadAccessor>(session, zad::kDefaultAccessorName, kNotizen);
        session.Attach(kNotizen, notizen, deflt.get());
        context.AddAccessor(*deflt);
        session.SetDbContext(&context);
    }
    ~CursorFulltextTest() override {
        TZadCursorTable::Shutdown();
        deflt.reset();
        CloseTables();
        session.Detach(kDictionarySlot);
    }

    TZadCursor& NewCursor() {
        const int16_t n = TZadCursorTable::Create("Cursor", kNotizen, session);
        EXPECT_GT(n, 0);
        return *TZadCursorTable::Get(n);
    }
    static std::vector<int32_t> Items(zad::TZadBookmarkList& list) {
        std::vector<int32_t> items;
        for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.GetItem(i));
        return items;
    }
    static std::vector<int32_t> Shown(TZadCursor& cursor) {
        std::vector<int32_t> shown;
        for (int16_t r = cursor.CursorFirst(); r == 1 && shown.size() < 100;
             r = cursor.CursorMoveBy(1) == 0 ? 1 : 0) {
            shown.push_back(cursor.GetRecNo());
        }
        return shown;
    }
    // Writes the title of record n straight into the table.
    void Retitle(int32_t n, const char* title) {
        std::vector<uint8_t> old(static_cast<size_t>(notizen->GetRecordSize()));
        ASSERT_EQ(notizen->ReadRecord(n, old.data()), 0);
        std::vector<uint8_t> changed = old;
        notizen->SetStringField(changed.data(), 2, title, false);
        ASSERT_GE(notizen->UpdateRecord(changed.data(), old.data(), n, nullptr), 0);
    }

    MemRelation dictionary{&services, 5, "Woerter.dat"};
    TZadTable* notizen = nullptr;
    zad::TZadDbContext context{&session, uint8_t{0}};
    std::unique_ptr<zad::TZadAccessor> deflt;
};

TEST_F(CursorFulltextTest, HitsAreMarkedIntoTheFilterListOrTheShownSetByTheMode) {
    TZadCursor& cursor = NewCursor();
    ASSERT_GE(cursor.FulltextSearch("Suche", u"Haus", zad::kMarkReplace), 0);
    EXPECT_EQ(Items(cursor.FilterList()), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(cursor.FullTextQuery, u"Haus");
    EXPECT_EQ(cursor.FullTextIndex, "Suche");
    // A toggled hit is appended; a removed one leaves no hole behind.
    ASSERT_GE(cursor.FulltextSearch("Suche", u"Hof", zad::kMarkToggle), 0);
    EXPECT_EQ(Items(cursor.FilterList()), (std::vector<int32_t>{1, 3, 5, 2}));
    ASSERT_GE(cursor.FulltextSearch("Suche", u"Garten", zad::kMarkRemoveHits), 0);
    EXPECT_EQ(Items(cursor.FilterList()), (std::vector<int32_t>{3, 5, 2}));
    // While the filter is active the hits go into the shown set.
    ASSERT_EQ(cursor.SetFilterActive(true), 0);
    EXPECT_EQ(Shown(cursor), (std::vector<int32_t>{3, 5, 2}));
    ASSERT_GE(cursor.FulltextSearch("", u"Haus", zad::kMarkKeepOnlyHits), 0);
    EXPECT_EQ(Shown(cursor), (std::vector<int32_t>{3, 5}));
    // An unknown index marks nothing and keeps the last query.
    EXPECT_EQ(cursor.FulltextSearch("Fehlt", u"Tor", zad::kMarkReplace), -6);
    EXPECT_EQ(LastArgument(), "Fehlt");
    EXPECT_EQ(Shown(cursor), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(cursor.FullTextQuery, u"Haus");
}

TEST_F(CursorFulltextTest, ARefreshSearchesAgainAndKeepsOnlyTheHitsOfTheFilter) {
    TZadCursor& cursor = NewCursor();
    ASSERT_EQ(cursor.SetFilter(u"Nr >= 3", 1), 0);
    EXPECT_EQ(Items(cursor.FilterList()), (std::vector<int32_t>{3, 4, 5}));
    ASSERT_GE(cursor.FulltextSearch("Suche", u"Haus", zad::kMarkKeepOnlyHits), 0);
    EXPECT_EQ(Items(cursor.FilterList()), (std::vector<int32_t>{3, 5}));
    // Record 3 loses the word, record 4 gains it: the filter's matches are
    // marked again and only the hits of the new search stay.
    Retitle(3, "Scheune");
    Retitle(4, "Haus am Weg");
    ASSERT_EQ(cursor.Refresh(), 0);
    EXPECT_EQ(Items(cursor.FilterList()), (std::vector<int32_t>{4, 5}));
}

}  // namespace
}  // namespace tabletest
