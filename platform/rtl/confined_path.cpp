/*
 * Opens or resolves a stored file name so that the result lies beneath a given folder.
 * OpenConfined has the kernel resolve the name under that folder and falls back to OpenWalking
 * where the call is refused; both ways end in the same check of the opened descriptor.
 * IsConfinedName judges the text alone, touches no file and is not called by the others.
 * ResolveConfined compares real paths and yields a path, not a descriptor.
 */
#include "platform/rtl/confined_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace rtl {
namespace {

constexpr int kLeseFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Part by part from base, following no link; ".." is refused.
int OpenWalking(int base, const std::string& name) {
    // A duplicate, because the loop closes current at each step and base still belongs to the
    // caller.
    int current = ::dup(base);
    if (current < 0) return -1;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            ::close(current);
            errno = EXDEV;
            return -1;
        }
        const bool last = end >= name.size();
        const int next = ::openat(current, part.c_str(),
                                  last ? kLeseFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(current);
        if (next < 0) {
            // A link in the middle fails with ENOTDIR, since O_NOFOLLOW leaves it unresolved and
            // O_DIRECTORY then rejects it; callers get ELOOP as for a link at the end.
            errno = error == ENOTDIR && !last ? ELOOP : error;
            return -1;
        }
        current = next;
    }
    return current;
}

}  // namespace

bool IsConfinedName(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        // Only a whole part counts: "a/../b" is refused, "a..b" passes.
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

int OpenConfined(const std::string& folder, const std::string& name, int& fd) {
    fd = -1;
    if (name.empty() || name.find('\0') != std::string::npos) return ENOENT;
    const int base = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (base < 0) return errno;
    open_how how{};
    how.flags = static_cast<uint64_t>(kLeseFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int file = static_cast<int>(::syscall(SYS_openat2, base, name.c_str(), &how, sizeof how));
    // System call filters, as in containers, may answer EPERM where an old kernel answers ENOSYS.
    if (file < 0 && (errno == ENOSYS || errno == EPERM)) file = OpenWalking(base, name);
    const int error = errno;
    ::close(base);
    if (file < 0) return error;
    struct stat info {};
    int result = 0;
    // Asked of the descriptor, not the path, so the answer concerns the very file that is handed
    // out.
    if (::fstat(file, &info) != 0) {
        result = errno;
    } else if (S_ISDIR(info.st_mode)) {
        result = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        result = EINVAL;
    }
    if (result != 0) {
        ::close(file);
        return result;
    }
    // From here the caller owns the descriptor and must close it; on failure fd stays -1.
    fd = file;
    return 0;
}

int ResolveConfined(const std::string& folder, const std::string& name, std::string& resolved) {
    resolved.clear();
    const std::unique_ptr<char, decltype(&std::free)> root(::realpath(folder.c_str(), nullptr), &std::free);
    if (!root) return errno;
    const std::string joined = folder + "/" + name;
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(joined.c_str(), nullptr), &std::free);
    if (!real) return errno;
    std::string prefix = root.get();
    // With the closing "/", "/data/bilder2/x" does not pass as lying inside "/data/bilder".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    const std::string path = real.get();
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) return EXDEV;
    resolved = path;
    return 0;
}

}  // namespace rtl
