// The start-up, login, client choice and shut-down of the main form, driven
// offscreen in a temporary program folder and home.

#include "app/shell/main_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QKeyEvent>
#include <QTest>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QStatusBar>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/shell/clock.h"
#include "app/shell/instance_guard.h"
#include "app/shell/new_client_form.h"
#include "app/shell/start_form.h"
#include "app/shell/password.h"
#include "app/shell/program_paths.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/application.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using shell::TFormHaupt;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

const char* const kKeineDatenbank = "Keine Datenbank gefunden!\r\nGesucht wurde nach: ";

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The login form answered with name and password.
ScriptedDialogs::Fill Login(const std::string& name, const std::string& password) {
    return [=](QDialog& form) {
        testsupport::SetText(form, "ENutzer", name);
        testsupport::SetText(form, "EPasswort", password);
        testsupport::Click(form, "BitBtn1");
    };
}

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        programm_ = dir_.path() / "prog";
        home_ = dir_.path() / "home";
        fs::create_directories(programm_);
        fs::create_directories(home_);
        fs::create_directories(dir_.path() / "run");
        fs::permissions(dir_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString((home_ / ".config").string()));
        shell::SetProgrammOrdner(programm_.string());
        const rtl::AnsiString rechner = "testpc";
        shell::SetRechnername(&rechner);
        shell::SetToday(rtl::EncodeDate(2026, 12, 13));
        ui::Application().ResetTerminated();
    }

    void TearDown() override {
        haupt_.reset();
        shell::SetProgrammOrdner("");
        shell::SetRechnername(nullptr);
        shell::SetToday(-1);
    }

    fs::path DatenRoot() const { return home_ / ".local/share/NORVEX/Belvora/Daten"; }

    // Starts the program: the main form's first showing.
    TFormHaupt& Start(std::vector<rtl::AnsiString> arguments = {}) {
        haupt_ = std::make_unique<TFormHaupt>(std::move(arguments));
        haupt_->show();
        return *haupt_;
    }

    // Starts and logs in as "Admin" without a password.
    TFormHaupt& StartAdmin() {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", ""));
        return Start();
    }

    void Close() {
        haupt_->close();
        haupt_.reset();
    }

    // Runs fn on the client's User table.
    void WithUsers(const fs::path& folder, const std::function<void(dac::TZadTable&)>& fn) {
        dac::TZadDatabase db(nullptr);
        db.SetDatabaseName("Pruefung");
        db.SetLocation(folder.string());
        db.SetPrivateDir(dir_.path().string());
        db.Open();
        {
            dac::TZadTable users(nullptr);
            users.SetDatabaseName("Pruefung");
            users.SetTableName("User.dat");
            users.Open();
            fn(users);
            users.Close();
        }
        db.Close();
    }

    void SetPassword(const std::string& password) {
        WithUsers(DatenRoot() / "Mandant1", [&](dac::TZadTable& users) {
            users.First();
            users.Edit();
            users.FieldByName("Passwort")->SetAsString(password);
            users.Post();
        });
    }

    std::string StoredPassword() {
        std::string stored;
        WithUsers(DatenRoot() / "Mandant1", [&](dac::TZadTable& users) {
            users.First();
            stored = users.FieldByName("Passwort")->AsString();
        });
        return stored;
    }

    testsupport::TempDir dir_;
    fs::path programm_;
    fs::path home_;
    ScriptedMessages messages_;
    std::unique_ptr<TFormHaupt> haupt_;
};

