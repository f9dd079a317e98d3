#pragma once
// The numeric literals of the language: integers, reals, dates, times and
// time stamps, told apart by their characters.
//
//   contains "_"         a time stamp   1.5.2020_12:00
//   exactly two "."      a date         1.5.2020
//   contains ":"         a time         12:30, 12:30:15.5
//   more than two "."    error -41      1.2.3.4
//   otherwise            an integer (64 bits) when the whole text is one,
//                        else a real    15, 1.5
//
// A date or time text that does not parse is -158, a text that is no number
// at all -46.

#include <cstdint>
#include <string_view>

#include "engine/storage/zad_variant.h"

namespace zad {

// Result codes of the classifiers besides 0 and 1.
constexpr int kLiteralIncomplete = -41;    // more than two "."
constexpr int kLiteralNoNumber = -46;      // neither integer nor real
constexpr int kLiteralBadDateTime = -158;  // a date, time or time stamp that does not parse

// The literal as a number. Returns 1 with an integer (a date as its day
// number), 0 with a real (a time stamp as day number plus the fraction of the
// day, a time as the fraction of the day; a time that is not a time of day
// alone is read as a time stamp, as "2024-03-05 12:00"), or a negative code
// with both outputs 0.
int TextToNumber(std::u16string_view text, double& real, int64_t& integer);

// The literal as an engine value: DateTime, Date (day number), Time (ticks),
// Integer or Real. Returns 0, or a negative code with the value cleared.
int TextToDateTimeValue(std::u16string_view text, TZadVariant& value);

}  // namespace zad
