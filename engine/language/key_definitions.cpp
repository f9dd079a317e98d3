// Key and sort definitions: a text of columns and variables, or one
// expression in parentheses, compiled into key-field lists.

#include <algorithm>

#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/core_coder.h"
#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_sets.h"
#include "engine/language/variables.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/foundation_helpers.h"
#include "engine/storage/string_utils.h"

namespace zad {

namespace {

// Tables from this level on write "@" in front of a classic expression key.
constexpr int16_t kMarkedExpressionLevel = 5;
constexpr int32_t kValueKeyLength = 8;
// The text is stored behind a single count byte, which can hold no more than this.
constexpr int32_t kMaxKeyTextLength = 255;

// Entry fields of a key definition (coder.h).
constexpr int kDefinitionTable = 0;
constexpr int kDefinitionColumn = 2;
constexpr int kDefinitionLength = 4;
constexpr int kDefinitionType = 6;
// Entry fields of a key-field list (key_field_list.h).
constexpr int kFieldColumn = 0;
constexpr int kFieldLength = 2;
constexpr int kFieldType = 4;

bool IsKeyableType(int type) {
    return type != kColumnMemo && type != kColumnBlob && type != kColumnRelation &&
           type != kColumnWideMemo;
}

// Keys of these value kinds take kValueKeyLength bytes whatever length suffix the expression
// carries.
bool IsFixedSizeType(uint16_t type) {
    return type == kVariantInteger || type == kVariantReal || type == kVariantTime ||
           type == kVariantDate || type == kVariantDateTime;
}

// Words are stored low byte first and read byte by byte, so entries need no alignment: the bytes
// 0x34, 0x12 give 0x1234.
uint16_t WordAt(const uint8_t* bytes, int offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void PutWord(uint8_t* bytes, int offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Writes one whole entry, including the byte after the type, so nothing of an earlier entry
// remains. The length is cut to 16 bits. The caller must keep entry within the definition; there
// is no check here.
void PutEntry(TZadKeyDefinition& fields, int entry, uint16_t table, uint16_t column, int32_t length,
              int type) {
    uint8_t* at = fields.data() + entry * kKeyDefinitionEntrySize;
    PutWord(at, kDefinitionTable, table);
    PutWord(at, kDefinitionColumn, column);
    PutWord(at, kDefinitionLength, static_cast<uint16_t>(length));
    at[kDefinitionType] = static_cast<uint8_t>(type);
    at[kDefinitionType + 1] = 0;
}

// Looking at entry 0 is enough, because an expression key consists of that one entry and the text
// stored at kKeyDefinitionTextOffset.
bool IsExpressionDefinition(const TZadKeyDefinition& fields) {
    return WordAt(fields.data(), kDefinitionColumn) == kExpressionKeyColumn;
}

}  // namespace

// Wraps CompileKeyFields so that every return path inside it, early failures included, comes back
// here to restore ResolveDefinitions. A negative result is also recorded as the positive message
// number together with the whole definition text, so callers report only the errors they find
// themselves.
int16_t TZadCoreCoder::CompileKeyDefinition(const WideString& text, int16_t table,
                                            TZadKeyDefinition& fields, TZadTableSet& tables) {
    TZadCoderStateScope scope(*this);
    const uint8_t resolve = ResolveDefinitions;
    ResolveDefinitions = 0;
    const int16_t result = CompileKeyFields(text, table, fields, tables);
    ResolveDefinitions = resolve;
    if (result < 0) services_.SetError(static_cast<int16_t>(-result), text);
    return result;
}

// Handles two forms. A text in parentheses is one expression, evaluated once to learn its type and
// stored as text. Anything else is compiled as a whole, and the resulting byte code is walked
// entry by entry to fill the key fields.
int16_t TZadCoreCoder::CompileKeyFields(const WideString& text, int16_t table,
                                        TZadKeyDefinition& fields, TZadTableSet& tables) {
    // The cleared entries matter beyond this method: the callers copy entries until they meet
    // column 0, so the unused tail has to stay zero.
    fields.fill(0);
    TableSetClear(tables);
    std::u16string_view source(text);
    while (!source.empty() && source.front() == u' ') source.remove_prefix(1);
    while (!source.empty() && source.back() == u' ') source.remove_suffix(1);
    if (source.empty()) return Fail(kMsgIncomplete);
    TZadRelation* relation = OpenRelation(table);
    std::string code;

    // Since the first and last characters differ, the text has at least two characters and the
    // subtraction of 2 below cannot wrap.
    if (source.front() == u'(' && source.back() == u')') {
        // An expression key.
        const std::u16string_view keyText = source.substr(1, source.size() - 2);
        std::u16string_view expression = keyText;
        bool blank = true;
        for (char16_t c : expression) blank = blank && c == u' ';
        // Refusing a blank text also guarantees that front() below has a character to read.
        if (blank) return Fail(kMsgBadIndexDefinition, expression);
        // The mark is removed only from the view that is compiled; keyText keeps it, so the stored
        // definition still carries the "@". It must directly follow the parenthesis, as blanks
        // before it are not skipped. Without an open relation the level is unknown and no mark is
        // expected or removed.
        if (relation != nullptr && relation->GetTableLevel() >= kMarkedExpressionLevel) {
            if (expression.front() != u'@') return Fail(kMsgExpected, u"@");
            expression.remove_prefix(1);
        }
        int16_t result = Compile(0, table, WideString(expression), tables, code);
        if (result < 0) return result;
        TZadVariant value;
        // The expression is evaluated here for the kind of its value, which decides the key's
        // length and column type below. An expression that fails to evaluate is therefore refused
        // as a key.
        result = CheckEvaluate(code, value);
        if (result < 0) return result;
        if (keyText.size() > static_cast<size_t>(kMaxKeyTextLength)) return Fail(kMsgTooComplex);

        int32_t length = 0;
        // Code that ends in a closing parenthesis is not searched for a length suffix.
        const bool parenthesised =
            !code.empty() && static_cast<uint8_t>(code.back()) == kOpCloseParen;
        int32_t suffix = 0;
        TZadSolver* solver = Solver();
        if (!parenthesised && solver != nullptr && code.size() >= 3) {
            // Positions in the byte code count from 1, so this is the third byte from the end:
            // with 10 bytes of code it is 8, and bytes 8 to 10 are examined.
            int32_t position = static_cast<int32_t>(code.size()) - 2;
            suffix = solver->ReadColonSuffix(position, code);
        }
        if (IsFixedSizeType(value.Kind)) {
            length = kValueKeyLength;
        } else if (value.Kind == kVariantString) {
            // A string without a suffix gets the full expression key length.
            length = suffix != 0 ? suffix : kExpressionKeyLength;
        } else {
            // Other kinds have no length of their own, so without a suffix the entry is stored
            // with length 0.
            length = suffix;
        }
        PutEntry(fields, 0, 0, kExpressionKeyColumn, length,
                 EasyTypeToColumnType(static_cast<int16_t>(value.Kind)));
        const AnsiString keyAnsi = rtl::WideToAnsi(keyText);
        // Stored as a count byte followed by the characters, with the "@" but without the outer
        // parentheses.
        fields[kKeyDefinitionTextOffset] = static_cast<uint8_t>(keyAnsi.size());
        std::copy(keyAnsi.begin(), keyAnsi.end(), fields.begin() + kKeyDefinitionTextOffset + 1);
        return 0;
    }

    // A list of columns and variables, each with an optional sign and a
    // length suffix, separated by one byte.
    const int16_t compiled = Compile(0, table, WideString(source), tables, code);
    if (compiled < 0) return compiled;
    const WideString whole(source);
    TZadSolver* solver = Solver();
    TZadVariables& variables = services_.Variables;
    const auto size = static_cast<int32_t>(code.size());
    // Takes positions from 1, as ReadColonSuffix does, and hides the shift to the string's index
    // from 0.
    const auto byteAt = [&](int32_t p) {
        return static_cast<uint8_t>(code[static_cast<size_t>(p - 1)]);
    };
    int32_t position = 1;
    int entry = 0;
    while (position <= size) {
        // Tested before anything is written, so PutEntry never gets an entry beyond the last
        // field.
        if (entry >= kMaxKeyFields) return Fail(kMsgKeyTooManyFields);
        uint16_t descending = 0;
        if (byteAt(position) == kOpMinus || byteAt(position) == kOpPlus) {
            if (byteAt(position) == kOpMinus) descending = kKeyFieldDescending;
            ++position;
        }
        // The opcode and two operand bytes must remain. With 5 bytes of code, position 3 passes
        // and position 4 is refused.
        if (position + 2 > size) return Fail(kMsgBadIndexDefinition, whole);
        const uint8_t op = byteAt(position);
        if (op == kOpVariable) {
            const auto number =
                static_cast<uint16_t>(byteAt(position + 1) | byteAt(position + 2) << 8);
            position += 3;
            const TZadVariable* variable = variables.GetVariable(number);
            if (variable == nullptr) return Fail(kMsgBadIndexDefinition, whole);
            const int type = EasyTypeToColumnType(static_cast<int16_t>(variable->Type));
            int32_t length = kValueKeyLength;
            // A Real variable always takes 8 bytes; a variable of another type has no fixed length
            // and must bring a suffix.
            if (variable->Type != kVariantReal) {
                length = solver != nullptr ? solver->ReadColonSuffix(position, code) : 0;
                // Without a length such a field would sort nothing.
                if (length <= 0) return Fail(kMsgBadIndexDefinition, whole);
            }
            // The variable's number shares the column word with two flags, one marking it as a
            // variable and one for descending order; the table stays 0.
            PutEntry(fields, entry, 0,
                     static_cast<uint16_t>(number | kKeyDefinitionVariable | descending), length,
                     type);
        } else if (op == kOpColumn && position + kColumnTripleSize <= size) {
            const uint8_t columnTable = byteAt(position + 1);
            const auto column =
                static_cast<uint16_t>(byteAt(position + 2) | byteAt(position + 3) << 8);
            position += 1 + kColumnTripleSize;
            TZadRelation* owner = OpenRelation(columnTable);
            // The numbers come from the byte code, so the table must open and the column must
            // exist before its type and size are asked for.
            if (owner == nullptr || column < 1 || column > owner->GetColumnCount()) {
                return Fail(kMsgBadIndexDefinition, whole);
            }
            const int type = owner->GetColumnType(column);
            if (!IsKeyableType(type)) return Fail(kMsgWrongFieldType, owner->GetColumnName(column));
            int32_t length = owner->GetColumnSize(column);
            if (type == kColumnString || type == kColumnWideString) {
                const int32_t suffix =
                    solver != nullptr ? solver->ReadColonSuffix(position, code) : 0;
                // A suffix can only shorten the key, and 0, 1 or a value above the column size is
                // ignored: for a column of size 40, ":10" gives 10 while ":60" leaves 40.
                if (suffix > 1 && suffix <= length) length = suffix;
            }
            PutEntry(fields, entry, columnTable, static_cast<uint16_t>(column | descending), length,
                     type);
        } else {
            // Any other opcode is refused, because a list may hold only plain columns and
            // variables; a computed key needs the form in parentheses.
            return Fail(kMsgBadIndexDefinition, whole);
        }
        ++entry;
        // After the last entry position is already size + 1, so this extra step to size + 2 still
        // ends the loop.
        ++position;  // the separator
    }
    return 0;
}

// Compiles the general definition first and then narrows it: each entry keeps column, length and
// type but loses its table number. The flags for variables and descending order travel along
// inside the column word. On failure the list is left cleared.
int16_t TZadCoreCoder::CompileIndexFields(const WideString& text, int16_t table,
                                          TZadKeyFieldList& fields) {
    fields.fill(0);
    TZadKeyDefinition definition{};
    TZadTableSet tables;
    const int16_t result = CompileKeyDefinition(text, table, definition, tables);
    if (result < 0) return result;
    if (IsExpressionDefinition(definition)) {
        PutWord(fields.data(), kFieldColumn, kExpressionKeyColumn);
        PutWord(fields.data(), kFieldLength, WordAt(definition.data(), kDefinitionLength));
        fields[kFieldType] = definition[kDefinitionType];
        std::copy_n(definition.begin() + kKeyDefinitionTextOffset, kExpressionKeyLength,
                    fields.begin() + kExpressionTextOffset);
        return 0;
    }
    int32_t total = 0;
    for (int entry = 0; entry < kMaxKeyFields; ++entry) {
        const uint8_t* from = definition.data() + entry * kKeyDefinitionEntrySize;
        const uint16_t column = WordAt(from, kDefinitionColumn);
        // Column 0 marks the end of the definition; the cleared target already holds the same end
        // mark.
        if (column == 0) break;
        uint8_t* to = fields.data() + entry * kKeyFieldEntrySize;
        PutWord(to, kFieldColumn, column);
        PutWord(to, kFieldLength, WordAt(from, kDefinitionLength));
        to[kFieldType] = from[kDefinitionType];
        total += static_cast<int16_t>(WordAt(from, kDefinitionLength));
    }
    TZadRelation* relation = OpenRelation(table);
    // The limit applies to the sum of all field lengths and can be tested only when a relation is
    // open. The definition itself compiled, so no error has been recorded yet and this method sets
    // it; clearing the list keeps a caller from using a key that was refused.
    if (relation != nullptr && total > relation->MaxKeyLength()) {
        fields.fill(0);
        services_.SetError(kMsgKeyTooLong, text);
        return Fail(kMsgKeyTooLong);
    }
    return 0;
}

// Follows the same path as CompileIndexFields but into the smaller list, so it has two further
// limits: the length of an expression's text and the number of fields.
int16_t TZadCoreCoder::CompileShortIndexFields(const WideString& text, int16_t table,
                                               TZadShortKeyFieldList& fields) {
    fields.fill(0);
    TZadKeyDefinition definition{};
    TZadTableSet tables;
    const int16_t result = CompileKeyDefinition(text, table, definition, tables);
    if (result < 0) return result;
    TZadRelation* relation = OpenRelation(table);
    // Every refusal after a successful compile goes through here, so entries already copied are
    // wiped and the error is recorded with the definition text.
    const auto refuse = [&](int16_t code) {
        fields.fill(0);
        services_.SetError(code, text);
        return Fail(code);
    };
    if (IsExpressionDefinition(definition)) {
        // The count byte in front of the stored text.
        const uint8_t length = definition[kKeyDefinitionTextOffset];
        // The text must also fit the list's 50 bytes after its count byte.
        const int32_t room = kShortKeyFieldListSize - kExpressionTextOffset - 1;
        if ((relation != nullptr && length > relation->MaxIndexExpressionLength()) ||
            length > room) {
            return refuse(kMsgTooComplex);
        }
        PutWord(fields.data(), kFieldColumn, kExpressionKeyColumn);
        PutWord(fields.data(), kFieldLength, WordAt(definition.data(), kDefinitionLength));
        fields[kFieldType] = definition[kDefinitionType];
        // The extra byte is the count itself: a text of 12 characters copies 13 bytes.
        std::copy_n(definition.begin() + kKeyDefinitionTextOffset, length + 1,
                    fields.begin() + kExpressionTextOffset);
        return 0;
    }
    int32_t total = 0;
    for (int entry = 0; entry < kMaxKeyFields; ++entry) {
        const uint8_t* from = definition.data() + entry * kKeyDefinitionEntrySize;
        const uint16_t column = WordAt(from, kDefinitionColumn);
        if (column == 0) break;
        // The definition may hold more fields than the short list, so this is tested before the
        // entry's address is used.
        if (entry >= kMaxShortKeyFields) return refuse(kMsgKeyTooManyFields);
        uint8_t* to = fields.data() + entry * kKeyFieldEntrySize;
        PutWord(to, kFieldColumn, column);
        PutWord(to, kFieldLength, WordAt(from, kDefinitionLength));
        to[kFieldType] = from[kDefinitionType];
        total += static_cast<int16_t>(WordAt(from, kDefinitionLength));
    }
    // Tested once all lengths are summed; without an open relation there is no limit to compare
    // with.
    if (relation != nullptr && total > relation->MaxKeyLength()) return refuse(kMsgKeyTooLong);
    return 0;
}

}  // namespace zad
