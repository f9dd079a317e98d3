/*
 * Keeps the elements of an array in one flat byte block and its strings in a handle table beside
 * it. A variable turns indexes into a byte offset through ElementAddress, and GetElement and
 * SetElement then load or store there by the array's type; mark arrays have no offset and are
 * addressed by bit. Assign shares the value block between variables, so a store or Redim through
 * one shows in the others. A string handle in the block and the offset recorded in its table entry
 * must agree, so code that moves or cuts elements has to finish with PlaceHandles or
 * DropOrphanStrings.
 */
#include "engine/language/array_variable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/collation.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

constexpr size_t kHandleSize = 4;
constexpr int32_t kMarkBitsPerByte = 8;

// The bytes an element of the type occupies; 0 for marks (bits) and for
// types without an element layout.
size_t LayoutSize(uint16_t type) {
    switch (type) {
        case kVariantInteger:
        case kVariantReal:
        case kVariantTime:
        case kVariantDateTime:
            return 8;
        case kVariantString:
        case kVariantDate:
            return 4;
        default:
            return IsObjectTypeId(type) ? 4 : 0;
    }
}

bool HasLayout(uint16_t type) {
    return LayoutSize(type) > 0;
}

// Copies with memcpy because an offset need not be aligned for T: it is a multiple of the shape's
// element size, which can be any number. There is no bounds check, so callers must first establish
// that offset + sizeof(T) lies within the block.
template <typename T>
T LoadAt(const std::vector<uint8_t>& data, size_t offset) {
    T value{};
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

template <typename T>
void StoreAt(std::vector<uint8_t>& data, size_t offset, T value) {
    std::memcpy(data.data() + offset, &value, sizeof value);
}

// Shifting the unsigned value gives little-endian bytes on any host, negative numbers included:
// 258 is written as 2, 1, 0, 0.
void PutInt32(std::span<uint8_t> bytes, size_t at, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(std::span<const uint8_t> bytes, size_t at) {
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i) u |= uint32_t{bytes[at + i]} << (8 * i);
    return static_cast<int32_t>(u);
}

// x rounded to the nearest integer, halves to even; none outside int64.
std::optional<int64_t> RoundToInt64(double x) {
    // Halves go to even under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(x);
    // 2^63 is exact as a double; every double below it converts.
    constexpr double kLimit = 9223372036854775808.0;
    // The negated form also rejects NaN, for which both comparisons are false. The lower limit is
    // inclusive because -2^63 itself fits in int64.
    if (!(r >= -kLimit && r < kLimit)) return std::nullopt;
    return static_cast<int64_t>(r);
}

bool BitOf(const std::vector<uint8_t>& data, int64_t n) {
    // Bits outside the block read as clear. Bit 10, for example, is bit 2 of byte 1.
    if (n < 0 || n / kMarkBitsPerByte >= static_cast<int64_t>(data.size())) return false;
    return (data[static_cast<size_t>(n / kMarkBitsPerByte)] >> (n % kMarkBitsPerByte) & 1) != 0;
}

// False when the bit lies outside the block.
bool SetBitOf(std::vector<uint8_t>& data, int64_t n, bool on) {
    if (n < 0 || n / kMarkBitsPerByte >= static_cast<int64_t>(data.size())) return false;
    auto& byte = data[static_cast<size_t>(n / kMarkBitsPerByte)];
    const auto mask = static_cast<uint8_t>(1u << (n % kMarkBitsPerByte));
    byte = on ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    return true;
}

// The distance between elements; 0 when the shape gives none.
size_t StepOf(const TZadArrayShape& shape) {
    return shape.ElementSize > 0 ? static_cast<size_t>(shape.ElementSize) : 0;
}

const TZadArrayShape& EmptyShape() {
    static const TZadArrayShape shape;
    return shape;
}

// Orders two sorter records, each a 4-byte handle, by the strings they stand for in the array
// value passed as context. Only handles travel through the sorter; the texts stay in the table.
// Equal strings clear flag and return false, and a handle without a string compares as empty.
bool CompareStringHandles(void* context, const uint8_t* x, const uint8_t* y, void*, uint8_t& flag) {
    const auto& value = *static_cast<const TZadArrayValue*>(context);
    uint32_t hx = 0;
    uint32_t hy = 0;
    std::memcpy(&hx, x, sizeof hx);
    std::memcpy(&hy, y, sizeof hy);
    const AnsiString* sx = value.StringOfHandle(hx);
    const AnsiString* sy = value.StringOfHandle(hy);
    const int order = CollateCompareShort(sx != nullptr ? *sx : std::string_view(),
                                          sy != nullptr ? *sy : std::string_view());
    if (order == 0) flag = 0;
    return order < 0;
}

}  // namespace

