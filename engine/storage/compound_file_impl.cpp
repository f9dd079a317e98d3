/*
 * Keeps many virtual files inside one host file, divided into pages that are linked into chains,
 * and shares that file between clients of this process and between processes. A client brackets
 * its work with BeginRead/EndRead or BeginWrite/EndWrite; these keep lock_ entered and make sure
 * the process holds the matching byte-range lock. After a newly taken file lock TakeFileState puts
 * back an unfinished journal and drops the caches if the change counter moved. Changed pages first
 * gather in waiting_, and WriteChanges then puts them into the file as one journalled step, so
 * FlushAll has to run before it. The file lock outlives the operation that took it, until the
 * background thread, EndRead or Close lets it go.
 */
#include "engine/storage/compound_file_impl.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <random>

#include "engine/storage/engine_log.h"
#include "engine/storage/foundation_helpers.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_journal.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/exceptions.h"

namespace zad {
namespace {

// Held in 64 bits because page offsets soon outgrow 32: page 262144 already begins at byte 2^31.
constexpr int64_t kPage = kCompoundPageSize;

// The pieces of a page that reach the file: page 0 around its lock area and
// the reserved bytes after it, which are never read or written after the
// file was made.
struct TPagePiece {
    // Offsets within the page; From belongs to the piece, To is the first byte after it.
    int32_t From;
    int32_t To;
};
// Bytes 0..767 and 1024..8191. The gap has to stay out of transfers, since another process may
// hold bytes 768..778 locked.
constexpr TPagePiece kHeaderPagePieces[] = {{0, kCompoundLockFirstByte},
                                            {kCompoundChainTableOffset, kCompoundPageSize}};
constexpr TPagePiece kWholePage[] = {{0, kCompoundPageSize}};

// ReadPage and WriteChanges both go through here, for the journal images as well as for the pages,
// so what is saved, written and read back covers the same bytes.
template <class Visit>
void ForEachPiece(int32_t page, Visit visit) {
    if (page == kChainFilePage) {
        for (const TPagePiece& piece : kHeaderPagePieces) visit(piece);
    } else {
        for (const TPagePiece& piece : kWholePage) visit(piece);
    }
}

// The random 0 to 9 ms on top keep processes that collided once from trying again in step. The
// generator is per thread, so it needs no lock.
uint32_t LockPause() {
    thread_local std::minstd_rand rng(std::random_device{}());
    return TzfCompoundFileImpl::kLockPauseMs + static_cast<uint32_t>(rng() % 10);
}

// Also counts the colon of a drive, unlike IsSeparator; ExtractDir relies on the difference to
// keep "C:" and "C:\" whole.
bool IsPathDelimiter(char ch) {
    return ch == '\\' || ch == '/' || ch == ':';
}

bool IsSeparator(char ch) {
    return ch == '\\' || ch == '/';
}

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, so that a leap day is the last day
    // of its year and needs no special case below.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. The y - 399 makes the division round down for negative
    // years too.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from 1 March. For 30.12.1899: era 4, yoe 299, doy 275 + 29 = 304,
    // doe 109135 + 74 - 2 + 304 = 109511, and the result 584388 + 109511 - 719468 = -25569.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Opens racing in two processes see each other's marks; a few short
// retries let one of them through.
constexpr int kShareAttempts = 4;

// Waits 1 to 4 ms, at random, so that two opens that saw each other's marks do not meet again at
// the next try.
void PauseBeforeShareRetry() {
    thread_local std::minstd_rand rng(std::random_device{}());
    Delay(1 + static_cast<uint32_t>(rng() % 4));
}

// The marks another handle must not hold for a handle with these marks to
// open: what denies its access, and the access it denies.
uint8_t ConflictingMarks(uint8_t marks) {
    uint8_t conflicting = 0;
    // A handle that reads and denies writing, for example, conflicts with one that denies reading
    // and with one that writes.
    if ((marks & kShareMarkReads) != 0) conflicting |= kShareMarkDeniesRead;
    if ((marks & kShareMarkWrites) != 0) conflicting |= kShareMarkDeniesWrite;
    if ((marks & kShareMarkDeniesRead) != 0) conflicting |= kShareMarkReads;
    if ((marks & kShareMarkDeniesWrite) != 0) conflicting |= kShareMarkWrites;
    return conflicting;
}

// Bit i of the marks is the mark byte base + i; the bytes of each run of
// neighbouring set bits go to use in one call.
template <class Use>
bool EachMarkRun(uint8_t marks, Use use) {
    // Marks 1011 in binary give use(0, 2) and then use(3, 4). The walk stops with true as soon as
    // use returns true; false means that no run did.
    for (int first = 0; first < 4;) {
        if ((marks & (1 << first)) == 0) {
            ++first;
            continue;
        }
        int end = first + 1;
        while (end < 4 && (marks & (1 << end)) != 0) ++end;
        if (use(first, end)) return true;
        first = end;
    }
    return false;
}

}  // namespace

// Turns an open mode into mark bits: kOpenRead with kShareDenyWrite becomes kShareMarkReads |
// kShareMarkDeniesWrite. A mode it does not know gives false and leaves marks untouched.
bool ShareMarksOfMode(int32_t mode, uint8_t& marks) {
    if ((mode & ~(kOpenAccessMask | kShareMask)) != 0) return false;
    const int32_t access = mode & kOpenAccessMask;
    const int32_t share = mode & kShareMask;
    // The masks can hold values that no constant stands for; these are refused here, bits outside
    // the masks one step earlier.
    if (access > kOpenReadWrite || share > kShareDenyNone) return false;
    marks = 0;
    // Every valid mode yields at least one of the two access marks. OpenElsewhere depends on that
    // when it looks for these two only.
    if (access != kOpenWrite) marks |= kShareMarkReads;
    if (access != kOpenRead) marks |= kShareMarkWrites;
    // Compatibility mode denies both reading and writing here, just like the exclusive mode.
    if (share == kShareCompat || share == kShareExclusive || share == kShareDenyRead) {
        marks |= kShareMarkDeniesRead;
    }
    if (share == kShareCompat || share == kShareExclusive || share == kShareDenyWrite) {
        marks |= kShareMarkDeniesWrite;
    }
    return true;
}

TzfCompoundFileImpl::TzfCompoundFileImpl(const AnsiString& fileName, bool readOnly, bool noLocking,
                                         std::unique_ptr<TzfFileSystem> host)
    : file_name_(fileName), read_only_(readOnly), no_locking_(noLocking), host_(std::move(host)) {
    // Without a host file system given, the files are those of the operating system.
    if (host_ == nullptr) host_ = std::make_unique<TzfOSFileSystem>();
}

// A fallback for an owner that did not call Close. Close can throw, and an exception leaving a
// destructor would end the program, so the failure is only logged.
TzfCompoundFileImpl::~TzfCompoundFileImpl() {
    if (!IsOpen()) return;
    EngineLog("Must close compound file before destroying it.");
    try {
        Close();
    } catch (const std::exception& e) {
        EngineLog(std::string("Compound file \"") + file_name_ + "\": " + e.what());
    }
}

void TzfCompoundFileImpl::Damaged() const {
    throw EdwCompoundFileDamaged("Compound file \"" + file_name_ + "\" is damaged.");
}

void TzfCompoundFileImpl::CheckEntry(const TzfDirEntry& entry) const {
    // No file can be larger than the container: with 10 pages the limit is 81920 bytes. The
    // product is formed in 64 bits.
    if (entry.Size < 0 || entry.Size > int64_t{page_count_} * kPage) Damaged();
    // kChainEnd is allowed, as an entry may have no page yet.
    if (entry.FirstPage != kChainEnd && !IsDataPage(entry.FirstPage)) Damaged();
    // A directory grows and is read by whole entries.
    if (entry.IsDirectory() && entry.Size % kDirEntrySize != 0) Damaged();
}

// ---- Opening and closing ----------------------------------------------------

void TzfCompoundFileImpl::Open(int32_t client) {
    // The client must already have its slot from AddClient. lock_ stays entered to the end, so no
    // other client sees a half-opened container.
    std::lock_guard guard(lock_);
    // Without byte-range locks the file is opened exclusively instead, which is why LockShared and
    // LockExclusive can then report success without doing anything.
    const int32_t mode = (read_only_ ? kOpenRead : kOpenReadWrite) |
                         (no_locking_ ? kShareExclusive : kShareDenyNone);
    handle_ = host_->OpenFile(file_name_, mode);
    if (handle_ < 0) throw rtl::EInOutError("Cannot open file " + file_name_ + ".");
    try {
        // Every process spelling the name otherwise meets the same journal.
        resolved_name_ = host_->ResolveFileName(file_name_);
        journal_name_ = resolved_name_ + kJournalSuffix;
        journal_file_ = ExtractName(resolved_name_);
        if (LockShared(true) != 0) throw rtl::EInOutError("Cannot lock file " + file_name_ + ".");
        lock_state_ = kCompoundShared;
        // The slot counts as reading while the header is loaded; both ways out set it back to 0.
        clients_[static_cast<size_t>(client)].reads = 1;
        // Comes before the length and the header are read, because putting a journal back can
        // change both.
        RecoverJournal();
        // disk_length_ is the length the host file has, file_length_ the one it shall have after
        // the next WriteChanges. They start out equal.
        disk_length_ = file_length_ = HostFileLength();

        uint8_t head[kCompoundHeaderReadLength];
        // Looks at the first 28 bytes alone, so that a foreign file or a newer version gets its
        // own message before any page object is built. A file shorter than that, an empty one
        // included, is refused too.
        const int32_t read = host_->ReadAt(handle_, head, 0, kCompoundHeaderReadLength);
        if (read != kCompoundHeaderReadLength ||
            static_cast<uint32_t>(TzfMemory::ReadInteger(head, kCompoundMagicOffset)) !=
                kCompoundMagic) {
            throw EdwCompoundFileDamaged("File \"" + file_name_ +
                                         "\" is not a valid ZezarAD compound file.");
        }
        const int32_t version = TzfMemory::ReadInteger(head, kCompoundVersionOffset);
        if (version > kCompoundVersion) {
            throw EdwCompoundFileDamaged("Compound file version " + std::to_string(version) +
                                         " of file \"" + file_name_ + "\" is not supported.");
        }

        // The order in files_ is fixed: the chain file first, the root directory second, where
        // RootDirectory() looks for it. LoadHeader needs the chain file's header page, and the
        // root directory needs the size that LoadHeader has just checked.
        files_.push_back(std::make_unique<TzfVirtualFile>(*this, TzfVirtualFileKind::kChainFile,
                                                          nullptr, -1, kChainFilePage, 0));
        LoadHeader();
        files_.push_back(std::make_unique<TzfVirtualDirectory>(
            *this, TzfVirtualFileKind::kRootDirectory, nullptr, -1, kRootDirectoryPage,
            TzfMemory::ReadInteger(ChainFile().HeaderPage(), kCompoundRootSizeOffset)));

        // From here on the container holds no file lock. The first BeginRead or BeginWrite takes
        // one and compares the change counter again.
        UnlockShared();
        clients_[static_cast<size_t>(client)].reads = 0;
        lock_state_ = kCompoundUnlocked;
        // Started last, when the locks and counts are settled, so a failure while loading has no
        // thread to stop.
        StartThread();
    } catch (...) {
        // Undoes whatever was reached, in reverse: the virtual files, the file lock if it was
        // taken, the client's count and the handle.
        files_.clear();
        if (lock_state_ == kCompoundShared) UnlockShared();
        lock_state_ = kCompoundUnlocked;
        clients_[static_cast<size_t>(client)].reads = 0;
        CloseHandle();
        throw;
    }
}

void TzfCompoundFileImpl::LoadHeader() {
    TzfVirtualFile& chain = ChainFile();
    // Fetches page 0 anew. The caller must have set file_length_ before, as the page count is
    // checked against it.
    chain.ReloadHeaderPage();
    const uint8_t* header = chain.HeaderPage();
    const int32_t pageCount = TzfMemory::ReadInteger(header, kCompoundPageCountOffset);
    const int32_t rootSize = TzfMemory::ReadInteger(header, kCompoundRootSizeOffset);
    const int32_t freeHead = TzfMemory::ReadInteger(header, kCompoundFreeHeadOffset);
    if (static_cast<uint32_t>(TzfMemory::ReadInteger(header, kCompoundMagicOffset)) !=
            kCompoundMagic ||
        TzfMemory::ReadInteger(header, kCompoundVersionOffset) > kCompoundVersion) {
        Damaged();
    }
    // The file must hold every page the header counts.
    if (pageCount < kCompoundMinPageCount || int64_t{pageCount} * kPage > file_length_) Damaged();
    // The root directory has no entry of its own for CheckEntry to test, so its size is checked
    // here by the same rules.
    if (rootSize < 0 || int64_t{rootSize} > int64_t{pageCount} * kPage) Damaged();
    // The root directory holds whole entries.
    if (rootSize % kDirEntrySize != 0) Damaged();
    page_count_ = pageCount;
    if (freeHead != kChainEnd && !IsDataPage(freeHead)) Damaged();
    free_head_ = freeHead;
    // The value CheckChanged compares with the file after the next lock is taken.
    change_counter_ = TzfMemory::ReadInteger(header, kCompoundChangeCounterOffset);
}

// Carries out every step even when an earlier one failed, keeps the first failure and throws it
// once the file is closed.
void TzfCompoundFileImpl::Close() {
    // The thread is stopped and joined first, so that from here on only this call works on the
    // locks and the waiting pages.
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    std::exception_ptr failure;
    {
        std::lock_guard errorGuard(thread_error_mutex_);
        // An error met by the background thread had no caller to go to; it is reported here and
        // takes precedence over later ones.
        if (thread_failed_) failure = std::make_exception_ptr(EdwCompoundFileError(thread_error_));
    }
    std::lock_guard guard(lock_);
    if (IsOpen()) {
        try {
            // Writes out waiting pages if the write lock is still held and no client is inside a
            // write.
            ReleaseIdleLocks();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        bool active = false;
        // A client that still has a lock makes Close fail, but the container is closed all the
        // same.
        for (const TClientLocks& c : clients_) active = active || c.reads > 0 || c.writes > 0;
        if (active && !failure) {
            failure = std::make_exception_ptr(
                rtl::EInOutError("Closing compound file with active lock."));
        }
        // Whatever is still held goes with the file.
        if (lock_state_ == kCompoundExclusive) UnlockExclusive();
        if (lock_state_ == kCompoundShared) UnlockShared();
        lock_state_ = kCompoundUnlocked;
        files_.clear();
        CloseHandle();
    }
    // Only now, with the locks, the virtual files and the handle gone; the caller gets the
    // exception but has a closed container.
    if (failure) std::rethrow_exception(failure);
}

void TzfCompoundFileImpl::CloseHandle() {
    // Can be called again without harm, since the handle is set to invalid after the first time.
    if (handle_ < 0) return;
    host_->CloseFile(handle_);
    handle_ = kInvalidFileHandle;
}

bool TzfCompoundFileImpl::IsSameFile(const AnsiString& name) {
    return IsOpen() && host_->IsSameFile(handle_, name);
}

// ---- Clients and logical locks --------------------------------------------

int32_t TzfCompoundFileImpl::AddClient() {
    for (size_t i = 0; i < clients_.size(); ++i) {
        // A negative read count marks a free slot; 0 and 0 is a client without locks. Indexes stay
        // valid for as long as the client lives, because slots are reused but never moved
        // together.
        if (clients_[i].reads < 0) {
            clients_[i] = TClientLocks{0, 0};
            return static_cast<int32_t>(i);
        }
    }
    const size_t first = clients_.size();
    // Grows by ten slots: with 10 in use, the next client gets index 10 and the other nine new
    // ones wait for later clients.
    clients_.resize(first + 10);
    clients_[first] = TClientLocks{0, 0};
    return static_cast<int32_t>(first);
}

void TzfCompoundFileImpl::RemoveClient(int32_t client) {
    // Puts the slot back to the default state that resize gives unused slots, so AddClient can
    // hand it out again.
    clients_[static_cast<size_t>(client)] = TClientLocks{};
}

int32_t TzfCompoundFileImpl::ClientCount() const {
    int32_t count = 0;
    for (const TClientLocks& c : clients_) count += c.reads >= 0 ? 1 : 0;
    return count;
}

bool TzfCompoundFileImpl::ClientHoldsLock(int32_t client) const {
    const TClientLocks& c = clients_[static_cast<size_t>(client)];
    return c.reads > 0 || c.writes > 0;
}

bool TzfCompoundFileImpl::AnyOtherClientLocks(int32_t client) const {
    // The client's own locks are left out, so BeginWrite lets a client that reads go on to write
    // if it is the only one.
    for (size_t i = 0; i < clients_.size(); ++i) {
        if (static_cast<int32_t>(i) != client && (clients_[i].reads > 0 || clients_[i].writes > 0))
            return true;
    }
    return false;
}

bool TzfCompoundFileImpl::AnyClientReads() const {
    for (const TClientLocks& c : clients_) {
        if (c.reads > 0) return true;
    }
    return false;
}

bool TzfCompoundFileImpl::AnyClientWrites() const {
    for (const TClientLocks& c : clients_) {
        if (c.writes > 0) return true;
    }
    return false;
}

// On true lock_ stays entered until the matching EndRead, once for each nested call. On false or
// an exception it has been left again and EndRead must not be called.
bool TzfCompoundFileImpl::BeginRead(int32_t client) {
    lock_.Enter();
    TClientLocks& c = clients_[static_cast<size_t>(client)];
    // Nested in a lock of its own, the client needs no file lock: the process already holds one.
    if (c.reads > 0 || c.writes > 0) {
        ++c.reads;
        return true;
    }
    // The client itself does not write here, so a writer found is another client, and the read is
    // refused at once.
    if (!AnyClientWrites()) {
        // The lock is still held from an earlier operation. No other process can have written
        // meanwhile, so the cached state is valid and no system call is needed.
        if (lock_state_ != kCompoundUnlocked) {
            ++c.reads;
            return true;
        }
        if (LockShared(true) == 0) {
            lock_state_ = kCompoundShared;
            ++c.reads;
            try {
                // The lock is new, so other processes may have written since the last one. If this
                // fails, the count is taken back, as the caller will not call EndRead.
                TakeFileState();
            } catch (...) {
                --c.reads;
                lock_.Leave();
                throw;
            }
            return true;
        }
    }
    lock_.Leave();
    return false;
}

// Same contract as BeginRead: lock_ stays entered only on true. It returns false when another
// client here has a lock or the file lock cannot be had in time.
bool TzfCompoundFileImpl::BeginWrite(int32_t client) {
    lock_.Enter();
    TClientLocks& c = clients_[static_cast<size_t>(client)];
    if (c.writes > 0) {
        ++c.writes;
        return true;
    }
    try {
        if (!AnyOtherClientLocks(client)) {
            if (lock_state_ == kCompoundExclusive) {
                // Between two operations the files are consistent: a long
                // run of writes hands its waiting pages over here.
                if (c.writes == 0 && WaitingBytes() > kMaxWaitingBytes) {
                    // FlushAll moves changes out of the virtual files into waiting_, and
                    // WriteChanges writes them. The exclusive lock is kept.
                    FlushAll();
                    WriteChanges(true);
                }
                ++c.writes;
                return true;
            }
            if (lock_state_ == kCompoundShared) {
                // The exclusive lock covers all ten reader bytes, this process's own one too, so
                // that has to go first. Another writer can get in between, which is why
                // TakeFileState follows.
                UnlockShared();
                lock_state_ = kCompoundUnlocked;
            }
            if (LockExclusive() == 0) {
                lock_state_ = kCompoundExclusive;
                ++c.writes;
                try {
                    // Must come before the counter goes up, so that the increase starts from the
                    // value now in the file.
                    TakeFileState();
                    // Counts in unsigned numbers so that it may wrap: 2147483647 is followed by
                    // -2147483648. CheckChanged tests only for a difference, so the wrap does no
                    // harm.
                    change_counter_ =
                        static_cast<int32_t>(static_cast<uint32_t>(change_counter_) + 1u);
                    // Changes the cached header only; the new value reaches the file with the next
                    // WriteChanges, in the same step as the pages it announces.
                    StoreHeaderField(kCompoundChangeCounterOffset, change_counter_);
                } catch (...) {
                    --c.writes;
                    throw;
                }
                return true;
            }
            // Refused: a read lock of this client must not go on without the
            // byte it stood on.
            if (c.reads > 0) {
                // With false it does not ask for the writer's byte, which a waiting writer may
                // hold for as long as readers remain.
                if (LockShared(false) != 0) {
                    throw EdwCompoundFileError("Could not downgrade compound file locking");
                }
                lock_state_ = kCompoundShared;
                // Another process may have written between UnlockShared and this lock.
                TakeFileState();
            }
        }
    } catch (...) {
        lock_.Leave();
        throw;
    }
    lock_.Leave();
    return false;
}

void TzfCompoundFileImpl::EndRead(int32_t client) {
    TClientLocks& c = clients_[static_cast<size_t>(client)];
    if (c.reads <= 0) throw EdwCompoundFileError("EndRead without BeginRead called.");
    // Normally the file lock stays, so a run of short reads costs one lock; the background thread
    // drops it when it finds no client at work.
    --c.reads;
    // The background thread found the container busy at its last look: the
    // read lock goes now, as it would have gone then (the next reader takes
    // it again, after a writer that waits elsewhere).
    if (lock_state_ == kCompoundShared && missed_look_ && !AnyClientReads() &&
        !AnyClientWrites()) {
        missed_look_ = false;
        UnlockShared();
        lock_state_ = kCompoundUnlocked;
    }
    lock_.Leave();
}

// Writes nothing. The changes and the exclusive lock remain for the next BeginWrite, until
// ReleaseIdleLocks, Sync or too many waiting bytes bring them to the file.
void TzfCompoundFileImpl::EndWrite(int32_t client) {
    TClientLocks& c = clients_[static_cast<size_t>(client)];
    if (c.writes <= 0) throw EdwCompoundFileError("EndWrite without BeginWrite called.");
    --c.writes;
    lock_.Leave();
}

// Called with lock_ entered, by the background thread and by Close. Does nothing while a client's
// lock still needs the file lock.
void TzfCompoundFileImpl::ReleaseIdleLocks() {
    if (lock_state_ == kCompoundExclusive && !AnyClientWrites()) {
        // The pages must be in the file before the lock goes, or other processes would read the
        // old state. If writing throws, the exclusive lock and the waiting pages stay.
        FlushAll();
        WriteChanges(true);
        UnlockExclusive();
        lock_state_ = kCompoundUnlocked;
        // A client that began to read inside its write and has ended only the write still needs a
        // shared lock. There is a gap between the two locks, so the file state is taken again.
        if (AnyClientReads()) {
            if (LockShared(false) != 0) {
                throw EdwCompoundFileError("Could not downgrade compound file locking");
            }
            lock_state_ = kCompoundShared;
            TakeFileState();
        }
    } else if (lock_state_ == kCompoundShared && !AnyClientReads() && !AnyClientWrites()) {
        UnlockShared();
        lock_state_ = kCompoundUnlocked;
    }
}

void TzfCompoundFileImpl::TakeFileState() {
    // Needs a file lock just taken. The journal comes first: until it is put back, the counter and
    // the length in the file may belong to an unfinished step.
    if (RecoverJournal()) {
        // The file is back where a dead writer found it: nothing cached
        // here is known to match it.
        for (const auto& file : files_) file->DropCache();
        disk_length_ = file_length_ = HostFileLength();
        LoadHeader();
        // The root directory's size stands in the header, not in an entry, so a new header has to
        // be passed on to the object by hand.
        RootDirectory().SetKnownSize(
            TzfMemory::ReadInteger(ChainFile().HeaderPage(), kCompoundRootSizeOffset));
        return;
    }
    // Measured after every new lock, as another process may have lengthened or cut the file.
    disk_length_ = file_length_ = HostFileLength();
    CheckChanged();
}

int64_t TzfCompoundFileImpl::HostFileLength() {
    // A negative length is a failed call; it must not get into the page arithmetic, so it becomes
    // an exception.
    const int64_t length = host_->GetFileSize(handle_);
    if (length < 0) {
        throw rtl::EInOutError("Cannot read compound file \"" + file_name_ +
                               "\": " + SysErrorMessage(host_->GetLastErrorCode()));
    }
    return length;
}

bool TzfCompoundFileImpl::RecoverJournal() {
    // The usual answer costs one failed open.
    const int32_t probe = host_->OpenFile(journal_name_, kOpenRead | kShareDenyNone);
    // Only "file not found" and "path not found" prove that there is no journal. After any other
    // error, for example while another process has it open, the restore below decides.
    if (probe < 0) {
        const int32_t error = host_->GetLastErrorCode();
        if (error == kWinErrorFileNotFound || error == kWinErrorPathNotFound) return false;
    } else {
        // The probe only answers whether there is something to look at; its handle is not used
        // further.
        host_->CloseFile(probe);
    }
    // Pairs the container's bare name with the handle that is already open here.
    const std::vector<TZadHeldFile> held = {{journal_file_, handle_}};
    for (int attempt = 0;; ++attempt) {
        switch (RestorePageJournal(*host_, journal_name_, held)) {
            case TZadJournalRestore::kNone:
            // A discarded journal counts like none: false tells TakeFileState that the caches may
            // still be good.
            case TZadJournalRestore::kDiscarded:
                return false;
            case TZadJournalRestore::kRestored:
                return true;
            // Waits at most kLockTries pauses for the other process and then ends in the exception
            // below the switch.
            case TZadJournalRestore::kBusy:
                // Another process puts it back right now.
                if (attempt < kLockTries) {
                    Delay(LockPause());
                    continue;
                }
                break;
            case TZadJournalRestore::kDamaged:
                throw EdwCompoundFileDamaged("Compound file \"" + file_name_ +
                                                 "\" is damaged: journal \"" + journal_name_ +
                                                 "\" cannot be put back.",
                                             journal_name_);
            case TZadJournalRestore::kFailed:
                break;
        }
        // Reached through the breaks only: the journal stayed busy too long, or putting it back
        // failed.
        throw rtl::EInOutError("Compound file \"" + file_name_ + "\": journal \"" + journal_name_ +
                               "\" cannot be put back.");
    }
}

void TzfCompoundFileImpl::CheckChanged() {
    uint8_t bytes[4];
    // Reads the counter straight from the file, past the cached header page. In the usual case
    // these four bytes are all that a new lock costs here.
    if (host_->ReadAt(handle_, bytes, kCompoundChangeCounterOffset, 4) != 4) Damaged();
    if (TzfMemory::ReadInteger(bytes, 0) == change_counter_) return;
    // The caches go first, then the length, then the header, whose page count LoadHeader checks
    // against that length.
    for (const auto& file : files_) file->DropCache();
    disk_length_ = file_length_ = HostFileLength();
    LoadHeader();
    RootDirectory().SetKnownSize(
        TzfMemory::ReadInteger(ChainFile().HeaderPage(), kCompoundRootSizeOffset));
}

// ---- Operating-system locks -------------------------------------------------

bool TzfCompoundFileImpl::LockRegionWithTries(bool exclusive, int32_t from, int32_t to) {
    // 1 means locked, a negative result is an error and ends the loop at once, and 0 means held
    // elsewhere. That makes at most kLockTries + 1 attempts with a pause between them.
    for (int attempt = 0;; ++attempt) {
        const int32_t result = host_->LockRegion(handle_, exclusive, from, to);
        if (result == 1) return true;
        if (result < 0 || attempt == kLockTries) return false;
        Delay(LockPause());
    }
}

// Returns 0 or a negative error code. begins is true for a reader that starts afresh and false for
// a process that goes back to reading after it gave up or failed to get the write lock.
int32_t TzfCompoundFileImpl::LockShared(bool begins) {
    if (no_locking_) return 0;
    if (!begins) return LockReaderByte();
    // The writer's byte, taken shared for as long as the reader takes its
    // own: taken, no writer waits now (and none begins to wait meanwhile).
    if (!LockRegionWithTries(false, kCompoundWriterWaitsByte, kCompoundWriterWaitsByte + 1)) {
        return -kWinErrorSharingViolation;
    }
    const int32_t taken = LockReaderByte();
    // Given back whether or not a reader byte was found; kept any longer it would shut out writers
    // for nothing.
    host_->UnlockRegion(handle_, false, kCompoundWriterWaitsByte, kCompoundWriterWaitsByte + 1);
    return taken;
}

int32_t TzfCompoundFileImpl::LockReaderByte() {
    // Starts at the byte that worked last time. From 775 the search runs 775, 776, 777 and goes on
    // at 768, pausing at each wrap and giving up at the kLockTries-th.
    int32_t byte = lock_byte_;
    int wraps = 0;
    for (;;) {
        // A read-only handle cannot take write locks; its byte is shared, so
        // read-only readers may meet on one byte.
        const int32_t result = host_->LockRegion(handle_, !read_only_, byte, byte + 1);
        if (result == 1) {
            lock_byte_ = byte;
            return 0;
        }
        // A negative result is an error, not a byte in use, so trying the next one would not help.
        if (result < 0) return -kWinErrorSharingViolation;
        if (++byte == kCompoundLockEnd) {
            byte = kCompoundLockFirstByte;
            if (++wraps >= kLockTries) return -kWinErrorSharingViolation;
            Delay(LockPause());
        }
    }
}

// Returns 0 or a negative error code, like LockShared. On failure nothing stays locked.
int32_t TzfCompoundFileImpl::LockExclusive() {
    if (no_locking_) return 0;
    // First the writer's byte (another writer waiting holds it), so that no
    // reader begins while this one waits for the lock area.
    if (!LockRegionWithTries(true, kCompoundWriterWaitsByte, kCompoundWriterWaitsByte + 1)) {
        return -kWinErrorSharingViolation;
    }
    // Needs bytes 768..777 together, and each reader stands on one of them, so this succeeds only
    // when the last reader has left.
    const bool taken = LockRegionWithTries(true, kCompoundLockFirstByte, kCompoundLockEnd);
    // Once the lock area is held it keeps readers out by itself; after a failure they must be let
    // in again.
    host_->UnlockRegion(handle_, true, kCompoundWriterWaitsByte, kCompoundWriterWaitsByte + 1);
    return taken ? 0 : -kWinErrorSharingViolation;
}

void TzfCompoundFileImpl::UnlockShared() {
    if (no_locking_) return;
    // The kind and the byte must be those LockReaderByte used: lock_byte_ remembers the byte,
    // read_only_ settles the kind.
    host_->UnlockRegion(handle_, !read_only_, lock_byte_, lock_byte_ + 1);
}

void TzfCompoundFileImpl::UnlockExclusive() {
    if (no_locking_) return;
    host_->UnlockRegion(handle_, true, kCompoundLockFirstByte, kCompoundLockEnd);
}

// ---- Background thread ------------------------------------------------------

void TzfCompoundFileImpl::StartThread() {
    thread_ = std::jthread([this](std::stop_token stop) { RunIdleThread(stop); });
}

void TzfCompoundFileImpl::RunIdleThread(std::stop_token stop) {
    // Only this thread uses the mutex; the condition variable cannot wait without one.
    std::mutex sleepMutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        {
            std::unique_lock sleeping(sleepMutex);
            // The predicate is never true, so the wait ends after the interval or as soon as a
            // stop is requested, and Close need not sit out the interval.
            wake.wait_for(sleeping, stop, std::chrono::milliseconds(kIdleIntervalMs),
                          [] { return false; });
        }
        // Leaves the locks as they are; Close calls ReleaseIdleLocks itself after joining the
        // thread.
        if (stop.stop_requested()) return;
        // Never waits: a client working on the container keeps its locks.
        // A read lock it keeps for that reason goes when its last client
        // read ends (EndRead): a process that reads on and on would
        // otherwise keep a writer elsewhere out for as long.
        if (!lock_.TryEnter()) {
            missed_look_ = true;
            continue;
        }
        missed_look_ = false;
        try {
            ReleaseIdleLocks();
        } catch (const std::exception& e) {
            // lock_ is left before the error is stored. The thread ends with its first failure;
            // the text waits for Close, and the pages remain in waiting_.
            lock_.Leave();
            std::lock_guard errorGuard(thread_error_mutex_);
            thread_failed_ = true;
            thread_error_ = e.what();
            return;
        }
        lock_.Leave();
    }
}

// ---- Pages ----------------------------------------------------------------

void TzfCompoundFileImpl::ReadPage(int32_t page, uint8_t* bytes) {
    // A waiting page is newer than the one in the file and has to win, or a change would seem lost
    // until the next WriteChanges.
    if (const auto waiting = waiting_.find(page); waiting != waiting_.end()) {
        std::memcpy(bytes, waiting->second.Bytes.get(), kPage);
        if (page == kChainFilePage) {
            // Zeros in bytes 768..1023, the same as a read from the file gives below.
            std::memset(bytes + kCompoundLockFirstByte, 0,
                        kCompoundChainTableOffset - kCompoundLockFirstByte);
        }
        return;
    }
    auto fail = [&] {
        throw rtl::EInOutError("Cannot read compound file \"" + file_name_ +
                               "\": " + SysErrorMessage(host_->GetLastErrorCode()));
    };
    // Bytes the file does not have read as zeros: a page beyond the end, or the rest of one the
    // file holds in part, is no error. Only a negative result is.
    std::memset(bytes, 0, kPage);
    // Page 0 around the lock area, which other processes may hold locked.
    ForEachPiece(page, [&](const TPagePiece& piece) {
        if (host_->ReadAt(handle_, bytes + piece.From, int64_t{page} * kPage + piece.From,
                          piece.To - piece.From) < 0) {
            fail();
        }
    });
}

// Touches no file. The bytes are copied, so the caller may reuse its buffer, and a second write of
// the same page before WriteChanges replaces the first.
void TzfCompoundFileImpl::WritePage(int32_t page, const uint8_t* bytes, int32_t fileFirstPage) {
    if (page_size_ != kCompoundPageSize) {
        throw EdwCompoundFileError(
            "Fatal compound file error: Memory corruption on variable FTileSize detected.");
    }
    TWaitingPage& waiting = waiting_[page];
    if (waiting.Bytes == nullptr) waiting.Bytes = std::make_unique_for_overwrite<uint8_t[]>(kPage);
    std::memcpy(waiting.Bytes.get(), bytes, kPage);
    // Used only to name the file in the message when the page cannot be written.
    waiting.FileFirstPage = fileFirstPage;
}

// Brings the file to the state of waiting_ and file_length_ in one step: save the old bytes in the
// journal, seal it, write the pages, set the length, sync, commit. The caller holds the exclusive
// lock and has called FlushAll.
void TzfCompoundFileImpl::WriteChanges(bool sync) {
    // Pages a cut left beyond the end are not written.
    waiting_.erase(waiting_.lower_bound(static_cast<int32_t>(
                       std::min<int64_t>((file_length_ + kPage - 1) / kPage, INT32_MAX))),
                   waiting_.end());
    // An earlier step failed and could not be undone. Its journal holds the only copy of the old
    // bytes, so it must be put back before a new journal takes the same name.
    if (journal_left_) {
        const std::vector<TZadHeldFile> held = {{journal_file_, handle_}};
        const TZadJournalRestore restored = RestorePageJournal(*host_, journal_name_, held);
        if (restored != TZadJournalRestore::kRestored && restored != TZadJournalRestore::kNone &&
            restored != TZadJournalRestore::kDiscarded) {
            throw EdwCompoundFileError("Fatal compound file error: journal \"" + journal_name_ +
                                       "\" cannot be put back.");
        }
        journal_left_ = false;
        disk_length_ = HostFileLength();
    }
    // No page to write and no change of length: no journal is made.
    if (waiting_.empty() && file_length_ == disk_length_) return;

    TZadPageJournal journal(host_.get(), journal_name_);
    try {
        const uint16_t file = journal.AddHeldFile(resolved_name_, disk_length_, handle_);
        const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kPage);
        // The bytes of [from, to) as the file holds them, where it holds any.
        const auto keep = [&](int64_t from, int64_t to) {
            // What lies beyond the old end has no bytes to save. With a disk length of 81920, page
            // 10 begins at 81920 and is skipped.
            to = std::min(to, disk_length_);
            if (from >= to) return;
            const auto count = static_cast<int32_t>(to - from);
            if (host_->ReadAt(handle_, buffer.get(), from, count) != count) {
                throw EdwCompoundFileError("Fatal compound file error: Cannot read compound file \"" +
                                           file_name_ + "\": " +
                                           SysErrorMessage(host_->GetLastErrorCode()));
            }
            journal.AddImage(file, from, buffer.get(), count);
        };
        for (const auto& [page, waiting] : waiting_) {
            ForEachPiece(page, [&](const TPagePiece& piece) {
                keep(int64_t{page} * kPage + piece.From, int64_t{page} * kPage + piece.To);
            });
        }
        // A cut: what it cuts off, where no page is written.
        for (int64_t at = file_length_; at < disk_length_;) {
            // Goes page by page. A cut from 12 pages to 10 saves pages 10 and 11, bytes
            // 81920..98303, which the loop above does not cover as they are no longer waiting.
            const int64_t end = std::min(disk_length_, (at / kPage + 1) * kPage);
            if (!waiting_.contains(static_cast<int32_t>(at / kPage))) keep(at, end);
            at = end;
        }
        // The journal must be complete before the first byte of the file changes; otherwise a
        // crash during the writes could not be undone.
        journal.Seal(sync);
    } catch (...) {
        // The file has not been touched yet. waiting_ is kept too, so the step can be tried again.
        journal.Abandon();
        throw;
    }
    try {
        for (const auto& [page, waiting] : waiting_) {
            ForEachPiece(page, [&](const TPagePiece& piece) {
                const int32_t count = piece.To - piece.From;
                if (host_->WriteAt(handle_, waiting.Bytes.get() + piece.From,
                                   int64_t{page} * kPage + piece.From, count) != count) {
                    throw EdwCompoundFileError(
                        "Fatal compound file error: Cannot commit page " + std::to_string(page) +
                        " for file starting at page " + std::to_string(waiting.FileFirstPage) +
                        ": " + SysErrorMessage(host_->GetLastErrorCode()));
                }
            });
        }
        // Measured again, because writing pages beyond the old end has already lengthened the
        // file.
        const int64_t length = HostFileLength();
        if (length > file_length_) {
            host_->SetFileSize(handle_, file_length_);
        } else if (length < file_length_) {
            const uint8_t zero = 0;
            // Lengthens the file by writing its last byte: for 11 pages that is byte 90111. It
            // lies beyond the present end, so no page content is overwritten.
            if (host_->WriteAt(handle_, &zero, file_length_ - 1, 1) != 1) {
                throw rtl::EInOutError("Cannot set end of of file");
            }
        }
        // The pages must be on disk before the commit, since after it no journal is left to undo a
        // partial write.
        if (sync && !host_->SyncFile(handle_, false)) {
            throw EdwCompoundFileError("Fatal compound file error: Cannot sync compound file \"" +
                                       file_name_ + "\": " +
                                       SysErrorMessage(host_->GetLastErrorCode()));
        }
        journal.Commit();
    } catch (...) {
        // Before the commit the old bytes are put back at once. If that fails too, journal_left_
        // makes the next WriteChanges start with it. After the commit the new state stands and
        // nothing is undone.
        if (!journal.IsCommitted() && !journal.WriteBack()) journal_left_ = true;
        throw;
    }
    // Only after the commit; until then the waiting pages are the only copy of the new state.
    waiting_.clear();
    disk_length_ = file_length_;
    // The step stands; its journal's deletion reaches the disk before the
    // step returns, or the journal would put it back after a loss of power.
    journal.SyncCommit();
}

