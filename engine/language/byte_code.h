#pragma once
// The byte code of the core language: the instruction set that the compilers
// write and the interpreter, the built-in handlers, the condition evaluator
// and the code listing read.
//
// The code is a byte string, positions counted from 1. It keeps the operators
// in source order (infix); readers apply precedence while they read. Names
// are settled at compile time (a column becomes a table and column number, a
// variable its number, a built-in its family and function number, a literal
// a typed constant), so a reader never looks at the source text again.
//
// Operand forms (all multi-byte integers little-endian):
//
//   u8, u16, i32, i64   unsigned byte, unsigned 16-bit, signed 32/64-bit
//   f64                 IEEE 754 double
//   wide text           u16 count, count UTF-16 code units, no terminator
//   short text          u8 count, count bytes (8-bit text)
//   nested code         i32 count, count bytes of code of this format
//   small number        one of the constants 68, 67 or 66 below
//   column triple       u8 table number, u16 column number (1-based)
//   table set           32 bytes (table_set.h)
//
// Constants (the compilers choose the smallest form; readers widen 68 and 67
// to Integer):
//
//   63              NULL
//   64  f64         Real
//   65  wide text   String
//   66  i64         Integer, negative or above 65535
//   67  u16         Integer 256 .. 65535
//   68  u8          Integer 0 .. 255
//   94  i64         Time, 100-ns ticks since midnight
//   95  i32         Date, as a packed date (a reader turns it into a day number)
//   96  i32 i32     DateTime: packed date, milliseconds of the day
//
// Grammar the readers apply (F factor, M term, A expression, C condition):
//
//   condition   = or-term { 92 [252 u16] or-term }
//   or-term     = not-factor { 44 [252 u16] not-factor }
//   not-factor  = 126 not-factor | 40 condition 41 | comparison
//   comparison  = expression [ (128..136) expression
//                            | 127 expression 129 expression
//                            | 138 (211 | 224 nested code) ]
//   expression  = term { (43 | 45) term } [186 u16] [59 small number]
//   term        = factor { (42 | 47 | 153 | 154) factor }
//   factor      = a factor instruction, then member accesses (46) while the
//                 value is an object, then a substring 91 start [44 count] 93
//                 while it is a String
//   arguments   = 40 first-argument { 44 argument } 41
//
// Statement layouts:
//
//   213 Choice      u16 n, n u16 entries, the argument code A, a 0 byte.
//                   A is the selector and the n - 1 alternatives, each
//                   after a 44 (no parentheses). Entry k (k < n) is the
//                   1-based offset in A of alternative k's first byte;
//                   entry n is A's length + 1. With p the position of A's
//                   first byte, alternative k starts at p + entry k - 1
//                   and ends at the 44 or the 0 byte that follows it; the
//                   next instruction starts at p + entry n, right after the
//                   0 byte. Both compilers write it through EmitChoice.
//   215 NLoop       250, short text (255 variable, 44, bound, 44 expression
//                   ...), 0
//   216..219, 222   table set of the condition's tables, short text with the
//                   condition's code, [71]
//
// Skip marks. Right after the 44 of an AND or the 92 of an OR the code may
// hold 252 and a u16 count: the length of the right-hand operand, from the
// byte after the count to the end of that operand. A reader whose left operand
// already decides the result jumps over it. The condition evaluator inserts a
// missing mark after its first run, so the code may grow by kSkipMarkSize.

#include <cstdint>

