// The program as its main starts it, from an empty data folder, walked as
// its users walk it: every command of the command table, every menu item,
// popup entry, button and tree node of the main window, in list mode and in
// both editor views. Each step checks that the user reaches it and what it
// opens; each modal form is closed again through the dialog runner. A
// control of the main window that no step reaches and no table excuses
// fails the walk.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <fstream>
#include <map>
#include <set>

#include "app/print/layout_writer.h"
#include "app/print/print_service.h"
#include "app/shell/backup.h"
#include "app/shell/main_commands.h"
#include "app/shell/position_grid_view.h"
#include "engine/access/zad_query.h"
#include "platform/ui/qt_text.h"
#include "tests/app/program/program_start.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/app/program/program_walk.h"
#include "tests/support/ui/recording_printer.h"

namespace programtest {
namespace {

namespace fs = std::filesystem;
using rtl::AnsiString;
using shell::TFormHaupt;

// The desktop's opener, as the program hands it a file or an address.
class Oeffner : public QObject {
    Q_OBJECT
public:
    Oeffner() {
        for (const char* schema : {"file", "http", "https", "mailto"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(schema), this, "Oeffnen");
        }
    }
    ~Oeffner() override {
        for (const char* schema : {"file", "http", "https", "mailto"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(schema));
        }
    }
    std::vector<QUrl> Geoeffnet;

public slots:
    void Oeffnen(const QUrl& url) { Geoeffnet.push_back(url); }
};

// The customer or supplier picker: the first row, with OK.
const Form kKundeWaehlen{"TFKundenauswahl", ui::mrOk};
const Form kLieferantWaehlen{"TFLieferantenauswahl", ui::mrOk};
// The new-position dialog: an article from the master.
Form ArtikelAusStamm() {
    return {"TFNeuePosition", ui::mrOk, [](QDialog& f) {
                testsupport::Click(f, "RBMaterial");
                testsupport::SetText(f, "EdSuche", "schraube");
                testsupport::SetText(f, "EdAnz", "2");
                testsupport::Click(f, "BOK");
            }};
}
const Meldung kAlleBeenden{"Achtung", "Alle anderen Benutzer müssen das Programm beenden!!!"};
const Meldung kOhneSpeichern{"Achtung...", "Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!",
                             ui::mrYes};
const Meldung kVoreinstellungen{"Achtung ...",
                                "Falls Sie Änderungen an den Voreinstellungen durchgeführt haben,", ui::mrNo, true};
// The position's article is in the master already: not taken over again.
const Meldung kImStamm{"Frage ...",
                       "Artikel ist bereits im Stamm!\r\nBezeichnung, Langtext und Preis\r\naus der Position in den "
                       "Stamm übernehmen?",
                       ui::mrNo};
const Meldung kOhneLieferant{"Frage ...", "In den Positionen: 1 kein Lieferant eingetragen.\n\rTrotzdem weiter?",
                             ui::mrNo};
const Meldung kArtikelimport[] = {{"Meldung", "Fehler beim Import der Artikel"},
                                  {"Meldung", "0 Artikel importiert."}};

auto Liste(const char* knoten) {
    return [knoten](TFormHaupt& h) {
        EXPECT_FALSE(h.Bearbeitung);
        const QTreeWidgetItem* k = h.Controls().TW->currentItem();
        EXPECT_EQ(k != nullptr ? k->text(0).toStdString() : "", knoten);
    };
}
auto Bearbeitet(char art) {
    return [art](TFormHaupt& h) {
        EXPECT_TRUE(h.Bearbeitung);
        EXPECT_EQ(h.DokKopf.DokArt, art);
    };
}
void Zeilen(TFormHaupt& h, int n) { EXPECT_EQ(h.Dokument.Positionen.RowCount(), n); }

// ---- List mode ------------------------------------------------------------------

std::vector<Schritt> Listenschritte() {
    return {
        // &Datei
        {"neuerMandant1", {{"TFNeuerMandant"}}, {kAlleBeenden}},
        {"NeuesAngebot1", {{"TFKundenauswahl"}}, {}, nullptr, Liste("Rechnungen")},
        {"NeuerAuftrag1", {{"TFKundenauswahl"}}},
        {"NeuerLieferschein1", {{"TFKundenauswahl"}}},
        {"NeueRechnung1", {{"TFKundenauswahl"}}},
        {"NeueBestellung1", {{"TFLieferantenauswahl"}}},
        {"NeueGutschrift1", {{"TFKundenauswahl"}}},
        // &Ansicht
        {"Angebote1", {}, {}, nullptr, Liste("Angebote")},
        {"Auftrge1", {}, {}, nullptr, Liste("Aufträge")},
        {"Lieferscheine1", {}, {}, nullptr, Liste("Lieferscheine")},
        {"Gutschriften1", {}, {}, nullptr, Liste("Gutschriften")},
        {"Bestellungen1", {}, {}, nullptr, Liste("Bestellungen")},
        {"Rechnungen2", {}, {}, nullptr, Liste("Rechnungen")},
        // &Stammdaten
        {"Projekte2", {{"TFProjektstamm"}}},
        {"Kunden1", {{"TKundenstamm"}}},
        {"Lieferantenstamm1", {{"TFLieferantenstamm"}}},
        {"Adressen1", {{"TFAdressstamm"}}},
        {"Artikel1", {{"TFArtikelstamm"}}},
        {"Artikelgruppen1", {{"TFAGR"}}},
        {"Zuschlaege1", {{"TFZuschlaege"}}},
        {"Kostenarten1", {{"TFKostenarten"}}},
        {"Steuerstze1", {{"TFSteuersaetze"}}},
        // &Auswertungen
        {"Rechnungsausgangsbuch1", {{"TFRABuchStart"}}},
        {"OffenePostenliste1", {{"TFSortierung"}}},
        {"Statistik", {{"TFStatistik"}}},
        {"Rechnungseingangsbuch1", {{"TFREBuchStart"}}},
        {"OffenePostenKreditoren1", {{"TFSortierung"}}},
        {"Buchungsjurnal", {{"TFBuchungsjurnalStart"}}},
        {"Buchungsjurnalloeschen1", {{"TFBuchungsjurnalloeschen"}}},
        {"Lagerbestand1", {{"TFLagerbestandStart"}}},
        {"Finanzauswertungen1", {{"TFAuswertungen"}}},
        {"Tabexp1", {{"TFExport"}}},
        // &Kassenbuch, &Mahnwesen
        {"Kassenbuch1", {{"TFKasse"}}},
        {"Kassenzhlung1", {{"TFKassenprotokoll"}}},
        {"Kassenumsatz1", {{"TFKassenumsatzStart"}}},
        {"Mahnwesen1", {{"TFMahnwesenStart"}}},
        // E&xtras
        {"Benutzer1", {{"TFUser", ui::mrCancel, [](QDialog& f) { testsupport::SaveScreenshot(f, "users-editor.png"); }}},
         {{"Hinweis ...", "Das Programm sollte jetzt neu gestartet werden!"}}},
        {"Einstellungen", {{"THaupteinstellungen"}}, {kVoreinstellungen}},
        {"Textbausteine1", {{"TFTextbausteine"}}},
        {"Zahlungsbedingungen1", {{"TFZahlungsbedingungen"}}},
        {"Notizen1", {{"TFNotizen"}}},
        {"Wiedervorlage1", {{"TFWiedervorlage"}}},
        {"Datensicherung1", {}, {kAlleBeenden, {"Meldung ...", "Sicherung beendet."}}},
        {"Werkzeuge1", {{"TFAdmintools"}}},
        {"Artikelimport1", {}, {kArtikelimport[0], kArtikelimport[1]}},
        // &Hilfe
        {"Kurzbeschreibung1"},
        {"HelpAbout1", {{"TAboutBox"}}},
        // The banner, the selection strip and the "Neu ..." menu.
        {"SBNeuAusw", {}, {}, "PMNeu"},
        {"SBNeu", {{"TFKundenauswahl"}}},
        {"Image7"},
        {"PMNeuesAngebot1", {{"TFKundenauswahl"}}},
        {"PMNeuerAuftrag1", {{"TFKundenauswahl"}}},
        {"PMNeuerLieferschein1", {{"TFKundenauswahl"}}},
        {"PMNeueRechnung1", {{"TFKundenauswahl"}}},
        {"PMNeueGutschrift1", {{"TFKundenauswahl"}}},
        {"PMNeueBestellung1", {{"TFLieferantenauswahl"}}},
        // The tree.
        {"Angebote", {}, {}, nullptr, Liste("Angebote")},
        {"Aufträge"},
        {"Lieferscheine"},
        {"Gutschriften"},
        {"Bestellungen"},
        {"Entwürfe", {{"TFEntwurf"}}},
        {"Wiedervorlage", {{"TFWiedervorl"}}},
        {"Termine/Notizen", {{"TFNotizen"}}},
        {"OP-Verwaltung", {{"TFOPVerw"}}},
        {"Rechnungen", {}, {}, nullptr, Liste("Rechnungen")},
        {"Projekte", {{"TFProjektstamm"}}},
        {"Kunden", {{"TKundenstamm"}}},
        {"Lieferanten", {{"TFLieferantenstamm"}}},
        {"Adressen", {{"TFAdressstamm"}}},
        {"Artikel / Leistungen", {{"TFArtikelstamm"}}},
        {"Artikelgruppen", {{"TFAGR"}}},
        {"Zuschläge", {{"TFZuschlaege"}}},
        {"Kostenarten", {{"TFKostenarten"}}},
        {"Steuersätze", {{"TFSteuersaetze"}}},
        {"Kassenbuch", {{"TFKasse"}}},
        {"Voreinstellungen", {{"THaupteinstellungen"}}, {kVoreinstellungen}},
        {"Textbausteine", {{"TFTextbausteine"}}},
        {"Zahlungsbedingungen", {{"TFZahlungsbedingungen"}}},
    };
}

// What the administrator cannot use, and why.
const Ausgenommen kNichtFuerAdmin[] = {
    {"Auswert1", "Auswertungen allgemein: this program has no such form; grey with a tooltip"},
    {"Internet1", "no address of the maker's page is known"},
    {"Dokumentexportieren1", "hidden in the menu"},
    {"Dokumentimportieren1", "hidden in the menu"},
    {"HWPUebernahme1", "only for the data takeover's user (walked by the restricted user)"},
    {"ZBsergaenzen1", "only for the data takeover's user (walked by the restricted user)"},
    {"Belvora", "the tree's root"},
    {"Vorgänge", "a group of the tree"},
    {"Stammdaten", "a group of the tree"},
    {"VKPreise1", "the heading of the position menu's prices"},
};

// ---- The editor ---------------------------------------------------------------

// A quote of one article position in the table view; commands of the
// editor and its side panel.
std::vector<Schritt> Tabellenschritte() {
    const auto zeilen = [](int n) { return [n](TFormHaupt& h) { Zeilen(h, n); }; };
    return {
        {"Kopfdaten1", {{"TFRechkopf"}}},
        {"Vortext1", {{"TFRiched"}}},
        {"Endtext1", {{"TFRiched"}}},
        {"ZwischenablageAdd1", {}, {}, nullptr, [](TFormHaupt& h) {
             EXPECT_EQ(h.findChild<QLabel*>("LZA")->text().toStdString(), "Zwischenablage belegt");
         }},
        {"ZwischenablageEinfuegen1", {}, {}, nullptr, zeilen(2)},
        {"ZeileAusschneiden1", {}, {}, nullptr, zeilen(1)},
        {"ZwischenablageClear1", {}, {}, nullptr, [](TFormHaupt& h) {
             EXPECT_EQ(h.findChild<QLabel*>("LZA")->text().toStdString(), "Zwischenablage leer");
         }},
        {"ZwischenablageAnzeigen1", {}, {}, "TFZwischenablage"},
        {"ZwischenablageVerbergen1"},
        {"MWStAendern1", {{"TFSteuerwechseln"}}},
        {"PositionInMaterial1", {{"TFArtikelstamm"}}, {kImStamm}},
        // Not while editing: silently nothing; the copy warns first.
        {"Mandantwechseln1"},
        {"neuerMandant1", {}, {kAlleBeenden}},
        {"Kurzbeschreibung1"},
        {"HelpAbout1", {{"TAboutBox"}}},
        // The banner.
        {"SBKopfdaten", {{"TFRechkopf"}}},
        {"SBVortext", {{"TFRiched"}}},
        {"SBEndtext", {{"TFRiched"}}},
        {"SBEinfuegen", {{"TFNeuePosition"}}, {}, nullptr, zeilen(1)},
        {"SBEinfAnf", {}, {}, nullptr, [](TFormHaupt& h) { EXPECT_FALSE(h.PositionAnfuegen()); }},
        {"SBLangtext", {{"TFMaterialposition"}}},
        // The side panel.
        {"SBLeerPos", {}, {}, nullptr, zeilen(2)},
        {"SpeedButton25", {}, {}, nullptr, zeilen(3)},
        {"SpeedButton26", {{"TFRiched"}}, {}, nullptr, zeilen(4)},
        {"SpeedButton27", {}, {}, nullptr, zeilen(5)},
        {"SBLoeschen", {}, {}, nullptr, zeilen(4)},
        {"SBZAIn"},
        {"SpeedButton1", {}, {}, nullptr, zeilen(3)},
        {"SpeedButton2", {}, {}, nullptr, zeilen(5)},
        {"SpeedButton3"},
        {"SpeedButton4", {}, {}, "TFZwischenablage"},
        {"SpeedButton5"},
        {"SpeedButton6"},
        {"SpeedButton7", {{"TFArtikelstamm"}}},
        {"SpeedButton8", {{"TFArtikelhistorie"}}},
        {"SpeedButton9", {{"TFSteuerwechseln"}}},
        {"SBPreiseaendern", {{"TFPreiseaendern"}}},
        {"SBWiedervorlage", {{"TFKalender"}}},
        {"SBEinfAnf", {}, {}, nullptr, [](TFormHaupt& h) { EXPECT_TRUE(h.PositionAnfuegen()); }},
        {"CBAutoNum"},
        {"CBAutoNum"},
        {"CBNullMenge"},
        {"CBNullMenge"},
        {"CBLangText"},
        {"CBLangText"},
    };
}

// The position menu of the grid (the right button opens it).
std::vector<Schritt> Positionsmenue() {
    return {
        {"aktZeileinZwischenablagekopieren1"},
        {"ZwischenablageanaktPositioneinfgen1"},
        {"aktZeileausschneiden1"},
        {"Positionhoch1"},
        {"PositionRunter1"},
        {"Zwischenablagelschen1"},
        {"ZwischenablageShow1", {}, {}, "TFZwischenablage"},
        {"ZwischenablageHide1"},
        {"Historie1", {{"TFArtikelhistorie"}}},
        {"MWStSatzallerPositionenndern1", {{"TFSteuerwechseln"}}},
        {"VK11"},
        {"VK21"},
        {"VK31"},
        // A quote books no goods receipt.
        {"Wareneingang1"},
    };
}

// The same quote on the page view.
std::vector<Schritt> Seitenschritte() {
    return {
        {"SpeedButton16"},
        {"SpeedButton21"},
        {"SpeedButton17"},
        {"SpeedButton22"},
        {"SpeedButton23", {}, {}, "TFZwischenablage"},
        {"SpeedButton19"},
        {"SpeedButton18"},
        {"SpeedButton20", {{"TFArtikelstamm"}}},
        {"SpeedButton11", {{"TFArtikelhistorie"}}},
        {"SpeedButton12", {{"TFSteuerwechseln"}}},
        {"SpeedButton13", {{"TFPreiseaendern"}}},
        {"SpeedButton24", {{"TFKalender"}}},
        {"SBErfHilfe1", {{"TFHilfeErf"}}},
        {"SBXRechnung", {{"TFXMLzugferd"}}},
        {"CBAutoNum1"},
        {"CBAutoNum1"},
        {"CBNullMenge1"},
        {"CBNullMenge1"},
        {"CBLangText1"},
        {"CBLangText1"},
        // "&Drucken": the print dialog, cancelled.
        {"SBVorschau", {{"TFDruckereinstellungen"}}},
        // A new position opens the editor on the page; its close button.
        {"SBEinfuegen", {ArtikelAusStamm()}},
        {"SBPosSchliessen"},
        {"SBVorschSchliessen", {}, {}, nullptr, [](TFormHaupt& h) {
             EXPECT_TRUE(h.Controls().PErfassungAlt->isVisible());
         }},
        // Printed: saved with its number, back to the list.
        {"SBVorschau", {}, {}, nullptr, [](TFormHaupt& h) { EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible()); }},
        {"SBVorschau", {{"TFDruckereinstellungen", ui::mrOk, [](QDialog& f) { testsupport::Click(f, "BitBtn1"); }}},
         {{"Frage ...", "Soll das Dokument gespeichert werden?", ui::mrYes}}, nullptr,
         [](TFormHaupt& h) { EXPECT_FALSE(h.Bearbeitung); }},
    };
}

// A saved quote, opened again: conversions, copies, the page view's cancel.
std::vector<Schritt> Dokumentschritte() {
    const Schritt oeffnen{"OefnenRechnung", {}, {}, nullptr, Bearbeitet('A')};
    const Schritt abbrechen{"ReAbbruch", {}, {kOhneSpeichern}, nullptr, [](TFormHaupt& h) {
                                EXPECT_FALSE(h.Bearbeitung);
                            }};
    const Form uebernahme{"TFVorEndUeb", ui::mrOk};
    std::vector<Schritt> schritte = {
        {"Angebote"},
        {"SBPositionen", {{"TFPosAnzeigen2"}}},
        {"SBOeffnen", {}, {}, nullptr, Bearbeitet('A')},
        {"SBVorschau", {}, {}, nullptr, [](TFormHaupt& h) { EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible()); }},
        {"SpeedButton10", {}, {kOhneSpeichern}, nullptr, [](TFormHaupt& h) { EXPECT_FALSE(h.Bearbeitung); }},
    };
    const std::pair<const char*, char> ziele[] = {
        {"WandelnAuftrag1", 'B'},     {"WandelnLieferschein1", 'L'}, {"WandelnRechnung1", 'R'},
        {"KopierenAngebot1", 'A'},    {"KopierenAuftrag1", 'B'},     {"KopierenLieferschein1", 'L'},
        {"KopierenRechnung1", 'R'}};
    for (const auto& [name, art] : ziele) {
        schritte.push_back(oeffnen);
        schritte.push_back({name, {uebernahme}, {}, nullptr, Bearbeitet(art)});
        schritte.push_back(abbrechen);
    }
    // A credit note is copied from invoices only.
    schritte.push_back(oeffnen);
    schritte.push_back({"KopierenGutschrift1", {}, {{"Fehler", "Das ist keine Rechnung!"}}, nullptr, Bearbeitet('A')});
    schritte.push_back(abbrechen);
    schritte.push_back(oeffnen);
    schritte.push_back({"KopierenBestellung1", {kLieferantWaehlen}, {}, nullptr, Bearbeitet('C')});
    schritte.push_back(abbrechen);
    schritte.push_back(oeffnen);
    schritte.push_back({"SpeichernRechnung", {}, {}, nullptr, [](TFormHaupt& h) { EXPECT_FALSE(h.Bearbeitung); }});
    return schritte;
}

