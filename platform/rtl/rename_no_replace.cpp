#include "platform/rtl/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace rtl {
namespace {

// The file system (or the kernel) does not know the call or its flag.
bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// A file system without hard links answers one of these (vfat EPERM); one
// whose file has as many links as it takes, EMLINK.
bool NoHardLink(int error) {
    return error == EPERM || error == EMLINK || error == ENOSYS || error == ENOTSUP ||
           error == EOPNOTSUPP;
}

}  // namespace

int RenameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                    RenameWay first) {
    if (first == RenameWay::kRename) {
        if (renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        if (!Unsupported(errno)) return errno;
    }
    if (first != RenameWay::kPlaceholder) {
        // A second name that a taken one refuses; the first goes after.
        if (linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
            // Should the old name not go, both stay: the file is at its new
            // name all the same.
            unlinkat(fromFolder, from.c_str(), 0);
            return 0;
        }
        if (!NoHardLink(errno)) return errno;
    }
    // The new name taken by a file of its own, then replaced by the rename.
    const int placeholder =
        openat(toFolder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) return errno;
    close(placeholder);
    if (renameat(fromFolder, from.c_str(), toFolder, to.c_str()) != 0) {
        const int error = errno;
        unlinkat(toFolder, to.c_str(), 0);
        return error;
    }
    return 0;
}

}  // namespace rtl
