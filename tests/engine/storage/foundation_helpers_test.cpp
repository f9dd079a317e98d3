/*
 * Checks small helpers for text positions, GUID order, number conversion, wide strings, memory and
 * random letters, and the two holders TzfOutString and TZadBlobDataList. The tests share no state
 * and can run in any order. The larger ones loop over a table and print the case that failed. Text
 * positions count from 1; a failed search gives 0, and a line or column outside the text gives -1.
 */
#include "engine/storage/foundation_helpers.h"

#include <gtest/gtest.h>

#include "engine/storage/blob_data.h"
#include "engine/storage/out_string.h"

using namespace zad;

TEST(LineColumnToIndex, LineEndsOfEveryKind) {
    struct Case {
        std::u16string_view text;
        int line;
        int column;
        int expected;
    };
    const Case cases[] = {
        {u"ab\r\ncd", 2, 1, 5},  {u"ab\r\ncd", 1, 3, 3}, {u"ab\r\ncd", 1, 4, -1},
        {u"ab\r\ncd", 3, 1, -1}, {u"ab\r\ncd", 2, 3, 7}, {u"ab\r\ncd", 2, 4, -1},
        {u"ab\ncd", 2, 2, 5},    {u"ab\rcd", 2, 2, 5},   {u"a\n\nb", 3, 1, 4},
        {u"a\r\rb", 3, 1, 4},    {u"a\n\r\nb", 3, 1, 5}, {u"", 1, 1, 1},
        {u"", 1, 2, -1},         {u"ab\n", 2, 1, 4},     {u"abc", 1, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineColumnToIndex(c.text, c.line, c.column), c.expected)
            << c.line << ":" << c.column;
    }
    EXPECT_EQ(LineColumnToIndex(std::string_view("ab\r\ncd"), 2, 2), 6);
}

TEST(CompareGuids, OrderOfTheParts) {
    // The eight bytes are all 1, so a case can move each of them up or down.
    const rtl::TGuid base{0x10, 0x20, 0x30, {1, 1, 1, 1, 1, 1, 1, 1}};
    EXPECT_EQ(CompareGuids(base, base), 0);

    struct Case {
        const char* what;
        rtl::TGuid a;
        rtl::TGuid b;
        int expected;
    };
    // Changes a copy of base, so a case differs from it only in the fields it names.
    auto with = [&](auto change) {
        rtl::TGuid g = base;
        change(g);
        return g;
    };
    // The order is D1, D2, D3, byte 9, byte 8, then bytes 15 down to 10, where byte n is D4[n -
    // 8]. With D4[0] = 9 and D4[1] = 0 against all ones the answer is -1, because byte 9 decides
    // before byte 8 is looked at. D1 of 0x80000000 must rank above 0x10; compared as signed it
    // would be negative.
    const Case cases[] = {
        {"D1 unsigned", with([](auto& g) { g.D1 = 0x80000000u; }), base, 1},
        {"D1 before D2", with([](auto& g) {
             g.D1 = 0x11;
             g.D2 = 0;
         }),
         base, 1},
        {"D2", with([](auto& g) { g.D2 = 0x1F; }), base, -1},
        {"D3", with([](auto& g) { g.D3 = 0x31; }), base, 1},
        {"byte 9 before byte 8", with([](auto& g) {
             g.D4[0] = 9;
             g.D4[1] = 0;
         }),
         base, -1},
        {"byte 8 when 9 equal", with([](auto& g) { g.D4[0] = 2; }), base, 1},
        {"bytes 8/9 before 10..15", with([](auto& g) {
             g.D4[1] = 2;
             g.D4[7] = 0;
         }),
         base, 1},
        {"byte 15 before byte 10", with([](auto& g) {
             g.D4[7] = 0;
             g.D4[2] = 9;
         }),
         base, -1},
        {"byte 10 last", with([](auto& g) { g.D4[2] = 0; }), base, -1},
        {"byte 14 before 13", with([](auto& g) {
             g.D4[6] = 2;
             g.D4[5] = 0;
         }),
         base, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareGuids(c.a, c.b), c.expected) << c.what;
        // Swapping the arguments must flip the sign, or a sort built on this order would
        // contradict itself.
        EXPECT_EQ(CompareGuids(c.b, c.a), -c.expected) << c.what;
    }

    rtl::TGuid g = base;
    ClearGuid(g);
    EXPECT_EQ(g, rtl::TGuid{});
}

TEST(FloatToTextTrimmed, CutsNoiseAndZeros) {
    struct Case {
        double x;
        const char* text;
    };
    // Zeros are cut only behind the point, so 100 keeps its own. Large values are written out
    // without an exponent, and both 1e-20 and -0.0 come out as a plain 0 with no sign.
    const Case cases[] = {
        {0.3, "0.3"},
        {12.3, "12.3"},
        {100, "100"},
        {0.25, "0.25"},
        {-2.5, "-2.5"},
        {0, "0"},
        {-0.0, "0"},
        {1e-20, "0"},
        {-12.3, "-12.3"},
        {1.5e16, "15000000000000000"},
        {1e20, "100000000000000000000"},
        {123456.789, "123456.789"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatToTextTrimmed(c.x), c.text) << c.x;
}

TEST(ValToFloat, PointDecimalsOnly) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{"1.5", 1.5}, {"  -2.25 ", -2.25}, {"+3", 3},        {".5", 0.5},
                          {"5.", 5},    {"1e3", 1000},       {"2.5E-1", 0.25}, {"0", 0}};
    // Exact comparison works because each of these values has an exact binary form.
    for (const auto& c : cases) EXPECT_EQ(ValToFloat(c.text), c.value) << c.text;

    // Hexadecimal and inf, which the C library's strtod accepts, are refused here, as are a
    // decimal comma and a value too large for a double.
    for (const char* bad :
         {"", " ", "1,5", "abc", "1.2.3", "e5", "1e", "--1", "0x10", "inf", "1e999"}) {
        try {
            ValToFloat(bad);
            // Reached only when the call above did not throw.
            ADD_FAILURE() << bad;
        } catch (const rtl::EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string(bad) + " is not a valid floating point number");
        }
    }
}

