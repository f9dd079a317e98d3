#pragma once
// What a table creation or a structure change is given for each column of
// the new table. The stored limits are 40 characters for the name and 255
// for the expression and the second text.

#include <cstdint>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

constexpr size_t kFieldSpecNameLength = 40;
constexpr size_t kFieldSpecTextLength = 255;

struct TZadFieldSpec {
    // The old column whose data goes into this one (structure change); 0 or
    // less for a new column.
    int16_t SourceColumn = 0;
    AnsiString Name;
    // Column flags; for a RecordId column 0x40 makes the id index unique.
    uint8_t Flags = 0;
    // The column's expression text.
    WideString Expression;
    // Enum: the value list; Link and Relation: the target table; RecordId:
    // the display expression.
    WideString Text;
    int16_t Type = 0;
    // String and WideString length, Float and Time precision, RecordId
    // parameter; 0 for other types.
    int32_t Parameter = 0;
};

using TZadFieldSpecList = std::vector<TZadFieldSpec>;

}  // namespace zad
