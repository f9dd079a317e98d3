#pragma once
// The Float columns that hold money. The engine keeps amounts, quantities
// and rates alike as doubles; the application names its money columns once
// (at the start of its main form), and every Float field of such a name,
// in any dataset and any letter case (a query's alias too), is made with
// TFloatField::Money set: grids and bound edits show it with two decimals.

#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace db {

// Replaces the names (letter case ignored).
void SetMoneyFieldNames(const std::vector<rtl::AnsiString>& names);
bool IsMoneyFieldName(std::string_view name);

}  // namespace db
