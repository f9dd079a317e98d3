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
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/shell/backup.h"
#include "app/shell/clock.h"
#include "app/shell/colours.h"
#include "app/shell/instance_guard.h"
#include "app/shell/new_client_form.h"
#include "app/shell/start_form.h"
#include "app/shell/password.h"
#include "app/shell/program_paths.h"
#include "app/shell/settings_dialog.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/login_steps.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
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

// The place that was searched follows this text in the message, so the tests compare the beginning
// with ExpectStart.
const char* const kKeineDatenbank = "Keine Datenbank gefunden!\r\nGesucht wurde nach: ";
// Kept as Windows-1252 bytes, the form in which the program hands over its messages; as UTF-8 the
// umlauts would not match.
const std::string kNeustart(
    "Falls Sie Änderungen an den Voreinstellungen durchgeführt haben,\r\nsollten Sie das "
    "Programm jetzt neu starten!\r\n\r\nDas Programm jetzt beenden?"_ansi);

// A file that cannot be opened gives an empty list, so a caller that picks a line by its index
// relies on the file being there.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Replaces the whole content and writes the bytes as given, without adding a line end.
void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The login form answered with name and password; with no password, as
// the test's users log in (the first login sets the test password).
ScriptedDialogs::Fill Login(const std::string& name, const std::string& password) {
    // Anmelden looks the user up when the dialog opens: with no password stored it also queues the
    // password form and sets the test password, otherwise it types that one. The same call
    // therefore fits a first start and every later one.
    if (password.empty()) return testsupport::Anmelden(name);
    return [=](QDialog& form) {
        testsupport::SetText(form, "ENutzer", name);
        testsupport::SetText(form, "EPasswort", password);
        testsupport::Click(form, "BitBtn1");
    };
}

// Drives whole program runs on one temporary program folder and home. A test plays a restart by
// calling Close and then Start or StartAdmin: the form is new, while the client folders and the
// workstation's settings stay. Between two runs, with the form gone, the helpers below read or
// change the client's tables directly.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
    }

    void TearDown() override {
        // The form is destroyed before the environment it was started in is taken back.
        haupt_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }

    // The data root used when the program folder has no "Daten" folder of its own. The
    // workstation's settings file, testpc.txt, lies one level above it.
    fs::path DatenRoot() const { return home_ / ".local/share/NORVEX/Belvora/Daten"; }

    // Starts the program: the main form's first showing.
    TFormHaupt& Start(std::vector<rtl::AnsiString> arguments = {}) {
        // The new form is built before the pointer lets go of an old one, so a test calls Close
        // between two starts; without it two main forms would exist for a moment.
        haupt_ = std::make_unique<TFormHaupt>(std::move(arguments));
        // The whole start-up runs inside show(), with the client choice and the login. Answers to
        // its dialogs and messages must be queued before, and the results can be checked right
        // after.
        haupt_->show();
        return *haupt_;
    }

    // Starts and logs in as "Admin" without a password.
    TFormHaupt& StartAdmin() {
        // The scripted answers last until this function returns; a dialog opened later needs a
        // script of its own.
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", ""));
        return Start();
    }

    void Close() {
        // The answer is queued before close(), because the backup question comes up inside it.
        // Destroying the form afterwards leaves the client folder free for the table helpers.
        SicherungsfrageVerneinen();
        haupt_->close();
        haupt_.reset();
    }

    // The backup question of the shut-down, answered "No" where it comes.
    void SicherungsfrageVerneinen() {
        // Whether the question is due is asked of the program itself. An answer queued without the
        // question coming would stay open and spoil a later Verify.
        if (shell::SicherungsfrageFaellig(*haupt_)) {
            messages_.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
        }
    }

    // Runs fn on a table of the client folder.
    void WithTable(const fs::path& folder, const char* name,
                   const std::function<void(dac::TZadTable&)>& fn) {
        // A separate connection under a name of its own, so it does not depend on a main form.
        // Temporary files go to the test's folder, not to the client's.
        dac::TZadDatabase db(nullptr);
        db.SetDatabaseName("Pruefung");
        db.SetLocation(folder.string());
        db.SetPrivateDir(dir_.path().string());
        db.Open();
        {
            // The inner block ends the table's life before its database is closed.
            dac::TZadTable table(nullptr);
            table.SetDatabaseName("Pruefung");
            table.SetTableName(name);
            table.Open();
            fn(table);
            table.Close();
        }
        db.Close();
    }

    // Runs fn on the client's User table.
    void WithUsers(const fs::path& folder, const std::function<void(dac::TZadTable&)>& fn) {
        WithTable(folder, "User.dat", fn);
    }

    // Stores the text exactly as given, unhashed, in the first user's row. Tests can thus put in
    // an empty password, one in clear text or a finished hash.
    void SetPassword(const std::string& password) {
        WithUsers(DatenRoot() / "Mandant1", [&](dac::TZadTable& users) {
            users.First();
            users.Edit();
            users.FieldByName("Passwort")->SetAsString(password);
            users.Post();
        });
    }

    // Returns the field as it is stored, be it a hash, clear text or empty, and makes no check of
    // it.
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
    // Everything went to the home; the start writes nothing beside the program.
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
    // "alle" and 21 years: from 2026 back to 2006 both ends count, 20 + 1, which makes 22 entries.
    ASSERT_EQ(c.CBJahresfilter->count(), 22);
    EXPECT_EQ(c.CBJahresfilter->itemText(0).toStdString(), "alle");
    EXPECT_EQ(c.CBJahresfilter->itemText(1).toStdString(), "2026");
    EXPECT_EQ(c.CBJahresfilter->itemText(21).toStdString(), "2006");
    EXPECT_EQ(c.CBJahresfilter->currentText().toStdString(), "alle");
    // The filter belongs to the tree's selected entry, "Rechnungen". With "alle" in the year box
    // it has no condition on the date.
    EXPECT_EQ(h.Rechnungen.Filter(), "DokArt='R'");
    EXPECT_TRUE(h.isMaximized());
    EXPECT_NE(c.Extras1->findChild<QAction*>("Artikelimport1"), nullptr);
    EXPECT_EQ(c.Extras1->findChild<QAction*>("HWPUebernahme1"), nullptr);
    testsupport::SaveScreenshot(h, "TFormHaupt.png");

    Close();
    // The settings file is written by the time the program has closed. Its lines are the last
    // user, the client and the data root, in this order; the tests below that write the file by
    // hand rely on it.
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

