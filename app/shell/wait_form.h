#pragma once
// The wait window ("Achtung", "Bitte warten ..."): borderless, in front of
// everything, shown without waiting by long operations, which set its text
// LText and drive its progress bar PB1, then close it.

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

private:
    std::unique_ptr<Ui::TFWarten> ui;
};

}  // namespace shell
