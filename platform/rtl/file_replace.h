#pragma once
// Writing files in folders that other workstations (other users) can write
// to: the data root, a client folder, a folder the user picked. Every file
// the program writes there goes through these functions.
//
// A whole file is replaced through a temporary file of its own beside it:
// ".<name>.<random>.neu", created with O_CREAT | O_EXCL | O_NOFOLLOW, so a
// file or a symbolic link someone put at that name is never written
// through; then written, synced, renamed over the target and the folder
// synced. A process killed at any moment leaves the old file or the whole
// new one, and at worst a temporary file nobody reads.
//
// Links are refused, never followed, truncated or replaced:
// - a symbolic link at the target's name (ELOOP): whoever planted it means
//   the write to land on the file it points to, or to take the name away;
// - a folder on the target's way that is a link (ELOOP), counted from the
//   data folder (SetDataFolder) when the target lies inside it: the folders
//   below it are entered one at a time without following a link, and the
//   file is made and renamed inside the folder so entered, so a folder
//   swapped for a link meanwhile is not followed either. The data folder
//   itself, and the folders above it, are where the program was told its
//   data lie: a link among them is followed.
// The link met is handed back, for the message that names it
// (WriteErrorText).
//
// A file made anew is never put over an existing one: it is written under
// a temporary name and given its name only while the name is free
// (rename_no_replace.h), also on a file system without the no-replace
// rename or without hard links.
//
// A log that several workstations append to cannot be replaced that way
// (each would drop the others' lines): it is opened for appending without
// following a symbolic link at its name or on its way.
//
// Paths are native (UTF-8). Results are 0 or the errno of the step that
// failed.

#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace rtl {

// The data root of the program (native path); empty: none is known, and
// only the target's own name is checked for a link.
void SetDataFolder(const std::string& folder);
std::string DataFolder();

// Replaces the file at path by bytes (mode 0666 less the umask, as a
// freshly created file). The temporary file is gone after a failure. A
// refused link's path goes to link (when given).
int ReplaceFile(const std::string& path, std::string_view bytes, std::string* link = nullptr);

// Makes the file at path with bytes, whole, only while no file, folder or
// link holds its name (EEXIST).
int WriteNewFile(const std::string& path, std::string_view bytes, std::string* link = nullptr);

// Copies the regular file source (a link at it is followed: the caller
// chose it; a FIFO or a device is refused with EINVAL without blocking) to
// target: as a new file (CopyMode::New, EEXIST when the name is taken) or
// replacing the file there (CopyMode::Replace). within: a folder whose
// sub-folders on the target's way are entered without following a link
// like those of the data folder (the root of a backup), empty for none.
enum class CopyMode { New, Replace };
int CopyRegularFile(const std::string& source, const std::string& target, CopyMode mode, std::string* link = nullptr,
                    const std::string& within = {});

// Makes the folder at path and its missing parents (mode 0777 less the
// umask). Inside the data folder or within, no link on the way is
// followed: ELOOP, its path in link.
int MakeFolders(const std::string& path, std::string* link = nullptr, const std::string& within = {});

// Opens the file at path for appending (O_APPEND, close-on-exec), creating
// it when missing; fd is the descriptor. The same refusals as AppendToFile.
int OpenForAppend(const std::string& path, int& fd, std::string* link = nullptr);

// Appends bytes to the file at path, creating it when missing; a symbolic
// link at its name or on its way is refused (ELOOP), so is anything but a
// regular file (a FIFO there is opened without blocking and refused).
int AppendToFile(const std::string& path, std::string_view bytes);

// Why a write failed, in German (Windows-1252): for ELOOP with the link
// "Die Datei \"<link>\" ist ein symbolischer Link ..." or "Der Ordner ...";
// otherwise the reason of the error.
AnsiString WriteErrorText(int error, const std::string& path, const std::string& link = {});

}  // namespace rtl
