/*
 * Turns menu entries, banner buttons and tree nodes into one set of named commands. The table
 * kKommandos holds each command's menu, caption, shortcut, rule while a document is edited, rights
 * check and opener; MenueAufbauen and KnoepfeVerbinden build and connect the controls from it.
 * Apart from one check box, these lead to TFormHaupt::Kommando, which looks the name up, applies
 * the checks in a fixed order and runs either a handler from Eigenlogik or the registered form.
 * Handlers and forms exchange results through public members of the main form, several of which
 * are reset before a form opens and read after it closes.
 */
#include "app/shell/main_commands.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QShortcutEvent>
#include <QToolButton>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "app/shell/settings_dialog.h"
#include "app/shell/about_box.h"
#include "app/shell/clock.h"
#include "app/shell/entry_help_form.h"
#include "app/shell/positions_view_form.h"
#include "app/shell/query_text.h"
#include "app/shell/sort_choice_form.h"
#include "app/shell/user_rights.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFormHaupt.h"

namespace shell {

using namespace rtl::literals;
using ui::FromQt;
using ui::ToQt;

namespace {

using B = TBeimBearbeiten;
using P = TRechtPruefung;

// clang-format off
const std::vector<TKommando> kKommandos = {
    // &Datei
    {"OefnenRechnung", "Datei1", "Ö&ffnen", "Ctrl+F", B::Erlaubt, P::Keine, 0, "OefnenRechnung"},
    {"SpeichernRechnung", "Datei1", "&Speichern", "Ctrl+S", B::Erlaubt, P::Keine, 0, "SpeichernRechnung"},
    {"Mandantwechseln1", "Datei1", "Mandant &wechseln", "Ctrl+D", B::Still, P::Keine, 0, ""},
    {"neuerMandant1", "Datei1", "Mandant &kopieren", "", B::Erlaubt, P::Keine, 0, ""},
    {"NeuesAngebot1", "Datei1", "Neues &Angebot", "Ctrl+A", B::Erlaubt, P::Keine, 0, "NeuesAngebot1"},
    {"NeuerAuftrag1", "Datei1", "Neuer A&uftrag", "Ctrl+U", B::Erlaubt, P::Keine, 0, "NeuerAuftrag1"},
    {"NeuerLieferschein1", "Datei1", "Neuer &Lieferschein", "Ctrl+L", B::Erlaubt, P::Keine, 0, "NeuerLieferschein1"},
    {"NeueRechnung1", "Datei1", "Neue &Rechnung", "Ctrl+N", B::Erlaubt, P::Keine, 0, "NeueRechnung1"},
    {"NeueBestellung1", "Datei1", "Neue &Bestellung", "", B::Erlaubt, P::Keine, 0, "NeueBestellung1"},
    {"NeueGutschrift1", "Datei1", "Neue &Gutschrift", "Ctrl+G", B::Erlaubt, P::Keine, 0, "NeueGutschrift1"},
    {"FileExit1", "Datei1", "&Beenden", "Ctrl+E", B::Erlaubt, P::Keine, 0, ""},
    // &Bearbeiten: the editor's commands, registered by the editor.
    {"Kopfdaten1", "Bearbeiten1", "Ko&pfdaten", "", B::Erlaubt, P::Keine, 0, "Kopfdaten1"},
    {"Vortext1", "Bearbeiten1", "&Vortext", "", B::Erlaubt, P::Keine, 0, "Vortext1"},
    {"Endtext1", "Bearbeiten1", "&Endtext", "", B::Erlaubt, P::Keine, 0, "Endtext1"},
    {"WandelnAuftrag1", "Bearbeiten1", "Wandeln in Auftrag", "", B::Erlaubt, P::Keine, 0, "WandelnAuftrag1"},
    {"WandelnLieferschein1", "Bearbeiten1", "Wandeln in Lieferschein", "", B::Erlaubt, P::Keine, 0, "WandelnLieferschein1"},
    {"WandelnRechnung1", "Bearbeiten1", "Wandeln in Rechnung", "", B::Erlaubt, P::Keine, 0, "WandelnRechnung1"},
    {"KopierenAngebot1", "Bearbeiten1", "Kopieren in Angebot", "", B::Erlaubt, P::Keine, 0, "KopierenAngebot1"},
    {"KopierenAuftrag1", "Bearbeiten1", "Kopieren in Auftrag", "", B::Erlaubt, P::Keine, 0, "KopierenAuftrag1"},
    {"KopierenLieferschein1", "Bearbeiten1", "Kopieren in Lieferschein", "", B::Erlaubt, P::Keine, 0, "KopierenLieferschein1"},
    {"KopierenRechnung1", "Bearbeiten1", "Kopieren in Rechnung", "", B::Erlaubt, P::Keine, 0, "KopierenRechnung1"},
    {"KopierenGutschrift1", "Bearbeiten1", "Kopieren in Gutschrift", "", B::Erlaubt, P::Keine, 0, "KopierenGutschrift1"},
    {"KopierenBestellung1", "Bearbeiten1", "Kopieren in Bestellung", "", B::Erlaubt, P::Keine, 0, "KopierenBestellung1"},
    {"ZwischenablageAdd1", "Bearbeiten1", "akt. Zeile in die Zwischenablage kopieren", "", B::Erlaubt, P::Keine, 0, "ZwischenablageAdd1"},
    {"ZeileAusschneiden1", "Bearbeiten1", "akt. Zeile ausschneiden", "", B::Erlaubt, P::Keine, 0, "ZeileAusschneiden1"},
    {"ZwischenablageEinfuegen1", "Bearbeiten1", "Zwischenablage an akt. Position einfügen", "", B::Erlaubt, P::Keine, 0, "ZwischenablageEinfuegen1"},
    {"ZwischenablageClear1", "Bearbeiten1", "Zwischenablage löschen", "", B::Erlaubt, P::Keine, 0, "ZwischenablageClear1"},
    {"ZwischenablageAnzeigen1", "Bearbeiten1", "Zwischenablage anzeigen", "", B::Erlaubt, P::Keine, 0, "ZwischenablageAnzeigen1"},
    {"ZwischenablageVerbergen1", "Bearbeiten1", "Zwischenablage verbergen", "", B::Erlaubt, P::Keine, 0, "ZwischenablageVerbergen1"},
    {"MWStAendern1", "Bearbeiten1", "MWSt - Satz aller Positionen ändern", "", B::Erlaubt, P::Keine, 0, "MWStAendern1"},
    {"PositionInMaterial1", "Bearbeiten1", "Position in den Artikelstamm übernehmen", "", B::Erlaubt, P::Keine, 0, "TFArtikelstamm"},
    // &Ansicht: the list by kind (AktDokArt stays).
    {"Angebote1", "Ansicht1", "&Angebote", "", B::Erlaubt, P::Keine, 0, ""},
    {"Auftrge1", "Ansicht1", "A&ufträge", "", B::Erlaubt, P::Keine, 0, ""},
    {"Lieferscheine1", "Ansicht1", "&Lieferscheine", "", B::Erlaubt, P::Keine, 0, ""},
    {"Rechnungen2", "Ansicht1", "&Rechnungen", "", B::Erlaubt, P::Keine, 0, ""},
    {"Gutschriften1", "Ansicht1", "&Gutschriften", "", B::Erlaubt, P::Keine, 0, ""},
    {"Bestellungen1", "Ansicht1", "&Bestellungen", "", B::Erlaubt, P::Keine, 0, ""},
    // &Stammdaten
    {"Projekte2", "Stammdaten1", "&Projekte", "", B::Verweigert, P::NGesperrt, 23, "TFProjektstamm"},
    {"Kunden1", "Stammdaten1", "&Kundenstamm", "", B::Verweigert, P::NGesperrt, 4, "TKundenstamm"},
    {"Lieferantenstamm1", "Stammdaten1", "&Lieferantenstamm", "", B::Verweigert, P::NGesperrt, 5, "TFLieferantenstamm"},
    {"Adressen1", "Stammdaten1", "A&dressen", "", B::Still, P::Keine, 0, "TFAdressstamm"},
    {"Artikel1", "Stammdaten1", "&Artikelstamm", "", B::Verweigert, P::NGesperrt, 3, "TFArtikelstamm"},
    {"Artikelgruppen1", "Stammdaten1", "Artikel&gruppen", "", B::Verweigert, P::NGesperrt, 9, "TFAGR"},
    {"Zuschlaege1", "Stammdaten1", "&Zuschläge", "", B::Verweigert, P::NGesperrt, 10, "TFZuschlaege"},
    {"Kostenarten1", "Stammdaten1", "&Kostenarten", "", B::Verweigert, P::NGesperrt, 10, "TFKostenarten"},
    {"Steuerstze1", "Stammdaten1", "&Steuersätze", "", B::Verweigert, P::Admin, 0, "TFSteuersaetze"},
    // &Auswertungen
    {"Rechnungsausgangsbuch1", "Auswertungen1", "&Rechnungsausgangsbuch", "", B::Erlaubt, P::JNoetig, 11, "TFRABuchStart"},
    {"OffenePostenliste1", "Auswertungen1", "&Offene-Posten Debitoren", "", B::Erlaubt, P::JNoetig, 11, "TFOPListe"},
    {"Statistik", "Auswertungen1", "&Kundenstatistik", "", B::Verweigert, P::JNoetig, 11, "TFStatistik"},
    {"Rechnungseingangsbuch1", "Auswertungen1", "Rechn&ungseingangsbuch", "", B::Erlaubt, P::JNoetig, 12, "TFREBuchStart"},
    {"OffenePostenKreditoren1", "Auswertungen1", "Offene &Posten Kreditoren", "", B::Erlaubt, P::JNoetig, 12, "TFOPListeK"},
    {"Buchungsjurnal", "Auswertungen1", "&Buchungsjournal", "", B::Erlaubt, P::JNoetig, 13, "TFBuchungsjurnalStart"},
    {"Buchungsjurnalloeschen1", "Auswertungen1", "Buchungsjournal &löschen", "", B::Erlaubt, P::JNoetig, 14, "TFBuchungsjurnalloeschen"},
    {"Lagerbestand1", "Auswertungen1", "La&gerbestand", "", B::Verweigert, P::JNoetig, 15, "TFLagerbestandStart"},
    {"Finanzauswertungen1", "Auswertungen1", "&Finanzauswertungen", "", B::Verweigert, P::NGesperrt, 17, "TFAuswertungen"},
    {"Auswert1", "Auswertungen1", "Auswertungen allgemein", "", B::Still, P::Keine, 0, "TFAuswert"},
    {"Tabexp1", "Auswertungen1", "Tabellen exportieren", "", B::Erlaubt, P::Keine, 0, "TFExport"},
    // &Kassenbuch
    {"Kassenbuch1", "Kassenbuch2", "&Kassenbuch", "", B::Erlaubt, P::NGesperrt, 18, "TFKasse"},
    {"Kassenzhlung1", "Kassenbuch2", "Kassen&zählung", "", B::Erlaubt, P::Keine, 0, "TFKassenprotokoll"},
    {"Kassenumsatz1", "Kassenbuch2", "Kassen&umsatz", "", B::Erlaubt, P::NGesperrt, 18, "TFKassenumsatzStart"},
    // &Mahnwesen
    {"Mahnwesen1", "Mahnwesen2", "&Mahnwesen", "", B::Erlaubt, P::JNoetig, 19, "TFMahnwesenStart"},
    // E&xtras
    {"Benutzer1", "Extras1", "Mitarbeiter / &Benutzer", "", B::Erlaubt, P::AdminName, 0, "TFUser"},
    {"Einstellungen", "Extras1", "&Voreinstellungen", "", B::Verweigert, P::Admin, 0, ""},
    {"Textbausteine1", "Extras1", "&Textbausteine", "", B::Still, P::NGesperrt, 6, "TFTextbausteine"},
    {"Zahlungsbedingungen1", "Extras1", "Zahlungsbe&dingungen", "", B::Still, P::NGesperrt, 7, "TFZahlungsbedingungen"},
    {"Notizen1", "Extras1", "&Notizen + Termine", "", B::Erlaubt, P::Keine, 0, "TFNotizen"},
    {"Wiedervorlage1", "Extras1", "W&iedervorlage", "", B::Erlaubt, P::Keine, 0, "TFWiedervorlage"},
    {"Datensicherung1", "Extras1", "&Datensicherung", "", B::Erlaubt, P::Keine, 0, "Datensicherung"},
    {"Werkzeuge1", "Extras1", "&Werkzeuge zur Administration", "", B::Erlaubt, P::Keine, 0, "Werkzeuge"},
    {"Dokumentexportieren1", "Extras1", "Dokument exportieren", "", B::Erlaubt, P::Keine, 0, "Dokumentexportieren", true},
    {"Dokumentimportieren1", "Extras1", "Dokument importieren", "", B::Erlaubt, P::Keine, 0, "", true},
    {"Artikelimport1", "Extras1", "Artikelimport", "", B::Erlaubt, P::Keine, 0, "Artikelimport"},
    {"HWPUebernahme1", "", "HWP-Übernahme", "", B::Erlaubt, P::Keine, 0, "TFHWP"},
    {"ZBsergaenzen1", "", "ZBs im Kundenstamm ergänzen", "", B::Erlaubt, P::Keine, 0, "ZBsergaenzen"},
    // &Hilfe
    {"Kurzbeschreibung1", "Hilfe1", "&Kurzbeschreibung", "", B::Erlaubt, P::Keine, 0, ""},
    // No address is known for the maker's page: the entry stays disabled.
    {"Internet1", "Hilfe1", "In&ternet", "", B::Erlaubt, P::Keine, 0, "Internet"},
    {"HelpAbout1", "Hilfe1", "&Info...", "", B::Erlaubt, P::Keine, 0, ""},
    // Tool buttons of the banner and the editor panels.
    {"SBNeuAusw", "", "", "", B::Erlaubt, P::Keine, 0, ""},
    {"SBNeu", "", "", "", B::Erlaubt, P::Keine, 0, "SBNeu"},
    {"SBOeffnen", "", "", "", B::Erlaubt, P::Keine, 0, "OefnenRechnung"},
    {"SBSpeichern", "", "", "", B::Erlaubt, P::Keine, 0, "SpeichernRechnung"},
    {"SBVorschau", "", "", "", B::Erlaubt, P::Keine, 0, "SBVorschau"},
    {"SBKopfdaten", "", "", "", B::Erlaubt, P::Keine, 0, "Kopfdaten1"},
    {"SBVortext", "", "", "", B::Erlaubt, P::Keine, 0, "Vortext1"},
    {"SBEndtext", "", "", "", B::Erlaubt, P::Keine, 0, "Endtext1"},
    {"SBEinfuegen", "", "", "", B::Erlaubt, P::Keine, 0, "SBEinfuegen"},
    {"SBEinfAnf", "", "", "", B::Erlaubt, P::Keine, 0, "SBEinfAnf"},
    {"SBLangtext", "", "", "", B::Erlaubt, P::Keine, 0, "SBLangtext"},
    {"SBLoeschen", "", "", "", B::Erlaubt, P::Keine, 0, "SBLoeschen"},
    {"SBPositionen", "", "", "", B::Erlaubt, P::Keine, 0, ""},
    {"SBWiedervorlage", "", "", "", B::Erlaubt, P::Keine, 0, "TFKalender"},
    {"SpeedButton24", "", "", "", B::Erlaubt, P::Keine, 0, "TFKalender"},
    {"SBPreiseaendern", "", "", "", B::Erlaubt, P::Keine, 0, "TFPreiseaendern"},
    {"SpeedButton13", "", "", "", B::Erlaubt, P::Keine, 0, "TFPreiseaendern"},
    {"SBXRechnung", "", "", "", B::Erlaubt, P::Keine, 0, "TFXMLzugferd"},
    {"SBErfHilfe1", "", "", "", B::Erlaubt, P::Keine, 0, ""},
    // The position buttons of the table view and their twins on the page
    // view: clipboard, moving, into the article master, history, tax code.
    {"SBZAIn", "", "", "", B::Erlaubt, P::Keine, 0, "ZwischenablageAdd1"},
    {"SpeedButton16", "", "", "", B::Erlaubt, P::Keine, 0, "ZwischenablageAdd1"},
    {"SpeedButton1", "", "", "", B::Erlaubt, P::Keine, 0, "ZeileAusschneiden1"},
    {"SpeedButton17", "", "", "", B::Erlaubt, P::Keine, 0, "ZeileAusschneiden1"},
    {"SpeedButton2", "", "", "", B::Erlaubt, P::Keine, 0, "ZwischenablageEinfuegen1"},
    {"SpeedButton21", "", "", "", B::Erlaubt, P::Keine, 0, "ZwischenablageEinfuegen1"},
    {"SpeedButton3", "", "", "", B::Erlaubt, P::Keine, 0, "ZwischenablageClear1"},
    {"SpeedButton22", "", "", "", B::Erlaubt, P::Keine, 0, "ZwischenablageClear1"},
    {"SpeedButton4", "", "", "", B::Erlaubt, P::Keine, 0, "SpeedButton4"},
    {"SpeedButton23", "", "", "", B::Erlaubt, P::Keine, 0, "SpeedButton4"},
    {"SpeedButton5", "", "", "", B::Erlaubt, P::Keine, 0, "Positionhoch1"},
    {"SpeedButton19", "", "", "", B::Erlaubt, P::Keine, 0, "Positionhoch1"},
    {"SpeedButton6", "", "", "", B::Erlaubt, P::Keine, 0, "PositionRunter1"},
    {"SpeedButton18", "", "", "", B::Erlaubt, P::Keine, 0, "PositionRunter1"},
    {"SpeedButton7", "", "", "", B::Erlaubt, P::Keine, 0, "TFArtikelstamm"},
    {"SpeedButton20", "", "", "", B::Erlaubt, P::Keine, 0, "TFArtikelstamm"},
    {"SpeedButton8", "", "", "", B::Erlaubt, P::Keine, 0, "TFArtikelhistorie"},
    {"SpeedButton11", "", "", "", B::Erlaubt, P::Keine, 0, "TFArtikelhistorie"},
    {"SpeedButton9", "", "", "", B::Erlaubt, P::Keine, 0, "MWStAendern1"},
    {"SpeedButton12", "", "", "", B::Erlaubt, P::Keine, 0, "MWStAendern1"},
    // Tree nodes without a menu item.
    {"EntwuerfeAnzeigen", "", "", "", B::Erlaubt, P::Keine, 0, "TFEntwurf"},
    {"WiedervorlagenAnzeigen", "", "", "", B::Erlaubt, P::Keine, 0, "TFWiedervorl"},
    {"TermineNotizen", "", "", "", B::Erlaubt, P::Keine, 0, "TFNotizen"},
    {"OPVerwaltung", "", "", "", B::Erlaubt, P::Keine, 0, "TFOPVerw"},
};
// clang-format on

struct TMenue {
    // Object name of the menu, and the value a command's Menue field refers to.
    const char* Name;
    // UTF-8 caption; used only for menus built here, since those of the form's definition keep
    // their own.
    const char* Titel;
};
// The menu bar in order; Datei1, Auswertungen1 and Extras1 come from the
// form's definition.
const TMenue kMenues[] = {{"Datei1", "&Datei"},         {"Bearbeiten1", "&Bearbeiten"},
                          {"Ansicht1", "&Ansicht"},     {"Stammdaten1", "&Stammdaten"},
                          {"Auswertungen1", "&Auswertungen"}, {"Kassenbuch2", "&Kassenbuch"},
                          {"Mahnwesen2", "&Mahnwesen"}, {"Extras1", "E&xtras"},
                          {"Hilfe1", "&Hilfe"}};

// The pop-up of SBNeuAusw and the command each entry runs.
const std::pair<const char*, const char*> kNeuMenue[] = {
    {"Neues Angebot", "NeuesAngebot1"},         {"Neuer Auftrag", "NeuerAuftrag1"},
    {"Neuer Lieferschein", "NeuerLieferschein1"}, {"Neue Rechnung", "NeueRechnung1"},
    {"Neue Gutschrift", "NeueGutschrift1"},     {"Neue Bestellung", "NeueBestellung1"}};

// Tree node text and the command it stands for. BaumKommando compares the whole text, so a renamed
// node loses its command until its entry is changed too.
const std::pair<const char*, const char*> kBaum[] = {
    {"Projekte", "Projekte2"},
    {"Kunden", "Kunden1"},
    {"Lieferanten", "Lieferantenstamm1"},
    {"Adressen", "Adressen1"},
    {"Artikelgruppen", "Artikelgruppen1"},
    {"Zuschläge", "Zuschlaege1"},
    {"Kostenarten", "Kostenarten1"},
    {"Steuersätze", "Steuerstze1"},
    {"Artikel / Leistungen", "Artikel1"},
    {"Kassenbuch", "Kassenbuch1"},
    {"Voreinstellungen", "Einstellungen"},
    {"Textbausteine", "Textbausteine1"},
    {"Zahlungsbedingungen", "Zahlungsbedingungen1"},
    {"Entwürfe", "EntwuerfeAnzeigen"},
    {"Wiedervorlage", "WiedervorlagenAnzeigen"},
    {"Termine/Notizen", "TermineNotizen"},
    {"OP-Verwaltung", "OPVerwaltung"},
};

// The view menu's kinds: command, letter, node text.
struct TAnsicht {
    const char* Name;
    // The DokArt letter the list is filtered by.
    const char* Art;
    // UTF-8 here; converted to Windows-1252 when the handler runs, so "Aufträge" shrinks from nine
    // bytes to eight.
    const char* Knoten;
};
const TAnsicht kAnsichten[] = {{"Angebote1", "A", "Angebote"},       {"Auftrge1", "B", "Aufträge"},
                               {"Lieferscheine1", "L", "Lieferscheine"}, {"Rechnungen2", "R", "Rechnungen"},
                               {"Gutschriften1", "G", "Gutschriften"}, {"Bestellungen1", "C", "Bestellungen"}};

// Shared by RechtErlaubt and by Kommando, which also shows it for an administrator command refused
// during editing.
void AdminFehlt() {
    ui::MessageDlg("Fehler", AnsiString("Ausführung nur mit Administratorrecht möglich! Weiter mit OK"_ansi),
                   ui::mtError, ui::mbOK);
}

// The rights check of a command; false (with its message) when refused.
bool RechtErlaubt(TFormHaupt& h, const TKommando& k) {
    // The two letter checks differ for a right that is neither 'J' nor 'N': NGesperrt lets it
    // pass, JNoetig refuses it. Kunden1 with right 4 is thus open unless the letter is 'N', while
    // Statistik with right 11 needs an explicit 'J'.
    switch (k.Pruefung) {
        case P::Keine:
            return true;
        case P::NGesperrt:
            if (h.Recht(k.Recht) != 'N') return true;
            BerechtigungFehlt();
            return false;
        case P::JNoetig:
            if (h.Recht(k.Recht) == 'J') return true;
            BerechtigungFehlt();
            return false;
        case P::Admin:
            if (h.IstAdmin) return true;
            AdminFehlt();
            return false;
        case P::AdminName:
            // Asks for the user by name; having IstAdmin set is not enough here.
            if (h.AktBenutzer == "Admin") return true;
            ui::MessageDlg("Fehler ...", AnsiString("Änderungen nur durch den Benutzer Admin möglich!"_ansi),
                           ui::mtError, ui::mbOK);
            return false;
    }
    // Reached only by a value outside the enumerators, which is refused without a message.
    return false;
}

// The text of an editor control (ReNr) when the editor has made it.
AnsiString Steuertext(const TFormHaupt& h, const char* name) {
    // Reads the text through Qt's property system, so the control may be of any class with a text
    // property. A missing control or property gives an empty string.
    const QObject* control = h.findChild<QObject*>(QString::fromLatin1(name));
    return control != nullptr ? FromQt(control->property("text").toString()) : AnsiString();
}

// innen picks the second name of the pair and runs that opener directly, without the checks in
// Kommando. For 'R' that is NeueRechnung after the project form, but the command NeueRechnung1
// after the customer form. An unknown letter does nothing, and neither does 'C' after the customer
// form, whose first name is empty.
void NeuesDokumentDerArt(TFormHaupt& h, char art, bool innen) {
    // The menu commands (with their own checks) after the customer form,
    // the inner routines after the project form.
    static const std::map<char, std::pair<const char*, const char*>> kNeu = {
        {'A', {"NeuesAngebot1", "NeuesAngebot"}},         {'B', {"NeuerAuftrag1", "NeuerAuftrag"}},
        {'L', {"NeuerLieferschein1", "NeuerLieferschein"}}, {'R', {"NeueRechnung1", "NeueRechnung"}},
        {'G', {"NeueGutschrift1", "NeueGutschrift"}},     {'C', {"", "NeueBestellung"}}};
    auto it = kNeu.find(art);
    if (it == kNeu.end()) return;
    if (innen) {
        ShowRegisteredForm(it->second.second);
    } else if (*it->second.first != '\0') {
        h.Kommando(it->second.first);
    }
}

// What the customer and project forms ask for when they close.
void Rueckgabe(TFormHaupt& h, bool projekte) {
    // Each request flag is cleared before it is acted on, so anything that opens further forms
    // from here finds it already spent.
    if (h.DokumentOeffnen) {
        h.DokumentOeffnen = false;
        h.DokumentImEditorOeffnen();
    } else {
        h.BaumknotenWaehlen();
    }
    if (!projekte) h.LetzteProjekteAktualisieren();
    if (h.NeuesDokumentAnfrage) {
        h.NeuesDokumentAnfrage = false;
        // projekte doubles as innen: the project form leads to the inner routine, the customer
        // form to the checked command.
        NeuesDokumentDerArt(h, h.DokKopf.DokArt, projekte);
    } else if (h.Kunden.Active()) {
        // Closing and reopening reads the rows again, so changes made in the form reach the
        // customer list; a closed dataset stays closed.
        h.Kunden.Close();
        h.Kunden.Open();
    }
}

void Kunden1Execute(TFormHaupt& h) {
    // Cleared because the form answers through these flags; one left from an earlier use would act
    // as a request nobody made.
    h.ProjektOeffnen = false;
    h.NeuesDokumentAnfrage = false;
    h.DokumentOeffnen = false;
    ShowRegisteredForm("TKundenstamm");
    if (h.ProjektOeffnen) {
        h.ProjektOeffnen = false;
        // Goes through Kommando so that the right for Projekte2 is checked as for a click.
        // Rueckgabe is left out here because Projekte2Click makes its own call.
        h.Kommando("Projekte2");
        return;
    }
    Rueckgabe(h, false);
}

void Projekte2Click(TFormHaupt& h) {
    h.NeuesDokumentAnfrage = false;
    h.DokumentOeffnen = false;
    ShowRegisteredForm("TFProjektstamm");
    Rueckgabe(h, true);
}

// A list form that picks a document (drafts, due follow-ups); what it left
// for after the open runs once the document is open.
void DokumentWaehlen(TFormHaupt& h, const char* form) {
    // 0 stands for no choice: if the form closes without setting an ID, the routine ends below
    // without touching the editor.
    h.AktDokumentID = 0;
    h.NachDemOeffnen = nullptr;
    ShowRegisteredForm(form);
    // Taken out of the main form before the early return, so an action left without a chosen
    // document is not kept for a later one. A moved-from std::function has an unspecified state,
    // hence the explicit nullptr.
    const std::function<void()> danach = std::move(h.NachDemOeffnen);
    h.NachDemOeffnen = nullptr;
    const int id = h.AktDokumentID;
    if (id <= 0) return;
    h.DokumentImEditorOeffnen();
    // Opening returns nothing and can fail or leave another document in place, so the follow-up
    // action runs only if the editor is active on the very document that was chosen.
    if (danach && h.Bearbeitung && h.Editor.AktDokID == id) danach();
}

// Asks for the sort order first; cancelling it ends the command before the list form opens.
// Debtors and creditors differ only in the form named by liste.
void OffenePosten(TFormHaupt& h, const char* liste) {
    TFSortierung& sortierung = h.Formular<TFSortierung>();
    sortierung.Fuellen({"Datum", "Nummer"}, "Datum");
    if (ui::Dialogs().ShowModal(sortierung) != ui::mrOk) return;
    ShowRegisteredForm(liste);
}

void Buchungsjurnalloeschen1Click(TFormHaupt& h) {
    // The form answers through these two members. Confirmation and a positive day are both
    // required below, so closing the form in another way deletes nothing.
    h.JournalLoeschDatum = 0;
    h.JournalLoeschenOk = false;
    ShowRegisteredForm("TFBuchungsjurnalloeschen");
    if (!h.JournalLoeschenOk || h.JournalLoeschDatum <= 0) return;
    // Every row up to the day goes, or none.
    try {
        h.Datenbank.StartTransaction();
        SqlSetzen(h.TmpQuery, "Delete from Journal where (Datum <= :Datum)");
        // The chosen day itself is deleted too, as the statement compares with <=.
        h.TmpQuery.Params().ParamByName("Datum")->SetAsDate(h.JournalLoeschDatum);
        h.TmpQuery.ExecSQL();
        h.TmpQuery.Close();
        h.Datenbank.Commit();
    } catch (const std::exception& e) {
        h.TmpQuery.Close();
        try {
            h.Datenbank.Rollback();
        } catch (const std::exception&) {
            // Nothing was started, or the engine has already ended it.
        }
        // Shows the first error, even if the rollback failed as well; the return then skips the
        // success message.
        ui::ShowException(e);
        return;
    }
    ui::MessageDlg("Hinweis!",
                   "Journal wurde bis zum " + rtl::FormatDateTime("dd.mm.yyyy", h.JournalLoeschDatum) +
                       AnsiString(" gelöscht."_ansi),
                   ui::mtInformation, ui::mbOK);
}

void Mahnwesen1Click(TFormHaupt& h) {
    // Selects invoices with a positive number and an open amount above 0.001, so that a rounding
    // remainder such as 0.0004 counts as paid while one cent still counts as open.
    SqlSetzen(h.TmpQuery,
              "select Kundennummer,Kurzbez,Datum,Nummer,GesBrutto,offen,BezahltBrutto,BezahltSkonto,"
              "LetzteMahnung,Nettotage,Mahnstufe,Auftragsnummer from Dokumente where "
              "(Nummer>0)and(Offen > 0.001)and(DokArt='R') order by Kurzbez,Mahnstufe DESC,Nummer,Datum;");
    try {
        // The result stays open in the shared TmpQuery while the form runs, and both ways out
        // close it.
        h.TmpQuery.Open();
        ShowRegisteredForm("TFMahnwesenStart");
    } catch (...) {
        h.TmpQuery.Close();
        throw;
    }
    h.TmpQuery.Close();
}

void SBWiedervorlageClick(TFormHaupt& h) {
    const AnsiString art(1, h.DokKopf.DokArt);
    const AnsiString nummer = Steuertext(h, "ReNr");
    // std::atoi gives 0 for an empty or non-numeric text, for instance when the editor control
    // does not exist yet.
    const int nr = std::atoi(nummer.c_str());
    // The three statements below use these parameters under the same names. They are set again
    // after each SqlSetzen because the statement has been replaced.
    auto parameter = [&](dac::TZadQuery& q) {
        q.Params().ParamByName("Benutzer")->SetAsString(h.AktBenutzer);
        q.Params().ParamByName("Art")->SetAsString(art);
        q.Params().ParamByName("Nr")->SetAsInteger(nr);
    };
    // The earliest follow-up of this user for the document supplies the date the calendar starts
    // with; without one it is today.
    SqlSetzen(h.TmpQuery,
              "SELECT * FROM Wiedervorlage WHERE User=:Benutzer AND DokArt=:Art AND Nr=:Nr ORDER BY Datum");
    parameter(h.TmpQuery);
    h.TmpQuery.Open();
    TKalenderWahl& kalender = Kalender();
    kalender.Datum = h.TmpQuery.IsEmpty() ? Today() : h.TmpQuery.FieldByName("Datum")->AsDateTime();
    // Freed before the calendar opens, since the same query carries the INSERT or DELETE
    // afterwards.
    h.TmpQuery.Close();
    // The calendar choice is one static object, so the last answer would still be in it; with
    // mrCancel preset, closing the form without a decision changes nothing.
    kalender.Ergebnis = ui::mrCancel;
    ShowRegisteredForm("TFKalender");
    const AnsiString datum = rtl::FormatDateTime("dd.mm.yyyy", kalender.Datum);
    // mrOk adds a row for the chosen day and leaves rows for other days alone; mrNo deletes only
    // rows with exactly that day; any other result changes nothing.
    if (kalender.Ergebnis == ui::mrOk) {
        SqlSetzen(h.TmpQuery,
                  "INSERT INTO Wiedervorlage (User,DokArt,Nr,Datum,KurzBez) VALUES "
                  "(:Benutzer,:Art,:Nr,:Datum,:KurzBez)");
        parameter(h.TmpQuery);
        h.TmpQuery.Params().ParamByName("Datum")->SetAsDate(kalender.Datum);
        h.TmpQuery.Params().ParamByName("KurzBez")->SetAsString(h.DokKopf.Kurzbez);
        h.TmpQuery.ExecSQL();
        h.TmpQuery.Close();
        ui::MessageDlg("Meldung ...", "Dokument " + art + nummer + " wird zum " + datum + " wieder vorgelegt.",
                       ui::mtInformation, ui::mbOK);
    } else if (kalender.Ergebnis == ui::mrNo) {
        SqlSetzen(h.TmpQuery,
                  "DELETE FROM Wiedervorlage WHERE User=:Benutzer AND DokArt=:Art AND Nr=:Nr AND Datum=:Datum");
        parameter(h.TmpQuery);
        h.TmpQuery.Params().ParamByName("Datum")->SetAsDate(kalender.Datum);
        h.TmpQuery.ExecSQL();
        h.TmpQuery.Close();
        ui::MessageDlg("Achtung ...", "Dokument " + art + nummer + " wird nicht zum " + datum + " vorgelegt.",
                       ui::mtWarning, ui::mbOK);
    }
}

AnsiString ArtName(const AnsiString& art) {
    static const std::map<AnsiString, const char*> kNamen = {
        {"A", "Angebot"}, {"G", "Gutschrift"}, {"R", "Rechnung"},
        {"B", "Auftrag"}, {"L", "Lieferschein"}, {"C", "Bestellung"}};
    // A letter without a name is returned as it is, so the heading shows the letter instead of
    // failing.
    auto it = kNamen.find(art);
    return it == kNamen.end() ? art : AnsiString(it->second);
}

void SBPositionenClick(TFormHaupt& h) {
    // The list must be open and have a current row, because kind and number are read from it.
    if (!h.Rechnungen.Active() || h.Rechnungen.IsEmpty()) return;
    const AnsiString art = h.Rechnungen.FieldByName("DokArt")->AsString();
    const int nummer = h.Rechnungen.FieldByName("Nummer")->AsInteger();
    TFPosAnzeigen2& form = h.Formular<TFPosAnzeigen2>();
    form.SetUeberschrift(ArtName(art) + ": " + std::to_string(nummer));
    // Number and kind are filtered together, so positions of another kind under the same number
    // stay out.
    SqlSetzen(h.q2, "select * from Positionen where (Dokument = :Nr)and(DokArt=:Art) order by Dokument,Pos");
    h.q2.Params().ParamByName("Nr")->SetAsInteger(nummer);
    h.q2.Params().ParamByName("Art")->SetAsString(art);
    try {
        h.q2.Open();
        // q2 is closed right after this call, so the form must have taken what it needs from the
        // query when Zeigen returns.
        form.Zeigen(h.q2);
    } catch (...) {
        h.q2.Close();
        throw;
    }
    h.q2.Close();
}

void Kurzbeschreibung1Click(TFormHaupt& h) {
    const AnsiString datei = "auftragsbearbeitung.pdf";
    const AnsiString pfad = h.Programmpfad + datei;
    // With an error_code the check does not throw: a missing file, a folder or an unreadable path
    // all give false and lead to the message.
    std::error_code error;
    if (!std::filesystem::is_regular_file(Native(pfad), error)) {
        ui::MessageDlg("Fehler ...", "Datei nicht gefunden: " + datei, ui::mtError, ui::mbOK);
        return;
    }
    // Without a program for PDF files the desktop opens nothing; the user
    // learns it and where the file is.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(ToQt(pfad)))) {
        ui::MessageDlg("Fehler ...",
                       "Die Kurzbeschreibung kann nicht angezeigt werden: Es ist kein Programm zum Anzeigen von "
                       "PDF-Dateien eingerichtet.\r\nSie liegt in der Datei " + pfad,
                       ui::mtError, ui::mbOK);
    }
}

void CBNullMenge1Click(TFormHaupt& h) {
    auto* quelle = h.findChild<QCheckBox*>(QStringLiteral("CBNullMenge1"));
    auto* ziel = h.findChild<QCheckBox*>(QStringLiteral("CBNullMenge"));
    // The copy goes one way, from the twin to CBNullMenge. setChecked sends toggled but not
    // clicked, so handlers on the target's clicked signal do not run.
    if (quelle != nullptr && ziel != nullptr) ziel->setChecked(quelle->isChecked());
    // The page drawn again while it shows.
    if (h.Positionsansicht.PositionsbaumFuellen) h.Positionsansicht.PositionsbaumFuellen();
}

// Commands with logic of their own.
const std::map<QString, std::function<void(TFormHaupt&)>>& Eigenlogik() {
    // Built once, on first use. That works because the handlers receive the main form as an
    // argument and capture nothing of it. A key must also be a name in kKommandos, since Kommando
    // finishes unknown names before it looks here.
    static const std::map<QString, std::function<void(TFormHaupt&)>> kLogik = [] {
        std::map<QString, std::function<void(TFormHaupt&)>> m;
        m[QStringLiteral("Mandantwechseln1")] = [](TFormHaupt& h) { h.Mandantwechseln1Click(); };
        m[QStringLiteral("neuerMandant1")] = [](TFormHaupt& h) { h.neuerMandant1Click(); };
        m[QStringLiteral("FileExit1")] = [](TFormHaupt& h) { h.close(); };
        m[QStringLiteral("Projekte2")] = Projekte2Click;
        m[QStringLiteral("Kunden1")] = Kunden1Execute;
        m[QStringLiteral("Lieferantenstamm1")] = [](TFormHaupt& h) {
            // The dataset is closed while the supplier form runs and is reopened only if it was
            // open before, which reads the rows anew.
            const bool offen = h.Lieferanten.Active();
            h.Lieferanten.Close();
            ShowRegisteredForm("TFLieferantenstamm");
            if (offen) h.Lieferanten.Open();
            h.BaumknotenWaehlen();
        };
        m[QStringLiteral("Artikel1")] = [](TFormHaupt& h) {
            // Cleared first so that a plain opening from the menu does not inherit a value from an
            // earlier use.
            h.ArtikelUebernahme = false;
            ShowRegisteredForm("TFArtikelstamm");
            h.BaumknotenWaehlen();
        };
        m[QStringLiteral("Einstellungen")] = [](TFormHaupt& h) { EinstellungenZeigen(h); };
        m[QStringLiteral("OffenePostenliste1")] = [](TFormHaupt& h) { OffenePosten(h, "TFOPListe"); };
        m[QStringLiteral("OffenePostenKreditoren1")] = [](TFormHaupt& h) { OffenePosten(h, "TFOPListeK"); };
        m[QStringLiteral("Buchungsjurnalloeschen1")] = Buchungsjurnalloeschen1Click;
        m[QStringLiteral("Mahnwesen1")] = Mahnwesen1Click;
        m[QStringLiteral("Kassenzhlung1")] = [](TFormHaupt& h) {
            // Set before the form opens, since ShowRegisteredForm takes only a name and the kind
            // has no other way to travel with it.
            h.DokKopf.DokArt = 'Z';
            ShowRegisteredForm("TFKassenprotokoll");
        };
        // Only a user who keeps notes has them.
        m[QStringLiteral("Notizen1")] = [](TFormHaupt& h) {
            if (h.UserEinst.NotizenZeigen) ShowRegisteredForm("TFNotizen");
        };
        m[QStringLiteral("Kurzbeschreibung1")] = Kurzbeschreibung1Click;
        m[QStringLiteral("HelpAbout1")] = [](TFormHaupt& h) { ui::Dialogs().ShowModal(h.Formular<TAboutBox>()); };
        m[QStringLiteral("Dokumentimportieren1")] = [](TFormHaupt&) {};
        m[QStringLiteral("SBNeuAusw")] = [](TFormHaupt& h) { h.SBNeuAuswClick(); };
        m[QStringLiteral("SBPositionen")] = SBPositionenClick;
        m[QStringLiteral("SBWiedervorlage")] = SBWiedervorlageClick;
        m[QStringLiteral("SpeedButton24")] = SBWiedervorlageClick;
        m[QStringLiteral("SBErfHilfe1")] = [](TFormHaupt& h) {
            TFHilfeErf& hilfe = h.Formular<TFHilfeErf>();
            // The help opens only when its picture could be loaded; otherwise no dialog is shown
            // here.
            if (hilfe.BildLaden(h.Programmpfad + "AuftragUeb.jpg")) ui::Dialogs().ShowModal(hilfe);
        };
        // The menu entry and its two buttons share one handler, which takes precedence over the
        // opener TFArtikelstamm in their rows; that opener still decides whether they are
        // available.
        for (const char* name : {"PositionInMaterial1", "SpeedButton7", "SpeedButton20"}) {
            m[QString::fromLatin1(name)] = [](TFormHaupt& h) { h.PositionInMaterial1Click(); };
        }
        for (const char* name : {"SpeedButton8", "SpeedButton11"}) {
            m[QString::fromLatin1(name)] = [](TFormHaupt& h) { h.Historie1Click(); };
        }
        m[QStringLiteral("EntwuerfeAnzeigen")] = [](TFormHaupt& h) { DokumentWaehlen(h, "TFEntwurf"); };
        m[QStringLiteral("WiedervorlagenAnzeigen")] = [](TFormHaupt& h) {
            DokumentWaehlen(h, "TFWiedervorl");
        };
        for (const TAnsicht& a : kAnsichten) {
            // Copies the entry, which is only three pointers to string literals that last for the
            // whole run.
            m[QString::fromLatin1(a.Name)] = [a](TFormHaupt& h) {
                h.ListeFiltern(a.Art, rtl::Utf8ToCp1252(a.Knoten));
            };
        }
        return m;
    }();
    return kLogik;
}

// Alt and the underlined letter of a banner button click it, as the
// menus' letters open their menu. Qt takes turns between the widgets that
// share a letter ("&Kopfdaten" and the menu "&Kassenbuch", "&Anfügen" and
// "&Ansicht") and only focuses a button whose turn it is; a banner button
// that can be clicked takes its letter, the menu bar keeps the others.
class TBannerbuchstaben : public QObject {
public:
    TBannerbuchstaben(QWidget& banner, QObject* parent) : QObject(parent), banner_(banner) {}

protected:
    bool eventFilter(QObject* objekt, QEvent* ereignis) override {
        // Qt delivers a matched letter as a Shortcut event to one of the widgets that use it, and
        // the filter sees it before that widget does. Other events pass untouched.
        if (ereignis->type() != QEvent::Shortcut) return QObject::eventFilter(objekt, ereignis);
        const QKeySequence taste = static_cast<QShortcutEvent*>(ereignis)->key();
        for (QToolButton* knopf : banner_.findChildren<QToolButton*>()) {
            // The first button that is visible, enabled and carries the letter wins. mnemonic
            // turns "&Kopfdaten" into Alt+K; a text without "&" gives an empty sequence, which
            // matches no key.
            if (knopf->isVisible() && knopf->isEnabled() && QKeySequence::mnemonic(knopf->text()) == taste) {
                knopf->click();
                // Consuming the event keeps the addressed widget from also opening its menu or
                // taking the focus.
                return true;
            }
        }
        return QObject::eventFilter(objekt, ereignis);
    }

private:
    // Not owned; the banner has to live as long as events can reach this filter.
    QWidget& banner_;
};

// Commands after which the remembered tree node is selected again.
bool KnotenDanach(const TKommando& k) {
    // Decided by the menu, so a new master data entry without a handler of its own gets this
    // behaviour with no change here.
    return *k.Menue != '\0' && std::string_view(k.Menue) == "Stammdaten1";
}

}  // namespace

