/*
 * Implements the tree behind a FROM list, in which one class serves both as a table leaf and as a
 * join node, told apart by IsJoin. Name lists, SQL text, name lookup, checking and visiting all
 * recurse from a join into its left and right operands, and a null operand or condition is passed
 * over. A leaf answers from three names: the one written, the correlation name, and an open name
 * that replaces the written one in the lists once it is set. Only joins have anything to check,
 * bind or rename, namely their conditions.
 */
#include "engine/sql/sql_table_reference.h"

#include "engine/sql/sql_command.h"
#include "engine/sql/sql_name_list.h"
#include "engine/sql/sql_search_condition.h"

namespace zad {

namespace {

// Any kind without its own case, including the initial 0 of a reference whose JoinKind was not
// set, is written as an inner join.
std::u16string_view JoinSpelling(uint8_t kind) {
    switch (kind) {
        case kJoinLeftOuter:
            return u"LEFT OUTER JOIN";
        case kJoinRightOuter:
            return u"RIGHT OUTER JOIN";
        case kJoinFullOuter:
            return u"FULL OUTER JOIN";
        default:
            return u"INNER JOIN";
    }
}

}  // namespace

// The header only forward-declares TZadSearchCondition, so the constructors and the destructor are
// defined here, where the unique_ptr to it can be destroyed.
TZadSqlTableReference::TZadSqlTableReference() = default;

TZadSqlTableReference::TZadSqlTableReference(std::u16string_view tableName,
                                             std::u16string_view alias)
    : CorrelationName(alias.empty() ? tableName : alias), TableName(tableName) {}

TZadSqlTableReference::TZadSqlTableReference(const TZadSqlTableReference& other)
    : TzfObject(other),
      CorrelationName(other.CorrelationName),
      OpenName(other.OpenName),
      IsJoin(other.IsJoin),
      TableName(other.TableName),
      JoinKind(other.JoinKind),
      Left(other.Left ? std::make_unique<TZadSqlTableReference>(*other.Left) : nullptr),
      Right(other.Right ? std::make_unique<TZadSqlTableReference>(*other.Right) : nullptr),
      JoinCondition(other.JoinCondition ? other.JoinCondition->Clone() : nullptr) {}

TZadSqlTableReference::~TZadSqlTableReference() = default;

bool TZadSqlTableReference::RefersTo(std::u16string_view name) const {
    // A join's own name fields are not consulted.
    if (IsJoin) {
        return (Left != nullptr && Left->RefersTo(name)) ||
               (Right != nullptr && Right->RefersTo(name));
    }
    return SameTableName(name, TableName) || SameTableName(name, GetOpenName()) ||
           SameTableName(name, CorrelationName);
}

WideString TZadSqlTableReference::GetOpenName() const {
    return OpenName.empty() ? TableName : OpenName;
}

WideString TZadSqlTableReference::GetTableList() const {
    // Lists the open name, not the name as written, so the result changes once OpenName is set.
    if (!IsJoin) return QuotedName(GetOpenName());
    WideString list;
    if (Left != nullptr) AppendToNameList(list, Left->GetTableList());
    if (Right != nullptr) AppendToNameList(list, Right->GetTableList());
    return list;
}

WideString TZadSqlTableReference::GetCorrelationList() const {
    if (!IsJoin) return QuotedName(CorrelationName);
    WideString list;
    if (Left != nullptr) AppendToNameList(list, Left->GetCorrelationList());
    if (Right != nullptr) AppendToNameList(list, Right->GetCorrelationList());
    return list;
}

WideString TZadSqlTableReference::GetOpenNameList() const {
    if (!IsJoin) return QuotedName(GetOpenName());
    WideString list;
    if (Left != nullptr) AppendToNameList(list, Left->GetOpenNameList());
    if (Right != nullptr) AppendToNameList(list, Right->GetOpenNameList());
    return list;
}

WideString TZadSqlTableReference::GetSqlText() const {
    WideString text;
    if (IsJoin) {
        text = (Left != nullptr ? Left->GetSqlText() : WideString()) + u" " +
               WideString(JoinSpelling(JoinKind)) + u" " +
               (Right != nullptr ? Right->GetSqlText() : WideString()) + u"\n\rON (" +
               (JoinCondition != nullptr ? JoinCondition->GetSqlText() : WideString()) + u")";
    } else {
        text = TableName;
    }
    // For a join both names are normally empty, so nothing is added. A table t with alias x gives
    // "t x"; without an alias the constructor made the names equal and only "t" is written.
    if (CorrelationName != TableName) text += u" " + CorrelationName;
    return text;
}

void TZadSqlTableReference::Check(IZadDbContext& context, uint8_t mode) {
    if (!IsJoin) return;
    if (Left != nullptr) Left->Check(context, mode);
    if (Right != nullptr) Right->Check(context, mode);
    // The empty callback and null command mean the condition is bound with nothing from an
    // enclosing query. Check and Bind do the same work for a join.
    if (JoinCondition != nullptr) JoinCondition->Bind(context, mode, {}, nullptr);
}

void TZadSqlTableReference::Bind(IZadDbContext& context, uint8_t mode) {
    if (!IsJoin) return;
    if (Left != nullptr) Left->Bind(context, mode);
    if (Right != nullptr) Right->Bind(context, mode);
    if (JoinCondition != nullptr) JoinCondition->Bind(context, mode, {}, nullptr);
}

void TZadSqlTableReference::ReplaceName(std::u16string_view oldName, std::u16string_view newName) {
    // A table keeps its own names; only conditions are rewritten, at every level of the join tree.
    if (!IsJoin) return;
    if (Left != nullptr) Left->ReplaceName(oldName, newName);
    if (Right != nullptr) Right->ReplaceName(oldName, newName);
    if (JoinCondition != nullptr) JoinCondition->ReplaceName(oldName, newName);
}

void TZadSqlTableReference::SetLeft(std::unique_ptr<TZadSqlTableReference> left) {
    // Only the left side is set here; Right, JoinKind and JoinCondition are left to the caller.
    IsJoin = true;
    Left = std::move(left);
}

void TZadSqlTableReference::SwapSides() {
    std::swap(Left, Right);
    // a LEFT OUTER JOIN b keeps all rows of a, as b RIGHT OUTER JOIN a does, so the kind must turn
    // with the operands. Inner and full joins are symmetric and keep theirs.
    if (JoinKind == kJoinLeftOuter) {
        JoinKind = kJoinRightOuter;
    } else if (JoinKind == kJoinRightOuter) {
        JoinKind = kJoinLeftOuter;
    }
}

void TZadSqlTableReference::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::TableReference);
    if (Left != nullptr) Left->AcceptVisitor(visitor);
    if (Right != nullptr) Right->AcceptVisitor(visitor);
    if (JoinCondition != nullptr) JoinCondition->AcceptVisitor(visitor);
}

TZadSqlTableReferenceList::TZadSqlTableReferenceList(const TZadSqlTableReferenceList& other) {
    Items.reserve(other.Items.size());
    for (const auto& item : other.Items) {
        // Each item is dereferenced, so the list must not hold null entries.
        Items.push_back(std::make_unique<TZadSqlTableReference>(*item));
    }
}

}  // namespace zad
