#pragma once
// The properties of a rectangle or ellipse ("R e c h t e c k / E l i p s e /
// K r e i s"): position and size, line and background colour.

#include <memory>

#include "app/print/layout_dialog_support.h"

namespace Ui {
class TFFormular_Rechteck;
}

namespace print {

class TFFormular_Rechteck : public TEigenschaftsDialog {
    Q_OBJECT
public:
    TFFormular_Rechteck(QWidget* parent, const TEditorUmgebung& umgebung);
    ~TFFormular_Rechteck() override;

    Ui::TFFormular_Rechteck& Controls() { return *ui; }
    void SBVordergrundClick();
    void SBHintergrundClick();
protected:
    void FormShow() override;
    void FormClose() override;

private:
    std::unique_ptr<Ui::TFFormular_Rechteck> ui;
};

}  // namespace print
