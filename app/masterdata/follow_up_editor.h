#pragma once
// "Wiedervorlage": the current user's follow-ups in an editable grid with a
// navigator (first, prior, next, last, insert, delete), over its own table
// component on "Wiedervorlage.dat" ordered by user, date and number. A new
// row belongs to the current user. Closing posts a pending edit or insert.

#include <QDialog>

#include <memory>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"

namespace Ui {
class TFWiedervorlage;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFWiedervorlage : public QDialog {
    Q_OBJECT
public:
    explicit TFWiedervorlage(shell::TFormHaupt* haupt);
    ~TFWiedervorlage() override;

    Ui::TFWiedervorlage& Controls() { return *ui; }
    dac::TZadTable Tabelle1{nullptr};

    void FormShow();
    void FormClose();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Zelleneditor;
    std::unique_ptr<Ui::TFWiedervorlage> ui;
    shell::TFormHaupt& haupt_;
    db::TDataSource DataSource1{nullptr};
    bool offen_ = false;
};

}  // namespace masterdata
