#pragma once
// What the postings and the cash book share to write in one transaction of
// the client database: a query of the routine's own, the write lock of a
// table taken at the start (retried while another workstation holds it),
// and commit-or-roll-back.

#include <functional>

#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "platform/db/params.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace accounting {

// A query of one routine's own on db, closed when it goes.
class Abfrage {
public:
    explicit Abfrage(dac::TZadDatabase& db);
    ~Abfrage();
    Abfrage(const Abfrage&) = delete;
    Abfrage& operator=(const Abfrage&) = delete;

    // Closes the query and sets its statement.
    dac::TZadQuery& Sql(const rtl::AnsiString& sql);
    db::TParam& Param(const char* name);
    Abfrage& Int(const char* name, int wert);
    Abfrage& Text(const char* name, const rtl::AnsiString& wert);
    Abfrage& Geld(const char* name, rtl::Currency wert);
    dac::TZadQuery& Q() { return q_; }
    void Schliessen() { q_.Close(); }

private:
    dac::TZadQuery q_;
};

// Rolls back; quiet when nothing was started or the engine already ended it.
void Zuruecknehmen(dac::TZadDatabase& db);

// Starts a transaction and runs sperre, a write that changes nothing and so
// takes its table's write lock for the transaction; while another
// workstation holds the lock, rolls back and tries again for up to 10 s.
// A row held for editing elsewhere (shell::EAnderswoGehalten) is not
// waited for.
void SperreNehmen(dac::TZadDatabase& db, const std::function<void()>& sperre);

// Runs schritte in the transaction they start (or that was started
// before); commits when they return true, rolls back quietly when they
// return false; any failure rolls back whatever was written and is passed
// on. true when committed.
bool Transaktion(dac::TZadDatabase& db, Abfrage& q, const std::function<bool()>& schritte);

}  // namespace accounting
