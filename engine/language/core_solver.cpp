// The interpreter's core: Evaluate, the three precedence levels, the factor
// instructions, the code readers and the argument fetchers.

#include "engine/language/core_solver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "engine/language/array_variable.h"
#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/variable_store.h"
#include "engine/storage/rounding.h"

namespace zad {

// ---- Scope guards ---------------------------------------------------------------

// Saves the six fields of an evaluation and puts them back when it ends, on
// every path.
class TEvaluationScope {
public:
    explicit TEvaluationScope(TZadCoreSolver& solver)
        : solver_(solver),
          mode_(solver.Mode),
          pos_(solver.Pos),
          error_(solver.Error),
          code_(solver.Code),
          usage_(solver.Usage),
          contextObject_(solver.ContextObject) {}
    ~TEvaluationScope() {
        solver_.Mode = mode_;
        solver_.Pos = pos_;
        solver_.Error = error_;
        solver_.Code = code_;
        solver_.Usage = usage_;
        solver_.ContextObject = contextObject_;
    }
    TEvaluationScope(const TEvaluationScope&) = delete;
    TEvaluationScope& operator=(const TEvaluationScope&) = delete;

private:
    TZadCoreSolver& solver_;
    uint8_t mode_;
    int32_t pos_;
    int16_t error_;
    // A view and not a copy: the outer code's bytes have to stay alive and in place until the
    // inner evaluation ends.
    std::string_view code_;
    uint16_t usage_;
    int16_t contextObject_;
};

// One nesting level; Entered() is false beyond kMaxNestingDepth.
class TDepthScope {
public:
    // The level is counted even beyond the limit, so the destructor can take it back without
    // asking whether the level was entered.
    explicit TDepthScope(TZadCoreSolver& solver) : solver_(solver) { ++solver_.depth_; }
    ~TDepthScope() { --solver_.depth_; }
    TDepthScope(const TDepthScope&) = delete;
    TDepthScope& operator=(const TDepthScope&) = delete;
    bool Entered() const { return solver_.depth_ <= kMaxNestingDepth; }

private:
    TZadCoreSolver& solver_;
};

namespace {

// The character 211 as the "Alles" value gives it.
constexpr char16_t kAllCharacter = u'\u00D3';
// Operand sizes.
constexpr int32_t kSkipTemplateLength = 3;
constexpr int64_t kMaxRoundingDecimals = 10;
// 24 * 60 * 60 * 1000 - 1, the last millisecond of a day and the largest time part ReadConstant
// takes.
constexpr int32_t kMaxMillisecondsOfDay = 86'399'999;

WideString TypeName(uint16_t type) {
    return EasyTypeName(static_cast<int16_t>(type));
}

// "#" and the number, as messages name a column or table by number.
AnsiString NumberText(int64_t n) {
    AnsiString text("#");
    text += std::to_string(n);
    return text;
}

WideString Joined(uint16_t a, std::u16string_view separator, uint16_t b) {
    WideString text = TypeName(a);
    text += separator;
    text += TypeName(b);
    return text;
}

}  // namespace

// ---- Creation ---------------------------------------------------------------------

TZadCoreSolver::TZadCoreSolver(TZadServices* services)
    : TZadSolver(services != nullptr ? services->SessionNumber : int16_t{0}), services_(services) {
    // The first byte counts the three that follow: the skip operation and two zero bytes.
    SkipTemplate.assign(
        {static_cast<char>(kSkipTemplateLength), static_cast<char>(kOpSkip), '\0', '\0'});
}

TZadCoreSolver::~TZadCoreSolver() = default;

TZadVariables& TZadCoreSolver::Variables() {
    return services_->Variables;
}

// ---- Errors -----------------------------------------------------------------------

void TZadCoreSolver::SetError(int16_t code, std::u16string_view text) {
    // The first error stands, so what follows from it while the evaluation unwinds cannot replace
    // its code or text. The mark of NotAvailable is not positive and does give way to a real
    // error.
    if (Error > 0) return;
    Error = code;
    LastErrorText.assign(text);
}

void TZadCoreSolver::SetError(int16_t code, std::string_view text) {
    SetError(code, rtl::AnsiToWide(text));
}

// Marks a value that cannot be known while checking. The places that stop an evaluation test for
// Error > 0, so it goes on past the mark and later real errors are still found.
void TZadCoreSolver::NotAvailable() {
    if (Mode != kModeExecute && Error == 0) Error = kNotAvailable;
}

// ---- Code readers -----------------------------------------------------------------

uint16_t TZadCoreSolver::NextWord() {
    // Both bytes must lie in the code: with 5 bytes and Pos 5 the second would be byte 6, and the
    // read fails. Pos then stays where it was, so the error is reported at the word.
    if (Pos < 1 || static_cast<size_t>(Pos) + 1 > Code.size()) {
        SetError(kErrIncomplete);
        return 0;
    }
    const auto at = static_cast<size_t>(Pos - 1);
    Pos += 2;
    return static_cast<uint16_t>(static_cast<uint8_t>(Code[at]) | static_cast<uint8_t>(Code[at + 1])
                                                                      << 8);
}

int32_t TZadCoreSolver::NextInt32() {
    int16_t err = 0;
    const int32_t v = ReadInt32(Code, Pos, err);
    if (err != 0) SetError(err);
    return v;
}

int64_t TZadCoreSolver::NextInt64() {
    int16_t err = 0;
    // Kept because the low half may be read before the high half fails; Pos then goes back to the
    // start of the number.
    const int32_t start = Pos;
    const uint32_t low = static_cast<uint32_t>(ReadInt32(Code, Pos, err));
    const uint32_t high = err == 0 ? static_cast<uint32_t>(ReadInt32(Code, Pos, err)) : 0;
    if (err != 0) {
        Pos = start;
        SetError(err);
        return 0;
    }
    // Both halves were made unsigned first. A low half with its top bit set would otherwise be
    // sign-extended over the high half.
    return static_cast<int64_t>(uint64_t{high} << 32 | low);
}

double TZadCoreSolver::NextDouble() {
    int16_t err = 0;
    const double v = ReadDouble(Code, Pos, err);
    if (err != 0) SetError(err);
    return v;
}

WideString TZadCoreSolver::NextWideString() {
    int16_t err = 0;
    WideString s = ReadWideString(Code, Pos, err);
    if (err != 0) SetError(err);
    return s;
}

AnsiString TZadCoreSolver::NextShortString() {
    int16_t err = 0;
    AnsiString s = ReadShortString(Code, Pos, err);
    if (err != 0) SetError(err);
    return s;
}

bool TZadCoreSolver::AcceptRequired(uint8_t b) {
    if (Accept(b)) return true;
    SetError(kErrTooFewArguments);
    return false;
}

// Gives no answer, so callers look at Error afterwards. The missing byte itself is the text of the
// message.
void TZadCoreSolver::Expect(uint8_t b) {
    if (Accept(b)) return;
    const char text[] = {static_cast<char>(b), '\0'};
    SetError(kErrExpected, std::string_view(text, 1));
}

// ---- Evaluate -----------------------------------------------------------------------

int16_t TZadCoreSolver::Evaluate(int16_t contextObject, std::string_view code, uint16_t& usage,
                                 TZadVariant& result, uint8_t mode, int32_t& position) {
    // Evaluations nest, as when a variable's definition is evaluated in the middle of an
    // expression. The running one's fields are therefore saved before the lines below overwrite
    // them, and the two scopes put everything back on return.
    TEvaluationScope scope(*this);
    TDepthScope depth(*this);
    Mode = mode;
    Pos = position;
    Error = 0;
    Usage = 0;
    Code = code;
    ContextObject = contextObject;
    const int32_t start = position;
    {
        TZadOperandSlot slot(*this);
        if (depth.Entered()) {
            // The flat form needs a start at the first byte and operators allowed. The busy test
            // has to come before FlatShaped, which may decode another code into the one list of
            // factors that an outer flat run is still walking.
            if (position == 1 && FactorOnly == 0 && !flatBusy_ && FlatShaped(code)) {
                FlatExpression(slot.Index());
            } else {
                EvaluateExpression(slot.Index());
            }
        } else {
            SetError(kErrTooDeep);
        }
        // The value leaves its slot before the block gives the slot up.
        result = std::move(Slot(slot.Index()));
    }
    // Reported while Code and Pos still belong to this evaluation, so the place shown is the right
    // one. A silent stop and the mark for a value not available are not reported.
    if (Error > 0 && Error != kSilentStop && services_ != nullptr &&
        services_->Coder() != nullptr) {
        services_->Coder()->ReportRuntimeError(Error, LastErrorText, false, Pos, start, Code,
                                               GetObjectClassId(ContextObject));
    }
    // These have to be copied out here: when the scope ends, Pos, Usage and Error are those of the
    // outer evaluation again.
    position = Pos;
    usage = Usage;
    return Error;
}

int16_t TZadCoreSolver::EvaluateCode(int16_t contextObject, std::string_view code,
                                     TZadVariant& result) {
    uint16_t usage = 0;
    int32_t position = 1;
    return Evaluate(contextObject, code, usage, result, kModeExecute, position);
}

// Answers the error negated, in the compiler's manner, and takes a value that is not available for
// a success. EvaluateCode hands on the code of Evaluate unchanged.
int16_t TZadCoreSolver::CheckCode(int16_t contextObject, std::string_view code) {
    uint16_t usage = 0;
    int32_t position = 1;
    TZadVariant result;
    const int16_t error = Evaluate(contextObject, code, usage, result, kModeCheck, position);
    return error > 0 ? static_cast<int16_t>(-error) : int16_t{0};
}

int16_t TZadCoreSolver::EvaluateText(std::string_view code, uint8_t mode, uint16_t& usage,
                                     TZadVariant& result) {
    // The caller may be in the middle of a factor-only evaluation. The text is an expression of
    // its own, so its operators have to count again.
    TZadFlagScope factorOnly(FactorOnly, 0);
    int32_t position = 1;
    const int16_t error = Evaluate(0, code, usage, result, mode, position);
    return error > 0 ? static_cast<int16_t>(-error) : int16_t{0};
}

// Like EvaluateText, but with a context object, and Evaluate's answer comes back as it is: errors
// are positive and the mark for a value not available reaches the caller.
int16_t TZadCoreSolver::EvaluateWhole(int16_t contextObject, std::string_view code, uint8_t mode,
                                      TZadVariant& result) {
    TZadFlagScope factorOnly(FactorOnly, 0);
    uint16_t usage = 0;
    int32_t position = 1;
    return Evaluate(contextObject, code, usage, result, mode, position);
}

int16_t TZadCoreSolver::EvaluateInContext(int16_t contextObject, std::string_view code,
                                          uint16_t& usage, TZadVariant& result,
                                          IZadDbContext* context, uint8_t mode, int32_t& position) {
    result.Clear();
    IZadDbContext* saved = SetContext(context);
    // The destructor puts the former context back even when an exception leaves the evaluation;
    // otherwise later code of the session would read from a context that may be gone.
    struct TRestore {
        TZadCoreSolver& Solver;
        IZadDbContext* Saved;
        ~TRestore() { Solver.SetContext(Saved); }
    } restore{*this, saved};
    return Evaluate(contextObject, code, usage, result, mode, position);
}

// The code is passed as a string that may change, because the interpreter can insert skip marks
// into a condition.
bool TZadCoreSolver::EvaluateConditionInContext(int16_t contextObject, std::string& code,
                                                uint16_t& usage, int16_t& error,
                                                IZadDbContext* context, uint8_t kind) {
    IZadDbContext* saved = SetContext(context);
    struct TRestore {
        TZadCoreSolver& Solver;
        IZadDbContext* Saved;
        ~TRestore() { Solver.SetContext(Saved); }
    } restore{*this, saved};
    return EvaluateCondition(contextObject, code, usage, error, kind);
}

// ---- The three levels -------------------------------------------------------------

void TZadCoreSolver::EvaluateExpression(int32_t slot) {
    // The lowest of the three levels. In 2 + 3 * 4 the term on the right is worked out first,
    // giving 12, and the addition then gives 14.
    EvaluateTerm(slot);
    // In factor-only mode one factor is all that is read: operators, "as" and rounding after it
    // stay unread for the caller.
    if (FactorOnly != 0) return;
    // The loop works from left to right: 10 - 3 - 2 becomes 7 and then 5.
    while (const uint8_t op = AcceptOneOf({kOpPlus, kOpMinus})) {
        if (Slot(slot).IsEmpty()) {
            SetError(kErrNoValue);
            return;
        }
        // Operands are addressed by slot index and fetched anew after each evaluation, since a
        // nested evaluation may move the slots and a reference kept across it would go stale.
        TZadOperandSlot right(*this);
        EvaluateTerm(right.Index());
        if (Error > 0) return;
        if (!ApplyAdditive(op, slot, Slot(right.Index()))) return;
    }
    // The 0 in the list also takes the closing 0 of the code. It reads as false, so only "as" gets
    // into the branch.
    if (const uint8_t op = AcceptOneOf({kOpAs, 0})) {
        if (op == kOpAs) {
            const uint16_t type = NextWord();
            if (Error > 0) return;
            if (IsEvaluating()) {
                const int16_t r = ConvertValue(Slot(slot), Slot(slot), StrictMode != 0, type);
                if (r < 0) Error = static_cast<int16_t>(-r);
            } else {
                // While checking only the type matters, so the target type's default stands in for
                // a conversion.
                Slot(slot).SetDefault(type);
            }
        }
    }
    if (Error <= 0) RoundSuffix(slot);
}

void TZadCoreSolver::RoundSuffix(int32_t slot) {
    const uint16_t kind = Slot(slot).Kind;
    if ((kind != kVariantInteger && kind != kVariantReal) || !PeekIs(kOpRound)) return;
    // Reads ahead on a copy of Pos, so that a ";" which turns out to be the caller's separator
    // stays unread.
    int32_t at = Pos + 1;
    int16_t err = 0;
    const int64_t n = ReadIntConst(Code, at, err);
    // Without a small number the ";" belongs to the caller.
    if (err != 0) return;
    Pos = at;
    // An integer has its suffix read as well but keeps its value. For a real the number is held
    // between 0 and 10, so 12 rounds to 10 decimals.
    if (kind == kVariantReal) {
        double x = Slot(slot).AsFloat();
        RoundToDecimals(x, static_cast<uint16_t>(std::clamp<int64_t>(n, 0, kMaxRoundingDecimals)));
        Slot(slot).SetFloat(x);
    }
}

// The middle level: it binds tighter than EvaluateExpression and also works from left to right, so
// 12 / 2 * 3 is 18.
void TZadCoreSolver::EvaluateTerm(int32_t slot) {
    EvaluateFactor(slot);
    if (FactorOnly != 0) return;
    while (const uint8_t op = AcceptOneOf({kOpMultiply, kOpDivide, kOpMod, kOpDiv})) {
        if (Slot(slot).IsEmpty()) {
            SetError(kErrNoValue);
            return;
        }
        TZadOperandSlot right(*this);
        EvaluateFactor(right.Index());
        if (Error > 0) return;
        if (!ApplyMultiplicative(op, slot, Slot(right.Index()))) return;
    }
}

// The result replaces the left operand in its slot. The general and the flat path both end up
// here, which keeps their results and errors alike.
bool TZadCoreSolver::ApplyAdditive(uint8_t op, int32_t slot, const TZadVariant& right) {
    if (right.IsEmpty()) {
        SetError(kErrNoValue);
        return false;
    }
    const int16_t r = op == kOpPlus ? Add(Slot(slot), right) : Subtract(Slot(slot), right);
    if (r < 0) {
        // The operator left its text in LastErrorText.
        Error = static_cast<int16_t>(-r);
        return false;
    }
    return true;
}

bool TZadCoreSolver::ApplyMultiplicative(uint8_t op, int32_t slot, const TZadVariant& right) {
    // Noted before the operation, because its result goes into the left operand and the message
    // below needs the type from before.
    const uint16_t leftKind = Slot(slot).Kind;
    const uint16_t rightKind = right.Kind;
    TZadVariant& left = Slot(slot);
    const TZadVariant& rightValue = right;
    int16_t r = 0;
    switch (op) {
        case kOpMultiply:
            r = Multiply(left, rightValue, left);
            break;
        case kOpDivide:
            r = Divide(left, rightValue, left);
            break;
        case kOpMod:
            r = Modulo(left, rightValue, left);
            break;
        default:
            r = IntDivide(left, rightValue, left);
            break;
    }
    if (r == 0) return true;
    const auto code = static_cast<int16_t>(-r);
    if ((code == kErrOverflow || code == kErrDivisionByZero) && Mode != kModeExecute) {
        // While checking only the result's type counts: the left operand
        // left in place would pass its own type on.
        if (op == kOpMod || op == kOpDiv) {
            // While checking, 5 div 0 thus passes as the integer 0 and 5 / 0 as the real 0.0. When
            // executing, the same operations fail.
            left.SetInteger(0);
        } else {
            left.SetFloat(0.0);
        }
        return true;
    }
    if (code == kErrTypeMismatch) LastErrorText = Joined(rightKind, u" -> ", leftKind);
    Error = code;
    return false;
}

// A factor starts with the context object when there is one, so a member can be used without
// naming its object. Otherwise it starts as null, and a property or method read first fails with
// kErrNoObject.
void TZadCoreSolver::StartFactor(int32_t slot) {
    if (TEasyObject* object = GetObject(ContextObject)) {
        Slot(slot).SetObject(static_cast<uint16_t>(object->ClassId), ContextObject);
    } else {
        Slot(slot).SetNull();
    }
}

void TZadCoreSolver::EvaluateFactor(int32_t slot) {
    // Parentheses, signs and arguments come back through here, so counting a level per factor
    // bounds the recursion for deeply nested code.
    TDepthScope depth(*this);
    if (!depth.Entered()) {
        SetError(kErrTooDeep);
        return;
    }
    if (Pos < 1 || static_cast<size_t>(Pos) > Code.size()) {
        SetError(kErrIncomplete);
        return;
    }
    StartFactor(slot);
    for (;;) {
        const uint8_t op = NextByte();
        if (Error > 0) return;
        EvaluateInstruction(op, slot);
        if (Error > 0) return;
        const uint16_t kind = Slot(slot).Kind;
        // In a.b.c the object just read stays in the slot and is what the next member works on. A
        // dot after a value that is no object is left unread.
        if ((kind == kVariantOleObject || IsObjectTypeId(kind)) && Accept(kOpDot)) continue;
        break;
    }
    // Only a string takes a "[" here. After any other value the bracket stays for the caller.
    if (Slot(slot).Kind == kVariantString && PeekIs(kOpOpenBracket)) Substring(slot);
}

// Positions count from 1, and without a count one character is taken. "ABCDE"[2,3] gives from 2
// and n = min(3, 4) = 3, hence "BCD". A start below 1 counts as 1.
void TZadCoreSolver::Substring(int32_t slot) {
    int64_t start = 0;
    int64_t count = 1;
    if (!ArgInteger(start, kOpOpenBracket, 0, true)) return;
    if (!ArgInteger(count, kOpComma, 1, false)) return;
    Expect(kOpCloseBracket);
    if (Error > 0) return;
    // The reference is taken only after both arguments have been evaluated, since the evaluations
    // may move the slots.
    WideString& text = Slot(slot).Str;
    const int64_t size = static_cast<int64_t>(text.size());
    const int64_t from = std::max<int64_t>(start, 1);
    if (count < 1 || from > size) {
        text.clear();
        return;
    }
    // The count is cut to what is left: "ABCDE"[4,9] gives min(9, 2) = 2 and "DE". The end is not
    // computed as from + count, which could overflow with a huge count.
    const int64_t n = std::min(count, size - from + 1);
    text = text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(n));
}

