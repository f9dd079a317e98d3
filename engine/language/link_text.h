#pragma once
// Link texts: how a master/detail link between two tables is written.
//
//   " <table 1>[<fields 1>]= <table 2>[<fields 2>]"
//
// The field lists are comma-separated; a table name may carry a leading "$",
// which ParseLinkSpec drops.

#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::WideString;

constexpr int kLinkSpecNoEquals = -1;   // the text holds no "="
constexpr int kLinkSpecNoBracket = -2;  // the side has no "[...]" field list

void FormatLinkSpec(std::u16string_view firstTable, std::u16string_view firstFields,
                    std::u16string_view secondTable, std::u16string_view secondFields,
                    WideString& text);

// Reads side 1 (any other value reads side 2) of a link text: side 1
// starts at the second character and runs to the "="; side 2 starts two
// characters behind the "=". Within the side the "[" separates the table name
// from the fields, which end at the next "]". Returns 0, kLinkSpecNoEquals, or
// kLinkSpecNoBracket when the side holds no "[" followed by a "]"; on failure
// both outputs are empty.
int ParseLinkSpec(int side, std::u16string_view text, WideString& tableName, WideString& fields);

}  // namespace zad
