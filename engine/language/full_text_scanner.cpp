/*
 * Splits column text into words, keeps them in a keyword table and a relation table that ties
 * keywords to records of a main table, and answers searches over these as a bit array of record
 * numbers. A build walks the main table, collects words and postings in a tree in memory, writes
 * postings out when they pass a memory limit, and rewrites the keyword table at the end. Adding a
 * single record looks its words up in the keyword index instead of the tree. The number a word
 * gets in the tree must also be its keyword's record id, because postings refer to it. A search
 * parses its text by recursive descent and combines bit arrays on the way.
 */
#include "engine/language/full_text_scanner.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <set>

#include "engine/language/column_defs.h"
#include "engine/language/core_solver.h"
#include "engine/language/engine_table.h"
#include "engine/language/html_text.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/storage/bit_array.h"
#include "engine/storage/collation.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/index_file.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/text_lines.h"
#include "engine/storage/wildcard.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

constexpr uint8_t kListSeparator = 44;
constexpr uint8_t kColumnRefCode = 185;
constexpr uint8_t kLinkPathCode = 254;
// A table byte and a two-byte column number, the form in which field lists and link paths name a
// column.
constexpr int32_t kColumnTriple = 3;
constexpr int16_t kRecordReferenceKey = 25;
// A key buffer begins with a 4-byte record number; the first key field follows at offset 4.
constexpr int32_t kKeyHeader = 4;
constexpr int32_t kKeywordColumn = 1;
constexpr int32_t kCountColumn = 2;
// Records appended here put the main record's id in column 1 and the keyword's id in column 2. A
// search also accepts tables linked the other way round, see MarkEntries.
constexpr int32_t kFirstLinkColumn = 1;
constexpr int32_t kSecondLinkColumn = 2;
// "#" files are read with lines of at most 255 characters.
constexpr int kFileLineLimit = 256;
constexpr int32_t kFillCapacity = 100000000;
// Brackets a search may nest; deeper ones are refused like an open one.
constexpr int32_t kMaxSearchNesting = 100;
// Counts in a SmallInt column stop here.
constexpr int32_t kMaxSmallIntCount = 32767;

// Zero and negative limits mean unlimited: they become the largest int32, so a test of the form
// count > limit can never be true for them.
int32_t NoLimit(int32_t value) {
    return value > 0 ? value : std::numeric_limits<int32_t>::max();
}

// ---- Words ---------------------------------------------------------------------

bool IsEightBitLetter(int code) {
    // Codes are those of code page 1252. The gaps at 215 and 247 leave out the multiplication and
    // division signs; digits and the underscore are no letters here either and count only when
    // they are passed as extra letters.
    return (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code == 138 ||
           code == 140 || code == 154 || code == 156 || code == 159 || code == 181 ||
           (code >= 192 && code <= 214) || (code >= 216 && code <= 246) || code >= 248;
}

// Decides which characters make up words. With eightBit set the letters are those of
// IsEightBitLetter, otherwise those of IsNameCharW; the extra letters are accepted in both modes.
class TWordChars {
public:
    TWordChars(bool eightBit, std::string_view extra)
        : eight_bit_(eightBit), extra_(rtl::AnsiToWide(extra)) {}

    bool IsWordChar(char16_t c) const {
        // The extra letters come first, so they count even where the rule of the chosen mode would
        // refuse them.
        if (extra_.find(c) != WideString::npos) return true;
        if (!eight_bit_) return IsNameCharW(c);
        const int code = rtl::UnicodeToCp1252(c);
        // A negative code must be caught here, since it stands for no code page character.
        return code >= 0 && IsEightBitLetter(code);
    }

private:
    bool eight_bit_;
    WideString extra_;
};

// The word state machine. States: in a word, between words, inside an HTML
// tag, inside an HTML entity.
class TWordSplitter {
public:
    using TOffer = std::function<void(const WideString&)>;

    // The splitter keeps a reference to chars, which therefore has to outlive it. The offer
    // callback gets each finished word, repeats included, so counting a word once per record is
    // left to the receiver.
    TWordSplitter(const TWordChars& chars, bool html, TOffer offer)
        : chars_(chars), html_(html), offer_(std::move(offer)) {}

    // Scans one column's text or one line; its end ends a word.
    void Text(std::u16string_view text) {
        for (const char16_t c : text) Feed(c);
        // A text that ends inside an entity still offers the letters gathered before the "&"; the
        // unfinished entity is dropped. With HTML on, "caf&eac" offers "caf".
        if (state_ == kInWord || state_ == kInEntity) EndWord();
        // An open tag is the one state that survives the end of a text, so a tag broken over
        // several lines stays hidden until its ">".
        if (state_ != kInTag) state_ = kBetween;
    }
    // A new record starts between words.
    void Reset() {
        state_ = kBetween;
        word_.clear();
        entity_.clear();
    }

private:
    enum TState { kInWord, kBetween, kInTag, kInEntity };

    void EndWord() {
        // An entity can end with no letters gathered before it, so empty words are filtered here
        // and never reach the callback.
        if (!word_.empty()) offer_(word_);
        word_.clear();
    }

    void Feed(char16_t c) {
        switch (state_) {
            case kBetween:
                if (html_ && c == u'<') {
                    state_ = kInTag;
                } else if (html_ && c == u'&') {
                    // The word is empty at this point, so an entity that decodes to a letter
                    // starts a new one: "&Auml;rger" becomes one word of five letters.
                    entity_.clear();
                    state_ = kInEntity;
                } else if (chars_.IsWordChar(c)) {
                    word_.assign(1, c);
                    state_ = kInWord;
                }
                return;
            case kInWord:
                if (chars_.IsWordChar(c)) {
                    word_ += c;
                } else if (html_ && c == u'&') {
                    // The word stays open while the entity is read, because the decoded character
                    // may continue it.
                    entity_.clear();
                    state_ = kInEntity;
                } else {
                    EndWord();
                    // The "<" that ends a word must also open the tag; otherwise the tag's name
                    // would be scanned as text.
                    state_ = html_ && c == u'<' ? kInTag : kBetween;
                }
                return;
            case kInTag:
                if (c == u'>') state_ = kBetween;
                return;
            case kInEntity:
                if (c == u';') {
                    // A decoded letter joins the word before the entity, and the word goes on
                    // after it. A decoded character that is no letter, such as a blank, separates
                    // words like any other.
                    const char16_t decoded = DecodeEntity(entity_);
                    if (chars_.IsWordChar(decoded)) {
                        word_ += decoded;
                        state_ = kInWord;
                    } else {
                        EndWord();
                        state_ = kBetween;
                    }
                } else if (chars_.IsWordChar(c) || (c == u'#' && entity_.empty())) {
                    entity_ += c;
                } else {
                    // No entity after all: the word ends, and the character
                    // counts as met between words.
                    EndWord();
                    // The state has to change before the character is fed again: left in the
                    // entity state, Feed would call itself without end. The second call takes the
                    // branch for between words, so a "<" here still opens a tag.
                    state_ = kBetween;
                    Feed(c);
                }
                return;
        }
    }

    const TWordChars& chars_;
    bool html_;
    TOffer offer_;
    TState state_ = kBetween;
    WideString word_;
    WideString entity_;
};

// Orders words by collation, so words the collation treats as equal are one member of a set,
// whatever their code units.
struct TCollateLess {
    bool operator()(const WideString& a, const WideString& b) const {
        return CollateCompareW(a, b) < 0;
    }
};
using TWordSet = std::set<WideString, TCollateLess>;

// Looks the word up in its ANSI form by binary search, so the list must be sorted by StopWordLess,
// as ReadStopWords returns it. In a list sorted otherwise, words would be missed.
bool IsStopWord(const std::vector<AnsiString>& stopWords, const WideString& word) {
    if (stopWords.empty()) return false;
    const AnsiString ansi = rtl::WideToAnsi(word);
    return std::binary_search(
        stopWords.begin(), stopWords.end(), ansi,
        [](const AnsiString& a, const AnsiString& b) { return StopWordLess(a, b); });
}

// ---- The word tree -------------------------------------------------------------

struct TPosting {
    int32_t RecNo = 0;
    int32_t RecordId = 0;
    int16_t Mask = 0;
};

// A word with the records it was found in. Number becomes the record id of its keyword record.
// RecordCount goes on counting after the postings were written out and freed, so it can be larger
// than the size of Postings.
struct TWordEntry {
    WideString Word;
    int32_t Number = 0;
    int32_t RecordCount = 0;
    std::vector<TPosting> Postings;  // newest last
    TWordEntry* Left = nullptr;
    TWordEntry* Right = nullptr;
    int8_t Balance = 0;  // height of the right subtree minus the left one's
};

// An AVL tree of words by the collation. Entries live in a pool the tree
// owns, so freeing it never walks the tree.
class TWordTree {
public:
    // Compares by collation, the same order Insert uses, so a word is found under any spelling the
    // collation treats as equal.
    TWordEntry* Find(std::u16string_view word) const {
        TWordEntry* p = root_;
        while (p != nullptr) {
            const int c = CollateCompareW(word, p->Word);
            if (c == 0) return p;
            p = c < 0 ? p->Left : p->Right;
        }
        return nullptr;
    }

    // The entry of the word; created is set when it is new.
    TWordEntry* Insert(std::u16string_view word, bool& created) {
        // Works in one pass down and one short pass over the lower path, without parent pointers.
        // The first pass finds the place and remembers y, the deepest node on the path with a
        // nonzero balance, or the root if there is none. Below y the balances are zero, so the new
        // node cannot unbalance anything there, and above y the height does not change. One
        // rotation at y is therefore enough.
        created = false;
        TWordEntry** link = &root_;
        TWordEntry* y = root_;  // the deepest node that may lose balance
        TWordEntry** yLink = &root_;
        for (TWordEntry* p = root_; p != nullptr; p = *link) {
            const int c = CollateCompareW(word, p->Word);
            if (c == 0) return p;
            if (p->Balance != 0) {
                y = p;
                // Keeps the address of the pointer that leads to y, so that a rotation can hang
                // the new subtree root in its place, whether that pointer is root_ or a child
                // link.
                yLink = link;
            }
            link = c < 0 ? &p->Left : &p->Right;
        }
        // The pool holds pointers rather than entries, so entries stay where they are while the
        // vector grows and the tree's links remain valid.
        pool_.push_back(std::make_unique<TWordEntry>());
        TWordEntry* n = pool_.back().get();
        n->Word.assign(word);
        *link = n;
        created = true;
        // y is null only for the first word; the new node is then the root already.
        if (y == nullptr) return n;
        // Corrects the balances from y down to the new node. With a, b, c inserted in this order,
        // the third insert has y at a: a goes from 1 to 2 and b from 0 to 1, and the rotation
        // makes b the root with a and c below it.
        for (TWordEntry* p = y; p != n;) {
            if (CollateCompareW(word, p->Word) < 0) {
                --p->Balance;
                p = p->Left;
            } else {
                ++p->Balance;
                p = p->Right;
            }
        }
        if (y->Balance == -2) {
            *yLink = RotateLeftHeavy(y);
        } else if (y->Balance == 2) {
            *yLink = RotateRightHeavy(y);
        }
        return n;
    }

    // In ascending order, without recursion.
    template <class F>
    void ForEach(F&& visit) const {
        // The vector stands in for the call stack and holds the nodes whose left side is being
        // visited. The visitor may change counts and postings, but it must not change a word or
        // insert one, since the walk follows the links while it runs.
        std::vector<TWordEntry*> stack;
        TWordEntry* p = root_;
        while (p != nullptr || !stack.empty()) {
            while (p != nullptr) {
                stack.push_back(p);
                p = p->Left;
            }
            p = stack.back();
            stack.pop_back();
            visit(*p);
            p = p->Right;
        }
    }

    // Counts distinct words by collation, since Insert adds to the pool only for a word not yet in
    // the tree.
    size_t Count() const { return pool_.size(); }

private:
    // Repairs a node whose left side is two levels deeper and returns the new subtree root, which
    // the caller must store. After an insert the left child's balance is -1 or 1, never 0, so the
    // two cases below are enough.
    static TWordEntry* RotateLeftHeavy(TWordEntry* y) {
        TWordEntry* x = y->Left;
        if (x->Balance == -1) {
            y->Left = x->Right;
            x->Right = y;
            x->Balance = 0;
            y->Balance = 0;
            return x;
        }
        // The left child leans right, so its right child w moves up over both. For c, a, b
        // inserted in this order, y is c, x is a and w is b, which ends as the root with a on its
        // left and c on its right.
        TWordEntry* w = x->Right;
        x->Right = w->Left;
        w->Left = x;
        y->Left = w->Right;
        w->Right = y;
        // The subtrees of w are divided between x and y, so the one that gets the shorter subtree
        // leans away from it: if w leaned right, x ends at -1 and y at 0.
        x->Balance = w->Balance == 1 ? -1 : 0;
        y->Balance = w->Balance == -1 ? 1 : 0;
        w->Balance = 0;
        return w;
    }
    // The mirror image of RotateLeftHeavy: a right child that leans right takes one rotation, one
    // that leans left takes two.
    static TWordEntry* RotateRightHeavy(TWordEntry* y) {
        TWordEntry* x = y->Right;
        if (x->Balance == 1) {
            y->Right = x->Left;
            x->Left = y;
            x->Balance = 0;
            y->Balance = 0;
            return x;
        }
        TWordEntry* w = x->Left;
        x->Left = w->Right;
        w->Right = x;
        y->Right = w->Left;
        w->Left = y;
        x->Balance = w->Balance == -1 ? 1 : 0;
        y->Balance = w->Balance == 1 ? -1 : 0;
        w->Balance = 0;
        return w;
    }

    // Null for an empty tree; the pool owns the node, and the links are plain pointers into it.
    TWordEntry* root_ = nullptr;
    std::vector<std::unique_ptr<TWordEntry>> pool_;
};

// ---- Tables --------------------------------------------------------------------

// Releases the locks taken, in reverse order.
class TTableLocks {
public:
    TTableLocks() = default;
    // Not copyable, because a copy's destructor would release the same locks a second time.
    TTableLocks(const TTableLocks&) = delete;
    TTableLocks& operator=(const TTableLocks&) = delete;
    ~TTableLocks() {
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
            if (it->second) {
                it->first->EndWrite();
            } else {
                it->first->EndRead();
            }
        }
    }
    // Only a lock that was granted is recorded. After a refusal the caller can simply return: the
    // destructor gives back the ones taken before.
    bool Take(TZadRelation& relation, bool write) {
        const int16_t result = write ? relation.BeginWrite() : relation.BeginRead();
        if (result < 0) return false;
        held_.emplace_back(&relation, write);
        return true;
    }

private:
    // The flag tells a write lock from a read lock, so that the matching release is called.
    std::vector<std::pair<TZadRelation*, bool>> held_;
};

