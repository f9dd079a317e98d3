/*
 * Checks the column definitions: how the factory chooses class, size and flags for a type code,
 * how sizes follow from length, precision and null byte, and how definitions are cloned and
 * stored. The kTypes table feeds both the factory test and the stream test, so a type is held to
 * the same class and size in both. Stream tests go through RoundTrip, which saves, rewinds and
 * reads back. The central rule is that an extra byte for NULL depends on the type and on the table
 * level, and that Size and Flags must change together.
 */
#include "engine/language/column_defs.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/language/calculation.h"
#include "engine/storage/memory_stream.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fake_language.h"

namespace zad {
namespace {

using namespace rtl::literals;

// Stands for the class of a definition. None is a null pointer, Plain a definition that has no
// more special class.
enum class Kind { None, Plain, Number, String, Time, Adl, RecordId, Enum };

// The first matching cast decides, so a class derived from another one in this chain would have to
// be tested before it.
Kind KindOf(const TZadColumnDef* def) {
    if (def == nullptr) return Kind::None;
    if (dynamic_cast<const TZadNumberColumnDef*>(def)) return Kind::Number;
    if (dynamic_cast<const TZadStringColumnDef*>(def)) return Kind::String;
    if (dynamic_cast<const TZadTimeColumnDef*>(def)) return Kind::Time;
    if (dynamic_cast<const TZadAdlColumnDef*>(def)) return Kind::Adl;
    if (dynamic_cast<const TZadRecordIdColumnDef*>(def)) return Kind::RecordId;
    if (dynamic_cast<const TZadEnumColumnDef*>(def)) return Kind::Enum;
    return Kind::Plain;
}

// Expected results for one type code. The two flags say whether a null byte is allowed from level
// 4 on and at level 3 or below.
struct TypeCase {
    int Type;
    Kind ExpectedKind;
    int16_t Size;  // without null byte, factory defaults
    bool NullByteLevel4;
    bool NullByteLevel3;
};

// Codes 14 and 15 are absent because the factory makes no definition for them. The default text
// length of 80 explains 81 for type 1 (80 + 1) and 162 for type 18 (2 * 80 + 2). The text types 0,
// 1 and 18 are the ones whose null byte depends on the level.
const TypeCase kTypes[] = {
    {0, Kind::String, 1, true, false},    {1, Kind::String, 81, true, false},
    {2, Kind::Plain, 2, true, true},      {3, Kind::Number, 8, true, true},
    {4, Kind::Plain, 1, true, true},      {5, Kind::Plain, 1, true, true},
    {6, Kind::Plain, 4, false, false},    {7, Kind::Plain, 4, false, false},
    {8, Kind::Enum, 1, false, false},     {9, Kind::RecordId, 4, false, false},
    {10, Kind::Adl, 4, false, false},     {11, Kind::Plain, 4, false, false},
    {12, Kind::Adl, 0, false, false},     {13, Kind::Time, 4, true, true},
    {16, Kind::Plain, 4, true, true},     {17, Kind::Plain, 8, true, true},
    {18, Kind::String, 162, true, false}, {19, Kind::Plain, 4, false, false},
    {20, Kind::Plain, 8, true, true},     {21, Kind::Plain, 16, true, true},
};

TEST(ColumnDefTest, FactoryGivesEachTypeItsKindSizeAndNullByteRule) {
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.Type);
        auto def = TZadColumnDef::CreateByType(c.Type, "Spalte", 0);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(KindOf(def.get()), c.ExpectedKind);
        EXPECT_EQ(def->Type, c.Type);
        EXPECT_EQ(def->Size, c.Size);
        EXPECT_EQ(def->Name, "Spalte");
        // Levels 5 and 4 must agree, and so must 3 and 1, which puts the change between 3 and 4.
        EXPECT_EQ(TypeAllowsNullIndicator(c.Type, 5), c.NullByteLevel4);
        EXPECT_EQ(TypeAllowsNullIndicator(c.Type, 4), c.NullByteLevel4);
        EXPECT_EQ(TypeAllowsNullIndicator(c.Type, 3), c.NullByteLevel3);
        EXPECT_EQ(TypeAllowsNullIndicator(c.Type, 1), c.NullByteLevel3);

