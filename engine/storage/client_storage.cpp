/*
 * Carries a client's page-wise reads and writes down to the tiles held by the shared page manager.
 * Open or CreateStorage comes first, since most other calls go straight through the storage
 * pointer. A site turns a client page number into a tile and an offset, pins the manager page
 * there and keeps it until the site moves or is released. Byte access goes through Bytes, which
 * locates an invalid page again, and the writing calls end in MarkModified. Pinning and page
 * lookups happen under the manager's lock.
 */
#include "engine/storage/client_storage.h"

#include <cstring>
#include <mutex>

#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

[[noreturn]] void RaiseInvalidPageNo() {
    throw EZadPageManager("Loading page", "Invalid page no");
}

}  // namespace

// ---- TZadClientStorage -----------------------------------------------------

TZadClientStorage::TZadClientStorage(TZadPageManager* manager, TzfFileSystem* fileSystem,
                                     int32_t sessionNo)
    : manager_(manager), file_system_(fileSystem), session_no_(sessionNo) {}

// The flush guard and the read-ahead count are not carried over either; both start at their
// defaults.
std::unique_ptr<TZadClientStorage> TZadClientStorage::CreateCopy(const TZadClientStorage& other) {
    return std::make_unique<TZadClientStorage>(other.manager_, other.file_system_,
                                               other.session_no_);
}

TZadClientStorage::~TZadClientStorage() {
    if (IsOpen()) Close();
}

void TZadClientStorage::CreateStorage() {
    storage_id_ = manager_->CreateStorage(file_system_, name_);
    {
        // The storage list grows under other threads' opens.
        std::lock_guard guard(manager_->Lock());
        storage_ = manager_->Storage(storage_id_);
        if (page_size_ == 0) page_size_ = storage_->TileSize();
        // Recorded in the storage so that a later Open by another client adopts this size instead
        // of its own.
        storage_->page_size_.store(page_size_, std::memory_order_relaxed);
        if (holds_guard_) manager_->GuardStorage(*storage_, true);
    }
    site_ = NewSite();
}

TZadStoragePageSite* TZadClientStorage::Open(bool readOnly, bool exclusive) {
    storage_id_ = manager_->OpenStorage(file_system_, name_, readOnly, exclusive);
    {
        std::lock_guard guard(manager_->Lock());
        storage_ = manager_->Storage(storage_id_);
        // A size already set on the storage overrides the client's own, because page numbers of
        // all its clients must mean the same bytes.
        if (storage_->PageSize() != 0) {
            page_size_ = storage_->PageSize();
        } else {
            if (page_size_ == 0) page_size_ = storage_->TileSize();
            storage_->page_size_.store(page_size_, std::memory_order_relaxed);
        }
        if (holds_guard_) manager_->GuardStorage(*storage_, true);
    }
    site_ = NewSite();
    return site_.get();
}

void TZadClientStorage::Close() {
    // The site goes first: its destructor unpins its page through this client's manager, which has
    // to happen before the storage is released.
    site_.reset();
    if (!IsOpen()) return;
    std::lock_guard guard(manager_->Lock());
    // Let go while storage_ is still valid. holds_guard_ itself stays set, which is how the next
    // Open knows to take the guard again.
    if (holds_guard_) manager_->GuardStorage(*storage_, false);
    manager_->ReleaseStorage(storage_id_);
    storage_id_ = 0;
    storage_ = nullptr;
}

std::unique_ptr<TZadStoragePageSite> TZadClientStorage::NewSite() {
    return std::make_unique<TZadStoragePageSite>(this);
}

void TZadClientStorage::Flush() {
    manager_->FlushStorage(*storage_);
}

void TZadClientStorage::SetFlushGuard(bool hold) {
    // Repeated calls with the same value stop here, so one client enters the guard at most once
    // and a single release undoes it.
    if (hold == holds_guard_) return;
    holds_guard_ = hold;
    if (IsOpen()) manager_->GuardStorage(*storage_, hold);
}

bool TZadClientStorage::IsFlushGuarded() const {
    std::lock_guard guard(manager_->Lock());
    return storage_->FlushGuarded();
}

TZadFlushExtent TZadClientStorage::CaptureBeforeImages(const TZadBeforeImageSink& sink) {
    return manager_->CaptureStorageImages(*storage_, sink);
}

TZadFlushExtent TZadClientStorage::CaptureBeforeImages(const TZadBeforeImageReader& reader) {
    return manager_->CaptureStorageImages(*storage_, reader);
}

void TZadClientStorage::WriteChanges() {
    manager_->WriteStorageChanges(*storage_);
}

void TZadClientStorage::MarkClean() {
    manager_->MarkStorageClean(*storage_);
}

