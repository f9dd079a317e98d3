#pragma once
// The open-item lists: every open invoice and credit note of the customers
// (TFOPListe) or of the suppliers (TFOPListeK) on A4 portrait, sorted by
// date or by number, credit notes green and negated, due dates past today
// red, the gross and open totals at the end.

#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/report/list_report.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace accounting {

class TOPListe : public report::ListReport {
public:
    dac::TZadQuery OPAbfrage{nullptr};

    void QuickRep1BeforePrint();
    bool DetailBand1BeforePrint(report::Band& band);
    bool SummaryBand1BeforePrint(report::Band& band);
    void QuickRep1AfterPrint();

    rtl::Currency SummeBrutto() const { return summeBrutto_; }
    rtl::Currency SummeOffen() const { return summeOffen_; }

protected:
    // kunden: the customers' list (with "Auftrag", without Nummer <= 0).
    TOPListe(dac::TZadDatabase& db, const rtl::AnsiString& sortierWahl, rtl::TDateTime heute, bool kunden);

private:
    rtl::AnsiString sortierWahl_;
    rtl::TDateTime heute_;
    bool kunden_;
    char gutschrift_;
    bool grau_ = false;
    rtl::Currency summeBrutto_, summeOffen_;
};

class TFOPListe : public TOPListe {
public:
    TFOPListe(dac::TZadDatabase& db, const rtl::AnsiString& sortierWahl, rtl::TDateTime heute)
        : TOPListe(db, sortierWahl, heute, true) {}
};

class TFOPListeK : public TOPListe {
public:
    TFOPListeK(dac::TZadDatabase& db, const rtl::AnsiString& sortierWahl, rtl::TDateTime heute)
        : TOPListe(db, sortierWahl, heute, false) {}
};

}  // namespace accounting
