/*
 * Checks the array variables of the programming language: how elements are addressed, converted,
 * resized, sorted, searched, copied as raw bytes and exchanged with record-mark lists. An array is
 * added to a store, which returns its positive number; elements are read and written through the
 * array object, while resizing, sorting, searching and raw copies go through the store by that
 * number. The fixture keeps the number of the array its helper added last, so these calls mostly
 * refer to the newest one. Bounds are highest indexes, not lengths: bounds 2 and 3 make 3 * 4 = 12
 * elements.
 */
#include "engine/language/array_variable.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/language/variable_store.h"

using namespace zad;

namespace {

using Indexes = std::vector<int32_t>;

// Works out the sizes from the bounds: {2, 3} with 8 bytes per element gives 12 elements and 96
// bytes. The product is formed in 64 bits and stored in 32. There may be at most kMaxArrayRank
// bounds.
TZadArrayShape ShapeOf(Indexes bounds, int32_t elementSize) {
    TZadArrayShape shape;
    shape.Rank = static_cast<uint8_t>(bounds.size());
    int64_t count = 1;
    for (size_t i = 0; i < bounds.size(); ++i) {
        shape.Bounds[i] = bounds[i];
        count *= bounds[i] + 1;
    }
    shape.ElementSize = elementSize;
    shape.DataSize = static_cast<int32_t>(count * elementSize);
    return shape;
}

TZadVariant Int(int64_t v) {
    TZadVariant value;
    value.SetInteger(v);
    return value;
}

TZadVariant Real(double v) {
    TZadVariant value;
    value.SetFloat(v);
    return value;
}

TZadVariant Str(const WideString& s) {
    TZadVariant value;
    value.SetString(s);
    return value;
}

// Redim takes an array of full rank length, so the places beyond the given bounds are filled with
// 0.
std::array<int32_t, kMaxArrayRank> Bounds(Indexes bounds) {
    std::array<int32_t, kMaxArrayRank> all{};
    std::copy(bounds.begin(), bounds.end(), all.begin());
    return all;
}

std::vector<int32_t> Entries(const TZadBookmarkList& list) {
    std::vector<int32_t> entries;
    for (int32_t slot = 0; slot < list.Top(); ++slot) entries.push_back(list.GetItem(slot));
    return entries;
}

class ArraysTest : public ::testing::Test {
protected:
    // The sorter works on the stack and the store on both, so the members must be built in this
    // order.
    TZadStack stack;
    TZadSorter sorter{stack};
    TZadVariables vars{stack, sorter};

    // Adds an array and remembers its number in last. The reference points to an object that the
    // store owns.
    TZadArrayVariable& Add(Indexes bounds, uint16_t type, int32_t elementSize) {
        const int32_t n = vars.AddArray("a", false, ShapeOf(bounds, elementSize), type);
        EXPECT_GT(n, 0);
        last = n;
        return *dynamic_cast<TZadArrayVariable*>(vars.GetVariable(n));
    }
    int64_t IntAt(const TZadArrayVariable& a, Indexes at) {
        TZadVariant value;
        EXPECT_EQ(a.GetElement(at, value), 0);
        return value.Value;
    }
    WideString TextAt(const TZadArrayVariable& a, Indexes at) {
        TZadVariant value;
        EXPECT_EQ(a.GetElement(at, value), 0);
        return value.Str;
    }

    int32_t last = 0;
};

}  // namespace