void TZadClientStorage::Refresh() {
    manager_->RefreshStorage(*storage_, session_no_);
}

void TZadClientStorage::DiscardChanges() {
    manager_->DiscardStorageChanges(*storage_);
}

void TZadClientStorage::SetPageCount(int32_t pages) {
    std::lock_guard guard(manager_->Lock());
    const int64_t tileSize = storage_->TileSize();
    // Division towards zero: the next whole tile, and 0 pages still one tile.
    const auto tiles = static_cast<int32_t>((int64_t{pages} * page_size_ - 1) / tileSize + 1);
    if (tiles == storage_->SizeInTiles()) return;
    // The own site may hold a page in the part being cut off, so it lets go first. Release takes
    // the manager's lock again, which relies on that lock being recursive.
    site_->Release();
    manager_->TruncateStorage(*storage_, tiles);
}

void TZadClientStorage::SetPageSize(int32_t bytes) {
    // The manager goes first: if it throws, this client keeps its old page size.
    if (IsOpen()) manager_->SetStoragePageSize(*storage_, bytes);
    page_size_ = bytes;
}

void TZadClientStorage::ReopenShared() {
    manager_->ReopenStorageShared(*storage_);
}

int32_t TZadClientStorage::PageCount() const {
    // Guards the division, and lets a client that has no page size yet answer 0 without touching
    // storage_.
    if (page_size_ <= 0) return 0;
    const int64_t bytes = StorageSize();
    // A partly filled last page counts as a page: 20480 bytes in 16384-byte pages make 2.
    return static_cast<int32_t>(bytes / page_size_ + (bytes % page_size_ != 0 ? 1 : 0));
}

int64_t TZadClientStorage::StorageSize() const {
    return int64_t{storage_->SizeInTiles()} * storage_->TileSize();
}

int64_t TZadClientStorage::ChangedBytes() const {
    if (!IsOpen()) return 0;
    std::lock_guard guard(manager_->Lock());
    return storage_->ChangedPageBytes();
}

// ---- TZadStoragePageSite ---------------------------------------------------

TZadStoragePageSite::~TZadStoragePageSite() {
    // The manager is reached through the client, so a site that holds a page must not outlive its
    // client.
    if (page_ == nullptr) return;
    std::lock_guard guard(client_->Manager()->Lock());
    client_->Manager()->Unpin(page_);
}

void TZadStoragePageSite::Load(int32_t pageNo) {
    if (pageNo < 0 || pageNo >= client_->PageCount()) RaiseInvalidPageNo();
    const TZadStorage* storage = client_->Storage();
    // The same page is kept only while it is valid and still as large as the storage's current
    // page layout; after an invalidation or a page size change it is located anew.
    if (pageNo == page_no_ && page_ != nullptr && page_->State() >= 0 &&
        page_->Size() == storage->TilesPerPage() * storage->TileSize()) {
        return;
    }
    page_no_ = pageNo;
    Locate(false);
}

// Unlike Load, there is no range check here: a page number past the end is how the storage grows.
void TZadStoragePageSite::Allocate(int32_t pageNo) {
    page_no_ = pageNo;
    Locate(true);
}

void TZadStoragePageSite::Release() {
    if (page_ != nullptr) {
        std::lock_guard guard(client_->Manager()->Lock());
        client_->Manager()->Unpin(page_);
    }
    page_ = nullptr;
    page_no_ = -1;
}

void TZadStoragePageSite::Locate(bool allocate) {
    TZadStorage* storage = client_->Storage();
    const int64_t tileSize = storage->TileSize();
    const int64_t pageSize = client_->PageSize();
    const int32_t tilesPerPage = storage->TilesPerPage();
    const int64_t position = int64_t{page_no_} * pageSize;
    // Rounds down to the first tile of the group that makes up one page. With 4096-byte tiles,
    // page 3 of 16384 bytes at 4 tiles per page starts at 49152, tile 12, offset 0; page 5 of 1024
    // bytes at 1 tile per page starts at 5120, tile 1, offset 1024.
    const auto tile = static_cast<int32_t>(position / tileSize / tilesPerPage * tilesPerPage);
    const auto size = static_cast<int32_t>(tilesPerPage * tileSize);
    const auto offset = static_cast<int32_t>(pageSize <= tileSize ? position % tileSize : 0);

    // Several small client pages can share one manager page. Moving between them changes only the
    // offset and needs no lock, as the pin already held keeps the page.
    if (page_ != nullptr && page_->State() >= 0 && page_->Tile() == tile && page_->Size() == size) {
        offset_ = offset;
        return;
    }
    TZadPageManager* manager = client_->Manager();
    std::lock_guard guard(manager->Lock());
    if (page_ != nullptr &&
        (page_->State() < 0 || page_->Tile() != tile || page_->Size() != size)) {
        manager->UnpinForMove(page_, size);
        // Cleared before the lookup: if that throws, the site holds nothing and its destructor
        // does not unpin the old page a second time.
        page_ = nullptr;
    }
    if (page_ == nullptr) {
        // A tile past the end without allocate leaves page_ null; Relocate turns that into an
        // exception at the next byte access.
        if (tile < storage->SizeInTiles()) {
            page_ = manager->GetPage(client_->SessionNo(), client_->StorageId(), tile,
                                     tilesPerPage, client_->ReadAhead());
        } else if (allocate) {
            page_ =
                manager->NewPage(client_->SessionNo(), client_->StorageId(), tile, tilesPerPage);
        }
        // Pinned under the same hold of the lock as the lookup, so no other thread can take the
        // page away in between.
        if (page_ != nullptr) manager->Pin(page_);
    }
    offset_ = offset;
}

