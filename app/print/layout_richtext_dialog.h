#pragma once
// The properties of a rich-text frame ("R i c h t e x t"): position and
// width; the height follows the document's text when printing.

#include <memory>

#include "app/print/layout_dialog_support.h"

namespace Ui {
class TFFormular_Richtext;
}

namespace print {

class TFFormular_Richtext : public TEigenschaftsDialog {
    Q_OBJECT
public:
    TFFormular_Richtext(QWidget* parent, const TEditorUmgebung& umgebung);
    ~TFFormular_Richtext() override;

    Ui::TFFormular_Richtext& Controls() { return *ui; }

protected:
    void FormShow() override;
    void FormClose() override;

private:
    std::unique_ptr<Ui::TFFormular_Richtext> ui;
};

}  // namespace print
