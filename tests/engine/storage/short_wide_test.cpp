/*
 * Checks strings stored as a 16-bit count followed by that many UTF-16 units, with no terminator.
 * The tests write a value into a marker-filled buffer and read it back through the length, search
 * and conversion functions. Where a limit or a copy is involved, they also look at the byte just
 * past the value.
 */
#include "engine/storage/short_wide.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zad;

namespace {

// A buffer with room for the largest value, filled with a marker so that bytes
// written past a value show.
class ShortWideBuffer {
public:
    // Two count bytes, 65535 units of two bytes each and 16 spare; Data() skips one of the spare
    // bytes.
    ShortWideBuffer() : bytes_(2 + 2 * 65535 + 16, 0xEE) {}
    uint8_t* Data() { return bytes_.data() + 1; }  // odd offset: values sit anywhere

private:
    std::vector<uint8_t> bytes_;
};

TEST(ShortWide, LayoutIsCountThenUnitsLittleEndian) {
    ShortWideBuffer buffer;
    WideStringToShortWide(buffer.Data(), u"A\u00E4\u20AC", 10);
    // Three units give the count 03 00, and U+20AC is stored as AC 20. The last byte is the
    // marker, still in place.
    const uint8_t expected[] = {0x03, 0x00, 0x41, 0x00, 0xE4, 0x00, 0xAC, 0x20, 0xEE};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), buffer.Data()));
    EXPECT_EQ(ShortWideLength(buffer.Data()), 3);
    EXPECT_EQ(ShortWideToWideString(buffer.Data()), u"A\u00E4\u20AC");
    // Positions count from 1, so 0 is free to mean not found.
    EXPECT_EQ(ShortWidePos(u'\u20AC', buffer.Data()), 3);
    EXPECT_EQ(ShortWidePos(u'x', buffer.Data()), 0);
}

TEST(ShortWide, CountsAreLimited) {
    ShortWideBuffer buffer;
    WideStringToShortWide(buffer.Data(), u"abcdef", 4);
    EXPECT_EQ(ShortWideToWideString(buffer.Data()), u"abcd");
    EXPECT_EQ(buffer.Data()[2 + 2 * 4], 0xEE);
    WideStringToShortWide(buffer.Data(), u"abc", -1);
    EXPECT_EQ(ShortWideLength(buffer.Data()), 0);

    const std::u16string longText(70000, u'x');
    // The count has 16 bits, so 65535 units are kept even though both the text and the limit are
    // larger.
    WideStringToShortWide(buffer.Data(), longText, 100000);
    EXPECT_EQ(ShortWideLength(buffer.Data()), 65535);

    EXPECT_EQ(ShortWideLength(nullptr), 0);
    EXPECT_EQ(ShortWideToWideString(nullptr), u"");
}

TEST(ShortWide, Copies) {
    ShortWideBuffer source;
    ShortWideBuffer target;
    WideStringToShortWide(source.Data(), u"Kunde", 255);
    ShortWideCopy(target.Data(), source.Data());
    EXPECT_EQ(ShortWideToWideString(target.Data()), u"Kunde");
    // The target was all markers before, so this shows that the copy followed the count of 5 and
    // stopped there.
    EXPECT_EQ(target.Data()[2 + 2 * 5], 0xEE);

    ShortWideCopyMax(target.Data(), source.Data(), 3);
    EXPECT_EQ(ShortWideToWideString(target.Data()), u"Kun");
    ShortWideCopyMax(target.Data(), source.Data(), 99);
    EXPECT_EQ(ShortWideToWideString(target.Data()), u"Kunde");

    PWideToShortWide(target.Data(), u"Lieferant", 4);
    EXPECT_EQ(ShortWideToWideString(target.Data()), u"Lief");
    PWideToShortWide(target.Data(), u"Lager", 99);
    EXPECT_EQ(ShortWideToWideString(target.Data()), u"Lager");

    char16_t text[8];
    std::fill(std::begin(text), std::end(text), u'#');
    ShortWideToPWide(text, source.Data(), 3);
    EXPECT_EQ(std::u16string_view(text), u"Kun");
    // The limit leaves out the terminator, so 7 is the most that text[8] can take. The view finds
    // its end only if a terminator was written over the '#' filling.
    ShortWideToPWide(text, source.Data(), 7);
    EXPECT_EQ(std::u16string_view(text), u"Kunde");
}

TEST(ShortWide, SwapCaretPartsKeepsTheCount) {
    ShortWideBuffer buffer;
    WideStringToShortWide(buffer.Data(), u"M\u00FCller^Anna", 255);
    SwapCaretPartsShortWide(buffer.Data());
    EXPECT_EQ(ShortWideToWideString(buffer.Data()), u"Anna^M\u00FCller");
    WideStringToShortWide(buffer.Data(), u"ohne", 255);
    SwapCaretPartsShortWide(buffer.Data());
    EXPECT_EQ(ShortWideToWideString(buffer.Data()), u"ohne");
}

}  // namespace