namespace zad {

// ---- Punctuation and operators ---------------------------------------------

constexpr uint8_t kOpCopied = 33;      // "!": copied from the source for the statement layer
constexpr uint8_t kOpOpenParen = 40;   // "(": sub-expression, sub-condition, argument list
constexpr uint8_t kOpCloseParen = 41;  // ")"
constexpr uint8_t kOpMultiply = 42;    // "*"
constexpr uint8_t kOpPlus = 43;        // "+": addition; first byte of a factor: unary plus
constexpr uint8_t kOpComma = 44;       // ",": AND between conditions; argument separator
constexpr uint8_t kOpMinus = 45;       // "-": subtraction; first byte of a factor: negation
constexpr uint8_t kOpDot = 46;         // ".": member access on an object value
constexpr uint8_t kOpDivide = 47;      // "/": real division
constexpr uint8_t kOpColon = 58;       // ":" [small number]: output width
constexpr uint8_t kOpRound = 59;       // ";" small number: round to min(10, n) decimals
constexpr uint8_t kOpFormatF = 70;     // "F" after an output width
constexpr uint8_t kOpScanSuffix = 71;  // "G": suffix "S" after a record scan's ")"
constexpr uint8_t kOpHostName = 72;    // "H" short text: a name the host accepted ("@name")
constexpr uint8_t kOpOutputHL = 73;    // output words HL, VL, EVL, VX, C_Form
constexpr uint8_t kOpOutputVL = 74;
constexpr uint8_t kOpOutputEVL = 75;
constexpr uint8_t kOpOutputVX = 76;
constexpr uint8_t kOpOutputCForm = 88;
constexpr uint8_t kOpLeftFormat = 89;     // "Y" small number: L_Form, left-aligned width
constexpr uint8_t kOpRightFormat = 90;    // "Z" small number: R_Form, right-aligned width
constexpr uint8_t kOpOpenBracket = 91;    // "[": array index list or substring
constexpr uint8_t kOpOr = 92;             // "\": OR between conditions
constexpr uint8_t kOpCloseBracket = 93;   // "]"
constexpr uint8_t kOpNot = 126;           // "~": NOT of the following condition factor
constexpr uint8_t kOpFrom = 127;          // a 127 b 129 c: b <= a <= c
constexpr uint8_t kOpLess = 128;          // <
constexpr uint8_t kOpLessEqual = 129;     // <=, and the upper bound of 127
constexpr uint8_t kOpEqual = 130;         // =
constexpr uint8_t kOpNotEqual = 131;      // <>
constexpr uint8_t kOpGreaterEqual = 132;  // >=
constexpr uint8_t kOpGreater = 133;       // >
constexpr uint8_t kOpHas = 134;           // the right string occurs in the left one
constexpr uint8_t kOpLike = 135;          // wildcard match, "*" and "?"
constexpr uint8_t kOpSimilar = 136;       // same Soundex code
constexpr uint8_t kOpIn = 138;            // 211, or 224 nested code
constexpr uint8_t kOpMod = 153;           // MOD
constexpr uint8_t kOpDiv = 154;           // DIV

// ---- Constants ----------------------------------------------------------------

constexpr uint8_t kOpNull = 63;
constexpr uint8_t kOpReal = 64;         // "@" f64
constexpr uint8_t kOpString = 65;       // "A" wide text
constexpr uint8_t kOpInt64 = 66;        // "B" i64
constexpr uint8_t kOpWord = 67;         // "C" u16
constexpr uint8_t kOpByte = 68;         // "D" u8
constexpr uint8_t kOpTableNumber = 69;  // "E" u8: a table's number as an Integer
constexpr uint8_t kOpTime = 94;         // "^" i64 ticks
constexpr uint8_t kOpDate = 95;         // "_" i32 packed date
constexpr uint8_t kOpDateTime = 96;     // "`" i32 packed date, i32 ms

constexpr int64_t kSmallIntByteMax = 255;
constexpr int64_t kSmallIntWordMax = 65535;

// ---- References, members and calls --------------------------------------------

constexpr uint8_t kOpVariableAlt = 181;  // u16 variable; read as 255
constexpr uint8_t kOpProperty = 182;     // u16 member; [253] assigns
constexpr uint8_t kOpMethod = 183;       // u16 member, then its argument list
constexpr uint8_t kOpOleMember = 184;    // wide text name, [argument list]
constexpr uint8_t kOpColumn = 185;       // column triple
constexpr uint8_t kOpAs = 186;           // u16 type: convert the preceding expression
constexpr uint8_t kOpPrint = 210;        // short text
constexpr uint8_t kOpAll = 211;          // "Alles": the string of character 211
constexpr uint8_t kOpChoice = 213;       // wide text table, code, [0]
constexpr uint8_t kOpChoiceProbe = 214;  // code; only while compiling 213
constexpr uint8_t kOpNLoop = 215;        // 250, short text code, 0
constexpr uint8_t kOpSel = 216;          // record scans: table set, short text code, [71]
constexpr uint8_t kOpLink = 217;
constexpr uint8_t kOpExists = 218;
constexpr uint8_t kOpCountRecs = 219;
constexpr uint8_t kOpExecMacro = 220;  // code: the argument list
constexpr uint8_t kOpFields = 221;     // short text: a column list
constexpr uint8_t kOpSumRecs = 222;
constexpr uint8_t kOpCallProc = 223;      // u16 procedure (0 = Default)
constexpr uint8_t kOpList = 224;          // nested code: a bracketed list of expressions
constexpr uint8_t kOpExternalCall = 231;  // u16 external procedure, [arguments]
constexpr uint8_t kOpClassMember = 232;   // u16 member id (class index x 110 + member index)
constexpr uint8_t kOpNLoopPrefix = 250;   // u8, in front of 215's short text
constexpr uint8_t kOpArrayElement = 251;  // u16 variable, u8 ranks, 91 indexes 93; [253]
constexpr uint8_t kOpSkip = 252;          // u16 skip count, after 44 or 92
constexpr uint8_t kOpAssign = 253;        // ":="
constexpr uint8_t kOpLinkPath = 254;      // u8 n, n + 1 column triples
constexpr uint8_t kOpVariable = 255;      // u16 variable; [253] assigns

// The bytes of a skip mark: 252 and its u16 count.
constexpr int32_t kSkipMarkSize = 3;
// Bytes of a column triple.
constexpr int32_t kColumnTripleSize = 3;

// ---- Built-in families ------------------------------------------------------
//
// A built-in is its family prefix, its function number (the catalogue code's
// low byte) and its argument list. Words of family 0 have no prefix: their
// code is the number byte alone (the operators above, the output words, the
// statement words 210..223).

constexpr uint8_t kFamilyDateTime = 200;   // 0xC8
constexpr uint8_t kFamilyString = 201;     // 0xC9: strings, files, folders, host calls
constexpr uint8_t kFamilyNumber = 202;     // 0xCA
constexpr uint8_t kFamilyTable = 203;      // 0xCB: tables, records, bookmarks, indexes
constexpr uint8_t kFamilyTextFile = 204;   // 0xCC
constexpr uint8_t kFamilySubstring = 206;  // 0xCE
constexpr uint8_t kFamilyMisc = 207;       // 0xCF
constexpr uint8_t kFamilyPrint = 209;      // 0xD1: Bold, Italic
constexpr uint8_t kFamilyFirst = 200;
constexpr uint8_t kFamilyLast = 209;
// Aggregates never stay in code: the compiler turns each into a variable.
constexpr uint8_t kFamilyAggregate = 227;  // 0xE3
// The code space of external procedures.
constexpr uint8_t kGroupExternal = 231;  // 0xE7

// The solver's handler that a built-in reaches.
enum class TZadFamilyHandler : uint8_t {
    None,  // no family: 205, 208 and every byte outside 200..209
    DateTimeFunctions,
    StringFunctions,
    RealFunctions,
    IntegerFunctions,
    RecordFunctions,
    IndexFunctions,
    TableFunctions,
    TextFileFunctions,
    SubstringFunctions,
    MiscFunctions,
    PrintFunctions,
};

// The handler of function `number` of the family `prefix`.
constexpr TZadFamilyHandler FamilyHandler(uint8_t prefix, uint8_t number) {
    switch (prefix) {
        case kFamilyDateTime:
            return TZadFamilyHandler::DateTimeFunctions;
        case kFamilyString:
            return TZadFamilyHandler::StringFunctions;
        case kFamilyNumber:
            if ((number >= 1 && number <= 3) || (number >= 5 && number <= 9) ||
                (number >= 27 && number <= 29))
                return TZadFamilyHandler::RealFunctions;
            return TZadFamilyHandler::IntegerFunctions;
        case kFamilyTable:
            if ((number >= 7 && number <= 9) || (number >= 77 && number <= 79))
                return TZadFamilyHandler::RecordFunctions;
            if (number == 27 || number == 28 || number == 30 || number == 41)
                return TZadFamilyHandler::IndexFunctions;
            return TZadFamilyHandler::TableFunctions;
        case kFamilyTextFile:
            return TZadFamilyHandler::TextFileFunctions;
        case kFamilySubstring:
            return TZadFamilyHandler::SubstringFunctions;
        case kFamilyMisc:
            return TZadFamilyHandler::MiscFunctions;
        case kFamilyPrint:
            return TZadFamilyHandler::PrintFunctions;
        default:
            return TZadFamilyHandler::None;
    }
}

// ---- Value types named by the code -------------------------------------------
//
// The kinds of the engine value (zad_variant.h): 1 Integer, 2 Real, 3 String,
// 4 Time, 5 Date, 6 DateTime, 7 Object, 8 OleObject, 10 Bit array, 254 "any",
// 255 NULL; from 1000 the object classes of the language.

constexpr uint16_t kCodeTypeBit = 10;
constexpr uint16_t kCodeTypeAny = 254;

// Table numbers in code: the session's relation numbers (table_set.h); 0 is none.
constexpr uint8_t kNoTable = 0;

}  // namespace zad