// What the program brings: its layouts in the client folder, its text
// modules in the client's table; a client opened later gets the layouts it
// lacks, never over its own.
TEST_F(MainFormTest, ANewClientGetsTheLayoutsAndTextModulesAndAnOldOneTheMissingLayouts) {
    const auto layouts = [this] {
        std::vector<std::string> namen;
        for (const auto& e : fs::directory_iterator(DatenRoot() / "Mandant1"))
            if (e.path().extension() == ".frmx") namen.push_back(e.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are
        // compared.
        std::sort(namen.begin(), namen.end());
        return namen;
    };
    const std::vector<std::string> alle = {"Auswertung.frmx", "Bargeld.frmx", "Lieferschein.frmx",
                                           "Mahnung.frmx",    "Naka.frmx",    "Standard.frmx"};
    TFormHaupt& h = StartAdmin();
    ASSERT_FALSE(h.Abbruch);
    EXPECT_EQ(layouts(), alle);
    // The 18 modules are the full set a new client gets; the copy test further down counts on the
    // same number.
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Textbausteine"), "18");
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Textbausteine WHERE KurzBez='Vortext Mahnung1'"), "1");
    // The layout boxes list them (the dunning layout in the dunning form
    // only) and a new delivery note takes its own.
    QComboBox& box = *h.findChild<QComboBox*>("CBFormular");
    QStringList gelistet;
    for (int i = 0; i < box.count(); ++i) gelistet << box.itemText(i);
    EXPECT_EQ(gelistet, QStringList({"Auswertung", "Bargeld", "Lieferschein", "Naka", "Standard"}));
    EXPECT_EQ(box.currentText(), QStringLiteral("Standard"));
    Close();

    // One layout is missing and another is changed. The next start must bring back the first and
    // leave the second with its new content, so both ways of handling a layout are seen in one
    // run.
    fs::remove(DatenRoot() / "Mandant1" / "Naka.frmx");
    WriteFile(DatenRoot() / "Mandant1" / "Standard.frmx", "geaendert");
    StartAdmin();
    EXPECT_EQ(layouts(), alle);
    std::ifstream in(DatenRoot() / "Mandant1" / "Standard.frmx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "geaendert");
    messages_.Verify();
}

TEST_F(MainFormTest, AnEmptyDataFolderBesideTheProgramTakesTheFirstClient) {
    // The folder is empty, yet its being there is enough: the data root moves beside the program,
    // and the one in the home is not even created.
    fs::create_directories(programm_ / "Daten");
    TFormHaupt& h = StartAdmin();
    EXPECT_FALSE(h.Abbruch);
    EXPECT_TRUE(fs::is_regular_file(programm_ / "Daten" / "Mandant1" / "User.dat"));
    EXPECT_FALSE(fs::exists(DatenRoot()));
}

// A first start killed while it made the client left its work folder, half
// made: the next start is a first start again, makes the client whole and
// deletes the work folder, which no client list shows.
TEST_F(MainFormTest, AFirstStartCutOffLeavesNoHalfClientAndTheNextMakesItWhole) {
    fs::create_directories(DatenRoot() / "~Mandant1");
    // The file bears the name of a real table but holds no table. The finished client needs its
    // own Lieferadressen.dat, and the 18 text modules counted below show that its making ran to
    // the end.
    WriteFile(DatenRoot() / "~Mandant1" / "Lieferadressen.dat", "halb");
    TFormHaupt& h = StartAdmin();
    ASSERT_FALSE(h.Abbruch);
    EXPECT_FALSE(fs::exists(DatenRoot() / "~Mandant1"));
    EXPECT_TRUE(fs::is_regular_file(DatenRoot() / "Mandant1" / "User.dat"));
    EXPECT_TRUE(fs::is_regular_file(DatenRoot() / "Mandant1" / "Lieferadressen.dat"));
    EXPECT_FALSE(fs::exists(DatenRoot() / "Mandant1" / "~Mandant1.zadd"));
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Textbausteine"), "18");
    Close();
    // This time a work folder is left beside a finished client. It must not count as a second one,
    // or the start would ask which client to open.
    fs::create_directories(DatenRoot() / "~Mandant2");
    TFormHaupt& again = StartAdmin();
    EXPECT_EQ(again.Mandantenliste.Count(), 1);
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
    // The stored year is preselected in the box and joined to the document type's condition with
    // AND.
    EXPECT_EQ(h.Rechnungen.Filter(), "DokArt='R' AND YEAR(Datum)=2025");
    // The sort choice "Datum" in the user's row selects the index NumDatDesc.
    EXPECT_EQ(h.Rechnungen.IndexName(), "NumDatDesc");
    Close();
    // The exit writes bounds and year back to the user's row. Nothing was moved in between, so the
    // stored values must be the same as before.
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
    // The folder is empty and is offered all the same: the choice goes by folders, not by the
    // tables in them.
    fs::create_directories(DatenRoot() / "Andere");
    const fs::path file = DatenRoot().parent_path() / "testpc.txt";
    // Three ways to have no usable client: a name whose folder does not exist, a file that ends
    // after the user, and an empty file. Each must lead to the same message and the same choice.
    for (const std::string& text : {std::string("Admin\nGeloescht\n/x\n"), std::string("Admin\n"),
                                    std::string()}) {
        SCOPED_TRACE(text);
        // Each round lays down its file anew, because the Close of the round before has written
        // valid settings over it.
        WriteFile(file, text);
        messages_.ExpectStart("Fehler", kKeineDatenbank);
        ScriptedDialogs dialogs;
        dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
            auto& list = testsupport::Child<QListWidget>(form, "CBMan");
            ASSERT_EQ(list.count(), 2);  // "Update" is never a client
            EXPECT_EQ(list.item(0)->text().toStdString(), "Andere");
            // A click on an entry is the whole choice and needs no further button, so sending the
            // list's signal is enough. Entry 1 is "Mandant1", which comes after "Andere".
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
        // With no fill and mrNone the dialog ends without a choice having been made.
        dialogs.Expect("TFDBAuswahl", {}, ui::mrNone);
        TFormHaupt& h = Start();
        EXPECT_TRUE(h.Abbruch);
        EXPECT_TRUE(ui::Application().Terminated());
        EXPECT_FALSE(h.Datenbank.Connected());
    }
    Close();
    // Even after the shut-down the file names the client that could not be found: an ended start
    // must not replace the settings.
    EXPECT_EQ(Lines(file)[1], "Geloescht");
}

// The client choice before the login writes the workstation settings; the
// workstation's last user stays in them (nobody is logged in yet), and a
// file that names "keiner" proposes "Admin".
TEST_F(MainFormTest, TheChoiceAtTheStartKeepsTheWorkstationsLastUser) {
    StartAdmin();
    Close();
    fs::create_directories(DatenRoot() / "Andere");
    const fs::path file = DatenRoot().parent_path() / "testpc.txt";
    // Each row holds the file's text, the user the login proposes, and the user line as it stands
    // after the choice of client but before the login. "Kunz" is kept, whereas "keiner" and an
    // empty file both leave that line empty.
    for (const auto& [text, vorgeschlagen, danach] :
         {std::tuple<std::string, std::string, std::string>{"Kunz\nGeloescht\n", "Kunz", "Kunz"},
          {"keiner\nGeloescht\n", "Admin", ""},
          {"", "Admin", ""}}) {
        SCOPED_TRACE(text);
        WriteFile(file, text);
        messages_.ExpectStart("Fehler", kKeineDatenbank);
        ScriptedDialogs dialogs;
        dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
            auto& list = testsupport::Child<QListWidget>(form, "CBMan");
            emit list.itemClicked(list.item(1));
        });
        std::string gespeichert;
        // The proposed name is captured with an initialiser, because a structured binding cannot
        // be captured by reference in every C++ standard that has such bindings.
        dialogs.Expect("TFLogin", [&, vorgeschlagen = vorgeschlagen](QDialog& form) {
            // Read while the login is open: the choice has written the file by now, and the login
            // has not yet put "Admin" in it.
            gespeichert = Lines(file).at(0);
            EXPECT_EQ(testsupport::Child<QComboBox>(form, "ENutzer").currentText().toStdString(), vorgeschlagen);
            // Login returns a fill; it is called at once on the form that is already open.
            Login("Admin", "")(form);
        });
        TFormHaupt& h = Start();
        EXPECT_EQ(h.AktBenutzer, "Admin");
        EXPECT_EQ(gespeichert, danach);
        Close();
        messages_.Verify();
        // Once someone has logged in and closed the program, that user replaces the one the
        // workstation had before.
        EXPECT_EQ(Lines(file).at(0), "Admin");
    }

    // A workstation without settings on a data root of one client takes
    // that client without asking.
    fs::remove_all(DatenRoot() / "Andere");
    fs::remove(file);
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", Login("Admin", ""));
    EXPECT_EQ(Start().Mandant, "Mandant1");
    Close();
    messages_.Verify();
}

