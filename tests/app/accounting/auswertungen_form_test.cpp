// "FINA - Auswertungen" driven through its widgets: the opener and its
// refusals, the run over November 2026 with its three windows and the
// print's inputs, the line and evaluation buttons, and the rights.

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/auswertungen_form.h"
#include "app/print/print_service.h"
#include "app/print/shipped_layouts.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_text.h"
#include "tests/app/accounting/auswertung_client.h"
#include "tests/support/ui/recording_printer.h"
#include "ui_TFAuswertungen.h"

namespace {

using accounting::TFAuswertungen;
using testsupport::Child;
using testsupport::Click;
using testsupport::kPosanker;

class AuswertungenFormTest : public testsupport::AuswertungClientTest {
protected:
    void SetUp() override {
        AuswertungClientTest::SetUp();
        accounting::BuchhaltungsformulareAnmelden(h_);
        // The print preview's inputs as the run leaves them.
        shell::RegisterForm("TFPreview", [this] {
            ++vorschau_;
            art_ = h_.DokKopf.DokArt;
            von_ = h_.DruckDatumVon;
            bis_ = h_.DruckDatumBis;
            // The search also reaches boxes in windows owned by the main form, so the window
            // comparison keeps just the main form's own.
            for (QComboBox* box : h_.findChildren<QComboBox*>(QStringLiteral("CBFormular"))) {
                if (box->window() == &h_) formular_ = box->currentText();
            }
            const shell::TPositionGrid& g = h_.Dokument.Positionen;
            // Cleared first, so that a second preview replaces the lines of the first instead of
            // adding to them.
            zeilen_.clear();
            for (int i = 0; i < g.RowCount(); ++i) {
                zeilen_.push_back(g.Cell(0, i) + ";" + g.Cell(1, i) + ";" + g.Cell(6, i) + ";" + g.Cell(10, i));
            }
        });
    }
    void TearDown() override {
        // The registered callback holds this fixture's address and must be gone before the fixture
        // is.
        shell::RegisterForm("TFPreview", nullptr);
        AuswertungClientTest::TearDown();
    }

    static void Zeitraum(QDialog& d, QDate von, QDate bis) {
        Child<QDateEdit>(d, "DVon").setDate(von);
        Child<QDateEdit>(d, "Dbis").setDate(bis);
    }
    static int Zeilen(QDialog& d, const char* grid) { return Child<ui::TDBGrid>(d, grid).rowCount(); }