// Writes the pending changes of all clients in this process. False means that the write lock was
// refused and nothing was written. The exclusive lock stays, as after any EndWrite.
bool TzfCompoundFileImpl::Sync(int32_t client) {
    if (!BeginWrite(client)) return false;
    try {
        FlushAll();
        WriteChanges(true);
    } catch (...) {
        EndWrite(client);
        throw;
    }
    EndWrite(client);
    return true;
}

// ---- Header and chain table ---------------------------------------------------

void TzfCompoundFileImpl::StoreHeaderField(int32_t offset, int32_t value) {
    // Changes the header in memory and marks it, so that the next flush takes it along. No file
    // access happens here.
    TzfVirtualFile& chain = ChainFile();
    TzfMemory::WriteInteger(chain.HeaderPage(), static_cast<size_t>(offset), value);
    chain.MarkHeaderChanged();
}

void TzfCompoundFileImpl::SetPageCount(int32_t count) {
    // The count, the length to come and the header field change together; LoadHeader refuses a
    // file that is shorter than its page count says.
    page_count_ = count;
    // The file follows at the next WriteChanges.
    file_length_ = int64_t{count} * kPage;
    StoreHeaderField(kCompoundPageCountOffset, count);
}

void TzfCompoundFileImpl::SetFreeHead(int32_t page) {
    free_head_ = page;
    StoreHeaderField(kCompoundFreeHeadOffset, page);
}

