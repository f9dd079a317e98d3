#pragma once
// Message formatting with "%s" and "%d" places, as the message texts of the
// data-access layers are written ("Feld '%s' nicht gefunden").
//
// Each "%s" or "%d" takes the next argument in its text form; "%%" is one
// "%". A place without an argument stays as written, an argument without a
// place is dropped. Texts are Windows-1252 bytes and pass unchanged.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace rtl {

class FormatArg {
public:
    FormatArg(std::string_view text) : text_(text) {}
    FormatArg(const char* text) : text_(text) {}
    FormatArg(const std::string& text) : text_(text) {}
    FormatArg(int64_t number) : text_(std::to_string(number)) {}
    FormatArg(int32_t number) : text_(std::to_string(number)) {}
    FormatArg(int16_t number) : text_(std::to_string(number)) {}
    FormatArg(uint32_t number) : text_(std::to_string(number)) {}
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

AnsiString Format(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace rtl
