// The code listing: byte code read back as text, for error reports of the
// interpreter.

#include <charconv>
#include <cstdio>
#include <system_error>

#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/core_coder.h"
#include "engine/language/relation.h"
#include "engine/language/relation_list.h"
#include "engine/language/res_words.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/variables.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zad_date.h"

namespace zad {

namespace {

// The listing is kept as a short string.
constexpr size_t kMaxListing = kShortStringMaxLength;
// Nested lists inside nested lists are listed this deep.
constexpr int32_t kMaxListingDepth = 16;

// Pads to two digits but never cuts: 5 gives "05" and 123 gives "123". The buffer holds even the
// longest 32-bit value with its sign.
AnsiString TwoDigits(int32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

AnsiString DateText(int32_t packed) {
    // A negative packed date has no text; it is caught here, before UnpackDate sees it.
    if (packed < 0) return {};
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    UnpackDate(packed, y, m, d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d", d, m, y);
    return buffer;
}

// Milliseconds and the rest below them are split off and dropped, so 9 hours, 5 minutes, 7 seconds
// and 900 ms list as "09:05:07".
AnsiString TimeText(int64_t ticks) {
    int32_t h = 0;
    int32_t m = 0;
    int32_t s = 0;
    int32_t ms = 0;
    int32_t rest = 0;
    SplitTimeTicks(ticks, h, m, s, ms, rest);
    return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
}

AnsiString RealText(double value) {
    // to_chars writes the point whatever the process's locale says.
    char buffer[64];
    // Fifteen significant digits hide binary rounding noise: the sum 0.1 + 0.2 lists as 0.3.
    // to_chars writes no terminating zero, so the string is built from the end pointer it returns.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return error == std::errc() ? AnsiString(buffer, end) : AnsiString();
}

// Reads one listing; every operand read is checked against the code's end,
// and a listing that runs out of code simply ends.
class Lister {
public:
    // The text is held by reference and only appended to, so the caller decides whether it starts
    // empty and must keep it alive as long as the lister.
    Lister(TZadServices& services, int16_t sessionNumber, int16_t contextClass, AnsiString& text)
        : services_(services), session_(sessionNumber), contextClass_(contextClass), text_(text) {}

    // Lists code from start; column: the length of the text when the
    // position first reached errorPosition.
    void List(std::string_view code, int32_t start, int32_t errorPosition, int32_t& column,
              int32_t depth) {
        // Positions count from 1, as the loop's test against size shows, so a start of 0 or less
        // means the first byte.
        int32_t pos = start < 1 ? 1 : start;
        const auto size = static_cast<int32_t>(code.size());
        while (pos <= size && text_.size() < kMaxListing) {
            // An instruction whose operands are cut off ends the listing; what was appended before
            // it stays.
            if (!Instruction(code, pos, depth)) break;
            // The position already stands behind the instruction just listed. With errorPosition 4
            // and a first instruction in bytes 1 to 3, it is now 4, so the column is the length
            // after that instruction, where the next one's text begins. The test for a negative
            // column keeps the first hit, and an errorPosition of 0 turns the search off.
            if (column < 0 && errorPosition > 0 && pos >= errorPosition) {
                column = static_cast<int32_t>(text_.size());
            }
        }
    }

private:
    void Append(std::string_view s) {
        for (char c : s) {
            // The limit is also checked for each character, because a single name or string can
            // overrun it in the middle of an instruction.
            if (text_.size() >= kMaxListing) return;
            text_.push_back(c == '\t' ? ' ' : c);
        }
    }

    AnsiString VariableName(uint16_t number, int32_t depth) {
        const TZadVariable* variable = services_.Variables.GetVariable(number);
        if (variable == nullptr) return "<unknown Variable>";
        // The name of such a variable is binary: the kind is at index 1 and the argument's code
        // starts at index 3, hence the minimum length. At the depth limit the name is returned as
        // it stands, which also ends the recursion for aggregates that refer to each other.
        if (dynamic_cast<const TZadStatisticFunction*>(variable) != nullptr &&
            variable->Name.size() >= 3 && depth < kMaxListingDepth) {
            // An aggregate's name is its kind and its argument's code.
            AnsiString listed;
            const uint8_t kind = static_cast<uint8_t>(variable->Name[1]);
            listed += GetFunctionName(kFamilyAggregate, kind);
            listed += "(";
            AnsiString inner;
            // The nested lister writes to its own string, so the argument can be wrapped in
            // parentheses before the whole goes to the listing. It gets errorPosition 0 because
            // positions in the argument's code are unrelated to those in the outer code.
            Lister nested(services_, session_, contextClass_, inner);
            int32_t ignored = -1;
            nested.List(std::string_view(variable->Name).substr(3), 1, 0, ignored, depth + 1);
            listed += inner;
            listed += ")";
            return listed;
        }
        return variable->Name;
    }

    AnsiString MemberName(int16_t classId, int32_t member) {
        TMemberAttributes attributes;
        if (!TZadCoder::GetMemberAttributes(classId, member, attributes)) return "<unknown member>";
        return attributes.Name;
    }

    bool Instruction(std::string_view code, int32_t& pos, int32_t depth) {
        int16_t err = 0;
        // Reading moves the position past the opcode, so the cases below start at the first
        // operand byte.
        const uint8_t op = ReadByte(code, pos, err);
        if (err != 0) return false;
        switch (op) {
            case kOpCopied:
            case kOpOpenParen:
            case kOpCloseParen:
            case kOpColon:
            case kOpRound:
            case kOpOpenBracket:
            case kOpCloseBracket:
            case '{':
            case '}':
                // These opcodes have the value of the character they stand for, so the opcode byte
                // itself is the text.
                Append(std::string_view(reinterpret_cast<const char*>(&op), 1));
                return true;
            case kOpMultiply:
                Append(" * ");
                return true;
            case kOpPlus:
                Append(" + ");
                return true;
            case kOpMinus:
                Append(" - ");
                return true;
            case kOpDivide:
                Append(" / ");
                return true;
            case kOpComma:
                Append(", ");
                return true;
            case kOpDot:
                Append(".");
                return true;
            case kOpNull:
                Append("NULL");
                return true;
            case kOpByte:
            case kOpWord:
            case kOpInt64: {
                // Steps back onto the opcode, since ReadIntConst serves all three widths and needs
                // it to know how many bytes follow.
                --pos;
                const int64_t value = ReadIntConst(code, pos, err);
                if (err != 0) return false;
                Append(std::to_string(value));
                return true;
            }
            case kOpReal: {
                const double value = ReadDouble(code, pos, err);
                if (err != 0) return false;
                Append(RealText(value));
                return true;
            }
            case kOpString: {
                const WideString value = ReadWideString(code, pos, err);
                if (err != 0) return false;
                Append("'");
                Append(rtl::WideToAnsi(value));
                Append("'");
                return true;
            }
            case kOpTime: {
                int64_t ticks = 0;
                const int32_t low = ReadInt32(code, pos, err);
                // The high half is read only if the low half was there, so an error in the first
                // read is not followed by a second read.
                const int32_t high = err == 0 ? ReadInt32(code, pos, err) : 0;
                if (err != 0) return false;
                // Both halves pass through uint32_t, so a negative low half does not spread its
                // sign over the high one: low -1 and high 1 give 8589934591, not -1.
                ticks =
                    static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(low)) |
                                         static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
                Append(TimeText(ticks));
                return true;
            }
            case kOpDate: {
                const int32_t packed = ReadInt32(code, pos, err);
                if (err != 0) return false;
                Append(DateText(packed));
                return true;
            }
            case kOpDateTime: {
                const TZadTimeStamp stamp = ReadTimeStamp(code, pos, err);
                if (err != 0) return false;
                Append(DateText(stamp.Date));
                Append(" ");
                // The stamp keeps its time in milliseconds while TimeText takes ticks, hence the
                // conversion.
                Append(TimeText(MsToTicks(stamp.Time)));
                return true;
            }
            case kOpTableNumber: {
                const uint8_t table = ReadByte(code, pos, err);
                if (err != 0) return false;
                // The code holds only a table number, which has a meaning only within a session;
                // if the session has no such relation now, a placeholder is listed.
                TZadRelation* relation = TRelationList::Instance().GetRelationOf(session_, table);
                Append(relation != nullptr ? relation->GetTableName()
                                           : AnsiString("<unknown table>"));
                return true;
            }
            case kOpLess:
                Append("<");
                return true;
            case kOpLessEqual:
                Append("<=");
                return true;
            case kOpEqual:
                Append("=");
                return true;
            case kOpNotEqual:
                Append("<>");
                return true;
            case kOpGreaterEqual:
                Append(">=");
                return true;
            case kOpGreater:
                Append(">");
                return true;
            case kOpVariableAlt:
            case kOpVariable:
            case kOpArrayElement: {
                const uint16_t number = ReadWord(code, pos, err);
                // An array element carries one more byte after the variable number. It is read
                // only to bring the position to the next opcode and does not appear in the
                // listing.
                if (err == 0 && op == kOpArrayElement) ReadByte(code, pos, err);
                if (err != 0) return false;
                Append(VariableName(number, depth));
                return true;
            }
            case kOpProperty:
            case kOpMethod: {
                const uint16_t member = ReadWord(code, pos, err);
                if (err != 0) return false;
                // The member number is resolved against the class the caller passed in, whereas
                // kOpClassMember carries an id that is looked up without a class.
                Append(MemberName(contextClass_, member));
                return true;
            }
            case kOpClassMember: {
                const uint16_t id = ReadWord(code, pos, err);
                if (err != 0) return false;
                TMemberAttributes attributes;
                Append(TZadCoder::GetMemberAttributesById(static_cast<int16_t>(id), attributes)
                           ? attributes.Name
                           : AnsiString("<unknown member>"));
                return true;
            }
            case kOpOleMember: {
                const WideString name = ReadWideString(code, pos, err);
                if (err != 0) return false;
                Append(rtl::WideToAnsi(name));
                return true;
            }
            case kOpColumn: {
                uint8_t table = 0;
                uint16_t column = 0;
                // Back onto the opcode, because ReadByteWordAfter takes the position before the
                // operands.
                --pos;
                ReadByteWordAfter(code, pos, table, column, err);
                if (err != 0) return false;
                const int32_t handle = TRelationList::MakeHandle(session_, table);
                // Checked before the relation is fetched, as the pointer below is used without a
                // null test. A failed check still returns true, since the operands were read whole
                // and the listing can go on.
                if (!IsColumnOfRelation(handle, column)) {
                    Append("<unknown field>");
                    return true;
                }
                TZadRelation* relation = TRelationList::Instance().GetRelation(handle);
                Append("$");
                Append(relation->GetTableName());
                Append(".");
                Append(relation->GetColumnName(column));
                return true;
            }
            case kOpChoice: {
                // The string is read only to get past it, so a choice with a stored text lists the
                // same as kOpChoiceProbe.
                ReadWideString(code, pos, err);
                if (err != 0) return false;
                Append("Choice ");
                return true;
            }
            case kOpChoiceProbe:
                Append("Choice ");
                return true;
            case kOpCallProc: {
                const uint16_t procedure = ReadWord(code, pos, err);
                if (err != 0) return false;
                Append(procedure == 0 ? AnsiString("Default")
                                      : services_.Variables.GetProcedureName(procedure));
                return true;
            }
            case kOpList: {
                // The whole nested code is taken out first, so the outer position is already
                // behind the list even if its content turns out to be damaged or too deep.
                const AnsiString nested = ReadCountedString(code, pos, err);
                if (err != 0) return false;
                Append("[");
                if (depth < kMaxListingDepth) {
                    // Positions inside the list count from its own start, so its column is
                    // discarded. An error within the list therefore gets the column after the
                    // closing bracket. Beyond the depth limit the list shows as "[]".
                    int32_t ignored = -1;
                    List(nested, 1, 0, ignored, depth + 1);
                }
                Append("]");
                return true;
            }
            case kOpExternalCall: {
                const uint16_t number = ReadWord(code, pos, err);
                if (err != 0) return false;
                TMemberAttributes attributes;
                Append(services_.ExternalCalls.GetAttributes(kGroupExternal, number, attributes)
                           ? attributes.Name
                           : AnsiString("<unknown external call>"));
                return true;
            }
            case kOpAssign:
                Append(":=");
                return true;
            case kOpLinkPath: {
                const uint8_t steps = ReadByte(code, pos, err);
                if (err != 0) return false;
                // A path of n steps has n + 1 column triples. They are skipped, not listed, so a
                // path shows only as ">>".
                const int32_t operands = (steps + 1) * kColumnTripleSize;
                // The last operand byte is at pos + operands - 1 and may be the last byte of the
                // code: with 9 operand bytes at position 12, code of 20 bytes passes and code of
                // 19 ends the listing.
                if (pos + operands - 1 > static_cast<int32_t>(code.size())) return false;
                pos += operands;
                Append(">>");
                return true;
            }
            case kOpNLoopPrefix:
                ReadByte(code, pos, err);
                return err == 0;
            case kOpSkip:
                // The operand is read but not followed, so the bytes that execution might pass
                // over are listed like any others.
                ReadWord(code, pos, err);
                return err == 0;
            case kOpHostName: {
                const AnsiString name = ReadShortString(code, pos, err);
                if (err != 0) return false;
                Append("@");
                Append(name);
                return true;
            }
            default:
                break;
        }
        // Opcodes without a case of their own are looked up as functions. A plain one is number op
        // in group 0; one in the family range names the group, and its number is in the next byte.
        uint8_t group = 0;
        uint8_t number = op;
        if (op >= kFamilyFirst && op <= kFamilyLast) {
            group = op;
            number = ReadByte(code, pos, err);
            if (err != 0) return false;
        }
        // Only this range gets a blank in front as well, so that an operator does not run into its
        // left operand; other names get just the blank behind.
        const bool isOperator = group == 0 && op >= kOpFrom && op <= kOpIn;
        const AnsiString name = GetFunctionName(group, number);
        // An opcode without a name adds no text, and listing goes on with the byte after it.
        if (!name.empty()) {
            if (isOperator) Append(" ");
            Append(name);
            Append(" ");
        }
        // The operands below are passed over only after the name was appended, so code that breaks
        // off here still shows the function's name.
        if (group == 0 && (op == kOpPrint || op == kOpFields)) {
            ReadByte(code, pos, err);
        } else if (group == 0 && ((op >= kOpSel && op <= kOpCountRecs) || op == kOpSumRecs)) {
            // The operand is a table set and one more byte, so its last byte is at pos +
            // kTableSetSize, which must not lie beyond the code.
            if (pos + static_cast<int32_t>(kTableSetSize) > static_cast<int32_t>(code.size()))
                return false;
            pos += static_cast<int32_t>(kTableSetSize) + 1;
        }
        return err == 0;
    }

    TZadServices& services_;
    int16_t session_;
    int16_t contextClass_;
    AnsiString& text_;
};

}  // namespace

void TZadCoreCoder::ListCode(int16_t contextClass, std::string_view code, AnsiString& text,
                             int32_t& column, int32_t errorPosition, int32_t startPosition) {
    text.clear();
    // A negative column means the error position has not been reached yet; List relies on this to
    // set it once.
    column = -1;
    Lister lister(services_, SessionNumber, contextClass, text);
    lister.List(code, startPosition, errorPosition, column, 0);
    // When the error position is 0, lies behind the code or falls after the point where the
    // listing was cut, the column points to the end of the text.
    if (column < 0) column = static_cast<int32_t>(text.size());
}

void TZadCoreCoder::ReportRuntimeError(int16_t code, const WideString& argument, bool force,
                                       int32_t errorPosition, int32_t startPosition,
                                       std::string_view codeBytes, int16_t contextClass) {
    AnsiString listing;
    int32_t column = 0;
    // Listing begins at startPosition, so the column counts characters of this text and not bytes
    // of the code. It is passed on together with the listing so that the two stay matched.
    ListCode(contextClass, codeBytes, listing, column, errorPosition, startPosition);
    services_.SetErrorWithSource(code, argument, force, rtl::AnsiToWide(listing), column);
}

}  // namespace zad
