/*
 * Reads and writes integers and counted strings on a stream, low byte first whatever the machine's
 * byte order. The integer functions assemble values from single bytes, and the string functions
 * put a count in front through them. Wide text then passes through WriteCodeUnits and
 * ReadCodeUnits, which work in chunks. The forms differ in the width of the count and in padding,
 * so a string must be read back by the counterpart of the function that wrote it.
 */
#include "engine/storage/stream_strings.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace zad {
namespace {

constexpr size_t kMaxWide16 = 65535;
// Half of the int32 maximum, 1073741823, so that the length in bytes fits an int32 too.
constexpr size_t kMaxInt32Count = std::numeric_limits<int32_t>::max() / 2;
// Code units read per step, so a damaged count costs no more memory than the
// stream really holds.
constexpr size_t kReadChunk = 32768;

// Writes the units without a count. 70000 units go out in steps of 32768, 32768 and 4464; empty
// text writes nothing.
void WriteCodeUnits(rtl::TStream& stream, std::u16string_view text) {
    std::vector<uint8_t> bytes;
    bytes.reserve(std::min(text.size(), kReadChunk) * 2);
    for (size_t done = 0; done < text.size();) {
        const size_t n = std::min(text.size() - done, kReadChunk);
        bytes.clear();
        for (size_t i = 0; i < n; ++i) {
            const auto unit = static_cast<uint16_t>(text[done + i]);
            bytes.push_back(static_cast<uint8_t>(unit));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
        stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        done += n;
    }
}

// The text grows only after a chunk was read in full, so a count larger than the stream fails at
// the first short chunk instead of reserving memory for all of it.
WideString ReadCodeUnits(rtl::TStream& stream, size_t count) {
    WideString text;
    std::vector<uint8_t> bytes;
    while (text.size() < count) {
        const size_t n = std::min(count - text.size(), kReadChunk);
        bytes.resize(n * 2);
        stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        for (size_t i = 0; i < n; ++i) {
            text.push_back(static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
        }
    }
    return text;
}

void CheckInt32Count(size_t count) {
    if (count > kMaxInt32Count) throw rtl::EWriteError("Stream write error");
}

}  // namespace

uint8_t ReadStreamByte(rtl::TStream& stream) {
    uint8_t b = 0;
    stream.ReadBuffer(&b, 1);
    return b;
}

void WriteStreamByte(rtl::TStream& stream, uint8_t value) {
    stream.WriteBuffer(&value, 1);
}

uint16_t ReadStreamWord(rtl::TStream& stream) {
    uint8_t b[2];
    stream.ReadBuffer(b, sizeof b);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

void WriteStreamWord(rtl::TStream& stream, uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    stream.WriteBuffer(b, sizeof b);
}

uint32_t ReadStreamLongWord(rtl::TStream& stream) {
    uint8_t b[4];
    stream.ReadBuffer(b, sizeof b);
    // Each byte is widened to unsigned before the shift; a high byte of 0x80 or more shifted by 24
    // as an int would reach the sign bit. Bytes 78 56 34 12 give 0x12345678.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

void WriteStreamLongWord(rtl::TStream& stream, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    stream.WriteBuffer(b, sizeof b);
}

int32_t ReadStreamInteger(rtl::TStream& stream) {
    return static_cast<int32_t>(ReadStreamLongWord(stream));
}

void WriteStreamInteger(rtl::TStream& stream, int32_t value) {
    // The conversion keeps the bit pattern, so -1 is stored as four FF bytes and ReadStreamInteger
    // gets -1 back.
    WriteStreamLongWord(stream, static_cast<uint32_t>(value));
}

void WriteStreamString(rtl::TStream& stream, std::string_view text) {
    // Checked before the count goes out, so text that is too long leaves the stream unchanged.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw rtl::EWriteError("Stream write error");
    }
    WriteStreamInteger(stream, static_cast<int32_t>(text.size()));
    // The count is in bytes, and the bytes go out as they are, without conversion. Empty text is a
    // zero count alone.
    if (!text.empty()) stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

WideString ReadStreamWideString(rtl::TStream& stream) {
    const int32_t count = ReadStreamInteger(stream);
    // Must come before the cast: as a size_t, a count of -1 would become a huge length.
    if (count < 0) throw rtl::EReadError("Stream read error");
    return ReadCodeUnits(stream, static_cast<size_t>(count));
}

void WriteStreamWideString(rtl::TStream& stream, std::u16string_view text) {
    CheckInt32Count(text.size());
    WriteStreamInteger(stream, static_cast<int32_t>(text.size()));
    WriteCodeUnits(stream, text);
}

WideString ReadStreamWideString16(rtl::TStream& stream) {
    return ReadCodeUnits(stream, ReadStreamWord(stream));
}

void WriteStreamWideString16(rtl::TStream& stream, std::u16string_view text) {
    // Longer text is cut, not refused: 70000 units are stored as a count of 65535 and that many
    // units.
    const std::u16string_view kept = text.substr(0, std::min(text.size(), kMaxWide16));
    WriteStreamWord(stream, static_cast<uint16_t>(kept.size()));
    WriteCodeUnits(stream, kept);
}

// With width 10 and a count of 4, 4 units of text and 6 of padding are read, 22 bytes with the
// count. The padding is dropped, and a count above width is read whole.
WideString ReadStreamFixedWideString(rtl::TStream& stream, int width) {
    WideString text = ReadStreamWideString16(stream);
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
        // The padding is read, not skipped, so a field cut short raises.
        ReadCodeUnits(stream, static_cast<size_t>(width) - text.size());
    }
    return text;
}

void WriteStreamFixedWideString(rtl::TStream& stream, std::u16string_view text, int width) {
    WriteStreamWideString16(stream, text);
    // The units really stored, after the cut in WriteStreamWideString16; the padding must start
    // from this number to match what the reader computes from the count.
    const size_t written = std::min(text.size(), kMaxWide16);
    // Text longer than width is not shortened, so the field then takes more than 2 + 2 x width
    // bytes. A caller that relies on fixed offsets must limit the text first.
    if (width > 0 && written < static_cast<size_t>(width)) {
        WriteCodeUnits(stream, WideString(static_cast<size_t>(width) - written, u'\0'));
    }
}

}  // namespace zad
