#include "app/accounting/transaktion.h"

#include <chrono>
#include <exception>
#include <random>
#include <thread>

#include "app/shell/document_hold.h"
#include "app/shell/query_text.h"

namespace accounting {

namespace {

// How long a write waits for another workstation's write to end.
constexpr std::chrono::milliseconds kSperreWarten{10000};

}  // namespace

Abfrage::Abfrage(dac::TZadDatabase& db) : q_(nullptr) {
    q_.SetDatabaseName(db.DatabaseName());
    // Postings run the same few statements again and again: the database
    // keeps them prepared between runs.
    q_.KeepPrepared = true;
}

Abfrage::~Abfrage() {
    q_.Close();
}

dac::TZadQuery& Abfrage::Sql(const rtl::AnsiString& sql) {
    shell::SqlSetzen(q_, sql);
    return q_;
}

db::TParam& Abfrage::Param(const char* name) {
    return *q_.Params().ParamByName(name);
}

Abfrage& Abfrage::Int(const char* name, int wert) {
    Param(name).SetAsInteger(wert);
    return *this;
}

Abfrage& Abfrage::Text(const char* name, const rtl::AnsiString& wert) {
    Param(name).SetAsString(wert);
    return *this;
}

Abfrage& Abfrage::Geld(const char* name, rtl::Currency wert) {
    Param(name).SetAsFloat(wert.ToDouble());
    return *this;
}

void Zuruecknehmen(dac::TZadDatabase& db) {
    try {
        db.Rollback();
    } catch (const std::exception&) {
        // Nothing was started, or the engine has already ended it.
    }
}

void SperreNehmen(dac::TZadDatabase& db, const std::function<void()>& sperre) {
    const auto ende = std::chrono::steady_clock::now() + kSperreWarten;
    // The jitter of the waits: one generator per thread, seeded once.
    static thread_local std::minstd_rand zufall(std::random_device{}());
    for (;;) {
        try {
            db.StartTransaction();
            sperre();
            return;
        } catch (const shell::EAnderswoGehalten&) {
            // A row held for editing stays held: told at once.
            Zuruecknehmen(db);
            throw;
        } catch (const std::exception&) {
            Zuruecknehmen(db);
            if (std::chrono::steady_clock::now() >= ende) throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + zufall() % 20));
    }
}

bool Transaktion(dac::TZadDatabase& db, Abfrage& q, const std::function<bool()>& schritte) {
    try {
        const bool weiter = schritte();
        q.Schliessen();
        if (!weiter) {
            Zuruecknehmen(db);
            return false;
        }
        db.Commit();
        return true;
    } catch (...) {
        q.Schliessen();
        Zuruecknehmen(db);
        throw;
    }
}

}  // namespace accounting
