#pragma once
// Engine file names on this operating system.
//
// The engine names files as Windows did: Windows-1252 text, "\" or "/"
// between folders, letters in any case. Here a name becomes a UTF-8 path with
// "/" only, and each component is looked up exactly first; when that spelling
// does not exist, the folder's entries are compared without regard to letter
// case, upper-cased as the engine upper-cases Windows-1252 letters
// (UpCaseLatin1), so "KUNDEN.DAT" and "MÜLLER.DAT" find "Kunden.dat" and
// "Müller.dat". Among several entries that differ only in case the
// smallest in byte order wins, so every process picks the same one.
// Components that exist nowhere keep the caller's spelling: that is the name
// a new file gets.

#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

// The name with every "\" turned into "/".
AnsiString WithSlashes(std::string_view name);

// The UTF-8 path of an engine name, each existing component in its spelling
// on disk. A relative name stays relative (to the current folder).
std::string NativePath(std::string_view name);

// The UTF-8 path of the folder of an engine name ("." for a bare name),
// found as NativePath finds it.
std::string NativeFolderOf(std::string_view name);
// The UTF-8 path a file made at name gets: its folder as NativeFolderOf
// finds it, the last component as it is spelt. Unlike NativePath it never
// reads the folder's entries; meant for names spelt as the disk spells them
// (a journal named from its data file's resolved name).
std::string NativeNewFilePath(std::string_view name);

// NativePath in Windows-1252: the engine name as the disk spells it. Files
// that belong to a data file (index, memo, lock and log files) are named from
// this form, so that two processes spelling a table differently meet in the
// same sibling files.
AnsiString ResolvedName(std::string_view name);

// The full form of a name as the operating system expands it: relative to the
// current folder, "." and ".." resolved by text, "/" between folders. The
// disk is not consulted.
AnsiString ExpandOSFileName(std::string_view name);

// True when name matches mask, letters compared without case: "*" stands for
// any run of characters, "?" for one character, and "*.*" for every name.
bool MatchesFileMask(std::string_view name, std::string_view mask);

}  // namespace zad
