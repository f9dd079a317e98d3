/*
 * Tests whether a layout box's text names a layout, and lets the user pick one from names passed
 * in; the caller links the two steps. Cancelling and an empty list both give an empty string, so
 * the result must be tested before it is used as a name.
 */
#include "app/print/layout_choice.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "platform/rtl/ansi_literal.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFFormularwahl.h"

namespace print {

using namespace rtl::literals;

bool FormularGewaehlt(std::string_view text) {
    const size_t anfang = text.find_first_not_of(' ');
    if (anfang == std::string_view::npos) return false;
    const size_t ende = text.find_last_not_of(' ');
    // Only blanks are trimmed, so " Formular fehlt! " is cut to the placeholder and refused as
    // well.
    return text.substr(anfang, ende - anfang + 1) != kFormularFehlt;
}

TFFormularwahl::TFFormularwahl(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFFormularwahl>()) {
    ui->setupUi(this);
    connect(ui->BOK, &QPushButton::clicked, this, [this] { done(ui::mrOk); });
    connect(ui->BAbbrechen, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

// Defined here because the header only forward-declares the Ui class, which unique_ptr needs
// complete to delete.
TFFormularwahl::~TFFormularwahl() = default;

AnsiString FormularWaehlen(QWidget* parent, const std::vector<AnsiString>& namen, const AnsiString& hinweis) {
    if (namen.empty()) {
        ui::MessageDlg("Achtung ...",
                       hinweis + AnsiString("\r\nEs gibt im Mandantenordner kein Formular, das hier passt. Legen Sie "
                                            "eines im Formulareditor an."_ansi),
                       ui::mtWarning, ui::mbOK);
        return {};
    }
    TFFormularwahl wahl(parent);
    wahl.Controls().LHinweis->setText(ui::ToQt(hinweis));
    for (const AnsiString& name : namen) wahl.Controls().CBFormular->addItem(ui::ToQt(name));
    wahl.Controls().CBFormular->setCurrentIndex(0);
    if (ui::Dialogs().ShowModal(wahl) != ui::mrOk) return {};
    return ui::FromQt(wahl.Controls().CBFormular->currentText());
}

}  // namespace print
