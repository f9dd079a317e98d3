// The users editor driven offscreen on a main form connected to a fresh
// client folder: typed names, flags and passwords, the rights page, who
// may open it, and the login that follows.

#include "app/shell/user_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <map>
#include <vector>

#include "app/shell/client_structure.h"
#include "app/shell/login_form.h"
#include "app/shell/main_form.h"
#include "app/shell/password.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/shell/login_steps.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFLogin.h"
#include "ui_TFUser.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using rtl::AnsiString;
using shell::TFormHaupt;
using shell::TFUser;
using testsupport::Click;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

const char* const kNeustart = "Das Programm sollte jetzt neu gestartet werden!";

// Types text into a cell of the grid as the user would: open the cell's
// editor, replace its text, Enter.
void Tippen(ui::TDBGrid& grid, int row, int column, const std::string& text) {
    grid.setCurrentCell(row, column);
    grid.edit(grid.model()->index(row, column));
    QLineEdit* edit = nullptr;
    for (QLineEdit* e : grid.viewport()->findChildren<QLineEdit*>()) edit = e;
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(text));
    QTest::keyClick(edit, Qt::Key_Return);
    // Enter commits through the event loop; the closed editor goes, so
    // that the next one is the only one.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class UserFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        const AnsiString folder = rtl::Utf8ToCp1252(dir_.path().string());
        h_.Datenbank.SetLocation(folder);
        h_.Datenbank.SetPrivateDir(folder);
        h_.Datenbank.Open();
        shell::CreateClientTables(h_.TmpQuery);
        h_.AktBenutzer = "Admin";
        h_.IstAdmin = true;
    }

    // Name -> field -> value of every row of the user table.
    std::map<AnsiString, std::map<AnsiString, AnsiString>> Benutzer() {
        std::map<AnsiString, std::map<AnsiString, AnsiString>> rows;
        dac::TZadTable& t = h_.TBUser;
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            auto& row = rows[t.FieldByName("Name")->AsString()];
            for (db::TField* f : t.Fields()) row[f->FieldName()] = f->AsString();
        }
        t.Close();
        return rows;
    }

    // The login form answered with name and password; the user logged in
    // ("keiner" when it failed). A user without a password sets neu.
    AnsiString Anmelden(const std::string& name, const std::string& password,
                        const std::string& neu = "") {
        shell::TFLogin login(&h_);
        login.NachMandantenwechsel = true;
        login.FormShow();
        testsupport::SetText(login, "ENutzer", name);
        testsupport::SetText(login, "EPasswort", password);
        ScriptedDialogs dialogs;
        if (!neu.empty()) dialogs.Expect("TFPasswort", testsupport::PasswortFestlegen(neu));
        login.BitBtn1Click();
        return h_.AktBenutzer;
    }

    // Opens the editor through its command; fill works on it, then it
    // closes with the restart advice.
    void Bearbeiten(const std::function<void(TFUser&)>& fill, ScriptedMessages& messages) {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFUser", [&](QDialog& form) {
            fill(static_cast<TFUser&>(form));
            messages.Expect("Hinweis ...", kNeustart);
        });
        shell::BenutzerBearbeiten(h_);
        dialogs.Verify();
        messages.Verify();
    }

    testsupport::TempDir dir_;
    TFormHaupt h_;
};

