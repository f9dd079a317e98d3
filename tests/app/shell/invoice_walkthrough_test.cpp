// One invoice from the menu to its final number, driven through the real
// menu, dialogs, buttons and grid offscreen: an article from the master, a
// free text, a subtotal, a second article by the Down key; saved as a draft,
// opened from the list, saved for printing and opened again.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

#include "app/shell/main_form.h"
#include "app/shell/position_grid_view.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/rich_text_block.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using shell::TFormHaupt;
using testsupport::Child;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

// Each test gets its own temporary program folder and home, a main form with the administrator
// logged in, and a client holding one customer and two articles.
class InvoiceWalkthroughTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        h_ = testsupport::AlsAdminStarten();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_FALSE(h_->Abbruch);
        // The counter holds the last number given, so the first final invoice becomes 1041 + 1 =
        // 1042.
        Sql("UPDATE Globals SET LetztRechNr = 1041");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Kunde', 'Kunde GmbH', 'Bonn')");
        Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, UST, VK, VK2, VK3, EK, KeinRabatt, Langtext) "
            "VALUES ('4711', 'Schraube M8 verzinkt', 'Stk', 1, 12.5, 11, 10, 6, FALSE, '{\\rtf1 Lang 4711}')");
        Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, UST, VK, KeinRabatt) "
            "VALUES ('4712', 'Mutter M8', 'Stk', 1, 4, TRUE)");
    }
    void TearDown() override {
        // A test that stopped midway can leave the editor open. The flag is cleared first, then
        // the form goes while its program environment still stands.
        if (h_) h_->Bearbeitung = false;
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }
    void Sql(std::string_view text) { testsupport::Ausfuehren(*h_, text); }
    // Reads the "text" property through Qt's meta-object, so labels and input boxes work alike. A
    // missing object gives a marker text that shows up in the failed comparison.
    QString Text(const char* name) {
        QObject* o = h_->findChild<QObject*>(QString::fromLatin1(name));
        return o != nullptr ? o->property("text").toString() : QStringLiteral("<fehlt>");
    }
    QToolButton& Knopf(const char* name) {
        QToolButton* b = h_->findChild<QToolButton*>(QString::fromLatin1(name));
        if (b == nullptr) ADD_FAILURE() << name;
        return *b;
    }
    std::string Zelle(int col, int row) { return h_->Dokument.Positionen.Cell(col, row); }

    // The new-position dialog: an article from the master by search text,
    // with its quantity.
    static ScriptedDialogs::Fill AusStamm(const std::string& suche, const std::string& anzahl) {
        // The search text and the quantity are captured by copy, because the fill runs later, when
        // the dialog opens.
        return [=](QDialog& f) {
            testsupport::Click(f, "RBMaterial");
            testsupport::SetText(f, "EdSuche", suche);
            testsupport::SetText(f, "EdAnz", anzahl);
            testsupport::Click(f, "BOK");
        };
    }

    testsupport::TempDir dir_;
    fs::path programm_;
    fs::path home_;
    ScriptedMessages messages_;
    std::unique_ptr<TFormHaupt> h_;
};