TEST_F(MainFormTest, FirstStartMakesTheFirstClientAndLogsInTheAdministrator) {
    TFormHaupt& h = StartAdmin();
    ASSERT_FALSE(h.Abbruch);
    EXPECT_TRUE(fs::is_regular_file(DatenRoot() / "Mandant1" / "Dokumente.dat"));
    EXPECT_TRUE(fs::is_empty(programm_));
    EXPECT_EQ(h.AktBenutzer, "Admin");
    EXPECT_TRUE(h.IstAdmin);
    EXPECT_EQ(h.Mandant, "Mandant1");
    EXPECT_EQ(h.windowTitle().toStdString(),
              "NORVEX Belvora V 5.423.0132 vom: 03.06.2022 - [aktueller Mandant : Mandant1] - "
              "[aktueller Benutzer : Admin]");
    Ui::TFormHaupt& c = h.Controls();
    EXPECT_EQ(c.StatusBar1->findChild<QLabel*>("StatusPanel1")->text().toStdString(),
              "Datenbank: " + (DatenRoot() / "Mandant1").string());
    ASSERT_NE(c.TW->currentItem(), nullptr);
    EXPECT_EQ(c.TW->currentItem()->text(0).toStdString(), "Rechnungen");
    EXPECT_EQ(c.TW->topLevelItem(0)->childCount(), 4);
    ASSERT_EQ(c.CBJahresfilter->count(), 22);
    EXPECT_EQ(c.CBJahresfilter->itemText(0).toStdString(), "alle");
    EXPECT_EQ(c.CBJahresfilter->itemText(1).toStdString(), "2026");
    EXPECT_EQ(c.CBJahresfilter->itemText(21).toStdString(), "2006");
    EXPECT_EQ(c.CBJahresfilter->currentText().toStdString(), "alle");
    EXPECT_EQ(h.Rechnungen.Filter(), "DokArt='R'");
    EXPECT_TRUE(h.isMaximized());
    EXPECT_NE(c.Extras1->findChild<QAction*>("Artikelimport1"), nullptr);
    EXPECT_EQ(c.Extras1->findChild<QAction*>("HWPUebernahme1"), nullptr);
    testsupport::SaveScreenshot(h, "TFormHaupt.png");

    Close();
    const auto lines = Lines(DatenRoot().parent_path() / "testpc.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Admin");
    EXPECT_EQ(lines[1], "Mandant1");
    EXPECT_EQ(lines[2], DatenRoot().string());

    // Again: the stored client, no choice, still maximised.
    TFormHaupt& again = StartAdmin();
    EXPECT_FALSE(again.Abbruch);
    EXPECT_EQ(again.Mandant, "Mandant1");
    EXPECT_TRUE(again.isMaximized());
    messages_.Verify();
}

TEST_F(MainFormTest, AnEmptyDataFolderBesideTheProgramTakesTheFirstClient) {
    fs::create_directories(programm_ / "Daten");
    TFormHaupt& h = StartAdmin();
    EXPECT_FALSE(h.Abbruch);
    EXPECT_TRUE(fs::is_regular_file(programm_ / "Daten" / "Mandant1" / "User.dat"));
    EXPECT_FALSE(fs::exists(DatenRoot()));
}

TEST_F(MainFormTest, SavedBoundsComeBackAndTheYearFilterFollowsTheUser) {
    StartAdmin();
    Close();
    WithUsers(DatenRoot() / "Mandant1", [](dac::TZadTable& users) {
        users.First();
        users.Edit();
        users.FieldByName("FTop")->SetAsInteger(40);
        users.FieldByName("FLeft")->SetAsInteger(30);
        users.FieldByName("FWidth")->SetAsInteger(1100);
        users.FieldByName("FHeight")->SetAsInteger(800);
        users.FieldByName("Jahr")->SetAsInteger(2025);
        users.FieldByName("SortierungGAusw")->SetAsString("Datum");
        users.Post();
    });
    TFormHaupt& h = StartAdmin();
    EXPECT_FALSE(h.isMaximized());
    // The window is never smaller than 1024 by 768.
    EXPECT_EQ(h.geometry(), QRect(30, 40, 1100, 800));
    EXPECT_EQ(h.Controls().CBJahresfilter->currentText().toStdString(), "2025");
    EXPECT_EQ(h.Rechnungen.Filter(), "DokArt='R' AND YEAR(Datum)=2025");
    EXPECT_EQ(h.Rechnungen.IndexName(), "NumDatDesc");
    Close();
    WithUsers(DatenRoot() / "Mandant1", [](dac::TZadTable& users) {
        users.First();
        EXPECT_EQ(users.FieldByName("FTop")->AsInteger(), 40);
        EXPECT_EQ(users.FieldByName("FWidth")->AsInteger(), 1100);
        EXPECT_EQ(users.FieldByName("Jahr")->AsInteger(), 2025);
    });
}