void TzfCompoundFileImpl::StoreRootSize(int64_t size) {
    const auto value = static_cast<int32_t>(size);
    // An unchanged size does not mark the header as changed, so it causes no write of page 0.
    if (TzfMemory::ReadInteger(ChainFile().HeaderPage(), kCompoundRootSizeOffset) != value) {
        StoreHeaderField(kCompoundRootSizeOffset, value);
    }
}

int32_t TzfCompoundFileImpl::ChainEntry(int32_t page) {
    if (page < 0 || page >= page_count_) Damaged();
    uint8_t bytes[4];
    // Read through the chain file itself, so table pages beyond the first are found by their own
    // chain. Page 3's entry is at 1024 + 12 = 1036; page 1792's is at 8192, the first byte of the
    // second table page.
    if (ChainFile().Read(bytes, 4, ChainEntryOffset(page)) != 4) Damaged();
    const int32_t next = TzfMemory::ReadInteger(bytes, 0);
    if (!IsChainLink(next)) Damaged();
    return next;
}

void TzfCompoundFileImpl::SetChainEntry(int32_t page, int32_t next) {
    // Only pages already counted have an entry, so whoever adds pages has to call SetPageCount
    // first.
    if (page < 0 || page >= page_count_) Damaged();
    uint8_t bytes[4];
    TzfMemory::WriteInteger(bytes, 0, next);
    if (ChainFile().Write(bytes, 4, ChainEntryOffset(page)) != 4) Damaged();
}