// Return in the name box or in the password box logs in as the button does.
TEST_F(MainFormTest, ReturnInTheNameOrThePasswordBoxLogsIn) {
    StartAdmin();
    Close();
    for (const char* box : {"ENutzer", "EPasswort"}) {
        SCOPED_TRACE(box);
        ScriptedDialogs dialogs;
        // The mrCancel at the end counts for a form which the fill leaves open. The login succeeds
        // in spite of it, so it was the Return key that closed the form.
        dialogs.Expect(
            "TFLogin",
            [box](QDialog& form) {
                testsupport::SetText(form, "EPasswort", testsupport::kTestPasswort);
                QWidget* w = &testsupport::Child<QLineEdit>(form, "EPasswort");
                // ENutzer is a combo box, and the key has to reach the line edit inside it, where
                // a user types.
                if (std::string(box) == "ENutzer") w = testsupport::Child<QComboBox>(form, "ENutzer").lineEdit();
                QTest::keyClick(w, Qt::Key_Return);
                // The form is already closed when keyClick returns, so the login ran within the
                // key event.
                EXPECT_FALSE(form.isVisible());
            },
            ui::mrCancel);
        TFormHaupt& h = Start();
        EXPECT_EQ(h.AktBenutzer, "Admin");
        // An editable combo box may take a typed text into its list on Return. The box must still
        // hold the one user there is.
        EXPECT_EQ(testsupport::Child<QComboBox>(*h.findChild<QDialog*>("TFLogin"), "ENutzer").count(), 1);
        Close();
        messages_.Verify();
    }
}

// A user without a password (the new client's "Admin") sets one at the
// first login, before the main window opens; without one nobody goes on.
TEST_F(MainFormTest, TheFirstLoginWithoutAPasswordSetsOneBeforeTheMainWindowOpens) {
    // Written out instead of using Login, which would queue the password form and fill it by
    // itself. Here each case decides what happens in that form.
    auto ohnePasswort = [](QDialog& form) {
        testsupport::SetText(form, "ENutzer", "Admin");
        testsupport::SetText(form, "EPasswort", "");
        testsupport::Click(form, "BitBtn1");
    };
    messages_.Expect("Abbruch", "Passwort falsch\r\nProgramm wird beendet");
    {
        ScriptedDialogs dialogs;
        // The password form opens from within the login, so its answer comes second. Cancelling it
        // is treated like a wrong password: the same message, nobody logged in and the program
        // ending.
        dialogs.Expect("TFLogin", ohnePasswort).Expect("TFPasswort", {}, ui::mrCancel);
        TFormHaupt& h = Start();
        EXPECT_TRUE(h.Abbruch);
        EXPECT_EQ(h.AktBenutzer, "keiner");
    }
    Close();
    messages_.Verify();
    // A cancelled password form must leave the user's row as it was, so the next login asks for a
    // password again.
    EXPECT_EQ(StoredPassword(), "");

    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", ohnePasswort).Expect("TFPasswort", [this](QDialog& form) {
            testsupport::SaveScreenshot(form, "TFPasswort.png");
            // Each refusal is queued just before the click that causes it. The form has to stay
            // open after both: first with nothing typed, then with two texts that differ in their
            // last character.
            messages_.Expect("Passwort", std::string("Ohne Passwort ist keine Anmeldung möglich."_ansi));
            testsupport::Click(form, "BitBtn1");
            EXPECT_TRUE(form.isVisible());
            testsupport::SetText(form, "EPasswort1", "Dach-7");
            testsupport::SetText(form, "EPasswort2", "Dach-8");
            messages_.Expect("Passwort", std::string("Die beiden Passwörter stimmen nicht überein."_ansi));
            testsupport::Click(form, "BitBtn1");
            EXPECT_TRUE(form.isVisible());
            // The login has not gone through while the password form is open; the user changes
            // when a valid password is set.
            EXPECT_EQ(haupt_->AktBenutzer, "keiner");
            testsupport::SetText(form, "EPasswort2", "Dach-7");
            testsupport::Click(form, "BitBtn1");
            EXPECT_FALSE(form.isVisible());
        }, ui::mrCancel);
        TFormHaupt& h = Start();
        EXPECT_FALSE(h.Abbruch);
        EXPECT_EQ(h.AktBenutzer, "Admin");
    }
    Close();
    messages_.Verify();
    // The stored text must have the form of a hash and must match the password typed; comparing it
    // with a fixed hash would tie the test to the way the hash is made.
    const std::string stored = StoredPassword();
    EXPECT_TRUE(shell::IstPasswortHash(stored)) << stored;
    EXPECT_TRUE(shell::PasswortPruefen("Dach-7", stored));

    // From now on the empty password is a wrong one.
    messages_.Expect("Abbruch", "Passwort falsch\r\nProgramm wird beendet");
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", ohnePasswort);
    EXPECT_TRUE(Start().Abbruch);
}

// A password is kept as the hash of its Windows-1252 bytes. One with
// characters outside that code page (they would go in as "?", and any such
// characters would then match) is refused where it is set; one stored so
// by an earlier program still logs in, once, and must be replaced at that
// login. Passwords within the code page keep working as they were.
TEST_F(MainFormTest, APasswordWithCharactersTheStoredFormCannotHoldIsRefusedOrReplaced) {
    StartAdmin();
    Close();
    // Set in the password form: refused with the reason, the form stays.
    SetPassword("");
    {
        ScriptedDialogs dialogs;
        // Login with an empty password is no use here, since it would queue the password form with
        // the test password before the one scripted below.
        dialogs.Expect("TFLogin", [](QDialog& form) {
            testsupport::SetText(form, "ENutzer", "Admin");
            testsupport::SetText(form, "EPasswort", "");
            testsupport::Click(form, "BitBtn1");
        });
        dialogs.Expect("TFPasswort", [this](QDialog& form) {
            // Cyrillic letters, a Greek capital and an emoji: one character outside the code page
            // is enough for a refusal, even when the rest is plain.
            for (const char* falsch : {"Пароль1", "Ωmega-7", "ok😀1"}) {
                SCOPED_TRACE(falsch);
                testsupport::SetText(form, "EPasswort1", falsch);
                testsupport::SetText(form, "EPasswort2", falsch);
                messages_.Expect("Passwort", shell::PasswortZeichenMeldung());
                testsupport::Click(form, "BitBtn1");
                EXPECT_TRUE(form.isVisible());
                // A refusal empties the box, so the next attempt has to be typed in full.
                EXPECT_TRUE(testsupport::Child<QLineEdit>(form, "EPasswort1").text().isEmpty());
            }
            // Umlauts, the sharp s and the euro sign belong to Windows-1252 and are accepted.
            testsupport::SetText(form, "EPasswort1", "Grüße-€1");
            testsupport::SetText(form, "EPasswort2", "Grüße-€1");
            testsupport::Click(form, "BitBtn1");
            EXPECT_FALSE(form.isVisible());
        }, ui::mrCancel);
        EXPECT_EQ(Start().AktBenutzer, "Admin");
    }
    Close();
    messages_.Verify();
    // PasswortPruefen works on Windows-1252 bytes, so the expected password is converted first;
    // the login below types the same text as UTF-8 and must match as well.
    EXPECT_TRUE(shell::PasswortPruefen(std::string("Grüße-€1"_ansi), StoredPassword()));
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", "Grüße-€1"));
        EXPECT_EQ(Start().AktBenutzer, "Admin");
    }
    Close();

    // Stored by an earlier program as the hash of "??????1": the user's
    // "Пароль1" logs in and must set a new password at once.
    SetPassword(shell::PasswortHash("??????1"));
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", "Пароль1")).Expect("TFPasswort", [this](QDialog& form) {
            EXPECT_EQ(testsupport::Child<QLabel>(form, "LHinweis").text(),
                      QStringLiteral("Das Passwort von \"Admin\" enthält Zeichen, die nicht gespeichert werden "
                                     "können.\nBitte legen Sie jetzt ein neues fest."));
            testsupport::SetText(form, "EPasswort1", "Parol-1");
            testsupport::SetText(form, "EPasswort2", "Parol-1");
            testsupport::Click(form, "BitBtn1");
        }, ui::mrCancel);
        EXPECT_EQ(Start().AktBenutzer, "Admin");
    }
    Close();
    messages_.Verify();
    EXPECT_TRUE(shell::PasswortPruefen("Parol-1", StoredPassword()));
    // Other such characters no longer match anything.
    messages_.Expect("Abbruch", "Passwort falsch\r\nProgramm wird beendet");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", "ЖЖЖЖЖЖ1"));
        EXPECT_TRUE(Start().Abbruch);
    }
    Close();
    messages_.Verify();
    // Such a password closing the form unchanged logs nobody in.
    SetPassword(shell::PasswortHash("??????1"));
    messages_.Expect("Abbruch", "Passwort falsch\r\nProgramm wird beendet");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", "Пароль1")).Expect("TFPasswort", {}, ui::mrCancel);
        EXPECT_TRUE(Start().Abbruch);
    }
    Close();
    messages_.Verify();
    // The old hash is still stored: leaving the form without a new password changes nothing, and
    // the next login faces the same demand.
    EXPECT_TRUE(shell::PasswortPruefen("??????1", StoredPassword()));
}

