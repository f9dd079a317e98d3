/*
 * Fixes the values that datasets, fields and their users pass to each other. The scoped
 * enumerations hold one choice each and are opened with using enum, so their enumerators are
 * written without the type name. The option types are unscoped with one bit per flag, so that
 * flags can be joined with | and kept in the uint8_t alias beside them.
 */
#pragma once
// The enumerations the dataset framework and its users share.

#include <cstdint>
#include <string_view>

namespace db {

// Field types, in the order the platform numbers them.
enum class TFieldType : uint8_t {
    // Starts at 0 and runs without gaps, because FieldTypeName uses the value as a table position.
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
};
using enum TFieldType;

// The type's name ("Integer", "String") as messages show it.
std::string_view FieldTypeName(TFieldType type);

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };
using enum TFieldKind;

// IsWriteState sorts these: dsInactive, dsBrowse and dsBlockRead take no field values, the other
// seven do.
enum class TDataSetState : uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsInternalCalc,
    dsBlockRead,
};
using enum TDataSetState;

// States in which fields take values.
bool IsWriteState(TDataSetState state);

enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
using enum TGetMode;

enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
using enum TGetResult;

enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
using enum TBookmarkFlag;

enum class TDataEvent : uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange,
};
using enum TDataEvent;

enum class TDataAction : uint8_t { daFail, daAbort, daRetry };
using enum TDataAction;

enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
using enum TBlobStreamMode;

enum class TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
using enum TParamType;

// Small sets as bit masks.
enum TLocateOption : uint8_t { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = uint8_t;

enum TFilterOption : uint8_t { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = uint8_t;

enum TResyncModeFlag : uint8_t { rmExact = 1, rmCenter = 2 };
using TResyncMode = uint8_t;

// faReadonly together with faRequired gives 2 + 4 = 6, so asking for one flag needs a bit test,
// not a comparison.
enum TFieldAttribute : uint8_t {
    faHiddenCol = 1,
    faReadonly = 2,
    faRequired = 4,
    faLink = 8,
    faUnNamed = 16,
    faFixed = 32,
};
using TFieldAttributes = uint8_t;

// Powers of two up to 32 leave two bits of the uint8_t free for further options.
enum TIndexOption : uint8_t {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
    ixNonMaintained = 32,
};
using TIndexOptions = uint8_t;

}  // namespace db
