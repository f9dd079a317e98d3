/*
 * Reads invoice journal rows into money values, adds them up per tax code and formats the lines a
 * journal prints. A row goes from JournalZeileLesen through Vorzeichen to Hinzufuegen, which
 * returns the row's own tax line while it adds; the text methods then print the totals reached so
 * far. Hinzufuegen does not look at DokArt, so the sign has to be settled before.
 */
#include "app/accounting/journal_summen.h"

#include <string>

#include "platform/db/field.h"

namespace accounting {

namespace {

Currency Feldgeld(db::TDataSet& ds, const std::string& feld) {
    db::TField* f = ds.FieldByName(feld);
    return f->IsNull() ? Currency() : Geldwert(f->AsFloat());
}

AnsiString Code(int k, double satz) {
    return "Netto SC" + std::to_string(k) + "[" + SatzText(satz) + "%]=";
}

}  // namespace

Currency Geldwert(double wert) { return Currency::FromDouble(wert); }

AnsiString BetragText(Currency betrag) { return rtl::RoundCurrency(betrag, 2).Format(2); }

AnsiString SatzText(double satz) { return Geldwert(satz).ToString(); }

// DokArt and the rates are kept, so Gutschrift() still holds for the result, and a second pass
// through Vorzeichen would turn the amounts positive again.
TJournalZeile TJournalZeile::Negiert() const {
    TJournalZeile z = *this;
    z.GesNetto = -GesNetto;
    z.GesBrutto = -GesBrutto;
    for (int k = 0; k < kSteuercodes; ++k) {
        z.Netto[k] = -Netto[k];
        z.Ust[k] = -Ust[k];
    }
    return z;
}

TJournalZeile JournalZeileLesen(db::TDataSet& ds) {
    TJournalZeile z;
    z.DokArt = ds.FieldByName("DokArt")->AsString();
    z.GesNetto = Feldgeld(ds, "GesNetto");
    z.GesBrutto = Feldgeld(ds, "GesBrutto");
    for (int k = 0; k < kSteuercodes; ++k) {
        const std::string n = std::to_string(k);
        z.Netto[k] = Feldgeld(ds, "Netto" + n);
        z.Ust[k] = Feldgeld(ds, "Ust" + n);
        db::TField* s = ds.FieldByName("Steuer" + n);
        z.Steuer[k] = s->IsNull() ? 0.0 : s->AsFloat();
    }
    return z;
}

TJournalZeile Vorzeichen(const TJournalZeile& zeile) { return zeile.Gutschrift() ? zeile.Negiert() : zeile; }

void TJournalSummen::Leeren() { *this = TJournalSummen(); }

AnsiString TJournalSummen::Hinzufuegen(const TJournalZeile& z) {
    GesNetto += z.GesNetto;
    GesBrutto += z.GesBrutto;
    Steuer = z.Steuer;
    AnsiString text;
    for (int k = 0; k < kSteuercodes; ++k) {
        // The tax is added before the test for a zero net amount, so tax without a net amount
        // still reaches the sum.
        Ust[k] += z.Ust[k];
        if (z.Netto[k] == Currency()) continue;
        Netto[k] += z.Netto[k];
        text += Code(k, k == 0 ? 0.0 : z.Steuer[k]) + BetragText(z.Netto[k]) + "; ";
    }
    return text;
}

AnsiString TJournalSummen::NettoText() const { return NettoZeile(false); }

AnsiString TJournalSummen::NettoUstText() const { return NettoZeile(true); }

AnsiString TJournalSummen::NettoZeile(bool mitUst) const {
    AnsiString text = "Netto ges. =" + BetragText(GesNetto) + "; ";
    for (int k = 0; k < kSteuercodes; ++k) {
        // The test is on the sum: an invoice of 100,00 and a credit note of -100,00 under one code
        // cancel out and the code is left out.
        if (Netto[k] == Currency()) continue;
        text += Code(k, Steuer[k]) + BetragText(Netto[k]);
        if (mitUst && k > 0) text += " (USt=" + BetragText(Ust[k]) + ")";
        text += "; ";
    }
    return text;
}

AnsiString TJournalSummen::BruttoText() const { return "Brutto ges. =" + BetragText(GesBrutto); }

}  // namespace accounting
