#pragma once
// The lists of table, correlation and open names that statement nodes give
// the execution layer: each name in double quotes (a quote inside it
// doubled), joined by "," without blanks, so that the list reads back as
// comma text.

#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

// "name".
WideString QuotedName(std::u16string_view name);
// Appends a list (or a quoted name) to a list; an empty part adds nothing,
// so no list holds two commas in a row.
void AppendToNameList(WideString& list, std::u16string_view part);
// The names of a list, unquoted.
std::vector<WideString> ReadNameList(std::u16string_view list);

// The engine's table-name comparison: both names reduced to a table name
// (no folder, no ".dat"), then compared exactly.
bool SameTableName(std::u16string_view a, std::u16string_view b);

}  // namespace zad