TEST_F(ArraysTest, RowMajorAddressing) {
    TZadArrayVariable& a = Add({2, 3}, kVariantInteger, 8);
    EXPECT_EQ(a.ElementCount(), 12);
    std::optional<size_t> offset;
    EXPECT_EQ(a.ElementAddress(Indexes{1, 2}, offset), 0);
    // Row by row: 1 * 4 + 2 = 6, and 6 elements of 8 bytes lie before it.
    EXPECT_EQ(offset, 6u * 8);
    EXPECT_EQ(a.CheckIndexes(Indexes{2, 3}), 0);
    EXPECT_EQ(a.CheckIndexes(Indexes{2, 4}), kArrayOutOfRange);
    EXPECT_EQ(a.CheckIndexes(Indexes{-1, 0}), kArrayOutOfRange);
    EXPECT_EQ(a.CheckIndexes(Indexes{1}), kArrayOutOfRange);

    // Addressing checks on its own, even without CheckIndexes.
    for (const Indexes& at :
         {Indexes{3, 0}, Indexes{0, -1}, Indexes{2000000000, 2000000000}, Indexes{1}}) {
        // [3, 0] would be position 12, just past the 12 elements, and [0, -1] position -1. The two
        // large indexes give 10,000,000,000, too large for 32 bits, and the last case has too few
        // indexes.
        EXPECT_EQ(a.ElementAddress(at, offset), kArrayOutOfRange);
        // offset still held 48 from above, so a refused address has to clear it.
        EXPECT_FALSE(offset.has_value());
        EXPECT_EQ(a.SetElement(at, Int(1)), kArrayOutOfRange);
        TZadVariant value;
        EXPECT_EQ(a.GetElement(at, value), kArrayOutOfRange);
    }
    // Addressing looks only at the block: [1, 4] is position 8.
    EXPECT_EQ(a.ElementAddress(Indexes{1, 4}, offset), 0);

    EXPECT_EQ(a.SetElement(Indexes{1, 2}, Int(77)), 0);
    EXPECT_EQ(vars.GetArrayData(last)[48], 77);
    EXPECT_EQ(vars.GetArrayBound(last, 1), 2);
    EXPECT_EQ(vars.GetArrayBound(last, 2), 3);
    EXPECT_EQ(vars.GetArrayBound(last, 11), 0);
    EXPECT_EQ(vars.GetArrayRank(last), 2);
    EXPECT_EQ(vars.GetElementCount(last), 12);
    EXPECT_EQ(vars.GetArrayDataSize(last), 96);
}

TEST_F(ArraysTest, ElementConversions) {
    TZadArrayVariable& ints = Add({3}, kVariantInteger, 8);
    struct Case {
        TZadVariant value;
        int16_t code;
        int64_t stored;
    };
    // The cases write to the same element one after the other, so the two refused values must
    // leave -9 from the case before. Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4. Text is not converted, even if it reads as a number.
    const Case intCases[] = {
        {Real(2.5), 0, 2},
        {Real(3.5), 0, 4},
        {Real(-2.5), 0, -2},
        {Int(-9), 0, -9},
        {Real(1e300), kArrayOutOfRange, -9},
        {Str(u"1"), kArrayTypeMismatch, -9},
    };
    for (const Case& c : intCases) {
        EXPECT_EQ(ints.SetElement(Indexes{1}, c.value), c.code);
        EXPECT_EQ(IntAt(ints, {1}), c.stored);
    }

    TZadArrayVariable& reals = Add({1}, kVariantReal, 8);
    EXPECT_EQ(reals.SetElement(Indexes{0}, Int(3)), 0);
    TZadVariant value;
    reals.GetElement(Indexes{0}, value);
    EXPECT_EQ(value.Kind, kVariantReal);
    EXPECT_EQ(value.AsFloat(), 3.0);
    EXPECT_EQ(reals.SetElement(Indexes{0}, Str(u"x")), kArrayTypeMismatch);

    TZadArrayVariable& dates = Add({1}, kVariantDate, 4);
    TZadVariant date;
    date.SetDate(739000);
    EXPECT_EQ(dates.SetElement(Indexes{1}, date), 0);
    dates.GetElement(Indexes{1}, value);
    EXPECT_EQ(value.Kind, kVariantDate);
    EXPECT_EQ(value.Value, 739000);
    EXPECT_EQ(dates.SetElement(Indexes{1}, Int(5)), kArrayTypeMismatch);

    TZadArrayVariable& stamps = Add({0}, kVariantDateTime, 8);
    TZadVariant stamp;
    stamp.SetDateTime({1234567, 4567});
    EXPECT_EQ(stamps.SetElement(Indexes{0}, stamp), 0);
    stamps.GetElement(Indexes{0}, value);
    EXPECT_EQ(value.Kind, kVariantDateTime);
    EXPECT_EQ(value.Aux, 1234567);
    EXPECT_EQ(value.Value, 4567);

    // Object kinds fit one another without a class comparison.
    TZadArrayVariable& objects = Add({1}, 1001, 4);
    TZadVariant object;
    object.SetObject(1005, 42);
    EXPECT_EQ(objects.SetElement(Indexes{1}, object), 0);
    objects.GetElement(Indexes{1}, value);
    // The element takes the array's kind, not the 1005 it was given; the object itself, 42, is
    // kept.
    EXPECT_EQ(value.Kind, 1001);
    EXPECT_EQ(value.Aux, 42);

    // A type without an element layout reads empty and stores nothing.
    TZadArrayVariable& other = Add({1}, kVariantOleObject, 8);
    // Filled beforehand, so that an empty result shows GetElement has cleared it.
    value = Int(3);
    EXPECT_EQ(other.GetElement(Indexes{0}, value), 0);
    EXPECT_TRUE(value.IsEmpty());
}