TEST_F(MainFormTest, SwitchesSelectTheRegistryStore) {
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("Admin", ""));
        // The switches are taken with "-" as well as with "/". The first two parameters select the
        // two modes here, and the third is just filler.
        TFormHaupt& h = Start({"-r", "/unc", "x"});
        EXPECT_TRUE(h.RegModus);
        EXPECT_TRUE(h.UNCModus);
    }
    Close();
    // In registry mode the shut-down leaves no settings file, so the two stores do not mix.
    EXPECT_FALSE(fs::exists(DatenRoot().parent_path() / "testpc.txt"));
    // Read back with Qt's own settings class in INI format, under the user's scope, to show where
    // this mode keeps the client and the last user.
    QSettings reg(QSettings::IniFormat, QSettings::UserScope, "NORVEX", "Belvora");
    EXPECT_EQ(reg.value("5.0/Mandant").toString().toStdString(), "Mandant1");
    EXPECT_EQ(reg.value("5.0/LastUser").toString().toStdString(), "Admin");

    // A third parameter is not looked at: the file store, which has no
    // client yet (with two clients there is a choice).
    fs::create_directories(DatenRoot() / "Andere");
    messages_.ExpectStart("Fehler", kKeineDatenbank);
    ScriptedDialogs dialogs;
    dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
        auto& list = testsupport::Child<QListWidget>(form, "CBMan");
        emit list.itemClicked(list.item(1));
    });
    dialogs.Expect("TFLogin", Login("Admin", ""));
    // "-r" stands in third place and has no effect, so the start finds no settings in the file
    // store and asks for the client.
    TFormHaupt& h = Start({"x", "x", "-r"});
    EXPECT_FALSE(h.RegModus);
    EXPECT_EQ(h.AktBenutzer, "Admin");
}

TEST_F(MainFormTest, AUserTableInTheDataRootIsShared) {
    StartAdmin();
    Close();
    for (const auto& entry : fs::directory_iterator(DatenRoot() / "Mandant1")) {
        // The files are picked by their stem, whatever the extension, so that all the files
        // belonging to the table are copied.
        if (entry.path().stem() == "User") {
            fs::copy_file(entry.path(), DatenRoot() / entry.path().filename());
        }
    }
    WithUsers(DatenRoot(), [](dac::TZadTable& users) {
        users.First();
        users.Edit();
        // The renamed user exists in the shared table alone; the client's own still has "Admin". A
        // login as "Gemeinsam" therefore proves which of the two tables was read.
        users.FieldByName("Name")->SetAsString("Gemeinsam");
        users.Post();
    });
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", Login("Gemeinsam", ""));
    TFormHaupt& h = Start();
    EXPECT_TRUE(h.GemeinsameBenutzer);
    EXPECT_EQ(h.AktBenutzer, "Gemeinsam");
    // A star at the end of the window title marks shared users.
    EXPECT_TRUE(h.windowTitle().endsWith("[aktueller Benutzer : Gemeinsam]*"));
}

TEST_F(MainFormTest, AWrongLoginEndsTheProgramAndChangesNoUser) {
    StartAdmin();
    Close();
    // Stored in clear text, so that the check at the end of each round can tell whether a failed
    // login has touched the row.
    SetPassword("geheim");
    // A wrong password, then a name and a password that differ from the stored ones in one
    // letter's case: both are compared with regard to case.
    for (const auto& [name, password] : {std::pair<std::string, std::string>{"Admin", "falsch"},
                                         {"admin", "geheim"},
                                         {"Admin", "Geheim"}}) {
        SCOPED_TRACE(name + "/" + password);
        // The flag belongs to the application object and outlives the form. Left over from the
        // round before, it would make the check below pass by itself.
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
        // A refused login must not hash the stored password, change it or clear it.
        EXPECT_EQ(StoredPassword(), "geheim");
    }
}

TEST_F(MainFormTest, APasswordInTheClearIsHashedAtTheFirstLogin) {
    StartAdmin();
    Close();
    // Clear text in the table, as a user's row may still hold it; the first successful login has
    // to replace it.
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
    // The second login compares against the hash and leaves it alone. Were it hashed again, the
    // stored text would change and the password would no longer fit.
    EXPECT_EQ(StoredPassword(), stored);
    messages_.Expect("Abbruch", "Passwort falsch\r\nProgramm wird beendet");
    ScriptedDialogs dialogs;
    // Hashing keeps the comparison strict: one letter in the other case is still a wrong password.
    dialogs.Expect("TFLogin", Login("Admin", "Geheim"));
    EXPECT_TRUE(Start().Abbruch);
}

TEST_F(MainFormTest, TheLoginTakesTheChoiceOfEntryFromTheOldEntrySwitch) {
    // A new user has the switch off: entry on the print preview page.
    EXPECT_TRUE(StartAdmin().ErfassungNeuAktiv);
    Close();
    // A new user starts with the switch off, so the order true, false, true changes the stored
    // value in every round and shows the login following it both ways.
    for (const bool erfAlt : {true, false, true}) {
        WithUsers(DatenRoot() / "Mandant1", [&](dac::TZadTable& users) {
            users.First();
            users.Edit();
            users.FieldByName("ErfAlt")->SetAsBoolean(erfAlt);
            users.Post();
        });
        EXPECT_EQ(StartAdmin().ErfassungNeuAktiv, !erfAlt) << erfAlt;
        Close();
    }
}

