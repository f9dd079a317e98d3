#pragma once
// The engine value: the typed value that expressions, variables, SQL, result
// sets and key building pass around, and the interpreter's operand stack.
//
// Kinds and where their payload sits:
//   0     empty            none (a fresh or cleared value)
//   1     Integer          Value: int64
//   2     Real             Value: the bits of an IEEE double
//   3     String           Str
//   4     Time             Value: 100-ns ticks
//   5     Date             Value: day number
//   6     DateTime         Aux: packed date; Value: ms of the day (upper 32 bits 0)
//   7     Object           Aux: object handle
//   8     OleObject        Intf (may be empty)
//   11    binary           Str holds the bytes, padded to whole code units;
//                          Value: the byte count
//   255   Nothing          none: the SQL and language null
//   1000+ class id         Aux: object handle
//
// Invariants: a value owns its string and holds one reference on its
// interface; whenever the kind changes, the old payload is released first
// (string emptied, interface released, Value and Aux zeroed). A copy is an
// Assign: the payload of the kind is copied, nothing else.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/zad_date.h"

namespace zad {

constexpr uint16_t kVariantEmpty = 0;
constexpr uint16_t kVariantInteger = 1;
constexpr uint16_t kVariantReal = 2;
constexpr uint16_t kVariantString = 3;
constexpr uint16_t kVariantTime = 4;
constexpr uint16_t kVariantDate = 5;
constexpr uint16_t kVariantDateTime = 6;
constexpr uint16_t kVariantObject = 7;
constexpr uint16_t kVariantOleObject = 8;
constexpr uint16_t kVariantBinary = 11;
// The type of a variable whose kind is not known yet.
constexpr uint16_t kVariantUndetermined = 254;
constexpr uint16_t kVariantNull = 255;
constexpr uint16_t kVariantFirstClassId = 1000;

// The value area that ToKeyValue fills.
constexpr size_t kKeyValueAreaSize = 512;
// A string key value holds at most this many characters.
constexpr int32_t kKeyValueMaxChars = 255;

// An automation object held by a value of kind 8. There is no COM here; the
// language's OLE calls sit behind this interface, and the counted reference
// (TZadOleRef) stands in for the interface's reference count.
class IZadOleObject {
public:
    virtual ~IZadOleObject() = default;
};

using TZadOleRef = std::shared_ptr<IZadOleObject>;

// True for the object kinds: 7 and the class ids from 1000.
constexpr bool IsObjectTypeId(uint16_t kind) {
    return kind == kVariantObject || kind >= kVariantFirstClassId;
}

struct TZadVariant {
    WideString Str;
    TZadOleRef Intf;
    uint16_t Kind = kVariantEmpty;
    int32_t Aux = 0;
    int64_t Value = 0;

    TZadVariant() = default;
    TZadVariant(const TZadVariant& other) { Assign(*this, other); }
    TZadVariant& operator=(const TZadVariant& other) {
        Assign(*this, other);
        return *this;
    }
    // Takes the payload; other is left empty.
    TZadVariant(TZadVariant&& other) noexcept
        : Str(std::move(other.Str)),
          Intf(std::move(other.Intf)),
          Kind(other.Kind),
          Aux(other.Aux),
          Value(other.Value) {
        other.Clear();
    }
    TZadVariant& operator=(TZadVariant&& other) noexcept {
        if (this != &other) {
            Str = std::move(other.Str);
            Intf = std::move(other.Intf);
            Kind = other.Kind;
            Aux = other.Aux;
            Value = other.Value;
            other.Clear();
        }
        return *this;
    }
    ~TZadVariant() = default;

    // For fresh memory: kind 0, nothing released.
    void Init();
    // Releases Str and Intf, zeroes Value and Aux; kind 0.
    void Clear() { Become(kVariantEmpty); }
    void Reset() { Clear(); }

    bool IsEmpty() const { return Kind == kVariantEmpty; }
    bool IsNull() const { return Kind == kVariantNull; }

    // The number setters are inline: the interpreter sets one per operand.
    void SetNull() { Become(kVariantNull); }
    void SetInteger(int64_t v, bool isNull = false) {
        if (isNull) return SetNull();
        Become(kVariantInteger);
        Value = v;
    }
    void SetFloat(double v, bool isNull = false) {
        if (isNull) return SetNull();
        Become(kVariantReal);
        Value = std::bit_cast<int64_t>(v);
    }
    void SetString(std::u16string_view text, bool isNull = false);
    // SetString with a text of its own that the value takes over, uncopied.
    void TakeString(WideString&& text);
    // From a length-prefixed wide buffer (u16 count, then the UTF-16 units).
    // REQUIRES: the buffer holds as many units as its count says.
    void SetCountedWideString(const uint8_t* buffer);
    void SetTime(int64_t ticks);
    void SetDate(int64_t dayNumber);
    void SetDateTime(const TZadTimeStamp& ts);
    // An object kind (7 or a class id) with its handle.
    void SetObject(uint16_t kind, int32_t handle, bool isNull = false);
    // Kind 8 holding one more reference on intf (which may be empty).
    void SetOleObject(const TZadOleRef& intf, bool isNull = false);
    // Kind 11 with a copy of count bytes. REQUIRES: count >= 0 (raises
    // EdwPreconditionFailed otherwise).
    void SetBinary(const void* bytes, int32_t count, bool isNull = false);
    // Kind 11 whose bytes are the text's code units and one zero unit. Value =
    // byteCount + 2, held to the bytes actually stored (callers pass 2 x the
    // text length).
    void SetBinaryFromWide(std::u16string_view text, int32_t byteCount);
    // The zero value of a kind; 254 gives Integer 0; a kind that is none of
    // the engine's gives an empty value.
    void SetDefault(uint16_t kind);

