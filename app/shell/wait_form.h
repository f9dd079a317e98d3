#pragma once
// The wait window ("Achtung", "Bitte warten ..."): borderless, in front of
// everything, shown without waiting by long operations, which set its text
// LText and drive its progress bar PB1, then close it. A job that can be
// stopped shows the button "Abbrechen" (BAbbrechen) while it runs: the
// window then takes the input of the whole program (the job lets the
// user's clicks through while it works, and none may reach another
// window), and Abgebrochen() tells whether the button was pressed.

#include <QDialog>

#include <memory>

namespace Ui {
class TFWarten;
}

class QLabel;
class QProgressBar;

namespace shell {

class TFormHaupt;

class TFWarten : public QDialog {
    Q_OBJECT
public:
    explicit TFWarten(TFormHaupt* haupt);
    ~TFWarten() override;

    QLabel& LText();
    QProgressBar& PB1();

    // Shows (true) or hides the button "Abbrechen" and makes the window
    // modal for the whole program while it shows; clears Abgebrochen().
    void Abbrechbar(bool ja);
    bool Abgebrochen() const { return abgebrochen_; }

private:
    std::unique_ptr<Ui::TFWarten> ui;
    bool abgebrochen_ = false;
};

}  // namespace shell
