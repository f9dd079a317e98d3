// Set operations over table primaries.

#include "engine/sql/sql_table_expression.h"

#include "engine/sql/sql_name_list.h"
#include "engine/sql/sql_select_expression.h"

namespace zad {

namespace {

// SELECT * FROM t (nothing else): the reference it reads; null otherwise.
const TZadSqlTableReference* PlainTableSelect(const TZadSqlTablePrimitive& primary) {
    // Every test below rejects a clause that TABLE t could not express, so a new clause on the
    // SELECT class needs its own test here, or AfterParse would drop it silently. The result
    // points into the select and is valid only while that primary lives.
    const auto* select = dynamic_cast<const TZadSqlSelectExpression*>(&primary);
    if (select == nullptr || select->Distinct || select->Top != 0) return nullptr;
    if (select->ElementCount() != 1) return nullptr;
    // An element with neither a table name nor an expression is the bare star; t.* carries a
    // TableName and is refused.
    const TZadSqlSelectElement& element = select->Element(0);
    if (!element.TableName.empty() || element.Expression != nullptr) return nullptr;
    if (select->References.Count() != 1) return nullptr;
    // One reference may still be a join, whose table list names both operands. A comma in the list
    // therefore means more than a plain table; a name that itself contains a comma is refused too,
    // which merely leaves the SELECT as it is.
    if (select->GetTableList().find(u',') != WideString::npos) return nullptr;
    if (select->Where != nullptr || !select->GroupBy.empty() || select->Having != nullptr) {
        return nullptr;
    }
    return &select->References.Item(0);
}

}  // namespace

// ---- TZadSqlTableSimplePrimitive ------------------------------------------------

TZadSqlTableSimplePrimitive::TZadSqlTableSimplePrimitive(
    std::unique_ptr<TZadSqlTableExpression> nested)
    : Nested(std::move(nested)) {}

// The base copy constructor does not carry ResultName over, so a copy answers GetName with its
// TableName until it is renamed again.
TZadSqlTableSimplePrimitive::TZadSqlTableSimplePrimitive(const TZadSqlTableSimplePrimitive& other)
    : TZadSqlTablePrimitive(other),
      TableName(other.TableName),
      CorrelationName(other.CorrelationName),
      Nested(other.Nested ? std::make_unique<TZadSqlTableExpression>(*other.Nested) : nullptr) {}

// Defined here because the header declares this class before TZadSqlTableExpression is complete,
// and the unique_ptr needs the full type to delete it.
TZadSqlTableSimplePrimitive::~TZadSqlTableSimplePrimitive() = default;

// A bracketed primary adds nothing to the list: the tables inside Nested are not reported through
// it.
WideString TZadSqlTableSimplePrimitive::GetTableList() const {
    return TableName.empty() ? WideString() : QuotedName(TableName);
}

WideString TZadSqlTableSimplePrimitive::GetCorrelationList() const {
    return QuotedName(CorrelationName.empty() ? TableName : CorrelationName);
}

WideString TZadSqlTableSimplePrimitive::GetOpenNameList() const {
    return QuotedName(ResultName.empty() ? TableName : ResultName);
}

WideString TZadSqlTableSimplePrimitive::GetName() const {
    return ResultName.empty() ? TableName : ResultName;
}

WideString TZadSqlTableSimplePrimitive::GetSqlText() const {
    WideString text;
    // A table name wins over a nested expression. With neither, the text is TABLE followed by an
    // empty name.
    if (!TableName.empty() || Nested == nullptr) {
        text.append(u"TABLE ").append(TableName);
    } else {
        text.append(u"(").append(Nested->GetSqlText()).append(u") ");
    }
    return text;
}

std::unique_ptr<TZadSqlTablePrimitive> TZadSqlTableSimplePrimitive::Clone() const {
    return std::make_unique<TZadSqlTableSimplePrimitive>(*this);
}

void TZadSqlTableSimplePrimitive::AfterParse() {
    // Reaches the brackets that the enclosing expression kept, such as the left operand in (A
    // UNION B) EXCEPT C.
    if (Nested != nullptr) Nested->AfterParse();
}

void TZadSqlTableSimplePrimitive::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::TablePrimitive);
    if (Nested != nullptr) Nested->AcceptVisitor(visitor);
}

