#pragma once
// The printed lists of articles and stock, on A4 portrait, their detail
// rows alternating light grey (E0E0E0) and white, beginning with grey:
//
// - TArtikelliste: the article list of a selection (query q1);
// - TFZaehlliste, TFInventurdifferenz, TFLagerbewertung: an inventory's
//   count list, difference list and valuation over its article list;
// - TFLagerbestand, TFLagerbestandgr: the stock list, plain or by article
//   group with subtotals.
//
// Amounts are money: values exact and rounded once to four places, shown
// with two (or four) places; the reports keep their own sums, zeroed at
// each run.

#include <QString>

#include "engine/access/zad_query.h"
#include "platform/db/dataset.h"
#include "platform/report/list_report.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace masterdata {

using rtl::AnsiString;
using rtl::Currency;

// What the inventory reports print of the inventory.
struct TInventurKopf {
    int Nummer = 0;
    rtl::TDateTime Beginn = 0;
    AnsiString Artikelgruppen;
    AnsiString BewertPreis;
    Currency BewertProzent;
};

class TArtikelliste : public report::ListReport {
public:
    // gruppe: the text the label QRGruppe shows ("Gruppe: " until set).
    TArtikelliste(dac::TZadQuery& q1, const AnsiString& gruppe, rtl::TDateTime heute);
    QString QRGruppe;
};

class TFZaehlliste : public report::ListReport {
public:
    TFZaehlliste(db::TDataSet& artikel, const TInventurKopf& inventur, rtl::TDateTime heute);
};

class TFInventurdifferenz : public report::ListReport {
public:
    TFInventurdifferenz(db::TDataSet& artikel, const TInventurKopf& inventur, rtl::TDateTime heute);
};

class TFLagerbewertung : public report::ListReport {
public:
    TFLagerbewertung(db::TDataSet& artikel, const TInventurKopf& inventur, rtl::TDateTime heute);
    // The total of the last run.
    Currency Gesamt;
};

// The stock list's statement: sortierung "nach Nummer" / "nach
// Bezeichnung", positiv "Bestand > 0" / "Bestand <= 0" / "alle".
AnsiString LagerbestandSql(const AnsiString& sortierung, const AnsiString& positiv, bool gruppiert);

class TFLagerbestand : public report::ListReport {
public:
    // The query is opened before and closed after each run.
    TFLagerbestand(dac::TZadQuery& query, const AnsiString& sql, rtl::TDateTime heute, bool gruppiert = false);
    Currency Gesamt;
    Currency Gruppensumme;
};

class TFLagerbestandgr : public TFLagerbestand {
public:
    TFLagerbestandgr(dac::TZadQuery& query, const AnsiString& sql, rtl::TDateTime heute);
};

}  // namespace masterdata
