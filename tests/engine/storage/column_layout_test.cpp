/*
 * Tests how a table's record layout is built up column by column. A call to AddColumn either
 * appends a column and updates the record size, flags, counter and ranges, or returns a negative
 * code and changes nothing. RecordingLayout sets the table level, which decides many of the rules,
 * and collects the errors reported; Snapshot copies the state so that a refusal can be compared
 * before and after. The later tests check the stored column entries, the limits, the name rules
 * and the size functions that work from a type or a finished column.
 */
#include "engine/storage/column_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/ansi_literal.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// The code is the positive form of the negative result that AddColumn returns. The defaulted
// comparison lets whole vectors of reports be compared, so a surplus report fails as well as a
// wrong one.
struct Report {
    int16_t code;
    AnsiString text;
    friend bool operator==(const Report&, const Report&) = default;
};

// A layout at a level that records what it reports.
struct RecordingLayout {
    // The level has to be set before the first column is added, because slot sizes, accepted types
    // and name rules depend on it.
    explicit RecordingLayout(int16_t level) {
        layout.TableLevel = level;
        // The callback holds the address of this object. A RecordingLayout must therefore stay
        // where it was made: a copy would still report into the original's list.
        layout.ReportError = [this](int16_t code, const AnsiString& text) {
            reports.push_back({code, text});
        };
    }
    // Size and flags come first here so that most calls can leave out the texts, whereas AddColumn
    // takes the texts first and then flags before size. Both numbers convert silently, so check
    // the order when changing either call.
    int16_t Add(std::string_view name, int type, int32_t size = 0, uint32_t flags = 0,
                std::u16string_view text = u"", std::u16string_view target = u"") {
        return layout.AddColumn(name, type, text, target, flags, size);
    }
    TColumnLayout layout;
    std::vector<Report> reports;
};

// Everything AddColumn may change.
struct Snapshot {
    // Takes copies, not references, so that later changes to the layout do not show through. A new
    // field that AddColumn may change has to be added here too, or a refusal that alters it goes
    // unnoticed.
    explicit Snapshot(const TColumnLayout& l)
        : columns(l.Columns),
          recordSize(l.RecordSize),
          storedColumnCount(l.StoredColumnCount),
          hasRecordId(l.HasRecordId),
          hasMemo(l.HasMemo),
          hasBlob(l.HasBlob),
          recordIdColumn(l.RecordIdColumn),
          nextRecordId(l.NextRecordId),
          ranges(l.Ranges) {}
    TTableDefinition columns;
    int32_t recordSize;
    int16_t storedColumnCount;
    bool hasRecordId, hasMemo, hasBlob;
    uint16_t recordIdColumn;
    int32_t nextRecordId;
    std::vector<TColumnRange> ranges;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

}  // namespace

// ---- Refusals -------------------------------------------------------------------------------

namespace {

// The text is a default expression, or the range when the range flag is set. The target is a
// link's table or an Enum's list of values, depending on the type.
struct RefusalCase {
    const char* what;
    int16_t level;
    std::function<void(RecordingLayout&)> setup;  // columns that exist already
    std::string name;
    int type;
    int32_t size;
    uint32_t flags;
    std::u16string text;
    std::u16string target;
    int16_t result;
    bool reported;  // with the column's name as text, or empty for 59
};

// A definition with some state to lose: a RecordId column, a Memo, a Blob and
// a range.
void BaseColumns(RecordingLayout& t) {
    // A failing ASSERT returns from this function only, and the calling test goes on. It also
    // requires a void return type, which is why the helper hands nothing back.
    ASSERT_EQ(t.Add("Nr", kColumnRecordId, 100), 0);
    ASSERT_EQ(t.Add("Text", kColumnMemo), 0);
    ASSERT_EQ(t.Add("Bild", kColumnBlob), 0);
    ASSERT_EQ(t.Add("Menge", kColumnSmallInt, 0, kColumnFlagRange, u"1;10"), 0);
}

// Stands in for cases that start from an empty layout. Calling an empty std::function would throw,
// so those cases need a callable too.
void NoSetup(RecordingLayout&) {}

}  // namespace

