#pragma once
// A table file's handle on a storage of the page manager, and the page sites
// through which it reads and writes bytes.
//
// A client storage has its own page size (a 4096-byte data-file page, a
// 16384-byte B-tree node) and the number of the session it serves. Each page
// site pins one manager page at a time; offsets of site operations count from
// the start of the client page, and the caller keeps them inside PageSize.
//
// A client belongs to one session and is used by one thread at a time; so are
// its sites. Sites of different sessions may share a page: their byte
// accessors take no lock (the table locks keep writers apart). Every accessor
// first re-reads a page that was made invalid; every writer marks the page
// changed.

#include <cstdint>
#include <memory>

#include "engine/storage/page_manager.h"

namespace zad {

class TZadStoragePageSite;

class TZadClientStorage {
public:
    // REQUIRES: manager and fileSystem outlive the client; sessionNo >= 1.
    TZadClientStorage(TZadPageManager* manager, TzfFileSystem* fileSystem, int32_t sessionNo);
    // Same manager, file system and session; no name, page size 0, not open.
    static std::unique_ptr<TZadClientStorage> CreateCopy(const TZadClientStorage& other);
    // Closes when open.
    ~TZadClientStorage();
    TZadClientStorage(const TZadClientStorage&) = delete;
    TZadClientStorage& operator=(const TZadClientStorage&) = delete;

    TZadPageManager* Manager() const { return manager_; }
    TzfFileSystem* FileSystem() const { return file_system_; }
    int32_t SessionNo() const { return session_no_; }
    int32_t StorageId() const { return storage_id_; }
    // The storage's file name; set before Open or CreateStorage.
    const WideString& Name() const { return name_; }
    void SetName(const WideString& name) { name_ = name; }

    // Creates the file and opens a storage on it with this client's page size
    // (the tile size when none was set).
    void CreateStorage();
    // Opens the storage (shared with other clients of the same name) and
    // answers the client's own site. The page size: the storage's when it has
    // one, else this client's when set, else the tile size.
    TZadStoragePageSite* Open(bool readOnly, bool exclusive);
    // Frees the own site and releases the storage. REQUIRES: every site made
    // by NewSite is released or freed first.
    void Close();

    // A new site on this client, owned by the caller.
    std::unique_ptr<TZadStoragePageSite> NewSite();

    // Writes every changed page of the storage, whichever session changed it.
    // Raises EZadPageManager "Saving tile: ..." when a write fails; the pages
    // from the failing one on stay changed. Nothing while the storage is
    // guarded.
    void Flush();

    // The flush guard (page_manager.h): while this or any other client holds
    // it, flushing the storage writes nothing. A client not yet open takes
    // it when it opens; closing lets go of it until the client opens again.
    void SetFlushGuard(bool hold);
    bool HoldsFlushGuard() const { return holds_guard_; }
    // Guarded by any client. REQUIRES: open.
    bool IsFlushGuarded() const;

    // The atomic write of the owning table, in this order:
    // CaptureBeforeImages hands the sink the file's bytes that WriteChanges
    // will overwrite or cut off (below the file's present length) and
    // answers the lengths; WriteChanges writes the changed pages and cuts
    // the file as Flush does, but the pages stay changed (a failure leaves
    // them for the next try); MarkClean marks them clean once the write is
    // final. All three do nothing on a guarded storage. Raise
    // EZadPageManager on read or write failures. REQUIRES: open, and no page
    // of the storage changes between the calls.
    TZadFlushExtent CaptureBeforeImages(const TZadBeforeImageSink& sink);
    // The same, each piece read straight into the receiver's place.
    TZadFlushExtent CaptureBeforeImages(const TZadBeforeImageReader& reader);
    void WriteChanges();
    void MarkClean();
    // After another process changed the file: cached pages are dropped (pinned
    // ones made invalid) and the size is read again. Pages another session
    // of this process changed and has not written stay, and the size with
    // them.
    void Refresh();
    // Drops every change not yet flushed; pinned changed pages are read again
    // at their next use.
    void DiscardChanges();
    // The storage ends after the tile that holds the last of pages client
    // pages (0 pages keep one tile). The file follows at the next Flush.
    void SetPageCount(int32_t pages);
    void SetPageSize(int32_t bytes);
    // Closes the storage's file and opens it again, read and write, shared.
    // Raises EZadPMStorageAccessDenied when that open is refused; the file is
    // then opened again as it was.
    void ReopenShared();
    // No other handle can open the file beside this one: opened exclusively,
    // or made by CreateStorage and not reopened shared since.
    bool IsHeldExclusively() const { return storage_->HeldExclusively(); }

