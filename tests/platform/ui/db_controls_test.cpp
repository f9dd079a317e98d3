// The data-aware controls over a dataset in memory: the grid follows the
// dataset and moves it, bound widgets show and write fields, the navigator
// moves, edits and asks before deleting.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/db/money_fields.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/field_limit.h"
#include "tests/support/mem_dataset.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using db::TVariant;

// Three records, with the dataset on the first one after Open. source_ is declared after data_ and
// so destroyed first, while the dataset it points to still lives; the grids and bindings are
// locals of the tests and go before both.
class DbControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_.AddColumn("Name", db::ftString, 20);
        data_.AddColumn("Aktiv", db::ftBoolean);
        data_.AddColumn("Datum", db::ftDate);
        data_.AddRow({TVariant("Anna"), TVariant(true), TVariant(rtl::EncodeDate(2026, 12, 13))});
        data_.AddRow({TVariant("Bernd"), TVariant(false), TVariant(rtl::EncodeDate(2025, 1, 2))});
        data_.AddRow({TVariant("Clara"), TVariant(true), TVariant(rtl::EncodeDate(2024, 2, 29))});
        source_.SetDataSet(&data_);
        data_.Open();
    }

    testsupport::MemDataSet data_;
    db::TDataSource source_{nullptr};
};

