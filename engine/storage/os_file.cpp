#include "engine/storage/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace zad {
namespace {

thread_local int last_os_error = 0;

struct Range {
    uint32_t start;
    uint32_t end;  // one past the last byte
};

// The ranges each handle holds. The mutex also spans the kernel call, so the
// table and the kernel agree when several threads use one handle.
std::mutex held_mutex;
// Never destroyed: sessions still open when the program ends close their
// files (and give their ranges back) from an exit handler, after the
// program's other statics may have gone.
std::map<int, std::vector<Range>>& HeldRanges() {
    static auto* const held = new std::map<int, std::vector<Range>>;
    return *held;
}

bool Fail() {
    SetLastOSError(errno);
    return false;
}

bool SetRangeLock(int handle, short type, const Range& range) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = range.start;
    lock.l_len = static_cast<off_t>(range.end - range.start);  // never 0: that means "to the end"
    lock.l_pid = 0;  // required for open-file-description locks
    return fcntl(handle, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

int GetLastOSError() {
    return last_os_error;
}
void SetLastOSError(int code) {
    last_os_error = code;
}

int64_t GetFileSize64(int handle) {
    struct stat st {};
    if (fstat(handle, &st) != 0) {
        SetLastOSError(errno);
        throw rtl::EOSError("Windows cannot determine file size (" +
                            std::to_string(GetLastOSError()) + ").");
    }
    return st.st_size;
}

bool TruncateFileAt(int handle, int64_t offset) {
    if (offset < 0) {
        SetLastOSError(EINVAL);
        return false;
    }
    const off_t landed = lseek(handle, offset, SEEK_SET);
    if (landed == static_cast<off_t>(-1)) return Fail();
    if (landed != offset) return false;
    if (ftruncate(handle, offset) != 0) return Fail();
    return true;
}

bool LockFileRegion(int handle, uint32_t start, uint32_t end, bool exclusive) {
    if (end <= start) {
        SetLastOSError(EINVAL);
        return false;
    }
    const Range range{start, end};
    std::lock_guard guard(held_mutex);
    std::vector<Range>& held = HeldRanges()[handle];
    const bool overlaps = std::any_of(held.begin(), held.end(), [&](const Range& r) {
        return r.start < range.end && range.start < r.end;
    });
    if (overlaps) {
        SetLastOSError(EAGAIN);
        return false;
    }
    if (!SetRangeLock(handle, exclusive ? F_WRLCK : F_RDLCK, range)) {
        SetLastOSError(errno);
        if (held.empty()) HeldRanges().erase(handle);
        return false;
    }
    held.push_back(range);
    return true;
}

bool UnlockFileRegion(int handle, uint32_t start, uint32_t end) {
    std::lock_guard guard(held_mutex);
    auto entry = HeldRanges().find(handle);
    if (entry == HeldRanges().end()) {
        SetLastOSError(ENOLCK);
        return false;
    }
    std::vector<Range>& held = entry->second;
    const auto it = std::find_if(held.begin(), held.end(),
                                 [&](const Range& r) { return r.start == start && r.end == end; });
    if (it == held.end()) {
        SetLastOSError(ENOLCK);
        return false;
    }
    if (!SetRangeLock(handle, F_UNLCK, *it)) return Fail();
    held.erase(it);
    if (held.empty()) HeldRanges().erase(entry);
    return true;
}

bool CloseFileHandle(int handle) {
    // Under the table's lock, so no other thread reuses the descriptor number
    // while its old ranges are still listed.
    std::lock_guard guard(held_mutex);
    HeldRanges().erase(handle);
    if (close(handle) != 0) return Fail();
    return true;
}

uint32_t TickCount() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const auto ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SleepMilliseconds(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Delay(uint32_t ms) {
    SleepMilliseconds(ms);
}

}  // namespace zad
