#include "engine/storage/page_manager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>

#include "engine/storage/bulk_memory.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_log.h"
#include "engine/storage/os_error.h"
#include "engine/storage/sanitizer_poison.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

constexpr size_t kMinChains = 64;
constexpr int32_t kTilesPerChainAtOpen = 10;
// A file's size says nothing about how much of it will be cached (a sparse
// file of terabytes costs nothing on disk); the table grows with the pages
// cached instead.
constexpr size_t kMaxChainsAtOpen = size_t{1} << 16;
constexpr size_t kMaxPagesPerChain = 2;
// Dropping pooled buffers goes on until the cache holds less than this share
// of its limit.
constexpr double kTrimTarget = 0.7;
constexpr int64_t kRescanShare = 16;
// Page buffers are carved from slabs of about this many bytes (at least one
// buffer each): a page made after a trim takes the buffer of a dropped one,
// already touched, instead of a fresh 8 KB chunk from the C library (its
// large-chunk bins and first-touch faults made page allocation a third of a
// bulk import's time).
constexpr size_t kSlabBytes = 256 * 1024;
// A cache allowed this many bytes or more carves its buffers from slabs of
// a bulk block (bulk_memory.h): filling a fresh cache then faults once per
// 2 MB instead of once per 4 KB. Smaller caches keep the smaller slabs, so
// that their buffers' memory stays close to the limit.
constexpr int64_t kBulkSlabCacheLimit = 16 * static_cast<int64_t>(kBulkBlockBytes);
// Buffers start 16-byte aligned, as from new[]. Under the address sanitizer
// a poisoned gap follows each buffer, so that running past a page's end is
// caught as it was with buffers of their own.
constexpr size_t kBufferAlign = 16;
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kBufferGap = 64;
#else
constexpr size_t kBufferGap = 0;
#endif

// 16, 18, 64 or 66.
int32_t OpenModeOf(bool readOnly, bool exclusive) {
    return (readOnly ? kOpenRead : kOpenReadWrite) | (exclusive ? kShareExclusive : kShareDenyNone);
}

// True when two names, cut to 255 characters, differ in letter case only.
bool SameFileNameText(std::string_view a, std::string_view b) {
    constexpr size_t kShortLength = 255;
    a = a.substr(0, kShortLength);
    b = b.substr(0, kShortLength);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

// Sets a file's length for a flush. The file system raises its own error
// when it cannot; a flush fails on it as on a page write.
void SetFlushLength(TzfFileSystem& fileSystem, int32_t handle, int64_t length) {
    try {
        fileSystem.SetFileSize(handle, length);
    } catch (const rtl::Exception&) {
        throw EZadPageManager("Saving tile", "Cannot set the storage's size");
    }
}

size_t ChainCountFor(int32_t sizeInTiles) {
    const size_t wanted =
        std::max(kMinChains, static_cast<size_t>(sizeInTiles / kTilesPerChainAtOpen));
    size_t chains = kMinChains;
    while (chains < wanted && chains < kMaxChainsAtOpen) chains *= 2;
    return chains;
}

}  // namespace

// Buffers of one size in one allocation. Free buffers are poisoned for the
// address sanitizer.
struct TZadPageSlab {
    int32_t size = 0;
    int32_t capacity = 0;
    int32_t used = 0;
    size_t slab_index = 0;  // in its list's slabs
    size_t open_index = 0;  // in its list's open slabs, while it has a free buffer
    uint8_t* memory = nullptr;  // memory_bytes from AllocateBulk
    size_t memory_bytes = 0;
    std::vector<uint8_t*> free;  // last in first out

    TZadPageSlab() = default;
    TZadPageSlab(const TZadPageSlab&) = delete;
    TZadPageSlab& operator=(const TZadPageSlab&) = delete;
    ~TZadPageSlab() { FreeBulk(memory, memory_bytes); }

    size_t Bytes() const { return static_cast<size_t>(capacity) * Stride(size); }
    static size_t Stride(int32_t size) {
        return (static_cast<size_t>(size) + kBufferAlign - 1) / kBufferAlign * kBufferAlign +
               kBufferGap;
    }
};

EZadPMStorageNotFound::EZadPMStorageNotFound(const WideString& name)
    : EZadPageManager("Storage \"" + rtl::WideToAnsi(name) + "\" not found") {}

EZadPMStorageAccessDenied::EZadPMStorageAccessDenied(const WideString& name, int32_t error)
    : EZadPageManager("Cannot open storage \"" + rtl::WideToAnsi(name) +
                      "\": " + SysErrorMessage(error)),
      error_(error) {}

// ---- TZadStoragePage -------------------------------------------------------

void TZadStoragePage::Reset() {
    state_.store(kPageStateClean, std::memory_order_relaxed);
    storage_id_ = 0;
    tile_ = 0;
    next_in_chain_ = nullptr;
    next_changed_ = nullptr;
    pin_count_ = 0;
}

// ---- TZadStorage -----------------------------------------------------------

TZadStorage::TZadStorage(const WideString& name, TzfFileSystem* fileSystem, int32_t handle,
                         bool readOnly, bool exclusive)
    : name_(name),
      file_system_(fileSystem),
      handle_(handle),
      read_only_(readOnly),
      exclusive_(exclusive),
      tile_size_(fileSystem->GetTileSize()) {
    ReadSize();
    chains_.assign(ChainCountFor(SizeInTiles()), nullptr);
    chain_mask_ = chains_.size() - 1;
}