int32_t KeywordLength(TZadRelation& keywords) {
    const auto* def =
        dynamic_cast<const TZadStringColumnDef*>(keywords.GetColumnDef(kKeywordColumn));
    // The result is at least 1, also for a column without a string definition, so callers can cut
    // and subtract with it.
    return def != nullptr ? std::max(def->GetLength(), 1) : 1;
}

bool HasCountColumn(TZadRelation& keywords) {
    // The SmallInt in column 2 is taken for the record count only when the table has three or more
    // columns.
    return keywords.GetColumnCount() > 2 && keywords.GetColumnType(kCountColumn) == kColumnSmallInt;
}

WideString ReadKeyword(TZadRelation& keywords, const uint8_t* record) {
    // Returns the keyword as wide text whichever string type the column has, so comparisons with
    // tree words and patterns need no case for it.
    WideString word;
    if (keywords.GetColumnType(kKeywordColumn) == kColumnWideString) {
        keywords.GetWideStringField(record, kKeywordColumn, word);
    } else {
        AnsiString ansi;
        keywords.GetStringField(record, kKeywordColumn, ansi);
        word = rtl::AnsiToWide(ansi);
    }
    return word;
}

void WriteKeyword(TZadRelation& keywords, uint8_t* record, std::u16string_view word) {
    // Words longer than the column are cut, not refused: with a length of 10, "encyclopedia" is
    // stored as "encycloped". Search keys are built through here too, so they are cut in the same
    // way.
    const std::u16string_view cut = word.substr(0, static_cast<size_t>(KeywordLength(keywords)));
    if (keywords.GetColumnType(kKeywordColumn) == kColumnWideString) {
        keywords.SetWideStringField(record, kKeywordColumn, cut, false);
    } else {
        keywords.SetStringField(record, kKeywordColumn, rtl::WideToAnsi(cut), false);
    }
}

// A zeroed record buffer. (A relation's InitRecord may hand out a RecordId.)
void Blank(std::vector<uint8_t>& record) {
    std::fill(record.begin(), record.end(), uint8_t{0});
}

// Gives the table number a link column points to, or 0 when the column is past the end of the
// table or is no link.
int32_t LinkTarget(TZadRelation& relation, int32_t column) {
    if (column > relation.GetColumnCount()) return 0;
    const auto* def = dynamic_cast<const TZadAdlColumnDef*>(relation.GetColumnDef(column));
    return def != nullptr ? def->LinkedRelation : 0;
}

