#pragma once
// Letter case and trimming of Windows-1252 text, as names of fields,
// databases and parameters compare ("Nummer" finds "NUMMER").
//
// Case folding covers every letter of the code page that has a partner:
// a-z, the accented letters 0xC0..0xDE / 0xE0..0xFE (not the multiplication
// and division signs), Š š, Œ œ, Ž ž and Ÿ ÿ. "ß" has no capital here and
// stays. Nothing reads the operating system's locale.

#include <string_view>

#include "platform/rtl/cp1252.h"

namespace rtl {

char AnsiUpperChar(char ch);
char AnsiLowerChar(char ch);
AnsiString AnsiUpperCase(std::string_view text);
AnsiString AnsiLowerCase(std::string_view text);
// <0, 0, >0 comparing the upper-case forms byte by byte.
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
// Without leading and trailing characters up to the blank (control
// characters and blanks).
AnsiString Trim(std::string_view text);
AnsiString TrimRight(std::string_view text);

}  // namespace rtl
