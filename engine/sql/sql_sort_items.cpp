/*
 * Copies sort lists and renders them as text for three readers. Each renderer walks Items in
 * order, so the first item stays the leading key, and writes a mark only for descending items. For
 * a, b DESC the results are "a, b DESC", "${a},-${b}" and "${a}, -${b}"; the last two differ only
 * in the blank after the comma.
 */
#include "engine/sql/sql_sort_items.h"

namespace zad {

// Each item is copied into a new object, so changing an item in one list leaves the other list
// alone.
TZadSqlSortSpecificationList::TZadSqlSortSpecificationList(
    const TZadSqlSortSpecificationList& other) {
    Items.reserve(other.Items.size());
    for (const auto& item : other.Items) {
        Items.push_back(std::make_unique<TZadSqlSortSpecification>(*item));
    }
}

WideString TZadSqlSortSpecificationList::GetSqlText() const {
    WideString text;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i > 0) text += u", ";
        text += Items[i]->Name;
        if (!Items[i]->Ascending) text += u" DESC";
    }
    return text;
}

// "$" makes each name a column first: a column named like a built-in
// ("Pos", "Abs") would otherwise be read as the built-in.
WideString TZadSqlSortSpecificationList::GetIndexKeyText() const {
    WideString text;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i > 0) text += u",";
        if (!Items[i]->Ascending) text += u"-";
        text += u"${" + Items[i]->Name + u"}";
    }
    return text;
}

WideString TZadSqlSortSpecificationList::GetOrderIndexText() const {
    WideString text;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i > 0) text += u", ";
        if (!Items[i]->Ascending) text += u"-";
        text += u"${" + Items[i]->Name + u"}";
    }
    return text;
}

}  // namespace zad