// Appends count pages behind lastPage, or begins a new chain if that is kChainEnd, and returns the
// first page added. Free pages are used up before the file grows; recycled, when given, lists
// them, as their old content is still in them.
int32_t TzfCompoundFileImpl::AllocatePages(int32_t lastPage, int32_t count,
                                           std::vector<int32_t>* recycled) {
    if (count <= 0) return kChainEnd;
    int32_t first = kChainEnd;
    int32_t previous = lastPage;
    auto link = [&](int32_t page) {
        if (previous != kChainEnd) SetChainEntry(previous, page);
        if (first == kChainEnd) first = page;
        previous = page;
    };
    int32_t taken = 0;
    while (taken < count && free_head_ != kChainEnd) {
        const int32_t page = free_head_;
        if (!IsDataPage(page)) Damaged();
        // The page's entry still names the next free page. It has to be read before a later link
        // overwrites it.
        SetFreeHead(ChainEntry(page));
        if (recycled != nullptr) recycled->push_back(page);
        link(page);
        ++taken;
    }
    const int64_t rest = count - taken;
    if (rest > 0) {
        // The chain table needs 4 bytes a page: when the new pages (and one
        // more) would not fit in the pages it has, it takes pages of its own
        // from the end of the file first.
        TzfVirtualFile& chain = ChainFile();
        const int64_t tablePages = chain.ChainLength();
        const int64_t tableSize = ChainEntryOffset(page_count_);
        // Table pages needed to hold that many entries more than now. With 1790 pages and 2
        // wanted, the table ends at 8184, and need(3) = (8184 + 12 + 8191) / 8192 = 2, one more
        // than it has.
        auto need = [&](int64_t pages) { return (tableSize + 4 * pages + kPage - 1) / kPage; };
        int64_t more = 0;
        if (need(rest + 1) > tablePages) {
            // Table pages need entries as well, so each one added raises the need. In the example
            // need(4) is still 2 and one page is enough.
            more = 1;
            while (tablePages + more < need(rest + more + 1)) ++more;
        }
        // Summed in 64 bits, since page numbers are 32-bit and the sum itself could overflow.
        if (int64_t{page_count_} + more + rest > INT32_MAX) {
            throw rtl::EInOutError("Compound file \"" + file_name_ + "\" is full.");
        }
        const int32_t base = page_count_;
        // Must come before the links, as SetChainEntry refuses pages beyond the count. In the
        // example page 1790 goes to the table, 1791 and 1792 to the file, and the count becomes
        // 1793.
        SetPageCount(static_cast<int32_t>(base + more + rest));
        int32_t tableLast = chain.PageAt(tablePages - 1);
        for (int64_t i = 0; i < more; ++i) {
            const auto page = static_cast<int32_t>(base + i);
            SetChainEntry(tableLast, page);
            // Tells the chain file about its new page at once: the entries written next may lie in
            // it, as page 1792's does.
            chain.ChainAppended(page);
            tableLast = page;
        }
        if (more > 0) SetChainEntry(tableLast, kChainEnd);
        for (int64_t i = 0; i < rest; ++i) link(static_cast<int32_t>(base + more + i));
    }
    // The last page may come from the free list, where its entry pointed to another free page.
    SetChainEntry(previous, kChainEnd);
    return first;
}

