#pragma once
// Names read from stored data (a layout's picture, a filed document) that
// are joined to a folder the program owns: such a name must stay inside
// that folder. "\" counts as a folder separator as "/" does, since the
// files were written on Windows too.
//
// The name alone does not tell where a file lies: a folder or file inside
// may be a symbolic link leading out ("Bilder" -> "../aussen"). So the file
// is opened beneath the folder, every link on the way resolved by the
// kernel and refused where it would leave the folder (openat2 with
// RESOLVE_BENEATH); a kernel without it gets the stricter walk that enters
// one part at a time and follows no link at all.

#include <string>
#include <string_view>

namespace rtl {

// True when name, joined to a folder, stays inside it: not empty, not
// absolute ("/x", "\x", a share "\\host"), no ".." among its parts, no NUL.
// A drive ("C:\x") is no root here: "C:" is a folder name like any other,
// inside the folder.
bool IsConfinedName(std::string_view name);

// Opens name (native, "/" between parts) below folder for reading, without
// blocking; fd is the descriptor. 0; EXDEV when the name or a link on its
// way leads out of folder (ELOOP from the stricter walk for any link);
// EISDIR for a folder, EINVAL for anything else that is no regular file;
// the errno of a failed open.
int OpenConfined(const std::string& folder, const std::string& name, int& fd);

// The real path of name below folder (every link resolved), when the file
// exists and that path lies inside the folder's real path: 0, else EXDEV
// (outside), or the errno of the resolution.
int ResolveConfined(const std::string& folder, const std::string& name, std::string& resolved);

}  // namespace rtl
