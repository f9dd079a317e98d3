#pragma once
// The expression nodes of SQL: parameters, arithmetic chains and their
// operands.
//
//   TZadExpression  a sum chain:     Term [("+" | "-") Rest]
//   TZadTerm        a product chain: Factor [("*" | "/" | DIV | MOD) Rest]
//   TZadFactor      an operand; TZadSimpleFactor holds a function call, a
//                   bracketed expression, a constant, a column, a parameter
//                   or an outer reference, TZadSqlCaseOperation a CASE
//
// Both chains are right-nested as the grammar builds them (A - B - C is A,
// minus, and the chain B - C) but are evaluated and typed from left to
// right, so 8 - 3 - 2 is 3. Every walk over a chain is a loop, so chains of
// any length never deepen the stack; only brackets, functions and CASE nest,
// and the parser bounds how deep.
//
// Types are engine column type codes; 157 means "not yet known" and 255 is
// the type of NULL. Values are engine values. The status passed through every
// evaluation starts at 32767 and is lowered to the level of each column read
// (the position of its relation in the context); the plan reads it to skip
// rows that cannot change the outcome.
//
// The bind mode: bit 0 lets constants and parameter values be read in the
// German forms as well, bit 1 makes comparisons and LIKE ignore case, bit 2
// makes comparisons partial.
//
// Errors are raised as EZadEngine (codes in each operation's comment).

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "engine/language/column_defs.h"
#include "engine/storage/zad_variant.h"
#include "engine/storage/zf_object.h"

namespace zad {

class IZadAccessor;
class IZadDbContext;
class IZadLocalSession;
class TZadExpression;
class TZadFunction;
class TZadSimpleFactor;
class TZadSolver;
class TZadSqlCommand;

constexpr uint8_t kSqlTypeUnset = 157;
constexpr uint8_t kSqlTypeNull = 255;
// The status before any column was read.
constexpr int16_t kSqlNoLevel = 32767;

// Bind mode bits.
constexpr uint8_t kBindLocaleForms = 1;
constexpr uint8_t kBindIgnoreCase = 2;
constexpr uint8_t kBindPartialCompare = 4;

// Signs written before a factor.
constexpr uint8_t kSignNone = 0;
constexpr uint8_t kSignMinus = 1;
constexpr uint8_t kSignPlus = 2;

// Operators of a term.
constexpr uint8_t kTermMultiply = 0;
constexpr uint8_t kTermDivide = 1;
constexpr uint8_t kTermDiv = 2;
constexpr uint8_t kTermMod = 3;

// "(" inner ")".
WideString InBrackets(std::u16string_view inner);

// The name of a column type in messages: "NULL" for 255, the engine's column
// type names for 0..21, empty for anything else.
WideString SqlTypeName(uint8_t type);
// The language value kind of a column type (0 for 157 and other codes).
uint16_t SqlValueKind(uint8_t type);

// What a node of a walk is: its class among those the walks look for, so
// that a visitor picks its nodes by a compare (a dynamic_cast that fails
// compares type names, in every visit of every node). A node of a class
// derived from one of these carries its own kind where walks tell them
// apart; the Is... tests answer for the base classes.
enum class TZadSqlNodeKind : uint8_t {
    Other,
    Expression,          // TZadExpression
    Term,                // TZadTerm
    SimpleFactor,        // TZadSimpleFactor (a TZadFactor)
    CaseOperation,       // TZadSqlCaseOperation (a TZadFactor)
    ValueSet,            // TZadSqlValueSet
    Function,            // TZadFunction, but for:
    StdFunction,         //   TSqlStdFunction and its derived classes
    SearchCondition,     // TZadSearchCondition
    BooleanTerm,         // TZadBooleanTerm
    BooleanFactor,       // TZadBooleanFactor, but for:
    FulltextPredicate,   //   TZadSqlFulltextPredicate
    SubQueryComparison,  //   TZadSqlSubQueryComparison
    Command,             // TZadSqlCommand, but for:
    Query,               //   TZadSqlQuery
    DeleteCommand,       //   TZadSqlDeleteCommand
    InsertCommand,       //   TZadSqlInsertCommand
    UpdateCommand,       //   TZadSqlUpdateCommand
    TableExpression,     // TZadSqlTableExpression
    TableTerm,           // TZadSqlTableTerm
    TablePrimitive,      // TZadSqlTableSimplePrimitive (a TZadSqlTablePrimitive)
    SelectExpression,    // TZadSqlSelectExpression (a TZadSqlTablePrimitive)
    TableReference,      // TZadSqlTableReference
};

inline bool IsFactorNode(TZadSqlNodeKind kind) {
    return kind == TZadSqlNodeKind::SimpleFactor || kind == TZadSqlNodeKind::CaseOperation;
}
inline bool IsFunctionNode(TZadSqlNodeKind kind) {
    return kind == TZadSqlNodeKind::Function || kind == TZadSqlNodeKind::StdFunction;
}
inline bool IsBooleanFactorNode(TZadSqlNodeKind kind) {
    return kind == TZadSqlNodeKind::BooleanFactor || kind == TZadSqlNodeKind::FulltextPredicate ||
           kind == TZadSqlNodeKind::SubQueryComparison;
}

// Walks the nodes of a tree: each node's AcceptVisitor calls Visit on itself
// with its kind and then walks its children, whatever Visit answers. A
// visitor casts a node to the class its kind names with a static_cast.
class TZadSyntaxNodeVisitor {
public:
    virtual ~TZadSyntaxNodeVisitor() = default;
    virtual bool Visit(TzfObject& node, TZadSqlNodeKind kind) = 0;
};

// A statement parameter, or the carrier of an outer reference.
class TZadSqlVariable : public TzfObject {
public:
    explicit TZadSqlVariable(std::u16string_view name,
                             std::unique_ptr<TZadColumnDef> definition = nullptr);

