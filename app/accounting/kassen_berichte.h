#pragma once
// The cash book's list reports on A4 portrait: the month of the cash book
// with its running balance (TFKassendruck, job "Jurnal") and the cash
// turnover of a range of months (TFKassenumsatz, job "Kasse"), where the
// telephone costs count with a factor and private deposits and withdrawals
// may be left out. Every sum is added in rtl::Currency.

#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/report/list_report.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace accounting {

class TFKassendruck : public report::ListReport {
public:
    // anfang, ende: the texts of the form's balance labels.
    TFKassendruck(dac::TZadDatabase& db, int jahr, int monat, const rtl::AnsiString& mandant,
                  const rtl::AnsiString& anfang, const rtl::AnsiString& ende, rtl::TDateTime heute);

    dac::TZadQuery Monat{nullptr};

    void QuickRep1BeforePrint();
    bool DetailBand1BeforePrint(report::Band& band);

    rtl::Currency Bestand() const { return bestand_; }

private:
    int jahr_, monat_;
    rtl::AnsiString anfang_;
    rtl::Currency bestand_;
    bool grau_ = false;
};

class TFKassenumsatz : public report::ListReport {
public:
    // kopf: the heading; faktor: the telephone factor as typed; privat:
    // private deposits and withdrawals are listed.
    TFKassenumsatz(dac::TZadDatabase& db, int jahr, int von, int bis, const rtl::AnsiString& kopf,
                   const rtl::AnsiString& faktor, bool privat, rtl::TDateTime heute);

    dac::TZadQuery KassenumsSQL{nullptr};

    void QuickRep1BeforePrint();
    bool DetailBand1BeforePrint(report::Band& band);
    bool SummaryBand1BeforePrint(report::Band& band);

    rtl::Currency Einnahmen() const { return einnahmen_; }
    rtl::Currency Ausgaben() const { return ausgaben_; }

private:
    int jahr_, von_, bis_;
    rtl::AnsiString faktorText_;
    bool privat_;
    rtl::Currency faktor_, einnahmen_, ausgaben_;
    bool grau_ = false;
};

}  // namespace accounting