int32_t TZadStorage::TilesPerPage() const {
    const int32_t pageSize = PageSize();
    return tile_size_ >= pageSize ? 1 : pageSize / tile_size_;
}

int32_t TZadStorage::ChangedPageCount() const {
    int32_t count = 0;
    for (const TZadStoragePage* p = changed_pages_; p != nullptr; p = p->next_changed_) ++count;
    return count;
}

int64_t TZadStorage::ChangedPageBytes() const {
    int64_t bytes = 0;
    for (const TZadStoragePage* p = changed_pages_; p != nullptr; p = p->next_changed_) {
        bytes += p->Size();
    }
    return bytes;
}

void TZadStorage::ReadSize() {
    const int64_t bytes = file_system_->GetFileSize(handle_);
    // A file system that answers instead of raising (a compound file whose
    // read lock was refused) must not make the storage look empty: its next
    // flush would cut the file.
    if (bytes < 0) throw EZadPageManager("Reading size", "Cannot determine the storage's size");
    const int64_t tiles = bytes <= 0 ? 0 : (bytes + tile_size_ - 1) / tile_size_;
    size_in_tiles_.store(static_cast<int32_t>(std::min<int64_t>(tiles, INT32_MAX)),
                         std::memory_order_relaxed);
    cut_pending_ = false;
}

TZadStoragePage* TZadStorage::FindPage(int32_t tile) const {
    for (TZadStoragePage* p = chains_[ChainOf(tile)]; p != nullptr; p = p->next_in_chain_) {
        if (p->tile_ == tile && p->State() >= 0) return p;
    }
    return nullptr;
}

void TZadStorage::Link(TZadStoragePage* page) {
    TZadStoragePage*& head = chains_[ChainOf(page->tile_)];
    page->next_in_chain_ = head;
    head = page;
    ++chained_count_;
    if (static_cast<size_t>(chained_count_) > kMaxPagesPerChain * chains_.size()) {
        Rehash(chains_.size() * 2);
    }
}

void TZadStorage::Unlink(TZadStoragePage* page) {
    for (TZadStoragePage** link = &chains_[ChainOf(page->tile_)]; *link != nullptr;
         link = &(*link)->next_in_chain_) {
        if (*link == page) {
            *link = page->next_in_chain_;
            page->next_in_chain_ = nullptr;
            --chained_count_;
            return;
        }
    }
}

void TZadStorage::Rehash(size_t chains) {
    std::vector<TZadStoragePage*> old(chains, nullptr);
    old.swap(chains_);
    chain_mask_ = chains_.size() - 1;
    for (TZadStoragePage* head : old) {
        while (head != nullptr) {
            TZadStoragePage* next = head->next_in_chain_;
            TZadStoragePage*& slot = chains_[ChainOf(head->tile_)];
            head->next_in_chain_ = slot;
            slot = head;
            head = next;
        }
    }
}

template <class Visit>
void TZadStorage::ForEachPage(Visit visit) {
    // The changed list is rebuilt from a copy: a visited page that goes to the
    // pool loses its links, and with them the rest of the list.
    changed_scratch_.clear();
    for (TZadStoragePage* p = changed_pages_; p != nullptr; p = p->next_changed_) {
        changed_scratch_.push_back(p);
    }
    for (TZadStoragePage*& head : chains_) {
        TZadStoragePage** link = &head;
        while (*link != nullptr) {
            TZadStoragePage* page = *link;
            TZadStoragePage* next = page->next_in_chain_;
            if (visit(page)) {
                *link = next;
                --chained_count_;
            } else {
                link = &page->next_in_chain_;
            }
        }
    }
    changed_pages_ = nullptr;
    TZadStoragePage** tail = &changed_pages_;
    for (TZadStoragePage* p : changed_scratch_) {
        p->next_changed_ = nullptr;
        if (p->State() > 0) {
            *tail = p;
            tail = &p->next_changed_;
        }
    }
    changed_scratch_.clear();
}

void TZadStorage::DeleteAllPages() {
    for (TZadStoragePage*& head : chains_) {
        while (head != nullptr) {
            TZadStoragePage* next = head->next_in_chain_;
            delete head;
            head = next;
        }
    }
    chained_count_ = 0;
    changed_pages_ = nullptr;
}

// ---- TZadPageManager -------------------------------------------------------

TZadPageManager::TZadPageManager() = default;

TZadPageManager::~TZadPageManager() {
    for (std::unique_ptr<TZadStorage>& storage : storages_) {
        if (!storage) continue;
        storage->DeleteAllPages();
        storage->file_system_->CloseFile(storage->handle_);
        storage.reset();
    }
    for (TPoolList& list : free_pages_) {
        for (TZadStoragePage* page : list.pages) delete page;
        for (TZadPageSlab* slab : list.slabs) delete slab;
    }
}

void TZadPageManager::AddFileSystem(const WideString& name,
                                    std::unique_ptr<TzfFileSystem> fileSystem) {
    std::lock_guard guard(lock_);
    auto entry = std::make_unique<TFileSystemEntry>();
    entry->name = name;
    entry->fileSystem = std::move(fileSystem);
    file_systems_.push_back(std::move(entry));
}

TzfFileSystem* TZadPageManager::AcquireFileSystem(const WideString& name) {
    std::lock_guard guard(lock_);
    for (const std::unique_ptr<TFileSystemEntry>& entry : file_systems_) {
        if (CollateCompareW(entry->name, name) == 0) {
            ++entry->refCount;
            return entry->fileSystem.get();
        }
    }
    return nullptr;
}

