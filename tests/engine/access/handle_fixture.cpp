/*
 * Builds the sample database that the handle tests read and gives them field access to a cursor's
 * current record. A field is reached by copying the whole record out through the handle interface
 * and letting the relation's own codec read or change the copy; a write then puts the copy back,
 * while posting it is left to the caller. The statements that make the tables build on each other,
 * so their order matters.
 */
#include "tests/engine/access/handle_fixture.h"

#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"

namespace handletest {

namespace {

// The cursor table is indexed by the plain handle and the result is dereferenced at once, so the
// handle must name an open cursor of this process.
zad::TZadRelation& RelationOf(int16_t cursor) {
    return *zad::TZadCursorTable::Get(cursor)->Accessor().GetRelation();
}

std::vector<uint8_t> Record(int16_t cursor) {
    std::vector<uint8_t> record(static_cast<size_t>(ZadGetRecordSize(cursor)));
    ZadGetRecord(cursor, record.data(), static_cast<int32_t>(record.size()));
    return record;
}

}  // namespace

// A failed ASSERT leaves only this function: the remaining steps are skipped, but the calling
// constructor or test goes on.
void HandleTest::MakeTables() {
    ASSERT_EQ(Sql(u"CREATE TABLE Gruppe LEVEL 5 (Name VARCHAR(20), Nr AUTOINC('Name'))"), 0)
        << Message();
    ASSERT_EQ(Sql(u"CREATE TABLE Kunde LEVEL 5 (Name VARCHAR(20), Nr AUTOINC('Name'), "
                  u"Gruppen RELATION(Gruppe), Notiz LONGVARCHAR, Bild LONGVARBINARY, "
                  u"Text LONGVARWCHAR, Status ENUM(offen, bezahlt), Umsatz INTEGER, "
                  u"CONSTRAINT klein CHECK (Umsatz < 1000), UNIQUE (Umsatz))"),
              0)
        << Message();
    // Kunde is opened before Auftrag is created, because Auftrag's link and foreign key refer to
    // it.
    ASSERT_GT(OpenTable(u"Kunde"), 0) << Message();
    ASSERT_EQ(Sql(u"CREATE TABLE Auftrag LEVEL 5 (Betrag INTEGER, Kunde LINK(Kunde), "
                  u"Nr AUTOINC, KWert INTEGER, "
                  u"CONSTRAINT zumKunden FOREIGN KEY (KWert) REFERENCES Kunde (Umsatz))"),
              0)
        << Message();
    ASSERT_GT(OpenTable(u"Auftrag"), 0) << Message();
    ASSERT_GE(Sql(u"CREATE INDEX KName ON Kunde (Name)"), 0) << Message();
    // The result adds up the rows of all statements in the text, so three single-row INSERTs give
    // 3.
    ASSERT_EQ(Sql(u"INSERT INTO Gruppe (Name) VALUES ('A'); INSERT INTO Gruppe (Name) VALUES "
                  u"('B'); INSERT INTO Gruppe (Name) VALUES ('C')"),
              3)
        << Message();
    // The insertion order fixes the AUTOINC numbers that the links below use: Meier 1, Schulz 2,
    // Koch 3.
    ASSERT_EQ(Sql(u"INSERT INTO Kunde (Name, Umsatz, Notiz) VALUES ('Meier', 30, 'Hammer "
                  u"und Nagel'); INSERT INTO Kunde (Name, Umsatz, Notiz) VALUES ('Schulz', 10, "
                  u"'Zange'); INSERT INTO Kunde (Name, Umsatz, Notiz) VALUES ('Koch', 20, "
                  u"'Nagel')"),
              3)
        << Message();
    // Kunde takes the Nr of a customer and KWert the Umsatz of one: (20, 3, 20) belongs to Koch,
    // whose Nr is 3 and whose Umsatz is 20.
    ASSERT_EQ(Sql(u"INSERT INTO Auftrag (Betrag, Kunde, KWert) VALUES (30, 1, 30); "
                  u"INSERT INTO Auftrag (Betrag, Kunde, KWert) VALUES (10, 1, 30); "
                  u"INSERT INTO Auftrag (Betrag, Kunde, KWert) VALUES (20, 3, 20)"),
              3)
        << Message();
    ASSERT_EQ(Sql(u"CREATE TABLE Woerter LEVEL 5 (Wort VARCHAR(30), Id AUTOINC)"), 0) << Message();
    ASSERT_GT(OpenTable(u"Woerter"), 0) << Message();
    ASSERT_GE(Sql(u"CREATE INDEX Wort ON Woerter (Wort)"), 0) << Message();
    ASSERT_GE(Sql(u"CREATE FULLTEXTINDEX KText ON Kunde (Notiz) DICTIONARY Woerter"), 0)
        << Message();
    const int16_t gruppen = OpenTable(u"Gruppen.rel");
    ASSERT_GT(gruppen, 0) << Message();
    const int16_t links = ZadCreateCursor(gruppen, "Links");
    ASSERT_GT(links, 0);
    // Column 1 is the Nr in Kunde and column 2 the Nr in Gruppe, so {1, 3} puts Meier into C.
    for (auto [owner, linked] : {std::pair{1, 1}, {1, 3}, {3, 2}}) {
        ASSERT_EQ(ZadInsert(links), 0) << Message();
        ASSERT_EQ(SetInteger(links, 1, owner), 0);
        ASSERT_EQ(SetInteger(links, 2, linked), 0);
        ASSERT_EQ(ZadPostInsert(links), 0) << Message();
    }
    ZadFreeCursor(links);
}

// The caller owns both handles and frees the cursor before the statement. The checks are EXPECTs
// because ASSERT cannot leave a function that returns a value, so later steps run even after a
// failure.
std::pair<int16_t, int16_t> HandleTest::Query(std::u16string_view text, int16_t mode) {
    const int16_t statement = ZadCreateStatement(session);
    const std::u16string sql(text);
    EXPECT_EQ(ZadSetSql(statement, sql.c_str()), 0) << Message();
    EXPECT_EQ(ZadPrepare(statement, mode), 0) << Message();
    EXPECT_GE(ZadExecute(statement), 0) << Message();
    const int16_t cursor = ZadOpenResultCursor(statement);
    EXPECT_GT(cursor, 0);
    return {statement, cursor};
}

std::string HandleTest::Text(int16_t cursor, int16_t column) {
    zad::AnsiString text;
    RelationOf(cursor).GetAsString(Record(cursor).data(), column, text);
    return text;
}

int32_t HandleTest::Integer(int16_t cursor, int16_t column) {
    zad::TZadVariant value;
    RelationOf(cursor).GetValue(Record(cursor).data(), column, value);
    return static_cast<int32_t>(value.Value);
}

// A negative code from the codec is returned before ZadPutRecord, so a refused text leaves the
// cursor's record as it was.
int16_t HandleTest::SetText(int16_t cursor, int16_t column, std::string_view text) {
    std::vector<uint8_t> record = Record(cursor);
    const int16_t set = RelationOf(cursor).SetAsString(record.data(), column, false, text);
    if (set < 0) return set;
    return ZadPutRecord(cursor, record.data(), static_cast<int32_t>(record.size()));
}

int16_t HandleTest::SetInteger(int16_t cursor, int16_t column, int32_t value) {
    std::vector<uint8_t> record = Record(cursor);
    zad::TZadVariant v;
    v.SetInteger(value);
    const int16_t set = RelationOf(cursor).SetValue(record.data(), column, v);
    if (set < 0) return set;
    return ZadPutRecord(cursor, record.data(), static_cast<int32_t>(record.size()));
}

// This moves the cursor. ZadFirst answers 1 for a record while ZadMoveBy answers 0 for success,
// hence the mapping to 1; the limit of 1000 ends a walk that would not stop by itself.
std::vector<int32_t> HandleTest::Shown(int16_t cursor) {
    std::vector<int32_t> shown;
    for (int32_t r = ZadFirst(cursor); r == 1 && shown.size() < 1000;
         r = ZadMoveBy(cursor, 1) == 0 ? 1 : 0) {
        shown.push_back(ZadGetPosition(cursor));
    }
    return shown;
}

}  // namespace handletest
