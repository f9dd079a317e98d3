#include "app/shell/document_numbers.h"

#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/access/query_pool.h"
#include "engine/access/zad_query.h"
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

void Pruefen(const TNummernkreis& k) {
    if (!k.Zaehler.empty()) Name(k.Zaehler);
    Name(k.Tabelle);
    Name(k.Nummer);
}

// "(DokArt = :Art0 OR DokArt = :Art1 ...)" for the range's kinds, after
// verbindung; nothing for a range of every row.
AnsiString ArtBedingung(const TNummernkreis& k, const char* verbindung) {
    if (k.DokArten.empty()) return "";
    AnsiString text = AnsiString(verbindung) + " (";
    for (size_t i = 0; i < k.DokArten.size(); ++i) {
        if (i > 0) text += " OR ";
        text += "DokArt = :Art" + std::to_string(i);
    }
    return text + ")";
}

void ArtenSetzen(dac::TZadQuery& q, const TNummernkreis& k) {
    for (size_t i = 0; i < k.DokArten.size(); ++i) {
        q.Params().ParamByName("Art" + std::to_string(i))->SetAsString(AnsiString(1, k.DokArten[i]));
    }
}

void Zuruecknehmen(dac::TZadDatabase& db) {
    try {
        db.Rollback();
    } catch (const std::exception&) {
        // Nothing was started, or the engine has already ended it.
    }
}

}  // namespace

std::optional<TNummernkreis> Dokumentkreis(char dokArt) {
    if (dokArt == 'S' || dokArt == 'T') return TNummernkreis{"LetztEingangNr", "Dokumente", "Nummer", "ST"};
    if (dokArt == 'D') return TNummernkreis{"", "Dokumente", "Nummer", "D"};
    const AnsiString zaehler = Nummernzaehler(dokArt);
    if (zaehler.empty()) return std::nullopt;
    return TNummernkreis{zaehler, "Dokumente", "Nummer", AnsiString(1, dokArt)};
}

int NummerZiehen(dac::TZadDatabase& db, const TNummernkreis& k) {
    Pruefen(k);
    // Numbers are drawn with every save: the database keeps the queries.
    dac::TZadKeptQuery q(db);
    int kandidat = 1;
    if (!k.Zaehler.empty()) {
        q.Sql("SELECT " + k.Zaehler + " FROM Globals");
        q->Open();
        kandidat = q->FieldByName(k.Zaehler)->AsInteger() + 1;
    } else {
        q.Sql("SELECT MAX(" + k.Nummer + ") FROM " + k.Tabelle + ArtBedingung(k, " WHERE"));
        ArtenSetzen(*q, k);
        q->Open();
        if (!q->IsEmpty() && !q->Fields()[0]->IsNull()) kandidat = q->Fields()[0]->AsInteger() + 1;
    }
    const AnsiString vorhanden =
        "SELECT " + k.Nummer + " FROM " + k.Tabelle + " WHERE " + k.Nummer + " = :Nummer" + ArtBedingung(k, " AND");
    for (;;) {
        q.Sql(vorhanden);
        q->Params().ParamByName("Nummer")->SetAsInteger(kandidat);
        ArtenSetzen(*q, k);
        q->Open();
        if (q->IsEmpty()) break;
        ++kandidat;
    }
    if (!k.Zaehler.empty()) {
        q.Sql("UPDATE Globals SET " + k.Zaehler + " = :Nummer");
        q->Params().ParamByName("Nummer")->SetAsInteger(kandidat);
        q->ExecSQL();
    }
    return kandidat;
}

bool MitNummernsperre(dac::TZadDatabase& db, const std::function<void()>& aktion) {
    const auto ende = std::chrono::steady_clock::now() + kNummernsperreWarten;
    // The jitter of the waits: one generator per thread, seeded once.
    static thread_local std::minstd_rand zufall(std::random_device{}());
    for (;;) {
        // The transaction takes the write lock of Globals with a write that
        // changes nothing; the lock stays until the commit or rollback. The
        // other workstations' writes of Globals wait for it, their reads
        // see the counters only as committed.
        bool gesperrt = false;
        try {
            db.StartTransaction();
            {
                dac::TZadKeptQuery q(db);
                q.Sql("UPDATE Globals SET LetztKundNr = LetztKundNr");
                q->ExecSQL();
            }
            gesperrt = true;
            aktion();
            db.Commit();
            return true;
        } catch (const std::exception&) {
            Zuruecknehmen(db);
            if (gesperrt) throw;
            if (std::chrono::steady_clock::now() >= ende) return false;
        }
        // A short pause of varying length, so two waiting workstations do
        // not meet again at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + zufall() % 40));
    }
}

std::optional<int> NaechsteNummerVergeben(dac::TZadDatabase& db, const TNummernkreis& kreis) {
    Pruefen(kreis);
    int nummer = 0;
    try {
        if (!MitNummernsperre(db, [&] { nummer = NummerZiehen(db, kreis); })) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return nummer;
}

std::optional<int> NaechsteNummerVergeben(dac::TZadDatabase& db, const AnsiString& zaehler,
                                          const AnsiString& tabelle, const AnsiString& nummer,
                                          const AnsiString& dokArt) {
    return NaechsteNummerVergeben(db, TNummernkreis{zaehler, tabelle, nummer, dokArt});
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
