/*
 * Shows the stored opening balance for editing and writes it back once the typed text passes both
 * number checks. Datenbank has to be set before the dialog is shown; while it is null, nothing is
 * read or written.
 */
#include "app/accounting/kasse_anfang.h"

#include <QPushButton>

#include <stdexcept>

#include "app/accounting/kasse_buch.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFKasseAnfang.h"

namespace accounting {

TFKasseAnfang::TFKasseAnfang(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFKasseAnfang>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TFKasseAnfang::~TFKasseAnfang() = default;

void TFKasseAnfang::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFKasseAnfang::FormShow() {
    if (Datenbank == nullptr) return;
    ui->DBEdit1->setText(ui::ToQt(BestandText(AnfangsbestandLesen(*Datenbank))));
}

void TFKasseAnfang::BitBtn1Click() {
    if (Datenbank == nullptr) return;
    const AnsiString text = ui::FromQt(ui->DBEdit1->text());
    Currency betrag;
    AnsiString fehler = rtl::TypedNumberError("Anfangsbestand", text, 4);
    // The amount is read only when the first check found no error, so at most one message results.
    if (fehler.empty() && !ZellbetragLesen(text, betrag)) {
        fehler = rtl::NoNumberError("Anfangsbestand", text);
    }
    if (!fehler.empty()) {
        ui::MessageDlg("Fehler...", fehler, ui::mtError, ui::mbOK);
        ui->DBEdit1->setFocus();
        ui->DBEdit1->selectAll();
        return;
    }
    // The write comes before done, so an exception from it leaves the dialog open.
    AnfangsbestandSchreiben(*Datenbank, betrag);
    done(ui::mrOk);
}

}  // namespace accounting
