#pragma once
// Array variables of the procedural language: up to ten dimensions, their
// elements in one flat block of bytes, row-major (the last index varies
// fastest).
//
// Shape, 52 bytes (also its form in a saved declaration), little-endian:
//
//   offset  size  field
//   0       40    upper bounds of dimensions 1..10, int32 each; indexes of a
//                 dimension run from 0 to its bound
//   40      4     element size in bytes
//   44      4     data size in bytes (element count x element size; for a
//                 mark array the bytes of its bit block)
//   48      1     rank: the dimensions in use, 1..10
//   49      3     unused
//
// Elements by the array's value type:
//
//   type                    bytes  content
//   1 Integer               8      int64
//   2 Real                  8      IEEE double
//   3 String                4      u32 string handle, 0 for none (the empty string)
//   4 Time                  8      int64 100-ns ticks
//   5 Date                  4      int32 day number
//   6 DateTime              8      int32 packed date, then int32 milliseconds
//   7 Object, class ids     4      int32 object handle
//   10 marks                bits   bit n in byte n div 8 (bit n mod 8); bits
//                                  1..bound of dimension 1 are record numbers
// Other types have no element layout: their elements are neither read nor
// written.
//
// String elements: the array keeps its strings (at most 255 characters each)
// in a table of its own, and an element holds the 1-based handle of its
// string there. Each string records the element that holds it, so a handle
// counts only when the element holding it is that element. The block may be
// overwritten with any bytes (CopyBufferToArray); an element whose bytes are
// no valid handle reads as the empty string, and strings no element holds any
// more are freed.
//
// Invariants: Data().size() == the shape's data size; every element access
// stays inside the block.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/language/variables.h"
#include "engine/storage/bookmark_list.h"
#include "engine/storage/sorter.h"
#include "engine/storage/text_lines.h"

namespace zad {

constexpr int32_t kMaxArrayRank = 10;
constexpr size_t kArrayShapeSize = 52;
// The largest data block an array may have (message 127).
constexpr int32_t kMaxArrayDataSize = 16 * 1024 * 1024;

// Results.
constexpr int16_t kArrayOutOfRange = -81;
constexpr int16_t kArrayTypeMismatch = -44;
constexpr int16_t kArrayTooLarge = -127;

struct TZadArrayShape {
    std::array<int32_t, kMaxArrayRank> Bounds{};
    int32_t ElementSize = 0;
    int32_t DataSize = 0;
    uint8_t Rank = 0;

    // The rank held within 1..10.
    int32_t UsedRank() const;
    // Product of (bound + 1) over the dimensions in use; a dimension with a
    // negative bound has no elements.
    int64_t ElementCount() const;

    void Save(std::span<uint8_t, kArrayShapeSize> bytes) const;
    static TZadArrayShape Load(std::span<const uint8_t, kArrayShapeSize> bytes);

    friend bool operator==(const TZadArrayShape&, const TZadArrayShape&) = default;
};

// The shape and elements of an array, shared by the array variable and every
// reference to it.
class TZadArrayValue {
public:
    // A zero-filled block of the shape's data size (a negative size counts as
    // 0). REQUIRES: the data size is at most kMaxArrayDataSize.
    explicit TZadArrayValue(const TZadArrayShape& shape);
    TZadArrayValue(const TZadArrayValue&) = delete;
    TZadArrayValue& operator=(const TZadArrayValue&) = delete;

    const TZadArrayShape& Shape() const { return shape_; }
    std::vector<uint8_t>& Data() { return data_; }
    const std::vector<uint8_t>& Data() const { return data_; }

    // ---- String elements ----
    // element: the 0-based linear position; offset: its byte offset.

