#pragma once
// CONTAINS(text IN t.*): holds for the records of table t (any table: the
// context's main one) that the full-text search of the text found. Binding
// attaches an empty result to the table's accessor; the execution layer runs
// the search (Search) before the rows are read. The predicate keeps the hits
// of its own search, so two predicates over one table never share them;
// until a search ran it answers from the accessor's result.

#include <memory>

#include "engine/language/fulltext_result.h"
#include "engine/sql/sql_search_condition.h"

namespace zad {

class TZadSqlFulltextPredicate : public TZadBooleanFactor {
public:
    TZadSqlFulltextPredicate();
    TZadSqlFulltextPredicate(const TZadSqlFulltextPredicate& other) = default;

    WideString GetCoreText() const override { return u"<Not yet implemented>"; }
    WideString GetSqlText() const override;
    void Evaluate(TZadSqlLevels& levels, uint8_t& truth) override;
    std::unique_ptr<TZadBooleanFactor> Clone() const override;
    TZadSqlNodeKind NodeKind() const override { return TZadSqlNodeKind::FulltextPredicate; }
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName) override;
    // ESqlCommand 50 with the name for a table that is not open or not in
    // the context.
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;
    // Searches the table's first full-text index (the classic scheme below
    // level 4) for the text's value, sized to the records the table has now,
    // and keeps the hits. A NULL or empty text finds nothing. A failed
    // search raises ESqlCommand 9999: the table recorded why.
    void Search();

    WideString TableName;              // empty for any table
    IZadAccessor* Accessor = nullptr;  // not owned
    int16_t Status = kSqlNoLevel;
    std::shared_ptr<const TZadFulltextResult> Hits;  // of the last search
};

}  // namespace zad
