/*
 * Answers keyword searches for a full-text index from an in-memory relation and the index over its
 * column 1. A search builds a key from a word and a record number, places current_ on an index
 * entry with FindKey and walks on with Next, until the word differs or the upper key is passed.
 * The record number in current_ then leads to the record with the keyword and its RecordId. Word
 * and range searches share current_, so starting one drops the position of the other.
 */
#include "tests/support/mem_fulltext_dictionary.h"

#include "engine/language/column_defs.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"

namespace testsupport {

MemFulltextDictionary::MemFulltextDictionary(MemRelation& relation) : relation_(relation) {}

// Looks for an index by a field list that describes column 1. A found slot is remembered, a miss
// is not, so an index added later is still found. fields_ is filled with the hit, and KeyOf needs
// it.
int16_t MemFulltextDictionary::KeywordIndex() {
    if (index_ >= 0) return index_;
    if (relation_.GetColumnCount() < 1) return -1;
    zad::TZadKeyFieldList list{};
    zad::TzfMemory::WriteWord(list.data(), 0, 1);
    zad::TzfMemory::WriteWord(list.data(), 2, static_cast<uint16_t>(relation_.GetColumnSize(1)));
    list[4] = static_cast<uint8_t>(relation_.GetColumnType(1));
    index_ = relation_.FindIndexByFields(list, true, false);
    if (index_ >= 0) fields_ = list;
    return index_;
}

// Null both without a keyword index and when it cannot be loaded, so each search tests the result
// first.
zad::TZadIndexFile* MemFulltextDictionary::Index() {
    const int16_t n = KeywordIndex();
    if (n < 0 || !relation_.EnsureIndexLoaded(n)) return nullptr;
    return relation_.GetIndexFile(n);
}

bool MemFulltextDictionary::HasKeywordIndex() {
    return KeywordIndex() >= 0;
}

bool MemFulltextDictionary::IsWide() {
    return relation_.GetColumnType(1) == zad::kColumnWideString;
}

int32_t MemFulltextDictionary::KeywordLength() {
    const auto* def = dynamic_cast<const zad::TZadStringColumnDef*>(relation_.GetColumnDef(1));
    return def != nullptr ? def->GetLength() : 0;
}

MemFulltextDictionary::TKey MemFulltextDictionary::KeyOf(std::u16string_view word, int32_t recNo) {
    // The word goes through a record image so that BuildKey makes its key as it does for a stored
    // record, with the column's length and encoding applied.
    std::vector<uint8_t> record(static_cast<size_t>(relation_.GetRecordSize()));
    if (IsWide()) {
        relation_.SetWideStringField(record.data(), 1, word, false);
    } else {
        relation_.SetStringField(record.data(), 1, rtl::WideToAnsi(word), false);
    }
    TKey key(static_cast<size_t>(zad::KeyBufferSize(fields_, 255)));
    relation_.BuildKey(record.data(), fields_, key.data(), recNo);
    return key;
}

bool MemFulltextDictionary::Less(const TKey& a, const TKey& b) {
    uint8_t state = 1;
    return relation_.CompareKeys(a.data(), b.data(), state, fields_);
}

bool MemFulltextDictionary::FindKeyword(std::u16string_view word) {
    zad::TZadIndexFile* index = Index();
    if (index == nullptr) return false;
    // Record numbers start at 1, so 0 puts the search ahead of the word's entries. search_ keeps
    // the wanted key, as FindKey moves current_ to the entry it found, which may be of another
    // word.
    search_ = KeyOf(word, 0);
    current_ = search_;
    return index->FindKey(current_.data()) == 0 &&
           relation_.KeyFieldsEqual(search_.data(), current_.data(), fields_);
}

bool MemFulltextDictionary::NextKeyword() {
    zad::TZadIndexFile* index = Index();
    // Compares with the key left by FindKeyword, which therefore has to come first.
    return index != nullptr && index->Next(current_.data()) == 0 &&
           relation_.KeyFieldsEqual(search_.data(), current_.data(), fields_);
}

void MemFulltextDictionary::SetKeywordRange(std::u16string_view lower, int32_t lowerRecNo,
                                            std::u16string_view upper, int32_t upperRecNo) {
    // Without an index there are no key fields to build from, and the former range stays.
    if (KeywordIndex() < 0) return;
    lower_ = KeyOf(lower, lowerRecNo);
    upper_ = KeyOf(upper, upperRecNo);
}

bool MemFulltextDictionary::FirstInRange() {
    // Counted before the checks, so scans that find nothing count too.
    ++RangeScans;
    zad::TZadIndexFile* index = Index();
    if (index == nullptr || lower_.empty()) return false;
    current_ = lower_;
    // Both ends belong to the range: an entry equal to upper_ is not greater than it and is still
    // taken.
    return index->FindKey(current_.data()) == 0 && !Less(upper_, current_);
}

bool MemFulltextDictionary::NextInRange() {
    zad::TZadIndexFile* index = Index();
    return index != nullptr && index->Next(current_.data()) == 0 && !Less(upper_, current_);
}

bool MemFulltextDictionary::ReadCurrent() {
    record_.assign(static_cast<size_t>(relation_.GetRecordSize()), 0);
    // Before any search the record number is 0, which the relation answers with a blank record and
    // success.
    return relation_.ReadRecord(CurrentRecordNo(), record_.data()) == 0;
}

zad::WideString MemFulltextDictionary::CurrentKeyword() {
    zad::WideString keyword;
    if (!ReadCurrent()) return keyword;
    if (IsWide()) {
        relation_.GetWideStringField(record_.data(), 1, keyword);
    } else {
        zad::AnsiString ansi;
        relation_.GetStringField(record_.data(), 1, ansi);
        keyword = rtl::AnsiToWide(ansi);
    }
    return keyword;
}

int32_t MemFulltextDictionary::CurrentRecordNo() {
    // An entry starts with its record number in four bytes; a shorter current_ means that no
    // search has run.
    return current_.size() >= 4 ? zad::TzfMemory::ReadInteger(current_.data(), 0) : 0;
}

// Failures come back as negated message codes, so a caller tells them from an id by the sign.
int32_t MemFulltextDictionary::CurrentRecordId() {
    if (!ReadCurrent()) return -zad::kMsgRecordNotFound;
    int32_t id = 0;
    if (relation_.GetRecordId(record_.data(), id) < 0) return -zad::kMsgNoRecordIdColumn;
    return id;
}

int32_t MemFulltextDictionary::AppendKeyword(std::u16string_view word) {
    std::vector<uint8_t> record(static_cast<size_t>(relation_.GetRecordSize()));
    relation_.InitRecord(record.data());
    if (IsWide()) {
        relation_.SetWideStringField(record.data(), 1, word, false);
    } else {
        relation_.SetStringField(record.data(), 1, rtl::WideToAnsi(word), false);
    }
    // The id has to be in the record before it is appended, since the relation stores a copy of
    // these bytes.
    if (const int16_t assigned = relation_.AssignRecordId(record.data()); assigned < 0) {
        return assigned;
    }
    const int32_t recNo = relation_.AppendRecord(record.data(), nullptr);
    if (recNo < 0) return recNo;
    // The result is the RecordId, not the record number that AppendRecord gave.
    int32_t id = 0;
    relation_.GetRecordId(record.data(), id);
    return id;
}

int32_t MemFulltextDictionary::EmptyTable() {
    return relation_.EmptyTable();
}

}  // namespace testsupport
