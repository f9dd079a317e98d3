#pragma once
// The booking journal and the chart of accounts as list reports on A4
// portrait.
//
// TFBuchungsjurnal (job "Jurnal") prints the rows of a journal selection:
// incoming payments ("ZE", "EE") black as stored, outgoing ones ("ZA",
// "EM") red and negated, each added to the totals with its sign, so the
// amount total is the incoming minus the outgoing payments of the range.
// TFKontendruck lists "Konten" by number.

#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/report/list_report.h"
#include "platform/rtl/currency.h"

namespace accounting {

class TFBuchungsjurnal : public report::ListReport {
public:
    TFBuchungsjurnal();

    // The open selection of the start form, printed from its first row.
    void Auswahl(dac::TZadQuery& journal) { DataSet = &journal; }

    void QuickRep1BeforePrint();
    bool DetailBand1BeforePrint(report::Band& band);
    bool SummaryBand1BeforePrint(report::Band& band);

    rtl::Currency GesBrutto() const { return gesBrutto_; }
    rtl::Currency GesOffen() const { return gesOffen_; }

private:
    rtl::Currency gesBrutto_, gesOffen_;
    bool grau_ = false;
};

class TFKontendruck : public report::ListReport {
public:
    explicit TFKontendruck(dac::TZadDatabase& db);

    dac::TZadQuery QuickRep1Query{nullptr};

    void QuickRep1BeforePrint();
    void QuickRep1AfterPreview() { QuickRep1Query.Close(); }
};

}  // namespace accounting