void TZadPageManager::ReleaseFileSystem(TzfFileSystem* fileSystem) {
    std::lock_guard guard(lock_);
    const auto it = std::find_if(file_systems_.begin(), file_systems_.end(),
                                 [&](const std::unique_ptr<TFileSystemEntry>& entry) {
                                     return entry->fileSystem.get() == fileSystem;
                                 });
    if (it == file_systems_.end()) {
        const AnsiString root = fileSystem != nullptr ? fileSystem->GetRootPath() : AnsiString();
        throw EZadPageManager("Releasing file system", "File system \"" + root + "\" not fond");
    }
    if (--(*it)->refCount < 1) {
        // Out of the list first: a close that fails (a damaged container)
        // must not leave a closed file system for the next opener to find.
        const std::unique_ptr<TFileSystemEntry> last = std::move(*it);
        file_systems_.erase(it);
        last->fileSystem->Close();
    }
}

void TZadPageManager::IncreaseCacheLimit(int32_t, int32_t kilobytes) {
    std::lock_guard guard(lock_);
    cache_limit_ += int64_t{kilobytes} * 1024;
}

void TZadPageManager::DecreaseCacheLimit(int32_t, int32_t kilobytes) {
    std::lock_guard guard(lock_);
    cache_limit_ = std::max<int64_t>(0, cache_limit_ - int64_t{kilobytes} * 1024);
    rescan_size_ = 0;
    TrimCache();
    FreeEmptySlabs();
}

int64_t TZadPageManager::CacheLimit() {
    std::lock_guard guard(lock_);
    return cache_limit_;
}

int64_t TZadPageManager::CacheSize() {
    std::lock_guard guard(lock_);
    return cache_size_;
}

int64_t TZadPageManager::BufferBytes() {
    std::lock_guard guard(lock_);
    return slab_bytes_;
}

int64_t TZadPageManager::AbandonedPageCount() {
    std::lock_guard guard(lock_);
    return abandoned_pages_;
}

int32_t TZadPageManager::CreateStorage(TzfFileSystem* fileSystem, const WideString& name) {
    const AnsiString ansiName = rtl::WideToAnsi(name);
    // Descriptor 0 is a valid handle here; only negative ones mean failure.
    const int32_t handle = fileSystem->CreateFile(ansiName);
    if (handle < 0) {
        throw EZadPageManager("Cannot create storage " + ansiName,
                              "Error " + std::to_string(fileSystem->GetLastErrorCode()));
    }
    std::unique_ptr<TZadStorage> storage;
    try {
        storage = std::make_unique<TZadStorage>(name, fileSystem, handle, false, false);
        storage->created_exclusive_ = true;
    } catch (...) {
        fileSystem->CloseFile(handle);
        throw;
    }
    return RegisterStorage(std::move(storage));
}

int32_t TZadPageManager::RegisterStorage(std::unique_ptr<TZadStorage> storage) {
    std::lock_guard guard(lock_);
    for (size_t i = storages_.size(); i > 0; --i) {
        if (!storages_[i - 1]) {
            storages_[i - 1] = std::move(storage);
            return static_cast<int32_t>(i);
        }
    }
    storages_.push_back(std::move(storage));
    return static_cast<int32_t>(storages_.size());
}

int32_t TZadPageManager::FindStorage(TzfFileSystem* fileSystem, const WideString& name) {
    const AnsiString wanted = rtl::WideToAnsi(name);
    for (size_t i = 0; i < storages_.size(); ++i) {
        const TZadStorage* storage = storages_[i].get();
        if (storage == nullptr || storage->file_system_ != fileSystem) continue;
        const AnsiString open = rtl::WideToAnsi(storage->name_);
        // The collation alone would take "Strasse.dat" for an open
        // "Straße.dat": two files, one cache. File names differ only in
        // letter case, as the file systems match them.
        if (CollateCompareShort(open, wanted) == 0 && SameFileNameText(open, wanted)) {
            return static_cast<int32_t>(i + 1);
        }
    }
    return 0;
}

int32_t TZadPageManager::OpenStorage(TzfFileSystem* fileSystem, const WideString& name,
                                     bool readOnly, bool exclusive) {
    std::lock_guard guard(lock_);
    if (const int32_t id = FindStorage(fileSystem, name); id != 0) {
        ++storages_[id - 1]->ref_count_;
        return id;
    }
    const AnsiString ansiName = rtl::WideToAnsi(name);
    if (!FileSystemFileExists(*fileSystem, ansiName)) throw EZadPMStorageNotFound(name);
    const int32_t handle = fileSystem->OpenFile(ansiName, OpenModeOf(readOnly, exclusive));
    if (handle < 0) {
        throw EZadPMStorageAccessDenied(name, fileSystem->GetLastErrorCode());
    }
    std::unique_ptr<TZadStorage> storage;
    try {
        storage = std::make_unique<TZadStorage>(name, fileSystem, handle, readOnly, exclusive);
    } catch (...) {
        fileSystem->CloseFile(handle);
        throw;
    }
    storages_.push_back(std::move(storage));
    return static_cast<int32_t>(storages_.size());
}