TEST_F(InvoiceWalkthroughTest, AnInvoiceFromTheMenuToItsFinalNumber) {
    TFormHaupt& h = *h_;
    shell::TPositionGrid& g = h.Dokument.Positionen;
    {
        // "Neue &Rechnung": the customer in the picker, then the dialog for row 0.
        ScriptedDialogs dialogs;
        // The answers are queued in the order in which the dialogs open, and before the trigger:
        // both dialogs run inside it, and the checks follow as soon as it returns.
        dialogs.Expect("TFAuswahl", [](QDialog& f) {
            testsupport::SetText(f, "ESuche", "ku");
            testsupport::Click(f, "BOK");
        });
        dialogs.Expect("TFNeuePosition", AusStamm("schraube m8", "2"));
        QAction* neu = h.findChild<QAction*>(QStringLiteral("NeueRechnung1"));
        ASSERT_NE(neu, nullptr);
        EXPECT_EQ(neu->text(), "Neue &Rechnung");
        neu->trigger();
    }
    ASSERT_TRUE(h.Bearbeitung);
    EXPECT_EQ(Text("KNr"), "10005");
    ASSERT_EQ(g.RowCount(), 1);
    EXPECT_EQ(Zelle(shell::kSpArtNr, 0), "4711");
    EXPECT_EQ(Zelle(shell::kSpMenge, 0), "2,00");
    EXPECT_EQ(Zelle(shell::kSpEPreis, 0), "12,50");
    // 2 pieces at 12,50 give 25,00.
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "25,00");
    EXPECT_EQ(Zelle(shell::kSpSC, 0), "1");

    // "&Anfügen": a free text typed into the text editor.
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", [](QDialog& f) {
            testsupport::Click(f, "RBText");
            testsupport::Click(f, "BOK");
        });
        dialogs.Expect("TFRiched", [](QDialog& f) {
            QTest::keyClicks(&Child<ui::RichTextBlock>(f, "RichEdit1").Editor(), "Montage vor Ort");
            testsupport::Click(f, "BitBtn1");
        });
        QToolButton& anfuegen = Knopf("SBEinfuegen");
        EXPECT_EQ(anfuegen.text(), QString::fromUtf8("&Anfügen"));
        testsupport::Click(anfuegen);
    }
    ASSERT_EQ(g.RowCount(), 2);
    EXPECT_EQ(Zelle(shell::kSpPosArt, 1), "FT");
    // rfind with position 0 finds the prefix at the very start or not at all, so 0 means that the
    // cell begins as RTF.
    EXPECT_EQ(Zelle(shell::kSpLangtext, 1).rfind("{\\rtf", 0), 0u) << Zelle(shell::kSpLangtext, 1);
    EXPECT_NE(Zelle(shell::kSpLangtext, 1).find("Montage vor Ort"), std::string::npos);

    // The subtotal from its button.
    QToolButton& zs = Knopf("SpeedButton25");
    EXPECT_EQ(zs.text(), "ZS");
    testsupport::Click(zs);
    ASSERT_EQ(g.RowCount(), 3);
    EXPECT_EQ(Zelle(shell::kSpPosArt, 2), "ZS");
    // The new subtotal is the current row and also the last one, which the Down key below depends
    // on.
    EXPECT_EQ(g.AktZeile(), 2);

    // Down on the last row appends a row and opens the dialog: 4712.
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", AusStamm("mutter", "1"));
        h.Positionen().setFocus();
        QTest::keyClick(&h.Positionen(), Qt::Key_Down);
    }
    ASSERT_EQ(g.RowCount(), 4);
    EXPECT_EQ(Zelle(shell::kSpArtNr, 3), "4712");
    EXPECT_EQ(Zelle(shell::kSpGPreis, 3), "4,00");
    // 25,00 + 4,00 = 29,00; the free text and the subtotal add nothing. With 19 percent tax, 5,51,
    // the total is 34,51.
    EXPECT_EQ(Text("FussS1"), "29,00");
    EXPECT_EQ(Text("FussGesamt"), "34,51");
    // A copy by value: g refers to the form's own grid, which is filled anew when the document is
    // opened.
    const shell::TPositionGrid erfasst = g;

    // "&Speichern": a draft.
    testsupport::Click(Knopf("SBSpeichern"));
    EXPECT_FALSE(h.Bearbeitung);
    // A draft is stored under a negative number. Zeilen joins rows with "|", so a bare "-1" also
    // proves that there is one document.
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Nummer FROM Dokumente"), "-1");

    // Opened from the list: the same rows, texts and sums.
    ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(-1), {}));
    // The button opens the document on which the list's cursor stands, hence the Locate before it.
    testsupport::Click(Knopf("SBOeffnen"));
    ASSERT_TRUE(h.Bearbeitung);
    ASSERT_EQ(g.RowCount(), 4);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(g.Zeile(r), erfasst.Zeile(r)) << r;
    EXPECT_EQ(Text("FussS1"), "29,00");
    EXPECT_EQ(Text("FussGesamt"), "34,51");

    // Saved for printing: the final number.
    h.Editor.EndgueltigeNummer = true;
    // Called directly, the save leaves the editor open with the new number in it, so the editor
    // still has to be left by the cancel command below.
    ASSERT_TRUE(h.DokumentSpeichern());
    EXPECT_EQ(h.Editor.ReNr, "1042");
    messages_.Expect("Achtung...",
                     std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                     ui::mrYes);
    testsupport::Click(Knopf("ReAbbruch"));
    EXPECT_FALSE(h.Bearbeitung);
    // The draft's row is gone: had the save added a second document, both numbers would appear
    // here.
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Nummer FROM Dokumente"), "1042");

    // Opened again: identical cells, the long texts as RTF.
    h.Rechnungen.Close();
    // The list is closed and opened so that it reads the document under its new number before
    // Locate looks for it.
    h.Rechnungen.Open();
    ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(1042), {}));
    testsupport::Click(Knopf("SBOeffnen"));
    ASSERT_TRUE(h.Bearbeitung);
    EXPECT_EQ(Text("ReNr"), "1042");
    ASSERT_EQ(g.RowCount(), 4);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(g.Zeile(r), erfasst.Zeile(r)) << r;
    // The article's long text must come back exactly as the article master holds it.
    EXPECT_EQ(Zelle(shell::kSpLangtext, 0), "{\\rtf1 Lang 4711}");
    EXPECT_EQ(Zelle(shell::kSpLangtext, 1).rfind("{\\rtf", 0), 0u);
    EXPECT_EQ(Text("FussS1"), "29,00");
    EXPECT_EQ(Text("FussGesamt"), "34,51");
    messages_.Verify();
}

}  // namespace
