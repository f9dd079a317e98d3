// The structure upgrade of a client from version 0 (no version field) to
// the current one: 10,000 customers, 100,000 documents and 400,000
// positions; every ALTER TABLE rewrites its table's rows. Prints the time
// of each step and the total, then one password check. The client is made
// in a temporary folder and removed at the end.
//
//   build/release/bench/bench_structure_upgrade [documents]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell/database_upgrade.h"
#include "app/shell/password.h"
#include "bench/client_fill.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "tests/app/shell/old_client.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Milliseconds from the given point until now. The clock is steady, so a change of the system time
// during a long step does not distort the result.
double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Builds the client as version 0 had it: the old tables first, then one Globals record, the
// customers, and the documents with their positions. The table objects made here are destroyed on
// return, before the upgrade begins to alter those tables.
void Fill(dac::TZadDatabase& db, int documents) {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(db.DatabaseName());
    // OldClientTables hands over its SQL through the callback, which runs each statement on the
    // one query, cleared before every use.
    testsupport::OldClientTables(0, false, true, [&q](const rtl::AnsiString& sql) {
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(sql);
        q.ExecSQL();
    });
    // Returns an opened table owned by the caller. It refers to the database by name, so the
    // database object has to outlive it.
    auto table = [&db](const char* name) {
        auto t = std::make_unique<dac::TZadTable>(nullptr);
        t->SetDatabaseName(db.DatabaseName());
        t->SetTableName(name);
        t->Open();
        return t;
    };
    auto globals = table("Globals");
    globals->Append();
    globals->FieldByName("NKSMenge")->SetAsInteger(2);
    globals->Post();
    // All 10,000 customers go into one transaction, so there is one commit for the lot and not one
    // for each Post.
    db.StartTransaction();
    auto kunden = table("Kunden");
    for (int k = 1; k <= 10000; ++k) {
        kunden->Append();
        kunden->FieldByName("Nummer")->SetAsInteger(k);
        kunden->FieldByName("Kurzbez")->SetAsString("Kunde " + std::to_string(k));
        kunden->FieldByName("Ort")->SetAsString("Hamburg");
        kunden->Post();
    }
    db.Commit();
    auto dok = table("Dokumente");
    auto pos = table("Positionen");
    // The last argument is the number of customers and matches the loop above, which gave them the
    // numbers 1 to 10000.
    bench::FillDocuments(db, *dok, *pos, documents, 10000);
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that is not a number counts as 0 documents, since atoi reports no error.
    const int documents = argc > 1 ? std::atoi(argv[1]) : 100000;
    // The process id in the name keeps two runs at the same time from working in, and later
    // deleting, each other's folder.
    const fs::path root =
        fs::temp_directory_path() / ("belvora-bench-upgrade-" + std::to_string(getpid()));
    fs::create_directories(root / "Mandant");
    int result = 0;
    try {
        dac::TZadDatabase db(nullptr);
        db.SetDatabaseName("Bench");
        db.SetDatabaseType(dac::dbtDirectory);
        db.SetLocation((root / "Mandant").string());
        db.SetPrivateDir(root.string());
        // Exclusive use has to be asked for before Open.
        db.SetExclusive(true);
        db.Open();
        auto t0 = Clock::now();
        Fill(db, documents);
        std::printf("client filled: 10000 customers, %d documents, %d positions in %.1f s\n",
                    documents, documents * 4, Ms(t0) / 1000);

        dac::TZadQuery anweisung(nullptr), positionen(nullptr);
        dac::TZadTable tabelle(nullptr);
        for (auto* q : {&anweisung, &positionen}) q->SetDatabaseName("Bench");
        tabelle.SetDatabaseName("Bench");
        shell::StrukturUmgebung u{anweisung, positionen, tabelle};
        // Shared by the two callbacks below: the first sets it when a step begins, the second
        // reads it when that step is done.
        Clock::time_point schritt;
        // Taken before the arguments of the call are evaluated, so the total also covers reading
        // the stored version and any version numbers for which no line is printed. It can
        // therefore exceed the sum of the printed steps.
        const auto start = Clock::now();
        shell::StrukturAktualisieren(
            u, shell::DatenbankversionLesen(tabelle), [&](int) { schritt = Clock::now(); },
            [&](int v) {
                // Version numbers without a step of their own would print only an empty time, so
                // they are left out.
                if (shell::StrukturSchrittZu(v) != nullptr) {
                    std::printf("  step %3d %10.1f ms\n", v, Ms(schritt));
                }
            });
        std::printf("  total    %10.1f ms\n", Ms(start));
        db.Close();

        const rtl::AnsiString hash = shell::PasswortHash("geheim");
        // The hash is made before the clock starts; only the check against it is measured.
        const auto check = Clock::now();
        const bool ok = shell::PasswortPruefen("geheim", hash);
        std::printf("password check: %.1f ms (%s)\n", Ms(check), ok ? "passes" : "FAILS");
    } catch (const std::exception& e) {
        std::printf("failed: %s\n", e.what());
        result = 1;
    }
    // Reached after success and after a caught exception alike. The database object died with the
    // try block, so it no longer exists when the folder goes. The error code overload does not
    // throw on a file that cannot be deleted, and the exit code stays as set above.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return result;
}
