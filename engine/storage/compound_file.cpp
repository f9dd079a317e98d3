/*
 * Presents one container file as a file system with handles, folders, searches and locks. Each
 * container open in the process is one shared TzfCompoundFileImpl; every TzfCompoundFileIntf joins
 * it as a client and keeps its own handle table. A typical operation checks that the object is
 * open, takes a logical lock through TLockGuard, finds the folder through a TDirectoryRef, works
 * on the entry or file object and leaves a code in the thread's last error. Ordinary failures come
 * back as a return value with that code, while use of a closed or read-only object throws. Open
 * comes before everything else, and Close gives back whatever handles and locks the client still
 * has.
 */
#include "engine/storage/compound_file.h"

#include <cmath>
#include <exception>
#include <mutex>

#include "engine/storage/engine_log.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/exceptions.h"

namespace zad {
namespace {

// Per thread, as the operating system keeps its last error.
thread_local int32_t last_compound_error = kWinErrorSuccess;

void SetCode(int32_t code) {
    last_compound_error = code;
}

// The containers open in this process. Never freed: a container still open
// when the process ends closes with it.
std::mutex& ContainersMutex() {
    static std::mutex* const mutex = new std::mutex();
    return *mutex;
}
// Guarded by ContainersMutex, which Open and Close hold while they use the list. The list owns the
// containers; clients keep plain pointers that stay valid until the last client is removed.
std::vector<std::unique_ptr<TzfCompoundFileImpl>>& Containers() {
    static auto* const containers = new std::vector<std::unique_ptr<TzfCompoundFileImpl>>();
    return *containers;
}

// The search state of FindFirst and FindNext: the folder by its path (found
// again on every step, so nothing stays held between them), the index of the
// entry found last and the pattern.
class TzfCompoundFindState final : public TzfFindState {
public:
    TzfCompoundFindState(AnsiString directory, int32_t index, AnsiString pattern, bool root)
        : Directory(std::move(directory)), Index(index), Pattern(std::move(pattern)), Root(root) {}

    AnsiString Directory;
    // A position in the folder, not a name: FindNext goes on at Index + 1. It is -1 for the root,
    // which is no entry of any folder.
    int32_t Index;
    AnsiString Pattern;  // at most 255 characters
    bool Root;           // the search found the root folder itself
};

constexpr size_t kMaxPatternLength = 255;

// DOS date-time (date in the high word) of a stored date-time; times before
// 1980 give 1 January 1980.
int32_t DosDateTime(double dateTime) {
    constexpr int32_t kFirstDosDay = 29221;  // 1 January 1980
    constexpr int32_t kLastDosDay = 75971;   // 31 December 2107
    // NaN, infinities and early dates end here, before the conversion to an integer, which would
    // be undefined for them. Month 1 and day 1 with year 0 give 33 << 16.
    if (!std::isfinite(dateTime) || dateTime < kFirstDosDay) return (1 << 5 | 1) << 16;
    // Later dates become the last time the format holds: 0.99998 of a day is 86398 whole seconds,
    // 23:59:58.
    if (dateTime >= kLastDosDay + 1) dateTime = kLastDosDay + 0.99998;
    const auto day = static_cast<int64_t>(std::floor(dateTime));
    auto seconds =
        static_cast<int64_t>(std::floor((dateTime - static_cast<double>(day)) * 86400.0));
    // Guards against the multiplication rounding up to 86400, which would give hour 24.
    seconds = std::min<int64_t>(seconds, 86399);
    // Civil date of a day count from 30.12.1899.
    const int64_t z = day - 25569 + 719468;  // days since 1 March 0000
    // The calendar repeats every 400 years, which are 146097 days. Years are counted from March,
    // so that a leap day is the last day of its year. Day 29221 gives z = 723120, era 4 and doe
    // 138732.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365: (138732 - 95 + 3 - 0) / 365 = 379, and doy
    // below becomes 306.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March on follow a pattern of 153 days per five months. For doy 306 mp is 10, d
    // is 1 and m is 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March year before, so one is added: 379 + 1600 + 1 =
    // 1980.
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    // Year from 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4.
    const auto date = static_cast<uint32_t>((y - 1980) << 9 | m << 5 | d);
    // Hours, minutes and two-second units: 13:45:30 becomes 13 << 11 | 45 << 5 | 15 = 28079. An
    // odd second is rounded down.
    const auto time = static_cast<uint32_t>((seconds / 3600) << 11 | (seconds / 60 % 60) << 5 |
                                            (seconds % 60) / 2);
    // From 2044 on the year reaches the top bit and the result is negative; it is a bit pattern,
    // not a number to compare by sign.
    return static_cast<int32_t>(date << 16 | time);
}

void FillFindRecord(TzfFindFileRec& rec, const TzfDirEntry& entry) {
    rec.Time = DosDateTime(entry.Modified);
    // The record has room for the low 32 bits only, so 3 GiB shows as -1073741824. GetFileSize
    // returns the length in 64 bits.
    rec.Size = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(entry.Size)));
    rec.Attr = entry.IsDirectory() ? kFindAttrDirectory : 0;
    rec.Name = entry.Name;
}

bool IsRootPath(const AnsiString& path) {
    return path.size() == 1 && (path[0] == '\\' || path[0] == '/');
}

// The path without one separator at its end (the root stays the root).
AnsiString WithoutTrailingSeparator(const AnsiString& path) {
    if (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) {
        return path.substr(0, path.size() - 1);
    }
    return path;
}