// ---- TZadArrayShape ---------------------------------------------------------

int32_t TZadArrayShape::UsedRank() const {
    // Keeps every loop over the dimensions inside Bounds, even when a loaded rank byte is 0 or
    // 200. A rank of 0 counts as one dimension.
    return std::clamp<int32_t>(Rank, 1, kMaxArrayRank);
}

int64_t TZadArrayShape::ElementCount() const {
    // Counts beyond any block an array may have are cut here, before the
    // product could pass the 64-bit range (three bounds near 2^31 would).
    constexpr int64_t kCountCap = int64_t{1} << 40;
    int64_t count = 1;
    for (int32_t i = 0; i < UsedRank(); ++i) {
        const int64_t extent =
            Bounds[static_cast<size_t>(i)] < 0 ? 0 : int64_t{Bounds[static_cast<size_t>(i)]} + 1;
        if (extent == 0) return 0;
        // Dividing first shows whether the product would pass the cap without forming it. Bounds 2
        // and 3 give 3 * 4 = 12. The loop goes on after a cut, so a later dimension with a
        // negative bound still makes the count 0.
        count = count > kCountCap / extent ? kCountCap : count * extent;
    }
    return count;
}

void TZadArrayShape::Save(std::span<uint8_t, kArrayShapeSize> bytes) const {
    // The fields end at byte 48, so this fill gives the three unused bytes after them a fixed
    // value.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    for (size_t i = 0; i < Bounds.size(); ++i) PutInt32(bytes, 4 * i, Bounds[i]);
    PutInt32(bytes, 40, ElementSize);
    PutInt32(bytes, 44, DataSize);
    bytes[48] = Rank;
}

TZadArrayShape TZadArrayShape::Load(std::span<const uint8_t, kArrayShapeSize> bytes) {
    TZadArrayShape shape;
    for (size_t i = 0; i < shape.Bounds.size(); ++i) shape.Bounds[i] = GetInt32(bytes, 4 * i);
    shape.ElementSize = GetInt32(bytes, 40);
    shape.DataSize = GetInt32(bytes, 44);
    shape.Rank = bytes[48];
    return shape;
}

// ---- TZadArrayValue ---------------------------------------------------------

TZadArrayValue::TZadArrayValue(const TZadArrayShape& shape) : shape_(shape) {
    // The shape is corrected before the block is allocated, so that both hold the same size from
    // the start.
    shape_.DataSize = std::clamp(shape_.DataSize, 0, kMaxArrayDataSize);
    data_.assign(static_cast<size_t>(shape_.DataSize), 0);
}

uint32_t TZadArrayValue::HandleAt(size_t offset) const {
    if (offset + kHandleSize > data_.size()) return 0;
    return LoadAt<uint32_t>(data_, offset);
}

void TZadArrayValue::PutHandle(size_t offset, uint32_t handle) {
    if (offset + kHandleSize <= data_.size()) StoreAt<uint32_t>(data_, offset, handle);
}

// A handle counts only if its entry is in use and points back to this offset. If raw bytes copy
// handle 1 from offset 0 to offset 4, the copy at 4 is not valid and reads as empty, so two
// elements never own, or free, the same string.
uint32_t TZadArrayValue::ValidHandleAt(size_t offset) const {
    const uint32_t handle = HandleAt(offset);
    if (handle == 0 || handle > strings_.size()) return 0;
    const TStringEntry& entry = strings_[handle - 1];
    return entry.Used && entry.Offset == offset ? handle : 0;
}