TEST_F(MainFormTest, TheLoginLoadsRightsAndPreferences) {
    StartAdmin();
    Close();
    WithUsers(DatenRoot() / "Mandant1", [](dac::TZadTable& users) {
        // A second user is added beside "Admin". The apostrophe in the name would break any lookup
        // that puts it into SQL or a filter without doubling it.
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
    // A flag takes the place of the notes form, so the test sees that the login asks for the form
    // without opening a real one.
    shell::RegisterForm("TFNotizen", [&] { notes = true; });
    ScriptedDialogs dialogs;
    dialogs.Expect("TFLogin", Login("O'Neil", ""));
    TFormHaupt& h = Start();
    seen = &h;
    // The registration outlives this test and its function refers to a local variable, so it is
    // taken back before that variable goes.
    shell::RegisterForm("TFNotizen", nullptr);
    EXPECT_EQ(seen->AktBenutzer, "O'Neil");
    EXPECT_FALSE(h.IstAdmin);
    // Three stored rights are filled up with 'N' to 80 places, 3 + 77. A place beyond the stored
    // text thus means no right, as Recht(40) shows.
    EXPECT_EQ(h.Rechte, "JRN" + std::string(77, 'N'));
    EXPECT_EQ(h.Recht(0), 'J');
    EXPECT_EQ(h.Recht(1), 'R');
    EXPECT_EQ(h.Recht(40), 'N');
    EXPECT_FALSE(h.ErfassungNeuAktiv);
    // No width stored: 185, wider where its check boxes need it.
    EXPECT_GE(h.Controls().Panel11->width(), 185);
    EXPECT_GE(h.Controls().Panel11->width(), h.findChild<QCheckBox*>("CBAutoNum1")->sizeHint().width());
    // The stored text has one project per line; both become entries, and the first one is current.
    EXPECT_EQ(h.Controls().CBLetztPrj->count(), 2);
    EXPECT_EQ(h.Controls().CBLetztPrj->currentText().toStdString(), "7 - Dach");
    EXPECT_EQ(h.BenutzerNotizen.Count(), 2);
    // The user has notes and has not switched them off, so the login brings them up.
    EXPECT_TRUE(notes);
}

// The settings dialog's colour page, its buttons clicked in turn.
ScriptedDialogs::Fill FarbseiteKlicken(std::vector<const char*> buttons) {
    // The list of buttons is copied into the fill, which runs later, when the dialog opens.
    return [buttons](QDialog& d) {
        testsupport::Child<QTabWidget>(d, "PageControl1")
            .setCurrentWidget(&testsupport::Child<QWidget>(d, "TSFarben"));
        for (const char* button : buttons) testsupport::Click(d, button);
    };
}

// Colours saved in the settings dialog, whose "Ja" ends the program, are
// applied at the next login, and the dialog offers the saved custom colours
// again; a user row with equal colours gets the standard ones.
TEST_F(MainFormTest, TheLoginAppliesTheSavedColours) {
    TFormHaupt& h = StartAdmin();
    EXPECT_EQ(shell::Hintergrund(*h.Controls().GAusw), shell::kStandardHintergrund);
    const QColor eigene(0x11, 0x22, 0x33);
    // The messages come in this order: the colours are saved, leaving the dialog asks about ending
    // the program, and the "Ja" leads to the shut-down with its backup question.
    messages_.Expect("Meldung ...", "Farben f\xFCr Benutzer \"Admin\" gespeichert!");
    messages_.Expect("Achtung ...", kNeustart, ui::mrYes);
    messages_.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("THaupteinstellungen",
                       FarbseiteKlicken({"SBGauswFarbe", "SBTWSchrift", "SBFarbenSpeichern"}));
        // One answer for each colour button, in the order of the clicks: first the list's
        // background, then the tree's font. The first answer also changes a custom colour, which
        // must be offered again after the restart.
        dialogs.ExpectColor(QColor(0x10, 0x20, 0x30),
                            [&](QList<QColor>& custom) { custom[3] = eigene; });
        dialogs.ExpectColor(QColor(Qt::yellow));
        shell::EinstellungenZeigen(h);
    }
    EXPECT_FALSE(h.isVisible());
    EXPECT_FALSE(h.Datenbank.Connected());
    messages_.Verify();
    // The dialog has already closed the window and the database, so the form is released without
    // another Close.
    haupt_.reset();

    TFormHaupt& again = StartAdmin();
    Ui::TFormHaupt& c = again.Controls();
    // The stored number has red in its lowest byte: 0x10, 0x20, 0x30 becomes 0x302010, and yellow,
    // full red and green without blue, becomes 0x00FFFF.
    EXPECT_EQ(shell::Hintergrund(*c.GAusw), 0x302010);
    EXPECT_EQ(shell::Schriftfarbe(*c.GAusw), shell::kStandardSchrift);
    EXPECT_EQ(shell::Hintergrund(*c.TW), shell::kStandardHintergrund);
    EXPECT_EQ(shell::Schriftfarbe(*c.TW), 0x00FFFF);
    // The panel follows the tree's font colour, though no button was clicked for it.
    EXPECT_EQ(shell::Schriftfarbe(*c.Panel5), 0x00FFFF);
    // The restart question comes even if no colour was saved. Answered "No", it leaves the program
    // running for the ordinary Close below.
    messages_.Expect("Achtung ...", kNeustart, ui::mrNo);
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("THaupteinstellungen", FarbseiteKlicken({"SBGauswSchrift"}));
        QColor angeboten;
        // An invalid colour stands for a cancelled colour dialog. Its callback is used here just
        // to read the custom colours that are offered.
        dialogs.ExpectColor(QColor(), [&](QList<QColor>& custom) { angeboten = custom.value(3); });
        shell::EinstellungenZeigen(again);
        EXPECT_EQ(angeboten, eigene);
    }
    Close();

    WithUsers(DatenRoot() / "Mandant1", [](dac::TZadTable& users) {
        users.First();
        users.Edit();
        users.FieldByName("GAuswColor")->SetAsInteger(0x00FF00);
        users.FieldByName("GAuswColorF")->SetAsInteger(0x00FF00);
        users.Post();
    });
    TFormHaupt& standard = StartAdmin();
    // The equal pair is written for the list alone, yet the tree goes back to the standard colours
    // as well.
    for (QWidget* w : {static_cast<QWidget*>(standard.Controls().GAusw),
                       static_cast<QWidget*>(standard.Controls().TW)}) {
        EXPECT_EQ(shell::Hintergrund(*w), shell::kStandardHintergrund)
            << w->objectName().toStdString();
        EXPECT_EQ(shell::Schriftfarbe(*w), shell::kStandardSchrift)
            << w->objectName().toStdString();
    }
}

// The document list's columns go to DBGrids at the exit, with their
// alignments' names, and come back at the next start in order and width.
TEST_F(MainFormTest, TheDocumentListsColumnsComeBackAfterExitAndStart) {
    TFormHaupt& h = StartAdmin();
    ui::TDBGrid& grid = *h.Controls().GAusw;
    std::vector<ui::TColumn> spalten = grid.Columns();
    ASSERT_EQ(spalten.size(), 10u);
    // The rotation moves column 4 to the front and pushes columns 0 to 3 one place to the right.
    // The indexes used below count in this new order: DokArt, once at 1, is now at 2, while
    // GesBrutto stays at 5.
    std::rotate(spalten.begin(), spalten.begin() + 4, spalten.begin() + 5);  // Kurzbez first
    spalten.pop_back();                                                      // no Ort
    spalten[5].Alignment = Qt::AlignRight | Qt::AlignVCenter;                // GesBrutto
    spalten[2].TitleAlignment = Qt::AlignHCenter | Qt::AlignVCenter;         // DokArt
    grid.SetColumns(spalten);
    // Every column gets a width of its own, so a mix-up would show: column 2 has 40 + 14 = 54,
    // column 5 has 75 and column 8 has 96.
    for (int i = 0; i < grid.columnCount(); ++i) grid.setColumnWidth(i, 40 + 7 * i);
    Close();

    std::vector<std::string> zeilen;
    WithTable(DatenRoot() / "Mandant1", "DBGrids", [&](dac::TZadTable& t) {
        for (t.First(); !t.Eof(); t.Next()) {
            std::string z;
            for (const char* f :
                 {"User", "GridName", "Nr", "FieldName", "Bez", "Align", "HAlign", "Breite"}) {
                // Blanks at the end of a field are cut off, so the comparison does not depend on
                // padding.
                z += rtl::TrimRight(t.FieldByName(f)->AsString()) + "|";
            }
            zeilen.push_back(z);
        }
    });
    // Ten columns less the one removed: each remaining column has its own row, numbered from 0 in
    // the order shown.
    ASSERT_EQ(zeilen.size(), 9u);
    EXPECT_EQ(zeilen[0], "Admin|GAusw|0|Kurzbez|Kurzbez|Links|Links|40|");
    // Align is the cells' alignment and HAlign the title's. They are stored apart: here the title
    // is centred above cells on the left, and row 5 has it the other way, with just the cells set
    // to the right.
    EXPECT_EQ(zeilen[2], "Admin|GAusw|2|DokArt|A|Links|Mitte|54|");
    EXPECT_EQ(zeilen[5], "Admin|GAusw|5|GesBrutto|Brutto|Rechts|Links|75|");
    EXPECT_EQ(zeilen[8], "Admin|GAusw|8|PLZ|PLZ|Links|Links|96|");

    TFormHaupt& again = StartAdmin();
    ui::TDBGrid& geladen = *again.Controls().GAusw;
    ASSERT_EQ(geladen.columnCount(), 9);
    for (int i = 0; i < 9; ++i) {
        const ui::TColumn& c = geladen.Columns()[static_cast<size_t>(i)];
        EXPECT_EQ(c.FieldName, spalten[static_cast<size_t>(i)].FieldName) << i;
        // A column without a title of its own is stored with its field name as the title and comes
        // back that way, so the expected value has to allow for it.
        EXPECT_EQ(c.Title, spalten[static_cast<size_t>(i)].Title.empty()
                               ? c.FieldName
                               : spalten[static_cast<size_t>(i)].Title)
            << i;
        EXPECT_EQ(geladen.columnWidth(i), 40 + 7 * i) << i;
    }
}

