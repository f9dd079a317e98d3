// The chart of accounts: editing by right, "Neu" and the post on close
// (and its failure), the row colours, the list report and the openers.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/accounting/buchungs_berichte.h"
#include "app/accounting/konten.h"
#include "app/accounting/konten_form.h"
#include "app/shell/settings_dialog.h"
#include "platform/report/page_set.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "tests/app/accounting/buchungs_client.h"
#include "ui_TFKonten.h"

namespace {

using accounting::TFKonten;

// Exercises the chart of accounts form, its cell colours, its printed list and the settings button
// that opens it. Tests set the user's rights in the main form h_ before Zeigen, which shows the
// form and keeps it in f_ for the control accessor C(). Changes are made through the controls,
// closing with done() posts a pending record, and SQL queries then show what reached the table.
// TearDown closes a form that a test left open.
class KontenTest : public testsupport::BuchungsClientTest {
protected:
    void TearDown() override {
        // f_ stays null in tests that do not call Zeigen, and a form already closed must not go
        // through done() a second time.
        if (f_ != nullptr && f_->isVisible()) f_->done(0);
        BuchungsClientTest::TearDown();
    }
    TFKonten& Zeigen() {
        f_ = &h_.Formular<TFKonten>();
        f_->show();
        return *f_;
    }
    // Needs an earlier Zeigen in the same test, since f_ is null until then.
    Ui::TFKonten& C() { return f_->Controls(); }

    TFKonten* f_ = nullptr;
};

TEST_F(KontenTest, ViewOnlyBrowsesFullAccessEditsAndAddsWithNumberZero) {
    // Not an administrator, so that the letter stored for this form decides: 'R' lets the user
    // look and print but not change.
    h_.IstAdmin = false;
    h_.Rechte[accounting::kRechtKonten] = 'R';
    TFKonten& f = Zeigen();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Konten"));
    EXPECT_EQ(C().DBGrid1->rowCount(), 4);
    EXPECT_EQ(C().DBEdit1->text(), QStringLiteral("4600"));
    EXPECT_TRUE(C().DBEdit1->isReadOnly());
    EXPECT_TRUE(C().DBEdit2->isReadOnly());
    EXPECT_FALSE(C().DBComboBox1->isEnabled());
    EXPECT_FALSE(C().DBComboBox2->isEnabled());
    EXPECT_FALSE(C().SBNeu->isEnabled());
    EXPECT_FALSE(C().DBNavigator1->isEnabled());
    EXPECT_TRUE(C().SBDrucken->isEnabled());
    // Browsing moves the fields along.
    C().DBGrid1->setCurrentCell(3, 1);
    EXPECT_EQ(C().DBEdit1->text(), QStringLiteral("8400"));
    EXPECT_EQ(C().DBGrid1->model()->index(1, 2).data().toString(), QStringLiteral("Ausgangsfrachten"));
    Bild(f, "TFKonten");
    // The keys go to a read-only field. Closing posts pending changes, so the unchanged name in
    // the table proves that no edit was started.
    QTest::keyClicks(C().DBEdit2, "x");
    f.done(0);
    EXPECT_EQ(Werte("SELECT Bezeichnung FROM Konten WHERE Nummer = 8400"), rtl::Utf8ToCp1252("Erlöse 19 %"));

    h_.Rechte[accounting::kRechtKonten] = 'J';
    // The new right takes effect on showing. The test goes on using f, so it relies on Formular
    // handing out the same form again.
    Zeigen();
    EXPECT_FALSE(C().DBEdit1->isReadOnly());
    EXPECT_TRUE(C().SBNeu->isEnabled());
    EXPECT_TRUE(C().DBNavigator1->isEnabled());
    testsupport::Click(*C().SBNeu);
    EXPECT_EQ(C().DBEdit1->text(), QStringLiteral("0"));
    // Qt gives a widget the focus only in an active window, which a test run may not have, so an
    // inactive window is accepted too.
    EXPECT_TRUE(C().DBEdit1->hasFocus() || !f.isActiveWindow());
    QTest::keyClicks(C().DBEdit2, "Neues Konto");
    C().DBComboBox1->setCurrentIndex(1);
    // No save button is used: closing the form posts the new record, number 0 included, and the
    // count goes from 4 to 5.
    f.done(0);
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung, Kontoart FROM Konten WHERE Nummer = 0"), "0;Neues Konto;Kosten");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Konten"), "5");
}

