/*
 * Answers the dialect's vocabulary questions from one table: which keyword, data type or SQL
 * function a word is, and how a token kind reads in a message. The table's entries are grouped,
 * and each lookup searches only its own range of positions, because the integers mean different
 * things from group to group. Type and function names go through a shared search that ignores
 * ASCII letter case, while keywords use a hash map built from the table on first use and expect a
 * word already in capitals. Unknown words give 0, -1, tkNone or an empty text, not an error.
 */
#include "engine/sql/sql_tokens.h"

#include <string>
#include <unordered_map>

namespace zad {

// Entries are found by position, so a new one must go inside its group and raise that group's
// count and the table size in the header. The data type names start at 93, the functions at 117
// (93 + 24), the special texts at 152 and the symbols at 158. Within a group the searches run from
// the front, so alphabetical order is not needed, but where entries share an integer the first one
// is the spelling shown.
const std::array<TSqlTokenEntry, kSqlTokenTableSize> SqlTokenTable = {{
    {"ACTION", tkAction},
    {"ADD", tkAdd},
    {"ALL", tkAll},
    {"ALTER", tkAlter},
    {"AND", tkAnd},
    {"ANY", tkAny},
    {"AS", tkAs},
    {"ASC", tkAsc},
    {"ASCENDING", tkAsc},
    {"AT", tkAt},
    {"BETWEEN", tkBetween},
    {"BOTH", tkBoth},
    {"BY", tkBy},
    {"CASCADE", tkCascade},
    {"CASE", tkCase},
    {"CHECK", tkCheck},
    {"COLUMN", tkColumn},
    {"CONSTRAINT", tkConstraint},
    {"CONTAINING", tkContaining},
    {"CONTAINS", tkContains},
    {"CORRESPONDING", tkCorresponding},
    {"CREATE", tkCreate},
    {"DAT", tkDat},
    {"DEFAULT", tkDefault},
    {"DELETE", tkDelete},
    {"DESC", tkDesc},
    {"DESCENDING", tkDesc},
    {"DICTIONARY", tkDictionary},
    {"DIV", tkDiv},
    {"DISTINCT", tkDistinct},
    {"DROP", tkDrop},
    {"ENCRYPTION", tkEncryption},
    {"ELSE", tkElse},
    {"END", tkEnd},
    {"ESCAPE", tkEscape},
    {"EXCEPT", tkExcept},
    {"EXISTS", tkExists},
    {"FALSE", tkFalse},
    {"FOR", tkFor},
    {"FOREIGN", tkForeign},
    {"FROM", tkFrom},
    {"FULL", tkFull},
    {"FULLTEXTINDEX", tkFulltextindex},
    {"GROUP", tkGroup},
    {"HAS", tkHas},
    {"HAVING", tkHaving},
    {"IN", tkIn},
    {"INDEX", tkIndex},
    {"INNER", tkInner},
    {"INSERT", tkInsert},
    {"INTERSECT", tkIntersect},
    {"INTO", tkInto},
    {"IS", tkIs},
    {"JOIN", tkJoin},
    {"KEY", tkKey},
    {"LANGUAGE", tkLanguage},
    {"LEADING", tkLeading},
    {"LEFT", tkLeft},
    {"LEVEL", tkLevel},
    {"LIKE", tkLike},
    {"MOD", tkMod},
    {"MODIFY", tkModify},
    {"NO", tkNo},
    {"NOT", tkNot},
    {"NULL", tkNull},
    {"NUMERIC", tkNull},
    {"ON", tkOn},
    {"OR", tkOr},
    {"ORDER", tkOrder},
    {"OUTER", tkOuter},
    {"PASSWORD", tkPassword},
    {"PRECISION", tkPrecision},
    {"PRIMARY", tkPrimary},
    {"RASTER", tkRaster},
    {"REFERENCES", tkReferences},
    {"RENAME", tkRename},
    {"RIGHT", tkRight},
    {"SELECT", tkSelect},
    {"SET", tkSet},
    {"SOME", tkSome},
    {"STEP", tkStep},
    {"TABLE", tkTable},
    {"THEN", tkThen},
    {"TO", tkTo},
    {"TOP", tkTop},
    {"TRAILING", tkTrailing},
    {"TRUE", tkTrue},
    {"UNION", tkUnion},
    {"UNIQUE", tkUnique},
    {"UPDATE", tkUpdate},
    {"VALUES", tkValues},
    {"WHEN", tkWhen},
    {"WHERE", tkWhere},
    {"AUTOINC", 11},
    {"BIGINT", 17},
    {"BOOLEAN", 10},
    {"BYTE", 3},
    {"CHAR", 5},
    {"DATE", 8},
    {"DECIMAL", 4},
    {"DOUBLE", 4},
    {"ENUM", 20},
    {"FLOAT", 4},
    {"GUID", 21},
    {"INTEGER", 1},
    {"LINK", 18},
    {"LONGVARBINARY", 13},
    {"LONGVARCHAR", 12},
    {"LONGVARWCHAR", 16},
    {"REAL", 4},
    {"RELATION", 19},
    {"SMALLINT", 2},
    {"TIME", 7},
    {"TIMESTAMP", 9},
    {"VARCHAR", 6},
    {"VARWCHAR", 15},
    {"WCHAR", 14},
    {"ARCTAN", 40 | (1 << 16)},
    {"AVG", 7 | (1 << 16)},
    {"CAST", 36 | (1 << 16)},
    {"CEILING", 9 | (1 << 16)},
    {"CHAR_LENGTH", 47 | (1 << 16)},
    {"COS", 39 | (1 << 16)},
    {"COUNT", 10 | (1 << 16)},
    {"CURRENT_DATE", 48 | (0 << 16)},
    {"CURRENT_TIME", 49 | (0 << 16)},
    {"CURRENT_TIMESTAMP", 50 | (0 << 16)},
    {"EXP", 41 | (1 << 16)},
    {"EXTRACT", 14 | (1 << 16)},
    {"FIRST", 5 | (1 << 16)},
    {"FLOOR", 25 | (1 << 16)},
    {"FRAC", 42 | (1 << 16)},
    {"FULLTEXTRANK", 26 | (2 << 16)},
    {"INT", 43 | (1 << 16)},
    {"LAST", 6 | (1 << 16)},
    {"LEN", 37 | (1 << 16)},
    {"LOG", 27 | (1 << 16)},
    {"LOWER", 13 | (1 << 16)},
    {"MAKEDATEX", 28 | (3 << 16)},
    {"MAKEDATETIMEX", 29 | (7 << 16)},
    {"MAKETIMEX", 30 | (4 << 16)},
    {"MAX", 1 | (1 << 16)},
    {"MIN", 2 | (1 << 16)},
    {"MAXN", 3 | (2 << 16)},
    {"MINN", 4 | (2 << 16)},
    {"PICK", 11 | (2 << 16)},
    {"SIN", 38 | (1 << 16)},
    {"SQRT", 44 | (1 << 16)},
    {"SUM", 8 | (1 << 16)},
    {"SUBSTRING", 31 | (0 << 16)},
    {"TRIM", 32 | (1 << 16)},
    {"UPPER", 12 | (1 << 16)},
    {"<data type>", tkDataType},
    {"<end of statement>", tkEndOfText},
    {"<identifier>", tkIdentifier},
    {"<name of table, index, column etc.>", tkName},
    {"<string>", tkString},
    {"<number>", tkNumber},
    {"(", tkOpen},
    {")", tkClose},
    {",", tkComma},
    {";", tkSemicolon},
    {"*", tkStar},
    {".", tkDot},
    {"=", tkEqual},
    {"!=", tkNotEqual},
    {"+", tkPlus},
    {"-", tkMinus},
    {"/", tkSlash},
    {"!", tkBang},
    {">", tkGreater},
    {">=", tkGreaterEqual},
    {"<", tkLess},
    {"<=", tkLessEqual},
    {"|", tkBar},
    {":", tkParameter},
}};

namespace {

// The engine column type of each SQL type code.
constexpr std::array<uint8_t, kSqlTypeCodeCount> kColumnTypeOfSqlType = {
    255, 16, 2, 4, 3, 1, 1, 13, 6, 17, 5, 9, 7, 11, 18, 18, 19, 20, 10, 12, 8, 21,
};

// Only a..z change: the scanner and the name lookups upper-case that way.
std::string UpperAscii(std::u16string_view text) {
    // The result has one byte for each UTF-16 unit, so a non-ASCII letter cannot vanish and leave
    // a shorter word that matches.
    std::string upper;
    upper.reserve(text.size());
    for (const char16_t ch : text) {
        if (ch >= u'a' && ch <= u'z') {
            // Capitals lie 32 below the small letters: 'a' is 97 and becomes 65, 'A'.
            upper.push_back(static_cast<char>(ch - 32));
        } else if (ch < 128) {
            upper.push_back(static_cast<char>(ch));
        } else {
            // Never equal to a table text, which is plain ASCII.
            upper.push_back('\x7f');
        }
    }
    return upper;
}

// Returns a position in the whole table, not within the group. The cap of 40 costs no match, since
// the longest type or function name has 17 characters; it spares copying long texts.
int FindInGroup(std::u16string_view text, int first, int count) {
    if (text.size() > 40) return -1;
    const std::string upper = UpperAscii(text);
    for (int i = first; i < first + count; ++i) {
        if (SqlTokenTable[i].Text == upper) return i;
    }
    return -1;
}

}  // namespace

// 0 can stand for unknown because no type entry has the value 0. Several names may give one code:
// DECIMAL, DOUBLE, FLOAT and REAL all give 4.
uint8_t TypeByName(std::u16string_view text) {
    const int i = FindInGroup(text, kSqlFirstTypeName, kSqlTypeNameCount);
    return i < 0 ? 0 : static_cast<uint8_t>(SqlTokenTable[i].Value);
}

// Not a full inverse of TypeByName: REAL has code 4, but code 4 comes back as DECIMAL, the first
// entry with it.
std::string_view TypeName(uint8_t code) {
    for (int i = kSqlFirstTypeName; i < kSqlFirstTypeName + kSqlTypeNameCount; ++i) {
        if (SqlTokenTable[i].Value == code) return SqlTokenTable[i].Text;
    }
    return {};
}

// For example DECIMAL is SQL type code 4 and gives column type 3. The bound check keeps a larger
// code from reading past the array.
uint8_t TypeToColumnType(uint8_t code) {
    return code < kSqlTypeCodeCount ? kColumnTypeOfSqlType[code] : 255;
}

// The mask drops the argument count: MAKEDATEX holds 28 | (3 << 16) and gives 28.
uint8_t SqlFunctionByName(std::u16string_view text) {
    const int i = FindInGroup(text, kSqlFirstFunctionName, kSqlFunctionNameCount);
    return i < 0 ? 0 : static_cast<uint8_t>(SqlTokenTable[i].Value & 0xFF);
}

// The position counts from the start of the function group, which is what SqlFunctionArgumentCount
// expects: ARCTAN, code 40, is at 0.
int SqlFunctionIndex(uint8_t code) {
    for (int i = 0; i < kSqlFunctionNameCount; ++i) {
        if ((SqlTokenTable[kSqlFirstFunctionName + i].Value & 0xFF) == code) return i;
    }
    return -1;
}

// Takes a position from SqlFunctionIndex, not a function code. Its -1 for an unknown code is
// accepted here and gives 0, the same count that CURRENT_DATE and SUBSTRING carry.
int SqlFunctionArgumentCount(int index) {
    if (index < 0 || index >= kSqlFunctionNameCount) return 0;
    return SqlTokenTable[kSqlFirstFunctionName + index].Value >> 16;
}

// Letter case counts here, unlike in the type and function lookups: "select" gives tkNone.
TSqlTokenKind KeywordKind(std::u16string_view upperWord) {
    // Built once, at the first call, and only read afterwards. Type and function names are left
    // out, so they come back as tkNone.
    static const std::unordered_map<std::u16string, TSqlTokenKind> keywords = [] {
        std::unordered_map<std::u16string, TSqlTokenKind> map;
        for (int i = 0; i < kSqlKeywordCount; ++i) {
            std::u16string word(SqlTokenTable[i].Text.begin(), SqlTokenTable[i].Text.end());
            map.emplace(std::move(word), static_cast<TSqlTokenKind>(SqlTokenTable[i].Value));
        }
        return map;
    }();
    // The longest keywords have 13 characters, so this turns away no keyword and saves building a
    // string for long words.
    if (upperWord.size() > 20) return tkNone;
    const auto found = keywords.find(std::u16string(upperWord));
    return found == keywords.end() ? tkNone : found->second;
}

std::string_view TokenDisplayText(uint8_t kind) {
    if (kind == tkNone) return {};
    // Symbols, then special texts, then keywords: a later group's match
    // replaces an earlier one, the first match within a group counts.
    std::string_view text;
    // Takes the first entry of the range with this kind, so tkAsc reads ASC and not ASCENDING, and
    // tkNull reads NULL and not NUMERIC.
    const auto firstIn = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            if (SqlTokenTable[i].Value == kind) {
                text = SqlTokenTable[i].Text;
                return true;
            }
        }
        return false;
    };
    // The type and function groups must stay out of this search, because their integers are codes
    // that coincide with kinds: 7 is tkAs here but TIME among the types. The three groups searched
    // share no kind.
    if (firstIn(kSqlFirstSymbol, kSqlSymbolCount)) return text;
    if (firstIn(kSqlFirstSpecialText, kSqlSpecialTextCount)) return text;
    firstIn(0, kSqlKeywordCount);
    return text;
}

}  // namespace zad
