// The SELECT block.

#include "engine/sql/sql_select_expression.h"

#include "engine/sql/sql_name_list.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/storage/collation.h"

namespace zad {

namespace {

// Optional expressions are null when not written, and Clone cannot be called through a null
// pointer, so null is passed on as null.
std::unique_ptr<TZadExpression> CloneOrNull(const std::unique_ptr<TZadExpression>& expression) {
    return expression ? expression->Clone() : nullptr;
}

}  // namespace

// ---- TZadSqlSelectElement ---------------------------------------------------------

TZadSqlSelectElement::TZadSqlSelectElement(const TZadSqlSelectElement& other)
    : TzfObject(other), TableName(other.TableName), Expression(CloneOrNull(other.Expression)) {}

TZadSqlSelectElement::~TZadSqlSelectElement() = default;

// Expression is tested first, here as in ReplaceCorrelationNames, so TableName counts only while
// Expression is null.
WideString TZadSqlSelectElement::GetSqlText() const {
    if (Expression != nullptr) return Expression->GetSqlText();
    if (!TableName.empty()) return TableName + u".*";
    return u"*";
}

// ---- TZadSqlSelectExpression ------------------------------------------------------

TZadSqlSelectExpression::TZadSqlSelectExpression(IZadLocalSession* session) : Session(session) {}

// The copy can be renamed or lose elements without touching the source. Session is the exception:
// the pointer itself is copied, so both blocks use one session and neither owns it.
TZadSqlSelectExpression::TZadSqlSelectExpression(const TZadSqlSelectExpression& other)
    : TZadSqlTablePrimitive(other),
      Session(other.Session),
      Aliases(other.Aliases),
      References(other.References),
      Where(other.Where ? other.Where->Clone() : nullptr),
      RasterFrom(CloneOrNull(other.RasterFrom)),
      RasterTo(CloneOrNull(other.RasterTo)),
      RasterStep(CloneOrNull(other.RasterStep)),
      Having(other.Having ? other.Having->Clone() : nullptr),
      Distinct(other.Distinct),
      Top(other.Top) {
    // Vectors of unique_ptr cannot be copied, so Elements and GroupBy are rebuilt item by item.
    // Elements has to keep its order, because Aliases, already copied above, is matched to it by
    // index.
    Elements.reserve(other.Elements.size());
    for (const auto& element : other.Elements) {
        Elements.push_back(std::make_unique<TZadSqlSelectElement>(*element));
    }
    GroupBy.reserve(other.GroupBy.size());
    for (const auto& expression : other.GroupBy) GroupBy.push_back(expression->Clone());
}

// Defaulted here and not in the header, which only forward-declares TZadSearchCondition: deleting
// Where and Having needs the complete type.
TZadSqlSelectExpression::~TZadSqlSelectExpression() = default;

WideString TZadSqlSelectExpression::GetTableList() const {
    WideString list;
    for (const auto& reference : References.Items) {
        AppendToNameList(list, reference->GetTableList());
    }
    return list;
}

WideString TZadSqlSelectExpression::GetCorrelationList() const {
    WideString list;
    for (const auto& reference : References.Items) {
        AppendToNameList(list, reference->GetCorrelationList());
    }
    return list;
}

// ReplaceCorrelationNames pairs this list with GetCorrelationList by position, reference by
// reference, so a change to the order of one list has to be made in the other too.
WideString TZadSqlSelectExpression::GetOpenNameList() const {
    WideString list;
    for (const auto& reference : References.Items) {
        AppendToNameList(list, reference->GetOpenNameList());
    }
    return list;
}

WideString TZadSqlSelectExpression::GetSqlText() const {
    WideString text = u"SELECT ";
    if (Distinct) text += u"DISTINCT ";
    for (size_t i = 0; i < Elements.size(); ++i) {
        if (i > 0) text += u", ";
        text += Elements[i]->GetSqlText();
        // The size test allows for Aliases being shorter than Elements, as both are public and can
        // be filled without AddElement. Element "a" with alias "x" gives "a x"; AS is left out,
        // which ParseSelectList reads back when the alias is a plain identifier.
        if (i < Aliases.size() && !Aliases[i].empty()) text += u" " + Aliases[i];
    }
    text += u" FROM ";
    for (size_t i = 0; i < References.Items.size(); ++i) {
        if (i > 0) text += u", ";
        text += References.Items[i]->GetSqlText();
    }
    if (Where != nullptr) text += u" WHERE " + Where->GetSqlText();
    if (!GroupBy.empty()) {
        text += u" GROUP BY ";
        for (size_t i = 0; i < GroupBy.size(); ++i) {
            if (i > 0) text += u", ";
            text += GroupBy[i]->GetSqlText();
        }
    }
    if (Having != nullptr) text += u" HAVING " + Having->GetSqlText();
    return text;
}

std::unique_ptr<TZadSqlTablePrimitive> TZadSqlSelectExpression::Clone() const {
    return std::make_unique<TZadSqlSelectExpression>(*this);
}

// Join conditions are not handled here: ParseTableReference calls AfterParse on each one as soon
// as it has read it.
void TZadSqlSelectExpression::AfterParse() {
    if (Where != nullptr) Where->AfterParse();
    if (Having != nullptr) Having->AfterParse();
}

void TZadSqlSelectExpression::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    // The block is visited before its children, so a visitor sees the enclosing SELECT before
    // anything inside it.
    visitor.Visit(*this, TZadSqlNodeKind::SelectExpression);
    for (const auto& reference : References.Items) reference->AcceptVisitor(visitor);
    if (Where != nullptr) Where->AcceptVisitor(visitor);
    if (Having != nullptr) Having->AcceptVisitor(visitor);
}

