/*
 * Pins down the exact bytes that the emitters write for constants and expressions, and the choice
 * of handler for a function's family and number. Constants are compared with hand-made byte
 * strings, and integers are also read back to show that writer and reader agree. A longer
 * expression is written with the single emitters and decoded in the same order, since the position
 * after one operand is where the next item starts.
 */
#include "engine/language/byte_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/language/byte_code_io.h"
#include "engine/storage/zad_date.h"
#include "engine/storage/zad_variant.h"

using namespace zad;
using namespace std::string_literals;

namespace {

// Takes ints so that values such as 255 can be listed without a narrowing error, and appends them
// one by one so that zero bytes are kept.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string ConstantOf(const TZadVariant& value) {
    std::string code;
    EmitConstant(code, value);
    return code;
}

TZadVariant Integer(int64_t v) {
    TZadVariant value;
    value.SetInteger(v);
    return value;
}

}  // namespace

TEST(ByteCodeEmitters, IntegersTakeTheSmallestForm) {
    struct Case {
        int64_t value;
        std::string code;
    };
    // The cases sit on the borders between forms: up to 255 fits D, 256 to 65535 takes C, and
    // everything else takes B with eight bytes. The short forms are unsigned, so -1 needs the long
    // one. 300 is stored as 44, 1 because 44 + 1 * 256 = 300.
    const Case cases[] = {
        {0, Bytes({'D', 0})},
        {7, Bytes({'D', 7})},
        {255, Bytes({'D', 255})},
        {256, Bytes({'C', 0, 1})},
        {300, Bytes({'C', 44, 1})},
        {65535, Bytes({'C', 255, 255})},
        {65536, Bytes({'B', 0, 0, 1, 0, 0, 0, 0, 0})},
        {-1, Bytes({'B', 255, 255, 255, 255, 255, 255, 255, 255})},
        {INT64_MIN, Bytes({'B', 0, 0, 0, 0, 0, 0, 0, 0x80})},
    };
    for (const Case& c : cases) {
        const std::string code = ConstantOf(Integer(c.value));
        EXPECT_EQ(code, c.code) << c.value;
        int32_t pos = 1;
        int16_t err = -1;
        EXPECT_EQ(ReadIntConst(code, pos, err), c.value);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(pos, static_cast<int32_t>(code.size()) + 1);
    }
}

TEST(ByteCodeEmitters, ConstantsOfEveryKind) {
    TZadVariant real;
    real.SetFloat(1.5);
    // The eight bytes after the tag are the double as the host holds it in memory, so the expected
    // text is made with memcpy.
    std::string expected = "@"s + std::string(8, '\0');
    const double x = 1.5;
    std::memcpy(expected.data() + 1, &x, 8);
    EXPECT_EQ(ConstantOf(real), expected);

    TZadVariant text;
    text.SetString(u"\u00C4b");
    // The leading 2, 0 counts 16-bit units, not bytes; the two characters then take four bytes. A
    // caller has to write the string operation first, as the expression test below does.
    EXPECT_EQ(ConstantOf(text), Bytes({2, 0, 0xC4, 0, 'b', 0}));  // no tag of its own

    TZadVariant time;
    // An hour is 36,000,000,000 ticks, which exceeds 32 bits, so the tag is followed by eight
    // bytes.
    time.SetTime(kTicksPerHour);  // 0x0000000861C46800
    EXPECT_EQ(ConstantOf(time), Bytes({'^', 0x00, 0x68, 0xC4, 0x61, 0x08, 0, 0, 0}));

    TZadVariant date;
    // The variant is set from a day number, but the code holds the packed date, so the emitter has
    // to convert it back.
    date.SetDate(DateToDayNumber(PackDate(2024, 3, 5)));
    const int32_t packed = PackDate(2024, 3, 5);
    std::string dateCode = "_"s + std::string(4, '\0');
    std::memcpy(dateCode.data() + 1, &packed, 4);
    EXPECT_EQ(ConstantOf(date), dateCode);

    TZadVariant stamp;
    stamp.SetDateTime(MakeTimeStamp(packed, 1000));
    // A time stamp is its own tag, the same four date bytes without their tag, and then the time
    // as four bytes: 1000 is 0x3E8, written E8 03 00 00.
    EXPECT_EQ(ConstantOf(stamp), "`"s + dateCode.substr(1) + Bytes({0xE8, 3, 0, 0}));

    TZadVariant null;
    null.SetNull();
    // Null, unset and object values have no constant form and add no bytes at all, not even a tag.
    EXPECT_EQ(ConstantOf(null), "");
    EXPECT_EQ(ConstantOf(TZadVariant{}), "");
    TZadVariant object;
    object.SetObject(kVariantObject, 3);
    EXPECT_EQ(ConstantOf(object), "");
}

