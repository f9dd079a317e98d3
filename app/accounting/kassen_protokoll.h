#pragma once
// "Kassenprotokoll": the notes and coins counted in the till, denomination
// by denomination (Edit1 500 € ... Edit7 5 €, Edit8 2 € ... Edit15 1 ct),
// their totals, and the count record printed through the layout-driven
// preview "TFPreview" with the print kind "Z". The totals go to the main
// form's Bargeldsummen; the preview reads the counts from Edit1..Edit15 of
// this form (a child of the main form named "TFKassenprotokoll").

#include <QDialog>

#include <array>
#include <memory>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace Ui {
class TFKassenprotokoll;
}

namespace shell {
class TFormHaupt;
}

class QLineEdit;

namespace accounting {

// The face values of Edit1 to Edit15.
extern const std::array<rtl::Currency, 15> kNennwerte;

class TFKassenprotokoll : public QDialog {
public:
    explicit TFKassenprotokoll(shell::TFormHaupt* haupt);
    ~TFKassenprotokoll() override;
    Ui::TFKassenprotokoll& Controls() { return *ui; }

    void FormShow();
    void SBSummeClick() { SummeBerechnen(); }
    void SBLeerEuroClick();
    void SBLeerCentClick();
    void SBDruckClick();
    void ScheineLeeren();
    void MuenzenLeeren();
    // false on an input error ("Eingabefehler!").
    bool SummeBerechnen();

    QLineEdit& Zaehlfeld(int i);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFKassenprotokoll> ui;
    shell::TFormHaupt& haupt_;
    // The first edit that did not read at the last computation (-1: none).
    int fehler_ = -1;
};

}  // namespace accounting
