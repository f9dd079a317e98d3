// The structure upgrade over clients of the old structure: every step, the
// drafts and projects it moves, a second run, a newer database, a busy
// client, a failing step and an interrupted run.

#include "app/shell/database_upgrade.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "app/shell/client_structure.h"
#include "app/shell/login_form.h"
#include "app/shell/main_form.h"
#include "app/shell/password.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/creation_mark.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "tests/app/shell/old_client.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using rtl::AnsiString;
using testsupport::ScriptedMessages;

const char* const kAchtung = "Achtung ...";

// Runs sql on a connection of its own to folder.
class Client {
public:
    // The query and the table find the connection through the database name, not through a
    // pointer. Two clients that are open at the same time therefore get different names, such as
    // "Alt" and "Neu" when an upgraded client is compared with a fresh one.
    Client(const fs::path& folder, const fs::path& privateDir, const char* name = "Alt") {
        db_.SetDatabaseName(name);
        db_.SetLocation(folder.string());
        db_.SetPrivateDir(privateDir.string());
        db_.Open();
        query_.SetDatabaseName(name);
        table_.SetDatabaseName(name);
    }
    // The table and the query are closed before the database they work on. Tests put a Client into
    // a block of its own so that its hold on the folder ends before an upgrade starts.
    ~Client() {
        table_.Close();
        query_.Close();
        db_.Close();
    }
    // Runs one statement per call and lets its exception through to the caller. The text is
    // cleared first because Add appends to what the last call left.
    void Run(const AnsiString& sql) {
        query_.Close();
        query_.SQL().Clear();
        query_.SQL().Add(sql);
        query_.ExecSQL();
    }
    // Every row of table: ID -> field -> value as text.
    std::map<int, std::map<AnsiString, AnsiString>> Rows(const AnsiString& name) {
        // Keyed by ID, two readings can be compared whatever order the rows come in, but the table
        // needs an ID field with distinct values. Values are taken as text, so an integer that was
        // never set reads as "", which the test of the Enter order relies on.
        std::map<int, std::map<AnsiString, AnsiString>> rows;
        Open(name);
        for (table_.First(); !table_.Eof(); table_.Next()) {
            auto& row = rows[table_.FieldByName("ID")->AsInteger()];
            for (db::TField* f : table_.Fields()) row[f->FieldName()] = f->AsString();
        }
        table_.Close();
        return rows;
    }
    // field -> "type/size/required" of table; empty when it is missing.
    std::map<AnsiString, std::string> Structure(const AnsiString& name) {
        // Any failure to open counts as a missing table, so an empty result is the test for "not
        // created". A required text field of width 46 ends in "/46/nn", one that may be empty in
        // "/46"; the tests search for such endings.
        std::map<AnsiString, std::string> fields;
        try {
            Open(name);
        } catch (const std::exception&) {
            return fields;
        }
        for (db::TField* f : table_.Fields()) {
            fields[f->FieldName()] = std::to_string(static_cast<int>(f->DataType())) + "/" +
                                     std::to_string(f->Size()) + (f->Required() ? "/nn" : "");
        }
        table_.Close();
        return fields;
    }
    int Version() { return shell::DatenbankversionLesen(table_); }
    dac::TZadTable& Table() { return table_; }
    dac::TZadDatabase& Database() { return db_; }

private:
    void Open(const AnsiString& name) {
        table_.Close();
        table_.SetTableName(name);
        table_.Open();
    }
    dac::TZadDatabase db_{nullptr};
    dac::TZadQuery query_{nullptr};
    dac::TZadTable table_{nullptr};
};

// Selects how old the client is: version decides which steps its tables already contain, and
// versionField whether Globals can record a version at all. Without lieferadressen a table is
// absent that the step to 125 needs, which gives a step that fails.
struct OldOptions {
    bool versionField = false;
    int version = 0;
    bool lieferadressen = true;
};

// An old client: the description less what the steps make, Passwort
// CHAR(10), filled with rows.
void MakeOldClient(Client& c, const OldOptions& o) {
    // The statements come back one at a time through the callback, which is why other tests can
    // pick out just the User table from the same source.
    testsupport::OldClientTables(o.version, o.versionField, o.lieferadressen,
                                 [&c](const AnsiString& sql) { c.Run(sql); });
    // Datenbankversion may only be named in the INSERT when the column exists; a client without it
    // is one that has to run through all the steps.
    c.Run(o.versionField
              ? "INSERT INTO Globals (NKSMenge, SichPfad, Datenbankversion) VALUES (3, "
                "'/sich', " +
                    std::to_string(o.version) + ")"
              : AnsiString("INSERT INTO Globals (NKSMenge, SichPfad) VALUES (3, '/sich')"));
    for (int k = 1; k <= 3; ++k) {
        c.Run("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (" + std::to_string(k) +
              ", 'Kunde" + std::to_string(k) +
              "', 'Müller'"
              ", 'Köln')");
        c.Run("INSERT INTO Lieferanten (Nummer, Kurzbez) VALUES (" + std::to_string(k) + ", 'Lief" +
              std::to_string(k) + "')");
        c.Run("INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES ('A" + std::to_string(k) +
              "', 'Schraube', 1.25)");
    }
    // Adds a document with two positions that refer to it by number and kind together, because the
    // same number may occur under several kinds.
    auto document = [&](int number, const char* kind, int customer) {
        c.Run(
            "INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Name1, Datum) "
            "VALUES (" +
            std::to_string(number) + ", '" + kind + "', '" + std::to_string(customer) + "', 'Dok " +
            std::to_string(number) + "', 'Name', '2020-05-04')");
        for (int p = 1; p <= 2; ++p) {
            c.Run(
                "INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung, Menge) VALUES (" +
                std::to_string(number) + ", '" + kind + "', " + std::to_string(p) + ", 'Pos', 2)");
        }
    };
    // Number 1 is used for both an "R" and an "A" document, so a step that looked at the number
    // alone would mix up their positions.
    document(1, "R", 1);
    document(2, "A", 2);
    document(1, "A", 3);
    // These are drafts in the old numbering, 2100000000 to 2100000005, alternately "R" and "A";
    // the upgrade turns them into -1 to -6.
    for (int d = 0; d < 6; ++d) document(2100000000 + d, d % 2 == 0 ? "R" : "A", 1);
    // Documents 501 to 503 of kind "P" are to become projects. With them the client has twelve
    // documents and twenty-four positions, of which nine documents remain after the upgrade.
    for (int p = 1; p <= 3; ++p) document(500 + p, "P", p);
    // One user has an empty password and one a password in plain text, the two forms in which old
    // clients hold it.
    c.Run("INSERT INTO User (Name, Passwort, Admin, Rechte) VALUES ('Admin', '', 'J', '')");
    c.Run("INSERT INTO User (Name, Passwort, Admin, Rechte) VALUES ('Eva', 'geheim', 'N', 'JJN')");
}