TEST(SmallHelpers, TextAndBuffers) {
    // The start position and the result both count from the beginning of the text: searching from
    // 3 finds the second ab at 5, not at 3. An empty pattern or a start of 0 gives 0.
    EXPECT_EQ(WidePosEx(u"ab", u"xabyab", 1), 2);
    EXPECT_EQ(WidePosEx(u"ab", u"xabyab", 3), 5);
    EXPECT_EQ(WidePosEx(u"ab", u"xabyab", 6), 0);
    EXPECT_EQ(WidePosEx(u"", u"xab", 1), 0);
    EXPECT_EQ(WidePosEx(u"x", u"xab", 0), 0);
    EXPECT_EQ(LastCharPosShort('.', "a.b.c"), 4);
    EXPECT_EQ(LastCharPosShort('/', "a.b"), 0);

    EXPECT_EQ(UpCaseAsciiW(u'q'), u'Q');
    EXPECT_EQ(UpCaseAsciiW(u'ä'), u'ä');
    EXPECT_EQ(UpCaseAsciiW(u'1'), u'1');

    char16_t buf[8];
    // The limit counts characters without the terminator, so a limit of 3 fills four places of
    // buf.
    EXPECT_EQ(WideStrLen(WideStrPLCopy(buf, u"abcdef", 3)), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    WideStrLCopy(buf, u"xy", 5);
    EXPECT_EQ(std::u16string(buf), u"xy");
    WideStrCopy(buf, u"hello");
    EXPECT_EQ(std::u16string(buf), u"hello");
    // Each character keeps only its low byte: 0x20AC becomes 0xAC, not the 0x80 it has in
    // Windows-1252. The zero ends the copy before c, although the limit of 10 is not reached.
    const char16_t wide[] = {u'A', 0x20AC, u'b', 0, u'c'};
    EXPECT_EQ(WideBufToShortString(wide, 10), std::string("A\xAC"
                                                          "b"));
    EXPECT_EQ(WideBufToShortString(wide, 1), "A");

    EXPECT_EQ(NegativeOrZero(-7), -7);
    EXPECT_EQ(NegativeOrZero(12), 0);
    EXPECT_THROW(CheckPrecondition(false, "Invalid time stamp in CompareTimeStamps"),
                 EdwPreconditionFailed);
    EXPECT_NO_THROW(CheckPrecondition(true, "x"));

    void* p = nullptr;
    // The pointer is both stored in p and returned.
    EXPECT_EQ(AllocMemTo(p, 32), p);
    EXPECT_NE(p, nullptr);
    FreeMemAndNil(p);
    EXPECT_EQ(p, nullptr);
    auto* obj = new int(3);
    FreeObjectAndNil(obj);
    EXPECT_EQ(obj, nullptr);
}

TEST(SmallHelpers, RandomLettersStayInRange) {
    for (int i = 0; i < 200; ++i) {
        // Both bounds can be reached; the many draws give a wrong length or letter a chance to
        // show.
        const std::u16string s = RandomLettersW(3, 6);
        ASSERT_GE(s.size(), 3u);
        ASSERT_LE(s.size(), 6u);
        for (char16_t ch : s) ASSERT_TRUE(ch >= u'a' && ch <= u'z');
    }
    EXPECT_EQ(RandomLettersW(4, 2).size(), 4u);  // reversed bounds give the minimum
}

TEST(OutString, BufferFilledByAnOperation) {
    TzfOutString out;
    EXPECT_EQ(out.GetString(), "");
    // Two of the ten characters are written and no terminator, so the buffer must come zeroed for
    // the text to end after x.
    char16_t* wide = out.WideBuffer(10);
    wide[0] = u'Ä';
    wide[1] = u'x';
    EXPECT_EQ(out.GetWideString(), u"Äx");
    EXPECT_EQ(out.GetString(), "\xC4x");  // converted while the ANSI buffer is empty
    char* ansi = out.AnsiBuffer(5);
    ansi[0] = 'q';
    // Once filled, the ANSI buffer takes precedence over converting the wide one.
    EXPECT_EQ(out.GetString(), "q");
    EXPECT_EQ(out.GetWideString(), u"Äx");  // the wide buffer still wins
}

TEST(BlobData, ClearKeepsTheEntries) {
    TZadBlobDataList list(3);
    list[0] = {4, "memo", u""};
    list[2] = {7, "", u"wide"};
    // Empties the entries in place, so the length and the indexes into the list stay valid.
    ClearBlobDataList(list);
    ASSERT_EQ(list.size(), 3u);
    for (const auto& e : list) {
        EXPECT_EQ(e.Column, 0);
        EXPECT_TRUE(e.Data.empty());
        EXPECT_TRUE(e.Text.empty());
    }
}
