#include "app/accounting/rabuch_sperre.h"

#include <chrono>
#include <random>
#include <thread>

#include "app/shell/query_text.h"
#include "engine/access/zad_query.h"
#include "platform/db/params.h"

namespace accounting {

std::function<void(int zeile)> RechnungenSperrenHaken;

namespace {

// How long the lock waits for another workstation's write to end.
constexpr std::chrono::milliseconds kSperreWarten{10000};

void Haken(int zeile) {
    if (RechnungenSperrenHaken) RechnungenSperrenHaken(zeile);
}

void Zuruecknehmen(dac::TZadDatabase& db) {
    try {
        db.Rollback();
    } catch (const std::exception&) {
        // Nothing was started, or the engine has already ended it.
    }
}

}  // namespace

void RechnungenSperren(dac::TZadDatabase& db, const std::vector<int>& ids) {
    if (ids.empty()) return;
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(db.DatabaseName());
    shell::SqlSetzen(q, "UPDATE Dokumente SET PosAnker=1 WHERE ID=:ID");
    const auto schreiben = [&](size_t i) {
        Haken(static_cast<int>(i));
        q.Params().ParamByName("ID")->SetAsInteger(ids[i]);
        q.ExecSQL();
    };
    // The first row's write takes the write lock of Dokumente: only that
    // step waits for another workstation.
    const auto ende = std::chrono::steady_clock::now() + kSperreWarten;
    std::minstd_rand zufall(std::random_device{}());
    for (;;) {
        try {
            db.StartTransaction();
            schreiben(0);
            break;
        } catch (const std::exception&) {
            Zuruecknehmen(db);
            if (std::chrono::steady_clock::now() >= ende) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + zufall() % 20));
    }
    try {
        for (size_t i = 1; i < ids.size(); ++i) schreiben(i);
        Haken(-1);
        q.Close();
        db.Commit();
    } catch (...) {
        q.Close();
        Zuruecknehmen(db);
        throw;
    }
}

}  // namespace accounting
