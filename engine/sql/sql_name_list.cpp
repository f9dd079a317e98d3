/*
 * Writes and reads the comma text that carries several names in one string. Quoting doubles inner
 * quotes and the reader folds them back, so a name may itself hold commas or quotes and still come
 * back whole. Appending works on finished pieces and adds just the separator, so a part must be
 * quoted before it is passed in. Table names are compared apart from this, after both are
 * narrowed.
 */
#include "engine/sql/sql_name_list.h"

#include "engine/language/relation.h"

namespace zad {

WideString QuotedName(std::u16string_view name) {
    WideString quoted = u"\"";
    for (const char16_t ch : name) {
        quoted.push_back(ch);
        if (ch == u'"') quoted.push_back(u'"');
    }
    quoted.push_back(u'"');
    return quoted;
}

void AppendToNameList(WideString& list, std::u16string_view part) {
    if (part.empty()) return;
    if (!list.empty()) list.push_back(u',');
    list.append(part);
}

std::vector<WideString> ReadNameList(std::u16string_view list) {
    std::vector<WideString> names;
    size_t i = 0;
    while (i < list.size()) {
        WideString name;
        if (list[i] == u'"') {
            ++i;
            while (i < list.size()) {
                if (list[i] == u'"') {
                    // Two quotes in a row stand for one: "a""b" reads as a"b.
                    if (i + 1 < list.size() && list[i + 1] == u'"') {
                        name.push_back(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name.push_back(list[i++]);
            }
        }
        while (i < list.size() && list[i] != u',') name.push_back(list[i++]);
        names.push_back(std::move(name));
        if (i < list.size()) ++i;  // the comma
    }
    return names;
}

bool SameTableName(std::u16string_view a, std::u16string_view b) {
    return TZadRelation::TableNameFromFile(rtl::WideToAnsi(a)) ==
           TZadRelation::TableNameFromFile(rtl::WideToAnsi(b));
}

}  // namespace zad
