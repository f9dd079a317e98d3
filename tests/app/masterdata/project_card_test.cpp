// The project card on a client of three projects: the list's search, the
// document tree with its sums, clicks on the tree, new documents, filed
// external files, new and deleted projects, closing, and the cost
// comparison handed to the print preview.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/masterdata/project_card.h"
#include "app/masterdata/project_pickers.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "platform/ui/message_service.h"
#include "tests/app/masterdata/project_client.h"
#include "tests/support/temp_dir.h"
#include "ui_TFDokumentname.h"
#include "ui_TFormHaupt.h"
#include "ui_TFProjektstamm.h"

namespace {

using namespace rtl::literals;
using masterdata::TFProjektstamm;
using testsupport::ScriptedDialogs;

void Click(QAbstractButton& knopf) { testsupport::Click(knopf); }

// Reads the file in one go through the stream buffer. A file that cannot be opened gives an empty
// string and no exception, so a missing copy shows up as a failed comparison with the expected
// text.
std::string Inhalt(const std::filesystem::path& datei) {
    std::ifstream in(datei);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The card is created lazily by the first K(), and C(), Liste(), ZuProjekt() and the others go
// through it. A test therefore sets h_.AktProjektnummer or changes rows first, so that the card
// already finds them when it opens.
class ProjektstammTest : public testsupport::ProjektClientTest {
protected:
    // Closes a card the test left open before the base class's TearDown runs. A test that never
    // called K() has no card, hence the null check; one already closed is not closed twice.
    void TearDown() override {
        if (karte_ != nullptr && karte_->isVisible()) karte_->done(0);
        ProjektClientTest::TearDown();
    }
    // Shows the card only when it is first fetched. Later calls return the same form even when it
    // is hidden, so a test can still ask K().isVisible() or read its fields after done(0).
    TFProjektstamm& K() {
        if (karte_ == nullptr) {
            karte_ = &h_.Formular<TFProjektstamm>();
            karte_->show();
        }
        return *karte_;
    }
    Ui::TFProjektstamm& C() { return K().Controls(); }
    // Setting the text is enough to filter: the tests read Liste() straight afterwards, without a
    // key press or a button.
    void Suche(const std::string& utf8) { C().Suchbegriff->setText(QString::fromStdString(utf8)); }
    rtl::AnsiString Liste() { return Nummern(K().Projekte1); }
    // The ASSERT leaves only this helper, not the calling test. After a failed Locate the test
    // goes on with whatever project was current before, so later failures may merely follow from
    // this one.
    void ZuProjekt(int nummer) {
        ASSERT_TRUE(K().Projekte1.Locate("Nummer", db::TVariant(static_cast<int32_t>(nummer)), {}));
    }
    void Dokumente() { C().PageControl1->setCurrentIndex(masterdata::psDokumente); }
    // The tree entry whose text begins with anfang; pressed like a mouse.
    QTreeWidgetItem* Eintrag(const std::string& anfang) {
        QTreeWidget& baum = *C().TWProjekt;
        // Walks the whole tree from the top, each parent before its children, and takes the first
        // match. Prefixes must therefore be narrow enough: "D:1 " with its blank does not match an
        // entry "D:10 vom:...", while "D:1" would.
        for (QTreeWidgetItemIterator it(&baum); *it != nullptr; ++it) {
            if ((*it)->text(0).startsWith(QString::fromUtf8(anfang))) return *it;
        }
        ADD_FAILURE() << "no tree entry " << anfang;
        return nullptr;
    }
    // Looks the entry up afresh on each call, so no item pointer is kept across a change of the
    // tree. If there is none, Eintrag has already recorded the failure and no click is sent.
    void Druecken(const std::string& anfang) {
        QTreeWidgetItem* item = Eintrag(anfang);
        if (item == nullptr) return;
        QTreeWidget& baum = *C().TWProjekt;
        // visualItemRect is in viewport coordinates, so the entry has to be scrolled into view
        // before its centre can be hit. The click goes to the viewport because that is the widget
        // which receives the mouse in a Qt item view.
        baum.scrollToItem(item);
        QTest::mouseClick(baum.viewport(), Qt::LeftButton, {}, baum.visualItemRect(item).center());
    }
    std::string Label(QLabel* l) { return l->text().toStdString(); }

    // Null until the first K(). The form is obtained from h_ by reference, so the test does not
    // delete it.
    TFProjektstamm* karte_ = nullptr;
};

// Checks the statement builder on its own. The typed status and search text must not turn up in
// the SQL, only :Status and :Muster; the pattern comes back through the last argument.
TEST_F(ProjektstammTest, ListStatementTakesStatusAndPatternAsParameters) {
    struct Fall {
        const char* status;
        const char* suche;
        const char* sortierung;
        const char* sql;
        const char* muster;
    };
    // Each row pairs the input with the expected statement and pattern. "dach ab" becomes
    // "%DACH%AB%": upper case, the blank turned into a wildcard, one more at either end. "alle"
    // drops the status condition, a search of one character or none drops the pattern, and with
    // both gone there is no WHERE. Datum sorts descending, the other two orders ascending.
    const Fall faelle[] = {
        {"Teilrechnung", "ab", "Datum",
         "SELECT * FROM Projekte WHERE Status=:Status AND UPPER(Bezeichnung) like :Muster ORDER BY Datum DESC", "%AB%"},
        {"alle", "a", "Nummer", "SELECT * FROM Projekte ORDER BY Nummer", ""},
        {"alle", "dach ab", "Bezeichnung", "SELECT * FROM Projekte WHERE UPPER(Bezeichnung) like :Muster ORDER BY Bezeichnung",
         "%DACH%AB%"},
        {"Offen", "", "Datum", "SELECT * FROM Projekte WHERE Status=:Status ORDER BY Datum DESC", ""},
    };
    for (const Fall& f : faelle) {
        // Fresh for each case, so an empty pattern is not confused with one left over from the
        // case before.
        rtl::AnsiString muster;
        EXPECT_EQ(masterdata::ProjekteSql(f.status, f.suche, f.sortierung, muster), f.sql) << f.suche;
        EXPECT_EQ(muster, f.muster) << f.suche;
    }
}

TEST_F(ProjektstammTest, SearchAndStatusFilterTheList) {
    // Has to come before the first Liste(), which creates the card. Only the first label is given
    // a text of its own; the second keeps its "Zusatz2".
    Sql("UPDATE Globals SET PrjZus1 = 'Bauherr'");
    EXPECT_EQ(Liste(), "7|8|9");  // newest first
    EXPECT_EQ(C().LZusatz1->text(), "Bauherr");
    EXPECT_EQ(C().LZusatz2->text(), "Zusatz2");
    // Status and search work together: "ab" is found inside "Dachabdichtung" (7) and at the start
    // of "Abbruch Halle" (8), but 8 has the status "Offen" and drops out.
    C().CBPrjState->setCurrentText("Teilrechnung");
    Suche("ab");
    EXPECT_EQ(Liste(), "7");
    Suche("a");  // one character: no filter, the status still applies
    EXPECT_EQ(Liste(), "7");
    // The quote travels inside the parameter value, so it cannot end a string literal in the
    // statement. The result is an empty list and no error message.
    Suche("o'neill");
    EXPECT_EQ(Liste(), "");
    // With the status lifted, 8 comes back beside 7. "Carport" (9) has no "ab" and stays out.
    C().CBPrjState->setCurrentText("alle");
    Suche("ab");
    EXPECT_EQ(Liste(), "7|8");
    // Sorting clears the search.
    C().CBSortierung->setCurrentText("Nummer");
    K().CBSuchenInChange();
    EXPECT_EQ(C().Suchbegriff->text(), "");
    EXPECT_EQ(Liste(), "7|8|9");
}

TEST_F(ProjektstammTest, TreeOfAProjectWithItsSums) {
    // Set before the card exists: it then opens on project 7 and on the documents page instead of
    // at the start of the list.
    h_.AktProjektnummer = 7;
    K();
    EXPECT_EQ(C().PageControl1->currentIndex(), masterdata::psDokumente);
    EXPECT_EQ(K().Projektnummer(), 7);
    QTreeWidget& baum = *C().TWProjekt;
    // The seven roots stand in a fixed order, which the indexes below rely on: 3 is Rechnungen, 6
    // is Dokumente.
    ASSERT_EQ(baum.topLevelItemCount(), 7);
    QStringList wurzeln;
    for (int i = 0; i < 7; ++i) wurzeln << baum.topLevelItem(i)->text(0);
    EXPECT_EQ(wurzeln.join(","), "Angebote,Aufträge,Lieferscheine,Rechnungen,Gutschriften,Bestellungen,Dokumente");
    EXPECT_EQ(baum.topLevelItem(3)->childCount(), 2);
    EXPECT_EQ(baum.topLevelItem(3)->child(0)->text(0), "R:1001 vom:15.03.2026, Netto=1.000,00 €, Brutto=1.190,00 € (offen=1.190,00 €)");
    EXPECT_EQ(baum.topLevelItem(3)->child(1)->text(0), "R:1002 vom:20.04.2026, Netto=250,50 €, Brutto=298,10 € (offen=0,00 €)");
    EXPECT_EQ(baum.topLevelItem(6)->child(0)->text(0), "D:1 vom:09.01.2026, Angebot Zimmerei");
    EXPECT_TRUE(baum.topLevelItem(0)->isExpanded());
    // Quotes, orders and invoices are summed net, the open and billed amounts gross. Invoices:
    // 1000 + 250.50 = 1250.50; open: 1190 + 0; billed: 1190 + 298.10 = 1488.10. The credit note of
    // 10 net is not deducted from the invoices.
    EXPECT_EQ(Label(C().LAngebote), "Angebote: 800,00 €");
    EXPECT_EQ(Label(C().LAuftraege), "Aufträge: 1.000,00 €");
    EXPECT_EQ(Label(C().LRechnungen), "Rechnungen: 1.250,50 €");
    EXPECT_EQ(Label(C().LOffen), "Offen(Brutto): 1.190,00 €");
    EXPECT_EQ(Label(C().LBerechnet), "Berechnet(Brutto): 1.488,10 €");
    // 100,1 + 0,3 + 200,2 + 50 add up as doubles to 350.59999999999997.
    EXPECT_EQ(Label(C().LKosten), "Kosten: 350,60 €");

    // The preview's sums come from this load, also after the card moved on.
    testsupport::ProjektAnmeldung anmeldung(h_);
    rtl::Currency rechnungen, kosten;
    shell::EditorDienste().ProjektSummen(rechnungen, kosten);
    // Currency::Format puts no thousands point, unlike the label, which shows the same sum as
    // "1.250,50 €".
    EXPECT_EQ(rechnungen.Format(2), "1250,50");
    EXPECT_EQ(kosten.Format(2), "350,60");

    // A project without documents: no document sums; its costs all the same.
    struct Fall {
        const char* kosten;  // KostenPrj rows of project 9, or nullptr
        const char* label;
        const char* summe;
    };
    // The inserted costs pile up over the rounds, since nothing is deleted in between: 0, then
    // 150, then 150 + 0.5 = 150.50. The last one is again on the unknown type 99.
    for (const Fall& f : {Fall{nullptr, "Kosten: 0,00 €", "0,00"}, Fall{"(9, 10, 150)", "Kosten: 150,00 €", "150,00"},
                          Fall{"(9, 99, 0.5)", "Kosten: 150,50 €", "150,50"}}) {
        SCOPED_TRACE(f.label);
        if (f.kosten != nullptr) Sql(std::string("INSERT INTO KostenPrj (Projekt, Kostenart, Betrag) VALUES ") + f.kosten);
        // Moves to 7 first because from the second round on the card already stands on 9. Leaving
        // and returning makes it load again and pick up the new cost, and it also shows that the
        // sums of 7 are replaced.
        ZuProjekt(7);
        ZuProjekt(9);
        EXPECT_EQ(baum.topLevelItemCount(), 7);
        EXPECT_EQ(baum.topLevelItem(0)->childCount(), 0);
        // Without documents the captions differ too: "Summe Angebote" for "Angebote", "Offen
        // (Brutto)" with a blank, and "Berechnet" without "(Brutto)".
        EXPECT_EQ(Label(C().LAngebote), "Summe Angebote: 0,00 €");
        EXPECT_EQ(Label(C().LOffen), "Offen (Brutto): 0,00 €");
        EXPECT_EQ(Label(C().LBerechnet), "Berechnet: 0,00 €");
        EXPECT_EQ(Label(C().LKosten), f.label);
        shell::EditorDienste().ProjektSummen(rechnungen, kosten);
        EXPECT_EQ(rechnungen, rtl::Currency{});
        EXPECT_EQ(kosten.Format(2), f.summe);
    }
}

TEST_F(ProjektstammTest, DoubleClickOpensADocumentOrAFile) {
    h_.AktProjektnummer = 7;
    std::vector<std::filesystem::path> geoeffnet;
    // Replaces the hand-over to the desktop with a recorder, so no program starts and the test can
    // count and compare the paths. Returning true reports a successful opening.
    K().DateiOeffnen = [&](const std::filesystem::path& p) {
        geoeffnet.push_back(p);
        return true;
    };
    // A root entry is no document.
    Druecken("Rechnungen");
    EXPECT_EQ(K().KlickNummer, 0);
    // With KlickNummer 0 the double click must do nothing: no file is recorded and no message has
    // been announced.
    K().TWProjektDblClick();

    Druecken("D:1 ");
    EXPECT_EQ(K().KlickArt, 'D');
    EXPECT_EQ(K().KlickNummer, 1);
    // The handler is called directly and works on KlickArt and KlickNummer, which the preceding
    // press has set. A filed file opens with the card staying up, whereas the invoice further down
    // closes it.
    K().TWProjektDblClick();
    ASSERT_EQ(geoeffnet.size(), 1u);
    EXPECT_EQ(geoeffnet[0], Ordner() / "angebot.pdf");
    EXPECT_TRUE(K().isVisible());

    // With the file gone the card reports the name itself and does not call DateiOeffnen, so the
    // count stays at 1.
    std::filesystem::remove(Ordner() / "angebot.pdf");
    messages_.Expect("Fehler ...", std::string("Die Datei konnte nicht geöffnet werden: angebot.pdf"_ansi));
    K().TWProjektDblClick();
    EXPECT_EQ(geoeffnet.size(), 1u);

    // Two external documents of one number: no single document.
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Projekt, Kurzbez) VALUES (1, 'D', 8, 'Doppelt')");
    // The second row belongs to project 8, yet it makes number 1 ambiguous: the lookup goes by
    // type and number, not by project. The click remembered is still the one on "D:1 ".
    messages_.Expect("Achtung ...", "Dokument nicht gefunden!");
    K().TWProjektDblClick();
    messages_.Verify();

    Druecken("R:1001");
    QTreeWidget& baum = *C().TWProjekt;
    // A real double click through the widget this time; the press before it has scrolled the entry
    // into view. The card closes and leaves the main form the wish to open a document, along with
    // its ID.
    QTest::mouseDClick(baum.viewport(), Qt::LeftButton, {}, baum.visualItemRect(Eintrag("R:1001")).center());
    EXPECT_FALSE(K().isVisible());
    EXPECT_TRUE(h_.DokumentOeffnen);
    EXPECT_EQ(rtl::AnsiString(std::to_string(h_.AktDokumentID)),
              Werte("SELECT ID FROM Dokumente WHERE DokArt='R' AND Nummer=1001"));
}

// A filed name that climbs out of "Dokumente" or is absolute is never
// handed to the desktop, even when the file is there.
TEST_F(ProjektstammTest, AFiledNameLeavingTheFolderIsRefusedByName) {
    h_.AktProjektnummer = 7;
    std::vector<std::filesystem::path> geoeffnet;
    K().DateiOeffnen = [&](const std::filesystem::path& p) {
        geoeffnet.push_back(p);
        return true;
    };
    // Lies two levels above "Dokumente", exactly where "../../x.png" leads from there. The file
    // exists, so the refusal cannot come from a missing one.
    std::ofstream(Ordner().parent_path().parent_path() / "x.png", std::ios::binary) << "x";
    // Climbing with backslashes, climbing with slashes, and an absolute path; all three must give
    // the same message, naming the stored text unchanged.
    for (const char* name : {"..\\..\\x.png", "../../x.png", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        Sql(std::string("UPDATE Dokumente SET KopfFeld1 = '") + name + "' WHERE DokArt = 'D' AND Nummer = 1");
        Druecken("D:1 ");
        messages_.Expect("Fehler ...", std::string("Der Dateiname \"") + name +
                                           std::string("\" liegt nicht im Ordner Dokumente des Mandanten und wird "
                                                       "nicht geöffnet."_ansi));
        K().TWProjektDblClick();
        messages_.Verify();
    }
    EXPECT_TRUE(geoeffnet.empty());
}

// A name that passes but reaches a file outside the client folder through
// a link (a folder in "Dokumente" leading out, a link to another file,
// "Dokumente" itself leading out) is not handed to the desktop either; a
// link that stays inside is followed.
TEST_F(ProjektstammTest, AFiledNameLeavingTheFolderThroughALinkIsRefused) {
    namespace fs = std::filesystem;
    h_.AktProjektnummer = 7;
    std::vector<fs::path> geoeffnet;
    K().DateiOeffnen = [&](const fs::path& p) {
        geoeffnet.push_back(p);
        return true;
    };
    // Outside the client folder.
    const testsupport::TempDir draussen;
    const fs::path aussen = draussen.path();
    std::ofstream(aussen / "geheim.pdf", std::ios::binary) << "geheim";
    // Three kinds of link: a folder leading out, a single file leading out, and one staying
    // inside. The relative target "angebot.pdf" is resolved from the folder holding the link, that
    // is "Dokumente".
    fs::create_symlink(aussen, Ordner() / "Bilder");
    fs::create_symlink(aussen / "geheim.pdf", Ordner() / "geheim.pdf");
    fs::create_symlink("angebot.pdf", Ordner() / "kopie.pdf");
    // The name as filed, and whether its target lies inside the folder. Only the inside one may
    // reach DateiOeffnen; the others must bring the message.
    const std::pair<const char*, bool> faelle[] = {
        {"Bilder/geheim.pdf", false}, {"geheim.pdf", false}, {"kopie.pdf", true}};
    for (const auto& [name, innen] : faelle) {
        SCOPED_TRACE(name);
        Sql(std::string("UPDATE Dokumente SET KopfFeld1 = '") + name + "' WHERE DokArt = 'D' AND Nummer = 1");
        Druecken("D:1 ");
        if (!innen) {
            messages_.Expect("Fehler ...", std::string("Der Dateiname \"") + name +
                                               std::string("\" führt über einen Link aus dem Ordner Dokumente des "
                                                           "Mandanten hinaus und wird nicht geöffnet."_ansi));
        }
        K().TWProjektDblClick();
        messages_.Verify();
    }
    ASSERT_EQ(geoeffnet.size(), 1u);
    // What is handed over is the resolved target, not the link "kopie.pdf". The expected path is
    // made canonical as well, because the temporary directory may itself be reached through a
    // link.
    EXPECT_EQ(geoeffnet[0], fs::canonical(Ordner() / "angebot.pdf"));

    // "Dokumente" itself a link out of the client folder.
    fs::rename(Ordner(), aussen / "Dokumente");
    fs::create_symlink(aussen / "Dokumente", Ordner());
    Sql("UPDATE Dokumente SET KopfFeld1 = 'angebot.pdf' WHERE DokArt = 'D' AND Nummer = 1");
    Druecken("D:1 ");
    messages_.Expect("Fehler ...", std::string("Der Dateiname \"angebot.pdf\" führt über einen Link aus dem Ordner "
                                               "Dokumente des Mandanten hinaus und wird nicht geöffnet."_ansi));
    K().TWProjektDblClick();
    messages_.Verify();
    EXPECT_EQ(geoeffnet.size(), 1u);
}

TEST_F(ProjektstammTest, RemovingDocumentsFromTheProject) {
    h_.AktProjektnummer = 7;
    K();
    // An invoice is merely detached: its row stays with Projekt 0, the tree loses the entry, and
    // the sum falls from 1250.50 to 1000. An external document loses its row instead, but the file
    // stays on disk.
    Druecken("R:1002");
    Click(*C().SBDokLoesch);
    EXPECT_EQ(Werte("SELECT Projekt FROM Dokumente WHERE DokArt='R' AND Nummer=1002"), "0");
    EXPECT_EQ(C().TWProjekt->topLevelItem(3)->childCount(), 1);
    EXPECT_EQ(Label(C().LRechnungen), "Rechnungen: 1.000,00 €");
    Druecken("D:1 ");
    Click(*C().SBDokLoesch);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE DokArt='D'"), "0");
    EXPECT_TRUE(std::filesystem::exists(Ordner() / "angebot.pdf"));
}

TEST_F(ProjektstammTest, NewDocumentOfTheProjectIsHandedBack) {
    h_.AktProjektnummer = 7;
    K();
    // The card does not create the document itself. It closes and leaves the request, the type and
    // the customer of project 7 in the main form, with the project number still set.
    Click(*C().BBBestellungNeu);
    EXPECT_FALSE(K().isVisible());
    EXPECT_TRUE(h_.NeuesDokumentAnfrage);
    EXPECT_EQ(h_.DokKopf.DokArt, 'C');
    EXPECT_EQ(h_.DokKopf.Kundennummer.str(), "10001");
    EXPECT_EQ(h_.AktProjektnummer, 7);
}

TEST_F(ProjektstammTest, ExternalDocumentIsCopiedNeverOverAnotherFile) {
    h_.AktProjektnummer = 7;
    K();
    // A folder beside "Dokumente", holding two files of the same name but different content, so
    // that the copies can be told apart.
    const std::filesystem::path woanders = dir_.path() / "eingang";
    std::filesystem::create_directories(woanders / "zwei");
    std::ofstream(woanders / "plan.pdf") << "erster Plan";
    std::ofstream(woanders / "zwei" / "plan.pdf") << "zweiter Plan";
    ScriptedDialogs dialoge;
    const std::string frage = "Die Datei muss jetzt in den Ordner Dokumente des Mandante kopiert werden.\r\nWeiter?";

    // Cancelled in the question: nothing copied, nothing written.
    dialoge.ExpectFile(QString::fromStdString((woanders / "plan.pdf").string()));
    messages_.Expect("Frage", frage, ui::mrCancel);
    Click(*C().BBExtDokNeu);
    EXPECT_FALSE(std::filesystem::exists(Ordner() / "plan.pdf"));
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE DokArt='D'"), "1");

    dialoge.ExpectFile(QString::fromStdString((woanders / "plan.pdf").string()));
    // Without a third argument the question is answered with consent; the cancelling case above
    // passes mrCancel.
    messages_.Expect("Frage", frage);
    dialoge.Expect("TFDokumentname", [](QDialog& f) {
        auto& name = testsupport::Child<QLineEdit>(f, "Edit1");
        EXPECT_EQ(name.text(), "neues Dokument");
        name.setText("Statik");
    });
    Click(*C().BBExtDokNeu);
    EXPECT_EQ(Inhalt(Ordner() / "plan.pdf"), "erster Plan");
    EXPECT_EQ(Werte("SELECT Nummer, Projekt, Kurzbez, KopfFeld1 FROM Dokumente WHERE DokArt='D' AND Nummer=2"),
              "2;7;Statik;plan.pdf");
    EXPECT_EQ(Werte("SELECT Datum FROM Dokumente WHERE DokArt='D' AND Nummer=2"), Heute());
    EXPECT_EQ(C().TWProjekt->topLevelItem(6)->childCount(), 2);

    // The same name from another folder goes beside it.
    dialoge.ExpectFile(QString::fromStdString((woanders / "zwei" / "plan.pdf").string()));
    messages_.Expect("Frage", frage);
    // With no callback the proposed name is accepted, so the row is stored as "neues Dokument".
    dialoge.Expect("TFDokumentname");
    Click(*C().BBExtDokNeu);
    EXPECT_EQ(Inhalt(Ordner() / "plan.pdf"), "erster Plan");
    EXPECT_EQ(Inhalt(Ordner() / "plan (2).pdf"), "zweiter Plan");
    EXPECT_EQ(Werte("SELECT KopfFeld1, Kurzbez FROM Dokumente WHERE DokArt='D' AND Nummer=3"),
              "plan (2).pdf;neues Dokument");

    // A file already in the folder is filed as it is.
    dialoge.ExpectFile(QString::fromStdString((Ordner() / "plan.pdf").string()));
    messages_.Expect("Frage", frage);
    dialoge.Expect("TFDokumentname");
    Click(*C().BBExtDokNeu);
    // No third copy is made; the rows 2 and 4 now both point to "plan.pdf".
    EXPECT_FALSE(std::filesystem::exists(Ordner() / "plan (3).pdf"));
    EXPECT_EQ(Werte("SELECT KopfFeld1 FROM Dokumente WHERE DokArt='D' AND Nummer=4"), "plan.pdf");

    // The folder cannot take the copy: the message, no row.
    std::filesystem::remove_all(Ordner());
    // A plain file now bears the folder's name, which makes the copy fail whatever rights the user
    // has. The name dialog is not announced here, as the copy comes before it; the count stays at
    // 4, one row from the fixture and three filed above.
    std::ofstream(Ordner()) << "kein Ordner";
    dialoge.ExpectFile(QString::fromStdString((woanders / "plan.pdf").string()));
    messages_.Expect("Frage", frage);
    messages_.Expect("Fehler ...", "Die Datei konnte nicht kopiert werden: plan.pdf\r\nEin Teil des Pfades ist kein Ordner");
    Click(*C().BBExtDokNeu);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE DokArt='D'"), "4");
    dialoge.Verify();
}

TEST_F(ProjektstammTest, NewProjectTakesTheCustomerAndItsContacts) {
    // Stands in for the customer picker: it places the main form's Kunden on 10001 and returns
    // whether that row was found.
    shell::EditorDienste().KundeAuswaehlen = [](shell::TFormHaupt& h) {
        return h.Kunden.Locate("Nummer", db::TVariant(static_cast<int32_t>(10001)), {});
    };
    K();
    Click(*C().Neu);
    EXPECT_EQ(C().PageControl1->currentIndex(), masterdata::psAdresse);
    // The counter goes from 9 to 10 as soon as the project is begun, while the new row is still
    // unposted in insert state.
    EXPECT_EQ(Werte("SELECT LetztProjektNummer FROM Globals"), "10");
    ASSERT_EQ(K().Projekte1.State(), db::dsInsert);
    EXPECT_EQ(C().Nummer->text(), "10");
    EXPECT_EQ(C().Datum->text().toStdString(), Heute());
    EXPECT_EQ(C().KNr->text(), "10001");
    EXPECT_EQ(C().Name1->text(), "Müller & Söhne GmbH");
    EXPECT_EQ(C().Ort->text(), "Bad Oldesloe");
    // The contacts are already copied under Art 'P' and the new number before the project row is
    // posted. "Fremd", who belongs to 10002, is not among them.
    EXPECT_EQ(Werte("SELECT Name FROM Ansprechpartner WHERE Art='P' AND Nummer=10 ORDER BY Name"),
              "Anna Kühn|Bernd O'Neill"_ansi);
    testsupport::SetText(K(), "Bezeichnung", "Wintergarten");
    C().PageControl1->setCurrentIndex(masterdata::psAnsprechpartner);  // posts
    EXPECT_EQ(Werte("SELECT Nummer, KNr, Bezeichnung FROM Projekte WHERE Nummer=10"), "10;10001;Wintergarten");
    EXPECT_EQ(Nummern(K().ASPs, "Name"), "Anna Kühn|Bernd O'Neill"_ansi);
    // The services are shared beyond this test, so the picker must be taken out again or later
    // tests would use it.
    shell::EditorDienste().KundeAuswaehlen = nullptr;
}

TEST_F(ProjektstammTest, ANumberTakenFailsWhenPostedWithTheEnginesMessage) {
    shell::EditorDienste().KundeAuswaehlen = nullptr;
    K();
    Click(*C().Neu);
    testsupport::SetText(K(), "Nummer", "7");
    testsupport::SetText(K(), "Bezeichnung", "Zweimal");
    // ExpectStart compares only the beginning of the text. With "" any wording of the database
    // engine will do, as long as a message appears.
    messages_.ExpectStart(ui::ApplicationTitle(), "");
    C().PageControl1->setCurrentIndex(masterdata::psDokumente);
    messages_.Verify();
    // The failed post leaves the row in insert state, so the input is still there to correct, and
    // the existing project 7 is untouched.
    EXPECT_EQ(K().Projekte1.State(), db::dsInsert);
    EXPECT_EQ(Werte("SELECT Bezeichnung FROM Projekte WHERE Nummer=7"), "Dachabdichtung");
    // Closing tries once more, shows the message again and drops the row.
    messages_.ExpectStart(ui::ApplicationTitle(), "");
    K().done(0);
    EXPECT_EQ(Werte("SELECT LetztProjektNummer FROM Globals"), "10");  // the gap stays
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Projekte"), "3");
}

TEST_F(ProjektstammTest, ContactsOfANewProjectAreCopiedAllOrNone) {
    // The second copy collides with a row of a unique index.
    Sql("CREATE UNIQUE INDEX ASPEindeutig ON Ansprechpartner (Nummer, Art, Telefon)");
    // Holds the key (10, 'P', '2') that the copy of "Bernd O'Neill" needs. "Anna Kühn" with '1'
    // can be inserted before that, so finding only "Vorher" at the end proves that her copy was
    // taken back too.
    Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon) VALUES ('P', 10, 'Vorher', '2')");
    shell::EditorDienste().KundeAuswaehlen = [](shell::TFormHaupt& h) {
        return h.Kunden.Locate("Nummer", db::TVariant(static_cast<int32_t>(10001)), {});
    };
    K();
    messages_.ExpectStart(ui::ApplicationTitle(), "");
    K().NeuClick();
    EXPECT_EQ(Werte("SELECT Name FROM Ansprechpartner WHERE Art='P' AND Nummer=10"), "Vorher");
    shell::EditorDienste().KundeAuswaehlen = nullptr;
}

TEST_F(ProjektstammTest, DeletingKeepsDocumentsCostsAndContacts) {
    Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('P', 7, 'Bauleiter')");
    K();
    ZuProjekt(7);
    messages_.Expect("Frage", std::string("Wirklich löschen?"_ansi), ui::mrCancel);
    Click(*C().Loeschen);
    EXPECT_EQ(Liste(), "7|8|9");
    messages_.Expect("Frage", std::string("Wirklich löschen?"_ansi));
    Click(*C().Loeschen);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Projekte WHERE Nummer=7"), "0");
    // The rows keep the number of the deleted project: two invoices, quote, order, credit note,
    // purchase order and filed file make seven, and all four costs remain.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE Projekt=7"), "7");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM KostenPrj WHERE Projekt=7"), "4");
    EXPECT_EQ(Werte("SELECT Name FROM Ansprechpartner WHERE Art='P' AND Nummer=7"), "Bauleiter");
}

TEST_F(ProjektstammTest, ClosingHandsTheProjectToTheMainForm) {
    // A stored sort order that the box does not know falls back to "Datum". It has to be set
    // before the card is created.
    h_.UserEinst.SortierungProjekte = "Unsinn";
    K();
    EXPECT_EQ(C().CBSortierung->currentText(), "Datum");
    ZuProjekt(7);
    C().CBSortierung->setCurrentText("Bezeichnung");
    // Closing hands over number, name and customer, puts the project at the top of the main form's
    // recent list, saves the sort order, and closes the dataset.
    K().done(0);
    EXPECT_EQ(h_.AktProjektnummer, 7);
    EXPECT_EQ(h_.AktProjektname, "Dachabdichtung");
    EXPECT_EQ(K().LetzteKundennummer, 10001);
    EXPECT_EQ(h_.Controls().CBLetztPrj->itemText(0), "7 - Dachabdichtung");
    EXPECT_EQ(h_.UserEinst.SortierungProjekte, "Bezeichnung");
    EXPECT_FALSE(K().Projekte1.Active());
}

TEST_F(ProjektstammTest, CostComparisonFillsThePositionGrid) {
    int vorschau = 0;
    // Counts the calls in place of a real preview. The lambda refers to a local variable, so it
    // must be unregistered before the test returns.
    shell::RegisterForm("TFPreview", [&] { ++vorschau; });
    h_.AktProjektnummer = 7;
    K();
    EXPECT_TRUE(C().BBSollIst->isEnabled());
    Click(*C().BBSollIst);
    EXPECT_EQ(vorschau, 1);
    // A reference to the main form's own grid, so it also shows what the second click writes.
    const shell::TPositionGrid& g = h_.Dokument.Positionen;
    ASSERT_EQ(g.RowCount(), 2);
    const auto zeile = [&](int r) {
        std::string s;
        for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) s += g.Cell(c, r) + "|";
        return s;
    };
    // One row per cost type with a sum: 100.1 + 0.3 = 100.40 under "Material", the first name of
    // the doubled type 10, and 200.20 for type 20. Type 30 has no costs, and the 50 on the unknown
    // type 99 gets no row here, although the card's cost label includes it.
    EXPECT_EQ(zeile(0), "0|Material|1|10|100,40|0|100,40|1||MA|");
    EXPECT_EQ(zeile(1), "1|Fremdleistung|1|20|200,20|0|200,20|1||MA|");
    EXPECT_EQ(h_.DokKopf.DokArt, 'N');
    EXPECT_EQ(h_.DokKopf.Kundennummer.str(), "10001");
    EXPECT_EQ(h_.AktProjektnummer, 7);

