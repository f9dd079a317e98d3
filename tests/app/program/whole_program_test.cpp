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
#include <QLabel>
#include <QProcess>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "app/print/layout_writer.h"
#include "app/print/print_service.h"
#include "app/print/printer_settings_form.h"
#include "app/print/xrechnung/xrechnung_writer.h"
#include "app/shell/backup.h"
#include "app/shell/main_commands.h"
#include "app/shell/position_grid_view.h"
#include "app/shell/start_form.h"
#include "engine/access/zad_query.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text_block.h"
#include "tests/app/program/program_start.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/app/program/program_walk.h"
#include "tests/support/fake_hwp_server.h"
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

// The article master taking a position that is no article yet: the user
// gives it its number.
Form NeuerArtikel(const char* nummer) {
    return {"TFArtikelstamm", ui::mrCancel, [nummer](QDialog& f) { testsupport::SetText(f, "Nummer", nummer); }};
}
// The customer picker: the customer "Kunde"; the supplier picker: its
// first row.
const Form kKundeWaehlen{"TFKundenauswahl", ui::mrOk, [](QDialog& f) {
                             testsupport::SetText(f, "Suchbegriff", "Kunde");
                             testsupport::Click(f, "BitBtn1");
                         }};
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
const Form kDruckenOk{"TFDruckereinstellungen", ui::mrOk, [](QDialog& f) { testsupport::Click(f, "BitBtn1"); }};
const Meldung kSpeichernJa{"Frage ...", "Soll das Dokument gespeichert werden?", ui::mrYes};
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

// ---- Within forms ---------------------------------------------------------------