// The key description's field n (1-based): offset in the key buffer, length
// and type; false past its end.
struct TKeyField {
    int32_t Offset = 0;
    int32_t Length = 0;
    int32_t Type = 0;
};
bool KeyFieldAt(const TZadIndexFile& index, int n, TKeyField& field) {
    // Adds up the field lengths after the record number until field n is reached. With lengths 5,
    // 4 and 2 the fields start at 4, 9 and 13, and the key is 15 bytes long.
    int32_t offset = kKeyHeader;
    for (int i = 1; i <= n; ++i) {
        const int length = index.KeyFieldLength(i);
        // A length or column number of 0 marks the end of the field list, so asking for a missing
        // field answers false.
        if (length <= 0 || index.KeyFieldNumber(i) == 0) return false;
        if (i == n) {
            field = {offset, length, index.KeyFieldType(i)};
            // The field must also lie inside the key buffer, since callers read and write at this
            // offset without checking again.
            return offset + length <= index.KeyBufferSize();
        }
        offset += length;
    }
    return false;
}

// The relation-table key (keyword link, record number of the other side,
// mask) of an index: its places, when its second field is a record reference.
struct TRelationKey {
    TKeyField Link;
    TKeyField Other;
    TKeyField Mask;
    bool HasMask = false;

    bool Read(const TZadIndexFile& index) {
        // Link and Other must each have room for a 32-bit value, and the second field must be of
        // the record reference type. The layout is usable only after this returned true.
        if (!KeyFieldAt(index, 1, Link) || !KeyFieldAt(index, 2, Other)) return false;
        if (Link.Length < 4 || Other.Length < 4 || Other.Type != kRecordReferenceKey) return false;
        // The mask is optional; without it MaskOf answers 0 and Write leaves it out.
        HasMask = KeyFieldAt(index, 3, Mask) && Mask.Length >= 2;
        return true;
    }
    // A key of the index: the record number, then the three values.
    void Write(uint8_t* key, int32_t size, int32_t recNo, int32_t link, int32_t other,
               int16_t mask) const {
        // Clears the whole buffer first, so bytes that no field fills do not carry over from the
        // key written before.
        std::fill(key, key + size, uint8_t{0});
        TzfMemory::WriteInteger(key, 0, recNo);
        TzfMemory::WriteInteger(key, static_cast<size_t>(Link.Offset), link);
        // A link field longer than 4 bytes carries a null flag in its last byte. Without the flag
        // the field would read as having no value, although the number is there.
        if (Link.Length > 4) key[Link.Offset + Link.Length - 1] = kNullFlagHasValue;
        TzfMemory::WriteInteger(key, static_cast<size_t>(Other.Offset), other);
        if (HasMask)
            TzfMemory::WriteWord(key, static_cast<size_t>(Mask.Offset),
                                 static_cast<uint16_t>(mask));
    }
    int32_t LinkOf(const uint8_t* key) const {
        return TzfMemory::ReadInteger(key, static_cast<size_t>(Link.Offset));
    }
    int32_t OtherOf(const uint8_t* key) const {
        return TzfMemory::ReadInteger(key, static_cast<size_t>(Other.Offset));
    }
    int16_t MaskOf(const uint8_t* key) const {
        return HasMask ? static_cast<int16_t>(
                             TzfMemory::ReadWord(key, static_cast<size_t>(Mask.Offset)))
                       : int16_t{0};
    }
};

// The index of user index n, loaded; null when there is none.
TZadIndexFile* UserIndex(TZadRelation& relation, int16_t n) {
    // User index numbers are not slots: they are resolved first, and a negative slot means there
    // is no such index. Callers must be ready for null, also when loading fails.
    const int16_t slot = relation.ResolveIndexNumber(n);
    if (slot < 0 || !relation.EnsureIndexLoaded(slot)) return nullptr;
    return relation.GetIndexFile(slot);
}

// Keys that arrive in ascending order go into the index interleaved, so that
// its nodes are not all split at their right end: with N the tree's minimum
// entries, N keys directly, N held back on the session's stack, N + 1
// directly, then the held ones (the last held first); runs of N held and
// N + 1 direct keys alternate from then on, and keys still held at the end
// go in last.
class TSortedKeyInsertion {
public:
    TSortedKeyInsertion(TZadIndexFile& index, TZadStack& stack)
        : index_(index),
          stack_(stack),
          n_(std::max<int32_t>(index.Tree().MinEntries(), 1)),
          size_(static_cast<size_t>(index.KeyBufferSize())) {}
    TSortedKeyInsertion(const TSortedKeyInsertion&) = delete;
    TSortedKeyInsertion& operator=(const TSortedKeyInsertion&) = delete;
    // Keys still held are dropped from the stack (a failure left them).
    ~TSortedKeyInsertion() {
        // The stack belongs to the session, so what this object pushed has to come off again, or
        // the next user would pop these keys.
        std::vector<uint8_t> key(size_);
        while (held_ > 0) {
            stack_.Pop(key.data(), size_);
            --held_;
        }
    }

    int16_t Add(const uint8_t* key) {
        // With N = 2, keys 1 to 12 go into the index in the order 1 2, 5 6 7, 4 3, 10 11 12, 9 8.
        // The first N are direct; after that N keys are held and N + 1 inserted, in turn.
        if (!started_) {
            if (direct_ < n_) return Direct(key);
            started_ = true;
            // The count starts again because the later direct runs are N + 1 long and must not
            // include the opening run.
            direct_ = 0;
        }
        if (holding_) {
            // Whatever else uses the same stack between two calls must leave it at the same
            // height, because Release pops the keys by count alone.
            stack_.Push(key, size_);
            ++held_;
            if (held_ == n_) holding_ = false;
            return 0;
        }
        const int16_t result = Direct(key);
        if (direct_ == n_ + 1) {
            direct_ = 0;
            holding_ = true;
            // The held keys follow once the direct run is complete. They are smaller than the keys
            // of that run, so they land to its left.
            if (const int16_t released = Release(); released < 0) return released;
        }
        return result;
    }
    // Has to be called after the last Add: keys still held are not in the index yet, and the
    // destructor discards them.
    int16_t Finish() { return Release(); }

private:
    int16_t Direct(const uint8_t* key) {
        ++direct_;
        const int16_t result = index_.Insert(key);
        // Insert reports failure as a negative number; other answers become 0, so callers test
        // only the sign.
        return result < 0 ? result : int16_t{0};
    }
    int16_t Release() {
        std::vector<uint8_t> key(size_);
        while (held_ > 0) {
            stack_.Pop(key.data(), size_);
            --held_;
            const int16_t result = index_.Insert(key.data());
            if (result < 0) return result;
        }
        return 0;
    }

    TZadIndexFile& index_;
    TZadStack& stack_;
    int32_t n_;
    size_t size_;
    bool started_ = false;
    bool holding_ = true;
    int32_t direct_ = 0;
    int32_t held_ = 0;
};

// ---- Field lists ---------------------------------------------------------------

struct TFieldItem {
    bool IsPath = false;
    int16_t Table = 0;
    int32_t Column = 0;
    // A view into the field list, valid only as long as the list's own text.
    std::string_view Path;  // the column triples of a link path
    uint8_t Steps = 0;
};

// Calls visit for each item (which answers 0 to go on); -14 for a list not of
// the form. The code is never read past its end.
template <class F>
int16_t WalkFieldList(std::string_view code, F&& visit) {
    // A column item takes 4 bytes: code 185, a table byte and a column word. A path item takes
    // code 254, a step count and 3 bytes for each step plus 3 more, so 2 steps make 2 + 9 = 11
    // bytes. Items are found by their length and not by looking for separators, because 44 may
    // also occur inside a table or column number.
    size_t pos = 0;
    const size_t n = code.size();
    if (n == 0) return 0;
    for (;;) {
        // Reached when a separator is the last byte: a list may be empty, but it may not end in a
        // comma.
        if (pos >= n) return kFullTextBadFieldList;
        TFieldItem item;
        const auto byte = static_cast<uint8_t>(code[pos]);
        if (byte == kColumnRefCode) {
            // The length is checked before the item's bytes are read, and compared by subtraction
            // so that the sum cannot run over.
            if (n - pos < 1 + kColumnTriple) return kFullTextBadFieldList;
            item.Table = static_cast<uint8_t>(code[pos + 1]);
            item.Column = TzfMemory::ReadWord(code.data(), pos + 2);
            pos += 1 + kColumnTriple;
        } else if (byte == kLinkPathCode) {
            if (n - pos < 2) return kFullTextBadFieldList;
            item.IsPath = true;
            item.Steps = static_cast<uint8_t>(code[pos + 1]);
            const size_t size = static_cast<size_t>(kColumnTriple) * (item.Steps + 1u);
            if (n - pos - 2 < size) return kFullTextBadFieldList;
            item.Path = code.substr(pos + 2, size);
            pos += 2 + size;
        } else {
            return kFullTextBadFieldList;
        }
        // Items before a malformed one have already been visited when the error is found, so a
        // visitor cannot rely on the whole list being valid.
        if (const int16_t result = visit(item); result != 0) return result;
        if (pos == n) return 0;
        if (static_cast<uint8_t>(code[pos]) != kListSeparator) return kFullTextBadFieldList;
        ++pos;
    }
}

