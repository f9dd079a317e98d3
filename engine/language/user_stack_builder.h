#pragma once
// The argument frame in which arguments and results travel to object members,
// user procedures and external procedures.
//
// A frame is 20 slots of 16 bytes:
//
//   +0  u16  Tag    the variable or parameter the slot belongs to; 0 when none
//   +2  u16  Type   3 double, 16 int32 (sign-extended), 18 UTF-16 text, 20 int64
//   +4  u16  Flags  1 by value; 3 by reference (the callee may write the value
//                   back); 7 an array whose counted block the slot owns
//   +6  u16  (unused, zero)
//   +8  u64  Value  the number itself, or the address of the text's buffer or
//                   of the array's first element
//
// Slot 0 receives the result, slot 1 carries the object handle, the arguments
// follow from slot 2 in parameter order.
//
// Addresses are held in the 8-byte Value as uintptr_t, which fits on every
// target. A counted block is an int32 element count immediately followed by
// the elements; the block starts 4 bytes before the count, so that the
// 8-byte elements sit on an 8-byte boundary:
//
//   +0  (4 bytes unused)  +4  int32 count  +8  element 0, element 1, ...
//                                          ^ Value
//
// Invariants: the frame owns every text buffer and counted block its pushes
// allocate, and frees each when its slot is popped; a pop reads back only the
// buffer that its slot's push allocated, never more than that buffer holds.
// Pushes into a full frame are refused, never stored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/storage/zad_variant.h"
#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::WideString;

struct TUserStackSlot {
    uint16_t Tag;
    uint16_t Type;
    uint16_t Flags;
    uint16_t Reserved;
    uint64_t Value;
};
static_assert(sizeof(TUserStackSlot) == 16);

constexpr uint16_t kSlotTypeReal = 3;
constexpr uint16_t kSlotTypeInt32 = 16;
constexpr uint16_t kSlotTypeString = 18;
constexpr uint16_t kSlotTypeInt64 = 20;

constexpr uint16_t kSlotByValue = 1;
constexpr uint16_t kSlotByReference = 3;
constexpr uint16_t kSlotOwnedArray = 7;
constexpr uint16_t kSlotArrayBit = 4;

constexpr int32_t kFrameSlotCount = 20;
// A by-reference text leaves the callee room for 1023 characters.
constexpr int32_t kVarStringChars = 1024;
// What a push into a full frame answers: message 60, "the expression is too
// long or has too many nested levels".
constexpr int16_t kFrameFull = -60;

class TUserStackBuilder {
public:
    TUserStackBuilder() = default;
    ~TUserStackBuilder() { FreeFrame(); }
    TUserStackBuilder(const TUserStackBuilder&) = delete;
    TUserStackBuilder& operator=(const TUserStackBuilder&) = delete;

    // Releases the current frame and starts an empty one.
    void NewFrame() { FreeFrame(); }
    // Pops every slot.
    void FreeFrame();

    // Each push answers 0, or kFrameFull when the frame has 20 slots in use.
    int16_t PushEmpty();
    int16_t PushReal(double value);
    int16_t PushRealArray(std::span<const double> values);
    int16_t PushInteger(int32_t value);
    int16_t PushInt64(int64_t value);
    int16_t PushInt64Array(std::span<const int64_t> values);
    // A buffer of the text's length + 1 characters.
    int16_t PushString(std::u16string_view text);
    int16_t PushVarReal(uint16_t tag, double value);
    int16_t PushVarInt64(uint16_t tag, int64_t value);
    // A buffer of at least kVarStringChars characters.
    int16_t PushVarString(uint16_t tag, std::u16string_view text);
    int16_t PushTaggedRealArray(uint16_t tag, std::span<const double> values);
    int16_t PushTaggedInt64Array(uint16_t tag, std::span<const int64_t> values);

    // Each pop takes the top slot and frees what it owns; on an empty frame
    // it changes nothing and answers zero, empty text or an empty value.
    void Pop();
    uint64_t PopValue();
    int32_t PopInt32();
    // Copies the top array's elements into values, at most values.size() of
    // them; answers the number copied (0 when the top slot holds no array).
    int32_t PopRealArray(std::span<double> values);
    int32_t PopInt64Array(std::span<int64_t> values);
    // The text up to its terminator.
    WideString PopString();
    // Type 3 a Real, 18 a String, 20 an Integer; anything else, arrays among
    // it, an empty value (kind 0).
    void PopToVariant(TZadVariant& value);

    // The same, reading the top slot's Tag first.
    uint64_t PopValue(uint16_t& tag);
    int32_t PopInt32(uint16_t& tag);
    int32_t PopRealArray(uint16_t& tag, std::span<double> values);
    int32_t PopInt64Array(uint16_t& tag, std::span<int64_t> values);
    WideString PopString(uint16_t& tag);
    void PopToVariant(uint16_t& tag, TZadVariant& value);

    // The top slot's Tag; 0 on an empty frame.
    uint16_t GetTopTag() const;
    // Zeroes high and puts the top array's highest index (count - 1) in
    // high[0]; leaves it 0 when the top slot holds no array.
    void GetTopArrayHigh(std::span<int32_t> high) const;

    int32_t Count() const { return count_; }
    // Slot i, 0 <= i < kFrameSlotCount (checked: EdwPreconditionFailed).
    TUserStackSlot& Slot(int32_t i);
    const TUserStackSlot& Slot(int32_t i) const;

private:
    // A buffer the frame allocated for one slot (operator new[] aligns it for
    // doubles and int64).
    struct OwnedBuffer {
        std::unique_ptr<std::byte[]> Bytes;
        size_t Size = 0;
    };

    // The next slot zeroed with its Type, Flags and Tag; null when full.
    TUserStackSlot* PushSlot(uint16_t type, uint16_t flags, uint16_t tag);
    int16_t PushScalar(uint16_t type, uint16_t flags, uint16_t tag, uint64_t value);
    int16_t PushText(uint16_t flags, uint16_t tag, std::u16string_view text, size_t minChars);
    int16_t PushBlock(uint16_t type, uint16_t tag, const void* elements, size_t count);
    // The top slot's own text and counted block, as its push made them; null
    // (and 0 elements) when it holds none or its Value no longer points there.
    const char16_t* TopText(size_t& capacity) const;
    const std::byte* TopBlock(int32_t& count) const;
    int32_t PopBlock(uint16_t type, void* out, size_t capacity);

    std::array<TUserStackSlot, kFrameSlotCount> slots_{};
    std::array<OwnedBuffer, kFrameSlotCount> owned_;
    int32_t count_ = 0;
};

}  // namespace zad
