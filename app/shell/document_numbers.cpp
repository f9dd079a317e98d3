#include "app/shell/document_numbers.h"

#include <random>
#include <stdexcept>
#include <thread>

#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"

namespace shell {
namespace {

// Table and column names go into the statements as text: only plain names.
const AnsiString& Name(const AnsiString& name) {
    bool ok = !name.empty();
    for (const char ch : name) {
        ok = ok && ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                    (ch >= '0' && ch <= '9') || ch == '_');
    }
    if (!ok) throw std::invalid_argument("kein Spaltenname: " + name);
    return name;
}

class Abfrage {
public:
    explicit Abfrage(dac::TZadDatabase& db) : q_(nullptr) { q_.SetDatabaseName(db.DatabaseName()); }
    dac::TZadQuery& operator*() { return q_; }
    dac::TZadQuery* operator->() { return &q_; }

private:
    dac::TZadQuery q_;
};

void Ausfuehren(dac::TZadQuery& q, const AnsiString& sql) {
    SqlSetzen(q, sql);
    q.ExecSQL();
}

// Starts the transaction and takes the write lock of Globals with a write
// that changes nothing; the lock stays until the commit or rollback. The
// other workstations' writes of Globals wait for it, their reads see the
// counter only as committed.
void SperreNehmen(dac::TZadDatabase& db, dac::TZadQuery& q, const AnsiString& spalte) {
    db.StartTransaction();
    Ausfuehren(q, "UPDATE Globals SET " + spalte + " = " + spalte);
}

void Zuruecknehmen(dac::TZadDatabase& db) {
    try {
        db.Rollback();
    } catch (const std::exception&) {
        // Nothing was started, or the engine has already ended it.
    }
}

// Runs schritt under the lock until it commits or the time is up; a
// failure of schritt itself (not of the lock) rolls back and goes on when
// weiterwerfen.
template <typename Schritt>
bool UnterSperre(dac::TZadDatabase& db, const AnsiString& spalte, Schritt schritt,
                 bool weiterwerfen) {
    const auto ende = std::chrono::steady_clock::now() + kNummernsperreWarten;
    std::minstd_rand zufall(std::random_device{}());
    for (;;) {
        Abfrage q(db);
        bool gesperrt = false;
        try {
            SperreNehmen(db, *q, spalte);
            gesperrt = true;
            schritt(*q);
            q->Close();
            db.Commit();
            return true;
        } catch (const std::exception&) {
            q->Close();
            Zuruecknehmen(db);
            if (gesperrt && weiterwerfen) throw;
            if (std::chrono::steady_clock::now() >= ende) return false;
        }
        // A short pause of varying length, so two waiting workstations do
        // not meet again at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + zufall() % 40));
    }
}

}  // namespace

std::optional<int> NaechsteNummerVergeben(dac::TZadDatabase& db, const AnsiString& zaehler,
                                          const AnsiString& tabelle, const AnsiString& nummer,
                                          const AnsiString& dokArt) {
    const AnsiString& spalte = Name(zaehler);
    const AnsiString vorhanden = "SELECT " + Name(nummer) + " FROM " + Name(tabelle) + " WHERE " +
                                 nummer + " = :Nummer" + (dokArt.empty() ? "" : " AND DokArt = :Art");
    int ergebnis = 0;
    const bool ok = UnterSperre(
        db, spalte,
        [&](dac::TZadQuery& q) {
            SqlSetzen(q, "SELECT " + spalte + " FROM Globals");
            q.Open();
            int kandidat = q.FieldByName(spalte)->AsInteger() + 1;
            for (;;) {
                SqlSetzen(q, vorhanden);
                q.Params().ParamByName("Nummer")->SetAsInteger(kandidat);
                if (!dokArt.empty()) q.Params().ParamByName("Art")->SetAsString(dokArt);
                q.Open();
                if (q.IsEmpty()) break;
                ++kandidat;
            }
            SqlSetzen(q, "UPDATE Globals SET " + spalte + " = :Nummer");
            q.Params().ParamByName("Nummer")->SetAsInteger(kandidat);
            q.ExecSQL();
            ergebnis = kandidat;
        },
        false);
    if (!ok) return std::nullopt;
    return ergebnis;
}

bool MitNummernsperre(dac::TZadDatabase& db, const std::function<void()>& aktion) {
    return UnterSperre(db, "LetztKundNr", [&](dac::TZadQuery&) { aktion(); }, true);
}

AnsiString Nummernzaehler(char dokArt) {
    switch (dokArt) {
        case 'A': return "LetztAngNr";
        case 'B': return "LetztAuftrNr";
        case 'C': return "LetztBestNr";
        case 'G': return "LetztGutNr";
        case 'L': return "LetztLiefSNr";
        case 'R': return "LetztRechNr";
        default: return "";
    }
}

}  // namespace shell