// Each test gets its own temporary folder with the client in "Mandant" and the private directory
// in "priv" beside it. The tests keep to one order: make the old client, let that connection go,
// run the upgrade through a main form, then read the result over a new connection.
class DatabaseUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = dir_.path() / "Mandant";
        fs::create_directories(folder_);
        fs::create_directories(dir_.path() / "priv");
        // The application object outlives a single test, and a refused upgrade marks it as
        // terminated; without the reset that mark would carry over into the next test.
        ui::Application().ResetTerminated();
    }

    void MakeOld(const OldOptions& o = {}) {
        // The connection lasts only for this call, so that the test itself is not another user of
        // the client when the upgrade begins.
        Client c(folder_, dir_.path() / "priv");
        MakeOldClient(c, o);
    }

    // A main form connected to the client, as the start leaves it before
    // the upgrade.
    std::unique_ptr<shell::TFormHaupt> Haupt() {
        auto haupt = std::make_unique<shell::TFormHaupt>();
        haupt->Datenbank.SetLocation(folder_.string());
        haupt->Datenbank.SetPrivateDir((dir_.path() / "priv").string());
        haupt->Datenbank.Open();
        return haupt;
    }

    // The messages of an upgrade from version on to the end, "Nein" to the
    // backup.
    static void ExpectUpgrade(ScriptedMessages& m, int from) {
        m.ExpectStart(kAchtung, "Das Programm muss ");
        m.ExpectStart("Achtung...", AnsiString("Ihre Daten können"_ansi), ui::mrNo);
        // The expected steps come from the program's own list, so this checks that each step after
        // from is announced once and in order, not which steps there are. From 27, for example,
        // the first message names 30, because 28 and 29 have no step.
        for (const shell::StrukturSchritt& s : shell::StrukturSchritte()) {
            if (s.Version <= from) continue;
            m.Expect(kAchtung, "Die Datenbank wird auf Version " + std::to_string(s.Version) +
                                   " umgestellt.");
        }
    }

    testsupport::TempDir dir_;
    fs::path folder_;
};

TEST(DatabaseUpgradeSteps, StatementsNameWhatTheyAdd) {
    using shell::ErwarteteSpalten;
    // The trailing comma must not produce a third, empty column.
    auto cols =
        ErwarteteSpalten("ALTER TABLE User ADD FTop Integer NOT NULL,ADD FLeft Integer NOT NULL,");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[1].Tabelle, "User");
    EXPECT_EQ(cols[1].Feld, "FLeft");
    // A widened text field must be at least that wide afterwards.
    cols = ErwarteteSpalten("ALTER TABLE Kunden MODIFY DatevNr Char(20),MODIFY LeitwegID CHAR(46) NOT NULL");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].Feld, "DatevNr");
    EXPECT_EQ(cols[0].Breite, 20);
    EXPECT_EQ(cols[1].Feld, "LeitwegID");
    EXPECT_EQ(cols[1].Breite, 46);
    // For a new table the table itself is the thing to look for, so there is one entry however
    // many fields it has; an index yields none.
    cols = ErwarteteSpalten("CREATE TABLE PosInd LEVEL 5 (Such VARCHAR(20), ID AUTOINC)");
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].Tabelle, "PosInd");
    EXPECT_TRUE(ErwarteteSpalten("CREATE INDEX KOrt ON Kunden (Ort)").empty());
    // Versions without a step.
    for (int v : {28, 29, 31, 99, 128}) {
        // Gaps in the numbering are allowed, so callers get a null pointer for such a version and
        // have to check for it.
        EXPECT_EQ(shell::StrukturSchrittZu(v), nullptr) << v;
    }
    EXPECT_EQ(shell::StrukturSchritte().front().Version, 20);
    // The last step has to lead exactly to the current version. Raising the constant without
    // adding a step, or the other way round, fails here.
    EXPECT_EQ(shell::StrukturSchritte().back().Version, shell::kStrukturVersion);
}

