/*
 * Stores one value as a kind tag plus fields read according to it: Value carries an integer, a
 * double's bits, ticks, a day number or a byte count, Aux a packed date or a handle, Str text or
 * raw bytes, Intf an object reference. Setters that take text, bytes or an object reference secure
 * the argument before the old content goes, so a value can be set from its own parts. Assign
 * dispatches to those setters by the source's kind, while the conversions read the fields back by
 * kind. The variant stack counts its live slots in count_.
 */
#include "engine/storage/zad_variant.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "engine/storage/foundation_helpers.h"
#include "engine/storage/short_wide.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

constexpr uint64_t kDoubleSignBit = uint64_t{1} << 63;

// The ms of a DateTime: the low 32 bits of Value.
int32_t DateTimeMs(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Day numbers are int32; a wider Value wraps as the stored form would.
int32_t DayNumberOf(int64_t value) {
    // Keeps the low 32 bits, so 4,294,967,297 becomes day 1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Kind 11 bytes in Str: (count + 1) div 2 code units, the last one padded.
WideString BytesToUnits(const void* bytes, size_t count) {
    // For 3 bytes this makes 2 units; the fourth byte stays 0 from the fill, so no stray memory
    // enters the value.
    WideString units((count + 1) / 2, u'\0');
    if (count > 0) std::memcpy(units.data(), bytes, count);
    return units;
}

}  // namespace

// Touches only the three plain fields; Str and Intf keep what they hold.
void TZadVariant::Init() {
    Kind = kVariantEmpty;
    Aux = 0;
    Value = 0;
}

void TZadVariant::SetString(std::u16string_view text, bool isNull) {
    if (isNull) return SetNull();
    // assign copes with a text that views this value's own Str, and reuses
    // the buffer Str holds.
    Str.assign(text.data(), text.size());
    Intf.reset();
    Aux = 0;
    Value = 0;
    Kind = kVariantString;
}

void TZadVariant::TakeString(WideString&& text) {
    WideString taken(std::move(text));  // text may be this value's own Str
    Become(kVariantString);
    Str = std::move(taken);
}

// The conversion is finished before Become, so a failure in it leaves the old value intact.
void TZadVariant::SetCountedWideString(const uint8_t* buffer) {
    WideString text = ShortWideToWideString(buffer);
    Become(kVariantString);
    Str = std::move(text);
}

void TZadVariant::SetTime(int64_t ticks) {
    Become(kVariantTime);
    Value = ticks;
}

void TZadVariant::SetDate(int64_t dayNumber) {
    Become(kVariantDate);
    Value = dayNumber;
}

void TZadVariant::SetDateTime(const TZadTimeStamp& ts) {
    Become(kVariantDateTime);
    Aux = ts.Date;
    // Going through uint32_t keeps the upper half of Value zero: a Time of -1 is held as
    // 4,294,967,295, and DateTimeMs turns it back into -1.
    Value = static_cast<int64_t>(static_cast<uint32_t>(ts.Time));
}

void TZadVariant::SetObject(uint16_t kind, int32_t handle, bool isNull) {
    if (isNull) return SetNull();
    Become(kind);
    Aux = handle;
}

void TZadVariant::SetOleObject(const TZadOleRef& intf, bool isNull) {
    if (isNull) return SetNull();
    TZadOleRef held = intf;  // intf may be this value's own Intf
    Become(kVariantOleObject);
    Intf = std::move(held);
}

void TZadVariant::SetBinary(const void* bytes, int32_t count, bool isNull) {
    if (isNull) return SetNull();
    // Checked before anything changes, so a rejected count leaves the value as it was and never
    // reaches the cast to size_t.
    CheckPrecondition(count >= 0, "Negative byte count in SetBinary");
    // The bytes are copied out before Become because they may lie in this value's own Str, which
    // is where BinaryBytes data is kept.
    WideString units = BytesToUnits(bytes, static_cast<size_t>(count));
    Become(kVariantBinary);
    Str = std::move(units);
    Value = count;
}

void TZadVariant::SetBinaryFromWide(std::u16string_view text, int32_t byteCount) {
    WideString units(text);
    units.push_back(u'\0');
    Become(kVariantBinary);
    Str = std::move(units);
    // The count never claims more bytes than Str holds: a later copy reads
    // exactly that many.
    const int64_t held = static_cast<int64_t>(Str.size()) * 2;
    // The extra 2 bytes are the terminating zero unit. Text "AB" with byteCount 4 gives 3 units
    // and a count of 6; byteCount 10 would give 12 and is cut to 6; byteCount -5 gives 0.
    Value = std::clamp<int64_t>(static_cast<int64_t>(byteCount) + 2, 0, held);
}

// Sets the zero or empty value of a kind. An undetermined kind becomes integer 0, and a kind that
// is neither listed nor an object type clears the value.
void TZadVariant::SetDefault(uint16_t kind) {
    switch (kind) {
        case kVariantInteger:
        case kVariantUndetermined:
            return SetInteger(0);
        case kVariantReal:
            return SetFloat(0.0);
        case kVariantString:
            return SetString(u"");
        case kVariantTime:
            return SetTime(0);
        case kVariantDate:
            return SetDate(0);
        case kVariantDateTime:
            // Float date-time 0 is day number 0, so this is the stamp without a date, at midnight.
            return SetDateTime(FloatToTimeStamp(0.0));
        case kVariantOleObject:
            return SetOleObject(nullptr);
        case kVariantBinary:
            return SetBinary(nullptr, 0);
        case kVariantNull:
            return SetNull();
        default:
            if (IsObjectTypeId(kind)) return SetObject(kind, 0);
            return Clear();
    }
}

// Copies through the setters, so each kind's fields are rebuilt by the same rules as a fresh
// value. A source kind without a case here clears dst unless it is an object type.
void TZadVariant::Assign(TZadVariant& dst, const TZadVariant& src) {
    if (&dst == &src) return;
    switch (src.Kind) {
        case kVariantInteger:
            return dst.SetInteger(src.Value);
        case kVariantReal:
            return dst.SetFloat(src.AsFloat());
        case kVariantString:
            return dst.SetString(src.Str);
        case kVariantTime:
            return dst.SetTime(src.Value);
        case kVariantDate:
            return dst.SetDate(src.Value);
        case kVariantDateTime:
            return dst.SetDateTime(TZadTimeStamp{src.Aux, DateTimeMs(src.Value)});
        case kVariantOleObject:
            return dst.SetOleObject(src.Intf);
        case kVariantBinary:
            // Only the counted bytes are copied, so spare units at the end of the source's Str are
            // not carried over. The cast cannot overflow because BinaryByteCount stops at the
            // int32 maximum.
            return dst.SetBinary(src.BinaryBytes(), static_cast<int32_t>(src.BinaryByteCount()));
        case kVariantNull:
            return dst.SetNull();
        default:
            if (IsObjectTypeId(src.Kind)) return dst.SetObject(src.Kind, src.Aux);
            return dst.Clear();
    }
}

size_t TZadVariant::BinaryByteCount() const {
    if (Kind != kVariantBinary || Value <= 0) return 0;
    const size_t held = std::min<size_t>(Str.size() * 2, std::numeric_limits<int32_t>::max());
    // The smaller of the claimed and the held size: with 3 units in Str, a Value of 5 gives 5 and
    // a Value of 10 gives 6.
    return std::min(static_cast<size_t>(static_cast<uint64_t>(Value)), held);
}

// Returns whether the kind can be negated; null counts as success and stays null, and other kinds
// are left unchanged.
bool TZadVariant::Negate() {
    switch (Kind) {
        case kVariantInteger:
            // Two's complement: the lowest int64 stays as it is.
            Value = static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(Value));
            return true;
        case kVariantReal:
            // Flipping the sign bit negates the double without arithmetic, so 0.0 becomes -0.0.
            Value = static_cast<int64_t>(static_cast<uint64_t>(Value) ^ kDoubleSignBit);
            return true;
        case kVariantNull:
            return true;
        default:
            return false;
    }
}

