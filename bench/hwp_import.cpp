// The takeover from the other trade program over its stand-in server:
// 20,000 customers with 20,000 contacts, then 20,000 materials with their
// 20,000 "MLZ" prices, through the takeover window's run into a fresh
// client. Beside it SQLite does the same work: the same server calls and
// value conversions, then per record a prepared lookup of the number and a
// prepared insert into tables of the client's columns and indexes, one
// transaction per section (synchronous=OFF, 40 MB cache), and the price
// update from "Temp". Prints both times and the ratio.
//
//   build/release/bench/bench_hwp_import [records]

#include <sqlite3.h>

#include <QCheckBox>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/masterdata/hwp_import.h"
#include "app/masterdata/hwp_values.h"
#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"
#include "tests/support/fake_hwp_server.h"
#include "ui_TFHWP.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;
using testsupport::FakeHwpServer;

void Fuellen(FakeHwpServer& s, int n) {
    auto& knd = s.Tables["KND"];
    auto& asp = s.Tables["ADRANSP"];
    auto& mlz = s.Tables["MLZ"];
    auto& art = s.Tables["ART"];
    for (int i = 0; i < n; ++i) {
        const std::string nr = std::to_string(10000 + i);
        knd.push_back({{"Nummer", nr},
                       {"Oberbegriff", "Kunde " + nr},
                       {"Anrede", "Firma"},
                       {"Name", "Muster " + nr},
                       {"Strasse", "Hauptstrasse " + std::to_string(i % 200)},
                       {"PLZOrt", "23843"},
                       {"Ort", "Bad Oldesloe"},
                       {"Telefon1", "04531 " + nr},
                       {"Skontoprozent", "2,5"},
                       {"Skontotage", "10"},
                       {"Faelligkeit", "30"},
                       {"EMail", "info@muster" + nr + ".de"}});
        asp.push_back({{"AdressCode", "D"}, {"Nummer", nr}, {"Ansprechpartner", "Herr " + nr}, {"Telefon", nr}});
        const std::string an = std::to_string(400000 + i);
        mlz.push_back({{"Nummer", an}, {"EK", std::to_string(i % 500) + ",25"}});
        art.push_back({{"Nummer", an},
                       {"Oberbegriff", "Schraube " + an},
                       {"Beschreibung", "Schraube verzinkt " + an},
                       {"Mengeneinheit", "St"},
                       {"PP1", "12,50"},
                       {"PP2", "11,00"},
                       {"PP3", "10,00"},
                       {"EKL", "6,00"}});
    }
}

class OkAntworten : public ui::IMessageService {
public:
    int Show(const ui::TMessage&) override { return ui::mrOk; }
};

long long Zaehlen(shell::TFormHaupt& h, const char* sql) {
    dac::TZadQuery& q = h.TmpQuery;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(sql);
    q.Open();
    const long long n = q.Fields().Fields(0)->AsInteger();
    q.Close();
    return n;
}

Times Engine(const std::string& ordner, int n, long long& zeilen) {
    FakeHwpServer server;
    Fuellen(server, n);
    FakeHwpServer::Installed fake(server);
    shell::TFormHaupt h;
    h.Datenbank.SetLocation(ordner);
    h.Datenbank.SetPrivateDir(ordner);
    h.Datenbank.Open();
    shell::CreateClientTables(h.TmpQuery);
    OkAntworten ok;
    ui::SetMessageService(&ok);
    masterdata::TFHWP& f = h.Formular<masterdata::TFHWP>();
    f.Controls().CBKnd->setChecked(true);
    f.Controls().CBMat->setChecked(true);
    const Stopwatch watch;
    f.SBStartClick();
    const Times zeit = watch.Elapsed();
    ui::SetMessageService(nullptr);
    zeilen = Zaehlen(h, "SELECT COUNT(*) FROM Kunden") + Zaehlen(h, "SELECT COUNT(*) FROM Ansprechpartner") +
             Zaehlen(h, "SELECT COUNT(*) FROM Artikel WHERE EK < 6");
    return zeit;
}

void Tabelle(sqlite3* db, const char* name) {
    const shell::TableDescription& t = *shell::ClientTable(name);
    std::string create = std::string("CREATE TABLE ") + name + " (";
    for (const shell::FieldDescription& f : t.Fields) {
        if (create.back() != '(') create += ", ";
        create += f.Name + " " + (f.Type == "AUTOINC" ? std::string("INTEGER PRIMARY KEY") : f.Type);
    }
    bench_support::Exec(db, (create + ")").c_str());
    for (const rtl::AnsiString& index : shell::CreateIndexStatements(t)) bench_support::Exec(db, index.c_str());
}

// One source table read as the takeover reads it: the table object asked
// for before every call.
struct Quelle {
    hwp::Object& app;
    std::string code;
    void Aufruf(const char* m) { app.GetObject("Table", code)->Call(m); }
    db::TVariant Feld(const char* name) { return app.GetObject("Table", code)->Get("feld", rtl::AnsiString(name)); }
    std::string Text(const char* name) { return hwp::Text(name, Feld(name)); }
};