void TZadPageManager::ReleaseStorage(int32_t storageId) {
    std::lock_guard guard(lock_);
    TZadStorage* storage = Storage(storageId);
    if (--storage->ref_count_ > 0) return;
    // Writing these pages now would put bytes on disk outside the table's
    // write lock, so they are dropped; but never silently.
    if (const int32_t changed = storage->ChangedPageCount(); changed > 0) {
        abandoned_pages_ += changed;
        EngineLog("Page manager: storage \"" + rtl::WideToAnsi(storage->name_) +
                  "\" released with " + std::to_string(changed) +
                  " changed pages not flushed; their changes are discarded");
    }
    storage->ForEachPage([this](TZadStoragePage* page) {
        ReturnToPool(page);
        return true;
    });
    storage->file_system_->CloseFile(storage->handle_);
    storages_[storageId - 1].reset();
}

TZadStorage* TZadPageManager::Storage(int32_t storageId) {
    if (storageId < 1 || static_cast<size_t>(storageId) > storages_.size() ||
        !storages_[storageId - 1]) {
        throw EZadPageManager("Storage", "Invalid storage id " + std::to_string(storageId));
    }
    return storages_[storageId - 1].get();
}

TZadStoragePage* TZadPageManager::GetPage(int32_t, int32_t storageId, int32_t tile,
                                          int32_t tilesPerPage, int32_t readAhead) {
    std::lock_guard guard(lock_);
    TZadStorage* storage = Storage(storageId);
    TZadStoragePage* page = storage->FindPage(tile);
    if (page == nullptr) {
        const bool sequential = storage->last_loaded_tile_ == tile - 1;
        storage->last_loaded_tile_ = tile;
        if (readAhead > 1 && tilesPerPage == 1 && sequential) {
            page = LoadTilesAhead(*storage, storageId, tile, readAhead);
            if (page != nullptr) return page;
        }
        page = LoadTile(storageId, tile, tilesPerPage);
        storage->Link(page);
        return page;
    }
    FitCachedPage(*storage, page);
    return page;
}

void TZadPageManager::FitCachedPage(TZadStorage& storage, TZadStoragePage* page) {
    const int32_t pageSize = storage.PageSize();
    if (page->size_ < pageSize) {
        // Grown: the bytes kept, the new ones zero.
        TZadPageSlab* slab = nullptr;
        uint8_t* larger = TakeBuffer(pageSize, slab);
        std::memcpy(larger, page->bytes_, static_cast<size_t>(page->size_));
        std::memset(larger + page->size_, 0, static_cast<size_t>(pageSize - page->size_));
        GiveBackBuffer(page->bytes_, page->slab_);
        cache_size_ += pageSize - page->size_;
        page->bytes_ = larger;
        page->slab_ = slab;
        page->size_ = pageSize;
    }
}

TZadStoragePage* TZadPageManager::LoadTile(int32_t storageId, int32_t tile, int32_t tilesPerPage) {
    TrimCache();
    TZadStorage* storage = Storage(storageId);
    const int32_t tileSize = storage->tile_size_;
    TZadStoragePage* page = AllocPage(tilesPerPage * tileSize);
    page->storage_id_ = storageId;
    page->tile_ = tile;
    const int32_t read = storage->file_system_->ReadAt(storage->handle_, page->Bytes(),
                                                       int64_t{tile} * tileSize, page->size_);
    if (read < 0) {
        ReturnToPool(page);
        throw EZadPageManager("Loading tile", "Cannot read tile from storage");
    }
    // Past the end of the file: zeros, not the buffer's earlier contents.
    const int32_t loaded = std::min(read, page->size_);
    std::memset(page->Bytes() + loaded, 0, static_cast<size_t>(page->size_ - loaded));
    return page;
}

TZadStoragePage* TZadPageManager::LoadTilesAhead(TZadStorage& storage, int32_t storageId,
                                                 int32_t tile, int32_t pages) {
    const int32_t size = storage.tile_size_;
    TrimCache();
    ahead_pages_.clear();
    ahead_pages_.push_back(AllocPage(size));
    // The pages after tile: only tiles inside the storage with no page
    // cached (a changed page must not be read over), and only while the
    // cache takes them without trimming (a trim could drop the pages just
    // read); the pool's free pages take nothing new.
    for (int32_t next = tile + 1; next < tile + pages; ++next) {
        if (next >= storage.SizeInTiles() || storage.FindPage(next) != nullptr) break;
        if (PoolFor(size).pages.empty() && cache_size_ + size > cache_limit_) break;
        ahead_pages_.push_back(AllocPage(size));
    }
    const auto count = static_cast<int32_t>(ahead_pages_.size());
    int32_t read = -1;
    if (count > 1) {
        // Straight into the pages, one call for the run.
        ahead_pieces_.clear();
        for (TZadStoragePage* page : ahead_pages_) ahead_pieces_.push_back({page->Bytes(), size});
        read = storage.file_system_->ReadRunAt(storage.handle_, ahead_pieces_.data(), count,
                                               int64_t{tile} * size);
    }
    if (read < 0) {
        // Nothing cached: the tile is read on its own, as without read-ahead.
        for (TZadStoragePage* page : ahead_pages_) ReturnToPool(page);
        ahead_pages_.clear();
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        TZadStoragePage* page = ahead_pages_[static_cast<size_t>(i)];
        page->storage_id_ = storageId;
        page->tile_ = tile + i;
        // Past the end of the file: zeros, as a single load gives.
        const auto loaded =
            static_cast<size_t>(std::clamp<int64_t>(int64_t{read} - int64_t{i} * size, 0, size));
        if (loaded < static_cast<size_t>(size)) {
            std::memset(page->Bytes() + loaded, 0, static_cast<size_t>(size) - loaded);
        }
        storage.Link(page);
    }
    storage.last_loaded_tile_ = tile + count - 1;
    TZadStoragePage* first = ahead_pages_.front();
    ahead_pages_.clear();
    return first;
}

