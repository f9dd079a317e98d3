// The token compiler: recursive descent over the base scanner's tokens, with
// precedence, writing the same byte code as the translator.
//
//   condition   = and-list { "or" and-list }              92 252 u16 ...
//   and-list    = not-factor { "and" not-factor }         44 252 u16 ...
//   not-factor  = [ "not" ] ( "(" condition ")" | comparison )
//   comparison  = expression [ op expression | "von" expression "bis"
//                 expression | "in" "[" expression { "," expression } "]" ]
//   expression  = term { ("+" | "-") term }
//   term        = factor { ("*" | "/" | "Mod" | "Div") factor }
//
// Each rule leaves the first token after its construct current. The skip
// after AND and OR is written with its true length at once.

#include <algorithm>
#include <vector>

#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/core_coder.h"
#include "engine/language/easy_types.h"
#include "engine/language/literal_values.h"
#include "engine/language/relation.h"
#include "engine/language/res_words.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_sets.h"
#include "engine/language/variables.h"
#include "engine/storage/collation.h"
#include "engine/storage/string_utils.h"

namespace zad {

namespace {

bool SameWord(std::u16string_view a, std::u16string_view b) {
    // The collation decides which spellings count as the same word, not a comparison of character
    // codes.
    return CollateCompareW(a, b) == 0;
}

bool IsComparison(uint8_t kind) {
    // Relies on the comparison codes being contiguous; a code placed between these two would be
    // compiled as a comparison.
    return kind >= kOpLess && kind <= kOpSimilar;
}

bool IsNameToken(uint8_t kind) {
    return kind == kTokenName || kind == kTokenColumnName;
}

// Counts one level of the compiler's recursion while it lives.
class DepthScope {
public:
    explicit DepthScope(int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthScope() { --depth_; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
    // The constructor has already counted the level, so a depth of exactly kMaxCompileDepth still
    // passes. The destructor takes the level back on each return, which lets the methods leave
    // from the middle on an error.
    bool TooDeep() const { return depth_ > kMaxCompileDepth; }

private:
    // Refers to the coder's own counter. Copying is deleted because a copy would subtract a level
    // it never added.
    int32_t& depth_;
};

// The column goes low byte first: column 300 is written as 44, 1. The table has one byte, enough
// for 1..254.
void EmitTriple(std::string& code, int32_t table, int32_t column) {
    EmitByte(code, static_cast<uint8_t>(table));
    EmitByte(code, static_cast<uint8_t>(column & 0xFF));
    EmitByte(code, static_cast<uint8_t>(column >> 8));
}

}  // namespace

int16_t TZadCoreCoder::NextTokenChecked() {
    return NextToken();
}

// ---- Conditions -------------------------------------------------------------------

int16_t TZadCoreCoder::CompileCondition() {
    // A parenthesised condition costs two levels, one here and one in CompileNotFactor, so the
    // limit is reached at fewer parentheses than its number suggests.
    DepthScope depth(depth_);
    if (depth.TooDeep()) return Fail(kMsgTooComplex);
    int16_t result = CompileAndList();
    while (result == 0 && TokenKind == kOpOr) {
        EmitByte(Code, kOpOr);
        // The length of the right-hand side is unknown until it is compiled, so a skip of 0 is
        // written and filled in below. The mark is an index and not a pointer because Code may
        // reallocate while it grows.
        const size_t mark = Code.size();
        EmitOpWord(Code, kOpSkip, 0);
        result = NextTokenChecked();
        if (result == 0) result = CompileAndList();
        if (result == 0) {
            // Counts only the bytes after the skip mark. A right-hand side of 300 bytes gives 300,
            // stored low byte first as 44, 1. The limit is checked before the value is cut into
            // two bytes.
            const size_t skip = Code.size() - mark - kSkipMarkSize;
            if (skip > kSmallIntWordMax) return Fail(kMsgTooComplex);
            Code[mark + 1] = static_cast<char>(skip & 0xFF);
            Code[mark + 2] = static_cast<char>(skip >> 8);
        }
    }
    return result;
}

// The token kind kOpComma joins conditions here. Argument lists and IN lists call
// CompileExpression instead, which stops at that kind, so there it remains a separator.
int16_t TZadCoreCoder::CompileAndList() {
    int16_t result = CompileNotFactor();
    while (result == 0 && TokenKind == kOpComma) {
        EmitByte(Code, kOpComma);
        const size_t mark = Code.size();
        EmitOpWord(Code, kOpSkip, 0);
        result = NextTokenChecked();
        if (result == 0) result = CompileNotFactor();
        if (result == 0) {
            const size_t skip = Code.size() - mark - kSkipMarkSize;
            if (skip > kSmallIntWordMax) return Fail(kMsgTooComplex);
            Code[mark + 1] = static_cast<char>(skip & 0xFF);
            Code[mark + 2] = static_cast<char>(skip >> 8);
        }
    }
    return result;
}

int16_t TZadCoreCoder::CompileNotFactor() {
    DepthScope depth(depth_);
    if (depth.TooDeep()) return Fail(kMsgTooComplex);
    int16_t result = 0;
    if (TokenKind == kOpNot) {
        EmitByte(Code, kOpNot);
        result = NextTokenChecked();
        if (result < 0) return result;
    }
    if (TokenKind != kOpOpenParen) return CompileComparison();

    // "(" opens a sub-condition, unless what follows its ")" shows that it
    // was the first operand of a comparison: then it is read again as one.
    const size_t mark = Code.size();
    const int32_t start = TokenStart;
    EmitByte(Code, kOpOpenParen);
    result = NextTokenChecked();
    if (result == 0) result = CompileCondition();
    if (result < 0) return result;
    if (TokenKind != kOpCloseParen) return Fail(kMsgExpected, u")");
    EmitByte(Code, kOpCloseParen);
    result = NextTokenChecked();
    if (result < 0) return result;
    // The token after ")" decides. In "(a + b) * 2 > 5" the "*" shows that the parentheses held an
    // operand, whereas after "(a > b)" an "or" or the end leaves the sub-condition as compiled.
    const bool operand =
        IsComparison(TokenKind) || TokenKind == kOpFrom || TokenKind == kOpIn ||
        TokenKind == kOpPlus || TokenKind == kOpMinus || TokenKind == kOpMultiply ||
        TokenKind == kOpDivide ||
        (TokenKind == kTokenName && (SameWord(TokenText, u"Mod") || SameWord(TokenText, u"Div")));
    if (!operand) return 0;
    // Discards the code from "(" on and scans again from its position, so that CompileFactor reads
    // it as a parenthesised expression. The mark was taken after a NOT was written, so that byte
    // stays.
    Code.resize(mark);
    Position = start;
    result = NextTokenChecked();
    return result < 0 ? result : CompileComparison();
}

int16_t TZadCoreCoder::CompileComparison() {
    int16_t result = CompileExpression();
    if (result < 0) return result;
    // Kept because TokenKind changes with the next scan. An expression with no operator behind it
    // is accepted as a condition by itself.
    const uint8_t kind = TokenKind;
    if (IsComparison(kind)) {
        EmitByte(Code, kind);
        result = NextTokenChecked();
        // Only one comparison is taken: in "a < b < c" the second "<" is left current for the
        // caller to deal with.
        return result < 0 ? result : CompileExpression();
    }
    if (kind == kOpFrom) {
        EmitByte(Code, kOpFrom);
        result = NextTokenChecked();
        if (result == 0) result = CompileExpression();
        if (result < 0) return result;
        // The upper bound must be introduced by a token of kind kOpLessEqual, and the same code
        // separates the two bounds in the output.
        if (TokenKind != kOpLessEqual) return Fail(kMsgSyntaxError, Source);
        EmitByte(Code, kOpLessEqual);
        result = NextTokenChecked();
        return result < 0 ? result : CompileExpression();
    }
    if (kind != kOpIn) return 0;
    EmitByte(Code, kOpIn);
    result = NextTokenChecked();
    if (result < 0) return result;
    if (TokenKind != kOpOpenBracket) return Fail(kMsgExpected, u"[");
    EmitByte(Code, kOpList);
    // The list is delimited by a four-byte length instead of a closing bracket, so its place is
    // reserved here and filled in once the entries are compiled. An empty list is allowed and
    // keeps the length 0.
    const size_t count = Code.size();
    EmitInt32(Code, 0);
    result = NextTokenChecked();
    if (result < 0) return result;
    if (TokenKind != kOpCloseBracket) {
        for (;;) {
            result = CompileExpression();
            if (result < 0) return result;
            if (TokenKind != kOpComma) break;
            EmitByte(Code, kOpComma);
            result = NextTokenChecked();
            if (result < 0) return result;
        }
    }
    if (TokenKind != kOpCloseBracket) return Fail(kMsgExpected, u"]");
    // PutInt32At is given a 1-based position, hence the + 1. If the length field starts at index
    // 10 and the entries take 7 bytes, Code ends at 21 and 21 - 10 - 4 stores 7 at position 11.
    PutInt32At(Code, static_cast<int32_t>(count) + 1,
               static_cast<int32_t>(Code.size() - count - 4));
    return NextTokenChecked();
}

// ---- Expressions ------------------------------------------------------------------

int16_t TZadCoreCoder::CompileExpression() {
    DepthScope depth(depth_);
    if (depth.TooDeep()) return Fail(kMsgTooComplex);
    // Operands and operators are written in source order, without rearranging; precedence comes
    // from CompileTerm taking the stronger operators before control returns here.
    int16_t result = CompileTerm();
    while (result == 0 && (TokenKind == kOpPlus || TokenKind == kOpMinus)) {
        EmitByte(Code, TokenKind);
        result = NextTokenChecked();
        if (result == 0) result = CompileTerm();
    }
    return result;
}

// Mod and Div arrive as ordinary names and are recognised only here, where an operator can stand.
// The same word at the start of a factor goes through CompileNameFactor like any other name.
int16_t TZadCoreCoder::CompileTerm() {
    int16_t result = CompileFactor();
    while (result == 0) {
        uint8_t op = 0;
        if (TokenKind == kOpMultiply || TokenKind == kOpDivide) {
            op = TokenKind;
        } else if (TokenKind == kTokenName && SameWord(TokenText, u"Mod")) {
            op = kOpMod;
        } else if (TokenKind == kTokenName && SameWord(TokenText, u"Div")) {
            op = kOpDiv;
        } else {
            break;
        }
        EmitByte(Code, op);
        result = NextTokenChecked();
        if (result == 0) result = CompileFactor();
    }
    return result;
}

int16_t TZadCoreCoder::CompileFactor() {
    DepthScope depth(depth_);
    if (depth.TooDeep()) return Fail(kMsgTooComplex);
    // Each factor starts from the context's type, not from what the previous factor left. The
    // rules below replace it when they know the type of their value, and the member loop reads it
    // to decide how a "." is resolved.
    ObjectType = contextType_;
    int16_t result = 0;
    // Takes a single sign; a second one reaches the switch and is refused as not allowed here.
    if (TokenKind == kOpPlus || TokenKind == kOpMinus) {
        EmitByte(Code, TokenKind);
        result = NextTokenChecked();
        if (result < 0) return result;
    }
    switch (TokenKind) {
        case kTokenName:
            result = CompileNameFactor();
            break;
        case kTokenColumnName: {
            bool found = false;
            // This token kind tries tables and columns before variables, the reverse of the order
            // in CompileNameFactor. When nothing is found the token is still current, so the
            // variable rule can read the same name.
            result = CompileColumnOrTable(found);
            if (result == 0 && !found) {
                const WideString name = TokenText;
                if (services_.Variables.Lookup(rtl::WideToAnsi(name)) == 0) {
                    return Fail(kMsgNotAField, name);
                }
                result = CompileVariableReference();
            }
            break;
        }
        case kTokenLiteral: {
            TZadVariant value;
            const int literal = TextToDateTimeValue(TokenText, value);
            // A negative result carries the message number with its sign turned.
            if (literal < 0) return Fail(static_cast<int16_t>(-literal), TokenText);
            EmitConstant(Code, value);
            result = NextTokenChecked();
            break;
        }
        case kOpOpenParen:
            EmitByte(Code, kOpOpenParen);
            result = NextTokenChecked();
            if (result == 0) result = CompileExpression();
            if (result < 0) return result;
            if (TokenKind != kOpCloseParen) return Fail(kMsgExpected, u")");
            EmitByte(Code, kOpCloseParen);
            result = NextTokenChecked();
            break;
        case kTokenString:
            EmitByte(Code, kOpString);
            EmitWideString(Code, TokenText);
            result = NextTokenChecked();
            break;
        case kTokenEnd:
            return Fail(kMsgIncomplete);
        default:
            return Fail(kMsgNotAllowedHere, TokenText);
    }
    if (result < 0) return result;

    // Members of an object value, then an index or substring.
    while (TokenKind == kOpDot) {
        // Members of such values are not looked up while compiling; their names go into the code
        // as text. The type then becomes kCodeTypeAny, so every further "." in the chain takes
        // this branch as well.
        if (ObjectType == kVariantOleObject || ObjectType == kCodeTypeAny) {
            EmitByte(Code, kOpDot);
            result = NextTokenChecked();
            if (result < 0) return result;
            if (!IsNameToken(TokenKind)) return Fail(kMsgExpected, u".");
            EmitByte(Code, kOpOleMember);
            EmitWideString(Code, TokenText);
            result = NextTokenChecked();
            if (result == 0 && TokenKind == kOpOpenParen) result = CompileArguments(u",");
            if (result < 0) return result;
            ObjectType = kCodeTypeAny;
            continue;
        }
        if (!IsObjectTypeId(ObjectType)) return Fail(kMsgExpected, u".");
        EmitByte(Code, kOpDot);
        result = NextTokenChecked();
        if (result < 0) return result;
        if (!IsNameToken(TokenKind)) return Fail(kMsgExpected, u".");
        const WideString name = TokenText;
        // A value known only as kVariantObject has no class of its own, so its members are sought
        // under kClassIdAnyObject. CompileMemberOf sets ObjectType to the member's type, which
        // lets the loop resolve the next ".".
        const int16_t classId =
            ObjectType == kVariantObject ? kClassIdAnyObject : static_cast<int16_t>(ObjectType);
        bool found = false;
        result = CompileMemberOf(classId, name, found);
        if (result < 0) return result;
        if (!found) return Fail(kMsgUnknownName, name);
    }
    // One expression is an index, two separated by a comma are the substring form. The brackets of
    // an array element are already consumed by CompileVariableReference, so a bracket seen here
    // applies to the value itself.
    if (TokenKind == kOpOpenBracket) {
        EmitByte(Code, kOpOpenBracket);
        result = NextTokenChecked();
        if (result == 0) result = CompileExpression();
        if (result == 0 && TokenKind == kOpComma) {
            EmitByte(Code, kOpComma);
            result = NextTokenChecked();
            if (result == 0) result = CompileExpression();
        }
        if (result < 0) return result;
        if (TokenKind != kOpCloseBracket) return Fail(kMsgExpected, u"]");
        EmitByte(Code, kOpCloseBracket);
        result = NextTokenChecked();
    }
    return result;
}

// A name as a factor: the first rule that takes it.
int16_t TZadCoreCoder::CompileNameFactor() {
    // The order of the rules settles clashes: constants, members of the context object, global
    // members, reserved words, variables, procedures, and tables or columns last. A variable
    // therefore hides a column of the same name. The name is copied because TokenText changes with
    // each scan.
    const WideString name = TokenText;
    const AnsiString ansi = rtl::WideToAnsi(name);
    if (SameWord(name, u"NULL")) {
        EmitByte(Code, kOpNull);
        return NextTokenChecked();
    }
    const bool yes = SameWord(name, u"Ja") || SameWord(name, u"True");
    if (yes || SameWord(name, u"Nein") || SameWord(name, u"False")) {
        EmitByte(Code, kOpByte);
        EmitByte(Code, yes ? 1 : 0);
        return NextTokenChecked();
    }
    bool found = false;
    int16_t result = 0;
    if (IsObjectTypeId(ObjectType)) {
        const int16_t classId =
            ObjectType == kVariantObject ? kClassIdAnyObject : static_cast<int16_t>(ObjectType);
        result = CompileMemberOf(classId, name, found);
        if (result < 0 || found) return result;
    }
    // Global member ids start at 0, so only a negative result means not found, unlike FindMember,
    // where 0 does.
    if (const int16_t memberId = FindGlobalMember(ansi); memberId >= 0) {
        EmitOpWord(Code, kOpClassMember, static_cast<uint16_t>(memberId));
        result = NextTokenChecked();
        if (result == 0 && TokenKind == kOpOpenParen) result = CompileArguments(u",");
        TMemberAttributes attributes;
        GetMemberAttributesById(memberId, attributes);
        // Set after the arguments, because compiling them overwrites ObjectType. The first
        // signature entry supplies the type of the result.
        ObjectType = static_cast<uint16_t>(
            attributes.Signature.empty() ? 0 : attributes.Signature[0].TypeId);
        return result;
    }
    uint8_t group = 0;
    uint8_t number = 0;
    if (LookupReservedWord(ansi, group, number)) {
        return group == kFamilyAggregate ? CompileAggregate(number)
                                         : CompileCatalogueWord(group, number);
    }
    TZadVariables& variables = services_.Variables;
    if (variables.Lookup(ansi) != 0) {
        result = CompileVariableReference();
        // An assignment is itself a factor and its right side a whole expression, so "a := b + 1"
        // assigns the sum and "a := b := 3" nests to the right.
        if (result == 0 && TokenKind == kOpAssign) {
            EmitByte(Code, kOpAssign);
            result = NextTokenChecked();
            if (result == 0) result = CompileExpression();
        }
        return result;
    }
    if (const int32_t procedure = variables.FindProcedure(ansi); procedure > 0) {
        EmitOpWord(Code, kOpCallProc, static_cast<uint16_t>(procedure));
        result = NextTokenChecked();
        if (result == 0 && TokenKind == kOpOpenParen) result = CompileArguments(name);
        return result;
    }
    result = CompileColumnOrTable(found);
    if (result < 0 || found) return result;
    return Fail(kMsgNotAField, name);
}

// Expects "(" to be the current token and writes it without checking. An empty list is accepted,
// but a comma must be followed by an expression, so "(a,)" fails. The text in badSeparator is used
// only for the message when neither "," nor ")" follows an argument.
int16_t TZadCoreCoder::CompileArguments(std::u16string_view badSeparator, bool advance) {
    EmitByte(Code, kOpOpenParen);
    int16_t result = NextTokenChecked();
    if (result < 0) return result;
    if (TokenKind != kOpCloseParen) {
        for (;;) {
            result = CompileExpression();
            if (result < 0) return result;
            if (TokenKind == kOpCloseParen) break;
            if (TokenKind != kOpComma) return Fail(kMsgExpected, badSeparator);
            EmitByte(Code, kOpComma);
            result = NextTokenChecked();
            if (result < 0) return result;
        }
    }
    EmitByte(Code, kOpCloseParen);
    // Recorded before the next scan, while Position still stands directly behind ")". With advance
    // false nothing after the parenthesis is read, so ")" stays the current token.
    argumentsEnd_ = Position;
    return advance ? NextTokenChecked() : 0;
}

int16_t TZadCoreCoder::CompileMemberOf(int16_t classId, std::u16string_view name, bool& found) {
    found = false;
    const int32_t member = FindMember(classId, rtl::WideToAnsi(name));
    // Not finding the member is no error here: the token stays current and the caller either tries
    // its next rule or reports the name.
    if (member <= 0) return 0;
    found = true;
    TMemberAttributes attributes;
    GetMemberAttributes(classId, member, attributes);
    EmitOpWord(Code, attributes.IsProperty != 0 ? kOpProperty : kOpMethod,
               static_cast<uint16_t>(member));
    int16_t result = NextTokenChecked();
    if (result == 0 && TokenKind == kOpOpenParen) result = CompileArguments(u",");
    // Follows the arguments for the same reason as in CompileNameFactor: their factors have
    // changed ObjectType.
    ObjectType =
        static_cast<uint16_t>(attributes.Signature.empty() ? 0 : attributes.Signature[0].TypeId);
    return result;
}

int16_t TZadCoreCoder::CompileMemberArguments(const WideString& source, int32_t& position,
                                              int16_t primaryTable, std::string& arguments) {
    // Compiles an argument list out of another text, with the coder's state held by the scope
    // meanwhile. The position must be that of the "(". The results are handed over only on
    // success, so after a failure position and arguments are as the caller passed them.
    TZadCoderStateScope scope(*this);
    int16_t result = StartScan(primaryTable, position, source);
    if (result < 0) return result;
    result = CompileArguments(u",", false);
    if (result < 0) return result;
    arguments = Code;
    position = argumentsEnd_;
    return 0;
}

// ---- Catalogue words ------------------------------------------------------------

int16_t TZadCoreCoder::CompileCatalogueWord(uint8_t group, uint8_t number) {
    // These words are in the catalogue but have no place in an expression; they are refused before
    // a byte is written.
    if (group == 0 && (number == kOpPrint || number == kOpNLoop || number == kOpExecMacro ||
                       number == kOpFields)) {
        return Fail(kMsgUnknownName, TokenText);
    }
    // Words of group 0 are written as one byte, all others as the group and then the number.
    if (group != 0) EmitByte(Code, group);
    EmitByte(Code, number);
    int16_t result = 0;
    if (group == 0 && number == kOpChoice) {
        result = CompileChoice();
    } else if (group == 0 && number == kOpCallProc) {
        // Two zero bytes stand where CompileNameFactor writes a procedure number, which is above 0
        // there.
        EmitByte(Code, 0);
        EmitByte(Code, 0);
        result = NextTokenChecked();
    } else if (group == 0 &&
               ((number >= kOpSel && number <= kOpCountRecs) || number == kOpSumRecs)) {
        result = CompileRecordScan(number);
    } else {
        result = NextTokenChecked();
        if (result == 0 && TokenKind == kOpOpenParen) result = CompileArguments(u",");
    }
    ObjectType = kCodeTypeAny;
    return result;
}

// Choice (213 written): the selector and the alternatives, then the entries
// in front of them, as the translator writes them.
int16_t TZadCoreCoder::CompileChoice() {
    // Points behind the word's own byte, so that start - 1 is that byte and offsets count from the
    // first byte of the selector.
    const size_t start = Code.size();
    int16_t result = NextTokenChecked();
    if (result < 0) return result;
    if (TokenKind != kOpOpenParen) return Fail(kMsgExpected, u"(");
    result = NextTokenChecked();
    if (result < 0) return result;
    std::u16string entries;
    int32_t arguments = 0;
    for (;;) {
        if (++arguments > kMaxChoiceArguments) return Fail(kMsgTooComplex);
        result = CompileExpression();
        if (result < 0) return result;
        if (TokenKind != kOpComma) break;
        EmitByte(Code, kOpComma);
        // Gives the 1-based place of the next alternative. With a selector of 3 bytes and two
        // alternatives of 2 bytes each, the commas yield 5 and 8, and the end entry added after
        // the loop is 10, one past the 9 bytes of argument code.
        const size_t offset = Code.size() - start + 1;
        if (offset > kSmallIntWordMax) return Fail(kMsgTooComplex);
        entries.push_back(static_cast<char16_t>(offset));
        result = NextTokenChecked();
        if (result < 0) return result;
    }
    if (TokenKind != kOpCloseParen) return Fail(kMsgExpected, u")");
    // Without a comma there is a selector but nothing to choose from.
    if (entries.empty()) return Fail(kMsgMissingArguments);
    const std::string argumentCode = Code.substr(start);
    if (argumentCode.size() + 1 > kSmallIntWordMax) return Fail(kMsgTooComplex);
    entries.push_back(static_cast<char16_t>(argumentCode.size() + 1));
    // Removes the word's byte along with the arguments, since EmitChoice receives the entries and
    // the argument code to write the construct with its entries in front.
    Code.resize(start - 1);
    EmitChoice(Code, entries, argumentCode);
    return NextTokenChecked();
}

// A record scan (its byte written): the tables of its condition, then the
// condition's code as a short text.
int16_t TZadCoreCoder::CompileRecordScan(uint8_t number) {
    // Reserves the bytes of the table set, whose members are known only after the condition is
    // compiled. UsedTables is emptied meanwhile so that it collects the tables of this scan alone.
    const size_t tables = Code.size();
    Code.append(kTableSetSize, '\0');
    const TZadTableSet saved = UsedTables;
    UsedTables = TZadTableSet{};
    int16_t result = NextTokenChecked();
    if (result < 0) return result;
    if (TokenKind != kOpOpenParen) return Fail(kMsgExpected, u"(");
    // Only this word takes a full condition with AND, OR and NOT; the other scans take a list of
    // expressions.
    if (number == kOpSel) {
        EmitByte(Code, kOpOpenParen);
        result = NextTokenChecked();
        if (result == 0) result = CompileCondition();
        if (result < 0) return result;
        if (TokenKind != kOpCloseParen) return Fail(kMsgExpected, u")");
        EmitByte(Code, kOpCloseParen);
        result = NextTokenChecked();
    } else {
        result = CompileArguments(u",");
    }
    if (result < 0) return result;
    // The "(" written first becomes the length byte and the ")" is dropped. For 20 bytes between
    // them, Code ends at count + 21 after pop_back, and subtracting count and 1 leaves 20. The
    // length must fit one byte, hence the limit.
    const size_t count = tables + kTableSetSize;
    Code.pop_back();
    const size_t length = Code.size() - count - 1;
    if (length > kShortStringMaxLength) return Fail(kMsgTooComplex);
    Code[count] = static_cast<char>(length);
    std::copy(UsedTables.Bytes.begin(), UsedTables.Bytes.end(),
              Code.begin() + static_cast<std::ptrdiff_t>(tables));
    // The enclosing code also depends on the tables of the scan, so they are added to those it had
    // gathered before.
    TableSetUnion(UsedTables, saved);
    return 0;
}

// An aggregate: its optional level, its one argument, its statistic
// variable in place of both.
int16_t TZadCoreCoder::CompileAggregate(uint8_t kind) {
    int16_t result = NextTokenChecked();
    if (result < 0) return result;
    uint8_t level = 0;
    if (TokenKind == kOpOpenBracket) {
        result = NextTokenChecked();
        if (result < 0) return result;
        if (TokenKind == kOpMinus) return Fail(kMsgSyntaxError, Source);
        if (TokenKind != kTokenLiteral) return Fail(kMsgNumberExpected);
        TZadVariant value;
        if (TextToDateTimeValue(TokenText, value) < 0 || value.Kind != kVariantInteger) {
            return Fail(kMsgNumberExpected);
        }
        // Larger levels are capped at 255 so that the cast to one byte cannot wrap: 256 would
        // otherwise become 0.
        level = static_cast<uint8_t>(std::min<int64_t>(value.Value, 255));
        result = NextTokenChecked();
        if (result < 0) return result;
        if (TokenKind != kOpCloseBracket) return Fail(kMsgExpected, u"]");
        result = NextTokenChecked();
        if (result < 0) return result;
    }
    if (TokenKind != kOpOpenParen) return Fail(kMsgExpected, u"(");
    // The argument is compiled into Code only to be cut out again, without its parentheses.
    // Nothing of the aggregate has been written before this point, so the final variable reference
    // is all that remains. A comma after the expression fails, as exactly one argument is allowed.
    const size_t start = Code.size();
    const TZadTableSet saved = UsedTables;
    UsedTables = TZadTableSet{};
    result = NextTokenChecked();
    if (result == 0) result = CompileExpression();
    if (result < 0) return result;
    if (TokenKind != kOpCloseParen) return Fail(kMsgExpected, u")");
    const std::string argument = Code.substr(start);
    const TZadTableSet argumentTables = UsedTables;
    // The argument's tables go to AggregateVariable and are kept out of the surrounding set, since
    // the surrounding code reads just the variable.
    UsedTables = saved;
    Code.resize(start);
    uint16_t variable = 0;
    result = AggregateVariable(kind, level, argument, argumentTables, variable);
    if (result < 0) return result;
    EmitOpWord(Code, kOpVariable, variable);
    return NextTokenChecked();
}

// ---- Variables, columns and tables -------------------------------------------

int16_t TZadCoreCoder::CompileVariableReference() {
    TZadVariables& variables = services_.Variables;
    const WideString name = TokenText;
    // Variable numbers start at 1; 0 stands for an unknown name and also for a token that is no
    // name at all.
    const uint16_t number =
        IsNameToken(TokenKind) ? variables.Lookup(rtl::WideToAnsi(name)) : uint16_t{0};
    if (number == 0) return Fail(kMsgVariableExpected, name);
    const TZadVariable* variable = variables.GetVariable(number);
    const uint16_t type = variable != nullptr ? variable->Type : 0;
    if (!variables.IsArray(number)) {
        EmitOpWord(Code, kOpVariable, number);
        if (type == kVariantOleObject || IsObjectTypeId(type)) ObjectType = type;
        return NextTokenChecked();
    }
    // The rank follows the number even when no index is given. An array name without "[" is
    // accepted and ends after the rank byte.
    EmitOpWord(Code, kOpArrayElement, number);
    EmitByte(Code, static_cast<uint8_t>(variables.GetArrayRank(number)));
    int16_t result = NextTokenChecked();
    if (result < 0 || TokenKind != kOpOpenBracket) return result;
    EmitByte(Code, kOpOpenBracket);
    result = NextTokenChecked();
    for (;;) {
        if (result == 0) result = CompileExpression();
        if (result < 0) return result;
        if (TokenKind != kOpComma) break;
        EmitByte(Code, kOpComma);
        result = NextTokenChecked();
    }
    if (TokenKind != kOpCloseBracket) return Fail(kMsgExpected, u"]");
    EmitByte(Code, kOpCloseBracket);
    return NextTokenChecked();
}

// A table name (69 and its number, or its column after a "."), else a
// column of PrimaryTable; a column may start a link path.
int16_t TZadCoreCoder::CompileColumnOrTable(bool& found) {
    found = false;
    const WideString name = TokenText;
    IZadLocalSession* session = Session();
    // Tables are tried first, so an open table hides a column of PrimaryTable with the same name.
    // Without a session the number is 0 and only the column rule is left.
    const int16_t table =
        session != nullptr ? session->FindRelation(rtl::WideToAnsi(name)) : int16_t{0};
    if (TZadRelation* relation = OpenRelation(table)) {
        found = true;
        int16_t result = NextTokenChecked();
        if (result < 0) return result;
        if (TokenKind != kOpDot) {
            EmitByte(Code, kOpTableNumber);
            EmitByte(Code, static_cast<uint8_t>(table));
            TableSetInclude(UsedTables, table);
            return 0;
        }
        result = NextTokenChecked();
        if (result < 0) return result;
        if (!IsNameToken(TokenKind)) return Fail(kMsgExpected, TokenText);
        const WideString columnName = TokenText;
        const int32_t column = relation->ColumnNumberByName(rtl::WideToAnsi(columnName));
        if (column == 0) return Fail(kMsgNotAField, columnName);
        return CompileColumnPath(table, column);
    }
    TZadRelation* primary = OpenRelation(PrimaryTable);
    const int32_t column =
        primary != nullptr ? primary->ColumnNumberByName(rtl::WideToAnsi(name)) : 0;
    // Returns success with found still false and the token unread, so the caller can try the name
    // as something else or choose the message.
    if (column == 0) return 0;
    found = true;
    return CompileColumnPath(PrimaryTable, column);
}

// The column (the current token) and the steps after it.
int16_t TZadCoreCoder::CompileColumnPath(int32_t table, int32_t column) {
    // The steps are gathered before anything is written, because the opcode and the step count
    // depend on whether a "." follows. This loop takes every "." after a column, so the member
    // loop in CompileFactor does not get to see one.
    std::vector<std::pair<int32_t, int32_t>> path{{table, column}};
    TableSetInclude(UsedTables, table);
    int16_t result = NextTokenChecked();
    while (result == 0 && TokenKind == kOpDot) {
        // The path holds one entry more than it has steps, so this test lets through exactly
        // kMaxLinkSteps steps.
        if (path.size() > static_cast<size_t>(kMaxLinkSteps)) return Fail(kMsgTooComplex);
        const auto [fromTable, fromColumn] = path.back();
        TZadRelation* relation = OpenRelation(fromTable);
        const auto* link =
            dynamic_cast<const TZadAdlColumnDef*>(relation->GetColumnDef(fromColumn));
        if (link == nullptr) return Fail(kMsgUnknownFieldType, relation->GetColumnName(fromColumn));
        // The column's type decides which of its two fields names the table reached. That table
        // must be open, because the next column name is looked up in it at once.
        const int32_t reached =
            link->Type == kColumnRelation ? link->TargetRelation : link->LinkedRelation;
        TZadRelation* target = OpenRelation(reached);
        if (target == nullptr) return Fail(kMsgTableNotOpen, link->TargetTable);
        result = NextTokenChecked();
        if (result < 0) return result;
        if (!IsNameToken(TokenKind)) return Fail(kMsgExpected, TokenText);
        const int32_t nextColumn = target->ColumnNumberByName(rtl::WideToAnsi(TokenText));
        if (nextColumn == 0) return Fail(kMsgUnknownName, TokenText);
        path.emplace_back(reached, nextColumn);
        // Tables reached through links are collected apart from UsedTables, which receives only
        // the table where the path starts.
        TableSetInclude(PathTables, reached);
        result = NextTokenChecked();
    }
    if (result < 0) return result;
    if (path.size() == 1) {
        EmitByte(Code, kOpColumn);
        EmitTriple(Code, table, column);
        return 0;
    }
    EmitByte(Code, kOpLinkPath);
    // The count is that of the steps, not of the triples: a path of two steps writes 2 and then
    // three triples, 11 bytes with the opcode.
    EmitByte(Code, static_cast<uint8_t>(path.size() - 1));
    for (const auto& [t, c] : path) EmitTriple(Code, t, c);
    return 0;
}

}  // namespace zad
