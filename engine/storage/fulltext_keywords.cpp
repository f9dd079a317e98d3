#include "engine/storage/fulltext_keywords.h"

#include <algorithm>

#include "engine/storage/collation.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_text.h"

namespace zad {

namespace {

constexpr std::array<bool, 256> MakeDelimiters() {
    std::array<bool, 256> table{};
    constexpr uint8_t kDelimiters[] = {
        ' ', 9,   10,  13,  0xB0, '^', '!', '"', 0xA7, '$',  '%', '&', '/', '\\', '(', ')', '[',
        ']', '{', '}', '=', 0xB4, '`', '+', '-', '~',  '\'', '#', ',', '.', ';',  ':', '@', '|'};
    static_assert(sizeof(kDelimiters) == 34);
    for (uint8_t c : kDelimiters) table[c] = true;
    return table;
}

// Item layout.
constexpr size_t kItemRecNo = 0;
constexpr size_t kItemCount = 4;
constexpr size_t kItemNext = 8;

// Flags of the buffer's order: ß single, a trailing "*" of the node's keyword
// as a prefix.
constexpr uint8_t kBufferCollation = kCollatePrefixPattern | kCollateSharpSSingle;

}  // namespace

const std::array<bool, 256> kFulltextDelimiters = MakeDelimiters();

void FoldFulltextWord(AnsiString& word) {
    for (char& ch : word) ch = rtl::AnsiUpperChar(ch);
}

void FoldFulltextWord(WideString& word) {
    for (char16_t& ch : word) {
        const int code = rtl::UnicodeToCp1252(ch);
        if (code >= 0) {
            ch = rtl::Cp1252ToUnicode(
                static_cast<uint8_t>(rtl::AnsiUpperChar(static_cast<char>(code))));
        }
    }
}

TKeywordBuffer::TKeywordBuffer(bool wide)
    : wide_(wide), items_(kKeywordItemCapacity, kKeywordItemSize) {}

void TKeywordBuffer::SetWide(bool wide) {
    if (wide == wide_) return;
    wide_ = wide;
    for (auto& node : pool_) {
        if (wide) {
            node->WideKeyword = rtl::AnsiToWide(node->Keyword);
            node->Keyword.clear();
        } else {
            node->Keyword = rtl::WideToAnsi(node->WideKeyword);
            node->WideKeyword.clear();
        }
    }
}

TKeywordNode* TKeywordBuffer::NewNode() {
    TKeywordNode* node;
    if (!spare_.empty()) {
        node = spare_.back();
        spare_.pop_back();
    } else {
        pool_.push_back(std::make_unique<TKeywordNode>());
        node = pool_.back().get();
    }
    node->Mark = 0;
    node->FirstItem = -1;
    node->Smaller = nullptr;
    node->Greater = nullptr;
    return node;
}

// The buffer is a binary tree kept shallow by random priorities: words
// that arrive in ascending order (article numbers, say) would otherwise make
// it a chain and every lookup a walk along all of them.
TKeywordNode& TKeywordBuffer::FindOrAdd(std::string_view ansi, std::u16string_view wide) {
    path_.clear();
    TKeywordNode** link = &root_;
    while (*link != nullptr) {
        TKeywordNode* node = *link;
        const int c = wide_
                          ? CollateCompareBufW(wide.data(), node->WideKeyword.data(),
                                               static_cast<int32_t>(wide.size()), kBufferCollation,
                                               static_cast<int32_t>(node->WideKeyword.size()))
                          : CollateCompareBuf(ansi.data(), node->Keyword.data(),
                                              static_cast<int32_t>(ansi.size()), kBufferCollation,
                                              static_cast<int32_t>(node->Keyword.size()));
        if (c == 0) return *node;
        path_.push_back(link);
        link = c < 0 ? &node->Smaller : &node->Greater;
    }
    TKeywordNode* node = NewNode();
    if (wide_) {
        node->WideKeyword.assign(wide);
        node->Keyword.clear();
    } else {
        node->Keyword.assign(ansi);
        node->WideKeyword.clear();
    }
    // xorshift32
    priority_seed_ ^= priority_seed_ << 13;
    priority_seed_ ^= priority_seed_ >> 17;
    priority_seed_ ^= priority_seed_ << 5;
    node->Priority = priority_seed_;
    *link = node;
    // Rotate the new leaf up while it outranks its parent; the order of the
    // keywords stays as it is.
    while (!path_.empty()) {
        TKeywordNode** parentLink = path_.back();
        TKeywordNode* parent = *parentLink;
        if (parent->Priority >= node->Priority) break;
        if (parent->Smaller == node) {
            parent->Smaller = node->Greater;
            node->Greater = parent;
        } else {
            parent->Greater = node->Smaller;
            node->Smaller = parent;
        }
        *parentLink = node;
        path_.pop_back();
    }
    ++keyword_count_;
    return *node;
}

void TKeywordBuffer::AddCount(TKeywordNode& node, int32_t recNo, int32_t delta) {
    if (node.FirstItem >= 0) {
        uint8_t* item = static_cast<uint8_t*>(items_.ItemPtr(node.FirstItem));
        if (item != nullptr && TzfMemory::ReadInteger(item, kItemRecNo) == recNo) {
            const int32_t count = static_cast<int16_t>(TzfMemory::ReadWord(item, kItemCount));
            const int32_t sum = std::clamp(count + delta, kKeywordCountMin, kKeywordCountMax);
            TzfMemory::WriteWord(item, kItemCount, static_cast<uint16_t>(sum));
            return;
        }
    }
    const int32_t index = items_.NewItem();
    uint8_t* item = static_cast<uint8_t*>(items_.ItemPtr(index));
    TzfMemory::WriteInteger(item, kItemRecNo, recNo);
    TzfMemory::WriteWord(
        item, kItemCount,
        static_cast<uint16_t>(std::clamp(delta, kKeywordCountMin, kKeywordCountMax)));
    TzfMemory::WriteWord(item, 6, 0);
    TzfMemory::WriteInteger(item, kItemNext, node.FirstItem);
    node.FirstItem = index;
}

void TKeywordBuffer::AddWord(std::string_view word, int32_t recNo, int32_t delta) {
    if (wide_) {
        const WideString wide = rtl::AnsiToWide(word);
        AddCount(FindOrAdd({}, wide), recNo, delta);
    } else {
        AddCount(FindOrAdd(word, {}), recNo, delta);
    }
}

void TKeywordBuffer::AddWord(std::u16string_view word, int32_t recNo, int32_t delta) {
    if (wide_) {
        AddCount(FindOrAdd({}, word), recNo, delta);
    } else {
        const AnsiString ansi = rtl::WideToAnsi(word);
        AddCount(FindOrAdd(ansi, {}), recNo, delta);
    }
}

void TKeywordBuffer::Clear() {
    root_ = nullptr;
    spare_.clear();
    spare_.reserve(pool_.size());
    for (auto& node : pool_) spare_.push_back(node.get());
    items_.Clear();
    keyword_count_ = 0;
}

void TKeywordBuffer::ForgetCounts(int32_t n) {
    ForEachKeyword([n](TKeywordNode& node) {
        if (node.Mark > n) node.FirstItem = -1;
    });
}

void TKeywordBuffer::ForEachKeyword(const std::function<void(TKeywordNode&)>& visit) {
    std::vector<TKeywordNode*> stack;
    TKeywordNode* node = root_;
    while (node != nullptr || !stack.empty()) {
        while (node != nullptr) {
            stack.push_back(node);
            node = node->Smaller;
        }
        node = stack.back();
        stack.pop_back();
        visit(*node);
        node = node->Greater;
    }
}

TKeywordBuffer::TCountItem TKeywordBuffer::Item(int32_t i) const {
    TCountItem result;
    const uint8_t* item = static_cast<const uint8_t*>(items_.ItemPtr(i));
    if (item == nullptr) return result;
    result.RecNo = TzfMemory::ReadInteger(item, kItemRecNo);
    result.Count = static_cast<int16_t>(TzfMemory::ReadWord(item, kItemCount));
    result.Next = TzfMemory::ReadInteger(item, kItemNext);
    return result;
}

}  // namespace zad