TZadStoragePage* TZadPageManager::NewPage(int32_t, int32_t storageId, int32_t tile,
                                          int32_t tilesPerPage) {
    std::lock_guard guard(lock_);
    TZadStorage* storage = Storage(storageId);
    // The tile may still have its page from before the storage shrank
    // (discarding changes reads the shorter size of the file again). A second
    // page would take half the writes to the tile, and flushing one page
    // would undo the other's.
    TZadStoragePage* page = storage->FindPage(tile);
    if (page != nullptr) {
        FitCachedPage(*storage, page);
    } else {
        TrimCache();
        page = AllocPage(tilesPerPage * storage->tile_size_);
        std::memset(page->Bytes(), 0, static_cast<size_t>(page->size_));
        page->storage_id_ = storageId;
        page->tile_ = tile;
        storage->Link(page);
    }
    if (tile >= storage->SizeInTiles()) {
        storage->size_in_tiles_.store(tile + tilesPerPage, std::memory_order_relaxed);
    }
    return page;
}

TZadPageManager::TPoolList& TZadPageManager::PoolFor(int32_t size) {
    auto it = std::lower_bound(free_pages_.begin(), free_pages_.end(), size,
                               [](const TPoolList& list, int32_t s) { return list.size < s; });
    if (it == free_pages_.end() || it->size != size)
        it = free_pages_.insert(it, TPoolList{size, {}, {}, {}});
    return *it;
}

TZadStoragePage* TZadPageManager::AllocPage(int32_t size) {
    TPoolList& pool = PoolFor(size);
    TZadStoragePage* page;
    if (pool.pages.empty()) {
        TZadPageSlab* slab = nullptr;
        uint8_t* bytes = TakeBuffer(size, slab);
        page = new TZadStoragePage(bytes, slab, size);
        cache_size_ += size;
    } else {
        page = pool.pages.back();
        pool.pages.pop_back();
    }
    page->state_.store(kPageStateClean, std::memory_order_relaxed);
    return page;
}

void TZadPageManager::ReturnToPool(TZadStoragePage* page) {
    page->Reset();
    PoolFor(page->size_).pages.push_back(page);
}

void TZadPageManager::DeletePage(TZadStoragePage* page) {
    GiveBackBuffer(page->bytes_, page->slab_);
    delete page;
}

uint8_t* TZadPageManager::TakeBuffer(int32_t size, TZadPageSlab*& slab) {
    TPoolList& list = PoolFor(size);
    if (list.open.empty()) {
        auto made = std::make_unique<TZadPageSlab>();
        made->size = size;
        const size_t stride = TZadPageSlab::Stride(size);
        const size_t slabBytes =
            cache_limit_ >= kBulkSlabCacheLimit ? kBulkBlockBytes : kSlabBytes;
        made->capacity = static_cast<int32_t>(std::max<size_t>(1, slabBytes / stride));
        made->memory_bytes = std::max(slabBytes, made->Bytes());
        made->memory = static_cast<uint8_t*>(AllocateBulk(made->memory_bytes));
        ZAD_POISON(made->memory, made->Bytes());
        // The lowest buffer first.
        made->free.reserve(static_cast<size_t>(made->capacity));
        for (int32_t i = made->capacity; i-- > 0;) {
            made->free.push_back(made->memory + static_cast<size_t>(i) * stride);
        }
        slab_bytes_ += static_cast<int64_t>(made->Bytes());
        made->slab_index = list.slabs.size();
        made->open_index = list.open.size();
        list.slabs.push_back(made.get());
        list.open.push_back(made.release());
    }
    slab = list.open.back();
    uint8_t* bytes = slab->free.back();
    slab->free.pop_back();
    ++slab->used;
    if (slab->free.empty()) list.open.pop_back();
    ZAD_UNPOISON(bytes, static_cast<size_t>(size));
    return bytes;
}

void TZadPageManager::GiveBackBuffer(uint8_t* bytes, TZadPageSlab* slab) {
    ZAD_POISON(bytes, static_cast<size_t>(slab->size));
    TPoolList& list = PoolFor(slab->size);
    slab->free.push_back(bytes);
    --slab->used;
    if (slab->free.size() == 1) {
        slab->open_index = list.open.size();
        list.open.push_back(slab);
    }
    if (slab->used == 0 && slab_bytes_ > cache_limit_) FreeSlab(list, slab);
}

void TZadPageManager::FreeSlab(TPoolList& list, TZadPageSlab* slab) {
    // Out of both lists by moving their last entries into its places.
    list.open[slab->open_index] = list.open.back();
    list.open[slab->open_index]->open_index = slab->open_index;
    list.open.pop_back();
    list.slabs[slab->slab_index] = list.slabs.back();
    list.slabs[slab->slab_index]->slab_index = slab->slab_index;
    list.slabs.pop_back();
    slab_bytes_ -= static_cast<int64_t>(slab->Bytes());
    delete slab;
}

void TZadPageManager::FreeEmptySlabs() {
    for (TPoolList& list : free_pages_) {
        for (size_t i = list.slabs.size(); i-- > 0 && slab_bytes_ > cache_limit_;) {
            if (i < list.slabs.size() && list.slabs[i]->used == 0) FreeSlab(list, list.slabs[i]);
        }
    }
}

