#pragma once
// Full-text search conditions: parsing, and marking the records that match.
//
// Grammar (spaces and the other word delimiters separate tokens):
//
//   condition  := { term [","] }          every term must match (and)
//   term       := "-" word                records without a matching keyword
//               | ["+"] word { "+" word } records with any of the words (or)
//   word       := a run of word characters; "*" and "?" are wildcards
//
// "/" is written for "+" as well. So "Haus, Garten" (or "Haus Garten") finds
// records holding both words, "Haus+Hof" and "Haus/Hof" records holding
// either, "-Keller" records without it, and "Gart*" or "H?us" records holding
// any dictionary word that matches.
//
// A word finds its keywords by scanning the dictionary's keyword index from
// the word's prefix (its text before the first wildcard) and matching each
// keyword against the whole pattern. Letter case does not count: the word is
// folded as the index folds the words it keeps (FoldFulltextWord), and the
// word as written is scanned as well for a dictionary older than that. A word
// without text matches no keyword, so the empty condition marks no record.

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

class IZadFulltextDictionary;
class TZadBitArray;
class TZadFulltextIndex;

// One term of a condition. Stepping (Restart, NextEntry, CurrentRecordNo)
// walks the tree entries of the term's keywords, keyword by keyword.
class TZadFullTextTerm {
public:
    virtual ~TZadFullTextTerm() = default;

    virtual int32_t CurrentRecordNo() const = 0;
    virtual bool IsAtomic() const = 0;
    // REQUIRES: the index outlives the term's use, until ReleaseIndex.
    virtual void SetIndex(TZadFulltextIndex* index) = 0;
    virtual void ReleaseIndex() = 0;
    // Whether the term matches record n (an exclusion: whether the word is
    // absent from it).
    virtual bool ContainsRecord(int32_t n) = 0;
    // Back to the first entry of the first keyword; false when there is none.
    virtual bool Restart() = 0;
    // On to the next entry; false when none is left.
    virtual bool NextEntry() = 0;
    // Marks the matching records in result, which it overwrites.
    virtual void Evaluate(TZadBitArray& result) = 0;
};

// One word, plain or excluded.
class TZadFullTextAtom : public TZadFullTextTerm {
public:
    TZadFullTextAtom(std::u16string_view word, bool exclusion);

    bool IsExclusion() const { return exclusion_; }
    const WideString& Word() const { return word_; }

    int32_t CurrentRecordNo() const override;
    bool IsAtomic() const override { return true; }
    void SetIndex(TZadFulltextIndex* index) override { index_ = index; }
    void ReleaseIndex() override { index_ = nullptr; }
    bool ContainsRecord(int32_t n) override;
    bool Restart() override;
    bool NextEntry() override;
    void Evaluate(TZadBitArray& result) override;

    // The id of the next dictionary keyword that matches the word; 0 when no
    // one is left. The scan goes on from the last keyword it gave: first
    // over the keywords of the folded word's prefix, then, when the word is
    // not written folded, over those of the word as written.
    int32_t NextKeywordId();

private:
    // The next keyword of the pattern's prefix range that matches it.
    int32_t NextKeywordIdOf(IZadFulltextDictionary& dictionary, std::u16string_view pattern);
    // From the current keyword on, the first keyword that has an entry.
    bool SeekEntry();
    // The dictionary scan starts again from the word's prefix.
    void StartScan();

    bool exclusion_;
    WideString word_;
    WideString folded_;          // the word as the index keeps words (FoldFulltextWord)
    bool written_pass_ = false;  // the scan runs over the word as written
    int32_t keyword_id_ = 0;
    WideString keyword_;  // the scan's current keyword text
    int32_t scan_position_ = 0;
    std::set<int32_t> seen_;  // keyword ids given by this walk
    TZadFulltextIndex* index_ = nullptr;
    uint8_t key_[10] = {};
    bool on_entry_ = false;
};

// Words joined by "+": a record matches when any word does.
class TZadFullTextOrList : public TZadFullTextTerm {
public:
    void Add(std::unique_ptr<TZadFullTextAtom> atom) { atoms_.push_back(std::move(atom)); }
    int32_t Count() const { return static_cast<int32_t>(atoms_.size()); }
    TZadFullTextAtom& Atom(int32_t i) { return *atoms_[static_cast<size_t>(i)]; }

    int32_t CurrentRecordNo() const override;
    bool IsAtomic() const override { return false; }
    void SetIndex(TZadFulltextIndex* index) override;
    void ReleaseIndex() override;
    bool ContainsRecord(int32_t n) override;
    bool Restart() override;
    bool NextEntry() override;
    void Evaluate(TZadBitArray& result) override;

private:
    // From the current atom on, the first atom that has an entry.
    bool SeekAtom(bool restart);

    std::vector<std::unique_ptr<TZadFullTextAtom>> atoms_;
    int32_t current_ = 0;
};

// Terms that must all match.
class TZadFullTextSearchCondition {
public:
    void Add(std::unique_ptr<TZadFullTextTerm> term) { terms_.push_back(std::move(term)); }
    int32_t Count() const { return static_cast<int32_t>(terms_.size()); }
    TZadFullTextTerm& Term(int32_t i) { return *terms_[static_cast<size_t>(i)]; }

    void SetIndex(TZadFulltextIndex* index);
    void ReleaseIndex();
    // The first term into result, every further one intersected with it.
    void Evaluate(TZadBitArray& result);

private:
    std::vector<std::unique_ptr<TZadFullTextTerm>> terms_;
};

class TZadFullTextSearchConditionParser {
public:
    explicit TZadFullTextSearchConditionParser(std::u16string_view text) : text_(text) {}

    // The condition of the whole text; an empty text gives one term with an
    // empty word.
    std::unique_ptr<TZadFullTextSearchCondition> Parse();

private:
    enum class TToken { kEnd, kAnd, kOr, kNot, kWord };

    // Reads the next token into token_ (and its word into word_).
    void NextToken();
    std::unique_ptr<TZadFullTextTerm> ParseTerm();

    WideString text_;
    size_t position_ = 0;
    TToken token_ = TToken::kEnd;
    WideString word_;
};

}  // namespace zad
