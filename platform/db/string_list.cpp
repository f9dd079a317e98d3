/*
 * Holds an ordered list of texts, edits it under a pair of change events, and converts it to and
 * from line text and comma text. Edits by index check it first, then run Changing, the vector
 * operation and Changed, so a bad index raises before an event fires. The two parsers build a
 * separate vector and hand it to Assign, which replaces the whole content under one pair of
 * events. updateCount_ holds the nesting depth of BeginUpdate and mutes Changing and Changed while
 * it is above zero.
 */
#include "platform/db/string_list.h"

#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace db {
namespace {

bool NeedsQuotes(const AnsiString& text) {
    if (text.empty()) return false;
    for (const char ch : text) {
        // The cast matters where char is signed: 0xE4 would be -28 there, count as below a blank
        // and force quotes.
        if (static_cast<unsigned char>(ch) <= ' ' || ch == ',' || ch == '"') return true;
    }
    return false;
}

}  // namespace

const AnsiString& TStringList::Strings(int index) const {
    if (index < 0 || index >= Count()) throw rtl::EListError(rtl::Format(kSListIndexError, {index}));
    return items_[static_cast<size_t>(index)];
}

void TStringList::SetStrings(int index, const AnsiString& text) {
    // Called only for its range check; the result is dropped.
    Strings(index);
    Changing();
    items_[static_cast<size_t>(index)] = text;
    Changed();
}

int TStringList::Add(const AnsiString& text) {
    Insert(Count(), text);
    return Count() - 1;
}

void TStringList::Insert(int index, const AnsiString& text) {
    if (index < 0 || index > Count()) throw rtl::EListError(rtl::Format(kSListIndexError, {index}));
    Changing();
    items_.insert(items_.begin() + index, text);
    Changed();
}

void TStringList::Delete(int index) {
    Strings(index);
    Changing();
    items_.erase(items_.begin() + index);
    Changed();
}

void TStringList::Clear() {
    if (items_.empty()) return;
    Changing();
    items_.clear();
    Changed();
}

int TStringList::IndexOf(std::string_view text) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (rtl::AnsiSameText(items_[i], text)) return static_cast<int>(i);
    }
    return -1;
}

void TStringList::Assign(const TStringList& source) {
    Assign(source.items_);
}

void TStringList::Assign(const std::vector<AnsiString>& items) {
    // The bracket raises both events; the Changing and Changed calls inside it find the count
    // above zero and stay silent.
    BeginUpdate();
    Changing();
    items_ = items;
    Changed();
    EndUpdate();
}

AnsiString TStringList::Text() const {
    AnsiString out;
    for (const AnsiString& item : items_) {
        out += item;
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(std::string_view text) {
    std::vector<AnsiString> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF counts as one line end: in "a\r\nb" the CR at 1 moves i to 2, start becomes 3,
            // and "b" follows.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    Assign(lines);
}

AnsiString TStringList::CommaText() const {
    AnsiString out;
    for (size_t i = 0; i < items_.size(); ++i) {
        if (i > 0) out += ',';
        const AnsiString& item = items_[i];
        if (!NeedsQuotes(item)) {
            out += item;
            continue;
        }
        out += '"';
        for (const char ch : item) {
            if (ch == '"') out += '"';
            out += ch;
        }
        out += '"';
    }
    return out;
}

void TStringList::SetCommaText(std::string_view text) {
    std::vector<AnsiString> items;
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    };
    skipBlanks();
    // A blank separates like a comma, so "a b,c" gives three items; a closing comma adds an empty
    // one, so "a," gives two.
    while (i < text.size()) {
        AnsiString item;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ') {
                item += text[i++];
            }
        }
        items.push_back(item);
        skipBlanks();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skipBlanks();
            if (i == text.size()) items.emplace_back();
        }
    }
    Assign(items);
}

void TStringList::BeginUpdate() {
    // The count goes up before the handler runs, so edits made inside OnChanging raise no events
    // of their own.
    if (updateCount_++ == 0 && OnChanging) OnChanging(this);
}

void TStringList::EndUpdate() {
    // A surplus EndUpdate is ignored, which keeps the count from going negative.
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
    if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
    if (updateCount_ == 0 && OnChange) OnChange(this);
}

}  // namespace db
