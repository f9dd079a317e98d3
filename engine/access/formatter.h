#pragma once
// The field encodings of a remote message, written to and read from a
// memory stream that holds one message.
//
//   i16    2 bytes, signed             u16    the same 2 bytes, unsigned
//   i32    4 bytes, signed
//   str    i32 byte count n, then n bytes of ANSI text (no terminator)
//   wstr   i32 character count n, then n UTF-16 code units (no terminator)
//   blk    i32 byte count n, then n bytes
//   zstr   the ANSI text, then one zero byte
//   raw(n) n bytes, no count
//
// All integers are little-endian.
//
// Reads check the bytes left before they touch anything: a field that runs
// past the end of the message, or a count below 0, raises EZadPipeMessage
// and leaves the caller's buffer as it was. A read into a caller's buffer
// always consumes the whole field, so a text cut to a short buffer does not
// shift the fields after it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/memory_stream.h"

namespace zad {

// A message shorter than the fields its reader expects.
class EZadPipeMessage : public EZadException {
public:
    EZadPipeMessage();
};

class TZadFormatter {
public:
    // The text of EZadPipeMessage.
    static constexpr std::string_view kShortMessageText =
        "Pipe message does not contain the expected amount of information";

    explicit TZadFormatter(TzfMemoryStream& stream) : stream_(stream) {}
    TZadFormatter(const TZadFormatter&) = delete;
    TZadFormatter& operator=(const TZadFormatter&) = delete;

    // Empties the stream and puts its position at 0.
    void Clear();
    // Puts the position at 0 (the bytes stay).
    void Rewind();
    // Bytes between the position and the end of the message.
    int64_t Remaining();

    void WriteI16(int16_t value);
    void WriteI32(int32_t value);
    void WriteStr(std::string_view text);
    void WriteWStr(std::u16string_view text);
    // REQUIRES: count >= 0 and data holds count bytes (data may be null for 0).
    void WriteBlk(const void* data, int32_t count);
    // The text up to its first zero byte, then a zero byte.
    void WriteZStr(std::string_view text);
    void WriteRaw(const void* data, int32_t count);

    int16_t ReadI16();
    uint16_t ReadU16();
    int32_t ReadI32();
    AnsiString ReadStr();
    WideString ReadWStr();
    std::vector<uint8_t> ReadBlk();
    AnsiString ReadZStr();
    void ReadRaw(void* buffer, int32_t count);

    // Into a caller's buffer of maximum + 1 characters: at most maximum
    // characters, then a terminating zero. A null buffer or a maximum of 0
    // or less takes nothing (the field is still consumed).
    void ReadStr(char* buffer, int32_t maximum);
    void ReadWStr(char16_t* buffer, int32_t maximum);
    // At most size bytes into the buffer; the number copied.
    int32_t ReadBlk(void* buffer, int32_t size);

private:
    // The count of a counted field, checked against the bytes left for
    // count * unit bytes.
    int32_t ReadCount(int32_t unit);
    // Raises EZadPipeMessage unless count bytes are left.
    void Need(int64_t count);
    const uint8_t* Here();
    void Skip(int64_t count);

    TzfMemoryStream& stream_;
};

}  // namespace zad
