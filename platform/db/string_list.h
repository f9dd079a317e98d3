#pragma once
// A list of texts with a change event: the SQL text of a query, table-name
// lists, mappings.
//
// OnChanging runs before and OnChange after every change; between
// BeginUpdate and EndUpdate they run once, when the outermost bracket ends
// (OnChanging at its start).
//
// Text joins the lines with CR LF (with a last one); setting it splits at
// CR LF, LF or CR. CommaText joins with ","; an item holding a blank, a
// comma or a double quote is written in double quotes with inner quotes
// doubled, and read back the same way.

#include <functional>
#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace db {

using rtl::AnsiString;

class TStringList {
public:
    using TNotifyEvent = std::function<void(TStringList*)>;

    TStringList() = default;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raise rtl::EListError outside 0 .. Count - 1.
    const AnsiString& Strings(int index) const;
    void SetStrings(int index, const AnsiString& text);
    const std::vector<AnsiString>& Items() const { return items_; }

    int Add(const AnsiString& text);
    void Insert(int index, const AnsiString& text);
    void Delete(int index);
    void Clear();
    // Index of the first item equal to text without regard to case; -1.
    int IndexOf(std::string_view text) const;
    void Assign(const TStringList& source);
    void Assign(const std::vector<AnsiString>& items);

    AnsiString Text() const;
    void SetText(std::string_view text);
    AnsiString CommaText() const;
    void SetCommaText(std::string_view text);

    void BeginUpdate();
    void EndUpdate();

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

private:
    void Changing();
    void Changed();

    std::vector<AnsiString> items_;
    int updateCount_ = 0;
};

}  // namespace db
