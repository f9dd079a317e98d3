#pragma once
// The text field's properties ("T e x t f e l d"): text with placeholders,
// font, size, colour, style, alignment, tab order, position and size, and a
// sample of the text as it prints.

#include <QStringList>

#include <memory>
#include <string_view>

#include "app/print/layout_dialog_support.h"

namespace Ui {
class TFFormular_Textfeld;
}

namespace print {

// The placeholders the box offers in an area, without "@": the general ones,
// then the area's own (the sum areas: the sum block's).
QStringList PlatzhalterFuerBereich(std::string_view bereich);

class TFFormular_Textfeld : public TEigenschaftsDialog {
    Q_OBJECT
public:
    TFFormular_Textfeld(QWidget* parent, const TEditorUmgebung& umgebung);
    ~TFFormular_Textfeld() override;

    Ui::TFFormular_Textfeld& Controls() { return *ui; }
    // The area whose placeholders the box offers.
    rtl::AnsiString AktuellerBereich;

    void SchriftprobeZeichnen();
    void SBEinfuegenClick();
    void SBVordergrundClick();

protected:
    void FormShow() override;
    void FormClose() override;

private:
    void StilUebernehmen();
    std::unique_ptr<Ui::TFFormular_Textfeld> ui;
    bool zeigt_ = false;
};

}  // namespace print
