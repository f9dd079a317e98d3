#pragma once
// Typed values at byte offsets inside record and page buffers.
//
// Every value is little-endian and moved with memcpy; no struct is laid over
// the bytes. The forms:
//
//   byte, char   1 byte
//   word         uint16
//   integer      int32
//   int64        int64
//   double       IEEE 754 double, 8 bytes
//   real48       6 bytes, the real of the oldest table files:
//                  +------+----+----+----+----+-----------+
//                  |  e   | f0 | f1 | f2 | f3 | s|f4 (7b) |
//                  +------+----+----+----+----+-----------+
//                e = 0 means 0; otherwise the value is
//                (-1)^s * 2^(e-129) * (1 + f / 2^39), f the 39-bit fraction
//                f0 | f1 << 8 | ... | (f4 & 0x7F) << 32
//   GUID         D1 (uint32), D2, D3 (uint16), then the 8 bytes of D4
//   short string length byte, then that many characters
//   string       uint16 length, then that many characters
//   wide string  uint16 count, then that many UTF-16 code units
//   PChar        characters up to a terminating NUL
//
// Record buffers follow a value with a null-flag byte where the column asks
// for one: kNullFlagHasValue (1) when the field has a value, kNullFlagNull (0)
// when it is null.
//
// REQUIRES (every operation): the bytes lie inside the caller's buffer. No
// bounds are checked here; the caller's record or page layout guarantees
// them, and a caller that takes a length from a file checks it against its
// field first. Writers never clear bytes after the value.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "engine/storage/engine_error.h"
#include "platform/rtl/guid.h"

namespace zad {

constexpr uint8_t kNullFlagNull = 0;
constexpr uint8_t kNullFlagHasValue = 1;

// A double that the 6-byte real cannot hold (beyond about 1.7e38, infinite or
// not a number).
class EReal48Overflow : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

namespace zf_memory_detail {

// Stored numbers are little-endian: on such a host they are copied as they
// stand (one load or store), elsewhere assembled byte by byte.
template <typename T>
inline T LoadLE(const void* buf, size_t offset) {
    if constexpr (std::endian::native == std::endian::little) {
        T value;
        std::memcpy(&value, static_cast<const uint8_t*>(buf) + offset, sizeof(T));
        return value;
    }
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, static_cast<const uint8_t*>(buf) + offset, sizeof(T));
    std::make_unsigned_t<T> value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = static_cast<decltype(value)>(value << 8 | bytes[i]);
    return static_cast<T>(value);
}

template <typename T>
inline void StoreLE(void* buf, size_t offset, T value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(static_cast<uint8_t*>(buf) + offset, &value, sizeof(T));
        return;
    }
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<uint8_t>(bits);
        bits = static_cast<decltype(bits)>(bits >> 8);
    }
    std::memcpy(static_cast<uint8_t*>(buf) + offset, bytes, sizeof(T));
}

}  // namespace zf_memory_detail

class TzfMemory {
public:
    TzfMemory() = delete;

    // Raw buffers from the C heap; std::bad_alloc when memory runs out.
    static void* Alloc(size_t size, bool zeroFill);
    static void ReallocMem(void*& p, size_t size);
    static void FreeMem(void*& p);

    static void MoveBytes(const void* src, size_t srcOffset, size_t count, void* dst,
                          size_t dstOffset);
    // Copies count bytes of text from its 0-based textOffset; bytes the text
    // does not have are written as 0.
    static void MoveFromString(std::string_view text, size_t textOffset, size_t count, void* dst,
                               size_t dstOffset);

    static uint8_t ReadByte(const void* buf, size_t offset) {
        return static_cast<const uint8_t*>(buf)[offset];
    }
    static char ReadChar(const void* buf, size_t offset) {
        return static_cast<char>(static_cast<const uint8_t*>(buf)[offset]);
    }
    static uint16_t ReadWord(const void* buf, size_t offset) {
        return zf_memory_detail::LoadLE<uint16_t>(buf, offset);
    }
    static int32_t ReadInteger(const void* buf, size_t offset) {
        return zf_memory_detail::LoadLE<int32_t>(buf, offset);
    }
    static int64_t ReadInt64(const void* buf, size_t offset) {
        return zf_memory_detail::LoadLE<int64_t>(buf, offset);
    }
    static double ReadDouble(const void* buf, size_t offset) {
        return std::bit_cast<double>(zf_memory_detail::LoadLE<uint64_t>(buf, offset));
    }
    static rtl::TGuid ReadGuid(const void* buf, size_t offset);
    static double ReadReal48(const void* buf, size_t offset);

    static void WriteByte(void* buf, size_t offset, uint8_t value) {
        static_cast<uint8_t*>(buf)[offset] = value;
    }
    static void WriteChar(void* buf, size_t offset, char value) {
        static_cast<uint8_t*>(buf)[offset] = static_cast<uint8_t>(value);
    }
    static void WriteWord(void* buf, size_t offset, uint16_t value) {
        zf_memory_detail::StoreLE(buf, offset, value);
    }
    static void WriteInteger(void* buf, size_t offset, int32_t value) {
        zf_memory_detail::StoreLE(buf, offset, value);
    }
    static void WriteInt64(void* buf, size_t offset, int64_t value) {
        zf_memory_detail::StoreLE(buf, offset, value);
    }
    static void WriteDouble(void* buf, size_t offset, double value) {
        zf_memory_detail::StoreLE(buf, offset, std::bit_cast<uint64_t>(value));
    }
    static void WriteGuid(void* buf, size_t offset, const rtl::TGuid& value);
    // Rounds to the nearest real48; magnitudes below 2^-128 become 0. Raises
    // EReal48Overflow for a value the form cannot hold.
    static void WriteReal48(void* buf, size_t offset, double value);

    static AnsiString ReadShortString(const void* buf, size_t offset);
    static AnsiString ReadString(const void* buf, size_t offset);
    static WideString ReadWideString(const void* buf, size_t offset);
    static AnsiString ReadPChar(const void* buf, size_t offset);

    // Count = text length limited to max (a negative max, or one above 255,
    // means 255); writes the count byte and the characters.
    static void WriteShortString(void* buf, size_t offset, int max, std::string_view text);
    // Count limited to max (a negative max, or one above 65535, means 65535).
    static void WriteString(void* buf, size_t offset, int max, std::string_view text);
    // Count = max when 0 <= max < text length, else the whole text; never more
    // than 65535 code units.
    static void WriteWideString(void* buf, size_t offset, int max, std::u16string_view text);
    // Copies at most max characters (none for a negative max) and a NUL.
    static void WritePChar(void* buf, size_t offset, int max, std::string_view text);
};

}  // namespace zad
