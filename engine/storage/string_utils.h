#pragma once
// Text helpers of the engine: Latin-1 letter case and character classes,
// umlaut spelling, HTML character entities, language string literals, and
// searching and editing in ANSI, short and wide strings.
//
// A short string is an AnsiString of at most 255 characters; the helpers named
// "Short" take one and never make it longer. Positions are 1-based.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;
using rtl::WideString;

constexpr int32_t kShortStringMaxLength = 255;

// ---- Letter case and character classes ------------------------------------

// a..z, 224..246 and 248..254 minus 32; 255 (ÿ) becomes 159 (Ÿ); everything
// else, ß and 247 among it, unchanged.
char UpCaseLatin1(char ch);
// The letter-case step both share: a..z, 224..246 and 248..254 minus 32.
inline unsigned UpCaseLatin1Code(unsigned code) {
    if ((code >= 'a' && code <= 'z') || (code >= 224 && code <= 246) ||
        (code >= 248 && code <= 254)) {
        return code - 32;
    }
    return code;
}
// The same on UTF-16; ÿ becomes U+0178 (Ÿ). Other characters from 256 up are
// unchanged. Inline: the wildcard match compares texts with it character by
// character.
inline char16_t UpCaseLatin1W(char16_t ch) {
    // In UTF-16, 159 is a control character; Ÿ lives at U+0178.
    if (ch == 255) return 0x0178;
    if (ch > 255) return ch;
    return static_cast<char16_t>(UpCaseLatin1Code(ch));
}
// A..Z, 192..214 and 216..222 plus 32; U+0178 (Ÿ) becomes ÿ. Other characters
// from 256 up are unchanged.
char16_t LowCaseLatin1W(char16_t ch);

void UpperCaseLatin1(AnsiString& s);
void UpperCaseLatin1W(WideString& s);
void LowerCaseLatin1W(WideString& s);

// A..Z, Ä, Ö, Ü, ß after upper-casing (so a..z, ä, ö, ü as well).
bool IsLetterW(char16_t ch);
// The characters of an identifier in tables up to level 3: a letter as above,
// 0..9, "-", "_" and the at sign.
bool IsNameChar(char ch);
bool IsNameCharW(char16_t ch);
bool IsDigitChar(char ch);
bool IsDigitChar(char16_t ch);
// A code above 31.
bool IsPrintableChar(char ch);
bool IsPrintableChar(char16_t ch);
// True when ch is among the first 20 characters of s.
bool CharInList(char ch, std::string_view s);

// Ä/ä "AE", Ö/ö "OE", Ü/ü "UE", ß "SS", "-" nothing, any other character itself.
AnsiString UmlautToAscii(char ch);
// UmlautToAscii over every character, cut to 10 characters: the field-name
// form of dBase files.
void ExpandUmlauts(AnsiString& s);

// ---- HTML -------------------------------------------------------------------

// A named entity ("&uuml;") where one is defined, "&#<code>;" for other codes
// from 128 up, the character itself below 128.
AnsiString HtmlCharEntity(char ch);
// Characters from 256 up are returned unchanged; the others as HtmlCharEntity.
WideString HtmlCharEntityW(char16_t ch);
// Replaces every character of s that does not occur in keep by its entity.
void HtmlEncodeW(WideString& s, std::u16string_view keep);

// ---- Language literals ------------------------------------------------------

// The text as a string literal of the expression language: segments in
// apostrophes or double quotes, whichever the segment does not hold, joined by
// "+". An empty text gives ''.
WideString QuotedLiteralW(std::u16string_view text);

// ---- Searching --------------------------------------------------------------

// 1-based position of ch at or after from (a from below 1 counts as 1); 0 when
// absent or when from lies beyond the text.
int32_t CharPosFrom(char ch, std::string_view s, int32_t from);
int32_t WideCharPosFrom(char16_t ch, std::u16string_view s, int32_t from);
// As CharPosFrom, but length + 1 when absent.
int32_t CharPosOrEnd(char ch, std::string_view s, int32_t from);
int32_t DotPosFrom(std::string_view s, int32_t from);
// 1-based position of sub at or after offset; 0 when absent, when sub is empty
// or when offset lies outside 1..length.
int32_t PosFrom(std::string_view sub, std::string_view s, int32_t offset);
int32_t WidePosFrom(std::u16string_view sub, std::u16string_view s, int32_t offset);
int32_t CountChar(char ch, std::string_view s);

// ---- Editing in place -------------------------------------------------------

void ReplaceChar(AnsiString& s, char oldChar, char newChar);
void ReplaceCharW(WideString& s, char16_t oldChar, char16_t newChar);
inline void ReplaceCharShort(AnsiString& s, char oldChar, char newChar) {
    ReplaceChar(s, oldChar, newChar);
}
// Every occurrence of oldText replaced by newText, left to right without
// overlaps; an empty oldText leaves s unchanged.
void ReplaceTextW(WideString& s, std::u16string_view oldText, std::u16string_view newText);

void StripLeadingCharShort(AnsiString& s, char ch);
void StripLeadingCharW(WideString& s, char16_t ch);
void StripTrailingCharShort(AnsiString& s, char ch);
void StripTrailingCharW(WideString& s, char16_t ch);

// A^B (split at the first "^") becomes B^A; a text without "^" is unchanged.
void SwapCaretPartsShort(AnsiString& s);
AnsiString SwapCaretParts(std::string_view s);
WideString SwapCaretPartsW(std::u16string_view s);

// Cut to n characters, or filled with ch up to n on the right (PadRight) or on
// the left (PadLeft). A negative n counts as 0.
void PadRight(AnsiString& s, int32_t n, char ch);
void PadLeft(AnsiString& s, int32_t n, char ch);

// ---- Heap short strings -----------------------------------------------------

// A heap copy of a short string: a length byte, then the characters.
using PShortString = std::unique_ptr<uint8_t[]>;

// A copy of s, cut to 255 characters.
PShortString NewShortStr(std::string_view s);
// A copy of the characters from..to (1-based, inclusive) of s, clamped to s.
PShortString NewShortStrRange(std::string_view s, int32_t from, int32_t to);
// Frees the copy and leaves p empty.
void FreeShortStr(PShortString& p);
// The text of a copy; empty for none.
AnsiString ShortStrText(const PShortString& p);

// ---- Miscellaneous ----------------------------------------------------------

// n random lowercase letters a..z; none for n below 1.
AnsiString RandomLetters(int32_t n);
// The decimal digits of |n| as English words joined by "*": 305 gives
// "three*zero*five".
AnsiString DigitsToWords(int64_t n);

}  // namespace zad