const std::vector<TKommando>& Kommandos() { return kKommandos; }

TKalenderWahl& Kalender() {
    // One object for the whole program: SBWiedervorlageClick writes the start date into it and
    // reads day and answer back once the form has closed.
    static TKalenderWahl wahl;
    return wahl;
}

const TKommando* KommandoNamens(const QString& name) {
    // Built on first use. The pointers stay valid because kKommandos is const and never grows.
    // Should a name appear twice, the later row would win.
    static const std::map<QString, const TKommando*> kIndex = [] {
        std::map<QString, const TKommando*> m;
        for (const TKommando& k : kKommandos) m[QString::fromLatin1(k.Name)] = &k;
        return m;
    }();
    auto it = kIndex.find(name);
    return it == kIndex.end() ? nullptr : it->second;
}

bool KommandoVerfuegbar(const QString& name) {
    const TKommando* k = KommandoNamens(name);
    // An unknown name counts as available; Kommando itself passes such a name on as a form name
    // before it would ask here.
    if (k == nullptr) return true;
    // Applies to commands with their own handler too: Kunden1 is unavailable until TKundenstamm is
    // registered, although Kunden1Execute runs it. An empty opener, as in FileExit1, makes no
    // demand.
    if (*k->Oeffner != '\0') return IsFormRegistered(k->Oeffner);
    return true;
}