TEST_F(ArraysTest, StringElements) {
    // An element holds a 4-byte handle to its string, not the text; one not yet set reads as empty
    // text.
    TZadArrayVariable& a = Add({3}, kVariantString, 4);
    EXPECT_EQ(TextAt(a, {0}), u"");
    EXPECT_EQ(a.SetElement(Indexes{0}, Str(u"eins")), 0);
    EXPECT_EQ(a.SetElement(Indexes{1}, Str(u"zwei")), 0);
    EXPECT_EQ(a.SetElement(Indexes{0}, Str(u"drei")), 0);
    // Strings are cut to 255 characters when stored.
    EXPECT_EQ(a.SetElement(Indexes{2}, Str(WideString(300, u'x'))), 0);
    EXPECT_EQ(TextAt(a, {0}), u"drei");
    EXPECT_EQ(TextAt(a, {1}), u"zwei");
    EXPECT_EQ(TextAt(a, {2}), WideString(255, u'x'));
    EXPECT_EQ(a.SetElement(Indexes{3}, Int(1)), kArrayTypeMismatch);

    EXPECT_EQ(vars.FindStringElement("zwei", last), 1);
    EXPECT_EQ(vars.FindStringElement("ZWEI", last), -1);
    // Absent elements match nothing, not even the empty text.
    EXPECT_EQ(vars.FindStringElement("", last), -1);
    a.SetElement(Indexes{3}, Str(u""));
    EXPECT_EQ(vars.FindStringElement("", last), 3);

    const TTextLines lines = vars.GetStringArrayLines(last);
    // The lines come in index order, one per element here; the element set to an empty text gives
    // an empty line.
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->Text, "drei");
    EXPECT_EQ(lines->Next->Text, "zwei");
    EXPECT_EQ(lines->Next->Next->Text, std::string(255, 'x'));
    EXPECT_EQ(lines->Next->Next->Next->Text, "");
    EXPECT_EQ(lines->Next->Next->Next->Next, nullptr);

    EXPECT_EQ(vars.ClearArray(last), 0);
    EXPECT_EQ(TextAt(a, {1}), u"");
    EXPECT_EQ(vars.GetStringArrayLines(last), nullptr);
}

