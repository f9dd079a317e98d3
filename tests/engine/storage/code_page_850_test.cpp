#include "engine/storage/code_page_850.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/rtl/cp1252.h"

using namespace zad;

namespace {

// The characters of code page 850 from 0x80 on, as Unicode. Below 0x80 it
// agrees with ASCII.
constexpr char16_t kCp850High[128] = {
    // clang-format off
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
    // clang-format on
};

char16_t Cp850ToUnicode(int code) {
    return code < 128 ? static_cast<char16_t>(code) : kCp850High[code - 128];
}

int UnicodeToCp850(char16_t ch) {
    if (ch < 128) return ch;
    for (int k = 0; k < 128; ++k) {
        if (kCp850High[k] == ch) return 128 + k;
    }
    return -1;
}

int ToCode(char ch) {
    return static_cast<unsigned char>(ch);
}

// Where a character has no counterpart, or where the tables deliberately differ.
const std::map<int, int> kOemToAnsiExceptions = {
    {15, 164},  {20, 182},  {21, 167},  {176, 166}, {177, 166}, {178, 166}, {179, 166},
    {180, 166}, {185, 166}, {186, 166}, {204, 166}, {219, 166}, {254, 166}, {187, 43},
    {188, 43},  {191, 43},  {192, 43},  {195, 43},  {197, 43},  {200, 43},  {201, 43},
    {206, 43},  {217, 43},  {218, 43},  {193, 45},  {194, 45},  {196, 45},  {202, 45},
    {203, 45},  {205, 45},  {213, 105}, {220, 95},  {223, 175}, {242, 61},  {255, 255},
};

const std::map<int, int> kAnsiToOemExceptions = {
    {128, 95},  {129, 95}, {141, 95},  {143, 95}, {144, 95},  {157, 95},  {130, 39},  {145, 39},
    {146, 39},  {132, 34}, {147, 34},  {148, 34}, {133, 46},  {134, 197}, {135, 206}, {136, 94},
    {137, 37},  {138, 83}, {139, 60},  {140, 79}, {142, 90},  {149, 7},   {150, 45},  {151, 45},
    {152, 126}, {153, 84}, {154, 115}, {155, 62}, {156, 111}, {158, 122}, {159, 89},  {255, 255},
};

TEST(CodePage850, OemToAnsiTableMapsEveryByte) {
    ASSERT_EQ(kOemToAnsiExceptions.size(), 35u);
    for (int code = 0; code < 256; ++code) {
        const auto exception = kOemToAnsiExceptions.find(code);
        const int expected = exception != kOemToAnsiExceptions.end()
                                 ? exception->second
                                 : rtl::UnicodeToCp1252(Cp850ToUnicode(code));
        ASSERT_GE(expected, 0) << "no counterpart for " << code;
        EXPECT_EQ(ToCode(OemToAnsiChar(static_cast<char>(code))), expected) << code;
    }
}

TEST(CodePage850, AnsiToOemTableMapsEveryByte) {
    ASSERT_EQ(kAnsiToOemExceptions.size(), 32u);
    for (int code = 0; code < 256; ++code) {
        const auto exception = kAnsiToOemExceptions.find(code);
        const int expected = exception != kAnsiToOemExceptions.end()
                                 ? exception->second
                                 : UnicodeToCp850(rtl::Cp1252ToUnicode(static_cast<uint8_t>(code)));
        ASSERT_GE(expected, 0) << "no counterpart for " << code;
        EXPECT_EQ(ToCode(AnsiToOemChar(static_cast<char>(code))), expected) << code;
    }
}

TEST(CodePage850, RoundTripsWhereLossless) {
    // OEM -> ANSI -> OEM holds except where a look-alike stands in, where 255
    // (no-break space) becomes ÿ, and for the three DOS symbols below 128.
    std::set<int> lossyOem;
    for (const auto& [code, ansi] : kOemToAnsiExceptions) lossyOem.insert(code);
    lossyOem.insert(152);  // ÿ: both OEM ÿ and 255 become ANSI 255, which goes back to 255
    lossyOem.erase(255);
    for (int code = 0; code < 256; ++code) {
        const int back = ToCode(AnsiToOemChar(OemToAnsiChar(static_cast<char>(code))));
        EXPECT_EQ(back == code, !lossyOem.count(code)) << code;
    }
    // ANSI -> OEM -> ANSI: lossy for the look-alikes, for the control codes
    // 15, 20 and 21 (they come back as the DOS symbols' ¤, ¶ and §), and for
    // the no-break space (160), which shares OEM 255 with ÿ.
    std::set<int> lossyAnsi{15, 20, 21, 160};
    for (const auto& [code, oem] : kAnsiToOemExceptions) lossyAnsi.insert(code);
    lossyAnsi.erase(255);
    for (int code = 0; code < 256; ++code) {
        const int back = ToCode(OemToAnsiChar(AnsiToOemChar(static_cast<char>(code))));
        EXPECT_EQ(back == code, !lossyAnsi.count(code)) << code;
    }
}

TEST(CodePage850, StringForms) {
    AnsiString s =
        "K\x84se \x81"
        "ber \xC4\xCD";  // Käse über, two box lines
    OemToAnsiStr(s);
    EXPECT_EQ(s,
              "K\xE4se \xFC"
              "ber --");
    AnsiToOemStr(s);
    EXPECT_EQ(s,
              "K\x84se \x81"
              "ber --");

    char buffer[] = "\x8E\x99\x9A";  // ÄÖÜ
    OemToAnsiBuf(buffer);
    EXPECT_STREQ(buffer, "\xC4\xD6\xDC");

    WideString w = u"\u0084\u20AC\u00E4";
    OemToAnsiW(w);
    EXPECT_EQ(w, u"\u00E4\u20AC\u00F5");  // 0xE4 is õ in code page 850
    AnsiToOemW(w);
    EXPECT_EQ(w, u"\u0084\u20AC\u00E4");
}

}  // namespace