TEST_F(MainFormTest, ASettingsFileWithoutAClientLeadsToTheChoice) {
    StartAdmin();
    Close();
    fs::create_directories(DatenRoot() / "Update");
    fs::create_directories(DatenRoot() / "Andere");
    const fs::path file = DatenRoot().parent_path() / "testpc.txt";
    for (const std::string& text : {std::string("Admin\nGeloescht\n/x\n"), std::string("Admin\n"),
                                    std::string()}) {
        SCOPED_TRACE(text);
        WriteFile(file, text);
        messages_.ExpectStart("Fehler", kKeineDatenbank);
        ScriptedDialogs dialogs;
        dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
            auto& list = testsupport::Child<QListWidget>(form, "CBMan");
            ASSERT_EQ(list.count(), 2);  // "Update" is never a client
            EXPECT_EQ(list.item(0)->text().toStdString(), "Andere");
            emit list.itemClicked(list.item(1));
        });
        dialogs.Expect("TFLogin", Login("Admin", ""));
        TFormHaupt& h = Start();
        EXPECT_FALSE(h.Abbruch);
        EXPECT_EQ(h.Mandant, "Mandant1");
        EXPECT_TRUE(h.Rechnungen.Active());
        Close();
        messages_.Verify();
    }

    // Closing the choice ends the program and saves nothing.
    WriteFile(file, "Admin\nGeloescht\n");
    messages_.ExpectStart("Fehler", kKeineDatenbank);
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFDBAuswahl", {}, ui::mrNone);
        TFormHaupt& h = Start();
        EXPECT_TRUE(h.Abbruch);
        EXPECT_TRUE(ui::Application().Terminated());
        EXPECT_FALSE(h.Datenbank.Connected());
    }
    Close();
    EXPECT_EQ(Lines(file)[1], "Geloescht");
}

TEST_F(MainFormTest, SwitchesSelectTheRegistryStore) {
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", ""));
        TFormHaupt& h = Start({"-r", "/unc", "x"});
        EXPECT_TRUE(h.RegModus);
        EXPECT_TRUE(h.UNCModus);
    }
    Close();
    EXPECT_FALSE(fs::exists(DatenRoot().parent_path() / "testpc.txt"));
    QSettings reg(QSettings::IniFormat, QSettings::UserScope, "NORVEX", "Belvora");
    EXPECT_EQ(reg.value("5.0/Mandant").toString().toStdString(), "Mandant1");
    EXPECT_EQ(reg.value("5.0/LastUser").toString().toStdString(), "Admin");

    // A third parameter is not looked at: the file store, which has no
    // client yet.
    messages_.ExpectStart("Fehler", kKeineDatenbank);
    ScriptedDialogs dialogs;
    dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
        auto& list = testsupport::Child<QListWidget>(form, "CBMan");
        emit list.itemClicked(list.item(0));
    });
    dialogs.Expect("TFLogin", Login("Admin", ""));
    TFormHaupt& h = Start({"x", "x", "-r"});
    EXPECT_FALSE(h.RegModus);
    EXPECT_EQ(h.AktBenutzer, "Admin");
}

