// The takeover from the other trade program over its stand-in server:
// 20,000 customers with 20,000 contacts, then 20,000 materials with their
// 20,000 "MLZ" prices, through the takeover window's run into a fresh
// client. Beside it SQLite does the same work: the same server calls and
// value conversions, then per record a prepared lookup of the number and a
// prepared insert into tables of the client's columns and indexes, one
// transaction per section (synchronous=OFF, 40 MB cache), and the price
// update from "Temp". Prints both times and the ratio.
//
// Then the documents section: 200 projects (missing in the client, so each
// is created from "PRJ") with 10 documents of 20 positions each, through
// the window's run; SQLite does the same server calls, conversions and
// line splitting, then per document one transaction (earlier row and
// positions deleted, header and positions inserted, prepared). The server
// answers every close at once (no waits).
//
//   build/release/bench/bench_hwp_import [records] [projects]

#include <sqlite3.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/masterdata/hwp_documents.h"
#include "app/masterdata/hwp_import.h"
#include "app/masterdata/hwp_values.h"
#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "bench/query_count.h"
#include "bench/sqlite_client.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/fake_hwp_server.h"
#include "ui_TFHWP.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;
using testsupport::FakeHwpServer;

// Fills four server tables with n records whose numbers belong together: record i of KND and of
// ADRANSP carries 10000 + i, record i of MLZ and of ART carries 400000 + i. The amounts are texts
// with a decimal comma, so both runs have to convert them.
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
        // AdressCode is "D" in each contact, the code the SQLite run takes over. The record has no
        // EMail field, although that run asks for one.
        asp.push_back({{"AdressCode", "D"}, {"Nummer", nr}, {"Ansprechpartner", "Herr " + nr}, {"Telefon", nr}});
        const std::string an = std::to_string(400000 + i);
        // The price text repeats after 500 records: i = 3 and i = 503 both give "3,25". ART starts
        // with an EKL of 6,00, so an EK below 6 after the run shows that the price from this table
        // was applied.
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

// Answers each message with mrOk at once, so that the takeover window's run goes on without a
// user.
class OkAntworten : public ui::IMessageService {
public:
    int Show(const ui::TMessage&) override { return ui::mrOk; }
};

// The takeover window's run over the server into a fresh client: the boxes
// ticked by ankreuzen, the rows of the counting statements summed.
Times Fensterlauf(const std::string& ordner, FakeHwpServer& server, const std::function<void(Ui::TFHWP&)>& ankreuzen,
                  std::initializer_list<const char*> zaehlen, long long& zeilen) {
    // Declared before the main form, so it is destroyed after it and stays installed for as long
    // as the form exists.
    FakeHwpServer::Installed fake(server);
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner);
    OkAntworten ok;
    // The service holds a pointer to the local object ok, so it is set back to null below, before
    // ok goes out of scope.
    ui::SetMessageService(&ok);
    masterdata::TFHWP& f = h.Formular<masterdata::TFHWP>();
    ankreuzen(f.Controls());
    // The time covers the click alone. Building the form, connecting the client and ticking the
    // boxes come before it, and the counting comes after it.
    const Stopwatch watch;
    f.SBStartClick();
    const Times zeit = watch.Elapsed();
    ui::SetMessageService(nullptr);
    // The caller's variable is overwritten, not added to, so the same variable can serve several
    // runs.
    zeilen = 0;
    for (const char* sql : zaehlen) zeilen += bench::CountOf(h.TmpQuery, sql);
    return zeit;
}

// Runs the window with the customer and material boxes ticked. The third count takes articles with
// EK < 6, which leaves out those still at the 6,00 from ART, so the sum also checks the price
// update.
Times Engine(const std::string& ordner, int n, long long& zeilen) {
    FakeHwpServer server;
    Fuellen(server, n);
    return Fensterlauf(
        ordner, server,
        [](Ui::TFHWP& c) {
            c.CBKnd->setChecked(true);
            c.CBMat->setChecked(true);
        },
        {"SELECT COUNT(*) FROM Kunden", "SELECT COUNT(*) FROM Ansprechpartner",
         "SELECT COUNT(*) FROM Artikel WHERE EK < 6"},
        zeilen);
}