TEST_F(UserFormTest, TypedUsersGetTheDefaultsAndTheirPasswordsAsHashes) {
    ScriptedMessages messages;
    Bearbeiten(
        [&messages](TFUser& form) {
            Ui::TFUser& c = form.Controls();
            EXPECT_EQ(form.windowTitle().toStdString(), "Mitarbeiter / Benutzer");
            EXPECT_EQ(c.PageControl1->currentWidget(), c.TSBenutzer);
            ui::TDBGrid& grid = *c.DBGrid1;
            ASSERT_EQ(grid.rowCount(), 1);
            // name, password, Admin as typed; an empty cell is not typed.
            struct Neu {
                std::string name, passwort, admin;
            };
            for (const Neu& n : {Neu{"Meier", "geheim", "x"}, Neu{"Kunz", "geheim", "j"},
                                 Neu{"", "", ""}, Neu{"Weiß", "", "N"}}) {
                SCOPED_TRACE(n.name);
                c.DBNavigator1->BtnClick(ui::nbInsert);
                const int row = grid.rowCount() - 1;
                ASSERT_EQ(form.Benutzer().State(), db::dsInsert);
                if (!n.name.empty()) Tippen(grid, row, 0, n.name);
                if (!n.passwort.empty()) Tippen(grid, row, 1, n.passwort);
                if (!n.admin.empty()) Tippen(grid, row, 2, n.admin);
                // The new user's preferences are checked on the same page.
                if (n.name == "Kunz") {
                    Click(form, "DBCheckBox4");
                }
                // A nameless row has nothing typed: Speichern posts it.
                if (n.name.empty()) {
                    c.PageControl1->setCurrentWidget(c.TSRechte);
                    messages.Expect("Information", "Gespeichert! Weiter mit OK");
                    Click(form, "BtnSpeichern");
                    c.PageControl1->setCurrentWidget(c.TSBenutzer);
                } else {
                    c.DBNavigator1->BtnClick(ui::nbFirst);
                }
                EXPECT_EQ(form.Benutzer().State(), db::dsBrowse);
            }
            ASSERT_EQ(grid.rowCount(), 5);
            for (int row = 0; row < grid.rowCount(); ++row) {
                EXPECT_EQ(grid.model()->index(row, 1).data().toString().toStdString(), "*****") << row;
            }
            EXPECT_EQ(grid.model()->headerData(2, Qt::Horizontal).toString().toStdString(), "Administrator");
            testsupport::SaveScreenshot(form, "TFUser_Benutzer.png");
        },
        messages);

    auto rows = Benutzer();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows["Meier"]["Admin"], "N");
    EXPECT_EQ(rows["Kunz"]["Admin"], "J");
    EXPECT_EQ(rows["Kunz"]["ErfAlt"], "True");
    EXPECT_EQ(rows["Meier"]["ErfAlt"], "False");
    EXPECT_EQ(rows["unbenannt"]["Admin"], "N");
    EXPECT_EQ(rows[AnsiString("Weiß"_ansi)]["Admin"], "N");
    const AnsiString meier = rows["Meier"]["Passwort"];
    const AnsiString kunz = rows["Kunz"]["Passwort"];
    for (const AnsiString& stored : {meier, kunz, rows["unbenannt"]["Passwort"]}) {
        EXPECT_EQ(stored.rfind("$pbkdf2-sha256$", 0), 0u) << stored;
        EXPECT_EQ(stored.find("geheim"), AnsiString::npos);
    }
    EXPECT_NE(meier, kunz);
    // The rights page saved with its start values for the nameless row.
    EXPECT_EQ(rows["unbenannt"]["Rechte"].size(), 80u);

    for (const auto& [name, password, who] :
         {std::tuple<std::string, std::string, std::string>{"Meier", "geheim", "Meier"},
          {"Kunz", "geheim", "Kunz"},
          {"unbenannt", "k7m3q", "unbenannt"},
          {"Meier", "geheim ", "keiner"},
          {"meier", "geheim", "keiner"}}) {
        EXPECT_EQ(Anmelden(name, password), who) << name << "/" << password;
    }
    // A user stored without a password sets one at the login, and needs it
    // from then on.
    EXPECT_EQ(Anmelden("Weiß", "", "eis"), AnsiString("Weiß"_ansi));
    EXPECT_EQ(Anmelden("Weiß", ""), "keiner");
    EXPECT_EQ(Anmelden("Weiß", "eis"), AnsiString("Weiß"_ansi));
}

// A password typed into the grid with characters the stored form cannot
// hold is refused with the reason before it reaches the row.
TEST_F(UserFormTest, APasswordWithCharactersOutsideTheCodePageIsRefused) {
    ScriptedMessages messages;
    Bearbeiten(
        [&messages](TFUser& form) {
            Ui::TFUser& c = form.Controls();
            ui::TDBGrid& grid = *c.DBGrid1;
            c.DBNavigator1->BtnClick(ui::nbInsert);
            const int row = grid.rowCount() - 1;
            Tippen(grid, row, 0, "Petrow");
            messages.Expect("Passwort", shell::PasswortZeichenMeldung());
            Tippen(grid, row, 1, "Пароль1");
            messages.Verify();
            EXPECT_EQ(form.Benutzer().FieldByName("Passwort")->AsString(), "");
            Tippen(grid, row, 1, "Parol-1");
            c.DBNavigator1->BtnClick(ui::nbFirst);
            EXPECT_EQ(form.Benutzer().State(), db::dsBrowse);
        },
        messages);
    EXPECT_TRUE(shell::PasswortPruefen("Parol-1", Benutzer()["Petrow"]["Passwort"]));
    EXPECT_EQ(Anmelden("Petrow", "Parol-1"), "Petrow");
}

