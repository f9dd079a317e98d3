#pragma once
// "Geburtstage": the customers' contacts whose birthday is due, read-only
// over the query q1 that the start fills and opens; closing closes it.

#include <QDialog>

#include <memory>

#include "engine/access/zad_query.h"
#include "platform/db/data_source.h"

namespace Ui {
class TFGeburtst;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFGeburtst : public QDialog {
    Q_OBJECT
public:
    explicit TFGeburtst(shell::TFormHaupt* haupt);
    ~TFGeburtst() override;

    Ui::TFGeburtst& Controls() { return *ui; }
    dac::TZadQuery q1{nullptr};

    void FormClose();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFGeburtst> ui;
    db::TDataSource DataSource1{nullptr};
};

}  // namespace masterdata
