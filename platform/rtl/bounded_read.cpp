#include "platform/rtl/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rtl {

int ReadBoundedFile(const std::string& path, uint64_t limit, std::string& bytes) {
    bytes.clear();
    // Looked at before it is opened: opening a device can act already (a
    // terminal, a tape); after, the descriptor is looked at again, for a
    // file swapped meanwhile.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    } else if (static_cast<uint64_t>(info.st_size) > limit) {
        error = EFBIG;
    }
    if (error == 0) {
        bytes.reserve(static_cast<size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            if (n == 0) break;
            if (bytes.size() + static_cast<size_t>(n) > limit) {
                error = EFBIG;
                break;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (error != 0) bytes.clear();
    return error;
}

}  // namespace rtl