// A purchase order: its goods receipt and supplier orders in both views.
std::vector<Schritt> Bestellschritte() {
    return {
        {"NeueBestellung1", {kLieferantWaehlen, ArtikelAusStamm()}, {}, nullptr, Bearbeitet('C')},
        {"SBWE", {{"TFLagerfuehrung"}}},
        {"SBBestErzeug", {}, {kOhneLieferant}},
        {"SBVorschau"},
        {"SpeedButton14", {{"TFLagerfuehrung"}}},
        {"SpeedButton15", {}, {kOhneLieferant}},
        // Saved as a draft.
        {"SBSpeichern", {}, {}, nullptr, [](TFormHaupt& h) { EXPECT_FALSE(h.Bearbeitung); }},
    };
}

class WholeProgramTest : public ProgrammTest {
protected:
    // What the walk needs besides the empty data folder: the help files of
    // the program folder, and in the client a customer, a supplier, an
    // article, a layout and a backup folder.
    void Hilfedateien() {
        std::ofstream(programm_ / "auftragsbearbeitung.pdf") << "%PDF-1.4\n";
        QImage bild(40, 30, QImage::Format_RGB32);
        bild.fill(Qt::white);
        ASSERT_TRUE(bild.save(QString::fromStdString((programm_ / "AuftragUeb.jpg").string()), "PNG"));
    }
    void Stammdaten() {
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Kunde', 'Kunde GmbH', 'Bonn')");
        Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Name1, Ort) VALUES (70001, 'Lieferant', 'Lieferant KG', 'Köln')");
        Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, UST, VK, VK2, VK3, EK) "
            "VALUES ('4711', 'Schraube M8', 'Stk', 1, 12.5, 11, 10, 6)");
        const fs::path sicherung = dir_.path() / "Sicherung";
        fs::create_directories(sicherung);
        Sql("UPDATE Globals SET SichPfad = '" + sicherung.string() + "'");
        h_->GlobalsLesen();
        // The layout the program brings, or one of the tests' own where it
        // brings none.
        const AnsiString standard = h_->DBPfad + "/Standard.frmx";
        if (!fs::exists(standard)) {
            print::TFormularModell modell = printtest::Test500().Modell;
            print::TLayoutMeldung meldung;
            ASSERT_TRUE(print::LayoutSpeichern(modell, standard, meldung));
            if (h_->FormulareEinlesen) h_->FormulareEinlesen();
        }
    }
    // The administrator enters in the table view and keeps notes: they show
    // at start.
    TFormHaupt& AlsAdmin() {
        return Starten("Admin", "", [] {
            dac::TZadQuery q(nullptr);
            q.SetDatabaseName("Datenbank");
            q.SQL().Add("UPDATE \"User.dat\" SET ErfAlt = TRUE WHERE Name = 'Admin'");
            q.ExecSQL();
        }, {"TFNotizen"});
    }
    // Walks the steps; false after a fatal failure.
    bool Gehen(const std::vector<Schritt>& schritte) {
        for (const Schritt& s : schritte) {
            Ausfuehren(*h_, s);
            gegangen_.insert(s.Name);
            // A tree node runs its command.
            if (const char* k = shell::BaumKommando(QString::fromUtf8(s.Name))) gegangen_.insert(k);
            if (HasFatalFailure()) return false;
        }
        return true;
    }
    // Every command, menu item, button and tree node of the main window.
    std::set<std::string> Alles() {
        std::set<std::string> alles;
        for (const shell::TKommando& k : shell::Kommandos()) alles.insert(k.Name);
        for (QAction* a : Menueeintraege(*h_)) alles.insert(a->objectName().toStdString());
        for (QAbstractButton* b : Knoepfe(*h_)) alles.insert(b->objectName().toStdString());
        for (QTreeWidgetItemIterator it(h_->Controls().TW); *it; ++it) alles.insert((*it)->text(0).toStdString());
        return alles;
    }

    std::set<std::string> gegangen_;
};

