#pragma once
// Locking and unlocking invoices and credit notes of a date range
// ("Sperren"): every R and G with a positive number dated within the two
// dates gets PosAnker 1 (locked) or 0.

#include <QDialog>

#include <memory>

namespace Ui {
class TFSperr;
}

namespace shell {

class TFormHaupt;

class TFSperr : public QDialog {
    Q_OBJECT
public:
    explicit TFSperr(TFormHaupt* haupt);
    ~TFSperr() override;

    Ui::TFSperr& Controls() { return *ui; }
    // "Start": runs the chosen action, "Fertig!", closes.
    void Starten();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFSperr> ui;
};

}  // namespace shell
