#pragma once
// SQL as the engine's calculation and condition language 1: computed
// columns, defaults, checks and filters written in SQL.
//
// A calculation parses its text as one expression (nothing may follow),
// binds it in the context with mode 4 and remembers the context's relations;
// a condition parses a search condition and binds it with mode 0. Both keep
// the text they were created with and build a new tree whenever they are
// prepared; Reset drops the tree. A calculation a statement makes of one
// of its expressions reads the statement's parameters from Parameters.

#include <memory>

#include "engine/language/calculation.h"
#include "engine/language/table_set.h"

namespace zad {

class TZadExpression;
class TZadSearchCondition;
class TZadSqlVariableList;

class TZadSqlCalculation : public TZadContextCalculation {
public:
    TZadSqlCalculation(TZadServices* services, std::u16string_view text);
    ~TZadSqlCalculation() override;

    bool IsSqlLanguage() const override { return true; }
    void Reset() override;
    // Parser errors travel on; bind errors as EZadEngine.
    void Prepare(IZadDbContext& context) override;
    // Raises EZadEngine 7 with the text when not prepared.
    void Calculate(IZadDbContext& context, TZadVariant& value) override;
    TZadTableSet ReadTables() const override { return Relations; }

    std::unique_ptr<TZadExpression> Expression;
    // The relations the calculation reads.
    TZadTableSet Relations{};
    // The parameter list of the statement the text came from; null for a
    // text of its own, which then knows no parameter.
    TZadSqlVariableList* Parameters = nullptr;  // not owned
};

class TZadSqlCondition : public TZadContextCondition {
public:
    TZadSqlCondition(TZadServices* services, std::u16string_view text);
    ~TZadSqlCondition() override;

    bool IsSqlLanguage() const override { return true; }
    // The text, and a deep copy of a prepared condition.
    std::unique_ptr<TZadCondition> Clone() const override;
    void Reset() override;
    // An engine error while binding drops the half-bound condition.
    void Prepare(IZadDbContext& context) override;
    // Raises EZadEngine 7 with the text when not prepared.
    bool EvaluateInContext(IZadDbContext& context) override;

    std::unique_ptr<TZadSearchCondition> Condition;

private:
    TZadSqlCondition(const TZadSqlCondition& other);
};

// Registers the two classes as language 1 of calculations and conditions.
// The session's start-up calls it once; calling it again does no harm.
void RegisterSqlLanguage();

}  // namespace zad
