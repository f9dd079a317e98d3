// Parameters, arithmetic chains and simple operands.

#include "engine/sql/sql_expression.h"

#include "engine/language/column_type_names.h"
#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/solver.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_context.h"
#include "engine/sql/sql_function.h"
#include "engine/sql/sql_text_value.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/string_utils.h"
#include "platform/rtl/exceptions.h"

namespace zad {

namespace {

constexpr int16_t kMsgOperatorMismatch = 42;
constexpr int16_t kMsgNoValue = 161;

// Narrower than the set of types GetSqlText quotes: Char and Memo are left out. The test decides
// both which sums join texts in SumType and which empty constants stay empty texts in GetCoreText,
// so a change here moves both.
bool IsTextType(uint8_t type) {
    return type == kColumnString || type == kColumnWideString;
}

bool IsIntegerColumn(uint8_t type) {
    return type == kColumnSmallInt || type == kColumnByte || type == kColumnLongInt ||
           type == kColumnHugeInt;
}

// 'text' with every apostrophe doubled.
WideString Quoted(std::u16string_view text) {
    // The surrounding apostrophes are added too: it's becomes 'it''s', and an empty text becomes
    // ''.
    WideString quoted = u"'";
    for (const char16_t ch : text) {
        quoted.push_back(ch);
        if (ch == u'\'') quoted.push_back(u'\'');
    }
    quoted.push_back(u'\'');
    return quoted;
}

bool IsTruthWord(std::u16string_view text) {
    return CollateCompareW(text, u"TRUE") == 0 || CollateCompareW(text, u"FALSE") == 0;
}

[[noreturn]] void RaiseMismatch(uint8_t left, uint8_t right) {
    RaiseEngineError(kMsgTypeMismatch, SqlTypeName(left) + u"->" + SqlTypeName(right));
}

// The type of l op r in a sum chain.
uint8_t SumType(uint8_t l, uint8_t r, bool minus) {
    // The left type picks the branch and the right one is checked against it, so the rules are not
    // symmetric: a date plus an integer is a date, while an integer plus a date is a mismatch. A
    // NULL operand fits no branch and raises too.
    const uint16_t rKind = SqlValueKind(r);
    const bool rInteger = rKind == kVariantInteger;
    const bool rReal = rKind == kVariantReal;
    if (IsTextType(l)) {
        // Texts can be joined but not subtracted. This is tested before the right type, so a minus
        // after a text gives the operator error whatever follows it.
        if (minus) RaiseEngineError(kMsgOperatorMismatch, u"- & " + SqlTypeName(l));
        if (IsTextType(r)) {
            return l == kColumnString && r == kColumnString ? kColumnString : kColumnWideString;
        }
        RaiseMismatch(r, l);
    }
    if (IsIntegerColumn(l)) {
        if (rInteger) return kColumnHugeInt;
        if (rReal) return kColumnFloat;
        RaiseMismatch(l, r);
    }
    switch (l) {
        case kColumnFloat:
            if (rInteger || rReal) return kColumnFloat;
            break;
        case kColumnDate:
            if (rInteger) return kColumnDate;
            // A real may carry a part of a day, which Date cannot hold: date + 1 stays Date, date
            // + 0.5 becomes TimeStamp.
            if (rReal) return kColumnTimeStamp;
            // Two dates can be subtracted, giving a number, but not added: without minus this
            // falls through to the mismatch at the end.
            if (minus && r == kColumnDate) return kColumnLongInt;
            if (minus && r == kColumnTimeStamp) return kColumnTimeStamp;
            break;
        case kColumnTime:
            if (rInteger || rReal) return kColumnTime;
            if (minus && r == kColumnTime) return kColumnFloat;
            break;
        case kColumnTimeStamp:
            if (rInteger || rReal) return kColumnTimeStamp;
            if (minus && (r == kColumnDate || r == kColumnTimeStamp)) return kColumnFloat;
            break;
        default:
            break;
    }
    RaiseMismatch(l, r);
}

// The type of l op r in a product chain.
uint8_t ProductType(uint8_t l, uint8_t r, uint8_t op) {
    // Unlike SumType this raises nothing: each pair of types gets a result, and operands that do
    // not fit can show up only when the Solver returns a negative result in TZadTerm::Evaluate.
    // Division is Float even for two integers, so 6 / 3 is Float where 6 DIV 3 is HugeInt.
    switch (op) {
        case kTermMultiply:
            return SqlValueKind(l) == kVariantInteger && SqlValueKind(r) == kVariantInteger
                       ? kColumnHugeInt
                       : kColumnFloat;
        case kTermDivide:
            return kColumnFloat;
        default:
            return kColumnHugeInt;
    }
}

// The spaces around DIV and MOD keep the words apart from their operands: a DIV b would otherwise
// read aDIVb. The symbols need none.
std::u16string_view TermSqlOperator(uint8_t op) {
    switch (op) {
        case kTermMultiply:
            return u"*";
        case kTermDivide:
            return u"/";
        case kTermDiv:
            return u" DIV ";
        default:
            return u" MOD ";
    }
}

std::u16string_view TermCoreOperator(uint8_t op) {
    switch (op) {
        case kTermMultiply:
            return u" * ";
        case kTermDivide:
            return u" / ";
        case kTermDiv:
            return u" div ";
        default:
            return u" mod ";
    }
}

}  // namespace

WideString InBrackets(std::u16string_view inner) {
    WideString text;
    text.reserve(inner.size() + 2);
    text.push_back(u'(');
    text.append(inner);
    text.push_back(u')');
    return text;
}

WideString SqlTypeName(uint8_t type) {
    if (type == kSqlTypeNull) return u"NULL";
    if (type > kLastColumnType) return {};
    return rtl::AnsiToWide(ColumnTypeName(type));
}

// Reduces column types to the value kinds that SumType, ProductType and TZadExpression::Evaluate
// compare. NULL and codes past the last column type are sorted out first, so they do not count as
// integer or real.
uint16_t SqlValueKind(uint8_t type) {
    if (type == kSqlTypeNull) return kVariantNull;
    if (type > kLastColumnType) return kVariantEmpty;
    return static_cast<uint16_t>(ColumnTypeToEasyType(type));
}

bool TZadTableNameLess::operator()(const WideString& a, const WideString& b) const {
    return CollateCompareW(a, b) < 0;
}

WideString JoinTableNames(const TZadTableNames& names) {
    WideString text;
    for (const WideString& name : names) {
        if (!text.empty()) text.push_back(u',');
        text += name;
    }
    return text;
}

// ---- TZadSqlVariable ---------------------------------------------------------

TZadSqlVariable::TZadSqlVariable(std::u16string_view name,
                                 std::unique_ptr<TZadColumnDef> definition)
    : Name(name), Definition(std::move(definition)) {}

uint8_t TZadSqlVariable::GetType() const {
    return Definition == nullptr ? kSqlTypeUnset : static_cast<uint8_t>(Definition->Type);
}

void TZadSqlVariable::SetDefinition(std::unique_ptr<TZadColumnDef> definition) {
    Definition = std::move(definition);
}

// The list owns the variable and hands out a plain pointer. Each variable sits in its own
// allocation, so the pointer stays good while the list grows. Duplicates are not checked: call
// FindByName first, as the parameter case of TZadSimpleFactor::Bind does.
TZadSqlVariable* TZadSqlVariableList::Add(std::unique_ptr<TZadSqlVariable> variable) {
    items_.push_back(std::move(variable));
    return items_.back().get();
}

TZadSqlVariable* TZadSqlVariableList::FindByName(std::u16string_view name) const {
    for (const auto& variable : items_) {
        if (CollateCompareW(variable->Name, name) == 0) return variable.get();
    }
    return nullptr;
}

// ---- TZadFactor --------------------------------------------------------------

AnsiString TZadFactor::GetConstantTextAnsi() const {
    return rtl::WideToAnsi(GetConstantText());
}

// An explicit plus is kept, so the text repeats what was set; TZadSimpleFactor::Equals likewise
// tells +x from x.
WideString TZadFactor::SignText() const {
    if (Sign == kSignMinus) return u"-";
    if (Sign == kSignPlus) return u"+";
    return {};
}

// ---- TZadSimpleFactor --------------------------------------------------------

TZadSimpleFactor::TZadSimpleFactor() = default;

// Copies the nested Expression and Function, but shares the pointers to Variables, Variable and
// Accessor. A value given to a variable therefore reaches the original and its clones, and all of
// them depend on that variable staying alive.
TZadSimpleFactor::TZadSimpleFactor(const TZadSimpleFactor& other)
    : TZadFactor(other),
      Kind(other.Kind),
      Variables(other.Variables),
      Text(other.Text),
      ParameterName(other.ParameterName),
      Expression(other.Expression ? other.Expression->Clone() : nullptr),
      Function(other.Function ? other.Function->Clone() : nullptr),
      Variable(other.Variable),
      Accessor(other.Accessor),
      ColumnNo(other.ColumnNo),
      Level(other.Level),
      ReadFromKey(other.ReadFromKey),
      FixedVariable(other.FixedVariable) {}

TZadSimpleFactor::~TZadSimpleFactor() = default;

std::unique_ptr<TZadSimpleFactor> TZadSimpleFactor::MakeColumn(std::u16string_view name) {
    auto factor = std::make_unique<TZadSimpleFactor>();
    factor->SetColumn(name);
    return factor;
}

std::unique_ptr<TZadSimpleFactor> TZadSimpleFactor::MakeConstant(std::u16string_view text,
                                                                 uint8_t type) {
    auto factor = std::make_unique<TZadSimpleFactor>();
    factor->SetConstant(text, type);
    return factor;
}

// Refers to a variable chosen by the caller rather than by name. FixedVariable makes Bind keep it
// without asking the callback, and makes Equals compare the variable itself. The variable is not
// owned, so it has to outlive the factor and its copies.
std::unique_ptr<TZadSimpleFactor> TZadSimpleFactor::MakeOuterValue(TZadSqlVariable& variable) {
    auto factor = std::make_unique<TZadSimpleFactor>();
    factor->Kind = kOuterReference;
    factor->Variable = &variable;
    factor->FixedVariable = true;
    factor->ResultType = variable.GetType();
    return factor;
}

// The Set methods change Kind and the fields of that kind only. GetTableList, ReplaceName,
// Accumulate and other walks look at the Expression and Function pointers as well, so a factor
// that already holds one of them should not be turned into another kind through these.
void TZadSimpleFactor::SetColumn(std::u16string_view name) {
    Kind = kColumn;
    Text = WideString(name);
}

void TZadSimpleFactor::SetExpression(std::unique_ptr<TZadExpression> expression) {
    Kind = kBracket;
    Expression = std::move(expression);
}

void TZadSimpleFactor::SetConstant(std::u16string_view text, uint8_t type) {
    Kind = kConstant;
    Text = WideString(text);
    ResultType = type;
}

void TZadSimpleFactor::SetParameter(std::u16string_view name) {
    Kind = kParameter;
    ParameterName = WideString(name);
}

void TZadSimpleFactor::SetFunction(std::unique_ptr<TZadFunction> function) {
    Kind = kFunction;
    Function = std::move(function);
}

void TZadSimpleFactor::AssignColumnValue(const TZadVariant& value) {
    if (Accessor == nullptr || Accessor->SetFieldValue(ColumnNo, value) < 0) {
        RaiseEngineError(kErrorAlreadyReported);
    }
}

// Column numbers start at 1 and run to GetColumnCount() inclusive. Null means there is no target
// column, in which case Bind keeps a constant's own type and a parameter's existing definition.
const TZadColumnDef* TZadSimpleFactor::AccessorColumn() const {
    if (Accessor == nullptr) return nullptr;
    TZadRelation* relation = Accessor->GetRelation();
    if (relation == nullptr || ColumnNo < 1 || ColumnNo > relation->GetColumnCount()) {
        return nullptr;
    }
    return relation->GetColumnDef(ColumnNo);
}

bool TZadSimpleFactor::IsAggregate() const {
    return Function != nullptr && Function->IsAggregate();
}

// True when no column has to be read to get the value: constants, parameters and outer references
// qualify, and a function or bracket passes the question on. A single column factor makes
// TZadExpression::IsBindable false for the whole chain.
bool TZadSimpleFactor::IsBindable() const {
    switch (Kind) {
        case kConstant:
        case kParameter:
        case kOuterReference:
            return true;
        case kFunction:
            return Function != nullptr && Function->IsBindable();
        case kBracket:
            return Expression != nullptr && Expression->IsBindable();
        default:
            return false;
    }
}

// The sign is not included: for -5, held as a minus and the text 5, this returns 5. Other kinds
// give an empty text, the same as an empty constant.
WideString TZadSimpleFactor::GetConstantText() const {
    return Kind == kConstant ? Text : WideString();
}

void TZadSimpleFactor::GetTableList(TZadTableNames& names) const {
    if (Kind == kColumn) {
        // The table is what stands before the first dot: t.id adds t, while id and .id add
        // nothing.
        const size_t dot = Text.find(u'.');
        if (dot != WideString::npos && dot > 0) names.insert(Text.substr(0, dot));
    } else if (Function != nullptr) {
        Function->GetTableList(names);
    } else if (Expression != nullptr) {
        Expression->GetTableList(names);
    }
}

// Besides the value, this lowers status to the smallest Level among the columns read; without a
// column, status stays as the caller set it. Accessor, Function and Expression are followed
// unchecked, so a column has to be bound and the other two kinds need their node set.
void TZadSimpleFactor::Evaluate(TZadVariant& value, int16_t& status) {
    switch (Kind) {
        case kFunction:
            Function->Evaluate(value, status);
            break;
        case kBracket:
            Expression->Evaluate(value, status);
            break;
        case kConstant:
            value = Value;
            break;
        case kColumn: {
            const int16_t result = Accessor->FetchFieldValue(ReadFromKey ? 0 : 3, ColumnNo, value);
            if (result < 0) RaiseEngineError(static_cast<int16_t>(-result));
            if (Level < status) status = Level;
            break;
        }
        case kParameter:
        case kOuterReference:
            // Bind gives a variable a type but no value. One that is still empty here is an error,
            // which is not the same as a variable holding NULL.
            if (Variable == nullptr || Variable->Value.IsEmpty()) {
                RaiseEngineError(kMsgNoValue, u":" + (Kind == kParameter || Variable == nullptr
                                                          ? ParameterName
                                                          : Variable->Name));
            }
            value = Variable->Value;
            break;
        default:
            return;
    }
    // Negates the result rather than the stored constant or variable: negating those would flip
    // the sign again at each evaluation.
    if (Sign == kSignMinus) value.Negate();
}

WideString TZadSimpleFactor::GetSqlText() const {
    WideString text = SignText();
    switch (Kind) {
        case kFunction:
            text += Function->GetSqlText();
            break;
        case kBracket:
            text += InBrackets(Expression->GetSqlText());
            break;
        case kConstant:
            // Quoting follows ResultType, not the way the constant was first written, and Bind may
            // change that type: '12' with a LongInt target column is written as 12 after binding.
            switch (ResultType) {
                case kColumnChar:
                case kColumnString:
                case kColumnMemo:
                case kColumnEnum:
                case kColumnBlob:
                case kColumnRelation:
                case kColumnWideString:
                case kColumnWideMemo:
                case kColumnGuid:
                    text += Quoted(Text);
                    break;
                case kColumnBoolean:
                    text += IsTruthWord(Text) ? Text : Quoted(Text);
                    break;
                case kColumnDate:
                    text += u" DATE" + Quoted(Text);
                    break;
                case kColumnTime:
                    text += u" TIME" + Quoted(Text);
                    break;
                case kColumnTimeStamp:
                    text += u" TIMESTAMP" + Quoted(Text);
                    break;
                case kSqlTypeNull:
                    text += u" NULL";
                    break;
                default:
                    text += Text;
                    break;
            }
            break;
        case kColumn:
            text += Text;
            break;
        case kParameter:
            text += u":" + ParameterName;
            break;
        case kOuterReference:
            text += Variable != nullptr ? Variable->Name : Text;
            break;
        default:
            break;
    }
    return text;
}

WideString TZadSimpleFactor::GetCoreText() const {
    WideString text = SignText();
    switch (Kind) {
        case kBracket:
            return text + InBrackets(Expression->GetCoreText());
        case kFunction:
            return text + Function->GetCoreText();
        case kConstant: {
            if (ResultType == kSqlTypeNull) return u"null";
            // An empty text is a value only for String and WideString; for the other types, Char
            // and Memo among them, it stands for null.
            if (Text.empty() && !IsTextType(ResultType)) return text + u"null";
            switch (ResultType) {
                case kColumnChar:
                case kColumnString:
                case kColumnMemo:
                case kColumnBlob:
                case kColumnWideString:
                case kColumnWideMemo:
                case kColumnGuid:
                    return text + QuotedLiteralW(Text);
                default: {
                    TZadVariant value = Value;
                    // As long as Bind has not filled Value, the text is converted into a local
                    // variant, with no target column and no locale forms, and the result is not
                    // kept.
                    if (value.IsEmpty()) TextToValue(Text, ResultType, nullptr, false, value);
                    return text + rtl::AnsiToWide(value.ToText());
                }
            }
        }
        case kColumn:
        case kOuterReference:
            return text + u"${" + Text + u"}";
        default:
            return text;
    }
}

std::unique_ptr<TZadFactor> TZadSimpleFactor::Clone() const {
    return std::make_unique<TZadSimpleFactor>(*this);
}

void TZadSimpleFactor::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::SimpleFactor);
    if (Expression != nullptr) Expression->AcceptVisitor(visitor);
    if (Function != nullptr) Function->AcceptVisitor(visitor);
}

