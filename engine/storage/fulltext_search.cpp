/*
 * Turns a search text into a condition and finds the records that meet it. The parser builds terms
 * that are joined by "and"; a term is an excluded word or a list of words joined by "or". An atom
 * looks up matching keywords in the dictionary and follows each keyword's id to its entries in the
 * index, either one entry at a time (Restart, NextEntry) or all at once into a bit array
 * (Evaluate). SetIndex has to come first, as an atom without an index finds no keyword. Both ways
 * and ContainsRecord share one scan state, so starting one ends the other.
 */
#include "engine/storage/fulltext_search.h"

#include <limits>

#include "engine/storage/bit_array.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/fulltext_keywords.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// The upper end of a word's dictionary range: its prefix followed by ten
// characters 127.
constexpr size_t kRangeTailLength = 10;
constexpr char16_t kRangeTailChar = 127;

int32_t KeyRecNo(const uint8_t* key) {
    return TzfMemory::ReadInteger(key, kFulltextKeyRecNo);
}

}  // namespace

// ---- Atoms -----------------------------------------------------------------

TZadFullTextAtom::TZadFullTextAtom(std::u16string_view word, bool exclusion)
    : exclusion_(exclusion), word_(word), folded_(word) {
    // Both spellings are kept, because NextKeywordId searches the folded one first and may then
    // need the one as written.
    FoldFulltextWord(folded_);
}

// Gives the next matching keyword's id, or 0 when there are no more. A word that folding leaves
// unchanged needs only one pass.
int32_t TZadFullTextAtom::NextKeywordId() {
    if (index_ == nullptr || word_.empty()) return 0;
    IZadFulltextDictionary* dictionary = index_->Dictionary();
    if (dictionary == nullptr) return 0;
    for (;;) {
        const std::u16string_view pattern = written_pass_ ? word_ : folded_;
        const int32_t id = NextKeywordIdOf(*dictionary, pattern);
        if (id != 0 || written_pass_ || word_ == folded_) return id;
        // Then the word as written: a dictionary filled before words were
        // folded keeps them in their own spelling.
        written_pass_ = true;
        // The second pass starts from its own prefix, but seen_ is kept, so an id already given
        // for the folded word is not given twice.
        keyword_.clear();
        scan_position_ = 0;
    }
}

// The scan resumes from keyword_ and scan_position_ and sets the range again on each call, so it
// does not depend on where the dictionary's cursor stood. For EI*E the range begins at EI, and
// MatchesKeyword then sorts out keywords such as EIS.
int32_t TZadFullTextAtom::NextKeywordIdOf(IZadFulltextDictionary& dictionary,
                                          std::u16string_view pattern) {
    const std::u16string_view prefix = pattern.substr(0, pattern.find_first_of(u"*?"));
    if (keyword_.empty()) keyword_ = prefix;
    // Adding one to the largest value would overflow; no position can follow it anyway.
    if (scan_position_ == std::numeric_limits<int32_t>::max()) return 0;
    // Steps past the last record read: after EICHE at record 12 the range begins at EICHE, 13. A
    // fresh scan begins at 1.
    ++scan_position_;
    WideString upper(prefix);
    upper.append(kRangeTailLength, kRangeTailChar);
    dictionary.SetKeywordRange(keyword_, scan_position_, upper,
                               std::numeric_limits<int32_t>::max());
    for (bool found = dictionary.FirstInRange(); found; found = dictionary.NextInRange()) {
        keyword_ = dictionary.CurrentKeyword();
        scan_position_ = dictionary.CurrentRecordNo();
        if (!index_->MatchesKeyword(keyword_, pattern)) continue;
        const int32_t id = dictionary.CurrentRecordId();
        // A negative id carries an error code with its sign turned, so it is raised instead of
        // being used as a keyword.
        if (id < 0) RaiseEngineError(static_cast<int16_t>(-id), index_->IndexName());
        // A keyword record without a RecordId has no entries. Each id is
        // given once per walk, so a dictionary whose order does not move on
        // cannot keep a walk going.
        if (id > 0 && seen_.insert(id).second) return id;
        if (scan_position_ == std::numeric_limits<int32_t>::max()) break;
    }
    return 0;
}

// A keyword may have no entries left in the index; such ids are passed over until one has an entry
// or the ids run out.
bool TZadFullTextAtom::SeekEntry() {
    while (keyword_id_ != 0) {
        if (index_->FindEntry(keyword_id_, 0, key_)) return true;
        keyword_id_ = NextKeywordId();
    }
    return false;
}

