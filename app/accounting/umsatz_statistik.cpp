/*
 * Adds up turnover per customer for two periods and writes the result out as table rows.
 * UmsatzBerechnen walks the invoices and hands each record to RechnungZaehlen, which filters it
 * and books it through Kunde. The list keeps its order because stelle_ maps a customer number to a
 * place in kunden_. KundenVorbelegen, if wanted, has to run before the counting so that its order
 * leads the list.
 */
#include "app/accounting/umsatz_statistik.h"

#include <cmath>
#include <exception>

#include "platform/db/field.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/message_service.h"

namespace accounting {

namespace {

long Tag(rtl::TDateTime datum) { return std::lround(datum); }

rtl::Currency Geld(db::TDataSet& ds, const char* feld) {
    db::TField* f = ds.FieldByName(feld);
    return f->IsNull() ? rtl::Currency() : rtl::Currency::FromDouble(f->AsFloat());
}

}  // namespace

TUmsatzStatistik::TUmsatzStatistik(const TZeitraeume& z, const rtl::AnsiString& auftrag)
    : von1_(Tag(z.Von1)), bis1_(Tag(z.Bis1)), von2_(Tag(z.Von2)), bis2_(Tag(z.Bis2)), alle_(auftrag.empty()) {
    // Text that is no number leaves auftragGueltig_ false, and RechnungZaehlen then turns every
    // document away.
    if (!alle_) auftragGueltig_ = rtl::TryStrToInt(auftrag, auftrag_);
}

// Finds the customer or appends a new one. The reference holds only until the next new customer,
// since push_back may move the vector's elements.
TKundeUmsatz& TUmsatzStatistik::Kunde(int nummer, const rtl::AnsiString& kurzBez) {
    if (const auto it = stelle_.find(nummer); it != stelle_.end()) return kunden_[it->second];
    // The size before push_back is the index the new entry gets.
    stelle_.emplace(nummer, kunden_.size());
    TKundeUmsatz neu;
    neu.Nummer = nummer;
    neu.KurzBez = kurzBez.substr(0, 40);
    kunden_.push_back(neu);
    return kunden_.back();
}

void TUmsatzStatistik::KundenVorbelegen(db::TDataSet& kunden) {
    for (kunden.First(); !kunden.Eof(); kunden.Next()) {
        Kunde(kunden.FieldByName("Nummer")->AsInteger(), kunden.FieldByName("KurzBez")->AsString());
    }
}

void TUmsatzStatistik::RechnungZaehlen(db::TDataSet& d) {
    const rtl::AnsiString art = d.FieldByName("DokArt")->AsString();
    if (art != "R" && art != "G") return;
    if (!alle_ && (!auftragGueltig_ || d.FieldByName("Auftragsnummer")->AsInteger() != auftrag_)) return;
    const rtl::TDateTime datum = d.FieldByName("Datum")->AsDateTime();
    const long tag = Tag(datum);
    // The periods may overlap: a document dated in both is added to both turnovers and both
    // totals.
    const bool in1 = tag >= von1_ && tag <= bis1_;
    const bool in2 = tag >= von2_ && tag <= bis2_;
    if (!in1 && !in2) return;
    rtl::Currency betrag = Geld(d, "GesNetto");
    // A credit note of 100.00 is booked as -100.00.
    if (art == "G") betrag = -betrag;
    const int nummer = rtl::StrToInt(d.FieldByName("Kundennummer")->AsString());
    TKundeUmsatz& k = Kunde(nummer, d.FieldByName("KurzBez")->AsString());
    k.LetztVerkauf = datum;
    if (in1) {
        k.Umsatz += betrag;
        summe1_ += betrag;
    }
    if (in2) {
        k.UmsatzVj += betrag;
        summe2_ += betrag;
    }
}

void TUmsatzStatistik::Schreiben(dac::TZadTable& t) const {
    t.EmptyTable();
    for (const TKundeUmsatz& k : kunden_) {
        t.Append();
        t.FieldByName("Kundennummer")->SetAsInteger(k.Nummer);
        t.FieldByName("KurzBez")->SetAsString(k.KurzBez);
        t.FieldByName("LetztVerkauf")->SetAsDateTime(k.LetztVerkauf);
        t.FieldByName("Umsatz")->SetAsCurrency(k.Umsatz);
        t.FieldByName("UmsatzVj")->SetAsCurrency(k.UmsatzVj);
        t.Post();
    }
}

bool UmsatzBerechnen(db::TDataSet& rechnungen, TUmsatzStatistik& statistik,
                     const std::function<void(int, int)>& schritt) {
    int gelesen = 0;
    try {
        const int anzahl = rechnungen.RecordCount();
        for (rechnungen.First(); !rechnungen.Eof(); rechnungen.Next()) {
            statistik.RechnungZaehlen(rechnungen);
            ++gelesen;
            if (schritt) schritt(gelesen, anzahl);
        }
    } catch (const std::exception&) {
        // Documents counted before the failure stay in statistik, so its totals are partial when
        // false comes back.
        ui::MessageDlg("Fehler", "Fehler beim Lesen der Rechnung: ", ui::mtError, ui::mbOK);
        return false;
    }
    return true;
}

}  // namespace accounting