    // dst becomes a copy of src by src's kind.
    static void Assign(TZadVariant& dst, const TZadVariant& src);

    // The double of kind 1 or 2; 0.0 for every other kind. Inline: every
    // arithmetic operation and comparison of numbers reads its operands so.
    double AsFloat() const {
        if (Kind == kVariantInteger) return static_cast<double>(Value);
        if (Kind == kVariantReal) return std::bit_cast<double>(Value);
        return 0.0;
    }
    // Kind 1 two's-complement negation, kind 2 sign flipped: true. Null stays
    // null: true. Any other kind is left as it is: false.
    bool Negate();
    // The value as ANSI text: Integer in decimal, Real trimmed (0.25, 100),
    // String converted, Time 09:05:03.007, Date 05.03.2024, DateTime
    // 05.03.2024_09:05:03.007 (the time alone without a date), object kinds
    // the handle, OleObject "<OleObject>" or "<Null>", null "<null>", other
    // kinds empty. Raises rtl::EConvertError for a Time of 24 hours or more.
    AnsiString ToText() const;
    // Kinds 4, 5 and 6 as a time stamp; any other kind raises rtl::EConvertError
    // "Variant is not a date/time value".
    TZadTimeStamp AsTimeStamp() const;
    // The value in the form index keys are built from: the column's record
    // form (kind 1 int64, kind 2 double, kind 3 the length-prefixed wide
    // string of at most 255 characters, kind 6 the packed date then the ms,
    // all little-endian; kinds 0 and 255 zero bytes, 255 with isNull). For the
    // other kinds nothing is written.
    void ToKeyValue(uint16_t& keyKind, std::span<uint8_t, kKeyValueAreaSize> area,
                    bool& isNull) const;

    // The bytes of kind 11 (at most those Str holds).
    size_t BinaryByteCount() const;
    const uint8_t* BinaryBytes() const { return reinterpret_cast<const uint8_t*>(Str.data()); }

private:
    // Releases the payload and sets the new kind. Inline: every setter goes
    // through it, and for the number kinds there is nothing to release.
    void Become(uint16_t kind) {
        // Emptying keeps the buffer, as assigning an empty string does.
        Str.clear();
        if (Intf) Intf.reset();
        Aux = 0;
        Value = 0;
        Kind = kind;
    }
};

// The interpreter's operand stack. Slots are addressed by index: a push may
// move every slot, so a reference taken before a push is not used after it.
// Slots at and above Count() stay allocated and empty.
class TZadVariantStack {
public:
    static constexpr int32_t kGrowBy = 10;

    TZadVariantStack() = default;
    TZadVariantStack(const TZadVariantStack&) = delete;
    TZadVariantStack& operator=(const TZadVariantStack&) = delete;

    // Makes room for one more slot (growing by kGrowBy empty slots when
    // full) and returns the index of the new top slot.
    int32_t Push() {
        if (count_ == Capacity()) Grow();
        return count_++;
    }
    // The top slot. REQUIRES: Count() > 0.
    TZadVariant& Top();
    // Slot index, 0 <= index < Count(). Inline: the interpreter reaches its
    // operands through it.
    TZadVariant& At(int32_t index) {
        if (index < 0 || index >= count_) [[unlikely]]
            IndexOutOfRange();
        return slots_[static_cast<size_t>(index)];
    }
    const TZadVariant& At(int32_t index) const {
        if (index < 0 || index >= count_) [[unlikely]]
            IndexOutOfRange();
        return slots_[static_cast<size_t>(index)];
    }
    // Clears the top n slots from the top down. REQUIRES: 0 <= n <= Count().
    void Pop(int32_t n) {
        if (n < 0 || n > count_) [[unlikely]]
            PopOutOfRange();
        for (int32_t k = 0; k < n; ++k) slots_[static_cast<size_t>(--count_)].Clear();
    }

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(slots_.size()); }

private:
    // Raises EdwPreconditionFailed.
    [[noreturn]] static void IndexOutOfRange();
    [[noreturn]] static void PopOutOfRange();
    // kGrowBy more empty slots.
    void Grow();

    std::vector<TZadVariant> slots_;
    int32_t count_ = 0;
};

}  // namespace zad