// Scans the text of a column of a record into the splitter; 0, or
// kFullTextFileRefused for a "#" file that may not be read.
int16_t ScanColumn(TZadRelation& relation, const uint8_t* record, int32_t column, bool eightBit,
                   bool allowFiles, TWordSplitter& splitter) {
    // A column number the table does not have adds no words and is no error.
    if (column < 1 || column > relation.GetColumnCount()) return 0;
    const auto scanLines = [&](const TTextLine* line) {
        // Each line goes to the splitter on its own, so a word never runs on over a line break.
        for (; line != nullptr; line = line->Next.get()) {
            splitter.Text(rtl::AnsiToWide(line->Text));
        }
    };
    switch (relation.GetColumnType(column)) {
        case kColumnMemo: {
            AnsiString text;
            relation.GetMemoAsString(record, column, 0, -1, text);
            const TTextLines lines = SplitTextLines(text);
            // The line list owns the text that is scanned here, so it has to live until the scan
            // is done.
            scanLines(lines.get());
            return 0;
        }
        case kColumnWideMemo: {
            WideString text;
            relation.GetBlobAsWideString(record, column, text);
            // The way through ANSI and back reduces the text to the characters of the code page,
            // the set that the eight-bit letter rule works on.
            if (eightBit) text = rtl::AnsiToWide(rtl::WideToAnsi(text));
            size_t from = 0;
            // Splits at CR, LF or the pair. In "ab\r\ncd" the first end is 2; the pair moves it to
            // 3, so the next line starts at 4. The last line ends at 6, and the following start of
            // 7 ends the loop.
            while (from <= text.size()) {
                size_t end = text.find_first_of(u"\r\n", from);
                if (end == WideString::npos) end = text.size();
                splitter.Text(std::u16string_view(text).substr(from, end - from));
                if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() &&
                    text[end + 1] == u'\n') {
                    ++end;
                }
                from = end + 1;
            }
            return 0;
        }
        default:
            break;
    }
    WideString text;
    relation.GetAsWideString(record, column, text);
    if (eightBit) text = rtl::AnsiToWide(rtl::WideToAnsi(text));
    const int16_t type = relation.GetColumnType(column);
    // Only text columns can name a file. Other types are scanned as their text form, even if it
    // should begin with "#".
    const bool isText = type == kColumnString || type == kColumnChar || type == kColumnWideString;
    if (isText && !text.empty() && text.front() == u'#') {
        // The rest names a text file whose lines stand for the value.
        if (!allowFiles) return kFullTextFileRefused;
        TTextLines lines;
        // A value such as "#notes.txt" is replaced by the lines of notes.txt. If the file cannot
        // be read, the column adds no words and the scan goes on.
        if (ReadTextLines(rtl::WideToAnsi(std::u16string_view(text).substr(1)), lines,
                          kFileLineLimit) == 0) {
            scanLines(lines.get());
        }
        return 0;
    }
    splitter.Text(text);
    return 0;
}

// ---- The scanner ---------------------------------------------------------------

class TFullTextScanner {
public:
    // The options are held by reference and must outlive the scanner. Without a core solver,
    // solver_ is null, and items of other tables and link paths then add no words.
    TFullTextScanner(TZadServices& services, const TFullTextOptions& options, bool eightBit)
        : services_(services),
          options_(options),
          chars_(eightBit, options.ExtraLetters),
          eight_bit_(eightBit),
          max_frequency_(NoLimit(options.MaxFrequency)),
          memory_limit_(options.MemoryLimit > 0 ? options.MemoryLimit : kFullTextDefaultMemory),
          solver_(dynamic_cast<TZadCoreSolver*>(services.Solver())) {}

    int32_t Build(int16_t mainTable, std::string_view fieldCode, const TFullTextProgress& progress,
                  std::string_view stopFieldCode, int16_t keywordTable, int16_t relationTable);
    int16_t AddRecord(IZadAccessor& main, std::string_view fieldCode,
                      std::string_view stopFieldCode, int16_t keywordTable, int16_t relationTable);

private:
    TZadRelation* Relation(int16_t table) const {
        return services_.LocalSession != nullptr ? services_.LocalSession->GetRelation(table)
                                                 : nullptr;
    }
    // Scans the field list over the record of the main table into words.
    int16_t ScanFields(std::string_view code, int16_t mainTable, TZadRelation& main,
                       const uint8_t* record, const TWordSplitter::TOffer& offer);
    void Offer(const WideString& word);
    void AddPosting(TWordEntry& entry);
    void LoadKeywords(TZadRelation& keywords);
    int16_t WritePostings(TZadRelation& relations, int16_t mainTable);
    int16_t WriteKeywords(TZadRelation& keywords);
    // The keyword-link index of a relation table whose column 1 links to the
    // main table (its user index 2), with its layout; null when unusable.
    TZadIndexFile* KeywordLinkIndex(TZadRelation& relations, TRelationKey& layout);

    TZadServices& services_;
    const TFullTextOptions& options_;
    TWordChars chars_;
    bool eight_bit_;
    int32_t max_frequency_;
    int32_t memory_limit_;
    TZadCoreSolver* solver_;

    TWordTree tree_;
    TWordSet stop_tree_;
    // The number the next new word receives. In an incremental build it continues after the ids
    // the keyword table has used.
    int32_t next_number_ = 1;
    bool changed_ = false;
    // Counts the bytes of the postings held, not those of the words, and so goes down again when
    // postings are written or dropped.
    int64_t memory_ = 0;
    // The record being scanned. It has to be set before the fields are scanned, because AddPosting
    // copies it.
    TPosting current_;
};

int16_t TFullTextScanner::ScanFields(std::string_view code, int16_t mainTable, TZadRelation& main,
                                     const uint8_t* record, const TWordSplitter::TOffer& offer) {
    // One splitter serves the whole list; the end of each column still ends a word.
    TWordSplitter splitter(chars_, (options_.Flags & kFullTextHtml) != 0, offer);
    return WalkFieldList(code, [&](const TFieldItem& item) -> int16_t {
        if (!item.IsPath) {
            // The main table is read from the record passed in and not from its accessor, since a
            // build reads records into a buffer of its own.
            if (item.Table == mainTable) {
                return ScanColumn(main, record, item.Column, eight_bit_, options_.AllowFiles,
                                  splitter);
            }
            // Another table contributes the record its accessor holds at the moment; a table that
            // is not open adds nothing.
            TZadRelation* relation = Relation(item.Table);
            IZadAccessor* accessor =
                solver_ != nullptr ? solver_->GetAccessor(item.Table) : nullptr;
            if (relation == nullptr || accessor == nullptr || !relation->IsOpen()) return 0;
            return ScanColumn(*relation, accessor->GetRecordBuffer(), item.Column, eight_bit_,
                              options_.AllowFiles, splitter);
        }
        if (solver_ == nullptr) return 0;
        // The path starts at the main table's record, which the context
        // sees in place of the accessor's own for the time of the walk.
        IZadDbContext* context = solver_->GetContext();
        const auto table = static_cast<uint16_t>(mainTable);
        uint8_t* swapped = context != nullptr
                               ? context->SwapRecordBuffer(table, const_cast<uint8_t*>(record))
                               : nullptr;
        // A guard, so that the context gets its own buffer back on each way out of the visit,
        // including an exception. Left in place, the caller's buffer would be used after it is
        // gone.
        struct TRestore {
            IZadDbContext* Context;
            uint16_t Table;
            uint8_t* Saved;
            ~TRestore() {
                if (Context != nullptr) Context->SwapRecordBuffer(Table, Saved);
            }
        } restore{context, table, swapped};
        int32_t recNo = 0;
        uint16_t column = 0;
        int16_t target = 0;
        const int16_t status =
            solver_->ResolveLinkPath(item.Path, item.Steps, recNo, column, target);
        // A path that ends at a missing record does not return here: it goes on so that the
        // accessor's state is popped, and leaves without words below. Other failures return before
        // the pop.
        if (status != 0 && status != -kErrRecordMissing) return 0;
        IZadAccessor* accessor = solver_->GetAccessor(target);
        // Declared after the buffer guard and so destroyed before it: the accessor's state is
        // popped first, then the buffer is put back.
        struct TPop {
            IZadAccessor* Accessor;
            ~TPop() {
                if (Accessor != nullptr) Accessor->PopState();
            }
        } pop{accessor};
        TZadRelation* relation = Relation(target);
        if (status != 0 || relation == nullptr || accessor == nullptr) return 0;
        return ScanColumn(*relation, accessor->GetRecordBuffer(), column, eight_bit_,
                          options_.AllowFiles, splitter);
    });
}