// Holds a directory object while an operation uses it.
class TDirectoryRef {
public:
    // Takes over a reference that is already counted; it does not count one itself. A null dir is
    // allowed and stands for a folder that was not found.
    TDirectoryRef(TzfCompoundFileImpl& container, TzfVirtualDirectory* dir)
        : container_(container), dir_(dir) {}
    ~TDirectoryRef() {
        if (dir_ == nullptr) return;
        // Releasing can throw, and an exception leaving a destructor would end the program, so it
        // is logged instead.
        try {
            container_.ReleaseObject(dir_);
        } catch (const std::exception& e) {
            EngineLog(std::string("Compound file: ") + e.what());
        }
    }
    TDirectoryRef(const TDirectoryRef&) = delete;
    TDirectoryRef& operator=(const TDirectoryRef&) = delete;

    TzfVirtualDirectory* get() const { return dir_; }
    TzfVirtualDirectory* operator->() const { return dir_; }
    explicit operator bool() const { return dir_ != nullptr; }
    // Holds dir instead. REQUIRES: the reference held so far was released.
    void reset(TzfVirtualDirectory* dir) { dir_ = dir; }
    // Hands the reference to the caller (OpenObject takes it over).
    TzfVirtualDirectory* release() {
        // Afterwards this object is empty and its destructor does nothing, so the reference is not
        // given back twice.
        TzfVirtualDirectory* dir = dir_;
        dir_ = nullptr;
        return dir;
    }

private:
    TzfCompoundFileImpl& container_;
    TzfVirtualDirectory* dir_;
};

// A file's entry leaves its folder and its pages go back to the free
// list. Under the container's write lock; nothing has the file open.
void DropEntry(TzfCompoundFileImpl& container, TzfVirtualDirectory& dir, const AnsiString& name,
               const TzfDirEntry& entry) {
    // The entry is checked before its chain is touched, so that a bad first page is met before
    // anything changes.
    container.CheckEntry(entry);
    container.FreeChain(entry.FirstPage);
    dir.DeleteEntry(name);
}

}  // namespace

// A logical lock of this object's client for the length of one operation.
class TzfCompoundFileIntf::TLockGuard {
public:
    // Declare the guard before any TDirectoryRef of the same scope. Destruction runs backwards, so
    // the folder references are then released while the lock is still held.
    TLockGuard(TzfCompoundFileImpl& container, int32_t client, bool write)
        : container_(container), client_(client), write_(write) {
        taken_ = write ? container.BeginWrite(client) : container.BeginRead(client);
        // The caller has to test Taken() and return; the code for the refusal is already set.
        if (!taken_) SetCode(kWinErrorSharingViolation);
    }
    ~TLockGuard() {
        // A refused lock was not counted and must not be ended.
        if (!taken_) return;
        if (write_) {
            container_.EndWrite(client_);
        } else {
            container_.EndRead(client_);
        }
    }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

    bool Taken() const { return taken_; }

private:
    TzfCompoundFileImpl& container_;
    int32_t client_;
    bool write_;
    bool taken_;
};

TzfCompoundFileIntf::~TzfCompoundFileIntf() {
    // Close raises both for failed writes and for locks left over. Here that can only be logged; a
    // caller who has to know calls Close first.
    if (!IsOpen()) return;
    try {
        Close();
    } catch (const std::exception& e) {
        EngineLog(std::string("Compound file \"") + file_name_ + "\": " + e.what());
    }
}

// ---- Files as a whole -------------------------------------------------------

bool TzfCompoundFileIntf::IsCompoundFile(const AnsiString& fileName) {
    TzfOSFileSystem os;
    const int32_t handle = os.OpenFile(fileName, kOpenRead | kShareDenyNone);
    // A file that cannot be opened also gives true, so true does not prove that the file is there.
    // False means that it was opened and does not start with the magic.
    if (handle < 0) return true;
    uint8_t magic[4];
    const int32_t read = os.ReadAt(handle, magic, 0, 4);
    os.CloseFile(handle);
    return read == 4 && static_cast<uint32_t>(TzfMemory::ReadInteger(magic, 0)) == kCompoundMagic;
}

void TzfCompoundFileIntf::CreateCompoundFile(const AnsiString& fileName) {
    TzfOSFileSystem os;
    const rtl::EInOutError failure("Cannot create file " + fileName + ".");
    // An existing file is refused rather than overwritten.
    if (FileSystemFileExists(os, fileName)) throw failure;
    const int32_t handle = os.CreateFile(fileName);
    if (handle < 0) throw failure;
    // The smallest container is two zeroed pages with the header filled in: the root folder has
    // size 0, the free list is empty, and the two chains written below end at their first page.
    std::vector<uint8_t> pages(2 * kCompoundPageSize, 0);
    uint8_t* header = pages.data();
    TzfMemory::WriteInteger(header, kCompoundMagicOffset, static_cast<int32_t>(kCompoundMagic));
    TzfMemory::WriteInteger(header, kCompoundVersionOffset, kCompoundVersion);
    TzfMemory::WriteInteger(header, kCompoundPageCountOffset, kCompoundMinPageCount);
    TzfMemory::WriteInteger(header, kCompoundRootSizeOffset, 0);
    TzfMemory::WriteInteger(header, kCompoundFreeHeadOffset, kChainEnd);
    TzfMemory::WriteInteger(header, kCompoundChangeCounterOffset, 0);
    TzfMemory::WriteInteger(header, static_cast<size_t>(ChainEntryOffset(kChainFilePage)),
                            kChainEnd);
    TzfMemory::WriteInteger(header, static_cast<size_t>(ChainEntryOffset(kRootDirectoryPage)),
                            kChainEnd);
    const auto size = static_cast<int32_t>(pages.size());
    const bool written = os.WriteAt(handle, pages.data(), 0, size) == size;
    os.CloseFile(handle);
    if (!written) {
        // A partly written file is removed, or the existence check above would refuse the next
        // attempt.
        os.DeleteFile(fileName);
        throw failure;
    }
}

