#pragma once
// The batch-move component: a holder of the settings of an import or export
// between a dataset component and a file. It moves nothing itself.

#include "engine/access/zad_dataset.h"
#include "platform/db/component.h"
#include "platform/db/string_list.h"

namespace dac {

enum class TBatchMoveDirection : uint8_t { bmdImport, bmdExport };
using enum TBatchMoveDirection;

class TZadBatchMove : public db::TComponent {
public:
    explicit TZadBatchMove(db::TComponent* owner);
    ~TZadBatchMove() override;

    TZadDataSet* ZadDataSet() const { return zadDataSet_; }
    void SetZadDataSet(TZadDataSet* dataSet);
    db::TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(db::TDataSet* dataSet);
    AnsiString FileName;
    TZadTableFormat FileType = tffDBase;
    TZadCharSet CharSet = tcsAnsi;
    char Quote = 0;
    char Separator = 0;
    TBatchMoveDirection Direction = bmdImport;
    bool RecalcAutoInc = true;
    bool ColumnNames = false;
    // Copied, never shared.
    db::TStringList& Mappings() { return mappings_; }
    void SetMappings(const db::TStringList& mappings) { mappings_.Assign(mappings); }
    TZadBatchMode Mode = tbmAppend;
    WideString Filter;
    TZadProgressEvent OnProgress;

    void Notification(db::TComponent* component, db::TOperation operation) override;

private:
    TZadDataSet* zadDataSet_ = nullptr;
    db::TDataSet* dataSet_ = nullptr;
    db::TStringList mappings_;
};

}  // namespace dac