void TZadSqlSelectExpression::AcceptListVisitor(TZadSyntaxNodeVisitor& visitor) {
    for (const auto& element : Elements) {
        if (element->Expression != nullptr) element->Expression->AcceptVisitor(visitor);
    }
    for (const auto& grouping : GroupBy) grouping->AcceptVisitor(visitor);
    // Raw pointers are listed because unique_ptr cannot be copied into an initializer list.
    // Without a RASTER clause all three are null and are skipped.
    for (TZadExpression* raster : {RasterFrom.get(), RasterTo.get(), RasterStep.get()}) {
        if (raster != nullptr) raster->AcceptVisitor(visitor);
    }
}

void TZadSqlSelectExpression::Check(IZadDbContext& context, uint8_t mode) {
    for (const auto& element : Elements) {
        // The empty callback and the null command mean that a name in the select list gets no help
        // from an outer query; only WHERE and HAVING are given these, in Bind.
        if (element->Expression != nullptr) element->Expression->Bind(context, mode, {}, nullptr);
    }
    for (const auto& reference : References.Items) reference->Check(context, mode);
}

void TZadSqlSelectExpression::Bind(IZadDbContext& context, uint8_t mode,
                                   const TZadBindCallback& callback, TZadSqlCommand* command) {
    for (const auto& reference : References.Items) reference->Bind(context, mode);
    if (Where != nullptr) Where->Bind(context, mode, callback, command);
    if (Having != nullptr) Having->Bind(context, mode, callback, command);
}

