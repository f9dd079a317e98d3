// Function calls and the classic language's built-ins in SQL.

#include "engine/sql/sql_function.h"

#include <array>

#include "engine/language/coder.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/res_words.h"
#include "engine/language/services.h"
#include "engine/language/solver.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_built_ins.h"
#include "engine/sql/sql_context.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/number_text.h"

namespace zad {

namespace {

// Built-ins take at most seven arguments; further ones are never read.
constexpr size_t kMaxBuiltInArguments = 8;

// Tells the built-in whose first argument names a table. Bind turns that name into a relation
// number and GetSqlText turns it back.
bool IsCurrentRecordId(uint8_t group, uint8_t number) {
    return group == kCurrentRecordIdGroup && number == kCurrentRecordIdNumber;
}

}  // namespace

// ---- TZadFunction ----------------------------------------------------------------

TZadFunction::~TZadFunction() = default;

// Arguments are cloned deeply, since each holds the value of its own evaluation, while solver and
// session stay shared pointers.
TZadFunction::TZadFunction(const TZadFunction& other)
    : TzfObject(other),
      Solver(other.Solver),
      Session(other.Session),
      DecimalChar(other.DecimalChar),
      ResultType(other.ResultType) {
    Arguments.reserve(other.Arguments.size());
    for (const auto& argument : other.Arguments) Arguments.push_back(argument->Clone());
}

// The function itself must allow it and so must each argument; without arguments the function's
// own answer decides.
bool TZadFunction::IsBindable() const {
    if (!IsBindableFunction()) return false;
    for (const auto& argument : Arguments) {
        if (!argument->IsBindable()) return false;
    }
    return true;
}

// Compares only the arguments, by position. Which function is called is left to the derived class,
// as TZadCoreFunction does with group and number.
bool TZadFunction::Equals(const TZadFunction& other) const {
    if (other.Arguments.size() != Arguments.size()) return false;
    for (size_t i = 0; i < Arguments.size(); ++i) {
        if (!Arguments[i]->Equals(*other.Arguments[i])) return false;
    }
    return true;
}

void TZadFunction::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                        TZadSqlCommand* command) {
    IZadLocalSession& session = SqlSessionOf(context);
    Solver = &SqlSolverOf(session);
    Session = &session;
    DecimalChar = session.GetDecimalChar();
    for (const auto& argument : Arguments) argument->Bind(context, mode, callback, command);
}

void TZadFunction::ReplaceName(std::u16string_view oldName, std::u16string_view newName) {
    for (const auto& argument : Arguments) argument->ReplaceName(oldName, newName);
}

void TZadFunction::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, NodeKind());
    for (const auto& argument : Arguments) argument->AcceptVisitor(visitor);
}

void TZadFunction::AddArgument(std::unique_ptr<TZadExpression> argument) {
    Arguments.push_back(std::move(argument));
}

// Each result stays in its argument's own Value, where the caller picks it up. The first NULL
// makes the whole call NULL and ends the loop: in f(a, NULL, b), b is not evaluated, does not
// lower the status and keeps its old Value. After false the caller must therefore not read the
// arguments.
bool TZadFunction::EvaluateArguments(TZadVariant& value, int16_t& status) {
    for (const auto& argument : Arguments) {
        argument->Evaluate(argument->Value, status);
        if (argument->Value.IsNull()) {
            value.SetNull();
            return false;
        }
    }
    return true;
}

void TZadFunction::MarkOuterReferences() {
    for (const auto& argument : Arguments) argument->MarkOuterReferences();
}

void TZadFunction::GetTableList(TZadTableNames& names) const {
    for (const auto& argument : Arguments) argument->GetTableList(names);
}

WideString TZadFunction::JoinArguments(std::u16string_view separator, bool sql) const {
    WideString text;
    for (size_t i = 0; i < Arguments.size(); ++i) {
        if (i > 0) text += separator;
        text += sql ? Arguments[i]->GetSqlText() : Arguments[i]->GetCoreText();
    }
    return text;
}

// ---- TZadCoreFunction --------------------------------------------------------------

WideString TZadCoreFunction::Name() const {
    return rtl::AnsiToWide(GetFunctionName(Group, Number));
}