// A button of a form (on any of its pages) pressed as its click does.
void Druecken(QDialog& form, const char* name) {
    auto& knopf = testsupport::Child<QAbstractButton>(form, name);
    ASSERT_TRUE(knopf.isEnabled()) << form.objectName().toStdString() << "." << name;
    knopf.click();
}
// What is done in a form: a button pressed, or anything else.
struct Handlung {
    Handlung(const char* knopf) : Tun([knopf](QDialog& f) { Druecken(f, knopf); }) {}
    Handlung(std::function<void(QDialog&)> tun) : Tun(std::move(tun)) {}
    std::function<void(QDialog&)> Tun;
};
// A form that opens the others in turn by its buttons; each child is
// expected next and closed.
Form Oeffnet(const char* form, std::vector<Handlung> handlungen, int ergebnis = ui::mrCancel) {
    return {form, ergebnis, [handlungen](QDialog& f) {
                for (const Handlung& h : handlungen) h.Tun(f);
            }};
}
// The page of a form's tab widget of that objectName.
Handlung Seite(const char* name) {
    return Handlung([name](QDialog& f) {
        auto& tabs = testsupport::Child<QTabWidget>(f, "PageControl1");
        tabs.setCurrentWidget(&testsupport::Child<QWidget>(f, name));
    });
}
// The first row of a grid of the form selected.
Handlung ErsteZeile(const char* grid) {
    return Handlung([grid](QDialog& f) { testsupport::Child<QTableView>(f, grid).selectRow(0); });
}
Form Datei(const fs::path& pfad) { return {nullptr, ui::mrOk, {}, pfad.string()}; }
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
        {"Datensicherung1", {}, {{"Meldung ...", "Sicherung beendet."}}},
        {"Werkzeuge1", {{"TFAdmintools"}}},
        // The file chosen does not exist.
        {"Artikelimport1", {{nullptr, 0, {}, "/nonexistent/Artikel.csv"}}, {kArtikelimport[0], kArtikelimport[1]}},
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
        // A pre-text asking for the customer's extra lines; the header
        // dialog's project and extra lines.
        {"Vortext1", {{"TFRiched", ui::mrOk, [](QDialog& f) {
                           QTest::keyClicks(&testsupport::Child<ui::RichTextBlock>(f, "RichEdit1").Editor(),
                                            "@Kundenzusatz@");
                           testsupport::Click(f, "BitBtn1");
                       }}}},
        {"Kopfdaten1", {Oeffnet("TFRechkopf", {"SBPrj", "SBZusatz"}), {"TFProjekte"}, {"TFKundenzusatz"}}},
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
        {"SBLangtext", {Oeffnet("TFMaterialposition", {"SBMasskette"}), {"TFMasskette"}}},
        // The side panel.
        {"SBLeerPos", {}, {}, nullptr, zeilen(2)},
        {"SpeedButton25", {}, {}, nullptr, zeilen(3)},
        // The subtotal row's own dialog.
        {"SBLangtext", {{"TFZwischensumme"}}},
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
        {"SpeedButton7", {NeuerArtikel("4801")}},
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
        {"SpeedButton20", {NeuerArtikel("4802")}},
        {"SpeedButton11", {{"TFArtikelhistorie"}}},
        {"SpeedButton12", {{"TFSteuerwechseln"}}},
        {"SpeedButton13", {{"TFPreiseaendern"}}},
        {"SpeedButton24", {{"TFKalender"}}},
        {"SBErfHilfe1", {{"TFHilfeErf"}}},
        {"SBXRechnung", {Oeffnet("TFXMLzugferd", {"SBKndASPs", "SBLieferAdrs", "BBKopf"}), {"TFASPWahl"},
                         {"TFLiefAdrWahl"}, {"TFXRechKopf"}}},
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
        {"SBVorschau", {kDruckenOk}, {kSpeichernJa}, nullptr, [](TFormHaupt& h) { EXPECT_FALSE(h.Bearbeitung); }},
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
        if (std::string_view(name) == "WandelnRechnung1") continue;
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
    // A new quote given the number of the printed one: the question of the
    // number the kind holds already.
    schritte.push_back({"NeuesAngebot1", {kKundeWaehlen, ArtikelAusStamm()}, {}, nullptr, [](TFormHaupt& h) {
                            auto& nummer = *h.findChild<QLineEdit*>("ReNr");
                            nummer.selectAll();
                            QTest::keyClicks(&nummer, "1");
                            EXPECT_EQ(h.Editor.ReNr, "1");
                        }});
    schritte.push_back({"SBVorschau"});
    schritte.push_back({"SBVorschau", {kDruckenOk, {"TFDoppelt"}}, {kSpeichernJa}});
    schritte.push_back({"SpeedButton10", {}, {kOhneSpeichern}});
    // A customer with a notice: shown when his document starts.
    schritte.push_back({"NeuesAngebot1",
                        {{"TFKundenauswahl", ui::mrOk, [](QDialog& f) {
                              testsupport::SetText(f, "Suchbegriff", "Hinweis");
                              testsupport::Click(f, "BitBtn1");
                          }},
                         {"TFKundenhinweis"}, {"TFNeuePosition"}},
                        {}, nullptr, Bearbeitet('A')});
    schritte.push_back(abbrechen);
    // Last, the quote into an invoice, printed: the quote goes, the stock is
    // booked out.
    schritte.push_back(oeffnen);
    schritte.push_back({"WandelnRechnung1", {uebernahme}, {}, nullptr, Bearbeitet('R')});
    schritte.push_back({"SBVorschau"});
    schritte.push_back({"SBVorschau", {kDruckenOk},
                        {kSpeichernJa, {"Achtung ...", "AngebotNr.:1 wurde gelöscht."},
                         {"Frage ...", "Soll das Material:\r\n('4711','4711')\r\njetzt ausgebucht werden?", ui::mrYes}},
                        "TFMeldung", [](TFormHaupt& h) { EXPECT_FALSE(h.Bearbeitung); }});
    return schritte;
}

// A purchase order: its goods receipt and supplier orders in both views.
std::vector<Schritt> Bestellschritte() {
    return {
        {"NeueBestellung1", {kLieferantWaehlen, ArtikelAusStamm()}, {}, nullptr, Bearbeitet('C')},
        {"SBWE", {{"TFLagerfuehrung"}}},
        {"SpeedButton8", {{"TFArtikelhistorieLief"}}},
        {"SBBestErzeug", {}, {{kOhneLieferant.Caption, kOhneLieferant.Text, ui::mrYes}}, "TFBestProt"},
        {"SBVorschau"},
        {"SpeedButton14", {{"TFLagerfuehrung"}}},
        {"SpeedButton15", {}, {kOhneLieferant}},
        // Saved as a draft.
        {"SBSpeichern", {}, {}, nullptr, [](TFormHaupt& h) { EXPECT_FALSE(h.Bearbeitung); }},
    };
}

// ---- Forms opened from other forms ---------------------------------------------