TEST_F(MainFormTest, ClosingWhileEditingAsksFirst) {
    TFormHaupt& h = StartAdmin();
    h.Bearbeitung = true;
    // "No" must refuse the close event and leave the editor as it is, so the same form can be
    // closed a second time.
    messages_.Expect("Achtung...", "Achtung Dokument evtl. nicht gespeichert!\r\nTrotzdem beenden?",
                     ui::mrNo);
    EXPECT_FALSE(h.close());
    EXPECT_TRUE(h.Bearbeitung);
    messages_.Expect("Achtung...", "Achtung Dokument evtl. nicht gespeichert!\r\nTrotzdem beenden?",
                     ui::mrYes);
    // The backup question comes after the editing question has been answered "Yes", so its answer
    // is queued behind it.
    SicherungsfrageVerneinen();
    EXPECT_TRUE(h.close());
    EXPECT_FALSE(h.Datenbank.Connected());
}

TEST_F(MainFormTest, AClientChangeWritesTheSettingsAndLogsInAgain) {
    StartAdmin();
    Close();
    // A full copy of the client, made while the program is closed. It brings along the user table
    // with its password, which is why the test password also fits in the second client.
    fs::copy(DatenRoot() / "Mandant1", DatenRoot() / "Zweiter");
    TFormHaupt& h = StartAdmin();
    ScriptedDialogs dialogs;
    dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
        auto& list = testsupport::Child<QListWidget>(form, "CBMan");
        ASSERT_EQ(list.count(), 2);
        // The client in use is marked in the list; the click then picks the other one.
        EXPECT_EQ(list.item(0)->checkState(), Qt::Checked);
        emit list.itemClicked(list.item(1));
    });
    dialogs.Expect("TFLogin", [](QDialog& form) {
        // The present user is proposed for the new client, so the fill types nothing but the
        // password.
        EXPECT_EQ(testsupport::Child<QComboBox>(form, "ENutzer").currentText().toStdString(),
                  "Admin");
        testsupport::SetText(form, "EPasswort", testsupport::kTestPasswort);
        testsupport::Click(form, "BitBtn1");
    });
    // The choice and the new login both run inside this call. When it returns, the title, the
    // settings file and the database's folder must already belong to the new client.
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
        // The contact's birthday is one day after the program's present day and the follow-up one
        // day before it. The doubled apostrophe is SQL's way of writing the user's name.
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
        // The user is renamed to match the follow-up entry, so the start has to find it by a name
        // with an apostrophe.
        users.FieldByName("Name")->SetAsString("O'Neil");
        users.Post();
    });
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Login("O'Neil", ""));
        // The form is made here rather than by Start, because its two hooks must be set before
        // show() runs the start-up.
        TFormHaupt h;
        h.WiedervorlagenAnzeigen = [&] { followUps = true; };
        // The settings are supplied by the hook, with a lead of one day. That is just enough to
        // reach the contact's birthday.
        h.GlobalsLesen = [&h] { h.GlobEinst.GebVorlauf = 1; };
        h.show();
        EXPECT_EQ(h.AktBenutzer, "O'Neil");
    }
    // The registered function refers to a local variable and must not stay behind for later tests.
    shell::RegisterForm("TFGeburtst", nullptr);
    EXPECT_TRUE(birthdays);
    EXPECT_TRUE(followUps);
}

// The number of rows of a table of a client folder.
int Rows(const fs::path& folder, const char* table, const fs::path& privateDir) {
    // Counts over a connection of its own, so the folder need not be the client that the main form
    // has open.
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
        // Walks through all the rows, so the number comes from reading the table and not from a
        // stored count.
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
        // The name of the main form's own database, which is open at this point; the query needs
        // no connection of its own.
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
    // The first switch decides about the customers and the second about the documents. "Ohne
    // Stamm" with false and true thus ends with 0 customers and 1 document, while "Leer 2" ends
    // with none of either.
    for (const Fall& f : {Fall{"Voll", true, true, 1, 1}, Fall{"Ohne Stamm", false, true, 0, 1},
                          Fall{"Leer 2", false, false, 0, 0}}) {
        SCOPED_TRACE(f.name);
        messages_.Expect("Achtung", warnung);
        messages_.Expect("Meldung", "Mandantenkopie beendet.");
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuerMandant", NeuerMandant(f.name, f.stamm, f.bewegung));
        h.neuerMandant1Click();
        messages_.Verify();
        // Copying does not change clients: the original is open again afterwards, and the copy
        // merely appears in the list.
        EXPECT_EQ(h.Mandant, "Mandant1");
        EXPECT_TRUE(h.Rechnungen.Active());
        EXPECT_NE(h.Mandantenliste.IndexOf(f.name), -1);
        EXPECT_EQ(Rows(DatenRoot() / f.name, "Kunden.dat", dir_.path()), f.kunden);
        EXPECT_EQ(Rows(DatenRoot() / f.name, "Dokumente.dat", dir_.path()), f.dokumente);
        // The user and the text modules are copied whatever the two boxes say; without a user
        // nobody could log in to the copy.
        EXPECT_EQ(Rows(DatenRoot() / f.name, "User.dat", dir_.path()), 1);
        EXPECT_EQ(Rows(DatenRoot() / f.name, "Textbausteine.dat", dir_.path()), 18);
    }
    // A copy of a client without layouts gets the program's; the
    // original's text modules stay and none is doubled.
    for (const auto& e : fs::directory_iterator(DatenRoot() / "Mandant1"))
        if (e.path().extension() == ".frmx") fs::remove(e.path());
    // One module is deleted and another is changed in the original, so the copy has to fill one
    // gap and must leave the changed one alone.
    testsupport::Ausfuehren(h, "DELETE FROM Textbausteine WHERE KurzBez='Vortext Rechnung'");
    testsupport::Ausfuehren(h, "UPDATE Textbausteine SET Text='eigen' WHERE KurzBez='Endtext Rechnung'");
    messages_.Expect("Achtung", warnung);
    messages_.Expect("Meldung", "Mandantenkopie beendet.");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuerMandant", NeuerMandant("Ohne Formulare", true, true));
        h.neuerMandant1Click();
    }
    messages_.Verify();
    EXPECT_TRUE(fs::is_regular_file(DatenRoot() / "Ohne Formulare" / "Standard.frmx"));
    EXPECT_TRUE(fs::is_regular_file(DatenRoot() / "Ohne Formulare" / "Mahnung.frmx"));
    // The missing layouts are made up in the copy; the original is left as it is.
    EXPECT_FALSE(fs::exists(DatenRoot() / "Mandant1" / "Standard.frmx"));
    // The 17 modules copied and the one that was missing make 18. A changed module added again
    // under its name would give more.
    EXPECT_EQ(Rows(DatenRoot() / "Ohne Formulare", "Textbausteine.dat", dir_.path()), 18);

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
        // The dialog stays open after this refusal, so mrCancel is needed to end it. Taken as a
        // path, the name would lead out of the data root to a folder "x" beside it, which is what
        // the check below looks for.
        dialogs.Expect("TFNeuerMandant", NeuerMandant("../x", true, true), ui::mrCancel);
        h.neuerMandant1Click();
    }
    messages_.Verify();
    EXPECT_FALSE(fs::exists(DatenRoot().parent_path() / "x"));

    // A failing copy leaves no folder.
    int copied = 0;
    // Takes the place of the file copy and fails at the third file, when two are already there.
    // The unfinished folder has to be removed again.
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
    // The original must be connected again after a failure too, or the running program would be
    // left without its data.
    EXPECT_TRUE(h.Datenbank.Connected());

    // Without the right.
    h.IstAdmin = false;
    h.Rechte = "JJN";
    // No dialog and no warning is queued: the right is checked before either of them comes up.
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
    // The umlaut is sent as a key event with its text set, straight to the box, which must swallow
    // it.
    QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_Udiaeresis, Qt::NoModifier, QStringLiteral("ü"));
    QCoreApplication::sendEvent(&edit, &umlaut);
    QTest::keyClicks(&edit, QStringLiteral(" 1"));
    EXPECT_EQ(edit.text().toStdString(), "M 1");
    // The box takes no Backspace from the keyboard either, so the text is still "M 1" and the "x"
    // typed later lands behind it.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text().toStdString(), "M 1");
    QTest::keyClicks(&edit, QStringLiteral("/.x"));
    EXPECT_EQ(edit.text().toStdString(), "M 1x");
    testsupport::SaveScreenshot(form, "TFNeuerMandant.png");
    form.hide();
    // The name becomes a folder's name, so the function that checks it must itself refuse what the
    // keyboard filter would stop, along with an empty name and one of 41 letters.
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
        testsupport::SetText(form, "EPasswort", testsupport::kTestPasswort);
        testsupport::Click(form, "BitBtn1");
    });
    TFormHaupt& h = Start();
    dialogs.Expect("TFDBAuswahl", [](QDialog& form) {
        testsupport::SaveScreenshot(form, "TFDBAuswahl.png");
    }, ui::mrCancel);
    // A cancelled choice returns false and leaves the open client untouched.
    EXPECT_FALSE(h.MandantWaehlen());
    EXPECT_EQ(h.Mandant, "Mandant1");

    shell::TFStartBild start;
    start.show();
    // The timer's step is called directly, twice, so the picture does not depend on the time that
    // has passed.
    start.Timer1Timer();
    start.Timer1Timer();
    testsupport::SaveScreenshot(start, "TFStartBild.png");
    start.close();
}