std::unique_ptr<TZadSqlTableExpression> TZadSqlTableSimplePrimitive::TakeNested(
    std::u16string_view name) {
    // From here on the primary is a named table: Nested is null, HasTableName is true for a
    // non-empty name, and GetSqlText writes TABLE and the name instead of the brackets.
    TableName = WideString(name);
    return std::move(Nested);
}

void TZadSqlTableSimplePrimitive::SetNested(std::unique_ptr<TZadSqlTableExpression> nested) {
    Nested = std::move(nested);
}

// ---- TZadSqlTableTerm -------------------------------------------------------------

TZadSqlTableTerm::TZadSqlTableTerm(const TZadSqlTableTerm& other)
    : TzfObject(other),
      Primary(other.Primary ? other.Primary->Clone() : nullptr),
      All(other.All),
      CorrespondingColumns(other.CorrespondingColumns) {
    // The initialisers copy the first node and this loop appends the rest, so stack depth does not
    // grow with the number of INTERSECT operands. Each new node is built from its primary alone;
    // copying a whole source term here would copy the remaining chain again at every step.
    TZadSqlTableTerm* last = this;
    for (const TZadSqlTableTerm* source = other.Right.get(); source != nullptr;
         source = source->Right.get()) {
        auto node = std::make_unique<TZadSqlTableTerm>(source->Primary ? source->Primary->Clone()
                                                                       : nullptr);
        node->All = source->All;
        node->CorrespondingColumns = source->CorrespondingColumns;
        last->Right = std::move(node);
        last = last->Right.get();
    }
}

TZadSqlTableTerm::~TZadSqlTableTerm() {
    // Detaches the chain and frees it node by node. Each move assignment empties the node's Right
    // before deleting the node, so its destructor finds nothing to recurse into.
    std::unique_ptr<TZadSqlTableTerm> right = std::move(Right);
    while (right) right = std::move(right->Right);
}

// ---- TZadSqlTableExpression -----------------------------------------------------

TZadSqlTableExpression::TZadSqlTableExpression(const TZadSqlTableExpression& other)
    : TzfObject(other),
      Term(other.Term ? std::make_unique<TZadSqlTableTerm>(*other.Term) : nullptr),
      IsUnion(other.IsUnion),
      All(other.All),
      CorrespondingColumns(other.CorrespondingColumns) {
    // Same scheme as the term's copy: one node per step. Copying a Term brings its whole INTERSECT
    // chain along, while Right is linked by the loop. A field added to the class must be copied
    // both in the initialisers and in this loop.
    TZadSqlTableExpression* last = this;
    for (const TZadSqlTableExpression* source = other.Right.get(); source != nullptr;
         source = source->Right.get()) {
        auto node = std::make_unique<TZadSqlTableExpression>(
            source->Term ? std::make_unique<TZadSqlTableTerm>(*source->Term) : nullptr);
        node->IsUnion = source->IsUnion;
        node->All = source->All;
        node->CorrespondingColumns = source->CorrespondingColumns;
        last->Right = std::move(node);
        last = last->Right.get();
    }
}

TZadSqlTableExpression::~TZadSqlTableExpression() {
    // Frees the operands in a loop, as the term's destructor does, to keep long UNION chains off
    // the stack.
    std::unique_ptr<TZadSqlTableExpression> right = std::move(Right);
    while (right) right = std::move(right->Right);
}

bool TZadSqlTableExpression::IsSingleTable() const {
    // The answer can change over the expression's life: AfterParse turns SELECT * FROM t into a
    // named table, and TakeNested gives a bracketed primary a name.
    return Right == nullptr && Term != nullptr && Term->Right == nullptr &&
           Term->Primary != nullptr && Term->Primary->HasTableName();
}

