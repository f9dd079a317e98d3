#pragma once
// The SELECT block:
//
//   SELECT [TOP n] [DISTINCT] elements FROM references [WHERE condition]
//     [GROUP BY expressions [RASTER FROM e TO e STEP e]] [HAVING condition]
//
// An element is all columns ("*"), all columns of one table ("t.*") or an
// expression; Aliases runs parallel to Elements, empty where none was
// written.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/sql/sql_table_expression.h"
#include "engine/sql/sql_table_reference.h"

namespace zad {

class TZadSearchCondition;

class TZadSqlSelectElement : public TzfObject {
public:
    TZadSqlSelectElement() = default;
    explicit TZadSqlSelectElement(std::unique_ptr<TZadExpression> expression)
        : Expression(std::move(expression)) {}
    TZadSqlSelectElement(const TZadSqlSelectElement& other);
    ~TZadSqlSelectElement() override;

    // "*", "t.*" or the expression's SQL text.
    WideString GetSqlText() const;

    // Neither set: all columns; only TableName: all columns of that table.
    WideString TableName;
    std::unique_ptr<TZadExpression> Expression;
};

class TZadSqlSelectExpression : public TZadSqlTablePrimitive {
public:
    explicit TZadSqlSelectExpression(IZadLocalSession* session);
    // Deep; TOP is copied too.
    TZadSqlSelectExpression(const TZadSqlSelectExpression& other);
    ~TZadSqlSelectExpression() override;

    // The references' lists.
    WideString GetTableList() const override;
    WideString GetCorrelationList() const override;
    WideString GetOpenNameList() const override;
    // TOP and RASTER are not written.
    WideString GetSqlText() const override;
    bool HasTableName() const override { return false; }
    std::unique_ptr<TZadSqlTablePrimitive> Clone() const override;
    // WHERE's and HAVING's.
    void AfterParse() override;
    // Itself, every reference (with its join condition), WHERE, HAVING.
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) override;
    // The expressions AcceptVisitor passes over: every element's, GROUP BY's
    // and RASTER's.
    void AcceptListVisitor(TZadSyntaxNodeVisitor& visitor);
    // Binds every element's expression without outer references, then
    // checks every reference.
    void Check(IZadDbContext& context, uint8_t mode) override;
    // Binds every reference, then WHERE and HAVING with the callback.
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;
    // Every correlation name that differs from its reference's open name is
    // renamed to it in join conditions, elements, WHERE, GROUP BY, RASTER
    // and HAVING.
    void ReplaceCorrelationNames() override;

    TZadSqlSelectElement& Element(int i) const { return *Elements.at(static_cast<size_t>(i)); }
    int ElementCount() const { return static_cast<int>(Elements.size()); }
    // Adds an element with its alias (empty for none).
    void AddElement(std::unique_ptr<TZadSqlSelectElement> element, std::u16string_view alias);
    // Removes element i and hands it over with its alias.
    std::pair<std::unique_ptr<TZadSqlSelectElement>, WideString> RemoveElement(int i);
    std::unique_ptr<TZadSearchCondition> TakeWhere();
    std::unique_ptr<TZadSearchCondition> TakeHaving();
    void SetWhere(std::unique_ptr<TZadSearchCondition> condition);
    void SetHaving(std::unique_ptr<TZadSearchCondition> condition);
    TZadExpression& Grouping(int i) const { return *GroupBy.at(static_cast<size_t>(i)); }
    int GroupingCount() const { return static_cast<int>(GroupBy.size()); }
    // A GROUP BY list, an element whose expression holds an aggregate, or
    // HAVING without DISTINCT: HAVING alone makes the rows one group (a
    // DISTINCT list tests it on each of its rows).
    bool IsGrouped() const;
    bool HasRaster() const { return RasterFrom != nullptr; }
    // Any reference refers to the name.
    bool RefersTo(std::u16string_view name) const;

    IZadLocalSession* Session;  // not owned
    std::vector<std::unique_ptr<TZadSqlSelectElement>> Elements;
    std::vector<WideString> Aliases;
    TZadSqlTableReferenceList References;
    std::unique_ptr<TZadSearchCondition> Where;
    std::vector<std::unique_ptr<TZadExpression>> GroupBy;
    std::unique_ptr<TZadExpression> RasterFrom;
    std::unique_ptr<TZadExpression> RasterTo;
    std::unique_ptr<TZadExpression> RasterStep;
    std::unique_ptr<TZadSearchCondition> Having;
    bool Distinct = false;
    int32_t Top = 0;  // 0: no limit
};

}  // namespace zad
