#pragma once
// The engine's names of the column types, as messages and listings show them.

#include <array>
#include <string_view>

namespace zad {

constexpr int kFirstNamedColumnType = -1;  // the type of a value without type ("NULL")
constexpr int kLastNamedColumnType = 21;

// Indexed by column type code + 1: "NULL", "Char", "string", ... "Guid".
extern const std::array<std::string_view, kLastNamedColumnType - kFirstNamedColumnType + 1>
    ColumnTypeNames;

// The name of a column type code -1..21 (-1 is 255 read as a signed byte);
// empty for any other code.
std::string_view ColumnTypeName(int code);

}  // namespace zad