// Carries out one operation whose byte has been read. Each case reads its own operands from Pos
// and leaves its value in the slot, or sets Error.
void TZadCoreSolver::EvaluateInstruction(uint8_t op, int32_t slot) {
    switch (op) {
        case kOpOpenParen: {
            {
                // Inside parentheses a whole expression is read even in a factor-only evaluation,
                // as the ")" shows where it ends.
                TZadFlagScope factorOnly(FactorOnly, 0);
                EvaluateExpression(slot);
            }
            CloseArgs();
            return;
        }
        case kOpPlus:
        case kOpMinus: {
            // A sign takes just the next factor, so -2 * 3 is read as (-2) * 3.
            EvaluateFactor(slot);
            if (Error > 0 || op == kOpPlus) return;
            TZadVariant& value = Slot(slot);
            if (value.Kind == kVariantReal) {
                value.SetFloat(-value.AsFloat());
            } else if (value.Kind == kVariantInteger) {
                // Subtracting unsigned avoids signed overflow: the smallest 64-bit integer has no
                // positive counterpart and comes out unchanged.
                value.SetInteger(static_cast<int64_t>(0 - static_cast<uint64_t>(value.Value)));
            } else {
                SetError(kErrOperatorMismatch, u"- & " + TypeName(value.Kind));
            }
            return;
        }
        case kOpNull:
        case kOpReal:
        case kOpString:
        case kOpInt64:
        case kOpWord:
        case kOpByte:
        case kOpTime:
        case kOpDate:
        case kOpDateTime:
            ReadConstant(op, slot);
            return;
        case kOpTableNumber: {
            const uint8_t table = NextByte();
            if (Error > 0) return;
            Slot(slot).SetInteger(table);
            // Usage holds the highest relation level read so far, so it is only ever raised here.
            Usage = std::max<uint16_t>(Usage, static_cast<uint16_t>(RelationLevel(table)));
            return;
        }
        case kOpHostName:
            NextShortString();
            Slot(slot).SetString(u"");
            return;
        case kOpVariableAlt:
        case kOpVariable:
            ReadVariable(slot);
            return;
        case kOpProperty:
        case kOpMethod: {
            if (Slot(slot).IsNull()) {
                SetError(kErrNoObject);
                return;
            }
            // CallMember tells the uses apart by this number: 235 for a method, 234 for assigning
            // a property and 233 for reading one. The byte after the member number is only looked
            // at; Pos does not move.
            uint8_t kind = 235;
            if (op == kOpProperty) {
                // The byte after the member number tells reading from
                // assigning.
                const int32_t after = Pos + 2;
                const bool assigns =
                    after >= 1 && static_cast<size_t>(after) <= Code.size() &&
                    static_cast<uint8_t>(Code[static_cast<size_t>(after - 1)]) == kOpAssign;
                kind = assigns ? 234 : 233;
            }
            // The call works on a copy because it may evaluate code, and a reference into the
            // slots might not outlast that.
            TZadVariant result = Slot(slot);
            CallMember(kind, result);
            Slot(slot) = std::move(result);
            return;
        }
        case kOpExternalCall:
        case kOpClassMember: {
            TZadVariant result = Slot(slot);
            CallMember(op, result);
            Slot(slot) = std::move(result);
            return;
        }
        case kOpOleMember: {
            const uint16_t kind = Slot(slot).Kind;
            if (kind != kVariantOleObject && kind != kCodeTypeAny) {
                SetError(kErrNoObject);
                return;
            }
            TZadVariant result = Slot(slot);
            CallOleMember(result);
            Slot(slot) = std::move(result);
            return;
        }
        case kOpColumn:
            ColumnByNumber(slot);
            return;
        case kOpPrint:
        case kOpFields: {
            const AnsiString text = NextShortString();
            if (Error > 0) return;
            Slot(slot).SetString(rtl::AnsiToWide(text));
            // Output goes to the host only while executing; checking just yields the text as the
            // value. An answer other than 0 becomes the evaluation's error.
            if (op == kOpPrint && IsExecuting() && Host.PrintOutput) {
                const int16_t answer = Host.PrintOutput(text, GetContext());
                if (answer != 0) Error = answer;
            }
            return;
        }
        case kOpAll:
            Slot(slot).SetString(std::u16string_view(&kAllCharacter, 1));
            Usage = std::max<uint16_t>(Usage, 1);
            NotAvailable();
            return;
        case kOpChoice:
            Choice(slot);
            return;
        case kOpChoiceProbe:
            ChoiceProbe(slot);
            return;
        case kOpNLoop:
            NLoop(slot);
            return;
        case kOpList: {
            int16_t err = 0;
            const AnsiString nested = ReadCountedString(Code, Pos, err);
            if (err != 0) {
                SetError(err);
                return;
            }
            Slot(slot).SetString(rtl::AnsiToWide(nested));
            NotAvailable();
            return;
        }
        case kOpArrayElement:
            ReadArrayElement(slot);
            return;
        case kOpLinkPath:
            ReadLinkPath(slot);
            return;
        default:
            break;
    }
    // Tried only after the switch, so a byte with a case of its own does not get to CallFamily.
    if (op >= kFamilyFirst && op <= kFamilyLast) {
        CallFamily(op, slot);
        return;
    }
    switch (op) {
        case kOpSel:
        case kOpLink:
        case kOpExists:
        case kOpCountRecs:
        case kOpExecMacro:
        case kOpSumRecs:
        case kOpCallProc:
            CallStatement(op, slot);
            return;
        default: {
            const char text[] = {static_cast<char>(op), '\0'};
            // The rejected byte itself becomes the text of the message.
            SetError(kErrNotAllowed, std::string_view(text, 1));
            return;
        }
    }
}