// Hands the built-in pointers to the arguments' values rather than copies, so the arguments must
// stay unchanged during the call. A NULL argument ends the evaluation before the built-in is
// reached.
void TZadCoreFunction::Evaluate(TZadVariant& value, int16_t& status) {
    if (!EvaluateArguments(value, status)) return;
    std::array<const TZadVariant*, kMaxBuiltInArguments> values{};
    // The array bounds the count, so a ninth argument is evaluated above but not passed on.
    const size_t count = std::min(Arguments.size(), values.size());
    for (size_t i = 0; i < count; ++i) values[i] = &Arguments[i]->Value;
    TZadBuiltInCall call;
    call.Solver = CoreSolverOf(Solver);
    call.DecimalChar = DecimalChar;
    call.Session = Session;
    // Set by Bind only when the first argument is a bare enum column; the built-in then learns
    // which table and column the enum value belongs to.
    if (enumAccessor_ != nullptr) {
        call.EnumTable = static_cast<int16_t>(enumAccessor_->GetRelationNumber());
        call.EnumColumn = enumColumn_;
    }
    if (!IsSqlCallableBuiltIn(Group, Number)) RaiseEngineError(kMsgUnknownName, Name());
    WideString errorText;
    const int16_t code =
        CallBuiltIn(Group, Number, std::span(values.data(), count), call, value, errorText);
    // The built-in's code is raised without its detail text.
    if (code > 0) RaiseEngineError(code);
}

WideString TZadCoreFunction::GetCoreText() const {
    WideString text = Name();
    if (!Arguments.empty()) text += InBrackets(JoinArguments(u", ", false));
    return text;
}

// Writes the call as SQL text, with no brackets when there are no arguments. After binding, the
// arguments include the defaults that Bind filled in, so the text can show more of them than were
// written.
WideString TZadCoreFunction::GetSqlText() const {
    WideString text = Group == kAscGroup && Number == kAscNumber ? WideString(u"ASCII") : Name();
    if (Arguments.empty()) return text;
    text += u"(";
    for (size_t i = 0; i < Arguments.size(); ++i) {
        if (i > 0) text += u", ";
        const TZadSimpleFactor* table = i == 0 && IsCurrentRecordId(Group, Number)
                                            ? Arguments[0]->SingleSimpleFactor()
                                            : nullptr;
        if (table != nullptr && table->Kind == TZadSimpleFactor::kConstant) {
            // The table by its name: the name as written, or the one of the
            // relation whose number binding put in its place.
            WideString name = table->Text;
            // The huge integer type marks a constant that Bind has replaced by a relation number.
            // With the text "7" the name of relation 7 is written; if no relation is found, the
            // number itself stays.
            if (table->ResultType == kColumnHugeInt && Session != nullptr) {
                TZadRelation* relation = nullptr;
                int64_t n = 0;
                // The range is checked before the cast to uint16_t, which would otherwise turn
                // 65537 into 1.
                if (TryWideToInt64(table->Text, n) == 0 && n >= 1 && n <= 254) {
                    relation = Session->GetRelation(static_cast<uint16_t>(n));
                }
                if (relation != nullptr) name = rtl::AnsiToWide(relation->GetTableName());
            }
            text += name;
        } else {
            text += Arguments[i]->GetSqlText();
        }
    }
    return text + u")";
}

std::unique_ptr<TZadFunction> TZadCoreFunction::Clone() const {
    return std::unique_ptr<TZadFunction>(new TZadCoreFunction(*this));
}

// A function of another class fails the cast and is unequal, so the base comparison runs only for
// the same built-in.
bool TZadCoreFunction::Equals(const TZadFunction& other) const {
    const auto* core = dynamic_cast<const TZadCoreFunction*>(&other);
    return core != nullptr && core->Group == Group && core->Number == Number &&
           TZadFunction::Equals(other);
}

