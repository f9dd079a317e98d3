#pragma once
// "Kundenumsatzliste": the rows of "Kundenumsatz" in the index the caller
// set, with the two periods in the title and the two grand totals in the
// summary; A4 portrait.

#include "platform/db/dataset.h"
#include "platform/report/list_report.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace accounting {

class TFormUmsatz : public report::ListReport {
public:
    TFormUmsatz();

    // kopf1, kopf2: "von - bis" of the periods.
    void Setzen(db::TDataSet& kundenumsatz, const rtl::AnsiString& kopf1, const rtl::AnsiString& kopf2,
                rtl::Currency summe1, rtl::Currency summe2);

    bool DetailBand1BeforePrint(report::Band& band);

private:
    bool grau_ = false;
};

}  // namespace accounting
