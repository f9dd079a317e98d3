#pragma once
// "Positionen": the positions of one of the customer's documents, read-only,
// under a heading ("Rechnung: 1001"), with the long text of the current one.

#include <QDialog>

#include <memory>

#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFPosAnzeigen;
}

namespace db {
class TDataSet;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFPosAnzeigen : public QDialog {
    Q_OBJECT
public:
    explicit TFPosAnzeigen(shell::TFormHaupt* haupt);
    ~TFPosAnzeigen() override;

    Ui::TFPosAnzeigen& Controls() { return *ui; }
    void SetUeberschrift(const rtl::AnsiString& text);
    // Shows every column of the open dataset modally; lets go of it after.
    void Zeigen(db::TDataSet& positionen);

private:
    void LangtextAnzeigen();
    std::unique_ptr<Ui::TFPosAnzeigen> ui;
    db::TDataSource DataSource1{nullptr};
};

}  // namespace masterdata
