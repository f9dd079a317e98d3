#pragma once
// The enumerations, event types and type mappings the data-access
// components share.
//
// The names and orders of the enumerations are the published ones: values
// are stored and compared by their position.

#include <cstdint>
#include <functional>

#include "platform/db/db_types.h"
#include "platform/rtl/cp1252.h"

namespace db {
class TComponent;
}

namespace dac {

using rtl::AnsiString;
using rtl::WideString;

enum class TZadDatabaseType : uint8_t { dbtDirectory, dbtSingleFile };
using enum TZadDatabaseType;

enum class TZadFlushMode : uint8_t { tfmDefault, tfmSecure, tfmFast };
using enum TZadFlushMode;

// Values 0 to 19.
enum class TZadDataType : uint8_t {
    dtUnknown,
    dtString,
    dtInteger,
    dtSmallInt,
    dtFloat,
    dtByte,
    dtBoolean,
    dtDate,
    dtMemo,
    dtEnum,
    dtAutoInc,
    dtLink,
    dtBlob,
    dtTime,
    dtRelation,
    dtDateTime,
    dtWideString,
    dtWideMemo,
    dtLargeInt,
    dtGuid,
};
using enum TZadDataType;
constexpr int kZadDataTypeCount = 20;

enum class TZadForeignKeyAction : uint8_t { tiaReject, tiaSetNull, tiaSetDefault, tiaCascade };
using enum TZadForeignKeyAction;

enum TZadFulltextIndexOption : uint8_t { tfoUpdateDictionary = 1 };
using TZadFulltextIndexOptions = uint8_t;

// The batch-move component's settings.
enum class TZadTableFormat : uint8_t { tffDBase, tffSDF, tffMyBase, tffZad };
using enum TZadTableFormat;
enum class TZadCharSet : uint8_t { tcsAnsi, tcsOem };
using enum TZadCharSet;
enum class TZadBatchMode : uint8_t { tbmAppend, tbmUpdate, tbmAppendUpdate, tbmCopy, tbmDelete };
using enum TZadBatchMode;

// (sender, table name, key, retry): a table needs a password. The sender is
// null when the engine asks through its callback.
using TZadPasswordEvent =
    std::function<void(db::TComponent* sender, const AnsiString& tableName, WideString& key,
                       bool& retry)>;
// (sender, percent done, stop).
using TZadProgressEvent = std::function<void(db::TComponent* sender, uint8_t percentDone, bool& stop)>;

// ---- Type mappings (tables of constants) -----------------------------------

db::TFieldType ZadTypeToFieldType(TZadDataType type);
TZadDataType FieldTypeToZadType(db::TFieldType type);
// Engine column type codes: 1 string, 2 smallint, ..., 21 GUID; every other
// code (6 among them) is a date.
TZadDataType ColumnTypeToZadType(int16_t columnType);
// For query parameters; -1 for a type no column takes.
int16_t FieldTypeToColumnType(db::TFieldType type);

}  // namespace dac
