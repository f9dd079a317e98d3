/*
 * Writes the text of a link between two tables and reads one side of it back. FormatLinkSpec puts
 * one blank before each table name and ParseLinkSpec counts on exactly these positions, so a
 * change to the blanks in one must be made in the other.
 */
#include "engine/language/link_text.h"

#include <cstddef>

namespace zad {

void FormatLinkSpec(std::u16string_view firstTable, std::u16string_view firstFields,
                    std::u16string_view secondTable, std::u16string_view secondFields,
                    WideString& text) {
    text.clear();
    text += u' ';
    text += firstTable;
    text += u'[';
    text += firstFields;
    text += u"]= ";
    text += secondTable;
    text += u'[';
    text += secondFields;
    text += u']';
}

int ParseLinkSpec(int side, std::u16string_view text, WideString& tableName, WideString& fields) {
    tableName.clear();
    fields.clear();
    const size_t equals = text.find(u'=');
    if (equals == std::u16string_view::npos) return kLinkSpecNoEquals;
    // 0-based bounds of the side: side 1 from behind the leading blank up to
    // the "=", side 2 from behind the blank after the "=" to the end.
    const size_t start = side == 1 ? 1 : equals + 2;
    // In " A[x]= B[y]" the "=" is at 5: side 1 runs from 1 to 5, "A[x]", and side 2 from 7 to 11,
    // "B[y]".
    const size_t end = side == 1 ? equals : text.size();
    // A text that ends at the "=" stops here; substr would throw for a start beyond the size.
    if (start >= end) return kLinkSpecNoBracket;
    const std::u16string_view part = text.substr(start, end - start);
    const size_t open = part.find(u'[');
    if (open == std::u16string_view::npos) return kLinkSpecNoBracket;
    const size_t close = part.find(u']', open + 1);
    if (close == std::u16string_view::npos) return kLinkSpecNoBracket;
    std::u16string_view name = part.substr(0, open);
    if (!name.empty() && name.front() == u'$') name.remove_prefix(1);
    tableName.assign(name);
    fields.assign(part.substr(open + 1, close - open - 1));
    return 0;
}

}  // namespace zad
