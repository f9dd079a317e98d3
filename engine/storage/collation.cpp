#include "engine/storage/collation.h"

#include <algorithm>
#include <climits>

#include "engine/storage/code_page_850.h"

namespace zad {

const std::array<uint8_t, 128> AccentBaseTable = {
    // clang-format off
    /* 80 */ 128, 129, 130, 131, 132, 133, 134, 135, 136, 137,  83, 139,  79, 141, 142, 143,
    /* 90 */ 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 115, 155, 111, 157, 158,  89,
    /* A0 */ 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
    /* B0 */ 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    /* C0 */  65,  65,  65,  65,  65,  65,  65,  67,  69,  69,  69,  69,  73,  73,  73,  73,
    /* D0 */  68,  78,  79,  79,  79,  79,  79, 215,  79,  85,  85,  85,  85,  89, 222, 115,
    /* E0 */  97,  97,  97,  97,  97,  97,  97,  99, 101, 101, 101, 101, 105, 105, 105, 105,
    /* F0 */ 100, 110, 111, 111, 111, 111, 111, 247, 111, 117, 117, 117, 117, 121, 254, 121,
    // clang-format on
};

namespace {

constexpr int64_t kNoAccent = INT64_MAX;
constexpr uint32_t kSharpS = 0xDF;
constexpr uint32_t kDelete = 127;
constexpr int32_t kShortStringMax = 255;

// One side of a compare and the state folding carries from round to round.
template <typename Unit>
struct Side {
    const Unit* text;
    int32_t length;
    int32_t pos = 0;
    // The first position folded through the accent table, counted in folded
    // characters (a ß read as "ss" counts two); kNoAccent when none.
    int64_t accent = kNoAccent;
    // The ß at pos has given its first "s"; the next round gives the second.
    bool secondS = false;
    // How many ß before pos were read as "ss".
    int32_t expanded = 0;
};

inline uint32_t UnitCode(char c) {
    return static_cast<unsigned char>(c);
}
inline uint32_t UnitCode(char16_t c) {
    return c;
}

// Folds the character at the side's position and advances past it. DEL sorts
// after every folded character: 255 in 8-bit texts, 65535 in UTF-16 texts.
template <typename Unit, uint32_t kDeleteFolded>
inline uint32_t FoldNext(Side<Unit>& side, uint8_t flags) {
    uint32_t c;
    if (side.secondS) {
        side.secondS = false;
        ++side.pos;
        ++side.expanded;
        c = 's';
    } else {
        c = UnitCode(side.text[side.pos]);
        if (c == '^') {
            c = ' ';
        } else if (c == kSharpS && !(flags & kCollateSharpSSingle)) {
            c = 's';
            side.secondS = true;
        } else if (c == kDelete) {
            c = kDeleteFolded;
        } else if (c >= 128 && c <= 255) {
            c = AccentBaseTable[c - 128];
            if (side.accent == kNoAccent) side.accent = int64_t{side.pos} + side.expanded;
        }
        if (!side.secondS) ++side.pos;
    }
    if (!(flags & kCollateKeepCase) && c >= 'a' && c <= 'z') c -= 'a' - 'A';
    return c;
}

template <typename Unit, uint32_t kDeleteFolded>
int CompareFolded(const Unit* a, const Unit* b, int32_t lenA, uint8_t flags, int32_t lenB) {
    lenA = std::max(lenA, 0);
    lenB = std::max(lenB, 0);
    if ((flags & kCollatePrefixPattern) && lenB > 0 && b[lenB - 1] == Unit('*')) {
        --lenB;
        lenA = std::min(lenA, lenB);
    }
    // Keys in an index node share long prefixes: skip the equal run at once.
    const int32_t common = std::min(lenA, lenB);
    int32_t start = 0;
    while (start < common && a[start] == b[start]) ++start;
    Side<Unit> x{a, lenA, start};
    Side<Unit> y{b, lenB, start};
    while (x.pos < x.length && y.pos < y.length) {
        // A half-read ß stands for its second "s", whatever its raw code.
        if (!x.secondS && !y.secondS && x.text[x.pos] == y.text[y.pos]) {
            ++x.pos;
            ++y.pos;
            continue;
        }
        const uint32_t cx = FoldNext<Unit, kDeleteFolded>(x, flags);
        const uint32_t cy = FoldNext<Unit, kDeleteFolded>(y, flags);
        if (x.accent == y.accent) x.accent = y.accent = kNoAccent;
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    if (x.pos < x.length) return 1;
    if (y.pos < y.length) return -1;
    // Equal when folded: the earlier accent sorts after.
    if (x.accent < y.accent) return 1;
    if (y.accent < x.accent) return -1;
    return 0;
}

// The first folded characters of a text, kBits bits each, the first in the
// highest bits, zeros past the end. The compare orders texts by their folded
// characters first and the shorter of two texts first when one folds to the
// start of the other, so a smaller number means an earlier text: the first
// place the numbers differ is either a character that differs or the end of
// the smaller text while the other goes on. (A character folded to 0 looks
// like the end; then the numbers may be equal, which says nothing.)
template <typename Unit, uint32_t kDeleteFolded, int kBits>
uint64_t FoldedPrefix(const Unit* text, int32_t length, uint8_t flags) {
    Side<Unit> side{text, std::max(length, 0)};
    uint64_t prefix = 0;
    for (int shift = 64 - kBits; shift >= 0; shift -= kBits) {
        if (side.pos >= side.length) break;
        prefix |= uint64_t{FoldNext<Unit, kDeleteFolded>(side, flags)} << shift;
    }
    return prefix;
}

int32_t ClampedLength(size_t size, size_t max) {
    return static_cast<int32_t>(std::min(size, max));
}

}  // namespace

int CollateCompareBuf(const char* a, const char* b, int32_t lenA, uint8_t flags, int32_t lenB) {
    return CompareFolded<char, 255>(a, b, lenA, flags, lenB);
}

int CollateCompareBufW(const char16_t* a, const char16_t* b, int32_t lenA, uint8_t flags,
                       int32_t lenB) {
    return CompareFolded<char16_t, 65535>(a, b, lenA, flags, lenB);
}

void CollateFoldW(std::u16string_view text, std::u16string& out) {
    out.clear();
    Side<char16_t> side{text.data(), ClampedLength(text.size(), INT32_MAX)};
    while (side.pos < side.length) {
        out.push_back(static_cast<char16_t>(FoldNext<char16_t, 65535>(side, 0)));
    }
}

uint64_t CollateSortPrefix(const char* text, int32_t length, uint8_t flags) {
    return FoldedPrefix<char, 255, 8>(text, length, flags);
}

uint64_t CollateSortPrefixW(const char16_t* text, int32_t length, uint8_t flags) {
    return FoldedPrefix<char16_t, 65535, 16>(text, length, flags);
}

int CollateCompareShort(std::string_view a, std::string_view b) {
    return CollateCompareBuf(a.data(), b.data(), ClampedLength(a.size(), kShortStringMax), 0,
                             ClampedLength(b.size(), kShortStringMax));
}

int CollateCompare(std::string_view a, std::string_view b) {
    return CollateCompareBuf(a.data(), b.data(), ClampedLength(a.size(), INT32_MAX), 0,
                             ClampedLength(b.size(), INT32_MAX));
}

int CollateCompareW(std::u16string_view a, std::u16string_view b) {
    return CollateCompareBufW(a.data(), b.data(), ClampedLength(a.size(), INT32_MAX), 0,
                              ClampedLength(b.size(), INT32_MAX));
}

int CollateCompareOemShort(std::string_view a, std::string_view b) {
    // Converted copies: a round trip through the tables is not lossless, so the
    // callers' names must not be converted there and back.
    char ansiA[kShortStringMax];
    char ansiB[kShortStringMax];
    const int32_t lenA = ClampedLength(a.size(), kShortStringMax);
    const int32_t lenB = ClampedLength(b.size(), kShortStringMax);
    for (int32_t k = 0; k < lenA; ++k) ansiA[k] = OemToAnsiChar(a[k]);
    for (int32_t k = 0; k < lenB; ++k) ansiB[k] = OemToAnsiChar(b[k]);
    return CollateCompareBuf(ansiA, ansiB, lenA, 0, lenB);
}

}  // namespace zad