    // The string of the element at that offset; none when the element holds
    // no valid handle.
    const AnsiString* StringAt(size_t offset) const;
    // Frees the element's string and stores a copy of text (cut to 255).
    void SetStringAt(size_t offset, std::string_view text);
    // Frees the element's string; the element reads empty.
    void ClearStringAt(size_t offset);
    // Frees every string and zeroes the block.
    void ClearStrings();
    // Frees the strings no element holds (after raw bytes were copied in, or
    // elements were cut off).
    void DropOrphanStrings();
    // The handle the element at that offset holds when it is valid, else 0.
    uint32_t ValidHandleAt(size_t offset) const;
    // The string of a valid handle; none for 0 or an unknown handle.
    const AnsiString* StringOfHandle(uint32_t handle) const;
    // Stores handles[i] at offsets[i] and binds each non-zero handle to its
    // new element. REQUIRES: the handles are the valid handles that elements
    // at these offsets held before (or 0), each once: a sort moved them.
    void PlaceHandles(std::span<const size_t> offsets, std::span<const uint32_t> handles);

    // Replaces shape and block (Redim).
    void Reshape(const TZadArrayShape& shape, std::vector<uint8_t> data);

private:
    struct TStringEntry {
        AnsiString Text;
        size_t Offset = 0;  // the element that holds it
        bool Used = false;
    };

    uint32_t HandleAt(size_t offset) const;
    void PutHandle(size_t offset, uint32_t handle);
    void Release(uint32_t handle);

    TZadArrayShape shape_;
    std::vector<uint8_t> data_;
    std::vector<TStringEntry> strings_;
    std::vector<uint32_t> free_handles_;
};

class TZadArrayVariable : public TZadVariable {
public:
    // Without the reference bit: a new zero-filled value block of the
    // shape's data size. REQUIRES: the data size is at most
    // kMaxArrayDataSize (the store checks it).
    TZadArrayVariable(AnsiString name, const TZadArrayShape& shape, uint8_t attributes,
                      uint8_t module, uint16_t type);

    // Arrays are reached by element; a value is neither read nor written.
    void LoadValue(TMemBlock& block) override;
    void SaveDeclaration(TMemBlock& block) override;
    // Shares the other array variable's value block.
    void Assign(TZadVariable& other) override;
    // Zeroes the elements (strings become empty); other types keep theirs.
    void ResetValue() override;

    // The value block; none for a reference not yet assigned.
    TZadArrayValue* Value() const { return value_.get(); }
    // The shape; an empty one (rank 0) when there is no value.
    const TZadArrayShape& Shape() const;

    // 0 when every index lies in 0..bound of its dimension, else -81.
    // indexes: one per dimension in use.
    int16_t CheckIndexes(std::span<const int32_t> indexes) const;
    // The byte offset of the element: 0 and no offset for a mark array; -81
    // when the position lies beyond the block.
    int16_t ElementAddress(std::span<const int32_t> indexes, std::optional<size_t>& offset) const;
    int64_t ElementCount() const;
    // Bound of dimension k (1..10); 0 for any other k.
    int32_t GetBound(int32_t k) const;
    // The element as a value; the code of its address.
    int16_t GetElement(std::span<const int32_t> indexes, TZadVariant& value) const;
    // Stores the value converted to the array's type: 0, -44 for a value of
    // a kind that does not fit, -81 for a position beyond the block or a Real
    // beyond the range of an Integer array.
    int16_t SetElement(std::span<const int32_t> indexes, const TZadVariant& value);
    // New bounds for all ten dimensions; rank and element size stay, elements
    // keep their linear positions. 0; -81 for a negative bound among the
    // dimensions in use, -127 when the block would pass kMaxArrayDataSize,
    // both leaving the array unchanged.
    int16_t Redim(const std::array<int32_t, kMaxArrayRank>& bounds);
    // Appends the record numbers the array holds (Integer and Real arrays:
    // every element above 0; mark arrays: every set bit 1..bound). 0.
    int16_t ExportMarks(TZadBookmarkList& list) const;
    // Stores the list's entries. Integer and Real arrays: into the successive
    // elements, after re-dimensioning an array with fewer elements than
    // entries to bound 1 = count - 1 and the other bounds 0. Mark arrays:
    // their bits, where the bit lies within 1..bound and the block. 0.
    int16_t ImportMarks(const TZadBookmarkList& list);
    // Sorts string elements 0..n by the collation; absent strings first. 0.
    int16_t SortStrings(TZadSorter& sorter, int32_t n);

private:
    std::shared_ptr<TZadArrayValue> value_;
};

}  // namespace zad
