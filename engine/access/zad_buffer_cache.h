#pragma once
// A list of cache entries that record buffers name by index (the blob and
// relation caches of a dataset). Room for 100 entries at first, grown by
// 100; a freed index is given out again.

#include <cstdint>
#include <memory>
#include <vector>

namespace dac {

template <typename TEntry>
class TZadBufferCache {
public:
    static constexpr size_t kStep = 100;

    TZadBufferCache() { entries_.reserve(kStep); }

    // A new empty entry's index.
    int32_t Create() {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i] == nullptr) {
                entries_[i] = std::make_unique<TEntry>();
                return static_cast<int32_t>(i);
            }
        }
        if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() + kStep);
        entries_.push_back(std::make_unique<TEntry>());
        return static_cast<int32_t>(entries_.size() - 1);
    }
    // The entry of the index; null for -1, a freed or an unknown index.
    TEntry* Find(int32_t index) const {
        if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
        return entries_[static_cast<size_t>(index)].get();
    }
    void Drop(int32_t index) {
        if (index >= 0 && static_cast<size_t>(index) < entries_.size()) {
            entries_[static_cast<size_t>(index)].reset();
        }
    }
    void Clear() {
        for (auto& entry : entries_) entry.reset();
    }

private:
    std::vector<std::unique_ptr<TEntry>> entries_;
};

}  // namespace dac
