#pragma once
// "AGR": the article groups (three-digit Nummer, KurzBez), editable in a
// grid with its navigator for an administrator or a user with full
// article-group access, else shown read-only.

#include <QDialog>

#include <memory>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"

namespace Ui {
class TFAGR;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFAGR : public QDialog {
    Q_OBJECT
public:
    explicit TFAGR(shell::TFormHaupt* haupt);
    ~TFAGR() override;
    Ui::TFAGR& Controls() { return *ui; }

    dac::TZadTable Gruppen{nullptr};
    db::TDataSource DSGruppen{nullptr};

    void FormShow();
    void FormClose();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFAGR> ui;
    shell::TFormHaupt& haupt_;
    bool offen_ = false;
};

}  // namespace masterdata
