#pragma once
// The engine's collation: how it sorts and compares texts in index keys,
// searches and the language's comparisons.
//
// Two texts compare by their characters folded to a base form: letter case is
// ignored (ASCII letters only), accented letters count as their base letter, "^"
// counts as a blank and ß as "ss". Only when the folded texts are equal do the
// accents decide: the text whose first accent comes earlier sorts after the
// other, so "Bar" < "Bär" < "Bas" and "Straße" equals "Strasse".
//
// Every B-tree key compare runs through here: the compare never allocates.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zad {

// Collation flags.
constexpr uint8_t kCollateKeepCase = 1;       // no upper-casing of a..z
constexpr uint8_t kCollatePrefixPattern = 2;  // a trailing "*" in b makes b a prefix of a
constexpr uint8_t kCollateSharpSSingle = 4;   // ß is one letter (base "s", an accent), not "ss"

// The base letter of each Windows-1252 code 128..255 (index code - 128): every
// letter with a diacritic gives its base letter of the same case, ß gives "s";
// every other code gives itself.
extern const std::array<uint8_t, 128> AccentBaseTable;

// Compares lenA characters at a with lenB characters at b under the flags.
// Returns -1, 0 or 1. Negative lengths count as 0.
int CollateCompareBuf(const char* a, const char* b, int32_t lenA, uint8_t flags, int32_t lenB);

// The same on UTF-16 code units. Units 128..255 fold through AccentBaseTable;
// units from 256 up are compared by code and never folded.
int CollateCompareBufW(const char16_t* a, const char16_t* b, int32_t lenA, uint8_t flags,
                       int32_t lenB);

// The UTF-16 text's characters folded to their base form as a compare
// under flags 0 folds them (ß read as "ss", a..z upper-cased), into out.
// Texts that CollateCompareBufW calls equal under flags 0 or
// kCollateKeepCase have the same folded form; texts with the same folded
// form may still differ by their accents or letter case.
void CollateFoldW(std::u16string_view text, std::u16string& out);

// A number of a text's first characters folded as CollateCompareBuf folds
// them under the flags (CollateSortPrefixW: as CollateCompareBufW does):
// of two texts, the one with the smaller number sorts first. Equal numbers
// say nothing. Not for kCollatePrefixPattern, whose compare is one-sided.
uint64_t CollateSortPrefix(const char* text, int32_t length, uint8_t flags);
uint64_t CollateSortPrefixW(const char16_t* text, int32_t length, uint8_t flags);

// Flags 0. The short form compares at most the first 255 characters of each.
int CollateCompareShort(std::string_view a, std::string_view b);
int CollateCompare(std::string_view a, std::string_view b);
int CollateCompareW(std::u16string_view a, std::u16string_view b);

// Compares two code-page-850 short strings as their Windows-1252 forms (flags
// 0). The arguments are left as they are.
int CollateCompareOemShort(std::string_view a, std::string_view b);

}  // namespace zad