void TzfCompoundFileIntf::Open() {
    if (IsOpen()) return;
    // Held for the whole call, so two threads opening the same file cannot each create a container
    // for it.
    std::lock_guard list(ContainersMutex());
    for (const auto& open : Containers()) {
        // Asks the container whether the path is its file instead of comparing names, so one file
        // has one container in this process.
        if (!open->IsSameFile(file_name_)) continue;
        // Other clients may be at work in the container, so joining it needs its critical section.
        std::lock_guard guard(open->CriticalSection());
        client_ = open->AddClient();
        container_ = open.get();
        return;
    }
    auto container =
        std::make_unique<TzfCompoundFileImpl>(file_name_, read_only_, no_locking_, std::move(host_));
    const int32_t client = container->AddClient();
    container->Open(client);
    // client_ and container_ are set only after the container has opened. If Open throws, this
    // object has not joined anything and the new container is freed on the way out.
    client_ = client;
    container_ = container.get();
    Containers().push_back(std::move(container));
}

void TzfCompoundFileIntf::Close() {
    if (!IsOpen()) return;
    // The list mutex comes first and the critical section second, as in Open; the reverse order in
    // either place could deadlock the two.
    std::lock_guard list(ContainersMutex());
    TzfCompoundFileImpl* container = container_;
    std::exception_ptr failure;
    bool active = false;
    bool lastClient = false;
    {
        std::lock_guard guard(container->CriticalSection());
        try {
            // A failure is kept and raised at the end, so the locks, the client and the container
            // are still dealt with.
            CloseHandles();
        } catch (...) {
            failure = std::current_exception();
        }
        // Locks taken by LockRegion and never ended: they end here, on the
        // thread that took them.
        active = container->ClientHoldsLock(client_);
        while (container->ClientWrites(client_) > 0) container->EndWrite(client_);
        while (container->ClientReads(client_) > 0) container->EndRead(client_);
        container->RemoveClient(client_);
        // Counted under the critical section: another client's locks change
        // their counts under it.
        lastClient = container->ClientCount() == 0;
    }
    // Cleared before the container closes, so this object counts as closed even when the close
    // raises.
    container_ = nullptr;
    client_ = -1;
    if (lastClient) {
        // Moved out of the list and destroyed at the end of this block. The guard on its critical
        // section is gone by then, so the mutex is not destroyed while locked.
        std::unique_ptr<TzfCompoundFileImpl> last;
        auto& open = Containers();
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (it->get() == container) {
                last = std::move(*it);
                open.erase(it);
                break;
            }
        }
        // What ended the background thread came first, and is what the
        // container's close raises.
        try {
            last->Close();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A real failure takes precedence over the complaint about leftover locks; only one of the two
    // can be raised.
    if (failure) std::rethrow_exception(failure);
    if (active) throw rtl::EInOutError("Closing compound file with active lock.");
}

void TzfCompoundFileIntf::ReleaseHandle(THandle& handle) {
    TzfVirtualFile* file = handle.File;
    const uint8_t marks = handle.Marks;
    // The slot is emptied before anything that may throw, so a failed release leaves no handle
    // that would be released a second time.
    handle = {};
    // The marks go while the file object is still held; after ReleaseObject the pointer is not
    // used again.
    container_->DropShareMarks(*file, marks);
    // The last handle of a file writes what it changed.
    if (container_->ReleaseObject(file)) container_->ReleaseIdleLocks();
}

void TzfCompoundFileIntf::CloseHandles() {
    std::exception_ptr failure;
    for (THandle& handle : handles_) {
        // Handles whose file went with DeleteHeldFile have nothing to release; only their
        // reservation ends.
        handle.Spent = false;
        if (handle.File == nullptr) continue;
        try {
            ReleaseHandle(handle);
        } catch (...) {
            // The first failure is kept and the remaining handles are still released.
            if (!failure) failure = std::current_exception();
        }
    }
    handles_.clear();
    if (failure) std::rethrow_exception(failure);
}

// ---- Checks and handles -------------------------------------------------------

void TzfCompoundFileIntf::CheckOpen() const {
    if (!IsOpen()) throw rtl::EInOutError("Compound file \"" + file_name_ + "\" not open.");
}

void TzfCompoundFileIntf::CheckWritable() const {
    CheckOpen();
    // Both sides count: this object may be read-only in a writable container, or have joined one
    // that another object opened read-only.
    if (read_only_ || container_->ReadOnly()) {
        throw rtl::EInOutError("Compound file \"" + file_name_ + "\" not open for writing.");
    }
}

TzfVirtualFile* TzfCompoundFileIntf::FileOf(int32_t handle) const {
    // Computed in 64 bits, so that a very small handle number cannot overflow the subtraction.
    const int64_t slot = int64_t{handle} - kCompoundFirstHandle;
    if (slot < 0 || slot >= static_cast<int64_t>(handles_.size())) return nullptr;
    // Null for a free slot and for a spent one, so callers treat both like a number out of range.
    return handles_[static_cast<size_t>(slot)].File;
}

int32_t TzfCompoundFileIntf::AddHandle(TzfVirtualFile* file, uint8_t marks) {
    // The lowest free slot is used again. With slots 0 and 2 in use and 1 free, the new handle is
    // kCompoundFirstHandle + 1; if slot 1 is spent it is passed over and the table grows to slot
    // 3.
    for (size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i].File == nullptr && !handles_[i].Spent) {
            handles_[i] = {file, marks};
            return kCompoundFirstHandle + static_cast<int32_t>(i);
        }
    }
    handles_.push_back({file, marks});
    return kCompoundFirstHandle + static_cast<int32_t>(handles_.size() - 1);
}

