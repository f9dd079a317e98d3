/*
 * Records how to undo the changes not yet synced, passes each call on to the wrapped file system,
 * and at the chosen call plays part of that record back onto the real files before killing the
 * process. Each changing call takes the lock, counts itself in Enter and gathers the old state it
 * needs before it forwards. File contents go into pending_, keyed by device and inode, and name
 * changes into names_ in the order they happened; Cut reads both.
 */
#include "tests/support/power_cut_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "engine/storage/spare_files.h"
#include "platform/rtl/cp1252.h"

namespace testsupport {

PowerCutFileSystem::PowerCutFileSystem(std::unique_ptr<zad::TzfFileSystem> inner,
                                       std::string backupFolder)
    : ForwardingFileSystem(std::move(inner)), backup_(std::move(backupFolder)) {}

// Closes the descriptors that Track opened and no sync has released; links in the backup folder
// stay.
PowerCutFileSystem::~PowerCutFileSystem() {
    for (auto& [key, pending] : pending_) {
        if (pending.Descriptor >= 0) close(pending.Descriptor);
    }
}

int64_t PowerCutFileSystem::ChangingCalls() {
    std::lock_guard guard(mutex_);
    return calls_;
}

// k is compared with a count that runs from construction and is never reset, so a k at or below
// the calls already made cuts nothing.
void PowerCutFileSystem::CutAt(int64_t k, uint32_t seed, int32_t names) {
    std::lock_guard guard(mutex_);
    cut_at_ = k;
    seed_ = seed;
    names_kept_ = names;
}

// The callers already hold mutex_, hence the recursive mutex. This must run before the forwarded
// call, so that a cut finds k - 1 changing calls done and call k not begun.
void PowerCutFileSystem::Enter() {
    std::lock_guard guard(mutex_);
    ++calls_;
    if (cut_at_ > 0 && calls_ == cut_at_) Cut();
}

std::string PowerCutFileSystem::NativeOf(const rtl::AnsiString& name) {
    return rtl::Cp1252ToUtf8(Inner().ResolveFileName(name));
}

std::string PowerCutFileSystem::PathOf(int fd, const rtl::AnsiString& name) {
    // Looked up by the file's inode among the entries of the name's folder:
    // a file made unnamed and linked keeps its unnamed path in /proc.
    struct stat open {};
    if (fd < 0 || fstat(fd, &open) != 0 || open.st_nlink == 0) return {};
    const std::string native = NativeOf(name);
    const size_t cut = native.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : native.substr(0, cut);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return {};
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_ino != open.st_ino) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat named {};
        // Not the backup's link: that lies in another folder.
        if (lstat(path.c_str(), &named) == 0 && named.st_dev == open.st_dev &&
            named.st_ino == open.st_ino) {
            found = path;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Two handles on one file give the same key and so share one record, whatever names they were
// opened by. The key cannot pass to a new file while the record exists, because the record's
// descriptor keeps the inode alive.
bool PowerCutFileSystem::KeyOf(int fd, Key& key) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

// Must run before the change goes through, as the length found now is recorded as the synced one.
// The pointer survives later insertions, since std::map does not move its elements, but not a
// Durable for that file. Null means that the change is forwarded without a record.
PowerCutFileSystem::Pending* PowerCutFileSystem::Track(int fd, bool fresh) {
    Key key;
    if (fd < 0 || !KeyOf(fd, key)) return nullptr;
    auto found = pending_.find(key);
    if (found != pending_.end()) return &found->second;
    Pending pending;
    // A descriptor of its own (a new open file description, not dup): a
    // dup would share the file's locks, and keep a lock file's locks held
    // after the engine closed it.
    pending.Descriptor = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
    if (pending.Descriptor < 0) return nullptr;
    if (!fresh) {
        struct stat st {};
        if (fstat(fd, &st) == 0) pending.SyncedLength = st.st_size;
    }
    return &pending_.emplace(key, std::move(pending)).first->second;
}

// With a SyncedLength of 700, a change of [500, 1030) covers sectors 0 to 2: sector 0 keeps 512
// bytes, sector 1 keeps 700 - 512 = 188, and sector 2, which starts at 1024, gets an empty entry
// that still marks it as changed.
void PowerCutFileSystem::KeepSectors(Pending& pending, int64_t from, int64_t to) {
    if (to <= from) return;
    for (int64_t sector = from / kSector; sector * kSector < to; ++sector) {
        // A sector already kept holds its bytes of the last sync; reading it again would take in
        // writes made since.
        if (pending.Old.count(sector) != 0) continue;
        std::vector<uint8_t> old;
        const int64_t at = sector * kSector;
        const int64_t count = std::min<int64_t>(kSector, pending.SyncedLength - at);
        if (count > 0) {
            old.resize(static_cast<size_t>(count));
            const ssize_t read = pread(pending.Descriptor, old.data(), old.size(), at);
            old.resize(read > 0 ? static_cast<size_t>(read) : 0);
        }
        pending.Old.emplace(sector, std::move(old));
    }
}

// Forgets the old bytes, so that the next change starts a new record from the contents at that
// time. The handle must still be open, as the key is read from it.
void PowerCutFileSystem::Durable(int fd) {
    Key key;
    if (fd < 0 || !KeyOf(fd, key)) return;
    const auto found = pending_.find(key);
    if (found == pending_.end()) return;
    close(found->second.Descriptor);
    pending_.erase(found);
}

int32_t PowerCutFileSystem::CreateFile(const rtl::AnsiString& name) {
    std::lock_guard guard(mutex_);
    Enter();
    const std::string native = NativeOf(name);
    struct stat st {};
    // Asked before the forwarded call, after which the name would exist in either case.
    const bool existed = lstat(native.c_str(), &st) == 0;
    if (existed) {
        // Emptied in place: its bytes as they are are what a cut brings back.
        const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (Pending* pending = Track(fd, false); pending != nullptr) {
                KeepSectors(*pending, 0, pending->SyncedLength);
            }
            close(fd);
        }
    }
    const int32_t handle = Inner().CreateFile(name);
    if (handle >= 0 && !existed) {
        names_.push_back({NameChange::kMade, native, {}, {}});
        Track(handle, true);
    }
    return handle;
}

int32_t PowerCutFileSystem::WriteAt(int32_t handle, const void* buffer, int64_t offset,
                                    int32_t count) {
    std::lock_guard guard(mutex_);
    Enter();
    if (Pending* pending = Track(handle, false); pending != nullptr && count > 0) {
        KeepSectors(*pending, offset, offset + count);
    }
    return Inner().WriteAt(handle, buffer, offset, count);
}

int32_t PowerCutFileSystem::WriteRunAt(int32_t handle, const zad::TzfWritePiece* pieces,
                                       int32_t count, int64_t offset) {
    std::lock_guard guard(mutex_);
    Enter();
    int64_t joined = 0;
    for (int32_t i = 0; i < count; ++i) joined += std::max(pieces[i].Count, 0);
    if (Pending* pending = Track(handle, false); pending != nullptr && joined > 0) {
        KeepSectors(*pending, offset, offset + joined);
    }
    return Inner().WriteRunAt(handle, pieces, count, offset);
}

void PowerCutFileSystem::SetFileSize(int32_t handle, int64_t size) {
    std::lock_guard guard(mutex_);
    Enter();
    if (Pending* pending = Track(handle, false); pending != nullptr) {
        struct stat st {};
        // Shrinking a synced file from 2000 to 700 bytes keeps sectors 1 to 3. Growing one from
        // 700 to 2000 skips this, and the call below keeps sector 3 as an empty entry.
        if (fstat(handle, &st) == 0 && size < st.st_size) KeepSectors(*pending, size, st.st_size);
        // The sector the new end falls in changes too.
        KeepSectors(*pending, size, size + 1);
    }
    Inner().SetFileSize(handle, size);
}

bool PowerCutFileSystem::DeleteFile(const rtl::AnsiString& name) {
    std::lock_guard guard(mutex_);
    Enter();
    const std::string native = NativeOf(name);
    const std::string backup = backup_ + "/" + std::to_string(++backups_);
    // Linked while the name still leads to the file, so that the contents outlive the deletion.
    // When no link can be made, the deletion goes unrecorded and a cut leaves it done.
    const bool kept = link(native.c_str(), backup.c_str()) == 0;
    const bool deleted = Inner().DeleteFile(name);
    if (deleted && kept) {
        names_.push_back({NameChange::kDeleted, native, {}, backup});
    } else if (kept) {
        unlink(backup.c_str());
    }
    return deleted;
}

bool PowerCutFileSystem::DeleteHeldFile(int32_t handle, const rtl::AnsiString& name) {
    std::lock_guard guard(mutex_);
    Enter();
    const std::string native = PathOf(handle, name);
    const std::string backup = backup_ + "/" + std::to_string(++backups_);
    const bool kept = !native.empty() && link(native.c_str(), backup.c_str()) == 0;
    const bool deleted = Inner().DeleteHeldFile(handle, name);
    // A file kept for the spares goes to its spare name instead of away.
    const std::string spare = deleted ? PathOf(handle, name) : std::string();
    bool backedUp = false;
    // A name still found after the deletion is the spare's: undoing it is a rename back, and the
    // backup link is removed below.
    if (deleted && !spare.empty()) {
        names_.push_back({NameChange::kRenamed, native, spare, {}});
    } else if (deleted && kept) {
        names_.push_back({NameChange::kDeleted, native, {}, backup});
        backedUp = true;
    }
    if (kept && !backedUp) unlink(backup.c_str());
    return deleted;
}

bool PowerCutFileSystem::RenameFile(const rtl::AnsiString& oldName,
                                    const rtl::AnsiString& newName) {
    std::lock_guard guard(mutex_);
    Enter();
    const std::string from = NativeOf(oldName);
    const bool renamed = Inner().RenameFile(oldName, newName);
    if (renamed) names_.push_back({NameChange::kRenamed, from, NativeOf(newName), {}});
    return renamed;
}

bool PowerCutFileSystem::SyncFile(int32_t handle, bool folderToo) {
    std::lock_guard guard(mutex_);
    Enter();
    const bool synced = Inner().SyncFile(handle, folderToo);
    // A failed sync leaves the records as they are, so a cut can still throw those changes away.
    if (synced) {
        Durable(handle);
        if (folderToo) names_.clear();
    }
    return synced;
}

bool PowerCutFileSystem::SyncFolder(int32_t handle, const rtl::AnsiString& name) {
    std::lock_guard guard(mutex_);
    Enter();
    const bool synced = Inner().SyncFolder(handle, name);
    if (synced) names_.clear();
    return synced;
}

int32_t PowerCutFileSystem::CreateUnnamedFile(const rtl::AnsiString& name) {
    std::lock_guard guard(mutex_);
    Enter();
    const int32_t handle = Inner().CreateUnnamedFile(name);
    if (handle >= 0) {
        // A spare taken keeps its name and its bytes; a file made at its
        // work name (where the file system has no unnamed files) is new.
        const std::string path = PathOf(handle, name);
        const bool spare = !path.empty() && zad::IsSpareFileName(path.substr(path.rfind('/') + 1));
        if (!path.empty() && !spare) names_.push_back({NameChange::kMade, path, {}, {}});
        // A spare's present length counts as synced, so its old bytes can come back; a new file
        // starts with a synced length of 0.
        Track(handle, !spare);
    }
    return handle;
}

bool PowerCutFileSystem::PublishFile(int32_t handle, const rtl::AnsiString& name, int64_t length,
                                     bool sync, bool folderToo) {
    std::lock_guard guard(mutex_);
    Enter();
    // Unnamed (empty), at its spare name or at its work name.
    const std::string before = PathOf(handle, name);
    struct stat st {};
    // What an earlier use of a spare left beyond the new bytes is cut off.
    if (Pending* pending = Track(handle, false);
        pending != nullptr && fstat(handle, &st) == 0 && length < st.st_size) {
        KeepSectors(*pending, length, st.st_size);
        KeepSectors(*pending, length, length + 1);
    }
    const bool published = Inner().PublishFile(handle, name, length, sync, folderToo);
    if (sync && (published || fstat(handle, &st) == 0)) Durable(handle);
    if (published) {
        const std::string after = PathOf(handle, name);
        if (before.empty()) {
            names_.push_back({NameChange::kMade, after, {}, {}});
        } else {
            names_.push_back({NameChange::kRenamed, before, after, {}});
        }
        if (folderToo) names_.clear();
    }
    return published;
}

// Rolls back contents first, then names. The contents are reached through the records' own
// descriptors, so a file without a name is covered too. The caller holds mutex_, which keeps other
// threads' changing calls out meanwhile.
void PowerCutFileSystem::Cut() {
    std::mt19937 random(seed_);
    const auto coin = [&] { return (random() & 1) != 0; };
    for (auto& [key, pending] : pending_) {
        struct stat st {};
        if (fstat(pending.Descriptor, &st) != 0) continue;
        const int64_t now = st.st_size;
        // The coin is tossed only when the lengths differ. With 2000 synced and 700 now, it may
        // bring 2000 back: sectors 2 and 3 start past 700 and must then be restored, while sector
        // 1, at 512, has a coin of its own.
        const int64_t length = now != pending.SyncedLength && coin() ? pending.SyncedLength : now;
        for (const auto& [sector, old] : pending.Old) {
            const int64_t at = sector * kSector;
            // A sector a lost cut had cut off comes back as it was; any
            // other is thrown away or kept as the coin says.
            const bool cutOff = at >= now && length > now;
            if (!cutOff && !coin()) continue;
            std::vector<uint8_t> bytes(kSector, 0);
            std::copy(old.begin(), old.end(), bytes.begin());
            const int64_t end = std::max<int64_t>(length, now);
            const auto count = static_cast<size_t>(std::min<int64_t>(kSector, end - at));
            if (count > 0 && pwrite(pending.Descriptor, bytes.data(), count, at) < 0) continue;
        }
        if (ftruncate(pending.Descriptor, length) != 0) continue;
    }
    // How many were pending, for the test that drops each in turn.
    const std::string pendingPath = backup_ + "/pending";
    if (const int fd = open(pendingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        fd >= 0) {
        const std::string count = std::to_string(names_.size()) + "\n";
        [[maybe_unused]] const ssize_t written = write(fd, count.data(), count.size());
        close(fd);
    }
    // kept runs from 0 to the number of changes, both included. With three changes and kept at 1,
    // the loop undoes the third, then the second, and leaves the first.
    const size_t kept = names_.empty() ? 0 : random() % (names_.size() + 1);
    // Last change first, since an earlier step's path holds again only once the later ones are
    // undone: a file made and then renamed must get its first name back before that name can be
    // unlinked.
    for (size_t i = names_.size(); i > 0; --i) {
        const bool undo =
            names_kept_ == kPrefix ? i > kept : static_cast<size_t>(names_kept_) == i - 1;
        if (!undo) continue;
        const NameStep& step = names_[i - 1];
        int undone = 0;
        switch (step.Kind) {
            case NameChange::kMade:
                undone = unlink(step.Path.c_str());
                break;
            case NameChange::kDeleted:
                undone = link(step.Backup.c_str(), step.Path.c_str());
                break;
            case NameChange::kRenamed:
                // Never over a name a later change kept (a change dropped
                // alone cannot come back where a later one made a file).
                undone = renameat2(AT_FDCWD, step.To.c_str(), AT_FDCWD, step.Path.c_str(),
                                   RENAME_NOREPLACE);
                break;
        }
        (void)undone;
    }
    // SIGKILL runs no destructors or exit handlers, and what was written to the files stays in the
    // system's cache for the next process to read. The loop keeps this thread from returning into
    // the call before the signal takes effect.
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

}  // namespace testsupport