// Uses the page number the site remembers, so an access after an invalidation continues on the
// same client page. The storage may have shrunk meanwhile, in which case there is no page to
// return to.
void TZadStoragePageSite::Relocate() {
    Locate(false);
    if (page_ == nullptr) RaiseInvalidPageNo();
}

void TZadStoragePageSite::Read(int32_t offset, void* buffer, int32_t bufferOffset, int32_t count) {
    std::memcpy(static_cast<uint8_t*>(buffer) + bufferOffset, Bytes() + offset,
                static_cast<size_t>(count));
}

void TZadStoragePageSite::Write(const void* buffer, int32_t bufferOffset, int32_t offset,
                                int32_t count) {
    std::memcpy(Bytes() + offset, static_cast<const uint8_t*>(buffer) + bufferOffset,
                static_cast<size_t>(count));
    MarkModified();
}

void TZadStoragePageSite::MoveBytes(int32_t from, int32_t to, int32_t count) {
    uint8_t* bytes = Bytes();
    std::memmove(bytes + to, bytes + from, static_cast<size_t>(count));
    MarkModified();
}

void TZadStoragePageSite::CopyFrom(TZadStoragePageSite& source, int32_t sourceOffset,
                                   int32_t offset, int32_t count) {
    const uint8_t* from = source.Bytes() + sourceOffset;
    // The two sites may hold the same page, so the ranges may overlap.
    std::memmove(Bytes() + offset, from, static_cast<size_t>(count));
    MarkModified();
}

uint16_t TZadStoragePageSite::GetWord(int32_t offset) {
    return TzfMemory::ReadWord(Bytes(), static_cast<size_t>(offset));
}

int32_t TZadStoragePageSite::GetInteger(int32_t offset) {
    return TzfMemory::ReadInteger(Bytes(), static_cast<size_t>(offset));
}

void TZadStoragePageSite::PutSmallInt(int32_t offset, int16_t value) {
    // The cast keeps the bit pattern: -1 is stored as 65535, which is also what GetWord answers
    // for it.
    TzfMemory::WriteWord(Bytes(), static_cast<size_t>(offset), static_cast<uint16_t>(value));
    MarkModified();
}

void TZadStoragePageSite::PutInteger(int32_t offset, int32_t value) {
    TzfMemory::WriteInteger(Bytes(), static_cast<size_t>(offset), value);
    MarkModified();
}

uint8_t* TZadStoragePageSite::Data() {
    return Bytes();
}

// The target becomes this site's page, while the source is read through another site. When this is
// not the client's own site, the own site is moved to the source page and stays there afterwards.
void TZadStoragePageSite::CopyPageTo(int32_t pageNo) {
    if (pageNo == page_no_) return;
    // Held over the whole copy; the calls below take it again on the same thread.
    std::lock_guard guard(client_->Manager()->Lock());
    TZadStoragePageSite* own = client_->Site();
    // The own site cannot hold the source and become the target: a spare
    // site holds the source then.
    std::unique_ptr<TZadStoragePageSite> spare;
    if (own == this) {
        spare = client_->NewSite();
        own = spare.get();
    }
    // Must precede Allocate, which overwrites page_no_ with the target.
    own->Load(page_no_);
    Allocate(pageNo);
    CopyFrom(*own, 0, 0, client_->PageSize());
}

// REQUIRES: the site holds a page. The writing accessors meet this by calling Bytes first.
void TZadStoragePageSite::MarkModified() {
    // Every change, not only the first of a page: a reader of another client
    // may have kept a place in this page since.
    client_->Storage()->NoteChange();
    // A page that is already changed is on the list, so the manager is called only on the step
    // from clean to changed.
    if (page_->State() != kPageStateClean) return;
    client_->Manager()->MarkModified(page_, client_->SessionNo());
}

}  // namespace zad