TEST_F(ArraysTest, RedimKeepsLinearPositions) {
    TZadArrayVariable& line = Add({4}, kVariantInteger, 8);
    for (int32_t i = 0; i <= 4; ++i) line.SetElement(Indexes{i}, Int(10 + i));
    // Cuts to 3 elements of 8 bytes. The elements that come back when it grows again start at 0
    // instead of their old 13 and 14.
    EXPECT_EQ(vars.Redim(last, Bounds({2})), 0);
    EXPECT_EQ(vars.GetArrayDataSize(last), 24);
    EXPECT_EQ(IntAt(line, {2}), 12);
    EXPECT_EQ(vars.Redim(last, Bounds({4})), 0);
    EXPECT_EQ(IntAt(line, {0}), 10);
    EXPECT_EQ(IntAt(line, {2}), 12);
    EXPECT_EQ(IntAt(line, {3}), 0);
    EXPECT_EQ(IntAt(line, {4}), 0);

    TZadArrayVariable& grid = Add({1, 2}, kVariantInteger, 8);
    for (int32_t i = 0; i <= 1; ++i) {
        for (int32_t j = 0; j <= 2; ++j) grid.SetElement(Indexes{i, j}, Int(10 * i + j));
    }
    // The block keeps its order 0, 1, 2, 10, 11, 12 and is now read in rows of 2 instead of 3. [2,
    // 1] becomes position 2 * 2 + 1 = 5 and holds 12.
    EXPECT_EQ(vars.Redim(last, Bounds({2, 1})), 0);
    EXPECT_EQ(IntAt(grid, {1, 1}), 10);  // the old [1, 0], position 3
    EXPECT_EQ(IntAt(grid, {0, 1}), 1);
    EXPECT_EQ(IntAt(grid, {2, 1}), 12);

    // Bounds from a program are checked; a refused Redim changes nothing.
    EXPECT_EQ(vars.Redim(last, Bounds({-1, 1})), kArrayOutOfRange);
    EXPECT_EQ(vars.Redim(last, Bounds({100000, 100000})), kArrayTooLarge);
    EXPECT_EQ(vars.GetArrayBound(last, 1), 2);
    EXPECT_EQ(vars.GetArrayDataSize(last), 48);
    EXPECT_EQ(vars.Redim(1, Bounds({1})), kVarNoArray);

    // Bounds whose element count passes the 64-bit range are refused too,
    // and so is a count that only the element size makes too large.
    constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
    TZadArrayVariable& cube = Add({1, 1, 1}, kVariantInteger, 8);
    EXPECT_EQ(vars.Redim(last, Bounds({kHuge, kHuge, kHuge})), kArrayTooLarge);
    EXPECT_EQ(cube.ElementCount(), 8);
    TZadArrayShape wide = ShapeOf({1, 1}, 8);
    // Raised after DataSize was set, so the array is still added with its 32 bytes. The new bounds
    // then give 2^31 * 4 = 2^33 elements, which fits in 64 bits, but their size in bytes passes
    // the signed range.
    wide.ElementSize = kHuge;
    const int32_t n = vars.AddArray("w", false, wide, kVariantInteger);
    ASSERT_GT(n, 0);
    EXPECT_EQ(vars.Redim(n, Bounds({kHuge, 3})), kArrayTooLarge);
    EXPECT_EQ(vars.GetArrayDataSize(n), wide.DataSize);
}

TEST_F(ArraysTest, RedimOfStringsFreesTheCutOnes) {
    TZadArrayVariable& a = Add({3}, kVariantString, 4);
    // Stores s0 to s3. Cutting to two elements drops s2 and s3, and growing back must not bring
    // them up again.
    for (int32_t i = 0; i <= 3; ++i) a.SetElement(Indexes{i}, Str(u"s" + WideString(1, u'0' + i)));
    EXPECT_EQ(vars.Redim(last, Bounds({1})), 0);
    EXPECT_EQ(vars.Redim(last, Bounds({3})), 0);
    EXPECT_EQ(TextAt(a, {1}), u"s1");
    EXPECT_EQ(TextAt(a, {2}), u"");
    EXPECT_EQ(TextAt(a, {3}), u"");
    a.SetElement(Indexes{3}, Str(u"new"));
    EXPECT_EQ(TextAt(a, {3}), u"new");
    EXPECT_EQ(TextAt(a, {0}), u"s0");
}