bool TZadSqlTableExpression::IsSingleSelect() const {
    return SingleSelect() != nullptr;
}

TZadSqlSelectExpression* TZadSqlTableExpression::SingleSelect() const {
    if (Right != nullptr || Term == nullptr || Term->Right != nullptr) return nullptr;
    // The cast yields null for a null Primary as well as for a primary of another class, so no
    // separate test is needed. The caller gets a non-owning pointer.
    return dynamic_cast<TZadSqlSelectExpression*>(Term->Primary.get());
}

WideString TZadSqlTableExpression::GetTableList() const {
    WideString list;
    // Nesting is not flattened: each primary supplies its own list, and a bracketed one supplies
    // an empty string.
    ForEachPrimary(
        [&](const TZadSqlTablePrimitive& p) { AppendToNameList(list, p.GetTableList()); });
    return list;
}

WideString TZadSqlTableExpression::GetCorrelationList() const {
    WideString list;
    ForEachPrimary(
        [&](const TZadSqlTablePrimitive& p) { AppendToNameList(list, p.GetCorrelationList()); });
    return list;
}

WideString TZadSqlTableExpression::GetOpenNameList() const {
    WideString list;
    ForEachPrimary(
        [&](const TZadSqlTablePrimitive& p) { AppendToNameList(list, p.GetOpenNameList()); });
    return list;
}

WideString TZadSqlTableExpression::GetSqlText() const {
    WideString text;
    // The outer loop follows UNION and EXCEPT, the inner one INTERSECT. A UNION B INTERSECT C is
    // two expressions, the second with a two-term chain, and gives TABLE A UNION TABLE B INTERSECT
    // TABLE C.
    for (const TZadSqlTableExpression* expression = this; expression != nullptr;
         expression = expression->Right.get()) {
        for (const TZadSqlTableTerm* term = expression->Term.get(); term != nullptr;
             term = term->Right.get()) {
            if (term->Primary != nullptr) text += term->Primary->GetSqlText();
            if (term->Right != nullptr) text += u" INTERSECT ";
        }
        // The operator belongs to the node on its left, so IsUnion is read only where a Right
        // exists.
        if (expression->Right != nullptr) text += expression->IsUnion ? u" UNION " : u" EXCEPT ";
    }
    return text;
}

void TZadSqlTableExpression::AfterParse() {
    // The loop reads Right after the body, so operands that come up out of a bracket are visited
    // in the same pass.
    for (TZadSqlTableExpression* expression = this; expression != nullptr;
         expression = expression->Right.get()) {
        // (query expression) alone: its content takes the wrapper's place.
        TZadSqlTableTerm* term = expression->Term.get();
        auto* wrapper = term != nullptr && term->Right == nullptr
                            ? dynamic_cast<TZadSqlTableSimplePrimitive*>(term->Primary.get())
                            : nullptr;
        // Only the last expression of a chain qualifies. A UNION (B EXCEPT C) can lose its
        // brackets because chains group from the right anyway; in (A EXCEPT B) UNION C they carry
        // the grouping and must stay.
        if (expression->Right == nullptr && wrapper != nullptr && wrapper->TableName.empty() &&
            wrapper->Nested != nullptr) {
            // The nested expression is taken out first, because replacing Term destroys the
            // wrapper that owns it. The wrapper pointer must not be used after that.
            std::unique_ptr<TZadSqlTableExpression> nested = std::move(wrapper->Nested);
            expression->Term = std::move(nested->Term);  // frees the wrapper
            expression->Right = std::move(nested->Right);
            // Overwriting these fields loses nothing: with no Right, this expression had no
            // operator of its own. The operator that joins it to the previous operand is stored in
            // that operand.
            expression->IsUnion = nested->IsUnion;
            expression->All = nested->All;
            expression->CorrespondingColumns = std::move(nested->CorrespondingColumns);
        }
        for (TZadSqlTableTerm* node = expression->Term.get(); node != nullptr;
             node = node->Right.get()) {
            if (node->Primary == nullptr) continue;
            // (X) with X a single primary is X: so (SELECT * FROM t) UNION
            // (SELECT * FROM u) reads as TABLE t UNION TABLE u.
            if (auto* bracket = dynamic_cast<TZadSqlTableSimplePrimitive*>(node->Primary.get());
                bracket != nullptr && bracket->TableName.empty() && bracket->Nested != nullptr &&
                bracket->Nested->Right == nullptr && bracket->Nested->Term != nullptr &&
                bracket->Nested->Term->Right == nullptr &&
                bracket->Nested->Term->Primary != nullptr) {
                // Moved to a local so that the primary no longer belongs to the bracket when the
                // assignment destroys it.
                std::unique_ptr<TZadSqlTablePrimitive> inner =
                    std::move(bracket->Nested->Term->Primary);
                node->Primary = std::move(inner);  // frees the bracket
            }
            // Runs after the bracket is gone, so that a bracketed SELECT is recognised too.
            if (const TZadSqlTableReference* reference = PlainTableSelect(*node->Primary)) {
                // The names are copied into the new table before node->Primary is assigned, since
                // that assignment frees the select and the reference inside it.
                auto table =
                    std::make_unique<TZadSqlTableSimplePrimitive>(reference->GetOpenName());
                table->CorrelationName = reference->CorrelationName;
                node->Primary = std::move(table);
            }
            // Called last, on whichever primary is now in place; for a table made just above it
            // does nothing, as Nested is null.
            node->Primary->AfterParse();
        }
    }
}