// Hangs the whole chain in front of the free list. Freeing 5, 7, 9 with 4 as the head writes only
// 9's entry, which becomes 4, and the head, which becomes 5. The page contents stay as they are.
void TzfCompoundFileImpl::FreeChain(int32_t firstPage) {
    if (firstPage == kChainEnd) return;
    if (!IsDataPage(firstPage)) Damaged();
    int32_t last = firstPage;
    for (int64_t steps = 1;; ++steps) {
        const int32_t next = ChainEntry(last);
        if (next == kChainEnd) break;
        // A chain cannot have more pages than the file; one that goes on this long runs in a
        // circle.
        if (steps >= page_count_) Damaged();
        last = next;
    }
    SetChainEntry(last, free_head_);
    SetFreeHead(firstPage);
}

// Brings the chain to exactly count pages, shorter or longer, and returns its first page, or
// kChainEnd if none is left. The first page can change only when the chain becomes empty or stops
// being so.
int32_t TzfCompoundFileImpl::TruncateChain(TzfVirtualFile& file, int32_t firstPage, int64_t count) {
    int32_t newFirst = firstPage;
    const int64_t have = file.ChainLength();
    if (have > count) {
        if (count == 0) {
            FreeChain(firstPage);
            newFirst = kChainEnd;
        } else {
            // Both pages are looked up before the chain is cut, while the file still knows its old
            // length.
            const int32_t lastKept = file.PageAt(count - 1);
            const int32_t rest = file.PageAt(count);
            SetChainEntry(lastKept, kChainEnd);
            FreeChain(rest);
        }
        file.ChainChanged(count, newFirst);
    }
    // Free pages at the very end of the file go back to the operating system.
    while (free_head_ != kChainEnd && free_head_ == page_count_ - 1) {
        // Read before the count shrinks, as ChainEntry refuses pages beyond it. With 12 pages and
        // the free list 11, 10, 4 the file shrinks to 10 pages and stops, because 4 is not the
        // last one.
        const int32_t next = ChainEntry(free_head_);
        SetFreeHead(next);
        SetPageCount(page_count_ - 1);
    }
    if (free_head_ != kChainEnd && !IsDataPage(free_head_)) Damaged();
    if (have < count) {
        // AllocatePages counts in 32 bits, so a larger number must not reach the cast.
        if (count - have > INT32_MAX) {
            throw rtl::EInOutError("Compound file \"" + file_name_ + "\" is full.");
        }
        std::vector<int32_t> recycled;
        const int32_t last = have == 0 ? kChainEnd : file.PageAt(have - 1);
        const int32_t added = AllocatePages(last, static_cast<int32_t>(count - have), &recycled);
        if (have == 0) newFirst = added;
        // Comes after the links are written, so that the file's own view of its chain matches the
        // table.
        file.ChainChanged(count, newFirst);
        // A lengthened file reads zeros where it grew, as a plain file does;
        // pages from the free list still hold what they held.
        const auto zeros = std::make_unique<uint8_t[]>(kPage);
        for (const int32_t page : recycled) WritePage(page, zeros.get(), newFirst);
    }
    FitFileLength();
    ChainFile().Flush();
    return newFirst;
}