// ---- The flat form ---------------------------------------------------------------------

namespace {

// Longer codes are not decoded: the copy kept and the compare per run grow
// with the code, and the common flat expressions are a few dozen bytes.
constexpr size_t kMaxFlatCode = 256;

bool IsMultiplicative(uint8_t op) {
    return op == kOpMultiply || op == kOpDivide || op == kOpMod || op == kOpDiv;
}

bool IsArithmetic(uint8_t op) {
    return op == kOpPlus || op == kOpMinus || IsMultiplicative(op);
}

}  // namespace

bool TZadCoreSolver::FlatShaped(std::string_view code) {
    if (code.empty() || code.size() > kMaxFlatCode) return false;
    // The last code is kept as a copy and compared byte by byte, because the same buffer may hold
    // other code by the next call. A code found not to be flat is remembered too, which saves
    // decoding it again.
    if (code.size() != flatCode_.size() ||
        std::memcmp(code.data(), flatCode_.data(), code.size()) != 0) {
        flatCode_.assign(code);
        flatShaped_ = DecodeFlat(code);
    }
    return flatShaped_;
}

// Accepts factors joined by arithmetic operators, with an optional closing 0. A column at position
// 1 takes bytes 1 to 4, its operator is read at 5 and the next factor starts at 6. A refusal is no
// error: Evaluate then takes the general path, which reports what is wrong.
bool TZadCoreSolver::DecodeFlat(std::string_view code) {
    flatFactors_.clear();
    flatEnd_ = 0;
    const auto size = static_cast<int32_t>(code.size());
    int32_t pos = 1;
    uint8_t op = 0;
    for (;;) {
        // Reached when the code ends right after an operator.
        if (pos > size) return false;
        TFlatFactor factor;
        factor.Op = op;
        factor.Start = pos;
        int32_t at = pos;
        int16_t err = 0;
        // The factors as the instructions read them: a column reference
        // (table byte, u16 column) or a constant.
        switch (static_cast<uint8_t>(code[static_cast<size_t>(pos - 1)])) {
            case kOpColumn:
                // The table byte and the two column bytes have to be there too, since
                // ColumnByNumber reads them later.
                if (pos + 3 > size) return false;
                factor.Column = true;
                at = pos + 4;
                break;
            case kOpByte:
            case kOpWord:
            case kOpInt64:
                // The integer reader starts at the tag byte itself, so the position is not moved
                // past it as it is for reals and strings.
                factor.Value.SetInteger(ReadIntConst(code, at, err));
                break;
            case kOpReal:
                ++at;
                factor.Value.SetFloat(ReadDouble(code, at, err));
                break;
            case kOpString:
                ++at;
                factor.Value.SetString(ReadWideString(code, at, err));
                break;
            default:
                return false;
        }
        if (err != 0) return false;
        factor.End = at;
        flatFactors_.push_back(std::move(factor));
        if (at > size) {
            flatEnd_ = at;
            return true;
        }
        const auto next = static_cast<uint8_t>(code[static_cast<size_t>(at - 1)]);
        // The code's closing 0, which the expression level takes.
        if (next == 0 && at == size) {
            flatEnd_ = at + 1;
            return true;
        }
        // Parentheses, "as", rounding, a substring or a separator end the attempt here and leave
        // the whole code to the general path.
        if (!IsArithmetic(next)) return false;
        op = next;
        pos = at + 1;
    }
}

