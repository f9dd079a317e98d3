#pragma once
// Text that an operation writes into a buffer the caller provides: the caller
// asks for an ANSI or a wide buffer of n characters, hands its pointer on,
// and reads the text back cut at the first NUL.

#include <cstddef>

#include "engine/storage/engine_error.h"

namespace zad {

class TzfOutString {
public:
    TzfOutString() = default;

    // A fresh zero-filled buffer of n characters (plus a terminating NUL the
    // filler may not overwrite); valid until the next call on this object.
    char* AnsiBuffer(size_t n);
    char16_t* WideBuffer(size_t n);

    // The ANSI buffer's text when that buffer is not empty, else the wide
    // buffer's text converted, else empty.
    AnsiString GetString() const;
    // The wide buffer's text when that buffer is not empty, else the ANSI
    // buffer's text converted, else empty.
    WideString GetWideString() const;

private:
    AnsiString ansi_;
    WideString wide_;
};

}  // namespace zad
