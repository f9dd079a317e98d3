#pragma once
// Conversion between code page 850, in which level-1 tables keep their text,
// and Windows-1252, the engine's ANSI code page.
//
// Each table maps a character to the same character of the other code page
// where that page has it. The rest goes to a look-alike: box-drawing pieces to
// "+", "-" or the broken bar, typographic quotes to plain ones, the euro sign
// and the undefined Windows codes to "_". Three DOS symbols below 128 (15, 20,
// 21) become ¤, ¶ and §; both tables map 255 to 255. The conversion is
// therefore not lossless in either direction.

#include <array>
#include <cstdint>
#include <string>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;
using rtl::WideString;

extern const std::array<uint8_t, 256> OemToAnsiTable;
extern const std::array<uint8_t, 256> AnsiToOemTable;

inline char OemToAnsiChar(char ch) {
    return static_cast<char>(OemToAnsiTable[static_cast<unsigned char>(ch)]);
}
inline char AnsiToOemChar(char ch) {
    return static_cast<char>(AnsiToOemTable[static_cast<unsigned char>(ch)]);
}

// In place over every character.
void OemToAnsiStr(AnsiString& s);
void AnsiToOemStr(AnsiString& s);
inline void OemToAnsiShort(AnsiString& s) {
    OemToAnsiStr(s);
}
inline void AnsiToOemShort(AnsiString& s) {
    AnsiToOemStr(s);
}

// In place up to the terminating NUL. REQUIRES: buf is NUL-terminated.
void OemToAnsiBuf(char* buf);

// In place over the characters below 256; the others stay as they are.
void OemToAnsiW(WideString& s);
void AnsiToOemW(WideString& s);

}  // namespace zad