// EvaluateExpression over the factors on hand: nothing after the last one
// but the closing 0, so neither "as" nor rounding follows.
void TZadCoreSolver::FlatExpression(int32_t slot) {
    // While the factors are walked, an evaluation started from below sees the flag and takes the
    // general path, so it cannot replace the list in use. The destructor clears the flag on early
    // returns and exceptions as well.
    struct TBusy {
        bool& Busy;
        explicit TBusy(bool& busy) : Busy(busy) { Busy = true; }
        ~TBusy() { Busy = false; }
    } busy(flatBusy_);
    const size_t count = flatFactors_.size();
    // The first factor has operator 0. FlatTerm takes it with all factors multiplied onto it and
    // answers the index of the next "+" or "-" factor.
    size_t at = FlatTerm(0, slot);
    while (at < count) {
        // A value not available while checking does not stop the run; only a real error does.
        if (Error != 0 && Error != kNotAvailable) return;
        // A term of one constant needs no slot of its own.
        if (!flatFactors_[at].Column &&
            (at + 1 == count || !IsMultiplicative(flatFactors_[at + 1].Op))) {
            // In a + 2 + b the 2 is added directly. In a + 2 * b it cannot be, because the product
            // has to be formed first.
            if (!FlatConstant(at, slot)) return;
            ++at;
            continue;
        }
        const uint8_t op = flatFactors_[at].Op;
        // Right behind the operator, where the general path would stand, so an error is reported
        // at the same place.
        Pos = flatFactors_[at].Start;
        if (Slot(slot).IsEmpty()) {
            SetError(kErrNoValue);
            return;
        }
        TZadOperandSlot right(*this);
        at = FlatTerm(at, right.Index());
        if (Error > 0) return;
        if (!ApplyAdditive(op, slot, Slot(right.Index()))) return;
    }
    // After an error Pos stays at the factor that failed, for the report.
    if (Error == 0 || Error == kNotAvailable) Pos = flatEnd_;
}

