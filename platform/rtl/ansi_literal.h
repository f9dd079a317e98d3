#pragma once
// German literals in Windows-1252.
//
// Source files are UTF-8, the engine's strings Windows-1252. A literal with
// umlauts is written as "Straße"_ansi: the conversion runs at compile time, and
// a character the code page lacks is a compile error.
//
//   using namespace rtl::literals;
//   rtl::AnsiString s{"Datensatz wird bereits editiert"_ansi};

#include <cstddef>
#include <string_view>

namespace rtl {
namespace detail {

template <size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
};

consteval int AnsiByteOf(unsigned cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    constexpr unsigned kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int k = 0; k < 32; ++k) {
        if (kHigh[k] == cp) return 0x80 + k;
    }
    return -1;
}

template <size_t N>
struct AnsiBytes {
    char bytes[N]{};
    size_t size = 0;
};

template <size_t N>
consteval AnsiBytes<N> ConvertLiteral(const Utf8Literal<N>& lit) {
    AnsiBytes<N> out;
    size_t i = 0;
    const size_t end = N - 1;  // without the terminating NUL
    while (i < end) {
        const auto b0 = static_cast<unsigned char>(lit.bytes[i]);
        unsigned cp;
        int extra;
        if (b0 < 0x80) {
            cp = b0;
            extra = 0;
        } else if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            extra = 1;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            extra = 2;
        } else {
            throw "literal holds a character outside Windows-1252";
        }
        ++i;
        for (int k = 0; k < extra; ++k) {
            if (i >= end) throw "malformed UTF-8 in literal";
            cp = (cp << 6) | (static_cast<unsigned char>(lit.bytes[i++]) & 0x3F);
        }
        const int b = AnsiByteOf(cp);
        if (b < 0) throw "literal holds a character outside Windows-1252";
        out.bytes[out.size++] = static_cast<char>(b);
    }
    return out;
}

template <Utf8Literal L>
struct AnsiStorage {
    static constexpr auto value = ConvertLiteral(L);
};

}  // namespace detail

namespace literals {

template <detail::Utf8Literal L>
constexpr std::string_view operator""_ansi() {
    return {detail::AnsiStorage<L>::value.bytes, detail::AnsiStorage<L>::value.size};
}

}  // namespace literals
}  // namespace rtl
