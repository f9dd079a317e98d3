// The small forms around projects: the cost capture and its dates, the cost
// types editor, the project picker of the document header and the document
// picker that assigns a document to a project.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/masterdata/project_card.h"
#include "app/masterdata/project_costs.h"
#include "app/masterdata/project_pickers.h"
#include "app/shell/header_dialog.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "platform/ui/db_navigator.h"
#include "tests/app/masterdata/project_client.h"
#include "ui_TFDokumente.h"
#include "ui_TFKostenarten.h"
#include "ui_TFKostenerfassung.h"
#include "ui_TFProjekte.h"
#include "ui_TFProjektstamm.h"
#include "ui_TFRechkopf.h"

namespace {

using namespace rtl::literals;
using masterdata::TFKostenerfassung;
using testsupport::ScriptedDialogs;

// Works the project forms through their buttons and fields and reads the outcome back from the
// database with SQL. The tests share the main form h_: the current project, the customer and the
// open document are set there first, because the forms take their starting values from it when
// they open. Dialogs that open from a click are scripted beforehand, and the scripted step runs
// while the dialog is open. Checks on stored rows come after the dialog or form has closed, so
// they also cover what closing has to save.
class ProjektformenTest : public testsupport::ProjektClientTest {
protected:
    // The project picker for the editor's customer field holding text.
    rtl::AnsiString Projektwahl(const char* text) {
        // The customer goes into the KNr field and into DokKopf alike, so the two places never
        // name different customers. An empty text stands for a document without a customer.
        auto* feld = h_.findChild<QLineEdit*>(QStringLiteral("KNr"));
        if (feld != nullptr) feld->setText(QString::fromLatin1(text));
        h_.DokKopf.Kundennummer = text;
        auto& wahl = h_.Formular<masterdata::TFProjekte>();
        wahl.show();
        // The numbers have to be read before the button is clicked, because picking closes q1.
        const rtl::AnsiString liste = Nummern(wahl.q1);
        // No test expects -1, so a later 9 or 0 can only have been written by the picker and is
        // not left over from an earlier call.
        h_.AktProjektnummer = -1;
        testsupport::Click(wahl, "BitBtn1");
        EXPECT_FALSE(wahl.q1.Active());
        return liste;
    }
};

TEST_F(ProjektformenTest, CostCaptureBooksAgainstTheProject) {
    // The current project has to be set before the card is shown; the caption of the cost form
    // checked below carries this 7.
    h_.AktProjektnummer = 7;
    auto& karte = h_.Formular<masterdata::TFProjektstamm>();
    karte.show();
    ScriptedDialogs dialoge;
    // Scripted before BBKosten is clicked, because the click returns only after the dialog has
    // been dealt with.
    dialoge.Expect("TFKostenerfassung", [&](QDialog& f) {
        auto& k = static_cast<TFKostenerfassung&>(f);
        Ui::TFKostenerfassung& c = k.Controls();
        EXPECT_EQ(c.Panel1->text(), "Kosten für Projekt: 7");
        QStringList arten;
        for (int i = 0; i < c.CBKA->count(); ++i) arten << c.CBKA->itemText(i);
        ASSERT_EQ(arten.size(), 4);
        // Two cost types share the number 10, so their order is left open; the positions of 20 and
        // 30 after them are fixed.
        EXPECT_TRUE(arten.mid(0, 2).contains("10 | Material") && arten.mid(0, 2).contains("10 | Material alt"));
        EXPECT_EQ(arten.mid(2).join(","), "20 | Fremdleistung,30 | Fahrt");
        EXPECT_EQ(k.q1.RecordCount(), 4);

        struct Fall {
            const char* datum;
            rtl::AnsiString gespeichert;
        };
        // The first case leaves the date as the new row brings it, the second empties it.
        // 31.12.1999 is replaced by today's date while 01.01.2000 is kept, so the two cases stand
        // on either side of the earliest date accepted.
        const Fall faelle[] = {{nullptr, Heute()}, {"", Heute()}, {"31.12.1999", Heute()}, {"01.01.2000", "01.01.2000"}};
        for (const Fall& fall : faelle) {
            testsupport::Click(c.DBNavigator1->Button(ui::nbInsert));
            ASSERT_EQ(k.q1.State(), db::dsInsert);
            EXPECT_EQ(k.q1.FieldByName("Projekt")->AsString(), "7");
            // Index 2 is "20 | Fremdleistung", the first entry whose position is certain. Setting
            // the index in code does not send Qt's activated signal, so it is sent by hand for the
            // form to take the choice.
            c.CBKA->setCurrentIndex(2);
            emit c.CBKA->activated(2);
            testsupport::SetText(k, "Betrag", "12,50");
            testsupport::SetText(k, "Bezeichnung", "Gerüst");
            if (fall.datum != nullptr) testsupport::SetText(k, "Datum", fall.datum);
            testsupport::Click(c.DBNavigator1->Button(ui::nbPost));
            EXPECT_EQ(k.q1.State(), db::dsBrowse);
            // Read after the post, so it is the date as saved and not the one typed.
            EXPECT_EQ(k.q1.FieldByName("Datum")->AsString(), fall.gespeichert) << (fall.datum ? fall.datum : "-");
        }
        // Only the first is kept: the dates of the others are checked above.
        const rtl::AnsiString id = Werte("SELECT MIN(ID) FROM KostenPrj WHERE Betrag = 12.5");
        // The loop leaves four rows of 12,50. Without this deletion the query after the dialog
        // would return four lines instead of one.
        Sql("DELETE FROM KostenPrj WHERE Betrag = 12.5 AND ID <> " + id);
    });
    testsupport::Click(*karte.Controls().BBKosten);
    dialoge.Verify();
    EXPECT_EQ(Werte("SELECT Projekt, Kostenart, Betrag, Bezeichnung FROM KostenPrj WHERE Betrag = 12.5"),
              "7;20;12,5;Gerüst"_ansi);
    // The card was shown before the 12,50 row was booked, so its caption must have been worked out
    // anew once the dialog closed.
    EXPECT_EQ(karte.Controls().LKosten->text(), "Kosten: 363,10 €");
    karte.done(0);
}

TEST_F(ProjektformenTest, CostTypesNewRowsStartAsNumberOne) {
    auto& ka = h_.Formular<masterdata::TFKostenarten>();
    ka.show();
    EXPECT_EQ(Nummern(ka.KA, "Bezeichnung"), "Material|Fremdleistung|Material alt|Fahrt");
    // Two clicks in a row without any input: the second has to keep the first row, and both carry
    // number 1 and the same name. Numbers of cost types are therefore not unique, as the two
    // entries numbered 10 in the capture form also show.
    testsupport::Click(ka, "SBNeu");
    testsupport::Click(ka, "SBNeu");
    ka.done(0);
    // Closing the form must save the last new row and close the table; the rows are counted only
    // after that.
    EXPECT_FALSE(ka.KA.Active());
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung FROM Kostenarten WHERE Bezeichnung = '_neue KA'"),
              "1;_neue KA|1;_neue KA");
}