// EvaluateTerm from the factor at; answers the first factor after the term,
// or the count once an error stops it.
size_t TZadCoreSolver::FlatTerm(size_t at, int32_t slot) {
    const size_t count = flatFactors_.size();
    // The operator of this factor is not looked at here: it joins the term to what stands before
    // it and is the caller's to apply.
    FlatFactor(flatFactors_[at], slot);
    for (++at; at < count && IsMultiplicative(flatFactors_[at].Op); ++at) {
        if (Error != 0 && Error != kNotAvailable) return count;
        const TFlatFactor& factor = flatFactors_[at];
        // A constant goes straight into the operator as right operand; only a column needs a slot
        // to be read into.
        if (!factor.Column) {
            if (!FlatConstant(at, slot)) return count;
            continue;
        }
        Pos = factor.Start;
        if (Slot(slot).IsEmpty()) {
            SetError(kErrNoValue);
            return count;
        }
        TZadOperandSlot right(*this);
        FlatFactor(factor, right.Index());
        if (Error > 0) return count;
        if (!ApplyMultiplicative(factor.Op, slot, Slot(right.Index()))) return count;
    }
    return at;
}

// EvaluateFactor on a decoded factor: nothing after it continues it (no
// member, substring or assignment).
void TZadCoreSolver::FlatFactor(const TFlatFactor& factor, int32_t slot) {
    // Counts a level as EvaluateFactor does, so both paths reach the nesting limit at the same
    // depth.
    TDepthScope depth(*this);
    if (!depth.Entered()) {
        SetError(kErrTooDeep);
        return;
    }
    // Behind the operation byte, where ColumnByNumber expects to find the table and column bytes.
    Pos = factor.Start + 1;
    if (factor.Column) {
        // A failed read leaves the starting value.
        StartFactor(slot);
        ColumnByNumber(slot);
        return;
    }
    // A constant replaces the starting value whole.
    Slot(slot) = factor.Value;
    Pos = factor.End;
}

// The operator, the factor's depth check and its value as the right
// operand, which the operators only read.
bool TZadCoreSolver::FlatConstant(size_t at, int32_t slot) {
    const TFlatFactor& factor = flatFactors_[at];
    Pos = factor.Start;
    if (Slot(slot).IsEmpty()) {
        SetError(kErrNoValue);
        return false;
    }
    {
        // The scope closes before the operator is applied, just as the level of a factor has ended
        // by then on the general path.
        TDepthScope depth(*this);
        if (!depth.Entered()) {
            SetError(kErrTooDeep);
            return false;
        }
    }
    Pos = factor.End;
    return IsMultiplicative(factor.Op) ? ApplyMultiplicative(factor.Op, slot, factor.Value)
                                       : ApplyAdditive(factor.Op, slot, factor.Value);
}

void TZadCoreSolver::ReadConstant(uint8_t op, int32_t slot) {
    switch (op) {
        case kOpNull:
            Slot(slot).SetNull();
            return;
        case kOpReal: {
            const double x = NextDouble();
            // Like the other cases that read operands, this writes the slot only after a
            // successful read, so a code cut short leaves the starting value.
            if (Error <= 0) Slot(slot).SetFloat(x);
            return;
        }
        case kOpString: {
            WideString text = NextWideString();
            if (Error <= 0) Slot(slot).SetString(text);
            return;
        }
        case kOpInt64:
        case kOpWord:
        case kOpByte: {
            // The operation byte is the constant's tag.
            --Pos;
            int16_t err = 0;
            const int64_t v = ReadIntConst(Code, Pos, err);
            if (err != 0) {
                // Undoes the step back onto the tag before the error is set.
                ++Pos;
                SetError(err);
                return;
            }
            Slot(slot).SetInteger(v);
            return;
        }
        case kOpTime: {
            const int64_t ticks = NextInt64();
            if (Error <= 0) Slot(slot).SetTime(ticks);
            return;
        }
        case kOpDate: {
            const int32_t packed = NextInt32();
            // The code holds the date packed, the value holds a day number, so it is converted on
            // reading.
            if (Error <= 0) Slot(slot).SetDate(DateToDayNumber(packed));
            return;
        }
        default: {
            TZadTimeStamp stamp;
            // The date part comes first, then the milliseconds of the day. NextInt32 keeps the
            // first error, so one test after both reads is enough.
            stamp.Date = NextInt32();
            stamp.Time = NextInt32();
            if (Error > 0) return;
            // 86400000, which would be midnight at the end of the day, is already refused.
            if (stamp.Time < 0 || stamp.Time > kMaxMillisecondsOfDay) {
                SetError(kErrBadTimeStamp, std::to_string(stamp.Time));
                return;
            }
            Slot(slot).SetDateTime(stamp);
            return;
        }
    }
}

