// Cursor calls: navigation, positions, records, blobs, editing and notices.

#include <cstring>

#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/access/handle_fixture.h"

namespace handletest {
namespace {

// Kunde's columns.
constexpr int16_t kName = 1;
// Column numbers run from 1 to 8; the tests below expect 0 and 99 to be refused as unknown.
constexpr int16_t kNr = 2;
constexpr int16_t kGruppen = 3;
constexpr int16_t kNotiz = 4;
constexpr int16_t kBild = 5;
constexpr int16_t kText = 6;
constexpr int16_t kStatus = 7;
constexpr int16_t kUmsatz = 8;

// Reaches past the handle calls to the relation behind a cursor, so that tests can change fields
// of a record buffer in the engine's own layout. The cursor must be open, because the looked-up
// pointer is used unchecked.
TZadRelation& RelationOf(int16_t cursor) {
    return *TZadCursorTable::Get(cursor)->Accessor().GetRelation();
}

std::vector<uint8_t> RecordOf(int16_t cursor) {
    // ZadPutRecord and ZadFindKey refuse a buffer even one byte shorter than this size, so the
    // result can be handed back to them as it is.
    std::vector<uint8_t> record(static_cast<size_t>(ZadGetRecordSize(cursor)));
    EXPECT_EQ(ZadGetRecord(cursor, record.data(), static_cast<int32_t>(record.size())), 0);
    return record;
}

// The contents of a memo, blob or wide-memo column through a read transfer.
std::string Contents(int16_t cursor, int16_t column, uint16_t* header = nullptr) {
    uint16_t word = 0;
    // Asking for the size also starts the transfer that ZadReadBlob then reads from, so the two
    // calls belong together in this order.
    const int32_t size = ZadGetBlobSize(cursor, column, -1, &word);
    if (header != nullptr) *header = word;
    // An empty column answers 0 and starts no transfer; a read here would fail with
    // kZadNoTransfer.
    if (size <= 0) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    EXPECT_EQ(ZadReadBlob(cursor, bytes.data(), size), 0);
    return bytes;
}

// The tables are built and kunde is opened before each test body. The tests count on record 1
// being Meier, 2 Schulz and 3 Koch, which makes the order by name 3, 1, 2.
class CursorTest : public HandleTest {
protected:
    CursorTest() {
        MakeTables();
        kunde = Cursor(u"Kunde");
    }
    int16_t kunde = 0;
};

TEST_F(CursorTest, NavigationAndPositions) {
    EXPECT_EQ(ZadGetRecordCount(kunde), 3);
    EXPECT_EQ(ZadFirst(kunde), 1);
    EXPECT_EQ(ZadGetPosition(kunde), 1);
    // Success is 0 here but 1 for ZadFirst and ZadLast, so a loop over records has to check the
    // two differently. A move by 0 also succeeds and stays put.
    EXPECT_EQ(ZadMoveBy(kunde, 1), 0);
    EXPECT_EQ(ZadMoveBy(kunde, 0), 0);
    EXPECT_EQ(ZadGetPosition(kunde), 2);
    EXPECT_EQ(ZadMoveBy(kunde, 5), kZadNoSuchRecord);
    EXPECT_EQ(ZadLast(kunde), 1);
    EXPECT_EQ(ZadGetPosition(kunde), 3);
    // Sequenced means that the cursor runs in record number order; the answer turns to 0 once an
    // index sets the order.
    EXPECT_EQ(ZadIsSequenced(kunde), 1);
    // A position that is no record leaves the cursor where it was.
    EXPECT_EQ(ZadGotoPosition(kunde, 2), 2);
    EXPECT_EQ(ZadGotoPosition(kunde, 9), kZadNoSuchRecord);
    EXPECT_EQ(ZadGetPosition(kunde), 2);
    EXPECT_EQ(Text(kunde, kName), "Schulz");

    // An index the components name: the current record stays.
    ASSERT_EQ(ZadSetIndex(kunde, "KName"), 0);
    EXPECT_EQ(ZadGetPosition(kunde), 2);
    EXPECT_EQ(ZadIsSequenced(kunde), 0);
    EXPECT_EQ(Shown(kunde), (std::vector<int32_t>{3, 1, 2}));
    // The sequence number is the place in the cursor's order.
    ASSERT_EQ(ZadGotoPosition(kunde, 1), 1);
    // Meier is record 1 but second by name, after Koch, so his sequence number is 2. In the other
    // direction, sequence number 1 leads to Koch, record 3.
    EXPECT_EQ(ZadGetRecNo(kunde), 2);
    EXPECT_EQ(ZadGotoRecNo(kunde, 1), 1);
    EXPECT_EQ(ZadGetPosition(kunde), 3);
    // An empty index name brings back the record number order.
    ASSERT_EQ(ZadSetIndex(kunde, ""), 0);
    EXPECT_EQ(Shown(kunde), (std::vector<int32_t>{1, 2, 3}));

    // A record outside the filter's records is not shown (the filter
    // found them in its condition's index order).
    ASSERT_EQ(ZadSetFilter(kunde, u"Umsatz > 15", 1), 0);
    ASSERT_EQ(ZadSetFilterActive(kunde, 1), 0);
    EXPECT_EQ(Shown(kunde), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(ZadGotoPosition(kunde, 2), kZadNoSuchRecord);
    // The refused jump leaves the cursor on record 1, the last one shown.
    EXPECT_EQ(ZadGetPosition(kunde), 1);
}

TEST_F(CursorTest, FindKeyExactAndNearest) {
    ASSERT_EQ(ZadSetIndex(kunde, "KName"), 0);
    ASSERT_EQ(ZadFirst(kunde), 1);
    // The buffer only carries the key: each case overwrites the name, and the other fields stay
    // Meier's.
    std::vector<uint8_t> record = RecordOf(kunde);
    const auto size = static_cast<int32_t>(record.size());
    // Exact goes in as the kind of search. "Ko" finds nothing as an exact key, but the nearest
    // search takes the next name at or after it, Koch. "Zz" lies behind Schulz, the last name, so
    // even the nearest search finds nothing.
    const struct {
        const char* Name;
        uint8_t Exact;
        int32_t Found;
        // What the call writes back: 1 only for the exact search that succeeded. The nearest
        // search for "Schulz" leaves 0 although the name matches in full.
        uint8_t ExactAfter;
    } cases[] = {
        {"Koch", 1, 3, 1}, {"Ko", 1, 0, 0}, {"Ko", 0, 3, 0},
        {"Mei", 0, 1, 0},  {"Zz", 0, 0, 0}, {"Schulz", 0, 2, 0},
    };
    for (const auto& c : cases) {
        // Every case starts on record 1, so a search that fails can be seen to have left the
        // cursor there.
        ASSERT_EQ(ZadGotoPosition(kunde, 1), 1);
        RelationOf(kunde).SetAsString(record.data(), kName, false, c.Name);
        uint8_t exact = c.Exact;
        EXPECT_EQ(ZadFindKey(kunde, "KName", record.data(), size, &exact), c.Found) << c.Name;
        EXPECT_EQ(exact, c.ExactAfter) << c.Name;
        // Found: the cursor is on it; else it stays.
        EXPECT_EQ(ZadGetPosition(kunde), c.Found > 0 ? c.Found : 1) << c.Name;
    }
    uint8_t exact = 1;
    // The size is checked against the whole record, even though the key needs only the name field.
    EXPECT_EQ(ZadFindKey(kunde, "KName", record.data(), size - 1, &exact), kZadInvalidRecord);
    EXPECT_EQ(ZadFindKey(kunde, "KName", nullptr, size, &exact), kZadInvalidRecord);
    EXPECT_EQ(ZadFindKey(kunde, "Fehlt", record.data(), size, &exact), kZadUnknownIndex);
}

TEST_F(CursorTest, CompareBookmarksByTheCursorsOrder) {
    // The answer is 0 when A comes before B, 1 when they are the same and 2 when A comes after.
    // Records 3 and 1 give 2 by number, but 0 by name, since Koch sorts before Meier.
    const struct {
        int32_t A, B, Physical, ByName;
    } pairs[] = {{1, 2, 0, 0}, {2, 2, 1, 1}, {3, 1, 2, 0}, {1, 3, 0, 2}};
    for (const auto& p : pairs) {
        EXPECT_EQ(ZadCompareBookmarks(kunde, "Nummer", p.A, p.B), p.Physical) << p.A << p.B;
    }
    ASSERT_EQ(ZadSetIndex(kunde, "KName"), 0);
    for (const auto& p : pairs) {
        EXPECT_EQ(ZadCompareBookmarks(kunde, "KName", p.A, p.B), p.ByName) << p.A << p.B;
    }
    EXPECT_EQ(ZadCompareBookmarks(kunde, "Fehlt", 1, 2), kZadUnknownIndex);
    // A record that is not there sorts first, as A, and last, as B.
    EXPECT_EQ(ZadCompareBookmarks(kunde, "KName", 9, 1), 0);
    EXPECT_EQ(ZadCompareBookmarks(kunde, "KName", 1, 9), 2);
    // Marks: by their place in the list (records 3 and 1, in that order).
    ASSERT_EQ(ZadSetFilter(kunde, u"Umsatz > 15", 1), 0);
    ASSERT_EQ(ZadSetFilterActive(kunde, 1), 0);
    EXPECT_EQ(Shown(kunde), (std::vector<int32_t>{3, 1}));
    // By record number 3 against 1 would be 2; the list has 3 in front, so the answer is 0.
    EXPECT_EQ(ZadCompareBookmarks(kunde, "Markierung", 3, 1), 0);
    EXPECT_EQ(ZadCompareBookmarks(kunde, "Markierung", 1, 3), 2);
    EXPECT_EQ(ZadCompareBookmarks(kunde, "Markierung", 1, 1), 1);
}

TEST_F(CursorTest, RecordBuffersStayInsideWhatTheCallerHolds) {
    ASSERT_EQ(ZadFirst(kunde), 1);
    const std::vector<uint8_t> meier = RecordOf(kunde);
    // The fill value makes any byte written past the three asked for visible.
    std::vector<uint8_t> small(meier.size(), 0xEE);
    ASSERT_EQ(ZadGetRecord(kunde, small.data(), 3), 0);
    EXPECT_TRUE(std::equal(small.begin(), small.begin() + 3, meier.begin()));
    EXPECT_EQ(small[3], 0xEE);

    ASSERT_EQ(ZadEdit(kunde), 0) << Message();
    std::vector<uint8_t> changed = meier;
    RelationOf(kunde).SetAsString(changed.data(), kName, false, "Maier");
    // Reading a part of a record is allowed, writing one is not: a short buffer is refused whole
    // and the name stays Meier.
    EXPECT_EQ(ZadPutRecord(kunde, changed.data(), static_cast<int32_t>(changed.size()) - 1),
              kZadInvalidRecord);
    EXPECT_EQ(Text(kunde, kName), "Meier");
    EXPECT_EQ(ZadPutRecord(kunde, nullptr, 4096), kZadInvalidRecord);
    ASSERT_EQ(ZadPutRecord(kunde, changed.data(), static_cast<int32_t>(changed.size())), 0);
    ASSERT_EQ(ZadPostEdit(kunde), 0) << Message();
    EXPECT_EQ(Text(kunde, kName), "Maier");
}

TEST_F(CursorTest, AnotherRecordsMemoReferenceIsNotTaken) {
    ASSERT_EQ(ZadFirst(kunde), 1);
    std::vector<uint8_t> meier = RecordOf(kunde);
    // The record holds a reference to the memo, not its text. Without a reference in Meier's
    // buffer the rest of the test would prove nothing.
    ASSERT_NE(RelationOf(kunde).GetBlobRef(meier.data(), kNotiz), 0);
    ASSERT_EQ(ZadMoveBy(kunde, 1), 0);
    ASSERT_EQ(ZadEdit(kunde), 0);
    // Schulz's record from Meier's buffer: other name and value, Meier's
    // memo reference.
    RelationOf(kunde).SetAsString(meier.data(), kName, false, "Kopie");
    RelationOf(kunde).SetAsString(meier.data(), kUmsatz, false, "99");
    // The name and value are taken over from the buffer, but the memo reference is not: Schulz's
    // record keeps its own. With a shared reference, deleting one record would take the other's
    // memo away.
    ASSERT_EQ(ZadPutRecord(kunde, meier.data(), static_cast<int32_t>(meier.size())), 0);
    ASSERT_EQ(ZadPostEdit(kunde), 0) << Message();
    EXPECT_EQ(Text(kunde, kName), "Kopie");
    EXPECT_EQ(Contents(kunde, kNotiz), "Zange");
    // Meier goes with his memo; the copy keeps its own.
    ASSERT_EQ(Sql(u"DELETE FROM Auftrag WHERE KWert = 30"), 2) << Message();
    ASSERT_EQ(ZadFirst(kunde), 1);
    ASSERT_EQ(ZadDelete(kunde), 0) << Message();
    // A delete moves the last record into the freed number, so Koch goes from 3 to 1 and the copy
    // is still record 2.
    ASSERT_EQ(ZadGotoPosition(kunde, 2), 2);
    EXPECT_EQ(Text(kunde, kName), "Kopie");
    EXPECT_EQ(Contents(kunde, kNotiz), "Zange");
}

TEST_F(CursorTest, BlobTransfers) {
    ASSERT_EQ(ZadFirst(kunde), 1);
    EXPECT_EQ(Contents(kunde, kNotiz), "Hammer und Nagel");
    // No transfer runs any more: nothing is read, the buffer is zeroed.
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Contents has read the memo to its end, which finished the transfer it started.
    EXPECT_EQ(ZadReadBlob(kunde, buffer, 8), kZadNoTransfer);
    EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));
    // An empty column starts none either.
    EXPECT_EQ(ZadGetBlobSize(kunde, kBild, -1, nullptr), 0);
    EXPECT_EQ(ZadReadBlob(kunde, buffer, 8), kZadNoTransfer);
    // A column that exists but holds no blob gives another error than a column number that does
    // not exist.
    EXPECT_EQ(ZadGetBlobSize(kunde, kUmsatz, -1, nullptr), TZadCursor::kBlobFailed);
    EXPECT_EQ(ZadGetBlobSize(kunde, 99, -1, nullptr), kZadUnknownColumn);

