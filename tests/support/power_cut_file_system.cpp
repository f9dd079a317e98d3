#include "tests/support/power_cut_file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "platform/rtl/cp1252.h"

namespace testsupport {

PowerCutFileSystem::PowerCutFileSystem(std::unique_ptr<zad::TzfFileSystem> inner,
                                       std::string backupFolder)
    : ForwardingFileSystem(std::move(inner)), backup_(std::move(backupFolder)) {}

PowerCutFileSystem::~PowerCutFileSystem() {
    for (auto& [key, pending] : pending_) {
        if (pending.Descriptor >= 0) close(pending.Descriptor);
    }
}

int64_t PowerCutFileSystem::ChangingCalls() {
    std::lock_guard guard(mutex_);
    return calls_;
}

void PowerCutFileSystem::CutAt(int64_t k, uint32_t seed) {
    std::lock_guard guard(mutex_);
    cut_at_ = k;
    seed_ = seed;
}

void PowerCutFileSystem::Enter() {
    std::lock_guard guard(mutex_);
    ++calls_;
    if (cut_at_ > 0 && calls_ == cut_at_) Cut();
}

std::string PowerCutFileSystem::NativeOf(const rtl::AnsiString& name) {
    return rtl::Cp1252ToUtf8(Inner().ResolveFileName(name));
}

bool PowerCutFileSystem::KeyOf(int fd, Key& key) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    key = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

PowerCutFileSystem::Pending* PowerCutFileSystem::Track(int fd, bool fresh) {
    Key key;
    if (fd < 0 || !KeyOf(fd, key)) return nullptr;
    auto found = pending_.find(key);
    if (found != pending_.end()) return &found->second;
    Pending pending;
    pending.Descriptor = dup(fd);
    if (pending.Descriptor < 0) return nullptr;
    if (!fresh) {
        struct stat st {};
        if (fstat(fd, &st) == 0) pending.SyncedLength = st.st_size;
    }
    return &pending_.emplace(key, std::move(pending)).first->second;
}

void PowerCutFileSystem::KeepSectors(Pending& pending, int64_t from, int64_t to) {
    if (to <= from) return;
    for (int64_t sector = from / kSector; sector * kSector < to; ++sector) {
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

void PowerCutFileSystem::SetFileSize(int32_t handle, int64_t size) {
    std::lock_guard guard(mutex_);
    Enter();
    if (Pending* pending = Track(handle, false); pending != nullptr) {
        struct stat st {};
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
    const std::string native = NativeOf(name);
    const std::string backup = backup_ + "/" + std::to_string(++backups_);
    const bool kept = link(native.c_str(), backup.c_str()) == 0;
    const bool deleted = Inner().DeleteHeldFile(handle, name);
    if (deleted && kept) {
        names_.push_back({NameChange::kDeleted, native, {}, backup});
    } else if (kept) {
        unlink(backup.c_str());
    }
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
    if (synced) {
        Durable(handle);
        if (folderToo) names_.clear();
    }
    return synced;
}

int32_t PowerCutFileSystem::CreateUnnamedFile(const rtl::AnsiString& name) {
    std::lock_guard guard(mutex_);
    Enter();
    const int32_t handle = Inner().CreateUnnamedFile(name);
    if (handle >= 0) {
        struct stat st {};
        // At a work name where the file system has no unnamed files.
        if (fstat(handle, &st) == 0 && st.st_nlink > 0) {
            names_.push_back({NameChange::kMade, NativeOf(zad::WorkFileName(name)), {}, {}});
        }
        Track(handle, true);
    }
    return handle;
}

bool PowerCutFileSystem::PublishFile(int32_t handle, const rtl::AnsiString& name, int64_t length,
                                     bool sync, bool folderToo) {
    std::lock_guard guard(mutex_);
    Enter();
    struct stat st {};
    const bool unnamed = fstat(handle, &st) == 0 && st.st_nlink == 0;
    const std::string work = unnamed ? std::string() : NativeOf(zad::WorkFileName(name));
    const bool published = Inner().PublishFile(handle, name, length, sync, folderToo);
    if (sync && (published || fstat(handle, &st) == 0)) Durable(handle);
    if (published) {
        if (unnamed) {
            names_.push_back({NameChange::kMade, NativeOf(name), {}, {}});
        } else {
            names_.push_back({NameChange::kRenamed, work, NativeOf(name), {}});
        }
        if (folderToo) names_.clear();
    }
    return published;
}

void PowerCutFileSystem::Cut() {
    std::mt19937 random(seed_);
    const auto coin = [&] { return (random() & 1) != 0; };
    for (auto& [key, pending] : pending_) {
        struct stat st {};
        if (fstat(pending.Descriptor, &st) != 0) continue;
        const int64_t now = st.st_size;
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
    const size_t kept = names_.empty() ? 0 : random() % (names_.size() + 1);
    for (size_t i = names_.size(); i > kept; --i) {
        const NameStep& step = names_[i - 1];
        int undone = 0;
        switch (step.Kind) {
            case NameChange::kMade:
                undone = unlink(step.Path.c_str());
                break;
            case NameChange::kDeleted:
                unlink(step.Path.c_str());
                undone = link(step.Backup.c_str(), step.Path.c_str());
                break;
            case NameChange::kRenamed:
                undone = rename(step.To.c_str(), step.Path.c_str());
                break;
        }
        (void)undone;
    }
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

}  // namespace testsupport