        // Asked to accept NULL, the definition carries a null byte exactly
        // where the newest level allows one.
        auto nullable = TZadColumnDef::CreateByType(c.Type, "Spalte", kColumnFlagNullable);
        // Accepting NULL and having a null byte are separate things. Type 3 grows from 8 to 9
        // bytes, while type 6 stays at 4 and still reports itself nullable.
        EXPECT_EQ(nullable->HasNullIndicator(), c.NullByteLevel4);
        EXPECT_EQ(nullable->Size, c.Size + (c.NullByteLevel4 ? 1 : 0));
        EXPECT_TRUE(nullable->GetNullable());
    }
}

TEST(ColumnDefTest, InternalKindsAndUnknownCodesGiveNoDefinition) {
    // The codes just outside the range, the two internal ones and a large one give a null pointer,
    // not an exception, so callers must test the result.
    for (int type : {-1, 14, 15, 22, 255}) {
        EXPECT_EQ(TZadColumnDef::CreateByType(type, "x", 0), nullptr) << type;
    }
}

TEST(ColumnDefTest, FactoryDefaultsOfTheKinds) {
    auto text = TZadColumnDef::CreateByType(kColumnString, "Name", kColumnFlagNullable);
    // Compared with the date column's 0x20 below, the text column also has 0x08, the bit that goes
    // with a null byte. Its size is 80 + 1 + 1.
    EXPECT_EQ(text->Flags, 0x28u);
    EXPECT_EQ(text->Size, 82);
    EXPECT_EQ(static_cast<TZadStringColumnDef*>(text.get())->GetLength(), 80);

    auto date = TZadColumnDef::CreateByType(kColumnDate, "Datum", kColumnFlagNullable);
    EXPECT_EQ(date->Flags, 0x20u);
    EXPECT_EQ(date->Size, 4);

    auto number = TZadColumnDef::CreateOfType(kColumnFloat);
    EXPECT_EQ(static_cast<TZadNumberColumnDef*>(number.get())->Digits, 15);
    EXPECT_EQ(static_cast<TZadNumberColumnDef*>(number.get())->Decimals, 2);
    // The temporary definition lives until the end of the full expression, long enough to read its
    // precision.
    EXPECT_EQ(
        static_cast<TZadTimeColumnDef*>(TZadColumnDef::CreateOfType(kColumnTime).get())->Precision,
        4);
    auto id = TZadColumnDef::CreateOfType(kColumnRecordId);
    EXPECT_TRUE(static_cast<TZadRecordIdColumnDef*>(id.get())->DisplayText.empty());
}

TEST(ColumnDefTest, StringSizesAndLengths) {
    struct Case {
        int16_t Type;
        int32_t Length;
        int16_t Size;
        int16_t SizeWithNullByte;
        int32_t LengthBack;
    };
    // Text up to 255 characters takes one extra byte and longer text takes two, so 255 gives 256
    // but 256 gives 258. Wide text takes two bytes a character plus two: 2 * 10 + 2 = 22.
    // LengthBack checks that the length can be recovered from the size.
    const Case cases[] = {
        {kColumnChar, 1, 1, 2, 1},           {kColumnString, 40, 41, 42, 40},
        {kColumnString, 255, 256, 257, 255}, {kColumnString, 256, 258, 259, 256},
        {kColumnWideString, 10, 22, 23, 10}, {kColumnString, 32765, 32767, 32767, 32765},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        TZadStringColumnDef plain("s", c.Length, 0, c.Type);
        EXPECT_EQ(plain.Size, c.Size);
        EXPECT_EQ(plain.GetLength(), c.LengthBack);
        // The longest text already fills the 16-bit size, so it has no room for a null byte and is
        // checked separately below.
        if (c.Length < 32765) {
            TZadStringColumnDef withNull("s", c.Length, kColumnFlagNullByte, c.Type);
            EXPECT_EQ(withNull.Size, c.SizeWithNullByte);
            EXPECT_EQ(withNull.GetLength(), c.LengthBack);
        }
    }
    // The 16-bit size never wraps: the longest text with a null byte is cut.
    TZadStringColumnDef longest("s", 32765, kColumnFlagNullByte, kColumnString);
    EXPECT_EQ(longest.Size, 32767);
    // A negative length counts as zero, which leaves the one extra byte.
    TZadStringColumnDef negative("s", -5, 0, kColumnString);
    EXPECT_EQ(negative.Size, 1);
    EXPECT_EQ(negative.GetLength(), 0);
    // A length beyond what 32 bits add up to is cut like any other long one.
    for (const int16_t type : {kColumnString, kColumnWideString}) {
        TZadStringColumnDef huge("s", std::numeric_limits<int32_t>::max(), 0, type);
        // Wide text is cut to an even size, so it ends one byte below the largest 16-bit value.
        EXPECT_EQ(huge.Size, type == kColumnString ? 32767 : 32766);
    }
}