    // The definition's column type; 157 without one.
    uint8_t GetType() const;
    TZadVariant GetValue() const { return Value; }
    void SetDefinition(std::unique_ptr<TZadColumnDef> definition);

    WideString Name;
    std::unique_ptr<TZadColumnDef> Definition;
    TZadVariant Value;  // empty until set
};

class TZadSqlVariableList {
public:
    TZadSqlVariable* Add(std::unique_ptr<TZadSqlVariable> variable);
    int Count() const { return static_cast<int>(items_.size()); }
    TZadSqlVariable* Item(int i) const { return items_.at(i).get(); }
    // The first variable whose name equals name by the engine's collation.
    TZadSqlVariable* FindByName(std::u16string_view name) const;

private:
    std::vector<std::unique_ptr<TZadSqlVariable>> items_;
};

// Resolves a name that is no column of the context as a column of an outer
// query: (command, factor, name, out variable) -> found.
using TZadBindCallback = std::function<bool(TZadSqlCommand* command, TZadSimpleFactor& factor,
                                            std::u16string_view name, TZadSqlVariable*& variable)>;

// The tables an expression refers to, sorted by the engine's collation,
// each once.
struct TZadTableNameLess {
    bool operator()(const WideString& a, const WideString& b) const;
};
using TZadTableNames = std::set<WideString, TZadTableNameLess>;
// The names joined by ",".
WideString JoinTableNames(const TZadTableNames& names);

// The operand of a term.
class TZadFactor : public TzfObject {
public:
    virtual bool IsAggregate() const = 0;
    virtual bool IsColumn() const = 0;
    // The value does not depend on the rows of the context.
    virtual bool IsBindable() const = 0;
    virtual bool IsFunction() const = 0;
    virtual bool IsParameter() const = 0;
    virtual bool IsCaseOperation() const = 0;
    virtual bool IsConstant() const = 0;
    virtual bool IsOuterReference() const { return false; }
    // This factor as a simple factor, or null: a virtual call where plan
    // and row code ask for every row.
    virtual TZadSimpleFactor* AsSimpleFactor() { return nullptr; }
    virtual WideString GetConstantText() const = 0;
    AnsiString GetConstantTextAnsi() const;
    virtual void GetTableList(TZadTableNames& names) const = 0;
    virtual void Evaluate(TZadVariant& value, int16_t& status) = 0;
    virtual WideString GetCoreText() const = 0;
    virtual WideString GetSqlText() const = 0;
    virtual std::unique_ptr<TZadFactor> Clone() const = 0;
    virtual void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) = 0;
    virtual bool Equals(const TZadFactor& other) const = 0;
    virtual void ReplaceName(std::u16string_view oldName, std::u16string_view newName) = 0;
    virtual void SetTargetColumn(const TZadExpression&) {}
    virtual void MarkOuterReferences() {}
    virtual void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                      TZadSqlCommand* command) = 0;
    virtual void ResetAggregate() {}
    virtual void Accumulate() {}

    uint8_t Sign = kSignNone;
    TZadVariant Value;
    uint8_t ResultType = kSqlTypeUnset;

