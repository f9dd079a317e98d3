#include "engine/storage/os_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/engine_log.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file.h"
#include "engine/storage/os_path.h"
#include "engine/storage/paths.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/rename_no_replace.h"

namespace zad {
namespace {

// The sharing marks, as offsets from kShareLockBase.
constexpr int64_t kMarkReads = 0;
constexpr int64_t kMarkWrites = 1;
constexpr int64_t kMarkDeniesRead = 2;
constexpr int64_t kMarkDeniesWrite = 3;
constexpr int64_t kMarkCount = 4;

// Opens racing each other see each other's marks; a few short retries let
// one of them through.
constexpr int kShareAttempts = 4;
constexpr int kShareRetryPauseMs = 2;

struct TShareMarks {
    bool reads = false;
    bool writes = false;
    bool deniesRead = false;
    bool deniesWrite = false;
};

// Access and sharing of an open mode; false for a mode outside the table.
bool MarksOf(int32_t mode, TShareMarks& marks) {
    if ((mode & ~(kOpenAccessMask | kShareMask)) != 0) return false;
    const int32_t access = mode & kOpenAccessMask;
    const int32_t share = mode & kShareMask;
    if (access > kOpenReadWrite || share > kShareDenyNone) return false;
    marks.reads = access != kOpenWrite;
    marks.writes = access != kOpenRead;
    marks.deniesRead = share == kShareCompat || share == kShareExclusive || share == kShareDenyRead;
    marks.deniesWrite =
        share == kShareCompat || share == kShareExclusive || share == kShareDenyWrite;
    return true;
}

bool SetMark(int fd, int64_t mark, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase + mark;
    lock.l_len = type == F_UNLCK ? kMarkCount : 1;
    lock.l_pid = 0;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// True when another open file description holds the mark.
bool MarkedElsewhere(int fd, int64_t mark) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kShareLockBase + mark;
    probe.l_len = 1;
    probe.l_pid = 0;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

bool Conflicts(int fd, const TShareMarks& m) {
    return (m.reads && MarkedElsewhere(fd, kMarkDeniesRead)) ||
           (m.writes && MarkedElsewhere(fd, kMarkDeniesWrite)) ||
           (m.deniesRead && MarkedElsewhere(fd, kMarkReads)) ||
           (m.deniesWrite && MarkedElsewhere(fd, kMarkWrites));
}

void PauseBeforeRetry() {
    thread_local std::minstd_rand rng(std::random_device{}());
    SleepMilliseconds(1 + rng() % (2 * kShareRetryPauseMs));
}

// Marks the handle's access and sharing. False, with errno EBUSY, when
// another handle's marks conflict. A file system without byte locks cannot
// keep sharing modes: the open goes ahead unmarked.
bool TakeShareMarks(int fd, const TShareMarks& m) {
    for (int attempt = 1;; ++attempt) {
        const bool marked = (!m.reads || SetMark(fd, kMarkReads, F_RDLCK)) &&
                            (!m.writes || SetMark(fd, kMarkWrites, F_RDLCK)) &&
                            (!m.deniesRead || SetMark(fd, kMarkDeniesRead, F_RDLCK)) &&
                            (!m.deniesWrite || SetMark(fd, kMarkDeniesWrite, F_RDLCK));
        if (!marked) return true;
        if (!Conflicts(fd, m)) return true;
        SetMark(fd, 0, F_UNLCK);
        if (attempt == kShareAttempts) break;
        PauseBeforeRetry();
    }
    errno = EBUSY;
    return false;
}

// The marks of a handle that reads, writes and denies both, on a file that
// no other handle can have open (one that has no name yet): all four bytes
// in one call, without looking for conflicts.
void TakeAllMarks(int fd) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase;
    lock.l_len = kMarkCount;
    lock.l_pid = 0;
    // A file system without byte locks cannot keep sharing modes: unmarked.
    fcntl(fd, F_OFD_SETLK, &lock);
}

// Unnamed files (O_TMPFILE) are named by linking their descriptor's entry in
// /proc; without /proc, or where the file system refuses them, files are
// made at their work names instead.
bool CanLinkDescriptors() {
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Syncs reach the disk unless BELVORA_NO_DISK_SYNC is set to something but
// 0: the test suite's setting, whose commits make every call a synced
// commit makes (the power-cut tests model what a sync keeps themselves)
// without waiting for the disk at each. Never for the program.
bool DiskSyncs() {
    static const bool syncs = [] {
        const char* value = std::getenv("BELVORA_NO_DISK_SYNC");
        return value == nullptr || *value == 0 || std::string_view(value) == "0";
    }();
    return syncs;
}

int SyncData(int fd) {
    return DiskSyncs() ? fdatasync(fd) : 0;
}

int SyncAll(int fd) {
    return DiskSyncs() ? fsync(fd) : 0;
}

// The native path of the folder of a full name, as the name spells it; the
// folder of a new file is looked up (NativeFolderOf) only when this
// spelling finds nothing: a journal is named from its data file's resolved
// name, whose folder is spelt as the disk spells it.
std::string SpeltFolderOf(const AnsiString& full) {
    const AnsiString slashed = WithSlashes(full);
    const size_t cut = slashed.rfind('/');
    if (cut == AnsiString::npos) return ".";
    if (cut == 0) return "/";
    return rtl::Cp1252ToUtf8(std::string_view(slashed).substr(0, cut));
}

std::string JoinedPath(const std::string& folder, const AnsiString& full) {
    const AnsiString slashed = WithSlashes(full);
    const size_t cut = slashed.rfind('/');
    const std::string file = rtl::Cp1252ToUtf8(
        cut == AnsiString::npos ? std::string_view(slashed) : std::string_view(slashed).substr(cut + 1));
    return folder == "/" ? "/" + file : folder + "/" + file;
}

using TPlace = TzfOSFileSystem::TPlace;
using TConfinement = TzfOSFileSystem::TConfinement;

// The link at a place, when there is one there.
bool LinkAt(const TPlace& place, struct stat& link) {
    return fstatat(place.Dir, place.Name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(link.st_mode);
}

// The link that made the calling thread's last call with a name fail
// (native path); cleared when the next such call begins.
thread_local std::string t_refused_link;

// Names a refused link in the engine log; the same link (the same file made
// at the same moment, not only the same name) refused again within a
// second, as an open that is retried meets it, is not told again.
void LogRefusedLink(const std::string& native, const struct stat& link, std::string_view what) {
    struct TSeen {
        dev_t Device = 0;
        ino_t Inode = 0;
        int64_t Made = 0;
        uint32_t Tick = 0;
    };
    static std::mutex mutex;
    static TSeen last;
    const TSeen seen{link.st_dev, link.st_ino,
                     int64_t{link.st_ctim.tv_sec} * 1000000000 + link.st_ctim.tv_nsec, TickCount()};
    {
        std::lock_guard lock(mutex);
        if (seen.Device == last.Device && seen.Inode == last.Inode && seen.Made == last.Made &&
            seen.Tick - last.Tick < 1000) {
            return;
        }
        last = seen;
    }
    EngineLog("Refused to " + AnsiString(what) + " \"" + rtl::Utf8ToCp1252(native) +
              "\": it is a symbolic link");
}

// Refuses the link at native with 5 (access denied; errno EACCES): logged,
// and kept for RefusedLink.
void RefuseLink(const std::string& native, const struct stat& link, std::string_view what) {
    LogRefusedLink(native, link, what);
    t_refused_link = native;
    SetLastWindowsError(kWinErrorAccessDenied);
    errno = EACCES;
}

// A refusal by confinement: 5 (access denied), errno EACCES.
bool RefuseOutside() {
    SetLastWindowsError(kWinErrorAccessDenied);
    errno = EACCES;
    return false;
}

bool FolderNotFound(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// True when some handle has the file open. Unknown (false) when the file
// cannot be opened to look. A link is not followed: deleting or renaming it
// takes the link, not the file it leads to.
bool IsOpenElsewhere(const TPlace& place) {
    const int fd = openat(place.Dir, place.Name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool open = MarkedElsewhere(fd, kMarkReads) || MarkedElsewhere(fd, kMarkWrites);
    close(fd);
    return open;
}

int32_t Fail(const std::string& native = {}) {
    SetLastWindowsErrorFromErrno(native);
    return kInvalidFileHandle;
}

bool FailBool(const std::string& native = {}) {
    SetLastWindowsErrorFromErrno(native);
    return false;
}

// Renames from to to, never over an existing file (183 then), also where
// the file system has no no-replace rename (rename_no_replace.h).
bool RenameWithoutReplacing(const TPlace& from, const TPlace& to) {
    // The folder's kept entries follow (os_path.h); a rename into another
    // folder is seen there by its stamp.
    TFolderNameChange change(from.Path);
    if (const int error = rtl::RenameNoReplace(from.Dir, from.Name, to.Dir, to.Name); error != 0) {
        errno = error;
        return FailBool(to.Path);
    }
    change.Removed(from.Path);
    change.Added(to.Path);
    return true;
}

// The same for two native paths of a file system that is not confined.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    TPlace fromPlace;
    TPlace toPlace;
    fromPlace.Name = fromPlace.Path = from;
    toPlace.Name = toPlace.Path = to;
    return RenameWithoutReplacing(fromPlace, toPlace);
}

// Opens the file at the place with flags, refusing folders and marking the
// sharing. A handle for writing never opens a link: whoever can write a
// shared folder could otherwise make the engine empty, write or create the
// file a link leads to; on a confined file system no handle does. Such a
// link is refused with 5 (access denied) and named in the engine log.
int32_t OpenMarked(const TPlace& place, int flags, const TShareMarks& marks) {
    const bool writes = (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0;
    const bool noFollow = writes || place.Confined;
    const int fd = openat(place.Dir, place.Name.c_str(),
                          flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0), 0666);
    struct stat link {};
    if (fd < 0 && noFollow && errno == ELOOP && LinkAt(place, link)) {
        RefuseLink(place.Path, link, writes ? "write" : "open");
        return kInvalidFileHandle;
    }
    if (fd < 0) return Fail(place.Path);
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    }
    if (error != 0) {
        close(fd);
        errno = error;
        return Fail(place.Path);
    }
    // Not blocking was only for opening: a FIFO must not hang the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!TakeShareMarks(fd, marks)) {
        const int error = errno;
        close(fd);
        errno = error;
        return Fail(place.Path);
    }
    return fd;
}

// The native path of a folder given to a confinement, without a trailing
// "/".
std::string ConfinedFolderPath(const AnsiString& folder) {
    std::string native = NativePath(WithSlashes(folder));
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    return native;
}

// Whether native is the folder or lies below it (both native paths).
bool Below(const std::string& native, const std::string& folder) {
    if (native.compare(0, folder.size(), folder) != 0) return false;
    return native.size() == folder.size() || native[folder.size()] == '/' || folder == "/";
}

// The place of a native path within the folders (none: free, the path as
// it is). On the way from the folder that holds it, each folder is entered
// by its descriptor, never through a link.
bool PlaceWithin(const TConfinement& folders, const std::string& native, TPlace& place,
                 bool folderItself) {
    if (place.Dir >= 0) close(place.Dir);
    place.Dir = AT_FDCWD;
    place.Path = native;
    place.Name = native;
    place.Confined = !folders.empty();
    if (folders.empty()) return true;
    const TzfOSFileSystem::TConfinedFolder* root = nullptr;
    for (const auto& folder : folders) {
        if (Below(native, folder->Path)) {
            root = folder.get();
            break;
        }
    }
    if (root == nullptr || root->Fd < 0) return RefuseOutside();
    std::vector<std::string> parts;
    for (size_t start = root->Path.size(); start < native.size();) {
        size_t end = native.find('/', start);
        if (end == std::string::npos) end = native.size();
        const std::string part = native.substr(start, end - start);
        if (part == "..") return RefuseOutside();
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    std::string last = ".";
    if (!folderItself) {
        // The folder itself is no name within it.
        if (parts.empty()) return RefuseOutside();
        last = parts.back();
        parts.pop_back();
    }
    int fd = fcntl(root->Fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return FailBool(native);
    std::string at = root->Path;
    for (const std::string& part : parts) {
        at += at == "/" ? part : "/" + part;
        const int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int error = errno;
            struct stat link {};
            const bool isLink = fstatat(fd, part.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISLNK(link.st_mode);
            close(fd);
            if (isLink) {
                RefuseLink(at, link, "follow");
                return false;
            }
            errno = error;
            return FailBool(native);
        }
        close(fd);
        fd = next;
    }
    place.Dir = fd;
    place.Name = last;
    return true;
}

std::mutex& ProcessConfinementMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

TConfinement& ProcessFolders() {
    static auto* const folders = new TConfinement;
    return *folders;
}

std::atomic<bool> g_process_confined{false};

TConfinement ProcessConfinement() {
    if (!g_process_confined.load(std::memory_order_acquire)) return {};
    std::lock_guard guard(ProcessConfinementMutex());
    return ProcessFolders();
}

// DOS date-time of a file time in local time; the DOS range is 1980..2107.
int32_t DosDateTime(time_t t) {
    struct tm lt {};
    localtime_r(&t, &lt);
    int year = lt.tm_year + 1900;
    if (year < 1980) return (1 << 5 | 1) << 16;  // 1 January 1980, 00:00
    if (year > 2107) year = 2107;
    const uint32_t date = static_cast<uint32_t>(year - 1980) << 9 |
                          static_cast<uint32_t>(lt.tm_mon + 1) << 5 |
                          static_cast<uint32_t>(lt.tm_mday);
    const uint32_t time = static_cast<uint32_t>(lt.tm_hour) << 11 |
                          static_cast<uint32_t>(lt.tm_min) << 5 |
                          static_cast<uint32_t>(lt.tm_sec / 2);
    return static_cast<int32_t>(date << 16 | time);
}

class TzfOSFindState final : public TzfFindState {
public:
    // follows: entries that are links are told as what they lead to.
    TzfOSFindState(DIR* dir, AnsiString mask, bool follows)
        : dir_(dir), mask_(std::move(mask)), follows_(follows) {}
    ~TzfOSFindState() override { closedir(dir_); }

    // Stores the next entry that matches the mask and is not excluded.
    bool Next(TzfFindFileRec& rec) {
        while (const dirent* entry = readdir(dir_)) {
            const std::string_view utf8(entry->d_name);
            const AnsiString name = rtl::Utf8ToCp1252(utf8);
            if (rtl::Cp1252ToUtf8(name) != utf8) continue;  // no Windows-1252 spelling
            if (!MatchesFileMask(name, mask_)) continue;
            struct stat st {};
            if ((!follows_ || fstatat(dirfd(dir_), entry->d_name, &st, 0) != 0) &&
                fstatat(dirfd(dir_), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            int32_t attr = 0;
            if (S_ISDIR(st.st_mode)) attr |= kFindAttrDirectory;
            if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attr |= kFindAttrReadOnly;
            if ((attr & rec.ExcludeAttr) != 0) continue;
            rec.Attr = attr;
            rec.Size = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
            rec.Time = DosDateTime(st.st_mtime);
            rec.Name = name;
            return true;
        }
        return false;
    }

private:
    DIR* dir_;
    AnsiString mask_;
    bool follows_;
};

}  // namespace

AnsiString TzfOSFileSystem::FullName(const AnsiString& name) const {
    if (root_directory_.empty()) return name;
    return ExpandRelativePath(WithSlashes(root_directory_), WithSlashes(name));
}

TzfOSFileSystem::TConfinedFolder::~TConfinedFolder() {
    if (Fd >= 0) close(Fd);
}

TzfOSFileSystem::TPlace::~TPlace() {
    if (Dir >= 0) close(Dir);
}

void TzfOSFileSystem::ConfineTo(const AnsiString& folder) {
    auto confined = std::make_shared<TConfinedFolder>();
    confined->Path = ConfinedFolderPath(folder);
    // Opened now, once: what its path leads to later changes nothing.
    TPlace place;
    if (PlaceWithin(ProcessConfinement(), confined->Path, place, true)) {
        confined->Fd = place.Confined ? std::exchange(place.Dir, AT_FDCWD)
                                      : open(confined->Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    std::lock_guard guard(confined_mutex_);
    confined_to_.push_back(std::move(confined));
}

void TzfOSFileSystem::ConfineProcessTo(const AnsiString& folder) {
    auto confined = std::make_shared<TConfinedFolder>();
    confined->Path = ConfinedFolderPath(folder);
    confined->Fd = open(confined->Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::lock_guard guard(ProcessConfinementMutex());
    ProcessFolders().push_back(std::move(confined));
    g_process_confined.store(true, std::memory_order_release);
}

void TzfOSFileSystem::EndProcessConfinement(const AnsiString& folder) {
    const std::string path = ConfinedFolderPath(folder);
    std::lock_guard guard(ProcessConfinementMutex());
    TConfinement& folders = ProcessFolders();
    const auto found = std::find_if(folders.begin(), folders.end(),
                                    [&](const auto& confined) { return confined->Path == path; });
    if (found != folders.end()) folders.erase(found);
    g_process_confined.store(!folders.empty(), std::memory_order_release);
}

TzfOSFileSystem::TConfinement TzfOSFileSystem::Confinement() {
    {
        std::lock_guard guard(confined_mutex_);
        if (!confined_to_.empty()) return confined_to_;
    }
    return ProcessConfinement();
}

bool TzfOSFileSystem::Place(const std::string& native, TPlace& place, bool folderItself) {
    return PlaceWithin(Confinement(), native, place, folderItself);
}

bool TzfOSFileSystem::Refused(const AnsiString& name) {
    // Every call that takes a name starts here: the link an earlier call
    // refused is no reason for this one's failure.
    t_refused_link.clear();
    const TConfinement folders = Confinement();
    if (folders.empty()) return false;
    const AnsiString full = WithSlashes(FullName(name));
    bool climbs = false;
    for (size_t start = 0; start <= full.size() && !climbs;) {
        size_t end = full.find('/', start);
        if (end == AnsiString::npos) end = full.size();
        climbs = full.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (!climbs) {
        const std::string native = NativePath(full);
        for (const auto& folder : folders) {
            if (Below(native, folder->Path)) return false;
        }
    }
    SetLastWindowsError(kWinErrorAccessDenied);
    return true;
}

bool TzfOSFileSystem::Reaches(const AnsiString& name) {
    if (Refused(name)) return false;
    TPlace place;
    if (!Place(NativePath(FullName(name)), place)) return false;
    struct stat st {};
    if (fstatat(place.Dir, place.Name.c_str(), &st, place.Confined ? AT_SYMLINK_NOFOLLOW : 0) != 0)
        return FailBool(place.Path);
    if (S_ISLNK(st.st_mode)) {
        RefuseLink(place.Path, st, "follow");
        return false;
    }
    return true;
}

AnsiString TzfOSFileSystem::RefusedLink() {
    return rtl::Utf8ToCp1252(t_refused_link);
}

void TzfOSFileSystem::SetError(int32_t code) {
    SetLastWindowsError(code);
}

int32_t TzfOSFileSystem::GetLastErrorCode() {
    return GetLastWindowsError();
}

int32_t TzfOSFileSystem::CreateFile(const AnsiString& name) {
    if (Refused(name)) return kInvalidFileHandle;
    TPlace place;
    if (!Place(NativePath(FullName(name)), place)) return kInvalidFileHandle;
    TShareMarks exclusive;
    MarksOf(kOpenReadWrite | kShareExclusive, exclusive);
    // A file made new needs no emptying: cutting a file to nothing makes
    // ext4 write out what it holds when it is closed (its guard for files
    // rewritten in place), which a journal deleted right after would pay for
    // at every commit.
    TFolderNameChange change(place.Path);
    int32_t fd = OpenMarked(place, O_RDWR | O_CREAT | O_EXCL, exclusive);
    if (fd >= 0) change.Added(place.Path);
    if (fd >= 0 || GetLastWindowsError() != kWinErrorAlreadyExists) return fd;
    fd = OpenMarked(place, O_RDWR | O_CREAT, exclusive);
    if (fd < 0) return fd;
    change.Added(place.Path);  // there before, or made again after a deletion
    // Emptied only now: a file another handle holds stays as it is.
    if (ftruncate(fd, 0) != 0) {
        const int error = errno;
        CloseFileHandle(fd);
        errno = error;
        return Fail(place.Path);
    }
    return fd;
}

int32_t TzfOSFileSystem::OpenFile(const AnsiString& name, int32_t mode) {
    if (Refused(name)) return kInvalidFileHandle;
    TShareMarks marks;
    if (!MarksOf(mode, marks)) {
        SetLastWindowsError(kWinErrorInvalidParameter);
        return kInvalidFileHandle;
    }
    // A handle for writing is opened for reading too: its sharing marks and
    // byte locks need both.
    const int flags = marks.writes ? O_RDWR : O_RDONLY;
    TPlace place;
    if (!Place(NativePath(FullName(name)), place)) return kInvalidFileHandle;
    return OpenMarked(place, flags, marks);
}

int32_t TzfOSFileSystem::ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) {
    SetLastWindowsError(kWinErrorSuccess);
    if (offset < 0) {
        SetLastWindowsError(kWinErrorNegativeSeek);
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = pread(handle, bytes + done, static_cast<size_t>(count - done),
                                static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail();
            return -1;
        }
        if (n == 0) break;  // end of file
        done += static_cast<int32_t>(n);
    }
    return done;
}

namespace {

// Steps past n bytes of the vectors from at on: the vectors done are passed,
// the part done of the next is cut off its front.
void SkipVectorBytes(iovec* vectors, size_t count, size_t& at, size_t n) {
    while (at < count && n >= vectors[at].iov_len) {
        n -= vectors[at].iov_len;
        ++at;
    }
    if (n > 0) {
        vectors[at].iov_base = static_cast<uint8_t*>(vectors[at].iov_base) + n;
        vectors[at].iov_len -= n;
    }
}

// Writes the vectors from offset on, a short write going on where it stopped;
// their bytes, or -1 with errno set. A write stops short only on failure; the
// bytes that did land do not make it a success.
int64_t WriteVectors(int handle, iovec* vectors, size_t count, int64_t offset) {
    int64_t done = 0;
    size_t at = 0;
    while (at < count) {
        const ssize_t n = pwritev(handle, vectors + at, static_cast<int>(count - at),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return -1;
        }
        done += n;
        SkipVectorBytes(vectors, count, at, static_cast<size_t>(n));
    }
    return done;
}

// Reads the vectors from offset on, a short read going on where it stopped,
// until the file's end; their bytes, or -1 with errno set.
int64_t ReadVectors(int handle, iovec* vectors, size_t count, int64_t offset) {
    int64_t done = 0;
    size_t at = 0;
    while (at < count) {
        const ssize_t n = preadv(handle, vectors + at, static_cast<int>(count - at),
                                 static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;  // end of file
        done += n;
        SkipVectorBytes(vectors, count, at, static_cast<size_t>(n));
    }
    return done;
}

}  // namespace

int32_t TzfOSFileSystem::WriteAt(int32_t handle, const void* buffer, int64_t offset,
                                 int32_t count) {
    SetLastWindowsError(kWinErrorSuccess);
    if (offset < 0) {
        SetLastWindowsError(kWinErrorNegativeSeek);
        return 0;
    }
    if (count <= 0) return 0;
    iovec vector{const_cast<void*>(buffer), static_cast<size_t>(count)};
    if (WriteVectors(handle, &vector, 1, offset) < 0) {
        Fail();
        return -1;
    }
    return count;
}

namespace {

// The pieces in batches of at most IOV_MAX vectors, each handed to move
// (ReadVectors or WriteVectors) at the offset where the one before ended;
// a batch that moved fewer bytes than it held (the file's end) ends the
// run. The bytes moved, or -1 with errno set.
template <class Piece, class Move>
int64_t MovePieces(const Piece* pieces, int32_t count, int64_t offset, Move move) {
    std::vector<iovec> vectors;
    vectors.reserve(static_cast<size_t>(std::min<int32_t>(count, IOV_MAX)));
    int64_t done = 0;
    for (int32_t first = 0; first < count; first += IOV_MAX) {
        vectors.clear();
        int64_t wanted = 0;
        for (int32_t i = first; i < std::min<int32_t>(count, first + IOV_MAX); ++i) {
            if (pieces[i].Count <= 0) continue;
            vectors.push_back({const_cast<void*>(static_cast<const void*>(pieces[i].Bytes)),
                               static_cast<size_t>(pieces[i].Count)});
            wanted += pieces[i].Count;
        }
        const int64_t moved = move(vectors.data(), vectors.size(), offset + done);
        if (moved < 0) return -1;
        done += moved;
        if (moved < wanted) break;
    }
    return done;
}

}  // namespace

int32_t TzfOSFileSystem::WriteRunAt(int32_t handle, const TzfWritePiece* pieces, int32_t count,
                                    int64_t offset) {
    SetLastWindowsError(kWinErrorSuccess);
    if (offset < 0) {
        SetLastWindowsError(kWinErrorNegativeSeek);
        return 0;
    }
    const int64_t written = MovePieces(pieces, count, offset, [&](iovec* v, size_t n, int64_t at) {
        return WriteVectors(handle, v, n, at);
    });
    if (written < 0) {
        Fail();
        return -1;
    }
    return static_cast<int32_t>(written);
}

int32_t TzfOSFileSystem::ReadRunAt(int32_t handle, const TzfReadPiece* pieces, int32_t count,
                                   int64_t offset) {
    SetLastWindowsError(kWinErrorSuccess);
    if (offset < 0) {
        SetLastWindowsError(kWinErrorNegativeSeek);
        return 0;
    }
    const int64_t read = MovePieces(pieces, count, offset, [&](iovec* v, size_t n, int64_t at) {
        return ReadVectors(handle, v, n, at);
    });
    if (read < 0) {
        Fail();
        return -1;
    }
    return static_cast<int32_t>(read);
}

int64_t TzfOSFileSystem::GetFileSize(int32_t handle) {
    struct stat st {};
    if (fstat(handle, &st) != 0) {
        Fail();
        throw rtl::EOSError("Windows cannot determine file size (" +
                            std::to_string(GetLastWindowsError()) + ").");
    }
    return st.st_size;
}

void TzfOSFileSystem::SetFileSize(int32_t handle, int64_t size) {
    struct stat st {};
    const bool ok = size >= 0 && fstat(handle, &st) == 0 &&
                    (size >= st.st_size || ftruncate(handle, static_cast<off_t>(size)) == 0);
    if (!ok) {
        Fail();
        throw rtl::EInOutError("Cannot set end of of file");
    }
}

bool TzfOSFileSystem::IsEndOfFile(int32_t handle, int64_t offset) {
    struct stat st {};
    if (fstat(handle, &st) != 0) {
        Fail();
        return true;
    }
    return offset >= st.st_size;
}

TzfOSFileSystem::~TzfOSFileSystem() {
    for (const auto& folder : synced_folders_) close(folder.Fd);
}

void TzfOSFileSystem::CloseFile(int32_t handle) {
    if (handle < 0) return;
    {
        std::lock_guard guard(mutex_);
        unnamed_.erase(std::remove(unnamed_.begin(), unnamed_.end(), handle), unnamed_.end());
    }
    if (spares_.Release(handle)) return;
    if (!CloseFileHandle(handle)) SetLastWindowsError(WindowsErrorOf(GetLastOSError()));
}

int32_t TzfOSFileSystem::LockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) {
    if (LockFileRegion(handle, static_cast<uint32_t>(from), static_cast<uint32_t>(to), exclusive)) {
        return 1;
    }
    const int error = GetLastOSError();
    if (error == EAGAIN || error == EACCES) {
        SetLastWindowsError(kWinErrorLockViolation);
        return 0;
    }
    SetLastWindowsError(WindowsErrorOf(error));
    return -1;
}

int32_t TzfOSFileSystem::UnlockRegion(int32_t handle, bool, int64_t from, int64_t to) {
    if (UnlockFileRegion(handle, static_cast<uint32_t>(from), static_cast<uint32_t>(to))) {
        return 1;
    }
    SetLastWindowsError(WindowsErrorOf(GetLastOSError()));
    return 0;
}

bool TzfOSFileSystem::CreateDir(const AnsiString& name) {
    if (Refused(name)) return false;
    TPlace place;
    if (!Place(NativePath(FullName(name)), place)) return false;
    TFolderNameChange change(place.Path);
    if (mkdirat(place.Dir, place.Name.c_str(), 0777) != 0) return FailBool(place.Path);
    change.Added(place.Path);
    return true;
}

bool TzfOSFileSystem::RemoveDir(const AnsiString& name) {
    if (Refused(name)) return false;
    TPlace place;
    if (!Place(NativePath(FullName(name)), place)) return false;
    TFolderNameChange change(place.Path);
    if (unlinkat(place.Dir, place.Name.c_str(), AT_REMOVEDIR) != 0) return FailBool(place.Path);
    change.Removed(place.Path);
    return true;
}

bool TzfOSFileSystem::FindFirst(const AnsiString& pattern, int32_t attributes,
                                TzfFindFileRec& rec) {
    rec.State.reset();
    if (Refused(pattern)) return false;
    const AnsiString full = WithSlashes(FullName(pattern));
    const size_t cut = full.rfind('/');
    const AnsiString folder = cut == AnsiString::npos ? AnsiString() : full.substr(0, cut + 1);
    const AnsiString mask = cut == AnsiString::npos ? full : full.substr(cut + 1);
    std::string nativeDir = folder.empty() ? std::string(".") : NativePath(folder);
    while (nativeDir.size() > 1 && nativeDir.back() == '/') nativeDir.pop_back();
    TPlace place;
    DIR* dir = nullptr;
    if (Place(nativeDir, place, true)) {
        const int fd = openat(place.Dir, place.Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (fd >= 0 && dir == nullptr) {
            const int error = errno;
            close(fd);
            errno = error;
        }
    } else if (errno == EACCES) {
        return false;  // refused: the error is set
    }
    if (dir == nullptr) {
        SetLastWindowsError(errno == ENOENT ? kWinErrorPathNotFound : WindowsErrorOf(errno));
        return false;
    }
    auto state = std::make_unique<TzfOSFindState>(dir, mask, !place.Confined);
    rec.ExcludeAttr = ~attributes & kFindAttrSpecial;
    if (!state->Next(rec)) {
        SetLastWindowsError(kWinErrorFileNotFound);
        return false;
    }
    rec.State = std::move(state);
    return true;
}

bool TzfOSFileSystem::FindNext(TzfFindFileRec& rec) {
    auto* state = dynamic_cast<TzfOSFindState*>(rec.State.get());
    if (state == nullptr || !state->Next(rec)) {
        SetLastWindowsError(kWinErrorNoMoreFiles);
        return false;
    }
    return true;
}

void TzfOSFileSystem::FindClose(TzfFindFileRec& rec) {
    rec.State.reset();
}

bool TzfOSFileSystem::FileExists(const AnsiString& name) {
    if (name.find_first_of("*?") != AnsiString::npos) return TzfFileSystem::FileExists(name);
    if (Refused(name)) return false;
    TPlace place;
    if (!Place(NativePath(FullName(name)), place)) return false;
    // As a search tells the entry: a link as what it leads to, or as itself
    // where that is missing (and always on a confined file system).
    struct stat st {};
    if ((place.Confined || fstatat(place.Dir, place.Name.c_str(), &st, 0) != 0) &&
        fstatat(place.Dir, place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastWindowsError(errno == ENOTDIR ? kWinErrorPathNotFound : kWinErrorFileNotFound);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastWindowsError(kWinErrorFileNotFound);
        return false;
    }
    return true;
}

bool TzfOSFileSystem::DeleteFile(const AnsiString& name) {
    if (Refused(name)) return false;
    TPlace place;
    if (!Place(NativePath(FullName(name)), place)) return false;
    if (IsOpenElsewhere(place)) {
        SetLastWindowsError(kWinErrorSharingViolation);
        return false;
    }
    TFolderNameChange change(place.Path);
    if (unlinkat(place.Dir, place.Name.c_str(), 0) != 0) return FailBool(place.Path);
    change.Removed(place.Path);
    return true;
}

bool TzfOSFileSystem::RenameFile(const AnsiString& oldName, const AnsiString& newName) {
    if (Refused(oldName) || Refused(newName)) return false;
    const std::string from = NativePath(FullName(oldName));
    const AnsiString newFull = WithSlashes(FullName(newName));
    std::string to = NativePath(newFull);
    if (to == from) {
        // The new name finds the old file: a change of letter case only. The
        // last component takes the spelling asked for.
        const size_t cut = newFull.rfind('/');
        const AnsiString last = cut == AnsiString::npos ? newFull : newFull.substr(cut + 1);
        const size_t nativeCut = from.rfind('/');
        to = (nativeCut == std::string::npos ? std::string() : from.substr(0, nativeCut + 1)) +
             rtl::Cp1252ToUtf8(last);
        if (to == from) return true;
    }
    TPlace fromPlace;
    TPlace toPlace;
    if (!Place(from, fromPlace) || !Place(to, toPlace)) return false;
    if (IsOpenElsewhere(fromPlace)) {
        SetLastWindowsError(kWinErrorSharingViolation);
        return false;
    }
    return RenameWithoutReplacing(fromPlace, toPlace);
}

AnsiString TzfOSFileSystem::ExpandFileName(const AnsiString& name) {
    return ExpandOSFileName(name);
}

AnsiString TzfOSFileSystem::ResolveFileName(const AnsiString& name) {
    return ResolvedName(FullName(name));
}

bool TzfOSFileSystem::IsSameFile(int32_t handle, const AnsiString& name) {
    struct stat open {};
    struct stat named {};
    if (fstat(handle, &open) != 0) return false;
    // A name spelt as it lies on the disk needs no search (NativePath would
    // return it unchanged); only another spelling goes through it.
    const AnsiString full = FullName(name);
    if (stat(rtl::Cp1252ToUtf8(WithSlashes(full)).c_str(), &named) != 0 &&
        stat(NativePath(full).c_str(), &named) != 0) {
        return false;
    }
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool TzfOSFileSystem::IsStillNamed(int32_t handle) {
    struct stat open {};
    return fstat(handle, &open) == 0 && open.st_nlink > 0;
}

bool TzfOSFileSystem::WorkFileExists(const AnsiString& name) {
    if (Refused(name)) return false;
    const AnsiString full = FullName(name);
    const std::string path = JoinedPath(SpeltFolderOf(full), full);
    TPlace place;
    if (!Place(path, place)) return false;
    struct stat st {};
    if (fstatat(place.Dir, place.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastWindowsErrorFromErrno(path);
        return false;
    }
    return !S_ISDIR(st.st_mode);
}

bool TzfOSFileSystem::DeleteHeldFile(int32_t handle, const AnsiString& name) {
    if (Refused(name)) return false;
    struct stat open {};
    struct stat named {};
    if (fstat(handle, &open) != 0) return FailBool();
    const auto same = [&] { return open.st_dev == named.st_dev && open.st_ino == named.st_ino; };
    // The name as given first (sibling files are named as the disk spells
    // them), then as the folder's entries spell it. A confined file system
    // takes a link there for another file.
    const auto finds = [&](const std::string& native, TPlace& place) {
        return Place(native, place) &&
               fstatat(place.Dir, place.Name.c_str(), &named, place.Confined ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
               same();
    };
    const AnsiString full = FullName(name);
    TPlace given;
    TPlace searched;
    const TPlace* place = nullptr;
    if (finds(rtl::Cp1252ToUtf8(WithSlashes(full)), given)) {
        place = &given;
    } else if (finds(NativePath(full), searched)) {
        place = &searched;
    } else {
        SetLastWindowsError(kWinErrorSharingViolation);
        return false;
    }
    if (const std::string spare = place->Confined ? std::string() : spares_.SpareName(handle, place->Path);
        !spare.empty() && RenameWithoutReplacing(place->Path, spare)) {
        spares_.Retired(handle, spare);
        return true;
    }
    TFolderNameChange change(place->Path);
    if (unlinkat(place->Dir, place->Name.c_str(), 0) != 0) return FailBool(place->Path);
    change.Removed(place->Path);
    return true;
}

bool TzfOSFileSystem::HoldMarks(int32_t handle, int64_t from, int64_t to, bool hold) {
    struct flock lock {};
    lock.l_type = hold ? F_RDLCK : F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = from;
    lock.l_len = to - from;
    lock.l_pid = 0;
    return fcntl(handle, F_OFD_SETLK, &lock) == 0;
}

bool TzfOSFileSystem::MarkedElsewhere(int32_t handle, int64_t from, int64_t to) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = from;
    probe.l_len = to - from;
    probe.l_pid = 0;
    if (fcntl(handle, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

int32_t TzfOSFileSystem::CreateUnnamedFile(const AnsiString& name) {
    if (Refused(name)) return kInvalidFileHandle;
    if (CanLinkDescriptors()) {
        const AnsiString full = FullName(name);
        std::string folder = SpeltFolderOf(full);
        TzfSpareFiles::TFolder id;
        const bool keeps = Confinement().empty() && TzfSpareFiles::FolderAt(folder, id);
        if (keeps) {
            if (const int spare = spares_.Take(id, folder); spare >= 0) return spare;
        }
        TPlace place;
        const auto make = [&] {
            if (!Place(folder, place, true)) return -1;
            return openat(place.Dir, place.Name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        };
        int fd = make();
        if (fd < 0 && FolderNotFound(errno)) {
            folder = NativeFolderOf(full);
            fd = make();
        }
        if (fd >= 0) {
            TakeAllMarks(fd);
            if (keeps) spares_.Adopt(fd, id);
            std::lock_guard guard(mutex_);
            unnamed_.push_back(fd);
            return fd;
        }
        // Refused by the file system (or the kernel): the work name instead.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail(folder);
    }
    return CreateFile(WorkFileName(name));
}

bool TzfOSFileSystem::PublishFile(int32_t handle, const AnsiString& name, int64_t length, bool sync,
                                  bool folderToo) {
    if (Refused(name)) return false;
    bool unnamed = false;
    {
        std::lock_guard guard(mutex_);
        unnamed = std::find(unnamed_.begin(), unnamed_.end(), handle) != unnamed_.end();
    }
    std::string spare;
    int64_t spareLength = -1;
    const bool taken = !unnamed && spares_.TakenSpare(handle, spare, spareLength);
    // A file made unnamed is so until linked here, a spare at its spare name
    // until renamed here; any other is asked.
    struct stat st {};
    if (!unnamed && !taken && fstat(handle, &st) != 0) return FailBool();
    // What an earlier use of a spare left beyond the new bytes goes before
    // the sync. Of the same length, nothing changes but data blocks.
    if (taken && spareLength != length && ftruncate(handle, length) != 0) return FailBool();
    if (sync) {
        while (SyncData(handle) != 0) {
            if (errno != EINTR) return FailBool();
        }
    }
    // The name as it is spelt: journals and commit records are named from
    // names the disk spells so, the same in every process.
    const AnsiString full = FullName(name);
    std::string target = JoinedPath(SpeltFolderOf(full), full);
    TPlace place;
    if (taken) {
        if (!RenameWithoutReplacing(spare, target)) return false;
        spares_.Named(handle, length);
    } else if (unnamed || st.st_nlink == 0) {
        // Never over an existing file: linkat refuses one (183).
        const std::string self = "/proc/self/fd/" + std::to_string(handle);
        const auto linkHere = [&] {
            if (!Place(target, place)) return -1;
            TFolderNameChange change(target);
            const int linked =
                linkat(AT_FDCWD, self.c_str(), place.Dir, place.Name.c_str(), AT_SYMLINK_FOLLOW);
            if (linked == 0) change.Added(target);
            return linked;
        };
        int linked = linkHere();
        if (linked != 0 && FolderNotFound(errno)) {
            target = NativeNewFilePath(full);
            linked = linkHere();
        }
        if (linked != 0) return FailBool(target);
        spares_.Named(handle, length);
        std::lock_guard guard(mutex_);
        unnamed_.erase(std::remove(unnamed_.begin(), unnamed_.end(), handle), unnamed_.end());
    } else {
        target = NativeNewFilePath(full);
        // Made at its work name: renamed while held, never over a file.
        const AnsiString work = WorkFileName(name);
        if (!IsSameFile(handle, work)) {
            SetLastWindowsError(kWinErrorSharingViolation);
            return false;
        }
        TPlace from;
        if (!Place(NativePath(FullName(work)), from) || !Place(target, place)) return false;
        if (!RenameWithoutReplacing(from, place)) return false;
    }
    return !folderToo || SyncFolderOfName(full, handle);
}

bool TzfOSFileSystem::SyncFile(int32_t handle, bool folderToo) {
    while (SyncData(handle) != 0) {
        if (errno != EINTR) return FailBool();
    }
    return !folderToo || SyncFolderOfHandle(handle);
}

bool TzfOSFileSystem::SyncFolder(int32_t handle, const AnsiString& name) {
    if (Refused(name)) return false;
    return SyncFolderOfName(FullName(name), handle);
}

bool TzfOSFileSystem::SyncFolderOfName(const AnsiString& full, int32_t handle) {
    const std::string folder = SpeltFolderOf(full);
    TSyncedFolder kept;
    {
        std::lock_guard guard(mutex_);
        for (const TSyncedFolder& known : synced_folders_) {
            if (known.Path == folder) kept = known;
        }
        if (kept.Fd < 0) {
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st {};
            if (fd >= 0 && fstat(fd, &st) == 0) {
                kept = {folder, fd, {st.st_dev, st.st_ino}};
                synced_folders_.push_back(kept);
            } else if (fd >= 0) {
                close(fd);
            }
        }
    }
    if (kept.Fd < 0) return handle >= 0 ? SyncFolderOfHandle(handle) : FailBool(folder);
    return SyncFolderDescriptor(kept.Fd, kept.Id, folder);
}

bool TzfOSFileSystem::SyncFolderDescriptor(int fd, const TzfSpareFiles::TFolder& folder,
                                           const std::string& path) {
    const uint64_t started = spares_.Starting(folder);
    while (SyncAll(fd) != 0) {
        if (errno != EINTR) return FailBool(path);
    }
    spares_.Synced(folder, started);
    return true;
}

bool TzfOSFileSystem::SyncFolderOfHandle(int32_t handle) {
    // The folder of the open file as the kernel knows it.
    char link[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    const ssize_t length = readlink(self.c_str(), link, sizeof link - 1);
    if (length <= 0) return FailBool();
    const std::string path(link, static_cast<size_t>(length));
    const size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos || cut == 0 ? "/" : path.substr(0, cut);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailBool(folder);
    struct stat st {};
    const bool synced =
        fstat(fd, &st) == 0 ? SyncFolderDescriptor(fd, {st.st_dev, st.st_ino}, folder) : FailBool(folder);
    close(fd);
    return synced;
}

}  // namespace zad
