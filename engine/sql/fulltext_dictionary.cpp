/*
 * Looks up, ranges over and appends keywords in a table through its index on column 1. A word is
 * turned into an index key, the index is positioned with it, and the entry reached stays in
 * current_, from which record number, keyword and id are read. Equality search and range walk
 * share that one position, so starting one abandons the other. SetKeywordRange must come before
 * FirstInRange, and the Next methods need a position to go on from.
 */
#include "engine/sql/fulltext_dictionary.h"

#include "engine/language/column_defs.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

constexpr int32_t kKeywordColumn = 1;

}  // namespace

// relation_ is bound through the member, since the parameter is already moved from; accessor_ must
// therefore stay declared before relation_.
TZadAccessorDictionary::TZadAccessorDictionary(std::unique_ptr<IZadAccessor> accessor)
    : accessor_(std::move(accessor)), relation_(*accessor_->GetRelation()) {}

TZadAccessorDictionary::~TZadAccessorDictionary() = default;

// Only a slot that was found is remembered. Without one, each call searches again, so an index
// created later is still noticed.
int16_t TZadAccessorDictionary::KeywordIndex() {
    if (index_ >= 0) return index_;
    if (relation_.GetColumnCount() < kKeywordColumn) return -1;
    TZadKeyFieldList list{};
    // The list's first field is laid out by hand: column number at byte 0, column size at byte 2,
    // type at byte 4. For a column of size 40 that gives 1, 40 and the type; the remaining bytes
    // stay zero.
    TzfMemory::WriteWord(list.data(), 0, kKeywordColumn);
    TzfMemory::WriteWord(list.data(), 2,
                         static_cast<uint16_t>(relation_.GetColumnSize(kKeywordColumn)));
    list[4] = static_cast<uint8_t>(relation_.GetColumnType(kKeywordColumn));
    index_ = relation_.FindIndexByFields(list, true, false);
    if (index_ >= 0) fields_ = list;
    return index_;
}

// Loads the index on demand. Null stands for a missing index as well as a failed load, so callers
// report both as nothing found.
TZadIndexFile* TZadAccessorDictionary::Index() {
    const int16_t n = KeywordIndex();
    if (n < 0 || !relation_.EnsureIndexLoaded(n)) return nullptr;
    return relation_.GetIndexFile(n);
}

bool TZadAccessorDictionary::HasKeywordIndex() {
    return KeywordIndex() >= 0;
}

bool TZadAccessorDictionary::IsWide() {
    return relation_.GetColumnType(kKeywordColumn) == kColumnWideString;
}

// Gives 0 when column 1 is not defined as a string column.
int32_t TZadAccessorDictionary::KeywordLength() {
    const auto* def =
        dynamic_cast<const TZadStringColumnDef*>(relation_.GetColumnDef(kKeywordColumn));
    return def != nullptr ? def->GetLength() : 0;
}

// Writes the word into a blank record and lets the relation build the key, so it goes through the
// column's own storage form. REQUIRES: KeywordIndex has found a slot, because fields_ is filled
// only then.
TZadAccessorDictionary::TKey TZadAccessorDictionary::KeyOf(std::u16string_view word,
                                                           int32_t recNo) {
    std::vector<uint8_t> record(static_cast<size_t>(relation_.GetRecordSize()));
    if (IsWide()) {
        relation_.SetWideStringField(record.data(), kKeywordColumn, word, false);
    } else {
        relation_.SetStringField(record.data(), kKeywordColumn, rtl::WideToAnsi(word), false);
    }
    TKey key(static_cast<size_t>(KeyBufferSize(fields_, kMaxKeyFields - 1)));
    relation_.BuildKey(record.data(), fields_, key.data(), recNo);
    return key;
}

bool TZadAccessorDictionary::Less(const TKey& a, const TKey& b) {
    uint8_t state = 1;
    return relation_.CompareKeys(a.data(), b.data(), state, fields_);
}

bool TZadAccessorDictionary::FindKeyword(std::u16string_view word) {
    TZadIndexFile* index = Index();
    if (index == nullptr) return false;
    search_ = KeyOf(word, 0);
    // FindKey overwrites the buffer it gets with the entry it reaches. search_ keeps the word's
    // key for the comparison here and in NextKeyword.
    current_ = search_;
    return index->FindKey(current_.data()) == 0 &&
           relation_.KeyFieldsEqual(search_.data(), current_.data(), fields_);
}

