#pragma once
// The customer lists of the customer card (and the supplier lists), over its table in the table's
// index order and filter: "Kundenliste - kurz" (one line a customer) and
// "Kundenliste - lang" (three lines a customer: number and short name,
// names and contact, street and town, phone, fax and mobile). A4 portrait;
// the column heads under the title on page 1 and in the page header after;
// "Seite: " with the number in every page's footer.

#include "platform/db/dataset.h"
#include "platform/report/list_report.h"
#include "platform/rtl/date_time.h"

namespace masterdata {

class TFKundenliste1 : public report::ListReport {
public:
    TFKundenliste1(db::TDataSet& kunden, rtl::TDateTime heute, const char* titel = "Kundenliste - kurz",
                   const char* nummernkopf = "Kd.-Nr.");
    // Goes to the table's first customer before the list is made.
    void QuickRep1BeforePrint();

private:
    db::TDataSet& kunden_;
};

class TFKundenliste2 : public report::ListReport {
public:
    TFKundenliste2(db::TDataSet& kunden, rtl::TDateTime heute, const char* titel = "Kundenliste - lang");
};

// The same lists of the supplier card: "Lieferantenliste - kurz" (first
// head "Nr.") and "Lieferantenliste - lang".
class TFLieferantenliste1 : public TFKundenliste1 {
public:
    TFLieferantenliste1(db::TDataSet& lieferanten, rtl::TDateTime heute);
};

class TFLieferantenliste2 : public TFKundenliste2 {
public:
    TFLieferantenliste2(db::TDataSet& lieferanten, rtl::TDateTime heute);
};

}  // namespace masterdata
