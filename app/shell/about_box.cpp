/*
 * Shows the program's version and its date, filled in once at construction, and closes with mrOk.
 */
#include "app/shell/about_box.h"

#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"
#include "ui_TAboutBox.h"

namespace shell {

TAboutBox::TAboutBox(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TAboutBox>()) {
    ui->setupUi(this);
    ui->Version->setText(QStringLiteral("Version %1 vom %2")
                             .arg(QString::fromLatin1(kProgrammVersion), QString::fromLatin1(kVersionsDatum)));
    connect(ui->OKButton, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

// Defined here, where Ui::TAboutBox is a complete type, as the unique_ptr needs for deleting it.
TAboutBox::~TAboutBox() = default;

}  // namespace shell