void TFullTextScanner::AddPosting(TWordEntry& entry) {
    // The count stops at the limit plus one. With a limit of 2, the third record still adds its
    // posting and makes the count 3; the fourth finds 3 > 2 and frees the list. Both writers skip
    // entries whose count is over the limit, so a word with exactly 3 records is left out as well.
    if (entry.RecordCount > max_frequency_) {
        memory_ -= static_cast<int64_t>(entry.Postings.size()) * kFullTextPostingBytes;
        // Swapping with an empty vector gives the memory back, which clear() would not have to do.
        std::vector<TPosting>().swap(entry.Postings);
        return;
    }
    // Records are scanned one after another, so a repeat within the same record can only match the
    // newest posting. Postings are written out between records, so emptying the list does not let
    // a repeat through.
    if (!entry.Postings.empty() && entry.Postings.back().RecNo == current_.RecNo) return;
    entry.Postings.push_back(current_);
    ++entry.RecordCount;
    memory_ += kFullTextPostingBytes;
}

void TFullTextScanner::Offer(const WideString& word) {
    // Drops words of the fixed stop list and words found in the stop fields of the same record.
    if (IsStopWord(options_.StopWords, word) || stop_tree_.count(word) != 0) return;
    if ((options_.Flags & kFullTextKnownWords) != 0) {
        // With known words only, a word missing from the tree is ignored, so the keywords loaded
        // before the scan are the whole vocabulary.
        if (TWordEntry* entry = tree_.Find(word)) AddPosting(*entry);
        return;
    }
    bool created = false;
    TWordEntry* entry = tree_.Insert(word, created);
    if (created) {
        // Numbers are handed out in the order words are first met, not in the tree's order; they
        // must not change afterwards, since postings already written refer to them.
        entry->Number = next_number_++;
        changed_ = true;
    }
    AddPosting(*entry);
}

void TFullTextScanner::LoadKeywords(TZadRelation& keywords) {
    // An ordered keyword table's id index is the keyword at its full size
    // followed by a RecordId: it gives the keywords in the tree's order.
    TZadKeyFieldList display{};
    keywords.GetDisplayFieldList(display);
    // The index qualifies if its first field is the keyword at full column size, its second is a
    // RecordId and no third field follows. Another layout could return the words in a different
    // order, so the records are then read by number.
    const bool ordered = TzfMemory::ReadWord(display.data(), 0) == kKeywordColumn &&
                         TzfMemory::ReadWord(display.data(), 2) ==
                             static_cast<uint16_t>(keywords.GetColumnSize(kKeywordColumn)) &&
                         display[kKeyFieldEntrySize + 4] == kColumnRecordId &&
                         TzfMemory::ReadWord(display.data(), 2 * kKeyFieldEntrySize) == 0 &&
                         keywords.IdIndex != kNoIndexSlot;
    const bool counted = ordered && HasCountColumn(keywords);
    struct TLoaded {
        WideString Word;
        int32_t Number;
        int32_t Count;
    };
    std::vector<TLoaded> loaded;
    std::vector<uint8_t> record(static_cast<size_t>(keywords.GetRecordSize()));
    const auto load = [&](int32_t recNo) {
        // Record numbers that cannot be read are passed over.
        if (keywords.ReadRecord(recNo, record.data()) != 0) return;
        int32_t id = 0;
        keywords.GetRecordId(record.data(), id);
        int16_t count = 0;
        if (counted) keywords.GetSmallIntField(record.data(), kCountColumn, count);
        loaded.push_back({ReadKeyword(keywords, record.data()), id, count});
    };
    TZadIndexFile* index = ordered && keywords.EnsureIndexLoaded(keywords.IdIndex)
                               ? keywords.GetIndexFile(keywords.IdIndex)
                               : nullptr;
    if (index != nullptr) {
        std::vector<uint8_t> key(static_cast<size_t>(index->KeyBufferSize()));
        // The first 4 bytes of each key hold the number of the keyword record.
        for (int16_t r = index->First(key.data()); r == 0; r = index->Next(key.data())) {
            load(TzfMemory::ReadInteger(key.data(), 0));
        }
    } else {
        for (int32_t recNo = 1; recNo <= keywords.GetRecordCount(); ++recNo) load(recNo);
    }
    // Middle first, then the middles of each half, so the tree is balanced
    // from the start.
    std::vector<std::pair<size_t, size_t>> ranges;
    // For 7 sorted words the insertion order is 3, 1, 0, 2, 5, 4, 6. Words read by record number
    // may arrive unsorted, and then the tree's own rotations keep it balanced.
    if (!loaded.empty()) ranges.emplace_back(0, loaded.size());
    while (!ranges.empty()) {
        const auto [from, to] = ranges.back();
        ranges.pop_back();
        const size_t middle = from + (to - from) / 2;
        bool created = false;
        TWordEntry* entry = tree_.Insert(loaded[middle].Word, created);
        // If the collation treats two stored keywords as equal, the one inserted first keeps its
        // number and count.
        if (created) {
            entry->Number = loaded[middle].Number;
            entry->RecordCount = loaded[middle].Count;
        }
        if (middle + 1 < to) ranges.emplace_back(middle + 1, to);
        // Pushed last so that the left half is taken next; the order of the halves does not
        // matter, only that a middle comes before its halves.
        if (from < middle) ranges.emplace_back(from, middle);
    }
    // At least 1, because a keyword id of 0 is treated as no id when a record is added.
    next_number_ = std::max(keywords.GetNextRecordId(), 1);
}

TZadIndexFile* TFullTextScanner::KeywordLinkIndex(TZadRelation& relations, TRelationKey& layout) {
    TZadIndexFile* index = UserIndex(relations, 2);
    if (index == nullptr || !layout.Read(*index)) return nullptr;
    return index;
}

int16_t TFullTextScanner::WritePostings(TZadRelation& relations, int16_t) {
    // Writes the postings in the tree and then frees them, while words, numbers and counts stay
    // for the rest of the build. They become keys of the index if direct writing is asked for and
    // the index has the right layout; otherwise each becomes a record of the relation table.
    TRelationKey layout;
    TZadIndexFile* index = (options_.Flags & kFullTextDirectIndex) != 0
                               ? KeywordLinkIndex(relations, layout)
                               : nullptr;
    int16_t result = 0;
    if (index == nullptr) {
        std::vector<uint8_t> record(static_cast<size_t>(relations.GetRecordSize()));
        tree_.ForEach([&](TWordEntry& entry) {
            // After a failed append nothing more is written, but the walk goes on so that the
            // remaining postings are freed and the memory count stays right.
            if (result == 0 && entry.RecordCount <= max_frequency_) {
                for (const TPosting& posting : entry.Postings) {
                    Blank(record);
                    relations.SetLinkField(record.data(), kFirstLinkColumn, posting.RecordId,
                                           false);
                    relations.SetLinkField(record.data(), kSecondLinkColumn, entry.Number, false);
                    const int32_t appended = relations.AppendRecord(record.data(), nullptr);
                    if (appended < 0) {
                        result = static_cast<int16_t>(appended);
                        break;
                    }
                }
            }
            memory_ -= static_cast<int64_t>(entry.Postings.size()) * kFullTextPostingBytes;
            std::vector<TPosting>().swap(entry.Postings);
        });
        return result;
    }
    // The postings as keys of the keyword-link index, sorted by it and
    // inserted in that order.
    const int32_t size = index->KeyBufferSize();
    const TZadKeyFieldList fields = index->KeyFields();
    TZadSorter& sorter = services_.Sorter;
    sorter.PushState();
    // The sorter is shared through the services, so its earlier state is restored on each way out,
    // also when an insertion fails.
    struct TPopSorter {
        TZadSorter& Sorter;
        ~TPopSorter() { Sorter.PopState(); }
    } popSorter{sorter};
    // Keys are numbered on from those already in the index, so a second round of writing does not
    // start at 1 again.
    int32_t sequence = index->ReadKeyCount();
    tree_.ForEach([&](TWordEntry& entry) {
        if (entry.RecordCount <= max_frequency_) {
            for (const TPosting& posting : entry.Postings) {
                uint8_t* key = sorter.NewItem(static_cast<size_t>(size));
                // These keys carry the main record's number and mask, where relation records carry
                // its RecordId.
                layout.Write(key, size, ++sequence, entry.Number, posting.RecNo, posting.Mask);
            }
        }
        memory_ -= static_cast<int64_t>(entry.Postings.size()) * kFullTextPostingBytes;
        std::vector<TPosting>().swap(entry.Postings);
    });
    struct TCompare {
        TZadRelation* Relation;
        const TZadKeyFieldList* Fields;
    } compare{&relations, &fields};
    // Sorted with the index's own field list, because the insertion below expects the keys in the
    // order of this index.
    sorter.Sort(
        [](void* context, const uint8_t* x, const uint8_t* y, void*, uint8_t& flag) {
            auto* c = static_cast<TCompare*>(context);
            return c->Relation->CompareKeys(x, y, flag, *c->Fields);
        },
        &compare);
    TSortedKeyInsertion insertion(*index, services_.Stack);
    std::vector<uint8_t> key(static_cast<size_t>(size));
    while (!sorter.AtEnd()) {
        sorter.Read(key.data());
        if (const int16_t inserted = insertion.Add(key.data()); inserted < 0) return inserted;
    }
    // Without this call the last held keys would be lost; it has to come before the flush.
    if (const int16_t finished = insertion.Finish(); finished < 0) return finished;
    return index->Flush();
}