bool TZadSimpleFactor::Equals(const TZadFactor& other) const {
    const auto* simple = dynamic_cast<const TZadSimpleFactor*>(&other);
    if (simple == nullptr || simple->Sign != Sign || simple->Kind != Kind) return false;
    if (CollateCompareW(Text, simple->Text) != 0 || ParameterName != simple->ParameterName) {
        return false;
    }
    if (FixedVariable != simple->FixedVariable || (FixedVariable && Variable != simple->Variable)) {
        return false;
    }
    if (Expression != nullptr &&
        (simple->Expression == nullptr || !Expression->Equals(*simple->Expression))) {
        return false;
    }
    if (Function != nullptr &&
        (simple->Function == nullptr || !Function->Equals(*simple->Function))) {
        return false;
    }
    return true;
}

void TZadSimpleFactor::ReplaceName(std::u16string_view oldName, std::u16string_view newName) {
    // The dot test makes sure a whole table name matches: with oldName t, t.id is renamed but
    // tab.id and a bare t are not. The size test comes first so that the index lies within Text.
    if (Kind == kColumn && Text.size() > oldName.size() && Text[oldName.size()] == u'.' &&
        CollateCompareW(std::u16string_view(Text).substr(0, oldName.size()), oldName) == 0) {
        Text = WideString(newName) + Text.substr(oldName.size());
    }
    if (Expression != nullptr) Expression->ReplaceName(oldName, newName);
    if (Function != nullptr) Function->ReplaceName(oldName, newName);
}