    // Written while editing: a blob with its header word, a wide memo.
    EXPECT_EQ(ZadWriteBlob(kunde, kBild, "\x01\x02xyz", 5), TZadCursor::kWrongState);
    ASSERT_EQ(ZadEdit(kunde), 0);
    // The first two bytes are the header word, low byte first: 02 01 is read back as 0x0102. Only
    // the three bytes behind it count as contents.
    ASSERT_EQ(ZadWriteBlob(kunde, kBild, "\x02\x01xyz", 5), 0);
    const char16_t wide[] = u"Grüße";
    // The size is in bytes: five characters make 10, without the closing zero. A size of 9 would
    // split a character and is refused.
    ASSERT_EQ(ZadWriteBlob(kunde, kText, wide, 10), 0);
    EXPECT_EQ(ZadWriteBlob(kunde, kText, wide, 9), kZadUnknownColumn);
    ASSERT_EQ(ZadPostEdit(kunde), 0) << Message();
    uint16_t header = 0;
    EXPECT_EQ(Contents(kunde, kBild, &header), "xyz");
    EXPECT_EQ(header, 0x0102);
    EXPECT_EQ(Contents(kunde, kText), std::string(reinterpret_cast<const char*>(wide), 10));
}

TEST_F(CursorTest, ColumnsAndLinks) {
    ASSERT_EQ(ZadGetColumnCount(kunde), 8);
    uint8_t info[kColumnInfoSize];
    // Filled beforehand so that the closing zeros and the zero word at 558 must come from the
    // call.
    std::memset(info, 0xEE, sizeof info);
    ASSERT_EQ(ZadGetColumnInfo(kunde, kStatus, info), 0);
    // The offsets are a fixed layout: the column number at 0, the name at 2, a text that depends
    // on the kind of column at 300 and the type at 556.
    EXPECT_EQ(TzfMemory::ReadWord(info, 0), kStatus);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 2), "Status");
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 300), "offen,bezahlt");
    EXPECT_EQ(TzfMemory::ReadWord(info, 556), ZadGetColumnType(kunde, kStatus));
    EXPECT_EQ(TzfMemory::ReadWord(info, 558), 0);
    // For an enumeration the text at 300 lists its values; for this relation column it is the name
    // of the linked table.
    ASSERT_EQ(ZadGetColumnInfo(kunde, kGruppen, info), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(info + 300), "Gruppe");
    EXPECT_EQ(ZadGetColumnType(kunde, 0), kZadUnknownColumn);
    // Ordinals start at 1, so "offen" is 1 and "bezahlt" 2, and a value not in the list gives 0 or
    // less.
    EXPECT_EQ(ZadGetEnumOrdinal(kunde, kStatus, "bezahlt"), 2);
    EXPECT_LE(ZadGetEnumOrdinal(kunde, kStatus, "fehlt"), 0);

    ASSERT_EQ(ZadLast(kunde), 1);
    EXPECT_EQ(ZadGetRecordId(kunde), 3);
    EXPECT_EQ(Integer(kunde, kNr), 3);
    const int16_t gruppe = Cursor(u"Gruppe");
    ASSERT_EQ(ZadFirst(gruppe), 1);
    EXPECT_EQ(ZadGetRecordId(gruppe), 1);

    const int16_t auftrag = Cursor(u"Auftrag");
    char16_t text[32] = {};
    // Column 2 of Auftrag links to Kunde, and record id 3 is shown as Koch's name. The maximum
    // counts characters without the closing zero, so 2 yields "Ko".
    ASSERT_EQ(ZadGetLinkText(auftrag, 2, 3, text, 31), 0);
    EXPECT_EQ(std::u16string(text), u"Koch");
    ASSERT_EQ(ZadGetLinkText(auftrag, 2, 3, text, 2), 0);
    EXPECT_EQ(std::u16string(text), u"Ko");
    EXPECT_EQ(ZadGetLinkText(auftrag, 2, 99, text, 31), kZadUnknownColumn);
    int16_t state = -1;
    // The way back from text to record id. The state starts at -1 so that the 2 must have been
    // written by the call.
    EXPECT_EQ(ZadResolveLink(auftrag, 2, u"Koch", &state), 3);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(ZadResolveLink(auftrag, 1, u"Koch", &state), kZadUnknownColumn);
}

