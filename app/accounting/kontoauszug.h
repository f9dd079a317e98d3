#pragma once
// What the customer and supplier cards print about one business partner:
// the statement of its open items (customers also with the payments posted
// against each item, suppliers also straight to the printer) and a
// customer's history of invoiced article lines. A4 portrait; the reports
// read the cards' datasets and write nothing.
//
// The statement's "Gesamt offen:" is what the partner owes: the open
// amounts as printed (to the cent), a credit note's ("G", "T") subtracted.

#include <map>
#include <string>
#include <vector>

#include "app/accounting/benannter_bericht.h"
#include "app/masterdata/customer_card.h"
#include "engine/access/zad_query.h"
#include "platform/report/list_report.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace accounting {

using rtl::AnsiString;
using rtl::Currency;

class TKontoauszugBericht : public TBenannterBericht {
public:
    // posten: the card's open-item query; partner: its customer or
    // supplier record; nummerText "Kd.Nr." or "Lief.Nr.".
    TKontoauszugBericht(db::TDataSet& posten, db::TDataSet& partner, const AnsiString& absender,
                        const char* nummerText);

    // The running sum of the printed open amounts.
    Currency Summe;

    void QAuszugBeforePrint();
    bool DetailBand1BeforePrint(report::Band& band);
    bool SummaryBand1BeforePrint(report::Band& band);

protected:
    db::TDataSet& posten_;

private:
    db::TDataSet& partner_;
};

class TFKontoauszug : public TKontoauszugBericht {
public:
    TFKontoauszug(db::TDataSet& posten, db::TDataSet& kunde, const AnsiString& absender);
};

class TFKontoauszugLief : public TKontoauszugBericht {
public:
    TFKontoauszugLief(db::TDataSet& posten, db::TDataSet& lieferant, const AnsiString& absender);
};

// With a child band under each item listing its payments: "dd.mm.yyyy -
// 100,00 € - Überweisung".
class TFKontoauszugBuch : public TKontoauszugBericht {
public:
    TFKontoauszugBuch(db::TDataSet& posten, db::TDataSet& kunde, const AnsiString& absender,
                      const std::vector<masterdata::TBuchungen>& buchungen);

    bool ChildBand1BeforePrint(report::Band& band);

private:
    const std::vector<masterdata::TBuchungen>& buchungen_;
    int nummer_ = 0;
};

// Every article line the customer was invoiced, with its long text.
class TFHistorie : public report::ListReport {
public:
    TFHistorie(dac::TZadDatabase& db, const AnsiString& kunde, const AnsiString& kundennummer);

    dac::TZadQuery Query1{nullptr};

    void QuickRep1BeforePrint();
    bool ChildBand1BeforePrint(report::Band& band);
    void QuickRep1AfterPreview();

private:
    AnsiString kundennummer_;
};

}  // namespace accounting
