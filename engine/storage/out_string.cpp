/*
 * Hands out two independent buffers, ANSI and wide; asking for one leaves the other's text in
 * place for the getters.
 */
#include "engine/storage/out_string.h"

namespace zad {
namespace {

template <typename Char>
std::basic_string<Char> CutAtNul(const std::basic_string<Char>& buffer) {
    // With no NUL, find gives npos and substr keeps the whole buffer.
    return buffer.substr(0, buffer.find(Char{}));
}

}  // namespace

char* TzfOutString::AnsiBuffer(size_t n) {
    ansi_.assign(n, '\0');
    return ansi_.data();
}

char16_t* TzfOutString::WideBuffer(size_t n) {
    wide_.assign(n, u'\0');
    return wide_.data();
}

AnsiString TzfOutString::GetString() const {
    // Size decides, not text: after AnsiBuffer(4) left unfilled, this returns an empty string, not
    // the wide text.
    if (!ansi_.empty()) return CutAtNul(ansi_);
    if (!wide_.empty()) return rtl::WideToAnsi(CutAtNul(wide_));
    return {};
}

WideString TzfOutString::GetWideString() const {
    if (!wide_.empty()) return CutAtNul(wide_);
    if (!ansi_.empty()) return rtl::AnsiToWide(CutAtNul(ansi_));
    return {};
}

}  // namespace zad
