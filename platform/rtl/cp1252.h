#pragma once
// The one Windows-1252 <-> Unicode codec of the system.
//
// An AnsiString is a std::string of Windows-1252 bytes. Every byte maps to a
// character: 0x80 is the euro sign, and the five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the
// same number, so a byte string always survives a round trip through Unicode.
// Characters without a byte become '?'.

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

using AnsiString = std::string;
using WideString = std::u16string;

// The Unicode character of a Windows-1252 byte.
char16_t Cp1252ToUnicode(uint8_t byte);

// The Windows-1252 byte of a character, or -1 when the code page lacks it.
int UnicodeToCp1252(char32_t ch);

// UTF-8 <-> Windows-1252. Malformed UTF-8 sequences become '?'.
std::string Cp1252ToUtf8(std::string_view ansi);
AnsiString Utf8ToCp1252(std::string_view utf8);

// Windows-1252 <-> UTF-16, as the engine's ANSI and wide strings meet.
WideString AnsiToWide(std::string_view ansi);
// The same into out, whose buffer is reused.
void AnsiToWide(std::string_view ansi, WideString& out);
AnsiString WideToAnsi(std::u16string_view wide);
// Whether every character of the text has a Windows-1252 byte, so that
// WideToAnsi puts no '?' in place of one.
bool FitsCp1252(std::u16string_view wide);

// UTF-16 <-> UTF-8 for the boundaries that speak UTF-8 (file names, Qt).
std::string WideToUtf8(std::u16string_view wide);
WideString Utf8ToWide(std::string_view utf8);

}  // namespace rtl
