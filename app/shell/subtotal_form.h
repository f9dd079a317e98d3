#pragma once
// TFZwischensumme ("Zwischensumme"): the discount text (Edit1) and
// percentage (Edit2) of a subtotal row; the caller fills and reads them.

#include <QDialog>

#include <memory>

namespace Ui {
class TFZwischensumme;
}

namespace shell {

class TFormHaupt;

class TFZwischensumme : public QDialog {
    Q_OBJECT
public:
    explicit TFZwischensumme(TFormHaupt* haupt);
    ~TFZwischensumme() override;
    Ui::TFZwischensumme& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFZwischensumme> ui;
};

}  // namespace shell
