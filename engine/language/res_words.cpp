/*
 * Answers questions about a constant, sorted catalogue of language words: which code a name has,
 * which name a code has, and how a call to an entry looks. Names are found by binary search, codes
 * by a scan from the front, because the table is ordered by name. The other queries take a 1-based
 * index, such as FindFunctionByCode returns, and pass it through EntryAt, which screens out bad
 * values. Nothing here changes the table.
 */
#include "engine/language/res_words.h"

#include <algorithm>
#include <cstddef>

#include "engine/language/res_word_table.h"
#include "engine/storage/collation.h"
#include "platform/rtl/ansi_literal.h"

namespace zad {

using namespace rtl::literals;

const std::string_view kNoSignatureText = "*Weder Parameter noch Rückgabewert*"_ansi;

namespace {

const TZadResWord* EntryAt(int32_t index) {
    // The shift from 1-based to 0-based happens here: index 1 is element 0 and 297 is element 296.
    // Callers must test for null.
    if (index < 1 || index > kResWordCount) return nullptr;
    return &kResWordTable[static_cast<size_t>(index - 1)];
}

uint16_t LowCode(uint8_t group, uint8_t number) {
    // The form byte is left out, so a main name and its aliases compare equal: group 0xCF and
    // number 0x24 give 0xCF24.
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
        // The search discards half the range on each answer, so this comparison must agree with
        // the order the records are stored in. Otherwise existing words would be missed.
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
    // Separators are counted, not names: "Table, FieldNo: Integer; EnumName: String" has one comma
    // and one semicolon, which gives 3.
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
