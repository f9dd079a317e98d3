#pragma once
// "Entwürfe" / "Nicht gedruckte Dokumente": the documents saved without a
// final number (Nummer below 0), newest first, over its own table component
// on "Dokumente.dat" (the main form's list keeps its index and filter). A
// double click hands the row's ID to the main form as AktDokumentID and
// closes.

#include <QDialog>

#include <memory>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"

namespace Ui {
class TFEntwurf;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFEntwurf : public QDialog {
    Q_OBJECT
public:
    explicit TFEntwurf(shell::TFormHaupt* haupt);
    ~TFEntwurf() override;

    Ui::TFEntwurf& Controls() { return *ui; }
    dac::TZadTable Tabelle1{nullptr};

    void FormShow();
    void FormClose();
    void DBGrid1DblClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFEntwurf> ui;
    shell::TFormHaupt& haupt_;
    db::TDataSource DataSource1{nullptr};
    bool offen_ = false;
};

}  // namespace masterdata