void TzfCompoundFileImpl::FitFileLength() {
    file_length_ = int64_t{page_count_} * kPage;
}

// ---- Files and directories --------------------------------------------------

TzfVirtualDirectory& TzfCompoundFileImpl::RootDirectory() {
    // Open puts the root directory second and creates it as a TzfVirtualDirectory, and
    // ReleaseObject never removes it, so index and cast hold while the container is open.
    return static_cast<TzfVirtualDirectory&>(*files_[1]);
}

AnsiString TzfCompoundFileImpl::ExtractDir(const AnsiString& path) {
    // "\data\cust.dat" gives "\data", "\cust.dat" gives "\", "C:\x" gives "C:\" and a bare name
    // gives an empty string.
    size_t i = path.size();
    while (i > 0 && !IsPathDelimiter(path[i - 1])) --i;
    if (i == 0) return AnsiString();
    // i - 1 is the last delimiter. A separator after a name is dropped; the
    // root's, a drive's and a doubled one stay.
    if (i - 1 > 0 && IsSeparator(path[i - 1]) && !IsPathDelimiter(path[i - 2])) {
        return path.substr(0, i - 1);
    }
    return path.substr(0, i);
}

AnsiString TzfCompoundFileImpl::ExtractName(const AnsiString& path) {
    // A path that ends in a delimiter has an empty name; OpenDirectory counts on this.
    size_t i = path.size();
    while (i > 0 && !IsPathDelimiter(path[i - 1])) --i;
    return path.substr(i);
}

