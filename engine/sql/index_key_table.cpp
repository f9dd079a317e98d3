#include "engine/sql/index_key_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/language/relation.h"
#include "engine/storage/index_file.h"

namespace zad {

TZadIndexKeyTable::TZadIndexKeyTable() = default;

TZadIndexKeyTable::~TZadIndexKeyTable() = default;

bool TZadIndexKeyTable::IsCurrent(TZadRelation& relation, int16_t n) const {
    TZadIndexFile* file = relation.GetIndexFile(n);
    return file != nullptr && file == file_ && file->IsOpen() && file->Tree().IsOpen() &&
           TreeUnchanged(*file);
}

bool TZadIndexKeyTable::TreeUnchanged(TZadIndexFile& file) const {
    return file.Tree().Generation() == generation_ &&
           file.Tree().Storage()->ChangeStamp() == stamp_;
}

void TZadIndexKeyTable::Clear() {
    usable_ = false;
    comparer_.reset();
    entries_.clear();
    runBytes_ = -1;
    runKeys_.clear();
    slots_.clear();
    filter_.clear();
}

namespace {

constexpr size_t kTagBytes = 4;

}  // namespace

uint64_t TZadIndexKeyTable::HashOf(const uint8_t* bytes) const {
    const auto size = static_cast<size_t>(runBytes_);
    if (size <= kTagBytes) {
        // The bytes are the tag; the slot comes from their mix.
        uint32_t value = 0;
        std::memcpy(&value, bytes, size);
        return (uint64_t{value} << 32) | ((value * 0x9E3779B1U) >> 7);
    }
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
    return hash ^ (hash >> 31);
}

size_t TZadIndexKeyTable::FilterBit(uint64_t hash) const {
    // Mixed again, so that the bit depends on all of the hash, the tag too.
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> filterShift_);
}

size_t TZadIndexKeyTable::SlotOf(const uint8_t* bytes, uint64_t hash) const {
    const auto size = static_cast<size_t>(runBytes_);
    const size_t mask = slots_.size() - 1;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const TSlot& slot = slots_[at];
        if (slot.Run == 0) return at;
        if (slot.Tag == tag &&
            (size <= kTagBytes ||
             std::memcmp(runKeys_.data() + (slot.Run - 1) * size, bytes, size) == 0)) {
            return at;
        }
    }
}

void TZadIndexKeyTable::Load(TZadRelation& relation, int16_t n) {
    Clear();
    file_ = nullptr;
    if (!relation.EnsureIndexLoaded(n)) return;
    TZadIndexFile* file = relation.GetIndexFile(n);
    if (file == nullptr || !file->IsOpen() || !file->Tree().IsOpen()) return;
    file_ = file;
    generation_ = file->Tree().Generation();
    stamp_ = file->Tree().Storage()->ChangeStamp();
    keySize_ = file->KeyBufferSize();
    comparer_ = std::make_unique<TZadKeyComparer>(relation, file->KeyFields(), keySize_);
    if (!comparer_->HasEqualityBytes() || keySize_ < 4) return;
    const int32_t count = file->ReadKeyCount();
    if (count < 0 || count > kMaxEntries) return;
    const auto size = static_cast<size_t>(keySize_);
    entries_.reserve(static_cast<size_t>(count) * size);
    std::vector<uint8_t> key(size, 0);
    std::string bytes;
    // Each run's entries [first, end), by run number.
    std::vector<std::pair<int32_t, int32_t>> runs;
    int16_t result = relation.FirstKey(n, key.data());
    int32_t i = 0;
    for (; result == 0; result = relation.NextKey(n, key.data()), ++i) {
        if (i >= kMaxEntries) break;
        entries_.insert(entries_.end(), key.begin(), key.end());
        bytes.clear();
        // Entries with a NULL field stay out of the runs: a key with one is
        // looked up in the tree.
        if (!comparer_->EqualityBytes(key.data(), bytes)) continue;
        if (runBytes_ < 0) runBytes_ = static_cast<int32_t>(bytes.size());
        // Equal fields lie side by side in the index: a run goes on where
        // the last one ended.
        if (!runs.empty() && runs.back().second == i &&
            std::memcmp(runKeys_.data() + runKeys_.size() - bytes.size(), bytes.data(),
                        bytes.size()) == 0) {
            runs.back().second = i + 1;
            continue;
        }
        runKeys_.insert(runKeys_.end(), bytes.begin(), bytes.end());
        runs.emplace_back(i, i + 1);
    }
    // The walk must end at the index's end, within the tree's generation.
    if (result != 1 || !TreeUnchanged(*file)) return Clear();
    // At most four runs in five slots.
    size_t slots = 16;
    while (slots * 4 < runs.size() * 5) slots *= 2;
    slots_.assign(slots, TSlot{});
    // slots × 8 bits: a power of two, at least 128.
    filterShift_ = 64 - (std::countr_zero(slots) + 3);
    filter_.assign(slots / 8, 0);
    for (size_t run = 0; run < runs.size(); ++run) {
        const uint8_t* bytes = runKeys_.data() + run * static_cast<size_t>(runBytes_);
        const uint64_t hash = HashOf(bytes);
        TSlot& slot = slots_[SlotOf(bytes, hash)];
        // A second run of the same fields: the index is out of order.
        if (slot.Run != 0) return Clear();
        slot = TSlot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(run + 1),
                     runs[run].first, runs[run].second};
        const size_t bit = FilterBit(hash);
        filter_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    usable_ = true;
}

bool TZadIndexKeyTable::Find(const uint8_t* key, int32_t& first, int32_t& end) {
    if (!usable_) return false;
    probe_.clear();
    if (!comparer_->EqualityBytes(key, probe_)) return false;
    first = 0;
    end = 0;
    if (slots_.empty() || probe_.size() != static_cast<size_t>(runBytes_)) return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(probe_.data());
    const uint64_t hash = HashOf(bytes);
    const size_t bit = FilterBit(hash);
    if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return true;
    const TSlot& slot = slots_[SlotOf(bytes, hash)];
    if (slot.Run != 0) {
        first = slot.First;
        end = slot.End;
    }
    return true;
}

}  // namespace zad