// An administrator's tool: item i, "Start", then its forms.
Schritt Werkzeug(int item, std::vector<Form> danach, std::vector<Meldung> meldungen = {}) {
    std::vector<Form> formulare = {{"TFAdmintools", ui::mrOk, [item](QDialog& f) {
                                        testsupport::Click(f, ("Item" + std::to_string(item)).c_str());
                                        Druecken(f, "BitBtn1");
                                    }}};
    formulare.insert(formulare.end(), danach.begin(), danach.end());
    return {"Werkzeuge1", formulare, meldungen};
}

// In list mode: the forms behind the buttons of the forms the menus open.
// bild: a picture in the client folder; dokument: a file outside it.
std::vector<Schritt> Formwege(const fs::path& bild, const fs::path& dokument) {
    return {
        {"Mandantwechseln1", {{"TFDBAuswahl"}, {"TFLogin", ui::mrOk, testsupport::Anmelden("Admin")}, {"TFNotizen"}},
         {}, nullptr, [](TFormHaupt& h) { EXPECT_EQ(h.AktBenutzer, "Admin"); }},
        Werkzeug(0, {{"TFSQL"}}),
        Werkzeug(1, {{"TAlteVorgaengeLoeschen"}}),
        Werkzeug(2, {{"TFArtikelpreise"}}),
        Werkzeug(6, {{"TFAdressImport"}}),
        Werkzeug(10, {{"TFSperr"}}),
        // The layout editor: area height, long-text settings, the object
        // dialogs of a text field and a rectangle.
        Werkzeug(5, {Oeffnet("TFFormulareditor", {"SpeedButton5", "SB5", "SB0", "SBNeuerText", "SBBearb",
                                                   "SBNeuesRechteck", "SBBearb", "SBNeuesBild", "SBBearb", "SB2",
                                                   "SBNeuerRichtext", "SBBearb"}),
                     {"TFFormulareditor_Hoehe"}, {"TFLangtextInfo"}, {"TFFormular_Textfeld"},
                     {"TFFormular_Rechteck"}, Datei(bild), {"TFFormular_Bild"}, {"TFFormular_Richtext"}},
                 {{"Frage...", "Soll das Formular \"unbekannt\" gespeichert werden?", ui::mrNo}}),
        {"Einstellungen", {Oeffnet("THaupteinstellungen", {"SBKonten"}), {"TFKonten"}}, {kVoreinstellungen}},
        {"Kassenbuch1", {Oeffnet("TFKasse", {"BBAnfangsbestand", "BBNummerieren"}), {"TFKasseAnfang"},
                         {"TFStartnummer"}}},
        {"Artikel1", {Oeffnet("TFArtikelstamm", {"Drucken", "SBLiefSuchen", "SBKalk", "SBAbschluss"}),
                      {"TFArtikelliste1Auswahl"}, {"TFLiefSuche"}, {"TFKalkulation"}, {"TFInventurabschluss"}}},
        // The customer's invoices of a period, a document's positions, an
        // open item booked.
        {"Kunden1", {Oeffnet("TKundenstamm", {Handlung([](QDialog& f) { testsupport::SetText(f, "Suchbegriff", "Kunde"); }),
                                              "BitBtn1", Seite("TSDokumente"), ErsteZeile("DBGridDocs"), "BBAnzeigen",
                                              Seite("TSOffenePosten"), ErsteZeile("DBGridOPs"), "Buchung"}),
                     {"TDatueb"}, {"Vorschau"}, {"TFPosAnzeigen"}, {"TFOPBearbeiten"}}},
        {"Lieferantenstamm1", {Oeffnet("TFLieferantenstamm", {"BBRe", "BitBtn1", Seite("TSOPs"),
                                                              ErsteZeile("DBGridOPs"), "Buchung"}),
                               {"TFRechnungseingang"}, {"TFREBuchStartKred"}, {"TFREBuchen"}}},
        {"Projekte2", {Oeffnet("TFProjektstamm", {"BBKosten", "BBExtDokNeu"}), {"TFKostenerfassung"},
                       Datei(dokument), {"TFDokumentname"}},
         {{"Frage", "Die Datei muss jetzt in den Ordner Dokumente des Mandante kopiert werden.\r\nWeiter?"}}},
        {"Finanzauswertungen1", {Oeffnet("TFAuswertungen", {"SBStart"}), {"TFEUeRechnung"},
                                 {"TFKontrollausgabe"}, {"TFPreview"}}},
        // A due follow-up planned anew, then its document opened.
        {"Wiedervorlage", {{"TFWiedervorl", ui::mrOk, [](QDialog& f) {
                               auto& grid = testsupport::Child<QTableView>(f, "DBGrid1");
                               const QPoint zeile = grid.visualRect(grid.model()->index(0, 0)).center();
                               QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, zeile);
                               QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, zeile);
                           }}, {"TFKalender2"}},
         {{"Achtung...", "Sie können den Eintrag in der Wiedervorlage\r\njetzt entfernen oder neu verplanen.\r\n\r\n"
                         "Eintrag jetzt entfernen?", ui::mrNo}},
         nullptr, Bearbeitet('R')},
        {"ReAbbruch", {}, {kOhneSpeichern}},
        {"Termine/Notizen", {{"TFNotizen", ui::mrCancel, [](QDialog& f) {
                                 QTableWidget& sg = testsupport::Child<QTableWidget>(f, "SG");
                                 QTest::mouseClick(sg.viewport(), Qt::LeftButton, {},
                                                   sg.visualRect(sg.model()->index(8, 0)).center());
                             }}, {"TFTermineingabe"}}},
    };
}