    // Pages read ahead with one read when this client's loads walk the
    // file tile after tile (TZadPageManager::GetPage); 0 (the default): none.
    void SetReadAhead(int32_t pages) { read_ahead_ = pages; }
    int32_t ReadAhead() const { return read_ahead_; }

    int32_t PageCount() const;
    int64_t StorageSize() const;
    // The bytes of the storage's changed pages, not yet written (whichever
    // session changed them); 0 when not open.
    int64_t ChangedBytes() const;
    // The storage's change stamp (page_manager.h). REQUIRES: open.
    uint64_t ChangeStamp() const { return storage_->ChangeStamp(); }
    int32_t PageSize() const { return page_size_; }
    bool IsReadOnly() const { return storage_->ReadOnly(); }
    bool IsOpen() const { return storage_id_ != 0; }
    // REQUIRES (these two): open.
    TZadStorage* Storage() const { return storage_; }
    TZadStoragePageSite* Site() const { return site_.get(); }

private:
    TZadPageManager* manager_;
    TzfFileSystem* file_system_;
    int32_t page_size_ = 0;
    int32_t session_no_;
    int32_t storage_id_ = 0;
    TZadStorage* storage_ = nullptr;
    WideString name_;
    std::unique_ptr<TZadStoragePageSite> site_;
    bool holds_guard_ = false;
    int32_t read_ahead_ = 0;
};

class TZadStoragePageSite {
public:
    // PageNo -1, no page.
    explicit TZadStoragePageSite(TZadClientStorage* client) : client_(client) {}
    // Unpins its page.
    ~TZadStoragePageSite();
    TZadStoragePageSite(const TZadStoragePageSite&) = delete;
    TZadStoragePageSite& operator=(const TZadStoragePageSite&) = delete;

    int32_t PageNo() const { return page_no_; }
    int32_t Offset() const { return offset_; }
    TZadStoragePage* Page() const { return page_; }

    // Pins client page pageNo. Raises EZadPageManager "Loading page: Invalid
    // page no" unless 0 <= pageNo < PageCount.
    void Load(int32_t pageNo);
    // Pins client page pageNo, creating it (zeroed) when it lies beyond the
    // end of the storage.
    void Allocate(int32_t pageNo);
    // Unpins the page; PageNo -1.
    void Release();

    void Read(int32_t offset, void* buffer, int32_t bufferOffset, int32_t count);
    void Write(const void* buffer, int32_t bufferOffset, int32_t offset, int32_t count);
    // Overlapping ranges allowed.
    void MoveBytes(int32_t from, int32_t to, int32_t count);
    void CopyFrom(TZadStoragePageSite& source, int32_t sourceOffset, int32_t offset, int32_t count);
    uint16_t GetWord(int32_t offset);
    int32_t GetInteger(int32_t offset);
    void PutSmallInt(int32_t offset, int16_t value);
    void PutInteger(int32_t offset, int32_t value);
    // The client page's bytes, for callers that work on them directly; they
    // call MarkModified themselves.
    uint8_t* Data();
    // Copies the whole current client page to client page pageNo, which this
    // site then holds.
    void CopyPageTo(int32_t pageNo);
    // Enters the page into its storage's changed list unless it is changed
    // already (by any session).
    void MarkModified();

private:
    // Pins the manager page that holds PageNo (creating it when allocate is
    // set and it lies beyond the end) and sets Offset.
    void Locate(bool allocate);
    // The page bytes of the client page, re-reading an invalid page first.
    uint8_t* Bytes() {
        if (page_ == nullptr || page_->State() < 0) Relocate();
        return page_->Bytes() + offset_;
    }
    void Relocate();

    TZadClientStorage* client_;
    int32_t page_no_ = -1;
    int32_t offset_ = 0;
    TZadStoragePage* page_ = nullptr;
};

}  // namespace zad
