#pragma once
// CONTAINS(text IN t.*): holds for the records of table t (any table: the
// context's main one) that the full-text search of the text found. Binding
// attaches an empty result to the table's accessor; the execution layer runs
// the search into it before the rows are read.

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
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName) override;
    // ESqlCommand 50 with the name for a table that is not open or not in
    // the context.
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;

    WideString TableName;              // empty for any table
    IZadAccessor* Accessor = nullptr;  // not owned
    int16_t Status = kSqlNoLevel;
};

}  // namespace zad
