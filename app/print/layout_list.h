#pragma once
// The client's layouts as the layout boxes list them.

#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace print {

// The layout names of the regular files "*.frmx" (extension in any letter
// case) in the folder: each name up to its first ".frmx", sorted without
// regard to letter case. Left out: names whose first seven letters are
// "MAHNUNG" in any case (dunning layouts are chosen in the dunning form) and
// names Windows-1252 cannot write. A missing or unreadable folder gives an
// empty list.
std::vector<rtl::AnsiString> FormularListe(std::string_view ordner);

// The dunning layouts: the same files, only those whose first seven letters
// are "MAHNUNG" in any case, in the same order.
std::vector<rtl::AnsiString> Mahnformulare(std::string_view ordner);

}  // namespace print
