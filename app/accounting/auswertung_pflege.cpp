/*
 * Writes evaluations and their lines with SQL statements on the client database. Each of the four
 * changing functions first has SperreNehmen run a write on the table concerned, then does the
 * remaining work in the callback of Transaktion through the same Abfrage. What a change depends
 * on, a free Posanker or the present lines, is read inside that callback, when the lock is already
 * held. Parameters are set after Sql has set the statement that names them.
 */
#include "app/accounting/auswertung_pflege.h"

#include <chrono>
#include <random>
#include <vector>

#include "app/accounting/auswertung_lauf.h"
#include "app/accounting/transaktion.h"
#include "platform/db/field.h"

namespace accounting {

std::function<void(const char* stelle)> AuswertungHaken;

namespace {

constexpr int kHoechsterPosanker = 2147483646;

void Haken(const char* stelle) {
    // Calling an empty std::function throws, so without a hook the named points do nothing.
    if (AuswertungHaken) AuswertungHaken(stelle);
}

// A Posanker no evaluation has, drawn inside the transaction that holds
// the write lock of Auswertungen.
int FreierPosanker(Abfrage& a) {
    for (;;) {
        const int posanker = ZufallsPosanker();
        dac::TZadQuery& q = a.Sql("SELECT COUNT(*) AS Anzahl FROM Auswertungen WHERE Posanker = :P");
        a.Int("P", posanker);
        q.Open();
        const bool frei = q.FieldByName("Anzahl")->AsInteger() == 0;
        q.Close();
        if (frei) return posanker;
    }
}

// With nummerieren the stored Zeile is ignored and the rows get 1, 2, 3 in the order of the
// vector; without it each row keeps its Zeile. nummer then stays 0, so a copy never reaches the
// "Z1" hook.
void ZeilenSchreiben(Abfrage& a, int posanker, const std::vector<TZeile>& zeilen, bool nummerieren) {
    dac::TZadQuery& q = a.Sql(
        "INSERT INTO AWPos (AWNummer, Zeile, Text, KontenFormel, Kommentar) VALUES (:AW, :Zeile, :Text, :Formel, "
        ":Kommentar)");
    int nummer = 0;
    for (const TZeile& z : zeilen) {
        a.Int("AW", posanker).Int("Zeile", nummerieren ? ++nummer : z.Zeile);
        a.Text("Text", z.Text).Text("Formel", z.KontenFormel).Text("Kommentar", z.Kommentar);
        q.ExecSQL();
        if (nummer == 1) Haken("Z1");
    }
}

// A statement on the lines of one evaluation (:AW its Posanker).
void Zeilenbefehl(Abfrage& a, const char* sql, int posanker) {
    a.Sql(sql);
    a.Int("AW", posanker).Q().ExecSQL();
}

// Takes the write lock of Auswertungen for a transaction (a write that
// changes nothing).
void AuswertungenSperren(dac::TZadDatabase& db, Abfrage& a) {
    SperreNehmen(db, [&a] { a.Sql("UPDATE Auswertungen SET Posanker = Posanker WHERE Posanker = -1").ExecSQL(); });
}

}  // namespace

int ZufallsPosanker() {
    static std::mt19937 zufall(
        static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    return std::uniform_int_distribution<int>(0, kHoechsterPosanker)(zufall);
}

int AuswertungAnlegen(dac::TZadDatabase& db) {
    Abfrage a(db);
    AuswertungenSperren(db, a);
    int posanker = 0;
    Transaktion(db, a, [&] {
        // Drawn and inserted under one lock, so no other process can take the number between the
        // check and the INSERT.
        posanker = FreierPosanker(a);
        a.Sql("INSERT INTO Auswertungen (Posanker) VALUES (:P)");
        a.Int("P", posanker).Q().ExecSQL();
        return true;
    });
    return posanker;
}

int AuswertungKopieren(dac::TZadDatabase& db, const rtl::AnsiString& bezeichnung, const rtl::AnsiString& formular,
                       int posanker) {
    Abfrage a(db);
    AuswertungenSperren(db, a);
    int neu = 0;
    Transaktion(db, a, [&] {
        neu = FreierPosanker(a);
        a.Sql("INSERT INTO Auswertungen (Bezeichnung, Formular, Posanker) VALUES (:B, :F, :P)");
        a.Text("B", bezeichnung + "_1").Text("F", formular).Int("P", neu).Q().ExecSQL();
        ZeilenSchreiben(a, neu, AuswertungszeilenLesen(db, posanker), false);
        return true;
    });
    return neu;
}

void AuswertungLoeschen(dac::TZadDatabase& db, int id, int posanker) {
    Abfrage a(db);
    // The delete of the lines is itself the write that takes the lock; the evaluation row follows
    // in the callback, found by its ID.
    SperreNehmen(db, [&] { Zeilenbefehl(a, "DELETE FROM AWPos WHERE AWNummer = :AW", posanker); });
    Transaktion(db, a, [&] {
        a.Sql("DELETE FROM Auswertungen WHERE ID = :ID");
        a.Int("ID", id).Q().ExecSQL();
        return true;
    });
}

bool AuswertungZeileEinfuegen(dac::TZadDatabase& db, int posanker, int k) {
    Abfrage a(db);
    SperreNehmen(db, [&] { Zeilenbefehl(a, "UPDATE AWPos SET Zeile = Zeile WHERE AWNummer = :AW", posanker); });
    return Transaktion(db, a, [&] {
        std::vector<TZeile> zeilen = AuswertungszeilenLesen(db, posanker);
        if (zeilen.empty()) return false;
        // k counts positions, not Zeile values: with lines read as 10, 20, 30 and k = 2 the new
        // line goes before 20, takes its formula, and the four are written as 1 to 4. Its own
        // Zeile stays unset because the numbering supplies it.
        if (k >= 1 && k <= static_cast<int>(zeilen.size())) {
            TZeile neu;
            neu.Text = "Neue Zeile";
            neu.KontenFormel = zeilen[static_cast<size_t>(k) - 1].KontenFormel;
            zeilen.insert(zeilen.begin() + (k - 1), neu);
        }
        Zeilenbefehl(a, "DELETE FROM AWPos WHERE AWNummer = :AW", posanker);
        Haken("geloescht");
        ZeilenSchreiben(a, posanker, zeilen, true);
        Haken("eingefuegt");
        return true;
    });
}

}  // namespace accounting
