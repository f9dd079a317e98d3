#pragma once
// "Kassenumsatz": the choice of a year and a range of months, the telephone
// factor, whether private deposits and withdrawals are listed and the
// heading; "Drucken" shows the cash turnover report (kassen_berichte.h).

#include <QDialog>

#include <memory>

namespace Ui {
class TFKassenumsatzStart;
}

namespace shell {
class TFormHaupt;
}

namespace accounting {

class TFKassenumsatzStart : public QDialog {
public:
    explicit TFKassenumsatzStart(shell::TFormHaupt* haupt);
    ~TFKassenumsatzStart() override;
    Ui::TFKassenumsatzStart& Controls() { return *ui; }

    void FormShow();
    void CBvonChange();
    void CBbisChange();
    // The report's preview; a year that is no whole number is told and
    // nothing is shown.
    void Drucken1Click();
    void Abbruch1Click() { done(0); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void KopfSetzen();

    std::unique_ptr<Ui::TFKassenumsatzStart> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace accounting