    int vorschau_ = 0;
    // The blank differs from the expected 'F', so a preview that never ran cannot pass for a good
    // one.
    char art_ = ' ';
    rtl::TDateTime von_ = 0, bis_ = 0;
    QString formular_;
    std::vector<std::string> zeilen_;
};

TEST_F(AuswertungenFormTest, RunShowsTheJournalTheControlOutputAndHandsTheLinesToThePrint) {
    std::vector<testsupport::RecordedJob> jobs;
    // The target writes into the local list through a pointer, so the list has to stay alive as
    // long as this target is set.
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>("Testdrucker", &jobs));
    // Five rows are left in the grid on purpose: the count of 1 seen later during the run proves
    // that they were cleared.
    h_.Dokument.Positionen.SetRowCount(5);
    dialogs_.Expect(QStringLiteral("TFAuswertungen"), [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("FINA - Auswertungen"));
        EXPECT_EQ(h_.DokKopf.DokArt, 'F');
        EXPECT_EQ(Child<QDateEdit>(d, "DVon").date(), QDate(2026, 12, 13));
        EXPECT_EQ(Zeilen(d, "DBGrid1"), 1);
        EXPECT_EQ(Zeilen(d, "DBGrid2"), 12);
        Zeitraum(d, QDate(2026, 11, 1), QDate(2026, 11, 30));
        testsupport::SaveScreenshot(d, "TFAuswertungen.png");
        // Queued before SBStart is clicked, because that click opens the windows and returns after
        // they are done.
        dialogs_.Expect(QStringLiteral("TFEUeRechnung"), [&](QDialog& e) {
            EXPECT_EQ(e.windowTitle(), QStringLiteral("FEUeRechnung"));
            // Four of the five journal entries fall into the chosen November.
            EXPECT_EQ(Zeilen(e, "DBGrid1"), 4);
            // The amounts as money, with two decimals ("130,9" would be
            // no amount on a German desk).
            QStringList texte;
            const QAbstractItemModel& m = *Child<ui::TDBGrid>(e, "DBGrid1").model();
            for (int r = 0; r < m.rowCount(); ++r)
                for (int c = 0; c < m.columnCount(); ++c) texte << m.index(r, c).data().toString();
            // Two of the entries worked through at 19 %: 116,62 paid plus 2,38 discount make
            // 119,00, which is 100,00 net and 19,00 tax; 59,50 contains 9,50 tax.
            for (const char* betrag : {"116,62", "2,38", "100,00", "19,00", "119,00", "59,50", "9,50", "21,40"})
                EXPECT_TRUE(texte.contains(QString::fromLatin1(betrag))) << betrag << " " << texte.join(u'|').toStdString();
            // The list compares whole cell texts, so "59,50" does not count as a match here.
            EXPECT_FALSE(texte.contains(QStringLiteral("59,5")));
            EXPECT_EQ(h_.Dokument.Positionen.RowCount(), 1);
            testsupport::SaveScreenshot(e, "TFEUeRechnung.png");
        });
        dialogs_.Expect(QStringLiteral("TFKontrollausgabe"), [&](QDialog& k) {
            EXPECT_EQ(k.windowTitle(), QStringLiteral("Kontrollausgabe"));
            const QString text = Child<QTextEdit>(k, "Memo1").toPlainText();
            // The first line is net of the discount: 98 plus 18,62 tax gives the 116,62 actually
            // paid. The second has no discount, 100 plus 19 being 119.
            for (const char* s : {"B U C H U N G E N", "K O N T E N", "Z E I L E N", "Konto: 8400; Netto=98;\tUst1:18,62;",
                                  "Konto: 8400; Netto=100;\tUst1:19;", "Zeile: 12: Zeile 12; Netto=0;"}) {
                EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
            }
            testsupport::SaveScreenshot(k, "TFKontrollausgabe.png");
            Click(k, "SBDruck");
            // Has to stop here when nothing was printed, since the next lines read the first job.
            ASSERT_EQ(jobs.size(), 1u);
            EXPECT_EQ(jobs[0].job.title, QStringLiteral("Kontrolldruck"));
            EXPECT_TRUE(jobs[0].pageTexts.join(QLatin1Char('\n')).contains(QStringLiteral("K O N T E N")));
            Click(k, "SBOK");
        });
        Click(d, "SBStart");
        EXPECT_EQ(vorschau_, 1);
    });
    EXPECT_TRUE(h_.Kommando("Finanzauswertungen1"));

    EXPECT_EQ(art_, 'F');
    EXPECT_EQ(von_, rtl::EncodeDate(2026, 11, 1));
    EXPECT_EQ(bis_, rtl::EncodeDate(2026, 11, 30));
    EXPECT_EQ(formular_, QStringLiteral("Formular"));
    ASSERT_EQ(zeilen_.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(zeilen_[i], std::to_string(i + 1) + ";Zeile " + std::to_string(i + 1) + ";" +
                                  testsupport::kGedruckt[i] + ";MA");
    }
    // Afterwards one row; the print kind stays.
    EXPECT_EQ(h_.Dokument.Positionen.RowCount(), 1);
    EXPECT_EQ(h_.DokKopf.DokArt, 'F');
    // The run reads the journal and must leave its five entries in place.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Journal"), "5");
    // Replaces the target that points to the local job list before that list goes out of scope.
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>());
}

