#include "engine/language/res_words.h"

#include <algorithm>
#include <cstddef>

#include "engine/language/res_word_table.h"
#include "platform/rtl/ansi_literal.h"

namespace zad {

using namespace rtl::literals;

const std::string_view kNoSignatureText = "*Weder Parameter noch Rückgabewert*"_ansi;

namespace {

// Stand-in for the engine's collation compare (flags 0) until the string layer
// provides it: case of a..z ignored, accented letters as their base letter,
// "^" as a blank, ß as "ss"; the first accent breaks ties.
uint8_t AccentBase(uint8_t c) {
    static constexpr struct {
        uint8_t from, to, base;
    } kRanges[] = {
        {0xC0, 0xC6, 'A'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'},
        {0xD0, 0xD0, 'D'}, {0xD1, 0xD1, 'N'}, {0xD2, 0xD6, 'O'}, {0xD8, 0xD8, 'O'},
        {0xD9, 0xDC, 'U'}, {0xDD, 0xDD, 'Y'}, {0xE0, 0xE6, 'a'}, {0xE7, 0xE7, 'c'},
        {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF0, 0xF0, 'd'}, {0xF1, 0xF1, 'n'},
        {0xF2, 0xF6, 'o'}, {0xF8, 0xF8, 'o'}, {0xF9, 0xFC, 'u'}, {0xFD, 0xFD, 'y'},
        {0xFF, 0xFF, 'y'}, {0xDF, 0xDF, 's'}, {0x8A, 0x8A, 'S'}, {0x9A, 0x9A, 's'},
        {0x8C, 0x8C, 'O'}, {0x9C, 0x9C, 'o'}, {0x9F, 0x9F, 'Y'},
    };
    for (const auto& r : kRanges) {
        if (c >= r.from && c <= r.to) return r.base;
    }
    return c;
}

int CollateCompareShort(std::string_view a, std::string_view b) {
    constexpr size_t kShortMax = 255;
    a = a.substr(0, std::min(a.size(), kShortMax));
    b = b.substr(0, std::min(b.size(), kShortMax));
    size_t i = 0, j = 0;
    size_t accentA = 0, accentB = 0;      // 1-based position of the first accent; 0 none
    bool againA = false, againB = false;  // ß read a second time
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<uint8_t>(a[i]);
        const auto cb = static_cast<uint8_t>(b[j]);
        if (ca == cb && !againA && !againB) {
            ++i;
            ++j;
            continue;
        }
        auto fold = [](uint8_t c, size_t pos, size_t& accent, bool& again, bool& stay) {
            stay = false;
            if (c == '^') return uint8_t{' '};
            if (c == 0xDF) {
                stay = !again;
                return uint8_t{'S'};
            }
            if (c == 127) return uint8_t{255};
            if (c >= 128) {
                if (accent == 0) accent = pos + 1;
                c = AccentBase(c);
            }
            if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
            return c;
        };
        bool stayA, stayB;
        const uint8_t ma = fold(ca, i, accentA, againA, stayA);
        const uint8_t mb = fold(cb, j, accentB, againB, stayB);
        if (accentA == accentB) accentA = accentB = 0;
        if (ma != mb) return ma < mb ? -1 : 1;
        againA = stayA;
        if (!stayA) ++i;
        againB = stayB;
        if (!stayB) ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    if (accentA != 0 && (accentB == 0 || accentA < accentB)) return 1;
    if (accentB != 0) return -1;
    return 0;
}

const TZadResWord* EntryAt(int32_t index) {
    if (index < 1 || index > kResWordCount) return nullptr;
    return &kResWordTable[static_cast<size_t>(index - 1)];
}

uint16_t LowCode(uint8_t group, uint8_t number) {
    return static_cast<uint16_t>(group << 8 | number);
}

}  // namespace

void CopyCatalogue(TZadResWords& words) {
    words.assign(kResWordTable.begin(), kResWordTable.end());
}

bool LookupReservedWord(std::string_view name, uint8_t& group, uint8_t& number) {
    int32_t low = 1;
    int32_t high = kResWordCount;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const TZadResWord& word = kResWordTable[static_cast<size_t>(middle - 1)];
        const int c = CollateCompareShort(name, word.Name);
        if (c == 0) {
            group = ResWordGroup(word.Code);
            number = ResWordNumber(word.Code);
            return true;
        }
        if (c < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return false;
}

int32_t FindFunctionByCode(uint8_t group, uint8_t number) {
    const uint16_t code = LowCode(group, number);
    for (int32_t i = 0; i < kResWordCount; ++i) {
        if (static_cast<uint16_t>(kResWordTable[static_cast<size_t>(i)].Code) == code) {
            return i + 1;
        }
    }
    return -1;
}

AnsiString GetFunctionName(uint8_t group, uint8_t number) {
    const uint16_t code = LowCode(group, number);
    for (const TZadResWord& word : kResWordTable) {
        if (static_cast<uint16_t>(word.Code) == code &&
            ResWordForm(word.Code) == kResWordFormMain) {
            return AnsiString(word.Name);
        }
    }
    return {};
}

int32_t FunctionParamCount(int32_t index) {
    const TZadResWord* word = EntryAt(index);
    if (word == nullptr || word->Params.empty()) return 0;
    return static_cast<int32_t>(std::count_if(word->Params.begin(), word->Params.end(),
                                              [](char c) { return c == ',' || c == ';'; })) +
           1;
}

int32_t FunctionArgCount(int32_t index) {
    const TZadResWord* word = EntryAt(index);
    if (word == nullptr) return 0;
    return word->MinArgCount != 0 ? word->MinArgCount : FunctionParamCount(index);
}

AnsiString GetFunctionSignature(int32_t index) {
    const TZadResWord* word = EntryAt(index);
    if (word == nullptr) return {};
    if (word->Params.empty() && word->ResultType.empty()) return AnsiString(kNoSignatureText);
    AnsiString s;
    if (!word->Params.empty()) {
        s += '(';
        s += word->Params;
        s += ')';
    }
    if (!word->ResultType.empty()) {
        s += ": ";
        s += word->ResultType;
    }
    return s;
}

int32_t GetFunctionKind(int32_t index) {
    const TZadResWord* word = EntryAt(index);
    return word == nullptr ? 0 : word->Kind;
}

}  // namespace zad