TEST_F(KontenTest, AFailingPostOnCloseIsToldAndWritesNothing) {
    TFKonten& f = Zeigen();
    testsupport::Click(*C().SBNeu);
    // The hook throws in place of a failing write, just before the new record would be stored.
    f.Konten.BeforePost = [](db::TDataSet*) { throw rtl::Exception("Schreibfehler"); };
    messages_.Expect("Fehler ...", "Speichern fehlgeschlagen!");
    f.done(0);
    messages_.Verify();
    // Taken out again so that later work on this table does not fail as well.
    f.Konten.BeforePost = nullptr;
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Konten"), "4");
}

TEST_F(KontenTest, EveryOtherRecordIsTintedFromTheSecondColumn) {
    const QColor hell(0xE7, 0xF5, 0xFF), silber(0xC0, 0xC0, 0xC0);
    struct Fall {
        int zeile, spalte;
        bool gewaehlt;
        std::optional<QColor> farbe;
    };
    // Rows and columns count from 0. Odd rows are tinted from column 1 on and turn silver when
    // selected, while a selected cell in even row 2 keeps no colour of its own. Column 0 is silver
    // even in an untinted row.
    const Fall faelle[] = {{0, 1, false, std::nullopt}, {1, 1, false, hell}, {1, 4, true, silber},
                           {2, 2, true, std::nullopt},  {3, 3, false, hell}, {0, 0, false, silber}};
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(std::to_string(fall.zeile) + "/" + std::to_string(fall.spalte));
        EXPECT_EQ(accounting::KontenZellfarbe(fall.zeile, fall.spalte, fall.gewaehlt), fall.farbe);
    }
}

TEST_F(KontenTest, ListReportByNumberThroughThePreview) {
    TFKonten& f = Zeigen();
    dialogs_.Expect(QStringLiteral("Vorschau"), [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Sachkontenstamm"));
    });
    testsupport::Click(*C().SBDrucken);
    dialogs_.Verify();

    // Added last but with the lowest number, so finding it first in the list proves the sorting by
    // number.
    Sql("INSERT INTO Konten (Nummer, Bezeichnung, Kontoart, Steuercode) VALUES (1200, 'Bank', 'Kosten', '0')");
    accounting::TFKontendruck druck(h_.Datenbank);
    druck.Prepare();
    EXPECT_FALSE(druck.QuickRep1Query.Active());
    const std::vector<QString> t = testsupport::SeitenTexte(druck);
    std::vector<QString> nummern;
    for (const QString& s : t) {
        // Picks the account numbers out of the page texts: toInt gives 0 for text that is no
        // number, so four-letter words drop out.
        if (s.size() == 4 && s.toInt() > 0) nummern.push_back(s);
    }
    EXPECT_EQ(nummern, (std::vector<QString>{QStringLiteral("1200"), QStringLiteral("4600"), QStringLiteral("4730"),
                                             QStringLiteral("8300"), QStringLiteral("8400")}));
    for (const char* s : {"Sachkontenstamm", "Nummer", "Bezeichnung", "Kontoart", "Steuercode", "Erlöse 7 %"}) {
        EXPECT_TRUE(Enthaelt(t, s)) << s;
    }
    testsupport::SeiteSpeichern(druck, "TFKontendruck");
    f.done(0);
}

TEST_F(KontenTest, SettingsButtonOpensTheFormUnlessEditingOrLocked) {
    shell::THaupteinstellungen& e = h_.Formular<shell::THaupteinstellungen>();
    e.show();
    QPushButton& knopf = testsupport::Child<QPushButton>(e, "SBKonten");
    EXPECT_EQ(knopf.text(), QStringLiteral("Konten bearbeiten"));
    EXPECT_TRUE(knopf.isEnabled());
    dialogs_.Expect(QStringLiteral("TFKonten"), {}, ui::mrCancel);
    knopf.click();
    dialogs_.Verify();

    // The right still suffices here, so the refusal comes from the editing state alone.
    h_.Bearbeitung = true;
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    knopf.click();
    messages_.Verify();
    // Cleared again, so that the next refusal can be put down to the 'N' right.
    h_.Bearbeitung = false;
    h_.IstAdmin = false;
    h_.Rechte[accounting::kRechtKonten] = 'N';
    messages_.Expect("Fehler", "Berechtigung fehlt! Weiter mit OK");
    knopf.click();
    messages_.Verify();
    e.hide();
}

}  // namespace