// An evaluation without a layout name: no file ".frmx" is looked for; the
// user picks one of the client's layouts before the run, and the
// evaluation keeps it.
TEST_F(AuswertungenFormTest, AnEvaluationWithoutALayoutAsksForOneAndKeepsIt) {
    h_.DBPfad = rtl::Utf8ToCp1252(dir_.path().string());
    print::TLayoutMeldung meldung;
    // Puts layouts into the client's folder, so that the selection window has something to offer.
    ASSERT_TRUE(print::FormulareErgaenzen(h_.DBPfad, meldung));
    Sql("UPDATE Auswertungen SET Formular=''");
    dialogs_.Expect(QStringLiteral("TFAuswertungen"), [&](QDialog& d) {
        // Cancelling the selection ends the attempt: no further window is queued here, and the
        // preview count stays 0.
        dialogs_.Expect(QStringLiteral("TFFormularwahl"), {}, ui::mrCancel);
        Click(d, "SBStart");
        EXPECT_EQ(vorschau_, 0);
        dialogs_.Expect(QStringLiteral("TFFormularwahl"), [](QDialog& w) {
            QComboBox& wahl = Child<QComboBox>(w, "CBFormular");
            EXPECT_EQ(wahl.itemText(0), QStringLiteral("Auswertung"));
            wahl.setCurrentIndex(0);
            Click(w, "BOK");
        });
        dialogs_.Expect(QStringLiteral("TFEUeRechnung"));
        dialogs_.Expect(QStringLiteral("TFKontrollausgabe"));
        Click(d, "SBStart");
        // One in total, as the cancelled attempt added nothing.
        EXPECT_EQ(vorschau_, 1);
    });
    EXPECT_TRUE(h_.Kommando("Finanzauswertungen1"));
    EXPECT_EQ(formular_, QStringLiteral("Auswertung"));
    // The choice was written to the evaluation itself, where a later run finds it.
    EXPECT_EQ(Werte("SELECT Formular FROM Auswertungen"), "Auswertung");
}