void TZadSqlTableExpression::Check(IZadDbContext& context, uint8_t mode) {
    for (TZadSqlTableExpression* expression = this; expression != nullptr;
         expression = expression->Right.get()) {
        for (TZadSqlTableTerm* term = expression->Term.get(); term != nullptr;
             term = term->Right.get()) {
            // TZadSqlTableSimplePrimitive has an empty Check, so this walk does not descend into a
            // bracketed expression.
            if (term->Primary != nullptr) term->Primary->Check(context, mode);
        }
    }
}

void TZadSqlTableExpression::Bind(IZadDbContext& context, uint8_t mode,
                                  const TZadBindCallback& callback, TZadSqlCommand* command) {
    for (TZadSqlTableExpression* expression = this; expression != nullptr;
         expression = expression->Right.get()) {
        for (TZadSqlTableTerm* term = expression->Term.get(); term != nullptr;
             term = term->Right.get()) {
            // The callback and command go unchanged to each operand. As with Check, a bracketed
            // primary ignores the call.
            if (term->Primary != nullptr) term->Primary->Bind(context, mode, callback, command);
        }
    }
}

void TZadSqlTableExpression::ReplaceCorrelationNames() {
    for (TZadSqlTableExpression* expression = this; expression != nullptr;
         expression = expression->Right.get()) {
        for (TZadSqlTableTerm* term = expression->Term.get(); term != nullptr;
             term = term->Right.get()) {
            // Again a no-op for tables and brackets, whose CorrelationName stays as it is.
            if (term->Primary != nullptr) term->Primary->ReplaceCorrelationNames();
        }
    }
}

void TZadSqlTableExpression::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    for (TZadSqlTableExpression* expression = this; expression != nullptr;
         expression = expression->Right.get()) {
        // Each operand of the chain is reported as an expression of its own, after the whole left
        // term. A UNION B gives expression, term, A, expression, term, B; a bracketed primary then
        // reports its nested expression the same way.
        visitor.Visit(*expression, TZadSqlNodeKind::TableExpression);
        for (TZadSqlTableTerm* term = expression->Term.get(); term != nullptr;
             term = term->Right.get()) {
            visitor.Visit(*term, TZadSqlNodeKind::TableTerm);
            if (term->Primary != nullptr) term->Primary->AcceptVisitor(visitor);
        }
    }
}

}  // namespace zad