// Dates and times use the fixed forms with milliseconds: day number 367 gives 01.01.0001. A time
// of 24 hours or more makes FormatTimeTicks raise, while a negative one gives empty text.
AnsiString TZadVariant::ToText() const {
    switch (Kind) {
        case kVariantEmpty:
            return {};
        case kVariantInteger:
            return std::to_string(Value);
        case kVariantReal:
            return FloatToTextTrimmed(AsFloat());
        case kVariantString:
            return rtl::WideToAnsi(Str);
        case kVariantTime:
            return FormatTimeTicks(4, Value);
        case kVariantDate:
            return FormatDate(DayNumberToDate(DayNumberOf(Value)));
        case kVariantDateTime:
            return FormatTimeStamp(TZadTimeStamp{Aux, DateTimeMs(Value)}, 4);
        case kVariantOleObject:
            return Intf ? "<OleObject>" : "<Null>";
        case kVariantNull:
            return "<null>";
        default:
            // An object is shown by its handle as a decimal number; a remaining kind gives empty
            // text.
            if (IsObjectTypeId(Kind)) return std::to_string(Aux);
            return {};
    }
}

TZadTimeStamp TZadVariant::AsTimeStamp() const {
    switch (Kind) {
        case kVariantTime:
            return TimeStampFromTicks(Value);
        case kVariantDate:
            return TZadTimeStamp{DayNumberToDate(DayNumberOf(Value)), 0};
        case kVariantDateTime:
            return TZadTimeStamp{Aux, DateTimeMs(Value)};
        default:
            throw rtl::EConvertError("Variant is not a date/time value");
    }
}

