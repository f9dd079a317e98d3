/*
 * Copies texts between string objects and caller buffers or fixed record fields, in a byte and a
 * 16-bit form. Lengths leave out the terminator, and a cut text is not reported to the caller.
 */
#include "engine/access/interface_texts.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/zf_memory.h"

namespace zad {

void CopyTextOut(std::string_view text, char* buffer, int32_t maxLength) {
    if (buffer == nullptr || maxLength <= 0) return;
    // maxLength is positive here, so the cast cannot turn a negative value into a huge size. With
    // maxLength 3, a text of 5 characters copies 3 and the terminator lands in buffer[3].
    const size_t count = std::min(text.size(), static_cast<size_t>(maxLength));
    // An empty view may carry a null data pointer, which memcpy must not get even for zero bytes.
    if (count > 0) std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

void CopyWideTextOut(std::u16string_view text, char16_t* buffer, int32_t maxLength) {
    if (buffer == nullptr || maxLength <= 0) return;
    const size_t count = std::min(text.size(), static_cast<size_t>(maxLength));
    std::copy_n(text.data(), count, buffer);
    buffer[count] = u'\0';
}

rtl::AnsiString TextIn(const char* text) {
    return text == nullptr ? rtl::AnsiString() : rtl::AnsiString(text);
}

rtl::WideString WideTextIn(const char16_t* text) {
    return text == nullptr ? rtl::WideString() : rtl::WideString(text);
}

void WriteRecordText(uint8_t* record, size_t offset, size_t maxLength, std::string_view text) {
    const size_t count = std::min(text.size(), maxLength);
    if (count > 0) std::memcpy(record + offset, text.data(), count);
    record[offset + count] = 0;
}

void WriteRecordWideText(uint8_t* record, size_t offset, size_t maxLength,
                         std::u16string_view text) {
    const size_t count = std::min(text.size(), maxLength);
    // Offsets count bytes while i counts units: with offset 10, unit 2 goes to byte 14.
    for (size_t i = 0; i < count; ++i) TzfMemory::WriteWord(record, offset + 2 * i, text[i]);
    TzfMemory::WriteWord(record, offset + 2 * count, 0);
}

rtl::AnsiString ReadRecordText(const uint8_t* record, size_t offset, size_t maxLength) {
    const auto* start = reinterpret_cast<const char*>(record + offset);
    const size_t length = strnlen(start, maxLength);
    return rtl::AnsiString(start, length);
}

rtl::WideString ReadRecordWideText(const uint8_t* record, size_t offset, size_t maxLength) {
    rtl::WideString text;
    // A maxLength of 0 reads nothing and gives an empty text.
    for (size_t i = 0; i < maxLength; ++i) {
        const uint16_t unit = TzfMemory::ReadWord(record, offset + 2 * i);
        if (unit == 0) break;
        text.push_back(static_cast<char16_t>(unit));
    }
    return text;
}

}  // namespace zad
