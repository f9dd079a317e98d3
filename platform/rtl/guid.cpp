/*
 * Turns a TGuid into its braced hex text and back. Writing is a single snprintf; reading walks the
 * text with one shared position that Expect and ReadHex move forward, and stops at the first
 * mismatch. The length is checked before anything is read, because these two helpers index the
 * text without a bounds check.
 */
#include "platform/rtl/guid.h"

#include <cstdio>

namespace rtl {
namespace {

// 32 hex digits, four dashes and two braces.
constexpr size_t kGuidTextLength = 38;

int HexValue(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') return ch - u'0';
    if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
    if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
    return -1;
}

// Reads digits hex digits from text at pos; false when one is no hex digit.
bool ReadHex(std::u16string_view text, size_t& pos, int digits, uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[pos++]);
        if (digit < 0) return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

bool Expect(std::u16string_view text, size_t& pos, char16_t ch) {
    return text[pos++] == ch;
}

}  // namespace

std::string GuidToString(const TGuid& guid) {
    char text[kGuidTextLength + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.D1), guid.D2, guid.D3, guid.D4[0], guid.D4[1],
                  guid.D4[2], guid.D4[3], guid.D4[4], guid.D4[5], guid.D4[6], guid.D4[7]);
    return std::string(text, kGuidTextLength);
}

bool StringToGuid(std::u16string_view text, TGuid& guid) {
    if (text.size() != kGuidTextLength) return false;
    size_t pos = 0;
    uint64_t v = 0;
    // Collects the parts, so a text that fails halfway has not touched guid.
    TGuid result;
    if (!Expect(text, pos, u'{') || !ReadHex(text, pos, 8, v)) return false;
    result.D1 = static_cast<uint32_t>(v);
    if (!Expect(text, pos, u'-') || !ReadHex(text, pos, 4, v)) return false;
    result.D2 = static_cast<uint16_t>(v);
    if (!Expect(text, pos, u'-') || !ReadHex(text, pos, 4, v)) return false;
    result.D3 = static_cast<uint16_t>(v);
    if (!Expect(text, pos, u'-')) return false;
    for (int i = 0; i < 8; ++i) {
        // The fourth dash stands after the second of the eight bytes.
        if (i == 2 && !Expect(text, pos, u'-')) return false;
        if (!ReadHex(text, pos, 2, v)) return false;
        result.D4[i] = static_cast<uint8_t>(v);
    }
    if (!Expect(text, pos, u'}')) return false;
    guid = result;
    return true;
}

}  // namespace rtl
