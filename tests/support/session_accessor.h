#pragma once
// The language's tests run twice: over the fakes of this folder, and over the
// SQL layer's own accessor, evaluation context and link model. A test's
// accessor is a SessionAccessor: by itself it is a FakeAccessor; in a session
// that has real accessors (IRealAccessors) it hands every call to the real
// accessor of its slot, so that what a test does through it and what the
// interpreter does through the session reach the same accessor. Tests derive
// from it to make calls fail as before.

#include "tests/support/fake_sql_services.h"

namespace testsupport {

// A session whose slots have real accessors.
class IRealAccessors {
public:
    virtual ~IRealAccessors() = default;
    // Null when the slot has none.
    virtual zad::IZadAccessor* RealAccessor(uint16_t relationNumber) = 0;
};

class SessionAccessor : public FakeAccessor {
public:
    SessionAccessor(zad::TZadRelation& relation, uint16_t relationNumber,
                    zad::TZadServices* services = nullptr, FakeDbContext* context = nullptr)
        : FakeAccessor(relation, relationNumber, services, context), services_(services) {}

    // The real accessor the calls go to; null when they stay with the fake.
    zad::IZadAccessor* Real() const;

    int32_t GetRecNo() const override;
    uint8_t GetAccessKind() const override;
    int16_t GetIndexNumber() const override;
    uint8_t GetEditState() const override;
    zad::TZadBookmarkList& GetBookmarks() override;
    void SetRenumberHandler(TRenumberHandler handler) override;
    uint8_t* GetRecordBuffer() override;
    bool HasCurrentRecord() override;
    void SetAccess(int32_t flag, int16_t index) override;
    void SetRange(int16_t index, const uint8_t* lower, const uint8_t* upper) override;
    int16_t SetRangeFromTexts(int16_t index, std::u16string_view lower, char16_t separator,
                              std::u16string_view upper) override;
    void ClearRange() override;
    void SetConditionRange(std::span<const uint8_t> conditionCode) override;
    int16_t First() override;
    int16_t Next() override;
    int16_t Prior() override;
    int16_t Last() override;
    int16_t GotoRecord(int32_t recNo) override;
    void ResetPosition() override;
    void BlankRecord(bool withDefaults) override;
    int16_t NewRecord() override;
    int16_t ModifyRecord() override;
    int16_t PostRecord() override;
    int16_t Cancel() override;
    int16_t AppendRecord() override;
    int16_t WriteRecord(int32_t recNo) override;
    int16_t DeleteRecord() override;
    int16_t GetRecordId(int32_t& id) override;
    int32_t GetRecordCount() override;
    uint8_t* GetIndexKeyBuffer(int32_t level) override;
    uint8_t* GetCurrentKey() override;
    int32_t GetKeySize() override;
    // Counted in ColumnReads either way.
    int16_t FetchFieldValue(int32_t mode, int32_t column, zad::TZadVariant& value) override;
    int16_t GetFieldData(int32_t column, int32_t exchangeType, int32_t& length,
                         void* destination) override;
    int32_t GetFieldAsWideString(int32_t column, WideString& text) override;
    int32_t GetFieldAsString(int32_t column, AnsiString& text) override;
    int16_t SetFieldAsString(int32_t column, std::string_view text, int32_t flag) override;
    int16_t SetFieldAsWideString(int32_t column, std::u16string_view text, int32_t flag) override;
    int16_t SetFieldValue(int32_t column, const zad::TZadVariant& value) override;
    int16_t SetFieldData(int32_t column, const void* bytes, bool isNull) override;
    int16_t PutField(int32_t column, int32_t layout, int32_t flag,
                     const void* valueBuffer) override;
    int16_t GetMemoString(int32_t column, AnsiString& text, int32_t maxLength) override;
    int16_t GetWideMemoString(int32_t column, WideString& text) override;
    int16_t GetBlobString(int32_t column, AnsiString& bytes, int32_t maxLength) override;
    int16_t SetMemoString(int32_t column, std::string_view text) override;
    int16_t SetWideMemoString(int32_t column, std::u16string_view text) override;
    int16_t SetBlobString(int32_t column, std::string_view bytes) override;
    int32_t GetBlobSize(int32_t column) override;
    int32_t GetBlobKind(int32_t column) override;
    void CopyRecordTo(uint8_t* buffer) override;
    void SetRecordBuffer(const uint8_t* buffer) override;
    int16_t CopyMappedFields(zad::IZadAccessor& source,
                             const std::vector<int16_t>& mapping) override;
    void PushState() override;
    void PopState() override;
    void SetFullTextResult(std::unique_ptr<zad::TZadFulltextResult> result) override;
    zad::TZadFulltextResult* GetFullTextResult() override;

private:
    zad::TZadServices* services_;
};

}  // namespace testsupport