// The invoice walk-through on the first start's client: a new invoice for
// customer 10005 saved as draft -1, reopened, saved for printing as 1042
// (the counter moved before the rows), reopened the same; the counter
// survives the shut-down's write-back of the settings row.
TEST_F(MainFormTest, AnInvoiceGoesFromDraftToItsFinalNumberThroughTheMainForm) {
    TFormHaupt& h = StartAdmin();
    ASSERT_FALSE(h.Abbruch);
    // The query is closed before its text is replaced; the same object runs every statement of
    // this test.
    h.TmpQuery.Close();
    h.TmpQuery.SQL().Clear();
    h.TmpQuery.SQL().Add("UPDATE Globals SET LetztRechNr = 1041");
    h.TmpQuery.ExecSQL();
    h.TmpQuery.SQL().Clear();
    h.TmpQuery.SQL().Add("INSERT INTO Projekte (Nummer, Bezeichnung) VALUES (7, 'Dach')");
    h.TmpQuery.ExecSQL();

    // Document, head and editor state are filled by hand as the dialogs would leave them, which
    // makes this a test of saving and loading without the user interface.
    h.Dokument = shell::TDokument{};
    h.AktProjektnummer = 7;
    h.DokKopf.DokArt = 'R';
    h.DokKopf.Neu = true;
    h.DokKopf.Kundennummer = "10005";
    h.DokKopf.Kurzbez = "Kunde";
    // The row's tax code "1" is the index into this table, so the row is taxed at 19 percent.
    h.DokKopf.Steuer[1] = rtl::Currency::FromInt(19);
    h.Editor = shell::TEditorZustand{};
    h.Editor.ReDat = "13.12.2026";
    auto& zeile = h.Dokument.Positionen.Zeile(0);
    zeile[shell::kSpPosArt] = "MA";
    zeile[shell::kSpBezeichnung] = "Rohr";
    zeile[shell::kSpMenge] = "2";
    zeile[shell::kSpEPreis] = "12,5";
    zeile[shell::kSpSC] = "1";
    ASSERT_TRUE(h.DokumentSpeichern());
    // The first draft gets -1. The invoice counter is not touched until a final number is asked
    // for.
    EXPECT_EQ(h.Editor.SpeicherNummer, -1);

    // Cleared, so that the 7 checked after loading can come from nowhere but the document.
    h.AktProjektnummer = 0;
    h.LetzteProjekteAktualisieren();
    h.DokumentLaden();
    ASSERT_FALSE(h.OeffnenVerweigert);
    // The document's project heads the recent projects.
    EXPECT_EQ(h.AktProjektnummer, 7);
    EXPECT_EQ(h.Controls().CBLetztPrj->currentText().toStdString(), "7 - Dach");
    // The editor shows "neu" for a draft, not the negative number it is stored under.
    EXPECT_EQ(h.Editor.ReNr, "neu");
    EXPECT_EQ(h.Editor.ReDat, "13.12.2026");
    // 2 at 12,50 make 25,00; 19 percent of that is 4,75, together 29,75.
    EXPECT_EQ(h.Dokument.Summen.GesBrutto, rtl::Currency::Parse("29,75"));
    EXPECT_EQ(h.Editor.Fuss.FussGesamt, "29,75");
    // Taken after loading, so the cells are in the form in which the program returns them. The
    // second load is compared with this copy and not with the texts typed above.
    const shell::TPositionGrid::Row entwurf = h.Dokument.Positionen.Zeile(0);

    h.Editor.EndgueltigeNummer = true;
    ASSERT_TRUE(h.DokumentSpeichern());
    // The counter was set to 1041, so the next number is 1042. The same document moves to it from
    // -1.
    EXPECT_EQ(h.Editor.SpeicherNummer, 1042);
    EXPECT_EQ(h.Editor.ReNr, "1042");
    h.DokumentLaden();
    EXPECT_EQ(h.Editor.ReNr, "1042");
    EXPECT_EQ(h.DokKopf.Nummer, 1042);
    EXPECT_EQ(h.Dokument.Positionen.Zeile(0), entwurf);
    EXPECT_EQ(h.Dokument.Summen.GesBrutto, rtl::Currency::Parse("29,75"));
    EXPECT_FALSE(h.Editor.NurLesen);
    // A document open for editing is held under its ID; compare the 0 expected below, once it
    // opens for viewing.
    EXPECT_EQ(h.Dokumenthalter.Gehalten(), h.AktDokumentID);

    // Numbers typed by hand stay until automatic numbering is switched on.
    h.CBAutoNumClick(false);
    h.Dokument.Positionen.Cell(shell::kSpPosNr, 0) = "1.1";
    // Renumbering is asked for here, yet the number typed by hand stays as long as automatic
    // numbering is off.
    h.PositionenAnzeigen(true);
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpPosNr, 0), "1.1");
    h.CBAutoNumClick(true);
    // Switching it on clears the mark for numbering by hand and numbers the rows at once: "1.1"
    // becomes "1".
    EXPECT_EQ(h.DokKopf.ManNum, 0);
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpPosNr, 0), "1");

    // Locked by the journal: opens for viewing only. (The journal locks no
    // document an editor holds: this one is closed first.)
    h.EditorLeeren();
    h.TmpQuery.Close();
    h.TmpQuery.SQL().Clear();
    h.TmpQuery.SQL().Add("UPDATE Dokumente SET PosAnker = 1");
    h.TmpQuery.ExecSQL();
    h.DokumentLaden();
    EXPECT_TRUE(h.DokKopf.Gesperrt);
    EXPECT_TRUE(h.Editor.NurLesen);
    EXPECT_EQ(h.Dokumenthalter.Gehalten(), 0);  // it cannot be saved: nothing held

    const fs::path ordner = DatenRoot() / "Mandant1";
    // With the flag still set, closing would first ask about the unsaved document, and no answer
    // is queued for that.
    h.Bearbeitung = false;  // the save command empties the editor
    Close();
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Pruefung");
    db.SetLocation(ordner.string());
    db.SetPrivateDir(dir_.path().string());
    db.Open();
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName("Pruefung");
    q.SQL().Add("SELECT LetztRechNr FROM Globals");
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsInteger(), 1042);
    q.Close();
    messages_.Verify();
}

