#pragma once
// The process-wide page cache through which every table file reads and
// writes: data, index, memo, blob and full-text files.
//
// A storage is one file of one file system, shared by every client that opens
// it by name. Storages are read and written in tiles (the file system's tile
// size, 8192 for folders of files). A client page lies inside one tile when it
// is not larger than a tile and spans a whole number of tiles otherwise; the
// unit of caching is the manager page: tiles-per-page consecutive tiles that
// start at a multiple of tiles-per-page.
//
// Page states: 0 clean; positive: changed by that session and not yet
// written; -1 invalid (must be read again; an invalid page is never used
// again and goes to the pool when its last pin goes).
//
// Invariants:
// - A page is on its storage's ChangedPages list exactly while its State is
//   positive.
// - A page in the pool has State 0, StorageId 0, Tile 0, no links and no pins.
// - CacheSize is the sum of the Sizes of all pages the manager holds, cached
//   or pooled.
// - Trimming never writes, and never evicts a changed or pinned page.
// - Buffers handed out hold no bytes of an earlier use: what a load does not
//   overwrite is zero.
//
// Flush guard: while any client holds a storage's guard, flushing the
// storage writes nothing and marks nothing clean, whoever calls (the data
// file, a B-tree, another session's table on the same storage). A table
// holds it on each of its storages while its transaction runs, so that
// nothing of the transaction reaches the files before it commits.
//
// A table that writes its storages as one atomic step does it in three
// calls per storage: CaptureBeforeImages (what the write will overwrite or
// cut off, read from the file, for the table's page journal), WriteChanges
// (the pages, which stay changed) and MarkClean once the journal is gone.
//
// Locking: one re-entrant lock (Lock()) guards the storage list, the file
// system registry, the cache counts, every chain and the changed lists, page
// lookup, trimming, flushing and page pins. The byte accessors of page sites
// take no lock: sites of different sessions pinned on one page share its
// buffer, and the engine's table locks keep writers apart. A page's State is
// atomic, because those accessors read it to notice invalidation.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/critical_section.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"

namespace zad {

class TZadClientStorage;
class TZadStoragePageSite;
class TZadPageManager;
struct TZadPageSlab;

// Failures of the page manager. Messages read context + ": " + text.
class EZadPageManager : public EZadException {
public:
    explicit EZadPageManager(const std::string& message) : EZadException(message) {}
    EZadPageManager(const std::string& context, const std::string& text)
        : EZadException(context + ": " + text) {}
};

// "Storage "<name>" not found"
class EZadPMStorageNotFound : public EZadPageManager {
public:
    explicit EZadPMStorageNotFound(const WideString& name);
};

// "Cannot open storage "<name>": <system text of the error>"; Error() is the
// file system's code (Windows numbering: 32 when another handle's share mode
// refuses the open).
class EZadPMStorageAccessDenied : public EZadPageManager {
public:
    EZadPMStorageAccessDenied(const WideString& name, int32_t error);
    int32_t Error() const { return error_; }

private:
    int32_t error_;
};

// What writing a storage's changes would do to its file.
struct TZadFlushExtent {
    // The file's length before the write.
    int64_t OldLength = 0;
    // The length the storage cuts the file to; the file keeps OldLength when
    // this is larger (pages written beyond OldLength make it grow).
    int64_t NewLength = 0;
    // Pages to write or a tail to cut.
    bool Changes = false;
};

// Receives the former bytes of a file, offset first, in pieces of at most
// kBeforeImagePiece bytes.
using TZadBeforeImageSink =
    std::function<void(int64_t offset, const uint8_t* bytes, int32_t count)>;
// The same, read where the receiver wants them: it is told the offset and
// count of each piece and calls read once with room for count bytes (which
// raises when the file cannot be read).
using TZadBeforeImageReader = std::function<void(
    int64_t offset, int32_t count, const std::function<void(uint8_t* into)>& read)>;
constexpr int32_t kBeforeImagePiece = 1 << 20;

constexpr int32_t kPageStateClean = 0;
constexpr int32_t kPageStateInvalid = -1;

// A manager page, cached in a storage's chain or free in the pool. Its
// buffer belongs to one of the manager's slabs.
class TZadStoragePage {
public:
    TZadStoragePage(uint8_t* bytes, TZadPageSlab* slab, int32_t size)
        : bytes_(bytes), slab_(slab), size_(size) {}
    TZadStoragePage(const TZadStoragePage&) = delete;
    TZadStoragePage& operator=(const TZadStoragePage&) = delete;

