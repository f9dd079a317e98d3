// The condition evaluator: search conditions over the current records of a
// context, three-valued, with skip marks and the index analysis.
//
// Condition code (byte_code.h): or-terms joined by 92 ("\"), and-terms
// joined by 44 (","), "~" factors, parenthesised conditions and comparisons
// of expressions. Truth values: 0 true, 1 false, 2 unknown (an operand this
// mode does not read). Each value carries a pair of join levels: the
// RelationLevel of the deepest table its operands read, and the base level
// (that of relation 0), in an order that tells a true value from a false one.
//
// Skip marks: right after a "," or "\" the code may hold 252 and a u16
// count, the length of the operand that follows. When the left side already
// decides the result (true before "\", false before ","), a run outside the
// analysis jumps over the operand. The first run that evaluates an operand
// without a mark inserts one, so the caller's code grows by 3 bytes per
// operator. An operand longer than 65,535 bytes gets no mark: its count
// would not fit.

#include <algorithm>
#include <array>
#include <limits>

#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/soundex.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/wildcard.h"

namespace zad {
namespace {

constexpr uint8_t kTrue = 0;
constexpr uint8_t kFalse = 1;
constexpr uint8_t kUnknown = 2;

// Truth tables, indexed [first][second] (not: [value]).
constexpr std::array<uint8_t, 3> kNot = {kFalse, kTrue, kUnknown};
constexpr std::array<std::array<uint8_t, 3>, 3> kAnd = {{
    {kTrue, kFalse, kUnknown},
    {kFalse, kFalse, kFalse},
    {kUnknown, kFalse, kUnknown},
}};
constexpr std::array<std::array<uint8_t, 3>, 3> kOr = {{
    {kTrue, kTrue, kTrue},
    {kTrue, kFalse, kUnknown},
    {kTrue, kUnknown, kUnknown},
}};
// In the index analysis unknown is what may use the range.
constexpr std::array<uint8_t, 3> kAnalysisNot = {kFalse, kFalse, kUnknown};
constexpr std::array<std::array<uint8_t, 3>, 3> kAnalysisAnd = {{
    {kFalse, kFalse, kFalse},
    {kFalse, kFalse, kFalse},
    {kFalse, kFalse, kUnknown},
}};
constexpr std::array<std::array<uint8_t, 3>, 3> kAnalysisOr = {{
    {kFalse, kFalse, kUnknown},
    {kFalse, kFalse, kUnknown},
    {kUnknown, kUnknown, kUnknown},
}};

// Operator bytes; 139 stands for "no operator".
constexpr uint8_t kFirstOperator = kOpFrom;
constexpr uint8_t kLastOperator = kOpIn;
constexpr uint8_t kNoOperator = 139;
// The first byte of an "in" operand: Alles or a list.
constexpr uint8_t kInAll = kOpAll;
constexpr uint8_t kInList = kOpList;
// A column reference: 185, table, u16 column.
constexpr int32_t kColumnRefSize = 4;
constexpr int32_t kMaxSkipCount = 0xFFFF;
// Soundex codes compared by "similar".
constexpr size_t kSoundexLength = 4;

WideString TypeName(uint16_t type) {
    return EasyTypeName(static_cast<int16_t>(type));
}

bool IsStringColumn(int16_t type) {
    return type == kColumnChar || type == kColumnString || type == kColumnWideString;
}

// The zero value a no-operator comparison tests against.
TZadVariant ZeroOf(const TZadVariant& value) {
    TZadVariant zero;
    zero.SetDefault(value.Kind);
    if (zero.IsEmpty()) zero = value;
    return zero;
}

// The byte at a 1-based position of the code; 0 past its end.
uint8_t PeekAt(std::string_view code, int32_t at) {
    return at >= 1 && static_cast<size_t>(at) <= code.size()
               ? static_cast<uint8_t>(code[static_cast<size_t>(at - 1)])
               : uint8_t{0};
}

// True when the byte at the position continues the operand before it (an
// operator, "as", rounding, substring, a member or the trailing 0): the
// full evaluation reads such an operand.
bool ExtendedAt(std::string_view code, int32_t at) {
    if (at < 1 || static_cast<size_t>(at) > code.size()) return false;
    switch (static_cast<uint8_t>(code[static_cast<size_t>(at - 1)])) {
        case kOpPlus:
        case kOpMinus:
        case kOpMultiply:
        case kOpDivide:
        case kOpMod:
        case kOpDiv:
        case kOpAs:
        case kOpRound:
        case kOpOpenBracket:
        case kOpDot:
        case 0:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- Entries ----------------------------------------------------------------------

bool TZadCoreSolver::EvaluateCondition(int16_t contextObject, std::string& code, uint16_t& usage,
                                       int16_t& error, uint8_t kind) {
    error = 0;
    const auto base = static_cast<uint16_t>(RelationLevel(0));
    if (code.empty()) {
        usage = base;
        return true;
    }
    // A nested condition (a record scan in a filter, Val in a comparison)
    // puts the outer one's state back.
    struct TSaved {
        TZadCoreSolver& Solver;
        std::string* Code;
        int32_t Pos;
        int16_t Error;
        uint8_t Mode;
        int16_t ContextObject;
        uint16_t Base;
        ~TSaved() {
            Solver.condCode_ = Code;
            Solver.condPos_ = Pos;
            Solver.condError_ = Error;
            Solver.condMode_ = Mode;
            Solver.condContextObject_ = ContextObject;
            Solver.condBase_ = Base;
        }
    } saved{*this, condCode_, condPos_, condError_, condMode_, condContextObject_, condBase_};
    condCode_ = &code;
    condPos_ = 1;
    condError_ = 0;
    condMode_ = kind;
    condContextObject_ = contextObject;
    condBase_ = base;
    TZadFlagScope factorOnly(FactorOnly, 0);

    TConditionValue value;
    ConditionOrTerm(0, value);
    if (condError_ <= 0 && static_cast<size_t>(condPos_) <= code.size()) {
        SetConditionError(kErrExpected, u"or");
    }
    bool holds = false;
    switch (kind) {
        case kModeCheck:
            holds = value.Value == kUnknown;
            break;
        case kModeNotFalse:
            holds = value.Value != kFalse;
            break;
        case kModeExecute:
            holds = value.Value == kTrue;
            break;
        default:
            break;
    }
    usage = value.First;
    if (condError_ > 0) {
        error = condError_;
        usage = 0;
        if (condError_ != kSilentStop && services_ != nullptr && services_->Coder() != nullptr) {
            services_->Coder()->ReportRuntimeError(condError_, LastErrorText, false, condPos_, 1,
                                                   code, GetObjectClassId(contextObject));
        }
        // A condition that failed holds for no record.
        holds = false;
    }
    return holds;
}

int16_t TZadCoreSolver::EvaluateConditionQuietly(int16_t contextObject, std::string& code,
                                                 uint8_t kind) {
    TZadFlagScope noAssign(NoAssign, 1);
    uint16_t usage = 0;
    int16_t error = 0;
    EvaluateCondition(contextObject, code, usage, error, kind);
    return error > 0 ? static_cast<int16_t>(-error) : int16_t{0};
}

int16_t TZadCoreSolver::EvaluateConditionOnRecord(int16_t table, uint8_t* recordBuffer,
                                                  uint8_t kind, std::string& code,
                                                  int16_t contextObject) {
    IZadDbContext* context = GetContext();
    if (context == nullptr || recordBuffer == nullptr || table < kFirstTableNumber ||
        table > kLastTableNumber) {
        return EvaluateConditionQuietly(contextObject, code, kind);
    }
    const auto number = static_cast<uint16_t>(table);
    struct TSwap {
        IZadDbContext& Context;
        uint16_t Table;
        uint8_t* Saved;
        ~TSwap() { Context.SwapRecordBuffer(Table, Saved); }
    } swap{*context, number, context->SwapRecordBuffer(number, recordBuffer)};
    return EvaluateConditionQuietly(contextObject, code, kind);
}

// ---- Reading the condition ------------------------------------------------------------

void TZadCoreSolver::SetConditionError(int16_t code, std::u16string_view text) {
    if (condError_ > 0) return;
    condError_ = code;
    LastErrorText.assign(text);
}

bool TZadCoreSolver::ReadSkipMark(int32_t& count) {
    count = 0;
    if (ConditionByte() != kOpSkip) return false;
    int32_t at = condPos_ + 1;
    int16_t err = 0;
    count = ReadWord(*condCode_, at, err);
    if (err != 0) {
        SetConditionError(kErrIncomplete);
        return false;
    }
    condPos_ = at;
    if (static_cast<int64_t>(condPos_) + count > static_cast<int64_t>(condCode_->size()) + 1) {
        SetConditionError(kErrIncomplete);
    }
    return true;
}

void TZadCoreSolver::InsertSkipMark(int32_t at, int32_t count) {
    if (count < 0 || count > kMaxSkipCount) return;
    const char mark[kSkipMarkSize] = {static_cast<char>(kOpSkip), static_cast<char>(count & 0xFF),
                                      static_cast<char>(count >> 8)};
    condCode_->insert(static_cast<size_t>(at - 1), mark, kSkipMarkSize);
    condPos_ += kSkipMarkSize;
}

// ---- Or, and, not ---------------------------------------------------------------------

void TZadCoreSolver::ConditionOrTerm(int32_t depth, TConditionValue& out) {
    ConditionAndTerm(depth, out);
    const bool analysis = condMode_ == kModeCheck;
    while (condError_ <= 0 && ConditionByte() == kOpOr) {
        ++condPos_;
        if (depth == 0 && analysis && IndexAnalysis != 0) {
            // An "or" at the top admits records outside any key range.
            IZadDbContext* context = GetContext();
            const int16_t primary =
                context != nullptr ? static_cast<int16_t>(context->GetPrimaryTable()) : int16_t{0};
            if (IsValidTable(primary)) {
                if (IZadAccessor* accessor = GetAccessor(primary)) accessor->ClearRange();
            }
            IndexAnalysis = 0;
            IndexAnalysisResult = 0;
        }
        const int32_t markAt = condPos_;
        int32_t count = 0;
        const bool marked = ReadSkipMark(count);
        if (condError_ > 0) return;
        if (marked && !analysis && out.Value == kTrue) {
            condPos_ += count;
            continue;
        }
        const int32_t start = condPos_;
        TConditionValue right;
        ConditionAndTerm(depth, right);
        out.Value = (analysis ? kAnalysisOr : kOr)[out.Value][right.Value];
        out.First = std::max(out.First, right.First);
        out.Second = std::min(out.Second, right.Second);
        if (!marked && condError_ <= 0) InsertSkipMark(markAt, condPos_ - start);
    }
}

void TZadCoreSolver::ConditionAndTerm(int32_t depth, TConditionValue& out) {
    ConditionFactor(depth, out);
    const bool analysis = condMode_ == kModeCheck;
    while (condError_ <= 0 && ConditionByte() == kOpComma) {
        ++condPos_;
        const int32_t markAt = condPos_;
        int32_t count = 0;
        const bool marked = ReadSkipMark(count);
        if (condError_ > 0) return;
        if (marked && !analysis && out.Value == kFalse) {
            condPos_ += count;
            continue;
        }
        const int32_t start = condPos_;
        TConditionValue right;
        ConditionFactor(depth, right);
        out.Value = (analysis ? kAnalysisAnd : kAnd)[out.Value][right.Value];
        // Both from the first bytes, as the table layer reads the pair.
        const uint16_t low = std::min(out.First, right.First);
        const uint16_t high = std::max(out.First, right.First);
        out.First = low;
        out.Second = high;
        if (!marked && condError_ <= 0) InsertSkipMark(markAt, condPos_ - start);
    }
}

void TZadCoreSolver::ConditionFactor(int32_t depth, TConditionValue& out) {
    // Parentheses and "~" nest; the depth is bounded like the expression's.
    ++depth_;
    struct TDepth {
        int32_t& Depth;
        ~TDepth() { --Depth; }
    } guard{depth_};
    if (depth_ > kMaxNestingDepth) {
        SetConditionError(kErrTooDeep);
        return;
    }
    const uint8_t b = ConditionByte();
    if (b == kOpNot) {
        ++condPos_;
        ConditionFactor(depth + 1, out);
        out.Value = (condMode_ == kModeCheck ? kAnalysisNot : kNot)[out.Value];
        std::swap(out.First, out.Second);
        return;
    }
    if (b == kOpOpenParen) {
        ++condPos_;
        ConditionOrTerm(depth + 1, out);
        if (condError_ > 0) return;
        if (ConditionByte() != kOpCloseParen) {
            SetConditionError(kErrExpected, u")");
            return;
        }
        ++condPos_;
        return;
    }
    EvaluateComparison(depth, out);
}

// ---- Comparisons ----------------------------------------------------------------------

// A constant operand that nothing after it extends (no operator, "as",
// rounding, substring or trailing 0) is read here: it has the same value
// and level 0 in every mode, and a full evaluation of it costs as much as
// the comparison. False (nothing read) for anything else.
bool TZadCoreSolver::ConstantOperand(TZadVariant& value) {
    const std::string_view code(*condCode_);
    const uint8_t op = ConditionByte();
    int32_t at = condPos_;
    int16_t err = 0;
    switch (op) {
        case kOpByte:
        case kOpWord:
        case kOpInt64:
            value.SetInteger(ReadIntConst(code, at, err));
            break;
        case kOpReal:
            ++at;
            value.SetFloat(ReadDouble(code, at, err));
            break;
        case kOpString:
            ++at;
            // Decoded straight into the value's own buffer.
            value.SetString(std::u16string_view());
            ReadWideString(code, at, err, value.Str);
            break;
        default:
            return false;
    }
    if (err != 0 || ExtendedAt(code, at)) return false;
    condPos_ = at;
    return true;
}

// A column of a table (185, table, u16 column) that nothing after it extends
// (as for a constant, and no assignment) is read here, straight from the
// accessor, as the evaluation's column instruction reads it: same value,
// level, error and report. False (nothing read) for anything else, and for
// every case whose outcome is not that plain read: the full evaluation
// takes those.
bool TZadCoreSolver::ColumnOperand(TZadVariant& value, uint16_t& level) {
    const std::string_view code(*condCode_);
    const int32_t start = condPos_;
    if (ConditionByte() != kOpColumn || static_cast<size_t>(start) + 3 > code.size()) return false;
    const int32_t after = start + kColumnRefSize;
    if (ExtendedAt(code, after) || PeekAt(code, after) == kOpAssign) return false;
    // The evaluation nests two levels: itself and the factor.
    if (depth_ + 2 > kMaxNestingDepth) return false;
    const auto at = static_cast<size_t>(start);
    const auto table = static_cast<uint8_t>(code[at]);
    const auto column = static_cast<uint16_t>(static_cast<uint8_t>(code[at + 1]) |
                                              static_cast<uint8_t>(code[at + 2]) << 8);
    TZadRelation* relation = GetRelation(table);
    if (relation == nullptr || !relation->IsOpen() || column < 1 ||
        column > relation->GetColumnCount()) {
        return false;
    }
    IZadDbContext* context = GetContext();
    IZadAccessor* accessor = AccessorInContext(context, table);
    if (accessor == nullptr) return false;
    level = static_cast<uint16_t>(std::max<int16_t>(0, LevelInContext(context, table)));
    const int16_t columnType = relation->GetColumnType(column);
    int16_t r = 0;
    {
        TZadFlagScope mode(Mode, condMode_);
        r = accessor->FetchFieldValue(condMode_, column, value);
    }
    condPos_ = after;
    if (r < 0) {
        // As the evaluation fails: the factor's starting value, the error
        // without text, reported with the operand's place.
        if (TEasyObject* object = GetObject(condContextObject_)) {
            value.SetObject(static_cast<uint16_t>(object->ClassId), condContextObject_);
        } else {
            value.SetNull();
        }
        const auto error = static_cast<int16_t>(-r);
        LastErrorText.clear();
        if (error != kSilentStop && services_ != nullptr && services_->Coder() != nullptr) {
            services_->Coder()->ReportRuntimeError(error, LastErrorText, false, after, start, code,
                                                   GetObjectClassId(condContextObject_));
        }
        if (condError_ <= 0) condError_ = error;
        return true;
    }
    if (value.IsNull() && StrictMode == 0) {
        value.SetDefault(static_cast<uint16_t>(ColumnTypeToEasyType(columnType)));
    }
    return true;
}

bool TZadCoreSolver::ConditionOperand(TZadVariant& value, uint16_t& level) {
    level = 0;
    const uint8_t first = ConditionByte();
    if (first != kOpColumn && ConstantOperand(value)) return true;
    if (first == kOpColumn && ColumnOperand(value, level)) {
        if (condError_ > 0) return false;
        if (value.IsEmpty() || value.Kind == kVariantUndetermined) {
            SetConditionError(kErrNoValue);
            return false;
        }
        return true;
    }
    const std::string_view code(*condCode_);
    int32_t position = condPos_;
    const int16_t error = Evaluate(condContextObject_, code, level, value, condMode_, position);
    condPos_ = position;
    // The first positive error wins; a positive one replaces a negative one.
    if (error > 0) {
        if (condError_ <= 0) condError_ = error;
        return false;
    }
    if (error < 0 && condError_ == 0) condError_ = error;
    if (value.IsEmpty() || value.Kind == kVariantUndetermined) {
        SetConditionError(kErrNoValue);
        return false;
    }
    return true;
}

void TZadCoreSolver::EvaluateComparison(int32_t depth, TConditionValue& out) {
    out.Value = kUnknown;
    const int16_t outerError = condError_;
    condError_ = 0;
    struct TCombine {
        TZadCoreSolver& Solver;
        int16_t Outer;
        ~TCombine() {
            // An earlier negative error stays unless this comparison failed.
            if (Solver.condError_ <= 0) Solver.condError_ = Outer > 0 ? Outer : int16_t{0};
        }
    } combine{*this, outerError};

    // The analysis's candidate: a plain column of the primary table right
    // before an operator.
    const bool analysis = condMode_ == kModeCheck && depth == 0 && IndexAnalysis != 0;
    int16_t candidate = 0;
    if (analysis && ConditionByte() == kOpColumn &&
        static_cast<size_t>(condPos_) + kColumnRefSize <= condCode_->size()) {
        IZadDbContext* context = GetContext();
        const auto at = static_cast<size_t>(condPos_);
        const auto table = static_cast<uint8_t>((*condCode_)[at]);
        const auto column = static_cast<uint16_t>(static_cast<uint8_t>((*condCode_)[at + 1]) |
                                                  static_cast<uint8_t>((*condCode_)[at + 2]) << 8);
        const auto next = static_cast<uint8_t>((*condCode_)[at + 3]);
        if (context != nullptr && table != 0 && table == context->GetPrimaryTable() &&
            next >= kFirstOperator && next <= kOpSimilar) {
            candidate = static_cast<int16_t>(column);
        }
    }

    TZadVariant left;
    TZadVariant right;
    TZadVariant third;
    uint16_t level = 0;
    uint16_t rightLevel = 0;
    if (!ConditionOperand(left, level)) {
        out.First = level;
        out.Second = condBase_;
        return;
    }
    uint8_t op = ConditionByte();
    if (op < kFirstOperator || op > kLastOperator) op = kNoOperator;
    uint8_t inForm = 0;
    const bool swapCarets = services_ != nullptr && services_->CaretSwap != 0;
    if (op != kNoOperator) {
        ++condPos_;
        if (op == kOpIn) inForm = ConditionByte();
        uint16_t l = 0;
        if (!ConditionOperand(right, l)) return;
        rightLevel = l;
        if (op == kOpFrom) {
            if (ConditionByte() != kOpLessEqual) {
                SetConditionError(kErrLogicalOperand);
                return;
            }
            ++condPos_;
            if (!ConditionOperand(third, l)) return;
            rightLevel = std::max(rightLevel, l);
        }
    }
    level = std::max(level, rightLevel);
    if (swapCarets) {
        if (left.Kind == kVariantString) left.Str = SwapCaretPartsW(left.Str);
        if (right.Kind == kVariantString && op != kOpIn) right.Str = SwapCaretPartsW(right.Str);
        if (third.Kind == kVariantString) third.Str = SwapCaretPartsW(third.Str);
    }

    const uint8_t flags = services_ != nullptr ? services_->CompareFlags : uint8_t{0};
    bool holds = false;
    // A negative compare result is an error: -44 with its text.
    const auto compare = [&](const TZadVariant& a, const TZadVariant& b, int16_t& c) {
        c = CompareVariants(a, b, flags);
        if (c >= 0) return true;
        SetConditionError(static_cast<int16_t>(-c), WideString(LastErrorText));
        return false;
    };
    int16_t c = 0;
    switch (op) {
        case kNoOperator:
            if (left.IsNull()) break;
            if (!compare(left, ZeroOf(left), c)) return;
            holds = c != 2;
            break;
        case kOpFrom: {
            int16_t upper = 0;
            if (!compare(left, right, c) || !compare(left, third, upper)) return;
            holds = (c == 2 || c == 3) && (upper == 1 || upper == 2);
            break;
        }
        case kOpIn:
            if (inForm == kInAll) {
                if (left.Kind != kVariantString) {
                    SetConditionError(kErrTypeMismatch,
                                      TypeName(left.Kind) + u"->" + TypeName(kVariantString));
                    return;
                }
                IZadDbContext* context = GetContext();
                holds = context != nullptr &&
                        MatchAnyStringColumn(static_cast<int16_t>(context->GetPrimaryTable()),
                                             left.Str);
            } else if (inForm == kInList) {
                const AnsiString list = rtl::WideToAnsi(right.Str);
                int32_t position = 1;
                while (static_cast<size_t>(position) <= list.size()) {
                    TZadVariant element;
                    uint16_t usage = 0;
                    const int16_t error =
                        Evaluate(condContextObject_, list, usage, element, condMode_, position);
                    if (error > 0) {
                        SetConditionError(error, WideString(LastErrorText));
                        return;
                    }
                    ++position;  // the separator after each element
                    if (element.IsEmpty() || element.Kind == kVariantUndetermined) {
                        SetConditionError(kErrNoValue);
                        return;
                    }
                    if (!compare(left, element, c)) return;
                    if (c == 2) {
                        holds = true;
                        if (condMode_ != kModeCheck) break;
                    }
                }
            } else {
                SetConditionError(kErrExpected, u"[");
                return;
            }
            break;
        case kOpHas:
        case kOpLike:
        case kOpSimilar:
            if (left.Kind == kVariantString && right.Kind == kVariantString) {
                if (op == kOpHas) {
                    holds = !right.Str.empty() && left.Str.find(right.Str) != WideString::npos;
                } else if (op == kOpLike) {
                    holds = MatchesWildcardW(left.Str, right.Str, false, kNoEscapeChar, u'*', u'?');
                } else {
                    const AnsiString a = SoundexCode(rtl::WideToAnsi(left.Str));
                    const AnsiString b = SoundexCode(rtl::WideToAnsi(right.Str));
                    holds = a.size() == kSoundexLength && a == b;
                }
                break;
            }
            [[fallthrough]];
        default: {
            if (!compare(left, right, c)) return;
            if (c == 0) break;
            switch (op) {
                case kOpLess:
                    holds = c == 1;
                    break;
                case kOpLessEqual:
                    holds = c != 3;
                    break;
                case kOpEqual:
                    holds = c == 2;
                    break;
                case kOpNotEqual:
                    holds = c != 2;
                    break;
                case kOpGreaterEqual:
                    holds = c != 1;
                    break;
                case kOpGreater:
                    holds = c == 3;
                    break;
                default: {
                    const char text[] = {static_cast<char>(op), '\0'};
                    SetConditionError(kErrNotAllowed, rtl::AnsiToWide(std::string_view(text, 1)));
                    return;
                }
            }
            break;
        }
    }

    if (condError_ < 0) {
        // An operand this mode does not read: unknown, no failure.
        condError_ = 0;
        out.Value = kUnknown;
        out.First = level;
        out.Second = condBase_;
        return;
    }
    if (holds) {
        out.Value = kTrue;
        out.First = condBase_;
        out.Second = level;
    } else {
        out.Value = kFalse;
        out.First = level;
        out.Second = condBase_;
    }
    if (candidate != 0 && rightLevel == 0) AnalyseKeyRange(candidate, left, right, third, op);
}

bool TZadCoreSolver::MatchAnyStringColumn(int16_t table, std::u16string_view pattern) {
    TZadRelation* relation = GetRelation(table);
    IZadAccessor* accessor = GetAccessor(table);
    if (relation == nullptr || accessor == nullptr || !relation->IsOpen()) return false;
    const int32_t count = relation->GetColumnCount();
    for (int32_t column = 1; column <= count; ++column) {
        if (!IsStringColumn(relation->GetColumnType(column))) continue;
        WideString text;
        accessor->GetFieldAsWideString(column, text);
        if (MatchesWildcardW(text, pattern, false, kNoEscapeChar, u'*', u'?')) return true;
    }
    return false;
}

// ---- Key ranges ------------------------------------------------------------------------

uint8_t TZadCoreSolver::KeyRangeForComparison(const TZadVariant&, const TZadVariant& right,
                                              const TZadVariant& third, uint8_t op,
                                              int16_t columnType, TZadKeyRange& range) {
    range = TZadKeyRange();
    const auto type = static_cast<uint16_t>(ColumnTypeToEasyType(columnType));
    const bool stringColumn = type == kVariantString;
    const uint8_t flags = services_ != nullptr ? services_->CompareFlags : uint8_t{0};
    const bool keepCase = (flags & 1) != 0;
    const bool starPrefix = (flags & 2) != 0;
    const bool caretSwap = services_ != nullptr && services_->CaretSwap != 0;
    const auto converted = [&](const TZadVariant& value, TZadVariant& out) {
        if (value.Kind == type || value.IsNull()) {
            out = value;
            return true;
        }
        try {
            return ConvertValue(out, value, true, type) == 0;
        } catch (const rtl::Exception&) {
            return false;
        }
    };
    // The text filled with the highest key characters: the upper end of a
    // prefix.
    const auto filled = [](std::u16string_view prefix) {
        WideString text(prefix);
        if (text.size() < static_cast<size_t>(kKeyValueMaxChars)) {
            text +=
                TZadServices::MaxKeyStringW(kKeyValueMaxChars - static_cast<int32_t>(text.size()));
        }
        TZadVariant value;
        value.SetString(text);
        return value;
    };
    const auto prefixRange = [&](std::u16string_view prefix) {
        range.Lower.SetString(prefix);
        range.Upper = filled(prefix);
        range.HasLower = range.HasUpper = true;
        range.Kind = 3;
    };
    TZadVariant value;
    if (!converted(right, value)) return 0;
    switch (op) {
        case kOpFrom:
            if (!converted(third, range.Upper)) return 0;
            range.Lower = value;
            range.HasLower = range.HasUpper = true;
            range.Kind = 2;
            break;
        case kOpLess:
        case kOpLessEqual:
            if (stringColumn) {
                if (!keepCase) range.Kind = 1;
                break;
            }
            range.Upper = value;
            range.HasUpper = true;
            range.Kind = 1;
            break;
        case kOpEqual:
            if (stringColumn && starPrefix && !value.Str.empty() && value.Str.back() == u'*') {
                prefixRange(std::u16string_view(value.Str).substr(0, value.Str.size() - 1));
                break;
            }
            range.Lower = value;
            range.Upper = value;
            range.HasLower = range.HasUpper = true;
            range.Kind = 4;
            break;
        case kOpGreaterEqual:
        case kOpGreater:
            if (stringColumn) {
                if (keepCase) break;
                if (starPrefix && !value.Str.empty() && value.Str.back() == u'*') {
                    value.Str.pop_back();
                    if (op == kOpGreater) value = filled(value.Str);
                }
            }
            range.Lower = value;
            range.HasLower = true;
            range.Kind = 1;
            break;
        case kOpLike: {
            if (!stringColumn) break;
            const std::u16string_view pattern = value.Str;
            const size_t wild = pattern.find_first_of(caretSwap ? u"*?^" : u"*?");
            if (wild == std::u16string_view::npos) {
                range.Lower = value;
                range.Upper = value;
                range.HasLower = range.HasUpper = true;
                range.Kind = 4;
            } else {
                prefixRange(pattern.substr(0, wild));
            }
            break;
        }
        case kOpSimilar:
            if (stringColumn && !value.Str.empty()) prefixRange(value.Str.substr(0, 1));
            break;
        default:
            break;
    }
    return range.Kind;
}

}  // namespace zad
