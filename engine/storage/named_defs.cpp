/*
 * Turns key definitions into column texts and back, and finds them by name. Candidate keys split
 * their text in SetColumns, which strips "$" and braces, while foreign keys use ReadCommaText and
 * WriteCommaText, which understand quotes and keep names as given. The CreateW functions convert
 * wide text and then go through the ordinary constructors, and the wide getters share
 * JoinWithoutDollar.
 */
#include "engine/storage/named_defs.h"

#include "engine/storage/list_tokenizer.h"

namespace zad {
namespace {

// Folds only a to z, so bytes above 127 must match exactly and the result does not depend on a
// locale.
bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Strips a single "$", so "$$a" gives "$a". The result points into the argument's characters,
// which must outlive it.
std::string_view WithoutDollar(std::string_view name) {
    if (!name.empty() && name.front() == '$') name.remove_prefix(1);
    return name;
}

WideString JoinWithoutDollar(const std::vector<AnsiString>& names) {
    AnsiString joined;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined += ',';
        joined += WithoutDollar(names[i]);
    }
    return rtl::AnsiToWide(joined);
}

bool IsCommaTextBlank(char c) {
    // Without the cast, bytes from 128 up would be negative where char is signed and would count
    // as blanks.
    return static_cast<unsigned char>(c) <= ' ';
}

bool NeedsQuotes(std::string_view item) {
    for (char c : item) {
        if (IsCommaTextBlank(c) || c == ',' || c == '"') return true;
    }
    return false;
}

// Expects plain names: one that already has a "$" gets a second.
std::vector<AnsiString> WithDollar(std::vector<AnsiString> names) {
    for (auto& name : names) name.insert(0, 1, '$');
    return names;
}

}  // namespace

// Empty slots are skipped, and a "$" in either name counts as an ordinary character.
int TZadNamedDefs::IndexOfName(std::string_view name) const {
    for (int i = 0; i < GetCount(); ++i) {
        const TZadNamedDef* def = GetItem(i);
        if (def != nullptr && SameNameIgnoringAsciiCase(def->Name, name)) return i;
    }
    return -1;
}

void TZadNamedDefs::DeleteByName(std::string_view name) {
    const int index = IndexOfName(name);
    if (index >= 0) Delete(index);
}

TZadCandidateKeyDef::TZadCandidateKeyDef(AnsiString name, uint8_t primary,
                                         std::string_view columnText)
    : TZadNamedDef(std::move(name)), Primary(primary) {
    SetColumns(columnText);
}

std::unique_ptr<TZadCandidateKeyDef> TZadCandidateKeyDef::CreateW(AnsiString name, uint8_t primary,
                                                                  std::u16string_view columnText) {
    return std::make_unique<TZadCandidateKeyDef>(std::move(name), primary,
                                                 rtl::WideToAnsi(columnText));
}

void TZadCandidateKeyDef::SetColumns(std::string_view text) {
    AnsiString item;
    int position = 1;
    while (NextListItem(text, ',', '\0', item, position)) {
        // The "$" has to go first so that the brace test sees "{" in front: "${a},$b,c" gives a, b
        // and c. Items left empty, such as a lone "$", are dropped.
        if (!item.empty() && item.front() == '$') item.erase(0, 1);
        if (!item.empty() && item.front() == '{') {
            // "{name}" loses its braces; a lone "{" leaves nothing.
            item = item.size() >= 2 ? item.substr(1, item.size() - 2) : AnsiString();
        }
        if (!item.empty()) Columns.push_back(item);
    }
}

WideString TZadCandidateKeyDef::GetColumnsW() const {
    return JoinWithoutDollar(Columns);
}

AnsiString TZadCandidateKeyDef::GetColumnReferences() const {
    AnsiString text;
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (i > 0) text += ',';
        text.append("${").append(Columns[i]).append("}");
    }
    return text;
}

std::unique_ptr<TZadNamedDef> TZadCandidateKeyDef::Clone() const {
    auto copy = std::make_unique<TZadCandidateKeyDef>(Name, Primary, std::string_view());
    // Copying the list keeps the names exactly as stored instead of parsing them a second time.
    copy->Columns = Columns;
    return copy;
}