TEST_F(UserFormTest, TheRightsPageWritesEveryLetterAndShowsItAgain) {
    {
        dac::TZadTable& t = h_.TBUser;
        t.Open();
        for (const char* rechte : {"", "JJJRRXNNJJJJ"}) {
            t.Append();
            t.FieldByName("Name")->SetAsString(*rechte ? "Kurz" : "Leer");
            t.FieldByName("Admin")->SetAsString("N");
            t.FieldByName("Rechte")->SetAsString(rechte);
            t.Post();
        }
        t.Close();
    }
    // A letter per index 0..29: the check boxes alternate, the radio groups
    // go round J, R, N.
    std::string gewollt(80, 'N');
    ScriptedMessages messages;
    Bearbeiten(
        [&](TFUser& form) {
            Ui::TFUser& c = form.Controls();
            c.PageControl1->setCurrentWidget(c.TSRechte);
            auto box = [&](int n) { return form.findChild<QCheckBox*>("CBRecht" + QString::number(n)); };
            auto knopf = [&](int n, char letter) {
                return form.findChild<QRadioButton*>("RGRecht" + QString::number(n) + '_' + letter);
            };
            auto gezeigt = [&] {
                std::string letters;
                for (int n = 0; n < 30; ++n) {
                    if (QCheckBox* b = box(n)) {
                        letters += b->isChecked() ? 'J' : 'N';
                        continue;
                    }
                    char shown = '?';
                    for (char l : {'J', 'R', 'N'}) {
                        if (knopf(n, l)->isChecked()) shown = l;
                    }
                    letters += shown;
                }
                return letters;
            };
            // Admin's 30 "J" are shown first.
            EXPECT_EQ(gezeigt(), std::string(30, 'J'));
            EXPECT_FALSE(form.findChild<QWidget*>("RGRecht17")->isEnabled());
            for (int n = 0; n < 30; ++n) {
                if (QCheckBox* b = box(n)) {
                    gewollt[n] = n % 2 == 0 ? 'J' : 'N';
                    b->setChecked(gewollt[n] == 'J');
                } else {
                    ASSERT_NE(knopf(n, 'J'), nullptr) << n;
                    gewollt[n] = "JRN"[n % 3];
                    knopf(n, gewollt[n])->setChecked(true);
                }
            }
            messages.Expect("Information", "Gespeichert! Weiter mit OK");
            Click(form, "BtnSpeichern");
            messages.Verify();
            EXPECT_EQ(form.Benutzer().FieldByName("Rechte")->AsString(), gewollt);

            // An empty Rechte shows "N" everywhere.
            c.DBNavigator1->BtnClick(ui::nbNext);
            EXPECT_EQ(gezeigt(), std::string(30, 'N'));
            // 12 letters: "N" past them; the "X" at 5 leaves its group at
            // what the row before showed.
            knopf(5, 'R')->setChecked(true);
            c.DBNavigator1->BtnClick(ui::nbNext);
            EXPECT_EQ(gezeigt(), "JJJRRRNNJJJJ" + std::string(18, 'N'));
            c.DBNavigator1->BtnClick(ui::nbFirst);
            EXPECT_EQ(gezeigt(), gewollt.substr(0, 30));
            testsupport::SaveScreenshot(form, "TFUser_Rechte.png");
        },
        messages);
    EXPECT_EQ(Benutzer()["Admin"]["Rechte"], gewollt);
    // Nothing saved for the others.
    EXPECT_EQ(Benutzer()["Kurz"]["Rechte"], "JJJRRXNNJJJJ");
}

