/*
 * Posts payments on open items and keeps the table Dokumente and the Journal in step. PostenLesen
 * and Einrichten supply an item and its wording, and the amount functions work out from typed
 * texts what a payment would leave open. OPBuchen does not rely on such figures: inside a
 * transaction it locks the row, reads it again, compares it with the state the caller saw and only
 * then writes the amounts and the journal entry. OPAusbuchen settles whole number ranges in one
 * transaction without journal entries.
 */
#include "app/accounting/op_buchung.h"

#include <charconv>
#include <stdexcept>

#include "app/accounting/transaktion.h"
#include "app/shell/document_hold.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_input.h"

namespace accounting {

using namespace rtl::literals;

// Called with the name of the step just done while the posting's transaction is still running;
// when empty, nothing happens.
std::function<void(const char* stelle)> OPBuchungHaken;

namespace {

// Fixed-point amounts make the exact comparison with the caller's state in OPBuchen possible,
// which would be unreliable on floats.
Currency Geld(db::TDataSet& ds, const char* feld) {
    return Currency::FromDouble(ds.FieldByName(feld)->AsFloat());
}

void Haken(const char* stelle) {
    if (OPBuchungHaken) OPBuchungHaken(stelle);
}

// Number and kind together pick the item, so every statement on a single item needs both
// parameters.
void ItemBinden(Abfrage& q, int nummer, char dokArt) {
    q.Param("Nummer").SetAsInteger(nummer);
    q.Param("DokArt").SetAsString(AnsiString(1, dokArt));
}

// Runs the statement; the item's row held for editing by another
// workstation refuses the posting at once.
void Buchend(dac::TZadDatabase& db, dac::TZadQuery& s) {
    shell::OhneWartenAufGehaltene(db, shell::AnderswoBearbeitetBuchenMeldung(),
                                  [&s] { s.ExecSQL(); });
}

// Starts the transaction holding the write lock of Dokumente.
void SperreNehmen(dac::TZadDatabase& db, Abfrage& q, int nummer, char dokArt) {
    accounting::SperreNehmen(db, [&] {
        // Setting Offen to itself changes no value, but it is a write and so takes the lock. No
        // other workstation can then change the amounts between the read and the update in
        // OPBuchen.
        dac::TZadQuery& s = q.Sql("UPDATE Dokumente SET Offen = Offen WHERE (Nummer = :Nummer) AND (DokArt = :DokArt)");
        ItemBinden(q, nummer, dokArt);
        Buchend(db, s);
    });
}

// Strips blanks only, not tabs or line breaks. Text of nothing but blanks becomes empty, which
// OPAusbuchen takes as "no limit given".
AnsiString Getrimmt(const AnsiString& text) {
    const size_t a = text.find_first_not_of(' ');
    if (a == AnsiString::npos) return "";
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// The whole text has to be a number: " 12 " is accepted, while "12a", "+5" and values beyond int
// are refused. The output may be used only when the result is true.
bool GanzeZahl(const AnsiString& text, int& zahl) {
    const AnsiString t = Getrimmt(text);
    const auto [ende, fehler] = std::from_chars(t.data(), t.data() + t.size(), zahl);
    return !t.empty() && fehler == std::errc() && ende == t.data() + t.size();
}

}  // namespace

// Carries the amounts now in the table, so that whoever catches it can go on from them without
// reading the item again.
EOPVeraendert::EOPVeraendert(const TOPBetraege& jetzt, Currency gesBrutto)
    : std::runtime_error("Auf den offenen Posten wurde inzwischen an einem anderen Arbeitsplatz gebucht."),
      Jetzt(jetzt),
      GesBrutto(gesBrutto) {}

TOPPosten PostenLesen(db::TDataSet& ds) {
    TOPPosten p;
    p.Nummer = ds.FieldByName("Nummer")->AsInteger();
    const AnsiString art = ds.FieldByName("DokArt")->AsString();
    // An empty kind becomes a blank, which matches none of the kinds tested in Einrichten; such an
    // item is handled as an invoice.
    p.DokArt = art.empty() ? ' ' : art[0];
    p.GesBrutto = Geld(ds, "GesBrutto");
    p.Offen = Geld(ds, "Offen");
    p.BezahltBrutto = Geld(ds, "BezahltBrutto");
    p.BezahltSkonto = Geld(ds, "BezahltSkonto");
    p.IstDauerrechnung = ds.FieldByName("IstDauerrechnung")->AsBoolean();
    p.KopfFeld1 = ds.FieldByName("KopfFeld1")->AsString();
    return p;
}

TOPEinrichtung Einrichten(const TOPPosten& p, TOPSeite seite) {
    TOPEinrichtung e;
    const AnsiString nummer = std::to_string(p.Nummer);
    if (seite == TOPSeite::Kunde) {
        // The credit note's kind depends on the side: 'G' for customers, 'T' otherwise. Discount
        // is possible only on invoices.
        const bool gutschrift = p.DokArt == 'G';
        e.Buchungsart = gutschrift ? "EM" : "ZE";
        e.JournalDokArt = gutschrift ? "G" : "R";
        e.SkontoMoeglich = !gutschrift;
        e.Kopf = (gutschrift ? "Ausbuchen der Gutschrift Nr.:" : "Ausbuchen der Rechnung Nr.:") + nummer;
        e.Buchungstext = gutschrift            ? "ZA zu Gutschrift: " + nummer
                         : p.IstDauerrechnung ? "ZE zu Dauerrechnung: " + nummer
                                              : "ZE zu Rechnung: " + nummer;
        return e;
    }
    const bool gutschrift = p.DokArt == 'T';
    // For suppliers KopfFeld1 is added in brackets: number 17 with the field "A5" reads 17(A5).
    const AnsiString beleg = seite == TOPSeite::Lieferant ? nummer + "(" + p.KopfFeld1 + ")" : nummer;
    e.Buchungsart = gutschrift ? "EE" : "ZA";
    // The item's own kind goes into the journal here, whereas the customer side writes just "G" or
    // "R".
    e.JournalDokArt = AnsiString(1, p.DokArt);
    e.SkontoMoeglich = !gutschrift;
    e.Kopf = (gutschrift ? "Ausbuchen der Gutschrift Nr.:" : "Ausbuchen der Rechnung Nr.:") + beleg;
    e.Buchungstext = (gutschrift ? "EE durch Gutschrift: " : "ZA zu Rechnung: ") + beleg;
    return e;
}

bool BetragLesen(const AnsiString& text, Currency& betrag) {
    return rtl::ReadTypedAmount(text, betrag);
}

// If either text cannot be read there is no result at all. With 100.00 open, a payment of 95 and a
// discount of 5 leave 0 open. Paying more than is open gives a negative remainder, which is not
// refused here.
std::optional<TOPBetraege> BetraegeBerechnen(const TOPPosten& p, const AnsiString& zahl,
                                             const AnsiString& skonto) {
    Currency z, s;
    if (!BetragLesen(zahl, z) || !BetragLesen(skonto, s)) return std::nullopt;
    return TOPBetraege{p.Offen - z - s, p.BezahltBrutto + z, p.BezahltSkonto + s};
}

AnsiString WaehrungsText(Currency betrag) {
    return rtl::RoundCurrency(betrag, 2).FormatMoney();
}

AnsiString FestText(Currency betrag) {
    return rtl::RoundCurrency(betrag, 2).Format(2);
}

// Unlike BetraegeBerechnen, unreadable input counts as zero, so the full open amount is shown.
AnsiString RestText(const TOPPosten& p, const AnsiString& zahl) {
    Currency z;
    if (!BetragLesen(zahl, z)) z = Currency();
    return (p.Offen - z).FormatAmount();
}

TOPProzent ProzentSkonto(const TOPPosten& p, const AnsiString& prozent) {
    Currency satz;
    if (!BetragLesen(prozent, satz)) satz = Currency();
    // Offen x p / 100 to four places, halves to even; the cent amount is
    // what the payment is made up to.
    const Currency skonto = rtl::RoundCurrency(Currency::MulDiv(p.Offen, satz, Currency::FromInt(100)), 2);
    // The payment is what remains after the rounded discount, so the two add up to the open
    // amount. For 119.99 at 3 percent, 3.5997 becomes 3.60 and the payment 116.39.
    return {FestText(p.Offen - skonto), FestText(skonto)};
}

AnsiString RestFrage(Currency neuOffen) {
    return "Es verbleibt ein offener Betrag:\r\n" + neuOffen.FormatMoney() + "\r\n" + "\r\n" +
           "Trotzdem weiter?";
}

TOPBetraege OPBuchen(dac::TZadDatabase& db, const TOPBuchung& b) {
    Abfrage q(db);
    TOPBetraege neu;
    Transaktion(db, q, [&] {
        // Without a change to the document only the journal entry is written, and the returned
        // amounts keep their initial values.
        if (b.DokumentAendern) {
            // The lock must come before the read; otherwise the amounts read could be out of date
            // when they are written back.
            SperreNehmen(db, q, b.Nummer, b.DokArt);
            dac::TZadQuery& lesen = q.Sql(
                "SELECT Offen, BezahltBrutto, BezahltSkonto, GesBrutto FROM Dokumente WHERE (Nummer = :Nummer) "
                "AND (DokArt = :DokArt)");
            ItemBinden(q, b.Nummer, b.DokArt);
            lesen.Open();
            if (lesen.IsEmpty()) {
                throw std::runtime_error("Der offene Posten " + std::to_string(b.Nummer) + " (" +
                                         AnsiString(1, b.DokArt) + ") ist nicht mehr vorhanden.");
            }
            const TOPBetraege jetzt{Geld(lesen, "Offen"), Geld(lesen, "BezahltBrutto"), Geld(lesen, "BezahltSkonto")};
            // Without a given state there is no comparison. With one, a difference in a single
            // amount is enough to refuse the posting before anything has been changed.
            if (b.Stand && (b.Stand->Offen != jetzt.Offen || b.Stand->Bezahlt != jetzt.Bezahlt ||
                            b.Stand->Skonto != jetzt.Skonto)) {
                throw EOPVeraendert(jetzt, Geld(lesen, "GesBrutto"));
            }
            // Calculated from the row just read under the lock, not from figures the caller worked
            // out earlier.
            neu.Offen = jetzt.Offen - b.Zahlbetrag - b.Skonto;
            neu.Bezahlt = jetzt.Bezahlt + b.Zahlbetrag;
            neu.Skonto = jetzt.Skonto + b.Skonto;
            dac::TZadQuery& schreiben = q.Sql(
                "UPDATE Dokumente SET Offen = :Offen, BezahltBrutto = :Bezahlt, BezahltSkonto = :Skonto, "
                "BezahltAm = :Am WHERE (Nummer = :Nummer) AND (DokArt = :DokArt)");
            q.Param("Offen").SetAsFloat(neu.Offen.ToDouble());
            q.Param("Bezahlt").SetAsFloat(neu.Bezahlt.ToDouble());
            q.Param("Skonto").SetAsFloat(neu.Skonto.ToDouble());
            q.Param("Am").SetAsDate(b.Datum);
            ItemBinden(q, b.Nummer, b.DokArt);
            Buchend(db, schreiben);
            Haken("aktualisiert");
        } else {
            // In the other branch SperreNehmen has already started the transaction.
            db.StartTransaction();
        }
        // Runs in the same transaction as the update of the item, so that amounts and journal
        // belong to one posting.
        dac::TZadQuery& eintragen = q.Sql(
            "INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, BetragBrutto, "
            "BetragSkonto, KopfFeld1) VALUES (:Art, :Text, :Nummer, :DokArt, :Datum, :Brutto, :Skonto, '')");
        q.Param("Art").SetAsString(b.Buchungsart);
        q.Param("Text").SetAsString(b.Buchungstext);
        q.Param("Nummer").SetAsInteger(b.Nummer);
        q.Param("DokArt").SetAsString(b.JournalDokArt);
        q.Param("Datum").SetAsDate(b.Datum);
        q.Param("Brutto").SetAsFloat(b.Zahlbetrag.ToDouble());
        q.Param("Skonto").SetAsFloat(b.Skonto.ToDouble());
        eintragen.ExecSQL();
        Haken("eingetragen");
        return true;
    });
    return neu;
}

bool OPAusbuchen(dac::TZadDatabase& db, const AnsiString& reVon, const AnsiString& reBis,
                 const AnsiString& guVon, const AnsiString& guBis, rtl::TDateTime datum) {
    struct Bereich {
        const AnsiString& von;
        const AnsiString& bis;
        const char* bedingung;
    };
    // Recurring invoices are left out of the invoice range; the credit note range has no such
    // condition.
    const Bereich bereiche[] = {{reVon, reBis, "(DokArt = 'R') AND (IstDauerrechnung = False)"},
                                {guVon, guBis, "(DokArt = 'G')"}};
    int zahlen[2][2] = {};
    for (int i = 0; i < 2; ++i) {
        const AnsiString* texte[] = {&bereiche[i].von, &bereiche[i].bis};
        for (int j = 0; j < 2; ++j) {
            // All four limits are checked before the transaction starts, so one unreadable limit
            // returns false with nothing changed. Blank limits pass here.
            if (!Getrimmt(*texte[j]).empty() && !GanzeZahl(*texte[j], zahlen[i][j])) return false;
        }
    }
    Abfrage q(db);
    Transaktion(db, q, [&] {
        db.StartTransaction();
        for (int i = 0; i < 2; ++i) {
            // A range needs both limits; with one missing it is skipped, and the function still
            // returns true.
            if (Getrimmt(bereiche[i].von).empty() || Getrimmt(bereiche[i].bis).empty()) continue;
            // BETWEEN includes both limits, and a range whose start is above its end matches
            // nothing. The items found count as paid in full on the given date, without discount.
            dac::TZadQuery& s = q.Sql(
                AnsiString("UPDATE Dokumente SET Offen = 0, BezahltBrutto = GesBrutto, BezahltSkonto = 0, "
                           "BezahltAm = :Am WHERE (Nummer BETWEEN :Von AND :Bis) AND ") +
                bereiche[i].bedingung);
            q.Param("Am").SetAsDate(datum);
            q.Param("Von").SetAsInteger(zahlen[i][0]);
            q.Param("Bis").SetAsInteger(zahlen[i][1]);
            shell::OhneWartenAufGehaltene(db, shell::AnderswoBearbeitetAusbuchenMeldung(),
                                          [&s] { s.ExecSQL(); });
        }
        return true;
    });
    return true;
}

}  // namespace accounting