// ---- Error codes ------------------------------------------------------------

int32_t TzfCompoundFileIntf::GetTileSize() {
    return kCompoundPageSize;
}

void TzfCompoundFileIntf::SetError(int32_t code) {
    SetCode(code);
}

int32_t TzfCompoundFileIntf::GetLastErrorCode() {
    const int32_t code = last_compound_error;
    // Reading clears the code, so read it once and keep it. The code belongs to the thread, not
    // the object: a call on another compound file in the same thread overwrites it.
    last_compound_error = kWinErrorSuccess;
    return code;
}

// ---- Files ------------------------------------------------------------------

int32_t TzfCompoundFileIntf::CreateFile(const AnsiString& name) {
    // Makes a new empty file, or empties an existing one that nobody has open. Either way the
    // handle comes back with all share marks taken.
    CheckWritable();
    TLockGuard lock(*container_, client_, true);
    if (!lock.Taken()) return kInvalidFileHandle;
    const AnsiString fileName = TzfCompoundFileImpl::ExtractName(name);
    if (fileName.size() > kDirEntryMaxNameLength) {
        SetCode(kWinErrorFilenameTooLong);
        return kInvalidFileHandle;
    }
    TDirectoryRef dir(*container_,
                      container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(name)));
    if (!dir || fileName.empty()) {
        SetCode(kWinErrorPathNotFound);
        return kInvalidFileHandle;
    }
    int32_t index = dir->FindName(fileName);
    TzfVirtualFile* file;
    if (index >= 0) {
        if (dir->ReadEntry(index).IsDirectory()) {
            SetCode(kWinErrorFileNotFound);
            return kInvalidFileHandle;
        }
        // FindObject looks for an open file in this process, OpenElsewhere for one in another.
        // Both must say no before the content is dropped.
        if (container_->FindObject(dir.get(), index) != nullptr ||
            container_->OpenElsewhere(*dir.get(), index)) {
            SetCode(kWinErrorSharingViolation);
            return kInvalidFileHandle;
        }
        // OpenObject takes over the folder reference, so dir is empty from here on and must not be
        // used.
        file = container_->OpenObject(dir.release(), index);
        try {
            file->SetSize(0);
        } catch (...) {
            // No handle holds the object yet, so without this release it would stay open with no
            // way to close it.
            container_->ReleaseObject(file);
            throw;
        }
    } else {
        // A new file starts with no page: its chain is at its end from the start.
        index = dir->AddEntry(fileName, 0, kChainEnd);
        file = container_->OpenObject(dir.release(), index);
    }
    // Exclusively. No other handle has the file open (the write lock keeps
    // every other process's opens out meanwhile): no look is needed.
    container_->TakeShareMarks(*file, kShareMarksAll, false);
    SetCode(kWinErrorSuccess);
    return AddHandle(file, kShareMarksAll);
}

int32_t TzfCompoundFileIntf::OpenFile(const AnsiString& name, int32_t mode) {
    CheckOpen();
    uint8_t marks = 0;
    // The mode is checked before any lock is taken, so a bad mode is reported even while another
    // client holds the container.
    if (!ShareMarksOfMode(mode, marks)) {
        SetCode(kWinErrorInvalidParameter);
        return kInvalidFileHandle;
    }
    TLockGuard lock(*container_, client_, false);
    if (!lock.Taken()) return kInvalidFileHandle;
    TDirectoryRef dir(*container_,
                      container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(name)));
    if (!dir) {
        SetCode(kWinErrorPathNotFound);
        return kInvalidFileHandle;
    }
    const int32_t index = dir->FindName(TzfCompoundFileImpl::ExtractName(name));
    // A folder of that name is reported like a missing file.
    if (index < 0 || dir->ReadEntry(index).IsDirectory()) {
        SetCode(kWinErrorFileNotFound);
        return kInvalidFileHandle;
    }
    TzfVirtualFile* file = container_->OpenObject(dir.release(), index);
    if (!container_->TakeShareMarks(*file, marks, true)) {
        // The marks clash with another open of the file. No handle was made, so the object
        // reference is given back here.
        container_->ReleaseObject(file);
        SetCode(kWinErrorSharingViolation);
        return kInvalidFileHandle;
    }
    SetCode(kWinErrorSuccess);
    return AddHandle(file, marks);
}