// Writes the value at the start of area and zeroes the rest, so equal values give equal bytes
// whatever the caller's buffer held before.
void TZadVariant::ToKeyValue(uint16_t& keyKind, std::span<uint8_t, kKeyValueAreaSize> area,
                             bool& isNull) const {
    switch (Kind) {
        case kVariantEmpty:
        case kVariantNull:
            std::fill(area.begin(), area.end(), uint8_t{0});
            keyKind = Kind;
            // An empty value has the same zeroed area as null; keyKind and isNull tell them apart.
            isNull = Kind == kVariantNull;
            return;
        case kVariantInteger:
        case kVariantReal:
            std::fill(area.begin(), area.end(), uint8_t{0});
            TzfMemory::WriteInt64(area.data(), 0, Value);  // a double by its bits
            keyKind = Kind;
            isNull = false;
            return;
        case kVariantString:
            std::fill(area.begin(), area.end(), uint8_t{0});
            WideStringToShortWide(area.data(), Str, kKeyValueMaxChars);
            keyKind = Kind;
            isNull = false;
            return;
        case kVariantDateTime:
            // The record form of a time stamp column: packed date, then ms.
            std::fill(area.begin(), area.end(), uint8_t{0});
            TzfMemory::WriteInteger(area.data(), 0, Aux);
            TzfMemory::WriteInteger(area.data(), 4, DateTimeMs(Value));
            keyKind = Kind;
            isNull = false;
            return;
        default:
            // The key builder converts to the column's type first; other kinds
            // leave the caller's outputs as they were.
            return;
    }
}

// ---- TZadVariantStack --------------------------------------------------------

void TZadVariantStack::Grow() {
    // The new size counts from count_, not from the present size, so a call with more than kGrowBy
    // spare slots would shrink slots_.
    slots_.resize(static_cast<size_t>(count_) + kGrowBy);
}

TZadVariant& TZadVariantStack::Top() {
    // Must precede the index: with count_ 0 the subtraction gives -1, which as size_t is a huge
    // position.
    CheckPrecondition(count_ > 0, "Top of an empty variant stack");
    return slots_[static_cast<size_t>(count_ - 1)];
}

// Only raises the error; the range comparison is the caller's, as it is for PopOutOfRange.
void TZadVariantStack::IndexOutOfRange() {
    throw EdwPreconditionFailed("Variant stack index out of range");
}

void TZadVariantStack::PopOutOfRange() {
    throw EdwPreconditionFailed("Variant stack pop out of range");
}

}  // namespace zad
