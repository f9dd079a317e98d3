/*
 * Checks the tagged value type TZadVariant and the stack that holds such values. Most tests set a
 * value through a setter and then look at its raw parts, Kind, Value, Aux, Str and Intf, as well
 * as at what comes out of it: text, float, time stamp or key bytes. OneOfEachKind supplies one set
 * of values to both the text test and the copy test, so those two cover the same kinds. Shared
 * ownership is checked through the use count of a fake OLE object, both for single values and for
 * stack slots.
 */
#include "engine/storage/zad_variant.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/foundation_helpers.h"
#include "engine/storage/zf_memory.h"

using namespace zad;

namespace {

class FakeOleObject : public IZadOleObject {};

// Packs a calendar date and a time of day in milliseconds; the time defaults to midnight, so tests
// name only the parts they need.
TZadTimeStamp Stamp(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    return TZadTimeStamp{PackDate(y, m, d), PackTimeMsChecked(h, n, s, ms)};
}

// A value of each kind, with a payload that differs from the kind's zero.
std::vector<TZadVariant> OneOfEachKind(const TZadOleRef& ole) {
    // Slot 0 stays as constructed and is the empty kind. The index equals the kind number up to 8;
    // slots 9 to 11 hold binary, null and an object type id, so there the index is not the kind.
    std::vector<TZadVariant> values(12);
    values[1].SetInteger(-42);
    values[2].SetFloat(12.3);
    values[3].SetString(u"Stra\u00dfe");
    // 32703007 ms is 9 h (32400000) + 5 min (300000) + 3007 ms, which prints as 09:05:03.007.
    values[4].SetTime(MsToTicks(32703007));
    values[5].SetDate(DateToDayNumber(PackDate(2024, 3, 5)));
    values[6].SetDateTime(Stamp(2024, 3, 5, 9, 5, 3, 7));
    values[7].SetObject(kVariantObject, 17);
    values[8].SetOleObject(ole);
    const uint8_t bytes[] = {1, 2, 3};
    values[9].SetBinary(bytes, 3);
    values[10].SetNull();
    values[11].SetObject(1003, 5);
    return values;
}

}  // namespace

TEST(ZadVariant, TextOfEveryKind) {
    auto ole = std::make_shared<FakeOleObject>();
    const auto values = OneOfEachKind(ole);
    // The literal with \xdf is split before the "e" because a hex escape takes every hex digit
    // that follows and would read \xdfe. The order of the texts must match the slots of
    // OneOfEachKind.
    const char* const texts[] = {"",
                                 "-42",
                                 "12.3",
                                 "Stra\xdf"
                                 "e",
                                 "09:05:03.007",
                                 "05.03.2024",
                                 "05.03.2024_09:05:03.007",
                                 "17",
                                 "<OleObject>",
                                 "",
                                 "<null>",
                                 "5"};
    for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(values[k].ToText(), texts[k]) << k;

    TZadVariant v;
    v.SetFloat(0.1);
    EXPECT_EQ(v.ToText(), "0.1");
    v.SetFloat(100);
    EXPECT_EQ(v.ToText(), "100");
    v.SetTime(0);
    EXPECT_EQ(v.ToText(), "00:00:00.000");
    // With a date part of 0 only the time is printed, without the separating underscore.
    v.SetDateTime(TZadTimeStamp{0, 1000});
    EXPECT_EQ(v.ToText(), "00:00:01.000");
    // A missing OLE object prints "<Null>", spelled differently from the "<null>" of the null
    // kind.
    v.SetOleObject(nullptr);
    EXPECT_EQ(v.ToText(), "<Null>");
    v.SetInteger(std::numeric_limits<int64_t>::min());
    EXPECT_EQ(v.ToText(), "-9223372036854775808");
    v.SetDate(0);
    EXPECT_EQ(v.ToText(), "");
    // A full day of ticks is one past the last valid time. The setter accepts it; the exception
    // comes from the conversion to text.
    v.SetTime(kTicksPerDay);
    EXPECT_THROW(v.ToText(), rtl::EConvertError);
}

