#pragma once
// The SQL dialect's vocabulary: token kinds, the token table, the data type
// names with their engine column types, and the SQL function names.
//
// The token table holds 176 entries in six groups, in this order:
//   93 keywords          the integer is the keyword's kind; ASCENDING shares
//                        ASC's kind, DESCENDING DESC's and NUMERIC NULL's;
//                        AT, CONTAINING and DAT are reserved but read by no
//                        rule
//   24 data type names   the integer is the SQL type code (not keywords)
//   35 function names    the integer holds the function code in its low byte
//                        and the argument count in its high 16 bits
//    6 special texts     the display texts of the kinds without spelling
//   18 symbols           their kinds ("!=" also stands for "<>", "+" for
//                        "||", ":" for a parameter)
// A kind's display text is its keyword (the first of the keyword group),
// else its special text, else its symbol.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

enum TSqlTokenKind : uint8_t {
    tkNone = 0,
    tkAction,
    tkAdd,
    tkAll,
    tkAlter,
    tkAnd,
    tkAny,
    tkAs,
    tkAsc,
    tkAt,
    tkBetween,
    tkBoth,
    tkBy,
    tkCascade,
    tkCase,
    tkCheck,
    tkColumn,
    tkConstraint,
    tkContaining,
    tkContains,
    tkCorresponding,
    tkCreate,
    tkDat,
    tkDefault,
    tkDelete,
    tkDesc,
    tkDictionary,
    tkDiv,
    tkDistinct,
    tkDrop,
    tkEncryption,
    tkElse,
    tkEnd,
    tkEscape,
    tkExcept,
    tkExists,
    tkFalse,
    tkFor,
    tkForeign,
    tkFrom,
    tkFull,
    tkFulltextindex,
    tkGroup,
    tkHas,
    tkHaving,
    tkIn,
    tkIndex,
    tkInner,
    tkInsert,
    tkIntersect,
    tkInto,
    tkIs,
    tkJoin,
    tkKey,
    tkLanguage,
    tkLeading,
    tkLeft,
    tkLevel,
    tkLike,
    tkMod,
    tkModify,
    tkNo,
    tkNot,
    tkNull,
    tkOn,
    tkOr,
    tkOrder,
    tkOuter,
    tkPassword,
    tkPrecision,
    tkPrimary,
    tkRaster,
    tkReferences,
    tkRename,
    tkRight,
    tkSelect,
    tkSet,
    tkSome,
    tkStep,
    tkTable,
    tkThen,
    tkTo,
    tkTop,
    tkTrailing,
    tkTrue,
    tkUnion,
    tkUnique,
    tkUpdate,
    tkValues,
    tkWhen,
    tkWhere,
    tkDataType,
    tkEndOfText,
    tkIdentifier,
    tkName,
    tkString,
    tkNumber,
    tkOpen,
    tkClose,
    tkComma,
    tkSemicolon,
    tkStar,
    tkDot,
    tkEqual,
    tkNotEqual,
    tkPlus,
    tkMinus,
    tkSlash,
    tkBang,
    tkGreater,
    tkGreaterEqual,
    tkLess,
    tkLessEqual,
    tkBar,
    tkParameter,
};

struct TSqlTokenEntry {
    std::string_view Text;
    int32_t Value;
};

constexpr int kSqlTokenTableSize = 176;
constexpr int kSqlKeywordCount = 93;
constexpr int kSqlTypeNameCount = 24;
constexpr int kSqlFunctionNameCount = 35;
constexpr int kSqlSpecialTextCount = 6;
constexpr int kSqlSymbolCount = 18;
constexpr int kSqlFirstTypeName = kSqlKeywordCount;
constexpr int kSqlFirstFunctionName = kSqlFirstTypeName + kSqlTypeNameCount;
constexpr int kSqlFirstSpecialText = kSqlFirstFunctionName + kSqlFunctionNameCount;
constexpr int kSqlFirstSymbol = kSqlFirstSpecialText + kSqlSpecialTextCount;

extern const std::array<TSqlTokenEntry, kSqlTokenTableSize> SqlTokenTable;

// SQL type codes of the data type names.
enum TSqlTypeCode : uint8_t {
    kSqlTypeNone = 0,
    kSqlTypeInteger = 1,
    kSqlTypeSmallInt = 2,
    kSqlTypeByte = 3,
    kSqlTypeDecimal = 4,
    kSqlTypeChar = 5,
    kSqlTypeVarChar = 6,
    kSqlTypeTime = 7,
    kSqlTypeDate = 8,
    kSqlTypeTimeStamp = 9,
    kSqlTypeBoolean = 10,
    kSqlTypeAutoInc = 11,
    kSqlTypeLongVarChar = 12,
    kSqlTypeLongVarBinary = 13,
    kSqlTypeWChar = 14,
    kSqlTypeVarWChar = 15,
    kSqlTypeLongVarWChar = 16,
    kSqlTypeBigInt = 17,
    kSqlTypeLink = 18,
    kSqlTypeRelation = 19,
    kSqlTypeEnum = 20,
    kSqlTypeGuid = 21,
};
constexpr int kSqlTypeCodeCount = 22;

// The SQL type code of a data type name (any letter case); 0 when unknown.
uint8_t TypeByName(std::u16string_view text);
// The first data type name with that code; empty when none.
std::string_view TypeName(uint8_t code);
// The engine column type of an SQL type code; 255 for 0 and unknown codes.
uint8_t TypeToColumnType(uint8_t code);

// The function code of an SQL function name (any letter case); 0 when
// unknown.
uint8_t SqlFunctionByName(std::u16string_view text);
// The position (0-based, within the function group) of the first entry with
// that code; -1 when none.
int SqlFunctionIndex(uint8_t code);
// The argument count of the function group's entry at that position.
int SqlFunctionArgumentCount(int index);

// The kind of a keyword spelled in capitals; tkNone when the word is none.
TSqlTokenKind KeywordKind(std::u16string_view upperWord);
// The display text of a kind; empty for tkNone.
std::string_view TokenDisplayText(uint8_t kind);

}  // namespace zad
