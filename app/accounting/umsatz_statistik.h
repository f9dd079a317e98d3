#pragma once
// The customer turnover of two periods: the net totals of the invoices
// ("R", added) and credit notes ("G", subtracted) per customer, counted
// document by document in the table's order and written to "Kundenumsatz"
// for the turnover list. No widgets: the form and the tests drive it.

#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/access/zad_table.h"
#include "platform/db/dataset.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace accounting {

// The date of a customer without a counted document (31.12.1899).
inline constexpr rtl::TDateTime kKeinVerkauf = 1;

struct TKundeUmsatz {
    int Nummer = 0;
    rtl::AnsiString KurzBez;
    rtl::TDateTime LetztVerkauf = kKeinVerkauf;
    rtl::Currency Umsatz, UmsatzVj;
};

// Both periods as whole days, each inclusive.
struct TZeitraeume {
    rtl::TDateTime Von1 = 0, Bis1 = 0, Von2 = 0, Bis2 = 0;
};

class TUmsatzStatistik {
public:
    // auftrag: the order number documents must carry; empty: any. A text
    // that is no number matches no document.
    TUmsatzStatistik(const TZeitraeume& zeitraeume, const rtl::AnsiString& auftrag);

    // Every customer of the dataset (fields Nummer, KurzBez) with turnover
    // 0 and no last sale, in its order.
    void KundenVorbelegen(db::TDataSet& kunden);
    // Counts the dataset's current document (fields Datum, DokArt,
    // Auftragsnummer, Kundennummer, KurzBez, GesNetto) when its kind, order
    // number and date fit.
    void RechnungZaehlen(db::TDataSet& dokument);

    // Customers in the order first met.
    const std::vector<TKundeUmsatz>& Kunden() const { return kunden_; }
    rtl::Currency Summe1() const { return summe1_; }
    rtl::Currency Summe2() const { return summe2_; }

    // Empties the open table and appends one row per customer in list
    // order.
    void Schreiben(dac::TZadTable& kundenumsatz) const;

private:
    TKundeUmsatz& Kunde(int nummer, const rtl::AnsiString& kurzBez);

    long von1_, bis1_, von2_, bis2_;
    bool alle_ = true;
    bool auftragGueltig_ = true;
    int auftrag_ = 0;
    std::vector<TKundeUmsatz> kunden_;
    // Where each customer stands in kunden_.
    std::unordered_map<int, size_t> stelle_;
    rtl::Currency summe1_, summe2_;
};

// Counts every document of rechnungen from its first; schritt gets the
// documents read so far and their count. A reading failure is told once
// ("Fehler beim Lesen der Rechnung: ") and ends the reading; false then.
bool UmsatzBerechnen(db::TDataSet& rechnungen, TUmsatzStatistik& statistik,
                     const std::function<void(int gelesen, int anzahl)>& schritt = {});

}  // namespace accounting