// Points a constant or parameter at a column, whose definition AccessorColumn then finds. The
// order matters: the column expression has to be bound first, because Bind sets its Accessor and
// ColumnNo, and this factor afterwards, because its own Bind reads them. Nothing happens unless
// the expression is a single column factor.
void TZadSimpleFactor::SetTargetColumn(const TZadExpression& expression) {
    if (Kind != kConstant && Kind != kParameter) return;
    const TZadSimpleFactor* column = expression.SingleSimpleFactor();
    if (column == nullptr || column->Kind != kColumn) return;
    Accessor = column->Accessor;
    ColumnNo = column->ColumnNo;
}

// Only Kind changes. Text stays, and the outer reference case of Bind passes it to the callback,
// so a marked column is not looked up in the context.
void TZadSimpleFactor::MarkOuterReferences() {
    if (Kind == kColumn) Kind = kOuterReference;
    if (Expression != nullptr) Expression->MarkOuterReferences();
    if (Function != nullptr) Function->MarkOuterReferences();
}

void TZadSimpleFactor::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                            TZadSqlCommand* command) {
    // A name the context does not know, as an outer reference.
    const auto bindOuter = [&](std::u16string_view name) {
        // The callback has to return true and set a variable; if either is missing, the name is
        // unknown. On success Kind changes too, so a later Bind asks the callback again and does
        // not search the context. Text is cleared, and from then on the name comes from
        // Variable->Name.
        TZadSqlVariable* variable = nullptr;
        if (!callback || !callback(command, *this, name, variable) || variable == nullptr) {
            RaiseEngineError(kMsgUnknownName, WideString(name));
        }
        Variable = variable;
        ResultType = variable->GetType();
        Text.clear();
        Kind = kOuterReference;
    };

    switch (Kind) {
        case kFunction:
            Function->Bind(context, mode, callback, command);
            ResultType = Function->ResultType;
            break;
        case kBracket:
            Expression->Bind(context, mode, callback, command);
            ResultType = Expression->ResultType;
            break;
        case kConstant: {
            if (ResultType == kSqlTypeNull) {
                Value.SetNull();
                break;
            }
            const TZadColumnDef* target = AccessorColumn();
            // The target column's type wins over the type the constant was created with: the text
            // '12' with a LongInt target becomes a LongInt constant, and TextToValue converts it
            // as such.
            if (target != nullptr) ResultType = static_cast<uint8_t>(target->Type);
            TextToValue(Text, ResultType, target, (mode & kBindLocaleForms) != 0, Value);
            break;
        }
        case kColumn: {
            int16_t column = 0;
            uint16_t relation = 0;
            if (!FindContextColumn(context, Text, true, column, relation)) {
                bindOuter(WideString(Text));
                break;
            }
            Accessor = context.GetAccessor(relation);
            ColumnNo = column;
            const int32_t level = context.IndexOfRelation(relation);
            // Level is kept in 16 bits; a larger position is cut to kSqlNoLevel before the cast so
            // that it cannot wrap.
            Level = static_cast<int16_t>(level > kSqlNoLevel ? kSqlNoLevel : level);
            ResultType = static_cast<uint8_t>(Accessor->GetRelation()->GetColumnType(column));
            // Values are read from the record; an index key holds the same.
            ReadFromKey = false;
            break;
        }
        case kParameter: {
            // Variables has to be set before Bind. Factors using the same name find one shared
            // variable, created by the first of them if the list lacks it. Its definition is
            // replaced each time a factor with a target column is bound, so the last such column
            // decides.
            if (Variables == nullptr) RaiseEngineError(kMsgUnknownName, ParameterName);
            Variable = Variables->FindByName(ParameterName);
            if (Variable == nullptr) {
                Variable = Variables->Add(std::make_unique<TZadSqlVariable>(ParameterName));
            }
            if (const TZadColumnDef* target = AccessorColumn()) {
                Variable->SetDefinition(target->Clone());
            }
            // A type already present is kept, including one from an earlier Bind. A parameter with
            // neither type nor definition stays unset, and an expression made of it alone is then
            // evaluated without conversion.
            if (ResultType == kSqlTypeUnset && Variable->Definition != nullptr) {
                ResultType = Variable->GetType();
            }
            break;
        }
        case kOuterReference:
            if (FixedVariable) {
                ResultType = Variable->GetType();
                break;
            }
            // On a second Bind Text is already empty, so the name is taken from the variable found
            // the first time, which must still exist.
            bindOuter(Variable != nullptr ? Variable->Name : Text);
            break;
        default:
            break;
    }
}