TEST(ColumnLayout, RefusalsGiveTheirCodeAndLeaveTheDefinitionUnchanged) {
    // Names are cut to 40 characters when stored. This one and its partner ending in y differ only
    // in the 41st, so they collide as duplicates.
    const std::string name41 = std::string(40, 'N') + "x";
    const RefusalCase cases[] = {
        {"a 1001st column", 5,
         [](RecordingLayout& t) {
             // Fills the layout to its limit with accepted columns, so that only the count can be
             // the reason for the refusal that follows.
             for (int i = 0; i < kMaxColumns; ++i) ASSERT_EQ(t.Add("C" + std::to_string(i), 4), 0);
         },
         "Neu", kColumnByte, 0, 0, u"", u"", -59, true},
        {"type code 22", 5, BaseColumns, "X", 22, 0, 0, u"", u"", -144, true},
        {"type code -1", 5, BaseColumns, "X", -1, 0, 0, u"", u"", -144, true},
        {"string of 256 below level 4", 3, NoSetup, "X", kColumnString, 256, 0, u"", u"", -117,
         true},
        {"string of 32766", 5, BaseColumns, "X", kColumnString, 32766, 0, u"", u"", -117, true},
        {"WideString of 256 below level 4", 3, NoSetup, "X", kColumnWideString, 256, 0, u"", u"",
         -117, true},
        {"WideString of 16383", 5, BaseColumns, "X", kColumnWideString, 16383, 0, u"", u"", -117,
         true},
        {"string of size 0", 5, BaseColumns, "X", kColumnString, 0, 0, u"", u"", -143, true},
        {"WideString of size -1", 5, BaseColumns, "X", kColumnWideString, -1, 0, u"", u"", -143,
         true},
        {"LongInt at level 2", 2, NoSetup, "X", kColumnLongInt, 0, 0, u"", u"", -117, true},
        {"Guid at level 1", 1, NoSetup, "X", kColumnGuid, 0, 0, u"", u"", -117, true},
        {"a tenth indexed Link", 5,
         [](RecordingLayout& t) {
             BaseColumns(t);
             ASSERT_EQ(t.Add("Frei", kColumnLink, 0, kColumnFlagUnindexed), 0);  // not counted
             // Nine indexed links are accepted after the unindexed one, which shows that the
             // latter does not use up a place. The column of the case itself is then the tenth.
             for (int i = 0; i < 9; ++i) ASSERT_EQ(t.Add("L" + std::to_string(i), 10), 0);
         },
         "X", kColumnLink, 0, 0, u"", u"Kunden", -73, true},
        {"a default expression below level 4", 3, NoSetup, "X", kColumnSmallInt, 0, 0, u"1", u"",
         -117, true},
        {"an expression on a Memo", 5, BaseColumns, "X", kColumnMemo, 0, kColumnFlagExprKind1,
         u"'a'", u"", -117, true},
        {"an expression on a Relation", 5, BaseColumns, "X", kColumnRelation, 0, 0, u"x", u"", -117,
         true},
        {"an empty name", 5, BaseColumns, "", kColumnByte, 0, 0, u"", u"", -173, true},
        {"a name with a control character", 5, BaseColumns, "A\x1F", kColumnByte, 0, 0, u"", u"",
         -173, true},
        {"a name starting with a digit below level 4", 3, NoSetup, "1A", kColumnByte, 0, 0, u"",
         u"", -173, true},
        {"a name with a blank below level 4", 3, NoSetup, "A B", kColumnByte, 0, 0, u"", u"", -173,
         true},
        {"a name used twice, other case", 5, BaseColumns, "MENGE", kColumnByte, 0, 0, u"", u"", -71,
         true},
        {"a name equal in its first 40 characters", 5,
         [name41](RecordingLayout& t) { ASSERT_EQ(t.Add(name41, kColumnByte), 0); },
         std::string(40, 'N') + "y", kColumnByte, 0, 0, u"", u"", -71, true},
        {"a record above 32,767 bytes", 5,
         [](RecordingLayout& t) {
             BaseColumns(t);
             // 4 + 4 + 4 + 2 bytes so far; a string of 32,749 takes 32,751.
             ASSERT_EQ(t.Add("Lang", kColumnString, 32749), 0);
             // 14 bytes from the base columns and 32,751 for the string make 32,765. That leaves 2
             // bytes below the limit of 32,767, too few for the next column.
             ASSERT_EQ(t.layout.RecordSize, 32765);
         },
         "X", kColumnLongInt, 0, 0, u"", u"", -59, true},
        {"a sixteenth Enum value", 5, BaseColumns, "Farbe", kColumnEnum, 0, 0, u"",
         u"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", -117, false},
        {"a range without ';'", 5, BaseColumns, "X", kColumnFloat, 2, kColumnFlagRange, u"10", u"",
         -70, true},
        {"a range with a comma decimal", 5, BaseColumns, "X", kColumnFloat, 2, kColumnFlagRange,
         u"1,5;3", u"", -70, true},
        {"a range that is no number", 5, BaseColumns, "X", kColumnFloat, 2, kColumnFlagRange,
         u"1;zehn", u"", -70, true},
        {"an empty range", 5, BaseColumns, "X", kColumnFloat, 2, kColumnFlagRange, u"", u"", -70,
         true},
        {"a Time of precision 5", 5, BaseColumns, "X", kColumnTime, 5, 0, u"", u"", -117, true},
        {"a Time of precision -1", 5, BaseColumns, "X", kColumnTime, -1, 0, u"", u"", -117, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingLayout t(c.level);
        c.setup(t);
        // The setup runs before this and the snapshot after it, so only the call under test can
        // account for a report or a change of state.
        t.reports.clear();
        const Snapshot before(t.layout);
        EXPECT_EQ(t.Add(c.name, c.type, c.size, c.flags, c.text, c.target), c.result);
        const int16_t code = static_cast<int16_t>(-c.result);
        // Code 59 concerns the table as a whole, with too many columns or too long a record, so
        // its report carries no column name.
        const AnsiString text = code == 59 ? AnsiString() : AnsiString(c.name);
        // The parentheses are needed because the preprocessor splits macro arguments at commas
        // inside braces.
        EXPECT_EQ(t.reports,
                  (c.reported ? std::vector<Report>{{code, text}} : std::vector<Report>{}));
        EXPECT_TRUE(Snapshot(t.layout) == before);
    }
}

// The order matters to callers because only one code comes back. At level 2 a name such as "1x" is
// refused with -173, so the other codes here show that the name is checked later than type, size
// and expression.
TEST(ColumnLayout, ChecksRunInOrder) {
    // Each pair fails two rules; the earlier one answers.
    RecordingLayout t(2);
    EXPECT_EQ(t.Add("1x", 22), -144);                  // type before name
    EXPECT_EQ(t.Add("1x", kColumnString, 300), -117);  // size before name
    EXPECT_EQ(t.Add("1x", kColumnString, 0), -143);
    EXPECT_EQ(t.Add("1x", kColumnGuid), -117);
    EXPECT_EQ(t.Add("1x", kColumnMemo, 0, 0, u"x"), -117);  // expression before name
    ASSERT_EQ(t.Add("A", kColumnByte), 0);
    // "a" repeats "A" in another case, and the list has sixteen values, one too many. The
    // duplicate name answers first.
    EXPECT_EQ(t.Add("a", kColumnEnum, 0, 0, u"", u"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p"), -71);
}

// ---- Slots, precisions and flags ------------------------------------------------------------

TEST(ColumnLayout, SlotSizesPrecisionsAndFlags) {
    // The flags are those passed in and storedFlags those kept afterwards. They differ because
    // AddColumn adds or drops the null flags by type and level.
    struct Case {
        const char* what;
        int16_t level;
        int type;
        int32_t size;
        uint32_t flags;
        int32_t slot;
        int16_t precision;
        uint32_t storedFlags;
    };
    // A nullable column gets the null-byte flag from AddColumn where its type and level store NULL
    // in a byte of its own. Types such as Date and Link keep only the nullable flag and need no
    // extra byte.
    constexpr uint32_t N = kColumnFlagNullable;
    constexpr uint32_t B = kColumnFlagNullByte;
    // A slot is the length field, the characters and the null byte together. A nullable string of
    // 10 takes 1 + 10 + 1 = 12 bytes, and a nullable WideString of 50 takes 2 + 100 + 1 = 103. The
    // precision of strings follows their size but stops at 40.
    const Case cases[] = {
        {"string of 255 has a length byte", 5, kColumnString, 255, 0, 256, 40, 0},
        {"string of 256 has a u16 length", 5, kColumnString, 256, 0, 258, 40, 0},
        {"string of 10, nullable", 4, kColumnString, 10, N, 12, 10, N | B},
        {"string cannot hold NULL below level 4", 3, kColumnString, 10, N | B, 11, 10, 0},
        {"Char, nullable at level 4", 4, kColumnChar, 0, N, 2, 2, N | B},
        {"Char below level 4", 1, kColumnChar, 0, N, 1, 2, 0},
        {"WideString of 10", 5, kColumnWideString, 10, 0, 22, 10, 0},
        {"WideString of 50, nullable", 5, kColumnWideString, 50, N, 103, 40, N | B},
        {"Float at level 1 is a real48", 1, kColumnFloat, 2, N, 7, 2, N | B},
        {"Float at level 2 is a double", 2, kColumnFloat, 0x13, 0, 8, 3, 0},
        {"Time of size 0 below level 4", 3, kColumnTime, 0, 0, 2, 2, 0},
        {"Time of size 0 from level 4", 4, kColumnTime, 0, N, 5, 3, N | B},
        {"Time of precision 1", 5, kColumnTime, 1, 0, 2, 1, 0},
        {"Time of precision 4", 2, kColumnTime, 4, N, 5, 4, N | B},
        {"Date keeps 0x20 without a null byte", 5, kColumnDate, 0, N | B, 4, 2, N},
        {"Enum without values", 5, kColumnEnum, 0, N, 1, 0, N},
        {"RecordId never holds NULL", 5, kColumnRecordId, 5, N | B, 4, 10, 0},
        {"RecordId with a negative size", 5, kColumnRecordId, -1, 0, 4, 0, 0},
        {"Link", 5, kColumnLink, 0, N | kColumnFlagUnindexed, 4, 1, N | kColumnFlagUnindexed},
        {"Relation occupies nothing", 5, kColumnRelation, 0, N, 0, 0, N},
        {"Byte with flag 8 alone keeps it", 5, kColumnByte, 0, B, 2, 2, B},
        {"SmallInt, nullable at level 1", 1, kColumnSmallInt, 0, N, 3, 2, N | B},
        {"TimeStamp", 5, kColumnTimeStamp, 0, 0, 8, 2, 0},
        {"HugeInt, nullable", 3, kColumnHugeInt, 0, N, 9, 2, N | B},
        {"Guid", 5, kColumnGuid, 0, 0, 16, 2, 0},
        {"WideMemo", 5, kColumnWideMemo, 0, N, 4, 2, N},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingLayout t(c.level);
        ASSERT_EQ(t.Add("Feld", c.type, c.size, c.flags), 0);
        const TColumnDefinition& e = t.layout.Columns.at(0);
        EXPECT_EQ(e.SlotSize(), c.slot);
        EXPECT_EQ(e.Precision, c.precision);
        EXPECT_EQ(e.Flags, c.storedFlags);
        EXPECT_EQ(e.TypeCode, c.type);
        // With a single column, the record is just as long as its slot. A Relation adds no byte to
        // the record and still counts as a stored column.
        EXPECT_EQ(t.layout.RecordSize, c.slot);
        EXPECT_EQ(t.layout.StoredColumnCount, 1);
    }
}

// Checks the text fields of an entry after AddColumn has tidied them: names are cut, paths reduced
// to the table's name, lists split and trimmed.
TEST(ColumnLayout, EntryFields) {
    RecordingLayout t(4);
    const std::string name41 = "Sehr_langer_Spaltenname_mit_41_Zeichen_xy";
    ASSERT_EQ(name41.size(), 41u);
    // The folder and the extension are both dropped, which leaves "Kunden". The Relation in the
    // next call does the same with forward slashes and no extension.
    ASSERT_EQ(t.Add(name41, kColumnLink, 0, 0, u"", u"C:\\Daten\\Kunden.dat"), 0);
    ASSERT_EQ(t.Add("Teil", kColumnRelation, 0, 0, u"", u"../rel/Positionen"), 0);
    ASSERT_EQ(t.Add("Farbe", kColumnEnum, 0, 0, u"", u" rot ,grün,  blau"), 0);
    ASSERT_EQ(t.Add("Preis", kColumnFloat, 2, kColumnFlagExprKind1, u"@Menge*2"), 0);
    const auto& c = t.layout.Columns;
    EXPECT_EQ(c[0].Marker, kColumnMarkerDefined);
    EXPECT_EQ(c[0].ColumnNo, 1);
    EXPECT_EQ(c[0].Name, name41.substr(0, 40));
    EXPECT_EQ(c[0].Target, "Kunden");
    // Combining the four fields with OR gives 0 only if each of them is 0, so one check covers
    // them all.
    EXPECT_EQ(c[0].LinkDetail1 | c[0].LinkDetail2 | c[0].LinkDetail3 | c[0].LinkDetail4, 0);
    EXPECT_EQ(c[1].Target, "Positionen");
    EXPECT_EQ(c[2].EnumValues, u"rot\ngrün\nblau");
    // For an Enum, the precision holds the number of values. The list itself goes to EnumValues,
    // one value to a line, and the target stays empty.
    EXPECT_EQ(c[2].Precision, 3);
    EXPECT_EQ(c[2].Target, "");
    EXPECT_EQ(c[3].ColumnNo, 4);
    EXPECT_EQ(c[3].Expression, u"Menge*2");  // one "@" dropped below level 5
    EXPECT_TRUE(t.reports.empty());

    // The same leading "@" is kept at level 5, so the level must be known when an expression is
    // stored and not only when it is read.
    RecordingLayout five(5);
    ASSERT_EQ(five.Add("Preis", kColumnFloat, 2, 0, u"@Menge"), 0);
    EXPECT_EQ(five.layout.Columns[0].Expression, u"@Menge");
}

// Fifteen is the largest list accepted; the refusal cases cover a sixteenth value.
TEST(ColumnLayout, FifteenEnumValuesAreAccepted) {
    RecordingLayout t(5);
    ASSERT_EQ(t.Add("E", kColumnEnum, 0, 0, u"", u"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o"), 0);
    EXPECT_EQ(t.layout.Columns[0].Precision, 15);
}

TEST(ColumnLayout, RecordIdColumnSetsTheCounter) {
    RecordingLayout t(5);
    ASSERT_EQ(t.Add("A", kColumnByte), 0);
    // For a RecordId, the size argument is no length but the first number to hand out. The slot
    // stays at 4 bytes whatever is passed.
    ASSERT_EQ(t.Add("Nr", kColumnRecordId, 100), 0);
    EXPECT_TRUE(t.layout.HasRecordId);
    // Counts from 1, so the second column gives 2.
    EXPECT_EQ(t.layout.RecordIdColumn, 2);
    EXPECT_EQ(t.layout.NextRecordId, 100);

    RecordingLayout neg(5);
    ASSERT_EQ(neg.Add("Nr", kColumnRecordId, -1), 0);
    EXPECT_TRUE(neg.layout.HasRecordId);
    // A negative start still marks the table as having a RecordId, but no column number is entered
    // and the counter begins at 1. Code that tests only HasRecordId must therefore expect a column
    // number of 0.
    EXPECT_EQ(neg.layout.RecordIdColumn, 0);
    EXPECT_EQ(neg.layout.NextRecordId, 1);
}

TEST(ColumnLayout, MemoAndBlobFlags) {
    RecordingLayout t(5);
    ASSERT_EQ(t.Add("W", kColumnWideMemo), 0);
    EXPECT_TRUE(t.layout.HasBlob);
    // Checked before the Memo is added: a WideMemo counts as a blob and leaves the memo flag
    // alone.
    EXPECT_FALSE(t.layout.HasMemo);
    ASSERT_EQ(t.Add("M", kColumnMemo), 0);
    EXPECT_TRUE(t.layout.HasMemo);
}

TEST(ColumnLayout, RangesAreParsedInColumnOrder) {
    RecordingLayout t(4);
    // With both flags set, the range flag decides: the text is read as bounds and no expression is
    // stored.
    ASSERT_EQ(t.Add("A", kColumnFloat, 2, kColumnFlagExprKind1 | kColumnFlagRange, u"-1.5;2e3"), 0);
    ASSERT_EQ(t.Add("B", kColumnByte), 0);
    ASSERT_EQ(t.Add("C", kColumnSmallInt, 0, kColumnFlagRange, u" 0 ; 10 "), 0);
    // An entry carries its column's number, because columns without a range have none: the second
    // entry belongs to column 3, not 2. Blanks around the bounds are ignored, and "2e3" is read as
    // 2000.
    EXPECT_EQ(t.layout.Ranges, (std::vector<TColumnRange>{{1, -1.5, 2000.0}, {3, 0.0, 10.0}}));
    EXPECT_TRUE(t.layout.Columns[0].Expression.empty());
}

TEST(ColumnLayout, LimitsAreInclusive) {
    RecordingLayout t(5);
    // Above 255 characters the length field takes 2 bytes, so 32,765 characters fill the record to
    // exactly 32,767.
    ASSERT_EQ(t.Add("Lang", kColumnString, 32765), 0);  // 32,767 bytes
    EXPECT_EQ(t.layout.RecordSize, kMaxRecordSize);
    EXPECT_EQ(t.Add("Rel", kColumnRelation), 0);  // no byte: still fits
    // The smallest column, at one byte, is now too much, while the Relation before it was accepted
    // because it needs no space.
    EXPECT_EQ(t.Add("B", kColumnByte), -59);

    RecordingLayout many(5);
    for (int i = 0; i < kMaxColumns; ++i) {
        ASSERT_EQ(many.Add("C" + std::to_string(i), kColumnByte), 0);
    }
    EXPECT_EQ(many.layout.StoredColumnCount, kMaxColumns);
    // The stored number is a single byte and wraps, so column 256 reads 0 and column 1000 reads
    // 232. Above 255 columns, it no longer identifies a column; the position in the list does.
    EXPECT_EQ(many.layout.Columns[255].ColumnNo, 0);  // the low byte of 256
    EXPECT_EQ(many.layout.Columns[999].ColumnNo, 1000 & 0xFF);
}

TEST(ColumnLayout, ValidColumnNames) {
    struct Case {
        std::string_view name;
        bool below4;
        bool from4;
    };
    // Below level 4 a name must start with a letter, counting umlauts and ß but not é, and blanks
    // are refused. From level 4 on, only empty names and control characters are refused; even a
    // single blank will do.
    const Case cases[] = {
        {"Kunde", true, true},
        {"Ärger_1-@"_ansi, true, true},
        {"ßtraße"_ansi, true, true},
        {"über"_ansi, true, true},
        {"_x", false, true},
        {"1a", false, true},
        {"Name mit Blank", false, true},
        {"Preis€"_ansi, false, true},
        {"é"_ansi, false, true},
        {" ", false, true},
        {"A\tB", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TColumnLayout layout;
        layout.TableLevel = 3;
        EXPECT_EQ(layout.IsValidColumnName(c.name), c.below4);
        // One layout serves both checks, since the level is looked up at each call and not fixed
        // when the layout is made.
        layout.TableLevel = 4;
        EXPECT_EQ(layout.IsValidColumnName(c.name), c.from4);
    }
}

TEST(ColumnLayout, ValueBufferSizes) {
    // Indexed by type code, 0 to 21. A further type needs another entry here, or the loop would
    // read past the end of the array.
    const int32_t newest[22] = {1, 512, 2, 8, 1, 1, 4, 4,   1, 4, 4,
                                4, 0,   4, 0, 0, 4, 8, 512, 4, 8, 16};
    for (int type = 0; type <= kLastColumnType; ++type) {
        EXPECT_EQ(ColumnValueBufferSize(type, 5), newest[type]) << type;
    }
    // Level 1 stores a Float in 6 bytes where later levels use 8. The null byte is not part of the
    // value: the nullable Float at level 1 has a slot of 7.
    EXPECT_EQ(ColumnValueBufferSize(kColumnFloat, 1), 6);
    // Codes outside the known range give 0 on both sides instead of an error, so a caller must not
    // take 0 as a sign of a known type.
    EXPECT_EQ(ColumnValueBufferSize(22, 5), 0);
    EXPECT_EQ(ColumnValueBufferSize(-1, 5), 0);
}

// The number of characters is worked back from the finished column. A nullable string of 300 has a
// slot of 2 + 300 + 1 = 303 bytes, and a nullable WideString of 300 has 2 + 600 + 1 = 603; both
// must come back as 300.
TEST(ColumnLayout, MaxCharsFollowTheSlot) {
    struct Case {
        int type;
        int32_t size;
        uint32_t flags;
        int32_t chars;
    };
    const Case cases[] = {
        {kColumnString, 10, 0, 10},   {kColumnString, 255, kColumnFlagNullable, 255},
        {kColumnString, 256, 0, 256}, {kColumnString, 300, kColumnFlagNullable, 300},
        {kColumnWideString, 7, 0, 7}, {kColumnWideString, 300, kColumnFlagNullable, 300},
    };
    for (const auto& c : cases) {
        // The level keeps its default here, which must be 4 or higher for the sizes above 255 to
        // be accepted.
        TColumnLayout layout;
        ASSERT_EQ(layout.AddColumn("S", c.type, u"", u"", c.flags, c.size), 0);
        EXPECT_EQ(ColumnDefinitionMaxChars(layout.Columns[0]), c.chars) << c.size;
    }
}
