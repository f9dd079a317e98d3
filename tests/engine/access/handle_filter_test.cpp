// Cursor calls: filters, searches, full-text filters and links.

#include "engine/sql/cursor.h"
#include "tests/engine/access/handle_fixture.h"

namespace handletest {
namespace {

// Provides the Artikel table and two ways of collecting filtered records: Filtered switches the
// filter on, MovedThrough steps along it while it is off. The constructor builds nothing, so each
// test first calls MakeArtikel or MakeTables.
class FilterTest : public HandleTest {
protected:
    // Artikel rows: 1 Hammer, -2 Nagel, 3 Zange, 4 hammerkopf.
    void MakeArtikel() {
        ASSERT_EQ(Sql(u"CREATE TABLE Artikel LEVEL 5 (Nummer INTEGER, Bezeichnung VARCHAR(30), "
                      u"Bestandfuehren BOOLEAN, AGR VARCHAR(10), AWNummer INTEGER)"),
                  0)
            << Message();
        ASSERT_GT(OpenTable(u"Artikel"), 0);
        // The second row has Nummer -2 but is record 2. The tests list record numbers, so
        // "Nummer<0" is expected to give 2.
        ASSERT_EQ(Sql(u"INSERT INTO Artikel VALUES (1, 'Hammer', True, 'Werkzeug', 5); "
                      u"INSERT INTO Artikel VALUES (-2, 'Nagel', False, 'Kleinteile', 6); "
                      u"INSERT INTO Artikel VALUES (3, 'Zange', True, 'Werkzeug', 5); "
                      u"INSERT INTO Artikel VALUES (4, 'hammerkopf', False, 'Ersatz', 7)"),
                  4)
            << Message();
        artikel = Cursor(u"Artikel");
    }
    // Leaves the filter switched off again, so that conditions can be tried one after another on
    // the same cursor.
    std::vector<int32_t> Filtered(int16_t cursor, std::u16string_view condition) {
        // A string view need not end in a zero, which the call's pointer argument relies on.
        const std::u16string text(condition);
        EXPECT_EQ(ZadSetFilter(cursor, text.c_str(), 1), 0) << Message();
        EXPECT_EQ(ZadSetFilterActive(cursor, 1), 0);
        std::vector<int32_t> shown = Shown(cursor);
        EXPECT_EQ(ZadSetFilterActive(cursor, 0), 0);
        return shown;
    }
    // The records ZadMoveFiltered reaches, from the first on.
    std::vector<int32_t> MovedThrough(int16_t cursor) {
        std::vector<int32_t> reached;
        // The last argument 1 starts at the filter's first record, 0 goes on from the current one.
        // The limit of 100 ends the loop should the cursor stop advancing.
        for (int32_t r = ZadMoveFiltered(cursor, 1, 1); r == 1 && reached.size() < 100;
             r = ZadMoveFiltered(cursor, 1, 0)) {
            reached.push_back(ZadGetPosition(cursor));
        }
        return reached;
    }