protected:
    TZadFactor() = default;
    TZadFactor(const TZadFactor& other) = default;
    // "-" or "+" for the sign.
    WideString SignText() const;
};

class TZadSimpleFactor : public TZadFactor {
public:
    // Kinds.
    static constexpr uint8_t kNone = 0;
    static constexpr uint8_t kFunction = 1;
    static constexpr uint8_t kBracket = 2;
    static constexpr uint8_t kConstant = 3;
    static constexpr uint8_t kColumn = 4;
    static constexpr uint8_t kParameter = 5;
    static constexpr uint8_t kOuterReference = 6;

    TZadSimpleFactor();
    TZadSimpleFactor(const TZadSimpleFactor& other);
    ~TZadSimpleFactor() override;
    static std::unique_ptr<TZadSimpleFactor> MakeColumn(std::u16string_view name);
    static std::unique_ptr<TZadSimpleFactor> MakeConstant(std::u16string_view text, uint8_t type);
    // An outer reference to a value the predicate around a subquery hands
    // in through the variable (not owned); binding keeps the variable.
    static std::unique_ptr<TZadSimpleFactor> MakeOuterValue(TZadSqlVariable& variable);
    TZadSimpleFactor* AsSimpleFactor() override { return this; }

    void SetColumn(std::u16string_view name);
    void SetExpression(std::unique_ptr<TZadExpression> expression);
    void SetConstant(std::u16string_view text, uint8_t type);
    void SetParameter(std::u16string_view name);
    void SetFunction(std::unique_ptr<TZadFunction> function);
    void SetVariables(TZadSqlVariableList* variables) { Variables = variables; }
    void SetResultType(uint8_t type) {
        if (ResultType != type) ResultType = type;
    }
    // Writes the value into the referenced column of the accessor's record;
    // a failure raises 9999.
    void AssignColumnValue(const TZadVariant& value);

    bool IsAggregate() const override;
    bool IsColumn() const override { return Kind == kColumn; }
    bool IsBindable() const override;
    bool IsFunction() const override { return Function != nullptr; }
    bool IsParameter() const override { return Kind == kParameter; }
    bool IsCaseOperation() const override { return false; }
    bool IsConstant() const override { return Kind == kConstant; }
    bool IsOuterReference() const override { return Kind == kOuterReference; }
    WideString GetConstantText() const override;
    void GetTableList(TZadTableNames& names) const override;
    // 161 with ":" and the name for a parameter or outer reference without
    // value; a column that cannot be read raises the accessor's code.
    void Evaluate(TZadVariant& value, int16_t& status) override;
    WideString GetCoreText() const override;
    WideString GetSqlText() const override;
    std::unique_ptr<TZadFactor> Clone() const override;
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) override;
    bool Equals(const TZadFactor& other) const override;
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName) override;
    void SetTargetColumn(const TZadExpression& expression) override;
    void MarkOuterReferences() override;
    // 50 for an unknown column, outer reference or a parameter without a
    // parameter list; the errors of TextToValue for a constant.
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;
    void ResetAggregate() override;
    void Accumulate() override;

    uint8_t Kind = kNone;
    TZadSqlVariableList* Variables = nullptr;  // not owned
    WideString Text;
    WideString ParameterName;
    std::unique_ptr<TZadExpression> Expression;
    std::unique_ptr<TZadFunction> Function;
    TZadSqlVariable* Variable = nullptr;  // not owned
    IZadAccessor* Accessor = nullptr;     // not owned
    int16_t ColumnNo = 0;
    int16_t Level = 0;
    bool ReadFromKey = false;
    // An outer reference whose variable is not looked up by name
    // (MakeOuterValue).
    bool FixedVariable = false;

