/*
 * Covers an inventory from the choice of groups to the value of the stock. GruppenAuswahl writes
 * the group text that InventurFilter turns into a filter and GruppenUeberschrift into a heading.
 * NeueInventur draws a number and posts its row under the numbering lock, while the close and the
 * reset walk the caller's list inside InEinerTransaktion. The close reads InventurMenge, so
 * resetting the counts before it would book a stock of zero. Bewertungspreis picks a price, and
 * the last two functions multiply in 128-bit integers.
 */
#include "app/masterdata/inventory.h"
#include "app/masterdata/project_card.h"

#include <stdexcept>

#include "app/shell/document_numbers.h"
#include "app/shell/query_text.h"
#include "engine/access/format_value_literal.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"

namespace masterdata {

using namespace rtl::literals;

namespace {

bool AlleGruppen(const AnsiString& gruppen) { return gruppen.empty() || gruppen.find("***") != AnsiString::npos; }

// Runs the writes in one transaction; a failure rolls back, the datasets
// read their rows again and false is returned.
bool InEinerTransaktion(dac::TZadDatabase& db, std::initializer_list<db::TDataSet*> daten,
                        const std::function<void()>& schritte) {
    try {
        db.StartTransaction();
    } catch (const std::exception&) {
        // No step has run yet, so there is nothing to cancel, roll back or read again.
        return false;
    }
    try {
        schritte();
        db.Commit();
        return true;
    } catch (const std::exception&) {
        for (db::TDataSet* d : daten) {
            // A row still being edited is dropped before the rollback, so that it cannot be posted
            // afterwards, outside the transaction.
            if (d->Active() && d->State() != db::dsBrowse) d->Cancel();
        }
        try {
            // A failing rollback is swallowed so that the datasets are still refreshed and the
            // caller gets false.
            db.Rollback();
        } catch (const std::exception&) {
        }
        for (db::TDataSet* d : daten) {
            if (d->Active()) d->Refresh();
        }
        return false;
    }
}

}  // namespace

AnsiString InventurFilter(dac::TZadTable& artikel, const AnsiString& artikelgruppen) {
    if (AlleGruppen(artikelgruppen)) return "Bestandfuehren=True";
    dac::TZadFieldDef* def = artikel.FieldDefsZad().Find("AGR");
    if (def == nullptr) throw std::invalid_argument("InventurFilter: AGR");
    AnsiString liste;
    size_t anfang = 0;
    while (anfang < artikelgruppen.size()) {
        // For "001;002;" the pieces end at 3 and 7, and anfang then reaches 8, the length, which
        // stops the loop. A last number without ";" is taken as well, and empty pieces are
        // skipped.
        size_t ende = artikelgruppen.find(';', anfang);
        if (ende == AnsiString::npos) ende = artikelgruppen.size();
        const AnsiString nummer = artikelgruppen.substr(anfang, ende - anfang);
        if (!nummer.empty()) {
            if (!liste.empty()) liste += ',';
            liste += rtl::WideToAnsi(dac::FormatValueLiteral(db::TVariant(nummer), *def));
        }
        anfang = ende + 1;
    }
    // A text of semicolons alone names no group; it counts as all groups, since "AGR in ()" would
    // have no values to compare.
    if (liste.empty()) return "Bestandfuehren=True";
    return "(Bestandfuehren=True)and(AGR in (" + liste + "))";
}

AnsiString GruppenUeberschrift(const AnsiString& artikelgruppen) {
    // The underscore is there to be removed by pop_back, which otherwise takes the closing ";".
    AnsiString text = artikelgruppen.find("***") != AnsiString::npos ? AnsiString("Alle_") : artikelgruppen;
    if (!text.empty()) text.pop_back();
    return text;
}

AnsiString GruppenAuswahl(const std::vector<std::pair<AnsiString, bool>>& eintraege) {
    if (eintraege.empty()) return "";
    // Item 0 outranks whatever else is checked. With nothing checked the result is empty, which
    // InventurFilter also reads as all groups.
    if (eintraege.front().second) return "***";
    AnsiString text;
    for (size_t i = 1; i < eintraege.size(); ++i) {
        if (eintraege[i].second) text += eintraege[i].first.substr(0, 3) + ";";
    }
    return text;
}

std::optional<int> NeueInventur(dac::TZadDatabase& db, dac::TZadTable& inventuren, rtl::TDateTime heute) {
    // Remembered before Append puts the table into insert state as well, because the clean-up must
    // tell a typed row from one added here.
    const bool getippt = inventuren.State() == db::dsInsert;
    db::TField* nummerFeld = inventuren.FieldByName("Nummer");
    db::TField* beginn = inventuren.FieldByName("Beginn");
    int nummer = 0;
    try {
        const bool ok = shell::MitNummernsperre(db, [&] {
            nummer = shell::NummerZiehen(db, shell::TNummernkreis{"", "Inventuren", "Nummer", ""});
            try {
                if (!getippt) inventuren.Append();
                nummerFeld->SetAsInteger(nummer);
                if (!getippt || beginn->IsNull()) beginn->SetAsDateTime(heute);
                inventuren.Post();
            } catch (...) {
                if (getippt) {
                    // The typed row stays open but loses the number, which was not written and may
                    // go to another workstation once the lock is released.
                    if (inventuren.State() == db::dsInsert) nummerFeld->Clear();
                } else if (inventuren.State() != db::dsBrowse) {
                    inventuren.Cancel();
                }
                // Rethrown so that the lock wrapper does not take the failed write for a success.
                throw;
            }
        });
        if (!ok) return std::nullopt;
    } catch (const std::exception&) {
        // A typed row is left alone, since a refresh could cost the user's input.
        if (!getippt) inventuren.Refresh();
        return std::nullopt;
    }
    return nummer;
}

bool InventurAbschliessen(dac::TZadDatabase& db, db::TDataSet& liste, dac::TZadTable& bewegungen,
                          rtl::TDateTime heute) {
    // Ends an open edit before the transaction starts, so the walk begins in browse state.
    liste.CheckBrowseMode();
    // The grids show the list again once, after the close.
    liste.DisableControls();
    // The destructor enables the controls on every way out, and only after InEinerTransaktion has
    // returned, so its refresh after a failure also runs with them disabled.
    struct Freigeben {
        db::TDataSet& d;
        ~Freigeben() { d.EnableControls(); }
    } freigeben{liste};
    return InEinerTransaktion(db, {&liste, &bewegungen}, [&] {
        for (liste.First(); !liste.Eof(); liste.Next()) {
            // The movement carries the counted quantity, not the difference: with a Bestand of 10
            // and a count of 8, both the new Bestand and Menge are 8.
            const Currency menge = Betrag(liste, "InventurMenge");
            const AnsiString nummer = liste.FieldByName("Nummer")->AsString();
            liste.Edit();
            liste.FieldByName("Bestand")->SetAsCurrency(menge);
            liste.Post();
            bewegungen.Append();
            bewegungen.FieldByName("ArtikelNr")->SetAsString(nummer);
            bewegungen.FieldByName("Datum")->SetAsDateTime(heute);
            bewegungen.FieldByName("Buchungsart")->SetAsString("IB");
            bewegungen.FieldByName("Belegnummer")->SetAsString("Inventur");
            bewegungen.FieldByName("Buchungstext")->SetAsString(AnsiString("Zählbestand"_ansi));
            bewegungen.FieldByName("Menge")->SetAsCurrency(menge);
            bewegungen.FieldByName("EK")->SetAsCurrency(Currency());
            bewegungen.Post();
        }
    });
}

bool ZaehlmengenZuruecksetzen(dac::TZadDatabase& db, db::TDataSet& liste) {
    liste.CheckBrowseMode();
    return InEinerTransaktion(db, {&liste}, [&] {
        for (liste.First(); !liste.Eof(); liste.Next()) {
            liste.Edit();
            liste.FieldByName("InventurMenge")->SetAsCurrency(Currency());
            liste.Post();
        }
    });
}

// Keep this list in step with Bewertungspreis; a basis accepted here but unknown there would be
// valued at 0.
bool Bewertungsgrundlage(const AnsiString& basis) {
    for (const char* b : {"EK", "EK-Durchschnitt", "VK1", "VK2", "VK3"}) {
        if (basis == b) return true;
    }
    return false;
}

Currency Bewertungspreis(db::TDataSet& artikel, const AnsiString& basis) {
    if (basis == "EK") return Betrag(artikel, "EK");
    if (basis == "EK-Durchschnitt") return Betrag(artikel, "EKSchnitt");
    if (basis == "VK1") return Betrag(artikel, "VK");
    if (basis == "VK2") return Betrag(artikel, "VK2");
    if (basis == "VK3") return Betrag(artikel, "VK3");
    return Currency();
}

Currency Bewertung(Currency bestand, Currency preis, Currency prozent) {
    constexpr __int128 kSkala = Currency::kScale;
    // Each raw value carries one kScale, so the product holds three of them and the 100 of the
    // percentage; the divisor removes two and the 100. For 2 x 10 plus 10 percent, 20000 x 100000
    // x 1100000 / 10^10 gives 220000, that is 22.0000. A negative prozent lowers the value.
    const __int128 faktor = 100 * kSkala + prozent.Raw();
    return Currency::FromQuotient(static_cast<__int128>(bestand.Raw()) * preis.Raw() * faktor,
                                  kSkala * kSkala * 100);
}

Currency Lagerwert(Currency bestand, Currency preis) {
    // One kScale is divided out of the two in the product: 1.5 x 2.25 is 15000 x 22500 / 10000 =
    // 33750, that is 3.3750. The cast comes before the multiplication because the product may not
    // fit in 64 bits.
    return Currency::FromQuotient(static_cast<__int128>(bestand.Raw()) * preis.Raw(), Currency::kScale);
}

}  // namespace masterdata