TEST_F(MainFormTest, AUserTableInTheDataRootIsShared) {
    StartAdmin();
    Close();
    for (const auto& entry : fs::directory_iterator(DatenRoot() / "Mandant1")) {
        if (entry.path().stem() == "User") {
            fs::copy_file(entry.path(), DatenRoot() / entry.path().filename());
        }
    }
    WithUsers(DatenRoot(), [](dac::TZadTable& users) {
        users.First();
        users.Edit();
        users.FieldByName("Name")->SetAsString("Gemeinsam");
        users.Post();
    });
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", Login("Gemeinsam", ""));
    TFormHaupt& h = Start();
    EXPECT_TRUE(h.GemeinsameBenutzer);
    EXPECT_EQ(h.AktBenutzer, "Gemeinsam");
    EXPECT_TRUE(h.windowTitle().endsWith("[aktueller Benutzer : Gemeinsam]*"));
}

TEST_F(MainFormTest, AWrongLoginEndsTheProgramAndChangesNoUser) {
    StartAdmin();
    Close();
    SetPassword("geheim");
    for (const auto& [name, password] : {std::pair<std::string, std::string>{"Admin", "falsch"},
                                         {"admin", "geheim"},
                                         {"Admin", "Geheim"}}) {
        SCOPED_TRACE(name + "/" + password);
        ui::Application().ResetTerminated();
        messages_.Expect("Abbruch", "Passwort falsch\r\nProgramm wird beendet");
        {
            ScriptedDialogs dialogs;
            dialogs.Expect("TFLogin", Login(name, password));
            TFormHaupt& h = Start();
            EXPECT_TRUE(h.Abbruch);
            EXPECT_EQ(h.AktBenutzer, "keiner");
            EXPECT_TRUE(ui::Application().Terminated());
        }
        Close();
        messages_.Verify();
        EXPECT_EQ(StoredPassword(), "geheim");
    }
}

TEST_F(MainFormTest, APasswordInTheClearIsHashedAtTheFirstLogin) {
    StartAdmin();
    Close();
    SetPassword("geheim");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", "geheim"));
        EXPECT_EQ(Start().AktBenutzer, "Admin");
    }
    Close();
    const std::string stored = StoredPassword();
    EXPECT_TRUE(shell::IstPasswortHash(stored)) << stored;
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", "geheim"));
        EXPECT_EQ(Start().AktBenutzer, "Admin");
    }
    Close();
    EXPECT_EQ(StoredPassword(), stored);
    messages_.Expect("Abbruch", "Passwort falsch\r\nProgramm wird beendet");
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", Login("Admin", "Geheim"));
    EXPECT_TRUE(Start().Abbruch);
}

TEST_F(MainFormTest, TheLoginLoadsRightsAndPreferences) {
    StartAdmin();
    Close();
    WithUsers(DatenRoot() / "Mandant1", [](dac::TZadTable& users) {
        users.Append();
        users.FieldByName("Name")->SetAsString("O'Neil");
        users.FieldByName("Passwort")->SetAsString("");
        users.FieldByName("Admin")->SetAsString("N");
        users.FieldByName("Rechte")->SetAsString("JRN");
        users.FieldByName("Splitter")->SetAsInteger(5);
        users.FieldByName("FTop")->SetAsInteger(-32000);
        users.FieldByName("LetztPrj")->SetAsString("7 - Dach\r\n3 - Keller");
        users.FieldByName("ErfAlt")->SetAsBoolean(true);
        users.FieldByName("KeineNotizen")->SetAsBoolean(false);
        users.FieldByName("Notizen")->SetAsString("eins\r\nzwei");
        users.Post();
    });
    TFormHaupt* seen = nullptr;
    bool notes = false;
    shell::RegisterForm("TFNotizen", [&] { notes = true; });
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", Login("O'Neil", ""));
    TFormHaupt& h = Start();
    seen = &h;
    shell::RegisterForm("TFNotizen", nullptr);
    EXPECT_EQ(seen->AktBenutzer, "O'Neil");
    EXPECT_FALSE(h.IstAdmin);
    EXPECT_EQ(h.Rechte, "JRN" + std::string(77, 'N'));
    EXPECT_EQ(h.Recht(0), 'J');
    EXPECT_EQ(h.Recht(1), 'R');
    EXPECT_EQ(h.Recht(40), 'N');
    EXPECT_FALSE(h.ErfassungNeu);
    EXPECT_EQ(h.Controls().Panel11->width(), 185);
    EXPECT_EQ(h.Controls().CBLetztPrj->count(), 2);
    EXPECT_EQ(h.Controls().CBLetztPrj->currentText().toStdString(), "7 - Dach");
    EXPECT_EQ(h.BenutzerNotizen.Count(), 2);
    EXPECT_TRUE(notes);
}