// Emptied inside a transaction, after a change to a row, the table comes
// back whole with the rollback; emptied outside, it stays empty.
TEST_F(CursorTest, EmptyTableInATransactionIsUndoneByTheRollback) {
    const int16_t gruppe = Cursor(u"Gruppe");
    ASSERT_EQ(ZadStartTransaction(session), 0);
    ASSERT_EQ(Sql(u"UPDATE Gruppe SET Name = 'Z' WHERE Name = 'C'"), 1) << Message();
    EXPECT_EQ(ZadEmptyTable(gruppe), 0) << Message();
    EXPECT_EQ(ZadGetRecordCount(gruppe), 0);
    // The 0 ends the transaction with a rollback, which has to undo both the update and the
    // emptying.
    ASSERT_EQ(ZadEndTransaction(session, 0), 0);
    EXPECT_EQ(ZadGetRecordCount(gruppe), 3);
    // Finds a row only if the rename to Z was undone as well. It writes the value already there,
    // so the table does not change.
    EXPECT_EQ(Sql(u"UPDATE Gruppe SET Name = 'C' WHERE Name = 'C'"), 1) << Message();
    EXPECT_EQ(ZadEmptyTable(gruppe), 0) << Message();
    EXPECT_EQ(ZadGetRecordCount(gruppe), 0);
}