const AnsiString* TZadArrayValue::StringOfHandle(uint32_t handle) const {
    if (handle == 0 || handle > strings_.size() || !strings_[handle - 1].Used) return nullptr;
    return &strings_[handle - 1].Text;
}

const AnsiString* TZadArrayValue::StringAt(size_t offset) const {
    return StringOfHandle(ValidHandleAt(offset));
}

// Requires a handle of an entry in use. Releasing one twice would list it twice as free, and two
// later strings would then share an entry. The block is not touched here; clearing the element's
// bytes is up to the caller.
void TZadArrayValue::Release(uint32_t handle) {
    TStringEntry& entry = strings_[handle - 1];
    entry = TStringEntry{};
    free_handles_.push_back(handle);
}

void TZadArrayValue::ClearStringAt(size_t offset) {
    const uint32_t handle = ValidHandleAt(offset);
    if (handle != 0) Release(handle);
    // Zeroes the element even when its handle was not valid, so leftover bytes cannot match an
    // entry created later.
    PutHandle(offset, 0);
}

// The text must not view a string of this table, because the element's old string is freed before
// the new one is copied. Pointers obtained from StringAt do not survive this call either, since
// the table may grow and move its entries.
void TZadArrayValue::SetStringAt(size_t offset, std::string_view text) {
    ClearStringAt(offset);
    if (offset + kHandleSize > data_.size()) return;
    uint32_t handle = 0;
    if (!free_handles_.empty()) {
        handle = free_handles_.back();
        free_handles_.pop_back();
    } else {
        strings_.emplace_back();
        // Handles are 1-based, so the size after appending is the new entry's handle: the third
        // entry gets handle 3.
        handle = static_cast<uint32_t>(strings_.size());
    }
    TStringEntry& entry = strings_[handle - 1];
    entry.Text.assign(text.substr(0, kShortStringMaxLength));
    entry.Offset = offset;
    entry.Used = true;
    PutHandle(offset, handle);
}

void TZadArrayValue::ClearStrings() {
    strings_.clear();
    free_handles_.clear();
    // The handles must go along with the table, which will hand out the same numbers again from 1.
    std::fill(data_.begin(), data_.end(), uint8_t{0});
}

void TZadArrayValue::DropOrphanStrings() {
    for (size_t i = 0; i < strings_.size(); ++i) {
        const auto handle = static_cast<uint32_t>(i + 1);
        // An offset beyond a shortened block yields handle 0, which never equals i + 1, so strings
        // of removed elements are released too. With the block cut to 8 bytes, a string recorded
        // at offset 8 goes.
        if (strings_[i].Used && ValidHandleAt(strings_[i].Offset) != handle) Release(handle);
    }
}

// Overwrites elements without releasing what they held. A handle left out of the list would keep
// its entry in use with no element holding it.
void TZadArrayValue::PlaceHandles(std::span<const size_t> offsets,
                                  std::span<const uint32_t> handles) {
    for (size_t i = 0; i < offsets.size() && i < handles.size(); ++i) {
        PutHandle(offsets[i], handles[i]);
        if (handles[i] != 0 && handles[i] <= strings_.size()) {
            strings_[handles[i] - 1].Offset = offsets[i];
        }
    }
}

void TZadArrayValue::Reshape(const TZadArrayShape& shape, std::vector<uint8_t> data) {
    shape_ = shape;
    // The size comes from the block itself, whatever the given shape says, which keeps the two
    // equal. Strings are left alone, so the caller must drop those that lost their element.
    shape_.DataSize = static_cast<int32_t>(data.size());
    data_ = std::move(data);
}

// ---- TZadArrayVariable ------------------------------------------------------

