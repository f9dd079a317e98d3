#pragma once
// "Kasse" / "Anfangsbestand Kasse": the amount of the cash book's
// opening-balance row (Jahr 0, Monat 0), shown when the dialog opens and
// written on OK. It moves every later balance.

#include <QDialog>

#include <memory>

#include "engine/access/zad_database.h"

namespace Ui {
class TFKasseAnfang;
}

namespace accounting {

class TFKasseAnfang : public QDialog {
public:
    explicit TFKasseAnfang(QWidget* parent = nullptr);
    ~TFKasseAnfang() override;
    Ui::TFKasseAnfang& Controls() { return *ui; }

    // The client database; set before showing.
    dac::TZadDatabase* Datenbank = nullptr;

    void FormShow();
    // Writes the amount and closes; an amount that does not read is told
    // and the dialog stays open.
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFKasseAnfang> ui;
};

}  // namespace accounting