void TZadSimpleFactor::ResetAggregate() {
    if (Expression != nullptr) Expression->ResetAggregate();
    if (Function != nullptr) Function->ResetAggregate();
}

void TZadSimpleFactor::Accumulate() {
    if (Expression != nullptr) Expression->Accumulate();
    if (Function != nullptr) Function->Accumulate();
}

// ---- TZadTerm ----------------------------------------------------------------

TZadTerm::TZadTerm(const TZadTerm& other)
    : TzfObject(other),
      Solver(other.Solver),
      Factor(other.Factor ? other.Factor->Clone() : nullptr),
      Operator(other.Operator),
      ResultType(other.ResultType),
      Value(other.Value) {
    // The tail is copied in a loop, so a long chain does not deepen the call stack. Only the first
    // node's Value is copied: in the others Value is scratch space that Evaluate fills with the
    // right operand.
    TZadTerm* last = this;
    for (const TZadTerm* source = other.Rest.get(); source != nullptr;
         source = source->Rest.get()) {
        auto node = std::make_unique<TZadTerm>();
        node->Solver = source->Solver;
        node->Factor = source->Factor ? source->Factor->Clone() : nullptr;
        node->Operator = source->Operator;
        node->ResultType = source->ResultType;
        last->Rest = std::move(node);
        last = last->Rest.get();
    }
}