// A new invoice for a customer chosen by the caller, a quote converted into
// an invoice (the quote goes only with the invoice's save), and the
// refusals.
TEST_F(MainFormTest, NewDocumentsAndAConversionThroughTheMainForm) {
    // The administrator enters in the grid.
    ScriptedDialogs login;
    login.Expect("TFLogin", [](QDialog& form) {
        // The choice of entry has to be in the user's row before the login reads it, so it is
        // written while the login form is open and before the button is clicked.
        testsupport::AdminErfassungWaehlen(false);
        Login("Admin", "")(form);
    });
    TFormHaupt& h = Start();
    ASSERT_FALSE(h.Abbruch);
    auto sql = [&](const std::string& text) {
        h.TmpQuery.Close();
        h.TmpQuery.SQL().Clear();
        h.TmpQuery.SQL().Add(text);
        h.TmpQuery.ExecSQL();
    };
    sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Kunde', 'Kunde GmbH', 'Bonn')");
    // Of the text modules a new client gets, only an invoice's opening text
    // of the client's own.
    sql("DELETE FROM Textbausteine");
    sql("INSERT INTO Textbausteine (KurzBez, Text) VALUES ('Vortext Rechnung', '{\\rtf1 Hallo}')");

    // The choice cancelled: the editor stays empty.
    {
        ScriptedDialogs dialogs;
        // The list follows the search text: "ku" finds the one customer and "x" none. The dialog
        // is then rejected.
        dialogs.Expect("TFAuswahl", [](QDialog& f) {
            testsupport::SetText(f, "ESuche", "ku");
            EXPECT_EQ(testsupport::Child<QTableWidget>(f, "GAuswahl").rowCount(), 1);
            testsupport::SaveScreenshot(f, "TFAuswahl.png");
            testsupport::SetText(f, "ESuche", "x");
            EXPECT_EQ(testsupport::Child<QTableWidget>(f, "GAuswahl").rowCount(), 0);
        }, QDialog::Rejected);
        h.NeuesDokument('R');
    }
    EXPECT_FALSE(h.Bearbeitung);

    h.DokKopf.Kundennummer = "10005";
    // Tells NeuesDokument to take the customer already in the head, so no picker opens. The flag
    // holds for one document and is off again afterwards.
    h.Editor.KundeVorgewaehlt = true;
    {
        // The new document's first row: the position dialog, cancelled.
        ScriptedDialogs dialogs;
        // Cancelling the position dialog does not cancel the document; the editor stays open with
        // the new quote.
        dialogs.Expect("TFNeuePosition", {}, ui::mrCancel);
        h.NeuesDokument('A');
    }
    ASSERT_TRUE(h.Bearbeitung);
    EXPECT_FALSE(h.Editor.KundeVorgewaehlt);
    EXPECT_EQ(h.DokKopf.Kurzbez.str(), "Kunde");
    EXPECT_EQ(h.Editor.ReNr, "neu");
    EXPECT_EQ(h.Editor.ReDat, "13.12.2026");
    EXPECT_EQ(h.Dokument.Formular, "Standard");
    EXPECT_EQ(h.Dokument.Vortext, "");  // no "Vortext Angebot"
    h.Dokument.Positionen.Cell(shell::kSpBezeichnung, 0) = "Rohr";
    // A number typed by hand replaces "neu" and is the one the deletion message names later.
    h.Editor.ReNr = "17";
    ASSERT_TRUE(h.DokumentSpeichern());
    h.DokumentLaden();

    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFVorEndUeb", [](QDialog& f) {
            testsupport::SaveScreenshot(f, "TFVorEndUeb.png");
            testsupport::Click(f, "BOK");
        });
        h.DokumentWandeln('R');
    }
    // The conversion happens in the editor: the type changes, the opening text is now the
    // invoice's, and the quote's 17 gives way to "neu". The stored quote is still there at this
    // point.
    EXPECT_EQ(h.DokKopf.DokArt, 'R');
    EXPECT_EQ(h.Dokument.Vortext, "{\\rtf1 Hallo}");
    EXPECT_EQ(h.Editor.ReNr, "neu");
    // Queued for the save and not for the conversion, because it is the save that removes the
    // quote.
    messages_.Expect("Achtung ...", std::string("AngebotNr.:17 wurde gelöscht."_ansi));
    ASSERT_TRUE(h.DokumentSpeichern());
    h.TmpQuery.Close();
    h.TmpQuery.SQL().Clear();
    h.TmpQuery.SQL().Add("SELECT DokArt, Nummer FROM Dokumente");
    h.TmpQuery.Open();
    // One row of type R is left: the invoice is stored and the quote is gone, not kept beside it.
    EXPECT_EQ(h.TmpQuery.RecordCount(), 1);
    EXPECT_EQ(h.TmpQuery.Fields()[0]->AsString(), "R");
    h.TmpQuery.Close();

    // The document in the editor is an invoice by now, and an invoice cannot be converted again.
    messages_.Expect("Fehler", "Kein Dokument oder eine Rechnung in Bearbeitung");
    h.DokumentWandeln('R');
    messages_.Expect("Fehler", "Das ist keine Rechnung!");
    // The type is overwritten by hand so that the copy command meets a document that is no
    // invoice.
    h.DokKopf.DokArt = 'L';
    h.DokumentKopieren('G');

    // The save and cancel commands.
    messages_.Expect("Achtung ...", "Dokument leer!");
    // With no rows the save command refuses and keeps the editor open, so the same document can be
    // filled and saved next.
    h.Dokument.Positionen.Clear();
    h.SpeichernRechnungClick();
    h.Dokument.Positionen.Cell(shell::kSpBezeichnung, 0) = "Rohr";
    h.Dokument.Positionen.Cell(shell::kSpPosArt, 0) = "MA";
    h.SpeichernRechnungClick();
    EXPECT_FALSE(h.Bearbeitung);
    // The command saves and then empties the editor, unlike DokumentSpeichern, which leaves the
    // document in it.
    EXPECT_EQ(h.Editor.ReNr, "");
    // Set by hand, since the cancel command asks about the flag's state: "No" must leave it on,
    // "Yes" must end the editing.
    h.Bearbeitung = true;
    messages_.Expect("Achtung...", std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                     ui::mrNo);
    h.ReAbbruchClick();
    EXPECT_TRUE(h.Bearbeitung);
    messages_.Expect("Achtung...", std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                     ui::mrYes);
    h.ReAbbruchClick();
    EXPECT_FALSE(h.Bearbeitung);

    h.IstAdmin = false;
    // Without the administrator's flag the rights text decides. An 'R' at place 27 is not enough
    // to make a new invoice.
    h.Rechte[27] = 'R';
    messages_.Expect("Fehler...", "Kein Recht zur Neuanlage!");
    h.NeuesDokument('R');
    messages_.Verify();
}

// Holds the single-instance lock for the test below, in a process of its
// own, until it is killed.
TEST(InstanzSperre, DISABLED_HaeltSperre) {
    shell::TInstanzSperre sperre;
    std::printf("%s\n", sperre.Erwerben() ? "gesperrt" : "besetzt");
    // Standard output is a pipe here and would be buffered; without the flush the waiting test
    // would not see the answer while this process sleeps.
    std::fflush(stdout);
    // The lock is held as long as the object lives. The sleep also bounds the life of a process
    // that nobody kills.
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(InstanzSperre, ASecondProgramIsRefusedUntilTheFirstIsGone) {
    testsupport::TempDir dir;
    // The runtime directory is meant to belong to its user alone, so the rights of the group and
    // of others are taken away.
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);
    // Set before the child is started, so that it inherits the value and both processes look for
    // the lock in the same place.
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    // The child is this same test program, told to run just the disabled test above.
    testsupport::ChildProcess first(
        QCoreApplication::applicationFilePath().toStdString(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=InstanzSperre.DISABLED_HaeltSperre"});
    std::string line;
    // Skips what the test framework prints until one of the two answers comes. An empty line ends
    // the loop as well, so a child without an answer fails the check below.
    do {
        line = first.ReadLine();
    } while (!line.empty() && line != "gesperrt" && line != "besetzt");
    ASSERT_EQ(line, "gesperrt");
    {
        shell::TInstanzSperre second;
        EXPECT_FALSE(second.Erwerben());
    }
    // A killed process runs no destructor, so the lock must become free without the program's
    // help. Wait then makes sure that the process is gone before the third attempt.
    first.Kill(SIGKILL);
    first.Wait();
    shell::TInstanzSperre third;
    EXPECT_TRUE(third.Erwerben());
}

}  // namespace
