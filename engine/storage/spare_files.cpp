/*
 * Keeps a list of open work files that are reused from one commit to the next. A file enters
 * through Adopt, gets its name (Named), is renamed away (Retired), is given back by its user
 * (Release) and can then be handed out by Take. Starting and Synced number the syncs of a folder,
 * and Take compares those numbers to decide whether a rename is already durable. The list and the
 * folder counters are shared under one mutex, while sweeping a folder for leftovers runs outside
 * it.
 */
#include "engine/storage/spare_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/storage/os_file_system.h"

namespace zad {
namespace {

constexpr const char* kSparePrefix = "Spare_";
constexpr const char* kSpareExtension = ".zsp";
constexpr size_t kSpareDigits = 16;

std::string NewSpareName() {
    uint64_t value = 0;
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        if (errno != EINTR) break;
    }
    // Sixteen digits and the terminator. The format pads with zeros, so the name has the fixed
    // length that IsSpareFileName checks.
    char digits[kSpareDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return std::string(kSparePrefix) + digits + kSpareExtension;
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".".
std::string FolderOfPath(const std::string& native) {
    const size_t cut = native.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : native.substr(0, cut);
}

// An exclusive lock on the sharing marks: granted only when no live handle
// holds the file.
bool NobodyHolds(int fd) {
    // A lock of this kind belongs to the open file, not to the process, so it also conflicts with
    // marks this same process holds through another descriptor. Sweep therefore passes over the
    // process's own spares. The call does not wait, and l_pid must be 0 for it.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareLockBase;
    lock.l_len = 4;
    lock.l_pid = 0;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

bool IsSpareFileName(const std::string& name) {
    const size_t prefix = std::char_traits<char>::length(kSparePrefix);
    const size_t extension = std::char_traits<char>::length(kSpareExtension);
    // The exact length, 6 + 16 + 4 = 26, is checked first, so the compares and the digit range
    // below stay inside the name.
    if (name.size() != prefix + kSpareDigits + extension) return false;
    if (name.compare(0, prefix, kSparePrefix) != 0) return false;
    if (name.compare(prefix + kSpareDigits, extension, kSpareExtension) != 0) return false;
    // Lowercase digits only, as NewSpareName writes them.
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix),
                       name.begin() + static_cast<std::ptrdiff_t>(prefix + kSpareDigits),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Closes every listed descriptor, also one still in use, and takes no lock: all users must be done
// before this runs.
TzfSpareFiles::~TzfSpareFiles() {
    for (const TSpare& spare : spares_) {
        // At its spare name unless a journal left at its name.
        if (!spare.Path.empty() && spare.State != TState::kNamed) unlink(spare.Path.c_str());
        close(spare.Fd);
    }
}

bool TzfSpareFiles::FolderAt(const std::string& folder, TFolder& id) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// The caller holds mutex_. The pointer goes stale once spares_ grows or shrinks, so it must not
// outlive the lock.
TzfSpareFiles::TSpare* TzfSpareFiles::Find(int fd) {
    for (TSpare& spare : spares_) {
        if (spare.Fd == fd) return &spare;
    }
    return nullptr;
}

// The caller holds mutex_. A folder seen for the first time is added, which can move the others: a
// reference from an earlier call must not be used after a later one.
TzfSpareFiles::TFolderSyncs& TzfSpareFiles::Syncs(const TFolder& folder) {
    for (TFolderSyncs& syncs : folders_) {
        if (syncs.Folder == folder) return syncs;
    }
    folders_.push_back({folder, 0, 0, false});
    return folders_.back();
}

int TzfSpareFiles::Take(const TFolder& id, const std::string& path) {
    bool sweep = false;
    int fd = -1;
    {
        std::lock_guard guard(mutex_);
        TFolderSyncs& syncs = Syncs(id);
        if (!syncs.Swept) {
            // Set under the lock before the sweep runs, so only one thread sweeps the folder.
            syncs.Swept = true;
            sweep = true;
        }
        for (TSpare& spare : spares_) {
            // Durable must exceed RetiredAt, not equal it. If sync 4 had started when the file was
            // renamed, RetiredAt is 4; sync 4 may have missed the rename, while sync 5 started
            // after it, so the spare is usable once Durable is 5.
            if (spare.State == TState::kFree && spare.Folder == id &&
                syncs.Durable > spare.RetiredAt) {
                spare.State = TState::kTaken;
                fd = spare.Fd;
                break;
            }
        }
    }
    // Outside the lock, so that reading the directory does not hold up other threads.
    if (sweep) Sweep(path);
    return fd;
}

bool TzfSpareFiles::Adopt(int fd, const TFolder& id) {
    std::lock_guard guard(mutex_);
    // Counts the folder's files in every state, those in use included.
    const size_t kept = static_cast<size_t>(std::count_if(
        spares_.begin(), spares_.end(), [&](const TSpare& spare) { return spare.Folder == id; }));
    if (kept >= kMaxPerFolder) return false;
    // Starts as kTaken with an empty Path; that is how TakenSpare and Release tell a first use
    // from a reuse.
    TSpare spare;
    spare.Fd = fd;
    spare.Folder = id;
    spares_.push_back(spare);
    return true;
}

bool TzfSpareFiles::TakenSpare(int fd, std::string& sparePath, int64_t& length) {
    std::lock_guard guard(mutex_);
    const TSpare* spare = Find(fd);
    if (spare == nullptr || spare->State != TState::kTaken || spare->Path.empty()) return false;
    sparePath = spare->Path;
    length = spare->Length;
    return true;
}

void TzfSpareFiles::Named(int fd, int64_t length) {
    std::lock_guard guard(mutex_);
    if (TSpare* spare = Find(fd)) {
        spare->State = TState::kNamed;
        spare->Length = length;
    }
}

std::string TzfSpareFiles::SpareName(int fd, const std::string& native) {
    {
        std::lock_guard guard(mutex_);
        const TSpare* spare = Find(fd);
        if (spare == nullptr || spare->State != TState::kNamed) return {};
        // A file keeps the spare name of its first retirement; a new one is made only when it
        // never had any.
        if (!spare->Path.empty()) return spare->Path;
    }
    // A spare's name is random: nobody else makes it.
    return FolderOfPath(native) + "/" + NewSpareName();
}

void TzfSpareFiles::Retired(int fd, const std::string& sparePath) {
    std::lock_guard guard(mutex_);
    TSpare* spare = Find(fd);
    if (spare == nullptr) return;
    spare->Path = sparePath;
    spare->State = TState::kRetired;
    // Records the latest sync number given out; only a sync with a higher one proves this rename
    // durable.
    spare->RetiredAt = Syncs(spare->Folder).Started;
    // Its user may have written on after it was named (a creation mark
    // grows by appends): the length it had then would leave those bytes
    // behind the next use's, to be read as that use's own.
    struct stat st {};
    spare->Length = fstat(fd, &st) == 0 ? st.st_size : -1;
}

bool TzfSpareFiles::Release(int fd) {
    std::lock_guard guard(mutex_);
    TSpare* spare = Find(fd);
    if (spare == nullptr) return false;
    if (spare->State == TState::kRetired ||
        (spare->State == TState::kTaken && !spare->Path.empty())) {
        // Its rename away (or the last) stands; its bytes are nobody's. A
        // use that ended before its name may have written past its length.
        if (spare->State == TState::kTaken) spare->Length = -1;
        spare->State = TState::kFree;
        return true;
    }
    // Reached by a file still at its name, or by one never named that has no spare name. Dropping
    // the entry also frees its place in the folder's limit.
    spares_.erase(spares_.begin() + (spare - spares_.data()));
    return false;
}

uint64_t TzfSpareFiles::Starting(const TFolder& folder) {
    std::lock_guard guard(mutex_);
    // The number must be taken before the sync is issued, or a rename in between could pass for
    // covered.
    return ++Syncs(folder).Started;
}

void TzfSpareFiles::Synced(const TFolder& folder, uint64_t started) {
    std::lock_guard guard(mutex_);
    TFolderSyncs& syncs = Syncs(folder);
    // Syncs may return out of order: if 7 returns before 6, Durable stays 7.
    syncs.Durable = std::max(syncs.Durable, started);
}

void TzfSpareFiles::Sweep(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!IsSpareFileName(entry->d_name)) continue;
        // The exclusive lock needs a descriptor open for writing. A symbolic link is refused, and
        // the regular file check below leaves other kinds of entry alone.
        const int fd =
            openat(dirFd, entry->d_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && NobodyHolds(fd)) {
            // Deleted while the exclusive lock is still held; closing the descriptor then releases
            // it.
            unlinkat(dirFd, entry->d_name, 0);
        }
        close(fd);
    }
    closedir(dir);
}

}  // namespace zad
