#pragma once
// The files inside a compound file (compound_file_format.h): a chain of pages
// and a size, read and written through a small cache of pages.
//
// Four kinds share this class: the chain file (header and chain table, first
// page 0, size from the page count), the root directory (first page 1, size
// in the header), directories and plain files (first page and size in their
// entry of a parent directory).
//
// Invariants:
// - Every cached page lies in the file's chain at its index, except a new
//   page (kPageNew), which gets its page number when it is committed. Only
//   the page at the end of the file can be new.
// - New and changed pages exist only while the container holds the write
//   lock of the operating system; flushing happens before it lets go.
// - chain_ holds the first pages of the chain as far as it was walked; every
//   link in it was checked (a page of the file, never more links than the
//   file has pages).
//
// All use is under the container's critical section.

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/storage/file_system.h"

namespace zad {

class TzfCompoundFileImpl;
class TzfVirtualDirectory;

enum class TzfVirtualFileKind { kChainFile, kRootDirectory, kDirectory, kFile };

// Flags of a cached page. The buffer of a dropped page waits as a free slot
// for the next page the file caches.
constexpr uint32_t kPageNew = 2;  // no page number yet
constexpr uint32_t kPageChanged = 4;
constexpr uint32_t kPageKept = 8;  // never dropped (page 0 of the chain file)

// One directory entry, as stored.
struct TzfDirEntry {
    AnsiString Name;
    uint8_t Flags = 0;
    int64_t Size = 0;
    double Created = 0;
    double Modified = 0;
    int32_t FirstPage = -1;

    bool IsDirectory() const { return (Flags & 0x01) != 0; }
};

class TzfVirtualFile {
public:
    // Pages a file keeps cached; beyond, the least recently used page makes
    // room, written first when it was changed (under the write lock, as a
    // flush would). The page manager above caches what tables need.
    static constexpr size_t kMaxCachedPages = 256;

    // parent: the directory holding the entry at entryIndex; none for the
    // chain file and the root directory.
    TzfVirtualFile(TzfCompoundFileImpl& container, TzfVirtualFileKind kind,
                   TzfVirtualDirectory* parent, int32_t entryIndex, int32_t firstPage,
                   int64_t size);
    virtual ~TzfVirtualFile();
    TzfVirtualFile(const TzfVirtualFile&) = delete;
    TzfVirtualFile& operator=(const TzfVirtualFile&) = delete;

    TzfVirtualFileKind Kind() const { return kind_; }
    TzfVirtualDirectory* Parent() const { return parent_; }
    int32_t EntryIndex() const { return entry_index_; }
    int32_t FirstPage();
    int64_t Size();
    // The root directory: its size as the header gives it.
    void SetKnownSize(int64_t size);

    // Handles, searches in progress and child objects that hold this one.
    int32_t OpenCount = 0;
    // The handles of this process on a plain file by what their open modes
    // mark (compound_file_impl.h: share modes), and while any is counted the
    // first byte of the file's marks on the host file.
    int32_t ShareCounts[4] = {};
    int64_t ShareMarkBase = -1;

    // Bytes read; nothing for an offset below 0 or beyond the size.
    int32_t Read(void* buffer, int32_t count, int64_t offset);
    // Bytes written; nothing for an offset below 0 or beyond the size (files
    // grow only at their end). The size grows to the end of the bytes.
    int32_t Write(const void* buffer, int32_t count, int64_t offset);
    // Writes every new or changed page in the order of the file; with drop,
    // the pages (except kept ones) leave the cache afterwards.
    void Commit(bool drop);
    // Commit; then a file with an entry writes its first page and size there
    // (and the modification time when they changed), the root directory its
    // size into the header, and the chain file commits a second time.
    void Flush();
    // Cuts or lengthens the chain to the pages n bytes need, sets the size,
    // updates the entry and flushes the root directory. Nothing when n is the
    // size already.
    void SetSize(int64_t n);
    // Another process changed the container: every cached page goes, the
    // walked chain is forgotten, and a file with an entry reads its size and
    // first page again at the next use. The chain file keeps its page 0.
    void DropCache();
    // True when Flush has something to write.
    bool HasChanges() const;

    // The page at index of the chain; -1 when the chain ends before it.
    // Raises when the chain is damaged.
    int32_t PageAt(int64_t index);
    // The pages of the chain, walking it to its end.
    int64_t ChainLength();
    // The chain was cut or lengthened to count pages starting at firstPage.
    void ChainChanged(int64_t count, int32_t firstPage);
    // The chain file: a page just linked to the end of its chain.
    void ChainAppended(int32_t page);

    // The chain file's page 0 (header and first chain entries), always cached.
    uint8_t* HeaderPage();
    void MarkHeaderChanged();
    // The chain file: page 0 is read again from disk.
    void ReloadHeaderPage();

protected:
    TzfCompoundFileImpl& container_;

private:
    struct TCachedPage {
        int64_t index = 0;  // page index in the file
        int32_t page = kNoPage;
        uint32_t flags = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };
    static constexpr int32_t kNoPage = INT32_MIN;

    // The cached page covering offset. A write at the end of the file on a
    // page boundary commits and drops the cached pages and starts a new one;
    // whole: the write covers the page, so it is not read first.
    TCachedPage& GetPage(bool forWriting, int64_t offset, bool whole);
    TCachedPage& NewSlot(int64_t index);
    void CommitPage(TCachedPage& page);
    void Forget(std::list<TCachedPage>::iterator it);
    // Size and first page from the entry, checked against the container.
    void LoadFromEntry();
    void UpdateEntry();
    void SetFirstPage(int32_t page);

    TzfVirtualFileKind kind_;
    TzfVirtualDirectory* parent_;
    int32_t entry_index_;
    int32_t first_page_;
    int64_t size_;
    bool stale_ = false;          // size and first page must be read from the entry
    bool entry_changed_ = false;  // size or first page changed since the entry was written

    std::list<TCachedPage> pages_;  // most recently used first
    std::unordered_map<int64_t, std::list<TCachedPage>::iterator> by_index_;
    std::vector<std::unique_ptr<uint8_t[]>> spare_;  // buffers of dropped pages
    std::vector<int32_t> chain_;                     // the walked start of the chain
    bool chain_complete_ = false;                    // chain_ reaches its end
};

// A file of 109-byte directory entries: the root directory or a directory
// with an entry of its own.
class TzfVirtualDirectory : public TzfVirtualFile {
public:
    using TzfVirtualFile::TzfVirtualFile;

    int32_t EntryCount();
    // Raises when the name is not terminated within its field.
    TzfDirEntry ReadEntry(int32_t index);
    void WriteEntry(int32_t index, const TzfDirEntry& entry);
    // The first entry from start whose name equals pattern without regard to
    // case (a pattern starting with "*": any name); -1 when none. An empty
    // pattern finds nothing: empty names mark free entries.
    int32_t FindEntry(const AnsiString& pattern, int32_t start);
    // The entry of that name without regard to case ("*" is a character
    // here); -1 when none.
    int32_t FindName(const AnsiString& name);
    // Reuses the first free entry or appends one; size 0, both times now.
    // REQUIRES: a name of 1..79 characters.
    int32_t AddEntry(const AnsiString& name, uint8_t flags, int32_t firstPage);
    // Raises rtl::EInOutError "File <name> not found." when the name is missing.
    void DeleteEntry(const AnsiString& name);
    // True when some entry has a name.
    bool HasNamedEntries();
};

}  // namespace zad