TEST_F(DatabaseUpgradeTest, OldClientGetsEveryStepOnceAndKeepsItsRows) {
    MakeOld();
    std::map<AnsiString, std::map<int, std::map<AnsiString, AnsiString>>> before;
    {
        Client c(folder_, dir_.path() / "priv");
        for (const char* t :
             {"Kunden", "Lieferanten", "Artikel", "Dokumente", "Positionen", "User", "Globals"}) {
            // The rows are read before the upgrade and then changed below into what they should be
            // afterwards, so every old value is compared and not just a sample.
            before[t] = c.Rows(t);
        }
    }
    {
        auto haupt = Haupt();
        ScriptedMessages m;
        ExpectUpgrade(m, 0);
        haupt->DatenbankAktualisieren();
        m.Verify();
        EXPECT_FALSE(haupt->Abbruch);
        EXPECT_TRUE(haupt->Datenbank.Connected());
        // The upgrade has to hand the connection back open and shared, or other workstations would
        // be kept out of the client from then on.
        EXPECT_FALSE(haupt->Datenbank.Exclusive());
        EXPECT_EQ(haupt->AktBenutzer, "keiner");
    }

    // Drafts -1 .. -6 with their positions; "P" documents became projects.
    std::map<int, int> drafts;
    for (int d = 0; d < 6; ++d) drafts[2100000000 + d] = -1 - d;
    auto& docs = before["Dokumente"];
    std::set<int> dropped;
    for (auto it = docs.begin(); it != docs.end();) {
        // Project documents leave the expectation and their numbers are remembered for the
        // positions. erase returns the next element, so this path must not advance the iterator a
        // second time.
        if (it->second["DokArt"] == "P") {
            dropped.insert(std::stoi(it->second["Nummer"]));
            it = docs.erase(it);
            continue;
        }
        const int n = std::stoi(it->second["Nummer"]);
        if (drafts.count(n) != 0) it->second["Nummer"] = std::to_string(drafts[n]);
        ++it;
    }
    for (auto& [id, row] : before["Positionen"]) {
        const int n = std::stoi(row["Dokument"]);
        // The number alone is enough here, since each draft number was given to a single document.
        if (drafts.count(n) != 0) row["Dokument"] = std::to_string(drafts[n]);
    }
    // A client without an Enter order gets the one a new client starts with.
    for (auto& [id, row] : before["Globals"]) {
        for (size_t i = 0; i < std::size(shell::kEingabefolgeFelder); ++i) {
            row[shell::kEingabefolgeFelder[i]] = std::to_string(i + 1);
        }
    }

    Client c(folder_, dir_.path() / "priv");
    // Only the fields that existed before are compared; fields and rows added by the steps may be
    // there as well and are covered by the structure check and the counts further down.
    for (auto& [table, rows] : before) {
        auto after = c.Rows(table);
        for (auto& [id, row] : rows) {
            // Positions of the former documents 501 to 503 are passed over, as their documents no
            // longer exist in the old form.
            if (table == "Positionen" && dropped.count(std::stoi(row["Dokument"])) != 0) continue;
            ASSERT_EQ(after.count(id), 1u) << table << " " << id;
            for (auto& [field, value] : row) {
                // The password is left out of this comparison; what becomes of it is checked
                // together with the login in the next test.
                if (table == "User" && field == "Passwort") continue;
                EXPECT_EQ(after[id][field], value) << table << "." << field << " " << id;
            }
        }
        if (table == "Dokumente") {
            // The loop over the old rows cannot notice rows that should have gone, so the count
            // shows whether the "P" documents were really removed.
            EXPECT_EQ(after.size(), rows.size());
        }
    }

    // The structure of a new client: every table, field and type.
    fs::create_directories(dir_.path() / "neu");
    {
        Client fresh(dir_.path() / "neu", dir_.path() / "priv", "Neu");
        for (const shell::TableDescription& t : shell::ClientTables()) {
            if (t.Name != "Globals") fresh.Run(shell::CreateTableStatement(t));
        }
        fresh.Run(shell::CreateTableStatement(*shell::ClientTable("Globals")));
        for (const shell::TableDescription& t : shell::ClientTables()) {
            // Compares name, type, width and required flag for each field. The order of the fields
            // does not matter, because both sides are maps sorted by name.
            EXPECT_EQ(c.Structure(t.Name), fresh.Structure(t.Name)) << t.Name;
        }
    }

    auto projects = c.Rows("Projekte");
    // One project for each of the three "P" documents.
    ASSERT_EQ(projects.size(), 3u);
    auto rates = c.Rows("Steuersaetze");
    ASSERT_EQ(rates.size(), 1u);
    auto& r = rates.begin()->second;
    EXPECT_EQ(r["Bezeichnung0"], "Steuerfrei");
    EXPECT_EQ(r["Bezeichnung2"], AnsiString("ermäßigter Satz"_ansi));
    EXPECT_EQ(r["Satz1"], "19");
    EXPECT_EQ(c.Version(), shell::kStrukturVersion);
    // The password column is wide enough for a hash; the login replaces
    // the old text by its hash.
    EXPECT_NE(c.Structure("User")["Passwort"].find("/128"), std::string::npos);
}

TEST_F(DatabaseUpgradeTest, OldPasswordsGetAWideColumnInClientAndSharedUsersAndAreHashedAtTheFirstLogin) {
    MakeOld();
    const fs::path wurzel = dir_.path() / "Daten";
    fs::create_directories(wurzel);
    {
        Client shared(wurzel, dir_.path() / "priv", "Wurzel");
        // A copy of a current client's users from before the wide column.
        testsupport::OldClientTables(132, true, true, [&shared](const AnsiString& sql) {
            // Passes only the statement for the user table. The space after User keeps out tables
            // whose names merely begin that way, and the shared folder ends up without Globals and
            // so without a version.
            if (sql.find("TABLE User ") != AnsiString::npos) shared.Run(sql);
        });
        shared.Run("INSERT INTO User (Name, Passwort, Admin) VALUES ('Eva', 'geheim', 'N')");
    }
    {
        auto haupt = Haupt();
        // The shared users have to be connected and switched on before the upgrade, because it
        // widens the password column in both places in the same run.
        haupt->UserDB.SetLocation(wurzel.string());
        haupt->UserDB.SetPrivateDir((dir_.path() / "priv").string());
        haupt->UserDB.Open();
        haupt->GemeinsameBenutzer = true;
        ScriptedMessages m;
        ExpectUpgrade(m, 0);
        haupt->DatenbankAktualisieren();
        m.Verify();
        // The first login replaces the text by its hash, the second takes it.
        for (const char* db : {"UserDB", "Datenbank"}) {
            SCOPED_TRACE(db);
            // The login reads its users through TBUser, so pointing it at one database after the
            // other tests the shared and the client's own table with the same code.
            haupt->TBUser.SetDatabaseName(db);
            AnsiString first;
            // The first login meets the plain text and stores the hash; the second is checked
            // against that hash and must leave the stored value exactly as it was.
            for (int login = 0; login < 2; ++login) {
                shell::TFLogin form(haupt.get());
                form.NachMandantenwechsel = true;
                form.FormShow();
                testsupport::SetText(form, "ENutzer", "Eva");
                testsupport::SetText(form, "EPasswort", "geheim");
                form.BitBtn1Click();
                EXPECT_EQ(haupt->AktBenutzer, "Eva");
                dac::TZadTable& users = haupt->TBUser;
                users.Open();
                AnsiString stored;
                for (users.First(); !users.Eof(); users.Next()) {
                    if (users.FieldByName("Name")->AsString() == "Eva") {
                        stored = users.FieldByName("Passwort")->AsString();
                    }
                }
                users.Close();
                EXPECT_TRUE(shell::IstPasswortHash(stored)) << stored;
                if (login == 0) first = stored;
                EXPECT_EQ(stored, first);
            }
        }
    }
    // Both tables are read again over new connections after the main form has gone, which shows
    // that width and hash are in the files and not only in the form's open table.
    for (const fs::path& folder : {folder_, wurzel}) {
        Client c(folder, dir_.path() / "priv");
        EXPECT_NE(c.Structure("User")["Passwort"].find("/128"), std::string::npos) << folder;
        bool found = false;
        for (auto& [id, row] : c.Rows("User")) {
            if (row["Name"] == "Eva") {
                found = true;
                EXPECT_TRUE(shell::IstPasswortHash(row["Passwort"])) << row["Passwort"];
            }
        }
        // Without this check a table that had lost the user would pass, since the loop would then
        // compare nothing.
        EXPECT_TRUE(found) << folder;
    }
    // The shared table carries no version.
    Client shared(wurzel, dir_.path() / "priv");
    EXPECT_TRUE(shared.Structure("Globals").empty());
}