    // No positive sum: one row, emptied of the earlier grid.
    ZuProjekt(9);
    Click(*C().BBSollIst);
    ASSERT_EQ(g.RowCount(), 1);
    // Ten bars for the ten columns read, each of them empty.
    EXPECT_EQ(zeile(0), "||||||||||");
    EXPECT_EQ(h_.AktProjektnummer, 9);
    shell::RegisterForm("TFPreview", nullptr);
}

// Compares nothing; it renders the three pages and the name dialog into image files.
TEST_F(ProjektstammTest, Screenshots) {
    Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon, EMail) VALUES ('P', 7, 'Bauleiter Kühn', "
        "'04531 77', 'bau@example.de')"_ansi);
    h_.AktProjektnummer = 7;
    K().resize(1180, 680);
    for (auto [seite, name] : {std::pair{masterdata::psAdresse, "TFProjektstamm-Adresse.png"},
                               std::pair{masterdata::psDokumente, "TFProjektstamm-Dokumente.png"},
                               std::pair{masterdata::psAnsprechpartner, "TFProjektstamm-Ansprechpartner.png"}}) {
        C().PageControl1->setCurrentIndex(seite);
        testsupport::SaveScreenshot(K(), name);
    }
    auto& name = h_.Formular<masterdata::TFDokumentname>();
    name.show();
    testsupport::SaveScreenshot(name, "TFDokumentname.png");
    // Closed here because TearDown looks after the project card only.
    name.done(0);
}

}  // namespace
