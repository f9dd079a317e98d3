/*
 * Converts text between Windows-1252, UTF-8 and UTF-16, one character at a time through its
 * Unicode code point. The 32 entries of kHighControls serve both directions: indexed by byte one
 * way, searched by character the other. DecodeUtf8 and AppendUtf8 carry the UTF-8 side, and the
 * UTF-16 functions join and split surrogate pairs themselves. Malformed input raises no error; it
 * turns into a replacement character, and the conversion goes on.
 */
#include "platform/rtl/cp1252.h"

#include <array>

namespace rtl {
namespace {

// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

constexpr char kReplacement = '?';

// Decodes one UTF-8 sequence at s[i]; advances i. Returns U+FFFD on malformed input.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    // At least one byte is consumed on every call, so the callers' loops come to an end; i must be
    // below s.size() on entry.
    const auto b0 = static_cast<uint8_t>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        // A stray continuation byte or an impossible lead byte costs just itself.
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size()) return 0xFFFD;
        const auto b = static_cast<uint8_t>(s[i]);
        // The offending byte is not consumed and starts the next character: 0xE2 followed by "A"
        // gives U+FFFD and then "A".
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past the end of Unicode. 0xC0 0x80 decodes to
    // 0 with one extra byte, which is below the minimum of 0x80.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

// The lead byte tells the length and each further byte carries six bits: U+20AC (€) becomes 0xE2
// 0x82 0xAC. The caller must not pass a surrogate, as none is filtered here.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char AnsiByteOrReplacement(char32_t cp) {
    const int b = UnicodeToCp1252(cp);
    return b < 0 ? kReplacement : static_cast<char>(b);
}

// Names and most texts are plain ASCII, whose bytes are the same in both
// encodings: those are copied whole, without the per-character mapping.
bool IsAscii(std::string_view bytes) {
    for (const char c : bytes) {
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

char16_t Cp1252ToUnicode(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

int UnicodeToCp1252(char32_t ch) {
    // The characters U+0080..U+009F go through the table as well: U+0081 finds itself at index 1,
    // while U+0080 has no entry and gives -1.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
    for (size_t k = 0; k < kHighControls.size(); ++k) {
        if (kHighControls[k] == ch) return static_cast<int>(0x80 + k);
    }
    return -1;
}

std::string Cp1252ToUtf8(std::string_view ansi) {
    if (IsAscii(ansi)) return std::string(ansi);
    std::string out;
    // Only an estimate: an umlaut takes two bytes and the euro sign three, so the string may still
    // grow.
    out.reserve(ansi.size() + ansi.size() / 4);
    for (char c : ansi) AppendUtf8(out, Cp1252ToUnicode(static_cast<uint8_t>(c)));
    return out;
}

AnsiString Utf8ToCp1252(std::string_view utf8) {
    if (IsAscii(utf8)) return AnsiString(utf8);
    AnsiString out;
    out.reserve(utf8.size());
    // DecodeUtf8 advances i. U+FFFD has no byte in the code page, which is how a malformed
    // sequence ends up as '?'.
    for (size_t i = 0; i < utf8.size();) out += AnsiByteOrReplacement(DecodeUtf8(utf8, i));
    return out;
}

WideString AnsiToWide(std::string_view ansi) {
    WideString out;
    AnsiToWide(ansi, out);
    return out;
}

void AnsiToWide(std::string_view ansi, WideString& out) {
    // The length is set first, since the loop writes through a raw pointer and relies on one
    // UTF-16 unit per byte.
    out.resize(ansi.size());
    // Texts are converted row by row: the mapping is written out here, the
    // bytes below 0x80 and from 0xA0 on standing for themselves.
    char16_t* to = out.data();
    for (const char c : ansi) {
        const auto byte = static_cast<uint8_t>(c);
        *to++ = byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char16_t{byte};
    }
}

bool FitsCp1252(std::u16string_view wide) {
    // A surrogate is never in the code page, alone or in a pair.
    for (const char16_t c : wide) {
        if (UnicodeToCp1252(c) < 0) return false;
    }
    return true;
}

AnsiString WideToAnsi(std::u16string_view wide) {
    AnsiString out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        // A surrogate pair is one character outside the code page: one '?'.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // Skips the low half. A lone surrogate takes the normal way below and becomes '?' too.
            ++i;
            out += kReplacement;
            continue;
        }
        out += AnsiByteOrReplacement(cp);
    }
    return out;
}

std::string WideToUtf8(std::u16string_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // UTF-8 has no valid form for a lone surrogate.
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

WideString Utf8ToWide(std::string_view utf8) {
    WideString out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = DecodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            // The reverse of WideToUtf8: 0x1F600 less 0x10000 is 0xF600, split into 0xD83D and
            // 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            // Malformed input stays visible as U+FFFD here, not as '?'.
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace rtl
