#pragma once
// The dictionary of a table's full-text index: a table of the session whose
// column 1 holds the keywords (string or WideString), whose RecordId is a
// keyword's id, and which has an index on column 1 alone. The table reaches
// it through an accessor of the session ("Dictionary_Accessor"); lookups walk
// the keyword index, new keywords are appended as records. It is also the
// full-text index's write access to the dictionary table.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/storage/fulltext_index.h"

namespace zad {

class TZadAccessorDictionary final : public IZadFulltextDictionary, public IZadIndexAccess {
public:
    // REQUIRES: the accessor's relation is open and outlives the dictionary.
    explicit TZadAccessorDictionary(std::unique_ptr<IZadAccessor> accessor);
    ~TZadAccessorDictionary() override;

    TZadRelation& Relation() const { return relation_; }

    // ---- IZadFulltextDictionary ----
    bool HasKeywordIndex() override;
    bool IsWide() override;
    int32_t KeywordLength() override;
    bool FindKeyword(std::u16string_view word) override;
    bool NextKeyword() override;
    void SetKeywordRange(std::u16string_view lower, int32_t lowerRecNo, std::u16string_view upper,
                         int32_t upperRecNo) override;
    bool FirstInRange() override;
    bool NextInRange() override;
    WideString CurrentKeyword() override;
    int32_t CurrentRecordNo() override;
    int32_t CurrentRecordId() override;
    int32_t AppendKeyword(std::u16string_view word) override;
    int32_t EmptyTable() override;

    // ---- IZadIndexAccess: the dictionary table's brackets ----
    int16_t BeginAccess(bool write) override;
    void EndAccess(bool write) override;
    void ReportError(int16_t code, const AnsiString& text) override;

private:
    using TKey = std::vector<uint8_t>;

    // The keyword index's slot; -1 without one.
    int16_t KeywordIndex();
    TZadIndexFile* Index();
    // The key of the word with the record number.
    TKey KeyOf(std::u16string_view word, int32_t recNo);
    bool Less(const TKey& a, const TKey& b);
    // Reads the current entry's record into record_.
    bool ReadCurrent();

    std::unique_ptr<IZadAccessor> accessor_;
    TZadRelation& relation_;
    int16_t index_ = -1;
    TZadKeyFieldList fields_{};
    TKey search_;
    TKey current_;
    TKey lower_;
    TKey upper_;
    std::vector<uint8_t> record_;
};

}  // namespace zad