int32_t TzfCompoundFileIntf::ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) {
    CheckOpen();
    TLockGuard lock(*container_, client_, false);
    if (!lock.Taken()) return -1;
    // Looked up under the lock, so a CloseFile on another thread cannot empty the slot between the
    // lookup and the read.
    TzfVirtualFile* file = FileOf(handle);
    if (file == nullptr) {
        SetCode(kWinErrorInvalidHandle);
        return -1;
    }
    SetCode(kWinErrorSuccess);
    return file->Read(buffer, count, offset);
}

int32_t TzfCompoundFileIntf::WriteAt(int32_t handle, const void* buffer, int64_t offset,
                                     int32_t count) {
    // Returns the count from the file's Write, or -1 when the lock is refused or the handle is
    // bad. As this can be less than count, the caller compares the two.
    CheckWritable();
    TLockGuard lock(*container_, client_, true);
    if (!lock.Taken()) return -1;
    TzfVirtualFile* file = FileOf(handle);
    if (file == nullptr) {
        SetCode(kWinErrorInvalidHandle);
        return -1;
    }
    SetCode(kWinErrorSuccess);
    return file->Write(buffer, count, offset);
}

int64_t TzfCompoundFileIntf::GetFileSize(int32_t handle) {
    CheckOpen();
    TLockGuard lock(*container_, client_, false);
    if (!lock.Taken()) return -1;
    TzfVirtualFile* file = FileOf(handle);
    if (file == nullptr) {
        SetCode(kWinErrorInvalidHandle);
        // Keeps failure apart from an empty file, whose size is 0.
        return -1;
    }
    return file->Size();
}

void TzfCompoundFileIntf::SetFileSize(int32_t handle, int64_t size) {
    CheckWritable();
    // Past the check for writing, the refusals here throw this one exception; the last error code
    // tells them apart.
    const rtl::EInOutError failure("Cannot set end of of file");
    if (size < 0) {
        SetCode(kWinErrorInvalidParameter);
        throw failure;
    }
    TLockGuard lock(*container_, client_, true);
    if (!lock.Taken()) throw failure;
    TzfVirtualFile* file = FileOf(handle);
    if (file == nullptr) {
        SetCode(kWinErrorInvalidHandle);
        throw failure;
    }
    file->SetSize(size);
}

bool TzfCompoundFileIntf::IsEndOfFile(int32_t handle, int64_t offset) {
    CheckOpen();
    TLockGuard lock(*container_, client_, false);
    if (!lock.Taken()) return true;
    TzfVirtualFile* file = FileOf(handle);
    if (file == nullptr) {
        SetCode(kWinErrorInvalidHandle);
        // Failures answer true, so that a loop reading up to the end stops instead of running on.
        return true;
    }
    // With a size of 100, offset 99 is not the end and 100 is.
    return offset >= file->Size();
}

void TzfCompoundFileIntf::CloseFile(int32_t handle) {
    CheckOpen();
    // Only the critical section is taken, not a logical lock, so closing is not turned down with a
    // sharing violation.
    std::lock_guard guard(container_->CriticalSection());
    TzfVirtualFile* file = FileOf(handle);
    if (file == nullptr) {
        const int64_t slot = int64_t{handle} - kCompoundFirstHandle;
        if (slot >= 0 && slot < static_cast<int64_t>(handles_.size()) &&
            handles_[static_cast<size_t>(slot)].Spent) {
            // Its file went with DeleteHeldFile: the number is free again.
            handles_[static_cast<size_t>(slot)] = {};
            SetCode(kWinErrorSuccess);
            return;
        }
        SetCode(kWinErrorInvalidHandle);
        return;
    }
    // FileOf found a file, so the slot is within the table and needs no second check.
    ReleaseHandle(handles_[static_cast<size_t>(handle - kCompoundFirstHandle)]);
}

// Locks the whole container for this client: the region is ignored. Returns 1 when taken, 0 when
// refused and -1 for a bad handle. Each success needs its own UnlockRegion.
int32_t TzfCompoundFileIntf::LockRegion(int32_t handle, bool exclusive, int64_t, int64_t) {
    CheckOpen();
    if (exclusive) CheckWritable();
    std::lock_guard guard(container_->CriticalSection());
    if (FileOf(handle) == nullptr) {
        SetCode(kWinErrorInvalidHandle);
        return -1;
    }
    // Held past this call: the lock keeps the critical section until
    // UnlockRegion.
    const bool taken = exclusive ? container_->BeginWrite(client_) : container_->BeginRead(client_);
    if (!taken) {
        SetCode(kWinErrorSharingViolation);
        return 0;
    }
    return 1;
}

// Has to run on the thread that took the lock, with the same value of exclusive, since read and
// write locks are counted apart. The handle is not looked at.
int32_t TzfCompoundFileIntf::UnlockRegion(int32_t, bool exclusive, int64_t, int64_t) {
    CheckOpen();
    if (exclusive) {
        container_->EndWrite(client_);
    } else {
        container_->EndRead(client_);
    }
    return 0;
}

// ---- Folders ----------------------------------------------------------------

