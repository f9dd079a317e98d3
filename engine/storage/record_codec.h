#pragma once
// The byte form of a column value inside a record buffer.
//
// A record is a fixed-size byte block; each column owns a field at a fixed
// offset with a fixed size. The same forms hold in the data file, in key
// buffers built from records and in the record buffers of result sets.
//
// A field of a nullable column ends with one null byte:
//
//   +------------------- data part, d bytes -------------------+------+
//   | value bytes (form below)                                  | null |
//   +-----------------------------------------------------------+------+
//   offset                                          offset + size - 1
//
//   null byte: 1 (kNullFlagHasValue) when the field holds a value, 0 when it
//   is null. d = size - 1 with a null byte, d = size without one.
//
// Forms of the data part (integers little-endian):
//
//   one character  1 byte; 0 is the empty text          Char; string, d = 1
//   short text     length byte n, n characters,          string, 2 <= d <= 256
//                  n <= d - 1
//   long text      uint16 n, n characters, n <= d - 2    string, d > 256
//   wide text      uint16 n, n UTF-16 code units,        WideString
//                  n <= (d - 2) div 2
//   byte           uint8                                 Byte, Boolean, Enum
//   16-bit         int16                                 SmallInt
//   32-bit         int32                                 LongInt, RecordId,
//                                                        Date (packed), Memo and
//                                                        Blob references, Link
//   64-bit         int64                                 HugeInt
//   float          level 1: 6-byte real48; from level 2 Float
//                  on: 8-byte IEEE double
//   time           by field size: 2 or 3 bytes int16     Time
//                  whole minutes; 4 or 5 bytes int32
//                  milliseconds; 8 or 9 bytes int64
//                  100-ns ticks
//   time stamp     int32 packed date, int32 ms of day    TimeStamp
//   GUID           uint32, uint16, uint16, 8 bytes       Guid
//
// Level-1 tables keep text in code page 850: characters pass the ANSI-to-OEM
// table when written and the OEM-to-ANSI table when read. Wide text is never
// translated. A character that code page 850 lacks comes back as its
// look-alike (the euro sign as "_").
//
// Without a null byte some forms mark "no value" themselves: an Enum byte 0,
// a TimeStamp of date 0 and time 0, and a Link of 0 when the caller says the
// column is nullable. A writer asked for null stores the zero form of its
// type (0, the empty text, the zero GUID, date 0 and time 0) and, when the
// field has one, the null byte 0.
//
// Readers never trust stored lengths: a length byte or count above what its
// field can hold is clamped to that capacity, so a damaged record (or one
// decrypted with a wrong key) reads as some text of the field's own bytes and
// never reaches past the field.
//
// Every reader and writer takes the whole record buffer as a span and the
// field's offset and size. A field that does not lie inside the buffer, or
// whose data part is smaller than its form, is never touched: the reader
// answers "no value" (the Time reader leaves its value unchanged) and the
// writer stores nothing and answers false. Readers and writers of the
// fixed-size forms never allocate.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/storage/engine_error.h"
#include "engine/storage/zad_date.h"
#include "platform/rtl/guid.h"

namespace zad {

using TRecordView = std::span<const uint8_t>;
using TRecordSpan = std::span<uint8_t>;

// ---- Readers --------------------------------------------------------------
// (buffer, offset, field size, nullable, table level, out value). The answer
// is true when the field holds a value. The level matters only to the text
// and float forms.

// The value is decoded even when the null byte says null.
bool ReadStringField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                     AnsiString& value);
// The same text in UTF-16 (as rtl::AnsiToWide gives it) into value, whose
// buffer is reused.
bool ReadStringFieldAsWide(TRecordView buf, size_t offset, int32_t size, bool nullable,
                           int16_t level, WideString& value);
// One character, '\0' for the empty text; decoded even when null.
bool ReadCharField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   char& value);
// Decoded even when null.
bool ReadWideStringField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                         WideString& value);
// 0 when null.
bool ReadByteField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   uint8_t& value);
// No value when null or when the byte is 0; the value is 0 when null.
bool ReadEnumField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   uint8_t& value);
// 0 when null.
bool ReadSmallIntField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                       int16_t& value);
bool ReadLongIntField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                      int32_t& value);
bool ReadHugeIntField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                      int64_t& value);
bool ReadFloatField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                    double& value);
// 100-ns ticks, decoded even when null. A field size other than 2 to 5, 8 or
// 9 leaves the value unchanged and answers false.
bool ReadTimeField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   int64_t& ticks);
// Without a null byte: a value when the date or the time is not 0. With one:
// the null byte decides; the parts are decoded either way.
bool ReadTimeStampField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                        TZadTimeStamp& value);
// The all-zero GUID when null.
bool ReadGuidField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   rtl::TGuid& value);
// A Link field has no null byte. The value 0 answers "no value" when the
// column is nullable.
bool ReadLinkField(TRecordView buf, size_t offset, int32_t size, bool nullable, int16_t level,
                   int32_t& value);

// ---- Writers --------------------------------------------------------------
// (buffer, offset, field size, nullable, table level, value, is-null). True
// when the value was stored; false (nothing written) for a field outside the
// buffer or too small for its form. Bytes after a text are left as they are.

// d = 1: the first character, 0 for the empty text; d <= 256: a short text
// cut to d - 1 characters; above: a long text cut to d - 2 characters.
bool WriteStringField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                      std::string_view value, bool isNull);
bool WriteCharField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                    char value, bool isNull);
// Cut to (d - 2) div 2 code units.
bool WriteWideStringField(TRecordSpan buf, size_t offset, int32_t size, bool nullable,
                          int16_t level, std::u16string_view value, bool isNull);
// Byte, Boolean and Enum.
bool WriteByteField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                    uint8_t value, bool isNull);
bool WriteSmallIntField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                        int16_t value, bool isNull);
bool WriteLongIntField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                       int32_t value, bool isNull);
bool WriteHugeIntField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                       int64_t value, bool isNull);
// Level 1 rounds to the nearest real48 and raises EReal48Overflow for a value
// that form cannot hold.
bool WriteFloatField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                     double value, bool isNull);
// 2-/3-byte fields keep whole minutes (ticks div 10,000 div 60,000), 4-/5-byte
// fields milliseconds (ticks div 10,000), 8-/9-byte fields the ticks; a value
// beyond the form's range wraps as the form does.
bool WriteTimeField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                    int64_t ticks, bool isNull);
bool WriteTimeStampField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                         const TZadTimeStamp& value, bool isNull);
bool WriteGuidField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                    const rtl::TGuid& value, bool isNull);
// Stores 0 for a null link; never writes a null byte.
bool WriteLinkField(TRecordSpan buf, size_t offset, int32_t size, bool nullable, int16_t level,
                    int32_t value, bool isNull);

}  // namespace zad