// ---- Variables and arrays -----------------------------------------------------------

void TZadCoreSolver::TrapAssignmentError() {
    // With trapping on, a failed assignment goes to the error object and Error is cleared, so the
    // evaluation carries on behind it. A session that keeps failed assignments gets the error
    // itself.
    if (Error <= 0 || TrapErrors == 0) return;
    IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
    if (session != nullptr && session->KeepsFailedAssignments()) return;
    RaiseToErrorObject(Error, LastErrorText);
    Error = 0;
}

void TZadCoreSolver::ReadVariable(int32_t slot) {
    const uint16_t number = NextWord();
    if (Error > 0) return;
    TZadVariables& variables = Variables();
    if (Accept(kOpAssign)) {
        // Tested before the right side is evaluated, so an assignment to a constant has no side
        // effects.
        if (variables.IsConstant(number)) {
            SetError(kErrConstant);
            return;
        }
        // The value is built in the result slot and stays there, so the assignment as a whole has
        // the assigned value.
        EvaluateExpression(slot);
        if (Error > 0) return;
        if (Slot(slot).IsEmpty()) {
            SetError(kErrNoValue);
            return;
        }
        // AssignVariable evaluates nothing, so the slot stays in place.
        AssignVariable(number, Slot(slot), Error);
        TrapAssignmentError();
        return;
    }
    // A plain single variable is read at once; definitions (which evaluate),
    // accumulators and the rest go through the store.
    TZadVariable* variable = variables.GetVariable(number);
    // The exact class is asked for: a class derived from it may compute its value, and
    // dynamic_cast would let it through.
    if (variable != nullptr && typeid(*variable) == typeid(TZadSingleVariable)) {
        variable->GetValue(Slot(slot));
        return;
    }
    uint16_t usage = 0;
    // The store may evaluate a definition here, so the value goes into a local variable first and
    // into the slot afterwards.
    TZadVariant value;
    const int16_t r = variables.GetValue(number, Mode, usage, value);
    Slot(slot) = std::move(value);
    if (r < 0) {
        if (variables.GetVariable(number) == nullptr) {
            SetError(kErrVariableExpected, NumberText(number));
        } else if (Error <= 0) {
            // An error set while the definition was evaluated is kept; the store's answer counts
            // only if there is none.
            Error = static_cast<int16_t>(-r);
        }
        return;
    }
    Usage = std::max(Usage, usage);
    // A usage above 0 means the value depends on table data, which cannot be relied on while
    // checking.
    if (usage > 0) NotAvailable();
}

