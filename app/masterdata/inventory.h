#pragma once
// Inventories: the groups an inventory counts, the filter of its article
// list, a new inventory's number, the reset of the counts, the close that
// takes the counts into the stock, and the valuation of a stock.
//
// Artikelgruppen holds "***" (all groups) or each three-digit group number
// followed by ";" ("001;002;"); empty means all groups too.
//
// Every change over several rows is one transaction: a failure leaves
// every row as it was.

#include <optional>
#include <vector>

#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"
#include "platform/db/dataset.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace masterdata {

using rtl::AnsiString;
using rtl::Currency;

// "Bestandfuehren=True", or with groups
// "(Bestandfuehren=True)and(AGR in ('001','002'))". The group numbers are
// quoted through the column's literal form (a quote in a number stays text).
AnsiString InventurFilter(dac::TZadTable& artikel, const AnsiString& artikelgruppen);

// The group text of the inventory reports' headings: "Alle" for "***",
// else the text without its last character ("001;002").
AnsiString GruppenUeberschrift(const AnsiString& artikelgruppen);

// The text of a choice in the group list (item 0 "*** [Alle]", then items
// beginning with the group number): "***" when item 0 is checked, else the
// first three characters of every checked group item, each with ";".
AnsiString GruppenAuswahl(const std::vector<std::pair<AnsiString, bool>>& eintraege);

// A new inventory in the open table Inventuren: number highest + 1 (1 for
// the first), Beginn heute, drawn and written under the numbering lock, so
// two workstations never get the same number. When inventuren is in insert
// state (the page's bound fields start a row once something is typed into
// the empty list), that row with what was typed is the new inventory (its
// Beginn kept when one was set); else a row is appended. Nothing when the
// lock stayed taken or the write failed: nothing is written, and a typed
// row stays as it was typed.
std::optional<int> NeueInventur(dac::TZadDatabase& db, dac::TZadTable& inventuren, rtl::TDateTime heute);

// Every article of the list (from its first row, in its filter):
// Bestand := InventurMenge, and a movement "IB" ("Inventur",
// "Zählbestand", the counted quantity, EK 0, Datum heute) appended to the
// open table Lagerbewegungen. One transaction; on failure nothing is
// changed and false is returned (the lists are read again).
bool InventurAbschliessen(dac::TZadDatabase& db, db::TDataSet& liste, dac::TZadTable& bewegungen,
                          rtl::TDateTime heute);

// Every article of the list: InventurMenge := 0. One transaction; false on
// failure with nothing changed.
bool ZaehlmengenZuruecksetzen(dac::TZadDatabase& db, db::TDataSet& liste);

// Whether basis is one of the valuation's price bases: "EK",
// "EK-Durchschnitt", "VK1", "VK2", "VK3".
bool Bewertungsgrundlage(const AnsiString& basis);

// The price of the valuation basis ("EK", "EK-Durchschnitt", "VK1", "VK2",
// "VK3"; any other basis 0) of the dataset's current article.
Currency Bewertungspreis(db::TDataSet& artikel, const AnsiString& basis);

// bestand x preis x (1 + prozent / 100), exact and rounded once to four
// places.
Currency Bewertung(Currency bestand, Currency preis, Currency prozent);

// bestand x preis, exact and rounded once to four places.
Currency Lagerwert(Currency bestand, Currency preis);

}  // namespace masterdata
