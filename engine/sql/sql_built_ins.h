#pragma once
// The values of the classic language's built-ins that SQL can call, and the
// text and date helpers the SQL functions share with them. Each works on
// values already computed; a failure is a positive engine code (0 for
// success) with its argument text.
//
// Arguments arrive in the kinds of the built-in's parameters (binding
// converts them); the readers below take other kinds as the classic language
// would: a text parameter the value's text, a date-time parameter a Time,
// Date or DateTime as a time stamp and NULL as date 0, time 0.

#include <cstdint>
#include <span>

#include "engine/storage/zad_date.h"
#include "engine/storage/zad_variant.h"

namespace zad {

class IZadLocalSession;
class TZadEnumColumnDef;

struct TZadBuiltInCall {
    // Str's decimal character when none is given.
    char DecimalChar = ',';
    // CurrentRecordId's tables.
    IZadLocalSession* Session = nullptr;
    // Str of an Enum column: the value names.
    const TZadEnumColumnDef* EnumColumn = nullptr;
};

// Whether SQL can call the built-in of that code.
bool IsSqlCallableBuiltIn(uint8_t group, uint8_t number);
// Computes the built-in into result; 0 or a positive engine code with its
// text in errorText. A code SQL cannot call gives 50.
int16_t CallBuiltIn(uint8_t group, uint8_t number, std::span<const TZadVariant* const> arguments,
                    const TZadBuiltInCall& call, TZadVariant& result, WideString& errorText);

// ---- Shared helpers ----

WideString ValueText(const TZadVariant& value);
TZadTimeStamp ValueTimeStamp(const TZadVariant& value);
int64_t ValueInteger(const TZadVariant& value);
double ValueReal(const TZadVariant& value);
// Removes leading (trailing) occurrences of the first character of chars, a
// blank when chars is empty.
WideString TrimLeft(std::u16string_view text, std::u16string_view chars);
WideString TrimRight(std::u16string_view text, std::u16string_view chars);
// The first (last) count characters; empty for a count of 0 or below.
WideString LeftText(std::u16string_view text, int64_t count);
WideString RightText(std::u16string_view text, int64_t count);

}  // namespace zad