TEST_F(MainFormTest, ClosingWhileEditingAsksFirst) {
    TFormHaupt& h = StartAdmin();
    h.Bearbeitung = true;
    messages_.Expect("Achtung...", "Achtung Dokument evtl. nicht gespeichert!\r\nTrotzdem beenden?",
                     ui::mrNo);
    EXPECT_FALSE(h.close());
    EXPECT_TRUE(h.Bearbeitung);
    messages_.Expect("Achtung...", "Achtung Dokument evtl. nicht gespeichert!\r\nTrotzdem beenden?",
                     ui::mrYes);
    EXPECT_TRUE(h.close());
    EXPECT_FALSE(h.Datenbank.Connected());
}

TEST_F(MainFormTest, AClientChangeWritesTheSettingsAndLogsInAgain) {
    StartAdmin();
    Close();
    fs::copy(DatenRoot() / "Mandant1", DatenRoot() / "Zweiter");
    TFormHaupt& h = StartAdmin();
    ScriptedDialogs dialogs;
    dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
        auto& list = testsupport::Child<QListWidget>(form, "CBMan");
        ASSERT_EQ(list.count(), 2);
        EXPECT_EQ(list.item(0)->checkState(), Qt::Checked);
        emit list.itemClicked(list.item(1));
    });
    dialogs.Expect("TFLogin", [](QDialog& form) {
        EXPECT_EQ(testsupport::Child<QComboBox>(form, "ENutzer").currentText().toStdString(),
                  "Admin");
        testsupport::Click(form, "BitBtn1");
    });
    h.Mandantwechseln1Click();
    EXPECT_EQ(h.Mandant, "Zweiter");
    EXPECT_EQ(h.AktBenutzer, "Admin");
    EXPECT_TRUE(h.windowTitle().contains("[aktueller Mandant : Zweiter]"));
    EXPECT_EQ(Lines(DatenRoot().parent_path() / "testpc.txt")[1], "Zweiter");
    EXPECT_EQ(h.Datenbank.Location(), (DatenRoot() / "Zweiter").string());
}

TEST_F(MainFormTest, StartRemindsOfBirthdaysAndFollowUps) {
    StartAdmin();
    Close();
    bool birthdays = false;
    bool followUps = false;
    shell::RegisterForm("TFGeburtst", [&] { birthdays = true; });
    {
        dac::TZadDatabase db(nullptr);
        db.SetDatabaseName("Pruefung");
        db.SetLocation((DatenRoot() / "Mandant1").string());
        db.SetPrivateDir(dir_.path().string());
        db.Open();
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Pruefung");
        for (const char* sql :
             {"INSERT INTO Kunden (Nummer, Name1) VALUES ('1', 'Kunde')",
              "INSERT INTO Ansprechpartner (Art, Nummer, Name, GebDatum) VALUES ('D', '1', 'A', "
              "'14.12.1980')",
              "INSERT INTO Wiedervorlage (User, Datum, Nr, DokArt) VALUES ('O''Neil', "
              "'12.12.2026', 1, 'R')"}) {
            q.SQL().Clear();
            q.SQL().Add(sql);
            q.ExecSQL();
        }
        q.Close();
        db.Close();
    }
    WithUsers(DatenRoot() / "Mandant1", [](dac::TZadTable& users) {
        users.First();
        users.Edit();
        users.FieldByName("Name")->SetAsString("O'Neil");
        users.Post();
    });
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("O'Neil", ""));
        TFormHaupt h;
        h.WiedervorlagenAnzeigen = [&] { followUps = true; };
        h.GlobalsLesen = [&h] { h.GlobEinst.GebVorlauf = 1; };
        h.show();
        EXPECT_EQ(h.AktBenutzer, "O'Neil");
    }
    shell::RegisterForm("TFGeburtst", nullptr);
    EXPECT_TRUE(birthdays);
    EXPECT_TRUE(followUps);
}

