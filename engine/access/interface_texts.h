#pragma once
// Texts across the handle interface: caller buffers and record fields.
//
// An output text is cut to the caller's maximum (characters) and
// terminated, so the buffer holds maximum + 1 characters; a null buffer or a
// maximum of 0 or less writes nothing. Record fields are fixed: a text is
// cut to the field's maximum and terminated inside it; a text read from a
// record a caller passed ends at its terminator or after the field's
// maximum, whichever comes first, so a field without terminator is never
// read past.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

void CopyTextOut(std::string_view text, char* buffer, int32_t maxLength);
void CopyWideTextOut(std::u16string_view text, char16_t* buffer, int32_t maxLength);

// A caller's zero-terminated text; empty for null.
rtl::AnsiString TextIn(const char* text);
rtl::WideString WideTextIn(const char16_t* text);

// Record fields: maxLength characters and a terminator at offset.
void WriteRecordText(uint8_t* record, size_t offset, size_t maxLength, std::string_view text);
void WriteRecordWideText(uint8_t* record, size_t offset, size_t maxLength,
                         std::u16string_view text);
rtl::AnsiString ReadRecordText(const uint8_t* record, size_t offset, size_t maxLength);
rtl::WideString ReadRecordWideText(const uint8_t* record, size_t offset, size_t maxLength);

}  // namespace zad