    uint8_t* Bytes() const { return bytes_; }
    int32_t Size() const { return size_; }
    int32_t State() const { return state_.load(std::memory_order_relaxed); }
    int32_t StorageId() const { return storage_id_; }
    int32_t Tile() const { return tile_; }
    int32_t PinCount() const { return pin_count_; }

private:
    friend class TZadPageManager;
    friend class TZadStorage;
    friend class TZadStoragePageSite;

    // Back to the pool form: no state, storage, tile, links or pins.
    void Reset();

    uint8_t* bytes_;
    TZadPageSlab* slab_;
    int32_t size_;
    std::atomic<int32_t> state_{kPageStateClean};
    int32_t storage_id_ = 0;
    int32_t tile_ = 0;  // first tile
    TZadStoragePage* next_in_chain_ = nullptr;
    TZadStoragePage* next_changed_ = nullptr;
    int32_t pin_count_ = 0;
};

// One open file of a file system and its cached pages.
class TZadStorage {
public:
    TZadStorage(const WideString& name, TzfFileSystem* fileSystem, int32_t handle, bool readOnly,
                bool exclusive);
    TZadStorage(const TZadStorage&) = delete;
    TZadStorage& operator=(const TZadStorage&) = delete;

    const WideString& Name() const { return name_; }
    TzfFileSystem* FileSystem() const { return file_system_; }
    int32_t Handle() const { return handle_; }
    bool ReadOnly() const { return read_only_; }
    bool Exclusive() const { return exclusive_; }
    // The handle is the one CreateStorage made, which no other handle can
    // open beside (until ReopenStorageShared).
    bool HeldExclusively() const { return exclusive_ || created_exclusive_; }
    int32_t TileSize() const { return tile_size_; }
    int32_t SizeInTiles() const { return size_in_tiles_.load(std::memory_order_relaxed); }
    // 0 until a client storage sets it.
    int32_t PageSize() const { return page_size_.load(std::memory_order_relaxed); }
    // 1 when a client page fits in a tile, else PageSize div tile size.
    int32_t TilesPerPage() const;
    int32_t RefCount() const { return ref_count_; }
    // Cached pages in the chains (valid or invalid).
    int32_t CachedPageCount() const { return chained_count_; }
    int32_t ChangedPageCount() const;
    // The bytes of those pages.
    int64_t ChangedPageBytes() const;
    // Hash chains of the tile lookup.
    size_t ChainCount() const { return chains_.size(); }
    // Some client holds the flush guard.
    bool FlushGuarded() const { return flush_guards_ > 0; }

    // Moves whenever the bytes of a cached page may have changed: a page site
    // marks a page changed (through any client, whichever session, even a
    // page changed already), or pages are dropped or made invalid (refresh,
    // discarded changes, a cut, another page size) or the file is opened
    // again. A reader that keeps a place in a pinned page (the B-tree's
    // remembered position) compares this instead of the bytes.
    uint64_t ChangeStamp() const { return change_stamp_.load(std::memory_order_relaxed); }
    void NoteChange() { change_stamp_.fetch_add(1, std::memory_order_relaxed); }

private:
    friend class TZadPageManager;
    friend class TZadClientStorage;

    // The first page of tile that is not invalid, or nullptr.
    TZadStoragePage* FindPage(int32_t tile) const;
    void Link(TZadStoragePage* page);
    void Unlink(TZadStoragePage* page);
    // SizeInTiles from the file's size. Raises EZadPageManager "Reading
    // size: ..." when the file system answers a negative size.
    void ReadSize();
    size_t ChainOf(int32_t tile) const { return static_cast<uint32_t>(tile) & chain_mask_; }
    void Rehash(size_t chains);
    // Offers every cached page to visit(page); a page for which it answers
    // true leaves its chain (visit may have sent it to the pool). Afterwards
    // the changed list keeps only pages whose State is still positive.
    template <class Visit>
    void ForEachPage(Visit visit);
    // Frees every cached page (the manager is going away).
    void DeleteAllPages();

    WideString name_;
    TzfFileSystem* file_system_;
    int32_t handle_;
    bool read_only_;
    bool exclusive_;
    bool created_exclusive_ = false;
    int32_t tile_size_;
    std::atomic<int32_t> size_in_tiles_{0};
    int32_t last_loaded_tile_ = -2;  // the last tile read from the file (read-ahead)
    // A cut (TruncateStorage) that no flush has given the file yet: only
    // then can the file be longer than SizeInTiles says, and a flush that
    // writes no page still changes it.
    bool cut_pending_ = false;
    std::atomic<int32_t> page_size_{0};
    std::atomic<uint64_t> change_stamp_{0};
    int32_t ref_count_ = 1;
    int32_t flush_guards_ = 0;  // clients holding the flush guard
    // Hash chains by tile. The table doubles when it holds more than two pages
    // per chain on average, so a lookup stays short however far the file grows.
    std::vector<TZadStoragePage*> chains_;
    size_t chain_mask_ = 0;
    int32_t chained_count_ = 0;
    TZadStoragePage* changed_pages_ = nullptr;       // most recently changed first
    std::vector<TZadStoragePage*> changed_scratch_;  // ForEachPage's copy of the changed list
};

class TZadPageManager {
public:
    TZadPageManager();
    // Frees every page and closes the storages still open.
    ~TZadPageManager();
    TZadPageManager(const TZadPageManager&) = delete;
    TZadPageManager& operator=(const TZadPageManager&) = delete;

