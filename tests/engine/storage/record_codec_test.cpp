#include "engine/storage/record_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/column_layout.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/cp1252.h"

using namespace zad;
using namespace rtl::literals;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardSize = 3;

// A field of the given size between guard bytes; the writers must leave the
// guards alone.
struct GuardedField {
    explicit GuardedField(int32_t size, uint8_t fill = 0xEE)
        : size(size), buf(kGuardSize + size + kGuardSize, kGuard) {
        std::fill(buf.begin() + kGuardSize, buf.begin() + kGuardSize + size, fill);
    }
    Bytes Data() const { return {buf.begin() + kGuardSize, buf.begin() + kGuardSize + size}; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardSize; ++i) {
            if (buf[i] != kGuard || buf[buf.size() - 1 - i] != kGuard) return false;
        }
        return true;
    }
    int32_t size;
    Bytes buf;
};

constexpr size_t kAt = kGuardSize;

const rtl::TGuid kSampleGuid{
    0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}};

}  // namespace

// ---- Round trip over every column AddColumn allows ------------------------------------------

namespace {

struct ColumnCase {
    int16_t level;
    TColumnDefinition entry;
};

// Every column AddColumn accepts for each level, type, nullability request and
// a spread of sizes (text lengths on both sides of the short/long border, every
// Time precision).
std::vector<ColumnCase> AllowedColumns() {
    std::vector<ColumnCase> cases;
    for (int16_t level = 1; level <= 5; ++level) {
        for (int type = 0; type <= kLastColumnType; ++type) {
            std::vector<int32_t> sizes = {2};
            if (type == kColumnString) sizes = {1, 20, 255, 256, 300, 32765};
            if (type == kColumnWideString) sizes = {1, 20, 300, 16382};
            if (type == kColumnTime) sizes = {0, 1, 2, 3, 4};
            for (int32_t size : sizes) {
                for (uint32_t flags : {0u, kColumnFlagNullable}) {
                    TColumnLayout layout;
                    layout.TableLevel = level;
                    if (layout.AddColumn("Feld", type, u"", u"a,b,c", flags, size) != 0) continue;
                    cases.push_back({level, layout.Columns[0]});
                }
            }
        }
    }
    return cases;
}

AnsiString SampleText(size_t length) {
    // Characters that code page 850 has, so level-1 text survives.
    const AnsiString pattern("Müller & Söhne, Straße 5 ÄÖÜ äöü é §"_ansi);
    AnsiString text;
    while (text.size() < length) text += pattern;
    text.resize(length);
    return text;
}

WideString SampleWideText(size_t length) {
    const WideString pattern = u"Grüße – Ελλάδα € ";
    WideString text;
    while (text.size() < length) text += pattern;
    text.resize(length);
    return text;
}

int64_t SampleTicks(int precision) {
    // 13:37, 13:37:42.123 and a tick count that neither form can hold exactly.
    if (precision <= 2) return (13 * 60 + 37) * kTicksPerMinute;
    return ((13 * 60 + 37) * 60 + 42) * kTicksPerSecond + 123 * kTicksPerMs;
}

// Writes a value and null into the column's slot and reads both back.
void CheckRoundTrip(const ColumnCase& c) {
    const TColumnDefinition& e = c.entry;
    const int32_t size = e.SlotSize();
    const bool nullable = (e.Flags & kColumnFlagNullByte) != 0;
    const int16_t level = c.level;
    SCOPED_TRACE("level " + std::to_string(level) + ", type " + std::to_string(e.TypeCode) +
                 ", slot " + std::to_string(size) + (nullable ? ", null byte" : ""));
    for (bool isNull : {false, true}) {
        SCOPED_TRACE(isNull ? "null" : "value");
        GuardedField f(size);
        const bool expectValue = !isNull || !nullable;
        switch (e.TypeCode) {
            case kColumnChar: {
                ASSERT_TRUE(WriteCharField(f.buf, kAt, size, nullable, level, "ä"_ansi[0], isNull));
                char ch = 'x';
                EXPECT_EQ(ReadCharField(f.buf, kAt, size, nullable, level, ch), expectValue);
                EXPECT_EQ(ch, isNull ? '\0' : "ä"_ansi[0]);
                break;
            }
            case kColumnString: {
                const AnsiString text = SampleText(40000);
                ASSERT_TRUE(WriteStringField(f.buf, kAt, size, nullable, level, text, isNull));
                AnsiString back = "old";
                EXPECT_EQ(ReadStringField(f.buf, kAt, size, nullable, level, back), expectValue);
                EXPECT_EQ(back,
                          isNull ? AnsiString() : text.substr(0, ColumnDefinitionMaxChars(e)));
                break;
            }
            case kColumnWideString: {
                const WideString text = SampleWideText(20000);
                ASSERT_TRUE(WriteWideStringField(f.buf, kAt, size, nullable, level, text, isNull));
                WideString back = u"old";
                EXPECT_EQ(ReadWideStringField(f.buf, kAt, size, nullable, level, back),
                          expectValue);
                EXPECT_EQ(back,
                          isNull ? WideString() : text.substr(0, ColumnDefinitionMaxChars(e)));
                break;
            }
            case kColumnSmallInt: {
                ASSERT_TRUE(WriteSmallIntField(f.buf, kAt, size, nullable, level, -12345, isNull));
                int16_t v = 1;
                EXPECT_EQ(ReadSmallIntField(f.buf, kAt, size, nullable, level, v), expectValue);
                EXPECT_EQ(v, isNull ? 0 : -12345);
                break;
            }
            case kColumnFloat: {
                ASSERT_TRUE(WriteFloatField(f.buf, kAt, size, nullable, level, -1234.5, isNull));
                double v = 1;
                EXPECT_EQ(ReadFloatField(f.buf, kAt, size, nullable, level, v), expectValue);
                EXPECT_EQ(v, isNull ? 0.0 : -1234.5);
                break;
            }
            case kColumnByte:
            case kColumnBoolean: {
                const uint8_t value = e.TypeCode == kColumnByte ? 200 : 1;
                ASSERT_TRUE(WriteByteField(f.buf, kAt, size, nullable, level, value, isNull));
                uint8_t v = 7;
                EXPECT_EQ(ReadByteField(f.buf, kAt, size, nullable, level, v), expectValue);
                EXPECT_EQ(v, isNull ? 0 : value);
                break;
            }
            case kColumnEnum: {
                ASSERT_TRUE(WriteByteField(f.buf, kAt, size, nullable, level, 3, isNull));
                uint8_t v = 7;
                // A null Enum is the ordinal 0: no value, with or without a null byte.
                EXPECT_EQ(ReadEnumField(f.buf, kAt, size, nullable, level, v), !isNull);
                EXPECT_EQ(v, isNull ? 0 : 3);
                break;
            }
            case kColumnDate:
            case kColumnMemo:
            case kColumnRecordId:
            case kColumnBlob:
            case kColumnLongInt:
            case kColumnWideMemo: {
                const int32_t value =
                    e.TypeCode == kColumnDate ? PackDate(2024, 2, 29) : -2000000000;
                ASSERT_TRUE(WriteLongIntField(f.buf, kAt, size, nullable, level, value, isNull));
                int32_t v = 1;
                EXPECT_EQ(ReadLongIntField(f.buf, kAt, size, nullable, level, v), expectValue);
                EXPECT_EQ(v, isNull ? 0 : value);
                break;
            }
            case kColumnLink: {
                ASSERT_TRUE(WriteLinkField(f.buf, kAt, size, nullable, level, 4711, isNull));
                int32_t v = 1;
                // No null byte: a null link is stored as 0 and reads back as 0.
                EXPECT_EQ(ReadLinkField(f.buf, kAt, size, nullable, level, v), expectValue);
                EXPECT_EQ(v, isNull ? 0 : 4711);
                break;
            }
            case kColumnTime: {
                const int64_t ticks = SampleTicks(e.Precision);
                ASSERT_TRUE(WriteTimeField(f.buf, kAt, size, nullable, level, ticks, isNull));
                int64_t v = 1;
                EXPECT_EQ(ReadTimeField(f.buf, kAt, size, nullable, level, v), expectValue);
                EXPECT_EQ(v, isNull ? 0 : ticks);
                break;
            }
            case kColumnTimeStamp: {
                const TZadTimeStamp value{PackDate(2024, 2, 29), kMsPerDay - 1};
                ASSERT_TRUE(WriteTimeStampField(f.buf, kAt, size, nullable, level, value, isNull));
                TZadTimeStamp v{1, 1};
                // Date 0 and time 0 is "no value" even without a null byte.
                EXPECT_EQ(ReadTimeStampField(f.buf, kAt, size, nullable, level, v), !isNull);
                EXPECT_EQ(v, isNull ? TZadTimeStamp{} : value);
                break;
            }
            case kColumnHugeInt: {
                const int64_t value = INT64_MIN + 1;
                ASSERT_TRUE(WriteHugeIntField(f.buf, kAt, size, nullable, level, value, isNull));
                int64_t v = 1;
                EXPECT_EQ(ReadHugeIntField(f.buf, kAt, size, nullable, level, v), expectValue);
                EXPECT_EQ(v, isNull ? 0 : value);
                break;
            }
            case kColumnGuid: {
                ASSERT_TRUE(WriteGuidField(f.buf, kAt, size, nullable, level, kSampleGuid, isNull));
                rtl::TGuid v{1};
                EXPECT_EQ(ReadGuidField(f.buf, kAt, size, nullable, level, v), expectValue);
                EXPECT_EQ(v, isNull ? rtl::TGuid{} : kSampleGuid);
                break;
            }
            default:
                FAIL() << "no stored form";
        }
        if (nullable) {
            EXPECT_EQ(f.buf[kAt + size - 1], isNull ? kNullFlagNull : kNullFlagHasValue);
        }
        EXPECT_TRUE(f.GuardsIntact());
    }
}

bool HasStoredForm(uint8_t type) {
    // Relation columns live outside the record; the internal kinds hold nothing.
    return type != kColumnRelation && type != kColumnDirect && type != kColumnHLine;
}

}  // namespace