// The number of rows of a table of a client folder.
int Rows(const fs::path& folder, const char* table, const fs::path& privateDir) {
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Zaehlung");
    db.SetLocation(folder.string());
    db.SetPrivateDir(privateDir.string());
    db.Open();
    int rows = 0;
    {
        dac::TZadTable t(nullptr);
        t.SetDatabaseName("Zaehlung");
        t.SetTableName(table);
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) ++rows;
        t.Close();
    }
    db.Close();
    return rows;
}

// The copy dialog answered with a name and the two boxes.
ScriptedDialogs::Fill NeuerMandant(const std::string& name, bool stamm, bool bewegung) {
    return [=](QDialog& form) {
        testsupport::SetText(form, "Edit1", name);
        testsupport::Child<QCheckBox>(form, "CBStammdaten").setChecked(stamm);
        testsupport::Child<QCheckBox>(form, "CBBewegungsdaten").setChecked(bewegung);
        testsupport::Click(form, "BOK");
    };
}

TEST_F(MainFormTest, ACopyOfTheClientKeepsOrEmptiesItsData) {
    TFormHaupt& h = StartAdmin();
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Datenbank");
        for (const char* sql : {"INSERT INTO Kunden (Nummer, Name1) VALUES ('1', 'Kunde')",
                                "INSERT INTO Dokumente (DokArt, Nummer) VALUES ('R', 1)"}) {
            q.SQL().Clear();
            q.SQL().Add(sql);
            q.ExecSQL();
        }
    }
    const std::string warnung("Alle anderen Benutzer müssen das Programm beenden!!!"_ansi);
    struct Fall {
        std::string name;
        bool stamm, bewegung;
        int kunden, dokumente;
    };
    for (const Fall& f : {Fall{"Voll", true, true, 1, 1}, Fall{"Ohne Stamm", false, true, 0, 1},
                          Fall{"Leer 2", false, false, 0, 0}}) {
        SCOPED_TRACE(f.name);
        messages_.Expect("Achtung", warnung);
        messages_.Expect("Meldung", "Mandantenkopie beendet.");
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuerMandant", NeuerMandant(f.name, f.stamm, f.bewegung));
        h.neuerMandant1Click();
        messages_.Verify();
        EXPECT_EQ(h.Mandant, "Mandant1");
        EXPECT_TRUE(h.Rechnungen.Active());
        EXPECT_NE(h.Mandantenliste.IndexOf(f.name), -1);
        EXPECT_EQ(Rows(DatenRoot() / f.name, "Kunden.dat", dir_.path()), f.kunden);
        EXPECT_EQ(Rows(DatenRoot() / f.name, "Dokumente.dat", dir_.path()), f.dokumente);
        EXPECT_EQ(Rows(DatenRoot() / f.name, "User.dat", dir_.path()), 1);
    }

    // Refused: an existing name in other letters, "Update", a path.
    for (const std::string name : {"voll", "UPDATE"}) {
        messages_.Expect("Achtung", warnung);
        messages_.Expect("Meldung ...", "Mandant bereits vorhanden!");
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuerMandant", NeuerMandant(name, true, true));
        h.neuerMandant1Click();
        messages_.Verify();
    }
    messages_.Expect("Achtung", warnung);
    messages_.Expect("Achtung ...", "nur Zahlen,Leerzeichen und Buchstaben(keine Umlaute)");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuerMandant", NeuerMandant("../x", true, true), ui::mrCancel);
        h.neuerMandant1Click();
    }
    messages_.Verify();
    EXPECT_FALSE(fs::exists(DatenRoot().parent_path() / "x"));

    // A failing copy leaves no folder.
    int copied = 0;
    h.DateiKopieren = [&](const std::string& from, const std::string& to) {
        if (++copied == 3) throw std::runtime_error("Platte voll");
        fs::copy_file(from, to);
    };
    messages_.Expect("Achtung", warnung);
    messages_.Expect("Fehler", "Mandantenkopie nicht erfolgreich!");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuerMandant", NeuerMandant("Kaputt", true, true));
        h.neuerMandant1Click();
    }
    messages_.Verify();
    EXPECT_FALSE(fs::exists(DatenRoot() / "Kaputt"));
    EXPECT_TRUE(h.Datenbank.Connected());

    // Without the right.
    h.IstAdmin = false;
    h.Rechte = "JJN";
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    h.neuerMandant1Click();
}