// Fills in missing arguments, binds them all, then fits each one to the type in the built-in's
// signature. It may run again on the same node, so each step must accept what an earlier run left
// behind.
void TZadCoreFunction::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                            TZadSqlCommand* command) {
    TMemberAttributes attributes;
    TZadCoder::GetBuiltInAttributes(Group, Number, attributes);
    const int32_t entry = FindFunctionByCode(Group, Number);
    const auto& signature = attributes.Signature;
    // Entry 0 of the signature is the result and parameter n stands at entry n, hence the size
    // less one. The smaller count wins, which keeps the index in the loop below within the
    // signature.
    const size_t parameterCount =
        std::min<size_t>(static_cast<size_t>(std::max(FunctionParamCount(entry), 0)),
                         signature.empty() ? 0 : signature.size() - 1);
    // Arguments left out take the zero value of their parameter.
    while (Arguments.size() < parameterCount) {
        // With one argument present, the next one is parameter 2, at entry 2.
        const int16_t kind = signature[Arguments.size() + 1].TypeId;
        TZadVariant zero;
        zero.SetDefault(static_cast<uint16_t>(kind));
        const int type = EasyTypeToColumnType(kind);
        // The default becomes an ordinary constant in text form, so that it is bound and converted
        // like a written one. A kind without a column type is given as a wide string.
        AddArgument(TZadExpression::OfFactor(TZadSimpleFactor::MakeConstant(
            rtl::AnsiToWide(zero.ToText()),
            static_cast<uint8_t>(type < 0 ? int{kColumnWideString} : type))));
    }

    // Must follow the filling, so that the added constants are bound too, and precede the loop
    // below, which reads the arguments' result types and uses Session and Solver.
    TZadFunction::Bind(context, mode, callback, command);
    const int resultType = signature.empty() ? -1 : EasyTypeToColumnType(signature[0].TypeId);
    ResultType = resultType < 0 ? kSqlTypeUnset : static_cast<uint8_t>(resultType);
    // Cleared first, so that no enum column of an earlier binding reaches Evaluate.
    enumAccessor_ = nullptr;
    enumColumn_ = 0;

    for (size_t j = 0; j < Arguments.size(); ++j) {
        TZadExpression& argument = *Arguments[j];
        TZadSimpleFactor* single = argument.SingleSimpleFactor();
        if (j == 0 && IsCurrentRecordId(Group, Number)) {
            // Bound before: the constant holds the relation number already.
            if (single != nullptr && single->Kind == TZadSimpleFactor::kConstant &&
                single->ResultType == kColumnHugeInt) {
                continue;
            }
            // The table must be written as a string constant; a column, a parameter or a longer
            // expression is a type mismatch.
            if (single == nullptr || single->Kind != TZadSimpleFactor::kConstant ||
                single->ResultType != kColumnWideString) {
                RaiseEngineError(
                    kMsgTypeMismatch,
                    EasyTypeName(static_cast<int16_t>(SqlValueKind(argument.ResultType))) +
                        u"-> Table Name");
            }
            const int16_t relation = FindSessionRelation(*Session, single->Text);
            if (relation < 1) RaiseEngineError(kMsgUnknownName, single->Text);
            // The number replaces the name in the constant itself, and its new type is what the
            // test above and GetSqlText recognise. Binding again gives the argument its value from
            // the new text.
            single->SetConstant(rtl::AnsiToWide(std::to_string(relation)), kColumnHugeInt);
            argument.Bind(context, mode, callback, command);
            continue;
        }
        // An enum column passed to this built-in skips the conversion below. Its accessor and
        // column number are kept instead, for Evaluate to pass along.
        if (j == 0 && Group == kStrGroup && Number == kStrNumber && argument.IsBareColumn() &&
            argument.ResultType == kColumnEnum) {
            enumAccessor_ = single->Accessor;
            enumColumn_ = single->ColumnNo;
            continue;
        }
        // Arguments beyond the signature are bound but neither checked nor converted.
        if (j + 1 >= signature.size()) continue;
        const uint16_t parameterKind = static_cast<uint16_t>(signature[j + 1].TypeId);
        const uint16_t argumentKind = SqlValueKind(argument.ResultType);
        if (argumentKind == parameterKind) continue;
        // Where the solver allows the conversion, it is only noted here and takes place at each
        // evaluation. Strict mode can narrow what is allowed.
        if (Solver->CanConvert(parameterKind, argumentKind, Solver->StrictMode != 0)) {
            argument.ForceType(parameterKind);
        } else if (!argument.IsConstantValue()) {
            RaiseEngineError(kMsgTypeMismatch,
                             EasyTypeName(static_cast<int16_t>(argumentKind)) + u"->" +
                                 EasyTypeName(static_cast<int16_t>(parameterKind)));
        } else {
            // A constant gets a second chance: it takes the parameter's column type and is bound
            // again, so its text is read as that type. A text that does not fit raises its error
            // here, not at evaluation.
            const int type = EasyTypeToColumnType(static_cast<int16_t>(parameterKind));
            if (type >= 0) single->ResultType = static_cast<uint8_t>(type);
            argument.Bind(context, mode, callback, command);
        }
    }
}

}  // namespace zad