TZadArrayVariable::TZadArrayVariable(AnsiString name, const TZadArrayShape& shape,
                                     uint8_t attributes, uint8_t module, uint16_t type)
    : TZadVariable(std::move(name), type, module, attributes) {
    // A reference starts without a value block and gets one through Assign.
    if ((attributes & kVarAttrReference) == 0) value_ = std::make_shared<TZadArrayValue>(shape);
}

const TZadArrayShape& TZadArrayVariable::Shape() const {
    return value_ != nullptr ? value_->Shape() : EmptyShape();
}

void TZadArrayVariable::LoadValue(TMemBlock&) {}

void TZadArrayVariable::SaveDeclaration(TMemBlock& block) {
    TZadVariable::SaveDeclaration(block);
    std::array<uint8_t, kArrayShapeSize> bytes{};
    // A reference not yet assigned writes the empty shape, so the declaration has the same length
    // either way.
    Shape().Save(bytes);
    MemBlockWrite(block, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TZadArrayVariable::Assign(TZadVariable& other) {
    auto* source = dynamic_cast<TZadArrayVariable*>(&other);
    if (source == nullptr) return;
    // The block lives until the last variable sharing it lets go. The type, name and attributes of
    // this variable stay its own.
    value_ = source->value_;
}

void TZadArrayVariable::ResetValue() {
    if (value_ == nullptr) return;
    // Zeroing the bytes alone would leave the table entries in use with no element holding them,
    // so strings take their own path.
    if (Type == kVariantString) {
        value_->ClearStrings();
        return;
    }
    if (Type == kVarTypeMarks || HasLayout(Type)) {
        auto& data = value_->Data();
        std::fill(data.begin(), data.end(), uint8_t{0});
    }
}

int64_t TZadArrayVariable::ElementCount() const {
    return Shape().ElementCount();
}

int32_t TZadArrayVariable::GetBound(int32_t k) const {
    if (k < 1 || k > kMaxArrayRank) return 0;
    return Shape().Bounds[static_cast<size_t>(k - 1)];
}

int16_t TZadArrayVariable::CheckIndexes(std::span<const int32_t> indexes) const {
    const TZadArrayShape& shape = Shape();
    const auto rank = static_cast<size_t>(shape.UsedRank());
    if (indexes.size() < rank) return kArrayOutOfRange;
    for (size_t i = 0; i < rank; ++i) {
        // Tests each index against its own bound, which is stricter than ElementAddress, where
        // only the final position counts. Indexes beyond the rank are ignored.
        if (indexes[i] < 0 || indexes[i] > shape.Bounds[i]) return kArrayOutOfRange;
    }
    return 0;
}

int16_t TZadArrayVariable::ElementAddress(std::span<const int32_t> indexes,
                                          std::optional<size_t>& offset) const {
    offset.reset();
    // Success without an offset: callers must handle mark arrays before they dereference it. This
    // comes ahead of the null test, so they must also check for a missing value themselves.
    if (Type == kVarTypeMarks) return 0;
    if (value_ == nullptr) return kArrayOutOfRange;
    const TZadArrayShape& shape = Shape();
    const auto rank = static_cast<size_t>(shape.UsedRank());
    if (indexes.size() < rank) return kArrayOutOfRange;
    const int64_t dataSize = static_cast<int64_t>(value_->Data().size());
    const int64_t elementSize = shape.ElementSize;
    if (elementSize < 0) return kArrayOutOfRange;
    // Row-major position by Horner's rule; it is cut off as soon as it lies
    // beyond any block, so it never overflows.
    int64_t position = 0;
    for (size_t i = 0; i < rank; ++i) {
        const int64_t extent = int64_t{shape.Bounds[i]} + 1;
        if (indexes[i] < 0 || extent <= 0) return kArrayOutOfRange;
        // An index above its bound runs on into the next row. With bounds 1 and 2, the indexes (0,
        // 3) give position 3, the same element as (1, 0). Before each step the position is at most
        // 2^24 and an extent at most 2^31, so the product fits easily.
        position = position * extent + indexes[i];
        if (position > kMaxArrayDataSize) return kArrayOutOfRange;
    }
    const int64_t at = position * elementSize;
    if (dataSize - elementSize < at) return kArrayOutOfRange;
    // The element size may be smaller than what the type loads. With 4-byte elements of type
    // Integer in an 8-byte block, index 1 starts at 4 and passes the test above, but its 8 bytes
    // would end at 12.
    if (at + static_cast<int64_t>(LayoutSize(Type)) > dataSize) return kArrayOutOfRange;
    offset = static_cast<size_t>(at);
    return 0;
}

int16_t TZadArrayVariable::GetElement(std::span<const int32_t> indexes, TZadVariant& value) const {
    std::optional<size_t> offset;
    const int16_t code = ElementAddress(indexes, offset);
    if (code != 0) return code;
    if (Type == kVarTypeMarks) {
        if (value_ == nullptr || indexes.empty()) return kArrayOutOfRange;
        // A bit outside the block reads as 0 with a success code, whereas SetElement reports the
        // same position as out of range.
        value.SetInteger(BitOf(value_->Data(), indexes[0]) ? 1 : 0);
        return 0;
    }
    const auto& data = value_->Data();
    const size_t at = *offset;
    switch (Type) {
        case kVariantInteger:
            value.SetInteger(LoadAt<int64_t>(data, at));
            break;
        case kVariantReal:
            value.SetFloat(LoadAt<double>(data, at));
            break;
        case kVariantString: {
            const AnsiString* text = value_->StringAt(at);
            value.SetString(text != nullptr ? rtl::AnsiToWide(*text) : WideString());
            break;
        }
        case kVariantTime:
            value.SetTime(LoadAt<int64_t>(data, at));
            break;
        case kVariantDate:
            value.SetDate(LoadAt<int32_t>(data, at));
            break;
        case kVariantDateTime: {
            TZadTimeStamp ts;
            ts.Date = LoadAt<int32_t>(data, at);
            ts.Time = LoadAt<int32_t>(data, at + 4);
            value.SetDateTime(ts);
            break;
        }
        default:
            if (IsObjectTypeId(Type)) {
                value.SetObject(Type, LoadAt<int32_t>(data, at));
            } else {
                // Types without an element layout give a cleared value and still return 0.
                value.Clear();
            }
            break;
    }
    return 0;
}

int16_t TZadArrayVariable::SetElement(std::span<const int32_t> indexes, const TZadVariant& value) {
    const uint16_t kind = value.Kind;
    // Besides equal types, Integer and Real convert into each other, an Integer may set a mark,
    // and object types are interchangeable. This is decided before the address, so a mismatch is
    // reported even when the indexes are bad too.
    const bool fits = kind == Type || (kind == kVariantInteger && Type == kVariantReal) ||
                      (kind == kVariantReal && Type == kVariantInteger) ||
                      (kind == kVariantInteger && Type == kVarTypeMarks) ||
                      (IsObjectTypeId(kind) && IsObjectTypeId(Type));
    if (!fits) return kArrayTypeMismatch;
    std::optional<size_t> offset;
    const int16_t code = ElementAddress(indexes, offset);
    if (code != 0) return code;
    if (Type == kVarTypeMarks) {
        if (value_ == nullptr || indexes.empty()) return kArrayOutOfRange;
        // Zero clears the bit and any other number sets it.
        if (!SetBitOf(value_->Data(), indexes[0], value.Value != 0)) return kArrayOutOfRange;
        return 0;
    }
    auto& data = value_->Data();
    const size_t at = *offset;
    switch (Type) {
        case kVariantInteger:
            if (kind == kVariantReal) {
                // A Real is rounded, so 2.5 is stored as 2. NaN or a number outside int64 returns
                // the error before anything is written.
                const std::optional<int64_t> rounded = RoundToInt64(value.AsFloat());
                if (!rounded) return kArrayOutOfRange;
                StoreAt<int64_t>(data, at, *rounded);
            } else {
                StoreAt<int64_t>(data, at, value.Value);
            }
            break;
        case kVariantReal:
            StoreAt<double>(data, at, value.AsFloat());
            break;
        case kVariantString:
            value_->SetStringAt(at, rtl::WideToAnsi(value.Str));
            break;
        case kVariantTime:
            StoreAt<int64_t>(data, at, value.Value);
            break;
        case kVariantDate:
            StoreAt<int32_t>(data, at, static_cast<int32_t>(value.Value));
            break;
        case kVariantDateTime:
            // Aux carries the date and Value the time of day; the order must match the two loads
            // in GetElement.
            StoreAt<int32_t>(data, at, value.Aux);
            StoreAt<int32_t>(data, at + 4, static_cast<int32_t>(value.Value));
            break;
        default:
            // Any other type arrives here only when value and array have the same type; nothing is
            // stored and the result is 0.
            if (IsObjectTypeId(Type)) StoreAt<int32_t>(data, at, value.Aux);
            break;
    }
    return 0;
}

int16_t TZadArrayVariable::Redim(const std::array<int32_t, kMaxArrayRank>& bounds) {
    if (value_ == nullptr) return 0;
    TZadArrayShape shape = value_->Shape();
    for (int32_t i = 0; i < shape.UsedRank(); ++i) {
        // All checks run on a copy of the shape before the value is touched, so a refused call
        // changes nothing.
        if (bounds[static_cast<size_t>(i)] < 0) return kArrayOutOfRange;
    }
    shape.Bounds = bounds;
    // A mark array holds the bits 0..bound of its first dimension.
    int64_t newSize = 0;
    if (Type == kVarTypeMarks) {
        // Rounds up to whole bytes for bits 0 to bound: bound 7 needs (7 + 8) / 8 = 1 byte and
        // bound 8 needs 2.
        newSize = (int64_t{bounds[0]} + kMarkBitsPerByte) / kMarkBitsPerByte;
    } else {
        // The count may be up to 2^40 and the element size up to 2^31: their
        // product is only formed once it is known to fit.
        const int64_t count = shape.ElementCount();
        const int64_t elementSize = std::max(shape.ElementSize, 0);
        if (elementSize > 0 && count > kMaxArrayDataSize / elementSize) return kArrayTooLarge;
        newSize = count * elementSize;
    }
    // Still needed for mark arrays, which skip the test above and could ask for up to 2^28 bytes.
    if (newSize > kMaxArrayDataSize) return kArrayTooLarge;
    const auto& old = value_->Data();
    std::vector<uint8_t> data(static_cast<size_t>(newSize), 0);
    // Elements keep their linear position, not their indexes. Going from bounds 1, 1 to bounds 1,
    // 2, the element at (1, 0) in position 2 is then found at (0, 2).
    std::copy_n(old.begin(), std::min(old.size(), data.size()), data.begin());
    value_->Reshape(shape, std::move(data));
    // Strings whose elements were cut off go with them.
    if (Type == kVariantString) value_->DropOrphanStrings();
    return 0;
}

int16_t TZadArrayVariable::ExportMarks(TZadBookmarkList& list) const {
    if (value_ == nullptr) return 0;
    const auto& data = value_->Data();
    if (Type == kVarTypeMarks) {
        // Record numbers start at 1, so bit 0 is never exported. An empty block makes the limit -1
        // and the loop does not run.
        const int64_t last = std::min<int64_t>(GetBound(1), int64_t{8} * data.size() - 1);
        for (int64_t n = 1; n <= last; ++n) {
            if (BitOf(data, n)) list.Add(static_cast<int32_t>(n));
        }
        return 0;
    }
    if (Type != kVariantInteger && Type != kVariantReal) return 0;
    const size_t step = StepOf(Shape());
    // A step of 0 would keep the loop below at the first element forever.
    if (step == 0) return 0;
    for (size_t at = 0; at + 8 <= data.size(); at += step) {
        int64_t number = 0;
        if (Type == kVariantInteger) {
            // Only the low 32 bits count here, so 4294967301 is exported as 5. The Real branch
            // skips numbers above the int32 range instead.
            number = static_cast<int32_t>(static_cast<uint32_t>(LoadAt<int64_t>(data, at)));
        } else {
            const std::optional<int64_t> rounded = RoundToInt64(LoadAt<double>(data, at));
            // NaN is skipped here as well. Rounding precedes the test for positive numbers, so 0.4
            // becomes 0 and is not exported.
            if (!rounded || *rounded > std::numeric_limits<int32_t>::max()) continue;
            number = *rounded;
        }
        if (number > 0) list.Add(static_cast<int32_t>(number));
    }
    return 0;
}

int16_t TZadArrayVariable::ImportMarks(const TZadBookmarkList& list) {
    if (value_ == nullptr) return 0;
    if (Type == kVarTypeMarks) {
        const int32_t bound = GetBound(1);
        for (int32_t slot = 0; slot < list.Top(); ++slot) {
            const int32_t r = list.GetItem(slot);
            // Bits are only added; marks already set in the array stay set.
            if (r > 0 && r <= bound) SetBitOf(value_->Data(), r, true);
        }
        return 0;
    }
    if (Type != kVariantInteger && Type != kVariantReal) return 0;
    if (ElementCount() < list.Count()) {
        std::array<int32_t, kMaxArrayRank> bounds{};
        bounds[0] = list.Count() - 1;
        // The result can be ignored: a refused Redim leaves the array as it was, and the loop
        // below stops at the end of the block.
        Redim(bounds);
    }
    const size_t step = StepOf(Shape());
    if (step == 0) return 0;
    auto& data = value_->Data();
    size_t at = 0;
    for (int32_t slot = 0; slot < list.Top() && at + 8 <= data.size(); ++slot) {
        const int32_t r = list.GetItem(slot);
        // Slots without a positive number use up no element, so slots 5, 0, 9 fill elements 0 and
        // 1 with 5 and 9. Elements after the last one stored keep their old content.
        if (r <= 0) continue;
        if (Type == kVariantInteger) {
            StoreAt<int64_t>(data, at, r);
        } else {
            StoreAt<double>(data, at, r);
        }
        at += step;
    }
    return 0;
}

int16_t TZadArrayVariable::SortStrings(TZadSorter& sorter, int32_t n) {
    if (value_ == nullptr || Type != kVariantString || n < 0) return 0;
    const size_t step = StepOf(Shape());
    const size_t size = value_->Data().size();
    std::vector<size_t> offsets;
    // n is the last element, not a count, so n = 2 covers three elements. The range is cut at the
    // end of the block, and a step of 0 yields just one offset.
    for (size_t i = 0; i <= static_cast<size_t>(n); ++i) {
        const size_t at = i * step;
        if (at + kHandleSize > size || (step == 0 && i > 0)) break;
        offsets.push_back(at);
    }
    std::vector<uint32_t> handles(offsets.size());

    // From here each way out must pop the state exactly once, which is why the handler below pops
    // before it rethrows. The array is not modified until the sort has succeeded.
    sorter.PushState();
    try {
        // An absent string sorts as the empty string and stays absent.
        for (const size_t at : offsets) {
            // Bytes that are no valid handle enter as 0, so PlaceHandles cannot bind an entry that
            // belongs to another element.
            const uint32_t handle = value_->ValidHandleAt(at);
            sorter.Add(&handle, sizeof handle);
        }
        sorter.Sort(CompareStringHandles, value_.get());
        for (uint32_t& handle : handles) sorter.Read(&handle);
    } catch (...) {
        sorter.PopState();
        throw;
    }
    sorter.PopState();
    // The n-th smallest handle goes to the n-th offset. With "b" as handle 1 at offset 0 and "a"
    // as handle 2 at offset 4, the sorter returns 2, 1; offset 0 then holds 2 and entry 2 records
    // offset 0.
    value_->PlaceHandles(offsets, handles);
    return 0;
}

}  // namespace zad