// Users shared in the data root from a program before version 106, beside
// a current client: the client's start gives the shared table every user
// field of the client's own, so the login finds them.
TEST_F(DatabaseUpgradeTest, ASharedUserTableOlderThanTheClientGetsTheClientsUserFields) {
    {
        // Creates a client that is already current, so that nothing but the shared table is left
        // to change.
        Client c(folder_, dir_.path() / "priv", "Neu");
        for (const shell::TableDescription& t : shell::ClientTables()) c.Run(shell::CreateTableStatement(t));
        for (const AnsiString& sql : shell::FirstRowStatements()) c.Run(sql);
    }
    const fs::path wurzel = dir_.path() / "Daten";
    fs::create_directories(wurzel);
    {
        Client shared(wurzel, dir_.path() / "priv", "Wurzel");
        testsupport::OldClientTables(105, true, true, [&shared](const AnsiString& sql) {
            if (sql.find("TABLE User ") != AnsiString::npos) shared.Run(sql);
        });
        shared.Run("INSERT INTO User (Name, Passwort, Admin, Rechte) VALUES ('Eva', 'geheim', 'N', 'JJN')");
        // Makes sure the starting point is right: if the old table already had the field, the test
        // would prove nothing.
        ASSERT_EQ(shared.Structure("User").count("ErfAlt"), 0u);
    }
    // The first start adds the missing fields and the second finds them there. Neither may show a
    // message, because the client itself needs no step.
    for (int lauf = 0; lauf < 2; ++lauf) {
        SCOPED_TRACE(lauf);
        auto haupt = Haupt();
        haupt->UserDB.SetLocation(wurzel.string());
        haupt->UserDB.SetPrivateDir((dir_.path() / "priv").string());
        haupt->UserDB.Open();
        haupt->TBUser.SetDatabaseName("UserDB");
        haupt->GemeinsameBenutzer = true;
        ScriptedMessages m;
        haupt->DatenbankAktualisieren();
        m.Verify();
        EXPECT_FALSE(haupt->Abbruch);
        shell::TFLogin form(haupt.get());
        form.NachMandantenwechsel = true;
        form.FormShow();
        testsupport::SetText(form, "ENutzer", "Eva");
        testsupport::SetText(form, "EPasswort", "geheim");
        form.BitBtn1Click();
        EXPECT_EQ(haupt->AktBenutzer, "Eva");
        // Only the three characters that were stored are compared, so the test does not depend on
        // how long the rights are once loaded.
        EXPECT_EQ(haupt->Rechte.substr(0, 3), "JJN");
    }
    Client shared(wurzel, dir_.path() / "priv", "Wurzel");
    Client client(folder_, dir_.path() / "priv");
    EXPECT_EQ(shared.Structure("User"), client.Structure("User"));
}

TEST_F(DatabaseUpgradeTest, SecondRunChangesNothing) {
    MakeOld();
    {
        auto haupt = Haupt();
        ScriptedMessages m;
        ExpectUpgrade(m, 0);
        haupt->DatenbankAktualisieren();
    }
    std::map<AnsiString, std::map<int, std::map<AnsiString, AnsiString>>> once;
    const char* tables[] = {"Dokumente",    "Positionen", "Projekte",
                            "Steuersaetze", "Globals",    "User"};
    {
        Client c(folder_, dir_.path() / "priv");
        for (const char* t : tables) once[t] = c.Rows(t);
    }
    {
        auto haupt = Haupt();
        ScriptedMessages m;  // no message at all
        haupt->DatenbankAktualisieren();
        EXPECT_TRUE(m.Shown().empty());
    }
    Client c(folder_, dir_.path() / "priv");
    // Whole tables are compared here, so a row inserted a second time or a draft renumbered again
    // would show, not just a changed value.
    for (const char* t : tables) EXPECT_EQ(c.Rows(t), once[t]) << t;
}

TEST_F(DatabaseUpgradeTest, FromVersion27TheFirstStepIs30) {
    // The version field exists and says 27, so the start has to go by the recorded number and not
    // begin at the first step.
    MakeOld({true, 27, true});
    auto haupt = Haupt();
    ScriptedMessages m;
    ExpectUpgrade(m, 27);
    haupt->DatenbankAktualisieren();
    m.Verify();
    Client c(folder_, dir_.path() / "priv");
    EXPECT_EQ(c.Version(), shell::kStrukturVersion);
}

