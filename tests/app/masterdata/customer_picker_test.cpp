// The customer picker over the main form's Kunden: its start column, the
// search by column or short-name filter, the stored column and the choice.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/masterdata/customer_card.h"
#include "app/masterdata/customer_picker.h"
#include "app/shell/masterdata_seam.h"
#include "platform/ui/db_grid.h"
#include "tests/app/masterdata/customer_client.h"
#include "ui_TFKundenauswahl.h"

namespace {

using masterdata::TFKundenauswahl;
using testsupport::ScriptedDialogs;

// Fixture for the picker. It opens the main form's Kunden table, which the picker searches and
// moves directly, so the tests read index, filter and current row from h_.Kunden while the dialog
// is open and after it.
class KundenauswahlTest : public testsupport::KundenClientTest {
protected:
    void SetUp() override {
        KundenClientTest::SetUp();
        h_.Kunden.Open();
        masterdata::KundenformulareAnmelden(h_);
    }
    // The cast is unchecked, so pass only a form that was expected as "TFKundenauswahl".
    static Ui::TFKundenauswahl& C(QDialog& form) { return static_cast<TFKundenauswahl&>(form).Controls(); }
    // Chooses a search column as a user would. The change handler is called directly after the
    // text is set.
    static void Spalte(QDialog& form, const char* spalte) {
        C(form).ComboBox1->setCurrentText(QString::fromLatin1(spalte));
        static_cast<TFKundenauswahl&>(form).ComboBox1Change();
    }
};

TEST_F(KundenauswahlTest, OpensOnTheStoredColumnOrBezeichnung) {
    // The stored column and the index expected for it. "Ort" is not taken over: the picker then
    // starts on Bezeichnung with KKurzBez, while "Nummer" keeps its own index.
    const std::pair<const char*, const char*> faelle[] = {
        {"Ort", "KKurzBez"}, {"Nummer", "KNummer"}, {"Bezeichnung", "KKurzBez"}};
    for (auto [gespeichert, index] : faelle) {
        SCOPED_TRACE(gespeichert);
        h_.UserEinst.SortierungKunden = gespeichert;
        // A new script for each case, so Verify speaks for that case alone.
        ScriptedDialogs dialoge;
        dialoge.Expect(
            "TFKundenauswahl",
            [&](QDialog& form) {
                EXPECT_EQ(C(form).ComboBox1->currentText().toStdString(),
                          std::string(gespeichert) == "Nummer" ? "Nummer" : "Bezeichnung");
                EXPECT_EQ(h_.Kunden.IndexName(), index);
                EXPECT_FALSE(C(form).CBfiltern->isChecked());
            },
            ui::mrCancel);
        EXPECT_FALSE(shell::EditorDienste().KundeAuswaehlen(h_));
        dialoge.Verify();
    }
}

// Walks through column search, filter and column change in one dialog and cancels it, then picks a
// customer in a second one.
TEST_F(KundenauswahlTest, SearchByColumnAndFilterOnTheShortName) {
    ScriptedDialogs dialoge;
    dialoge.Expect(
        "TFKundenauswahl",
        [&](QDialog& form) {
            Spalte(form, "PLZ");
            // Under the postcode index the two digits are enough to reach customer 10003.
            C(form).Suchbegriff->setText("23");
            EXPECT_EQ(h_.Kunden.IndexName(), "KPLZ");
            EXPECT_EQ(h_.Kunden.FieldByName("Nummer")->AsString(), "10003");
            testsupport::Click(*C(form).CBfiltern);
            // Typing with the box checked takes the column from PLZ back to Bezeichnung, because
            // the filter works on the short name.
            C(form).Suchbegriff->setText("o'n");
            EXPECT_EQ(C(form).ComboBox1->currentText(), QStringLiteral("Bezeichnung"));
            // The input is put in capitals and its apostrophe doubled, so "o'n" becomes O''N
            // inside the quoted pattern and matches in any position.
            EXPECT_EQ(h_.Kunden.Filter(), "UPPER(KurzBez) like '%O''N%'");
            EXPECT_EQ(Nummern(h_.Kunden), "10002");
            testsupport::SaveScreenshot(form, "TFKundenauswahl.png");
            // Choosing another column drops the filter and sorts by that column again.
            Spalte(form, "Strasse");
            EXPECT_FALSE(h_.Kunden.Filtered());
            EXPECT_EQ(h_.Kunden.IndexName(), "KStrasse");
        },
        ui::mrCancel);
    EXPECT_FALSE(shell::EditorDienste().KundeAuswaehlen(h_));
    // Cancel still stores the column.
    EXPECT_EQ(h_.UserEinst.SortierungKunden, "Strasse");

    dialoge.Expect("TFKundenauswahl", [&](QDialog& form) {
        Spalte(form, "Nummer");
        C(form).Suchbegriff->setText("10002");
        auto* grid = C(form).DBGrid1;
        // The search has already moved the grid to 10002, so its current row is the one to
        // double-click.
        const QModelIndex zelle = grid->model()->index(grid->currentRow(), 1);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(zelle).center());
    });
    EXPECT_TRUE(shell::EditorDienste().KundeAuswaehlen(h_));
    // The choice comes back as the current row of the main form's table, not as a value of its
    // own.
    EXPECT_EQ(h_.Kunden.FieldByName("Nummer")->AsString(), "10002");
    dialoge.Verify();
}

// Without "Bezeichnung filtern" the picker moves to the nearest short name
// as the user types, letter case aside and umlauts as their base letters
// ("muel" reaches "Müller & Söhne"); the grid shows that row.
TEST_F(KundenauswahlTest, TypingWithoutTheFilterMovesToTheNearestShortName) {
    // Pairs of input and expected customer. "äpf" and "apfel" both lead to 10003, so an umlaut and
    // its base letter are equal on either side of the comparison.
    const struct {
        const char* getippt;
        const char* nummer;
    } faelle[] = {{"muel", "10001"}, {"MÜL", "10001"}, {"müller", "10001"}, {"o'n", "10002"},
                  {"äpf", "10003"},  {"apfel", "10003"}, {"b", "10004"},     {"BRUTTO AG", "10004"}};
    h_.UserEinst.SortierungKunden = "Bezeichnung";
    ScriptedDialogs dialoge;
    dialoge.Expect(
        "TFKundenauswahl",
        [&](QDialog& form) {
            QLineEdit& suche = *C(form).Suchbegriff;
            ui::TDBGrid& grid = *C(form).DBGrid1;
            ASSERT_FALSE(C(form).CBfiltern->isChecked());
            for (const auto& f : faelle) {
                SCOPED_TRACE(f.getippt);
                // Clears the text between cases. The step from "o'n" to "äpf" goes backwards in
                // the alphabet, so the search must not merely look ahead from the current row.
                suche.clear();
                suche.setFocus();
                // Letter by letter as typed (umlauts included).
                for (const QChar c : QString::fromUtf8(f.getippt)) suche.insert(QString(c));
                EXPECT_EQ(h_.Kunden.FieldByName("Nummer")->AsString(), f.nummer);
                // Column 2 of the grid shows the number. This checks that the grid's current row
                // moved along with the table and not the table alone.
                EXPECT_EQ(grid.model()->index(grid.currentRow(), 2).data().toString().toStdString(), f.nummer);
                EXPECT_FALSE(h_.Kunden.Filtered());
            }
        },
        ui::mrCancel);
    EXPECT_FALSE(shell::EditorDienste().KundeAuswaehlen(h_));
    dialoge.Verify();
}

}  // namespace