// One source table read as the takeover reads it: the table object asked
// for before every call.
struct Quelle {
    // A reference, not an owner: the application object must outlive each Quelle made from it.
    hwp::Object& app;
    std::string code;
    void Aufruf(const char* m) { app.GetObject("Table", code)->Call(m); }
    // Gives the field of the record the table currently stands on. Since the table is fetched anew
    // for each call, the position is kept by the server and not by this struct.
    db::TVariant Feld(const char* name) { return app.GetObject("Table", code)->Get("feld", rtl::AnsiString(name)); }
    std::string Text(const char* name) { return hwp::Text(name, Feld(name)); }
};

// Binds the text at the 1-based parameter i. SQLITE_TRANSIENT makes SQLite copy the bytes at once,
// which is needed because many callers pass a temporary string that is gone before the statement
// is stepped.
void Text(sqlite3_stmt* s, int i, const std::string& t) {
    sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// Tells whether the bound lookup finds a row; one step is enough for that. The reset must follow,
// because SQLite refuses new bindings on a statement that has been stepped and not reset.
bool Vorhanden(sqlite3_stmt* lookup) {
    const bool ja = sqlite3_step(lookup) == SQLITE_ROW;
    sqlite3_reset(lookup);
    return ja;
}

// Runs a statement that returns no rows: the inserts, and also the deletes and the price update.
// Another result than SQLITE_DONE throws, which ends the benchmark in main. The reset keeps the
// bindings, so a parameter that is not bound again carries its value into the next run.
void Schritt(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error("SQLite insert failed");
    sqlite3_reset(s);
}

// The rows of the counting statements summed; the file closed.
long long SqliteSchliessen(sqlite3* db, std::initializer_list<const char*> zaehlen) {
    long long zeilen = 0;
    for (const char* sql : zaehlen) zeilen += bench_support::CountOf(db, sql);
    // The callers finalize their prepared statements first: sqlite3_close does not close a
    // connection that still has open ones.
    sqlite3_close(db);
    return zeilen;
}

// The SQLite side of the first comparison. It walks KND, ADRANSP, MLZ and ART one after the other,
// converts the fields with the hwp functions, inserts what a lookup does not find, and at the end
// sets the purchase prices from Temp. Filling the server and creating the tables happen before the
// clock starts.
Times Sqlite(const std::string& ordner, int n, long long& zeilen) {
    FakeHwpServer server;
    Fuellen(server, n);
    FakeHwpServer::Installed fake(server);
    using bench_support::Exec;
    using bench_support::Prepare;
    sqlite3* db = bench_support::OpenSqliteClient(ordner + "/hwp.db", {"Kunden", "Ansprechpartner", "Artikel"});
    Exec(db, "CREATE TABLE Temp (Nummer CHAR(40), EK CHAR(30))");
    // Keeping this index up to date is part of the measured cost of the inserts into Temp.
    Exec(db, "CREATE INDEX Nummer ON Temp (Nummer)");
    const Stopwatch watch;
    std::unique_ptr<hwp::Object> app = hwp::AutomationFactory()(hwp::kProgId);
    // The answer is converted and dropped; the call and its conversion are there because they
    // belong to the work being timed.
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
        // The count is taken once, and the loop runs by it instead of asking for the end of the
        // table.
        const int32_t anzahl = hwp::Ganzzahl("anzahl", app->GetObject("Table", "KND")->Call("anzahl"));
        for (int32_t i = 0; i < anzahl; ++i) {
            const int32_t nr = hwp::Ganzzahl("Nummer", q.Feld("Nummer"));
            // Raised before each use, so the seven fields go to parameters 2 to 8: Oberbegriff to
            // Kurzbez, Anrede to Name1, Name to Name2, and on to Telefon1 in Telefon. The order of
            // the list must match the column order of the INSERT.
            int c = 1;
            for (const char* f : {"Oberbegriff", "Anrede", "Name", "Strasse", "PLZOrt", "Ort", "Telefon1"}) {
                Text(neu, ++c, q.Text(f));
            }
            sqlite3_bind_double(neu, 9, hwp::Gleitzahl("Skontoprozent", q.Feld("Skontoprozent")));
            sqlite3_bind_int(neu, 10, hwp::Ganzzahl("Skontotage", q.Feld("Skontotage")));
            sqlite3_bind_int(neu, 11, hwp::Ganzzahl("Faelligkeit", q.Feld("Faelligkeit")));
            Text(neu, 12, q.Text("EMail"));
            // The lookup comes after all fields have been read and converted, so a customer who is
            // already there costs the same server calls as a new one.
            sqlite3_bind_int(gibt, 1, nr);
            if (!Vorhanden(gibt)) {
                sqlite3_bind_int(neu, 1, nr);
                Schritt(neu);
            }
            // Moves on whether or not the customer was inserted; inside the condition, the loop
            // would read a known customer again and again until the count ran out.
            q.Aufruf("naechstersatz");
        }
        sqlite3_finalize(gibt);
        sqlite3_finalize(neu);
        // A contact counts as known by number and name together, so one customer can have several
        // contacts with different names. Both variables are used again here, after their first
        // statements were finalized.
        gibt = Prepare(db, "SELECT 1 FROM Ansprechpartner WHERE Art = 'D' AND Nummer = ? AND Name = ?");
        neu = Prepare(db, "INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon, EMail) VALUES ('D',?,?,?,?)");
        Quelle a{*app, "ADRANSP"};
        a.Aufruf("ErsterSatz");
        const int32_t m = hwp::Ganzzahl("anzahl", app->GetObject("Table", "ADRANSP")->Call("anzahl"));
        for (int32_t i = 0; i < m; ++i) {
            // Records with another code are passed over, which is why the INSERT can hold 'D' as a
            // fixed value. The move to the next record stands outside this condition.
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
        // The price goes into Temp as the text the server gave, such as "3,25"; it becomes a
        // number in the update further down.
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
            // The article number stays text, unlike the customer number, which is converted to an
            // integer. It is bound to the insert before the lookup; that does no harm if the
            // article exists, since the next record binds all eight parameters again.
            Text(neu, 1, nr);
            Text(neu, 2, q.Text("Oberbegriff"));
            Text(neu, 3, q.Text("Beschreibung"));
            Text(neu, 4, q.Text("Mengeneinheit"));
            // The loop fills parameters 5 to 8: PP1, PP2 and PP3 go to VK, VK2 and VK3, and EKL
            // goes to EK. UST and Bestandfuehren are fixed in the statement.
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
        // Prices by article number, so that the update needs one pass over Artikel and no query
        // per article. If a number occurs twice in Temp, emplace keeps the price read first.
        std::unordered_map<std::string, std::string> ek;
        sqlite3_stmt* lesen = Prepare(db, "SELECT Nummer, EK FROM Temp");
        while (sqlite3_step(lesen) == SQLITE_ROW) {
            // The strings are copied into the map here, because the pointers from
            // sqlite3_column_text hold only until the next step of the statement.
            ek.emplace(reinterpret_cast<const char*>(sqlite3_column_text(lesen, 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(lesen, 1)));
        }
        sqlite3_finalize(lesen);
        sqlite3_stmt* artikel = Prepare(db, "SELECT rowid, Nummer FROM Artikel");
        // Runs while the SELECT over the same table is still open. It changes EK and leaves the
        // rowid alone, so no row moves in the scan, and setting the same price twice would change
        // nothing.
        sqlite3_stmt* setzen = Prepare(db, "UPDATE Artikel SET EK = ? WHERE rowid = ?");
        while (sqlite3_step(artikel) == SQLITE_ROW) {
            auto it = ek.find(reinterpret_cast<const char*>(sqlite3_column_text(artikel, 1)));
            // An article without a price in Temp keeps the EK it was inserted with.
            if (it == ek.end()) continue;
            // For example article 400503: 503 % 500 gives "3,25", stored as 3.25 and counted
            // below. Article 400506 gets 6.25 in place of 6.00 and is not counted.
            sqlite3_bind_double(setzen, 1, hwp::GeldAusText("EK", it->second).ToDouble());
            sqlite3_bind_int64(setzen, 2, sqlite3_column_int64(artikel, 0));
            Schritt(setzen);
        }
        sqlite3_finalize(artikel);
        sqlite3_finalize(setzen);
    }
    Exec(db, "COMMIT");
    // Taken after the COMMIT, so writing the transaction is included, while the counting and
    // closing below are not.
    const Times zeit = watch.Elapsed();
    zeilen = SqliteSchliessen(db, {"SELECT count(*) FROM Kunden", "SELECT count(*) FROM Ansprechpartner",
                                   "SELECT count(*) FROM Artikel WHERE EK < 6"});
    return zeit;
}

// ---- Documents -------------------------------------------------------------------------

void BelegeFuellen(FakeHwpServer& s, int projekte) {
    s.Protokollieren = false;
    for (int p = 0; p < projekte; ++p) {
        const std::string pnr = std::to_string(1000 + p);
        s.Tables["PRJ"].push_back({{"Nummer", pnr},
                                   {"Projektstatus", "offen"},
                                   {"Projektbezeichnung", "Umbau " + pnr},
                                   {"Datum", "15.03.2011"},
                                   {"Kundennummer", "10001"},
                                   {"Name", "Muster"},
                                   {"PLZOrt", "23843"},
                                   {"Ort", "Bad Oldesloe"}});
        std::vector<FakeHwpServer::Dokument>& dokumente = s.Projekte[pnr];
        for (int d = 0; d < 10; ++d) {
            // Ten numbers are set aside per project, as many as it has documents, so none repeats:
            // project 3, document 4 gets 100034. With more than ten documents the factor would
            // have to grow too, or the deletes before each insert would remove another project's
            // document.
            const std::string dnr = std::to_string(100000 + p * 10 + d);
            s.Tables["DOC"].push_back({{"Projektnummer", pnr},
                                       {"Dokumenttyp", "Rechnung"},
                                       {"Dokumentnummer", dnr},
                                       {"Dokumentdatum", "16.03.2011"}});
            FakeHwpServer::Dokument dok;
            dok.Kopf = {{"Dokumenttyp", "Rechnung"}, {"Dokumentnummer", dnr},   {"Oberbegriff", "Bad"},
                        {"Dokumentdatum", "16.03.2011"}, {"Druckdatum", "17.03.2011"}, {"Name", "Muster"},
                        {"Skontoprozent", "2"},      {"Skontotage", "10"},      {"Faelligkeit", "30"},
                        {"Kundennummer", "10001"},   {"PLZOrt", "23843"},       {"Vortext", "Vortext"},
                        {"Endtext", "Zahlbar in @SKONTOTAGE Tagen"},            {"Netto", "100,00"},
                        {"Steuer", "19,00"},         {"Steuersatz", "19"},      {"Brutto", "119,00"},
                        {"Offen", "119,00"}};
            // 23 positions are needed to get 20, because the reading loop runs from 2 to the count
            // less 2: 2 to 21. Each fifth one is a remark, the others are material.
            for (int i = 0; i < 23; ++i) {
                dok.Positionen.push_back({{"Positionstyp", i % 5 == 0 ? "BEMERKUNG" : "MATERIAL"},
                                          {"Text", "Fliesen verlegen\r\nWand und Boden"},
                                          {"Menge", "2,5"},
                                          {"Mengeneinheit", "m2"},
                                          {"Einzeln", "12,50"},
                                          {"Rabatt", "0"},
                                          {"Gesamt", "31,25"},
                                          {"Positionsnummer", std::to_string(i)}});
            }
            dokumente.push_back(std::move(dok));
        }
    }
}

// Ticks the documents box alone and sets a start date of 1 January 2011, earlier than the March
// 2011 dates of the filled projects and documents.
Times BelegeEngine(const std::string& ordner, int projekte, long long& zeilen) {
    FakeHwpServer server;
    BelegeFuellen(server, projekte);
    return Fensterlauf(
        ordner, server,
        [](Ui::TFHWP& c) {
            c.CBDokumente->setChecked(true);
            c.DatumAb->setDateTime(QDateTime(QDate(2011, 1, 1), QTime(0, 0)));
        },
        {"SELECT COUNT(*) FROM Projekte", "SELECT COUNT(*) FROM Dokumente", "SELECT COUNT(*) FROM Positionen"},
        zeilen);
}

// An amount of a position as the takeover reads it (comma or point).
std::string Punkt(std::string s) {
    const size_t p = s.find(',');
    if (p != std::string::npos) s[p] = '.';
    return s;
}

// The SQLite side of the documents comparison. A first pass over DOC collects the project number
// of each document; the second goes through the projects, creates those that are missing, and
// reads each document completely from the server before writing it in a transaction of its own.
Times BelegeSqlite(const std::string& ordner, int projekte, long long& zeilen) {
    FakeHwpServer server;
    BelegeFuellen(server, projekte);
    FakeHwpServer::Installed fake(server);
    using bench_support::Exec;
    using bench_support::Prepare;
    sqlite3* db = bench_support::OpenSqliteClient(ordner + "/hwp.db", {"Projekte", "Dokumente", "Positionen"});
    // One document object serves all positions and is cleared before each; it is created outside
    // the measured time.
    QTextDocument mkopie;
    const Stopwatch watch;
    std::unique_ptr<hwp::Object> app = hwp::AutomationFactory()(hwp::kProgId);
    hwp::Text("Angemeldet", app->Call("Angemeldet"));
    struct Arbeit {
        std::string projekt;
    };
    std::vector<Arbeit> liste;
    Quelle doc{*app, "DOC"};
    doc.Aufruf("ErsterSatz");
    const int32_t n = hwp::Ganzzahl("anzahl", app->GetObject("Table", "DOC")->Call("anzahl"));
    for (int32_t i = 0; i < n; ++i) {
        Arbeit a{doc.Text("Projektnummer")};
        // This and the next two fields are read and converted but not kept: the list needs the
        // project number alone, and the calls count as work.
        doc.Text("Dokumenttyp");
        doc.Text("Dokumentnummer");
        hwp::DatumZeit("Dokumentdatum", doc.Feld("Dokumentdatum"));
        liste.push_back(a);
        doc.Aufruf("naechstersatz");
    }
    sqlite3_stmt* prjGibt = Prepare(db, "SELECT 1 FROM Projekte WHERE Nummer = ?");
    sqlite3_stmt* prjNeu = Prepare(db,
                                   "INSERT INTO Projekte (Nummer, Status, Bezeichnung, Datum, KNr, KKBez, Name1, Name2, "
                                   "ASP, Strasse, PLZ, Ort, Bemerkung) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* dokWeg = Prepare(db, "DELETE FROM Dokumente WHERE Nummer = ? AND DokArt = ?");
    // ManNum is a fixed 1 in the middle of the values, so parameter numbers and column positions
    // part there: RichEndtext is parameter 17, GesNetto is 18 and DokArt is 24.
    sqlite3_stmt* dokNeu = Prepare(db,
                                   "INSERT INTO Dokumente (Nummer, Kurzbez, Datum, Druckdatum, Name1, Name2, Asp, "
                                   "Skonto, SkontoTage, NettoTage, Projekt, Kundennummer, Strasse, PLZ, Ort, "
                                   "RichVortext, RichEndtext, ManNum, GesNetto, Netto1, Ust1, Steuer1, GesBrutto, "
                                   "Offen, DokArt) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,1,?,?,?,?,?,?,?)");
    sqlite3_stmt* posWeg = Prepare(db, "DELETE FROM Positionen WHERE Dokument = ? AND DokArt = ?");
    // SC and ArtNr are fixed values after the eighth parameter, so Langtext is parameter 9, and
    // DokArt at the end is 12.
    sqlite3_stmt* posNeu = Prepare(db,
                                   "INSERT INTO Positionen (Dokument, Pos, Bezeichnung, Menge, ME, EPreis, Rabatt, "
                                   "GPreis, SC, ArtNr, Langtext, PosArt, OZ, BestNr, Zusatz, Masskette, DokArt) "
                                   "VALUES (?,?,?,?,?,?,?,?,1,'',?,?,?,'','','',?)");
    const auto ausfuehren = [](sqlite3_stmt* s) { Schritt(s); };
    std::unique_ptr<hwp::Object> prj = app->CallObject("Projekt");
    // No step in the loop head: the inner loop at the end moves i past all entries of the project.
    // With 200 projects the list has 2000 entries, and this loop runs 200 times.
    for (size_t i = 0; i < liste.size();) {
        const std::string nr = liste[i].projekt;
        // If the search fails, the project and its documents are skipped, yet i still moves on
        // below; otherwise the loop would never end.
        if (prj->Call("suchen", {rtl::AnsiString("Nummer"), db::TVariant::Array({nr})}).AsBoolean()) {
            const int32_t pnr = hwp::Ganzzahl("Projektnummer", nr);
            sqlite3_bind_int(prjGibt, 1, pnr);
            if (!Vorhanden(prjGibt)) {
                // Reads a field of PRJ without naming a record, so it depends on the search above
                // having come first.
                const auto feld = [&](const char* f) {
                    return hwp::Text(f, app->GetObject("Table", "PRJ")->Get("Feld", rtl::AnsiString(f)));
                };
                sqlite3_bind_int(prjNeu, 1, pnr);
                Text(prjNeu, 2, feld("Projektstatus"));
                Text(prjNeu, 3, feld("Projektbezeichnung"));
                hwp::DatumZeit("Datum", app->GetObject("Table", "PRJ")->Get("Feld", rtl::AnsiString("Datum")));
                // The server's date is converted for the time it takes, and a fixed text is bound.
                // It is the day BelegeFuellen gives each project, so the two must be changed
                // together; the same goes for the two document dates below.
                Text(prjNeu, 4, "2011-03-15");
                sqlite3_bind_int(prjNeu, 5, hwp::Ganzzahl("Kundennummer", feld("Kundennummer")));
                // The eight fields go to parameters 6 to 13, from KKBez to Bemerkung, in the order
                // of the list.
                int c = 5;
                for (const char* f : {"Oberbegriff", "Anrede", "Name", "Branche", "Strasse", "PLZOrt", "Ort", "Bemerkung"}) {
                    Text(prjNeu, ++c, feld(f));
                }
                // The project has its own transaction, finished before its first document is read.
                Exec(db, "BEGIN");
                ausfuehren(prjNeu);
                Exec(db, "COMMIT");
            }
            prj->Call("Bearbeiten");
            std::unique_ptr<hwp::Object> dok = prj->CallObject("Dokument");
            dok->Call("Bearbeiten", {int32_t{0}});
            const int32_t m = hwp::Ganzzahl("Anzahl", dok->Call("Anzahl"));
            for (int32_t d = 0; d < m; ++d) {
                dok->Call("bearbeiten", {d});
                const auto feld = [&](const char* f) { return dok->Get("Feld", rtl::AnsiString(f)); };
                const auto text = [&](const char* f) { return hwp::Text(f, feld(f)); };
                text("Dokumenttyp");
                const int32_t dnr = hwp::Ganzzahl("Dokumentnummer", feld("Dokumentnummer"));
                hwp::DatumZeit("Dokumentdatum", feld("Dokumentdatum"));
                // The header is bound while it is read but executed only after the positions are
                // collected. Until then dokNeu must not be reset or bound for another document.
                sqlite3_bind_int(dokNeu, 1, dnr);
                Text(dokNeu, 2, text("Oberbegriff"));
                Text(dokNeu, 3, "2011-03-16");
                hwp::DatumZeit("Druckdatum", feld("Druckdatum"));
                Text(dokNeu, 4, "2011-03-17");
                Text(dokNeu, 5, text("Anrede"));
                Text(dokNeu, 6, text("Name"));
                Text(dokNeu, 7, text("Branche"));
                sqlite3_bind_double(dokNeu, 8, hwp::Gleitzahl("Skontoprozent", feld("Skontoprozent")));
                sqlite3_bind_int(dokNeu, 9, hwp::Ganzzahl("Skontotage", feld("Skontotage")));
                sqlite3_bind_int(dokNeu, 10, hwp::Ganzzahl("Faelligkeit", feld("Faelligkeit")));
                sqlite3_bind_int(dokNeu, 11, pnr);
                // Goes through an integer and back to text, so the column gets the plain number
                // without leading zeros or blanks.
                Text(dokNeu, 12, std::to_string(hwp::Ganzzahl("Kundennummer", feld("Kundennummer"))));
                Text(dokNeu, 13, text("Strasse"));
                Text(dokNeu, 14, text("PLZOrt"));
                Text(dokNeu, 15, text("Ort"));
                Text(dokNeu, 16, text("Vortext"));
                Text(dokNeu, 17, text("Endtext"));
                int c = 17;
                // Read once and bound twice, as GesNetto and as Netto1. The loop after it fills
                // Ust1, Steuer1, GesBrutto and Offen, parameters 20 to 23.
                const double netto = hwp::Geld("Netto", feld("Netto")).ToDouble();
                sqlite3_bind_double(dokNeu, ++c, netto);
                sqlite3_bind_double(dokNeu, ++c, netto);
                for (const char* f : {"Steuer", "Steuersatz", "Brutto", "Offen"}) {
                    sqlite3_bind_double(dokNeu, ++c, hwp::Geld(f, feld(f)).ToDouble());
                }
                Text(dokNeu, ++c, "R");
                // Holds one converted position until the whole document has been read, so that no
                // server call falls inside the SQLite transaction.
                struct Pos {
                    std::string bez, lang, me, art, oz;
                    double menge, einzeln, rabatt, gesamt;
                };
                std::vector<Pos> positionen;
                std::unique_ptr<hwp::Object> pos = dok->CallObject("Position");
                const int32_t k = hwp::Ganzzahl("Anzahl", pos->Call("Anzahl"));
                // Leaves out the numbers below 2 and above k - 2. With k = 23 that gives 2 to 21,
                // twenty positions; with k below 4 the loop does not run and the document is
                // written without positions.
                for (int32_t p = 2; p <= k - 2; ++p) {
                    pos->Call("bearbeiten", {p});
                    const auto pt = [&](const char* f) { return hwp::Text(f, pos->Call(f)); };
                    Pos x;
                    x.art = pt("Positionstyp") == "BEMERKUNG" ? "FT" : "MA";
                    pt("Positionsart");
                    mkopie.clear();
                    ui::RtfToDocument(pt("Text"), mkopie);
                    // The first text block becomes Bezeichnung, the rest Langtext, joined by line
                    // breaks: blocks A, B and C give "A" and "B\r\nC". A break is added only once
                    // lang has text, so empty blocks right after the first leave no trace.
                    for (QTextBlock b = mkopie.begin(); b.isValid(); b = b.next()) {
                        if (b == mkopie.begin()) {
                            x.bez = ui::FromQt(b.text());
                        } else {
                            x.lang += (x.lang.empty() ? "" : "\r\n") + ui::FromQt(b.text());
                        }
                    }
                    // Quantity and discount are plain numbers, while the two amounts go through
                    // the money conversion. std::stod throws on a text that does not start with a
                    // number, and main then reports the run as failed.
                    x.menge = std::stod(Punkt(pt("Menge")));
                    x.me = pt("Mengeneinheit");
                    x.einzeln = hwp::GeldAusText("Einzeln", pt("Einzeln")).ToDouble();
                    x.rabatt = std::stod(Punkt(pt("Rabatt")));
                    x.gesamt = hwp::GeldAusText("Gesamt", pt("Gesamt")).ToDouble();
                    // A remark gets the fixed mark "FT" and its Positionsnummer is not asked for,
                    // so remarks cost one server call less than material.
                    x.oz = x.art == "FT" ? "FT" : pt("Positionsnummer");
                    positionen.push_back(std::move(x));
                }
                Exec(db, "BEGIN");
                // Both deletes use number and DokArt "R", the same pair the inserts write, so a
                // document that is handled twice is replaced and not doubled. Finding nothing to
                // delete is no error.
                sqlite3_bind_int(dokWeg, 1, dnr);
                Text(dokWeg, 2, "R");
                ausfuehren(dokWeg);
                ausfuehren(dokNeu);
                sqlite3_bind_int(posWeg, 1, dnr);
                Text(posWeg, 2, "R");
                ausfuehren(posWeg);
                // Positions are numbered from 1 in the order read, independent of the server's
                // numbers: the server's position 2 is stored as 1.
                int lauf = 1;
                for (const Pos& x : positionen) {
                    sqlite3_bind_int(posNeu, 1, dnr);
                    sqlite3_bind_int(posNeu, 2, lauf++);
                    Text(posNeu, 3, x.bez);
                    sqlite3_bind_double(posNeu, 4, x.menge);
                    Text(posNeu, 5, x.me);
                    sqlite3_bind_double(posNeu, 6, x.einzeln);
                    sqlite3_bind_double(posNeu, 7, x.rabatt);
                    sqlite3_bind_double(posNeu, 8, x.gesamt);
                    Text(posNeu, 9, x.lang);
                    Text(posNeu, 10, x.art);
                    Text(posNeu, 11, x.oz);
                    Text(posNeu, 12, "R");
                    ausfuehren(posNeu);
                }
                Exec(db, "COMMIT");
                if (dok->Call("offen").AsBoolean()) {
                    dok->Call("schliessen");
                    // Asks again without a pause until the document is reported closed. The
                    // project is closed the same way afterwards, once all its documents are done.
                    while (dok->Call("offen").AsBoolean()) {
                    }
                }
            }
            prj->Call("schliessen");
            while (prj->Call("offen").AsBoolean()) {
            }
        }
        while (i < liste.size() && liste[i].projekt == nr) ++i;
    }
    // Has to come before the connection is closed in SqliteSchliessen, and still counts towards
    // the measured time.
    for (sqlite3_stmt* s : {prjGibt, prjNeu, dokWeg, dokNeu, posWeg, posNeu}) sqlite3_finalize(s);
    const Times zeit = watch.Elapsed();
    zeilen = SqliteSchliessen(
        db, {"SELECT count(*) FROM Projekte", "SELECT count(*) FROM Dokumente", "SELECT count(*) FROM Positionen"});
    return zeit;
}

}  // namespace

int main(int argc, char** argv) {
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 20000;
    // A 0 leaves out the documents section. std::atoi also gives 0 for a text that is no number.
    const int projekte = argc > 2 ? std::atoi(argv[2]) : 200;
    // Must come before the application object is created, because Qt chooses its platform then. A
    // value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    int result = 0;
    try {
        long long engineZeilen = 0;
        long long sqliteZeilen = 0;
        Times engine;
        Times sqlite;
        {
            // Each run gets a folder of its own in its own block, so neither finds files of the
            // other and the folder object is gone before the next run starts.
            const bench_support::TempFolder ordner;
            engine = Engine(ordner.Path(), anzahl, engineZeilen);
        }
        {
            const bench_support::TempFolder ordner;
            sqlite = Sqlite(ordner.Path(), anzahl, sqliteZeilen);
        }
        std::printf("%d customers, contacts, articles and prices each\n", anzahl);
        bench_support::PrintComparison("takeover of customers, contacts, materials", engine, sqlite);
        // Above 1 means the engine took longer: 3 s against 1.5 s prints 2.00.
        std::printf("engine/SQLite %.2f wall %.2f cpu (aim: 2 or better; whole run under 15 s)\n",
                    engine.wall / sqlite.wall, engine.cpu / sqlite.cpu);
        // With the default of 20000 the SQLite run gives 20000 customers, 20000 contacts and 240
        // articles, as the prices pass 40 times through their cycle of 500 with 6 below the limit:
        // 40240.
        std::printf("rows (customers + contacts + repriced articles): %lld / %lld\n", engineZeilen, sqliteZeilen);
        // Articles 400000.. with "Temp" prices i % 500 + 0,25 < 6 for 6 of 500.
        if (engineZeilen != sqliteZeilen) result = 1;
        if (projekte > 0) {
            {
                const bench_support::TempFolder ordner;
                engine = BelegeEngine(ordner.Path(), projekte, engineZeilen);
            }
            {
                const bench_support::TempFolder ordner;
                sqlite = BelegeSqlite(ordner.Path(), projekte, sqliteZeilen);
            }
            std::printf("%d projects x 10 documents x 20 positions\n", projekte);
            bench_support::PrintComparison("takeover of projects, documents, positions", engine, sqlite);
            std::printf("engine/SQLite %.2f wall %.2f cpu (aim: 2 or better; under 10 s)\n", engine.wall / sqlite.wall,
                        engine.cpu / sqlite.cpu);
            // With 200 projects the SQLite run gives 200 + 2000 + 40000 = 42200. Different sums
            // make the exit code 1, but both sections are still printed.
            std::printf("rows (projects + documents + positions): %lld / %lld\n", engineZeilen, sqliteZeilen);
            if (engineZeilen != sqliteZeilen) result = 1;
        }
    } catch (const std::exception& e) {
        // A failure in either run lands here and skips the comparisons not yet printed; the exit
        // code is then 1.
        std::fprintf(stderr, "failed: %s\n", e.what());
        result = 1;
    }
    return result;
}
