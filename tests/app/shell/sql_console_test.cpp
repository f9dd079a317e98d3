// The SQL console over a fresh client with two articles: the table list,
// a table's fields, errors with the text kept, commands (also one with a
// sub-select, which must run exactly once), editing in place and closing.

#include "app/shell/sql_console_form.h"

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "platform/ui/db_grid.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/admin_client.h"
#include "ui_TFSQL.h"

namespace {

using shell::TFSQL;

// Each test starts with the console open over a client holding articles A1 (Schraube, 2) and A2
// (Mutter, 3), and drives it through its real widgets. Results are read from those widgets, from
// the console's query, or from the table through Wert.
class SqlConsoleTest : public testsupport::AdminClientTest {
protected:
    // The base set-up has to come first because haupt_ and Run are used right after it. The rows
    // go in before the console is shown.
    void SetUp() override {
        AdminClientTest::SetUp();
        Run("INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES ('A1', 'Schraube', 2)");
        Run("INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES ('A2', 'Mutter', 3)");
        query_.Close();
        konsole_ = &haupt_->Formular<TFSQL>();
        konsole_->show();
    }
    // The console closes while the main form still exists. In the last test this is a second
    // close, after the one the test made itself.
    void TearDown() override {
        konsole_->close();
        AdminClientTest::TearDown();
    }

    Ui::TFSQL& C() { return konsole_->Controls(); }
    std::vector<std::string> Eintraege(QListWidget& list) {
        std::vector<std::string> v;
        for (int i = 0; i < list.count(); ++i) v.push_back(list.item(i)->text().toStdString());
        return v;
    }
    // Chooses a table with a real mouse click, so the console's own click handling runs. The name
    // must match exactly one entry; a failed ASSERT leaves only this helper, and the calling test
    // goes on.
    void Tabelle(const char* name) {
        const auto items = C().ListBox1->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        // visualItemRect is relative to the viewport, so an entry scrolled out of view would have
        // its centre outside and the click would miss.
        C().ListBox1->scrollToItem(items[0]);
        QTest::mouseClick(C().ListBox1->viewport(), Qt::LeftButton, {},
                          C().ListBox1->visualItemRect(items[0]).center());
    }
    void Ausfuehren(const std::string& sql) {
        C().Edit1->setText(QString::fromLatin1(sql.c_str()));
        QTest::mouseClick(C().Button1, Qt::LeftButton);
    }

    TFSQL* konsole_ = nullptr;
};

TEST_F(SqlConsoleTest, ListsTablesWithoutSuffixAndATableClickShowsItsFields) {
    // The main form's tables are closed while the console is open; the last test checks that
    // Rechnungen is active again after closing.
    EXPECT_FALSE(haupt_->Rechnungen.Active());
    EXPECT_FALSE(haupt_->Globals.Active());
    const std::vector<std::string> tabellen = Eintraege(*C().ListBox1);
    EXPECT_GT(tabellen.size(), 10u);
    for (const std::string& t : tabellen) EXPECT_EQ(t.find(".dat"), std::string::npos) << t;

    Tabelle("Artikel");
    EXPECT_EQ(C().Edit1->text().toStdString(), "select * from Artikel;");
    const std::vector<std::string> felder = Eintraege(*C().ListBox2);
    EXPECT_NE(std::find(felder.begin(), felder.end(), "Bezeichnung"), felder.end());
    // The click also ran the select it put into the edit: two rows, the articles from SetUp.
    EXPECT_EQ(konsole_->Query().RecordCount(), 2);
    EXPECT_EQ(C().DBGrid1->rowCount(), 2);
    testsupport::SaveScreenshot(*konsole_, "TFSQL.png");
}

TEST_F(SqlConsoleTest, ErrorsShowTheEngineTextAndKeepTheStatement) {
    const std::pair<const char*, const char*> faelle[] = {
        {"SELEC * FROM Artikel", "Der SQL-Befehl hat einen Fehler in Zeile 1, Spalte 1: "},
        {"SELECT * FROM Artikel WHERE", "Der SQL-Befehl hat einen Fehler in Zeile 2, Spalte 1: "},
    };
    for (const auto& [falsch, fehler] : faelle) {
        // The expectation must stand before the click that raises the message, and it gives only
        // the beginning of the text.
        messages_.ExpectStart(ui::ApplicationTitle(), fehler);
        Ausfuehren(falsch);
        messages_.Verify();
        EXPECT_EQ(messages_.Shown().back().Type, ui::mtError);
        EXPECT_EQ(C().Edit1->text().toStdString(), falsch);
        EXPECT_TRUE(konsole_->isVisible());
    }
}

TEST_F(SqlConsoleTest, CommandsRunOnceAndShowTheChosenTableAgain) {
    Tabelle("Artikel");
    Ausfuehren("UPDATE Artikel SET Bezeichnung='Schraube M8' WHERE Nummer='A1'");
    EXPECT_TRUE(messages_.Shown().empty());
    EXPECT_EQ(C().Edit1->text().toStdString(), "select * from Artikel;");
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel WHERE Nummer='A1'"), "Schraube M8");
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel WHERE Nummer='A2'"), "Mutter");

    // Opened because of the word, it gives no rows: it ran, once, and is no
    // failure.
    Ausfuehren("UPDATE Artikel SET VK = VK + 1, Bezeichnung='SELECT' WHERE Nummer IN "
               "(SELECT Nummer FROM Artikel WHERE Nummer='A2')");
    EXPECT_TRUE(messages_.Shown().empty());
    EXPECT_EQ(C().Edit1->text().toStdString(), "select * from Artikel;");
    // VK was 3, so one run gives 4 and a second would give 5. Comparing as a number keeps the
    // check independent of how the decimals are written.
    EXPECT_EQ(std::stod(Wert("SELECT VK FROM Artikel WHERE Nummer='A2'")), 4.0);
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel WHERE Nummer='A2'"), "SELECT");
}

TEST_F(SqlConsoleTest, AnEditedCellIsPostedOnCloseAndTheListReopens) {
    Ausfuehren("SELECT Nummer, Bezeichnung FROM Artikel WHERE Nummer='A1'");
    ui::TDBGrid& grid = *C().DBGrid1;
    ASSERT_EQ(grid.rowCount(), 1);
    // Column 1 is Bezeichnung, the second field of the SELECT.
    grid.setCurrentCell(0, 1);
    grid.edit(grid.model()->index(0, 1));
    auto* editor = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("Holzschraube");
    // The signals stand in for the user leaving the cell. The commit comes first, since it needs
    // the editor that closeEditor gives up.
    emit grid.itemDelegate()->commitData(editor);
    emit grid.itemDelegate()->closeEditor(editor);
    // Still in edit state, the change is not posted yet, so the value found below can only come
    // from the close.
    EXPECT_EQ(konsole_->Query().State(), db::dsEdit);

    konsole_->close();
    EXPECT_TRUE(messages_.Shown().empty());
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel WHERE Nummer='A1'"), "Holzschraube");
    EXPECT_TRUE(haupt_->Rechnungen.Active());
}

}  // namespace