// The row named "Admin" (the only user the editor and the administrator
// tools admit) and the last administrator can be neither deleted through
// the navigator nor changed into something else; other rows can.
TEST_F(UserFormTest, TheAdminRowAndTheLastAdministratorStay) {
    {
        dac::TZadTable& t = h_.TBUser;
        t.Open();
        for (const auto& [name, admin] : {std::pair<const char*, const char*>{"Chef", "J"}, {"Kunz", "N"}}) {
            t.Append();
            t.FieldByName("Name")->SetAsString(name);
            t.FieldByName("Admin")->SetAsString(admin);
            t.Post();
        }
        t.Close();
    }
    const std::string admin = std::string("Der Benutzer \"Admin\" kann nicht gelöscht werden!"_ansi);
    const std::string letzter =
        std::string("Der letzte Benutzer mit Administratorrechten kann nicht gelöscht werden!"_ansi);
    ScriptedMessages messages;
    Bearbeiten(
        [&](TFUser& form) {
            Ui::TFUser& c = form.Controls();
            ui::TDBGrid& grid = *c.DBGrid1;
            dac::TZadTable& t = form.Benutzer();
            // Clicks as the user makes them: a refusal ends in the
            // application's loop, silently after its own message.
            auto knopf = [&](ui::TNavigateBtn b) { QTest::mouseClick(&c.DBNavigator1->Button(b), Qt::LeftButton); };
            auto zeile = [&](const char* name) {
                ASSERT_TRUE(t.Locate("Name", db::TVariant(AnsiString(name)), {}));
            };
            auto loeschen = [&](const char* name, const std::string& meldung) {
                zeile(name);
                messages.Expect(ui::ApplicationTitle(), std::string("Datensatz löschen?"_ansi));
                if (!meldung.empty()) messages.Expect("Fehler ...", meldung);
                knopf(ui::nbDelete);
                messages.Verify();
            };

            // A typed change, posted by the rights page's "Speichern".
            auto aendern = [&](const char* name, int spalte, const char* text, const std::string& meldung) {
                zeile(name);
                Tippen(grid, grid.currentIndex().row(), spalte, text);
                if (meldung.empty()) {
                    messages.Expect("Information", "Gespeichert! Weiter mit OK");
                } else {
                    messages.Expect("Fehler ...", meldung);
                }
                c.PageControl1->setCurrentWidget(c.TSRechte);
                QTest::mouseClick(c.BtnSpeichern, Qt::LeftButton);
                c.PageControl1->setCurrentWidget(c.TSBenutzer);
                messages.Verify();
                EXPECT_EQ(t.State(), meldung.empty() ? db::dsBrowse : db::dsEdit);
                if (t.State() != db::dsBrowse) t.Cancel();
            };

            loeschen("Admin", admin);
            aendern("Admin", 0, "Chefin", "Der Benutzer \"Admin\" kann nicht umbenannt werden!");
            // While "Chef" is an administrator too, "Admin" may lose the
            // flag; then "Chef" is the last one.
            aendern("Admin", 2, "N", "");
            loeschen("Chef", letzter);
            aendern("Chef", 2, "N", "Der letzte Benutzer mit Administratorrechten muss Administrator bleiben!");
            loeschen("Kunz", "");
        },
        messages);
    auto rows = Benutzer();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows["Admin"]["Admin"], "N");
    EXPECT_EQ(rows["Chef"]["Admin"], "J");
}

TEST_F(UserFormTest, OnlyTheUserNamedAdminOpensTheEditor) {
    for (const char* name : {"admin", "Meier"}) {
        h_.AktBenutzer = name;
        // Being an administrator is not enough.
        h_.IstAdmin = true;
        ScriptedMessages messages;
        messages.Expect("Fehler ...", AnsiString("Änderungen nur durch den Benutzer Admin möglich!"_ansi));
        ScriptedDialogs none;
        shell::BenutzerBearbeiten(h_);
    }
}

TEST_F(UserFormTest, ATypedPasswordReplacesTheOldOneAndAPendingEditIsPostedOnClosing) {
    ScriptedMessages messages;
    Bearbeiten(
        [](TFUser& form) {
            Tippen(*form.Controls().DBGrid1, 0, 1, "neu");
            EXPECT_EQ(form.Controls().DBGrid1->model()->index(0, 1).data().toString().toStdString(), "*****");
            EXPECT_EQ(form.Benutzer().State(), db::dsEdit);
        },
        messages);
    EXPECT_TRUE(shell::IstPasswortHash(Benutzer()["Admin"]["Passwort"]));
    EXPECT_EQ(Anmelden("Admin", ""), "keiner");
    EXPECT_EQ(Anmelden("Admin", "neu"), "Admin");
}

TEST_F(UserFormTest, WithUsersSharedInTheDataRootTheEditorChangesTheTableTheLoginReads) {
    const fs::path wurzel = dir_.path() / "Daten";
    fs::create_directories(wurzel);
    h_.UserDB.SetLocation(rtl::Utf8ToCp1252(wurzel.string()));
    h_.UserDB.SetPrivateDir(rtl::Utf8ToCp1252(dir_.path().string()));
    h_.UserDB.Open();
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("UserDB");
        shell::CreateClientTables(q);
    }
    // As the start leaves it when the data root has a User.dat.
    h_.TBUser.SetDatabaseName("UserDB");
    h_.GemeinsameBenutzer = true;

    ScriptedMessages messages;
    Bearbeiten([](TFUser& form) { Tippen(*form.Controls().DBGrid1, 0, 1, "neu"); }, messages);
    EXPECT_EQ(Anmelden("Admin", ""), "keiner");
    EXPECT_EQ(Anmelden("Admin", "neu"), "Admin");
    // The client's own table is left as it was.
    h_.TBUser.SetDatabaseName("Datenbank");
    EXPECT_EQ(Benutzer()["Admin"]["Passwort"], "");
}

}  // namespace
