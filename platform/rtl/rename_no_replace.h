#pragma once
// Giving a file a name in a folder that other workstations write to,
// never over what another made there: the engine's journals and commit
// records, and the new files of file_replace.h.
//
// renameat2 with RENAME_NOREPLACE does it in one step. A file system
// without it (a network drive, an older kernel) gets a hard link at the
// new name, which fails on a taken name as the rename would, and the old
// name unlinked; one without hard links either gets the new name taken
// first by a file made with O_EXCL, which the rename then replaces. There
// is no moment between a look at the name and the rename in which a file
// another workstation makes there would be replaced. A process killed
// inside a fallback may leave the file under both names (the link), or an
// empty file at the new name (O_EXCL); never a file of another replaced.

#include <string>

namespace rtl {

// The ways tried, in this order; a later one only where the file system
// refuses the one before. Tests start from a later one to run the
// fallbacks on any file system.
enum class RenameWay { kRename, kLink, kPlaceholder };

// Renames from (relative to the folder descriptor fromFolder, or AT_FDCWD)
// to to (relative to toFolder) unless something (a file, a folder, a
// link) holds the new name. 0, or the errno of the failure: EEXIST when
// the name is taken. A link at from is renamed itself, never followed.
int RenameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                    RenameWay first = RenameWay::kRename);

}  // namespace rtl
