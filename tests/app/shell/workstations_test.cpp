// Several workstations on one data folder, each a process of its own (the
// first one is this test program started again, fork then exec, with a
// disabled helper test): a second workstation's first start beside a
// running first one, the backup while another workstation is logged in,
// and typing into a record another workstation edits.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/backup.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_grid_editor.h"
#include "tests/app/shell/login_steps.h"
#include "tests/app/shell/workstation_setup.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using shell::TFormHaupt;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

// The shared folder, the helper's host name and what it does: "anmelden"
// (start and log in) or "bearbeiten" (then hold customer 10001 in edit).
constexpr const char* kOrdner = "BELVORA_AP_ORDNER";
constexpr const char* kRechner = "BELVORA_AP_RECHNER";
constexpr const char* kAuftrag = "BELVORA_AP_AUFTRAG";

using testsupport::Arbeitsplatz;

void Melden(const char* zeile) {
    std::printf("%s\n", zeile);
    std::fflush(stdout);
}

// The first workstation: started and logged in as "Admin" (its first start
// makes the client and sets the password); with "bearbeiten" it also holds
// customer 10001 in edit. Then it waits for a line and is closed as a user
// closes it.
TEST(ArbeitsplatzHelfer, DISABLED_Erster) {
    Arbeitsplatz(std::getenv(kOrdner), std::getenv(kRechner));
    const std::string auftrag = std::getenv(kAuftrag);
    ScriptedMessages messages;
    auto haupt = std::make_unique<TFormHaupt>();
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", testsupport::Anmelden("Admin"));
        haupt->show();
    }
    ASSERT_FALSE(haupt->Abbruch);
    dac::TZadTable kunden(nullptr);
    if (auftrag == "bearbeiten") {
        haupt->TmpQuery.SQL().Clear();
        haupt->TmpQuery.SQL().Add("INSERT INTO Kunden (Nummer, Kurzbez) VALUES (10001, 'Alt')");
        haupt->TmpQuery.ExecSQL();
        kunden.SetDatabaseName("Datenbank");
        kunden.SetTableName("Kunden");
        kunden.Open();
        kunden.Edit();
        kunden.FieldByName("Kurzbez")->SetAsString("Erster");
    }
    Melden("angemeldet");
    std::string zeile;
    std::getline(std::cin, zeile);
    if (kunden.Active()) {
        kunden.Cancel();
        kunden.Close();
        Melden("frei");
        std::getline(std::cin, zeile);
    }
    messages.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
    haupt->close();
    haupt.reset();
    Melden("beendet");
}

std::vector<std::string> Zeilen(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WorkstationsTest : public ::testing::Test {
protected:
    void TearDown() override {
        haupt_.reset();
        if (erster_ != nullptr) Beenden();
        shell::SetProgrammOrdner("");
        shell::SetRechnername(nullptr);
        shell::SetToday(-1);
    }

    fs::path Daten() const { return dir_.path() / "prog" / "Daten"; }
    fs::path Client() const { return Daten() / "Mandant1"; }

    // The first workstation "pc1", running and logged in.
    void ErsterStarten(const char* auftrag = "anmelden") {
        fs::create_directories(Daten());
        setenv(kOrdner, dir_.path().c_str(), 1);
        setenv(kRechner, "pc1", 1);
        setenv(kAuftrag, auftrag, 1);
        erster_ = testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                               "ArbeitsplatzHelfer.DISABLED_Erster", "angemeldet");
        ASSERT_TRUE(fs::is_directory(Client()));
    }

    // Lets the first workstation end as its user ends it.
    void Beenden() {
        erster_->WriteLine("ende");
        EXPECT_EQ(erster_->ReadLineUntil("beendet", 60000), "beendet");
        EXPECT_EQ(erster_->Wait(), 0);
        erster_.reset();
    }

    // Starts this process as the workstation rechner; login fills the
    // login form.
    TFormHaupt& Starten(const std::string& rechner, const ScriptedDialogs::Fill& login) {
        Arbeitsplatz(dir_.path(), rechner);
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", login);
        haupt_ = std::make_unique<TFormHaupt>();
        haupt_->show();
        return *haupt_;
    }

    void Schliessen() {
        messages_.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
        haupt_->close();
        haupt_.reset();
        messages_.Verify();
    }

    testsupport::TempDir dir_;
    ScriptedMessages messages_;
    std::unique_ptr<testsupport::ChildProcess> erster_;
    std::unique_ptr<TFormHaupt> haupt_;
};