TEST(ColumnDefTest, TimePrecisionOutsideRangeBecomesMinutes) {
    // Values on both sides of the valid range fall back to precision 2, and the size follows the
    // corrected value.
    for (int16_t precision : {0, 7, -1}) {
        TZadTimeColumnDef def("t", precision, 0, kColumnTime);
        EXPECT_EQ(def.Precision, 2);
        EXPECT_EQ(def.Size, 2);
    }
    // Precision 1 is stored in two bytes, 3 and 4 in four; a null byte makes the last one five.
    EXPECT_EQ(TZadTimeColumnDef("t", 1, 0, kColumnTime).Size, 2);
    EXPECT_EQ(TZadTimeColumnDef("t", 3, 0, kColumnTime).Size, 4);
    EXPECT_EQ(TZadTimeColumnDef("t", 4, kColumnFlagNullByte, kColumnTime).Size, 5);
}

TEST(ColumnDefTest, SetNullableByLevel) {
    TZadStringColumnDef def("c", 1, 0, kColumnChar);
    // At level 3 a Char column cannot have a null byte, so the accept returns false and the size
    // stays at 1.
    EXPECT_FALSE(def.SetNullable(true, 3));
    EXPECT_EQ(def.Flags, 0x20u);
    EXPECT_EQ(def.Size, 1);

    EXPECT_TRUE(def.SetNullable(true, 4));
    EXPECT_EQ(def.Flags, 0x28u);
    EXPECT_EQ(def.Size, 2);
    EXPECT_TRUE(def.SetNullable(true, 4));  // a second accept adds no second byte
    EXPECT_EQ(def.Size, 2);

    EXPECT_TRUE(def.SetNullable(false, 4));
    // Withdrawing takes away bit 0x08 and the byte together, which returns the definition to its
    // state after the refused accept.
    EXPECT_EQ(def.Flags, 0x20u);
    EXPECT_EQ(def.Size, 1);
    EXPECT_TRUE(def.SetNullable(false, 4));  // nothing left to remove
    EXPECT_EQ(def.Size, 1);
}

TEST(ColumnDefTest, EnumValues) {
    TZadEnumColumnDef def("e", {"Red", "red", AnsiString("Grün"_ansi)}, 0, kColumnEnum);
    // A single character below 0x10 is taken as the value's number itself, even beyond the three
    // names, as 15 shows. Other texts are compared with the names, case included, and give a
    // number from 1; 0 means no match.
    EXPECT_EQ(def.ValueOf(std::string(1, '\x03')), 3);
    EXPECT_EQ(def.ValueOf(std::string(1, '\x0F')), 15);
    EXPECT_EQ(def.ValueOf("red"), 2);
    EXPECT_EQ(def.ValueOf("Red"), 1);
    EXPECT_EQ(def.ValueOf("RED"), 0);
    EXPECT_EQ(def.ValueOf(std::string(1, '\x10')), 0);
    EXPECT_EQ(def.ValueOf(""), 0);
    // The separator stands between names and does not follow the last one, and an empty list gives
    // an empty text.
    EXPECT_EQ(def.GetValueList(';'), "Red;red;Grün"_ansi);
    EXPECT_EQ(TZadEnumColumnDef("e", {}, 0, kColumnEnum).GetValueList(';'), "");
}