// Takes the chain apart from the front. The default destructor would call itself once per Rest,
// and a very long chain could exhaust the stack; here each node is freed only after its own Rest
// has been moved out.
TZadTerm::~TZadTerm() {
    std::unique_ptr<TZadTerm> rest = std::move(Rest);
    while (rest) rest = std::move(rest->Rest);
}

void TZadTerm::Evaluate(TZadVariant& value, int16_t& status) {
    // value is the running left operand, so the chain works from left to right: for 7 DIV 2 * 2 it
    // holds 7, then 3, then 6. The operator between two factors is stored on the left node, and
    // only the first node's Solver is used. Each right operand sits in its node's Value, so one
    // tree cannot serve two evaluations at a time.
    Factor->Evaluate(value, status);
    for (TZadTerm* node = this; node->Rest != nullptr; node = node->Rest.get()) {
        TZadTerm& next = *node->Rest;
        next.Factor->Evaluate(next.Value, status);
        int16_t result = 0;
        switch (node->Operator) {
            case kTermMultiply:
                result = Solver->Multiply(value, next.Value, value);
                break;
            case kTermDivide:
                result = Solver->Divide(value, next.Value, value);
                break;
            case kTermDiv:
                result = Solver->IntDivide(value, next.Value, value);
                break;
            default:
                result = Solver->Modulo(value, next.Value, value);
                break;
        }
        if (result < 0) RaiseEngineError(static_cast<int16_t>(-result));
    }
}