// The code is the array's number, the rank byte and the indexes in brackets, then an assignment if
// there is one. Whether the number really names an array is looked up only after that, so a bad
// index is reported first.
void TZadCoreSolver::ReadArrayElement(int32_t slot) {
    const uint16_t number = NextWord();
    const uint8_t rank = NextByte();
    if (Error > 0) return;
    std::array<int32_t, kMaxArrayRank> indexes{};
    // This test also keeps the loop below inside the fixed array of indexes.
    if (rank < 1 || rank > kMaxArrayRank) {
        SetError(kErrArrayExpected);
        return;
    }
    for (uint8_t r = 0; r < rank; ++r) {
        int64_t index = 0;
        if (r == 0) {
            if (!ArgInteger(index, kOpOpenBracket, 0, true)) return;
        } else {
            if (!Accept(kOpComma)) {
                SetError(kErrExpected, u",");
                return;
            }
            TZadOperandSlot value(*this);
            EvaluateAs(kVariantInteger, value.Index());
            if (Error > 0) return;
            index = Slot(value.Index()).Value;
        }
        // A plain cast would turn 4294967297 into 1 and reach a wrong element. Clamped, it becomes
        // 2147483647 and is left to the index check.
        indexes[r] = static_cast<int32_t>(std::clamp<int64_t>(
            index, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }
    Expect(kOpCloseBracket);
    if (Error > 0) return;
    const std::span<const int32_t> used(indexes.data(), rank);
    if (Accept(kOpAssign)) {
        EvaluateExpression(slot);
        // While checking, or with assignments switched off, the right side is evaluated for its
        // errors and its value but nothing is stored.
        if (Error > 0 || !IsEvaluating() || NoAssign != 0) return;
        // Looked up after the right side has run, because that evaluation could change the
        // variables and leave an earlier pointer stale.
        auto* array = dynamic_cast<TZadArrayVariable*>(Variables().GetVariable(number));
        if (array == nullptr) {
            SetError(kErrArrayExpected);
            return;
        }
        const uint16_t kind = Slot(slot).Kind;
        // The type is tested first so that a mismatch names both types; only then do the rank and
        // the indexes count.
        if (!CanConvert(array->Type, kind, StrictMode != 0)) {
            SetError(kErrTypeMismatch, Joined(kind, u" -> ", array->Type));
        } else if (array->Shape().UsedRank() != rank || array->CheckIndexes(used) != 0) {
            SetError(kErrOutOfRange);
        } else {
            const int16_t r = array->SetElement(used, Slot(slot));
            if (r < 0) SetError(static_cast<int16_t>(-r));
        }
        TrapAssignmentError();
        return;
    }
    auto* array = dynamic_cast<TZadArrayVariable*>(Variables().GetVariable(number));
    if (array == nullptr) {
        SetError(kErrArrayExpected);
        return;
    }
    if (!IsEvaluating()) {
        PlaceholderValue(array->Type, Slot(slot));
        return;
    }
    if (array->Shape().UsedRank() != rank || array->CheckIndexes(used) != 0) {
        SetError(kErrOutOfRange);
        return;
    }
    const int16_t r = array->GetElement(used, Slot(slot));
    if (r < 0) SetError(static_cast<int16_t>(-r));
}

// ---- Statements ---------------------------------------------------------------------

void TZadCoreSolver::NLoop(int32_t slot) {
    // 250, the count of the loop's code, the code, 0.
    if (!Accept(kOpNLoopPrefix)) {
        SetError(kErrIncomplete);
        return;
    }
    const uint8_t count = NextByte();
    if (Error > 0) return;
    const int32_t body = Pos;
    // With the body at 10 and a count of 20, the loop's code is bytes 10 to 29, the closing 0 is
    // byte 30 and end is 31. The code must therefore hold at least 30 bytes.
    const int32_t end = body + count + 1;
    if (static_cast<size_t>(end - 1) > Code.size()) {
        SetError(kErrIncomplete);
        return;
    }
    // The loop's code is read as code of its own, so nothing in it reaches
    // past the statement.
    const std::string_view outer = Code;
    // Cut only at its end, so positions inside the loop's code stay the same as in the whole code.
    // The destructor below brings the full view back on each way out.
    Code = outer.substr(0, static_cast<size_t>(body - 1 + count));
    struct TRestoreCode {
        TZadCoreSolver& Solver;
        std::string_view Outer;
        ~TRestoreCode() { Solver.Code = Outer; }
    } restore{*this, outer};

    if (!Accept(kOpVariable)) {
        SetError(kErrVariableExpected);
        return;
    }
    const uint16_t variable = NextWord();
    int64_t bound = 0;
    if (Error > 0 || !ArgInteger(bound, kOpComma, 0, true)) return;
    const int32_t first = Pos;
    // Runs the statements once from the same start. Each is introduced by a comma, and its value
    // is dropped with its slot.
    const auto runBody = [&] {
        Pos = first;
        while (Error <= 0 && Accept(kOpComma)) {
            TZadOperandSlot value(*this);
            EvaluateAs(kCodeTypeAny, value.Index());
        }
    };
    if (IsExecuting()) {
        // The bound is included: 3 gives four passes, 0 to 3, and a negative bound gives none.
        for (int64_t i = 0; i <= bound && Error <= 0; ++i) {
            // A budget of 0 aborts the loop and a negative one sets no limit. The budget is not
            // refilled here, so nested and later loops draw on the same one.
            if (LoopBudget == 0) {
                SetError(kErrAborted);
                break;
            }
            if (LoopBudget > 0) --LoopBudget;
            // The counter is written from i on each pass, so a body that changes the variable does
            // not change the number of passes.
            TZadVariant counter;
            counter.SetInteger(i);
            AssignVariable(variable, counter, Error);
            if (Error > 0) break;
            runBody();
        }
    } else {
        // While checking, one pass is enough to find the errors in the body, whatever the bound
        // is.
        runBody();
    }
    if (Error > 0) return;
    // Set outright because the body may not have run at all; the code goes on behind the closing
    // 0. The loop's value is its bound.
    Pos = end;
    Slot(slot).SetInteger(bound);
}

void TZadCoreSolver::CallFamily(uint8_t prefix, int32_t slot) {
    using THandler = void (TZadCoreSolver::*)(TZadVariant&);
    // Indexed by TZadFamilyHandler.
    static constexpr THandler kHandlers[] = {
        nullptr,
        &TZadCoreSolver::DateTimeFunctions,
        &TZadCoreSolver::StringFunctions,
        &TZadCoreSolver::RealFunctions,
        &TZadCoreSolver::IntegerFunctions,
        &TZadCoreSolver::RecordFunctions,
        &TZadCoreSolver::IndexFunctions,
        &TZadCoreSolver::TableFunctions,
        &TZadCoreSolver::TextFileFunctions,
        &TZadCoreSolver::SubstringFunctions,
        &TZadCoreSolver::MiscFunctions,
        &TZadCoreSolver::PrintFunctions,
    };
    // The function number is only looked at to choose the handler and is left unread for it. At
    // the end of the code 0 stands in.
    const uint8_t number = Pos >= 1 && static_cast<size_t>(Pos) <= Code.size()
                               ? static_cast<uint8_t>(Code[static_cast<size_t>(Pos - 1)])
                               : uint8_t{0};
    const auto handler = static_cast<size_t>(FamilyHandler(prefix, number));
    if (handler == 0 || handler >= std::size(kHandlers)) {
        const char text[] = {static_cast<char>(prefix), '\0'};
        SetError(kErrNotAllowed, std::string_view(text, 1));
        return;
    }
    // The handler fills a copy, because the arguments it evaluates may move the slots.
    TZadVariant result = Slot(slot);
    (this->*kHandlers[handler])(result);
    Slot(slot) = std::move(result);
}

void TZadCoreSolver::CallStatement(uint8_t op, int32_t slot) {
    TZadVariant result = Slot(slot);
    switch (op) {
        case kOpExecMacro:
            ExecMacro(result);
            break;
        case kOpCallProc: {
            const uint16_t procedure = NextWord();
            if (Error > 0) return;
            CallUserProcedure(procedure, result);
            break;
        }
        default:
            // Takes the five remaining operations that CallStatement is given: kOpSel, kOpLink,
            // kOpExists, kOpCountRecs and kOpSumRecs.
            SearchAggregate(op, result);
            break;
    }
    Slot(slot) = std::move(result);
}

// ---- Argument fetchers ----------------------------------------------------------------

bool TZadCoreSolver::EvaluateNested(int32_t slot) {
    // An argument is a whole expression even when the function it belongs to is read in
    // factor-only mode. The answer is true also for a value not available while checking.
    TZadFlagScope factorOnly(FactorOnly, 0);
    EvaluateExpression(slot);
    return Error <= 0;
}

void TZadCoreSolver::EvaluateAs(uint16_t type, int32_t slot) {
    if (!EvaluateNested(slot)) return;
    if (type == kCodeTypeAny) return;
    const uint16_t kind = Slot(slot).Kind;
    // Tested ahead of the conversion so that the message can name both types; the conversion then
    // fails only over the value itself.
    if (!CanConvert(type, kind, StrictMode != 0)) {
        SetError(kErrTypeMismatch, Joined(kind, u"->", type));
        return;
    }
    const int16_t r = ConvertValue(Slot(slot), Slot(slot), StrictMode != 0, type);
    // The text is copied because SetError assigns to LastErrorText, and a view of that same string
    // would be read while it is written.
    if (r < 0) SetError(static_cast<int16_t>(-r), WideString(LastErrorText));
}

int16_t TZadCoreSolver::ConvertValue(TZadVariant& destination, const TZadVariant& source,
                                     bool nullFlag, uint16_t targetType) {
    if (targetType == kCodeTypeAny) {
        if (&destination != &source) destination = source;
        return 0;
    }
    // Copied beforehand: source and destination are often the same slot, and the conversion may
    // have changed it by the time the message needs the text.
    const WideString text = source.Kind == kVariantString ? source.Str : WideString();
    try {
        return Convert(destination, source, nullFlag, targetType);
    } catch (const rtl::EConvertError&) {
        // A text that is no number.
        LastErrorText = text;
        return -kErrNotANumber;
    }
}

// False means the caller has to stop. An optional argument that is absent answers true with the
// fallback. Unlike the fetchers built on AcceptArgument, this one does not ask what stands there
// instead of the separator.
bool TZadCoreSolver::ArgInteger(int64_t& out, uint8_t separator, int64_t fallback, bool required) {
    out = fallback;
    if (!Accept(separator)) {
        if (required) SetError(kErrTooFewArguments);
        return Error <= 0;
    }
    TZadOperandSlot value(*this);
    EvaluateAs(kVariantInteger, value.Index());
    if (Error > 0) return false;
    // A null stays null through the conversion and counts as 0.
    out = Slot(value.Index()).Kind == kVariantInteger ? Slot(value.Index()).Value : 0;
    return true;
}

namespace {

// AcceptRequired, then: no separator, ")" next and not required: the error
// is cleared and the default stands. False when the argument is absent.
bool AcceptArgument(TZadCoreSolver& solver, uint8_t separator, bool required, bool& failed) {
    failed = false;
    // An absent optional argument must leave Error as it was, including a mark for a value not
    // available, so the error AcceptRequired sets is taken back.
    const int16_t before = solver.Error;
    if (solver.AcceptRequired(separator)) return true;
    if (solver.PeekIs(kOpCloseParen) && !required) {
        solver.Error = before;
        return false;
    }
    failed = true;
    return false;
}

}  // namespace

bool TZadCoreSolver::ArgString(WideString& out, uint8_t separator, std::u16string_view fallback,
                               bool required) {
    out.assign(fallback);
    bool failed = false;
    // An optional argument that is absent makes this true with the fallback in place. It is false
    // when the argument is required or something other than ")" follows.
    if (!AcceptArgument(*this, separator, required, failed)) return !failed;
    TZadOperandSlot value(*this);
    EvaluateAs(kVariantString, value.Index());
    if (Error > 0) return false;
    out = Slot(value.Index()).Str;
    return true;
}

bool TZadCoreSolver::ArgReal(double& out, uint8_t separator, double fallback, bool required) {
    out = fallback;
    bool failed = false;
    if (!AcceptArgument(*this, separator, required, failed)) return !failed;
    TZadOperandSlot value(*this);
    EvaluateAs(kVariantReal, value.Index());
    if (Error > 0) return false;
    out = Slot(value.Index()).AsFloat();
    return true;
}

bool TZadCoreSolver::ArgTime(int64_t& out, uint8_t separator, int64_t fallback, bool required) {
    out = fallback;
    bool failed = false;
    if (!AcceptArgument(*this, separator, required, failed)) return !failed;
    TZadOperandSlot value(*this);
    EvaluateAs(kVariantTime, value.Index());
    if (Error > 0) return false;
    out = Slot(value.Index()).Kind == kVariantTime ? Slot(value.Index()).Value : 0;
    return true;
}

bool TZadCoreSolver::ArgChar(char16_t& out, uint8_t separator, char16_t fallback, bool required) {
    WideString text;
    // A fallback of 0 becomes an empty text and comes back as 0. Of a longer argument only the
    // first character counts, so "abc" gives "a".
    const WideString fallbackText(fallback != 0 ? 1 : 0, fallback);
    if (!ArgString(text, separator, fallbackText, required)) return false;
    out = text.empty() ? char16_t{0} : text.front();
    return true;
}

bool TZadCoreSolver::ArgDate(int64_t& out, uint8_t separator, int64_t fallback, bool anyDate,
                             bool required) {
    constexpr int64_t kFirstDay = 367;
    out = fallback;
    bool failed = false;
    if (!AcceptArgument(*this, separator, required, failed)) return !failed;
    TZadOperandSlot value(*this);
    EvaluateAs(kVariantDate, value.Index());
    if (Error > 0) return false;
    out = Slot(value.Index()).Kind == kVariantDate ? Slot(value.Index()).Value : 0;
    // Day 366 is refused and 367 passes. A null has become 0 by now, so it too is refused unless
    // the caller takes any date.
    if (!anyDate && out < kFirstDay) {
        SetError(kErrBadDate, std::to_string(out));
        out = kFirstDay;
        return false;
    }
    return true;
}

bool TZadCoreSolver::ArgDateTime(TZadTimeStamp& out, uint8_t separator, bool anyDate,
                                 bool required) {
    constexpr int32_t kFirstPackedDate = 545;
    constexpr int32_t kDefaultPackedDate = 367;
    if (!Accept(separator)) {
        // An absent argument gets this default without the range test below, although 367 lies
        // under the limit of 545 for a given one.
        out = TZadTimeStamp{kDefaultPackedDate, 0};
        if (required) SetError(kErrTooFewArguments);
        return Error <= 0;
    }
    TZadOperandSlot value(*this);
    EvaluateAs(kVariantDateTime, value.Index());
    if (Error > 0) return false;
    const TZadVariant& v = Slot(value.Index());
    out = v.Kind == kVariantDateTime ? v.AsTimeStamp() : TZadTimeStamp{0, 0};
    // A null is let through as the zero stamp before the range test, unlike in ArgDate.
    if (v.IsNull()) return true;
    // 544 is refused and 545 is the first date taken. On failure the limit itself is left in out.
    if (!anyDate && out.Date <= kFirstPackedDate - 1) {
        SetError(kErrBadDate, std::to_string(out.Date));
        out.Date = kFirstPackedDate;
        return false;
    }
    return true;
}

bool TZadCoreSolver::ArgValue(TZadVariant& result, uint8_t separator, bool required,
                              uint16_t type) {
    if (!Accept(separator)) {
        if (required) {
            SetError(kErrTooFewArguments);
        } else {
            result.SetDefault(type);
        }
        return Error <= 0;
    }
    TZadOperandSlot value(*this);
    EvaluateAs(type, value.Index());
    // Moved out even after an error, so the result may then hold a partial value; the answer tells
    // whether it counts.
    result = std::move(Slot(value.Index()));
    return Error <= 0;
}

bool TZadCoreSolver::ArgTable(int16_t& out, uint8_t separator, int16_t fallback, bool required) {
    int64_t n = 0;
    if (!ArgInteger(n, separator, fallback, required)) return false;
    out = static_cast<int16_t>(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX));
    // The range is tested on the full number, not the clamped one, and only while executing: a
    // checked expression may yield a placeholder such as 9999, which need not be a table.
    if (IsExecuting() && (n < kFirstTableNumber || n > kLastTableNumber)) {
        SetError(kErrBadTable, NumberText(n));
        out = -1;
        return false;
    }
    return true;
}

bool TZadCoreSolver::CloseArgs() {
    // An earlier error is kept, and no ")" is looked for behind it.
    if (Error > 0) return false;
    if (Accept(kOpCloseParen)) return true;
    SetError(kErrExpected, u")");
    return false;
}

// Gives a value of the wanted type while checking, when there is no real one to read, so that type
// tests further on work as they will at run time.
void TZadCoreSolver::PlaceholderValue(uint16_t type, TZadVariant& value) {
    constexpr int64_t kIntegerPlaceholder = 9999;
    constexpr double kRealPlaceholder = 99999999.99999999;
    constexpr int64_t kTimePlaceholder = 999999999;
    constexpr int64_t kDayPlaceholder = 999999;
    constexpr int32_t kMsPlaceholder = 999999;
    switch (type) {
        case kVariantInteger:
        case kCodeTypeBit:
            value.SetInteger(kIntegerPlaceholder);
            return;
        case kVariantReal:
            value.SetFloat(kRealPlaceholder);
            return;
        case kVariantString:
            value.SetString(u"<DEFAULT>");
            return;
        case kVariantTime:
            value.SetTime(kTimePlaceholder);
            return;
        case kVariantDate:
            value.SetDate(kDayPlaceholder);
            return;
        case kVariantDateTime:
            value.SetDateTime(TZadTimeStamp{static_cast<int32_t>(kDayPlaceholder), kMsPlaceholder});
            return;
        default:
            // An object type gets the handle 0, so the value has its class but no object behind
            // it. Any other type leaves the value as it came.
            if (IsObjectTypeId(type)) value.SetObject(type, 0);
            return;
    }
}

}  // namespace zad