bool TzfCompoundFileIntf::CreateDir(const AnsiString& name) {
    CheckWritable();
    TLockGuard lock(*container_, client_, true);
    if (!lock.Taken()) return false;
    // For "\a\b\" the name would otherwise be the empty text after the last separator instead of
    // "b".
    const AnsiString path = WithoutTrailingSeparator(name);
    const AnsiString dirName = TzfCompoundFileImpl::ExtractName(path);
    if (dirName.size() > kDirEntryMaxNameLength) {
        SetCode(kWinErrorFilenameTooLong);
        return false;
    }
    TDirectoryRef dir(*container_,
                      container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(path)));
    if (!dir) {
        SetCode(kWinErrorPathNotFound);
        return false;
    }
    // An empty name means the root itself, which is always there, so it gets the same answer as an
    // existing folder.
    if (dirName.empty() || dir->FindName(dirName) >= 0) {
        SetCode(kWinErrorAlreadyExists);
        return false;
    }
    dir->AddEntry(dirName, kDirEntryFlagDirectory, kChainEnd);
    SetCode(kWinErrorSuccess);
    return true;
}

bool TzfCompoundFileIntf::RemoveDir(const AnsiString& name) {
    CheckWritable();
    TLockGuard lock(*container_, client_, true);
    if (!lock.Taken()) return false;
    const AnsiString path = WithoutTrailingSeparator(name);
    const AnsiString dirName = TzfCompoundFileImpl::ExtractName(path);
    TDirectoryRef dir(*container_,
                      container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(path)));
    if (!dir) {
        SetCode(kWinErrorPathNotFound);
        return false;
    }
    const int32_t index = dir->FindName(dirName);
    if (index < 0 || !dir->ReadEntry(index).IsDirectory()) {
        SetCode(kWinErrorFileNotFound);
        return false;
    }
    ++dir->OpenCount;  // the reference OpenObject takes over
    // dir keeps a reference of its own, because the folder is still needed for DeleteEntry after
    // sub is released.
    auto* sub = static_cast<TzfVirtualDirectory*>(container_->OpenObject(dir.get(), index));
    bool empty;
    int32_t firstPage;
    // One count is the reference just opened; more means that somebody else is using the folder.
    const bool held = sub->OpenCount > 1;
    try {
        empty = !sub->HasNamedEntries();
        // Kept in a local, because sub is released before its pages are freed.
        firstPage = sub->FirstPage();
    } catch (...) {
        container_->ReleaseObject(sub);
        throw;
    }
    // Released before the pages go, so this call leaves no folder object standing on a freed
    // chain.
    container_->ReleaseObject(sub);
    if (!empty) {
        SetCode(kWinErrorFileNotFound);
        return false;
    }
    if (held) {
        SetCode(kWinErrorSharingViolation);
        return false;
    }
    container_->FreeChain(firstPage);
    dir->DeleteEntry(dirName);
    SetCode(kWinErrorSuccess);
    return true;
}

bool TzfCompoundFileIntf::FindFirst(const AnsiString& pattern, int32_t attributes,
                                    TzfFindFileRec& rec) {
    CheckOpen();
    // Drops the state of an earlier search, so a failed FindFirst leaves nothing for FindNext to
    // continue.
    rec.State.reset();
    TLockGuard lock(*container_, client_, false);
    if (!lock.Taken()) return false;
    // The root has no entry that a search could find, so it is answered here. Otherwise attributes
    // is not used: files and folders both come back, and callers sort them by rec.Attr.
    if (IsRootPath(pattern) && (attributes & kFindAttrDirectory) != 0) {
        rec.Time = 0;
        rec.Size = static_cast<int32_t>(container_->RootDirectory().Size());
        rec.Attr = kFindAttrDirectory;
        rec.Name = pattern;
        rec.State = std::make_unique<TzfCompoundFindState>(pattern, -1, pattern, true);
        SetCode(kWinErrorSuccess);
        return true;
    }
    const AnsiString folder = TzfCompoundFileImpl::ExtractDir(pattern);
    // A longer mask is cut to 255 characters without an error.
    const AnsiString mask = TzfCompoundFileImpl::ExtractName(pattern).substr(0, kMaxPatternLength);
    TDirectoryRef dir(*container_, container_->OpenDirectory(folder));
    if (!dir) {
        SetCode(kWinErrorPathNotFound);
        return false;
    }
    const int32_t index = dir->FindEntry(mask, 0);
    if (index < 0) {
        SetCode(kWinErrorFileNotFound);
        return false;
    }
    FillFindRecord(rec, dir->ReadEntry(index));
    rec.State = std::make_unique<TzfCompoundFindState>(folder, index, mask, false);
    SetCode(kWinErrorSuccess);
    return true;
}

bool TzfCompoundFileIntf::FindNext(TzfFindFileRec& rec) {
    CheckOpen();
    // Null when the search was closed, did not succeed or belongs to another file system; each of
    // these reads as the end of the search.
    auto* state = dynamic_cast<TzfCompoundFindState*>(rec.State.get());
    if (state == nullptr || state->Root) {
        SetCode(kWinErrorNoMoreFiles);
        return false;
    }
    TLockGuard lock(*container_, client_, false);
    if (!lock.Taken()) return false;
    TDirectoryRef dir(*container_, container_->OpenDirectory(state->Directory));
    // A folder removed since the last step also ends the search.
    const int32_t index = dir ? dir->FindEntry(state->Pattern, state->Index + 1) : -1;
    if (index < 0) {
        SetCode(kWinErrorNoMoreFiles);
        return false;
    }
    FillFindRecord(rec, dir->ReadEntry(index));
    // Moved on only after a hit, so a call refused by the lock can be repeated without skipping an
    // entry.
    state->Index = index;
    SetCode(kWinErrorSuccess);
    return true;
}

void TzfCompoundFileIntf::FindClose(TzfFindFileRec& rec) {
    // The state holds only text and an index, so nothing in the container has to be released and
    // no lock is needed.
    rec.State.reset();
    SetCode(kWinErrorSuccess);
}