void TZadTerm::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                    TZadSqlCommand* command) {
    TZadSolver& solver = SqlSolverOf(SqlSessionOf(context));
    for (TZadTerm* node = this; node != nullptr; node = node->Rest.get()) {
        node->Solver = &solver;
        node->Factor->Bind(context, mode, callback, command);
    }
    // The operator before each factor is the one of the node before it.
    uint8_t type = Factor->ResultType;
    // For 7 DIV 2 / 2 the type goes from that of 7 to HugeInt and then to Float. Only the first
    // node gets the chain's type; ResultType of the nodes behind it is not set here.
    for (TZadTerm* node = this; node->Rest != nullptr; node = node->Rest.get()) {
        type = ProductType(type, node->Rest->Factor->ResultType, node->Operator);
    }
    ResultType = type;
}

WideString TZadTerm::GetSqlText() const {
    WideString text;
    for (const TZadTerm* node = this; node != nullptr; node = node->Rest.get()) {
        text += node->Factor->GetSqlText();
        if (node->Rest != nullptr) text += TermSqlOperator(node->Operator);
    }
    return text;
}

WideString TZadTerm::GetCoreText() const {
    WideString text;
    for (const TZadTerm* node = this; node != nullptr; node = node->Rest.get()) {
        text += node->Factor->GetCoreText();
        if (node->Rest != nullptr) text += TermCoreOperator(node->Operator);
    }
    return text;
}

bool TZadTerm::Equals(const TZadTerm& other) const {
    const TZadTerm* a = this;
    const TZadTerm* b = &other;
    while (a != nullptr && b != nullptr) {
        if (a->Operator != b->Operator || !a->Factor->Equals(*b->Factor)) return false;
        // Both chains have to end together. Testing this before the step means that the loop can
        // only run out when each pair of nodes matched.
        if ((a->Rest == nullptr) != (b->Rest == nullptr)) return false;
        a = a->Rest.get();
        b = b->Rest.get();
    }
    return true;
}

// ---- TZadExpression ------------------------------------------------------------

TZadExpression::TZadExpression(const TZadExpression& other)
    : TzfObject(other),
      Session(other.Session),
      Solver(other.Solver),
      Term(other.Term ? std::make_unique<TZadTerm>(*other.Term) : nullptr),
      Minus(other.Minus),
      ResultType(other.ResultType),
      Value(other.Value) {
    TZadExpression* last = this;
    for (const TZadExpression* source = other.Rest.get(); source != nullptr;
         source = source->Rest.get()) {
        auto node = std::make_unique<TZadExpression>();
        node->Session = source->Session;
        node->Solver = source->Solver;
        node->Term = source->Term ? std::make_unique<TZadTerm>(*source->Term) : nullptr;
        node->Minus = source->Minus;
        node->ResultType = source->ResultType;
        last->Rest = std::move(node);
        last = last->Rest.get();
    }
}

TZadExpression::~TZadExpression() {
    std::unique_ptr<TZadExpression> rest = std::move(Rest);
    while (rest) rest = std::move(rest->Rest);
}

std::unique_ptr<TZadExpression> TZadExpression::OfFactor(std::unique_ptr<TZadFactor> factor) {
    return std::make_unique<TZadExpression>(std::make_unique<TZadTerm>(std::move(factor)));
}

