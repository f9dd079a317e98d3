#pragma once
// An array of fixed-size items in one buffer, with search by a comparison that
// the owner supplies.
//
// Items are ItemSize() bytes each, contiguous, Count() of them in use; the
// buffer holds Capacity() items and doubles when full. Item addresses stay
// valid until the next call that adds an item.
//
// Index arguments are checked: a read outside 0..Count()-1 gives nothing (a
// null address, a zero-filled copy), a write there changes nothing.

#include <cstdint>
#include <functional>
#include <vector>

namespace zad {

class TDynArray {
public:
    // (item address, key address) -> negative, zero or positive as the item
    // sorts before, with or after the key.
    using CompareFunc = std::function<int(const void* item, const void* key)>;

    // Empty, with a buffer for `capacity` items (negative values count as 0).
    TDynArray(int32_t capacity, int32_t itemSize);
    virtual ~TDynArray() = default;

    TDynArray(const TDynArray&) = delete;
    TDynArray& operator=(const TDynArray&) = delete;

    // Set by the owner before searching. Without it nothing is ever found.
    CompareFunc Compare;
    // When false, Add rejects an item that Find reports in a sorted array.
    bool AllowDuplicates = false;
    // When true, Find searches by halving and Add rejects duplicates.
    bool Sorted = false;

    int32_t ItemSize() const { return itemSize_; }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }

    // Reserves one more item at the end and returns its index. Its bytes are
    // unspecified until written.
    int32_t NewItem();
    // Address of item i; null outside 0..Count()-1.
    void* ItemPtr(int32_t i);
    const void* ItemPtr(int32_t i) const;
    // Copies item i into buffer (ItemSize bytes); zero-fills buffer and
    // answers false outside 0..Count()-1.
    bool ReadItem(int32_t i, void* buffer) const;
    // Copies ItemSize bytes into item i; nothing outside 0..Count()-1.
    void WriteItem(int32_t i, const void* item);
    // Moves items i.. up by one and writes item at i; i may be 0..Count().
    void InsertAt(int32_t i, const void* item);

    // Moves the items after i down by one.
    virtual void Delete(int32_t i);
    // The first index whose Compare with key is 0; -1 if none.
    virtual int32_t IndexOf(const void* key) const;
    // Appends the item (the owner of a sorted array adds in order) and returns
    // its index. Raises rtl::EListError "Duplicates not allowed." when the
    // array is sorted, does not allow duplicates and Find succeeds.
    virtual int32_t Add(const void* item);

    // Unsorted: IndexOf, with index = Count() when not found. Sorted: binary
    // search; index is the equal item's, or else the last index probed (0 for
    // an empty array), which is not necessarily the insertion point.
    bool Find(const void* key, int32_t& index) const;

    // Count 0; the buffer is kept.
    void Clear() { count_ = 0; }

private:
    // Room for one more item; may move the buffer.
    void GrowForOne();
    uint8_t* At(int32_t i) { return buffer_.data() + static_cast<size_t>(i) * ItemBytes(); }
    const uint8_t* At(int32_t i) const {
        return buffer_.data() + static_cast<size_t>(i) * ItemBytes();
    }
    size_t ItemBytes() const { return static_cast<size_t>(itemSize_); }
    // A copy of item when it lies inside our own buffer, which growing would free.
    const void* Detach(const void* item, std::vector<uint8_t>& scratch) const;

    int32_t itemSize_;
    int32_t capacity_;
    int32_t count_ = 0;
    std::vector<uint8_t> buffer_;  // capacity_ * itemSize_ bytes
};

}  // namespace zad