// Leaves on_entry_ and keyword_id_ untouched, so callers must set on_entry_ themselves.
void TZadFullTextAtom::StartScan() {
    keyword_.clear();
    scan_position_ = 0;
    written_pass_ = false;
    seen_.clear();
}

bool TZadFullTextAtom::Restart() {
    StartScan();
    keyword_id_ = NextKeywordId();
    on_entry_ = SeekEntry();
    return on_entry_;
}

// Goes through one keyword after another, so record numbers ascend within a keyword but not
// overall. If EICHE and EICHEL both match and both occur in record 7, that record comes up twice.
bool TZadFullTextAtom::NextEntry() {
    if (!on_entry_) return false;
    if (index_->NextEntry(key_)) return true;
    keyword_id_ = NextKeywordId();
    on_entry_ = SeekEntry();
    return on_entry_;
}

int32_t TZadFullTextAtom::CurrentRecordNo() const {
    return on_entry_ ? KeyRecNo(key_) : 0;
}

bool TZadFullTextAtom::ContainsRecord(int32_t n) {
    // Entries of one keyword ascend by record number, so each keyword is
    // asked for n directly instead of stepping through its entries.
    bool found = false;
    StartScan();
    // The scan is about to move away from the current entry, so NextEntry has to fail until the
    // next Restart.
    on_entry_ = false;
    for (int32_t id = NextKeywordId(); id != 0 && !found; id = NextKeywordId()) {
        uint8_t key[kFulltextKeySize];
        // A successful FindEntry is not enough, as the entry it stops at may belong to another
        // record; the number is read back from the key.
        found = index_->FindEntry(id, n, key) && KeyRecNo(key) == n;
    }
    return exclusion_ ? !found : found;
}

void TZadFullTextAtom::Evaluate(TZadBitArray& result) {
    // An exclusion starts with all records and removes those with the word. With an empty word
    // nothing is removed, so all stay.
    if (exclusion_) {
        result.SetAll();
    } else {
        result.ClearAll();
    }
    StartScan();
    on_entry_ = false;
    for (int32_t id = NextKeywordId(); id != 0; id = NextKeywordId()) {
        uint8_t key[kFulltextKeySize];
        for (bool found = index_->FindEntry(id, 0, key); found; found = index_->NextEntry(key)) {
            const int32_t recNo = KeyRecNo(key);
            // Record numbers start at 1 and bits at 0, so record 1 is bit 0; a number below 1
            // would give a negative bit index.
            if (recNo >= 1) result.SetBit(recNo - 1, !exclusion_);
        }
    }
}

// ---- Or-lists ----------------------------------------------------------------

void TZadFullTextOrList::SetIndex(TZadFulltextIndex* index) {
    for (auto& atom : atoms_) atom->SetIndex(index);
}

void TZadFullTextOrList::ReleaseIndex() {
    for (auto& atom : atoms_) atom->ReleaseIndex();
}

bool TZadFullTextOrList::ContainsRecord(int32_t n) {
    for (auto& atom : atoms_) {
        if (atom->ContainsRecord(n)) return true;
    }
    return false;
}

// With restart false the current atom is used up and is skipped without being asked; later atoms
// are started from their beginning. On failure current_ equals Count(), which makes NextEntry and
// CurrentRecordNo report the end.
bool TZadFullTextOrList::SeekAtom(bool restart) {
    while (current_ < Count()) {
        if (restart && atoms_[static_cast<size_t>(current_)]->Restart()) return true;
        restart = true;
        ++current_;
    }
    return false;
}

bool TZadFullTextOrList::Restart() {
    current_ = 0;
    return SeekAtom(true);
}

bool TZadFullTextOrList::NextEntry() {
    if (current_ >= Count()) return false;
    if (atoms_[static_cast<size_t>(current_)]->NextEntry()) return true;
    return SeekAtom(false);
}

int32_t TZadFullTextOrList::CurrentRecordNo() const {
    return current_ < Count() ? atoms_[static_cast<size_t>(current_)]->CurrentRecordNo() : 0;
}

void TZadFullTextOrList::Evaluate(TZadBitArray& result) {
    if (atoms_.empty()) {
        result.ClearAll();
        return;
    }
    atoms_.front()->Evaluate(result);
    for (size_t i = 1; i < atoms_.size(); ++i) {
        // An atom's Evaluate resets its target first, so later atoms need an array of their own;
        // writing into result would lose the earlier bits.
        TZadBitArray other(result.BitCount(), false);
        atoms_[i]->Evaluate(other);
        TZadBitArray::OrBits(result, other);
    }
}

