#pragma once
// Reading operands and constants back out of compiled byte code, and the
// writers that lay down the plain operand forms.
//
// The code is a byte string (byte_code.h); positions into it are 1-based. Every reader takes
// the position by reference and moves it past what it read. Multi-byte values
// are little-endian. A reader reports through err (always written): 0 on
// success, else a positive message code, with the position left where it was
// and the value 0 (or empty).
//
// Integer constants carry a tag byte in front:
//
//   "D" (68)  u8     0 .. 255
//   "C" (67)  u16    256 .. 65535
//   "B" (66)  int64  any other integer

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/language/table_set.h"
#include "engine/storage/zad_date.h"
#include "engine/storage/zad_variant.h"
#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;
using rtl::WideString;

constexpr char kConstTagByte = 'D';
constexpr char kConstTagWord = 'C';
constexpr char kConstTagInt64 = 'B';

// ReadIntConst's every form (out of line).
int64_t ReadTaggedIntConst(std::string_view code, int32_t& pos, int16_t& err);

// A tagged integer constant. err 55 for another tag; 41 when the tag is the
// last byte, the position lies outside the code or the value is cut short.
// The one-byte form, the commonest, is read inline.
inline int64_t ReadIntConst(std::string_view code, int32_t& pos, int16_t& err) {
    if (pos >= 1 && static_cast<size_t>(pos) + 1 <= code.size() &&
        code[static_cast<size_t>(pos - 1)] == kConstTagByte) {
        err = 0;
        const auto value = static_cast<uint8_t>(code[static_cast<size_t>(pos)]);
        pos += 2;
        return value;
    }
    return ReadTaggedIntConst(code, pos, err);
}

// Raw values; err 41 when fewer bytes remain than the value needs.
double ReadDouble(std::string_view code, int32_t& pos, int16_t& err);
int32_t ReadInt32(std::string_view code, int32_t& pos, int16_t& err);
uint16_t ReadWord(std::string_view code, int32_t& pos, int16_t& err);
uint8_t ReadByte(std::string_view code, int32_t& pos, int16_t& err);

// Two int32: the packed date, then the milliseconds of the day. {0, 0} when
// the bytes are missing.
TZadTimeStamp ReadTimeStamp(std::string_view code, int32_t& pos, int16_t& err);

// The byte and the u16 behind the operation byte at the position; moves on by 4.
void ReadByteWordAfter(std::string_view code, int32_t& pos, uint8_t& b, uint16_t& w, int16_t& err);

// An int32 length and that many bytes. A negative length or one beyond the
// code is error 41.
AnsiString ReadCountedString(std::string_view code, int32_t& pos, int16_t& err);
// A length byte and that many characters.
AnsiString ReadShortString(std::string_view code, int32_t& pos, int16_t& err);
// A u16 count and that many UTF-16 code units.
WideString ReadWideString(std::string_view code, int32_t& pos, int16_t& err);
// The same into out, whose buffer is reused; out is empty after a failure.
void ReadWideString(std::string_view code, int32_t& pos, int16_t& err, WideString& out);

// Appends the 4 bytes of value.
void EmitInt32(std::string& code, int32_t value);
// Overwrites the 4 bytes at the 1-based position. REQUIRES: they lie inside the
// code (a position outside it writes nothing).
void PutInt32At(std::string& code, int32_t pos, int32_t value);
// Appends an int32 length and the bytes of text.
void EmitCountedString(std::string& code, std::string_view text);

// ---- Emitters of the compilers ----------------------------------------------

void EmitByte(std::string& code, uint8_t b);
// The operation byte and a u16: three bytes.
void EmitOpWord(std::string& code, uint8_t op, uint16_t w);
// "B" and the 8 bytes of value.
void EmitInt64(std::string& code, int64_t value);
// "@" and the 8 bytes of the double.
void EmitReal(std::string& code, double value);
// The 32 bytes of a table set, as they stand.
void EmitBytes32(std::string& code, const TZadTableSet& tables);
// A u16 count and the UTF-16 code units, no tag. REQUIRES: at most 65535
// units; a longer text is cut there, so count and units always agree.
void EmitWideString(std::string& code, std::u16string_view text);
// "C" and the u16 for 256 and above, else "D" and one byte.
void EmitSmallInt(std::string& code, uint16_t value);
// The constant of an engine value by its kind:
//   Integer   0 .. 65535 as EmitSmallInt, any other as EmitInt64
//   Real      EmitReal
//   String    EmitWideString: no tag of its own; a compiler that writes the
//             string as a factor puts 65 (the string literal's token kind)
//             in front
//   Time      "^" and the int64 ticks
//   Date      "_" and the int32 packed date of the day number
//   DateTime  "`", the int32 packed date and the int32 milliseconds
// Every other kind appends nothing.
void EmitConstant(std::string& code, const TZadVariant& value);
// A Choice (byte_code.h): 213, the entries as a wide text, the argument code
// and the closing 0 byte.
void EmitChoice(std::string& code, std::u16string_view entries, std::string_view arguments);

}  // namespace zad