// Works on one reference at a time and pairs its correlation names with its open names by
// position. With correlations a, b and open names a, b2 the first pair is skipped and b is renamed
// to b2 throughout the block. Both lists are read before that reference's first rename, so the
// renaming does not change the pairs being walked.
void TZadSqlSelectExpression::ReplaceCorrelationNames() {
    for (const auto& owner : References.Items) {
        const std::vector<WideString> correlations = ReadNameList(owner->GetCorrelationList());
        const std::vector<WideString> openNames = ReadNameList(owner->GetOpenNameList());
        // Stops at the shorter list, so a name without a partner stays as it is.
        const size_t pairs = std::min(correlations.size(), openNames.size());
        for (size_t n = 0; n < pairs; ++n) {
            const WideString& oldName = correlations[n];
            const WideString& newName = openNames[n];
            // This comparison is exact while the one for "t.*" elements collates, so a pair that
            // differs in any character is still carried out.
            if (oldName == newName) continue;
            // Goes over all references and not just the owner, since a join condition in another
            // one may use the old name.
            for (const auto& reference : References.Items) {
                reference->ReplaceName(oldName, newName);
            }
            for (const auto& element : Elements) {
                if (element->Expression != nullptr) {
                    element->Expression->ReplaceName(oldName, newName);
                } else if (!element->TableName.empty() &&
                           CollateCompareW(element->TableName, oldName) == 0) {
                    element->TableName = newName;
                }
            }
            if (Where != nullptr) Where->ReplaceName(oldName, newName);
            for (const auto& expression : GroupBy) expression->ReplaceName(oldName, newName);
            // RasterFrom stands for the whole clause, as in HasRaster; the parser sets the three
            // parts together.
            if (RasterFrom != nullptr) {
                RasterFrom->ReplaceName(oldName, newName);
                if (RasterTo != nullptr) RasterTo->ReplaceName(oldName, newName);
                if (RasterStep != nullptr) RasterStep->ReplaceName(oldName, newName);
            }
            if (Having != nullptr) Having->ReplaceName(oldName, newName);
        }
    }
}

// Pushes an alias even when it is empty. Skipping it would shift the aliases of all later elements
// by one.
void TZadSqlSelectExpression::AddElement(std::unique_ptr<TZadSqlSelectElement> element,
                                         std::u16string_view alias) {
    Elements.push_back(std::move(element));
    Aliases.emplace_back(alias);
}

std::pair<std::unique_ptr<TZadSqlSelectElement>, WideString> TZadSqlSelectExpression::RemoveElement(
    int i) {
    // A negative i becomes a huge size_t, so at() throws for it as for an index past the end,
    // before anything has been changed.
    const auto at = static_cast<size_t>(i);
    std::unique_ptr<TZadSqlSelectElement> element = std::move(Elements.at(at));
    Elements.erase(Elements.begin() + i);
    WideString alias;
    // The alias goes with its element to keep the two vectors parallel; a missing alias entry is
    // handed back as empty.
    if (at < Aliases.size()) {
        alias = std::move(Aliases[at]);
        Aliases.erase(Aliases.begin() + i);
    }
    return {std::move(element), std::move(alias)};
}

// Leaves Where null, so until SetWhere is called the block behaves as if no WHERE had been
// written.
std::unique_ptr<TZadSearchCondition> TZadSqlSelectExpression::TakeWhere() {
    return std::move(Where);
}

std::unique_ptr<TZadSearchCondition> TZadSqlSelectExpression::TakeHaving() {
    return std::move(Having);
}

// Destroys the condition held before, so use TakeWhere first if it is still needed. Passing null
// removes the clause.
void TZadSqlSelectExpression::SetWhere(std::unique_ptr<TZadSearchCondition> condition) {
    Where = std::move(condition);
}

void TZadSqlSelectExpression::SetHaving(std::unique_ptr<TZadSearchCondition> condition) {
    Having = std::move(condition);
}

bool TZadSqlSelectExpression::IsGrouped() const {
    // "SELECT DISTINCT a FROM t HAVING a > 1" gets past this test and is not grouped; without
    // DISTINCT it is. An aggregate in the list, tested below, groups the block in either case.
    if (!GroupBy.empty() || (Having != nullptr && !Distinct)) return true;
    for (const auto& element : Elements) {
        if (element->Expression != nullptr && element->Expression->HasAggregate()) return true;
    }
    return false;
}

bool TZadSqlSelectExpression::RefersTo(std::u16string_view name) const {
    for (const auto& reference : References.Items) {
        if (reference->RefersTo(name)) return true;
    }
    return false;
}

}  // namespace zad