void TZadPageManager::TrimCache() {
    if (cache_size_ >= cache_limit_) DropFreePages();
    if (cache_size_ < cache_limit_) {
        rescan_size_ = 0;
        return;
    }
    // A walk over every cached page that found too few clean ones is not
    // repeated for each new page: only once the cache has grown by a
    // sixteenth of its limit since (changed pages of a long write fill it).
    if (cache_size_ < rescan_size_) return;
    ReleaseCleanPages();
    DropFreePages();
    rescan_size_ = cache_size_ >= cache_limit_ ? cache_size_ + cache_limit_ / kRescanShare : 0;
}

void TZadPageManager::DropFreePages() {
    while (static_cast<double>(cache_size_) >= kTrimTarget * static_cast<double>(cache_limit_)) {
        TPoolList* fullest = nullptr;
        for (TPoolList& list : free_pages_) {
            if (fullest == nullptr || list.pages.size() > fullest->pages.size()) fullest = &list;
        }
        if (fullest == nullptr || fullest->pages.empty()) return;
        const size_t drop = (fullest->pages.size() + 1) / 2;
        for (size_t i = 0; i < drop; ++i) {
            TZadStoragePage* page = fullest->pages.back();
            fullest->pages.pop_back();
            cache_size_ -= page->size_;
            DeletePage(page);
        }
    }
}

void TZadPageManager::ReleaseCleanPages() {
    cache_size_ = 0;
    for (const std::unique_ptr<TZadStorage>& storage : storages_) {
        if (!storage) continue;
        storage->ForEachPage([this](TZadStoragePage* page) {
            if (page->State() == kPageStateClean && page->pin_count_ == 0) {
                ReturnToPool(page);
                return true;
            }
            cache_size_ += page->size_;
            return false;
        });
    }
    for (const TPoolList& list : free_pages_) {
        cache_size_ += int64_t{list.size} * static_cast<int64_t>(list.pages.size());
    }
}

void TZadPageManager::Unpin(TZadStoragePage* page) {
    // A page whose storage has gone is already back in the pool.
    if (page->storage_id_ == 0) return;
    if (page->pin_count_ > 0) --page->pin_count_;
    if (page->pin_count_ == 0 && page->State() < 0) {
        Storage(page->storage_id_)->Unlink(page);
        ReturnToPool(page);
    }
}

void TZadPageManager::UnpinForMove(TZadStoragePage* page, int32_t size) {
    Unpin(page);
    if (page->pin_count_ == 0 && page->storage_id_ != 0 && page->size_ != size &&
        page->State() == kPageStateClean) {
        Storage(page->storage_id_)->Unlink(page);
        ReturnToPool(page);
    }
}

void TZadPageManager::MarkModified(TZadStoragePage* page, int32_t sessionNo) {
    std::lock_guard guard(lock_);
    if (page->State() != kPageStateClean) return;
    TZadStorage* storage = Storage(page->storage_id_);
    page->next_changed_ = storage->changed_pages_;
    storage->changed_pages_ = page;
    page->state_.store(sessionNo, std::memory_order_relaxed);
}

void TZadPageManager::SetLengthForFlush(TZadStorage& storage) {
    // Where writes alone set the length, only a cut makes the file longer
    // than the storage: without one the length is left as it is.
    if (storage.read_only_ || (!storage.cut_pending_ && storage.file_system_->LengthFollowsWrites())) {
        return;
    }
    SetFlushLength(*storage.file_system_, storage.handle_,
                   int64_t{storage.SizeInTiles()} * storage.tile_size_);
}

void TZadPageManager::FlushStorage(TZadStorage& storage) {
    std::lock_guard guard(lock_);
    if (storage.FlushGuarded()) return;
    const int64_t tileSize = storage.tile_size_;
    SetLengthForFlush(storage);
    // Nothing puts the length back: the cut stands.
    storage.cut_pending_ = false;
    const int32_t pageSize = storage.PageSize();
    while (TZadStoragePage* page = storage.changed_pages_) {
        if (page->State() > 0 && page->size_ >= pageSize) {
            // A short write is a failure too: the page stays changed.
            const int32_t written = storage.file_system_->WriteAt(
                storage.handle_, page->Bytes(), page->tile_ * tileSize, page->size_);
            if (written != page->size_) {
                throw EZadPageManager("Saving tile", "Cannot write tile to storage");
            }
        }
        page->state_.store(kPageStateClean, std::memory_order_relaxed);
        storage.changed_pages_ = page->next_changed_;
        page->next_changed_ = nullptr;
    }
}

void TZadPageManager::GuardStorage(TZadStorage& storage, bool hold) {
    std::lock_guard guard(lock_);
    if (hold) {
        ++storage.flush_guards_;
    } else if (storage.flush_guards_ > 0) {
        --storage.flush_guards_;
    }
}

std::vector<TZadStoragePage*> TZadPageManager::PagesToWrite(TZadStorage& storage) {
    const int32_t pageSize = storage.PageSize();
    std::vector<TZadStoragePage*> pages;
    for (TZadStoragePage* p = storage.changed_pages_; p != nullptr; p = p->next_changed_) {
        if (p->State() > 0 && p->size_ >= pageSize) pages.push_back(p);
    }
    // In file order: the disk sees one sweep, and a journal its images in
    // the order they lie.
    std::sort(pages.begin(), pages.end(), [](const TZadStoragePage* a, const TZadStoragePage* b) {
        return a->tile_ < b->tile_;
    });
    return pages;
}

