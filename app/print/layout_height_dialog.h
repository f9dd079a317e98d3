#pragma once
// "Höhe": the height of the editor's current area, in tenths of a
// millimetre.

#include <QDialog>

#include <cstdint>
#include <memory>

namespace Ui {
class TFFormulareditor_Hoehe;
}

namespace print {

class TFFormulareditor_Hoehe : public QDialog {
    Q_OBJECT
public:
    explicit TFFormulareditor_Hoehe(QWidget* parent);
    ~TFFormulareditor_Hoehe() override;

    Ui::TFFormulareditor_Hoehe& Controls() { return *ui; }
    // Shown when the dialog opens.
    int32_t Hoehe = 0;
    // After OK: the entered value, 1 for a text that is no integer.
    int32_t Ergebnis() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFFormulareditor_Hoehe> ui;
};

}  // namespace print
