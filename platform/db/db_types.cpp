/*
 * Answers two questions about the enumerations: what a field type is called, and whether a dataset
 * state lets fields take values.
 */
#include "platform/db/db_types.h"

#include <array>

namespace db {

std::string_view FieldTypeName(TFieldType type) {
    // The position is the enumerator's value, from ftUnknown at 0 to ftGuid at 35, so a type added
    // or moved in TFieldType needs the same change here.
    static constexpr std::array<std::string_view, 36> kNames = {
        "Unknown",   "String",     "SmallInt",   "Integer",  "Word",      "Boolean",
        "Float",     "Currency",   "BCD",        "Date",     "Time",      "DateTime",
        "Bytes",     "VarBytes",   "AutoInc",    "Blob",     "Memo",      "Graphic",
        "FmtMemo",   "ParadoxOle", "dBaseOle",   "TypedBinary", "Cursor", "FixedChar",
        "WideString", "Largeint",  "ADT",        "Array",    "Reference", "DataSet",
        "OraBlob",   "OraClob",    "Variant",    "Interface", "IDispatch", "Guid",
    };
    const auto index = static_cast<size_t>(type);
    // A value past the table, 36 or more, reads as Unknown.
    return index < kNames.size() ? kNames[index] : kNames[0];
}

bool IsWriteState(TDataSetState state) {
    switch (state) {
        case dsEdit:
        case dsInsert:
        case dsSetKey:
        case dsCalcFields:
        case dsFilter:
        case dsNewValue:
        case dsInternalCalc:
            return true;
        default:
            return false;
    }
}

}  // namespace db
