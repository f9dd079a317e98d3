/*
 * Folds the case of Windows-1252 bytes with a shift of 0x20 inside the letter ranges and a short
 * switch for the letters that do not follow it. The string functions copy their text and fold the
 * copy in place, while the comparison folds byte by byte and needs no copy. Trim cuts the front
 * and hands the remaining view on to TrimRight, so only one string is built.
 */
#include "platform/rtl/ansi_text.h"

#include <cstdint>

namespace rtl {

char AnsiUpperChar(char ch) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
    // 0xE4 (ä) becomes 0xC4 (Ä). 0xF7 is left out, or the division sign would turn into the
    // multiplication sign.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
    switch (b) {
        case 0x9A: return static_cast<char>(0x8A);
        case 0x9C: return static_cast<char>(0x8C);
        case 0x9E: return static_cast<char>(0x8E);
        // The shift would give 0xDF here, which is ß.
        case 0xFF: return static_cast<char>(0x9F);
        default: return ch;
    }
}

char AnsiLowerChar(char ch) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 0x20);
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 0x20);
    switch (b) {
        case 0x8A: return static_cast<char>(0x9A);
        case 0x8C: return static_cast<char>(0x9C);
        case 0x8E: return static_cast<char>(0x9E);
        case 0x9F: return static_cast<char>(0xFF);
        default: return ch;
    }
}

AnsiString AnsiUpperCase(std::string_view text) {
    AnsiString out(text);
    for (char& ch : out) ch = AnsiUpperChar(ch);
    return out;
}

AnsiString AnsiLowerCase(std::string_view text) {
    AnsiString out(text);
    for (char& ch : out) ch = AnsiLowerChar(ch);
    return out;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<uint8_t>(AnsiUpperChar(a[i]));
        const auto cb = static_cast<uint8_t>(AnsiUpperChar(b[i]));
        // Compared unsigned: as signed char, Ä (0xC4) would sort before A instead of after Z.
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool AnsiSameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

AnsiString Trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && static_cast<uint8_t>(text[begin]) <= ' ') ++begin;
    return TrimRight(text.substr(begin));
}

AnsiString TrimRight(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && static_cast<uint8_t>(text[end - 1]) <= ' ') --end;
    return AnsiString(text.substr(0, end));
}

}  // namespace rtl