// A client of the last version before: the e-invoice texts get their
// widths with their values kept, an Enter order the user set stays.
TEST_F(DatabaseUpgradeTest, Version133WidensTheEInvoiceTextsAndKeepsASetEnterOrder) {
    // The client stands at 132, so the step to 133 is the first one to run.
    MakeOld({true, 132, true});
    const std::string leitweg16 = "04011000-12345-6";
    // This text has 45 characters: too long for the old width of 16, but inside the new one of 46.
    const std::string leitweg46 = "991-12345678901234567890123456789012345678-23";
    {
        Client c(folder_, dir_.path() / "priv");
        c.Run("UPDATE Globals SET RArtikel = 1, RMenge = 3, REPreis = 2");
        c.Run("UPDATE Kunden SET LeitwegID = '" + leitweg16 + "', EMail = 'a@b.de' WHERE Nummer = 1");
        c.Run("UPDATE Dokumente SET LeitwegID = '" + leitweg16 + "' WHERE Nummer = 1");
        c.Run("INSERT INTO Adressen (Nummer, Kurzbez, Konto1) VALUES (1, 'Mandant', 'DE02120300000000202051')");
        // Confirms the old width before the upgrade. The slash after 16 is there because the field
        // is required and "nn" follows.
        EXPECT_NE(c.Structure("Kunden")["LeitwegID"].find("/16/"), std::string::npos);
    }
    {
        auto haupt = Haupt();
        ScriptedMessages m;
        ExpectUpgrade(m, 132);
        haupt->DatenbankAktualisieren();
        m.Verify();
        EXPECT_FALSE(haupt->Abbruch);
    }
    Client c(folder_, dir_.path() / "priv");
    EXPECT_EQ(c.Version(), shell::kStrukturVersion);
    // Each ending holds the new width and the required flag together, so a field that was widened
    // but lost its NOT NULL fails too.
    const std::tuple<const char*, const char*, const char*> breiten[] = {
        {"Kunden", "LeitwegID", "/46/nn"}, {"Dokumente", "LeitwegID", "/46/nn"}, {"Kunden", "EMail", "/80/nn"},
        {"Adressen", "EMail", "/80/nn"},   {"Adressen", "Konto1", "/34/nn"},     {"Ansprechpartner", "EMail", "/80/nn"}};
    for (const auto& [tabelle, feld, breite] : breiten) {
        const std::string typ = c.Structure(tabelle)[feld];
        EXPECT_NE(typ.find(breite), std::string::npos) << tabelle << "." << feld << " " << typ;
    }
    for (auto& [id, row] : c.Rows("Kunden")) {
        if (row["Nummer"] == "1") EXPECT_EQ(row["LeitwegID"], leitweg16);
    }
    // Writing a long value and reading it back shows that the records really hold the new width,
    // beyond what the field description says.
    c.Run("UPDATE Kunden SET LeitwegID = '" + leitweg46 + "' WHERE Nummer = 2");
    for (auto& [id, row] : c.Rows("Kunden")) {
        if (row["Nummer"] == "2") EXPECT_EQ(row["LeitwegID"], leitweg46);
    }
    // The row is copied on purpose: Rows returns a temporary map that is gone after this
    // statement, so a reference into it would dangle.
    auto globals = c.Rows("Globals").begin()->second;
    EXPECT_EQ(globals["RArtikel"], "1");
    EXPECT_EQ(globals["RMenge"], "3");
    // The user had left this field unset. Because other fields of the order were set, the upgrade
    // must not fill it with the default 3 that a client without any order receives.
    EXPECT_EQ(globals["RME"], "");
    EXPECT_EQ(globals["REPreis"], "2");
}

TEST_F(DatabaseUpgradeTest, NewerDatabaseIsRefusedUnchanged) {
    // One version above the program's own is the smallest case that must be refused.
    MakeOld({true, shell::kStrukturVersion + 1, true});
    auto haupt = Haupt();
    ScriptedMessages m;
    m.Expect(kAchtung, AnsiString("Das Programm ist älter als die Datenbankversion.\r\n"
                                  "Bitte installieren Sie eine aktuelle Version des Programmes!"
                                  "\r\n\r\nDas Programmes wird beendet.\r\n\r\n"_ansi));
    haupt->DatenbankAktualisieren();
    m.Verify();
    EXPECT_TRUE(haupt->Abbruch);
    EXPECT_TRUE(ui::Application().Terminated());
    EXPECT_FALSE(haupt->Datenbank.Connected());
    Client c(folder_, dir_.path() / "priv");
    EXPECT_EQ(c.Version(), shell::kStrukturVersion + 1);
    EXPECT_TRUE(c.Rows("Projekte").empty());  // the "P" documents stay
}

TEST_F(DatabaseUpgradeTest, MissingTableStopsAtItsStep) {
    MakeOld({false, 0, false});
    auto haupt = Haupt();
    // Steps after 125 are never announced.
    ScriptedMessages stop;
    stop.ExpectStart(kAchtung, "Das Programm muss ");
    stop.ExpectStart("Achtung...", AnsiString("Ihre Daten können"_ansi), ui::mrNo);
    for (const shell::StrukturSchritt& s : shell::StrukturSchritte()) {
        // The step to 125 is itself still announced; it fails afterwards, so the failure message
        // follows its announcement and nothing comes after that.
        if (s.Version > 125) break;
        stop.Expect(kAchtung,
                    "Die Datenbank wird auf Version " + std::to_string(s.Version) + " umgestellt.");
    }
    stop.Expect(kAchtung, "Datenbankumstellung auf Version 125 fehlgeschlagen.");
    haupt->DatenbankAktualisieren();
    stop.Verify();
    EXPECT_TRUE(haupt->Abbruch);
    EXPECT_FALSE(haupt->Datenbank.Connected());
    // The main form goes first, so that the version is read over a fresh connection with nothing
    // of the failed run left in memory.
    haupt.reset();
    Client c(folder_, dir_.path() / "priv");
    // Each finished step records its version. 124 therefore means that the work before the failure
    // is kept and that 125 is the step still to be done.
    EXPECT_EQ(c.Version(), 124);
}