TEST(ZadVariant, AssignCopiesEveryKindAndReleasesTheOldPayload) {
    auto ole = std::make_shared<FakeOleObject>();
    const auto values = OneOfEachKind(ole);
    for (const TZadVariant& src : values) {
        TZadVariant dst;
        // The target starts with a string, so a source without text also proves that Assign drops
        // the old payload.
        dst.SetString(u"old text");
        TZadVariant::Assign(dst, src);
        EXPECT_EQ(dst.Kind, src.Kind);
        EXPECT_EQ(dst.ToText(), src.ToText());
        EXPECT_EQ(dst.Value, src.Value);
        EXPECT_EQ(dst.Aux, src.Aux);
        EXPECT_EQ(dst.Str, src.Str);
        EXPECT_EQ(dst.Intf, src.Intf);
    }
    // The string of another kind never survives a kind change.
    TZadVariant v;
    v.SetString(u"abc");
    v.SetInteger(5);
    EXPECT_TRUE(v.Str.empty());
    // One reference per holder.
    EXPECT_EQ(ole.use_count(), 2);  // ole and values[8]
    {
        TZadVariant copy = values[8];
        EXPECT_EQ(ole.use_count(), 3);
        // Changing the kind gives up the reference at once, not only when the copy goes out of
        // scope.
        copy.SetNull();
        EXPECT_EQ(ole.use_count(), 2);
        EXPECT_FALSE(copy.Intf);
    }
    // Copies are independent.
    TZadVariant a;
    a.SetString(u"eins");
    TZadVariant b = a;
    b.Str[0] = u'E';
    EXPECT_EQ(a.Str, u"eins");
    // Self-assignment keeps the value.
    a = *&a;
    EXPECT_EQ(a.Str, u"eins");
    // A move leaves the source empty.
    TZadVariant moved = std::move(a);
    EXPECT_EQ(moved.Str, u"eins");
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(a.Str.empty());
}

TEST(ZadVariant, SettersAndNull) {
    TZadVariant v;
    EXPECT_TRUE(v.IsEmpty());
    // A true last argument makes the value null whatever payload is passed with it.
    v.SetInteger(7, true);
    EXPECT_TRUE(v.IsNull());
    v.SetFloat(1.5, true);
    EXPECT_TRUE(v.IsNull());
    v.SetString(u"x", true);
    EXPECT_TRUE(v.IsNull());
    EXPECT_TRUE(v.Str.empty());
    v.SetObject(1000, 3, true);
    EXPECT_TRUE(v.IsNull());
    v.SetBinary("ab", 2, true);
    EXPECT_TRUE(v.IsNull());

    // DateTime: Aux the packed date, Value the ms with the upper half 0.
    v.SetDateTime(TZadTimeStamp{PackDate(2024, 3, 5), -1});
    EXPECT_EQ(v.Aux, PackDate(2024, 3, 5));
    // The time -1 is widened without its sign: 32 one bits give 0xFFFFFFFF, where sign extension
    // would have given -1. AsTimeStamp gets -1 back from the lower half.
    EXPECT_EQ(v.Value, 0xFFFFFFFFLL);
    EXPECT_EQ(v.AsTimeStamp().Time, -1);

    // A string may be set from this value's own text.
    v.SetString(u"selbst");
    // The argument refers to the very string being replaced, so the setter must not clear Str
    // before it has read the text.
    v.SetString(v.Str);
    EXPECT_EQ(v.Str, u"selbst");
    // A taken text replaces whatever the value held, also its own text.
    v.SetInteger(5);
    v.TakeString(WideString(u"genommen, lang genug f\u00fcr den Heap"));
    EXPECT_EQ(v.Kind, kVariantString);
    EXPECT_EQ(v.Value, 0);
    EXPECT_EQ(v.Str, u"genommen, lang genug f\u00fcr den Heap");
    v.TakeString(std::move(v.Str));
    EXPECT_EQ(v.Str, u"genommen, lang genug f\u00fcr den Heap");

    // A 16-bit count of 3, low byte first, followed by three 16-bit code units; 0xFC 0 is the u
    // umlaut. The count is in code units, not bytes.
    uint8_t buffer[2 + 2 * 3] = {3, 0, 'a', 0, 0xFC, 0, 'b', 0};
    v.SetCountedWideString(buffer);
    EXPECT_EQ(v.Kind, kVariantString);
    EXPECT_EQ(v.Str, u"a\u00fcb");
    v.SetCountedWideString(nullptr);
    EXPECT_EQ(v.Str, u"");
    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.Value, 0);
    EXPECT_EQ(v.Aux, 0);

    // Object type ids are 7 and the range from 1000 up to the 16-bit maximum; 8 and 999 mark the
    // edges just outside.
    EXPECT_TRUE(IsObjectTypeId(7));
    EXPECT_TRUE(IsObjectTypeId(1000));
    EXPECT_TRUE(IsObjectTypeId(65535));
    EXPECT_FALSE(IsObjectTypeId(8));
    EXPECT_FALSE(IsObjectTypeId(999));
}