TEST_F(ArraysTest, MarksOut) {
    TZadArrayVariable& ints = Add({3}, kVariantInteger, 8);
    // Zero and negative numbers are left out of the marks. The last value is cut to its low 32
    // bits, which gives 7.
    const int64_t values[] = {5, 0, -3, 7 + (int64_t{1} << 32)};
    for (int32_t i = 0; i < 4; ++i) ints.SetElement(Indexes{i}, Int(values[i]));
    TZadBookmarkList list;
    list.Add(99);
    EXPECT_EQ(ints.ExportMarks(list), 0);
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{99, 5, 7}));

    TZadArrayVariable& reals = Add({2}, kVariantReal, 8);
    reals.SetElement(Indexes{0}, Real(2.5));
    reals.SetElement(Indexes{1}, Real(1e20));
    reals.SetElement(Indexes{2}, Real(3.6));
    list.Clear();
    reals.ExportMarks(list);
    // 2.5 rounds to the even 2 and 3.6 to 4; 1e20 does not fit and is left out.
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 4}));

    TZadArrayShape bits;
    bits.Rank = 1;
    // A mark array keeps one bit per record: bits 0 to 9 are 10 bits and need 2 bytes.
    bits.Bounds[0] = 9;
    bits.DataSize = 2;
    const int32_t n = vars.AddArray("m", false, bits, kVarTypeMarks);
    auto& marks = *dynamic_cast<TZadArrayVariable*>(vars.GetVariable(n));
    for (const int32_t r : {0, 2, 5, 9}) EXPECT_EQ(marks.SetElement(Indexes{r}, Int(1)), 0);
    EXPECT_EQ(IntAt(marks, {5}), 1);
    EXPECT_EQ(IntAt(marks, {6}), 0);
    list.Clear();
    marks.ExportMarks(list);
    // Bit 0 is no record number.
    EXPECT_EQ(Entries(list), (std::vector<int32_t>{2, 5, 9}));
}

TEST_F(ArraysTest, MarksIn) {
    TZadBookmarkList list;
    for (const int32_t r : {4, 8, 6, 12}) list.Add(r);
    list.Remove(6);

    TZadArrayVariable& reals = Add({1}, kVariantReal, 8);
    reals.SetElement(Indexes{1}, Real(0.5));
    EXPECT_EQ(reals.ImportMarks(list), 0);
    // The three entries left after the removal need bound 2, so the array of two elements has
    // grown, and its old 0.5 is overwritten.
    EXPECT_EQ(reals.GetBound(1), 2);
    TZadVariant value;
    for (int32_t i = 0; i < 3; ++i) {
        reals.GetElement(Indexes{i}, value);
        EXPECT_EQ(value.AsFloat(), (std::vector<double>{4, 8, 12}[i]));
    }

    // A large enough array keeps its shape and the elements after the last
    // entry.
    TZadArrayVariable& ints = Add({4}, kVariantInteger, 8);
    ints.SetElement(Indexes{4}, Int(-1));
    ints.ImportMarks(list);
    EXPECT_EQ(ints.GetBound(1), 4);
    EXPECT_EQ(IntAt(ints, {2}), 12);
    EXPECT_EQ(IntAt(ints, {3}), 0);
    EXPECT_EQ(IntAt(ints, {4}), -1);

    // Mark arrays: entries beyond the bound are left out; set bits stay.
    TZadArrayShape bits;
    bits.Rank = 1;
    bits.Bounds[0] = 10;
    bits.DataSize = 2;
    const int32_t n = vars.AddArray("m", false, bits, kVarTypeMarks);
    auto& marks = *dynamic_cast<TZadArrayVariable*>(vars.GetVariable(n));
    marks.SetElement(Indexes{1}, Int(1));
    EXPECT_EQ(marks.ImportMarks(list), 0);
    TZadBookmarkList out;
    marks.ExportMarks(out);
    // 12 lies beyond bound 10 and is dropped; the array does not grow, unlike the real array
    // above. Bit 1 was set before the import.
    EXPECT_EQ(Entries(out), (std::vector<int32_t>{1, 4, 8}));
    EXPECT_EQ(vars.GetArrayDataSize(n), 2);
}