    TzfCriticalSection& Lock() { return lock_; }

    // ---- File systems ------------------------------------------------------

    // Registers a file system under a name with count 0. The session that
    // registers it acquires it right after.
    void AddFileSystem(const WideString& name, std::unique_ptr<TzfFileSystem> fileSystem);
    // The file system registered under the name (compared as the engine
    // collates, without case and accents), its count raised; nullptr when none.
    TzfFileSystem* AcquireFileSystem(const WideString& name);
    // Lowers the count; below 1 the file system leaves the list and is closed
    // and freed, also when its close raises (raised on). Raises
    // EZadPageManager "Releasing file system: ..." for one not registered.
    void ReleaseFileSystem(TzfFileSystem* fileSystem);

    // ---- Cache limit -------------------------------------------------------

    // The session number is not used.
    void IncreaseCacheLimit(int32_t sessionNo, int32_t kilobytes);
    // Lowers the limit (not below 0) and trims the cache.
    void DecreaseCacheLimit(int32_t sessionNo, int32_t kilobytes);
    int64_t CacheLimit();
    int64_t CacheSize();
    // The memory the page buffers take: every slab with its free buffers.
    // A slab is made only when every slab of its size is full, and freed
    // when its last buffer comes back while the slabs hold more than the
    // limit (empty slabs up to the limit are kept for the next pages).
    int64_t BufferBytes();
    // Changed pages thrown away because their storage was released before
    // they were flushed, counted over the manager's life. Each such release
    // also writes a line to the engine log.
    int64_t AbandonedPageCount();

    // ---- Storages ----------------------------------------------------------

    // Creates (or empties) the file and registers a new storage for it. Raises
    // EZadPageManager "Cannot create storage <name>: Error <code>".
    int32_t CreateStorage(TzfFileSystem* fileSystem, const WideString& name);
    // Shares a storage of the same file system open under the same name,
    // letter case aside (whatever modes it was opened with), or opens the
    // file: mode 16, 18, 64 or 66 from the flags. Raises
    // EZadPMStorageNotFound or EZadPMStorageAccessDenied.
    int32_t OpenStorage(TzfFileSystem* fileSystem, const WideString& name, bool readOnly,
                        bool exclusive);
    // Drops one reference; the last one sends every cached page to the pool
    // unwritten, closes the file and frees the storage.
    void ReleaseStorage(int32_t storageId);
    // REQUIRES: storageId names an open storage.
    TZadStorage* Storage(int32_t storageId);

    // ---- Pages (for client storages and page sites) ------------------------

    // The cached page of tile, or the page loaded from the file. Raises
    // EZadPageManager "Loading tile: ..." when the file cannot be read.
    // readAhead > 1: when the storage's last load was of the tile just
    // before (a sequential walk), up to readAhead one-tile pages from tile on
    // are read with one call and cached, as far as the storage reaches, no
    // page of those tiles is cached and the cache has room for them.
    TZadStoragePage* GetPage(int32_t sessionNo, int32_t storageId, int32_t tile,
                             int32_t tilesPerPage, int32_t readAhead = 0);
    // A zeroed page for tile, which lies beyond the end of the storage (or
    // the page still cached for it); the storage grows to hold it.
    TZadStoragePage* NewPage(int32_t sessionNo, int32_t storageId, int32_t tile,
                             int32_t tilesPerPage);

private:
    friend class TZadClientStorage;
    friend class TZadStoragePageSite;

    struct TFileSystemEntry {
        WideString name;
        std::unique_ptr<TzfFileSystem> fileSystem;
        int32_t refCount = 0;
    };

    // Free pages of one size, last in first out, and the slabs that hold
    // the buffers of all pages of that size.
    struct TPoolList {
        int32_t size;
        std::vector<TZadStoragePage*> pages;
        std::vector<TZadPageSlab*> slabs;  // every slab of the size
        std::vector<TZadPageSlab*> open;   // the slabs with a free buffer
    };