TEST_F(DbControlsTest, TheGridShowsTheRecordsAndFollowsAndMovesTheDataset) {
    ui::TDBGrid grid;
    // The second column has an empty title, so its header falls back to the field name "Aktiv".
    // Cells and header have separate alignments: the first column is left-aligned under a centred
    // header.
    grid.SetColumns({{"Name", "Kunde", 120, Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignCenter},
                     {"Aktiv", "", 0, Qt::AlignRight | Qt::AlignVCenter, Qt::AlignRight}});
    grid.SetDataSource(&source_);
    ASSERT_EQ(grid.rowCount(), 3);
    const QAbstractItemModel& m = *grid.model();
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString().toStdString(), "Kunde");
    EXPECT_EQ(m.headerData(1, Qt::Horizontal).toString().toStdString(), "Aktiv");
    EXPECT_EQ(m.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(grid.columnWidth(0), 120);
    EXPECT_EQ(m.index(1, 0).data().toString().toStdString(), "Bernd");
    EXPECT_EQ(m.index(1, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(grid.currentRow(), 0);

    // Both directions are checked: moving the dataset moves the grid's current row, and selecting
    // a row in the grid moves the dataset.
    data_.Last();
    EXPECT_EQ(grid.currentRow(), 2);
    grid.selectRow(1);
    EXPECT_EQ(data_.FieldByName("Name")->AsString(), "Bernd");

    data_.Edit();
    data_.FieldByName("Name")->SetAsString("Berta");
    data_.Post();
    EXPECT_EQ(m.index(1, 0).data().toString().toStdString(), "Berta");
    // Posting refreshes the changed cell without losing the current row.
    EXPECT_EQ(grid.currentRow(), 1);
    grid.resize(300, 150);
    testsupport::SaveScreenshot(grid, "TDBGrid.png");
}

TEST_F(DbControlsTest, BoundWidgetsShowTheCurrentRecordAndWriteWhatTheUserChanges) {
    QLineEdit name;
    QCheckBox aktiv;
    QDateEdit datum;
    // The bindings hold on to widgets declared before them, so they are destroyed first. The
    // dataset is already open here, so each binding has to show the current record at once instead
    // of waiting for a move.
    ui::TFieldBinding b1(name, &source_, "Name");
    ui::TFieldBinding b2(aktiv, &source_, "Aktiv");
    ui::TFieldBinding b3(datum, &source_, "Datum");
    EXPECT_EQ(name.text().toStdString(), "Anna");
    EXPECT_TRUE(aktiv.isChecked());
    EXPECT_EQ(datum.displayFormat().toStdString(), "dd.MM.yyyy");
    EXPECT_EQ(datum.text().toStdString(), "13.12.2026");

    data_.Next();
    EXPECT_EQ(name.text().toStdString(), "Bernd");
    EXPECT_FALSE(aktiv.isChecked());

    name.setFocus();
    name.selectAll();
    // No call to Edit: the first key typed puts the dataset into edit state, and the selected
    // "Bernd" is replaced as a whole.
    QTest::keyClicks(&name, "Bob");
    EXPECT_EQ(data_.State(), db::dsEdit);
    // Bernd's field is false, so one click makes it true; it reaches the row together with the
    // name on Post.
    aktiv.click();
    data_.Post();
    EXPECT_EQ(data_.RowValue(1, 0).AsString(), "Bob");
    EXPECT_TRUE(data_.RowValue(1, 1).AsBoolean());

    data_.Close();
    EXPECT_FALSE(name.isEnabled());
}

// A text field takes no more than it holds, and the user sees the limit
// while typing: the edit refuses the 21st character instead of the field
// cutting it off unseen, and a tool tip says why. Other fields leave the
// edit unlimited.
TEST_F(DbControlsTest, TextFieldsTakeNoMoreCharactersThanTheyHold) {
    QLineEdit name;
    QComboBox auswahl;
    auswahl.setEditable(true);
    QLineEdit aktiv;
    ui::TFieldBinding b1(name, &source_, "Name");
    ui::TFieldBinding b2(auswahl, &source_, "Name");
    ui::TFieldBinding b3(aktiv, &source_, "Aktiv");
    EXPECT_EQ(name.maxLength(), 20);
    EXPECT_EQ(auswahl.lineEdit()->maxLength(), 20);
    // Compared with a fresh QLineEdit, so the test does not depend on the number Qt uses as its
    // default.
    EXPECT_EQ(aktiv.maxLength(), QLineEdit().maxLength());
    name.show();
    name.setFocus();
    name.selectAll();
    // Exactly 20 characters, the size of the Name column: the limit is reached but not passed, so
    // there is no hint yet.
    QTest::keyClicks(&name, "Ottilie-Wilhelmine v");
    EXPECT_EQ(ui::FeldgrenzeHinweis(name), QString()) << "no word while it fits";
    QTest::keyClicks(&name, "on Hohenstein");
    EXPECT_EQ(name.text().toStdString(), "Ottilie-Wilhelmine v");
    EXPECT_EQ(ui::FeldgrenzeHinweis(name).toStdString(), "Hier passen höchstens 20 Zeichen hinein.");
    data_.Post();
    EXPECT_EQ(data_.RowValue(0, 0).AsString(), "Ottilie-Wilhelmine v");

    // The grid's cell editor too, unless its delegate sets a limit itself.
    ui::TDBGrid grid;
    grid.SetDataSource(&source_);
    grid.show();
    // The cell holds the 20 characters posted above, so its editor opens already full.
    const QModelIndex zelle = grid.model()->index(0, 0);
    grid.setCurrentIndex(zelle);
    grid.edit(zelle);
    auto* editor = qobject_cast<QLineEdit*>(grid.indexWidget(zelle));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->maxLength(), 20);
    // Puts the cursor at the end with nothing selected. Over a selection the X would replace text
    // and fit; here it would be the 21st character.
    editor->setCursorPosition(editor->text().size());
    QTest::keyClick(editor, Qt::Key_X);
    EXPECT_EQ(ui::FeldgrenzeHinweis(*editor).toStdString(), "Hier passen höchstens 20 Zeichen hinein.");
}

TEST_F(DbControlsTest, ADateNeverSetShowsEmptyAndStaysEmpty) {
    // Two forms of no date, null in row 3 and the value 0.0 in row 4; both have to show as empty.
    data_.AddRow({TVariant("Dora"), TVariant(false), TVariant()});
    data_.AddRow({TVariant("Emil"), TVariant(false), TVariant(0.0)});
    QDateEdit datum;
    ui::TFieldBinding b(datum, &source_, "Datum");
    for (const int zeile : {3, 4}) {
        data_.First();
        for (int i = 0; i < zeile; ++i) data_.Next();
        EXPECT_EQ(datum.text().trimmed().toStdString(), "") << zeile;
        // Showing the empty date must not count as a change by the user, or merely moving through
        // the records would put them into edit state.
        EXPECT_EQ(data_.State(), db::dsBrowse) << zeile;
    }
    // A date chosen is written; stepped back below the first day: no date.
    datum.setFocus();
    // The loop ended on row 4, so this date is written to Emil's record.
    datum.setDate(QDate(2026, 12, 14));
    EXPECT_EQ(datum.text().toStdString(), "14.12.2026");
    data_.Post();
    EXPECT_EQ(data_.RowValue(4, 2).AsDateTime(), rtl::EncodeDate(2026, 12, 14));
    // The minimum date stands for no date: the post stores null, neither that date nor the 0.0 the
    // row began with.
    datum.setDate(datum.minimumDate());
    data_.Post();
    EXPECT_TRUE(data_.RowValue(4, 2).IsNull());
    data_.First();
    EXPECT_EQ(datum.text().toStdString(), "13.12.2026");
}

// An edit of a Float field takes every key and reads the text when it is
// left or the record posted: "1.845,00" is 1845 (shown as money), a text
// that is no number is refused by the field's name, keeps the edit and
// stops the post.
TEST(DbNumberField, ReadsTheTypedTextWhenLeftOrPostedAndRefusesWhatIsNoNumber) {
    testsupport::MemDataSet data;
    data.AddColumn("VK", db::ftFloat);
    data.AddRow({TVariant(24.9)});
    db::TDataSource source(nullptr);
    source.SetDataSet(&data);
    // The list is set by a free function and outlasts this test's objects, so it is emptied at the
    // end; otherwise a later field named VK would be shown as money too.
    db::SetMoneyFieldNames({"VK"});
    data.Open();
    QWidget fenster;
    auto* vk = new QLineEdit(&fenster);
    // Gives Tab somewhere to go; without a second edit the first would not be left.
    auto* weiter = new QLineEdit(&fenster);
    weiter->move(0, 40);
    ui::TFieldBinding b(*vk, &source, "VK");
    // The messages below name the field "VK1" by this display name, not "VK" by its column.
    b.SetDisplayName("VK1");
    fenster.show();
    fenster.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fenster));
    EXPECT_EQ(vk->text().toStdString(), "24,90");
    testsupport::ScriptedMessages messages;
    vk->setFocus();
    vk->selectAll();
    QTest::keyClicks(vk, "1.845,00");
    EXPECT_EQ(vk->text().toStdString(), "1.845,00");
    // The first key already starts the edit state, but the field keeps 24.9 until the text is read
    // as a whole; half-typed texts such as "1." never reach it.
    EXPECT_EQ(data.State(), db::dsEdit);
    EXPECT_EQ(data.FieldByName("VK")->AsFloat(), 24.9) << "read when left";
    QTest::keyClick(vk, Qt::Key_Tab);
    EXPECT_EQ(data.FieldByName("VK")->AsFloat(), 1845);
    EXPECT_EQ(vk->text().toStdString(), "1.845,00");
    data.Post();
    EXPECT_EQ(data.RowValue(0, 0).AsFloat(), 1845);

    // Refused on leaving: the message, the edit keeps the focus and the text.
    vk->setFocus();
    vk->selectAll();
    QTest::keyClicks(vk, "1.2.3");
    // Expected before the key is sent, because the message comes up while Tab is still being
    // handled.
    messages.Expect("Fehler...", "VK1: '1.2.3' ist keine Zahl.");
    QTest::keyClick(vk, Qt::Key_Tab);
    messages.Verify();
    EXPECT_TRUE(vk->hasFocus());
    // The refused text stays selected, so the next typing replaces it; the correction further down
    // relies on that and selects nothing itself.
    EXPECT_EQ(vk->selectedText().toStdString(), "1.2.3");
    // And on the post: nothing stored.
    messages.Expect("Fehler...", "VK1: '1.2.3' ist keine Zahl.");
    // The edit still has the focus, so the post itself has to read the text. After the message it
    // ends with EAbort, and the row keeps 1845.
    EXPECT_THROW(data.Post(), db::EAbort);
    messages.Verify();
    EXPECT_EQ(data.RowValue(0, 0).AsFloat(), 1845);
    // Corrected: the keypad's point is the decimal comma.
    QTest::keyClicks(vk, "12.5");
    // Posted without leaving the edit. A single digit after the point cannot be a thousands group,
    // so "12.5" is 12,5 and is shown as money, "12,50".
    data.Post();
    EXPECT_EQ(data.RowValue(0, 0).AsFloat(), 12.5);
    EXPECT_EQ(vk->text().toStdString(), "12,50");
    db::SetMoneyFieldNames({});
}