class WholeProgramTest : public ProgrammTest {
protected:
    // What the walk needs besides the empty data folder: the help files of
    // the program folder, and in the client a customer, a supplier, an
    // article, a layout and a backup folder.
    void Hilfedateien() {
        // The e-invoice's header template "Kopf ändern" edits.
        std::ofstream(programm_ / "XRechnung.txt")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ubl:Invoice xmlns:ubl=\"" << xrechnung::kUblInvoice
            << "\"\r\n xmlns:cbc=\"" << xrechnung::kUblCbc << "\">\r\n<cbc:CustomizationID>urn:cen.eu:en16931:2017#"
            << "compliant#urn:xeinkauf.de:kosit:xrechnung_3.0</cbc:CustomizationID>\r\n";
        // The help files as the build puts them beside the program.
        for (const char* datei : {"auftragsbearbeitung.pdf", "AuftragUeb.jpg"}) {
            fs::copy_file(fs::path(BELVORA_PROGRAM_DIR) / datei, programm_ / datei);
        }
    }
    void Stammdaten() {
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Kunde', 'Kunde GmbH', 'Bonn')");
        Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Name1, Ort) VALUES (70001, 'Lieferant', 'Lieferant KG', 'Köln')");
        Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, UST, VK, VK2, VK3, EK) "
            "VALUES ('4711', 'Schraube M8', 'Stk', 1, 12.5, 11, 10, 6)");
        // A contact and a delivery address of the customer (the XRechnung
        // form's pickers), a customer with a notice, stock kept for the
        // article, a project, an incoming invoice of the supplier.
        Sql("INSERT INTO Ansprechpartner (Nummer, Art, Name) VALUES (10005, 'D', 'Frau Berg')");
        Sql("INSERT INTO Lieferadressen (Kunde, Lieferort, Name1, Ort) VALUES (10005, 1, 'Baustelle', 'Bonn')");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort, Hinweis) "
            "VALUES (10006, 'Hinweiskunde', 'Hinweis GmbH', 'Bonn', 'Nur gegen Vorkasse')");
        Sql("UPDATE Globals SET Hinweisanzeigen = TRUE, Bestandsfuehrung = 'Rechnung'");
        Sql("UPDATE Artikel SET Bestandfuehren = TRUE, Bestand = 100");
        Sql("INSERT INTO Projekte (Nummer, Bezeichnung, KNr, KKBez) VALUES (1, 'Neubau', 10005, 'Kunde')");
        Sql("INSERT INTO Dokumente (DokArt, Nummer, Datum, Kundennummer, KurzBez, GesBrutto, Offen) "
            "VALUES ('S', 1, CURRENT_DATE, '70001', 'Lieferant', 50, 50)");
        Sql("INSERT INTO Auswertungen (Bezeichnung, Formular, Posanker) VALUES ('Ergebnis', 'Standard', 1)");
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
    // at start, and with geburtstag the birthday of a customer's contact
    // before them.
    TFormHaupt& AlsAdmin(bool geburtstag = false) {
        return Starten("Admin", "", [geburtstag] {
            dac::TZadQuery q(nullptr);
            q.SetDatabaseName("Datenbank");
            const auto sql = [&q](const char* text) {
                q.SQL().Clear();
                q.SQL().Add(text);
                q.ExecSQL();
            };
            sql("UPDATE \"User.dat\" SET ErfAlt = TRUE WHERE Name = 'Admin'");
            if (!geburtstag) return;
            sql("INSERT INTO Kunden (Nummer, Kurzbez) VALUES (10007, 'Geburtstagskunde')");
            sql("INSERT INTO Ansprechpartner (Nummer, Art, Name, GebDatum) VALUES (10007, 'D', 'Herr Jubel', '13.12.1966')");
        }, geburtstag ? std::vector<const char*>{"TFGeburtst", "TFNotizen"} : std::vector<const char*>{"TFNotizen"});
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

// The form classes of forms/.
std::set<std::string> Formklassen() {
    std::set<std::string> klassen;
    for (const fs::directory_entry& e : fs::directory_iterator(BELVORA_FORMS_DIR)) {
        if (e.path().extension() == ".ui") klassen.insert(e.path().stem().string());
    }
    return klassen;
}

// Forms the walk does not open from a menu, a button or another form, and
// where they open; gezeigt: the test shows them on that path itself.
struct Anderswo {
    const char* Form;
    const char* Wo;
    bool Gezeigt;
};
const Anderswo kAnderswo[] = {
    {"TFStartBild", "the program's main shows it before the main form (here as main does)", true},
    {"TFHWP", "the data takeover's menu item, its user's only (walked by the restricted user)", false},
    {"TFZBConvert", "the data takeover's user's menu item (walked by the restricted user)", false},
    {"TFProtokoll", "the data takeover's log, shown when a run of the other program's server rejects records",
     false},
    {"TFAuswahl", "the shell's plain picker where master data installs none: never in the program", false},
    {"TFDokumente", "no control of the program opens it: its project service has no caller", false},
    {"TFFormularwahl", "a print or page view whose layout box holds no layout name asks with it (the print tests show it)",
     false},
};

TEST_F(WholeProgramTest, EveryCommandOfTheAdministrator) {
    Fensterbuch fenster;
    {
        // As the program's main shows it.
        shell::TFStartBild start;
        start.show();
        QApplication::processEvents();
        start.close();
    }
    Oeffner oeffner;
    std::vector<testsupport::RecordedJob> gedruckt;
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>("Testdrucker", &gedruckt));
    Hilfedateien();
    TFormHaupt& h = AlsAdmin(true);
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
    ASSERT_EQ(Wert("SELECT DokArt, Nummer FROM Dokumente WHERE DokArt = 'A'"), "A;1");
    ASSERT_FALSE(gedruckt.empty());

    ASSERT_TRUE(Gehen(Dokumentschritte()));
    ASSERT_TRUE(Gehen({{"Rechnungen", {}, {}, nullptr, [](TFormHaupt& h) { EXPECT_FALSE(h.Rechnungen.IsEmpty()); }}}));
    testsupport::SaveScreenshot(h, "main-list-invoice.png");
    ASSERT_TRUE(Gehen(Bestellschritte()));

    // The forms behind the forms: a follow-up due, a picture for a layout, a
    // file to file with a project.
    Sql("INSERT INTO Wiedervorlage (User, DokArt, Nr, Datum, KurzBez) VALUES ('Admin', 'R', " +
        Wert("SELECT Nummer FROM Dokumente WHERE DokArt = 'R'") + ", '13.12.2026', 'Kunde')");
    const fs::path bild = fs::path(h.DBPfad) / "logo.png";
    QImage logo(20, 10, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(QString::fromStdString(bild.string()), "PNG"));
    const fs::path dokument = dir_.path() / "plan.pdf";
    std::ofstream(dokument) << "%PDF-1.4\n";
    ASSERT_TRUE(Gehen(Formwege(bild, dokument)));

    // Every form of forms/ was shown, or opens on a path the test names.
    std::set<std::string> anderswo;
    for (const Anderswo& a : kAnderswo) {
        anderswo.insert(a.Form);
        EXPECT_EQ(fenster.Gesehen().count(a.Form), a.Gezeigt ? 1u : 0u) << a.Form << ": " << a.Wo;
    }
    for (const std::string& form : Formklassen()) {
        EXPECT_TRUE(fenster.Gesehen().count(form) || anderswo.count(form)) << form << " is opened nowhere";
    }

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

// ---- A user with restricted rights ---------------------------------------------

// The data takeover's user (his name adds its two menu items), no
// administrator: every right "N" but invoices, which he may look at ("R").
constexpr const char* kEingeschraenkt = "HWP";
const Meldung kBerechtigung{"Fehler", "Berechtigung fehlt! Weiter mit OK"};
const Meldung kNurAdmin{"Fehler", "Ausführung nur mit Administratorrecht möglich! Weiter mit OK"};
const Meldung kKeineNeuanlage{"Fehler...", "Kein Recht zur Neuanlage!"};

std::vector<Schritt> EingeschraenkteSchritte() {
    const auto verweigert = [](const char* name) { return Schritt{name, {}, {kBerechtigung}}; };
    const auto keineNeuanlage = [](const char* name) { return Schritt{name, {}, {kKeineNeuanlage}}; };
    return {
        verweigert("neuerMandant1"),
        keineNeuanlage("NeuesAngebot1"),
        keineNeuanlage("NeuerAuftrag1"),
        keineNeuanlage("NeuerLieferschein1"),
        keineNeuanlage("NeueRechnung1"),
        keineNeuanlage("NeueBestellung1"),
        keineNeuanlage("NeueGutschrift1"),
        keineNeuanlage("SBNeu"),
        keineNeuanlage("PMNeueRechnung1"),
        verweigert("Projekte2"),
        verweigert("Kunden1"),
        verweigert("Lieferantenstamm1"),
        {"Adressen1", {{"TFAdressstamm"}}},
        verweigert("Artikel1"),
        verweigert("Artikelgruppen1"),
        verweigert("Zuschlaege1"),
        verweigert("Kostenarten1"),
        {"Steuerstze1", {}, {kNurAdmin}},
        verweigert("Rechnungsausgangsbuch1"),
        verweigert("OffenePostenliste1"),
        verweigert("Statistik"),
        verweigert("Rechnungseingangsbuch1"),
        verweigert("OffenePostenKreditoren1"),
        verweigert("Buchungsjurnal"),
        verweigert("Buchungsjurnalloeschen1"),
        verweigert("Lagerbestand1"),
        verweigert("Finanzauswertungen1"),
        {"Tabexp1", {{"TFExport"}}},
        verweigert("Kassenbuch1"),
        {"Kassenzhlung1", {{"TFKassenprotokoll"}}},
        verweigert("Kassenumsatz1"),
        verweigert("Mahnwesen1"),
        {"Benutzer1", {}, {{"Fehler ...", "Änderungen nur durch den Benutzer Admin möglich!"}}},
        {"Einstellungen", {}, {kNurAdmin}},
        verweigert("Textbausteine1"),
        verweigert("Zahlungsbedingungen1"),
        {"Notizen1", {{"TFNotizen"}}},
        {"Wiedervorlage1", {{"TFWiedervorlage"}}},
        verweigert("Datensicherung1"),
        {"Werkzeuge1", {}, {{"Fehler ...", "Änderungen nur durch den Benutzer Admin möglich!"}}},
        // The other trade program's server answers here through a stand-in.
        {"HWPUebernahme1", {}, {}, "TFHWP"},
        {"ZBsergaenzen1", {{"TFZBConvert"}}},
        // The tree runs the same checks.
        verweigert("Kunden"),
        {"Steuersätze", {}, {kNurAdmin}},
        verweigert("Kassenbuch"),
        {"Voreinstellungen", {}, {kNurAdmin}},
        verweigert("Textbausteine"),
        {"OP-Verwaltung", {{"TFOPVerw"}}},
        // An invoice he may only look at: opened read-only.
        {"Rechnungen", {}, {}, nullptr, Liste("Rechnungen")},
        {"OefnenRechnung", {}, {}, nullptr, Bearbeitet('R')},
    };
}

// What a user who may only look at a document cannot use in the editor.
const char* const kNurLesenGesperrt[] = {
    "SBSpeichern", "SBEinfuegen", "SBEinfAnf", "SBLoeschen", "SBLangtext", "SBVortext", "SBEndtext",
    "SBKopfdaten", "SBPreiseaendern", "SpeedButton13", "SBZAIn", "SpeedButton16", "SpeedButton1",
    "SpeedButton17", "SpeedButton2", "SpeedButton21", "SpeedButton3", "SpeedButton22", "SpeedButton4",
    "SpeedButton23", "SpeedButton5", "SpeedButton19", "SpeedButton6", "SpeedButton18", "SpeedButton8",
    "SpeedButton11", "SpeedButton9", "SpeedButton12", "Kopfdaten1", "Vortext1", "Endtext1",
    "ZeileAusschneiden1", "ZwischenablageEinfuegen1", "ZwischenablageAnzeigen1", "ZwischenablageVerbergen1",
    "MWStAendern1", "SpeichernRechnung", "WandelnAuftrag1", "WandelnLieferschein1", "WandelnRechnung1"};

TEST_F(WholeProgramTest, ARestrictedUserIsRefusedWhatHisRightsLockAndSeesAnInvoiceReadOnly) {
    {
        AlsAdmin();
        Sql(std::string("INSERT INTO \"User.dat\" (Name, Passwort, Admin, Rechte, ErfAlt, KeineNotizen) VALUES ('") +
            kEingeschraenkt + "', 'geheim', 'N', '" + std::string(27, 'N') + "R" + std::string(52, 'N') +
            "', TRUE, FALSE)");
        Sql("INSERT INTO Dokumente (DokArt, Nummer, Datum, Kundennummer, KurzBez, GesBrutto, Offen) "
            "VALUES ('R', 1001, CURRENT_DATE, '10005', 'Kunde', 119, 119)");
        Sql("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung, Menge) "
            "VALUES (1001, 'R', 1, 'Montage', 1)");
        testsupport::ScriptedMessages messages;
        Beenden(messages);
    }
    Fensterbuch fenster;
    testsupport::FakeHwpServer hwp;
    testsupport::FakeHwpServer::Installed hwpDa(hwp);
    TFormHaupt& h = Starten(kEingeschraenkt, "geheim", {}, {"TFNotizen"});
    ASSERT_EQ(h.AktBenutzer, kEingeschraenkt);
    ASSERT_FALSE(h.IstAdmin);
    ASSERT_TRUE(Gehen(EingeschraenkteSchritte()));
    // The data takeover's forms, which only he reaches.
    for (const char* form : {"TFHWP", "TFZBConvert"}) EXPECT_EQ(fenster.Gesehen().count(form), 1u) << form;
    EXPECT_TRUE(h.Editor.NurLesen);
    for (const char* name : kNurLesenGesperrt) {
        SCOPED_TRACE(name);
        const QString n = QString::fromLatin1(name);
        QAction* a = Menueeintrag(h, n);
        QAbstractButton* b = h.findChild<QAbstractButton*>(n);
        ASSERT_TRUE(a != nullptr || b != nullptr);
        EXPECT_FALSE(a != nullptr ? Erreichbar(*a) : b->isEnabled());
    }
    EXPECT_TRUE(h.Controls().SBVorschau->isEnabled());
    ASSERT_TRUE(Gehen({{"ReAbbruch", {}, {kOhneSpeichern}}}));
    // No backup question for him.
    testsupport::ScriptedMessages messages;
    h.close();
    EXPECT_FALSE(h.isVisible());
    h_.reset();
}

// ---- A restart ----------------------------------------------------------------

// What the user left in the editor comes back after a restart: "mit
// Zusatztext drucken", the position grid's column widths, and the trays he
// chose in the print dialog of a page view still open when he quit.
TEST_F(WholeProgramTest, TheEditorsChoicesAreKeptOverARestart) {
    std::vector<testsupport::RecordedJob> gedruckt;
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>("Testdrucker", &gedruckt));
    testsupport::FakeTraySource schaechte;
    schaechte.trays["Testdrucker"] = {testsupport::FakeTray("Fach 1", 257), testsupport::FakeTray("Fach 2", 258)};
    const auto aufDerSeite = [] {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Datenbank");
        q.SQL().Add("UPDATE \"User.dat\" SET ErfAlt = FALSE, KeineNotizen = TRUE WHERE Name = 'Admin'");
        q.ExecSQL();
    };
    const auto druckdialog = [](const std::function<void(print::TFDruckereinstellungen&)>& fill) {
        return Form{"TFDruckereinstellungen", ui::mrCancel, [fill](QDialog& f) {
                        fill(static_cast<print::TFDruckereinstellungen&>(f));
                    }};
    };
    {
        TFormHaupt& h = Starten("Admin", "", aufDerSeite);
        Stammdaten();
        Sql("UPDATE Globals SET Schachtsteuerung = TRUE");
        ASSERT_TRUE(Gehen({{"NeuesAngebot1", {kKundeWaehlen, ArtikelAusStamm()}, {}, nullptr, Bearbeitet('A')}}));
        ASSERT_TRUE(h.Controls().PErfassungNeu->isVisible());
        // The grid's description column dragged wider, the extra text on.
        h.Positionen().setColumnWidth(shell::kSpBezeichnung, 250);
        ASSERT_TRUE(Gehen({{"CBLangText1"},
                           {"SBVorschau", {druckdialog([](print::TFDruckereinstellungen& d) {
                                d.ComboBox1->setCurrentText("Fach 2 (258)");
                                d.ComboBox2->setCurrentText("Fach 1 (257)");
                            })}}}));
        // Quit with the page view open.
        testsupport::ScriptedMessages messages;
        messages.Expect("Achtung...", "Achtung Dokument evtl. nicht gespeichert!\r\nTrotzdem beenden?", ui::mrYes);
        Beenden(messages);
    }
    TFormHaupt& h = Starten("Admin", "", aufDerSeite);
    EXPECT_EQ(h.Positionen().columnWidth(shell::kSpBezeichnung), 250);
    EXPECT_EQ(h.Positionen().columnWidth(shell::kSpMenge), shell::Spaltenbreite(shell::kSpMenge));
    for (const char* name : {"CBLangText", "CBLangText1"}) {
        EXPECT_TRUE(h.findChild<QCheckBox*>(name)->isChecked()) << name;
    }
    ASSERT_TRUE(Gehen({{"NeuesAngebot1", {kKundeWaehlen, ArtikelAusStamm()}, {}, nullptr, Bearbeitet('A')},
                       {"SBVorschau", {druckdialog([](print::TFDruckereinstellungen& d) {
                            EXPECT_EQ(d.ComboBox1->currentText().toStdString(), "Fach 2 (258)");
                            EXPECT_EQ(d.ComboBox2->currentText().toStdString(), "Fach 1 (257)");
                        })}},
                       {"SpeedButton10", {}, {kOhneSpeichern}}}));
    EXPECT_TRUE(gedruckt.empty());
    testsupport::ScriptedMessages messages;
    Beenden(messages);
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>());
}