int16_t TFullTextScanner::WriteKeywords(TZadRelation& keywords) {
    // Checked before the table is emptied, so that a missing index does not cost the existing
    // keywords.
    if (UserIndex(keywords, 1) == nullptr) throw rtl::Exception("Indexfehler");
    const int32_t emptied = keywords.EmptyTable();
    if (emptied < 0) return static_cast<int16_t>(emptied);
    // Moves the id counter to the last number given out, so that keywords added later do not reuse
    // a number from this build.
    keywords.AdjustNextRecordId(next_number_ - 1);
    const bool counted = HasCountColumn(keywords);
    std::vector<uint8_t> record(static_cast<size_t>(keywords.GetRecordSize()));
    int16_t result = 0;
    tree_.ForEach([&](TWordEntry& entry) {
        // Words over the frequency limit get no keyword record, matching WritePostings, which
        // skips their postings.
        if (result != 0 || entry.RecordCount > max_frequency_) return;
        Blank(record);
        WriteKeyword(keywords, record.data(), entry.Word);
        if (counted) {
            keywords.SetSmallIntField(
                record.data(), kCountColumn,
                static_cast<int16_t>(std::min(entry.RecordCount, kMaxSmallIntCount)), false);
        }
        // The number from the tree is stored as the id; a freshly assigned one would break the
        // links the postings already hold.
        keywords.SetRecordId(record.data(), entry.Number);
        const int32_t appended = keywords.AppendRecord(record.data(), nullptr);
        if (appended < 0) result = static_cast<int16_t>(appended);
    });
    if (result != 0) return result;
    if ((options_.Flags & kFullTextDirectIndex) == 0) {
        // Refills the indexes from the second on. An index without a loaded file is skipped.
        for (int16_t n = 2; n <= keywords.GetIndexCount(); ++n) {
            const int16_t slot = keywords.ResolveIndexNumber(n);
            if (slot < 0 || keywords.GetIndexFile(slot) == nullptr) continue;
            const int16_t filled = keywords.FillIndex(slot, true, kFillCapacity, {});
            if (filled < 0) return filled;
        }
    }
    return 0;
}

int32_t TFullTextScanner::Build(int16_t mainTable, std::string_view fieldCode,
                                const TFullTextProgress& progress, std::string_view stopFieldCode,
                                int16_t keywordTable, int16_t relationTable) {
    TZadRelation* main = Relation(mainTable);
    TZadRelation* keywords = Relation(keywordTable);
    TZadRelation* relations = Relation(relationTable);
    // Tables, id column and locks are all checked before anything is changed.
    if (main == nullptr || keywords == nullptr || relations == nullptr) return -kErrBadTable;
    if (!keywords->HasRecordIdColumn()) return kFullTextNoRecordId;
    TTableLocks locks;
    if (!locks.Take(*keywords, true) || !locks.Take(*relations, true) ||
        !locks.Take(*main, false)) {
        return kFullTextLocked;
    }
    const bool scan = (options_.Flags & kFullTextKeywordsOnly) == 0;
    // Has to come before WriteKeywords empties the table, since the loaded words are written back
    // from the tree.
    if ((options_.Flags & kFullTextIncremental) != 0) LoadKeywords(*keywords);

    if (scan) {
        const int32_t emptied = relations->EmptyTable();
        if (emptied < 0) return emptied;
        const int32_t count = main->GetRecordCount();
        // Progress comes about every hundredth of the records, and two more steps stand for
        // writing postings and keywords. With 250 records the step is 2 and the total 254: 250 is
        // reported after the scan, 252 after the postings and 254 at the end.
        const int32_t step = std::max(count / 100, 1);
        const int32_t total = count + 2 * step;
        if (progress) progress(0, total);
        std::vector<uint8_t> record(static_cast<size_t>(main->GetRecordSize()));
        for (int32_t recNo = 1; recNo <= count; ++recNo) {
            // Skipped numbers make no progress call either, so the caller may see gaps.
            if (main->ReadRecord(recNo, record.data()) != 0) continue;
            current_ = {recNo, 0, 0};
            if (main->HasRecordIdColumn()) main->GetRecordId(record.data(), current_.RecordId);
            if (options_.MaskColumn >= 1 && options_.MaskColumn <= main->GetColumnCount()) {
                // The mask stays 0 when the mask column is not set or lies outside the table.
                main->GetSmallIntField(record.data(), options_.MaskColumn, current_.Mask);
            }
            stop_tree_.clear();
            // The stop fields must be scanned first, because Offer tests each word against
            // stop_tree_.
            int16_t result = ScanFields(stopFieldCode, mainTable, *main, record.data(),
                                        [&](const WideString& word) { stop_tree_.insert(word); });
            if (result == 0) {
                result = ScanFields(fieldCode, mainTable, *main, record.data(),
                                    [&](const WideString& word) { Offer(word); });
            }
            stop_tree_.clear();
            // A malformed field list or a refused file ends the whole build at this point, before
            // the keyword table is touched.
            if (result != 0) return result;
            // Tested between records, so the postings of one record may carry the count over the
            // limit for a moment.
            if (memory_ > memory_limit_) {
                if (const int16_t written = WritePostings(*relations, mainTable); written < 0) {
                    return written;
                }
                memory_ = 0;
            }
            if (progress && recNo % step == 0) progress(recNo, total);
        }
        if (progress) progress(count, total);
        // Writes the postings gathered since the last round; this has to precede the keywords only
        // in time, as both rely on the same numbers in the tree.
        if (const int16_t written = WritePostings(*relations, mainTable); written < 0) {
            return written;
        }
        if (progress) progress(total - step, total);
        if (!changed_ && !HasCountColumn(*keywords)) return kFullTextLocked;
        if (const int16_t written = WriteKeywords(*keywords); written < 0) return written;
        keywords->Flush(false);
        relations->Flush(false);
        if (progress) progress(total, total);
    } else {
        if (const int16_t written = WriteKeywords(*keywords); written < 0) return written;
        keywords->Flush(false);
    }
    return relations->GetRecordCount();
}