    int16_t artikel = 0;
};

TEST_F(FilterTest, TheComponentsConditionForms) {
    MakeArtikel();
    const struct {
        const char16_t* Condition;
        std::vector<int32_t> Records;
    } cases[] = {
        {u"Nummer > 1 and Nummer < 4", {3}},
        {u"Nummer = 1 or Nummer = 4", {1, 4}},
        {u"UPPER(Bezeichnung) like '%HAMMER%'", {1, 4}},
        {u"Nummer in (1, 3)", {1, 3}},
        {u"Bestandfuehren=True", {1, 3}},
        {u"Nummer<0", {2}},
        {u"AWNummer=5", {1, 3}},
        {u"AGR = 'Werkzeug'", {1, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Filtered(artikel, c.Condition), c.Records) << rtl::WideToAnsi(c.Condition);
    }
    // Without the filter switched on, every record shows.
    EXPECT_EQ(Shown(artikel), (std::vector<int32_t>{1, 2, 3, 4}));
    // Filtered has already switched the filter off, and switching it off twice is refused.
    EXPECT_EQ(ZadSetFilterActive(artikel, 0), kZadInvalidAccess);
    // An unknown column, a condition that breaks off, and a text in double quotes, which ZadSearch
    // accepts but a filter does not.
    for (const char16_t* bad : {u"Fehlt = 1", u"Nummer >", u"AGR = \"Werkzeug\""}) {
        EXPECT_EQ(ZadSetFilter(artikel, bad, 1), kZadBadCondition) << rtl::WideToAnsi(bad);
    }
}

TEST_F(FilterTest, MovingThroughTheFilterWithoutSwitchingItOn) {
    MakeArtikel();
    ASSERT_EQ(ZadSetFilter(artikel, u"Bestandfuehren=True", 1), 0);
    EXPECT_EQ(MovedThrough(artikel), (std::vector<int32_t>{1, 3}));
    // Record 3 is the last match, so there is no next one and the cursor stays.
    EXPECT_EQ(ZadMoveFiltered(artikel, 1, 0), kZadNoSuchRecord);
    EXPECT_EQ(ZadGetPosition(artikel), 3);
    // Going backwards, a fresh start means the last match, which is record 3 again; only the next
    // call steps to 1.
    EXPECT_EQ(ZadMoveFiltered(artikel, -1, 1), 1);
    EXPECT_EQ(ZadGetPosition(artikel), 3);
    EXPECT_EQ(ZadMoveFiltered(artikel, -1, 0), 1);
    EXPECT_EQ(ZadGetPosition(artikel), 1);
    // The other records stay reachable the plain way.
    EXPECT_EQ(Shown(artikel), (std::vector<int32_t>{1, 2, 3, 4}));
    // A filter without records.
    ASSERT_EQ(ZadSetFilter(artikel, u"Nummer > 100", 1), 0);
    ASSERT_EQ(ZadFirst(artikel), 1);
    EXPECT_EQ(ZadMoveFiltered(artikel, 1, 1), kZadNoSuchRecord);
    EXPECT_EQ(ZadGetPosition(artikel), 1);
}

TEST_F(FilterTest, SearchesFindAndCount) {
    MakeArtikel();
    // The components' locate: "$" names, flags 5 go to the first match.
    EXPECT_EQ(ZadSearch(artikel, u"$Nummer=3", 5, nullptr), 1);
    EXPECT_EQ(ZadGetPosition(artikel), 3);
    // Starting from record 3, the search goes back to record 1, the first of two matches. The
    // result 1 says that one was found and is not a count.
    EXPECT_EQ(ZadSearch(artikel, u"$AGR=\"Werkzeug\"", 4, nullptr), 1);
    EXPECT_EQ(ZadGetPosition(artikel), 1);
    // Nothing found: the cursor stays.
    EXPECT_EQ(ZadSearch(artikel, u"$Nummer=99", 5, nullptr), 0);
    EXPECT_EQ(ZadGetPosition(artikel), 1);
    // Marking counts every match.
    EXPECT_EQ(ZadSearch(artikel, u"$Nummer > 0", 1, nullptr), 3);
}

TEST_F(FilterTest, WordAndKeywordFilters) {
    MakeTables();
    const int16_t kunde = Cursor(u"Kunde");
    // The table's first full-text index for an empty name.
    ASSERT_EQ(ZadSetWordFilter(kunde, "", u"Nagel", 1), 0) << Message();
    ASSERT_EQ(ZadSetFilterActive(kunde, 1), 0);
    // Meier's memo is "Hammer und Nagel": a single word of the text is enough to match.
    EXPECT_EQ(Shown(kunde), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(ZadSetFilterActive(kunde, 0), 0);
    ASSERT_EQ(ZadSetWordFilter(kunde, "KText", u"Zange", 1), 0) << Message();
    ASSERT_EQ(ZadSetFilterActive(kunde, 1), 0);
    EXPECT_EQ(Shown(kunde), (std::vector<int32_t>{2}));
    ASSERT_EQ(ZadSetFilterActive(kunde, 0), 0);
    EXPECT_LT(ZadSetWordFilter(kunde, "Fehlt", u"Zange", 1), 0);

    uint8_t record[kKeywordFilterSize] = {};
    const std::u16string unknown = u"Fehlt";
    // The buffer begins with a wide name, low byte first. The letters are ASCII, so their high
    // bytes stay 0, and the zeroed rest ends the name.
    for (size_t i = 0; i < unknown.size(); ++i) record[2 * i] = static_cast<uint8_t>(unknown[i]);
    EXPECT_EQ(ZadSetKeywordFilter(kunde, record, 0, nullptr), kZadBadRelationHandle);
    EXPECT_EQ(ZadSetKeywordFilter(kunde, nullptr, 0, nullptr), kZadInvalidRecord);
}

TEST_F(FilterTest, LinkCursorsOfARelationColumn) {
    MakeTables();
    const int16_t kunde = Cursor(u"Kunde");
    ASSERT_EQ(ZadFirst(kunde), 1);  // Meier, in Gruppen A and C
    // Without a record buffer the links are those of kunde's current record.
    const int16_t links = ZadOpenLinkCursor(kunde, nullptr, 0, "Gruppen");
    ASSERT_GT(links, 0) << Message();
    EXPECT_EQ(ZadGetRecordCount(links), 2);
    // A new record of the link cursor belongs to its owner.
    ASSERT_EQ(ZadInsert(links), 0) << Message();
    // Column 1 of a link record is the owner's id, filled in by the insert; column 2, set next, is
    // the id it links to.
    EXPECT_EQ(Integer(links, 1), 1);
    ASSERT_EQ(SetInteger(links, 2, 2), 0);
    ASSERT_EQ(ZadPostInsert(links), 0) << Message();
    ASSERT_EQ(ZadRefresh(links, 1), 0) << Message();
    EXPECT_EQ(ZadGetRecordCount(links), 3);

    const auto linked = [&] {
        std::vector<int32_t> ids;
        // ZadFirst reports success as 1 and ZadMoveBy as 0, so the step is translated to keep one
        // loop condition. The ids are sorted afterwards because only the set of links matters
        // here.
        for (int32_t r = ZadFirst(links); r == 1; r = ZadMoveBy(links, 1) == 0 ? 1 : 0) {
            ids.push_back(Integer(links, 2));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(linked(), (std::vector<int32_t>{1, 2, 3}));
    // Replacing a link by itself succeeds and changes nothing.
    EXPECT_EQ(ZadSetRelationLink(links, 1, 3, 3), 0);
    EXPECT_EQ(linked(), (std::vector<int32_t>{1, 2, 3}));
    // Replace, delete, append, and a link that is not there.
    ASSERT_EQ(ZadSetRelationLink(links, 1, 3, 4), 0) << Message();
    EXPECT_EQ(linked(), (std::vector<int32_t>{1, 2, 4}));
    ASSERT_EQ(ZadSetRelationLink(links, 1, 2, 0), 0) << Message();
    EXPECT_EQ(linked(), (std::vector<int32_t>{1, 4}));
    ASSERT_EQ(ZadSetRelationLink(links, 1, 0, 5), 0) << Message();
    EXPECT_EQ(linked(), (std::vector<int32_t>{1, 4, 5}));
    EXPECT_EQ(ZadSetRelationLink(links, 1, 9, 6), kZadNoSuchRecord);
    // Koch's links stayed as they were.
    ASSERT_EQ(ZadLast(kunde), 1);
    const int16_t koch = ZadOpenLinkCursor(kunde, nullptr, 0, "Gruppen");
    EXPECT_EQ(ZadGetRecordCount(koch), 1);

    // A record buffer of the caller, and the refusals.
    std::vector<uint8_t> record(static_cast<size_t>(ZadGetRecordSize(kunde)));
    ASSERT_EQ(ZadGetRecord(kunde, record.data(), static_cast<int32_t>(record.size())), 0);
    EXPECT_EQ(
        ZadOpenLinkCursor(kunde, record.data(), static_cast<int32_t>(record.size()) - 1, "Gruppen"),
        kZadInvalidRecord);
    // Here the owner comes from the buffer, which holds Koch's record, so his single link is
    // found.
    const int16_t fromBuffer =
        ZadOpenLinkCursor(kunde, record.data(), static_cast<int32_t>(record.size()), "Gruppen");
    EXPECT_EQ(ZadGetRecordCount(fromBuffer), 1);
    EXPECT_EQ(ZadOpenLinkCursor(kunde, nullptr, 0, "Name"), kZadUnknownColumn);
    // Records of a link cursor have no record id of their own, so they cannot own links.
    EXPECT_EQ(ZadOpenLinkCursor(links, nullptr, 0, "Gruppen"), kZadNoRecordId);
}

TEST_F(FilterTest, DetailCursorsFollowTheirMaster) {
    MakeTables();
    const int16_t kunde = Cursor(u"Kunde");
    const int16_t auftrag = Cursor(u"Auftrag");
    // The third argument is the master's record id: 1 shows Meier's two orders, 3 shows Koch's
    // one, and 0 matches no order at all.
    ASSERT_EQ(ZadLinkToMaster(auftrag, kunde, 1, "", ""), 0) << Message();
    EXPECT_EQ(Shown(auftrag), (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(ZadLinkToMaster(auftrag, kunde, 3, "", ""), 0);
    EXPECT_EQ(Shown(auftrag), (std::vector<int32_t>{3}));
    ASSERT_EQ(ZadLinkToMaster(auftrag, kunde, 0, "", ""), 0);
    EXPECT_TRUE(Shown(auftrag).empty());
    EXPECT_EQ(ZadLinkToMaster(auftrag, 0, 1, "", ""), kZadBadJoin);
    // A detail of the master's current record.
    ASSERT_EQ(ZadGotoPosition(kunde, 3), 3);
    // The new record takes its owner from kunde's current record, 3, although the link was last
    // set to 0.
    ASSERT_EQ(ZadInsertDetail(auftrag, kunde), 0) << Message();
    EXPECT_EQ(Integer(auftrag, 2), 3);
    EXPECT_EQ(ZadCancelInsert(auftrag), 0);
}

}  // namespace
}  // namespace handletest