TEST(ZadVariant, BinaryBytes) {
    TZadVariant v;
    const uint8_t bytes[] = {0x10, 0x20, 0x30};
    v.SetBinary(bytes, 3);
    EXPECT_EQ(v.Kind, kVariantBinary);
    // For binary, Value is the exact byte count while Str only provides storage: 3 bytes need 2
    // code units, and the spare byte is not counted.
    EXPECT_EQ(v.Value, 3);
    EXPECT_EQ(v.Str.size(), 2u);  // padded to whole code units
    ASSERT_EQ(v.BinaryByteCount(), 3u);
    EXPECT_EQ(std::memcmp(v.BinaryBytes(), bytes, 3), 0);
    EXPECT_THROW(v.SetBinary(bytes, -1), EdwPreconditionFailed);

    v.SetBinaryFromWide(u"ab", 4);
    // The 4 text bytes plus a 2-byte terminator make 6. The expected string is built with an
    // explicit length of 3, since a plain literal would end at the first zero.
    EXPECT_EQ(v.Value, 6);
    EXPECT_EQ(v.Str, std::u16string(u"ab\0", 3));
    // A byte count beyond the text never lets a copy read past the bytes held.
    v.SetBinaryFromWide(u"ab", 1000);
    EXPECT_EQ(v.Value, 6);
    TZadVariant copy = v;
    EXPECT_EQ(copy.Value, 6);
    EXPECT_EQ(copy.Str, v.Str);
    // Even a count set by hand is held to the stored bytes.
    v.Value = 1 << 20;
    // The copy is limited to what Str holds: 3 code units are 6 bytes, so the count of 1048576
    // becomes 6.
    TZadVariant::Assign(copy, v);
    EXPECT_EQ(copy.Value, 6);
}

TEST(ZadVariant, Defaults) {
    struct Case {
        uint16_t kind;
        uint16_t wantKind;
        const char* text;
    };
    // Each row gives the kind asked for, the kind that results and its text. Kind 254 turns into
    // integer 0, while 9 and 300 fall back to empty.
    const Case cases[] = {
        {0, 0, ""},
        {1, 1, "0"},
        {2, 2, "0"},
        {3, 3, ""},
        {4, 4, "00:00:00.000"},
        {5, 5, ""},
        {6, 6, "00:00:00.000"},
        {7, 7, "0"},
        {8, 8, "<Null>"},
        {11, 11, ""},
        {255, 255, "<null>"},
        {1001, 1001, "0"},
        {254, 1, "0"},
        {9, 0, ""},
        {300, 0, ""},
    };
    for (const auto& c : cases) {
        TZadVariant v;
        v.SetString(u"payload");
        v.SetDefault(c.kind);
        EXPECT_EQ(v.Kind, c.wantKind) << c.kind;
        EXPECT_EQ(v.ToText(), c.text) << c.kind;
        // Binary is exempt from the check for an empty Str; its default is checked below through
        // the byte count in Value.
        EXPECT_TRUE(v.Str.empty() || c.kind == 11) << c.kind;
    }
    TZadVariant v;
    v.SetDefault(11);
    EXPECT_EQ(v.Value, 0);
    v.SetDefault(6);
    EXPECT_EQ(v.AsTimeStamp(), TZadTimeStamp{});
}