// The login form answered with name and password after checking the name it
// proposes.
ScriptedDialogs::Fill Login(const std::string& vorgeschlagen, const std::string& name,
                            const std::string& password, const char* screenshot = nullptr) {
    return [=](QDialog& form) {
        EXPECT_EQ(testsupport::Child<QComboBox>(form, "ENutzer").currentText().toStdString(), vorgeschlagen);
        if (screenshot != nullptr) testsupport::SaveScreenshot(form, screenshot);
        testsupport::SetText(form, "ENutzer", name);
        testsupport::SetText(form, "EPasswort", password);
        testsupport::Click(form, "BitBtn1");
    };
}

TEST_F(WorkstationsTest, ASecondWorkstationStartsBesideTheFirstAndKeepsItsOwnLastUser) {
    ErsterStarten();
    {
        // A second user, added while the first workstation runs.
        dac::TZadDatabase db(nullptr);
        db.SetDatabaseName("Zusatz");
        db.SetLocation(Client().string());
        db.SetPrivateDir(dir_.path().string());
        db.Open();
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Zusatz");
        q.SQL().Add("INSERT INTO User (Name, Passwort, Admin, Rechte) VALUES ('Kunz', 'kunz-1', 'N', 'J')");
        q.ExecSQL();
    }

    // Another computer: no settings of its own yet. The only client is
    // found, no message; "Admin" is proposed and logs in with the password
    // the first workstation set.
    TFormHaupt& zweiter = Starten("pc2", Login("Admin", "Kunz", "kunz-1", "TFLogin_zweiter_Arbeitsplatz.png"));
    EXPECT_FALSE(zweiter.Abbruch);
    EXPECT_EQ(zweiter.Mandant, "Mandant1");
    EXPECT_EQ(zweiter.AktBenutzer, "Kunz");
    Schliessen();
    EXPECT_EQ(Zeilen(dir_.path() / "prog" / "pc2.txt").at(0), "Kunz");

    // A second session on the first computer (another home), while the
    // first has written nothing yet.
    TFormHaupt& nochmal = Starten("pc1", Login("Admin", "Admin", testsupport::kTestPasswort));
    EXPECT_EQ(nochmal.Mandant, "Mandant1");
    EXPECT_EQ(nochmal.AktBenutzer, "Admin");
    Schliessen();

    // Each computer proposes its own last user.
    Beenden();
    EXPECT_EQ(Zeilen(dir_.path() / "prog" / "pc1.txt").at(0), "Admin");
    Starten("pc2", Login("Kunz", "Kunz", "kunz-1"));
    EXPECT_EQ(haupt_->AktBenutzer, "Kunz");
    Schliessen();
}

