#pragma once
// The sort items of ORDER BY and CREATE INDEX: a name, possibly
// qualified ("t.c"), ascending unless DESC was written.

#include <memory>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/zf_object.h"

namespace zad {

class TZadSqlSortSpecification : public TzfObject {
public:
    explicit TZadSqlSortSpecification(std::u16string_view name = {}, bool ascending = true)
        : Name(name), Ascending(ascending) {}
    TZadSqlSortSpecification(const TZadSqlSortSpecification& other) = default;

    WideString Name;
    bool Ascending;
};

class TZadSqlSortSpecificationList {
public:
    TZadSqlSortSpecificationList() = default;
    TZadSqlSortSpecificationList(const TZadSqlSortSpecificationList& other);
    TZadSqlSortSpecificationList& operator=(const TZadSqlSortSpecificationList&) = delete;

    void Add(std::unique_ptr<TZadSqlSortSpecification> item) { Items.push_back(std::move(item)); }
    int Count() const { return static_cast<int>(Items.size()); }
    TZadSqlSortSpecification& Item(int i) const { return *Items.at(static_cast<size_t>(i)); }

    // "name" or "name DESC", joined by ", ": the SQL text.
    WideString GetSqlText() const;
    // The index key text of CREATE INDEX: "{a},-{b}" for a, b DESC.
    WideString GetIndexKeyText() const;
    // The index text of ORDER BY: "${a}, -${b}" for a, b DESC.
    WideString GetOrderIndexText() const;

    std::vector<std::unique_ptr<TZadSqlSortSpecification>> Items;
};

}  // namespace zad