TEST(ZadVariant, FloatNegateAndTimeStamp) {
    TZadVariant v;
    v.SetInteger(-3);
    EXPECT_DOUBLE_EQ(v.AsFloat(), -3.0);
    v.SetFloat(2.5);
    EXPECT_DOUBLE_EQ(v.AsFloat(), 2.5);
    v.SetString(u"2.5");
    // Text is not parsed: AsFloat gives 0 for a string even when it looks like a number.
    EXPECT_DOUBLE_EQ(v.AsFloat(), 0.0);

    v.SetInteger(std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(v.Negate());
    // The smallest int64 has no positive counterpart, so negating it wraps to itself and still
    // reports success.
    EXPECT_EQ(v.Value, std::numeric_limits<int64_t>::min());
    v.SetInteger(5);
    EXPECT_TRUE(v.Negate());
    EXPECT_EQ(v.Value, -5);
    v.SetFloat(2.5);
    EXPECT_TRUE(v.Negate());
    EXPECT_DOUBLE_EQ(v.AsFloat(), -2.5);
    v.SetFloat(0.0);
    EXPECT_TRUE(v.Negate());
    // -0.0 compares equal to 0.0, so only the sign bit shows that the negation happened.
    EXPECT_TRUE(std::signbit(v.AsFloat()));
    v.SetNull();
    EXPECT_TRUE(v.Negate());
    EXPECT_TRUE(v.IsNull());
    v.SetString(u"5");
    // False means the kind cannot be negated, and the value is left unchanged.
    EXPECT_FALSE(v.Negate());
    EXPECT_EQ(v.Str, u"5");
    v.SetTime(10);
    EXPECT_FALSE(v.Negate());
    EXPECT_EQ(v.Value, 10);

    v.SetTime(36000000000);
    // A tick is 1/10000 ms: 36000000000 ticks are 3600000 ms, one hour. A pure time gets the date
    // part 0.
    EXPECT_EQ(v.AsTimeStamp(), (TZadTimeStamp{0, 3600000}));
    v.SetDate(DateToDayNumber(PackDate(2024, 3, 5)));
    EXPECT_EQ(v.AsTimeStamp(), (TZadTimeStamp{PackDate(2024, 3, 5), 0}));
    v.SetDateTime(Stamp(2024, 3, 5, 9, 5));
    EXPECT_EQ(v.AsTimeStamp(), Stamp(2024, 3, 5, 9, 5));
    for (uint16_t kind : {0, 1, 2, 3, 7, 8, 11, 255}) {
        v.SetDefault(kind);
        EXPECT_THROW(v.AsTimeStamp(), rtl::EConvertError) << kind;
    }
    try {
        v.SetNull();
        v.AsTimeStamp();
    } catch (const rtl::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Variant is not a date/time value");
    }
    // A day number beyond int32 wraps instead of overflowing.
    v.SetDate(std::numeric_limits<int64_t>::max());
    // No result is compared; both calls only have to return without throwing.
    v.AsTimeStamp();
    v.ToText();
}

TEST(ZadVariant, KeyValues) {
    using Area = std::array<uint8_t, kKeyValueAreaSize>;
    // Filling the area with 0xEE makes a byte that ToKeyValue leaves alone differ from one it sets
    // to 0.
    auto area = [] {
        Area a;
        a.fill(0xEE);
        return a;
    };
    uint16_t keyKind = 99;
    bool isNull = true;
    TZadVariant v;

    Area a = area();
    v.SetInteger(-2);
    v.ToKeyValue(keyKind, a, isNull);
    EXPECT_EQ(keyKind, 1);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(TzfMemory::ReadInt64(a.data(), 0), -2);
    // The integer takes bytes 0 to 7; byte 8 shows that the area behind it is cleared too.
    EXPECT_EQ(a[8], 0);

    a = area();
    v.SetFloat(1.25);
    v.ToKeyValue(keyKind, a, isNull);
    EXPECT_EQ(keyKind, 2);
    EXPECT_DOUBLE_EQ(TzfMemory::ReadDouble(a.data(), 0), 1.25);

    a = area();
    v.SetString(std::u16string(300, u'x'));
    v.ToKeyValue(keyKind, a, isNull);
    EXPECT_EQ(keyKind, 3);
    // 300 characters are cut to 255. The word at offset 0 holds the stored length, and the text
    // follows it.
    EXPECT_EQ(TzfMemory::ReadWord(a.data(), 0), 255);
    EXPECT_EQ(TzfMemory::ReadWideString(a.data(), 0), std::u16string(255, u'x'));

    // A DateTime keeps its date: the record form of a time stamp column.
    a = area();
    v.SetDateTime(Stamp(2024, 3, 5, 9, 5));
    v.ToKeyValue(keyKind, a, isNull);
    EXPECT_EQ(keyKind, kVariantDateTime);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(TzfMemory::ReadInteger(a.data(), 0), PackDate(2024, 3, 5));
    // The packed date takes the first four bytes and the time the next four: 9 h 5 min is 32400000
    // + 300000 ms.
    EXPECT_EQ(TzfMemory::ReadInteger(a.data(), 4), 32700000);

    a = area();
    isNull = false;
    v.SetNull();
    v.ToKeyValue(keyKind, a, isNull);
    EXPECT_EQ(keyKind, 255);
    EXPECT_TRUE(isNull);
    EXPECT_EQ(a, Area{});

    a = area();
    v.Clear();
    v.ToKeyValue(keyKind, a, isNull);
    EXPECT_EQ(keyKind, 0);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(a, Area{});

    // Kinds the key builder converts first: the outputs stay as they were.
    for (uint16_t kind : {4, 5, 7, 8, 11}) {
        a = area();
        keyKind = 77;
        isNull = true;
        v.SetDefault(kind);
        v.ToKeyValue(keyKind, a, isNull);
        EXPECT_EQ(keyKind, 77) << kind;
        EXPECT_TRUE(isNull) << kind;
        EXPECT_EQ(a, area()) << kind;
    }
}

TEST(ZadVariantStack, GrowsByTenAndPopsFromTheTop) {
    TZadVariantStack stack;
    EXPECT_EQ(stack.Capacity(), 0);
    for (int k = 0; k < 25; ++k) {
        const int32_t slot = stack.Push();
        EXPECT_EQ(slot, k);
        // The slot is looked up after the push, because growth moves the values and an earlier
        // reference may no longer be valid.
        stack.At(slot).SetString(u"value " + std::u16string(1, static_cast<char16_t>(u'a' + k)));
        // Slots 0 to 9 fit in 10, slot 10 raises the capacity to 20 and slot 20 to 30.
        EXPECT_EQ(stack.Capacity(), (k / 10 + 1) * 10) << k;
    }
    EXPECT_EQ(stack.Count(), 25);
    EXPECT_EQ(stack.Capacity(), 30);
    // Values survive the moves of growth.
    EXPECT_EQ(stack.At(0).Str, u"value a");
    EXPECT_EQ(stack.Top().Str, u"value y");

    stack.Pop(5);
    EXPECT_EQ(stack.Count(), 20);
    EXPECT_EQ(stack.Top().Str, u"value t");
    stack.Pop(20);
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.Capacity(), 30);
    // The slots given up are empty; a push reuses one without growing.
    const int32_t slot = stack.Push();
    EXPECT_TRUE(stack.At(slot).IsEmpty());
    EXPECT_TRUE(stack.At(slot).Str.empty());
    EXPECT_EQ(stack.Capacity(), 30);

    EXPECT_THROW(stack.Pop(2), EdwPreconditionFailed);
    // Access is bounded by the count, not the capacity: slot 1 is allocated, but only slot 0 is in
    // use.
    EXPECT_THROW(stack.At(1), EdwPreconditionFailed);
    // This succeeds because the refused Pop(2) left the one value in place.
    stack.Pop(1);
    EXPECT_THROW(stack.Top(), EdwPreconditionFailed);
}

TEST(ZadVariantStack, ReleasesInterfacesOnPop) {
    auto ole = std::make_shared<FakeOleObject>();
    TZadVariantStack stack;
    for (int k = 0; k < 12; ++k) stack.At(stack.Push()).SetOleObject(ole);
    // Twelve slots and the local pointer. Pop has to empty the slots itself, since the stack keeps
    // its storage and is still alive at the next check.
    EXPECT_EQ(ole.use_count(), 13);
    stack.Pop(12);
    EXPECT_EQ(ole.use_count(), 1);
}
