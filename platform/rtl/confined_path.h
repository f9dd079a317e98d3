#pragma once
// Names read from stored data (a layout's picture, a filed document) that
// are joined to a folder the program owns: such a name must stay inside
// that folder. "\" counts as a folder separator as "/" does, since the
// files were written on Windows too.

#include <string_view>

namespace rtl {

// True when name, joined to a folder, stays inside it: not empty, not
// absolute ("/x", "\x", a share "\\host"), no ".." among its parts, no NUL.
// A drive ("C:\x") is no root here: "C:" is a folder name like any other,
// inside the folder.
bool IsConfinedName(std::string_view name);

}  // namespace rtl