TEST_F(AuswertungenFormTest, OpenerRefusedWhileEditingOrWithRightNoAndViewOnlyWithR) {
    // Administrator status is taken away first, so that the rights letters set below are what
    // decides.
    h_.IstAdmin = false;
    const std::string verweigert = "Berechtigung fehlt! Weiter mit OK";
    h_.Rechte[accounting::kRechtFinanzauswertungen] = 'N';
    messages_.ExpectStart("Fehler", verweigert);
    // The command returns true although the window is refused; the refusal shows in the message
    // alone.
    EXPECT_TRUE(h_.Kommando("Finanzauswertungen1"));
    messages_.Verify();

    h_.Rechte[accounting::kRechtFinanzauswertungen] = 'J';
    // The right is granted now, so this refusal comes from the open edit.
    h_.Bearbeitung = true;
    messages_.ExpectStart("Fehler", verweigert);
    EXPECT_TRUE(h_.Kommando("Finanzauswertungen1"));
    messages_.Verify();
    // Left on, it would refuse the view-only case below as well.
    h_.Bearbeitung = false;

    h_.Rechte[accounting::kRechtFinanzauswertungen] = 'R';
    dialogs_.Expect(QStringLiteral("TFAuswertungen"), [&](QDialog& d) {
        for (const char* knopf :
             {"SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5", "SBEinfuegen"}) {
            EXPECT_FALSE(Child<QPushButton>(d, knopf).isEnabled()) << knopf;
        }
        for (const char* edit : {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4"}) {
            EXPECT_TRUE(Child<QLineEdit>(d, edit).isReadOnly()) << edit;
        }
        // With 'R' the evaluation cannot be changed, but it can still be run.
        EXPECT_TRUE(Child<QPushButton>(d, "SBStart").isEnabled());
    });
    EXPECT_TRUE(h_.Kommando("Finanzauswertungen1"));
}

TEST_F(AuswertungenFormTest, LineAndEvaluationButtons) {
    // Shown without a modal loop, so the test clicks its buttons directly and needs no queued
    // callback for the window itself.
    TFAuswertungen& f = h_.Formular<TFAuswertungen>();
    f.show();
    Ui::TFAuswertungen& c = f.Controls();

    // "Zeile einfügen" on line 3.
    f.AWPos.Locate("Zeile", db::TVariant(3), 0);
    Click(f, "SBEinfuegen");
    EXPECT_EQ(Zeilen(f, "DBGrid2"), 13);
    // The fields follow the dataset, so this also shows that the cursor stands on the new line
    // after the insertion.
    EXPECT_EQ(ui::FromQt(c.DBEdit2->text()), "Neue Zeile");
    EXPECT_EQ(ui::FromQt(c.DBEdit3->text()), "K46##");
    EXPECT_EQ(Werte("SELECT KontenFormel FROM AWPos WHERE Zeile = 5"), "= Z1+Z2+Z3");

    // "Zeile löschen": No keeps it, Yes deletes it.
    messages_.Expect("Frage ...", rtl::Utf8ToCp1252("Diese Zeile wirklich löschen?"), ui::mrNo);
    Click(f, "SpeedButton2");
    EXPECT_EQ(Zeilen(f, "DBGrid2"), 13);
    messages_.Expect("Frage ...", rtl::Utf8ToCp1252("Diese Zeile wirklich löschen?"), ui::mrYes);
    Click(f, "SpeedButton2");
    EXPECT_EQ(Zeilen(f, "DBGrid2"), 12);

    // "Neue Zeile hinzufügen": a line of this evaluation, edited in place.
    Click(f, "SpeedButton1");
    EXPECT_EQ(Zeilen(f, "DBGrid2"), 13);
    // The highest number so far was 13, so 14 is free.
    testsupport::SetText(f, "DBEdit1", "14");
    testsupport::SetText(f, "DBEdit3", "K8400");
    // The typed values reach the table with Post; before that the query below would not find them.
    f.AWPos.Post();
    // The number 4711 was never typed, so the form itself tied the new line to the evaluation.
    EXPECT_EQ(Werte("SELECT Zeile, KontenFormel FROM AWPos WHERE AWNummer = 4711 AND Zeile = 14"), "14;K8400");

    // "Auswertung kopieren": "_1", a new Posanker, the lines along.
    Click(f, "SpeedButton5");
    EXPECT_EQ(Zeilen(f, "DBGrid1"), 2);
    EXPECT_EQ(f.Auswertung.FieldByName("Bezeichnung")->AsString(), rtl::Utf8ToCp1252("EÜR_1"));
    // Read now, while the dataset stands on the copy; after the deletion it is still needed to
    // look for leftover lines.
    const int kopie = f.Auswertung.FieldByName("Posanker")->AsInteger();
    EXPECT_NE(kopie, kPosanker);
    EXPECT_EQ(Zeilen(f, "DBGrid2"), 13);
    EXPECT_EQ(AWZeilen(kopie), AWZeilen());

    // "Auswertung löschen": the copy and its lines go.
    messages_.Expect("Frage ...", rtl::Utf8ToCp1252("Diese Auswertung wirklich löschen?"), ui::mrYes);
    Click(f, "SpeedButton4");
    EXPECT_EQ(Zeilen(f, "DBGrid1"), 1);
    EXPECT_EQ(AWZeilen(kopie), "");
    // The copy had doubled the lines to 26, and the original's 13 remain.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM AWPos"), "13");

    // "Neue Auswertung anlegen": an empty one, without lines.
    Click(f, "SpeedButton3");
    EXPECT_EQ(Zeilen(f, "DBGrid1"), 2);
    // The line grid follows the selected evaluation and is empty for the new one, while the
    // original keeps its lines.
    EXPECT_EQ(Zeilen(f, "DBGrid2"), 0);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Auswertungen"), "2");
    f.close();
}

}  // namespace
