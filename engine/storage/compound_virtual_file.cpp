/*
 * Maps byte ranges of a file in the container to pages: the offset gives a page index, the walked
 * chain gives the container page, and GetPage gives the cached buffer that Read and Write copy
 * through. Changes stay in the cache until Commit, or an eviction in NewSlot, passes them to
 * CommitPage, which also links new pages into the chain. First page and size are held in memory
 * and stored later by Flush or SetSize. Directories use the same path for their entries, so a
 * child's entry update waits in its parent's cache for the parent's own commit.
 */
#include "engine/storage/compound_virtual_file.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/compound_file_format.h"
#include "engine/storage/compound_file_impl.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/exceptions.h"

namespace zad {
namespace {

constexpr int64_t kPage = kCompoundPageSize;
// Buffers of dropped pages kept for the next pages.
constexpr size_t kMaxSpareBuffers = 16;

bool SameEntryName(const AnsiString& a, const AnsiString& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

}  // namespace

// stale_ starts false, so the given first page and size hold until DropCache asks for the entry
// again.
TzfVirtualFile::TzfVirtualFile(TzfCompoundFileImpl& container, TzfVirtualFileKind kind,
                               TzfVirtualDirectory* parent, int32_t entryIndex, int32_t firstPage,
                               int64_t size)
    : container_(container),
      kind_(kind),
      parent_(parent),
      entry_index_(entryIndex),
      first_page_(firstPage),
      size_(size) {}

TzfVirtualFile::~TzfVirtualFile() = default;

int32_t TzfVirtualFile::FirstPage() {
    if (stale_) LoadFromEntry();
    return first_page_;
}

int64_t TzfVirtualFile::Size() {
    // The chain file ends where the entry of page PageCount() would begin, so it has room for one
    // entry per page; size_ is not used for it.
    if (kind_ == TzfVirtualFileKind::kChainFile) return ChainEntryOffset(container_.PageCount());
    if (stale_) LoadFromEntry();
    return size_;
}

void TzfVirtualFile::SetKnownSize(int64_t size) {
    size_ = size;
    // The value came from the header, so there is nothing for Flush to store.
    entry_changed_ = false;
}

void TzfVirtualFile::LoadFromEntry() {
    // The parent may be stale too; its Read calls Size(), which reloads the parent's own entry
    // first, and so on up the tree.
    const TzfDirEntry entry = parent_->ReadEntry(entry_index_);
    stale_ = false;
    if (entry.Name.empty()) {
        // Another process deleted the file while this one had it open.
        first_page_ = kChainEnd;
        size_ = 0;
        return;
    }
    container_.CheckEntry(entry);
    first_page_ = entry.FirstPage;
    size_ = entry.Size;
}

void TzfVirtualFile::SetFirstPage(int32_t page) {
    // An unchanged page leaves entry_changed_ alone, so Flush has no entry to rewrite.
    if (page == first_page_) return;
    first_page_ = page;
    entry_changed_ = true;
}

// ---- Chain --------------------------------------------------------------------

int32_t TzfVirtualFile::PageAt(int64_t index) {
    // Walks only as far as needed: with two pages known, a call for index 4 follows three more
    // links, and later calls up to 4 are plain look-ups.
    while (static_cast<int64_t>(chain_.size()) <= index) {
        if (chain_complete_) return kChainEnd;
        int32_t next;
        if (chain_.empty()) {
            next = FirstPage();
        } else {
            const int32_t last = chain_.back();
            // The chain file finds its own pages through entries in the pages
            // walked so far; an entry further on could only be a damaged link.
            if (kind_ == TzfVirtualFileKind::kChainFile &&
                ChainEntryOffset(last) / kPage >= static_cast<int64_t>(chain_.size())) {
                container_.Damaged();
            }
            next = container_.ChainEntry(last);
        }
        // Tested before the length check below, so a chain using every page still ends normally:
        // with a page count of 4, four pages and an end mark pass, while a fifth link raises.
        if (next == kChainEnd) {
            chain_complete_ = true;
            return kChainEnd;
        }
        // More links than the file has pages: the chain runs in a circle.
        if (static_cast<int64_t>(chain_.size()) >= container_.PageCount()) container_.Damaged();
        chain_.push_back(next);
    }
    return chain_[static_cast<size_t>(index)];
}

int64_t TzfVirtualFile::ChainLength() {
    while (!chain_complete_) PageAt(static_cast<int64_t>(chain_.size()));
    return static_cast<int64_t>(chain_.size());
}

void TzfVirtualFile::ChainChanged(int64_t count, int32_t firstPage) {
    if (static_cast<int64_t>(chain_.size()) > count) chain_.resize(static_cast<size_t>(count));
    // A lengthened chain has links not walked yet. With five pages known, a cut to three keeps the
    // first three, a growth to eight keeps all five, and PageAt walks on from there.
    chain_complete_ = false;
    SetFirstPage(firstPage);
}

void TzfVirtualFile::ChainAppended(int32_t page) {
    // The page takes the next index, so the chain must have been walked to its end before;
    // chain_complete_ then stays true.
    chain_.push_back(page);
}

// ---- Cached pages ---------------------------------------------------------

void TzfVirtualFile::Forget(std::list<TCachedPage>::iterator it) {
    if (spare_.size() < kMaxSpareBuffers) spare_.push_back(std::move(it->bytes));
    // The index is read from the node, so the map entry has to go before the node does.
    by_index_.erase(it->index);
    pages_.erase(it);
}

TzfVirtualFile::TCachedPage& TzfVirtualFile::NewSlot(int64_t index) {
    if (pages_.size() >= kMaxCachedPages) {
        // The least recently used page that may go; a changed one is written
        // first (the container holds the write lock while pages are changed).
        for (auto it = std::prev(pages_.end());; --it) {
            if ((it->flags & kPageKept) == 0) {
                if ((it->flags & (kPageNew | kPageChanged)) != 0) {
                    // The flags are cleared after the write, so when it raises, the page stays
                    // cached and still counts as changed.
                    CommitPage(*it);
                    it->flags &= ~(kPageNew | kPageChanged);
                }
                Forget(it);
                break;
            }
            // When every cached page is kept, nothing is evicted and the cache grows past its
            // limit.
            if (it == pages_.begin()) break;
        }
    }
    std::unique_ptr<uint8_t[]> bytes;
    if (!spare_.empty()) {
        bytes = std::move(spare_.back());
        spare_.pop_back();
    } else {
        // The bytes are undefined here, as they are in a spare buffer. GetPage zeroes them, reads
        // the page over them, or leaves them to a write that covers the whole page.
        bytes = std::make_unique_for_overwrite<uint8_t[]>(kPage);
    }
    pages_.push_front(TCachedPage{index, kNoPage, 0, std::move(bytes)});
    by_index_[index] = pages_.begin();
    return pages_.front();
}

TzfVirtualFile::TCachedPage& TzfVirtualFile::GetPage(bool forWriting, int64_t offset, bool whole) {
    const int64_t index = offset / kPage;
    // Only a size on a page boundary needs a new page: a file of three full pages gets index 3.
    // When the size falls inside a page, the last page has room and is found below.
    if (offset == Size() && offset % kPage == 0) {
        if (!forWriting) throw rtl::EInOutError("Invalid file position.");
        // Gives an earlier new page its place in the chain before the next one starts, so there is
        // one new page at a time.
        Commit(true);
        TCachedPage& page = NewSlot(index);
        page.flags = kPageNew;
        std::memset(page.bytes.get(), 0, kPage);
        return page;
    }
    if (const auto it = by_index_.find(index); it != by_index_.end()) {
        // Moves the node to the front without copying it; list iterators survive a splice, so
        // by_index_ stays right.
        pages_.splice(pages_.begin(), pages_, it->second);
        return pages_.front();
    }
    // Looked up before a slot is taken, so a damaged chain does not leave an unfilled page in the
    // cache.
    const int32_t pageNo = PageAt(index);
    // Inside the size every page is in the chain.
    if (pageNo == kChainEnd) container_.Damaged();
    TCachedPage& page = NewSlot(index);
    page.page = pageNo;
    if (!(forWriting && whole)) {
        try {
            container_.ReadPage(pageNo, page.bytes.get());
        } catch (...) {
            // NewSlot put the page in front. Left there, its unread bytes would be served as file
            // content by the next call.
            Forget(pages_.begin());
            throw;
        }
    }
    return page;
}

void TzfVirtualFile::CommitPage(TCachedPage& page) {
    if ((page.flags & kPageNew) != 0) {
        // The chain may already reach this index; that page is then used and nothing is allocated.
        int32_t pageNo = PageAt(page.index);
        if (pageNo == kChainEnd) {
            // The chain ends just before the page: it joins at the end.
            if (static_cast<int64_t>(chain_.size()) != page.index) container_.Damaged();
            const int32_t last = chain_.empty() ? kChainEnd : chain_.back();
            pageNo = container_.AllocatePages(last, 1, nullptr);
            // An empty file gets its first page here, which marks the entry as changed for the
            // next Flush.
            if (chain_.empty()) SetFirstPage(pageNo);
            chain_.push_back(pageNo);
        }
        page.page = pageNo;
    }
    container_.WritePage(page.page, page.bytes.get(), first_page_);
}

void TzfVirtualFile::Commit(bool drop) {
    std::vector<TCachedPage*> dirty;
    for (TCachedPage& page : pages_) {
        if ((page.flags & (kPageNew | kPageChanged)) != 0) dirty.push_back(&page);
    }
    // In the order of the file, so new pages join the chain in order.
    std::sort(dirty.begin(), dirty.end(),
              [](const TCachedPage* a, const TCachedPage* b) { return a->index < b->index; });
    for (TCachedPage* page : dirty) {
        CommitPage(*page);
        page->flags &= ~(kPageNew | kPageChanged);
    }
    if (!drop) return;
    for (auto it = pages_.begin(); it != pages_.end();) {
        // Taken first, because Forget erases the node that it points to.
        const auto next = std::next(it);
        if ((it->flags & kPageKept) == 0) Forget(it);
        it = next;
    }
}

bool TzfVirtualFile::HasChanges() const {
    if (entry_changed_) return true;
    return std::any_of(pages_.begin(), pages_.end(), [](const TCachedPage& page) {
        return (page.flags & (kPageNew | kPageChanged)) != 0;
    });
}

// Discards changes without writing them, so whatever must survive has to be flushed before.
void TzfVirtualFile::DropCache() {
    for (auto it = pages_.begin(); it != pages_.end();) {
        const auto next = std::next(it);
        if ((it->flags & kPageKept) == 0) Forget(it);
        it = next;
    }
    chain_.clear();
    chain_complete_ = false;
    entry_changed_ = false;
    // Without a parent there is no entry to reload: the root directory gets its size through
    // SetKnownSize, the chain file from the page count.
    if (parent_ != nullptr) stale_ = true;
}

uint8_t* TzfVirtualFile::HeaderPage() {
    const auto it = by_index_.find(0);
    if (it == by_index_.end()) ReloadHeaderPage();
    return by_index_.find(0)->second->bytes.get();
}

void TzfVirtualFile::MarkHeaderChanged() {
    HeaderPage();
    by_index_.find(0)->second->flags |= kPageChanged;
}

void TzfVirtualFile::ReloadHeaderPage() {
    const auto it = by_index_.find(0);
    TCachedPage& page = it == by_index_.end() ? NewSlot(0) : *it->second;
    page.page = kChainFilePage;
    // Also clears kPageChanged: header changes not yet committed are replaced by what is on disk.
    page.flags = kPageKept;
    container_.ReadPage(kChainFilePage, page.bytes.get());
}

// ---- Reading and writing --------------------------------------------------

int32_t TzfVirtualFile::Read(void* buffer, int32_t count, int64_t offset) {
    if (count <= 0 || offset < 0) return 0;
    const int64_t size = Size();
    if (offset >= size) return 0;
    const int64_t end = std::min(size, offset + count);
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (offset < end) {
        const TCachedPage& page = GetPage(false, offset, false);
        const int64_t in = offset % kPage;
        // Ten bytes before a page boundary, a read of 30 takes 10 bytes in this round and 20 from
        // the next page.
        const int64_t n = std::min(kPage - in, end - offset);
        std::memcpy(out + done, page.bytes.get() + in, static_cast<size_t>(n));
        done += static_cast<int32_t>(n);
        offset += n;
    }
    return done;
}

int32_t TzfVirtualFile::Write(const void* buffer, int32_t count, int64_t offset) {
    // Size() also refreshes a stale size, so size_ can be used directly below.
    if (count <= 0 || offset < 0 || offset > Size()) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const int64_t at = offset % kPage;
        const int64_t n = std::min<int64_t>(kPage - at, count - done);
        TCachedPage& page = GetPage(true, offset, at == 0 && n == kPage);
        std::memcpy(page.bytes.get() + at, in + done, static_cast<size_t>(n));
        page.flags |= kPageChanged;
        done += static_cast<int32_t>(n);
        offset += n;
        // The size grows after each page, not once at the end, because GetPage starts a new page
        // only when the offset equals the size. Writing kPage + 10 bytes to an empty file sets it
        // to kPage, then to kPage + 10.
        if (kind_ != TzfVirtualFileKind::kChainFile && offset > size_) {
            size_ = offset;
            entry_changed_ = true;
        }
    }
    return done;
}

// ---- Flushing and size ----------------------------------------------------

void TzfVirtualFile::UpdateEntry() {
    if (!entry_changed_) return;
    // Read again so that name, flags and creation time are written back as they are.
    TzfDirEntry entry = parent_->ReadEntry(entry_index_);
    // Overwriting bytes inside the size changes neither value, so the modification time stays as
    // it was.
    if (entry.FirstPage != first_page_ || entry.Size != size_) {
        entry.FirstPage = first_page_;
        entry.Size = size_;
        entry.Modified = TzfCompoundFileImpl::Now();
        parent_->WriteEntry(entry_index_, entry);
    }
    entry_changed_ = false;
}

void TzfVirtualFile::Flush() {
    // Comes before the entry is updated, since committing the first page of an empty file sets
    // first_page_.
    Commit(false);
    switch (kind_) {
        case TzfVirtualFileKind::kChainFile:
            // The first pass may have changed pages that it had passed already.
            Commit(false);
            break;
        case TzfVirtualFileKind::kRootDirectory:
            if (entry_changed_) container_.StoreRootSize(size_);
            entry_changed_ = false;
            break;
        case TzfVirtualFileKind::kDirectory:
        case TzfVirtualFileKind::kFile:
            UpdateEntry();
            break;
    }
}

void TzfVirtualFile::SetSize(int64_t n) {
    if (n == Size()) return;
    // Rounds up: 0 bytes need no page, kPage bytes one, kPage + 1 bytes two.
    const int64_t pages = (n + kPage - 1) / kPage;
    for (auto it = pages_.begin(); it != pages_.end();) {
        const auto next = std::next(it);
        // Pages past the new end go unwritten; a later Commit would otherwise add them to the
        // chain again.
        if (it->index >= pages && (it->flags & kPageKept) == 0) Forget(it);
        it = next;
    }
    SetFirstPage(container_.TruncateChain(*this, FirstPage(), pages));
    size_ = n;
    entry_changed_ = true;
    if (parent_ != nullptr) UpdateEntry();
    container_.RootDirectory().Flush();
}

// ---- Directories ------------------------------------------------------------

int32_t TzfVirtualDirectory::EntryCount() {
    // A partial entry at the end is not counted: with 109-byte entries, 327 and 330 bytes both
    // give 3.
    return static_cast<int32_t>(std::min<int64_t>(Size() / kDirEntrySize, INT32_MAX));
}

TzfDirEntry TzfVirtualDirectory::ReadEntry(int32_t index) {
    uint8_t raw[kDirEntrySize];
    // The product is formed in 64 bits, as 20,000,000 entries of 109 bytes already exceed an
    // int32_t. An entry may cross a page boundary; Read joins the parts.
    if (Read(raw, kDirEntrySize, int64_t{index} * kDirEntrySize) != kDirEntrySize) {
        container_.Damaged();
    }
    const auto* end = static_cast<const uint8_t*>(std::memchr(raw, 0, kDirEntryNameField));
    if (end == nullptr) container_.Damaged();
    TzfDirEntry entry;
    entry.Name.assign(reinterpret_cast<const char*>(raw), static_cast<size_t>(end - raw));
    entry.Flags = TzfMemory::ReadByte(raw, kDirEntryFlagsOffset);
    entry.Size = TzfMemory::ReadInt64(raw, kDirEntrySizeOffset);
    entry.Created = TzfMemory::ReadDouble(raw, kDirEntryCreatedOffset);
    entry.Modified = TzfMemory::ReadDouble(raw, kDirEntryModifiedOffset);
    entry.FirstPage = TzfMemory::ReadInteger(raw, kDirEntryFirstPageOffset);
    return entry;
}

void TzfVirtualDirectory::WriteEntry(int32_t index, const TzfDirEntry& entry) {
    // The zeros end the name and fill the rest of its field.
    uint8_t raw[kDirEntrySize] = {};
    const size_t length = std::min<size_t>(entry.Name.size(), kDirEntryMaxNameLength);
    std::memcpy(raw + kDirEntryNameOffset, entry.Name.data(), length);
    TzfMemory::WriteByte(raw, kDirEntryFlagsOffset, entry.Flags);
    TzfMemory::WriteInt64(raw, kDirEntrySizeOffset, entry.Size);
    TzfMemory::WriteDouble(raw, kDirEntryCreatedOffset, entry.Created);
    TzfMemory::WriteDouble(raw, kDirEntryModifiedOffset, entry.Modified);
    TzfMemory::WriteInteger(raw, kDirEntryFirstPageOffset, entry.FirstPage);
    // An index equal to EntryCount() appends. With 327 bytes, index 3 starts at the size and is
    // accepted, but index 4 starts at 436, where Write returns 0 and this raises.
    if (Write(raw, kDirEntrySize, int64_t{index} * kDirEntrySize) != kDirEntrySize) {
        container_.Damaged();
    }
}

int32_t TzfVirtualDirectory::FindEntry(const AnsiString& pattern, int32_t start) {
    if (pattern.empty()) return -1;
    // Only the first character counts, so "*.txt" also matches any name.
    const bool any = pattern[0] == '*';
    const int32_t count = EntryCount();
    // To continue a search, pass the last result plus one; a negative start means 0.
    for (int32_t i = std::max(start, 0); i < count; ++i) {
        const TzfDirEntry entry = ReadEntry(i);
        if (entry.Name.empty()) continue;
        if (any || SameEntryName(entry.Name, pattern)) return i;
    }
    return -1;
}

int32_t TzfVirtualDirectory::FindName(const AnsiString& name) {
    // Free entries have empty names, so an empty name would match the first of them.
    if (name.empty()) return -1;
    const int32_t count = EntryCount();
    for (int32_t i = 0; i < count; ++i) {
        if (SameEntryName(ReadEntry(i).Name, name)) return i;
    }
    return -1;
}

int32_t TzfVirtualDirectory::AddEntry(const AnsiString& name, uint8_t flags, int32_t firstPage) {
    const int32_t count = EntryCount();
    // Stays at the end of the directory unless a free entry turns up. Duplicates are not looked
    // for here, so the caller has to rule them out.
    int32_t index = count;
    for (int32_t i = 0; i < count; ++i) {
        if (ReadEntry(i).Name.empty()) {
            index = i;
            break;
        }
    }
    TzfDirEntry entry;
    entry.Name = name.substr(0, kDirEntryMaxNameLength);
    entry.Flags = flags;
    entry.Created = entry.Modified = TzfCompoundFileImpl::Now();
    entry.FirstPage = firstPage;
    WriteEntry(index, entry);
    return index;
}

void TzfVirtualDirectory::DeleteEntry(const AnsiString& name) {
    const int32_t index = FindName(name);
    if (index < 0) throw rtl::EInOutError("File " + name + " not found.");
    TzfDirEntry entry = ReadEntry(index);
    // The entry is emptied in place and the others do not move, because open files refer to theirs
    // by index. The pages of the chain are not released here.
    entry.Name.clear();
    entry.Flags = 0;
    entry.Size = 0;
    entry.FirstPage = kChainTakenOut;
    WriteEntry(index, entry);
}

// The size cannot answer this, as deleted entries still take up space.
bool TzfVirtualDirectory::HasNamedEntries() {
    const int32_t count = EntryCount();
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadEntry(i).Name.empty()) return true;
    }
    return false;
}

}  // namespace zad
