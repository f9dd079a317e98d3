/*
 * Shows a position's dimension chain in a plain text edit and hands the edited text back,
 * converting line ends both ways.
 */
#include "app/shell/dimension_chain_form.h"

#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "ui_TFMasskette.h"

namespace shell {

using namespace rtl::literals;

TFMasskette::TFMasskette(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFMasskette>()) {
    ui->setupUi(this);
}

TFMasskette::~TFMasskette() = default;

void TFMasskette::Vorbelegen(const rtl::AnsiString& pos, const rtl::AnsiString& bezeichnung,
                             const rtl::AnsiString& kette) {
    ui->LBezeichnung->setText(ui::ToQt(rtl::AnsiString("Maßkette für Position: "_ansi) + pos + " - " + bezeichnung));
    QString text = ui::ToQt(kette);
    // The edit works with bare LF line ends, the chain outside with CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->MKette->setPlainText(text);
}

rtl::AnsiString TFMasskette::Kette() const {
    QString text = ui->MKette->toPlainText();
    // toPlainText separates lines by LF alone, so no CR gets doubled: "a", LF, "b" becomes "a", CR
    // LF, "b".
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return ui::FromQt(text);
}

}  // namespace shell