// After false, current_ may already hold the entry of another word, so the Current methods are
// meaningful only after true.
bool TZadAccessorDictionary::NextKeyword() {
    TZadIndexFile* index = Index();
    return index != nullptr && !current_.empty() && index->Next(current_.data()) == 0 &&
           relation_.KeyFieldsEqual(search_.data(), current_.data(), fields_);
}

void TZadAccessorDictionary::SetKeywordRange(std::u16string_view lower, int32_t lowerRecNo,
                                             std::u16string_view upper, int32_t upperRecNo) {
    if (KeywordIndex() < 0) return;
    lower_ = KeyOf(lower, lowerRecNo);
    upper_ = KeyOf(upper, upperRecNo);
}

bool TZadAccessorDictionary::FirstInRange() {
    TZadIndexFile* index = Index();
    if (index == nullptr || lower_.empty()) return false;
    current_ = lower_;
    // The upper bound is inclusive: an entry equal to upper_ is not greater than it and still
    // counts.
    return index->FindKey(current_.data()) == 0 && !Less(upper_, current_);
}

bool TZadAccessorDictionary::NextInRange() {
    TZadIndexFile* index = Index();
    return index != nullptr && !current_.empty() && index->Next(current_.data()) == 0 &&
           !Less(upper_, current_);
}

// With no position the record number is 0, and the read is refused before the relation is asked.
bool TZadAccessorDictionary::ReadCurrent() {
    record_.assign(static_cast<size_t>(relation_.GetRecordSize()), 0);
    const int32_t recNo = CurrentRecordNo();
    return recNo > 0 && relation_.ReadRecord(recNo, record_.data()) == 0;
}

// An empty result can also mean that the record could not be read.
WideString TZadAccessorDictionary::CurrentKeyword() {
    WideString keyword;
    if (!ReadCurrent()) return keyword;
    if (IsWide()) {
        relation_.GetWideStringField(record_.data(), kKeywordColumn, keyword);
    } else {
        AnsiString ansi;
        relation_.GetStringField(record_.data(), kKeywordColumn, ansi);
        keyword = rtl::AnsiToWide(ansi);
    }
    return keyword;
}

// An index key begins with its record number in four bytes; a shorter buffer means there is no
// current entry.
int32_t TZadAccessorDictionary::CurrentRecordNo() {
    return current_.size() >= 4 ? TzfMemory::ReadInteger(current_.data(), 0) : 0;
}

// Failures come back as negated message codes, so callers must test for a negative value before
// using the id.
int32_t TZadAccessorDictionary::CurrentRecordId() {
    if (!ReadCurrent()) return -kMsgRecordNotFound;
    int32_t id = 0;
    if (relation_.GetRecordId(record_.data(), id) < 0) return -kMsgNoRecordIdColumn;
    return id;
}

// Does not look for the word first; avoiding duplicates is up to the caller. The record is
// initialised before the keyword is set, and gets its id before it is appended. The result is that
// id, not the record number, or a negative code from the step that failed.
int32_t TZadAccessorDictionary::AppendKeyword(std::u16string_view word) {
    std::vector<uint8_t> record(static_cast<size_t>(relation_.GetRecordSize()));
    if (const int16_t initialised = relation_.InitRecord(record.data()); initialised < 0) {
        return initialised;
    }
    if (IsWide()) {
        relation_.SetWideStringField(record.data(), kKeywordColumn, word, false);
    } else {
        relation_.SetStringField(record.data(), kKeywordColumn, rtl::WideToAnsi(word), false);
    }
    if (const int16_t assigned = relation_.AssignRecordId(record.data()); assigned < 0) {
        return assigned;
    }
    const int32_t recNo = relation_.AppendRecord(record.data(), nullptr);
    if (recNo < 0) return recNo;
    int32_t id = 0;
    relation_.GetRecordId(record.data(), id);
    return id;
}

int32_t TZadAccessorDictionary::EmptyTable() {
    // Dropping the position makes both Next methods return false instead of going on from an entry
    // of the emptied table.
    current_.clear();
    return relation_.EmptyTable();
}

int16_t TZadAccessorDictionary::BeginAccess(bool write) {
    return write ? relation_.BeginWrite() : relation_.BeginRead();
}

// REQUIRES: the same flag as the matching BeginAccess, or the wrong bracket is closed.
void TZadAccessorDictionary::EndAccess(bool write) {
    if (write) {
        relation_.EndWrite();
    } else {
        relation_.EndRead();
    }
}

void TZadAccessorDictionary::ReportError(int16_t code, const AnsiString& text) {
    relation_.SetError(code, text);
}

}  // namespace zad
