/*
 * Cuts separated text into items one call at a time, for narrow and UTF-16 strings alike. One
 * template does the scanning, and the caller's position is the only state carried from call to
 * call. Splitting a whole list repeats that scan from position 1 until it answers false, so an
 * empty item between separators must still answer true or the rest would be lost.
 */
#include "engine/storage/list_tokenizer.h"

#include "platform/rtl/delphi_string.h"

namespace zad {
namespace {

constexpr size_t kMaxShortString = 255;

template <typename Char>
bool IsBlank(Char ch) {
    return ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ';
}

template <typename Char>
Char ClosingOf(Char quote) {
    switch (quote) {
        case '(':
            return ')';
        case '[':
            return ']';
        case '{':
            return '}';
        default:
            return quote;
    }
}

// Positions are 1-based throughout; text[p - 1] is the character at p.
template <typename Char>
bool NextItem(std::basic_string_view<Char> text, Char separator, Char quote,
              std::basic_string<Char>& item, int& position) {
    const auto length = static_cast<long long>(text.size());
    long long pos = position < 1 ? 1 : position;
    if (pos > length) {
        item.clear();
        return false;
    }
    while (pos <= length && IsBlank(text[pos - 1])) ++pos;

    bool hasClosing = false;
    Char closing{};
    bool quoted = false;
    if (pos <= length && text[pos - 1] == quote) {
        hasClosing = true;
        closing = ClosingOf(quote);
        quoted = true;
        ++pos;
    }

    const long long start = pos;
    while (pos <= length) {
        const Char ch = text[pos - 1];
        // Each closing character flips the state: in "a""b,c" the doubled quote closes and
        // reopens, so the comma stays inside.
        if (hasClosing && ch == closing) {
            quoted = !quoted;
        } else if (!quoted && ch == separator) {
            break;
        }
        ++pos;
    }

    // For a,"b,c",d from position 3, start is 4 and the scan stops at 8; end drops from 7 to 6
    // with the quote, giving b,c and position 9.
    long long end = pos - 1;
    while (end >= start && IsBlank(text[end - 1])) --end;
    // Tested after the trim, so a closing character followed by blanks is still found, while
    // blanks before it stay in the item.
    if (hasClosing && end >= start && text[end - 1] == closing) --end;

    // Reached when only blanks or a lone opening quote were left.
    if (start > length) {
        item.clear();
        position = static_cast<int>(pos);
        return false;
    }
    item = rtl::CopyOf(text, start, end - start + 1);
    position = static_cast<int>(pos + 1);
    return true;
}

template <typename Char>
void SplitItems(std::basic_string_view<Char> text, Char separator, Char quote,
                std::vector<std::basic_string<Char>>& list) {
    int position = 1;
    // Ends because every successful read moves position forward by at least one.
    std::basic_string<Char> item;
    while (NextItem(text, separator, quote, item, position)) list.push_back(item);
}

}  // namespace

bool NextListItemW(std::u16string_view text, char16_t separator, char16_t quote, WideString& item,
                   int& position) {
    return NextItem(text, separator, quote, item, position);
}

bool NextListItem(std::string_view text, char separator, char quote, AnsiString& item,
                  int& position) {
    return NextItem(text, separator, quote, item, position);
}

bool NextListItemShort(std::string_view text, char separator, char quote, AnsiString& item,
                       int& position) {
    const bool found = NextItem(text, separator, quote, item, position);
    // The position is already past the whole item, so the cut tail never comes back as the next
    // one.
    if (item.size() > kMaxShortString) item.resize(kMaxShortString);
    return found;
}

void SplitListItems(std::u16string_view text, char16_t separator, char16_t quote,
                    std::vector<WideString>& list) {
    SplitItems(text, separator, quote, list);
}

void SplitListItems(std::string_view text, char separator, char quote,
                    std::vector<AnsiString>& list) {
    SplitItems(text, separator, quote, list);
}

}  // namespace zad
