#pragma once
// Little-endian integers and counted strings in the engine's stream formats
// (column definitions, the newest table header).
//
//   string        int32 byte count, then the bytes
//   wide string   int32 character count, then UTF-16 code units (LE)
//   wide16        uint16 character count, then UTF-16 code units (LE)
//   fixed wide    a wide16 followed by (width - length) zero code units, so
//                 a text of up to width characters fills 2 + 2 * width bytes
//
// Readers raise rtl::EReadError when the stream ends early or a count is
// negative; a count is never trusted beyond the bytes the stream delivers.
// Writers raise rtl::EWriteError when the stream takes fewer bytes.

#include <cstdint>

#include "engine/storage/engine_error.h"
#include "platform/rtl/stream.h"

namespace zad {

uint8_t ReadStreamByte(rtl::TStream& stream);
void WriteStreamByte(rtl::TStream& stream, uint8_t value);
uint16_t ReadStreamWord(rtl::TStream& stream);
void WriteStreamWord(rtl::TStream& stream, uint16_t value);
int32_t ReadStreamInteger(rtl::TStream& stream);
void WriteStreamInteger(rtl::TStream& stream, int32_t value);
uint32_t ReadStreamLongWord(rtl::TStream& stream);
void WriteStreamLongWord(rtl::TStream& stream, uint32_t value);

void WriteStreamString(rtl::TStream& stream, std::string_view text);

WideString ReadStreamWideString(rtl::TStream& stream);
void WriteStreamWideString(rtl::TStream& stream, std::u16string_view text);

// A text longer than 65535 code units is written cut to 65535.
WideString ReadStreamWideString16(rtl::TStream& stream);
void WriteStreamWideString16(rtl::TStream& stream, std::u16string_view text);

// A text longer than width is written whole, without padding.
WideString ReadStreamFixedWideString(rtl::TStream& stream, int width);
void WriteStreamFixedWideString(rtl::TStream& stream, std::u16string_view text, int width);

}  // namespace zad