std::unique_ptr<TZadExpression> TZadExpression::Clone() const {
    return std::make_unique<TZadExpression>(*this);
}

// Works the sum from left to right in value, then brings the result to the kind of ResultType.
// Bind has to come first, as it supplies both Solver and ResultType.
void TZadExpression::Evaluate(TZadVariant& value, int16_t& status) {
    Term->Evaluate(value, status);
    for (TZadExpression* node = this; node->Rest != nullptr; node = node->Rest.get()) {
        TZadExpression& next = *node->Rest;
        next.Term->Evaluate(next.Value, status);
        const int16_t result =
            node->Minus ? Solver->Subtract(value, next.Value) : Solver->Add(value, next.Value);
        if (result < 0) RaiseEngineError(kErrorAlreadyReported);
    }
    // An empty result is an error that quotes the whole expression, whereas NULL is a valid result
    // and is returned unconverted.
    if (value.IsEmpty()) RaiseEngineError(kMsgNoValue, GetSqlText());
    if (value.IsNull() || ResultType == kSqlTypeUnset) return;
    const uint16_t kind = SqlValueKind(ResultType);
    // The range test relies on the kinds from kVariantInteger to kVariantDateTime being numbered
    // in a row; only those are converted, and only when the value has another kind. For two
    // integers and /, ResultType is Float, so an integer quotient would be turned into a real
    // here.
    if (kind < kVariantInteger || kind > kVariantDateTime || value.Kind == kind) return;
    int16_t result = 0;
    try {
        result = Solver->Convert(value, value, true, kind);
    } catch (const rtl::EConvertError& error) {
        // A text that is no number (a text parameter compared with a number
        // column): the statement's error, not an exception out of it.
        RaiseEngineError(kMsgTypeMismatch, AnsiString(error.what()));
    }
    if (result < 0) RaiseEngineError(static_cast<int16_t>(-result), Solver->LastErrorText);
}

void TZadExpression::EvaluateValue(TZadVariant& value) {
    int16_t status = kSqlNoLevel;
    Evaluate(value, status);
}

void TZadExpression::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                          TZadSqlCommand* command) {
    IZadLocalSession& session = SqlSessionOf(context);
    TZadSolver& solver = SqlSolverOf(session);
    for (TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        node->Session = &session;
        node->Solver = &solver;
        node->Term->Bind(context, mode, callback, command);
    }
    uint8_t type = Term->ResultType;
    // Types fold from left to right like the values. For d1 - d2 + 1 with two dates the type is
    // Date, then LongInt, then HugeInt. A lone term keeps its type, so a SmallInt column stays
    // SmallInt. SumType raises on a pair that does not fit, so such mismatches surface at Bind and
    // not at evaluation.
    for (TZadExpression* node = this; node->Rest != nullptr; node = node->Rest.get()) {
        type = SumType(type, node->Rest->Term->ResultType, node->Minus);
    }
    ResultType = type;
}

WideString TZadExpression::GetSqlText() const {
    WideString text;
    for (const TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        text += node->Term->GetSqlText();
        if (node->Rest != nullptr) text += node->Minus ? u" - " : u" + ";
    }
    return text;
}

WideString TZadExpression::GetCoreText() const {
    WideString text;
    for (const TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        text += node->Term->GetCoreText();
        if (node->Rest != nullptr) text += node->Minus ? u" - " : u" + ";
    }
    return text;
}

bool TZadExpression::Equals(const TZadExpression& other) const {
    const TZadExpression* a = this;
    const TZadExpression* b = &other;
    while (a != nullptr && b != nullptr) {
        if (a->Minus != b->Minus || !a->Term->Equals(*b->Term)) return false;
        if ((a->Rest == nullptr) != (b->Rest == nullptr)) return false;
        a = a->Rest.get();
        b = b->Rest.get();
    }
    return true;
}

void TZadExpression::ReplaceName(std::u16string_view oldName, std::u16string_view newName) {
    for (TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        // The two loops cover the factors of this sum and its products; each factor passes the
        // call on to its own bracket or function. GetTableList, MarkOuterReferences,
        // ResetAggregate and Accumulate walk the same way, and none of them keeps state in the
        // chain itself.
        for (TZadTerm* term = node->Term.get(); term != nullptr; term = term->Rest.get()) {
            term->Factor->ReplaceName(oldName, newName);
        }
    }
}

void TZadExpression::GetTableList(TZadTableNames& names) const {
    for (const TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        for (const TZadTerm* term = node->Term.get(); term != nullptr; term = term->Rest.get()) {
            term->Factor->GetTableList(names);
        }
    }
}

WideString TZadExpression::GetTableList() const {
    TZadTableNames names;
    GetTableList(names);
    return JoinTableNames(names);
}

void TZadExpression::MarkOuterReferences() {
    for (TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        for (TZadTerm* term = node->Term.get(); term != nullptr; term = term->Rest.get()) {
            term->Factor->MarkOuterReferences();
        }
    }
}