TEST_F(WholeProgramTest, EveryCommandOfTheAdministrator) {
    Oeffner oeffner;
    std::vector<testsupport::RecordedJob> gedruckt;
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>("Testdrucker", &gedruckt));
    Hilfedateien();
    TFormHaupt& h = AlsAdmin();
    ASSERT_FALSE(h.Abbruch);
    Stammdaten();
    const std::set<std::string> alles = Alles();
    testsupport::SaveScreenshot(h, "main-list.png");

    ASSERT_TRUE(Gehen(Listenschritte()));
    ASSERT_EQ(oeffner.Geoeffnet.size(), 1u);
    EXPECT_EQ(oeffner.Geoeffnet[0].toLocalFile().toStdString(), (programm_ / "auftragsbearbeitung.pdf").string());

    // A quote in the table view, its position menu, then the page view.
    ASSERT_TRUE(Gehen({{"NeuesAngebot1", {kKundeWaehlen, ArtikelAusStamm()}, {}, nullptr, Bearbeitet('A')}}));
    testsupport::SaveScreenshot(h, "main-table-view.png");
    ASSERT_TRUE(Gehen(Tabellenschritte()));
    for (const Schritt& s : Positionsmenue()) {
        shell::TPositionenAnsicht& grid = h.Positionen();
        QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, grid.visualRect(grid.model()->index(0, 1)).center());
        ASSERT_TRUE(h.PosPopup->isVisible());
        Ausfuehren(h, s);
        gegangen_.insert(s.Name);
        h.PosPopup->hide();
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(Gehen({{"SBVorschau", {}, {}, nullptr, [](TFormHaupt& h) {
                           EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible());
                       }}}));
    testsupport::SaveScreenshot(h, "main-page-view.png");
    ASSERT_TRUE(Gehen(Seitenschritte()));
    ASSERT_EQ(Wert("SELECT DokArt, Nummer FROM Dokumente"), "A;1");
    ASSERT_FALSE(gedruckt.empty());

    ASSERT_TRUE(Gehen(Dokumentschritte()));
    ASSERT_TRUE(Gehen(Bestellschritte()));

    // Every control of the main window was walked or is excused.
    for (const Ausgenommen& a : kNichtFuerAdmin) {
        EXPECT_EQ(gegangen_.count(a.Name), 0u) << a.Name << " is walked and excused";
        if (QAction* aktion = Menueeintrag(h, QString::fromUtf8(a.Name))) {
            EXPECT_FALSE(Erreichbar(*aktion)) << a.Name;
        }
        gegangen_.insert(a.Name);
    }
    EXPECT_EQ(Menueeintrag(h, "Auswert1")->toolTip().toStdString(), shell::kNichtVerfuegbar);
    gegangen_.insert("FileExit1");
    for (const std::string& name : alles) EXPECT_EQ(gegangen_.count(name), 1u) << name << " is not walked";

    testsupport::ScriptedMessages messages;
    const std::string frage = rtl::Cp1252ToUtf8(shell::Sicherungsfrage());
    Ausfuehren(h, {"FileExit1", {}, {{"Achtung...", frage.c_str(), ui::mrNo}}});
    EXPECT_FALSE(h.isVisible());
    h_.reset();
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>());
}

}  // namespace
}  // namespace programtest

#include "whole_program_test.moc"