TEST(ColumnDefTest, ExpressionKindFollowsFlags) {
    testsupport::FakeLanguageScope classic(kClassicLanguage);
    struct Case {
        uint32_t Flags;
        uint8_t Kind;
    };
    // Bit 1 decides first: without it the kind is 1, whatever bits 2 and 4 say. With it the kind
    // is 4, or 2 when bit 4 is set too.
    for (const Case c : {Case{0, 1}, Case{2, 1}, Case{1, 4}, Case{5, 2}, Case{4, 1}}) {
        TZadColumnDef def("x", c.Flags, kColumnLongInt);
        // Without a calculation the kind is 0, so the flags count only once one is attached.
        EXPECT_EQ(def.GetExpressionKind(), 0);
        def.SetCalculation(TZadCalculation::CreateByLanguage(kClassicLanguage, nullptr, u"1"));
        EXPECT_EQ(def.GetExpressionKind(), c.Kind) << c.Flags;
    }
}

TEST(ColumnDefTest, CloneCopiesOffsetButNotSource) {
    testsupport::FakeLanguageScope sql(kSqlLanguage);
    TZadAdlColumnDef def("Kunde", "Kunden", kColumnFlagNullable, kColumnLink);
    // Non-zero values, so that a field the clone should reset cannot pass by chance.
    def.Offset = 17;
    def.SourceRelation = 3;
    def.SourceColumn = 4;
    def.LinkedRelation = 9;
    def.SetCalculation(TZadCalculation::CreateByLanguage(kSqlLanguage, nullptr, u"a+1"));

    auto copy = def.Clone();
    // The clone must keep the derived class; a copy made as the base class would give null here
    // and lose the target table.
    auto* link = dynamic_cast<TZadAdlColumnDef*>(copy.get());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Offset, 17);
    EXPECT_EQ(link->SourceRelation, 0);
    EXPECT_EQ(link->SourceColumn, 0);
    EXPECT_EQ(link->LinkedRelation, 0);  // link state is the session's, not copied
    EXPECT_EQ(link->TargetTable, "Kunden");
    ASSERT_NE(link->GetCalculation(), nullptr);
    // Different pointers show that the clone has a calculation of its own, with the same language
    // and text.
    EXPECT_NE(link->GetCalculation(), def.GetCalculation());
    EXPECT_TRUE(link->GetCalculation()->IsSqlLanguage());
    EXPECT_EQ(link->GetCalculation()->Text, u"a+1");
}

// ---- Stream form -----------------------------------------------------------

std::unique_ptr<TZadColumnDef> RoundTrip(const TZadColumnDef& def) {
    TzfMemoryStream stream;
    def.SaveToStream(stream);
    // Saving leaves the position at the end, so reading back needs a rewind.
    stream.SetPosition(0);
    auto back = ReadColumnDef(stream);
    // The reader must use up exactly what was written; otherwise a definition stored behind this
    // one would be read from the wrong place.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    return back;
}

TEST(ColumnDefStreamTest, EveryTypeRoundTrips) {
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.Type);
        // Bit 1 is set besides the nullable flag to see that the whole flag word survives, and the
        // umlauts test the name's conversion to wide characters and back.
        auto def = TZadColumnDef::CreateByType(c.Type, "Größe"_ansi, kColumnFlagNullable | 1);
        auto back = RoundTrip(*def);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(KindOf(back.get()), c.ExpectedKind);
        EXPECT_EQ(back->Type, def->Type);
        EXPECT_EQ(back->Name, "Größe"_ansi);
        EXPECT_EQ(back->Flags, def->Flags);
        EXPECT_EQ(back->Size, def->Size);
    }
}

