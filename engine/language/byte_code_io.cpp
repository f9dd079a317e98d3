/*
 * Decodes operands from a byte code string at a 1-based position and appends the same operand
 * forms to such a string. The readers check the needed range through Need before they touch a
 * byte, decode through TzfMemory and advance the position last. The emitters keep no state besides
 * the string they extend, and the larger ones, EmitConstant and EmitChoice, are put together
 * mostly from the smaller ones. A change to an operand's layout has to be made on both sides.
 */
#include "engine/language/byte_code_io.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/language/byte_code.h"

#include "engine/storage/zf_memory.h"

namespace zad {

// ReadTaggedIntConst switches on the char tags while the emitters write the kOp bytes; if the two
// sets drifted apart, the build stops here.
static_assert(kConstTagByte == static_cast<char>(kOpByte));
static_assert(kConstTagWord == static_cast<char>(kOpWord));
static_assert(kConstTagInt64 == static_cast<char>(kOpInt64));

namespace {

constexpr int16_t kErrCodeIncomplete = 41;  // "Ausdruck nicht vollständig"
constexpr int16_t kErrNumberExpected = 55;  // "Zahl erwartet"

// True when count bytes start at the 1-based pos inside code.
bool HasBytes(std::string_view code, int32_t pos, int64_t count) {
    // The sum is formed in 64 bits, so a huge count cannot wrap around. With 5 bytes of code,
    // position 4 and count 2 give 3 + 2 = 5 and fit; position 5 gives 6 and does not. A count of 0
    // fits even just past the last byte. A negative count is not rejected here, so the caller has
    // to rule it out.
    return pos >= 1 && static_cast<int64_t>(pos) - 1 + count <= static_cast<int64_t>(code.size());
}

// The 0-based offset of pos; only after HasBytes.
size_t At(int32_t pos) {
    return static_cast<size_t>(pos - 1);
}

// Checks count bytes at pos; on failure sets err 41.
bool Need(std::string_view code, int32_t pos, int64_t count, int16_t& err) {
    if (HasBytes(code, pos, count)) {
        err = 0;
        return true;
    }
    err = kErrCodeIncomplete;
    return false;
}

}  // namespace

int64_t ReadTaggedIntConst(std::string_view code, int32_t& pos, int16_t& err) {
    // Asks for the tag and at least one value byte before the tag is looked at, so an unknown tag
    // in the last byte yields 41, not 55.
    if (!Need(code, pos, 2, err)) return 0;
    const char tag = code[At(pos)];
    int64_t size;
    switch (tag) {
        case kConstTagByte:
            size = 1;
            break;
        case kConstTagWord:
            size = 2;
            break;
        case kConstTagInt64:
            size = 8;
            break;
        default:
            err = kErrNumberExpected;
            return 0;
    }
    // The range starts behind the tag, but pos itself still points at the tag, so a value cut
    // short leaves it there.
    if (!Need(code, pos + 1, size, err)) return 0;
    const size_t at = At(pos + 1);
    int64_t value;
    if (size == 1) {
        value = TzfMemory::ReadByte(code.data(), at);
    } else if (size == 2) {
        value = TzfMemory::ReadWord(code.data(), at);
    } else {
        value = TzfMemory::ReadInt64(code.data(), at);
    }
    // Tag plus value: the bytes 67, 44, 1 at position 1 give 44 + 256 = 300 and move pos to 4.
    pos += static_cast<int32_t>(1 + size);
    return value;
}

double ReadDouble(std::string_view code, int32_t& pos, int16_t& err) {
    if (!Need(code, pos, 8, err)) return 0.0;
    const double value = TzfMemory::ReadDouble(code.data(), At(pos));
    pos += 8;
    return value;
}

int32_t ReadInt32(std::string_view code, int32_t& pos, int16_t& err) {
    if (!Need(code, pos, 4, err)) return 0;
    const int32_t value = TzfMemory::ReadInteger(code.data(), At(pos));
    pos += 4;
    return value;
}

uint16_t ReadWord(std::string_view code, int32_t& pos, int16_t& err) {
    if (!Need(code, pos, 2, err)) return 0;
    const uint16_t value = TzfMemory::ReadWord(code.data(), At(pos));
    pos += 2;
    return value;
}

uint8_t ReadByte(std::string_view code, int32_t& pos, int16_t& err) {
    if (!Need(code, pos, 1, err)) return 0;
    const uint8_t value = TzfMemory::ReadByte(code.data(), At(pos));
    pos += 1;
    return value;
}

TZadTimeStamp ReadTimeStamp(std::string_view code, int32_t& pos, int16_t& err) {
    TZadTimeStamp ts;
    // Both halves are demanded at once, so a date is never returned without its time.
    if (!Need(code, pos, 8, err)) return ts;
    ts.Date = TzfMemory::ReadInteger(code.data(), At(pos));
    ts.Time = TzfMemory::ReadInteger(code.data(), At(pos) + 4);
    pos += 8;
    return ts;
}

void ReadByteWordAfter(std::string_view code, int32_t& pos, uint8_t& b, uint16_t& w, int16_t& err) {
    b = 0;
    w = 0;
    // The four bytes include the operation byte at pos, which is stepped over without being
    // compared with anything.
    if (!Need(code, pos, 4, err)) return;
    b = TzfMemory::ReadByte(code.data(), At(pos) + 1);
    w = TzfMemory::ReadWord(code.data(), At(pos) + 2);
    pos += 4;
}

AnsiString ReadCountedString(std::string_view code, int32_t& pos, int16_t& err) {
    if (!Need(code, pos, 4, err)) return {};
    const int32_t length = TzfMemory::ReadInteger(code.data(), At(pos));
    // The sign is tested first because HasBytes would let a negative count through. In that case
    // Need is not run a second time and err still holds 0 from the first check, hence the explicit
    // error below.
    if (length < 0 || !Need(code, pos + 4, length, err)) {
        err = kErrCodeIncomplete;
        return {};
    }
    AnsiString s(code.substr(At(pos) + 4, static_cast<size_t>(length)));
    pos += 4 + length;
    return s;
}

AnsiString ReadShortString(std::string_view code, int32_t& pos, int16_t& err) {
    if (!Need(code, pos, 1, err)) return {};
    const uint8_t length = TzfMemory::ReadByte(code.data(), At(pos));
    // An empty string at the very end of the code passes, since its zero characters start one past
    // the last byte.
    if (!Need(code, pos + 1, length, err)) return {};
    AnsiString s(code.substr(At(pos) + 1, length));
    pos += 1 + length;
    return s;
}

WideString ReadWideString(std::string_view code, int32_t& pos, int16_t& err) {
    WideString s;
    ReadWideString(code, pos, err, s);
    return s;
}

void ReadWideString(std::string_view code, int32_t& pos, int16_t& err, WideString& out) {
    out.clear();
    if (!Need(code, pos, 2, err)) return;
    const uint16_t count = TzfMemory::ReadWord(code.data(), At(pos));
    if (!Need(code, pos + 2, 2 * int64_t{count}, err)) return;
    const size_t from = At(pos) + 2;
    // Grows only after the units are known to be present, so a wrong count cannot cause a needless
    // allocation.
    out.resize(count);
    if constexpr (std::endian::native == std::endian::little) {
        // The units are stored little-endian: as they lie in memory here.
        std::memcpy(out.data(), code.data() + from, 2 * size_t{count});
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = TzfMemory::ReadWord(code.data(), from + 2 * i);
    }
    pos += 2 + 2 * count;
}

void EmitInt32(std::string& code, int32_t value) {
    const size_t at = code.size();
    // Resizing may move the buffer, so the place is kept as an offset and data() is fetched
    // afterwards. The other emitters that write through TzfMemory follow the same order.
    code.resize(at + 4);
    TzfMemory::WriteInteger(code.data(), at, value);
}

void PutInt32At(std::string& code, int32_t pos, int32_t value) {
    // Never extends the code, so the four bytes must have been emitted earlier. With 10 bytes of
    // code, EmitInt32 fills positions 11 to 14, and 11 is the position to pass here.
    if (!HasBytes(code, pos, 4)) return;
    TzfMemory::WriteInteger(code.data(), At(pos), value);
}

void EmitCountedString(std::string& code, std::string_view text) {
    EmitInt32(code, static_cast<int32_t>(text.size()));
    code.append(text);
}

void EmitByte(std::string& code, uint8_t b) {
    code.push_back(static_cast<char>(b));
}

void EmitOpWord(std::string& code, uint8_t op, uint16_t w) {
    const size_t at = code.size();
    code.resize(at + 3);
    TzfMemory::WriteByte(code.data(), at, op);
    TzfMemory::WriteWord(code.data(), at + 1, w);
}

// Unlike EmitInt32, which writes the bare value, this puts the tag in front, so ReadTaggedIntConst
// can read the result back.
void EmitInt64(std::string& code, int64_t value) {
    const size_t at = code.size();
    code.resize(at + 9);
    TzfMemory::WriteByte(code.data(), at, kOpInt64);
    TzfMemory::WriteInt64(code.data(), at + 1, value);
}

void EmitReal(std::string& code, double value) {
    const size_t at = code.size();
    code.resize(at + 9);
    TzfMemory::WriteByte(code.data(), at, kOpReal);
    TzfMemory::WriteDouble(code.data(), at + 1, value);
}

void EmitBytes32(std::string& code, const TZadTableSet& tables) {
    code.append(reinterpret_cast<const char*>(tables.Bytes.data()), tables.Bytes.size());
}

void EmitWideString(std::string& code, std::u16string_view text) {
    // The u16 count cannot express more than 65535 units. The buffer size and the written count
    // both come from this one limited number.
    const size_t count = std::min<size_t>(text.size(), kSmallIntWordMax);
    const size_t at = code.size();
    code.resize(at + 2 + 2 * count);
    TzfMemory::WriteWideString(code.data(), at, static_cast<int>(count), text);
}

void EmitSmallInt(std::string& code, uint16_t value) {
    // 255 becomes 68, 255 in two bytes; 256 becomes 67, 0, 1 in three.
    if (value > kSmallIntByteMax) {
        EmitOpWord(code, kOpWord, value);
        return;
    }
    EmitByte(code, kOpByte);
    EmitByte(code, static_cast<uint8_t>(value));
}

void EmitConstant(std::string& code, const TZadVariant& value) {
    switch (value.Kind) {
        case kVariantInteger:
            // Both bounds matter before the cast to 16 bits: -1 and 65536 take the nine-byte form,
            // 65535 still the three-byte one.
            if (value.Value >= 0 && value.Value <= kSmallIntWordMax) {
                EmitSmallInt(code, static_cast<uint16_t>(value.Value));
            } else {
                EmitInt64(code, value.Value);
            }
            break;
        case kVariantReal:
            EmitReal(code, value.AsFloat());
            break;
        case kVariantString:
            EmitWideString(code, value.Str);
            break;
        // Written out by hand because EmitInt64 would put the Integer tag in front of the ticks.
        case kVariantTime: {
            const size_t at = code.size();
            code.resize(at + 9);
            TzfMemory::WriteByte(code.data(), at, kOpTime);
            TzfMemory::WriteInt64(code.data(), at + 1, value.Value);
            break;
        }
        case kVariantDate:
            EmitByte(code, kOpDate);
            // A Date value holds a day number, whereas the code stores the packed date, so it is
            // converted on the way out.
            EmitInt32(code, DayNumberToDate(static_cast<int32_t>(value.Value)));
            break;
        case kVariantDateTime:
            EmitByte(code, kOpDateTime);
            // Here Aux goes out unconverted as the packed date and Value as the milliseconds; the
            // order must match ReadTimeStamp, which reads the date first.
            EmitInt32(code, value.Aux);
            EmitInt32(code, static_cast<int32_t>(value.Value));
            break;
        default:
            break;
    }
}

// The entries are offsets the caller has already worked out; nothing is checked against the
// arguments. For the arguments 68 1 44 68 5 44 68 6, the alternatives start at bytes 4 and 7 and
// the length is 8, so the entries are 4, 7, 9. EmitWideString supplies the leading count, here 3.
void EmitChoice(std::string& code, std::u16string_view entries, std::string_view arguments) {
    EmitByte(code, kOpChoice);
    EmitWideString(code, entries);
    code.append(arguments);
    // The last entry counts on this byte: with 8 argument bytes from p, the 0 lies at p + 8 and
    // the next instruction at p + 9.
    EmitByte(code, 0);
}

}  // namespace zad
