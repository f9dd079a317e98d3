/*
 * Shows a rich-text frame's position and text for editing and, on closing, takes back the position
 * without the height.
 */
#include "app/print/layout_richtext_dialog.h"

#include "platform/ui/qt_text.h"
#include "ui_TFFormular_Richtext.h"

namespace print {

TFFormular_Richtext::TFFormular_Richtext(QWidget* parent, const TEditorUmgebung& umgebung)
    : TEigenschaftsDialog(parent, umgebung), ui(std::make_unique<Ui::TFFormular_Richtext>()) {
    ui->setupUi(this);
    ui->Edh->setReadOnly(true);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

TFFormular_Richtext::~TFFormular_Richtext() = default;

void TFFormular_Richtext::FormShow() {
    PositionZeigen(false);
    // A word stands here in place of a number, so nothing may read this field back as a height;
    // FormClose passes false to match.
    ui->Edh->setText(QStringLiteral("variabel"));
    ui->EdVar->setText(ui::ToQt(Objekt.Text));
}

void TFFormular_Richtext::FormClose() {
    // The height stays: the frame grows with the document's text.
    PositionUebernehmen(false);
}

}  // namespace print
