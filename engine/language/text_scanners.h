#pragma once
// The small scanners that every part of the language shares: identifiers,
// decimal numbers, words, tokens and path words, and the renaming of an
// identifier inside an expression text.
//
// Positions are 1-based and taken by reference; a scanner moves the position
// past what it took and never fails: at the end of the text it returns an
// empty word and leaves the position there. Name characters are the letters
// A..Z and a..z, Ä, Ö, Ü, ä, ö, ü and ß, the digits, "@", "-" and "_".

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;
using rtl::WideString;

// Token classes returned by ScanTokenW.
constexpr int kTokenOther = 0;       // end of text, or a single character not named below
constexpr int kTokenSign = 1;        // one of ! $ + , - . : ; ?
constexpr int kTokenIdentifier = 2;  // a letter, then name characters
constexpr int kTokenQuoted = 3;      // the characters between quotes
constexpr int kTokenNumber = 4;      // as ScanNumberW

constexpr int32_t kMaxIdentifierLength = 40;

// 1 to 40 characters (Windows-1252): the first one of A-Z, a-z, Ä, Ö, Ü, ß, ä,
// ö, ü; the others of those, the digits, "-" and "_".
bool IsValidIdentifier(std::string_view text);

// Reads the digits at pos into value (0 when there are none). Once the value
// has reached 6500 further digits are passed over but not added, so it stays
// below 65000.
void ReadDecimal(std::string_view text, int32_t& pos, uint16_t& value);

// Moves pos past blanks and tabs.
void SkipBlanks(std::string_view text, int32_t& pos);
void SkipBlanks(std::u16string_view text, int32_t& pos);

// Skips blanks and tabs, then takes the longest run of name characters and
// extra; trailing characters that are not name characters are given back.
void ScanIdentifierW(std::u16string_view text, char16_t extra, int32_t& pos, WideString& word);

// The longest run of digits, ".", ":" and "_"; a final "." is given back.
void ScanNumberW(std::u16string_view text, int32_t& pos, WideString& word);

// Skips blanks and tabs. A quote (' or ") starts a quoted word: the characters
// up to the next quote of the same kind, which is not consumed (pos stays on
// it). Otherwise the longest run of name characters, "." and extra, with
// trailing characters that are not name characters given back.
void ScanWordA(std::string_view text, char extra, int32_t& pos, AnsiString& word);
void ScanWordW(std::u16string_view text, char16_t extra, int32_t& pos, WideString& word);

// Skips blanks and tabs and takes one token; returns its class (kToken...).
// A quoted text leaves pos on its closing quote; a single other character is
// taken as the token of class kTokenOther.
int ScanTokenW(std::u16string_view text, int32_t& pos, WideString& token);

// Skips blanks and tabs, then takes name characters, ":", "\" and ".".
void ScanPathWord(std::u16string_view text, int32_t& pos, WideString& word);

// The text with every identifier token equal to oldName (exact comparison)
// replaced by newName. Everything else, blanks and quoted literals among it,
// is kept as it stands, so a name inside a literal is not renamed.
WideString RenameIdentifier(std::u16string_view text, std::u16string_view oldName,
                            std::u16string_view newName);

}  // namespace zad