// The delete action comes before the update action, and the parent columns before the own ones.
// Both pairs have matching types, so swapped arguments would compile unnoticed.
TZadForeignKeyDef::TZadForeignKeyDef(AnsiString name, uint8_t deleteAction, uint8_t updateAction,
                                     std::string_view parentColumnText, AnsiString parentTable,
                                     std::string_view columnText)
    : TZadNamedDef(std::move(name)),
      Columns(ReadCommaText(columnText)),
      ParentTable(std::move(parentTable)),
      ParentColumns(ReadCommaText(parentColumnText)),
      UpdateAction(updateAction),
      DeleteAction(deleteAction) {}

std::unique_ptr<TZadForeignKeyDef> TZadForeignKeyDef::CreateW(AnsiString name, uint8_t deleteAction,
                                                              uint8_t updateAction,
                                                              std::u16string_view parentColumns,
                                                              AnsiString parentTable,
                                                              std::u16string_view columns) {
    auto def = std::make_unique<TZadForeignKeyDef>(
        std::move(name), deleteAction, updateAction, rtl::WideToAnsi(parentColumns),
        std::move(parentTable), rtl::WideToAnsi(columns));
    // The mark is added after splitting because a quote opens an item only as its first character.
    // The text "a b" in double quotes thus becomes the one name $a b, while a "$" put before the
    // quote would split it at the blank.
    def->Columns = WithDollar(std::move(def->Columns));
    def->ParentColumns = WithDollar(std::move(def->ParentColumns));
    return def;
}

AnsiString TZadForeignKeyDef::GetColumns() const {
    return WriteCommaText(Columns);
}
AnsiString TZadForeignKeyDef::GetParentColumns() const {
    return WriteCommaText(ParentColumns);
}
WideString TZadForeignKeyDef::GetColumnsW() const {
    return JoinWithoutDollar(Columns);
}
WideString TZadForeignKeyDef::GetParentColumnsW() const {
    return JoinWithoutDollar(ParentColumns);
}

// Copies the lists by writing and rereading comma texts, where quoting holds names with blanks or
// commas together. The wide getters would not do here, as they drop the "$" and do not quote.
std::unique_ptr<TZadNamedDef> TZadForeignKeyDef::Clone() const {
    return std::make_unique<TZadForeignKeyDef>(Name, DeleteAction, UpdateAction, GetParentColumns(),
                                               ParentTable, GetColumns());
}

std::vector<AnsiString> ReadCommaText(std::string_view text) {
    std::vector<AnsiString> items;
    size_t p = 0;
    auto skipBlanks = [&] {
        while (p < text.size() && IsCommaTextBlank(text[p])) ++p;
    };
    skipBlanks();
    // Each pass takes one item, the blanks after it and at most one comma. A pass that starts on a
    // comma yields an empty item, so "a,,b" gives a, an empty item and b.
    while (p < text.size()) {
        AnsiString item;
        if (text[p] == '"') {
            ++p;
            // An item whose closing quote is absent runs to the end of the text.
            while (p < text.size()) {
                if (text[p] == '"') {
                    // The doubled quote must be tested before the closing one, or the item would
                    // end at its first inner quote.
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p < text.size() && !IsCommaTextBlank(text[p]) && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        skipBlanks();
        if (p < text.size() && text[p] == ',') {
            ++p;
            // Tested before blanks are skipped: "a," gives a and an empty item, but "a, " with a
            // blank at the end gives only a.
            if (p == text.size()) items.emplace_back();
            skipBlanks();
        }
    }
    return items;
}

AnsiString WriteCommaText(const std::vector<AnsiString>& items) {
    AnsiString text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        const AnsiString& item = items[i];
        // An empty item needs no quotes and is written as nothing, leaving two commas side by side
        // when it stands between others.
        if (!NeedsQuotes(item)) {
            text += item;
            continue;
        }
        text += '"';
        for (char c : item) {
            // Doubling lets ReadCommaText tell an inner quote from the closing one: the three
            // characters a"b are written as "a""b".
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

}  // namespace zad
