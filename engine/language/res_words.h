#pragma once
// The vocabulary of the procedural language: every reserved word and built-in
// function with its numeric code, its kind and, for the functions that return
// a value, its parameter and result description.
//
// The compiler maps names to codes here, the interpreter dispatches on the
// codes, the SQL front end checks calls against the descriptions and the code
// listing turns codes back into names.
//
// Code (int32):
//
//   bits 16..23  form:   2 a main name, 1 an alias (a second spelling, mostly
//                        German, of a word whose main entry has the same low
//                        16 bits, or a German word of its own)
//   bits  8..15  group:  the byte-code family (0x00 operators and language
//                        words, 0xC8 date and time, 0xC9 strings and system,
//                        0xCA mathematics, 0xCB tables, records and bookmarks,
//                        0xCC text files, 0xCE strings, 0xCF miscellaneous,
//                        0xD1 printing, 0xE3 aggregates)
//   bits  0..7   number: the function within its group; in group 0 the
//                        operation code itself (0x2C and, 0x5C or, 0x7E not ...)
//
// Invariant: the records are sorted by CollateCompare (case and accents
// ignored, so "Ähnlich" sorts as Ahnlich); LookupReservedWord relies on it.
// Indexes into the catalogue are 1-based, as the compiler stores them.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

constexpr int32_t kResWordCount = 297;

// Values of TZadResWord::Kind.
constexpr int32_t kResWordPlain = 0;      // keyword or hidden function, no description
constexpr int32_t kResWordFunction = 1;   // function that returns a value
constexpr int32_t kResWordOperator = 2;   // operator or aggregate word
constexpr int32_t kResWordStatement = 3;  // statement or procedure

// Values of the form byte.
constexpr uint8_t kResWordFormAlias = 1;
constexpr uint8_t kResWordFormMain = 2;

// One catalogue record. The texts are Windows-1252 and live as long as the
// program (they point into the constant catalogue).
struct TZadResWord {
    std::string_view Name;        // at most 15 characters
    int32_t Code;                 // see above
    int32_t Kind;                 // kResWordPlain .. kResWordStatement
    std::string_view Params;      // "Table, FieldNo: Integer; EnumName: String"; empty when none
    int32_t MinArgCount;          // arguments required when fewer than all suffice; 0 = all
    std::string_view ResultType;  // "Integer", "String" ...; empty when none
    std::string_view Help;        // documentation; empty where none is kept
};

using TZadResWords = std::vector<TZadResWord>;

constexpr uint8_t ResWordForm(int32_t code) {
    return static_cast<uint8_t>(code >> 16);
}
constexpr uint8_t ResWordGroup(int32_t code) {
    return static_cast<uint8_t>(code >> 8);
}
constexpr uint8_t ResWordNumber(int32_t code) {
    return static_cast<uint8_t>(code);
}

// Shown by GetFunctionSignature for an entry with neither parameters nor result.
extern const std::string_view kNoSignatureText;

// The 297 records in stored order.
void CopyCatalogue(TZadResWords& words);

// Finds name (letters in any case, accents as written; only its first 255
// characters count) by binary search. True with the entry's group and number
// bytes; false leaves both untouched.
bool LookupReservedWord(std::string_view name, uint8_t& group, uint8_t& number);

// 1-based index of the first entry (in stored order) whose code has this group
// and number, main names and aliases alike; -1 when none.
int32_t FindFunctionByCode(uint8_t group, uint8_t number);

// Name of the first entry with this group and number whose form is main;
// empty when only aliases carry the code or none does. So 0xCF24 is named
// "Rechts" (before "RightStr") and 0xC903 has no name.
AnsiString GetFunctionName(uint8_t group, uint8_t number);

// The queries by 1-based index. An index outside 1..kResWordCount gives 0 and
// an empty text.
//
// Number of "," and ";" in Params plus one; 0 for empty Params ("..." counts
// as one parameter).
int32_t FunctionParamCount(int32_t index);
// MinArgCount when not 0, else FunctionParamCount.
int32_t FunctionArgCount(int32_t index);
// "(" Params ")" when there are parameters, then ": " ResultType when there is
// a result type; kNoSignatureText when neither.
AnsiString GetFunctionSignature(int32_t index);
int32_t GetFunctionKind(int32_t index);

}  // namespace zad