TEST_F(ArraysTest, SortingStrings) {
    TZadArrayVariable& a = Add({3}, kVariantString, 4);
    a.SetElement(Indexes{0}, Str(u"b"));
    a.SetElement(Indexes{2}, Str(u"a"));
    a.SetElement(Indexes{3}, Str(u"0"));
    // An item of the caller, left in the sorter while arrays are sorted; the end of the test reads
    // it back.
    sorter.Add("keep", 4);

    // Neither a first argument of false nor a negative count is an error; both leave the array
    // unsorted.
    EXPECT_EQ(vars.SortStringArray(false, last, 2), 0);
    EXPECT_EQ(TextAt(a, {0}), u"b");
    EXPECT_EQ(vars.SortStringArray(true, last, -1), 0);
    EXPECT_EQ(TextAt(a, {0}), u"b");

    // The count is the last position sorted, so 2 covers elements 0 to 2. The 0 in element 3 stays
    // there although it would sort before a.
    EXPECT_EQ(vars.SortStringArray(true, last, 2), 0);
    EXPECT_EQ(TextAt(a, {1}), u"a");
    EXPECT_EQ(TextAt(a, {2}), u"b");
    EXPECT_EQ(TextAt(a, {3}), u"0");
    // The absent element sorted first and stays absent.
    EXPECT_EQ(vars.FindStringElement("", last), -1);
    EXPECT_EQ(vars.FindStringElement("b", last), 2);
    // Strings moved by the sort are still each element's own.
    a.SetElement(Indexes{1}, Str(u"z"));
    EXPECT_EQ(TextAt(a, {2}), u"b");

    // A count beyond the bound sorts the whole array; collation order.
    a.SetElement(Indexes{0}, Str(u"Äpfel"));
    // Ä sorts next to A, before b, although its character code is higher than that of z.
    EXPECT_EQ(vars.SortStringArray(true, last, 100), 0);
    EXPECT_EQ(TextAt(a, {0}), u"0");
    EXPECT_EQ(TextAt(a, {1}), u"Äpfel");
    EXPECT_EQ(TextAt(a, {2}), u"b");
    EXPECT_EQ(TextAt(a, {3}), u"z");

    // The caller's sorter state is kept.
    sorter.Sort([](void*, const uint8_t*, const uint8_t*, void*, uint8_t&) { return false; },
                nullptr);
    char kept[4];
    sorter.Read(kept);
    EXPECT_EQ(std::string(kept, 4), "keep");

    Add({1}, kVariantInteger, 8);
    EXPECT_EQ(vars.SortStringArray(true, last, 1), kVarNotStringArray);
}

