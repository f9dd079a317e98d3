/*
 * Adds up a till count entered as fifteen numbers, one per denomination, and leaves the totals in
 * the main form, from where the count record is previewed. Opening the form and both clear buttons
 * put counts back to zero and then run the same computation as the sum button. That computation
 * walks the fields and the face values by one shared index, notes before coins, and remembers the
 * first field that does not read, so that printing can stop and lead the user there.
 */
#include "app/accounting/kassen_protokoll.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "ui_TFKassenprotokoll.h"

namespace accounting {

using namespace rtl::literals;
using rtl::Currency;

// The index alone pairs a value with its field, so the order must stay that of Edit1 to Edit15.
// Raw amounts are ten-thousandths: 5000 is 0.50 and 100 is 0.01.
const std::array<Currency, 15> kNennwerte = {
    Currency::FromInt(500),      Currency::FromInt(200),      Currency::FromInt(100),     Currency::FromInt(50),
    Currency::FromInt(20),       Currency::FromInt(10),       Currency::FromInt(5),       Currency::FromInt(2),
    Currency::FromInt(1),        Currency::FromRaw(5000),     Currency::FromRaw(2000),    Currency::FromRaw(1000),
    Currency::FromRaw(500),      Currency::FromRaw(200),      Currency::FromRaw(100)};

namespace {

// Indexes 0 to 6 are the notes, 7 to 14 the coins.
constexpr int kScheine = 7;

QString Euro(Currency betrag) {
    return ui::ToQt(rtl::RoundCurrency(betrag, 2).Format(2) + " \x80");
}

}  // namespace

TFKassenprotokoll::TFKassenprotokoll(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFKassenprotokoll>()), haupt_(*haupt) {
    ui->setupUi(this);
    connect(ui->SBSumme, &QPushButton::clicked, this, [this] { SBSummeClick(); });
    connect(ui->SBLeerEuro, &QPushButton::clicked, this, [this] { SBLeerEuroClick(); });
    connect(ui->SBLeerCent, &QPushButton::clicked, this, [this] { SBLeerCentClick(); });
    connect(ui->SBDruck, &QPushButton::clicked, this, [this] { SBDruckClick(); });
    connect(ui->BBSchliessen, &QPushButton::clicked, this, [this] { done(0); });
}

TFKassenprotokoll::~TFKassenprotokoll() = default;

// i runs from 0 to 14 and index 0 finds Edit1. The form must hold an edit of each of these names,
// as the pointer is dereferenced at once.
QLineEdit& TFKassenprotokoll::Zaehlfeld(int i) {
    return *findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1));
}

void TFKassenprotokoll::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFKassenprotokoll::FormShow() {
    ScheineLeeren();
    MuenzenLeeren();
    SummeBerechnen();
}

void TFKassenprotokoll::ScheineLeeren() {
    for (int i = 0; i < kScheine; ++i) Zaehlfeld(i).setText(QStringLiteral("0"));
    ui->LSumScheine->clear();
}

void TFKassenprotokoll::MuenzenLeeren() {
    for (int i = kScheine; i < 15; ++i) Zaehlfeld(i).setText(QStringLiteral("0"));
    ui->LSumMuenzen->clear();
}

void TFKassenprotokoll::SBLeerEuroClick() {
    ScheineLeeren();
    SummeBerechnen();
}

void TFKassenprotokoll::SBLeerCentClick() {
    MuenzenLeeren();
    SummeBerechnen();
}

bool TFKassenprotokoll::SummeBerechnen() {
    Currency gesamt, scheine;
    fehler_ = -1;
    for (int i = 0; i < 15; ++i) {
        Currency anzahl;
        if (Currency::TryParse(ui::FromQt(Zaehlfeld(i).text()), anzahl)) {
            gesamt += anzahl * kNennwerte[static_cast<size_t>(i)];
        } else if (fehler_ < 0) {
            fehler_ = i;
        }
        // After index 6 the running sum holds the notes alone. The coins come out below as the
        // difference: 600 in notes and 650 in all leave 50.
        if (i == kScheine - 1) scheine = gesamt;
    }
    print::TBargeldsummen& summen = haupt_.Bargeldsummen;
    summen = {scheine, gesamt - scheine, gesamt};
    if (fehler_ >= 0) {
        ui->LSumme->setText(QStringLiteral("Eingabefehler!"));
        ui->LSumScheine->clear();
        ui->LSumMuenzen->clear();
        return false;
    }
    ui->LSumScheine->setText(Euro(summen.Scheine));
    ui->LSumMuenzen->setText(Euro(summen.Muenzen));
    ui->LSumme->setText(Euro(summen.Gesamt));
    return true;
}

void TFKassenprotokoll::SBDruckClick() {
    // A count with an edit that does not read would print totals missing
    // a denomination: nothing is printed, the edit gets the focus.
    if (!SummeBerechnen()) {
        // fehler_ is a valid index here, because the computation returns false only when it has
        // recorded a field.
        Zaehlfeld(fehler_).setFocus();
        return;
    }
    haupt_.DokKopf.DokArt = 'Z';
    shell::ShowRegisteredForm("TFPreview");
}

}  // namespace accounting