private:
    // The definition of the target column (kinds 3 and 5) or of the column
    // read (kind 4); null when there is none.
    const TZadColumnDef* AccessorColumn() const;
};

class TZadTerm : public TzfObject {
public:
    TZadTerm() = default;
    explicit TZadTerm(std::unique_ptr<TZadFactor> factor) : Factor(std::move(factor)) {}
    TZadTerm(const TZadTerm& other);  // the whole chain
    ~TZadTerm() override;

    void Evaluate(TZadVariant& value, int16_t& status);
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command);
    WideString GetSqlText() const;
    WideString GetCoreText() const;
    bool Equals(const TZadTerm& other) const;

    TZadSolver* Solver = nullptr;  // not owned
    std::unique_ptr<TZadFactor> Factor;
    std::unique_ptr<TZadTerm> Rest;
    uint8_t Operator = kTermMultiply;
    uint8_t ResultType = kSqlTypeUnset;
    TZadVariant Value;
};

class TZadExpression : public TzfObject {
public:
    TZadExpression() = default;
    explicit TZadExpression(std::unique_ptr<TZadTerm> term) : Term(std::move(term)) {}
    TZadExpression(const TZadExpression& other);  // the whole chain
    ~TZadExpression() override;
    // A one-factor expression.
    static std::unique_ptr<TZadExpression> OfFactor(std::unique_ptr<TZadFactor> factor);

    std::unique_ptr<TZadExpression> Clone() const;

    // 161 with the SQL text when the value is empty; the solver's code and
    // text when the value does not convert to the result type; 9999 when "+"
    // or "-" fail; 43, 44 or 178 when "*", "/", DIV or MOD fail.
    void Evaluate(TZadVariant& value, int16_t& status);
    // With a fresh status.
    void EvaluateValue(TZadVariant& value);
    // 42 and 44 for operands that do not fit.
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command);
    WideString GetSqlText() const;
    WideString GetCoreText() const;
    bool Equals(const TZadExpression& other) const;
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName);
    void GetTableList(TZadTableNames& names) const;
    WideString GetTableList() const;
    void MarkOuterReferences();
    void ResetAggregate();
    void Accumulate();
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);

    // The factor of a one-term, one-factor expression; null otherwise.
    TZadFactor* SingleFactor() const;
    TZadSimpleFactor* SingleSimpleFactor() const;
    bool IsBareColumn() const;
    bool IsSimpleValue() const;
    bool IsConstantValue() const;
    bool IsBindable() const;
    // An aggregate is called anywhere in the expression (inside brackets,
    // arguments and CASE too), outside a subquery.
    bool HasAggregate();
    // Evaluation converts the value to that language value kind.
    void ForceType(uint16_t valueKind);

    IZadLocalSession* Session = nullptr;  // not owned
    TZadSolver* Solver = nullptr;         // not owned: the session's
    std::unique_ptr<TZadTerm> Term;
    std::unique_ptr<TZadExpression> Rest;
    bool Minus = false;
    uint8_t ResultType = kSqlTypeUnset;
    TZadVariant Value;
};

// The values of an IN list, in written order.
class TZadSqlValueSet : public TzfObject {
public:
    TZadSqlValueSet() = default;
    TZadSqlValueSet(const TZadSqlValueSet& other);

    void Add(std::unique_ptr<TZadExpression> item) { Items.push_back(std::move(item)); }
    int Count() const { return static_cast<int>(Items.size()); }
    TZadExpression& Item(int i) const { return *Items.at(i); }
    WideString GetCoreText() const;
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command);
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);

    std::vector<std::unique_ptr<TZadExpression>> Items;
};

}  // namespace zad
