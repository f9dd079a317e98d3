#pragma once
// A dataset over rows held in memory, for the dataset framework's tests and
// for controls tested before a database stands behind them.
//
// Columns are declared before the dataset opens; each becomes a field
// definition and a value slot of its field's buffer form in the record.
// Rows keep their order; a bookmark is a row's id, which stays with it.
// The cursor stands on a row or on the crack before the first or after the
// last. With Filtered set, OnFilterRecord decides which rows the dataset
// shows; FindFirst and the other finds ask it always.
//
// Record buffer:
//   [ value slots of the columns | calculated-fields area | id int32 | flag ]

#include <cstdint>
#include <vector>

#include "platform/db/dataset.h"

namespace testsupport {

class MemDataSet : public db::TDataSet {
public:
    explicit MemDataSet(db::TComponent* owner = nullptr);
    ~MemDataSet() override;

    // While closed. Blob and memo columns are not kept.
    void AddColumn(const db::AnsiString& name, db::TFieldType type, int size = 0,
                   bool required = false, bool readOnly = false);
    // Appends a row of values for the columns in order (null leaves one
    // empty), past the dataset's events; while closed or in browse state.
    void AddRow(const std::vector<db::TVariant>& values);
    int RowCount() const { return static_cast<int>(rows_.size()); }
    // The stored value of a row's column, read as its field would.
    db::TVariant RowValue(int row, int column);
    void SetReadOnly(bool value) { readOnly_ = value; }
    // Counts of the cursor operations, for tests that check what ran.
    int PostCount = 0;
    int DeleteCount = 0;

    bool GetFieldData(db::TField* field, void* buffer) override;
    void SetFieldData(db::TField* field, const void* buffer) override;
    bool Locate(const db::AnsiString& keyFields, const db::TVariant& keyValues,
                db::TLocateOptions options) override;
    db::TVariant Lookup(const db::AnsiString& keyFields, const db::TVariant& keyValues,
                        const db::AnsiString& resultFields) override;
    bool BookmarkValid(const db::TBookmark& bookmark) override;
    int CompareBookmarks(const db::TBookmark& a, const db::TBookmark& b) override;
    void SetFiltered(bool value) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;

protected:
    db::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(db::TRecordBuffer& buffer) override;
    void GetBookmarkData(db::TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(db::TRecordBuffer buffer, const void* data) override;
    db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer buffer) override;
    void SetBookmarkFlag(db::TRecordBuffer buffer, db::TBookmarkFlag flag) override;
    db::TGetResult GetRecord(db::TRecordBuffer buffer, db::TGetMode mode, bool doCheck) override;
    int GetRecordSize() override { return recordSize_; }
    void InternalAddRecord(db::TRecordBuffer buffer, bool append) override;
    void InternalClose() override;
    void InternalDelete() override;
    void InternalFirst() override { cursor_ = -1; }
    void InternalGotoBookmark(const void* bookmark) override;
    void InternalInitFieldDefs() override;
    void InternalInitRecord(db::TRecordBuffer buffer) override;
    void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
    void InternalOpen() override;
    void InternalPost() override;
    void InternalSetToRecord(db::TRecordBuffer buffer) override;
    bool IsCursorOpen() const override { return open_; }
    bool GetCanModify() override { return !readOnly_; }
    int GetRecordCount() override;
    int GetRecNo() override;
    void SetRecNoValue(int value) override;
    bool FindRecord(bool restart, bool goForward) override;
    void ClearCalcFields(db::TRecordBuffer buffer) override;

private:
    struct Column {
        db::AnsiString name;
        db::TFieldType type;
        int size;
        bool required;
        bool readOnly;
        int offset;
        int slotSize;
    };
    struct Row {
        int32_t id;
        std::vector<uint8_t> data;
    };

    uint8_t* SlotOf(db::TRecordBuffer record, db::TField* field) const;
    int32_t IdOf(db::TRecordBuffer buffer) const;
    int IndexOfId(int32_t id) const;
    // Loads row index into buffer; whether the filter (when on) takes it.
    bool LoadRow(int index, db::TRecordBuffer buffer, bool filtered);
    // The index of the first row from start (in direction step) that the
    // filter handler takes and whose key fields match; -1 when none.
    int FindRow(int start, int step, bool useFilter, const std::vector<db::TField*>& keys,
                const db::TVariant& values, db::TLocateOptions options);
    void ApplyFilterChange();

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    int32_t nextId_ = 1;
    int recordSize_ = 0;
    int bufferSize_ = 0;
    int cursor_ = -1;
    bool open_ = false;
    bool readOnly_ = false;
    std::vector<uint8_t> scratch_;
};

}  // namespace testsupport