// The helper process of the tests below, in the client folder of
// UPGRADE_ORDNER: "halten" holds the Globals table open until its input
// ends; a version number runs the steps and ends itself in the step to it,
// after its statements and before the version is recorded; "toeten" runs
// the start's structure changes (the steps, the password field) over a file
// system that kills the process before its UPGRADE_TOETEN-th changing call
// (the client's files, its lock files and marks), or to the end with 0,
// printing "aufrufe <n>" then.
TEST(DatabaseUpgradeHelfer, DISABLED_Helfer) {
    const char* ordner = std::getenv("UPGRADE_ORDNER");
    const char* modus = std::getenv("UPGRADE_MODUS");
    ASSERT_NE(ordner, nullptr);
    ASSERT_NE(modus, nullptr);
    testsupport::FaultFileSystem* toeten = nullptr;
    if (std::string(modus) == "toeten") {
        const rtl::AnsiString root = rtl::Utf8ToCp1252(ordner);
        auto inner = std::make_unique<zad::TzfOSFileSystem>();
        inner->SetRootDirectory(root + "/");
        auto fault = std::make_unique<testsupport::FaultFileSystem>(std::move(inner));
        // The plain pointer is kept because ownership moves to the page manager in the next
        // statement, while the calls still have to be counted and the kill point set later.
        toeten = fault.get();
        // The file system is registered for this folder before the client opens it; otherwise the
        // tables would be opened through the ordinary one and their calls would not be counted.
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(fault));
        zad::GetPageManager().AcquireFileSystem(rtl::AnsiToWide(root));
    }
    Client c(ordner, fs::path(ordner).parent_path() / "priv2", "Helfer");
    if (toeten != nullptr) {
        zad::TZadLocalSession* session = zad::GetLocalSession(c.Database().SessionNumber());
        ASSERT_NE(session, nullptr);
        // The session gets a forwarder to the same object instead of a second fault file system.
        // Lock files and marks thus share one count with the tables, and a kill point can fall on
        // either.
        session->GetServices()->SetDirectoryFileSystem(
            std::make_unique<testsupport::ForwardingFileSystem>(
                static_cast<zad::TzfFileSystem&>(*toeten)));
        dac::TZadQuery anweisung(nullptr), positionen(nullptr);
        anweisung.SetDatabaseName("Helfer");
        positionen.SetDatabaseName("Helfer");
        shell::StrukturUmgebung u{anweisung, positionen, c.Table()};
        const int von = c.Version();
        // Opening the client may already have made changing calls. Counting starts here, so that
        // call number k means the same in the measuring run and in the run that is killed.
        const int64_t start = toeten->ChangingCalls();
        // With 0 no kill point is set and the run goes to its end, which is how the parent learns
        // the number of calls.
        if (const long long k = std::atoll(std::getenv("UPGRADE_TOETEN")); k > 0) {
            toeten->KillAt(start + k, false);
        }
        shell::StrukturAktualisieren(u, von, {});
        shell::PasswortfeldErweitern(anweisung, c.Table());
        std::printf("aufrufe %lld\n", static_cast<long long>(toeten->ChangingCalls() - start));
        std::fflush(stdout);
        return;
    }
    if (std::string(modus) == "halten") {
        const char* tabelle = std::getenv("UPGRADE_TABELLE");
        c.Table().SetTableName(tabelle != nullptr ? tabelle : "Globals");
        c.Table().Open();
        std::printf("offen\n");
        std::fflush(stdout);
        char buffer[16];
        // The read blocks until the parent closes its end of the pipe and then returns 0. The
        // table stays open for exactly that long, and returning normally closes it.
        while (read(0, buffer, sizeof buffer) > 0) {
        }
        return;
    }
    dac::TZadQuery anweisung(nullptr), positionen(nullptr);
    anweisung.SetDatabaseName("Helfer");
    positionen.SetDatabaseName("Helfer");
    shell::StrukturUmgebung u{anweisung, positionen, c.Table()};
    const int stop = std::atoi(modus);
    // The callback is told the version of each step. Up to the wanted one it returns at once and
    // the step runs as usual; at the wanted one it carries out the statements itself and never
    // returns.
    shell::StrukturAktualisieren(u, c.Version(), [&](int v) {
        if (v != stop) return;
        for (const AnsiString& sql : shell::StrukturSchrittZu(v)->Anweisungen) {
            try {
                c.Run(sql);
            } catch (const std::exception&) {
            }
        }
        std::printf("ende\n");
        // _exit neither flushes streams nor runs destructors, so the line has to be flushed here
        // or the parent would never see it. The code 3 tells this planned end from a failed test.
        std::fflush(stdout);
        _exit(3);
    });
}

class DatabaseUpgradeProcessTest : public DatabaseUpgradeTest {
protected:
    std::unique_ptr<testsupport::ChildProcess> Helfer(const char* modus) {
        // The helper takes "priv2" beside the client as its private directory, so it does not
        // share one with the main form in the parent process.
        fs::create_directories(dir_.path() / "priv2");
        // The variables are set before the process is created, since the helper receives its
        // folder and its task through the environment.
        setenv("UPGRADE_ORDNER", folder_.c_str(), 1);
        setenv("UPGRADE_MODUS", modus, 1);
        return std::make_unique<testsupport::ChildProcess>(
            QCoreApplication::applicationFilePath().toStdString(),
            std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                     "--gtest_filter=DatabaseUpgradeHelfer.DISABLED_Helfer"});
    }
    // Skips the output of the test framework until the wanted line comes. An empty read ends the
    // search as well, so callers must compare the result instead of taking it as found.
    static std::string Zeile(testsupport::ChildProcess& p, const std::string& want) {
        std::string line;
        do {
            line = p.ReadLine();
        } while (!line.empty() && line != want);
        return line;
    }
};

TEST_F(DatabaseUpgradeProcessTest, ABusyClientEndsTheProgramUnchanged) {
    MakeOld();
    auto helfer = Helfer("halten");
    // Waiting for this line makes sure the table is really held open before the upgrade tries to
    // get the client to itself.
    ASSERT_EQ(Zeile(*helfer, "offen"), "offen");
    {
        auto haupt = Haupt();
        ScriptedMessages m;
        m.ExpectStart(kAchtung, "Das Programm muss ");
        m.ExpectStart("Achtung...", AnsiString("Ihre Daten können"_ansi), ui::mrNo);
        // The refusal comes after the question about the backup and before the first step is
        // announced, so no step may appear among the messages.
        m.Expect("Fehler ...", "Programm wird beendet!");
        haupt->DatenbankAktualisieren();
        m.Verify();
        EXPECT_TRUE(haupt->Abbruch);
        EXPECT_FALSE(haupt->Datenbank.Connected());
    }
    // Closing the input lets the helper finish, and waiting for it means the folder is free when
    // it is opened again below.
    helfer->CloseInput();
    helfer->Wait();
    Client c(folder_, dir_.path() / "priv");
    EXPECT_TRUE(c.Structure("Projekte").empty());
    EXPECT_TRUE(c.Structure("Globals").count("Datenbankversion") == 0);
}