int16_t TFullTextScanner::AddRecord(IZadAccessor& mainAccessor, std::string_view fieldCode,
                                    std::string_view stopFieldCode, int16_t keywordTable,
                                    int16_t relationTable) {
    const auto mainTable = static_cast<int16_t>(mainAccessor.GetRelationNumber());
    TZadRelation* main = mainAccessor.GetRelation();
    TZadRelation* keywords = Relation(keywordTable);
    TZadRelation* relations = Relation(relationTable);
    if (main == nullptr || keywords == nullptr || relations == nullptr) return -kErrBadTable;
    if (!keywords->HasRecordIdColumn()) return kFullTextNoRecordId;
    TTableLocks locks;
    if (!locks.Take(*keywords, true) || !locks.Take(*relations, true) ||
        !locks.Take(*main, false)) {
        return kFullTextLocked;
    }
    std::vector<uint8_t> record(static_cast<size_t>(main->GetRecordSize()));
    // Works on a copy, which is also what a link path sees as the main record while the fields are
    // scanned.
    mainAccessor.CopyRecordTo(record.data());
    current_ = {mainAccessor.GetRecNo(), 0, 0};
    if (main->HasRecordIdColumn()) main->GetRecordId(record.data(), current_.RecordId);
    if (options_.MaskColumn >= 1 && options_.MaskColumn <= main->GetColumnCount()) {
        main->GetSmallIntField(record.data(), options_.MaskColumn, current_.Mask);
    }
    int16_t result = ScanFields(stopFieldCode, mainTable, *main, record.data(),
                                [&](const WideString& word) { stop_tree_.insert(word); });
    // A set, so each word is handled once however often it occurs in the record, and a keyword's
    // count goes up per record and not per occurrence.
    TWordSet words;
    if (result == 0) {
        result =
            ScanFields(fieldCode, mainTable, *main, record.data(), [&](const WideString& word) {
                if (!IsStopWord(options_.StopWords, word) && stop_tree_.count(word) == 0) {
                    words.insert(word);
                }
            });
    }
    if (result != 0) return result;

    // Each word's keyword record: found through index 1, or appended.
    TZadIndexFile* index = UserIndex(*keywords, 1);
    if (index == nullptr) throw rtl::Exception("Indexfehler");
    const TZadKeyFieldList fields = index->KeyFields();
    const bool counted = HasCountColumn(*keywords);
    std::vector<uint8_t> keywordRecord(static_cast<size_t>(keywords->GetRecordSize()));
    std::vector<uint8_t> search(static_cast<size_t>(index->KeyBufferSize()));
    std::vector<uint8_t> found(search.size());
    std::vector<int32_t> numbers;
    for (const WideString& word : words) {
        Blank(keywordRecord);
        WriteKeyword(*keywords, keywordRecord.data(), word);
        keywords->BuildKey(keywordRecord.data(), fields, search.data(), 0);
        // FindKey overwrites its argument with the key it stops at, so the key searched for is
        // kept apart and compared afterwards.
        found = search;
        int32_t recNo = 0;
        if (index->FindKey(found.data()) == 0 &&
            keywords->KeyFieldsEqual(search.data(), found.data(), fields)) {
            recNo = TzfMemory::ReadInteger(found.data(), 0);
        }
        int32_t id = 0;
        if (recNo > 0) {
            if (keywords->ReadRecord(recNo, keywordRecord.data()) != 0) continue;
            keywords->GetRecordId(keywordRecord.data(), id);
            if (counted && (options_.Flags & kFullTextKnownWords) == 0) {
                // The update needs the record as it was as well as the new one, so the copy is
                // made before the count changes.
                std::vector<uint8_t> old = keywordRecord;
                int16_t count = 0;
                keywords->GetSmallIntField(keywordRecord.data(), kCountColumn, count);
                // A count of 32767 stays there; one more would not fit the column and would turn
                // negative.
                keywords->SetSmallIntField(
                    keywordRecord.data(), kCountColumn,
                    static_cast<int16_t>(std::min<int32_t>(count + 1, kMaxSmallIntCount)), false);
                const int16_t updated =
                    keywords->UpdateRecord(keywordRecord.data(), old.data(), recNo, nullptr);
                if (updated < 0) return updated;
            }
        } else {
            if ((options_.Flags & kFullTextKnownWords) != 0) continue;
            if (counted) keywords->SetSmallIntField(keywordRecord.data(), kCountColumn, 1, false);
            // The id is assigned before the append, so that the record is stored with it and the
            // links below can use it.
            if (const int16_t assigned = keywords->AssignRecordId(keywordRecord.data());
                assigned < 0) {
                return assigned;
            }
            const int32_t appended = keywords->AppendRecord(keywordRecord.data(), nullptr);
            if (appended < 0) return static_cast<int16_t>(appended);
            keywords->GetRecordId(keywordRecord.data(), id);
        }
        // Two long words cut to the same stored keyword lead to the same id. It is entered once,
        // so that the record gets one link to that keyword.
        if (id != 0 && std::find(numbers.begin(), numbers.end(), id) == numbers.end()) {
            numbers.push_back(id);
        }
    }

    TRelationKey layout;
    TZadIndexFile* direct = (options_.Flags & kFullTextDirectIndex) != 0
                                ? KeywordLinkIndex(*relations, layout)
                                : nullptr;
    // The same two ways of storing as in WritePostings; the few keys of a single record are
    // inserted without sorting.
    if (direct != nullptr) {
        std::vector<uint8_t> key(static_cast<size_t>(direct->KeyBufferSize()));
        int32_t sequence = direct->ReadKeyCount();
        for (const int32_t number : numbers) {
            layout.Write(key.data(), static_cast<int32_t>(key.size()), ++sequence, number,
                         current_.RecNo, current_.Mask);
            const int16_t inserted = direct->Insert(key.data());
            if (inserted < 0) return inserted;
        }
        const int16_t flushed = direct->Flush();
        return flushed < 0 ? flushed : int16_t{0};
    }
    std::vector<uint8_t> relationRecord(static_cast<size_t>(relations->GetRecordSize()));
    for (const int32_t number : numbers) {
        Blank(relationRecord);
        relations->SetLinkField(relationRecord.data(), kFirstLinkColumn, current_.RecordId, false);
        relations->SetLinkField(relationRecord.data(), kSecondLinkColumn, number, false);
        const int32_t appended = relations->AppendRecord(relationRecord.data(), nullptr);
        if (appended < 0) return static_cast<int16_t>(appended);
    }
    return 0;
}

// ---- Searching -----------------------------------------------------------------

class TFullTextSearch {
public:
    TFullTextSearch(TZadServices& services, TZadRelation& keywords, int16_t mainTable,
                    std::u16string_view text, int16_t mask,
                    std::vector<TZadRelation*> relationTables, std::u16string_view operators,
                    std::string_view extraLetters)
        : services_(services),
          keywords_(keywords),
          main_table_(mainTable),
          text_(text),
          mask_(mask),
          relation_tables_(std::move(relationTables)),
          chars_(false, extraLetters) {
        // The three characters stand for and, or and not, in this order; a text of another length
        // leaves the defaults "," "+" and "-" in place.
        if (operators.size() == 3) {
            and_ = operators[0];
            or_ = operators[1];
            not_ = operators[2];
        }
    }