// The callback is a plain function without a context argument, so what it receives has to be kept
// in globals.
int16_t g_movedSession = 0;
int16_t g_movedCursor = 0;
int32_t g_deleted = 0;
int32_t g_moved = 0;
void NoteMove(int16_t s, int16_t cursor, int32_t deleted, int32_t moved) {
    g_movedSession = s;
    g_movedCursor = cursor;
    g_deleted = deleted;
    g_moved = moved;
}

TEST_F(CursorTest, ARecordMovedByADeleteReachesTheCallback) {
    // A second cursor on the same table: the delete runs through kunde, and the notice must name
    // this one.
    const int16_t reader = Cursor(u"Kunde", "Leser");
    ASSERT_EQ(ZadSetRecordMovedCallback(reader, NoteMove), 0);
    // Schulz (2) goes; Koch (3) moves into its number.
    ASSERT_EQ(ZadGotoPosition(kunde, 2), 2);
    ASSERT_EQ(ZadDelete(kunde), 0) << Message();
    EXPECT_EQ(g_movedSession, session);
    EXPECT_EQ(g_movedCursor, reader);
    EXPECT_EQ(g_deleted, 2);
    EXPECT_EQ(g_moved, 3);
    ASSERT_EQ(ZadSetRecordMovedCallback(reader, nullptr), 0);
}

