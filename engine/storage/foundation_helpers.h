#pragma once
// Small helpers every part of the engine uses: text positions, number texts,
// wide buffers, GUID order and a few memory and check routines.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/storage/engine_error.h"
#include "platform/rtl/guid.h"

namespace zad {

// A condition that only a programming error can break.
class EdwPreconditionFailed : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// Raises EdwPreconditionFailed with message when condition is false.
void CheckPrecondition(bool condition, const AnsiString& message);
// The same for a literal message, which is only made into a string when the
// check fails: hot paths check on every call.
inline void CheckPrecondition(bool condition, const char* message) {
    if (!condition) CheckPrecondition(false, AnsiString(message));
}
// Has no effect.
inline void DebugAssert(bool /*condition*/, std::string_view /*message*/) {}

// 1-based index of the 1-based line and column; line ends are CR, LF or CR LF.
// Column (line length + 1) points at the line end (or one past the text).
// -1 when the line or the column does not exist.
int LineColumnToIndex(std::u16string_view text, int line, int column);
int LineColumnToIndex(std::string_view text, int line, int column);

// 1-based position of sub in text at or after offset (>= 1); 0 when absent,
// when sub is empty or when offset lies outside the text.
int WidePosEx(std::u16string_view sub, std::u16string_view text, int offset = 1);
// 1-based position of the last ch in s; 0 when absent.
int LastCharPosShort(char ch, std::string_view s);

// The number in text, "." as decimal separator, whatever the locale: optional
// blanks, sign, digits with an optional fraction, optional exponent. Raises
// rtl::EConvertError "<text> is not a valid floating point number".
double ValToFloat(std::string_view text);
// x with 15 decimals in fixed notation, cut to 17 characters (18 when
// negative) but never inside the integer part; trailing "0"s and then a
// trailing "." of a kept fraction are removed: 0.3 -> "0.3", 100 -> "100".
AnsiString FloatToTextTrimmed(double x);

// Random lowercase letters a..z, the length drawn uniformly from
// minLength..maxLength (a maxLength below minLength counts as minLength).
WideString RandomLettersW(int minLength, int maxLength);
// a..z to A..Z; every other character unchanged.
char16_t UpCaseAsciiW(char16_t ch);

// NUL-terminated wide buffers. REQUIRES: dst holds the characters copied plus
// the terminator.
size_t WideStrLen(const char16_t* s);
char16_t* WideStrCopy(char16_t* dst, const char16_t* src);
// At most n characters of src (up to its NUL) and a terminator.
char16_t* WideStrLCopy(char16_t* dst, const char16_t* src, size_t n);
// At most n characters of text and a terminator.
char16_t* WideStrPLCopy(char16_t* dst, std::u16string_view text, size_t n);
// The low bytes of at most n characters of src, stopping at its NUL; at most
// 255 characters (a short string).
AnsiString WideBufToShortString(const char16_t* src, size_t n);

void ClearGuid(rtl::TGuid& guid);
// -1, 0 or 1. Order: D1 (unsigned), D2, D3, then D4[0..1] as a little-endian
// 16-bit number (byte 9 before byte 8), then the single bytes 15, 14, ... 10.
int CompareGuids(const rtl::TGuid& a, const rtl::TGuid& b);

// value when negative, else 0: keeps an error code, drops a count.
constexpr int NegativeOrZero(int value) {
    return value < 0 ? value : 0;
}

template <typename T>
void FreeObjectAndNil(T*& obj) {
    T* doomed = obj;
    obj = nullptr;
    delete doomed;
}

// C-heap buffers (see TzfMemory); std::bad_alloc when memory runs out.
void* AllocMemTo(void*& p, size_t n);
void FreeMemAndNil(void*& p);

// The figures the old memory queries answered; kept for callers that test them.
constexpr int32_t MemAvail() {
    return 2147483646;
}
constexpr int32_t MaxAvail() {
    return 30000;
}

}  // namespace zad