TEST(ColumnDefStreamTest, KindFieldsRoundTrip) {
    TZadAdlColumnDef link("Kunde", "Kunden.dat", 0, kColumnLink);
    auto linkBack = RoundTrip(link);
    EXPECT_EQ(static_cast<TZadAdlColumnDef*>(linkBack.get())->TargetTable, "Kunden.dat");

    TZadEnumColumnDef colours("Farbe", {"rot", AnsiString("grün"_ansi), "blau"}, 0, kColumnEnum);
    auto enumBack = RoundTrip(colours);
    EXPECT_EQ(static_cast<TZadEnumColumnDef*>(enumBack.get())->ValueNames,
              (std::vector<AnsiString>{"rot", AnsiString("grün"_ansi), "blau"}));

    TZadRecordIdColumnDef id("Nr", "Name, Ort", 0, kColumnRecordId);
    auto idBack = RoundTrip(id);
    EXPECT_EQ(static_cast<TZadRecordIdColumnDef*>(idBack.get())->DisplayText, "Name, Ort");

    TZadNumberColumnDef price("Preis", 4, kColumnFlagNullByte, kColumnFloat);
    auto priceBack = RoundTrip(price);
    EXPECT_EQ(static_cast<TZadNumberColumnDef*>(priceBack.get())->Digits, 15);
    EXPECT_EQ(static_cast<TZadNumberColumnDef*>(priceBack.get())->Decimals, 4);
    // Eight bytes for the number and one for NULL.
    EXPECT_EQ(priceBack->Size, 9);

    TZadTimeColumnDef time("Zeit", 1, 0, kColumnTime);
    auto timeBack = RoundTrip(time);
    EXPECT_EQ(static_cast<TZadTimeColumnDef*>(timeBack.get())->Precision, 1);
    EXPECT_EQ(timeBack->Size, 2);
}

TEST(ColumnDefStreamTest, StreamBytesOfAStringDefinition) {
    TZadStringColumnDef def("Ab", 3, 0x28, kColumnString);
    TzfMemoryStream stream;
    def.SaveToStream(stream);
    // Numbers are stored with the low byte first. The name is a four-byte character count followed
    // by two bytes a character, so "Ab" takes eight bytes in all.
    const std::vector<uint8_t> expected = {
        1,    0,                        // type
        2,    0, 0, 0, 'A', 0, 'b', 0,  // name
        0x28, 0, 0, 0,                  // flags
        5,    0,                        // size: 3 + 1 + null byte
    };
    // The lengths must match before the comparison, which reads as many bytes from the stream's
    // memory as expected holds.
    ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stream.Memory()));
}

TEST(ColumnDefStreamTest, DamagedStreamsRaise) {
    TZadEnumColumnDef colours("Farbe", {"rot", "blau"}, 0, kColumnEnum);
    TzfMemoryStream full;
    colours.SaveToStream(full);
    // Every cut of the stream short of its end fails cleanly.
    for (int64_t cut = 0; cut < full.GetSize(); ++cut) {
        TzfMemoryStream partial;
        partial.WriteBuffer(full.Memory(), static_cast<int32_t>(cut));
        partial.SetPosition(0);
        EXPECT_THROW(ReadColumnDef(partial), rtl::EReadError) << cut;
    }
    TzfMemoryStream unknown;
    // Type code 14 in two bytes. The factory has no definition for it, so the reader must raise an
    // error and not return null.
    const uint8_t internalKind[] = {14, 0};
    unknown.WriteBuffer(internalKind, 2);
    unknown.SetPosition(0);
    EXPECT_THROW(ReadColumnDef(unknown), rtl::EReadError);
}

TEST(ColumnDefStreamTest, LongTextsAreCutToShortStrings) {
    const AnsiString longName(300, 'x');
    TZadAdlColumnDef link("L", "t", 0, kColumnLink);
    link.TargetTable = longName;  // bypasses the setter, as a damaged stream would
    auto back = RoundTrip(link);
    // Of the 300 characters 255 come back. RoundTrip has also checked that the cut text leaves no
    // unread bytes behind.
    EXPECT_EQ(static_cast<TZadAdlColumnDef*>(back.get())->TargetTable.size(), 255u);
}

TEST(ColumnDefsTest, OwnsItsDefinitions) {
    TZadColumnDefs defs;
    EXPECT_EQ(defs.Add(TZadColumnDef::CreateOfType(kColumnLongInt)), 0);
    EXPECT_EQ(defs.Add(TZadColumnDef::CreateOfType(kColumnDate)), 1);
    EXPECT_EQ(defs.GetItem(1)->Type, kColumnDate);
    // A null definition is refused with an exception, and the count below shows that the list
    // stays as it was.
    EXPECT_THROW(defs.Add(nullptr), rtl::EListError);
    EXPECT_EQ(defs.GetCount(), 2);
    defs.Clear();
    EXPECT_EQ(defs.GetCount(), 0);
}

}  // namespace
}  // namespace zad
