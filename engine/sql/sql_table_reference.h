#pragma once
// The table references of a SELECT's FROM list: a table under its
// correlation name, or a join of two references with its condition.
//
// A join a JOIN b ON x JOIN c ON y is left-deep (the join with c holds the
// join of a and b); a JOIN b JOIN c ON x ON y nests to the right.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/sql/sql_expression.h"

namespace zad {

class TZadSearchCondition;

// Join kinds.
constexpr uint8_t kJoinInner = 1;
constexpr uint8_t kJoinLeftOuter = 2;
constexpr uint8_t kJoinRightOuter = 3;
constexpr uint8_t kJoinFullOuter = 4;

class TZadSqlTableReference : public TzfObject {
public:
    TZadSqlTableReference();
    // A table; the correlation name is the alias, or the name when empty.
    TZadSqlTableReference(std::u16string_view tableName, std::u16string_view alias);
    // Deep: operands and join condition.
    TZadSqlTableReference(const TZadSqlTableReference& other);
    ~TZadSqlTableReference() override;

    // The table-name comparison with TableName, the open name or the
    // correlation name; a join by either operand.
    bool RefersTo(std::u16string_view name) const;
    // OpenName, or TableName while it is empty.
    WideString GetOpenName() const;
    // Quoted names: the open name, the correlation name and the open name
    // again for a table; a join joins its operands' lists.
    WideString GetTableList() const;
    WideString GetCorrelationList() const;
    WideString GetOpenNameList() const;
    WideString GetSqlText() const;
    // A join binds its condition (without outer references) and checks or
    // binds its operands.
    void Check(IZadDbContext& context, uint8_t mode);
    void Bind(IZadDbContext& context, uint8_t mode);
    // In the join conditions.
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName);
    // Makes this a join whose left operand is the reference.
    void SetLeft(std::unique_ptr<TZadSqlTableReference> left);
    // Exchanges the operands; a left outer join becomes a right one and back.
    void SwapSides();
    // Itself, the operands, the join condition.
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);

    WideString CorrelationName;  // empty for a join
    WideString OpenName;         // set by the execution layer
    bool IsJoin = false;
    WideString TableName;  // as written
    uint8_t JoinKind = 0;
    std::unique_ptr<TZadSqlTableReference> Left;
    std::unique_ptr<TZadSqlTableReference> Right;
    std::unique_ptr<TZadSearchCondition> JoinCondition;
};

// An owning list of references.
class TZadSqlTableReferenceList {
public:
    TZadSqlTableReferenceList() = default;
    TZadSqlTableReferenceList(const TZadSqlTableReferenceList& other);
    TZadSqlTableReferenceList& operator=(const TZadSqlTableReferenceList&) = delete;

    void Add(std::unique_ptr<TZadSqlTableReference> item) { Items.push_back(std::move(item)); }
    int Count() const { return static_cast<int>(Items.size()); }
    TZadSqlTableReference& Item(int i) const { return *Items.at(static_cast<size_t>(i)); }

    std::vector<std::unique_ptr<TZadSqlTableReference>> Items;
};

}  // namespace zad