bool TzfCompoundFileIntf::DeleteFile(const AnsiString& name) {
    CheckWritable();
    TLockGuard lock(*container_, client_, true);
    if (!lock.Taken()) return false;
    TDirectoryRef dir(*container_,
                      container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(name)));
    if (!dir) {
        SetCode(kWinErrorPathNotFound);
        return false;
    }
    const AnsiString fileName = TzfCompoundFileImpl::ExtractName(name);
    const int32_t index = dir->FindName(fileName);
    if (index < 0) {
        SetCode(kWinErrorFileNotFound);
        return false;
    }
    // A copy taken before the entry is deleted; DropEntry needs its first page to free the chain.
    const TzfDirEntry entry = dir->ReadEntry(index);
    if (entry.IsDirectory()) {
        SetCode(kWinErrorFileNotFound);
        return false;
    }
    // A file that is open anywhere is refused. The holder of its only handle uses DeleteHeldFile
    // instead.
    if (container_->FindObject(dir.get(), index) != nullptr ||
        container_->OpenElsewhere(*dir.get(), index)) {
        SetCode(kWinErrorSharingViolation);
        return false;
    }
    DropEntry(*container_, *dir.get(), fileName, entry);
    SetCode(kWinErrorSuccess);
    return true;
}

bool TzfCompoundFileIntf::DeleteHeldFile(int32_t handle, const AnsiString& name) {
    CheckWritable();
    TLockGuard lock(*container_, client_, true);
    if (!lock.Taken()) return false;
    TzfVirtualFile* file = FileOf(handle);
    if (file == nullptr) {
        SetCode(kWinErrorInvalidHandle);
        return false;
    }
    TDirectoryRef dir(*container_,
                      container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(name)));
    const AnsiString fileName = TzfCompoundFileImpl::ExtractName(name);
    const int32_t index = dir ? dir->FindName(fileName) : -1;
    // The name must find the handle's file, and no other handle may have it:
    // one of this process counts on the file's object, another process's
    // holds its marks.
    if (index < 0 || file->Parent() != dir.get() || file->EntryIndex() != index ||
        file->OpenCount > 1 || container_->OpenElsewhere(*dir.get(), index)) {
        SetCode(kWinErrorSharingViolation);
        return false;
    }
    // The handle lets go first (the last handle writes its changes into the
    // entry), then the entry goes, all under this write lock.
    THandle& slot = handles_[static_cast<size_t>(handle - kCompoundFirstHandle)];
    ReleaseHandle(slot);
    // Set after ReleaseHandle, which clears the slot. The number stays reserved until CloseFile,
    // so the owner's later close, as in TZadCommitRecord::Delete, cannot hit a file that was given
    // the same number meanwhile.
    slot.Spent = true;
    // The entry is read only now: releasing the handle may have changed its first page, and the
    // chain to free is the current one.
    DropEntry(*container_, *dir.get(), fileName, dir->ReadEntry(index));
    SetCode(kWinErrorSuccess);
    return true;
}

bool TzfCompoundFileIntf::RenameFile(const AnsiString& oldName, const AnsiString& newName) {
    CheckWritable();
    TLockGuard lock(*container_, client_, true);
    if (!lock.Taken()) return false;
    TDirectoryRef dir(*container_,
                      container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(oldName)));
    if (!dir) {
        SetCode(kWinErrorPathNotFound);
        return false;
    }
    TDirectoryRef newDir(*container_,
                         container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(newName)));
    // A rename only rewrites the name inside one folder; nothing is moved. A new folder that does
    // not exist gives null and is refused here too.
    if (newDir.get() != dir.get()) {
        SetCode(kWinErrorInvalidFunction);
        return false;
    }
    const AnsiString to = TzfCompoundFileImpl::ExtractName(newName);
    if (to.size() > kDirEntryMaxNameLength) {
        SetCode(kWinErrorFilenameTooLong);
        return false;
    }
    const int32_t index = dir->FindName(TzfCompoundFileImpl::ExtractName(oldName));
    if (index < 0) {
        SetCode(kWinErrorFileNotFound);
        return false;
    }
    // Open files are refused; PublishFile is the way to name a file through its own handle.
    if (container_->FindObject(dir.get(), index) != nullptr ||
        container_->OpenElsewhere(*dir.get(), index)) {
        SetCode(kWinErrorSharingViolation);
        return false;
    }
    if (to.empty()) {
        SetCode(kWinErrorPathNotFound);
        return false;
    }
    // Another entry of the new name: refused, as for an existing folder.
    const int32_t existing = dir->FindName(to);
    // The new name may find the very entry being renamed, which is no clash.
    if (existing >= 0 && existing != index) {
        SetCode(kWinErrorAlreadyExists);
        return false;
    }
    // Read, changed and written back whole, so the other fields of the entry survive.
    TzfDirEntry entry = dir->ReadEntry(index);
    entry.Name = to;
    dir->WriteEntry(index, entry);
    SetCode(kWinErrorSuccess);
    return true;
}