TEST(RecordCodec, EveryAllowedColumnRoundTripsValueAndNull) {
    const auto cases = AllowedColumns();
    int checked = 0;
    bool sawNullByte = false, sawLongText = false, sawRealFloat = false;
    for (const auto& c : cases) {
        if (!HasStoredForm(c.entry.TypeCode)) continue;
        CheckRoundTrip(c);
        ++checked;
        sawNullByte |= (c.entry.Flags & kColumnFlagNullByte) != 0;
        sawLongText |= c.entry.TypeCode == kColumnString && c.entry.SlotSize() > 256;
        sawRealFloat |= c.entry.TypeCode == kColumnFloat && c.entry.SlotSize() == 6;
    }
    // The generator must really reach the forms it is meant to cover.
    EXPECT_GT(checked, 200);
    EXPECT_TRUE(sawNullByte);
    EXPECT_TRUE(sawLongText);
    EXPECT_TRUE(sawRealFloat);
}

TEST(RecordCodec, NullableLinkAnswersNoValueForZero) {
    Bytes buf(4, 0xFF);
    int32_t v = 1;
    ASSERT_TRUE(WriteLinkField(buf, 0, 4, true, 5, 99, true));
    EXPECT_EQ(buf, (Bytes{0, 0, 0, 0}));  // 0, and no null byte
    EXPECT_FALSE(ReadLinkField(buf, 0, 4, true, 5, v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(ReadLinkField(buf, 0, 4, false, 5, v));
    ASSERT_TRUE(WriteLinkField(buf, 0, 4, true, 5, 99, false));
    EXPECT_TRUE(ReadLinkField(buf, 0, 4, true, 5, v));
    EXPECT_EQ(v, 99);
}

TEST(RecordCodec, EnumByteZeroIsNoValue) {
    Bytes buf = {0, 1};  // ordinal 0 with the null byte saying "value"
    uint8_t v = 9;
    EXPECT_FALSE(ReadEnumField(buf, 0, 2, true, 5, v));
    EXPECT_EQ(v, 0);
    buf = {5, 0};  // ordinal 5 under a null byte 0
    EXPECT_FALSE(ReadEnumField(buf, 0, 2, true, 5, v));
    EXPECT_EQ(v, 0);
}

// ---- Stored bytes of the lossy forms, worked out by hand ---------------------------------

TEST(RecordCodec, Level1FloatIsReal48) {
    struct Case {
        double value;
        Bytes bytes;
    };
    // 1.5 = 2^0 * 1.1b: exponent 129, fraction bit 38 set (top of byte 5).
    // 100 = 2^6 * 1.1001b: exponent 135, fraction 1001 from bit 38 down.
    // 0.1 = 2^-4 * 1.6: exponent 125, fraction 0.6 = 0.(1001)b cut to 39 bits
    // and rounded up: ...1001 101.
    const Case cases[] = {
        {1.5, {0x81, 0, 0, 0, 0, 0x40}},
        {100.0, {0x87, 0, 0, 0, 0, 0x48}},
        {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
        {-0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC}},
        {0.0, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        GuardedField f(7);
        ASSERT_TRUE(WriteFloatField(f.buf, kAt, 7, true, 1, c.value, false));
        Bytes expected = c.bytes;
        expected.push_back(kNullFlagHasValue);
        EXPECT_EQ(f.Data(), expected);
        EXPECT_TRUE(f.GuardsIntact());
        double back = 0;
        EXPECT_TRUE(ReadFloatField(f.buf, kAt, 7, true, 1, back));
        EXPECT_NEAR(back, c.value, std::abs(c.value) * 0x1p-39);
    }
    // From level 2 on the double is stored as it is.
    GuardedField f(8);
    ASSERT_TRUE(WriteFloatField(f.buf, kAt, 8, false, 2, 1.5, false));
    EXPECT_EQ(f.Data(), (Bytes{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
}

TEST(RecordCodec, Level1FloatOutOfRangeRaisesAndWritesNothing) {
    GuardedField f(6);
    EXPECT_THROW(WriteFloatField(f.buf, kAt, 6, false, 1, 1e39, false), EReal48Overflow);
    EXPECT_EQ(f.Data(), Bytes(6, 0xEE));
}

TEST(RecordCodec, Level1TextIsCodePage850) {
    // G r ü ß e: ü is 0x81 and ß 0xE1 in code page 850.
    GuardedField f(11);
    ASSERT_TRUE(WriteStringField(f.buf, kAt, 11, false, 1, "Grüße"_ansi, false));
    EXPECT_EQ(f.Data(), (Bytes{5, 'G', 'r', 0x81, 0xE1, 'e', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    AnsiString back;
    EXPECT_TRUE(ReadStringField(f.buf, kAt, 11, false, 1, back));
    EXPECT_EQ(back, "Grüße"_ansi);

    // Ä 0x8E, é 0x82, § 0xF5; the euro sign has no place in code page 850 and
    // becomes "_".
    GuardedField g(6);
    ASSERT_TRUE(WriteStringField(g.buf, kAt, 6, true, 1, "Äé§€"_ansi, false));
    EXPECT_EQ(g.Data(), (Bytes{4, 0x8E, 0x82, 0xF5, '_', 1}));
    EXPECT_TRUE(ReadStringField(g.buf, kAt, 6, true, 1, back));
    EXPECT_EQ(back, "Äé§_"_ansi);

    // From level 2 on the ANSI bytes are kept.
    ASSERT_TRUE(WriteStringField(g.buf, kAt, 6, true, 2, "Äé§€"_ansi, false));
    EXPECT_EQ(g.Data(), (Bytes{4, 0xC4, 0xE9, 0xA7, 0x80, 1}));

    // The one-character form translates too: ü is 129.
    GuardedField c(2);
    ASSERT_TRUE(WriteCharField(c.buf, kAt, 2, true, 1, "ü"_ansi[0], false));
    EXPECT_EQ(c.Data(), (Bytes{129, 1}));
    char ch = 0;
    EXPECT_TRUE(ReadCharField(c.buf, kAt, 2, true, 1, ch));
    EXPECT_EQ(ch, "ü"_ansi[0]);
}

TEST(RecordCodec, WideTextIsNeverTranslated) {
    GuardedField f(9);
    ASSERT_TRUE(WriteWideStringField(f.buf, kAt, 9, true, 1, u"ü€", false));
    EXPECT_EQ(f.Data(), (Bytes{2, 0, 0xFC, 0, 0xAC, 0x20, 0xEE, 0xEE, 1}));
    WideString back;
    EXPECT_TRUE(ReadWideStringField(f.buf, kAt, 9, true, 1, back));
    EXPECT_EQ(back, u"ü€");
}

TEST(RecordCodec, TimeIsStoredBySlotSize) {
    struct Case {
        int32_t size;
        bool nullable;
        int64_t ticks;
        Bytes bytes;
        int64_t readBack;
    };
    const int64_t ninetyMinutes = 90 * kTicksPerMinute;  // 54,000,000,000
    const int64_t almostMinute = 599000000;              // 59.9 s
    const int64_t msAndTicks = 1234 * kTicksPerMs + 5678;
    const Case cases[] = {
        // Whole minutes in an int16: 90 = 0x5A; 59.9 s is 0 minutes.
        {2, false, ninetyMinutes, {0x5A, 0}, ninetyMinutes},
        {3, true, ninetyMinutes + almostMinute, {0x5A, 0, 1}, ninetyMinutes},
        {2, false, almostMinute, {0, 0}, 0},
        // Milliseconds in an int32: 1234 = 0x04D2; the ticks below a ms are lost.
        {4, false, msAndTicks, {0xD2, 0x04, 0, 0}, 1234 * kTicksPerMs},
        {5, true, msAndTicks, {0xD2, 0x04, 0, 0, 1}, 1234 * kTicksPerMs},
        // Ticks in an int64: 12,345,678 = 0xBC614E.
        {8, false, msAndTicks, {0x4E, 0x61, 0xBC, 0, 0, 0, 0, 0}, msAndTicks},
        {9, true, msAndTicks, {0x4E, 0x61, 0xBC, 0, 0, 0, 0, 0, 1}, msAndTicks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        GuardedField f(c.size);
        ASSERT_TRUE(WriteTimeField(f.buf, kAt, c.size, c.nullable, 5, c.ticks, false));
        EXPECT_EQ(f.Data(), c.bytes);
        int64_t back = -1;
        EXPECT_TRUE(ReadTimeField(f.buf, kAt, c.size, c.nullable, 5, back));
        EXPECT_EQ(back, c.readBack);
    }
}

TEST(RecordCodec, TimeFieldOfOtherSizeIsLeftAlone) {
    for (int32_t size : {1, 6, 7, 10}) {
        SCOPED_TRACE(size);
        GuardedField f(size);
        EXPECT_FALSE(WriteTimeField(f.buf, kAt, size, false, 5, 12345, false));
        EXPECT_EQ(f.Data(), Bytes(size, 0xEE));
        int64_t v = 777;
        EXPECT_FALSE(ReadTimeField(f.buf, kAt, size, false, 5, v));
        EXPECT_EQ(v, 777);
    }
}

// ---- Text forms by data-part size ---------------------------------------------------------

TEST(RecordCodec, TextFormFollowsDataPartSize) {
    const AnsiString text300(300, 'x');
    AnsiString back;
    {
        // d = 257 without null byte: long text, 255 characters kept.
        GuardedField f(257);
        ASSERT_TRUE(WriteStringField(f.buf, kAt, 257, false, 5, text300, false));
        EXPECT_EQ(TzfMemory::ReadWord(f.buf.data(), kAt), 255);
        EXPECT_TRUE(ReadStringField(f.buf, kAt, 257, false, 5, back));
        EXPECT_EQ(back, text300.substr(0, 255));
    }
    {
        // d = 256 with null byte: short text, 255 characters kept.
        GuardedField f(257);
        ASSERT_TRUE(WriteStringField(f.buf, kAt, 257, true, 5, text300, false));
        EXPECT_EQ(f.buf[kAt], 255);
        EXPECT_EQ(f.buf[kAt + 256], kNullFlagHasValue);
        EXPECT_TRUE(ReadStringField(f.buf, kAt, 257, true, 5, back));
        EXPECT_EQ(back, text300.substr(0, 255));
        EXPECT_TRUE(f.GuardsIntact());
    }
    {
        // d = 1 with null byte: the one-character form through the text writer.
        GuardedField f(2);
        ASSERT_TRUE(WriteStringField(f.buf, kAt, 2, true, 5, "abc", false));
        EXPECT_EQ(f.Data(), (Bytes{'a', 1}));
        EXPECT_TRUE(ReadStringField(f.buf, kAt, 2, true, 5, back));
        EXPECT_EQ(back, "a");
        ASSERT_TRUE(WriteStringField(f.buf, kAt, 2, true, 5, "", false));
        EXPECT_EQ(f.Data(), (Bytes{0, 1}));
        EXPECT_TRUE(ReadStringField(f.buf, kAt, 2, true, 5, back));
        EXPECT_EQ(back, "");
    }
    {
        // A null text stores the empty text; the reader still decodes the bytes.
        GuardedField f(6);
        ASSERT_TRUE(WriteStringField(f.buf, kAt, 6, true, 5, "abc", true));
        EXPECT_EQ(f.Data(), (Bytes{0, 0xEE, 0xEE, 0xEE, 0xEE, 0}));
        f.buf[kAt] = 2;
        EXPECT_FALSE(ReadStringField(f.buf, kAt, 6, true, 5, back));
        EXPECT_EQ(back, AnsiString(2, '\xEE'));
    }
}

// ---- Damaged fields -------------------------------------------------------------------------

TEST(RecordCodec, StoredLengthsAreClampedToTheField) {
    // The bytes after each field are "Z": none may show up in a value.
    struct Case {
        const char* name;
        int32_t size;
        bool nullable;
        Bytes head;  // the stored length as the record holds it
        size_t expectedLength;
    };
    const Case cases[] = {
        {"short text length 200 in d = 10", 10, false, {200}, 9},
        {"short text length 255 in d = 9 with null byte", 10, true, {255}, 8},
        {"long text length 65535 in d = 300", 300, false, {0xFF, 0xFF}, 298},
        {"long text length 299 in d = 299 with null byte", 300, true, {0x2B, 0x01}, 297},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buf(c.size + 8, 'Z');
        std::fill(buf.begin(), buf.begin() + c.size, 'a');
        std::copy(c.head.begin(), c.head.end(), buf.begin());
        if (c.nullable) buf[c.size - 1] = kNullFlagHasValue;
        for (int16_t level : {1, 5}) {
            AnsiString back;
            EXPECT_TRUE(ReadStringField(buf, 0, c.size, c.nullable, level, back));
            EXPECT_EQ(back.size(), c.expectedLength);
            EXPECT_EQ(back.find('Z'), AnsiString::npos);
        }
    }
    // Wide count 60000 in d = 21: (21 - 2) div 2 = 9 code units.
    Bytes wide(21 + 8, 'Z');
    std::fill(wide.begin(), wide.begin() + 21, 'a');
    TzfMemory::WriteWord(wide.data(), 0, 60000);
    WideString back;
    EXPECT_TRUE(ReadWideStringField(wide, 0, 21, false, 5, back));
    EXPECT_EQ(back, WideString(9, u'\x6161'));
}

TEST(RecordCodec, FieldOutsideTheBufferIsNeverTouched) {
    Bytes buf(10, 0xEE);
    const Bytes before = buf;
    AnsiString s = "old";
    int32_t i = 5;
    int64_t t = 5;
    double d = 5;
    // Reaching one byte past the end, starting past it, sizes 0 and negative.
    struct Geometry {
        size_t offset;
        int32_t size;
    };
    for (const auto& g : {Geometry{7, 4}, Geometry{11, 1}, Geometry{0, 0}, Geometry{0, -3},
                          Geometry{SIZE_MAX - 1, 4}}) {
        SCOPED_TRACE(std::to_string(g.offset) + "/" + std::to_string(g.size));
        EXPECT_FALSE(ReadStringField(buf, g.offset, g.size, false, 5, s));
        EXPECT_EQ(s, "");
        EXPECT_FALSE(ReadLongIntField(buf, g.offset, g.size, false, 5, i));
        EXPECT_EQ(i, 0);
        EXPECT_FALSE(ReadTimeField(buf, g.offset, g.size, false, 5, t));
        EXPECT_FALSE(WriteStringField(buf, g.offset, g.size, true, 5, "abc", false));
        EXPECT_FALSE(WriteLongIntField(buf, g.offset, g.size, true, 5, 1, false));
        EXPECT_FALSE(WriteFloatField(buf, g.offset, g.size, false, 1, 1.0, false));
        EXPECT_FALSE(ReadFloatField(buf, g.offset, g.size, false, 1, d));
    }
    // A data part smaller than its form: a LongInt in 3 bytes, a double in 7.
    EXPECT_FALSE(WriteLongIntField(buf, 0, 4, true, 5, 1, false));
    EXPECT_FALSE(ReadLongIntField(buf, 0, 3, false, 5, i));
    EXPECT_FALSE(WriteFloatField(buf, 0, 7, false, 5, 1.0, false));
    EXPECT_FALSE(WriteTimeField(buf, 0, 2, true, 5, 1, false));  // minutes need d = 2
    EXPECT_EQ(buf, before);
}

// Random bytes as a stored record: every reader over every column of random
// layouts, and over random field positions, must stay inside its field (the
// buffer is allocated to its exact size, so AddressSanitizer sees any byte
// past it) and keep its results within the field's capacity.
TEST(RecordCodec, RandomRecordBytesStayInsideTheirFields) {
    std::mt19937 rng(20240611);
    constexpr int kIterations = 3000;
    for (int iteration = 0; iteration < kIterations; ++iteration) {
        TColumnLayout layout;
        layout.TableLevel = static_cast<int16_t>(1 + rng() % 5);
        const int columns = 1 + static_cast<int>(rng() % 8);
        for (int n = 0; n < columns; ++n) {
            const int type = static_cast<int>(rng() % 22);
            const int32_t size = static_cast<int32_t>(rng() % 2 ? rng() % 5 : rng() % 400);
            const uint32_t flags = rng() % 2 ? kColumnFlagNullable : 0;
            layout.AddColumn("F" + std::to_string(n), type, u"", u"a,b", flags, size);
        }
        const size_t recordSize = static_cast<size_t>(layout.RecordSize);
        std::unique_ptr<uint8_t[]> storage(new uint8_t[recordSize == 0 ? 1 : recordSize]);
        for (size_t i = 0; i < recordSize; ++i) storage[i] = static_cast<uint8_t>(rng());
        const TRecordView record(storage.get(), recordSize);

        auto readAll = [&](size_t offset, int32_t size, bool nullable, int16_t level) {
            AnsiString s;
            WideString w;
            char ch;
            uint8_t b;
            int16_t i16;
            int32_t i32;
            int64_t i64;
            double dbl;
            TZadTimeStamp ts;
            rtl::TGuid guid;
            ReadStringField(record, offset, size, nullable, level, s);
            const int32_t d = size - (nullable ? 1 : 0);
            EXPECT_LE(static_cast<int32_t>(s.size()), std::max(d, 0));
            ReadWideStringField(record, offset, size, nullable, level, w);
            EXPECT_LE(static_cast<int32_t>(w.size()), std::max(d / 2, 0));
            ReadCharField(record, offset, size, nullable, level, ch);
            ReadByteField(record, offset, size, nullable, level, b);
            ReadEnumField(record, offset, size, nullable, level, b);
            ReadSmallIntField(record, offset, size, nullable, level, i16);
            ReadLongIntField(record, offset, size, nullable, level, i32);
            ReadLinkField(record, offset, size, nullable, level, i32);
            ReadHugeIntField(record, offset, size, nullable, level, i64);
            ReadFloatField(record, offset, size, nullable, level, dbl);
            ReadTimeField(record, offset, size, nullable, level, i64);
            ReadTimeStampField(record, offset, size, nullable, level, ts);
            ReadGuidField(record, offset, size, nullable, level, guid);
        };

        size_t offset = 0;
        for (const auto& c : layout.Columns) {
            readAll(offset, c.SlotSize(), (c.Flags & kColumnFlagNullByte) != 0, layout.TableLevel);
            offset += static_cast<size_t>(c.SlotSize());
        }
        // Fields at random places, some reaching past the record.
        for (int k = 0; k < 4; ++k) {
            const size_t at = rng() % (recordSize + 3);
            const auto size = static_cast<int32_t>(rng() % (recordSize + 3)) - 1;
            readAll(at, size, rng() % 2, static_cast<int16_t>(1 + rng() % 5));
        }
    }
}

TEST(RecordCodec, StringFieldsReadAsWideAsTheirAnsiTextConverts) {
    // Every form of a string field (one byte, length byte, length word),
    // with and without null byte, in code page 850 (level 1) and ANSI, with
    // the code page's own characters above 0x7F; and a field that does not
    // fit the buffer.
    const AnsiString text = AnsiString("Grüße, Œuvre Š€ ÿ"_ansi) + AnsiString(300, 'x');
    for (const int16_t level : {int16_t{1}, int16_t{2}, int16_t{5}}) {
        for (const int32_t size : {1, 2, 11, 40, 257, 400}) {
            for (const bool nullable : {false, true}) {
                for (const bool isNull : {false, true}) {
                    SCOPED_TRACE("level " + std::to_string(level) + ", size " +
                                 std::to_string(size) + (nullable ? ", null byte" : "") +
                                 (isNull ? ", null" : ""));
                    GuardedField f(size);
                    // A one-byte field has no room beside a null byte.
                    if (!WriteStringField(f.buf, kAt, size, nullable, level, text, isNull)) {
                        EXPECT_TRUE(size == 1 && nullable);
                        continue;
                    }
                    AnsiString ansi = "old";
                    const bool has = ReadStringField(f.buf, kAt, size, nullable, level, ansi);
                    WideString wide = u"old";
                    EXPECT_EQ(ReadStringFieldAsWide(f.buf, kAt, size, nullable, level, wide), has);
                    EXPECT_EQ(wide, rtl::AnsiToWide(ansi));
                }
            }
        }
    }
    const Bytes small(8, 3);
    WideString wide = u"old";
    EXPECT_FALSE(ReadStringFieldAsWide(small, 4, 11, false, 5, wide));
    EXPECT_EQ(wide, u"");
}