TEST_F(ArraysTest, RawCopies) {
    TZadArrayVariable& ints = Add({1}, kVariantInteger, 8);
    ints.SetElement(Indexes{0}, Int(0x0102030405060708));
    std::vector<uint8_t> buffer(20, 0xEE);
    EXPECT_EQ(vars.CopyArrayToBuffer(last, buffer), 0);
    EXPECT_EQ(buffer[0], 0x08);
    EXPECT_EQ(buffer[16], 0xEE);
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // The result is the array's size less the buffer's, 16 - 20 = -4. The 16 bytes that fit are
    // copied all the same.
    EXPECT_EQ(vars.CopyBufferToArray(last, buffer), -4);
    EXPECT_EQ(IntAt(ints, {1}), static_cast<int64_t>(0xEEEEEEEEEEEEEEEEull));
    const std::vector<uint8_t> small(8, 1);
    EXPECT_EQ(vars.CopyBufferToArray(last, small), 0);
    EXPECT_EQ(IntAt(ints, {0}), 0x0101010101010101);
    EXPECT_EQ(vars.CopyBufferToArray(1, small), kVarNoArray);

    // Bytes copied into a string array are checked before use.
    TZadArrayVariable& strings = Add({3}, kVariantString, 4);
    for (int32_t i = 0; i <= 3; ++i) strings.SetElement(Indexes{i}, Str(u"s"));
    std::vector<uint8_t> saved(16);
    vars.CopyArrayToBuffer(last, saved);
    // Handles that do not exist, or belong to another element.
    std::vector<uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    vars.CopyBufferToArray(last, garbage);
    // A handle counts only if it belongs to the element it stands in. Otherwise the element reads
    // as absent, and it can be set again.
    for (int32_t i = 0; i <= 3; ++i) EXPECT_EQ(TextAt(strings, {i}), u"");
    EXPECT_EQ(vars.FindStringElement("s", last), -1);
    strings.SetElement(Indexes{2}, Str(u"fresh"));
    EXPECT_EQ(TextAt(strings, {2}), u"fresh");

    // Its own bytes copied back in keep each element's string.
    TZadArrayVariable& kept = Add({2}, kVariantString, 4);
    kept.SetElement(Indexes{0}, Str(u"x"));
    kept.SetElement(Indexes{2}, Str(u"z"));
    std::vector<uint8_t> own(12);
    vars.CopyArrayToBuffer(last, own);
    vars.CopyBufferToArray(last, own);
    EXPECT_EQ(TextAt(kept, {0}), u"x");
    EXPECT_EQ(TextAt(kept, {2}), u"z");
}

TEST_F(ArraysTest, ShapeBytesAndReferences) {
    const TZadArrayShape shape = ShapeOf({2, 3, 1}, 8);
    std::array<uint8_t, kArrayShapeSize> bytes{};
    shape.Save(bytes);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[40], 8);
    // 3 * 4 * 2 = 24 elements of 8 bytes. The size stands behind ten 4-byte bounds and the element
    // size, and the rank follows at 48.
    EXPECT_EQ(bytes[44], 192);
    EXPECT_EQ(bytes[48], 3);
    EXPECT_EQ(TZadArrayShape::Load(bytes), shape);

    TZadArrayVariable& a = Add({2, 3, 1}, kVariantInteger, 8);
    TMemBlock block;
    MemBlockCreate(block, "", 128);
    a.SaveDeclaration(block);
    EXPECT_EQ(block.Position, 4 + 1 + 2 + 1 + 52);

    // A reference shares the value block of the array it is given.
    const int32_t r = vars.AddArray("r", true, ShapeOf({0}, 8), kVariantInteger);
    auto& reference = *dynamic_cast<TZadArrayVariable*>(vars.GetVariable(r));
    EXPECT_EQ(reference.Attributes, kVarAttrArray | kVarAttrReference);
    EXPECT_EQ(reference.Value(), nullptr);
    TZadVariant value;
    // Until Assign there is no value block, so reading fails like a wrong index instead of
    // touching memory that is not there.
    EXPECT_EQ(reference.GetElement(Indexes{0, 0, 0}, value), kArrayOutOfRange);
    // Assign takes over the shape too: declared with one dimension, the reference now accepts
    // three indexes, and [2, 3, 1] is the last of the 24 elements.
    reference.Assign(a);
    reference.SetElement(Indexes{2, 3, 1}, Int(5));
    EXPECT_EQ(IntAt(a, {2, 3, 1}), 5);

    EXPECT_EQ(vars.AddArray("huge", false, ShapeOf({1}, kMaxArrayDataSize), kVariantInteger),
              kArrayTooLarge);
}
