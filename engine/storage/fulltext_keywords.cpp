/*
 * Collects words in memory and counts them per record number. A word enters through AddWord, which
 * brings it into the buffer's character form; FindOrAdd then finds or makes its node through the
 * hash table and the tree, and AddCount books the delta on the node's chain of items. The pool
 * owns the nodes, while the tree, the hash table and the spare list hold plain pointers into it,
 * so Clear has to reset them together. AddWord neither splits text nor folds letters.
 */
#include "engine/storage/fulltext_keywords.h"

#include <algorithm>
#include <limits>

#include "engine/storage/collation.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ansi_text.h"

namespace zad {

namespace {

constexpr std::array<bool, 256> MakeDelimiters() {
    std::array<bool, 256> table{};
    constexpr uint8_t kDelimiters[] = {
        ' ', 9,   10,  13,  0xB0, '^', '!', '"', 0xA7, '$',  '%', '&', '/', '\\', '(', ')', '[',
        ']', '{', '}', '=', 0xB4, '`', '+', '-', '~',  '\'', '#', ',', '.', ';',  ':', '@', '|'};
    // Ties the list to the count of 34 that the header documents; adding or dropping a character
    // stops the build here.
    static_assert(sizeof(kDelimiters) == 34);
    for (uint8_t c : kDelimiters) table[c] = true;
    return table;
}

// Flags of the buffer's order: ß single, a trailing "*" of the node's keyword
// as a prefix.
constexpr uint8_t kBufferCollation = kCollatePrefixPattern | kCollateSharpSSingle;

}  // namespace

// The initializer is a constant expression, so the table is filled before any dynamic initializer
// runs and other static objects may already split words.
const std::array<bool, 256> kFulltextDelimiters = MakeDelimiters();

void FoldFulltextWord(AnsiString& word) {
    for (char& ch : word) ch = rtl::AnsiUpperChar(ch);
}

void FoldFulltextWord(WideString& word) {
    for (char16_t& ch : word) {
        const int code = rtl::UnicodeToCp1252(ch);
        // A negative code marks a character outside the code page, which stays as it is. Others
        // take a detour through their byte: š is U+0161, byte 0x9A, upper-cased to 0x8A, and comes
        // back as U+0160. The length of the word does not change.
        if (code >= 0) {
            ch = rtl::Cp1252ToUnicode(
                static_cast<uint8_t>(rtl::AnsiUpperChar(static_cast<char>(code))));
        }
    }
}

TKeywordBuffer::TKeywordBuffer(bool wide)
    : wide_(wide) {}

void TKeywordBuffer::SetWide(bool wide) {
    if (wide == wide_) return;
    // Must be set before the table is rebuilt below, because HashOf and AddSpelled choose the
    // spelling to read by this flag.
    wide_ = wide;
    // The pool also holds spare nodes; converting their leftover text does no harm, since
    // FindOrAdd overwrites both spellings on reuse.
    for (auto& node : pool_) {
        if (wide) {
            node->WideKeyword = rtl::AnsiToWide(node->Keyword);
            node->Keyword.clear();
        } else {
            node->Keyword = rtl::WideToAnsi(node->WideKeyword);
            node->WideKeyword.clear();
        }
    }
    // The spellings changed: enter the tree's keywords again.
    ClearSpelled();
    ForEachKeyword([this](TKeywordNode& node) {
        AddSpelled(&node, HashOf(node.Keyword, node.WideKeyword));
    });
}

TKeywordNode* TKeywordBuffer::NewNode() {
    TKeywordNode* node;
    if (!spare_.empty()) {
        node = spare_.back();
        spare_.pop_back();
    } else {
        // Each node is allocated on its own, so growth of the pool vector leaves the pointers held
        // by the tree and the table valid.
        pool_.push_back(std::make_unique<TKeywordNode>());
        node = pool_.back().get();
    }
    // A spare node still carries its former state. The fields not reset here are the spellings and
    // Priority, which FindOrAdd sets, and FirstRecNo, which has no meaning while FirstItem is -1.
    node->Mark = 0;
    node->FirstItem = -1;
    node->Smaller = nullptr;
    node->Greater = nullptr;
    return node;
}

size_t TKeywordBuffer::HashOf(std::string_view ansi, std::u16string_view wide) const {
    return wide_ ? std::hash<std::u16string_view>()(wide) : std::hash<std::string_view>()(ansi);
}

TKeywordNode* TKeywordBuffer::FindSpelled(std::string_view ansi, std::u16string_view wide,
                                          size_t hash) const {
    if (spelled_off_ || spelled_.empty()) return nullptr;
    // The mask replaces a modulo and needs a power-of-two size: with 1024 slots, hash 1030 starts
    // at slot 6, and a probe at 1023 wraps to 0. The probe ends because AddSpelled keeps at least
    // half of the slots empty.
    const size_t mask = spelled_.size() - 1;
    for (size_t slot = hash & mask; spelled_[slot] != nullptr; slot = (slot + 1) & mask) {
        TKeywordNode* node = spelled_[slot];
        if (wide_ ? std::u16string_view(node->WideKeyword) == wide
                  : std::string_view(node->Keyword) == ansi) {
            return node;
        }
    }
    return nullptr;
}

void TKeywordBuffer::AddSpelled(TKeywordNode* node, size_t hash) {
    if (spelled_off_) return;
    const bool prefix = wide_ ? !node->WideKeyword.empty() && node->WideKeyword.back() == u'*'
                              : !node->Keyword.empty() && node->Keyword.back() == '*';
    if (prefix) {
        // ClearSpelled also resets spelled_off_, so the flag has to be set after the call.
        ClearSpelled();
        spelled_off_ = true;
        return;
    }
    // Keeps the table at most half full. The first entry makes 1024 slots; the 513th finds 2 * 513
    // = 1026 > 1024 and doubles them to 2048.
    if (2 * (spelled_count_ + 1) > spelled_.size()) {
        std::vector<TKeywordNode*> old(std::max<size_t>(2 * spelled_.size(), 1024), nullptr);
        old.swap(spelled_);
        spelled_count_ = 0;
        for (TKeywordNode* entry : old) {
            if (entry != nullptr) {
                // The recursion goes one level deep: the new table holds all old entries without
                // reaching the limit again. Slots depend on the mask, so entries must be hashed
                // anew rather than copied.
                AddSpelled(entry, HashOf(entry->Keyword, entry->WideKeyword));
            }
        }
    }
    const size_t mask = spelled_.size() - 1;
    size_t slot = hash & mask;
    while (spelled_[slot] != nullptr) slot = (slot + 1) & mask;
    spelled_[slot] = node;
    ++spelled_count_;
}

void TKeywordBuffer::ClearSpelled() {
    std::fill(spelled_.begin(), spelled_.end(), nullptr);
    spelled_count_ = 0;
    spelled_off_ = false;
}

// The buffer is a binary tree kept shallow by random priorities: words
// that arrive in ascending order (article numbers, say) would otherwise make
// it a chain and every lookup a walk along all of them.
TKeywordNode& TKeywordBuffer::FindOrAdd(std::string_view ansi, std::u16string_view wide) {
    const size_t hash = HashOf(ansi, wide);
    if (TKeywordNode* spelled = FindSpelled(ansi, wide, hash)) return *spelled;
    // The early return below leaves the links of an earlier search behind, so the path is emptied
    // before each descent.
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
        // Words that the collation holds equal share one node, which keeps the spelling that came
        // first.
        if (c == 0) return *node;
        // The address of the link is kept, not the node, so that a rotation can put another node
        // in the parent's place with one write, at the root as well.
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
    // A xorshift step never turns a non-zero value into zero, so the sequence cannot get stuck
    // given its non-zero start.
    node->Priority = priority_seed_;
    *link = node;
    // Rotate the new leaf up while it outranks its parent; the order of the
    // keywords stays as it is.
    while (!path_.empty()) {
        TKeywordNode** parentLink = path_.back();
        TKeywordNode* parent = *parentLink;
        // Ancestors further up outrank this parent already, so the first parent that is not
        // outranked ends the climb.
        if (parent->Priority >= node->Priority) break;
        if (parent->Smaller == node) {
            // Keywords in the node's Greater subtree lie between the node and its parent, so they
            // may hang below the parent on its smaller side. The other branch mirrors this.
            parent->Smaller = node->Greater;
            node->Greater = parent;
        } else {
            parent->Greater = node->Smaller;
            node->Smaller = parent;
        }
        *parentLink = node;
        path_.pop_back();
    }
    AddSpelled(node, hash);
    ++keyword_count_;
    return *node;
}

int32_t TKeywordBuffer::NewItem() {
    if (item_count_ == std::numeric_limits<int32_t>::max()) {
        throw rtl::EListError("List capacity out of bounds");
    }
    // Blocks outlive Clear, so a new one is needed only when the count reaches the end of the
    // last: item 65536 with one block gives 1 == 1. Its memory is uninitialized, and AddCount
    // writes the whole item.
    if (static_cast<size_t>(item_count_ / kKeywordItemBlock) == item_blocks_.size()) {
        item_blocks_.push_back(std::make_unique_for_overwrite<TStoredItem[]>(kKeywordItemBlock));
    }
    return item_count_++;
}

void TKeywordBuffer::AddCount(TKeywordNode& node, int32_t recNo, int32_t delta) {
    // Only the newest item is compared. Records 5, 7, 5 in turn leave two items for record 5 in
    // the chain, so a reader has to add them up. FirstItem is tested because FirstRecNo may be
    // stale.
    if (node.FirstItem >= 0 && node.FirstItem < item_count_ && node.FirstRecNo == recNo) {
        TStoredItem& item = StoredItem(node.FirstItem);
        // The sum is formed as int and clamped before narrowing: 32767 + 1 stays 32767 instead of
        // wrapping to -32768.
        item.Count = static_cast<int16_t>(
            std::clamp(item.Count + delta, kKeywordCountMin, kKeywordCountMax));
        return;
    }
    const int32_t index = NewItem();
    StoredItem(index) = {recNo,
                         static_cast<int16_t>(std::clamp(delta, kKeywordCountMin, kKeywordCountMax)),
                         node.FirstItem};
    node.FirstItem = index;
    node.FirstRecNo = recNo;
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
    // Taking every node from the pool needs no tree walk; the old child links are reset when
    // NewNode hands a node out.
    for (auto& node : pool_) spare_.push_back(node.get());
    item_count_ = 0;
    keyword_count_ = 0;
    ClearSpelled();
}

void TKeywordBuffer::ForgetCounts(int32_t n) {
    ForEachKeyword([n](TKeywordNode& node) {
        // Only the link to the chain is cut. The items keep their places and still count in
        // ItemCount until Clear.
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
        // The greater link is read after the visit, so the visitor must leave the tree's links
        // alone.
        node = node->Greater;
    }
}

TKeywordBuffer::TCountItem TKeywordBuffer::Item(int32_t i) const {
    TCountItem result;
    // A chain walk may pass Next = -1 straight back in and gets the zero item.
    if (i < 0 || i >= item_count_) return result;
    const TStoredItem& item = StoredItem(i);
    result.RecNo = item.RecNo;
    result.Count = item.Count;
    result.Next = item.Next;
    return result;
}

}  // namespace zad
