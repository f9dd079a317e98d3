/*
 * Turns a column type code into its display name by one table lookup, with the first entry
 * standing for code -1.
 */
#include "engine/language/column_type_names.h"

#include <cstddef>

namespace zad {

const std::array<std::string_view, kLastNamedColumnType - kFirstNamedColumnType + 1>
    ColumnTypeNames = {
        "NULL",      "Char",       "string",   "SmallInt", "Float",    "Byte",
        "Boolean",   "Date",       "Memo",     "Enum",     "RecordId", "Link",
        "Blob",      "Relation",   "Time",     "<Direct>", "<HLine>",  "LongInt",
        "TimeStamp", "WideString", "WideMemo", "HugeInt",  "Guid",
};

std::string_view ColumnTypeName(int code) {
    if (code < kFirstNamedColumnType || code > kLastNamedColumnType) return {};
    // Code -1 reads entry 0 and code 21 entry 22, the last one.
    return ColumnTypeNames[static_cast<size_t>(code - kFirstNamedColumnType)];
}

}  // namespace zad
