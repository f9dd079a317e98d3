#include "engine/storage/btree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/storage/storage_length.h"

namespace zad {
namespace {

// A damaged tree found in the middle of an operation; ends it with the code.
struct TTreeFault {
    int16_t code;
};

[[noreturn]] void Fault(int16_t code) {
    throw TTreeFault{code};
}

// Inline little-endian access: these sit on the path of every key compare.
template <typename T>
inline T Load(const uint8_t* p) {
    std::make_unsigned_t<T> value = 0;
    for (size_t i = sizeof(T); i-- > 0;) value = static_cast<decltype(value)>(value << 8 | p[i]);
    return static_cast<T>(value);
}

template <typename T>
inline void Store(uint8_t* p, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        p[i] = static_cast<uint8_t>(bits);
        bits = static_cast<decltype(bits)>(bits >> 8);
    }
}

// Header places of the long form (levels 4 and 5).
constexpr int32_t kLongMagic = 0;
constexpr int32_t kLongLevel = 4;
constexpr int32_t kLongNodeSize = 6;
constexpr int32_t kLongKeyLength = 10;
constexpr int32_t kLongEntrySize = 12;
constexpr int32_t kLongDepth = 14;
constexpr int32_t kLongNodeCount = 16;
constexpr int32_t kLongMinEntries = 20;
constexpr int32_t kLongMaxEntries = 22;
constexpr int32_t kLongFreeHead = 24;

// Header places of the short form (levels 1 to 3); the free head sits at
// node size - 2.
constexpr int32_t kShortNodeSize = 0;
constexpr int32_t kShortKeyLength = 2;
constexpr int32_t kShortEntrySize = 4;
constexpr int32_t kShortDepth = 6;
constexpr int32_t kShortNodeCount = 8;
constexpr int32_t kShortMinEntries = 10;
constexpr int32_t kShortMaxEntries = 12;

constexpr int32_t kFirstNodeSizeStep = 4096;
constexpr int32_t kWantedEntries = 40;  // (size div entry) + 1 reaches this
constexpr int kMaxHalvings = 100;
constexpr int32_t kExactEstimateNodes = 1000;
// Entry counts are stored as int16.
constexpr int32_t kMaxStoredEntries = 32767;
constexpr int32_t kPrefetchSpan = 8192;
constexpr int32_t kCacheLine = 64;

// Each probe of a node's binary search that is not in the processor's cache
// waits on memory, one after the other. Asking for all of the bytes from the
// first key to the last at once lets those waits overlap; the probes then
// find them on the way. Spans longer than kPrefetchSpan are left alone.
void FetchAhead(const uint8_t* first, const uint8_t* last) {
    if (last < first || last - first >= kPrefetchSpan) return;
    for (const uint8_t* p = first; p < last; p += kCacheLine) __builtin_prefetch(p);
    __builtin_prefetch(last);
}

}  // namespace

TZadBTree::TZadBTree(std::unique_ptr<TZadClientStorage> storage) : storage_(std::move(storage)) {
    NewGeneration();
}

TZadBTree::~TZadBTree() {
    if (IsOpen()) Close();
}

int32_t TZadBTree::NodeSizeFor(int32_t keyLength) const {
    const int32_t entry = keyLength + (LongForm() ? 4 : 2);
    const int32_t maximum = MaxNodeSize();
    int32_t size = kFirstNodeSizeStep;
    while (size < entry + 8) size *= 2;
    while (size / entry + 1 < kWantedEntries && size * 2 <= maximum) size *= 2;
    return size;
}

void TZadBTree::SetPlaces() {
    if (LongForm()) {
        child_size_ = 4;
        count_offset_ = 4;
        first_entry_ = 6;
        depth_place_ = kLongDepth;
        node_count_place_ = kLongNodeCount;
        free_head_place_ = kLongFreeHead;
    } else {
        child_size_ = 2;
        count_offset_ = 2;
        first_entry_ = 4;
        depth_place_ = kShortDepth;
        node_count_place_ = kShortNodeCount;
        free_head_place_ = node_size_ - 2;
    }
    entry_size_ = key_length_ + child_size_;
}

bool TZadBTree::NodeSizeUsable(int32_t nodeSize) const {
    if (nodeSize < kBTreeMinNodeSize || nodeSize > MaxNodeSize()) return false;
    // The page manager keeps a client page inside one tile or over whole
    // tiles; a node straddling two tiles would reach past its page buffer.
    const int32_t tile = storage_->FileSystem()->GetTileSize();
    if (tile <= 0) return false;
    return nodeSize <= tile ? tile % nodeSize == 0 : nodeSize % tile == 0;
}

