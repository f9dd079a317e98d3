#include "app/accounting/rabuch_sperre.h"

#include "app/accounting/transaktion.h"

namespace accounting {

std::function<void(int zeile)> RechnungenSperrenHaken;

namespace {

void Haken(int zeile) {
    if (RechnungenSperrenHaken) RechnungenSperrenHaken(zeile);
}

}  // namespace

void RechnungenSperren(dac::TZadDatabase& db, const std::vector<int>& ids) {
    if (ids.empty()) return;
    Abfrage q(db);
    q.Sql("UPDATE Dokumente SET PosAnker=1 WHERE ID=:ID");
    const auto schreiben = [&](size_t i) {
        Haken(static_cast<int>(i));
        q.Int("ID", ids[i]).Q().ExecSQL();
    };
    // The first row's write takes the write lock of Dokumente: only that
    // step waits for another workstation.
    SperreNehmen(db, [&] { schreiben(0); });
    Transaktion(db, q, [&] {
        for (size_t i = 1; i < ids.size(); ++i) schreiben(i);
        Haken(-1);
        return true;
    });
}

}  // namespace accounting