TEST_F(MainFormTest, TheNewClientNameTakesOnlyPlainLettersDigitsAndBlanks) {
    TFormHaupt& h = StartAdmin();
    auto& form = h.Formular<shell::TFNeuerMandant>();
    form.show();
    auto& edit = testsupport::Child<QLineEdit>(form, "Edit1");
    edit.clear();
    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("M"));
    QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_Udiaeresis, Qt::NoModifier, QStringLiteral("ü"));
    QCoreApplication::sendEvent(&edit, &umlaut);
    QTest::keyClicks(&edit, QStringLiteral(" 1"));
    EXPECT_EQ(edit.text().toStdString(), "M 1");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text().toStdString(), "M 1");
    QTest::keyClicks(&edit, QStringLiteral("/.x"));
    EXPECT_EQ(edit.text().toStdString(), "M 1x");
    testsupport::SaveScreenshot(form, "TFNeuerMandant.png");
    form.hide();
    for (const auto& [name, ok] : {std::pair<std::string, bool>{"Neu 2", true},
                                   {"", false},
                                   {std::string(41, 'a'), false},
                                   {"a/b", false},
                                   {"..", false},
                                   {"Mü", false}}) {
        EXPECT_EQ(shell::TFNeuerMandant::GueltigerName(name), ok) << name;
    }
}

TEST_F(MainFormTest, FormsOfTheStartLookRight) {
    StartAdmin();
    Close();
    fs::create_directories(DatenRoot() / "Zweiter");
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", [](QDialog& form) {
        testsupport::SaveScreenshot(form, "TFLogin.png");
        testsupport::Click(form, "BitBtn1");
    });
    TFormHaupt& h = Start();
    dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
        testsupport::SaveScreenshot(form, "TFDBAuswahl.png");
    }, ui::mrCancel);
    EXPECT_FALSE(h.MandantWaehlen());
    EXPECT_EQ(h.Mandant, "Mandant1");

    shell::TFStartBild start;
    start.show();
    start.Timer1Timer();
    start.Timer1Timer();
    testsupport::SaveScreenshot(start, "TFStartBild.png");
    start.close();
}

// Holds the single-instance lock for the test below, in a process of its
// own, until it is killed.
TEST(InstanzSperre, DISABLED_HaeltSperre) {
    shell::TInstanzSperre sperre;
    std::printf("%s\n", sperre.Erwerben() ? "gesperrt" : "besetzt");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(InstanzSperre, ASecondProgramIsRefusedUntilTheFirstIsGone) {
    testsupport::TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    testsupport::ChildProcess first(
        QCoreApplication::applicationFilePath().toStdString(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=InstanzSperre.DISABLED_HaeltSperre"});
    std::string line;
    do {
        line = first.ReadLine();
    } while (!line.empty() && line != "gesperrt" && line != "besetzt");
    ASSERT_EQ(line, "gesperrt");
    {
        shell::TInstanzSperre second;
        EXPECT_FALSE(second.Erwerben());
    }
    first.Kill(SIGKILL);
    first.Wait();
    shell::TInstanzSperre third;
    EXPECT_TRUE(third.Erwerben());
}

}  // namespace
