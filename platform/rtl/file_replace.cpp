#include "platform/rtl/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace rtl {
namespace {

// How many random names are tried before a replacement gives up: a name
// taken is someone else's file or link, never ours to use.
constexpr int kNamensversuche = 100;

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// Writes, syncs and closes fd; the first error.
int WriteAndClose(int fd, std::string_view bytes) {
    int error = WriteAll(fd, bytes);
    if (error == 0 && ::fdatasync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

int ReplaceFile(const std::string& path, std::string_view bytes) {
    const std::string folder = FolderOf(path);
    const std::string stem = folder + "/." + NameOf(path) + ".";
    std::random_device seed;
    std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 ^ seed());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kNamensversuche; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        temporary = stem + suffix + ".neu";
        fd = ::open(temporary.c_str(), kNewFileFlags, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int error = WriteAndClose(fd, bytes);
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    SyncFolder(folder);
    return 0;
}

int WriteNewFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), kNewFileFlags, 0666);
    if (fd < 0) return errno;
    const int error = WriteAndClose(fd, bytes);
    if (error != 0) ::unlink(path.c_str());
    return error;
}

int OpenForAppend(const std::string& path, int& fd) {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    }
    if (error != 0) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

int AppendToFile(const std::string& path, std::string_view bytes) {
    int fd = -1;
    int error = OpenForAppend(path, fd);
    if (error != 0) return error;
    error = WriteAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace rtl