TEST(ByteCodeEmitters, LongStringIsCutToItsCount) {
    std::string code;
    // The count has 16 bits, so 70000 units are cut to 65535. Count and text must be cut alike, or
    // the reader would end up away from the next instruction.
    EmitWideString(code, std::u16string(70000, u'x'));
    ASSERT_EQ(code.size(), 2u + 2 * 65535);
    int32_t pos = 1;
    int16_t err = -1;
    EXPECT_EQ(ReadWideString(code, pos, err).size(), 65535u);
    EXPECT_EQ(pos, static_cast<int32_t>(code.size()) + 1);
}

// v := 300 + 'ab' * 1.5 [1, 2], emitted by hand and read back instruction by
// instruction.
TEST(ByteCodeEmitters, HandEmittedExpressionDecodes) {
    TZadTableSet tables;
    tables.Bytes[0] = 0x06;  // tables 1 and 2
    std::string code;
    // 513 is 0x0201, so its two bytes differ and a swapped order would read back as 258.
    EmitOpWord(code, kOpVariable, 513);
    EmitByte(code, kOpAssign);
    EmitSmallInt(code, 300);
    EmitByte(code, kOpPlus);
    EmitByte(code, kOpString);
    EmitWideString(code, u"ab");
    EmitByte(code, kOpMultiply);
    EmitReal(code, 1.5);
    EmitByte(code, kOpCountRecs);
    EmitBytes32(code, tables);
    EmitInt64(code, -5);

    int32_t pos = 1;
    int16_t err = 0;
    EXPECT_EQ(ReadByte(code, pos, err), kOpVariable);
    EXPECT_EQ(ReadWord(code, pos, err), 513);
    EXPECT_EQ(ReadByte(code, pos, err), kOpAssign);
    EXPECT_EQ(ReadIntConst(code, pos, err), 300);
    EXPECT_EQ(ReadByte(code, pos, err), kOpPlus);
    EXPECT_EQ(ReadByte(code, pos, err), kOpString);
    EXPECT_EQ(ReadWideString(code, pos, err), u"ab");
    EXPECT_EQ(ReadByte(code, pos, err), kOpMultiply);
    EXPECT_EQ(ReadByte(code, pos, err), kOpReal);
    EXPECT_EQ(ReadDouble(code, pos, err), 1.5);
    EXPECT_EQ(ReadByte(code, pos, err), kOpCountRecs);
    // The table set is raw bytes with no tag or length. The 1-based position becomes a 0-based
    // offset for substr, and it must be moved by hand over kTableSetSize bytes before the next
    // read.
    EXPECT_EQ(code.substr(static_cast<size_t>(pos - 1), kTableSetSize),
              std::string(reinterpret_cast<const char*>(tables.Bytes.data()), kTableSetSize));
    pos += static_cast<int32_t>(kTableSetSize);
    EXPECT_EQ(ReadIntConst(code, pos, err), -5);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pos, static_cast<int32_t>(code.size()) + 1);
}

TEST(ByteCode, FamiliesReachTheirHandlers) {
    using H = TZadFamilyHandler;
    struct Case {
        uint8_t prefix;
        uint8_t number;
        H handler;
    };
    // Most families map to one handler whatever the number, but numbers and tables are divided
    // further. Their divisions are not plain ranges: in the number family 3 and 5 are real while 4
    // is integer, and in the table family 29 goes to the table functions although 27 and 30 go to
    // the index functions. Prefixes without a handler give None.
    const Case cases[] = {
        {kFamilyDateTime, 1, H::DateTimeFunctions},
        {kFamilyString, 0x16, H::StringFunctions},
        {kFamilyNumber, 1, H::RealFunctions},
        {kFamilyNumber, 3, H::RealFunctions},
        {kFamilyNumber, 4, H::IntegerFunctions},
        {kFamilyNumber, 5, H::RealFunctions},
        {kFamilyNumber, 9, H::RealFunctions},
        {kFamilyNumber, 10, H::IntegerFunctions},
        {kFamilyNumber, 27, H::RealFunctions},
        {kFamilyNumber, 29, H::RealFunctions},
        {kFamilyNumber, 30, H::IntegerFunctions},
        {kFamilyTable, 7, H::RecordFunctions},
        {kFamilyTable, 9, H::RecordFunctions},
        {kFamilyTable, 78, H::RecordFunctions},
        {kFamilyTable, 27, H::IndexFunctions},
        {kFamilyTable, 30, H::IndexFunctions},
        {kFamilyTable, 41, H::IndexFunctions},
        {kFamilyTable, 29, H::TableFunctions},
        {kFamilyTable, 10, H::TableFunctions},
        {kFamilyTextFile, 5, H::TextFileFunctions},
        {205, 1, H::None},
        {kFamilySubstring, 1, H::SubstringFunctions},
        {kFamilyMisc, 0x1A, H::MiscFunctions},
        {208, 1, H::None},
        {kFamilyPrint, 1, H::PrintFunctions},
        {kFamilyAggregate, 4, H::None},
        {kOpVariable, 1, H::None},
    };
    for (const Case& c : cases) {
        // The braces turn the uint8_t values into int, since a stream would print them as
        // characters.
        EXPECT_EQ(FamilyHandler(c.prefix, c.number), c.handler)
            << int{c.prefix} << "/" << int{c.number};
    }
}