TEST_F(CursorTest, InsertAndCancel) {
    ASSERT_EQ(ZadInsert(kunde), 0);
    ASSERT_EQ(SetText(kunde, kName, "Neu"), 0);
    ASSERT_EQ(SetInteger(kunde, kUmsatz, 40), 0);
    // An open insert can only be finished by ZadPostInsert. The refusal leaves it open, as the
    // next call shows; once posted, a second ZadPostInsert gets the same -57.
    EXPECT_EQ(ZadPostEdit(kunde), -57);
    ASSERT_EQ(ZadPostInsert(kunde), 0) << Message();
    EXPECT_EQ(ZadGetRecordCount(kunde), 4);
    EXPECT_EQ(ZadGetRecordId(kunde), 4);
    EXPECT_EQ(ZadPostInsert(kunde), -57);
    // A check refuses.
    ASSERT_EQ(ZadInsert(kunde), 0);
    ASSERT_EQ(SetInteger(kunde, kUmsatz, 5000), 0);
    EXPECT_LT(ZadPostInsert(kunde), 0);
    // The refused record is still pending after the failed post, so the cancel succeeds and the
    // count stays at 4.
    EXPECT_EQ(ZadCancelInsert(kunde), 0);
    EXPECT_EQ(ZadGetRecordCount(kunde), 4);
    // A copy of the current record.
    ASSERT_EQ(ZadFirst(kunde), 1);
    ASSERT_EQ(ZadInsertAtCurrent(kunde), 0);
    EXPECT_EQ(Text(kunde, kName), "Meier");
    EXPECT_EQ(ZadCancelInsert(kunde), 0);
}

}  // namespace
}  // namespace handletest