// Shared users of an older program that another workstation has open
// cannot get their fields: the start says so and ends, nothing changed.
TEST_F(DatabaseUpgradeProcessTest, ABusySharedUserTableEndsTheProgramUnchanged) {
    {
        Client c(folder_, dir_.path() / "priv", "Neu");
        for (const shell::TableDescription& t : shell::ClientTables()) c.Run(shell::CreateTableStatement(t));
        for (const AnsiString& sql : shell::FirstRowStatements()) c.Run(sql);
    }
    const fs::path wurzel = dir_.path() / "Daten";
    fs::create_directories(wurzel);
    {
        Client shared(wurzel, dir_.path() / "priv", "Wurzel");
        testsupport::OldClientTables(105, true, true, [&shared](const AnsiString& sql) {
            if (sql.find("TABLE User ") != AnsiString::npos) shared.Run(sql);
        });
    }
    const fs::path mandant = folder_;
    // Helfer hands over whatever folder_ names, so it points to the shared folder just for this
    // call and is set back before the main form is created.
    folder_ = wurzel;
    setenv("UPGRADE_TABELLE", "User", 1);
    auto helfer = Helfer("halten");
    // The running helper already has its environment; removing the variable keeps later helpers at
    // their default, Globals.
    unsetenv("UPGRADE_TABELLE");
    folder_ = mandant;
    ASSERT_EQ(Zeile(*helfer, "offen"), "offen");
    {
        auto haupt = Haupt();
        haupt->UserDB.SetLocation(wurzel.string());
        haupt->UserDB.SetPrivateDir((dir_.path() / "priv").string());
        haupt->UserDB.Open();
        haupt->TBUser.SetDatabaseName("UserDB");
        haupt->GemeinsameBenutzer = true;
        ScriptedMessages m;
        // This is the only message. The client is current, so there is neither an announcement nor
        // a question about a backup before it.
        m.Expect(kAchtung, "Die gemeinsame Benutzertabelle " + wurzel.string() +
                               "/User.dat kann nicht auf Version 106 umgestellt werden.\r\n"
                               "Dazu darf kein anderer Benutzer mit dem Programm arbeiten.");
        haupt->DatenbankAktualisieren();
        m.Verify();
        EXPECT_TRUE(haupt->Abbruch);
    }
    helfer->CloseInput();
    helfer->Wait();
    Client shared(wurzel, dir_.path() / "priv", "Wurzel");
    EXPECT_EQ(shared.Structure("User").count("ErfAlt"), 0u);
}

