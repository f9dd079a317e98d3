/*
 * Carries a text from the combo to the main form whichever way the dialog ends, so only the result
 * code tells a caller whether the choice was confirmed.
 */
#include "app/shell/sort_choice_form.h"

#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFSortierung.h"

namespace shell {

TFSortierung::TFSortierung(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFSortierung>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
}

TFSortierung::~TFSortierung() = default;

void TFSortierung::Fuellen(const std::vector<rtl::AnsiString>& eintraege, const rtl::AnsiString& vorgabe) {
    ui->ComboBox1->clear();
    for (const rtl::AnsiString& e : eintraege) ui->ComboBox1->addItem(ui::ToQt(e));
    ui->ComboBox1->setCurrentText(ui::ToQt(vorgabe));
}

void TFSortierung::done(int result) {
    // Stored before QDialog::done, which ends a running exec, so the waiting caller already finds
    // the new value.
    haupt_.SortierWahl = ui::FromQt(ui->ComboBox1->currentText());
    QDialog::done(result);
}

}  // namespace shell
