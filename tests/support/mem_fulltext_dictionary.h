#pragma once
// The dictionary of a full-text index over an in-memory relation, as the
// engine table gives it over an accessor: column 1 holds the keyword (string
// or WideString), the relation has a RecordId column and an index whose key
// is column 1 alone.

#include <cstdint>
#include <vector>

#include "engine/storage/fulltext_index.h"
#include "engine/storage/key_field_list.h"
#include "tests/support/mem_relation.h"

namespace testsupport {

class MemFulltextDictionary final : public zad::IZadFulltextDictionary {
public:
    // REQUIRES: the relation is open and outlives the dictionary.
    explicit MemFulltextDictionary(MemRelation& relation);

    bool HasKeywordIndex() override;
    bool IsWide() override;
    int32_t KeywordLength() override;
    bool FindKeyword(std::u16string_view word) override;
    bool NextKeyword() override;
    void SetKeywordRange(std::u16string_view lower, int32_t lowerRecNo, std::u16string_view upper,
                         int32_t upperRecNo) override;
    bool FirstInRange() override;
    bool NextInRange() override;
    zad::WideString CurrentKeyword() override;
    int32_t CurrentRecordNo() override;
    int32_t CurrentRecordId() override;
    int32_t AppendKeyword(std::u16string_view word) override;
    int32_t EmptyTable() override;

    // Scans of the range so far (FirstInRange calls).
    int RangeScans = 0;

private:
    using TKey = std::vector<uint8_t>;

    // The keyword index's slot; -1 without one.
    int16_t KeywordIndex();
    zad::TZadIndexFile* Index();
    // The key of the word with the record number.
    TKey KeyOf(std::u16string_view word, int32_t recNo);
    bool Less(const TKey& a, const TKey& b);
    // Reads the current entry's record into record_.
    bool ReadCurrent();

    MemRelation& relation_;
    int16_t index_ = -1;
    zad::TZadKeyFieldList fields_{};
    TKey search_;
    TKey current_;
    TKey lower_;
    TKey upper_;
    std::vector<uint8_t> record_;
};

}  // namespace testsupport
