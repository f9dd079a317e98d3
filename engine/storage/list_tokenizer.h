#pragma once
// Items of a separated list, with optional quoting.
//
// From the 1-based position: blanks (tab, LF, CR, space) are skipped; an item
// that starts with the quote character runs to its closing character (")" for
// "(", "]" for "[", "}" for "{", else the quote character itself), so
// separators inside it do not count; the item is trimmed of blanks at its end
// and loses its closing character. Quoting is seen only at the start of an
// item; brackets do not nest; a doubled quote keeps the item quoted and stays
// in the text. Two separators in a row give an empty item; a separator at the
// very end gives none.
//
//   a,"b,c",d  with ',' and '"'   ->  a | b,c | d
//   (x,y),z    with ',' and '('   ->  x,y | z

#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

// Reads the item at position into item and steps position past its
// separator; false (item empty) when no item is left. A position below 1
// counts as 1.
bool NextListItemW(std::u16string_view text, char16_t separator, char16_t quote, WideString& item,
                   int& position);
bool NextListItem(std::string_view text, char separator, char quote, AnsiString& item,
                  int& position);
// The short-string form: the item is cut to 255 characters.
bool NextListItemShort(std::string_view text, char separator, char quote, AnsiString& item,
                       int& position);

// Appends every item, from position 1, to list.
void SplitListItems(std::u16string_view text, char16_t separator, char16_t quote,
                    std::vector<WideString>& list);
void SplitListItems(std::string_view text, char separator, char quote,
                    std::vector<AnsiString>& list);

}  // namespace zad
