/*
 * Moves values in and out of a relation's record buffer by several routes: raw caller memory in
 * numbered layouts, ANSI and wide texts, variants, copies from another relation, and an accessor.
 * The fixtures hold the services, a relation and one zeroed record, and a test writes a field and
 * reads it back from that record. Refused writes leave a code, and in places an argument text, in
 * the services, which the tests read afterwards. Other tests cover type compatibility, extreme
 * values and the byte form of a column description.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/language/column_type_names.h"
#include "engine/language/field_values.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/storage/zad_date.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fake_language.h"
#include "tests/support/fake_solver.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace zad {
namespace {

using namespace rtl::literals;
using testsupport::FakeCalculation;
using testsupport::FakeLocalSession;
using testsupport::FakeSolver;
using testsupport::MemRelation;

// The constructor adds the columns in this order, which fixes their numbers. The tests look a
// number up by type through Col(), so a type missing here makes columns_.at() throw.
constexpr int kTypes[] = {kColumnChar,       kColumnString,   kColumnSmallInt, kColumnFloat,
                          kColumnByte,       kColumnBoolean,  kColumnDate,     kColumnMemo,
                          kColumnEnum,       kColumnRecordId, kColumnLink,     kColumnBlob,
                          kColumnRelation,   kColumnTime,     kColumnLongInt,  kColumnTimeStamp,
                          kColumnWideString, kColumnWideMemo, kColumnHugeInt,  kColumnGuid};

// One column per type, named after it; string and WideString hold 20
// characters, the Enum knows "offen", "erledigt" and "3".
class FieldsTest : public ::testing::Test {
protected:
    // relation_ is given a pointer to services_, so services_ has to stay declared before it. The
    // solver is set because some SetValue calls need it to convert a value to the column's type.
    FieldsTest() : services_(1), relation_(&services_, 5) {
        services_.SetSolver(std::make_unique<FakeSolver>());
        for (int type : kTypes) {
            const std::string name(ColumnName(type));
            if (type == kColumnEnum) {
                // Ordinals count from 1: "offen" is 1, "erledigt" 2 and "3" is 3. The name "3" is
                // there to tell a digit in a text from an ordinal given as a character code.
                columns_[type] = relation_.AddColumn(std::make_unique<TZadEnumColumnDef>(
                    name, std::vector<AnsiString>{"offen", "erledigt", "3"}, kColumnFlagNullable,
                    kColumnEnum));
            } else if (type == kColumnLink || type == kColumnRelation) {
                columns_[type] = relation_.AddColumn(
                    std::make_unique<TZadAdlColumnDef>(name, "Nirgends", 0, type));
            } else {
                columns_[type] = relation_.AddColumn(name, type, kColumnFlagNullable, 20);
            }
        }
        relation_.Activate(0);
        // The buffer takes its size from the finished relation; a column added later would lie
        // outside it.
        record_.assign(static_cast<size_t>(relation_.GetRecordSize()), 0);
    }

    static std::string ColumnName(int type) { return "c" + std::to_string(type); }
    int32_t Col(int type) const { return columns_.at(type); }
    uint8_t* Rec() { return record_.data(); }

    TZadServices services_;
    MemRelation relation_;
    std::map<int, int32_t> columns_;
    std::vector<uint8_t> record_;
};

// ---- Callers' memory ----------------------------------------------------------

TEST_F(FieldsTest, EachTypeHasItsLayouts) {
    // The layouts 0..6 each type reads and writes; every other one answers
    // -14 and leaves the caller's memory alone.
    const std::map<int, std::pair<std::string, std::string>> layouts = {
        {kColumnChar, {"012345", "034"}},      {kColumnString, {"034", "0345"}},
        {kColumnSmallInt, {"01234", "01345"}}, {kColumnFloat, {"0234", "012345"}},
        {kColumnByte, {"01234", "01234"}},     {kColumnBoolean, {"01234", "0134"}},
        {kColumnDate, {"01234", "0234"}},      {kColumnMemo, {"0134", "0"}},
        {kColumnEnum, {"0134", "0134"}},       {kColumnRecordId, {"0124", "01245"}},
        {kColumnLink, {"0134", "01345"}},      {kColumnBlob, {"0134", "0"}},
        {kColumnRelation, {"0345", "34"}},     {kColumnTime, {"01234", "01234"}},
        {kColumnLongInt, {"0134", "01234"}},   {kColumnTimeStamp, {"0234", "02345"}},
        {kColumnWideString, {"0345", "0345"}}, {kColumnWideMemo, {"0134", "0"}},
        {kColumnHugeInt, {"01346", "012346"}}, {kColumnGuid, {"0345", "034"}},
    };
    uint8_t source[64] = {};
    for (const auto& [type, supported] : layouts) {
        for (int32_t layout = 0; layout <= 6; ++layout) {
            SCOPED_TRACE(ColumnName(type) + " layout " + std::to_string(layout));
            // The two strings are sets of layout digits, the first for reading, the second for
            // writing. For kColumnChar, "012345" and "034" mean that layout 1 can be read but not
            // written.
            const char digit = static_cast<char>('0' + layout);
            uint8_t destination[64];
            std::memset(destination, 0xAB, sizeof destination);
            bool hasValue = true;
            const int16_t read =
                relation_.GetField(Rec(), Col(type), hasValue, 40, destination, layout);
            const bool reads = supported.first.find(digit) != std::string::npos;
            EXPECT_EQ(read, reads ? 0 : -14);
            if (!reads) {
                EXPECT_EQ(destination[0], 0xAB);
            }
            // The null flag is set, yet a layout the type does not write is still answered with
            // -14, so writing NULL does not get round the layout check.
            const int16_t written = relation_.PutField(Rec(), Col(type), true, source, layout);
            EXPECT_EQ(written, supported.second.find(digit) != std::string::npos ? 0 : -14);
        }
    }
}

TEST_F(FieldsTest, ReadingIntoCallersMemory) {
    relation_.SetIntegerField(Rec(), Col(kColumnRecordId), 4711, false);
    relation_.SetByteField(Rec(), Col(kColumnBoolean), 1, false);
    relation_.SetIntegerField(Rec(), Col(kColumnDate), PackDate(2024, 3, 5), false);
    relation_.SetByteField(Rec(), Col(kColumnEnum), 2, false);
    relation_.SetHugeIntField(Rec(), Col(kColumnHugeInt), -12345678901234, false);
    struct Case {
        int type;
        int32_t layout;
        const char* text;
    };
    // Some texts are not the stored content: a Boolean byte 1 reads as "True", an Enum ordinal 2
    // as its name, and a Blob gives the fixed text "(Blob)". The memo was not written, and its
    // zeroed field reads as an empty text.
    for (const Case& c : {Case{kColumnRecordId, 4, "4711"}, Case{kColumnBoolean, 3, "True"},
                          Case{kColumnDate, 3, "05.03.2024"}, Case{kColumnEnum, 4, "erledigt"},
                          Case{kColumnHugeInt, 3, "-12345678901234"},
                          Case{kColumnBlob, 3, "(Blob)"}, Case{kColumnMemo, 3, ""}}) {
        SCOPED_TRACE(ColumnName(c.type));
        char out[64] = {};
        bool hasValue = false;
        ASSERT_EQ(relation_.GetField(Rec(), Col(c.type), hasValue, sizeof out, out, c.layout), 0);
        // Layout 4 puts a length byte before the characters, so "4711" arrives as 4 and then four
        // characters. Layout 3 gives a zero-terminated string.
        const std::string text =
            c.layout == 4 ? std::string(out + 1, static_cast<uint8_t>(out[0])) : std::string(out);
        EXPECT_EQ(text, c.text);
    }
    int32_t id = 0;
    bool hasValue = false;
    EXPECT_EQ(relation_.GetField(Rec(), Col(kColumnRecordId), hasValue, 4, &id, 1), 0);
    EXPECT_EQ(id, 4711);
    EXPECT_TRUE(hasValue);
    double day = 0;
    // Layout 2 hands out a double. The field holds the packed date, so reading has to convert it
    // to the day number, here the one for 5 March 2024.
    EXPECT_EQ(relation_.GetField(Rec(), Col(kColumnDate), hasValue, 8, &day, 2), 0);
    EXPECT_EQ(day, DateToDayNumber(PackDate(2024, 3, 5)));
}

TEST_F(FieldsTest, TextLayoutsStayWithinTheGivenLength) {
    // The columns hold 300 characters, far more than the 20 bytes offered below and more than a
    // single length byte could count, so the given maximum has to do the limiting.
    MemRelation wide(nullptr, 5);
    const int32_t text = wide.AddColumn("Text", kColumnString, 0, 300);
    const int32_t wideText = wide.AddColumn("Wide", kColumnWideString, 0, 300);
    const int32_t character = wide.AddColumn("Char", kColumnChar);
    std::vector<uint8_t> record(static_cast<size_t>(wide.GetRecordSize()));
    wide.SetStringField(record.data(), text, std::string(300, 'x'), false);
    wide.SetWideStringField(record.data(), wideText, std::u16string(300, u'y'), false);
    wide.SetStringField(record.data(), character, "z", false);

    struct Case {
        int32_t column;
        int32_t layout;
        size_t written;  // bytes the layout takes of the 20 given
    };
    // A narrow text fills all 20 bytes, with its terminator or length byte counted in. A wide text
    // stops at nine units, which take 18 bytes in the wide layouts 0 and 5 and 9 bytes in the
    // narrow layouts 3 and 4. The single "z" takes 2 bytes with its terminator, or 4 when wide.
    for (const Case& c : {Case{text, 0, 20}, Case{text, 3, 20}, Case{text, 4, 20},
                          Case{wideText, 0, 18}, Case{wideText, 3, 9}, Case{wideText, 4, 9},
                          Case{wideText, 5, 18}, Case{character, 3, 2}, Case{character, 5, 4}}) {
        SCOPED_TRACE(std::to_string(c.column) + " layout " + std::to_string(c.layout));
        uint8_t out[64];
        // None of the expected bytes is 0xCD, so the fill value tells written memory from
        // untouched memory: the last byte of the expected length must have changed and the bytes
        // after it must not.
        std::memset(out, 0xCD, sizeof out);
        bool hasValue = false;
        ASSERT_EQ(wide.GetField(record.data(), c.column, hasValue, 20, out, c.layout), 0);
        EXPECT_TRUE(hasValue);
        EXPECT_NE(out[c.written - 1], 0xCD);
        for (size_t i = c.written; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xCD) << i;
    }
    // A maximum of 1 leaves room for the terminator alone.
    char one[4] = {'?', '?', '?', '?'};
    bool hasValue = false;
    ASSERT_EQ(wide.GetField(record.data(), text, hasValue, 1, one, 3), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(one[1], '?');
}

TEST_F(FieldsTest, WritingFromCallersMemory) {
    const double price = 2.6;
    // Layout 2 passes a double, which is rounded to the nearest whole number for a Byte column:
    // 2.6 is stored as 3.
    ASSERT_EQ(relation_.PutField(Rec(), Col(kColumnByte), false, &price, 2), 0);
    uint8_t byte = 0;
    EXPECT_TRUE(relation_.GetByteField(Rec(), Col(kColumnByte), byte));
    EXPECT_EQ(byte, 3);

    // The same -14 stands for two different refusals: SmallInt does not take layout 2 at all, and
    // it takes layout 3 but not a text with a trailing letter such as "12x".
    EXPECT_EQ(relation_.PutField(Rec(), Col(kColumnSmallInt), false, &price, 2), -14);
    EXPECT_EQ(relation_.PutField(Rec(), Col(kColumnSmallInt), false, "12x", 3), -14);
    EXPECT_EQ(relation_.PutField(Rec(), Col(kColumnLongInt), false, "-77", 3), 0);
    int32_t v = 0;
    relation_.GetIntegerField(Rec(), Col(kColumnLongInt), v);
    EXPECT_EQ(v, -77);

    // This route has its own rule for Boolean texts. "TRUE" gives 1 here, while SetAsString stores
    // 0 for it; "ja" is no error and stores 0.
    EXPECT_EQ(relation_.PutField(Rec(), Col(kColumnBoolean), false, "TRUE", 3), 0);
    relation_.GetByteField(Rec(), Col(kColumnBoolean), byte);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(relation_.PutField(Rec(), Col(kColumnBoolean), false, "ja", 3), 0);
    relation_.GetByteField(Rec(), Col(kColumnBoolean), byte);
    EXPECT_EQ(byte, 0);

    EXPECT_EQ(relation_.PutField(Rec(), Col(kColumnGuid), false, "{nonsense}", 3), -14);
    rtl::TGuid guid{1, 2, 3, {4}};
    // Passes when the field has no value or reads as an empty TGuid. The guid variable starts with
    // other contents, so its initial state cannot satisfy the check by itself once the field
    // reports a value.
    EXPECT_FALSE(relation_.GetGuidField(Rec(), Col(kColumnGuid), guid) && !(guid == rtl::TGuid{}));

    // A double written through layout 2 is held to the 32-bit range even though the column stores
    // 64 bits: 1e12 ends up as 2147483647.
    const double huge = 1e12;
    ASSERT_EQ(relation_.PutField(Rec(), Col(kColumnHugeInt), false, &huge, 2), 0);
    int64_t h = 0;
    relation_.GetHugeIntField(Rec(), Col(kColumnHugeInt), h);
    EXPECT_EQ(h, 2147483647);

    // NULL is written last, as the null byte 0.
    ASSERT_EQ(relation_.PutField(Rec(), Col(kColumnLongInt), true, "5", 3), 0);
    EXPECT_FALSE(relation_.GetIntegerField(Rec(), Col(kColumnLongInt), v));
}

// ---- Texts --------------------------------------------------------------------

TEST_F(FieldsTest, TextsRoundTrip) {
    // The texts are written exactly as the relation gives them back, with leading zeros in dates,
    // "_" between date and time, three digits of milliseconds and upper-case hex in the GUID. A
    // text in another accepted form would be stored but would not come back equal.
    const std::map<int, std::string> texts = {
        {kColumnChar, "x"},
        {kColumnString, std::string("Straße 12"_ansi)},
        {kColumnSmallInt, "-123"},
        {kColumnFloat, "3.14"},
        {kColumnByte, "200"},
        {kColumnBoolean, "True"},
        {kColumnDate, "05.03.2024"},
        {kColumnEnum, "erledigt"},
        {kColumnRecordId, "42"},
        {kColumnLink, "17"},
        {kColumnTime, "09:05:03.007"},
        {kColumnLongInt, "-100000"},
        {kColumnTimeStamp, "05.03.2024_09:05:03.007"},
        {kColumnWideString, std::string("Grüße"_ansi)},
        {kColumnHugeInt, "-9223372036854775808"},
        {kColumnGuid, "{0123ABCD-4567-89EF-FEDC-0123456789AB}"},
    };
    for (const auto& [type, text] : texts) {
        SCOPED_TRACE(ColumnName(type));
        ASSERT_EQ(relation_.SetAsString(Rec(), Col(type), false, text), 0);
        AnsiString back;
        EXPECT_TRUE(relation_.GetAsString(Rec(), Col(type), back));
        EXPECT_EQ(back, text);
        WideString wide;
        // The wide reader has to agree with the narrow one after decoding, which the umlauts in
        // "Straße 12" and "Grüße" put to the test.
        relation_.GetAsWideString(Rec(), Col(type), wide);
        EXPECT_EQ(wide, rtl::AnsiToWide(text));
    }
    // An empty text is none: NULL where the column takes it.
    ASSERT_EQ(relation_.SetAsString(Rec(), Col(kColumnSmallInt), false, ""), 0);
    AnsiString none;
    EXPECT_FALSE(relation_.GetAsString(Rec(), Col(kColumnSmallInt), none));
}

TEST_F(FieldsTest, TextConversionRules) {
    // Stores a text that must be accepted and returns what the Date column then reads, so the
    // expectations below show the day after rounding.
    const auto dateAfter = [&](const char* text) {
        EXPECT_EQ(relation_.SetAsString(Rec(), Col(kColumnDate), false, text), 0);
        AnsiString back;
        relation_.GetAsString(Rec(), Col(kColumnDate), back);
        return back;
    };
    // A time in the text rounds the date to a day. 13:00 is past the middle of the day and moves
    // 31.12.2004 on to the next day, and so into the next year, while 12:00 stays on the day.
    EXPECT_EQ(dateAfter("31.12.2004 13:00"), "01.01.2005");
    EXPECT_EQ(dateAfter("31.12.2004 12:00"), "31.12.2004");

    // Upper and lower case count here: "Ja" and "True" give 1, and the other spellings listed are
    // accepted without an error but stored as 0.
    for (const auto& [text, stored] : std::vector<std::pair<std::string, uint8_t>>{
             {"ja", 0}, {"Ja", 1}, {"True", 1}, {"TRUE", 0}, {"yes", 0}}) {
        ASSERT_EQ(relation_.SetAsString(Rec(), Col(kColumnBoolean), false, text), 0);
        // 9 is neither of the two expected values, so a read that leaves the variable alone is
        // noticed.
        uint8_t b = 9;
        relation_.GetByteField(Rec(), Col(kColumnBoolean), b);
        EXPECT_EQ(b, stored) << text;
    }

    // Character 3 is the ordinal itself, though a name "3" exists.
    ASSERT_EQ(relation_.SetAsString(Rec(), Col(kColumnEnum), false, std::string(1, '\x03')), 0);
    uint8_t ordinal = 0;
    relation_.GetByteField(Rec(), Col(kColumnEnum), ordinal);
    EXPECT_EQ(ordinal, 3);
    // An unknown name answers -55, names the text and the target type in ErrorArgument, and leaves
    // the ordinal 3 from the step before in the field.
    EXPECT_EQ(relation_.SetAsString(Rec(), Col(kColumnEnum), false, "unbekannt"), -55);
    EXPECT_EQ(services_.ErrorArgument, u"unbekannt -> Enum");
    relation_.GetByteField(Rec(), Col(kColumnEnum), ordinal);
    EXPECT_EQ(ordinal, 3);

    // The texts fail for different reasons: 40000 lies above the SmallInt limit of 32767, "abc" is
    // no number, "32.13.2004" no existing date, "1.5" not a whole number, and "{kaputt}" has the
    // braces but not the digits of a GUID. All of them end in the same code and the same form of
    // message.
    for (const auto& [type, text] :
         std::vector<std::pair<int, std::string>>{{kColumnSmallInt, "40000"},
                                                  {kColumnByte, "abc"},
                                                  {kColumnDate, "32.13.2004"},
                                                  {kColumnHugeInt, "1.5"},
                                                  {kColumnGuid, "{kaputt}"}}) {
        EXPECT_EQ(relation_.SetAsString(Rec(), Col(type), false, text), -55) << text;
        EXPECT_EQ(services_.LastErrorCode, -55);
        EXPECT_EQ(rtl::WideToAnsi(services_.ErrorArgument),
                  text + " -> " + std::string(ColumnTypeName(type)));
    }
}

// ---- Engine values -------------------------------------------------------------

TEST_F(FieldsTest, ValuesRoundTripThroughTheirFields) {
    struct Case {
        int type;
        TZadVariant value;
    };
    std::vector<Case> cases;
    // Each value is built with the setter whose kind the column gives back, so Kind can be
    // compared as well; a value that needs conversion would come back as another kind.
    const auto add = [&](int type, auto set) {
        TZadVariant v;
        set(v);
        cases.push_back({type, v});
    };
    add(kColumnChar, [](TZadVariant& v) { v.SetString(u"q"); });
    add(kColumnString, [](TZadVariant& v) { v.SetString(u"Grüße"); });
    add(kColumnSmallInt, [](TZadVariant& v) { v.SetInteger(-32768); });
    add(kColumnFloat, [](TZadVariant& v) { v.SetFloat(-2.5); });
    add(kColumnByte, [](TZadVariant& v) { v.SetInteger(255); });
    add(kColumnDate, [](TZadVariant& v) { v.SetDate(DateToDayNumber(PackDate(1999, 12, 31))); });
    add(kColumnEnum, [](TZadVariant& v) { v.SetInteger(2); });
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would not give an int. The result is the least 32-bit value.
    add(kColumnLongInt, [](TZadVariant& v) { v.SetInteger(-2147483647 - 1); });
    add(kColumnTime, [](TZadVariant& v) { v.SetTime(MsToTicks(12345678)); });
    // The braces hold the packed date and the milliseconds of the day, here one second past
    // midnight on a leap day.
    add(kColumnTimeStamp, [](TZadVariant& v) { v.SetDateTime({PackDate(2024, 2, 29), 1000}); });
    // "Ā" has no place in a narrow String column, as ValueFitsColumn shows further down, so it
    // proves that the text is stored wide.
    add(kColumnWideString, [](TZadVariant& v) { v.SetString(u"Ā wide"); });
    add(kColumnHugeInt, [](TZadVariant& v) { v.SetInteger(9223372036854775807); });
    add(kColumnGuid,
        [](TZadVariant& v) { v.SetString(u"{00000001-0002-0003-0405-060708090A0B}"); });
    for (const Case& c : cases) {
        SCOPED_TRACE(ColumnName(c.type));
        ASSERT_EQ(relation_.SetValue(Rec(), Col(c.type), c.value), 0);
        TZadVariant back;
        relation_.GetValue(Rec(), Col(c.type), back);
        EXPECT_EQ(back.Kind, c.value.Kind);
        EXPECT_EQ(back.Value, c.value.Value);
        EXPECT_EQ(back.Aux, c.value.Aux);
        EXPECT_EQ(back.Str, c.value.Str);

        TZadVariant null;
        null.SetNull();
        // NULL is written over the value just stored, in the same record. It is accepted because
        // the columns used here were added with kColumnFlagNullable; a Link or Relation column of
        // this fixture was not.
        ASSERT_EQ(relation_.SetValue(Rec(), Col(c.type), null), 0);
        relation_.GetValue(Rec(), Col(c.type), back);
        EXPECT_TRUE(back.IsNull());
    }
}

TEST_F(FieldsTest, SettingValuesCheckedAndConverted) {
    const int32_t byteColumn = Col(kColumnByte);
    TZadVariant v;
    v.SetInteger(7);
    // The 7 is the value that must still be there after the two refused writes of 300 below.
    ASSERT_EQ(relation_.SetValue(Rec(), byteColumn, v), 0);

    // Out of range: WriteFieldValue answers 175, SetValue an error, and the
    // field keeps its value.
    v.SetInteger(300);
    const TZadColumnDef* def = relation_.GetColumnDef(byteColumn);
    // The lower-level function reports the range error by its return value 175, while SetValue
    // turns the same case into -43 and also leaves that code in the services. A Byte holds 0 to
    // 255, so 300 is refused rather than cut to its low byte.
    EXPECT_EQ(WriteFieldValue({Rec(), record_.size()}, kColumnByte, def->Offset, v, 5,
                              def->HasNullIndicator(), def->Size),
              175);
    EXPECT_EQ(relation_.SetValue(Rec(), byteColumn, v), -43);
    EXPECT_EQ(services_.LastErrorCode, -43);
    uint8_t b = 0;
    relation_.GetByteField(Rec(), byteColumn, b);
    EXPECT_EQ(b, 7);

    // Converted by the session's solver.
    v.SetFloat(41.6);
    // The conversion rounds rather than truncates: 41.6 becomes 42.
    ASSERT_EQ(relation_.SetValue(Rec(), Col(kColumnLongInt), v), 0);
    int32_t i = 0;
    relation_.GetIntegerField(Rec(), Col(kColumnLongInt), i);
    EXPECT_EQ(i, 42);
    v.SetString(u"erledigt");
    // A text for an Enum column is looked up among the names, and "erledigt" gives the ordinal 2.
    // An unknown name answers -50 on this route, where SetAsString answers -55.
    ASSERT_EQ(relation_.SetValue(Rec(), Col(kColumnEnum), v), 0);
    relation_.GetByteField(Rec(), Col(kColumnEnum), b);
    EXPECT_EQ(b, 2);
    v.SetString(u"fremd");
    EXPECT_EQ(relation_.SetValue(Rec(), Col(kColumnEnum), v), -50);

    // NULL only where the column takes it.
    MemRelation strict(&services_, 5);
    // No flags are given, so the column takes no NULL. The refusal -47 names the column in
    // ErrorArgument, not the value.
    const int32_t plain = strict.AddColumn("Menge", kColumnLongInt);
    std::vector<uint8_t> record(static_cast<size_t>(strict.GetRecordSize()));
    TZadVariant null;
    null.SetNull();
    EXPECT_EQ(strict.SetValue(record.data(), plain, null), -47);
    EXPECT_EQ(services_.ErrorArgument, u"Menge");
}

// ---- Compatibility -------------------------------------------------------------

TEST(FieldRulesTest, ColumnTypesCompatible) {
    // Compatibility cannot be told from "both are numeric": Enum goes with LongInt but not with
    // Float, and Float goes with HugeInt. Text types mix across width and memo, Date and TimeStamp
    // do not mix, and being the same type is not enough, since Relation is not even compatible
    // with itself.
    EXPECT_FALSE(ColumnTypesCompatible(kColumnFloat, kColumnEnum));
    EXPECT_TRUE(ColumnTypesCompatible(kColumnLongInt, kColumnEnum));
    EXPECT_TRUE(ColumnTypesCompatible(kColumnFloat, kColumnHugeInt));
    EXPECT_TRUE(ColumnTypesCompatible(kColumnWideMemo, kColumnChar));
    EXPECT_FALSE(ColumnTypesCompatible(kColumnString, kColumnLongInt));
    EXPECT_TRUE(ColumnTypesCompatible(kColumnGuid, kColumnGuid));
    EXPECT_FALSE(ColumnTypesCompatible(kColumnDate, kColumnTimeStamp));
    EXPECT_FALSE(ColumnTypesCompatible(kColumnRelation, kColumnRelation));
}

TEST(FieldRulesTest, ValueFitsColumn) {
    // A String column of six characters without the nullable flag. A text has to pass on length
    // and on characters: "abcdef" fits and "abcdefg" is one too long.
    const TZadStringColumnDef six("Name", 6, 0, kColumnString);
    TZadVariant v;
    v.SetString(u"abcdef");
    EXPECT_TRUE(ValueFitsColumn(six, v));
    v.SetString(u"abcdefg");
    EXPECT_FALSE(ValueFitsColumn(six, v));
    // Four characters are short enough, but "Ā" cannot be expressed in the narrow code page.
    // "€uro" below fits although the euro sign lies above U+00FF, because the code page has a
    // character for it.
    v.SetString(u"abcĀ");
    EXPECT_FALSE(ValueFitsColumn(six, v));
    v.SetString(u"€uro");
    EXPECT_TRUE(ValueFitsColumn(six, v));
    v.SetNull();
    EXPECT_FALSE(ValueFitsColumn(six, v));
    EXPECT_TRUE(
        ValueFitsColumn(TZadStringColumnDef("N", 6, kColumnFlagNullable, kColumnString), v));

    // Builds a column of the given type and asks about an integer value. The flags default to 0,
    // so NULL is not allowed unless a case asks for it.
    const auto fits = [](int type, int64_t value, uint32_t flags = 0) {
        auto def = TZadColumnDef::CreateByType(type, "x", flags);
        TZadVariant v;
        v.SetInteger(value);
        return ValueFitsColumn(*def, v);
    };
    EXPECT_TRUE(fits(kColumnSmallInt, -32768));
    EXPECT_FALSE(fits(kColumnSmallInt, 32768));
    EXPECT_FALSE(fits(kColumnBoolean, 2));
    // A RecordId of 0 does not fit. For a Link, 0 fits just when the column is nullable, so the
    // same value gives both answers in the next two lines.
    EXPECT_FALSE(fits(kColumnRecordId, 0));
    EXPECT_FALSE(fits(kColumnLink, 0));
    EXPECT_TRUE(fits(kColumnLink, 0, kColumnFlagNullable));
    EXPECT_FALSE(fits(kColumnWideMemo, 1));
    // Ordinals count from 1, so two names allow 2 as the last one, and 3 is beyond the list.
    const TZadEnumColumnDef two("e", {"a", "b"}, 0, kColumnEnum);
    v.SetInteger(2);
    EXPECT_TRUE(ValueFitsColumn(two, v));
    v.SetInteger(3);
    EXPECT_FALSE(ValueFitsColumn(two, v));
    const auto guid = TZadColumnDef::CreateByType(kColumnGuid, "g", 0);
    // A GUID of all zeros does not fit a column without the nullable flag; a single digit other
    // than 0 makes it acceptable.
    v.SetString(u"{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(ValueFitsColumn(*guid, v));
    v.SetString(u"{00000000-0000-0000-0000-000000000001}");
    EXPECT_TRUE(ValueFitsColumn(*guid, v));
}

TEST_F(FieldsTest, AssignableTypes) {
    // Strings are allowed for Enum, Link and Relation columns without the solver's consent, since
    // the fake solver would refuse them.
    EXPECT_TRUE(relation_.CanAssignType(kColumnEnum, kVariantString));
    EXPECT_TRUE(relation_.CanAssignType(kColumnLink, kVariantString));
    EXPECT_TRUE(relation_.CanAssignType(kColumnRelation, kVariantString));
    // Everything else is the solver's answer (the fake says no).
    EXPECT_FALSE(relation_.CanAssignType(kColumnLongInt, kVariantString));
    // Without services there is no solver to ask. A LongInt column then still accepts an Integer
    // but no longer a Real, which would need converting.
    MemRelation alone(nullptr, 5);
    EXPECT_TRUE(alone.CanAssignType(kColumnLongInt, kVariantInteger));
    EXPECT_FALSE(alone.CanAssignType(kColumnLongInt, kVariantReal));
}

// ---- Extreme values --------------------------------------------------------------

TEST_F(FieldsTest, ExtremeValuesOrderEveryStoredValue) {
    struct Case {
        int type;
        const char* largest;
        const char* smallest;
    };
    // Extremes are asked for by type, not by column, so the Enum limit of 15 has nothing to do
    // with the three names this fixture's column knows.
    const Case cases[] = {
        {kColumnChar, "\x7F", ""},
        {kColumnString, "\x7F\x7F\x7F", ""},
        {kColumnSmallInt, "32767", "-32768"},
        {kColumnFloat, "1E16", "-1E16"},
        {kColumnByte, "255", "0"},
        {kColumnBoolean, "1", "0"},
        {kColumnEnum, "15", "0"},
        {kColumnRecordId, "2147483647", "-2147483648"},
        {kColumnLongInt, "2147483647", "-2147483648"},
        {kColumnHugeInt, "9223372036854775807", "-9223372036854775808"},
        {kColumnGuid, "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
         "{00000000-0000-0000-0000-000000000000}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ColumnName(c.type));
        TZadVariant high;
        TZadVariant low;
        // The 3 is the length wanted for a text: String answers with three characters 0x7F, while
        // Char stays at one. The last argument is false so that the least value is a real value
        // and not NULL, which the calls with true further down ask for.
        relation_.GetMaxValue(static_cast<int16_t>(c.type), 3, high, false);
        relation_.GetMinValue(static_cast<int16_t>(c.type), 3, low, false);
        // Brings the kinds to one comparable text: a real becomes one of the two table entries by
        // its sign, a string is converted to ANSI, and the rest print Value as a decimal number.
        const auto text = [](const TZadVariant& v) {
            if (v.Kind == kVariantReal) return std::string(v.AsFloat() > 0 ? "1E16" : "-1E16");
            return v.Kind == kVariantString ? rtl::WideToAnsi(v.Str) : std::to_string(v.Value);
        };
        EXPECT_EQ(text(high), c.largest);
        EXPECT_EQ(text(low), c.smallest);
    }
    TZadVariant v;
    relation_.GetMaxValue(kColumnDate, 0, v, false);
    EXPECT_EQ(v.Kind, kVariantDate);
    EXPECT_EQ(v.Value, 5119903);
    relation_.GetMaxValue(kColumnTime, 0, v, false);
    // The greatest time is the last tick before midnight, one less than a full day.
    EXPECT_EQ(v.Value, kTicksPerDay - 1);
    relation_.GetMaxValue(kColumnTimeStamp, 0, v, false);
    // The date part sits in Aux and the milliseconds in Value, so the greatest time stamp is the
    // last millisecond of 31 December 9999.
    EXPECT_EQ(v.Aux, PackDate(9999, 12, 31));
    EXPECT_EQ(v.Value, kMsPerDay - 1);
    // Above level 3 the least value of a column with a null byte is NULL.
    relation_.GetMinValue(kColumnLongInt, 0, v, true);
    EXPECT_TRUE(v.IsNull());
    MemRelation old(nullptr, 3);
    old.GetMinValue(kColumnLongInt, 0, v, true);
    EXPECT_EQ(v.Value, -2147483648LL);
    // The largest date, stored, still lies after every date up to 9999.
    relation_.GetMaxValue(kColumnDate, 0, v, false);
    ASSERT_EQ(relation_.SetValue(Rec(), Col(kColumnDate), v), 0);
    int32_t packed = 0;
    relation_.GetIntegerField(Rec(), Col(kColumnDate), packed);
    // Compares the packed form as an integer, so the order of the stored numbers has to follow the
    // calendar for this limit to work as an upper bound.
    EXPECT_GT(packed, PackDate(9999, 12, 31));
}

// ---- Descriptions and copies -------------------------------------------------------

TEST_F(FieldsTest, ColumnDescriptionBytes) {
    TZadColumnDescription d;
    // A Char column is described as a String of length 1, so a reader of descriptions does not
    // meet a separate type for it.
    relation_.GetColumnDescription(Col(kColumnChar), d);
    EXPECT_EQ(d.Type, kColumnString);
    EXPECT_EQ(d.Detail, 1);
    relation_.GetColumnDescription(Col(kColumnEnum), d);
    // The names are joined with commas in ordinal order, the first being ordinal 1.
    EXPECT_EQ(d.Extra, "offen,erledigt,3");
    relation_.GetColumnDescription(Col(kColumnWideString), d);
    EXPECT_EQ(d.Detail, 20);

    const TZadColumnDef* def = relation_.GetColumnDef(Col(kColumnString));
    // The flags are noted before the call and compared after it, because describing a column must
    // leave its definition as it was.
    const uint32_t flags = def->Flags;
    relation_.GetColumnDescription(Col(kColumnString), d);
    EXPECT_EQ(def->Flags, flags);
    uint8_t bytes[TZadColumnDescription::kSize];
    // The fill value makes bytes that Store skips visible: offset 558 must still read 0xEE
    // afterwards.
    std::memset(bytes, 0xEE, sizeof bytes);
    d.Store(bytes);
    // The offsets are a fixed layout that readers of these bytes depend on: the column number at
    // 0, the name from 2 on with a terminator, the low byte of the flags at 43, the type at 556,
    // the length 20 at 560, then the field's offset and size. The name "c1" carries the type
    // number, not the column number.
    EXPECT_EQ(TzfMemory::ReadWord(bytes, 0), Col(kColumnString));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 2)), "c1");
    EXPECT_EQ(bytes[43], flags & 0xFF);
    EXPECT_EQ(TzfMemory::ReadWord(bytes, 556), kColumnString);
    EXPECT_EQ(bytes[558], 0xEE);  // reserved
    EXPECT_EQ(TzfMemory::ReadInteger(bytes, 560), 20);
    EXPECT_EQ(TzfMemory::ReadWord(bytes, 564), def->Offset);
    EXPECT_EQ(TzfMemory::ReadWord(bytes, 566), def->Size);

    // A classic calculation of a table that writes SQL is marked "@".
    TZadColumnDef& price = *relation_.GetColumnDef(Col(kColumnFloat));
    // The flag false marks the calculation as classic. Two things must hold for the "@": this flag
    // and the level 5 passed to DescribeColumn. With level 4, or with the flag true as set further
    // down, the expression is given as it stands.
    price.SetCalculation(
        std::make_unique<FakeCalculation>(&services_, u"Preis * 2", false, nullptr));
    relation_.DescribeColumn(Col(kColumnFloat), price, d, 5);
    EXPECT_EQ(d.Expression, "@Preis * 2");
    relation_.DescribeColumn(Col(kColumnFloat), price, d, 4);
    EXPECT_EQ(d.Expression, "Preis * 2");
    price.SetCalculation(
        std::make_unique<FakeCalculation>(&services_, u"Preis * 2", true, nullptr));
    relation_.DescribeColumn(Col(kColumnFloat), price, d, 5);
    EXPECT_EQ(d.Expression, "Preis * 2");
    EXPECT_EQ(d.Detail, 2);  // decimals
}

TEST_F(FieldsTest, CopyingFieldsFromAnotherRelation) {
    // A level 1 relation stores strings and reals in other forms than the level 5 target, so
    // copying has to decode and encode again; moving the bytes over would not do.
    MemRelation old(nullptr, 1);
    const int32_t name = old.AddColumn("Name", kColumnString, 0, 20);
    const int32_t price = old.AddColumn("Preis", kColumnFloat);
    std::vector<uint8_t> source(static_cast<size_t>(old.GetRecordSize()));
    old.SetStringField(source.data(), name, "Größe"_ansi, false);  // stored in code page 850
    old.SetFloatField(source.data(), price, 12.5, false);          // a 6-byte real

    // The last argument is the source's level, 1, which matches how old was created. It has to be
    // passed because the source comes as a bare record and a column definition, without its
    // relation.
    ASSERT_EQ(relation_.CopyFieldFrom(source.data(), *old.GetColumnDef(name), Col(kColumnString),
                                      Rec(), 1),
              0);
    ASSERT_EQ(relation_.CopyFieldFrom(source.data(), *old.GetColumnDef(price), Col(kColumnFloat),
                                      Rec(), 1),
              0);
    AnsiString text;
    relation_.GetStringField(Rec(), Col(kColumnString), text);
    // In code page 850, ö is 0x94 and ß is 0xE1, while the Windows ANSI code page has 0xF6 and
    // 0xDF, so this comparison fails unless the text was converted.
    EXPECT_EQ(text, "Größe"_ansi);
    double x = 0;
    EXPECT_TRUE(relation_.GetFloatField(Rec(), Col(kColumnFloat), x));
    // 12.5 has an exact binary form in both the 6-byte and the 8-byte real, which is why it can be
    // compared for equality.
    EXPECT_EQ(x, 12.5);
}

// ---- Values through the relation and its accessor ---------------------------------
// One column of every plain type, nullable where the type may be.
class RelationFieldsTest : public ::testing::Test {
protected:
    // The tests of this fixture use bare column numbers that count from 1 in the order below: 3 is
    // Menge, 6 is Preis and 12 is Zeichen. A column inserted in the middle would shift the numbers
    // in the cases. Of the twelve, Menge and Preis are the two that are nullable.
    RelationFieldsTest() : relation_(&services_) {
        services_.SetSolver(std::make_unique<testsupport::FakeSolver>());
        relation_.AddColumn("Name", kColumnString, 0, 10);
        relation_.AddColumn("Titel", kColumnWideString, 0, 10);
        relation_.AddColumn("Menge", kColumnLongInt, kColumnFlagNullable);
        relation_.AddColumn("Klein", kColumnSmallInt);
        relation_.AddColumn("Bits", kColumnByte);
        relation_.AddColumn("Preis", kColumnFloat, kColumnFlagNullable);
        relation_.AddColumn("Datum", kColumnDate);
        relation_.AddColumn("Zeit", kColumnTime);
        relation_.AddColumn("Stempel", kColumnTimeStamp);
        relation_.AddColumn("Artikel", kColumnLink);
        relation_.AddColumn("Gross", kColumnHugeInt);
        relation_.AddColumn("Zeichen", kColumnChar);
        record_.assign(static_cast<size_t>(relation_.GetRecordSize()), 0);
    }

    TZadServices services_{1};
    MemRelation relation_;
    std::vector<uint8_t> record_;
};

// Builds the value for one table row from a kind and a number. The text counts for strings alone,
// and a kind without its own case becomes an integer.
TZadVariant Value(uint16_t kind, int64_t n, std::u16string_view text = {}) {
    TZadVariant v;
    switch (kind) {
        case kVariantString:
            v.SetString(text);
            break;
        case kVariantReal:
            // The number is in quarters, which a double holds exactly: 10 gives 2.5.
            v.SetFloat(static_cast<double>(n) / 4);
            break;
        case kVariantDate:
            v.SetDate(n);
            break;
        case kVariantTime:
            v.SetTime(n);
            break;
        case kVariantDateTime:
            // The number is a day number that is converted to the packed date the time stamp
            // keeps; the time is fixed at 1234 ms.
            v.SetDateTime(TZadTimeStamp{DayNumberToDate(static_cast<int32_t>(n)), 1234});
            break;
        default:
            v.SetInteger(n);
            break;
    }
    return v;
}

TEST_F(RelationFieldsTest, ValuesRoundTripThroughTheirFields) {
    struct Case {
        int32_t Column;
        TZadVariant Stored;
    };
    // The values need the width of their column: -70000 does not fit 16 bits, 255 fills the Byte,
    // and 1LL << 40 needs more than 32 bits. Each kind is the one the column gives back, so no
    // conversion takes part.
    const Case cases[] = {
        {1, Value(kVariantString, 0, u"Schraube")}, {2, Value(kVariantString, 0, u"Mutter")},
        {3, Value(kVariantInteger, -70000)},        {4, Value(kVariantInteger, -300)},
        {5, Value(kVariantInteger, 255)},           {6, Value(kVariantReal, 10)},
        {7, Value(kVariantDate, 738000)},           {8, Value(kVariantTime, 36000000000)},
        {9, Value(kVariantDateTime, 738000)},       {10, Value(kVariantInteger, 17)},
        {11, Value(kVariantInteger, 1LL << 40)},    {12, Value(kVariantString, 0, u"X")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(relation_.GetColumnName(c.Column));
        ASSERT_EQ(relation_.SetValue(record_.data(), c.Column, c.Stored), 0);
        TZadVariant read;
        ASSERT_EQ(relation_.GetValue(record_.data(), c.Column, read), 0);
        EXPECT_EQ(read.Kind, c.Stored.Kind);
        EXPECT_EQ(read.Value, c.Stored.Value);
        EXPECT_EQ(read.Aux, c.Stored.Aux);
        EXPECT_EQ(read.Str, c.Stored.Str);
    }
}

TEST_F(RelationFieldsTest, ConversionRangeAndNullRules) {
    // An Integer into a Float column is converted by the session's solver.
    ASSERT_EQ(relation_.SetValue(record_.data(), 6, Value(kVariantInteger, 3)), 0);
    TZadVariant read;
    relation_.GetValue(record_.data(), 6, read);
    EXPECT_EQ(read.Kind, kVariantReal);
    EXPECT_EQ(read.AsFloat(), 3.0);

    // Out of the field's range: refused, the field keeps its value.
    ASSERT_EQ(relation_.SetValue(record_.data(), 5, Value(kVariantInteger, 7)), 0);
    // The values lie just outside what the columns can hold: 300 is above 255, 40000 above 32767,
    // and 1LL << 33 is 8589934592, above 2147483647. The 7 stored before is read afterwards to
    // show that a refusal writes nothing.
    EXPECT_EQ(relation_.SetValue(record_.data(), 5, Value(kVariantInteger, 300)), -43);
    EXPECT_EQ(relation_.SetValue(record_.data(), 4, Value(kVariantInteger, 40000)), -43);
    EXPECT_EQ(relation_.SetValue(record_.data(), 3, Value(kVariantInteger, 1LL << 33)), -43);
    relation_.GetValue(record_.data(), 5, read);
    EXPECT_EQ(read.Value, 7);

    // NULL only where the column takes it.
    TZadVariant null;
    null.SetNull();
    // Column 4, Klein, was added without the nullable flag and refuses NULL; column 3, Menge, has
    // it and accepts the same value.
    EXPECT_EQ(relation_.SetValue(record_.data(), 4, null), -47);
    EXPECT_EQ(services_.LastErrorCode, -47);
    EXPECT_EQ(services_.ErrorArgument, u"Klein");
    ASSERT_EQ(relation_.SetValue(record_.data(), 3, null), 0);
    relation_.GetValue(record_.data(), 3, read);
    EXPECT_TRUE(read.IsNull());
    // A stored date 0 reads as NULL.
    std::vector<uint8_t> blank(record_.size(), 0);
    // Datum is not nullable either, so NULL cannot be written to it, yet a record of zero bytes
    // still reads as NULL there.
    relation_.GetValue(blank.data(), 7, read);
    EXPECT_TRUE(read.IsNull());
}

TEST(RelationKeysTest, RecNoOfInrFindsTheRecordOfAnId) {
    MemRelation relation;
    relation.AddColumn("Name", kColumnString, 0, 8);
    relation.AddColumn("Nr", kColumnRecordId);
    relation.PrepareColumns();
    std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
    for (int32_t id : {5, 9, 12}) {
        // The buffer is reused for the three records, so it is cleared to keep one record's bytes
        // out of the next.
        std::fill(record.begin(), record.end(), 0);
        relation.SetRecordId(record.data(), id);
        relation.AppendRecord(record.data(), nullptr);
    }
    // The result is the position of the record, counted from 1, not the id: 9 was appended second
    // and gives 2. An id that is not there, 0 and a negative id all give 0, which no record has as
    // its number.
    EXPECT_EQ(relation.RecNoOfInr(9), 2);
    EXPECT_EQ(relation.RecNoOfInr(12), 3);
    EXPECT_EQ(relation.RecNoOfInr(7), 0);
    EXPECT_EQ(relation.RecNoOfInr(0), 0);
    EXPECT_EQ(relation.RecNoOfInr(-5), 0);

    MemRelation withoutIds;
    withoutIds.AddColumn("Name", kColumnString, 0, 8);
    // Without a RecordId column there is nothing to search, and the answer is 0 as for an unknown
    // id.
    EXPECT_EQ(withoutIds.RecNoOfInr(1), 0);
}

TEST(FakeAccessorFieldsTest, FetchAndSetThroughTheRelation) {
    MemRelation relation;
    relation.AddColumn("Preis", kColumnFloat);
    relation.AddColumn("Notiz", kColumnMemo);
    testsupport::FakeAccessor accessor(relation, 1);
    // The order matters: a new record is opened, its fields are set, and posting stores it. Just
    // then can GotoRecord(1) find it and the values be fetched from the stored record.
    accessor.NewRecord();
    TZadVariant value;
    value.SetFloat(2.5);
    ASSERT_EQ(accessor.SetFieldValue(1, value), 0);
    value.SetString(u"lang");
    ASSERT_EQ(accessor.SetFieldValue(2, value), 0);
    ASSERT_EQ(accessor.PostRecord(), 0);
    ASSERT_EQ(accessor.GotoRecord(1), 0);
    TZadVariant read;
    ASSERT_EQ(accessor.FetchFieldValue(3, 1, read), 0);
    EXPECT_EQ(read.AsFloat(), 2.5);
    ASSERT_EQ(accessor.FetchFieldValue(3, 2, read), 0);
    EXPECT_EQ(read.Str, u"lang");
    // The relation has the columns 1 and 2, so 3 lies above the range and 0 below it; reading and
    // writing answer both with -14.
    EXPECT_EQ(accessor.FetchFieldValue(3, 3, read), -14);
    EXPECT_EQ(accessor.SetFieldValue(0, value), -14);
}

}  // namespace
}  // namespace zad
