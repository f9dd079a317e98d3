/*
 * Keeps the arguments and results of one call on a small stack made of two parallel arrays: the
 * 16-byte slots, and the buffers that some of them point to. The public pushes only choose a type
 * and flags; PushScalar, PushText and PushBlock do the work, each on a slot taken from PushSlot.
 * On the way out, TopText and TopBlock check that the top slot still points to its own buffer
 * before that buffer is read. count_ is both the number of slots in use and the index of the next
 * free one, so data has to be copied out before Pop lowers it.
 */
#include "engine/language/user_stack_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/storage/foundation_helpers.h"

namespace zad {
namespace {

// double and int64_t both take 8 bytes, so one block layout and one copy routine serve both
// element types.
constexpr size_t kElementBytes = 8;
// A counted block: 4 unused bytes, the int32 count, then the elements.
constexpr size_t kBlockCountOffset = 4;
constexpr size_t kBlockHeaderBytes = 8;

uint64_t AddressOf(const void* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

// Slot and buffer are both reset before use, because Slot(i) lets a caller write to places above
// count_ and such leftovers must not show up in a new argument.
TUserStackSlot* TUserStackBuilder::PushSlot(uint16_t type, uint16_t flags, uint16_t tag) {
    if (count_ >= kFrameSlotCount) return nullptr;
    // count_ moves here, so a caller that needs the new slot's buffer finds it at count_ - 1
    // afterwards.
    const auto i = static_cast<size_t>(count_++);
    owned_[i] = OwnedBuffer{};
    TUserStackSlot& slot = slots_[i];
    slot = TUserStackSlot{};
    slot.Tag = tag;
    slot.Type = type;
    slot.Flags = flags;
    return &slot;
}

int16_t TUserStackBuilder::PushScalar(uint16_t type, uint16_t flags, uint16_t tag, uint64_t value) {
    TUserStackSlot* slot = PushSlot(type, flags, tag);
    if (slot == nullptr) return kFrameFull;
    slot->Value = value;
    return 0;
}

int16_t TUserStackBuilder::PushText(uint16_t flags, uint16_t tag, std::u16string_view text,
                                    size_t minChars) {
    TUserStackSlot* slot = PushSlot(kSlotTypeString, flags, tag);
    if (slot == nullptr) return kFrameFull;
    // The extra character is the terminator: "abc" with minChars 0 gets 4 characters (8 bytes),
    // with minChars 1024 it gets 1024 characters (2048 bytes).
    const size_t chars = std::max(text.size() + 1, minChars);
    OwnedBuffer& buffer = owned_[static_cast<size_t>(count_ - 1)];
    buffer.Size = chars * sizeof(char16_t);
    buffer.Bytes = std::make_unique<std::byte[]>(buffer.Size);  // zeroed: terminated
    std::memcpy(buffer.Bytes.get(), text.data(), text.size() * sizeof(char16_t));
    slot->Value = AddressOf(buffer.Bytes.get());
    return 0;
}

int16_t TUserStackBuilder::PushBlock(uint16_t type, uint16_t tag, const void* elements,
                                     size_t count) {
    // Tested before a slot is taken, so a refused array leaves the frame as it was. The limit
    // comes from the int32 count in the block.
    CheckPrecondition(count <= static_cast<size_t>(std::numeric_limits<int32_t>::max()),
                      "Array too large for an argument frame");
    TUserStackSlot* slot = PushSlot(type, kSlotOwnedArray, tag);
    if (slot == nullptr) return kFrameFull;
    OwnedBuffer& buffer = owned_[static_cast<size_t>(count_ - 1)];
    buffer.Size = kBlockHeaderBytes + count * kElementBytes;
    buffer.Bytes = std::make_unique<std::byte[]>(buffer.Size);
    const auto count32 = static_cast<int32_t>(count);
    std::memcpy(buffer.Bytes.get() + kBlockCountOffset, &count32, sizeof count32);
    // An empty span may carry a null pointer, which memcpy does not accept. The header is still
    // allocated, so an empty array reads back as a block with 0 elements, not as a missing one.
    if (count > 0) {
        std::memcpy(buffer.Bytes.get() + kBlockHeaderBytes, elements, count * kElementBytes);
    }
    slot->Value = AddressOf(buffer.Bytes.get() + kBlockHeaderBytes);
    return 0;
}

// Going through Pop clears the slots together with their buffers, so the frame can be filled again
// at once.
void TUserStackBuilder::FreeFrame() {
    while (count_ > 0) Pop();
}

// Takes up a place without a value: type 0 matches no case in PopToVariant, which then gives an
// empty value.
int16_t TUserStackBuilder::PushEmpty() {
    return PushScalar(0, 0, 0, 0);
}

int16_t TUserStackBuilder::PushReal(double value) {
    return PushScalar(kSlotTypeReal, kSlotByValue, 0, std::bit_cast<uint64_t>(value));
}

int16_t TUserStackBuilder::PushRealArray(std::span<const double> values) {
    return PushBlock(kSlotTypeReal, 0, values.data(), values.size());
}

// Widened through int64_t to keep the sign: -1 fills all 64 bits with ones, so it reads as -1
// whether 32 or 64 bits of it are looked at.
int16_t TUserStackBuilder::PushInteger(int32_t value) {
    return PushScalar(kSlotTypeInt32, kSlotByValue, 0,
                      static_cast<uint64_t>(static_cast<int64_t>(value)));
}

int16_t TUserStackBuilder::PushInt64(int64_t value) {
    return PushScalar(kSlotTypeInt64, kSlotByValue, 0, static_cast<uint64_t>(value));
}

int16_t TUserStackBuilder::PushInt64Array(std::span<const int64_t> values) {
    return PushBlock(kSlotTypeInt64, 0, values.data(), values.size());
}

int16_t TUserStackBuilder::PushString(std::u16string_view text) {
    return PushText(kSlotByValue, 0, text, 0);
}

// The number stays in the slot itself, so whatever Value holds after the call is what the next pop
// returns.
int16_t TUserStackBuilder::PushVarReal(uint16_t tag, double value) {
    return PushScalar(kSlotTypeReal, kSlotByReference, tag, std::bit_cast<uint64_t>(value));
}

int16_t TUserStackBuilder::PushVarInt64(uint16_t tag, int64_t value) {
    return PushScalar(kSlotTypeInt64, kSlotByReference, tag, static_cast<uint64_t>(value));
}

int16_t TUserStackBuilder::PushVarString(uint16_t tag, std::u16string_view text) {
    return PushText(kSlotByReference, tag, text, kVarStringChars);
}

int16_t TUserStackBuilder::PushTaggedRealArray(uint16_t tag, std::span<const double> values) {
    return PushBlock(kSlotTypeReal, tag, values.data(), values.size());
}

int16_t TUserStackBuilder::PushTaggedInt64Array(uint16_t tag, std::span<const int64_t> values) {
    return PushBlock(kSlotTypeInt64, tag, values.data(), values.size());
}

const char16_t* TUserStackBuilder::TopText(size_t& capacity) const {
    capacity = 0;
    if (count_ == 0) return nullptr;
    const TUserStackSlot& slot = slots_[static_cast<size_t>(count_ - 1)];
    const OwnedBuffer& buffer = owned_[static_cast<size_t>(count_ - 1)];
    // An array slot is no text whatever its type says, and a Value that was changed to another
    // address is not followed.
    if (slot.Type != kSlotTypeString || (slot.Flags & kSlotArrayBit) != 0 ||
        buffer.Bytes == nullptr || slot.Value != AddressOf(buffer.Bytes.get())) {
        return nullptr;
    }
    // The capacity covers the whole buffer, not the pushed text, so a longer text written into the
    // spare room is read back in full.
    capacity = buffer.Size / sizeof(char16_t);
    return reinterpret_cast<const char16_t*>(buffer.Bytes.get());
}

const std::byte* TUserStackBuilder::TopBlock(int32_t& count) const {
    count = 0;
    if (count_ == 0) return nullptr;
    const TUserStackSlot& slot = slots_[static_cast<size_t>(count_ - 1)];
    const OwnedBuffer& buffer = owned_[static_cast<size_t>(count_ - 1)];
    // The element type is not looked at here; PopBlock compares it.
    if ((slot.Flags & kSlotArrayBit) == 0 || buffer.Bytes == nullptr ||
        slot.Value != AddressOf(buffer.Bytes.get() + kBlockHeaderBytes)) {
        return nullptr;
    }
    // The callee may have changed the count; it never reaches past the block.
    int32_t stored = 0;
    std::memcpy(&stored, buffer.Bytes.get() + kBlockCountOffset, sizeof stored);
    // A block pushed with 3 elements is 32 bytes long, and (32 - 8) / 8 gives 3 again. A stored
    // count of 2 is then taken as it is, 5 is cut to 3 and -1 becomes 0.
    const auto elements = static_cast<int64_t>((buffer.Size - kBlockHeaderBytes) / kElementBytes);
    count = static_cast<int32_t>(std::clamp<int64_t>(stored, 0, elements));
    return buffer.Bytes.get() + kBlockHeaderBytes;
}

void TUserStackBuilder::Pop() {
    if (count_ == 0) return;
    const auto i = static_cast<size_t>(--count_);
    owned_[i] = OwnedBuffer{};
    slots_[i] = TUserStackSlot{};
}

// For a text or array slot the number returned is the address of a buffer that Pop has just freed,
// so it must not be followed.
uint64_t TUserStackBuilder::PopValue() {
    const uint64_t value = count_ == 0 ? 0 : slots_[static_cast<size_t>(count_ - 1)].Value;
    Pop();
    return value;
}

// Keeps the low 32 bits only, which undoes the widening in PushInteger.
int32_t TUserStackBuilder::PopInt32() {
    return static_cast<int32_t>(static_cast<uint32_t>(PopValue()));
}

int32_t TUserStackBuilder::PopBlock(uint16_t type, void* out, size_t capacity) {
    int32_t count = 0;
    const std::byte* elements = TopBlock(count);
    int32_t copied = 0;
    // TopBlock answers null on an empty frame, so the null test has to come first: it keeps count_
    // - 1 from becoming a negative index. An array of the other element type copies nothing but is
    // popped all the same.
    if (elements != nullptr && slots_[static_cast<size_t>(count_ - 1)].Type == type) {
        copied = static_cast<int32_t>(std::min(static_cast<size_t>(count), capacity));
        if (copied > 0) std::memcpy(out, elements, static_cast<size_t>(copied) * kElementBytes);
    }
    Pop();
    return copied;
}

int32_t TUserStackBuilder::PopRealArray(std::span<double> values) {
    return PopBlock(kSlotTypeReal, values.data(), values.size());
}

int32_t TUserStackBuilder::PopInt64Array(std::span<int64_t> values) {
    return PopBlock(kSlotTypeInt64, values.data(), values.size());
}

WideString TUserStackBuilder::PopString() {
    size_t capacity = 0;
    const char16_t* text = TopText(capacity);
    WideString result;
    if (text != nullptr) {
        // The search is bounded by the capacity: if the terminator was overwritten, the text ends
        // with the buffer.
        result.assign(text, std::find(text, text + capacity, u'\0'));
    }
    Pop();
    return result;
}

void TUserStackBuilder::PopToVariant(TZadVariant& value) {
    value.Clear();
    if (count_ == 0) return;
    const TUserStackSlot& slot = slots_[static_cast<size_t>(count_ - 1)];
    // Arrays are sorted out before the switch, since their slots carry the type of their elements
    // and would otherwise be read as a single number.
    if ((slot.Flags & kSlotArrayBit) != 0) {
        Pop();
        return;
    }
    switch (slot.Type) {
        case kSlotTypeReal:
            value.SetFloat(std::bit_cast<double>(PopValue()));
            return;
        case kSlotTypeString:
            value.SetString(PopString());
            return;
        case kSlotTypeInt64:
            value.SetInteger(static_cast<int64_t>(PopValue()));
            return;
        default:
            Pop();
            return;
    }
}

// The tag has to be read first, because Pop clears the slot. The same order holds in the overloads
// below.
uint64_t TUserStackBuilder::PopValue(uint16_t& tag) {
    tag = GetTopTag();
    return PopValue();
}

int32_t TUserStackBuilder::PopInt32(uint16_t& tag) {
    tag = GetTopTag();
    return PopInt32();
}

int32_t TUserStackBuilder::PopRealArray(uint16_t& tag, std::span<double> values) {
    tag = GetTopTag();
    return PopRealArray(values);
}

int32_t TUserStackBuilder::PopInt64Array(uint16_t& tag, std::span<int64_t> values) {
    tag = GetTopTag();
    return PopInt64Array(values);
}

WideString TUserStackBuilder::PopString(uint16_t& tag) {
    tag = GetTopTag();
    return PopString();
}

void TUserStackBuilder::PopToVariant(uint16_t& tag, TZadVariant& value) {
    tag = GetTopTag();
    PopToVariant(value);
}

uint16_t TUserStackBuilder::GetTopTag() const {
    return count_ == 0 ? 0 : slots_[static_cast<size_t>(count_ - 1)].Tag;
}

void TUserStackBuilder::GetTopArrayHigh(std::span<int32_t> high) const {
    std::fill(high.begin(), high.end(), 0);
    int32_t count = 0;
    // Three elements give 2 and an empty array gives -1, which tells it apart from the 0 of a slot
    // without an array.
    if (TopBlock(count) != nullptr && !high.empty()) high[0] = count - 1;
}

// The check is against the whole frame, not against count_, so slots not yet pushed can be reached
// too.
TUserStackSlot& TUserStackBuilder::Slot(int32_t i) {
    CheckPrecondition(i >= 0 && i < kFrameSlotCount, "Argument frame slot out of range");
    return slots_[static_cast<size_t>(i)];
}

const TUserStackSlot& TUserStackBuilder::Slot(int32_t i) const {
    CheckPrecondition(i >= 0 && i < kFrameSlotCount, "Argument frame slot out of range");
    return slots_[static_cast<size_t>(i)];
}

}  // namespace zad