// An old client's start killed at any changing call of its structure
// changes (ALTER TABLE of Kunden, Dokumente, Globals, User and others):
// the next start finishes the upgrade with every customer, document and
// position as they were. In the suite about kSuitePoints kill points;
// BELVORA_CRASH_STRIDE=1 takes every one, by hand (BELVORA_SWEEP_SHARD=k/n:
// every n-th of them from the k-th, for runs side by side).
TEST_F(DatabaseUpgradeProcessTest, AStartKilledInItsStructureChangesIsFinishedByTheNext) {
    constexpr int kVon = 129;
    constexpr long long kSuitePoints = 8;
    MakeOld({true, kVon, true});
    std::map<AnsiString, std::map<int, std::map<AnsiString, AnsiString>>> before;
    const char* const tables[] = {"Kunden", "Dokumente", "Positionen"};
    {
        Client c(folder_, dir_.path() / "priv");
        for (const char* t : tables) before[t] = c.Rows(t);
    }
    ASSERT_FALSE(before["Kunden"].empty());
    ASSERT_FALSE(before["Dokumente"].empty());
    // The client's files are kept in memory byte by byte, so each round starts from the same state
    // and the same call number falls on the same work.
    std::map<std::string, std::string> fixture;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        std::ifstream in(entry.path(), std::ios::binary);
        fixture[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    const auto putBack = [&] {
        // The whole folder is removed first, because a killed run may leave lock files, marks or
        // half-built tables that were not there at the start.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const auto& [name, bytes] : fixture) std::ofstream(folder_ / name, std::ios::binary) << bytes;
    };
    const auto run = [&](long long k, int& exit) {
        setenv("UPGRADE_TOETEN", std::to_string(k).c_str(), 1);
        auto helfer = Helfer("toeten");
        // Stays -1 when the helper is killed, since the line with the count is printed only after
        // all the changes are done.
        long long calls = -1;
        for (std::string line = helfer->ReadLine(); !line.empty(); line = helfer->ReadLine()) {
            if (line.rfind("aufrufe ", 0) == 0) calls = std::atoll(line.c_str() + 8);
        }
        exit = helfer->Wait();
        unsetenv("UPGRADE_TOETEN");
        return calls;
    };

    int exit = 0;
    // A complete run measures the number of calls. It upgrades the client in the folder, which is
    // why every round below begins by putting the old files back.
    const long long calls = run(0, exit);
    ASSERT_EQ(exit, 0);
    ASSERT_GT(calls, 0);
    bool bad = false;
    const auto given = testsupport::EnvironmentNumber("BELVORA_CRASH_STRIDE", 1 << 20, bad);
    // With 200 calls the step is 25 and the kills come before calls 1, 26 and so on up to 176,
    // eight rounds; with 205 calls a ninth at 201 is added. The lower bound of 1 matters for fewer
    // than eight calls, where a stride of 0 would never end the loop.
    const long long stride = given.has_value() && *given > 0
                                 ? static_cast<long long>(*given)
                                 : std::max<long long>(1, calls / kSuitePoints);
    long long shard = 0;
    long long shards = 1;
    if (const char* text = std::getenv("BELVORA_SWEEP_SHARD"); text != nullptr) {
        // Shards count from 0, so four runs side by side take 0/4 to 3/4.
        ASSERT_TRUE(std::sscanf(text, "%lld/%lld", &shard, &shards) == 2 && shards > 0 &&
                    shard < shards)
            << "BELVORA_SWEEP_SHARD is k/n with k < n, not " << text;
    }
    int rounds = 0;
    for (long long k = 1; k <= calls; k += stride) {
        // (k - 1) / stride is the number of the round. With a stride of 25, call 51 belongs to
        // round 2 and is taken by shard 2 of 4.
        if ((k - 1) / stride % shards != shard) continue;
        SCOPED_TRACE("killed before call " + std::to_string(k) + " of " + std::to_string(calls));
        putBack();
        run(k, exit);
        // Wait gives -1 for a helper that was killed. Any other value means it got past the chosen
        // call, and the round would then test nothing.
        ASSERT_EQ(exit, -1) << "not killed";
        ++rounds;
        int version = 0;
        {
            Client c(folder_, dir_.path() / "priv");
            version = c.Version();
        }
        // Whatever the moment of the kill, the recorded version can only have stayed or risen.
        ASSERT_GE(version, kVon);
        {
            auto haupt = Haupt();
            ScriptedMessages m;
            // A kill while the password field is being widened comes after the last step. The
            // version is then already current and no step is announced, yet the field must still
            // be wide after this start.
            if (version < shell::kStrukturVersion) ExpectUpgrade(m, version);
            haupt->DatenbankAktualisieren();
            m.Verify();
            ASSERT_FALSE(haupt->Abbruch);
        }
        Client c(folder_, dir_.path() / "priv");
        EXPECT_EQ(c.Version(), shell::kStrukturVersion);
        EXPECT_NE(c.Structure("User")["Passwort"].find("/128"), std::string::npos);
        for (const char* t : tables) {
            auto after = c.Rows(t);
            // The counts must match as well, because the loop over the old rows would not notice a
            // row that was doubled.
            ASSERT_EQ(after.size(), before[t].size()) << t;
            for (auto& [id, row] : before[t]) {
                for (auto& [field, value] : row) {
                    EXPECT_EQ(after[id][field], value) << t << "." << field << " " << id;
                }
            }
        }
        // Stops after the first bad round, so that the folder is left in the state that failed and
        // the same fault is not reported for every later kill point.
        if (HasFailure()) return;
    }
    std::printf("[ sweep    ] upgrade from %d: %lld calls, every %lld., %d rounds, each finished\n",
                kVon, calls, stride, rounds);
}

// A rebuild of Kunden killed as its switch began: the change's leading mark
// made, the work table's own mark already given way, the rebuilt files
// "~unden…" beside the old ones. The next start opens every table file,
// "~unden.dat" among them; the open of Kunden takes the switch back and
// deletes the rebuilt files, which it could not while the start held them.
// The upgrade ends with every customer and nothing of the rebuild left.
TEST_F(DatabaseUpgradeProcessTest, ARebuildKilledAsItsSwitchBeganIsTakenBackAtTheStart) {
    MakeOld({true, 129, true});
    std::map<int, std::map<AnsiString, AnsiString>> before;
    {
        Client c(folder_, dir_.path() / "priv");
        before = c.Rows("Kunden");
    }
    ASSERT_FALSE(before.empty());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        // Takes the files of this one table under both forms of name; Kunden.net is left out and
        // plays no part in the switch.
        if ((name.rfind("Kunden.", 0) == 0 || name.rfind("Kunden!", 0) == 0) && name != "Kunden.net")
            names.push_back(name);
    }
    zad::TZadFilePhase aside, brought, deleted;
    for (const std::string& name : names) {
        // The work name replaces the first letter, so "Kunden.dat" becomes "~unden.dat". The
        // copies are complete files, as they would be after a finished rebuild.
        const std::string work = "~" + name.substr(1);
        fs::copy_file(folder_ / name, folder_ / work);
        // The switch has three phases: the old "Kunden.dat" goes aside to "Kunden.dat~",
        // "~unden.dat" takes its name, and the file set aside is deleted, which the empty second
        // name expresses.
        aside.push_back({AnsiString(name), AnsiString(name + "~")});
        brought.push_back({AnsiString(work), AnsiString(name)});
        deleted.push_back({AnsiString(name + "~"), AnsiString()});
    }
    {
        zad::TzfOSFileSystem files;
        files.SetRootDirectory(folder_.string());
        zad::TZadCreationMark lead(files, "Kunden.zcr");
        // Only the mark with the planned phases is written and none of the renames is carried out,
        // so the old and the rebuilt files lie side by side in full, as at the very start of a
        // switch.
        ASSERT_TRUE(lead.MakeChange({"Kunden.zcr", "~unden.zcr"}, {aside, brought, deleted}));
    }
    {
        auto haupt = Haupt();
        ScriptedMessages m;
        ExpectUpgrade(m, 129);
        haupt->DatenbankAktualisieren();
        m.Verify();
        ASSERT_FALSE(haupt->Abbruch);
    }
    for (const auto& entry : fs::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind("~unden", 0), 0u) << name;
        // A mark left behind would make a later start believe that a change was still under way,
        // so these names must be gone as well.
        EXPECT_EQ(name.find(".zcr"), std::string::npos) << name;
    }
    Client c(folder_, dir_.path() / "priv");
    EXPECT_EQ(c.Version(), shell::kStrukturVersion);
    auto after = c.Rows("Kunden");
    ASSERT_EQ(after.size(), before.size());
    for (auto& [id, row] : before) {
        for (auto& [field, value] : row) EXPECT_EQ(after[id][field], value) << field << " " << id;
    }
}

TEST_F(DatabaseUpgradeProcessTest, AnInterruptedRunResumesWithItsStep) {
    for (int step : {105, 111}) {
        SCOPED_TRACE(step);
        // Each pass starts from a newly made client, since the one before has already been brought
        // to the current version.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        MakeOld();
        {
            auto helfer = Helfer(std::to_string(step).c_str());
            ASSERT_EQ(Zeile(*helfer, "ende"), "ende");
            // The code 3 shows that the helper ended at the chosen step and not through a failed
            // check on the way there.
            EXPECT_EQ(helfer->Wait(), 3);
        }
        {
            Client c(folder_, dir_.path() / "priv");
            // The statements of the step have been run, but the version still names the one
            // before. The next start therefore repeats the step and has to cope with changes that
            // are already there.
            EXPECT_EQ(c.Version(), step - 1);
        }
        auto haupt = Haupt();
        ScriptedMessages m;
        ExpectUpgrade(m, step - 1);
        haupt->DatenbankAktualisieren();
        m.Verify();
        haupt.reset();
        Client c(folder_, dir_.path() / "priv");
        EXPECT_EQ(c.Version(), shell::kStrukturVersion);
        // Repeating a step must not leave a second row of tax rates beside the first.
        EXPECT_EQ(c.Rows("Steuersaetze").size(), 1u);
    }
}

}  // namespace