void TZadBTree::NewGeneration() {
    static std::atomic<uint64_t> last{0};
    generation_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TZadBTree::ClearPath() {
    ForgetPosition();
    for (auto& site : path_) site.reset();
    path_node_.fill(0);
    path_child_.fill(0);
}

// ---- Creating, opening, closing ----------------------------------------------

void TZadBTree::CreateTree(const WideString& name, int32_t nodeSize, int32_t keyLength, int32_t,
                           int32_t) {
    if (IsOpen()) Close();
    ClearPath();
    key_length_ = keyLength;
    error_ = kBTreeOk;
    if (level_ < 1 || level_ > 5 || keyLength < 0 || !NodeSizeUsable(nodeSize)) {
        error_ = kBTreeBadNodeSize;
        return;
    }
    node_size_ = nodeSize;
    SetPlaces();
    min_entries_ = (node_size_ - first_entry_) / entry_size_ / 2;
    // The header keeps the entry size in 16 bits and the entry counts in 15.
    if (min_entries_ <= 0 || entry_size_ > 0xFFFF || 2 * min_entries_ > kMaxStoredEntries) {
        error_ = kBTreeBadNodeSize;
        return;
    }
    try {
        storage_->SetName(name);
        storage_->SetPageSize(node_size_);
        storage_->CreateStorage();
        storage_->SetPageCount(1);
        header_site_ = storage_->NewSite();
        header_site_->Load(0);
        max_entries_ = 2 * min_entries_;
        for (auto& record : records_) record.assign(static_cast<size_t>(key_length_) + 4, 0);
        WriteHeader();
    } catch (...) {
        Close();
        error_ = kBTreeCreateFailed;
    }
}

void TZadBTree::WriteHeader() {
    uint8_t* h = Header();
    std::memset(h, 0,
                static_cast<size_t>(LongForm() ? kBTreeUserHeaderLong : kBTreeUserHeaderShort));
    if (LongForm()) {
        Store<uint32_t>(h + kLongMagic, kBTreeMagic);
        Store<int16_t>(h + kLongLevel, level_);
        Store<int32_t>(h + kLongNodeSize, node_size_);
        Store<uint16_t>(h + kLongKeyLength, static_cast<uint16_t>(key_length_));
        Store<uint16_t>(h + kLongEntrySize, static_cast<uint16_t>(entry_size_));
        Store<int16_t>(h + kLongMinEntries, static_cast<int16_t>(min_entries_));
        Store<int16_t>(h + kLongMaxEntries, static_cast<int16_t>(max_entries_));
    } else {
        Store<uint16_t>(h + kShortNodeSize, static_cast<uint16_t>(node_size_));
        Store<uint16_t>(h + kShortKeyLength, static_cast<uint16_t>(key_length_));
        Store<uint16_t>(h + kShortEntrySize, static_cast<uint16_t>(entry_size_));
        Store<int16_t>(h + kShortMinEntries, static_cast<int16_t>(min_entries_));
        Store<int16_t>(h + kShortMaxEntries, static_cast<int16_t>(max_entries_));
        Store<uint16_t>(h + node_size_ - 2, 0);
    }
    header_site_->MarkModified();
}

int16_t TZadBTree::Open(const WideString& name, bool readOnly, bool exclusive, int32_t) {
    if (IsOpen()) Close();
    error_ = kBTreeOk;
    storage_->SetName(name);
    if (level_ < 1 || level_ > 5 ||
        !FileSystemFileExists(*storage_->FileSystem(), rtl::WideToAnsi(name))) {
        error_ = kBTreeLoadFailed;
    } else {
        try {
            storage_->Open(readOnly, exclusive);
            header_site_ = storage_->NewSite();
            ClearPath();
            ReadHeader();
        } catch (...) {
            error_ = kBTreeLoadFailed;
        }
    }
    if (error_ > 0) {
        const int16_t error = error_;
        Close();
        error_ = error;
        return static_cast<int16_t>(-error);
    }
    return 0;
}

void TZadBTree::ReadHeader() {
    header_site_->Load(0);
    const uint8_t* h = Header();
    int32_t minEntries;
    int32_t maxEntries;
    int32_t entrySize;
    if (LongForm()) {
        if (Load<uint32_t>(h + kLongMagic) != kBTreeMagic ||
            Load<int16_t>(h + kLongLevel) != level_) {
            Fault(kBTreeLoadFailed);
        }
        node_size_ = Load<int32_t>(h + kLongNodeSize);
        key_length_ = Load<uint16_t>(h + kLongKeyLength);
        entrySize = Load<uint16_t>(h + kLongEntrySize);
        minEntries = Load<int16_t>(h + kLongMinEntries);
        maxEntries = Load<int16_t>(h + kLongMaxEntries);
    } else {
        node_size_ = Load<uint16_t>(h + kShortNodeSize);
        key_length_ = Load<uint16_t>(h + kShortKeyLength);
        entrySize = Load<uint16_t>(h + kShortEntrySize);
        minEntries = Load<int16_t>(h + kShortMinEntries);
        maxEntries = Load<int16_t>(h + kShortMaxEntries);
    }
    // Every value that decides where bytes go is checked before the first
    // node is touched: a node must hold MaxEntries entries of EntrySize.
    if (!NodeSizeUsable(node_size_)) Fault(kBTreeLoadFailed);
    SetPlaces();
    if (entrySize != entry_size_ || minEntries < 1 || maxEntries != 2 * minEntries ||
        first_entry_ + int64_t{maxEntries} * entry_size_ > node_size_) {
        Fault(kBTreeLoadFailed);
    }
    min_entries_ = minEntries;
    max_entries_ = maxEntries;
    storage_->SetPageSize(node_size_);
    header_site_->Load(0);
    for (auto& record : records_) record.assign(static_cast<size_t>(key_length_) + 4, 0);
    // Depth, node count and free head are checked at each use instead. The
    // nodes handed out must lie in the file: the storage reads the rest of its
    // last tile as zeros, which would pass for empty nodes of a file cut
    // short.
    const int64_t nodeCount = HeaderNodeCount();
    if (nodeCount != 0 && StorageFileLength(*storage_) < (nodeCount + 1) * node_size_) {
        Fault(kBTreeLoadFailed);
    }
}

void TZadBTree::Close() {
    error_ = kBTreeOk;
    ClearPath();
    header_site_.reset();
    for (auto& record : records_) {
        record.clear();
        record.shrink_to_fit();
    }
    if (storage_->IsOpen()) storage_->Close();
}

void TZadBTree::Flush() {
    if (!IsOpen() || !header_site_ || storage_->IsReadOnly()) return;
    storage_->Flush();
}

void TZadBTree::Empty() {
    if (!IsOpen() || !header_site_) return;
    ClearPath();
    SetHeaderNodeCount(0);
    SetHeaderDepth(0);
    SetHeaderFreeHead(0);
    // The storage shrinks to the header node now, the file at the next
    // flush: whoever writes that flush sees the cut among its changes (a
    // journal keeps the nodes it cuts off).
    if (!storage_->IsReadOnly() && storage_->PageCount() > 1) {
        try {
            storage_->SetPageCount(1);
        } catch (...) {
            error_ = kBTreeCreateFailed;
        }
    }
}

void TZadBTree::Refresh() {
    ForgetPosition();
    if (IsOpen()) storage_->Refresh();
}

void TZadBTree::DiscardChanges() {
    ForgetPosition();
    if (IsOpen()) storage_->DiscardChanges();
}

void TZadBTree::ReopenShared() {
    ForgetPosition();
    if (IsOpen()) storage_->ReopenShared();
}

// ---- Header ------------------------------------------------------------------

uint8_t* TZadBTree::Header() {
    return header_site_->Data();
}

int32_t TZadBTree::HeaderDepth() {
    return Load<int16_t>(Header() + depth_place_);
}

void TZadBTree::SetHeaderDepth(int32_t depth) {
    Store<int16_t>(Header() + depth_place_, static_cast<int16_t>(depth));
    header_site_->MarkModified();
}

int32_t TZadBTree::HeaderNodeCount() {
    return LongForm() ? Load<int32_t>(Header() + node_count_place_)
                      : Load<uint16_t>(Header() + node_count_place_);
}

void TZadBTree::SetHeaderNodeCount(int32_t count) {
    if (LongForm()) {
        Store<int32_t>(Header() + node_count_place_, count);
    } else {
        Store<uint16_t>(Header() + node_count_place_, static_cast<uint16_t>(count));
    }
    header_site_->MarkModified();
}

int32_t TZadBTree::HeaderFreeHead() {
    if (LongForm()) return Load<int32_t>(Header() + free_head_place_);
    // Levels 1 and 2 keep no free list.
    return level_ == 3 ? Load<uint16_t>(Header() + free_head_place_) : 0;
}

void TZadBTree::SetHeaderFreeHead(int32_t node) {
    if (LongForm()) {
        Store<int32_t>(Header() + free_head_place_, node);
    } else if (level_ == 3) {
        Store<uint16_t>(Header() + free_head_place_, static_cast<uint16_t>(node));
    } else {
        return;
    }
    header_site_->MarkModified();
}

int32_t TZadBTree::CheckedDepth() {
    const int32_t depth = HeaderDepth();
    const int32_t nodeCount = HeaderNodeCount();
    const int32_t freeHead = HeaderFreeHead();
    // Each level needs a node of its own, and the path holds 30.
    if (depth < 0 || depth > kBTreeMaxDepth || nodeCount < 0 || nodeCount > MaxNodeNo() ||
        depth > nodeCount || freeHead < 0 || freeHead == 1 || freeHead > nodeCount) {
        Fault(kBTreeLoadFailed);
    }
    return depth;
}

int32_t TZadBTree::Depth() {
    return IsOpen() && header_site_ ? HeaderDepth() : 0;
}

int32_t TZadBTree::NodeCount() {
    return IsOpen() && header_site_ ? HeaderNodeCount() : 0;
}

int32_t TZadBTree::UserHeaderSize() const {
    if (node_size_ <= 0) return 0;
    return LongForm() ? node_size_ - kBTreeUserHeaderLong : node_size_ - 2 - kBTreeUserHeaderShort;
}

bool TZadBTree::ReadUserHeader(int32_t offset, void* buffer, int32_t count) {
    if (!IsOpen() || !header_site_ || offset < 0 || count < 0 ||
        int64_t{offset} + count > UserHeaderSize()) {
        return false;
    }
    const int32_t start = LongForm() ? kBTreeUserHeaderLong : kBTreeUserHeaderShort;
    header_site_->Read(start + offset, buffer, 0, count);
    return true;
}

bool TZadBTree::WriteUserHeader(int32_t offset, const void* buffer, int32_t count) {
    if (!IsOpen() || !header_site_ || offset < 0 || count < 0 ||
        int64_t{offset} + count > UserHeaderSize()) {
        return false;
    }
    NewGeneration();
    const int32_t start = LongForm() ? kBTreeUserHeaderLong : kBTreeUserHeaderShort;
    header_site_->Write(buffer, 0, start + offset, count);
    return true;
}

// ---- Nodes -------------------------------------------------------------------

TZadStoragePageSite& TZadBTree::Site(int level) {
    std::unique_ptr<TZadStoragePageSite>& site = path_[static_cast<size_t>(level)];
    if (!site) site = storage_->NewSite();
    return *site;
}

uint8_t* TZadBTree::LoadNode(int level, int32_t node) {
    TZadStoragePageSite& site = Site(level);
    site.Load(node);
    path_node_[static_cast<size_t>(level)] = node;
    uint8_t* data = site.Data();
    const int32_t count = Count(data);
    if (count < 0 || count > max_entries_) Fault(kBTreeDamagedNode);
    return data;
}

uint8_t* TZadBTree::NodeData(int level) {
    return path_[static_cast<size_t>(level)]->Data();
}

int32_t TZadBTree::Count(const uint8_t* node) const {
    return Load<int16_t>(node + count_offset_);
}

void TZadBTree::SetCount(uint8_t* node, int32_t count) const {
    Store<int16_t>(node + count_offset_, static_cast<int16_t>(count));
}

int32_t TZadBTree::RawChild(const uint8_t* node, int32_t j) const {
    const uint8_t* p = j == 1 ? node : node + first_entry_ + (j - 2) * entry_size_;
    return child_size_ == 4 ? Load<int32_t>(p) : Load<uint16_t>(p);
}

void TZadBTree::SetChild(uint8_t* node, int32_t j, int32_t child) const {
    uint8_t* p = j == 1 ? node : node + first_entry_ + (j - 2) * entry_size_;
    if (child_size_ == 4) {
        Store<int32_t>(p, child);
    } else {
        Store<uint16_t>(p, static_cast<uint16_t>(child));
    }
}

int32_t TZadBTree::ChildAt(const uint8_t* node, int32_t j) {
    const int32_t child = RawChild(node, j);
    if (child < 2 || child > HeaderNodeCount()) Fault(kBTreeLoadFailed);
    return child;
}

void TZadBTree::EntryToRecord(const uint8_t* node, int32_t i, uint8_t* record) const {
    Store<int32_t>(record, RawChild(node, i + 1));
    std::memcpy(record + 4, Key(node, i), static_cast<size_t>(key_length_));
}

void TZadBTree::RecordToEntry(const uint8_t* record, uint8_t* node, int32_t i) const {
    SetChild(node, i + 1, Load<int32_t>(record));
    std::memcpy(Entry(node, i) + child_size_, record + 4, static_cast<size_t>(key_length_));
}

int32_t TZadBTree::SearchNode(const uint8_t* node, const uint8_t* key, bool& exact) {
    exact = false;
    const int32_t count = Count(node);
    if (count <= 0) return 0;
    int32_t lo = 1;
    int32_t hi = count;
    int halvings = 0;
    do {
        const int32_t mid = (lo + hi) / 2;
        if (Less(Key(node, mid), key)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
        if (++halvings > kMaxHalvings) Fault(kBTreeDamagedNode);
    } while (lo < hi);
    if (Less(key, Key(node, hi))) return hi - 1;
    exact = !Less(Key(node, hi), key);
    return hi;
}

uint8_t TZadBTree::Search(const uint8_t* key, TFound& found) {
    const int32_t depth = CheckedDepth();
    int32_t node = 1;
    found = TFound{};
    for (int level = 1; level <= depth; ++level) {
        const uint8_t* data = LoadNode(level, node);
        bool exact;
        // Only a leaf's entries: the inner nodes a descent passes are few
        // and mostly cached already.
        if (level == depth && Count(data) > 0) {
            FetchAhead(Key(data, 1), Key(data, Count(data)) + key_length_ - 1);
        }
        const int32_t r = SearchNode(data, key, exact);
        found.level = level;
        found.slot = r;
        if (exact) return kBTreeDone;
        if (level < depth) {
            path_child_[static_cast<size_t>(level)] = r + 1;
            node = ChildAt(data, r + 1);
        }
    }
    return kBTreeNone;
}

uint8_t* TZadBTree::DescendFirst(int level, int32_t node) {
    const int32_t depth = HeaderDepth();
    uint8_t* data = nullptr;
    for (int l = level + 1; l <= depth; ++l) {
        data = LoadNode(l, node);
        if (l < depth) node = ChildAt(data, 1);
    }
    return data;
}

uint8_t* TZadBTree::DescendLast(int level, int32_t node) {
    const int32_t depth = HeaderDepth();
    uint8_t* data = nullptr;
    for (int l = level + 1; l <= depth; ++l) {
        data = LoadNode(l, node);
        if (l < depth) node = ChildAt(data, Count(data) + 1);
    }
    return data;
}

int32_t TZadBTree::AllocateNode() {
    TZadStoragePageSite& work = Site(0);
    int32_t node = HeaderFreeHead();
    if (node != 0) {
        // The head changes during an operation, so it is checked at each use.
        if (node < 2 || node > HeaderNodeCount()) Fault(kBTreeLoadFailed);
        work.Load(node);
        const uint8_t* data = work.Data();
        const int32_t next = child_size_ == 4 ? Load<int32_t>(data) : Load<int16_t>(data);
        // A free node holds minus the next one (0 at the end); anything else,
        // the smallest int32 among it, has no node number to negate to.
        if (next > 0 || next < -MaxNodeNo()) Fault(kBTreeLoadFailed);
        SetHeaderFreeHead(-next);
    } else {
        const int32_t nodeCount = HeaderNodeCount();
        if (nodeCount >= MaxNodeNo()) Fault(kBTreeFull);
        node = nodeCount + 1;
        SetHeaderNodeCount(node);
    }
    work.Allocate(node);
    path_node_[0] = node;
    return node;
}

void TZadBTree::FreeNode(uint8_t* data, TZadStoragePageSite& site, int32_t node) {
    SetCount(data, 0);
    const int32_t head = HeaderFreeHead();
    if (child_size_ == 4) {
        Store<int32_t>(data, -head);
    } else {
        Store<int16_t>(data, static_cast<int16_t>(-head));
    }
    site.MarkModified();
    SetHeaderFreeHead(node);
}

template <class Op>
uint8_t TZadBTree::Run(Op op) {
    error_ = kBTreeOk;
    // Only a positioning operation that ends on a leaf entry keeps one. The
    // insert leaf stays: the change stamp tells whether it still holds.
    position_ = TPosition{};
    if (!IsOpen() || !header_site_ || less_ == nullptr) {
        error_ = kBTreeLoadFailed;
        return kBTreeFailed;
    }
    try {
        return op();
    } catch (const TTreeFault& fault) {
        error_ = fault.code;
    } catch (const EZadPageManager&) {
        error_ = kBTreeLoadFailed;
    }
    return kBTreeFailed;
}

// ---- Insert ------------------------------------------------------------------

uint8_t TZadBTree::Insert(const void* key) {
    NewGeneration();
    return Run([&] { return DoInsert(static_cast<const uint8_t*>(key)); });
}

uint8_t TZadBTree::DoInsert(const uint8_t* key) {
    const TInsertLeaf kept = insert_leaf_;
    insert_leaf_ = TInsertLeaf{};
    uint8_t* k = records_[0].data();
    uint8_t* median = records_[1].data();
    Store<int32_t>(k, 0);
    std::memcpy(k + 4, key, static_cast<size_t>(key_length_));

    if (CheckedDepth() == 0) {
        // The first key: node 1 becomes a leaf root. Nodes of an earlier
        // tree are gone with it, and so is their free list.
        SetHeaderFreeHead(0);
        SetHeaderNodeCount(1);
        SetHeaderDepth(1);
        TZadStoragePageSite& work = Site(0);
        work.Allocate(1);
        uint8_t* root = work.Data();
        SetChild(root, 1, 0);
        SetCount(root, 1);
        RecordToEntry(k, root, 1);
        work.MarkModified();
        return kBTreeDone;
    }

    TFound found;
    bool there = false;
    const bool inLeaf = InsertLeafHolds(kept, key, found, there);
    if (there) {
        // Nothing changed: the leaf still holds.
        insert_leaf_ = kept;
        return kBTreeNone;
    }
    if (!inLeaf && Search(key, found) == kBTreeDone) return kBTreeNone;

    const int32_t m = min_entries_;
    int level = found.level;
    int32_t s = found.slot;
    for (;;) {
        uint8_t* data = NodeData(level);
        const int32_t n = Count(data);
        if (n < max_entries_) {
            std::memmove(Entry(data, s + 2), Entry(data, s + 1),
                         static_cast<size_t>((n - s) * entry_size_));
            RecordToEntry(k, data, s + 1);
            SetCount(data, n + 1);
            Mark(level);
            if (inLeaf) {
                insert_leaf_ = kept;
                insert_leaf_.stamp = storage_->ChangeStamp();
            } else if (level == found.level) {
                RememberInsertLeaf();
            }
            return kBTreeDone;
        }

        // Split the full node (n = 2m) into itself and a new right node R
        // around a median M, which goes up with R as its child.
        const int32_t right = AllocateNode();
        data = NodeData(level);  // allocation may have moved other pins, never this one
        uint8_t* r = NodeData(0);
        if (s > m) {
            EntryToRecord(data, m + 1, median);
            const int32_t before = s - m - 1;
            std::memmove(Entry(r, 1), Entry(data, m + 2),
                         static_cast<size_t>(before * entry_size_));
            RecordToEntry(k, r, before + 1);
            std::memmove(Entry(r, before + 2), Entry(data, s + 1),
                         static_cast<size_t>((2 * m - s) * entry_size_));
        } else if (s == m) {
            std::memcpy(median, k, records_[0].size());
            std::memmove(Entry(r, 1), Entry(data, m + 1), static_cast<size_t>(m * entry_size_));
        } else {
            EntryToRecord(data, m, median);
            std::memmove(Entry(data, s + 2), Entry(data, s + 1),
                         static_cast<size_t>((m - 1 - s) * entry_size_));
            RecordToEntry(k, data, s + 1);
            std::memmove(Entry(r, 1), Entry(data, m + 1), static_cast<size_t>(m * entry_size_));
        }
        SetCount(data, m);
        SetCount(r, m);
        SetChild(r, 1, Load<int32_t>(median));
        Mark(level);
        Mark(0);
        Store<int32_t>(k, right);
        std::memcpy(k + 4, median + 4, static_cast<size_t>(key_length_));

        if (level == 1) {
            // The root stays node 1: its bytes move to a new left node L, and
            // node 1 becomes a root of one entry over L and R.
            const int32_t depth = HeaderDepth();
            if (depth >= kBTreeMaxDepth) Fault(kBTreeFull);
            const int32_t left = AllocateNode();
            uint8_t* l = NodeData(0);
            uint8_t* root = NodeData(1);
            std::memcpy(l, root, static_cast<size_t>(node_size_));
            Mark(0);
            SetChild(root, 1, left);
            SetCount(root, 1);
            RecordToEntry(k, root, 1);
            Mark(1);
            SetHeaderDepth(depth + 1);
            return kBTreeDone;
        }
        --level;
        bool exact;
        s = SearchNode(NodeData(level), k + 4, exact);
    }
}

bool TZadBTree::InsertLeafHolds(const TInsertLeaf& at, const uint8_t* key, TFound& found,
                                bool& there) {
    // Nothing changed since the last insert put a key into the leaf: the
    // parents above it are as its descent found them, so a descent for a key
    // strictly between the two parent keys that bound the leaf ends in it.
    if (!clears_only_ || at.leaf == 0 || storage_->ChangeStamp() != at.stamp ||
        CheckedDepth() != at.depth) {
        return false;
    }
    // The descent compares the key with these parent keys too; CompareState
    // takes their state only when the leaf is used.
    uint8_t state = compare_state_;
    if (at.has_lower && !less_(insert_lower_.data(), key, compare_data_, state)) return false;
    if (at.has_upper && !less_(key, insert_upper_.data(), compare_data_, state)) return false;
    const uint8_t* data = LoadNode(at.depth, at.leaf);
    if (Count(data) >= max_entries_) return false;
    compare_state_ = state;
    found.level = at.depth;
    // Keys that come in ascending go after the leaf's last one: the binary
    // search would end with that same comparison.
    const int32_t count = Count(data);
    if (count > 0 && Less(Key(data, count), key)) {
        found.slot = count;
        return true;
    }
    // A sound tree holds no key equal to one between the bounds elsewhere:
    // one in the leaf is the key the descent finds.
    found.slot = SearchNode(data, key, there);
    return !there;
}

void TZadBTree::RememberInsertLeaf() {
    const int32_t depth = HeaderDepth();
    TInsertLeaf at{path_node_[static_cast<size_t>(depth)], depth, storage_->ChangeStamp()};
    const size_t length = static_cast<size_t>(key_length_);
    insert_lower_.resize(length);
    insert_upper_.resize(length);
    // The nearest parent key below the leaf's keys and the nearest above:
    // each lies in the deepest parent whose child taken has one on that side.
    for (int level = depth - 1; level >= 1 && !(at.has_lower && at.has_upper); --level) {
        const uint8_t* node = NodeData(level);
        const int32_t child = path_child_[static_cast<size_t>(level)];
        if (!at.has_lower && child > 1) {
            std::memcpy(insert_lower_.data(), Key(node, child - 1), length);
            at.has_lower = true;
        }
        if (!at.has_upper && child <= Count(node)) {
            std::memcpy(insert_upper_.data(), Key(node, child), length);
            at.has_upper = true;
        }
    }
    insert_leaf_ = at;
}

// ---- Delete ------------------------------------------------------------------

uint8_t TZadBTree::Delete(const void* key) {
    NewGeneration();
    return Run([&] { return DoDelete(static_cast<const uint8_t*>(key)); });
}

uint8_t TZadBTree::DoDelete(const uint8_t* key) {
    TFound found;
    const uint8_t answer = Search(key, found);
    if (answer != kBTreeDone) return answer;

    const int32_t depth = HeaderDepth();
    // D: the key that leaves a leaf; the parents are searched for it.
    uint8_t* d = records_[2].data() + 4;
    int level = found.level;
    int32_t s = found.slot;
    if (level < depth) {
        // An inner key is replaced by its successor, which leaves its leaf.
        const int32_t child = ChildAt(NodeData(level), s + 1);
        path_child_[static_cast<size_t>(level)] = s + 1;
        for (int l = level + 1; l < depth; ++l) path_child_[static_cast<size_t>(l)] = 1;
        const uint8_t* leaf = DescendFirst(level, child);
        if (Count(leaf) < 1) Fault(kBTreeDamagedNode);
        std::memcpy(d, Key(leaf, 1), static_cast<size_t>(key_length_));
        uint8_t* inner = NodeData(level);
        std::memcpy(Entry(inner, s) + child_size_, d, static_cast<size_t>(key_length_));
        Mark(level);
        level = depth;
        s = 1;
    } else {
        std::memcpy(d, key, static_cast<size_t>(key_length_));
    }

    uint8_t* data = NodeData(level);
    int32_t count = Count(data);
    std::memmove(Entry(data, s), Entry(data, s + 1),
                 static_cast<size_t>((count - s) * entry_size_));
    SetCount(data, --count);
    Mark(level);

    for (int l = level; l > 1; --l) {
        data = NodeData(l);
        if (Count(data) >= min_entries_) break;
        uint8_t* parent = NodeData(l - 1);
        const int32_t parentCount = Count(parent);
        bool exact;
        const int32_t p = SearchNode(parent, d, exact);
        const int32_t separator = p == 0 ? 1 : p;
        if (separator > parentCount) Fault(kBTreeDamagedNode);
        const int32_t siblingNo = ChildAt(parent, p == 0 ? 2 : p);
        uint8_t* sibling = LoadNode(0, siblingNo);
        data = NodeData(l);
        parent = NodeData(l - 1);
        const int32_t nodeCount = Count(data);
        const int32_t siblingCount = Count(sibling);

        if (nodeCount + siblingCount < max_entries_) {
            // Merge the right node of the pair into the left one, with the
            // separator between them; the parent loses the separator.
            const bool nodeIsLeft = p == 0;
            uint8_t* left = nodeIsLeft ? data : sibling;
            uint8_t* right = nodeIsLeft ? sibling : data;
            const int leftLevel = nodeIsLeft ? l : 0;
            const int rightLevel = nodeIsLeft ? 0 : l;
            const int32_t leftNo = nodeIsLeft ? path_node_[static_cast<size_t>(l)] : siblingNo;
            const int32_t rightNo = nodeIsLeft ? siblingNo : path_node_[static_cast<size_t>(l)];
            const int32_t leftCount = Count(left);
            const int32_t rightCount = Count(right);
            SetChild(left, leftCount + 2, RawChild(right, 1));
            std::memmove(Entry(left, leftCount + 1) + child_size_, Key(parent, separator),
                         static_cast<size_t>(key_length_));
            std::memmove(Entry(left, leftCount + 2), Entry(right, 1),
                         static_cast<size_t>(rightCount * entry_size_));
            SetCount(left, leftCount + 1 + rightCount);
            Mark(leftLevel);
            FreeNode(right, Site(rightLevel), rightNo);

            std::memmove(Entry(parent, separator), Entry(parent, separator + 1),
                         static_cast<size_t>((parentCount - separator) * entry_size_));
            SetCount(parent, parentCount - 1);
            Mark(l - 1);
            if (l - 1 == 1 && parentCount - 1 == 0) {
                // The root is empty: its only child becomes the root.
                std::memcpy(parent, left, static_cast<size_t>(node_size_));
                Mark(1);
                FreeNode(left, Site(leftLevel), leftNo);
                SetHeaderDepth(HeaderDepth() - 1);
                break;
            }
            continue;
        }

        // Borrow one entry from the sibling through the separator.
        if (p == 0) {
            SetChild(data, nodeCount + 2, RawChild(sibling, 1));
            std::memcpy(Entry(data, nodeCount + 1) + child_size_, Key(parent, separator),
                        static_cast<size_t>(key_length_));
            SetCount(data, nodeCount + 1);
            std::memcpy(Entry(parent, separator) + child_size_, Key(sibling, 1),
                        static_cast<size_t>(key_length_));
            SetChild(sibling, 1, RawChild(sibling, 2));
            std::memmove(Entry(sibling, 1), Entry(sibling, 2),
                         static_cast<size_t>((siblingCount - 1) * entry_size_));
            SetCount(sibling, siblingCount - 1);
        } else {
            std::memmove(Entry(data, 2), Entry(data, 1),
                         static_cast<size_t>(nodeCount * entry_size_));
            SetChild(data, 2, RawChild(data, 1));
            std::memcpy(Entry(data, 1) + child_size_, Key(parent, separator),
                        static_cast<size_t>(key_length_));
            SetChild(data, 1, RawChild(sibling, siblingCount + 1));
            SetCount(data, nodeCount + 1);
            std::memcpy(Entry(parent, separator) + child_size_, Key(sibling, siblingCount),
                        static_cast<size_t>(key_length_));
            SetCount(sibling, siblingCount - 1);
        }
        Mark(l);
        Mark(0);
        Mark(l - 1);
        break;
    }
    return kBTreeDone;
}

// ---- Positioning -------------------------------------------------------------

uint8_t TZadBTree::FindNearest(void* key) {
    return Run([&] { return DoFindNearest(static_cast<uint8_t*>(key)); });
}

uint8_t TZadBTree::DoFindNearest(uint8_t* key) {
    TFound found;
    if (Search(key, found) == kBTreeDone) {
        std::memcpy(key, Key(NodeData(found.level), found.slot), static_cast<size_t>(key_length_));
        Remember(found.level, found.slot);
        return kBTreeDone;
    }
    if (found.level == 0) return kBTreeNone;
    const uint8_t* leaf = NodeData(found.level);
    const int32_t count = Count(leaf);
    if (found.slot < count) {
        std::memcpy(key, Key(leaf, found.slot + 1), static_cast<size_t>(key_length_));
        Remember(found.level, found.slot + 1);
        return kBTreeDone;
    }
    if (count == 0) return kBTreeNone;
    std::memcpy(key, Key(leaf, count), static_cast<size_t>(key_length_));
    return DoNext(key);
}

uint8_t TZadBTree::First(void* key) {
    return Run([&]() -> uint8_t {
        if (CheckedDepth() == 0) Fault(kBTreeLoadFailed);
        const uint8_t* leaf = DescendFirst(0, 1);
        if (Count(leaf) == 0) return kBTreeNone;
        std::memcpy(key, Key(leaf, 1), static_cast<size_t>(key_length_));
        Remember(HeaderDepth(), 1);
        return kBTreeDone;
    });
}

uint8_t TZadBTree::Last(void* key) {
    return Run([&]() -> uint8_t {
        if (CheckedDepth() == 0) Fault(kBTreeLoadFailed);
        const uint8_t* leaf = DescendLast(0, 1);
        const int32_t count = Count(leaf);
        if (count == 0) return kBTreeNone;
        std::memcpy(key, Key(leaf, count), static_cast<size_t>(key_length_));
        Remember(HeaderDepth(), count);
        return kBTreeDone;
    });
}

uint8_t TZadBTree::Next(void* key) {
    return Step(static_cast<uint8_t*>(key), true);
}

uint8_t TZadBTree::DoNext(uint8_t* key) {
    TFound found;
    const uint8_t answer = Search(key, found);
    if (answer != kBTreeDone) return answer;
    const int32_t depth = HeaderDepth();
    const uint8_t* data = NodeData(found.level);
    const uint8_t* next = nullptr;
    // Where next lies when it is a leaf entry.
    int32_t nextSlot = 0;
    if (found.level < depth) {
        const uint8_t* leaf = DescendFirst(found.level, ChildAt(data, found.slot + 1));
        if (Count(leaf) < 1) Fault(kBTreeDamagedNode);
        next = Key(leaf, 1);
        nextSlot = 1;
    } else if (found.slot < Count(data)) {
        next = Key(data, found.slot + 1);
        nextSlot = found.slot + 1;
    } else {
        for (int level = found.level - 1; level >= 1 && next == nullptr; --level) {
            const uint8_t* node = NodeData(level);
            bool exact;
            const int32_t r = SearchNode(node, key, exact) + 1;
            if (r <= Count(node)) next = Key(node, r);
        }
        if (next == nullptr) return kBTreeNone;
    }
    TakeStep(key, next, true);
    if (nextSlot != 0) Remember(depth, nextSlot);
    return kBTreeDone;
}

uint8_t TZadBTree::Prior(void* key) {
    return Step(static_cast<uint8_t*>(key), false);
}

uint8_t TZadBTree::DoPrior(uint8_t* key) {
    TFound found;
    const uint8_t answer = Search(key, found);
    if (answer != kBTreeDone) return answer;
    const int32_t depth = HeaderDepth();
    const uint8_t* data = NodeData(found.level);
    const uint8_t* prior = nullptr;
    int32_t priorSlot = 0;
    if (found.level < depth) {
        const uint8_t* leaf = DescendLast(found.level, ChildAt(data, found.slot));
        const int32_t count = Count(leaf);
        if (count < 1) Fault(kBTreeDamagedNode);
        prior = Key(leaf, count);
        priorSlot = count;
    } else if (found.slot >= 2) {
        prior = Key(data, found.slot - 1);
        priorSlot = found.slot - 1;
    } else {
        for (int level = found.level - 1; level >= 1 && prior == nullptr; --level) {
            const uint8_t* node = NodeData(level);
            bool exact;
            const int32_t r = SearchNode(node, key, exact);
            if (r >= 1) prior = Key(node, r);
        }
        if (prior == nullptr) return kBTreeNone;
    }
    TakeStep(key, prior, false);
    if (priorSlot != 0) Remember(depth, priorSlot);
    return kBTreeDone;
}

uint8_t TZadBTree::Step(uint8_t* key, bool forward) {
    const TPosition at = position_;
    return Run([&]() -> uint8_t {
        if (at.leaf != 0 && StepInLeaf(at, key, forward)) return kBTreeDone;
        return forward ? DoNext(key) : DoPrior(key);
    });
}

bool TZadBTree::StepInLeaf(const TPosition& at, uint8_t* key, bool forward) {
    // Nothing changed since: the leaf is still pinned on its path site, holds
    // the bytes it had, and its count was checked when it was loaded.
    if (storage_->ChangeStamp() != at.stamp) return false;
    const uint8_t* leaf = NodeData(at.level);
    const int32_t count = Count(leaf);
    const int32_t to = forward ? at.slot + 1 : at.slot - 1;
    if (at.slot > count || to < 1 || to > count) return false;
    // The comparisons a descent ends with when it finds the key; CompareState
    // takes their state only when the key is the entry. A walk hands back the
    // bytes it was given, and equal bytes are equal in any order: then the
    // last comparison alone leaves the state (see TLess).
    const uint8_t* entry = Key(leaf, at.slot);
    uint8_t state = compare_state_;
    if (std::memcmp(key, entry, static_cast<size_t>(key_length_)) == 0) {
        if (less_(entry, key, compare_data_, state)) return false;
    } else if (less_(key, entry, compare_data_, state) || less_(entry, key, compare_data_, state)) {
        return false;
    }
    compare_state_ = state;
    TakeStep(key, Key(leaf, to), forward);
    position_ = at;
    position_.slot = to;
    return true;
}

void TZadBTree::Remember(int level, int32_t slot) {
    if (level != HeaderDepth()) return;
    position_ =
        TPosition{path_node_[static_cast<size_t>(level)], level, slot, storage_->ChangeStamp()};
}

void TZadBTree::TakeStep(uint8_t* key, const uint8_t* to, bool forward) {
    // In a sound tree the neighbour lies strictly beyond the key. A damaged
    // node can yield one at or before it, and a scan would then go round for
    // ever; so the step is checked in the tree's own order. The compare gets
    // a copy of CompareState: the owner reads what the search left in it.
    uint8_t state = compare_state_;
    const bool moves =
        forward ? less_(key, to, compare_data_, state) : less_(to, key, compare_data_, state);
    if (!moves) Fault(kBTreeDamagedNode);
    std::memcpy(key, to, static_cast<size_t>(key_length_));
}

// ---- Counting ----------------------------------------------------------------

uint8_t TZadBTree::CountEntriesAndDuplicates(int32_t& entries, int32_t& duplicates) {
    entries = 0;
    duplicates = 0;
    return Run([&]() -> uint8_t {
        const int32_t depth = CheckedDepth();
        if (HeaderNodeCount() == 0 || depth == 0) return kBTreeDone;
        // In-order walk. Step t of a node at an inner level: odd t descends
        // into child (t + 1) / 2, even t visits entry t / 2. A sound tree
        // visits each node once, so more visits than nodes mean a damaged one.
        std::array<int32_t, kBTreeMaxDepth + 1> step{};
        int64_t budget = HeaderNodeCount();
        uint8_t* previous = records_[2].data() + 4;
        bool havePrevious = false;
        uint8_t scratch = 0;
        auto visit = [&](const uint8_t* key) {
            if (havePrevious && !less_(previous, key, compare_data_, scratch)) ++duplicates;
            std::memcpy(previous, key, static_cast<size_t>(key_length_));
            havePrevious = true;
            ++entries;
        };
        LoadNode(1, 1);
        --budget;
        step[1] = 1;
        int level = 1;
        while (level >= 1) {
            const uint8_t* data = NodeData(level);
            const int32_t count = Count(data);
            if (level == depth) {
                for (int32_t i = 1; i <= count; ++i) visit(Key(data, i));
                --level;
                continue;
            }
            const int32_t t = step[static_cast<size_t>(level)]++;
            if (t > 2 * count + 1) {
                --level;
            } else if (t % 2 == 1) {
                const int32_t child = ChildAt(data, (t + 1) / 2);
                if (--budget < 0) Fault(kBTreeDamagedNode);
                LoadNode(level + 1, child);
                step[static_cast<size_t>(++level)] = 1;
            } else {
                visit(Key(data, t / 2));
            }
        }
        return kBTreeDone;
    });
}

int64_t TZadBTree::CountSubtree(int level, int32_t node, int64_t& budget) {
    // Sums the counts of the subtree's nodes, depth first, on the path sites
    // from level down.
    const int32_t depth = HeaderDepth();
    std::array<int32_t, kBTreeMaxDepth + 1> next{};
    int64_t total = 0;
    if (--budget < 0) Fault(kBTreeDamagedNode);
    total += Count(LoadNode(level, node));
    next[static_cast<size_t>(level)] = 1;
    int l = level;
    while (l >= level) {
        const uint8_t* data = NodeData(l);
        const int32_t j = next[static_cast<size_t>(l)]++;
        if (l == depth || j > Count(data) + 1) {
            --l;
            continue;
        }
        const int32_t child = ChildAt(data, j);
        if (--budget < 0) Fault(kBTreeDamagedNode);
        total += Count(LoadNode(l + 1, child));
        next[static_cast<size_t>(++l)] = 1;
    }
    return total;
}

int32_t TZadBTree::EstimateKeyPosition(const void* key) {
    int32_t position = 0;
    const uint8_t answer = Run([&]() -> uint8_t {
        const int32_t depth = CheckedDepth();
        const int32_t nodeCount = HeaderNodeCount();
        if (nodeCount <= 0 || depth == 0) return kBTreeDone;
        const auto* k = static_cast<const uint8_t*>(key);
        if (nodeCount > kExactEstimateNodes) {
            const uint8_t* root = LoadNode(1, 1);
            bool exact;
            const int32_t r = SearchNode(root, k, exact);
            const int32_t c = Count(root);
            // An empty root (every key deleted) would divide by zero.
            if (c == 0) {
                position = 1;
                return kBTreeDone;
            }
            const double estimate =
                std::nearbyint(static_cast<double>(nodeCount) * 1.5 * min_entries_ * r / c);
            // A node count far beyond the keys (a damaged header) stops at int32.
            position = static_cast<int32_t>(std::min<double>(estimate, INT32_MAX - 1)) + 1;
            return kBTreeDone;
        }
        TFound found;
        const bool exact = Search(k, found) == kBTreeDone;
        // Entries before the position: inside its node, the entries left of
        // it and the subtrees of the children left of it; then at each
        // level above, the same for the child the descent took.
        const int32_t slot = exact ? found.slot : std::max<int32_t>(found.slot, 1);
        int64_t budget = nodeCount;
        int64_t before = slot - 1;
        const int level = found.level;
        if (level < depth) {
            for (int32_t j = 1; j <= slot; ++j) {
                before += CountSubtree(level + 1, ChildAt(NodeData(level), j), budget);
            }
        }
        for (int l = level - 1; l >= 1; --l) {
            const int32_t taken = path_child_[static_cast<size_t>(l)];
            before += taken - 1;
            for (int32_t j = 1; j < taken; ++j) {
                before += CountSubtree(l + 1, ChildAt(NodeData(l), j), budget);
            }
        }
        position = static_cast<int32_t>(before + 1);
        return kBTreeDone;
    });
    return answer == kBTreeDone ? position : 0;
}

}  // namespace zad