TEST_F(ProjektformenTest, ProjectPickerListsTheCustomersProjects) {
    // Projects come with the highest number first, and the button takes the row the cursor stands
    // on, here 9.
    EXPECT_EQ(Projektwahl("10001"), "9|7");
    EXPECT_EQ(h_.AktProjektnummer, 9);
    // With no project to pick the result is 0, not the -1 set before the click; an empty customer
    // number gives the same.
    EXPECT_EQ(Projektwahl("10003"), "");
    EXPECT_EQ(h_.AktProjektnummer, 0);
    EXPECT_EQ(Projektwahl(""), "");
    EXPECT_EQ(h_.AktProjektnummer, 0);

    // The document header's project button picks through it.
    testsupport::ProjektAnmeldung anmeldung(h_);
    EXPECT_TRUE(shell::IsFormRegistered("TFProjektstamm"));
    EXPECT_TRUE(shell::IsFormRegistered("TFKostenarten"));
    // The last Projektwahl call left the customer empty in both places, so it is put back before
    // the header asks for a project.
    auto* feld = h_.findChild<QLineEdit*>(QStringLiteral("KNr"));
    if (feld != nullptr) feld->setText("10001");
    h_.DokKopf.Kundennummer = "10001";
    ScriptedDialogs dialoge;
    // The button is clicked without moving the cursor, so the first project, 9, ends up in the
    // header's pnr field.
    dialoge.Expect("TFProjekte", [](QDialog& f) { testsupport::Click(f, "BitBtn1"); });
    auto& kopf = h_.Formular<shell::TFRechkopf>();
    kopf.SBPrjClick();
    EXPECT_EQ(kopf.Controls().pnr->text(), "9");
}

