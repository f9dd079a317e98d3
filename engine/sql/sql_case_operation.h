#pragma once
// CASE as an operand: WHEN conditions with their results, and an ELSE value
// (the result list is one longer than the condition list exactly when ELSE
// was written). The simple form CASE x WHEN v ... is built as x = v.

#include <memory>
#include <vector>

#include "engine/sql/sql_expression.h"

namespace zad {

class TZadSearchCondition;

class TZadSqlCaseOperation : public TZadFactor {
public:
    TZadSqlCaseOperation();
    TZadSqlCaseOperation(const TZadSqlCaseOperation& other);
    ~TZadSqlCaseOperation() override;

    bool IsAggregate() const override { return false; }
    bool IsColumn() const override { return false; }
    bool IsBindable() const override { return false; }
    bool IsFunction() const override { return false; }
    bool IsParameter() const override { return false; }
    bool IsCaseOperation() const override { return true; }
    bool IsConstant() const override { return false; }
    WideString GetConstantText() const override { return {}; }
    // The results' tables.
    void GetTableList(TZadTableNames& names) const override;
    // The result of the first condition that holds, else the ELSE value, else
    // NULL; a condition that does not hold passes its level on.
    void Evaluate(TZadVariant& value, int16_t& status) override;
    WideString GetCoreText() const override;
    WideString GetSqlText() const override;
    std::unique_ptr<TZadFactor> Clone() const override;
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) override;
    bool Equals(const TZadFactor&) const override { return false; }
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName) override;
    // ESqlCommand 44 when a result's type does not convert to the first
    // known one.
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;

    bool HasElse() const { return Results.size() > Conditions.size(); }

    std::vector<std::unique_ptr<TZadSearchCondition>> Conditions;
    std::vector<std::unique_ptr<TZadExpression>> Results;
};

}  // namespace zad