    int32_t Run(TZadBitArray& bits) {
        ParseOr(bits);
        if (error_ == 0) {
            SkipBlanks();
            // Whatever the grammar could not use is an error: "a b" stops at b because no operator
            // joins the words, and "a)" stops at the bracket.
            if (pos_ < text_.size()) error_ = kFullTextTrailingText;
        }
        if (error_ != 0) return error_;
        return bits.CountBits();
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() && text_[pos_] <= u' ') ++pos_;
    }
    // Consumes the character only if it matches; blanks before it are skipped either way.
    bool At(char16_t c) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void ParseOr(TZadBitArray& result) {
        // Or binds weakest: with the default signs "a+b,-c" is a or (b and not c), since ParseAnd
        // takes everything between two "+".
        ParseAnd(result);
        while (error_ == 0 && At(or_)) {
            // The right side gets an array of the same size, so that the two can be combined bit
            // by bit.
            TZadBitArray other(result.BitCount(), false);
            ParseAnd(other);
            TZadBitArray::OrBits(result, other);
        }
    }

    void ParseAnd(TZadBitArray& result) {
        ParseTerm(result);
        while (error_ == 0) {
            // And and not have the same rank and are applied from left to right. "a-b" and "a,-b"
            // mean the same: the records of a without those of b.
            bool exclude;
            if (At(and_)) {
                exclude = At(not_);
            } else if (At(not_)) {
                exclude = true;
            } else {
                return;
            }
            TZadBitArray other(result.BitCount(), false);
            ParseTerm(other);
            if (exclude) {
                TZadBitArray::AndNot(result, other);
            } else {
                TZadBitArray::AndBits(result, other);
            }
        }
    }

    void ParseTerm(TZadBitArray& result) {
        // A term starts from no records, so a missing one matches nothing. "-a" is therefore
        // empty: it takes a away from an empty set.
        result.ClearAll();
        SkipBlanks();
        if (pos_ >= text_.size()) return;
        if (text_[pos_] == u'(') {
            ++pos_;
            // Each bracket adds three nested calls, so the limit keeps a long row of "(" from
            // using up the stack.
            if (++depth_ > kMaxSearchNesting) {
                error_ = kFullTextMissingBracket;
                return;
            }
            ParseOr(result);
            --depth_;
            if (error_ == 0 && !At(u')')) error_ = kFullTextMissingBracket;
            return;
        }
        const size_t start = pos_;
        while (pos_ < text_.size() &&
               (chars_.IsWordChar(text_[pos_]) || text_[pos_] == u'*' || text_[pos_] == u'?')) {
            ++pos_;
        }
        // If no word character was found the position has not moved, and the callers report the
        // character as trailing text or a missing bracket.
        if (pos_ > start) MarkPattern(text_.substr(start, pos_ - start), result);
    }

    // Every keyword matching the pattern adds the main records of its
    // relation-table entries.
    void MarkPattern(std::u16string_view pattern, TZadBitArray& result) {
        TZadIndexFile* index = UserIndex(keywords_, 1);
        if (index == nullptr) return;
        // The index can only narrow the search by the text before the first wildcard. For "wal*"
        // it is read from "wal" onward; a pattern that begins with a wildcard has an empty prefix
        // and goes through all keywords.
        const size_t wildcard = pattern.find_first_of(u"*?");
        const std::u16string_view prefix = pattern.substr(0, wildcard);
        const TZadKeyFieldList fields = index->KeyFields();
        const size_t size = static_cast<size_t>(index->KeyBufferSize());
        std::vector<uint8_t> record(static_cast<size_t>(keywords_.GetRecordSize()));
        std::vector<uint8_t> lower(size);
        std::vector<uint8_t> upper(size);
        Blank(record);
        WriteKeyword(keywords_, record.data(), prefix);
        keywords_.BuildKey(record.data(), fields, lower.data(), 0);
        // The upper bound is the prefix followed by the highest key characters up to the column
        // length, with the largest record number, so that keywords beginning with the prefix lie
        // below it.
        WideString high(prefix);
        high += TZadServices::MaxKeyStringW(
            std::max<int32_t>(KeywordLength(keywords_) - static_cast<int32_t>(prefix.size()), 1));
        WriteKeyword(keywords_, record.data(), high);
        keywords_.BuildKey(record.data(), fields, upper.data(),
                           std::numeric_limits<int32_t>::max());
        std::vector<uint8_t> key = lower;
        for (int16_t r = index->FindKey(key.data()); r == 0; r = index->Next(key.data())) {
            uint8_t flag = 1;
            if (keywords_.CompareKeys(upper.data(), key.data(), flag, fields)) break;
            const bool equal = keywords_.KeyFieldsEqual(lower.data(), key.data(), fields);
            // Without a wildcard only keys equal to the word itself count, so the walk ends at the
            // first different one.
            if (wildcard == std::u16string_view::npos && !equal) break;
            const int32_t recNo = TzfMemory::ReadInteger(key.data(), 0);
            if (keywords_.ReadRecord(recNo, record.data()) != 0) continue;
            // The prefix range is wider than the pattern: "w*d" also passes "walk" in the index,
            // and the full comparison drops it here.
            if (!MatchesWildcardW(ReadKeyword(keywords_, record.data()), pattern, false,
                                  kNoEscapeChar, u'*', u'?')) {
                continue;
            }
            int32_t id = 0;
            if (keywords_.GetRecordId(record.data(), id) < 0) continue;
            for (TZadRelation* relations : relation_tables_) MarkEntries(*relations, id, result);
        }
    }

    // The entries of the relation table's keyword-link index for the keyword.
    void MarkEntries(TZadRelation& relations, int32_t keywordId, TZadBitArray& result) {
        // Either column may be the link to the main table. The index read is the one that leads
        // with the keyword's link: number 2 if column 1 is the main table, otherwise number 1.
        const bool firstIsMain = LinkTarget(relations, kFirstLinkColumn) == main_table_;
        TZadIndexFile* index = UserIndex(relations, firstIsMain ? 2 : 1);
        TRelationKey layout;
        if (index == nullptr || !layout.Read(*index)) return;
        const int32_t otherTable =
            LinkTarget(relations, firstIsMain ? kFirstLinkColumn : kSecondLinkColumn);
        if (services_.LocalSession == nullptr ||
            !services_.LocalSession->IsRelationOpen(static_cast<uint16_t>(otherTable))) {
            return;
        }
        std::vector<uint8_t> key(static_cast<size_t>(index->KeyBufferSize()));
        // The smallest values for the other side and the mask put the search key before the
        // keyword's entries, so the walk begins at the first of them.
        layout.Write(key.data(), static_cast<int32_t>(key.size()), 0, keywordId,
                     std::numeric_limits<int32_t>::min(), std::numeric_limits<int16_t>::min());
        for (int16_t r = index->FindKey(key.data()); r == 0; r = index->Next(key.data())) {
            if (layout.LinkOf(key.data()) != keywordId) break;
            // A mask of 0 takes all entries; otherwise one common bit is enough. Mask 6 accepts an
            // entry with 4 and skips one with 1. An index without a mask field gives 0, so a
            // nonzero mask finds nothing there.
            if (mask_ != 0 && (layout.MaskOf(key.data()) & mask_) == 0) continue;
            const int32_t v = layout.OtherOf(key.data());
            // Record n is bit n - 1. Records beyond the size of the caller's array are left out.
            if (v <= result.BitCount()) result.SetBit(v - 1, true);
        }
    }

    TZadServices& services_;
    TZadRelation& keywords_;
    int16_t main_table_;
    std::u16string_view text_;
    int16_t mask_;
    std::vector<TZadRelation*> relation_tables_;
    TWordChars chars_;
    char16_t and_ = u',';
    char16_t or_ = u'+';
    char16_t not_ = u'-';
    size_t pos_ = 0;
    int32_t depth_ = 0;
    int16_t error_ = 0;
};

}  // namespace

bool StopWordLess(std::string_view a, std::string_view b) {
    // The one order for stop words: the sort in ReadStopWords and the binary search in IsStopWord
    // must both use it.
    return CollateCompare(a, b) < 0;
}

std::vector<AnsiString> ReadStopWords(std::string_view fileName) {
    // Each line of the file is one stop word, taken as it stands. An empty name or a file that
    // cannot be read gives an empty list, which filters nothing.
    std::vector<AnsiString> words;
    if (fileName.empty()) return words;
    TTextLines lines;
    if (ReadTextLines(fileName, lines, kFileLineLimit) != 0) return words;
    for (const TTextLine* line = lines.get(); line != nullptr; line = line->Next.get()) {
        words.push_back(line->Text);
    }
    std::sort(words.begin(), words.end(),
              [](const AnsiString& a, const AnsiString& b) { return StopWordLess(a, b); });
    // Removes words the collation treats as equal; unique sees only neighbours, so it depends on
    // the sort before it.
    words.erase(std::unique(words.begin(), words.end(),
                            [](const AnsiString& a, const AnsiString& b) {
                                return CollateCompare(a, b) == 0;
                            }),
                words.end());
    return words;
}

int32_t FullTextBuild(TZadServices& services, int16_t mainTable, std::string_view fieldCode,
                      const TFullTextProgress& progress, std::string_view stopFieldCode,
                      const TFullTextOptions& options, int16_t keywordTable,
                      int16_t relationTable) {
    // A build uses the wide letter rule and scans the text as it is, while FullTextAddRecord
    // passes true and so takes the eight-bit rule and the way through ANSI.
    TFullTextScanner scanner(services, options, false);
    return scanner.Build(mainTable, fieldCode, progress, stopFieldCode, keywordTable,
                         relationTable);
}

int16_t FullTextAddRecord(TZadServices& services, IZadAccessor& main, std::string_view fieldCode,
                          std::string_view stopFieldCode, const TFullTextOptions& options,
                          int16_t keywordTable, int16_t relationTable) {
    TFullTextScanner scanner(services, options, true);
    return scanner.AddRecord(main, fieldCode, stopFieldCode, keywordTable, relationTable);
}

int32_t FullTextSearch(TZadServices& services, int16_t mainTable, int16_t keywordTable,
                       std::u16string_view text, TZadBitArray& bits, int16_t mask,
                       std::span<const int16_t> relationTables, std::u16string_view operators,
                       std::string_view extraLetters) {
    IZadLocalSession* session = services.LocalSession;
    TZadRelation* keywords = session != nullptr ? session->GetRelation(keywordTable) : nullptr;
    if (keywords == nullptr || !keywords->HasRecordIdColumn()) return kFullTextNoRecordId;
    std::vector<TZadRelation*> tables;
    for (const int16_t number :
         relationTables.first(std::min<size_t>(relationTables.size(), kFullTextRelationTables))) {
        // A 0 is an unused place in the list and is skipped; entries past the first
        // kFullTextRelationTables are not looked at.
        if (number == 0) continue;
        TZadRelation* relation =
            number > 0 && session->IsRelationOpen(static_cast<uint16_t>(number))
                ? session->GetRelation(number)
                : nullptr;
        IZadEngineTable* table = AsEngineTable(relation);
        // One unsuitable table refuses the whole search, rather than giving a result that leaves
        // its records out.
        if (table == nullptr || !table->IsRelationTable()) return kFullTextBadRelation;
        tables.push_back(relation);
    }
    // Cleared only after the checks, so a search refused before this point leaves the caller's
    // bits as they were.
    bits.ClearAll();
    TFullTextSearch search(services, *keywords, mainTable, text, mask, std::move(tables), operators,
                           extraLetters);
    return search.Run(bits);
}

}  // namespace zad
