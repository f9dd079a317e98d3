#pragma once
// The one routine through which the data-access components put a value
// into an engine condition (Locate, ranges, master links).
//
// The value is first converted to the column's type, so a text that is no
// value of it raises the conversion error and nothing reaches the
// condition:
//
//   String, WideString, GUID and every content type
//                   'text' with each ' doubled
//   Link, Enum, Relation
//                   a RecordId or ordinal given as a number stays a number;
//                   any other value is quoted as a text (the engine compares
//                   these columns as numbers: TZadDataSet's
//                   ConditionValue turns a Link text or an Enum name into
//                   its number first)
//   Float           fixed point, 15 decimals after a "." (1.500000000000000)
//   the integers    the number (-12)
//   Boolean         True or False
//   Date            dd.mm.yyyy
//   Time            hh:nn:ss.zzz cut to 2, 5, 8, 12 characters for the
//                   column's precision 1, 2, 3, 4 (5 as 4)
//   DateTime        dd.mm.yyyy_hh:nn:ss.zzz

#include "engine/access/zad_field_defs.h"
#include "platform/db/variant.h"
#include "platform/rtl/date_time.h"

namespace dac {

WideString FormatValueLiteral(const db::TVariant& value, TZadFieldDef& def);

// hh:nn:ss.zzz, the time form of conditions and of a query's parameters.
AnsiString TimeLiteralText(rtl::TDateTime value);

}  // namespace dac