const char* BaumKommando(const QString& nodeText) {
    for (const auto& [text, kommando] : kBaum) {
        // The table text is UTF-8, hence fromUtf8; a Latin-1 reading would break names such as
        // "Zuschläge".
        if (nodeText == QString::fromUtf8(text)) return kommando;
    }
    // Nodes without an entry, such as the document kinds in kAnsichten, give nullptr, which the
    // caller has to expect.
    return nullptr;
}

bool TFormHaupt::Kommando(const AnsiString& name) {
    const QString qname = QString::fromLatin1(name.c_str());
    const TKommando* k = KommandoNamens(qname);
    // The result tells whether the name could be handled, not whether anything ran: refusals below
    // return true as well. Only an unavailable command, or ShowRegisteredForm for a name outside
    // the table, can give false.
    if (k == nullptr) return ShowRegisteredForm(name);
    if (!KommandoVerfuegbar(qname)) return false;
    // While a document is edited this comes before the rights check, so a user who holds the right
    // is refused too. Still ends without a word; Verweigert shows the message that belongs to the
    // command's kind of check, for example the administrator text for Steuerstze1.
    if (Bearbeitung && k->Bearbeiten != B::Erlaubt) {
        if (k->Bearbeiten == B::Verweigert) {
            if (k->Pruefung == P::NGesperrt || k->Pruefung == P::JNoetig) BerechtigungFehlt();
            if (k->Pruefung == P::Admin) AdminFehlt();
        }
        return true;
    }
    // RechtErlaubt has already shown its message, so true leaves the caller nothing to report.
    if (!RechtErlaubt(*this, *k)) return true;
    // Nothing runs over a number the open cell would change without a word.
    if (!EingabeGeprueft()) return true;
    const auto& logik = Eigenlogik();
    auto it = logik.find(qname);
    // A handler replaces the opener entirely; whatever form it needs, it opens itself.
    if (it != logik.end()) {
        it->second(*this);
        return true;
    }
    // An entry that gets here needs a non-empty Oeffner. The rows with an empty one all have a
    // handler in Eigenlogik, and a new row has to keep to that.
    ShowRegisteredForm(k->Oeffner);
    // Reached only by commands without a handler of their own; Kunden1, Projekte2,
    // Lieferantenstamm1 and Artikel1 see to the tree themselves.
    if (KnotenDanach(*k) || qname == "Textbausteine1" || qname == "Zahlungsbedingungen1" ||
        qname == "Benutzer1") {
        BaumknotenWaehlen();
    }
    return true;
}

