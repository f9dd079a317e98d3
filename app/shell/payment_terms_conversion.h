#pragma once
// "ZBs im Kundenstamm ergänzen": every customer gets payment terms built
// from his own cash-discount values (Skonto, SkontoTage, NettoTage). The
// texts come from the two templates "Muster mit Skonto" and "Muster ohne
// Skonto"; a customer without net days gets "sofort".
//
// The new terms are stored before any customer points to them, all in one
// transaction; a customer whose terms could not be stored keeps his old
// entry, and the message names those terms.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace Ui {
class TFZBConvert;
}

namespace shell {

using rtl::AnsiString;
class TFormHaupt;

// The explanation with "OK" (mrOk) and "Abbruch".
class TFZBConvert : public QDialog {
    Q_OBJECT
public:
    explicit TFZBConvert(QWidget* parent);
    ~TFZBConvert() override;

    Ui::TFZBConvert& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFZBConvert> ui;
};

// The short name of the terms for these values: "sofort" without net days,
// "30TageNetto" without cash-discount days, else "14Tage2Prozent30TageNetto".
AnsiString ZBKurzname(rtl::Currency skonto, int skontoTage, int nettoTage);

void Zahlungsbedingungenkonvertieren(TFormHaupt& haupt);

}  // namespace shell
