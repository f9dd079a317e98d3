/*
 * Collects the settings of the cash turnover report and opens its preview. Showing the form fills
 * in the current year and a first heading; a month picked afterwards rebuilds the heading from
 * both month boxes and the year. Printing hands over the heading and the telephone factor as the
 * texts then standing in their fields.
 */
#include "app/accounting/kassen_umsatz.h"

#include <QPushButton>

#include "app/accounting/kassen_berichte.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_text.h"
#include "ui_TFKassenumsatzStart.h"

namespace accounting {

TFKassenumsatzStart::TFKassenumsatzStart(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFKassenumsatzStart>()), haupt_(*haupt) {
    ui->setupUi(this);
    // activated fires for a choice by the user but not for setCurrentIndex, so CBvonChange has to
    // refresh the heading itself after moving CBbis.
    connect(ui->CBvon, &QComboBox::activated, this, [this] { CBvonChange(); });
    connect(ui->CBbis, &QComboBox::activated, this, [this] { CBbisChange(); });
    connect(ui->Drucken1, &QPushButton::clicked, this, [this] { Drucken1Click(); });
    connect(ui->Abbruch1, &QPushButton::clicked, this, [this] { Abbruch1Click(); });
}

// Defined here, where the Ui class is complete: unique_ptr needs the full type to delete it.
TFKassenumsatzStart::~TFKassenumsatzStart() = default;

void TFKassenumsatzStart::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFKassenumsatzStart::FormShow() {
    const rtl::AnsiString heute = rtl::FormatDateTime("dd.mm.yyyy", shell::Today());
    // In dd.mm.yyyy the last four characters are the year.
    ui->EdJahr->setText(ui::ToQt(heute.substr(heute.size() - 4)));
    ui->Edit1->setText(ui::ToQt("Firma: " + haupt_.Mandant + " von: " + ui::FromQt(ui->CBvon->currentText()) +
                                "  bis: " + ui::FromQt(ui->CBbis->currentText()) + "  " +
                                ui::FromQt(ui->EdJahr->text())));
}

void TFKassenumsatzStart::KopfSetzen() {
    ui->Edit1->setText(ui::ToQt("Firma: " + haupt_.Mandant + " Zeitraum: " + ui::FromQt(ui->CBvon->currentText()) +
                                " bis " + ui::FromQt(ui->CBbis->currentText()) + " / " +
                                ui::FromQt(ui->EdJahr->text())));
}

void TFKassenumsatzStart::CBvonChange() {
    ui->CBbis->setCurrentIndex(ui->CBvon->currentIndex());
    KopfSetzen();
}

void TFKassenumsatzStart::CBbisChange() {
    KopfSetzen();
}

void TFKassenumsatzStart::Drucken1Click() {
    int jahr = 0;
    try {
        jahr = rtl::StrToInt(ui::FromQt(ui->EdJahr->text()));
    } catch (const std::exception& e) {
        ui::ShowException(e);
        return;
    }
    // The boxes count from 0 and the months from 1, so index 2 is passed as month 3.
    TFKassenumsatz bericht(haupt_.Datenbank, jahr, ui->CBvon->currentIndex() + 1, ui->CBbis->currentIndex() + 1,
                           ui::FromQt(ui->Edit1->text()), ui::FromQt(ui->ETelefon->text()),
                           ui->CBPrivat->isChecked(), shell::Today());
    bericht.Preview();
}

}  // namespace accounting
