#pragma once
// Reading a whole file that comes from outside (an import file the user
// chose) with a limit on its size: only a regular file is read (a FIFO or a
// device would block or never end), opened without blocking, and never more
// than the limit plus one byte, so a file that grows while it is read is
// refused as well.

#include <cstdint>
#include <string>

namespace rtl {

// The bytes of the regular file at path (native, UTF-8). 0; EFBIG when it
// holds more than limit bytes; EISDIR for a folder; EINVAL for anything
// else that is no regular file; the errno of a failed open or read.
int ReadBoundedFile(const std::string& path, uint64_t limit, std::string& bytes);

}  // namespace rtl