void Text(sqlite3_stmt* s, int i, const std::string& t) {
    sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

bool Vorhanden(sqlite3_stmt* lookup) {
    const bool ja = sqlite3_step(lookup) == SQLITE_ROW;
    sqlite3_reset(lookup);
    return ja;
}

void Schritt(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error("SQLite insert failed");
    sqlite3_reset(s);
}

Times Sqlite(const std::string& ordner, int n, long long& zeilen) {
    FakeHwpServer server;
    Fuellen(server, n);
    FakeHwpServer::Installed fake(server);
    using bench_support::Exec;
    using bench_support::Prepare;
    sqlite3* db = nullptr;
    if (sqlite3_open((ordner + "/hwp.db").c_str(), &db) != SQLITE_OK) throw std::runtime_error("SQLite");
    Exec(db, "PRAGMA synchronous=OFF");
    Exec(db, "PRAGMA cache_size=-40960");
    for (const char* t : {"Kunden", "Ansprechpartner", "Artikel"}) Tabelle(db, t);
    Exec(db, "CREATE TABLE Temp (Nummer CHAR(40), EK CHAR(30))");
    Exec(db, "CREATE INDEX Nummer ON Temp (Nummer)");
    const Stopwatch watch;
    std::unique_ptr<hwp::Object> app = hwp::AutomationFactory()(hwp::kProgId);
    hwp::Text("Angemeldet", app->Call("Angemeldet"));
    // Customers and their contacts.
    Exec(db, "BEGIN");
    {
        sqlite3_stmt* gibt = Prepare(db, "SELECT 1 FROM Kunden WHERE Nummer = ?");
        sqlite3_stmt* neu = Prepare(db,
                                    "INSERT INTO Kunden (Nummer, Kurzbez, Name1, Name2, Strasse, PLZ, Ort, Telefon, "
                                    "Skonto, SkontoTage, NettoTage, EMail) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
        Quelle q{*app, "KND"};
        q.Aufruf("ErsterSatz");
        const int32_t anzahl = hwp::Ganzzahl("anzahl", app->GetObject("Table", "KND")->Call("anzahl"));
        for (int32_t i = 0; i < anzahl; ++i) {
            const int32_t nr = hwp::Ganzzahl("Nummer", q.Feld("Nummer"));
            int c = 1;
            for (const char* f : {"Oberbegriff", "Anrede", "Name", "Strasse", "PLZOrt", "Ort", "Telefon1"}) {
                Text(neu, ++c, q.Text(f));
            }
            sqlite3_bind_double(neu, 9, hwp::Gleitzahl("Skontoprozent", q.Feld("Skontoprozent")));
            sqlite3_bind_int(neu, 10, hwp::Ganzzahl("Skontotage", q.Feld("Skontotage")));
            sqlite3_bind_int(neu, 11, hwp::Ganzzahl("Faelligkeit", q.Feld("Faelligkeit")));
            Text(neu, 12, q.Text("EMail"));
            sqlite3_bind_int(gibt, 1, nr);
            if (!Vorhanden(gibt)) {
                sqlite3_bind_int(neu, 1, nr);
                Schritt(neu);
            }
            q.Aufruf("naechstersatz");
        }
        sqlite3_finalize(gibt);
        sqlite3_finalize(neu);
        gibt = Prepare(db, "SELECT 1 FROM Ansprechpartner WHERE Art = 'D' AND Nummer = ? AND Name = ?");
        neu = Prepare(db, "INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon, EMail) VALUES ('D',?,?,?,?)");
        Quelle a{*app, "ADRANSP"};
        a.Aufruf("ErsterSatz");
        const int32_t m = hwp::Ganzzahl("anzahl", app->GetObject("Table", "ADRANSP")->Call("anzahl"));
        for (int32_t i = 0; i < m; ++i) {
            if (a.Text("AdressCode") == "D") {
                const int32_t nr = hwp::Ganzzahl("Nummer", a.Feld("Nummer"));
                const std::string name = a.Text("Ansprechpartner");
                sqlite3_bind_int(gibt, 1, nr);
                Text(gibt, 2, name);
                if (!Vorhanden(gibt)) {
                    sqlite3_bind_int(neu, 1, nr);
                    Text(neu, 2, name);
                    Text(neu, 3, a.Text("Telefon"));
                    Text(neu, 4, a.Text("EMail"));
                    Schritt(neu);
                }
            }
            a.Aufruf("naechstersatz");
        }
        sqlite3_finalize(gibt);
        sqlite3_finalize(neu);
    }
    Exec(db, "COMMIT");
    // Materials, their prices and the price update.
    Exec(db, "BEGIN");
    {
        sqlite3_stmt* temp = Prepare(db, "INSERT INTO Temp (Nummer, EK) VALUES (?, ?)");
        Quelle z{*app, "MLZ"};
        z.Aufruf("ErsterSatz");
        const int32_t m = hwp::Ganzzahl("anzahl", app->GetObject("Table", "MLZ")->Call("anzahl"));
        for (int32_t i = 0; i < m; ++i) {
            Text(temp, 1, z.Text("Nummer"));
            Text(temp, 2, z.Text("EK"));
            Schritt(temp);
            z.Aufruf("naechstersatz");
        }
        sqlite3_finalize(temp);
        sqlite3_stmt* gibt = Prepare(db, "SELECT 1 FROM Artikel WHERE Nummer = ?");
        sqlite3_stmt* neu = Prepare(db,
                                    "INSERT INTO Artikel (Nummer, Bezeichnung, Langtext, ME, VK, VK2, VK3, EK, UST, "
                                    "Bestandfuehren) VALUES (?,?,?,?,?,?,?,?,1,0)");
        Quelle q{*app, "ART"};
        q.Aufruf("ErsterSatz");
        const int32_t anzahl = hwp::Ganzzahl("anzahl", app->GetObject("Table", "ART")->Call("anzahl"));
        for (int32_t i = 0; i < anzahl; ++i) {
            const std::string nr = q.Text("Nummer");
            Text(neu, 1, nr);
            Text(neu, 2, q.Text("Oberbegriff"));
            Text(neu, 3, q.Text("Beschreibung"));
            Text(neu, 4, q.Text("Mengeneinheit"));
            int c = 4;
            for (const char* f : {"PP1", "PP2", "PP3", "EKL"}) {
                sqlite3_bind_double(neu, ++c, hwp::Geld(f, q.Feld(f)).ToDouble());
            }
            Text(gibt, 1, nr);
            if (!Vorhanden(gibt)) Schritt(neu);
            q.Aufruf("naechstersatz");
        }
        sqlite3_finalize(gibt);
        sqlite3_finalize(neu);
        std::unordered_map<std::string, std::string> ek;
        sqlite3_stmt* lesen = Prepare(db, "SELECT Nummer, EK FROM Temp");
        while (sqlite3_step(lesen) == SQLITE_ROW) {
            ek.emplace(reinterpret_cast<const char*>(sqlite3_column_text(lesen, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(lesen, 1)));
        }
        sqlite3_finalize(lesen);
        sqlite3_stmt* artikel = Prepare(db, "SELECT rowid, Nummer FROM Artikel");
        sqlite3_stmt* setzen = Prepare(db, "UPDATE Artikel SET EK = ? WHERE rowid = ?");
        while (sqlite3_step(artikel) == SQLITE_ROW) {
            auto it = ek.find(reinterpret_cast<const char*>(sqlite3_column_text(artikel, 1)));
            if (it == ek.end()) continue;
            sqlite3_bind_double(setzen, 1, hwp::GeldAusText("EK", it->second).ToDouble());
            sqlite3_bind_int64(setzen, 2, sqlite3_column_int64(artikel, 0));
            Schritt(setzen);
        }
        sqlite3_finalize(artikel);
        sqlite3_finalize(setzen);
    }
    Exec(db, "COMMIT");
    const Times zeit = watch.Elapsed();
    zeilen = 0;
    for (const char* sql : {"SELECT count(*) FROM Kunden", "SELECT count(*) FROM Ansprechpartner",
                            "SELECT count(*) FROM Artikel WHERE EK < 6"}) {
        sqlite3_stmt* c = Prepare(db, sql);
        zeilen += sqlite3_step(c) == SQLITE_ROW ? sqlite3_column_int64(c, 0) : 0;
        sqlite3_finalize(c);
    }
    sqlite3_close(db);
    return zeit;
}

}  // namespace

int main(int argc, char** argv) {
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    int result = 0;
    try {
        long long engineZeilen = 0;
        long long sqliteZeilen = 0;
        Times engine;
        Times sqlite;
        {
            const bench_support::TempFolder ordner;
            engine = Engine(ordner.Path(), anzahl, engineZeilen);
        }
        {
            const bench_support::TempFolder ordner;
            sqlite = Sqlite(ordner.Path(), anzahl, sqliteZeilen);
        }
        std::printf("%d customers, contacts, articles and prices each\n", anzahl);
        bench_support::PrintComparison("takeover of customers, contacts, materials", engine, sqlite);
        std::printf("engine/SQLite %.2f wall %.2f cpu (aim: 2 or better; whole run under 15 s)\n",
                    engine.wall / sqlite.wall, engine.cpu / sqlite.cpu);
        std::printf("rows (customers + contacts + repriced articles): %lld / %lld\n", engineZeilen, sqliteZeilen);
        // Articles 400000.. with "Temp" prices i % 500 + 0,25 < 6 for 6 of 500.
        if (engineZeilen != sqliteZeilen) result = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        result = 1;
    }
    return result;
}