    int32_t RegisterStorage(std::unique_ptr<TZadStorage> storage);
    int32_t FindStorage(TzfFileSystem* fileSystem, const WideString& name);
    TZadStoragePage* LoadTile(int32_t storageId, int32_t tile, int32_t tilesPerPage);
    // The page of tile and the pages after it (GetPage's read-ahead); the
    // others are linked into the storage. Nullptr, nothing changed, when no
    // page after tile can be read ahead or the one read fails.
    TZadStoragePage* LoadTilesAhead(TZadStorage& storage, int32_t storageId, int32_t tile,
                                    int32_t pages);
    // Grows a cached page found for a tile to the storage's page size.
    void FitCachedPage(TZadStorage& storage, TZadStoragePage* page);
    TZadStoragePage* AllocPage(int32_t size);
    void ReturnToPool(TZadStoragePage* page);
    // Frees a page taken out of the pool or a chain, and its buffer.
    void DeletePage(TZadStoragePage* page);
    // A buffer of size bytes from a slab with room, or from a new slab;
    // its bytes are undefined.
    uint8_t* TakeBuffer(int32_t size, TZadPageSlab*& slab);
    // Gives a buffer back to its slab; an empty slab is freed once the slabs
    // hold more than the cache limit.
    void GiveBackBuffer(uint8_t* bytes, TZadPageSlab* slab);
    void FreeSlab(TPoolList& list, TZadPageSlab* slab);
    // Frees empty slabs until the slabs hold no more than the cache limit.
    void FreeEmptySlabs();
    TPoolList& PoolFor(int32_t size);
    void TrimCache();
    void DropFreePages();
    void ReleaseCleanPages();

    // Page pins, under the lock. Unpinning an invalid page for the last time
    // sends it to the pool.
    void Pin(TZadStoragePage* page) { ++page->pin_count_; }
    void Unpin(TZadStoragePage* page);
    // Unpins a page a site leaves for one of size. A clean page of another
    // size that nobody pins any more goes to the pool; a changed one stays
    // until it is flushed.
    void UnpinForMove(TZadStoragePage* page, int32_t size);
    void MarkModified(TZadStoragePage* page, int32_t sessionNo);

    // The client-level maintenance of a storage, under the lock.
    void FlushStorage(TZadStorage& storage);
    void GuardStorage(TZadStorage& storage, bool hold);
    TZadFlushExtent CaptureStorageImages(TZadStorage& storage, const TZadBeforeImageSink& sink);
    TZadFlushExtent CaptureStorageImages(TZadStorage& storage,
                                         const TZadBeforeImageReader& reader);
    void WriteStorageChanges(TZadStorage& storage);
    void MarkStorageClean(TZadStorage& storage);
    // The changed pages a flush writes (of the storage's page size), by tile.
    std::vector<TZadStoragePage*> PagesToWrite(TZadStorage& storage);
    // Gives the file the storage's length before a flush writes its pages,
    // where that can change it; the cut stays pending until the flush
    // stands (FlushStorage, MarkStorageClean). REQUIRES: lock_ held.
    void SetLengthForFlush(TZadStorage& storage);
    // Drops the cached pages but those another session changed and has not
    // written, and reads the size again unless such pages stay.
    void RefreshStorage(TZadStorage& storage, int32_t sessionNo);
    void DiscardStorageChanges(TZadStorage& storage);
    // Pinned pages become invalid, the others go to the pool.
    void InvalidatePages(TZadStorage& storage);
    // The storage ends after tiles tiles; pages beyond become invalid when
    // pinned and go to the pool otherwise.
    void TruncateStorage(TZadStorage& storage, int32_t tiles);
    void SetStoragePageSize(TZadStorage& storage, int32_t bytes);
    void ReopenStorageShared(TZadStorage& storage);

    // Declared first: the members below are freed under no lock, but the lock
    // must outlive every use during destruction.
    TzfCriticalSection lock_;
    std::vector<std::unique_ptr<TFileSystemEntry>> file_systems_;
    std::vector<std::unique_ptr<TZadStorage>> storages_;  // id = index + 1; closed: empty slot
    std::vector<TPoolList> free_pages_;                   // by size, ascending
    int64_t slab_bytes_ = 0;                              // the buffers of every slab
    int64_t cache_limit_ = 0;
    // The old bytes under a run of pages a commit compares before it
    // journals them (under the lock).
    std::vector<uint8_t> before_scratch_;
    int64_t cache_size_ = 0;
    // Above the limit: the size from which clean pages are looked for again.
    int64_t rescan_size_ = 0;
    int64_t abandoned_pages_ = 0;
    // LoadTilesAhead's pages and the pieces of its read.
    std::vector<TZadStoragePage*> ahead_pages_;
    std::vector<TzfReadPiece> ahead_pieces_;
};

// The process's page manager, made on first use. It lives until the process
// ends; the files it still has open close with the process.
TZadPageManager& GetPageManager();

}  // namespace zad