void TFormHaupt::DokumentImEditorOeffnen() {
    // Reset before the attempt, so that the refusal message below can only stem from this one.
    OeffnenVerweigert = false;
    // If the view cannot be switched, nothing is loaded and this routine leaves Bearbeitung
    // untouched.
    if (!AnsichtUmschalten(false)) return;
    if (!DokumentLaden()) {
        if (OeffnenVerweigert) {
            ui::MessageDlg("Fehler...", AnsiString("Kein Recht zum Öffnen!"_ansi), ui::mtError, ui::mbOK);
        }
        // A failed load is taken back step by step: the editor is emptied, editing ends, the view
        // switched above is switched back and the menus are updated. Bearbeitung is cleared before
        // the last two, so they already run in the state without a document.
        EditorLeeren();
        Bearbeitung = false;
        AnsichtUmschalten(true);
        MenuesFreigeben();
        return;
    }
    // Set before EditorZeigen, so the editor is shown with the editing state already in force.
    Bearbeitung = true;
    EditorZeigen();
}

void TFormHaupt::SBNeuAuswClick() {
    // PMNeu is made in MenueAufbauen and found by its object name; before that the click does
    // nothing.
    QMenu* menu = findChild<QMenu*>(QStringLiteral("PMNeu"));
    if (menu == nullptr) return;
    // popup returns at once, and the chosen entry runs later through its own triggered signal. The
    // place is counted from the window's top left corner, not from the button.
    menu->popup(mapToGlobal(QPoint(0, 0)) + QPoint(57, 57));
}

