#pragma once
// The small number dialog: the caller presets Edit1, shows it through the
// dialog runner and reads Edit1 after OK (modal result 1).

#include <QDialog>

#include <memory>

namespace Ui {
class TFStartnummer;
}

namespace accounting {

class TFStartnummer : public QDialog {
public:
    explicit TFStartnummer(QWidget* parent = nullptr);
    ~TFStartnummer() override;
    Ui::TFStartnummer& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFStartnummer> ui;
};

}  // namespace accounting