// Opens the path from the root down by calling itself for the parent. A result other than nullptr
// carries one OpenCount, which the caller gives back through ReleaseObject. nullptr means that a
// part is missing or is not a directory.
TzfVirtualDirectory* TzfCompoundFileImpl::OpenDirectory(const AnsiString& path) {
    if (path.empty() || (path.size() == 1 && IsSeparator(path[0]))) {
        TzfVirtualDirectory& root = RootDirectory();
        ++root.OpenCount;
        return &root;
    }
    const AnsiString parentPath = ExtractDir(path);
    // Happens for "C:\" or a doubled separator, which ExtractDir leaves whole. Without this check
    // the call would repeat itself forever.
    if (parentPath == path) throw rtl::EInOutError("\"" + path + "\" is an invalid directory name");
    const AnsiString name = ExtractName(path);
    // A separator at the end: the folder before it.
    if (name.empty()) return OpenDirectory(parentPath);
    TzfVirtualDirectory* parent = OpenDirectory(parentPath);
    if (parent == nullptr) return nullptr;
    int32_t index;
    try {
        index = parent->FindName(name);
        if (index >= 0 && !parent->ReadEntry(index).IsDirectory()) index = -1;
    } catch (...) {
        // The parent was opened by this call, so each way out that does not hand it on has to
        // release it.
        ReleaseObject(parent);
        throw;
    }
    if (index < 0) {
        ReleaseObject(parent);
        return nullptr;
    }
    // OpenObject takes over the count on parent, so it is not released here.
    return static_cast<TzfVirtualDirectory*>(OpenObject(parent, index));
}

TzfVirtualFile* TzfCompoundFileImpl::FindObject(TzfVirtualDirectory* dir, int32_t index) {
    for (const auto& file : files_) {
        // Parent and entry index identify an open file, so all handles on it share one object and
        // one cache.
        if (file->Parent() == dir && file->EntryIndex() == index) return file.get();
    }
    return nullptr;
}

