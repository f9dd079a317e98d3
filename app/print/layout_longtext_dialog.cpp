/*
 * Edits two values of the general block that Allgemein points to. showEvent loads them into the
 * radio buttons and the text field, and done writes them back before the dialog closes. With a
 * null Allgemein nothing is loaded or stored.
 */
#include "app/print/layout_longtext_dialog.h"

#include "app/print/layout_dialog_support.h"
#include "platform/ui/message_service.h"
#include "ui_TFLangtextInfo.h"

namespace print {

namespace {
constexpr int kUnterdrueckt = 2;
}

TFLangtextInfo::TFLangtextInfo(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFLangtextInfo>()) {
    ui->setupUi(this);
    for (QRadioButton* b : {ui->RGLangtext0, ui->RGLangtext1, ui->RGLangtext2}) {
        connect(b, &QRadioButton::clicked, this, [this] { RGLangtextClick(); });
    }
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFLangtextInfo::~TFLangtextInfo() = default;

int TFLangtextInfo::ItemIndex() const {
    return ui->RGLangtext2->isChecked() ? 2 : ui->RGLangtext1->isChecked() ? 1 : 0;
}

void TFLangtextInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (Allgemein == nullptr) return;
    const int32_t modus = Allgemein->LangtextBreite;
    // A mode outside 0 to 2, such as the default 100, shows as 0 and is stored as 0 on close.
    const int index = modus >= 0 && modus <= 2 ? modus : 0;
    (index == 2 ? ui->RGLangtext2 : index == 1 ? ui->RGLangtext1 : ui->RGLangtext0)->setChecked(true);
    // setChecked emits no clicked signal, so RGLangtextClick does not run here and the 0 for mode
    // 2 must be set directly.
    ui->Edit1->setText(index == kUnterdrueckt ? QStringLiteral("0") : QString::number(Allgemein->LangtextLeft));
}

void TFLangtextInfo::RGLangtextClick() {
    if (ItemIndex() == kUnterdrueckt) ui->Edit1->setText(QStringLiteral("0"));
}

void TFLangtextInfo::done(int result) {
    if (Allgemein != nullptr) {
        Allgemein->LangtextBreite = ItemIndex();
        // The field can still be edited after mode 2 is chosen, so the 0 is enforced again here.
        Allgemein->LangtextLeft = ItemIndex() == kUnterdrueckt ? 0 : GanzzahlOder(ui->Edit1->text(), 0);
    }
    QDialog::done(result);
}

}  // namespace print
