/*
 * Writes files so that other users of a shared folder see either the old content or the complete
 * new one. ReplaceFile, WriteNewFile and CopyRegularFile all go through PlaceFile, which opens the
 * folder, looks at the target, fills and syncs a temporary file beside it and then renames it into
 * place. Appending works on the file itself instead. All of them reach their folder through
 * OpenFolder and then work relative to its descriptor, so the path is not walked again between
 * steps. Results are errno values with 0 for success, and WriteErrorText turns them into German
 * messages.
 */
#include "platform/rtl/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/rename_no_replace.h"

namespace rtl {
namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;

// How many random names are tried before a replacement gives up: a name
// taken is someone else's file or link, never ours to use.
constexpr int kNamensversuche = 100;
// A copy moves its bytes in pieces of this size.
constexpr size_t kKopierStueck = 1 << 20;

// O_EXCL with O_CREAT fails with EEXIST when the name is taken, even by a dangling link, so the
// file opened is always a new one.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Function-local statics are built on first use, so the folder can be set or read during the
// start-up of other translation units.
std::mutex& DataFolderMutex() {
    static std::mutex m;
    return m;
}

std::string& DataFolderValue() {
    static std::string folder;
    return folder;
}

// The path absolute and without "." and ".." parts; no link is resolved.
fs::path Normal(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    p = p.lexically_normal();
    // A trailing slash leaves an empty last part. Dropping it turns "/a/b/" into "/a/b", so that
    // filename and parent_path mean what the callers expect.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Whether inner lies below outer (both normal), and the parts between.
bool Below(const fs::path& inner, const fs::path& outer, fs::path& rest) {
    if (outer.empty()) return false;
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;
        // Comparing whole parts, not characters, keeps "/data2" from counting as below "/data".
        // Equal paths do count, with rest empty.
        if (i == inner.end() || *i != *o) return false;
    }
    rest.clear();
    for (; i != inner.end(); ++i) rest /= *i;
    return true;
}

// Owns one descriptor and closes it on destruction, which covers the early returns below. Copying
// is barred because two owners would close the same number twice.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Reset(-1); }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it from then on.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The folder opened. Inside root (the innermost of the caller's folder and
// the data folder that holds it) every folder below root is entered
// without following a link; a link there answers ELOOP and its path in
// link. create: missing folders are made on the way.
int OpenFolder(const fs::path& parent, const std::string& within, bool create, Descriptor& folder,
               std::string* link) {
    fs::path root;
    fs::path rest;
    // within is asked first; the data folder counts only when within is empty or does not hold
    // parent.
    if (!within.empty() && Below(parent, Normal(within), rest)) {
        root = Normal(within);
    } else if (const std::string data = DataFolder(); !data.empty() && Below(parent, Normal(data), rest)) {
        root = Normal(data);
    }
    if (root.empty()) {
        if (create) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec) return ec.value();
        }
        // Outside both roots the path is opened as a whole and links in it are followed. O_PATH
        // yields a handle that serves only as a base for the calls relative to it and needs no
        // read permission on the folder.
        folder.Reset(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        return folder.Get() < 0 ? errno : 0;
    }
    // The root itself may be a link and must exist; create applies only to the folders below it.
    folder.Reset(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) return errno;
    fs::path walked = root;
    for (const fs::path& part : rest) {
        walked /= part;
        // Each part is opened relative to the folder already held, so renaming or swapping an
        // earlier part during the walk does not divert it.
        int next = ::openat(folder.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST means another process made the folder in between; the second open then
            // decides whether it can be entered.
            if (::mkdirat(folder.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
            next = ::openat(folder.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // The error is kept before fstatat can overwrite errno. A link opened with O_DIRECTORY
            // and O_NOFOLLOW reports ENOTDIR, so only this look tells it from an ordinary file.
            const int error = errno;
            struct stat info {};
            if (::fstatat(folder.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
                if (link != nullptr) *link = walked.string();
                return ELOOP;
            }
            return error;
        }
        // The old folder is closed only now, after the next one was opened through it.
        folder.Reset(next);
    }
    return 0;
}

// Refuses a link (ELOOP) or a folder (EISDIR) at name; a missing name is
// fine.
int CheckTarget(int folder, const fs::path& target, std::string* link) {
    struct stat info {};
    if (::fstatat(folder, target.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    if (S_ISLNK(info.st_mode)) {
        if (link != nullptr) *link = target.string();
        return ELOOP;
    }
    if (S_ISDIR(info.st_mode)) return EISDIR;
    return 0;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write may take fewer bytes than offered, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void SyncFolder(int folder) {
    // fsync does not work on an O_PATH descriptor, hence the second open for reading. The sync
    // makes the rename durable; its failure is not reported, as the file is already in place.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Makes a fresh temporary file beside name in folder, fills it through
// fill, syncs and closes it; its name in temporary. Removed again on
// failure.
int WriteTemporary(int folder, const fs::path& target, const std::function<int(int)>& fill, std::string& temporary) {
    // For "a.txt" the name is ".a.txt.", 16 hex digits and ".neu". It lies in the target's own
    // folder because a rename cannot cross file systems.
    const std::string stem = "." + target.filename().string() + ".";
    std::random_device seed;
    std::mt19937_64 random(static_cast<uint64_t>(seed()) << 32 ^ seed());
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kNamensversuche; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        temporary = stem + suffix + ".neu";
        fd = ::openat(folder, temporary.c_str(), kNewFileFlags, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int error = fill(fd);
    // The data must be on the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (error == 0 && ::fdatasync(fd) != 0) error = errno;
    // close can report a late write error, so it counts as a failure unless an earlier one is
    // already held.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlinkat(folder, temporary.c_str(), 0);
    return error;
}

// The one way a whole file reaches a shared folder.
int PlaceFile(const std::string& path, CopyMode mode, const std::function<int(int)>& fill, std::string* link,
              const std::string& within) {
    const fs::path target = Normal(path);
    if (!target.has_filename()) return EISDIR;
    Descriptor folder;
    // The target's folder must exist; MakeFolders is the call that creates folders.
    if (const int error = OpenFolder(target.parent_path(), within, false, folder, link); error != 0) return error;
    const std::string name = target.filename().string();
    if (mode == CopyMode::New) {
        // Whatever holds the name (a file, a folder, a link) keeps it.
        struct stat info {};
        // This look only spares writing a file that cannot be placed; RenameNoReplace below makes
        // the binding decision.
        if (::fstatat(folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    } else if (const int error = CheckTarget(folder.Get(), target, link); error != 0) {
        return error;
    }
    std::string temporary;
    if (const int error = WriteTemporary(folder.Get(), target, fill, temporary); error != 0) return error;
    int error = 0;
    if (mode == CopyMode::Replace) {
        // The rename replaces whatever holds the name now, a link put
        // there since the check included: it is not followed.
        if (::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0) error = errno;
    } else {
        // Never over a file another workstation made since the look.
        error = RenameNoReplace(folder.Get(), temporary, folder.Get(), name);
    }
    // After a failed rename the temporary file still has its own name and would stay behind.
    if (error != 0) ::unlinkat(folder.Get(), temporary.c_str(), 0);
    if (error == 0) SyncFolder(folder.Get());
    return error;
}

int ReadInto(int from, int to) {
    std::string buffer(kKopierStueck, '\0');
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (const int error = WriteAll(to, std::string_view(buffer.data(), static_cast<size_t>(n))); error != 0) {
            return error;
        }
    }
}

}  // namespace

void SetDataFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(DataFolderMutex());
    DataFolderValue() = folder;
}

std::string DataFolder() {
    std::lock_guard<std::mutex> lock(DataFolderMutex());
    return DataFolderValue();
}

int ReplaceFile(const std::string& path, std::string_view bytes, std::string* link) {
    // The empty within leaves the data folder as the only root whose links are checked.
    return PlaceFile(path, CopyMode::Replace, [bytes](int fd) { return WriteAll(fd, bytes); }, link, {});
}

int WriteNewFile(const std::string& path, std::string_view bytes, std::string* link) {
    return PlaceFile(path, CopyMode::New, [bytes](int fd) { return WriteAll(fd, bytes); }, link, {});
}

int CopyRegularFile(const std::string& source, const std::string& target, CopyMode mode, std::string* link,
                    const std::string& within) {
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer. Links to the source are
    // followed.
    Descriptor from(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (from.Get() < 0) return errno;
    // The type is read from the open descriptor, so it describes the very file that is copied,
    // whatever the path names by then.
    struct stat info {};
    if (::fstat(from.Get(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    return PlaceFile(target, mode, [&from](int fd) { return ReadInto(from.Get(), fd); }, link, within);
}

int MakeFolders(const std::string& path, std::string* link, const std::string& within) {
    Descriptor folder;
    // The path itself is passed as the folder, so its last part is created too. Folders that
    // already exist count as success.
    return OpenFolder(Normal(path), within, true, folder, link);
}

int OpenForAppend(const std::string& path, int& fd, std::string* link) {
    // Set first so that the caller never holds a stale descriptor after a failure.
    fd = -1;
    const fs::path target = Normal(path);
    Descriptor folder;
    if (const int error = OpenFolder(target.parent_path(), {}, false, folder, link); error != 0) return error;
    // O_APPEND moves each write to the current end of the file. A missing file is created, and a
    // link at the last part fails with ELOOP. O_NONBLOCK keeps a pipe without a reader from
    // blocking here until the type check.
    Descriptor file(::openat(folder.Get(), target.filename().c_str(),
                             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        const int error = errno;
        if (error == ELOOP && link != nullptr) *link = target.string();
        return error;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    fd = file.Release();
    return 0;
}

int AppendToFile(const std::string& path, std::string_view bytes) {
    int fd = -1;
    int error = OpenForAppend(path, fd);
    if (error != 0) return error;
    // Nothing is rolled back: if a write fails midway, the bytes already appended remain.
    error = WriteAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

AnsiString WriteErrorText(int error, const std::string& path, const std::string& link) {
    if (error == ELOOP && !link.empty()) {
        std::error_code ec;
        // is_directory follows the link, so a link to a folder is called a folder even when it is
        // the path itself, as with MakeFolders. Both sides are normalised because OpenFolder and
        // CheckTarget report normal paths while path comes as the caller wrote it.
        const bool istZiel = Normal(link) == Normal(path) && !fs::is_directory(link, ec);
        return (istZiel ? "Die Datei \"" : "Der Ordner \"") + Utf8ToCp1252(link) +
               AnsiString("\" ist ein symbolischer Link; durch ihn wird nicht geschrieben."_ansi);
    }
    switch (error) {
        case EACCES:
        case EPERM: return "Zugriff verweigert";
        case ENOENT: return "Datei oder Ordner nicht vorhanden";
        case ENOTDIR: return "Ein Teil des Pfades ist kein Ordner";
        case EISDIR: return "Unter dem Namen liegt ein Ordner";
        case EEXIST: return "Die Datei ist bereits vorhanden";
        case ELOOP: return "Ein symbolischer Link auf dem Weg zur Datei wird nicht verfolgt";
        case ENOSPC:
        case EDQUOT: return AnsiString("Kein Platz mehr auf dem Datenträger"_ansi);
        case EROFS: return AnsiString("Der Datenträger ist schreibgeschützt"_ansi);
        case ENAMETOOLONG: return "Der Name ist zu lang";
        case EINVAL: return AnsiString("Keine gewöhnliche Datei"_ansi);
        case EIO: return "Ein-/Ausgabefehler";
        default: break;
    }
    // strerror text and paths are converted because messages are Windows-1252.
    return "Fehler " + std::to_string(error) + " (" + Utf8ToCp1252(std::strerror(error)) + ")";
}

}  // namespace rtl
