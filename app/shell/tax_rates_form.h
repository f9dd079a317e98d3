#pragma once
// "Steuersätze": names and rates of the ten tax codes in the client's one
// Steuersaetze row, for administrators. Code 0 is the tax-free code and
// stays as it is. The settings take the new values when they are read
// next; documents keep the rates they hold.

#include <QDialog>

#include <memory>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/ui/db_controls.h"

namespace Ui {
class TFSteuersaetze;
}

namespace shell {

class TFormHaupt;

class TFSteuersaetze : public QDialog {
    Q_OBJECT
public:
    explicit TFSteuersaetze(TFormHaupt* haupt);
    ~TFSteuersaetze() override;
    Ui::TFSteuersaetze& Controls() { return *ui; }

    void FormShow();
    void FormClose();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFSteuersaetze> ui;
    db::TDataSource DataSource1{nullptr};
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    bool offen_ = false;
};

// The menu's "Steuersätze": administrators only, never while a document is
// edited.
void Steuerstze1Click(TFormHaupt& haupt);
// The dialog without the checks.
void SteuersaetzeZeigen(TFormHaupt& haupt);

}  // namespace shell