// Takes over the caller's count on dir, also when it throws. A new object keeps that count for as
// long as it lives, so an open file holds its directory open.
TzfVirtualFile* TzfCompoundFileImpl::OpenObject(TzfVirtualDirectory* dir, int32_t index) {
    if (TzfVirtualFile* open = FindObject(dir, index)) {
        ++open->OpenCount;
        // The object already holds a count on its directory; the one brought along is surplus.
        ReleaseObject(dir);
        return open;
    }
    std::unique_ptr<TzfVirtualFile> file;
    try {
        const TzfDirEntry entry = dir->ReadEntry(index);
        // Size and first page come from the file and must be checked before an object works with
        // them.
        CheckEntry(entry);
        if (entry.IsDirectory()) {
            file = std::make_unique<TzfVirtualDirectory>(*this, TzfVirtualFileKind::kDirectory, dir,
                                                         index, entry.FirstPage, entry.Size);
        } else {
            file = std::make_unique<TzfVirtualFile>(*this, TzfVirtualFileKind::kFile, dir, index,
                                                    entry.FirstPage, entry.Size);
        }
    } catch (...) {
        ReleaseObject(dir);
        throw;
    }
    file->OpenCount = 1;
    files_.push_back(std::move(file));
    return files_.back().get();
}

// True when the object has been destroyed, so the pointer must not be used any more. The chain
// file and the root directory live until Close, whatever their count.
bool TzfCompoundFileImpl::ReleaseObject(TzfVirtualFile* object) {
    if (object->Kind() == TzfVirtualFileKind::kChainFile ||
        object->Kind() == TzfVirtualFileKind::kRootDirectory) {
        --object->OpenCount;
        return false;
    }
    if (--object->OpenCount > 0) return false;
    // The object's changes would vanish with it, so they are handed over first.
    if (object->HasChanges()) object->Flush();
    // Fetched now, because erasing the entry destroys the object.
    TzfVirtualDirectory* parent = object->Parent();
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (it->get() == object) {
            files_.erase(it);
            break;
        }
    }
    // Gives back the count the object held on its directory. That may destroy the directory in
    // turn, and so on up to the root.
    ReleaseObject(parent);
    return true;
}

// ---- Share modes -------------------------------------------------------------

int64_t TzfCompoundFileImpl::ShareMarkBase(TzfVirtualDirectory& dir, int32_t index) {
    // 31 bits of the page, 27 of the index: two files that met in these bits
    // (a directory of more than 2^27 entries) would only keep each other from
    // opening in a mode that conflicts.
    constexpr int64_t kIndexBits = 27;
    // The directory's first page and the entry index mean the same in every process. Page 1 with
    // index 2 gives 134217730, and so the four bytes from kEntryShareBase + 536870920. The place
    // has 58 bits, so four times it stays below 2^60.
    const int64_t place = (int64_t{dir.FirstPage() & 0x7FFFFFFF} << kIndexBits) |
                          (int64_t{index} & ((int64_t{1} << kIndexBits) - 1));
    return kEntryShareBase + 4 * place;
}

void TzfCompoundFileImpl::HoldMarkBytes(int64_t base, uint8_t marks, bool hold) {
    EachMarkRun(marks, [&](int first, int end) {
        // A host without such locks keeps no marks: the files are then shared
        // between processes as they always were.
        host_->HoldMarks(handle_, base + first, base + end, hold);
        // False keeps the walk going, so that each run is held or freed.
        return false;
    });
}

bool TzfCompoundFileImpl::MarkBytesElsewhere(int64_t base, uint8_t marks) {
    // Stops at the first run that is marked by somebody else.
    return EachMarkRun(marks, [&](int first, int end) {
        return host_->MarkedElsewhere(handle_, base + first, base + end);
    });
}

// Takes the marks of one open handle: counted in ShareCounts between handles of this process, held
// as bytes against other processes. False means a conflict, with nothing taken. Without checked
// the marks are taken whatever others hold.
bool TzfCompoundFileImpl::TakeShareMarks(TzfVirtualFile& file, uint8_t marks, bool checked) {
    const uint8_t conflicting = ConflictingMarks(marks);
    uint8_t here = 0;
    for (int mark = 0; mark < 4; ++mark) {
        // The marks for which this process already holds the byte.
        if (file.ShareCounts[mark] > 0) here |= static_cast<uint8_t>(1 << mark);
    }
    if (checked && (here & conflicting) != 0) return false;
    if (!no_locking_) {
        // Worked out with the first mark and kept in the file object, so that DropShareMarks frees
        // the very bytes that were taken.
        if (here == 0) file.ShareMarkBase = ShareMarkBase(*file.Parent(), file.EntryIndex());
        // The marks first, then the look for another's: of two opens racing,
        // at least one sees the other.
        const uint8_t fresh = marks & static_cast<uint8_t>(~here);
        // fresh has only the marks without a byte so far; giving them back after a conflict leaves
        // those of earlier handles alone.
        for (int attempt = 1;; ++attempt) {
            HoldMarkBytes(file.ShareMarkBase, fresh, true);
            if (!checked || !MarkBytesElsewhere(file.ShareMarkBase, conflicting)) break;
            // Withdrawn before the pause, so the other side can get through. There are four looks
            // with three pauses between them.
            HoldMarkBytes(file.ShareMarkBase, fresh, false);
            if (attempt == kShareAttempts) return false;
            PauseBeforeShareRetry();
        }
    }
    for (int mark = 0; mark < 4; ++mark) {
        // Counted only after success, so a refused open leaves no trace.
        if ((marks & (1 << mark)) != 0) ++file.ShareCounts[mark];
    }
    return true;
}

void TzfCompoundFileImpl::DropShareMarks(TzfVirtualFile& file, uint8_t marks) {
    uint8_t gone = 0;
    for (int mark = 0; mark < 4; ++mark) {
        // A mark that is not counted is skipped, so no count falls below 0. With two reading
        // handles the first drop goes from 2 to 1 and keeps the byte; the second frees it.
        if ((marks & (1 << mark)) == 0 || file.ShareCounts[mark] <= 0) continue;
        if (--file.ShareCounts[mark] == 0) gone |= static_cast<uint8_t>(1 << mark);
    }
    if (!no_locking_ && gone != 0) HoldMarkBytes(file.ShareMarkBase, gone, false);
}

bool TzfCompoundFileImpl::OpenElsewhere(TzfVirtualDirectory& dir, int32_t index) {
    if (no_locking_) return false;
    // Every open handle has at least one of these two marks, so finding neither means that nobody
    // else has the file open.
    return MarkBytesElsewhere(ShareMarkBase(dir, index), kShareMarkReads | kShareMarkWrites);
}

void TzfCompoundFileImpl::FlushAll() {
    // Runs backwards. A directory is opened before the files in it and so stands before them in
    // files_; what their flush changes in it, in the chain table or in the header is still taken
    // along, the chain file being last.
    for (size_t i = files_.size(); i > 0; --i) files_[i - 1]->Flush();
}

double TzfCompoundFileImpl::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    // Whole days since 30.12.1899. 1 January 1970 is day 25569, so noon on that day gives 25569.5.
    const int64_t days =
        DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) -
        DaysFromCivil(1899, 12, 30);
    // A leap second arrives as second 60; capped at 59 it stays within its minute and cannot run
    // into the next day.
    const double secondsOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 +
                                std::min(local.tm_sec, 59) + now.tv_nsec / 1e9;
    return static_cast<double>(days) + secondsOfDay / 86400.0;
}

}  // namespace zad