// ---- Conditions --------------------------------------------------------------

void TZadFullTextSearchCondition::SetIndex(TZadFulltextIndex* index) {
    for (auto& term : terms_) term->SetIndex(index);
}

void TZadFullTextSearchCondition::ReleaseIndex() {
    for (auto& term : terms_) term->ReleaseIndex();
}

void TZadFullTextSearchCondition::Evaluate(TZadBitArray& result) {
    // Without this case front() would be called on an empty vector. No terms means no records.
    if (terms_.empty()) {
        result.ClearAll();
        return;
    }
    terms_.front()->Evaluate(result);
    for (size_t i = 1; i < terms_.size(); ++i) {
        TZadBitArray other(result.BitCount(), false);
        terms_[i]->Evaluate(other);
        // For records 1, 2, 5 from the first term and an exclusion that removes 2, records 1 and 5
        // remain.
        TZadBitArray::AndBits(result, other);
    }
}

// ---- Parser ------------------------------------------------------------------

void TZadFullTextSearchConditionParser::NextToken() {
    const size_t n = text_.size();
    while (position_ < n) {
        const char16_t c = text_[position_];
        // Four of the delimiters are operators and must not be skipped as blanks. They also end a
        // word, so "Eiche-Rot" reads as Eiche, then a "not", then Rot.
        if (!IsFulltextDelimiter(c) || c == u',' || c == u'+' || c == u'/' || c == u'-') break;
        ++position_;
    }
    if (position_ >= n) {
        token_ = TToken::kEnd;
        return;
    }
    switch (text_[position_]) {
        case u'+':
        case u'/':
            token_ = TToken::kOr;
            ++position_;
            return;
        case u',':
            token_ = TToken::kAnd;
            ++position_;
            return;
        case u'-':
            token_ = TToken::kNot;
            ++position_;
            return;
        default:
            break;
    }
    const size_t start = position_;
    while (position_ < n && !IsFulltextDelimiter(text_[position_])) ++position_;
    word_ = text_.substr(start, position_ - start);
    token_ = TToken::kWord;
}

// Expects the term's first token to be read already and stops at the first token that is not its
// own. "Eiche + Buche, -Rot" gives a list of two words, a comma for Parse to skip, and an
// exclusion.
std::unique_ptr<TZadFullTextTerm> TZadFullTextSearchConditionParser::ParseTerm() {
    // Takes the word token when there is one; an empty word otherwise.
    auto takeWord = [this]() {
        WideString word;
        if (token_ == TToken::kWord) {
            word = word_;
            NextToken();
        }
        return word;
    };
    if (token_ == TToken::kNot) {
        NextToken();
        return std::make_unique<TZadFullTextAtom>(takeWord(), true);
    }
    // A leading "or" has no left side and is dropped, so "+ Eiche" means the same as "Eiche".
    if (token_ == TToken::kOr) NextToken();
    auto list = std::make_unique<TZadFullTextOrList>();
    list->Add(std::make_unique<TZadFullTextAtom>(takeWord(), false));
    while (token_ == TToken::kOr) {
        NextToken();
        // A missing word becomes an empty atom, which adds no records. In "Eiche + -Rot" the list
        // ends there, and the exclusion becomes a term of its own.
        list->Add(std::make_unique<TZadFullTextAtom>(takeWord(), false));
    }
    return list;
}

std::unique_ptr<TZadFullTextSearchCondition> TZadFullTextSearchConditionParser::Parse() {
    auto condition = std::make_unique<TZadFullTextSearchCondition>();
    position_ = 0;
    NextToken();
    while (token_ != TToken::kEnd) {
        // A comma only separates terms. Words with just a blank between them are separate terms
        // too, so "Eiche Rot" asks for both, as "Eiche, Rot" does.
        if (token_ == TToken::kAnd) {
            NextToken();
            continue;
        }
        // ParseTerm takes at least one token on every path, which is what lets this loop end.
        condition->Add(ParseTerm());
    }
    // A text without words or operators still yields one term, an empty atom that finds nothing,
    // so the returned condition is never without terms.
    if (condition->Count() == 0) {
        condition->Add(std::make_unique<TZadFullTextAtom>(std::u16string_view{}, false));
    }
    return condition;
}

}  // namespace zad
