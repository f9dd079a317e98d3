#pragma once
// Reading a text as a value of a column type: SQL constants at bind time,
// parameter values given as text.
//
//   column type                  value        text accepted         failure
//   Char, string, Memo,          string       any                   -
//     WideString, WideMemo
//   SmallInt, Byte, RecordId,    integer      a decimal integer     46
//     Link, LongInt, HugeInt
//   Float                        float        "." as decimal point  46
//   Boolean                      1 or 0       Ja, True / Nein, False 44 "\"t\"->Boolean"
//   Date                         day number   the engine's dates    137
//   Enum                         integer      a number above 0, or  50
//                                             a value name
//   Blob                         binary       the UTF-16 bytes      -
//   Relation                     NULL         any                   -
//   Time                         100-ns ticks the engine's times    140
//   TimeStamp                    date-time    the engine's stamps   158
//   Guid                         string       upper-cased           -
//   any other type               the value is left as it is
//
// With localeForms the German forms (a decimal comma, d.m.yyyy h:mm) are
// tried after the engine's own reading failed.

#include <cstdint>
#include <string_view>

#include "engine/storage/zad_variant.h"

namespace zad {

class TZadColumnDef;

// Raises EZadEngine with the code above and the text.
void TextToValue(std::u16string_view text, uint8_t columnType, const TZadColumnDef* definition,
                 bool localeForms, TZadVariant& value);

}  // namespace zad
