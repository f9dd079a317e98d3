// The two customer lists over the card's table: what they print, in the
// card's filter, and where the card's row is afterwards.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "app/masterdata/customer_card.h"
#include "app/masterdata/customer_lists.h"
#include "app/shell/clock.h"
#include "platform/rtl/date_format.h"
#include "tests/app/masterdata/customer_client.h"
#include "ui_TKundenstamm.h"

namespace {

using masterdata::TKundenstamm;

// Fixture for the two printed customer lists. Its helpers read the prepared pages back as plain
// texts, so the tests can count what was printed without knowing positions, and save each list as
// an image and a PDF.
class KundenlistenTest : public testsupport::KundenClientTest {
protected:
    // The card is closed before the base tear-down, while the client it works on is still there.
    void TearDown() override {
        h_.Formular<TKundenstamm>().done(0);
        KundenClientTest::TearDown();
    }
    // Collects the texts of one page, counted from 0, in the order they are drawn, and skips every
    // other kind of drawing. The front element is therefore the first text drawn, which the tests
    // expect to be the title.
    static std::vector<QString> Texte(const report::ListReport& r, int seite) {
        std::vector<QString> out;
        for (const report::PageOp& op : r.Pages().GetPage(seite).ops) {
            if (const auto* t = std::get_if<report::TextOp>(&op)) out.push_back(t->text);
        }
        return out;
    }
    // Counts whole texts, not parts of them: "10001" does not match a longer text that contains
    // it.
    static int Zaehlen(const std::vector<QString>& texte, const QString& text) {
        return static_cast<int>(std::count(texte.begin(), texte.end(), text));
    }
    // Writes the first page as PNG and the whole report as PDF beside the test program. mkpath
    // also succeeds when the folder is already there.
    void Speichern(report::ListReport& r, const char* name) {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/");
        QDir().mkpath(dir);
        r.PageImage(0, 100).save(dir + QString::fromLatin1(name) + QStringLiteral(".png"));
        ASSERT_TRUE(r.ExportPdf(dir + QString::fromLatin1(name) + QStringLiteral(".pdf")));
    }
};

// The list is built on the card's own table, so the filter set on the card decides which customers
// are printed.
TEST_F(KundenlistenTest, ShortListPrintsTheCardsFilteredRowsAndLeavesItOnTheFirst) {
    TKundenstamm& k = Karte();
    k.Controls().ComboBox1->setCurrentText("Ort");
    k.ComboBox1Change();
    // With Ort as the search column, "bad" leaves customer 10001 alone, which the assertion makes
    // sure of before anything is printed.
    k.Controls().Suchbegriff->setText("bad");
    ASSERT_EQ(Nummern(k.Kunden1), "10001");
    k.Kunden1.Last();
    masterdata::TFKundenliste1 liste(k.Kunden1, shell::Today());
    // Prepare lays out the pages, so it has to come before PageCount and before the pages are
    // read.
    liste.Prepare();
    ASSERT_EQ(liste.PageCount(), 1);
    const std::vector<QString> t = Texte(liste, 0);
    EXPECT_EQ(t.front(), QStringLiteral("Kundenliste - kurz"));
    EXPECT_EQ(Zaehlen(t, QString::fromStdString("vom: " + rtl::FormatDateTime("dd.mm.yyyy", shell::Today()))), 1);
    EXPECT_EQ(Zaehlen(t, QStringLiteral("10001")), 1);
    EXPECT_EQ(Zaehlen(t, QStringLiteral("Müller & Söhne")), 1);
    // Counts cannot be negative, so a sum of 0 means that neither customer was printed.
    EXPECT_EQ(Zaehlen(t, QStringLiteral("10002")) + Zaehlen(t, QStringLiteral("10003")), 0);
    EXPECT_EQ(Zaehlen(t, QStringLiteral("Seite: 1")), 1);
    EXPECT_EQ(k.Kunden1.FieldByName("Nummer")->AsString(), "10001");
    Speichern(liste, "Kundenliste1");
}

TEST_F(KundenlistenTest, LongListThreeLinesACustomerAndPageNumbersOnEveryPage) {
    // 41 customers, 20000 to 20040, push the list past one page. 'Name zwei' and '03' are their
    // marks for counting.
    for (int i = 0; i < 41; ++i) {
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Name2, ASP, Strasse, PLZ, Ort, Telefon, Fax, Funk) VALUES (" +
            std::to_string(20000 + i) + ", 'Kunde " + std::to_string(i) +
            "', 'Name eins', 'Name zwei', 'Frau Berg', 'Weg 1', '12345', 'Stadt', '01', '02', '03')");
    }
    TKundenstamm& k = Karte();
    // Puts the card on a row in the middle, where it has to stand again after printing.
    k.Kunden1.Locate("Nummer", db::TVariant(10003), {});
    masterdata::TFKundenliste2 liste(k.Kunden1, shell::Today());
    liste.Prepare();
    ASSERT_GE(liste.PageCount(), 2);
    // Added up over the pages, because where a page breaks does not matter. A total of 41 for each
    // mark means no customer was lost or printed twice at a break.
    int zweiteNamen = 0, funk = 0;
    for (int s = 0; s < liste.PageCount(); ++s) {
        const std::vector<QString> t = Texte(liste, s);
        // Pages are read from 0 and printed from 1, so s = 0 has to show "Seite: 1".
        EXPECT_EQ(Zaehlen(t, "Seite: " + QString::number(s + 1)), 1);
        // "Name2" is the column heading, expected once a page. The customers' own value is 'Name
        // zwei' and does not add to this count.
        EXPECT_EQ(Zaehlen(t, QStringLiteral("Name2")), 1) << "Seite " << s + 1;
        zweiteNamen += Zaehlen(t, QStringLiteral("Name zwei"));
        funk += Zaehlen(t, QStringLiteral("03"));
    }
    EXPECT_EQ(Texte(liste, 0).front(), QStringLiteral("Kundenliste - lang"));
    EXPECT_EQ(zweiteNamen, 41);
    EXPECT_EQ(funk, 41);
    EXPECT_EQ(k.Kunden1.FieldByName("Nummer")->AsString(), "10003");
    Speichern(liste, "Kundenliste2");
}

// The scripts are queued in the order the windows open: the card first, then the two previews that
// its buttons bring up while the card's script is still running.
TEST_F(KundenlistenTest, CardOpenedByItsOpenerPreviewsTheLists) {
    masterdata::KundenformulareAnmelden(h_);
    testsupport::ScriptedDialogs dialoge;
    dialoge.Expect("TKundenstamm", [](QDialog& form) {
        auto& k = static_cast<TKundenstamm&>(form);
        // The previews depend on the buttons being enabled, because click() does nothing on a
        // disabled one.
        ASSERT_TRUE(k.Controls().DruckKundenliste1->isEnabled());
        k.Controls().DruckKundenliste1->click();
        k.Controls().DruckKundenliste2->click();
    });
    dialoge.Expect("Vorschau", [](QDialog& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Kundenliste - kurz"));
    });
    dialoge.Expect("Vorschau", [](QDialog& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Kundenliste - lang"));
    });
    EXPECT_TRUE(shell::ShowRegisteredForm("TKundenstamm"));
    dialoge.Verify();
}

}  // namespace