void MenueAufbauen(TFormHaupt& haupt) {
    // Meant to run once for a main form: every call adds all entries and a further PMNeu.
    // KnoepfeVerbinden, in contrast, may be repeated.
    Ui::TFormHaupt& c = haupt.Controls();
    QMenuBar& leiste = *c.MainMenu1;
    std::map<QString, QMenu*> menues = {{QStringLiteral("Datei1"), c.Datei1},
                                        {QStringLiteral("Auswertungen1"), c.Auswertungen1},
                                        {QStringLiteral("Extras1"), c.Extras1}};
    // The menus the form's definition lacks go in their place in the bar.
    QAction* davor = nullptr;
    // Runs from the last menu to the first because insertMenu needs the menu that follows. Hilfe1
    // is appended, Extras1 already exists, Mahnwesen2 is then placed before it, Kassenbuch2 before
    // that, and so on up to Datei1.
    for (auto it = std::rbegin(kMenues); it != std::rend(kMenues); ++it) {
        const QString name = QString::fromLatin1(it->Name);
        QMenu* menu = menues.count(name) ? menues[name] : nullptr;
        if (menu == nullptr) {
            menu = new QMenu(QString::fromUtf8(it->Titel), &leiste);
            menu->setObjectName(name);
            menues[name] = menu;
            if (davor != nullptr) {
                leiste.insertMenu(davor, menu);
            } else {
                leiste.addMenu(menu);
            }
        }
        // Tooltips tell why an item stays grey.
        menu->setToolTipsVisible(true);
        davor = menu->menuAction();
    }

    auto verbinden = [&haupt](QAction* action, const QString& kommando) {
        // Marks the entry as connected; the handler for Extras1 below skips entries with this
        // property, which would otherwise run twice.
        action->setProperty("kommando", kommando);
        QObject::connect(action, &QAction::triggered, &haupt,
                         [&haupt, kommando] { haupt.Kommando(FromQt(kommando)); });
    };
    // The row order of the table is the order inside each menu. Rows without a menu belong to
    // buttons, tree nodes or entries added later.
    for (const TKommando& k : kKommandos) {
        if (*k.Menue == '\0') continue;
        // Each Menue in the table must occur in kMenues; for another name operator[] would create
        // a null pointer that the next line uses.
        QMenu* menu = menues[QString::fromLatin1(k.Menue)];
        QAction* action = menu->addAction(QString::fromUtf8(k.Caption));
        action->setObjectName(QString::fromLatin1(k.Name));
        if (*k.Shortcut != '\0') {
            action->setShortcut(QKeySequence(QString::fromLatin1(k.Shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
            // The action belongs to the window as well as to the menu, so its key is also matched
            // through the main window itself.
            haupt.addAction(action);
        }
        // A hidden entry keeps its action, name and connection and only has to be made visible to
        // work.
        action->setVisible(!k.Versteckt);
        verbinden(action, action->objectName());
    }
    // Entries added later (at the login) run by their objectName.
    QObject::connect(c.Extras1, &QMenu::triggered, &haupt, [&haupt](QAction* action) {
        if (!action->property("kommando").isValid()) haupt.Kommando(FromQt(action->objectName()));
    });

    auto* neu = new QMenu(&haupt);
    neu->setObjectName(QStringLiteral("PMNeu"));
    for (const auto& [text, kommando] : kNeuMenue) {
        // fromLatin1 is enough as long as these captions are plain ASCII; the menu captions above
        // contain umlauts and need fromUtf8.
        QAction* action = neu->addAction(QString::fromLatin1(text));
        // The prefix keeps the name apart from the menu bar's action for the same command, so a
        // search by object name does not mix them up.
        action->setObjectName(QStringLiteral("PM") + QString::fromLatin1(kommando));
        verbinden(action, QString::fromLatin1(kommando));
    }

    KnoepfeVerbinden(haupt);
    auto* buchstaben = new TBannerbuchstaben(*c.Image1, &haupt);
    leiste.installEventFilter(buchstaben);
    // Only buttons that exist now get the filter. One added later can still be clicked by a letter
    // that reaches the menu bar or an older button, as the filter searches the banner anew each
    // time.
    for (QToolButton* knopf : c.Image1->findChildren<QToolButton*>()) knopf->installEventFilter(buchstaben);
    // Lets code that knows only the main form start this command with the same checks as a click.
    haupt.WiedervorlagenAnzeigen = [&haupt] { haupt.Kommando("WiedervorlagenAnzeigen"); };
}

void KnoepfeVerbinden(TFormHaupt& haupt) {
    for (const TKommando& k : kKommandos) {
        if (*k.Menue != '\0') continue;
        auto* knopf = haupt.findChild<QAbstractButton*>(QString::fromLatin1(k.Name));
        // Commands such as OPVerwaltung have no button and are passed over. The property marks
        // buttons already connected, so a later call picks up new buttons without connecting the
        // old ones twice.
        if (knopf == nullptr || knopf->property("kommando").isValid()) continue;
        const QString name = QString::fromLatin1(k.Name);
        knopf->setProperty("kommando", name);
        QObject::connect(knopf, &QAbstractButton::clicked, &haupt, [&haupt, name] { haupt.Kommando(FromQt(name)); });
    }
    if (auto* box = haupt.findChild<QCheckBox*>(QStringLiteral("CBNullMenge1"));
        box != nullptr && !box->property("kommando").isValid()) {
        // Only a marker against a second connection, not a command name: the box calls
        // CBNullMenge1Click directly and does not go through the checks in Kommando.
        box->setProperty("kommando", true);
        QObject::connect(box, &QCheckBox::clicked, &haupt, [&haupt] { CBNullMenge1Click(haupt); });
    }
}

}  // namespace shell