TZadFlushExtent TZadPageManager::CaptureStorageImages(TZadStorage& storage,
                                                      const TZadBeforeImageReader& reader) {
    std::lock_guard guard(lock_);
    TZadFlushExtent extent;
    if (storage.FlushGuarded() || storage.read_only_) return extent;
    // No page to write and no cut waiting: the flush leaves the file as it
    // is, and its length need not be asked (a call per unchanged file of
    // every table a commit writes).
    const std::vector<TZadStoragePage*> pages = PagesToWrite(storage);
    if (pages.empty() && !storage.cut_pending_) return extent;
    const int64_t tileSize = storage.tile_size_;
    extent.OldLength = storage.file_system_->GetFileSize(storage.handle_);
    if (extent.OldLength < 0)
        throw EZadPageManager("Reading size", "Cannot determine the storage's size");
    extent.NewLength = storage.SizeInTiles() * tileSize;

    // The old bytes under the pages, read a run of neighbours at a time. A
    // page whose bytes are what the file holds (a row written again with the
    // values it had) is not written: it leaves the changed list clean, and
    // a file with no other page changed is neither written nor synced. The
    // journal takes the old bytes of the pages that do change.
    std::vector<TZadStoragePage*> same;
    const auto image = [&](int64_t at, const uint8_t* bytes, int64_t count) {
        for (int64_t done = 0; done < count; done += kBeforeImagePiece) {
            const auto piece = static_cast<int32_t>(std::min<int64_t>(kBeforeImagePiece, count - done));
            reader(at + done, piece, [&](uint8_t* into) { std::memcpy(into, bytes + done, piece); });
        }
    };
    std::vector<uint8_t>& old = before_scratch_;
    for (size_t i = 0; i < pages.size();) {
        const int64_t from = pages[i]->tile_ * tileSize;
        if (from >= extent.OldLength) break;  // the rest lie beyond the old end
        // A run of neighbours below the old end, up to a piece's size.
        size_t end = i;
        int64_t to = from;
        while (end < pages.size() && pages[end]->tile_ * tileSize == to && to < extent.OldLength &&
               (end == i || to - from + pages[end]->size_ <= kBeforeImagePiece)) {
            to += pages[end]->size_;
            ++end;
        }
        const int64_t below = std::min(to, extent.OldLength);
        old.resize(static_cast<size_t>(below - from));
        if (storage.file_system_->ReadAt(storage.handle_, old.data(), from,
                                         static_cast<int32_t>(below - from)) != below - from) {
            throw EZadPageManager("Reading before-image", "Cannot read tile from storage");
        }
        // The changed pages' old bytes, neighbours in one image.
        int64_t changedFrom = -1;
        for (size_t k = i; k < end; ++k) {
            const int64_t at = pages[k]->tile_ * tileSize;
            const int64_t stop = std::min(at + pages[k]->size_, below);
            const bool unchanged = stop - at == pages[k]->size_ &&
                                   std::memcmp(old.data() + (at - from), pages[k]->Bytes(),
                                               static_cast<size_t>(pages[k]->size_)) == 0;
            if (unchanged) {
                same.push_back(pages[k]);
                if (changedFrom >= 0) image(changedFrom, old.data() + (changedFrom - from), at - changedFrom);
                changedFrom = -1;
            } else if (changedFrom < 0) {
                changedFrom = at;
            }
        }
        if (changedFrom >= 0) image(changedFrom, old.data() + (changedFrom - from), below - changedFrom);
        i = end;
    }
    // The tail a shrink cuts off.
    for (int64_t at = extent.NewLength; at < extent.OldLength; at += kBeforeImagePiece) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(kBeforeImagePiece, extent.OldLength - at));
        reader(at, count, [&](uint8_t* into) {
            if (storage.file_system_->ReadAt(storage.handle_, into, at, count) != count) {
                throw EZadPageManager("Reading before-image", "Cannot read tile from storage");
            }
        });
    }
    if (!same.empty()) {
        for (TZadStoragePage* page : same) page->state_.store(kPageStateClean, std::memory_order_relaxed);
        TZadStoragePage** link = &storage.changed_pages_;
        while (*link != nullptr) {
            TZadStoragePage* page = *link;
            if (page->State() == kPageStateClean) {
                *link = page->next_changed_;
                page->next_changed_ = nullptr;
            } else {
                link = &page->next_changed_;
            }
        }
    }
    extent.Changes = pages.size() > same.size() || extent.NewLength < extent.OldLength;
    return extent;
}

TZadFlushExtent TZadPageManager::CaptureStorageImages(TZadStorage& storage,
                                                      const TZadBeforeImageSink& sink) {
    std::vector<uint8_t> buffer;
    return CaptureStorageImages(
        storage, [&](int64_t offset, int32_t count, const std::function<void(uint8_t*)>& read) {
            buffer.resize(static_cast<size_t>(count));
            read(buffer.data());
            sink(offset, buffer.data(), count);
        });
}

