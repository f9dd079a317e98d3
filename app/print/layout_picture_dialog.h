#pragma once
// The properties of an image ("B i l d"): position and size, the picture's
// file name, and keeping the aspect ratio while typing a width or height
// (the check box keeps its state for the program's run).

#include <memory>

#include "app/print/layout_dialog_support.h"

namespace Ui {
class TFFormular_Bild;
}

namespace print {

class TFFormular_Bild : public TEigenschaftsDialog {
    Q_OBJECT
public:
    TFFormular_Bild(QWidget* parent, const TEditorUmgebung& umgebung);
    ~TFFormular_Bild() override;

    Ui::TFFormular_Bild& Controls() { return *ui; }
    void SpeedButton1Click();
    void EdbKeyUp();
    void EdhKeyUp();

private:
    // Width / height of the object when the dialog opened; 0 for an image
    // of height 0, which keeps no ratio.
    double verhaeltnis_ = 0;
protected:
    void FormShow() override;
    void FormClose() override;

private:
    std::unique_ptr<Ui::TFFormular_Bild> ui;
};

}  // namespace print
