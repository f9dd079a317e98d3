#pragma once
// Function calls in SQL expressions: the base of every function node, and
// the call of a built-in function of the classic language.
//
// A function evaluates its arguments first, in order; the first NULL
// argument makes the function's value NULL without computing anything.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/sql_expression.h"

namespace zad {

class TZadFunction : public TzfObject {
public:
    ~TZadFunction() override;

    // The function allows its value to be taken before any row is read.
    virtual bool IsBindableFunction() const { return true; }
    // IsBindableFunction and every argument bindable.
    virtual bool IsBindable() const;
    virtual bool IsAggregate() const { return false; }
    virtual void Evaluate(TZadVariant& value, int16_t& status) = 0;
    virtual WideString GetCoreText() const = 0;
    virtual WideString GetSqlText() const = 0;
    virtual std::unique_ptr<TZadFunction> Clone() const = 0;
    // Same number of arguments, each pair equal.
    virtual bool Equals(const TZadFunction& other) const;
    // Takes the session's solver and decimal character, binds every argument.
    virtual void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                      TZadSqlCommand* command);
    virtual void ResetAggregate() = 0;
    virtual void Accumulate() = 0;
    // Into every argument.
    virtual void ReplaceName(std::u16string_view oldName, std::u16string_view newName);
    // Itself, then every argument.
    virtual void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);
    // Function, StdFunction for the standard functions.
    virtual TZadSqlNodeKind NodeKind() const { return TZadSqlNodeKind::Function; }

    void AddArgument(std::unique_ptr<TZadExpression> argument);
    TZadExpression& Argument(int i) const { return *Arguments.at(i); }
    int ArgumentCount() const { return static_cast<int>(Arguments.size()); }
    // Evaluates each argument into its Value; false (and value NULL) at the
    // first NULL.
    bool EvaluateArguments(TZadVariant& value, int16_t& status);
    void MarkOuterReferences();
    void GetTableList(TZadTableNames& names) const;

    TZadSolver* Solver = nullptr;         // not owned
    IZadLocalSession* Session = nullptr;  // not owned
    char DecimalChar = ',';
    uint8_t ResultType = kSqlTypeUnset;
    std::vector<std::unique_ptr<TZadExpression>> Arguments;

protected:
    TZadFunction() = default;
    TZadFunction(const TZadFunction& other);
    // The arguments' SQL or core texts joined by the separator.
    WideString JoinArguments(std::u16string_view separator, bool sql) const;
};

// A built-in of the classic language called from SQL, by its catalogue code.
class TZadCoreFunction : public TZadFunction {
public:
    TZadCoreFunction(uint8_t group, uint8_t number) : Group(group), Number(number) {}

    // The built-in's value; its error code raised as EZadEngine, 50 with the
    // name for a built-in SQL cannot call.
    void Evaluate(TZadVariant& value, int16_t& status) override;
    WideString GetCoreText() const override;
    WideString GetSqlText() const override;
    std::unique_ptr<TZadFunction> Clone() const override;
    // Also the same code.
    bool Equals(const TZadFunction& other) const override;
    // Appends the arguments left out, fixes the result type, converts or
    // checks each argument (44); CurrentRecordId's table name becomes the
    // relation number (50 when no open table has that name).
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;
    void ResetAggregate() override {}
    void Accumulate() override {}

    // The catalogue's name of the code.
    WideString Name() const;

    uint8_t Group;
    uint8_t Number;

private:
    TZadCoreFunction(const TZadCoreFunction& other) = default;

    // Str's first argument is a bare Enum column: formatted by its names.
    IZadAccessor* enumAccessor_ = nullptr;
    int16_t enumColumn_ = 0;
};

// Catalogue codes SQL treats specially.
constexpr uint8_t kCurrentRecordIdGroup = 203;
constexpr uint8_t kCurrentRecordIdNumber = 72;
constexpr uint8_t kStrGroup = 207;
constexpr uint8_t kStrNumber = 30;
constexpr uint8_t kAscGroup = 201;
constexpr uint8_t kAscNumber = 9;

}  // namespace zad
