#pragma once
// The message window ("Meldung"): in front of everything, a heading panel
// and a memo of lines, shown without waiting (the stock booking lists
// what it did there).

#include <QDialog>

#include <memory>

namespace Ui {
class TFMeldung;
}

class QLabel;
class QPlainTextEdit;

namespace shell {

class TFormHaupt;

class TFMeldung : public QDialog {
    Q_OBJECT
public:
    explicit TFMeldung(TFormHaupt* haupt);
    ~TFMeldung() override;

    QLabel& Panel1();
    QPlainTextEdit& Memo1();

private:
    std::unique_ptr<Ui::TFMeldung> ui;
};

}  // namespace shell