void TZadPageManager::WriteStorageChanges(TZadStorage& storage) {
    std::lock_guard guard(lock_);
    if (storage.FlushGuarded()) return;
    const int64_t tileSize = storage.tile_size_;
    SetLengthForFlush(storage);
    // The pages come in file order; neighbours go out in one call.
    constexpr size_t kPiecesPerCall = 1024;
    const std::vector<TZadStoragePage*> pages = PagesToWrite(storage);
    std::vector<TzfWritePiece> run;
    run.reserve(std::min(pages.size(), kPiecesPerCall));
    for (size_t i = 0; i < pages.size();) {
        const int64_t from = pages[i]->tile_ * tileSize;
        int64_t to = from;
        int32_t bytes = 0;
        run.clear();
        for (; i < pages.size() && run.size() < kPiecesPerCall; ++i) {
            const TZadStoragePage* page = pages[i];
            if (page->tile_ * tileSize != to) break;
            run.push_back({page->Bytes(), page->size_});
            to += page->size_;
            bytes += page->size_;
        }
        if (storage.file_system_->WriteRunAt(storage.handle_, run.data(),
                                             static_cast<int32_t>(run.size()), from) != bytes) {
            throw EZadPageManager("Saving tile", "Cannot write tile to storage");
        }
    }
}

void TZadPageManager::MarkStorageClean(TZadStorage& storage) {
    std::lock_guard guard(lock_);
    if (storage.FlushGuarded()) return;
    // The flush stands, its cut with it. Until here a failed flush whose
    // journal puts the old length back leaves the cut to the next one.
    storage.cut_pending_ = false;
    while (TZadStoragePage* page = storage.changed_pages_) {
        page->state_.store(kPageStateClean, std::memory_order_relaxed);
        storage.changed_pages_ = page->next_changed_;
        page->next_changed_ = nullptr;
    }
}

void TZadPageManager::InvalidatePages(TZadStorage& storage) {
    std::lock_guard guard(lock_);
    storage.NoteChange();
    storage.ForEachPage([this](TZadStoragePage* page) {
        if (page->pin_count_ > 0) {
            page->state_.store(kPageStateInvalid, std::memory_order_relaxed);
            return false;
        }
        ReturnToPool(page);
        return true;
    });
}

void TZadPageManager::RefreshStorage(TZadStorage& storage, int32_t sessionNo) {
    std::lock_guard guard(lock_);
    // Pages another session of this process changed and has not written
    // (a second tree on an index file) are that session's work, not what
    // another process wrote: they stay, and so does the length they (and a
    // cut waiting with them) give the storage. Dropping them lost the work,
    // and left the other tree a header whose nodes were gone.
    bool othersChanged = false;
    for (const TZadStoragePage* p = storage.changed_pages_; p != nullptr; p = p->next_changed_) {
        if (p->State() != sessionNo) othersChanged = true;
    }
    if (!othersChanged) {
        InvalidatePages(storage);
        storage.ReadSize();
        return;
    }
    storage.NoteChange();
    storage.ForEachPage([this, sessionNo](TZadStoragePage* page) {
        if (page->State() > 0 && page->State() != sessionNo) return false;
        if (page->pin_count_ > 0) {
            page->state_.store(kPageStateInvalid, std::memory_order_relaxed);
            return false;
        }
        ReturnToPool(page);
        return true;
    });
}

void TZadPageManager::DiscardStorageChanges(TZadStorage& storage) {
    std::lock_guard guard(lock_);
    storage.NoteChange();
    storage.ForEachPage([this](TZadStoragePage* page) {
        if (page->State() <= 0) return false;
        if (page->pin_count_ > 0) {
            page->state_.store(kPageStateInvalid, std::memory_order_relaxed);
            return false;
        }
        ReturnToPool(page);
        return true;
    });
    storage.changed_pages_ = nullptr;
    storage.ReadSize();
}

void TZadPageManager::TruncateStorage(TZadStorage& storage, int32_t tiles) {
    std::lock_guard guard(lock_);
    storage.NoteChange();
    storage.size_in_tiles_.store(tiles, std::memory_order_relaxed);
    storage.cut_pending_ = true;
    // A page beyond the end that nobody pins goes to the pool even when
    // changed: an invalid page that nobody pins would never be freed.
    storage.ForEachPage([this, tiles](TZadStoragePage* page) {
        if (page->tile_ < tiles) return false;
        if (page->pin_count_ > 0) {
            page->state_.store(kPageStateInvalid, std::memory_order_relaxed);
            return false;
        }
        ReturnToPool(page);
        return true;
    });
}

void TZadPageManager::SetStoragePageSize(TZadStorage& storage, int32_t bytes) {
    std::lock_guard guard(lock_);
    storage.NoteChange();
    const int32_t tilesPerPage = storage.tile_size_ >= bytes ? 1 : bytes / storage.tile_size_;
    if (tilesPerPage != storage.TilesPerPage()) InvalidatePages(storage);
    storage.page_size_.store(bytes, std::memory_order_relaxed);
}

void TZadPageManager::ReopenStorageShared(TZadStorage& storage) {
    std::lock_guard guard(lock_);
    storage.NoteChange();
    const AnsiString name = rtl::WideToAnsi(storage.name_);
    storage.file_system_->CloseFile(storage.handle_);
    storage.handle_ = storage.file_system_->OpenFile(name, kOpenReadWrite | kShareDenyNone);
    if (storage.handle_ >= 0) {
        storage.created_exclusive_ = false;
        return;
    }
    // Refused (another handle denies writing, say): the storage keeps its
    // file as it had it, and the caller learns that nothing changed.
    const int32_t error = storage.file_system_->GetLastErrorCode();
    storage.handle_ =
        storage.file_system_->OpenFile(name, OpenModeOf(storage.read_only_, storage.exclusive_));
    throw EZadPMStorageAccessDenied(storage.name_, error);
}

TZadPageManager& GetPageManager() {
    // Never freed: storages may still be open while the process ends, and
    // their files close with it.
    static TZadPageManager* const manager = new TZadPageManager();
    return *manager;
}

}  // namespace zad
