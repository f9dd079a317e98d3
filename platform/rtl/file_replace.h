#pragma once
// Writing files in folders that other workstations (other users) can write
// to: the data root, a client folder, a folder the user picked.
//
// A whole file is replaced through a temporary file of its own beside it:
// ".<name>.<random>.neu", created with O_CREAT | O_EXCL | O_NOFOLLOW, so a
// file or a symbolic link someone put at that name is never written
// through; then written, synced, renamed over the target (the rename
// replaces a link at the target's name, it does not follow it) and the
// folder synced. A process killed at any moment leaves the old file or the
// whole new one, and at worst a temporary file nobody reads.
//
// A log that several workstations append to cannot be replaced that way
// (each would drop the others' lines): it is opened for appending without
// following a symbolic link at its name.
//
// Paths are native (UTF-8). Results are 0 or the errno of the step that
// failed.

#include <string>
#include <string_view>

namespace rtl {

// Replaces the file at path by bytes (mode 0666 less the umask, as a
// freshly created file). The temporary file is gone after a failure.
int ReplaceFile(const std::string& path, std::string_view bytes);

// Creates path anew (it must not exist, nor a link at its name) and writes
// bytes into it, synced; a failed write removes it again.
int WriteNewFile(const std::string& path, std::string_view bytes);

// Opens the file at path for appending (O_APPEND, close-on-exec), creating
// it when missing; fd is the descriptor. The same refusals as AppendToFile.
int OpenForAppend(const std::string& path, int& fd);

// Appends bytes to the file at path, creating it when missing; a symbolic
// link at its name is refused (ELOOP), so is anything but a regular file
// (a FIFO there is opened without blocking and refused).
int AppendToFile(const std::string& path, std::string_view bytes);

}  // namespace rtl
