#pragma once
// The words of a full-text index's texts, and the buffer that counts them per
// record before they are written into the index's tree in one pass.
//
// A word is a maximal run of characters that are none of the 34 delimiters:
// blank, tab, LF, CR, "°" ^ ! " "§" $ % & / \ ( ) [ ] { } = "´" ` + - ~ ' # , . ;
// : @ |. The same set holds for Windows-1252 and UTF-16 texts (the three
// characters above 127 have the same code in both). Digits, letters of every
// alphabet, "_", "*", "?", "<", ">" and the euro sign are word characters.
//
// The buffer is a binary search tree of keywords, unbalanced, ordered by the
// collation with flags 6 (ß kept single, a trailing "*" of the node's keyword
// matching as a prefix). Each keyword has a chain of count items, newest
// first; an item holds the record number, the count change
// (-32,768..32,767) and the index of the next item of the same keyword (-1
// at the end). Items are numbered in the order they are made and kept in
// blocks of kKeywordItemBlock, so the buffer grows without moving them;
// emptying it keeps the blocks for reuse.
//
// Beside the tree a hash table finds a keyword spelled exactly as a node's
// in one probe; a word spelled otherwise is looked up in the tree. The
// table finds the node the tree would: while no keyword ends in "*", the
// order is a plain collation order and a word equals at most one node. Once
// one does (a prefix that a later word may match), the table is dropped
// until the buffer is emptied.
//
// Nodes are kept in one pool owned by the buffer: emptying the buffer makes
// them spare nodes for reuse, and freeing the buffer frees the pool, so no
// walk depends on the depth of a tree that sorted words make as deep as it is
// long.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

constexpr int32_t kKeywordItemBlock = 1 << 16;
constexpr int32_t kKeywordCountMax = 32767;
constexpr int32_t kKeywordCountMin = -32768;

// Entry c is true for the 34 word delimiters.
extern const std::array<bool, 256> kFulltextDelimiters;

inline bool IsFulltextDelimiter(char16_t c) {
    return c < 256 && kFulltextDelimiters[c];
}

// Calls word (a view of the text) for each word of the text, in order.
template <class Char, class F>
void SplitFulltextWords(std::basic_string_view<Char> text, F&& word) {
    const size_t n = text.size();
    size_t i = 0;
    for (;;) {
        while (i < n && IsFulltextDelimiter(static_cast<char16_t>(
                            static_cast<std::make_unsigned_t<Char>>(text[i])))) {
            ++i;
        }
        if (i >= n) return;
        const size_t start = i;
        while (i < n && !IsFulltextDelimiter(static_cast<char16_t>(
                            static_cast<std::make_unsigned_t<Char>>(text[i])))) {
            ++i;
        }
        word(text.substr(start, i - start));
    }
}

// The form in which a keyword is kept and searched: its letters upper-cased
// as the code page pairs them (a-z, the accented letters, š, œ, ž, ÿ; in a
// wide text the same characters at their Unicode places), "ß" and every
// character outside the code page unchanged. A dictionary's keyword index
// may keep letter case apart, so "Eiche", "eiche" and "EICHE" must reach it
// as one spelling, both when indexed and when searched.
void FoldFulltextWord(AnsiString& word);
void FoldFulltextWord(WideString& word);

struct TKeywordNode {
    // The keyword in the buffer's form (Keyword for a byte buffer, WideKeyword
    // for a wide one); the other stays empty.
    AnsiString Keyword;
    WideString WideKeyword;
    int32_t Mark = 0;
    int32_t FirstItem = -1;
    // The record number of FirstItem, kept beside it so that a word met
    // again in the same record finds its item without reading the chain.
    int32_t FirstRecNo = 0;
    TKeywordNode* Smaller = nullptr;
    TKeywordNode* Greater = nullptr;
    // A node's priority is above its children's (a treap).
    uint32_t Priority = 0;
};

class TKeywordBuffer {
public:
    // wide: keywords are UTF-16 (a dictionary with a WideString keyword
    // column), else Windows-1252.
    explicit TKeywordBuffer(bool wide = false);
    TKeywordBuffer(const TKeywordBuffer&) = delete;
    TKeywordBuffer& operator=(const TKeywordBuffer&) = delete;

    bool IsWide() const { return wide_; }
    // Changes the form of the keywords; the buffered ones are converted.
    void SetWide(bool wide);

    // Adds delta (+1 or -1) to the count of the word for record recNo. A word
    // met for the first time counts once in KeywordCount, whatever delta is.
    void AddWord(std::string_view word, int32_t recNo, int32_t delta);
    void AddWord(std::u16string_view word, int32_t recNo, int32_t delta);

    // The distinct keywords buffered.
    int32_t KeywordCount() const { return keyword_count_; }
    bool IsEmpty() const { return root_ == nullptr; }
    // Empties the buffer; its nodes are kept as spare nodes.
    void Clear();
    // Drops the count chains of every keyword whose mark is above n.
    void ForgetCounts(int32_t n);

    // Visits the keywords in ascending order, without recursion.
    void ForEachKeyword(const std::function<void(TKeywordNode&)>& visit);

    struct TCountItem {
        int32_t RecNo = 0;
        int16_t Count = 0;
        int32_t Next = -1;
    };
    // Item i of the count array; a zero item with Next -1 outside the array.
    TCountItem Item(int32_t i) const;
    int32_t ItemCount() const { return item_count_; }

private:
    // The node of the word, made (and counted) when it is new.
    TKeywordNode& FindOrAdd(std::string_view ansi, std::u16string_view wide);
    TKeywordNode* NewNode();
    // The node spelled exactly as the word; null when the table has none.
    TKeywordNode* FindSpelled(std::string_view ansi, std::u16string_view wide, size_t hash) const;
    // Enters the node into the table, or drops the table for a prefix keyword.
    void AddSpelled(TKeywordNode* node, size_t hash);
    void ClearSpelled();
    size_t HashOf(std::string_view ansi, std::u16string_view wide) const;
    void AddCount(TKeywordNode& node, int32_t recNo, int32_t delta);

    bool wide_;
    TKeywordNode* root_ = nullptr;
    std::vector<std::unique_ptr<TKeywordNode>> pool_;
    std::vector<TKeywordNode*> spare_;
    std::vector<TKeywordNode**> path_;  // the links FindOrAdd passed
    std::vector<TKeywordNode*> spelled_;  // open addressing; size a power of two or 0
    size_t spelled_count_ = 0;
    bool spelled_off_ = false;  // a keyword ends in "*"
    uint32_t priority_seed_ = 0x9E3779B9u;
    struct TStoredItem {
        int32_t RecNo;
        int16_t Count;
        int32_t Next;
    };
    TStoredItem& StoredItem(int32_t i) {
        return item_blocks_[static_cast<size_t>(i / kKeywordItemBlock)][i % kKeywordItemBlock];
    }
    const TStoredItem& StoredItem(int32_t i) const {
        return item_blocks_[static_cast<size_t>(i / kKeywordItemBlock)][i % kKeywordItemBlock];
    }
    // A new item at the end; its index.
    int32_t NewItem();

    std::vector<std::unique_ptr<TStoredItem[]>> item_blocks_;
    int32_t item_count_ = 0;
    int32_t keyword_count_ = 0;
};

}  // namespace zad
