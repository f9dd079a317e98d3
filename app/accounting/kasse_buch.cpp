/*
 * Reads and writes the cash book's rows, computes balances from them and turns grid texts into
 * rows. A month passes from MonatLesen to the form, back through ZeilenLesen as checked rows and
 * into MonatSchreiben, which needs the rows as first loaded to detect a change made elsewhere.
 * After such a change MonatZusammenfuehren joins both versions. Writes that depend on what is
 * stored run through Gesperrt, which takes the table's write lock before the first read.
 */
#include "app/accounting/kasse_buch.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <tuple>

#include "app/accounting/transaktion.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/number_input.h"

namespace accounting {

std::function<void(const char* stelle)> KasseHaken;

namespace {

// A column written $Tag here is read back under the name Tag.
constexpr const char* kFelder = "$Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt";

Currency GeldFeld(dac::TZadQuery& q, const char* feld) {
    return Currency::FromDouble(q.FieldByName(feld)->AsFloat());
}

void Haken(const char* stelle) {
    if (KasseHaken) KasseHaken(stelle);
}

std::vector<TKassenZeile> Zeilen(dac::TZadQuery& q) {
    std::vector<TKassenZeile> out;
    for (q.Open(); !q.Eof(); q.Next()) {
        TKassenZeile z;
        z.Tag = q.FieldByName("Tag")->AsInteger();
        z.BelegNr = q.FieldByName("BelegNr")->AsInteger();
        z.Zusatz = q.FieldByName("BelegNrZusatz")->AsString();
        z.Text = q.FieldByName("Buchungstext")->AsString();
        z.Betrag = GeldFeld(q, "Betrag");
        z.MwSt = GeldFeld(q, "MwSt");
        out.push_back(std::move(z));
    }
    q.Close();
    return out;
}

std::vector<TKassenZeile> Monat(Abfrage& a, int jahr, int monat) {
    a.Sql(AnsiString("SELECT ") + kFelder +
          " FROM Kasse WHERE ($Jahr = :Jahr) AND ($Monat = :Monat) ORDER BY $Tag, BelegNr, BelegNrZusatz");
    a.Int("Jahr", jahr).Int("Monat", monat);
    return Zeilen(a.Q());
}

// Runs schritte in a transaction that holds the write lock of Kasse (a
// write that changes nothing); true when committed.
bool Gesperrt(dac::TZadDatabase& db, const std::function<bool(Abfrage&)>& schritte) {
    Abfrage a(db);
    SperreNehmen(db, [&a] { a.Sql("UPDATE Kasse SET $Jahr = $Jahr WHERE ($Jahr = 0) AND ($Monat = 0)").ExecSQL(); });
    return Transaktion(db, a, [&] { return schritte(a); });
}

// Spaces around the number are ignored, but the rest must be digits to the end, with an optional
// minus: " 12 " gives 12, while "1 2", "+5" and a number too large for int are refused. After a
// refusal zahl may still hold the leading digits, so only the return value counts.
bool GanzeZahl(const AnsiString& text, int& zahl) {
    const auto a = text.find_first_not_of(' ');
    if (a == AnsiString::npos) return false;
    const AnsiString t = text.substr(a, text.find_last_not_of(' ') - a + 1);
    const auto [ende, fehler] = std::from_chars(t.data(), t.data() + t.size(), zahl);
    return fehler == std::errc() && ende == t.data() + t.size();
}

int TageImMonat(int jahr, int monat) {
    static constexpr int kTage[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // No days for an impossible month, so ZeilenLesen refuses each day in it.
    if (monat < 1 || monat > 12) return 0;
    return monat == 2 && rtl::IsLeapYear(jahr) ? 29 : kTage[monat - 1];
}

// Rows as a set: two equal sets differ only in the order of equal keys.
std::vector<TKassenZeile> Sortiert(std::vector<TKassenZeile> z) {
    std::sort(z.begin(), z.end(), [](const TKassenZeile& a, const TKassenZeile& b) {
        return std::tie(a.Tag, a.BelegNr, a.Zusatz, a.Text, a.Betrag, a.MwSt) <
               std::tie(b.Tag, b.BelegNr, b.Zusatz, b.Text, b.Betrag, b.MwSt);
    });
    return z;
}

}  // namespace

std::vector<TKassenZeile> MonatLesen(dac::TZadDatabase& db, int jahr, int monat) {
    Abfrage a(db);
    return Monat(a, jahr, monat);
}

// For March 2024 this adds all rows of earlier years, January and February 2024 and the opening
// row. The last condition names the opening row on its own, and OR does not count it twice. Each
// float is rounded to Currency before it is added, which a SUM in the statement would not do.
Currency Anfangsbestand(dac::TZadDatabase& db, int jahr, int monat) {
    Abfrage a(db);
    dac::TZadQuery& q = a.Sql(
        "SELECT Betrag FROM Kasse WHERE ($Jahr < :Jahr) OR (($Jahr = :Jahr2) AND ($Monat < :Monat)) OR "
        "(($Jahr = 0) AND ($Monat = 0))");
    a.Int("Jahr", jahr).Int("Jahr2", jahr).Int("Monat", monat);
    Currency summe;
    db::TField* betrag = nullptr;
    for (q.Open(); !q.Eof(); q.Next()) {
        // The field is looked up once and then follows the current row.
        if (betrag == nullptr) betrag = q.FieldByName("Betrag");
        summe += Currency::FromDouble(betrag->AsFloat());
    }
    q.Close();
    return summe;
}

int NaechsteBelegNr(dac::TZadDatabase& db) {
    Abfrage a(db);
    dac::TZadQuery& q =
        a.Sql("SELECT $Jahr, $Monat, $Tag, BelegNr FROM Kasse ORDER BY $Jahr DESC, $Monat DESC, $Tag DESC, BelegNr DESC");
    q.Open();
    int nummer = 0;
    // The opening row has year 0 and sorts last, so meeting it first means there are no movements.
    // If the latest day ends with receipt 57 the result is 58, even when an earlier day holds a
    // higher number.
    if (!q.Eof() && q.FieldByName("Jahr")->AsInteger() != 0) nummer = q.FieldByName("BelegNr")->AsInteger() + 1;
    q.Close();
    return nummer;
}

bool KasseAnlegen(dac::TZadDatabase& db) {
    auto leer = [](Abfrage& a) {
        dac::TZadQuery& q = a.Sql("SELECT COUNT(*) AS Anzahl FROM Kasse");
        q.Open();
        const bool ja = q.FieldByName("Anzahl")->AsInteger() == 0;
        q.Close();
        return ja;
    };
    {
        Abfrage a(db);
        // This check without the lock spares the usual case, a table already filled, a write. The
        // check is repeated under the lock because another workstation may insert the row in
        // between.
        if (!leer(a)) return false;
    }
    return Gesperrt(db, [&](Abfrage& a) {
        if (!leer(a)) return false;
        a.Sql("INSERT INTO Kasse ($Jahr, $Monat, $Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt) VALUES "
              "(0, 0, 0, 0, '', 'Anfangsbestand', 0, 0)")
            .ExecSQL();
        return true;
    });
}

Currency AnfangsbestandLesen(dac::TZadDatabase& db) {
    Abfrage a(db);
    dac::TZadQuery& q = a.Sql("SELECT Betrag FROM Kasse WHERE ($Jahr = 0) AND ($Monat = 0)");
    q.Open();
    const Currency betrag = q.Eof() ? Currency() : GeldFeld(q, "Betrag");
    q.Close();
    return betrag;
}

// Only updates: without the opening row nothing is stored, so KasseAnlegen has to have run before.
void AnfangsbestandSchreiben(dac::TZadDatabase& db, Currency betrag) {
    Abfrage a(db);
    a.Sql("UPDATE Kasse SET Betrag = :Betrag WHERE ($Jahr = 0) AND ($Monat = 0)");
    a.Geld("Betrag", betrag).Q().ExecSQL();
}

bool ZellbetragLesen(const AnsiString& text, Currency& betrag) {
    return rtl::ReadTypedAmount(text, betrag);
}

AnsiString BestandText(Currency betrag) {
    return rtl::RoundCurrency(betrag, 2).Format(2, true);
}

AnsiString BetragFehler(int zeile, const AnsiString& text) {
    Currency betrag;
    if (ZellbetragLesen(text, betrag)) return {};
    return "Zeile " + std::to_string(zeile + 1) + ": Brutto muss ein Betrag sein (wie 12,50 oder -12,50)";
}

// The index i counts skipped lines too, so it matches the grid row the form jumps to. On an error
// zeilen holds just the rows before the faulty line and must not be saved.
TKassenFehler ZeilenLesen(const std::vector<TKassenTexte>& texte, int jahr, int monat,
                          std::vector<TKassenZeile>& zeilen) {
    // The grid's columns: day, receipt number, suffix, amount, rate, text.
    enum { kTag = 0, kBeleg = 1, kBetrag = 3, kMwSt = 4 };
    zeilen.clear();
    for (size_t i = 0; i < texte.size(); ++i) {
        const TKassenTexte& t = texte[i];
        if (t.Tag.empty()) continue;
        const auto fehler = [&](int spalte, const char* text) {
            return TKassenFehler{static_cast<int>(i), spalte,
                                 "Zeile " + std::to_string(i + 1) + ": " + AnsiString(text)};
        };
        TKassenZeile z;
        const int tage = TageImMonat(jahr, monat);
        if (!GanzeZahl(t.Tag, z.Tag)) return fehler(kTag, "Tag muss eine Zahl sein");
        if (z.Tag < 1 || z.Tag > tage) {
            return fehler(kTag, ("Tag muss zwischen 1 und " + std::to_string(tage) + " liegen").c_str());
        }
        if (!GanzeZahl(t.BelegNr, z.BelegNr)) return fehler(kBeleg, "Belegnummer muss eine Zahl sein");
        if (!ZellbetragLesen(t.Betrag, z.Betrag)) {
            return TKassenFehler{static_cast<int>(i), kBetrag, BetragFehler(static_cast<int>(i), t.Betrag)};
        }
        // A blank rate leaves z.MwSt at its default of zero, whereas a blank receipt number is
        // refused above.
        const bool mwstLeer = t.MwSt.find_first_not_of(' ') == AnsiString::npos;
        if (!mwstLeer && !ZellbetragLesen(t.MwSt, z.MwSt)) return fehler(kMwSt, "St (%) muss eine Zahl sein");
        z.Zusatz = t.Zusatz;
        z.Text = t.Text;
        zeilen.push_back(std::move(z));
    }
    return {};
}

// Example: loaded A and B, here B was changed to B2, elsewhere C was added. Then geloescht is B,
// hinzu is B2, and A, B, C becomes A, C, B2 before sorting. Each match removes one line only, so
// duplicates keep their number. A line deleted here but changed elsewhere is not found in out and
// stays.
std::vector<TKassenZeile> MonatZusammenfuehren(const std::vector<TKassenZeile>& alt,
                                               const std::vector<TKassenZeile>& neu,
                                               const std::vector<TKassenZeile>& jetzt) {
    // Lines as a multiset: each line of neu takes one equal line of alt.
    std::vector<TKassenZeile> geloescht = alt;
    std::vector<TKassenZeile> hinzu;
    for (const TKassenZeile& z : neu) {
        const auto gleich = std::find(geloescht.begin(), geloescht.end(), z);
        if (gleich != geloescht.end()) {
            geloescht.erase(gleich);
        } else {
            hinzu.push_back(z);
        }
    }
    std::vector<TKassenZeile> out = jetzt;
    for (const TKassenZeile& z : geloescht) {
        const auto gleich = std::find(out.begin(), out.end(), z);
        if (gleich != out.end()) out.erase(gleich);
    }
    out.insert(out.end(), hinzu.begin(), hinzu.end());
    // Only the sort keys are compared; the stable sort then keeps stored lines ahead of added ones
    // with the same key.
    std::stable_sort(out.begin(), out.end(), [](const TKassenZeile& a, const TKassenZeile& b) {
        return std::tie(a.Tag, a.BelegNr, a.Zusatz) < std::tie(b.Tag, b.BelegNr, b.Zusatz);
    });
    return out;
}

TSpeichern MonatSchreiben(dac::TZadDatabase& db, int jahr, int monat, const std::vector<TKassenZeile>& alt,
                          const std::vector<TKassenZeile>& neu) {
    const bool geschrieben = Gesperrt(db, [&](Abfrage& a) {
        // Both sides are sorted by all fields, so a different order of rows with equal keys does
        // not count as a change.
        if (Sortiert(Monat(a, jahr, monat)) != Sortiert(alt)) return false;
        a.Sql("DELETE FROM Kasse WHERE ($Jahr = :Jahr) AND ($Monat = :Monat)");
        a.Int("Jahr", jahr).Int("Monat", monat).Q().ExecSQL();
        Haken("geloescht");
        dac::TZadQuery& q = a.Sql(
            "INSERT INTO Kasse ($Jahr, $Monat, $Tag, BelegNr, BelegNrZusatz, Buchungstext, Betrag, MwSt) VALUES "
            "(:Jahr, :Monat, :Tag, :BelegNr, :Zusatz, :Text, :Betrag, :MwSt)");
        // The statement is set once and bound afresh for each row. Year and month come from the
        // arguments, as the rows do not carry them.
        for (const TKassenZeile& z : neu) {
            a.Int("Jahr", jahr).Int("Monat", monat).Int("Tag", z.Tag).Int("BelegNr", z.BelegNr);
            a.Text("Zusatz", z.Zusatz).Text("Text", z.Text).Geld("Betrag", z.Betrag).Geld("MwSt", z.MwSt);
            q.ExecSQL();
        }
        Haken("eingefuegt");
        return true;
    });
    return geschrieben ? TSpeichern::Gespeichert : TSpeichern::Geaendert;
}

}  // namespace accounting