void TZadExpression::ResetAggregate() {
    for (TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        for (TZadTerm* term = node->Term.get(); term != nullptr; term = term->Rest.get()) {
            term->Factor->ResetAggregate();
        }
    }
}

void TZadExpression::Accumulate() {
    for (TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        for (TZadTerm* term = node->Term.get(); term != nullptr; term = term->Rest.get()) {
            term->Factor->Accumulate();
        }
    }
}

// Each link of a chain is visited as an Expression or Term of its own: a + b gives Expression,
// Term, factor, Expression, Term, factor. The visitor's return value is ignored, so returning
// false does not end the walk.
void TZadExpression::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    for (TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        visitor.Visit(*node, TZadSqlNodeKind::Expression);
        for (TZadTerm* term = node->Term.get(); term != nullptr; term = term->Rest.get()) {
            visitor.Visit(*term, TZadSqlNodeKind::Term);
            term->Factor->AcceptVisitor(visitor);
        }
    }
}

TZadFactor* TZadExpression::SingleFactor() const {
    // Null for an expression with an operator at its top level. Brackets are not opened: (x) is a
    // single factor of kind kBracket, so IsBareColumn is false for it. The factor remains owned by
    // its Term.
    if (Rest != nullptr || Term == nullptr || Term->Rest != nullptr) return nullptr;
    return Term->Factor.get();
}

TZadSimpleFactor* TZadExpression::SingleSimpleFactor() const {
    TZadFactor* factor = SingleFactor();
    return factor != nullptr ? factor->AsSimpleFactor() : nullptr;
}

bool TZadExpression::IsBareColumn() const {
    // A signed column is computed: -x is no read of x.
    const TZadSimpleFactor* factor = SingleSimpleFactor();
    return factor != nullptr && factor->Kind == TZadSimpleFactor::kColumn &&
           factor->Sign == kSignNone;
}

// The sign is not looked at, unlike in IsBareColumn: -5 still counts as a simple value, and the
// caller has to heed Sign. IsConstantValue does the same.
bool TZadExpression::IsSimpleValue() const {
    const TZadSimpleFactor* factor = SingleSimpleFactor();
    return factor != nullptr && (factor->Kind == TZadSimpleFactor::kParameter ||
                                 factor->Kind == TZadSimpleFactor::kConstant);
}

bool TZadExpression::IsConstantValue() const {
    const TZadSimpleFactor* factor = SingleSimpleFactor();
    return factor != nullptr && factor->Kind == TZadSimpleFactor::kConstant;
}

bool TZadExpression::IsBindable() const {
    for (const TZadExpression* node = this; node != nullptr; node = node->Rest.get()) {
        for (const TZadTerm* term = node->Term.get(); term != nullptr; term = term->Rest.get()) {
            if (!term->Factor->IsBindable()) return false;
        }
    }
    return true;
}

namespace {

// Notes an aggregate call anywhere in a walk. The walk never enters a
// subquery, whose aggregates are its own.
class TAggregateFinder : public TZadSyntaxNodeVisitor {
public:
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
        // The kind is tested before the cast, since the cast itself checks nothing.
        if (IsFunctionNode(kind) && static_cast<const TZadFunction&>(node).IsAggregate()) {
            Found = true;
        }
        return true;
    }
    bool Found = false;
};

}  // namespace

// Finds calls nested in brackets too, as in (SUM(x) + 1), where TZadSimpleFactor::IsAggregate on
// the outer factor sees only its own Function.
bool TZadExpression::HasAggregate() {
    TAggregateFinder finder;
    AcceptVisitor(finder);
    return finder.Found;
}

void TZadExpression::ForceType(uint16_t valueKind) {
    // Overrides the type found by Bind, so it has to be called after Bind, which would overwrite
    // it; Evaluate then converts its result to the new kind. A kind without a column type gives a
    // negative number and leaves ResultType as it was.
    const int type = EasyTypeToColumnType(static_cast<int16_t>(valueKind));
    if (type >= 0) ResultType = static_cast<uint8_t>(type);
}

// ---- TZadSqlValueSet -------------------------------------------------------------

TZadSqlValueSet::TZadSqlValueSet(const TZadSqlValueSet& other) : TzfObject(other) {
    Items.reserve(other.Items.size());
    // Null items are not allowed: this and the methods below follow each pointer unchecked.
    for (const auto& item : other.Items) Items.push_back(item->Clone());
}

// Gives the bare list, such as 1, 2, 3; an empty set gives an empty text, and brackets are left to
// the caller.
WideString TZadSqlValueSet::GetCoreText() const {
    WideString text;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i > 0) text += u", ";
        text += Items[i]->GetCoreText();
    }
    return text;
}

void TZadSqlValueSet::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                           TZadSqlCommand* command) {
    // No target column is passed on here, so a constant in the set takes a column's type only if
    // SetTargetColumn was called on its factor before.
    for (const auto& item : Items) item->Bind(context, mode, callback, command);
}

void TZadSqlValueSet::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::ValueSet);
    for (const auto& item : Items) item->AcceptVisitor(visitor);
}

}  // namespace zad