TEST_F(ProjektformenTest, DocumentPickerAndAssigningADocument) {
    // The document is looked up by ID because Dokumente holds several kinds, told apart by DokArt,
    // and a number alone does not say which kind is meant.
    h_.Rechnungen.Open();
    ASSERT_TRUE(h_.Rechnungen.Locate("ID", db::TVariant(static_cast<int32_t>(std::stoi(
                                                 Werte("SELECT ID FROM Dokumente WHERE DokArt='R' AND Nummer=1001")))),
                                     {}));
    auto& wahl = h_.Formular<masterdata::TFDokumente>();
    ScriptedDialogs dialoge;
    // The step works on wahl instead of the dialog passed in; that holds because Formular hands
    // out the same instance to the picker, whose GewaehltesDokument is read afterwards too.
    dialoge.Expect("TFDokumente", [&](QDialog&) {
        EXPECT_EQ(wahl.Controls().CB1->currentText(), "Angebote");
        EXPECT_EQ(Nummern(wahl.q1), "501|5001");
        // Pairs of an index in the kind box and the numbers expected for it. The signal is sent by
        // hand, as setting the index alone would not reload the list.
        const std::pair<int, rtl::AnsiString> arten[] = {{5, "33"}, {2, "70|1003"}, {4, "1001|1002|1004"}};
        for (const auto& [i, nummern] : arten) {
            wahl.Controls().CB1->setCurrentIndex(i);
            emit wahl.Controls().CB1->activated(i);
            EXPECT_EQ(Nummern(wahl.q1), nummern) << i;
        }
        // The dialog ends with the cursor on 1002, while Rechnungen stands on 1001. The assignment
        // must follow the picker's row and not the open document.
        EXPECT_TRUE(wahl.q1.Locate("Nummer", db::TVariant(static_cast<int32_t>(1002)), {}));
        EXPECT_EQ(wahl.q1.FieldByName("Nummer")->AsString(), "1002");
    });
    // This is the project the chosen document is assigned to, so it has to be set before the
    // picker is called.
    h_.AktProjektnummer = 9;
    testsupport::ProjektAnmeldung anmeldung(h_);
    EXPECT_TRUE(shell::EditorDienste().DokumentZuProjektWaehlen(h_));
    EXPECT_EQ(rtl::AnsiString(std::to_string(wahl.GewaehltesDokument)),
              Werte("SELECT ID FROM Dokumente WHERE DokArt='R' AND Nummer=1002"));
    EXPECT_FALSE(wahl.q1.Active());
    EXPECT_EQ(Werte("SELECT Projekt FROM Dokumente WHERE DokArt='R' AND Nummer=1002"), "9");

    // Cancelled on an empty list: nothing assigned.
    dialoge.Expect("TFDokumente", [&](QDialog&) {
        // Index 3 lists 7001 only. After the deletion the signal is sent again, because the list
        // is reloaded only on a choice and would otherwise still show the deleted row.
        wahl.Controls().CB1->setCurrentIndex(3);
        emit wahl.Controls().CB1->activated(3);
        EXPECT_EQ(Nummern(wahl.q1), "7001");
        Sql("DELETE FROM Dokumente WHERE DokArt='L'");
        emit wahl.Controls().CB1->activated(3);
    });
    EXPECT_FALSE(masterdata::DokumentZuProjektWaehlen(h_));
    // The same form still held the ID of 1002 from the first round; it has to be back at 0, or a
    // caller would take the old choice for a new one.
    EXPECT_EQ(wahl.GewaehltesDokument, 0);
    h_.Rechnungen.Close();
}

TEST_F(ProjektformenTest, Screenshots) {
    h_.AktProjektnummer = 7;
    auto& kosten = h_.Formular<TFKostenerfassung>();
    // Opened here without the project card, so the project number is handed over by hand.
    kosten.Projekt = "7";
    kosten.show();
    testsupport::SaveScreenshot(kosten, "TFKostenerfassung.png");
    kosten.done(0);
    auto& ka = h_.Formular<masterdata::TFKostenarten>();
    ka.show();
    testsupport::SaveScreenshot(ka, "TFKostenarten.png");
    ka.done(0);
    h_.DokKopf.Kundennummer = "10001";
    if (auto* feld = h_.findChild<QLineEdit*>(QStringLiteral("KNr"))) feld->setText("10001");
    auto& projekte = h_.Formular<masterdata::TFProjekte>();
    projekte.show();
    testsupport::SaveScreenshot(projekte, "TFProjekte.png");
    projekte.done(0);
    h_.Rechnungen.Open();
    // Puts the document table on a row of customer 10001 before the document picker is shown for
    // its picture.
    h_.Rechnungen.Locate("Kundennummer", db::TVariant(rtl::AnsiString("10001")), {});
    auto& dokumente = h_.Formular<masterdata::TFDokumente>();
    dokumente.show();
    testsupport::SaveScreenshot(dokumente, "TFDokumente.png");
    dokumente.done(0);
    h_.Rechnungen.Close();
}

}  // namespace
