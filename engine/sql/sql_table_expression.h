#pragma once
// The query expression of a query: set operations over table primaries.
//
//   TZadSqlTableExpression  Term [(UNION | EXCEPT) [ALL] Right]
//   TZadSqlTableTerm        Primary [INTERSECT [ALL] Right]
//   TZadSqlTablePrimitive   a primary: TABLE t or a bracketed query
//                           expression (TZadSqlTableSimplePrimitive), or a
//                           SELECT block (TZadSqlSelectExpression,
//                           sql_select_expression.h)
//
// Both chains group from the right: A UNION B EXCEPT C is A UNION (B EXCEPT
// C). Walks over a chain are loops; nesting (brackets) is bounded by the
// parser.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/sql/sql_expression.h"

namespace zad {

class TZadSqlSelectExpression;
class TZadSqlTableExpression;

using TZadSqlColumnList = std::vector<WideString>;

class TZadSqlTablePrimitive : public TzfObject {
public:
    // ---- The virtual operations, in slot order ----

    // Quoted names (sql_name_list.h).
    virtual WideString GetTableList() const = 0;
    virtual WideString GetCorrelationList() const = 0;
    virtual WideString GetOpenNameList() const = 0;
    // ResultName.
    virtual WideString GetName() const { return ResultName; }
    virtual WideString GetSqlText() const = 0;
    virtual bool HasTableName() const = 0;
    // (7, the copy constructor, in each class.)
    virtual std::unique_ptr<TZadSqlTablePrimitive> Clone() const = 0;
    virtual void AfterParse() = 0;
    virtual void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) = 0;
    virtual void Check(IZadDbContext& context, uint8_t mode) = 0;
    virtual void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                      TZadSqlCommand* command) = 0;
    virtual void ReplaceCorrelationNames() = 0;

    void SetResultName(std::u16string_view name) { ResultName = WideString(name); }

    // The name of a sub-command's result the execution layer renamed the
    // primary to.
    WideString ResultName;

protected:
    TZadSqlTablePrimitive() = default;
    TZadSqlTablePrimitive(const TZadSqlTablePrimitive& other) : TzfObject(other) {}
};

// TABLE t, or (query expression) when TableName is empty.
class TZadSqlTableSimplePrimitive : public TZadSqlTablePrimitive {
public:
    TZadSqlTableSimplePrimitive() = default;
    explicit TZadSqlTableSimplePrimitive(std::u16string_view tableName) : TableName(tableName) {}
    explicit TZadSqlTableSimplePrimitive(std::unique_ptr<TZadSqlTableExpression> nested);
    // The names and a deep copy of the nested expression: a copy of a
    // bracketed primary that lost its expression would name nothing.
    TZadSqlTableSimplePrimitive(const TZadSqlTableSimplePrimitive& other);
    ~TZadSqlTableSimplePrimitive() override;

    // The quoted TableName, or nothing.
    WideString GetTableList() const override;
    // The quoted CorrelationName, or TableName when it is empty.
    WideString GetCorrelationList() const override;
    // The quoted ResultName, or TableName when it is empty.
    WideString GetOpenNameList() const override;
    WideString GetName() const override;
    // "TABLE t", or "(" the nested expression ") ".
    WideString GetSqlText() const override;
    bool HasTableName() const override { return !TableName.empty(); }
    std::unique_ptr<TZadSqlTablePrimitive> Clone() const override;
    void AfterParse() override;
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) override;
    void Check(IZadDbContext&, uint8_t) override {}
    void Bind(IZadDbContext&, uint8_t, const TZadBindCallback&, TZadSqlCommand*) override {}
    void ReplaceCorrelationNames() override {}

    // Hands the nested expression over and names the primary.
    std::unique_ptr<TZadSqlTableExpression> TakeNested(std::u16string_view name);
    void SetCorrelationName(std::u16string_view name) { CorrelationName = WideString(name); }
    void SetNested(std::unique_ptr<TZadSqlTableExpression> nested);
    void SetTableName(std::u16string_view name) { TableName = WideString(name); }

    WideString TableName;
    WideString CorrelationName;
    std::unique_ptr<TZadSqlTableExpression> Nested;
};

class TZadSqlTableTerm : public TzfObject {
public:
    TZadSqlTableTerm() = default;
    explicit TZadSqlTableTerm(std::unique_ptr<TZadSqlTablePrimitive> primary)
        : Primary(std::move(primary)) {}
    TZadSqlTableTerm(const TZadSqlTableTerm& other);  // the whole chain
    ~TZadSqlTableTerm() override;

    std::unique_ptr<TZadSqlTablePrimitive> Primary;
    bool All = false;
    // CORRESPONDING BY's columns; none without BY.
    std::optional<TZadSqlColumnList> CorrespondingColumns;
    std::unique_ptr<TZadSqlTableTerm> Right;  // the INTERSECT operand
};

class TZadSqlTableExpression : public TzfObject {
public:
    TZadSqlTableExpression() = default;
    explicit TZadSqlTableExpression(std::unique_ptr<TZadSqlTableTerm> term)
        : Term(std::move(term)) {}
    TZadSqlTableExpression(const TZadSqlTableExpression& other);  // the whole chain
    ~TZadSqlTableExpression() override;

    // No set operation, no INTERSECT, and the primary has a table name.
    bool IsSingleTable() const;
    // No set operation, no INTERSECT, and the primary is a SELECT.
    bool IsSingleSelect() const;
    // The SELECT of IsSingleSelect; null otherwise.
    TZadSqlSelectExpression* SingleSelect() const;

    // Over the primaries: the first term chain, then the right operand.
    WideString GetTableList() const;
    WideString GetCorrelationList() const;
    WideString GetOpenNameList() const;
    // ALL and CORRESPONDING are not written.
    WideString GetSqlText() const;
    // Drops one level of brackets around a lone bracketed expression and
    // around a bracketed single primary, makes SELECT * FROM t a TABLE t,
    // then each primary's own after-parse.
    void AfterParse();
    void Check(IZadDbContext& context, uint8_t mode);
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command);
    void ReplaceCorrelationNames();
    // The expression, then each term and its primary, along the chains.
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);
    // Calls f with every primary, in list order.
    template <class F>
    void ForEachPrimary(F&& f) const;

    std::unique_ptr<TZadSqlTableTerm> Term;
    bool IsUnion = false;  // UNION, else EXCEPT; only with Right
    bool All = false;
    std::optional<TZadSqlColumnList> CorrespondingColumns;
    std::unique_ptr<TZadSqlTableExpression> Right;
};

template <class F>
void TZadSqlTableExpression::ForEachPrimary(F&& f) const {
    for (const TZadSqlTableExpression* expression = this; expression != nullptr;
         expression = expression->Right.get()) {
        for (const TZadSqlTableTerm* term = expression->Term.get(); term != nullptr;
             term = term->Right.get()) {
            if (term->Primary != nullptr) f(*term->Primary);
        }
    }
}

}  // namespace zad