// What the help commands open comes with the program: the build puts the
// README as a PDF file and its section on entering positions as a picture
// beside it, and from there the commands show them.
TEST_F(WholeProgramTest, TheHelpFilesComeWithTheProgram) {
    const fs::path ordner(BELVORA_PROGRAM_DIR);
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QString::fromStdString((ordner / "auftragsbearbeitung.pdf").string()), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString handbuch = QString::fromUtf8(text.readAllStandardOutput());
    // The German user guide, without the developers' commands.
    for (const char* erwartet : {"Belvora", "Erste Schritte", "Positionen erfassen", "Drucken", "XRechnung",
                                 "Mehrere Arbeitsplätze", "Datensicherung", "Mandant", "Adressen Importieren"})
        EXPECT_TRUE(handbuch.contains(QString::fromUtf8(erwartet))) << erwartet;
    for (const char* fremd : {"scripts/", "cmake", "First steps", "build/"})
        EXPECT_FALSE(handbuch.contains(QString::fromUtf8(fremd))) << fremd;
    const QImage bild(QString::fromStdString((ordner / "AuftragUeb.jpg").string()), "JPG");
    ASSERT_FALSE(bild.isNull());
    EXPECT_GE(bild.width(), 800);
    EXPECT_GE(bild.height(), 600);

    Oeffner oeffner;
    Hilfedateien();
    TFormHaupt& h = AlsAdmin();
    ASSERT_FALSE(h.Abbruch);
    Stammdaten();
    // "Kurzbeschreibung" hands the manual to the desktop's PDF viewer.
    ASSERT_TRUE(Gehen({{"Kurzbeschreibung1"}}));
    ASSERT_EQ(oeffner.Geoeffnet.size(), 1u);
    EXPECT_EQ(oeffner.Geoeffnet[0].toLocalFile().toStdString(), (programm_ / "auftragsbearbeitung.pdf").string());
    // The editor's "Hilfe" shows the picture.
    ASSERT_TRUE(Gehen({{"NeuesAngebot1", {kKundeWaehlen, ArtikelAusStamm()}, {}, nullptr, Bearbeitet('A')}}));
    testsupport::ScriptedDialogs dialoge;
    dialoge.Expect("TFHilfeErf", [&](QDialog& f) {
        const auto* anzeige = f.findChild<QLabel*>(QStringLiteral("Image1"));
        ASSERT_NE(anzeige, nullptr);
        EXPECT_EQ(anzeige->pixmap().size(), bild.size());
        testsupport::SaveScreenshot(f, "help-entry.png");
    });
    h.Kommando("SBErfHilfe1");
    dialoge.Verify();
}

}  // namespace
}  // namespace programtest

#include "whole_program_test.moc"