// The files of a folder with their bytes, by name.
std::map<std::string, std::string> Dateien(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

TEST_F(WorkstationsTest, TheBackupWaitsUntilNoOtherWorkstationHasTheClientOpen) {
    ErsterStarten();
    TFormHaupt& h = Starten("pc2", testsupport::Anmelden("Admin"));
    ASSERT_FALSE(h.Abbruch);
    const fs::path sicherung = dir_.path() / "sicherung";
    h.SichPfad = sicherung.string() + "/";
    const std::string warnung = std::string("Alle anderen Benutzer müssen das Programm beenden!!!"_ansi);

    // The warning comes with the refusal, saying why in German; alone, the
    // backup runs without it.
    messages_.Expect("", "Datensicherung nicht erfolgreich!\r\n" + warnung + "\r\n" +
                             std::string("Ein anderer Arbeitsplatz hat den Mandanten geöffnet (Tabelle "
                                         "\"Ansprechpartner\"). Er muss das Programm zuerst beenden; danach die "
                                         "Datensicherung noch einmal starten."_ansi));
    h.Kommando("Datensicherung1");
    messages_.Verify();
    EXPECT_FALSE(fs::exists(sicherung));
    EXPECT_TRUE(h.Datenbank.Connected());
    EXPECT_TRUE(h.Rechnungen.Active());

    Beenden();
    messages_.Expect("Meldung ...", "Sicherung beendet.");
    h.Kommando("Datensicherung1");
    messages_.Verify();
    EXPECT_TRUE(h.Datenbank.Connected());

    // Every table and file of the client, none of the sessions' files.
    const fs::path kopie = sicherung / "Mandant1";
    h.Rechnungen.Close();
    h.Datenbank.CloseDataSets();
    h.Datenbank.Close();
    std::map<std::string, std::string> erwartet = Dateien(Client());
    for (auto it = erwartet.begin(); it != erwartet.end();) {
        it = shell::Sitzungsdatei(it->first) ? erwartet.erase(it) : std::next(it);
    }
    EXPECT_EQ(Dateien(kopie), erwartet);
    EXPECT_EQ(erwartet.count("Dokumente.dat"), 1u);
    for (const auto& [name, bytes] : Dateien(kopie)) EXPECT_FALSE(shell::Sitzungsdatei(name)) << name;
    h.Datenbank.Open();
}

TEST_F(WorkstationsTest, TypingIntoARecordAnotherWorkstationEditsIsRefusedAtOnce) {
    ErsterStarten("bearbeiten");
    Arbeitsplatz(dir_.path(), "pc2");
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Zweiter");
    db.SetLocation(Client().string());
    db.SetPrivateDir(dir_.path().string());
    db.Open();
    dac::TZadTable kunden(nullptr);
    kunden.SetDatabaseName("Zweiter");
    kunden.SetTableName("Kunden");
    kunden.Open();
    db::TDataSource quelle(nullptr);
    quelle.SetDataSet(&kunden);

    // A bound edit: the first key brings the engine's message at once (not
    // after the lock wait), the field keeps its value and takes no typing;
    // each further key tries the record again and is refused the same way
    // while it is held, never dropped without a word.
    QLineEdit edit;
    ui::TFieldBinding bindung(edit, &quelle, "Kurzbez");
    ASSERT_EQ(edit.text().toStdString(), "Alt");
    for (int i = 0; i < 3; ++i) messages_.ExpectStart(ui::ApplicationTitle(), "");
    QTest::keyClicks(&edit, "Neu");
    messages_.Verify();
    EXPECT_NE(messages_.Shown().back().Text.find("Datensatz wird bereits editiert"), std::string::npos)
        << messages_.Shown().back().Text;
    EXPECT_EQ(edit.text().toStdString(), "Alt");
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(kunden.State(), db::dsBrowse);

    // A grid's cell opens no editor on it, with the same message.
    ui::TDBGrid grid;
    grid.SetDataSource(&quelle);
    std::vector<ui::TColumn> spalten(1);
    spalten[0].FieldName = "Kurzbez";
    grid.SetColumns(std::move(spalten));
    grid.setItemDelegate(new ui::TDBGridEditor(grid));
    grid.show();
    messages_.ExpectStart(ui::ApplicationTitle(), "");
    grid.setCurrentCell(0, 0);
    grid.edit(grid.model()->index(0, 0));
    messages_.Verify();
    EXPECT_TRUE(grid.viewport()->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(kunden.State(), db::dsBrowse);

    // Once the other workstation lets go, the next key takes the record
    // and goes in.
    erster_->WriteLine("weiter");
    ASSERT_EQ(erster_->ReadLineUntil("frei", 60000), "frei");
    QTest::keyClicks(&edit, "X");
    EXPECT_FALSE(edit.isReadOnly());
    EXPECT_EQ(kunden.State(), db::dsEdit);
    kunden.Post();
    EXPECT_EQ(kunden.FieldByName("Kurzbez")->AsString(), "AltX");
    grid.SetDataSource(nullptr);
    kunden.Close();
}

}  // namespace
