/*
 * Encodes and decodes the fields of one message at the position of a stream that the formatter
 * borrows by reference, so the stream must outlive it. Writers put integers into a small local
 * array as little-endian bytes and hand them to WriteBuffer; counted fields write their count
 * through WriteI32 first. Readers follow one pattern: check the bytes left, take the data at
 * Here(), then Skip past it. Reading and writing share one position, so Rewind comes between the
 * last write and the first read. Fields carry no type mark and must be read in the order they were
 * written.
 */
#include "engine/access/formatter.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/zf_memory.h"

namespace zad {

using zf_memory_detail::LoadLE;
using zf_memory_detail::StoreLE;

EZadPipeMessage::EZadPipeMessage()
    : EZadException(std::string(TZadFormatter::kShortMessageText)) {}

void TZadFormatter::Clear() {
    stream_.SetSize(0);
    stream_.SetPosition(0);
}

void TZadFormatter::Rewind() {
    stream_.SetPosition(0);
}

int64_t TZadFormatter::Remaining() {
    const int64_t left = stream_.GetSize() - stream_.GetPosition();
    return left > 0 ? left : 0;
}

void TZadFormatter::WriteI16(int16_t value) {
    uint8_t bytes[2];
    StoreLE<int16_t>(bytes, 0, value);
    stream_.WriteBuffer(bytes, 2);
}

void TZadFormatter::WriteI32(int32_t value) {
    uint8_t bytes[4];
    StoreLE<int32_t>(bytes, 0, value);
    stream_.WriteBuffer(bytes, 4);
}

void TZadFormatter::WriteStr(std::string_view text) {
    WriteBlk(text.data(), static_cast<int32_t>(text.size()));
}

void TZadFormatter::WriteWStr(std::u16string_view text) {
    WriteI32(static_cast<int32_t>(text.size()));
    for (const char16_t c : text) WriteI16(static_cast<int16_t>(c));
}

void TZadFormatter::WriteBlk(const void* data, int32_t count) {
    WriteI32(count);
    WriteRaw(data, count);
}

// The text is cut at its first zero byte because ReadZStr ends the field there: for the bytes a,
// 0, b the message gets a and 0, whereas a written b would be read as the start of the next field.
void TZadFormatter::WriteZStr(std::string_view text) {
    const size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    WriteRaw(text.data(), static_cast<int32_t>(text.size()));
    const uint8_t zero = 0;
    stream_.WriteBuffer(&zero, 1);
}

void TZadFormatter::WriteRaw(const void* data, int32_t count) {
    if (count > 0) stream_.WriteBuffer(data, count);
}

// A count equal to Remaining() passes, so the last field may end exactly at the end of the
// message.
void TZadFormatter::Need(int64_t count) {
    if (count < 0 || count > Remaining()) throw EZadPipeMessage();
}

const uint8_t* TZadFormatter::Here() {
    return stream_.Memory() + stream_.GetPosition();
}

void TZadFormatter::Skip(int64_t count) {
    stream_.Seek(count, rtl::TSeekOrigin::soCurrent);
}

int16_t TZadFormatter::ReadI16() {
    Need(2);
    const auto value = LoadLE<int16_t>(Here(), 0);
    Skip(2);
    return value;
}

uint16_t TZadFormatter::ReadU16() {
    return static_cast<uint16_t>(ReadI16());
}

int32_t TZadFormatter::ReadI32() {
    Need(4);
    const auto value = LoadLE<int32_t>(Here(), 0);
    Skip(4);
    return value;
}

// Widening to 64 bits before multiplying keeps the check right for large counts: 2,000,000,000
// units of 2 make 4,000,000,000 bytes, more than an int32_t holds. When the check fails, the four
// count bytes are already consumed.
int32_t TZadFormatter::ReadCount(int32_t unit) {
    const int32_t count = ReadI32();
    if (count < 0) throw EZadPipeMessage();
    Need(int64_t{count} * unit);
    return count;
}

AnsiString TZadFormatter::ReadStr() {
    const int32_t count = ReadCount(1);
    AnsiString text(reinterpret_cast<const char*>(Here()), static_cast<size_t>(count));
    Skip(count);
    return text;
}

WideString TZadFormatter::ReadWStr() {
    const int32_t count = ReadCount(2);
    WideString text(static_cast<size_t>(count), u'\0');
    for (int32_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(LoadLE<uint16_t>(Here(), 2 * i));
    Skip(int64_t{count} * 2);
    return text;
}

std::vector<uint8_t> TZadFormatter::ReadBlk() {
    const int32_t count = ReadCount(1);
    std::vector<uint8_t> bytes(Here(), Here() + count);
    Skip(count);
    return bytes;
}

AnsiString TZadFormatter::ReadZStr() {
    const int64_t left = Remaining();
    if (left == 0) throw EZadPipeMessage();
    const auto* start = Here();
    const void* end = std::memchr(start, 0, static_cast<size_t>(left));
    if (end == nullptr) throw EZadPipeMessage();
    // For the bytes a, b, 0 the length is 2 and Skip moves 3, past the terminator.
    const auto length = static_cast<const uint8_t*>(end) - start;
    AnsiString text(reinterpret_cast<const char*>(start), static_cast<size_t>(length));
    Skip(length + 1);
    return text;
}

void TZadFormatter::ReadRaw(void* buffer, int32_t count) {
    Need(count);
    if (count > 0) std::memcpy(buffer, Here(), static_cast<size_t>(count));
    Skip(count);
}

void TZadFormatter::ReadStr(char* buffer, int32_t maximum) {
    const int32_t count = ReadCount(1);
    if (buffer != nullptr && maximum > 0) {
        // With count 10 and maximum 4, four bytes and a zero are stored, yet Skip moves all 10.
        const int32_t n = std::min(count, maximum);
        std::memcpy(buffer, Here(), static_cast<size_t>(n));
        buffer[n] = '\0';
    }
    Skip(count);
}

void TZadFormatter::ReadWStr(char16_t* buffer, int32_t maximum) {
    const int32_t count = ReadCount(2);
    if (buffer != nullptr && maximum > 0) {
        const int32_t n = std::min(count, maximum);
        for (int32_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(LoadLE<uint16_t>(Here(), 2 * i));
        buffer[n] = u'\0';
    }
    Skip(int64_t{count} * 2);
}

int32_t TZadFormatter::ReadBlk(void* buffer, int32_t size) {
    const int32_t count = ReadCount(1);
    const int32_t n = buffer != nullptr && size > 0 ? std::min(count, size) : 0;
    if (n > 0) std::memcpy(buffer, Here(), static_cast<size_t>(n));
    Skip(count);
    return n;
}

}  // namespace zad