TEST_F(DbControlsTest, TheNavigatorMovesEditsAndAsksBeforeDeleting) {
    ui::TDBNavigator nav;
    nav.SetDataSource(&source_);
    // On the first record there is nothing before it, and with no edit begun there is nothing to
    // post.
    EXPECT_FALSE(nav.Button(ui::nbPrior).isEnabled());
    EXPECT_TRUE(nav.Button(ui::nbNext).isEnabled());
    EXPECT_FALSE(nav.Button(ui::nbPost).isEnabled());

    nav.Button(ui::nbLast).click();
    EXPECT_EQ(data_.FieldByName("Name")->AsString(), "Clara");
    // Next goes off as soon as Last is reached, without a failed step past the end first.
    EXPECT_FALSE(nav.Button(ui::nbNext).isEnabled());
    nav.Button(ui::nbEdit).click();
    EXPECT_TRUE(nav.Button(ui::nbPost).isEnabled());
    // Moving is off while a record is being edited; Cancel then returns to browsing before the
    // deletion is tried.
    EXPECT_FALSE(nav.Button(ui::nbFirst).isEnabled());
    nav.Button(ui::nbCancel).click();

    testsupport::ScriptedMessages messages;
    // Each question is scripted with its answer before the click. Cancel leaves all three records,
    // OK removes the current one. The \xF6 is the ö in Windows-1252.
    messages.Expect(ui::ApplicationTitle(), "Datensatz l\xF6schen?", ui::mrCancel);
    nav.Button(ui::nbDelete).click();
    EXPECT_EQ(data_.RowCount(), 3);
    messages.Expect(ui::ApplicationTitle(), "Datensatz l\xF6schen?", ui::mrOk);
    nav.Button(ui::nbDelete).click();
    EXPECT_EQ(data_.RowCount(), 2);

    nav.SetVisibleButtons({ui::nbFirst, ui::nbLast});
    // The navigator itself is not shown in this test, so isVisible would be false for each button;
    // isVisibleTo asks whether it would appear along with its parent.
    EXPECT_TRUE(nav.Button(ui::nbFirst).isVisibleTo(&nav));
    EXPECT_FALSE(nav.Button(ui::nbInsert).isVisibleTo(&nav));
    testsupport::SaveScreenshot(nav, "TDBNavigator.png");
}

}  // namespace