// Gives the held file its name by rewriting its entry. A false result does not prove that the name
// was not given: the sync runs after the entry is written, which is why TZadCommitRecord::Abandon
// asks IsSameFile.
bool TzfCompoundFileIntf::PublishFile(int32_t handle, const AnsiString& name, int64_t /*length*/,
                                      bool sync, bool folderToo) {
    CheckWritable();
    {
        // This block ends the write lock before the sync that follows it.
        TLockGuard lock(*container_, client_, true);
        if (!lock.Taken()) return false;
        TzfVirtualFile* file = FileOf(handle);
        if (file == nullptr) {
            SetCode(kWinErrorInvalidHandle);
            return false;
        }
        TDirectoryRef dir(*container_,
                          container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(name)));
        // Only the name can change here, so the file must already lie in the folder of the new
        // name.
        if (!dir || file->Parent() != dir.get()) {
            SetCode(kWinErrorPathNotFound);
            return false;
        }
        const AnsiString to = TzfCompoundFileImpl::ExtractName(name);
        if (to.empty() || to.size() > kDirEntryMaxNameLength) {
            SetCode(kWinErrorFilenameTooLong);
            return false;
        }
        const int32_t existing = dir->FindName(to);
        // Publishing under the name the file already has is allowed, but another file's entry is
        // not replaced.
        if (existing >= 0 && existing != file->EntryIndex()) {
            SetCode(kWinErrorAlreadyExists);
            return false;
        }
        TzfDirEntry entry = dir->ReadEntry(file->EntryIndex());
        entry.Name = to;
        dir->WriteEntry(file->EntryIndex(), entry);
        SetCode(kWinErrorSuccess);
    }
    // One step of the container carries the bytes and the name together.
    return !(sync || folderToo) || SyncFile(handle, true);
}

bool TzfCompoundFileIntf::SyncFile(int32_t handle, bool) {
    CheckWritable();
    // SyncFolder enters the critical section again on the same thread, so it must stay a mutex
    // that allows this.
    std::lock_guard guard(container_->CriticalSection());
    if (FileOf(handle) == nullptr) {
        SetCode(kWinErrorInvalidHandle);
        return false;
    }
    // The handle is only checked. The sync covers the whole container, whichever file was named.
    return SyncFolder(handle, AnsiString());
}

bool TzfCompoundFileIntf::SyncFolder(int32_t, const AnsiString&) {
    CheckWritable();
    std::lock_guard guard(container_->CriticalSection());
    try {
        // False means that the container refused the sync, an exception that it failed. Both reach
        // the caller as false, with different codes, and only the failure is logged.
        if (!container_->Sync(client_)) {
            SetCode(kWinErrorSharingViolation);
            return false;
        }
    } catch (const std::exception& e) {
        EngineLog(std::string("Compound file \"") + file_name_ + "\": " + e.what());
        SetCode(kWinErrorGenFailure);
        return false;
    }
    SetCode(kWinErrorSuccess);
    return true;
}

AnsiString TzfCompoundFileIntf::ExpandFileName(const AnsiString& name) {
    // A name with a separator or colon comes back unchanged, even "x\a.dat"; only a bare "a.dat"
    // becomes "\a.dat".
    if (name.find_first_of("\\/:") != AnsiString::npos) return name;
    return "\\" + name;
}

// ---- Names ------------------------------------------------------------------

AnsiString TzfCompoundFileIntf::ResolveFileName(const AnsiString& name) {
    CheckOpen();
    TLockGuard lock(*container_, client_, false);
    if (!lock.Taken()) return name;
    std::vector<AnsiString> parts;
    size_t start = 0;
    // Runs one past the end, so the last part is cut without a separator behind it. Empty parts
    // between doubled separators are skipped.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (i > start) parts.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    TzfVirtualDirectory& root = container_->RootDirectory();
    // Counted by hand, because TDirectoryRef gives one reference back when it ends.
    ++root.OpenCount;
    TDirectoryRef dir(*container_, &root);
    AnsiString resolved = !name.empty() && (name[0] == '\\' || name[0] == '/') ? "\\" : "";
    bool found = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        AnsiString part = parts[i];
        if (found) {
            const int32_t index = dir->FindName(part);
            found = index >= 0;
            if (found) {
                const TzfDirEntry entry = dir->ReadEntry(index);
                part = entry.Name;
                // Only parts before the last are entered. A file in the middle of the path ends
                // the search, and the rest is copied.
                if (i + 1 < parts.size()) {
                    found = entry.IsDirectory();
                    if (found) {
                        // The parent's reference passes to OpenObject, so dir is empty when reset
                        // gives it the subfolder, as reset requires.
                        TzfVirtualDirectory* parent = dir.release();
                        dir.reset(static_cast<TzfVirtualDirectory*>(
                            container_->OpenObject(parent, index)));
                    }
                }
            }
        }
        if (i > 0) resolved += '\\';
        resolved += part;
    }
    return resolved;
}

bool TzfCompoundFileIntf::IsSameFile(int32_t handle, const AnsiString& name) {
    CheckOpen();
    TLockGuard lock(*container_, client_, false);
    if (!lock.Taken()) return false;
    TzfVirtualFile* file = FileOf(handle);
    // A bad handle answers false and sets no error code.
    if (file == nullptr) return false;
    TDirectoryRef dir(*container_,
                      container_->OpenDirectory(TzfCompoundFileImpl::ExtractDir(name)));
    if (!dir) return false;
    const int32_t index = dir->FindName(TzfCompoundFileImpl::ExtractName(name));
    // Compares the folder object and the entry's position rather than names, so a file that was
    // renamed while open matches its new name only.
    return index >= 0 && file->Parent() == dir.get() && file->EntryIndex() == index;
}

}  // namespace zad
