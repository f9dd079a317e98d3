// The main window's two modes (list and editor), the working tables the
// editor needs, the enabling of menus, buttons and tree by mode, and the
// tree's presses.

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTreeWidget>

#include <algorithm>
#include <string_view>
#include <vector>

#include "app/shell/main_commands.h"
#include "app/shell/main_form.h"
#include "app/shell/user_rights.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFormHaupt.h"

namespace shell {

using namespace rtl::literals;

namespace {

struct TArbeitstabelle {
    dac::TZadTable TFormHaupt::*Tabelle;
    // The name the failure message gives (with its blank).
    const char* Name;
};

// In the order they are opened.
const TArbeitstabelle kArbeitstabellen[] = {
    {&TFormHaupt::Kunden, "Kunden "},
    {&TFormHaupt::Lieferanten, "Lieferanten "},
    {&TFormHaupt::Artikel, "Artikel "},
    {&TFormHaupt::RechLoad, "RechLoad "},
    {&TFormHaupt::TPositionen, "TPositionen "},
    {&TFormHaupt::Kundenumsatz, "Kundenumsatz "},
    {&TFormHaupt::Textbausteine, "Textbausteine "},
    {&TFormHaupt::TBUser, "TBUser "},
    {&TFormHaupt::TbZuschlaege, "TbZuschlaege "},
    {&TFormHaupt::AGR, "AGR "},
    {&TFormHaupt::Zahlungsbedingungen, "Zahlungsbedingungen "},
};

const char* const kNeueDokumente[] = {"NeuesAngebot1",      "NeuerAuftrag1",  "NeuerLieferschein1",
                                      "NeueRechnung1",      "NeueBestellung1", "NeueGutschrift1"};
const char* const kKopien[] = {"KopierenAngebot1",     "KopierenAuftrag1",    "KopierenLieferschein1",
                               "KopierenRechnung1",    "KopierenGutschrift1", "KopierenBestellung1"};
const char* const kWandlungen[] = {"WandelnAuftrag1", "WandelnLieferschein1", "WandelnRechnung1"};
// Menus of list mode (disabled while editing).
const char* const kListenMenues[] = {"Ansicht1",     "Mahnwesen2", "Kassenbuch2",
                                     "Stammdaten1",  "Auswertungen1", "Extras1"};
const char* const kListenKnoepfe[] = {"SBNeuAusw", "SBNeu", "SBOeffnen", "SBPositionen"};
// Switched off in list mode. In the editor they come back through kSchreibend, or by a call of
// their own as SBVorschau does; the editor branch does not turn on a name added here alone.
const char* const kEditorKnoepfe[] = {"SBSpeichern", "SBVorschau", "SBEinfuegen", "SBEinfAnf", "SBLoeschen",
                                      "SBLangtext",  "SBVortext",  "SBEndtext",   "SBKopfdaten"};
// What a user who may only look at the document cannot use: besides the
// banner's, the clipboard, move, history, tax and calculation buttons of
// both editor panels (table view first, then its twin on the page view).
const char* const kSchreibend[] = {
    "SBSpeichern", "SBEinfuegen", "SBEinfAnf", "SBLoeschen", "SBLangtext", "SBVortext", "SBEndtext",
    "SBKopfdaten", "SBPreiseaendern", "SpeedButton13",
    "SBZAIn", "SpeedButton16", "SpeedButton1", "SpeedButton17", "SpeedButton2", "SpeedButton21",
    "SpeedButton3", "SpeedButton22", "SpeedButton4", "SpeedButton23", "SpeedButton5", "SpeedButton19",
    "SpeedButton6", "SpeedButton18", "SpeedButton8", "SpeedButton11", "SpeedButton9", "SpeedButton12",
    "SBLeerPos", "SpeedButton25", "SpeedButton26", "SpeedButton27",
    // Menu items.
    "Kopfdaten1", "Vortext1", "Endtext1", "ZeileAusschneiden1", "ZwischenablageEinfuegen1",
    "ZwischenablageAnzeigen1", "ZwischenablageVerbergen1", "MWStAendern1", "SpeichernRechnung"};

// The conversions a saved document of the kind offers; null: leave them.
const std::vector<const char*>* WandlungenDerArt(char art) {
    static const std::vector<const char*> a = {"WandelnAuftrag1", "WandelnLieferschein1", "WandelnRechnung1"};
    static const std::vector<const char*> b = {"WandelnLieferschein1", "WandelnRechnung1"};
    static const std::vector<const char*> l = {"WandelnRechnung1"};
    // Empty and null differ: C and R get this empty list, which switches all three conversions
    // off, while a kind such as G gets null and its conversions keep their state.
    static const std::vector<const char*> keine;
    switch (art) {
        case 'A': return &a;
        case 'B': return &b;
        case 'L': return &l;
        case 'C':
        case 'R': return &keine;
        default: return nullptr;
    }
}

}  // namespace

// Opens each working table that is closed and gathers the names of those that fail, so one message
// reports them all. Apart from the two closed below, tables that did open stay open after a
// failure.
bool TFormHaupt::TabellenOeffnen() {
    AnsiString fehler;
    for (const TArbeitstabelle& t : kArbeitstabellen) {
        dac::TZadTable& tabelle = this->*t.Tabelle;
        if (tabelle.Active()) continue;
        try {
            tabelle.Open();
        } catch (const std::exception&) {
            fehler += t.Name;
        }
    }
    // For these two the opening serves as a test: they end up closed, even if they were open
    // before the call.
    RechLoad.Close();
    TPositionen.Close();
    if (fehler.empty()) return true;
    ui::MessageDlg("Fehler ...",
                   AnsiString("Beim öffnen folgender Tabellen traten Fehler auf:\r\n"_ansi) + fehler + "." +
                       "\r\n" + "Die Datenbank kann nicht verwendet werden.",
                   ui::mtError, ui::mbOK);
    return false;
}

void TFormHaupt::TabellenSchliessen() {
    for (dac::TZadTable* t : {&Kunden, &Lieferanten, &Artikel, &RechLoad, &Globals, &TPositionen, &Kundenumsatz,
                              &Textbausteine, &TBUser, &TbZuschlaege, &AGR, &Zahlungsbedingungen}) {
        if (t->Active()) t->Close();
    }
    for (db::TDataSet* ds : {static_cast<db::TDataSet*>(&qProjekte), static_cast<db::TDataSet*>(&TblProjekt)}) {
        if (!ds->Active()) continue;
        // A pending change to the project is posted, not dropped. If Post throws, the dataset is
        // not closed here and the exception goes to the caller.
        if (ds->State() == db::dsEdit || ds->State() == db::dsInsert) ds->Post();
        ds->Close();
    }
}

void TFormHaupt::AnsichtStart() {
    ui->PStartbild->setVisible(!Bearbeitung);
    ui->PErfassungAlt->setVisible(Bearbeitung);
    if (!Bearbeitung) ui->PErfassungNeu->setVisible(false);
}

// Going to the editor hides the start panel and opens the working tables; if that fails, the panel
// returns and the result is false. Going back closes the tables, shows the list afresh and returns
// true. Neither way changes Bearbeitung; that is left to the caller.
bool TFormHaupt::AnsichtUmschalten(bool liste) {
    if (!liste) {
        ui->PStartbild->setVisible(false);
        if (TabellenOeffnen()) return true;
        ui->PStartbild->setVisible(true);
        return false;
    }
    TabellenSchliessen();
    Rechnungen.Close();
    // Index and filter are set between Close and Open, so the rows are read once and already
    // narrowed.
    DokumentlisteFiltern();
    ui->PErfassungAlt->setVisible(false);
    ui->PErfassungNeu->setVisible(false);
    ui->PStartbild->setVisible(true);
    ui->TW->setFocus();
    BaumknotenWaehlen();
    Rechnungen.Open();
    SortspalteMarkieren();
    return true;
}

// TWMouseDown stores the pressed node's text in Baumknoten. Making the node current here does not
// emit itemPressed, so no command runs.
void TFormHaupt::BaumknotenWaehlen() {
    QTreeWidget& tw = *ui->TW;
    const QList<QTreeWidgetItem*> knoten = tw.findItems(ui::ToQt(Baumknoten), Qt::MatchExactly | Qt::MatchRecursive);
    for (QTreeWidgetItem* item : knoten) tw.setCurrentItem(item);
}

// Works from broad to narrow, later calls overriding earlier ones: first the available commands,
// then the rules of the mode, then in the editor those of the document's kind, and last the
// read-only rule. It reads Bearbeitung and DokKopf, so both must be up to date before the call.
void TFormHaupt::MenuesFreigeben() {
    // Works by object name, so an action and a button sharing a name switch together. A command
    // that is not available stays off whatever the mode asks for.
    auto setze = [this](const char* name, bool an) {
        const QString n = QString::fromLatin1(name);
        const bool verfuegbar = KommandoVerfuegbar(n);
        const bool ok = an && verfuegbar;
        // A menu item whose form this program lacks says so where it stays
        // grey ("Auswertungen allgemein").
        for (QAction* a : findChildren<QAction*>(n)) {
            a->setEnabled(ok);
            a->setToolTip(verfuegbar ? QString() : QString::fromUtf8(kNichtVerfuegbar));
        }
        for (QAbstractButton* b : findChildren<QAbstractButton*>(n)) b->setEnabled(ok);
    };
    auto menue = [this](const char* name, bool an) {
        if (QMenu* m = findChild<QMenu*>(QString::fromLatin1(name))) m->menuAction()->setEnabled(an);
    };
    // A command without its opener is off in every mode; the conversions
    // keep their state unless the mode below sets it.
    for (const TKommando& k : Kommandos()) {
        if (std::find_if(std::begin(kWandlungen), std::end(kWandlungen), [&k](const char* w) {
                return std::string_view(w) == k.Name;
            }) == std::end(kWandlungen)) {
            setze(k.Name, true);
        } else if (!KommandoVerfuegbar(QString::fromLatin1(k.Name))) {
            setze(k.Name, false);
        }
    }

    QTreeWidget& tw = *ui->TW;
    for (QTreeWidgetItemIterator it(&tw); *it; ++it) {
        const char* kommando = BaumKommando((*it)->text(0));
        // Skips top-level groups and nodes without a command; for the rest just the enabled bit
        // changes and the other flags are kept.
        if (kommando == nullptr || (*it)->parent() == nullptr) continue;
        const Qt::ItemFlags flags = (*it)->flags();
        (*it)->setFlags(KommandoVerfuegbar(QString::fromLatin1(kommando)) ? flags | Qt::ItemIsEnabled
                                                                           : flags & ~Qt::ItemIsEnabled);
    }

    const bool liste = !Bearbeitung;
    tw.setEnabled(liste);
    for (const char* m : kListenMenues) menue(m, liste);
    menue("Bearbeiten1", !liste);
    setze("OefnenRechnung", liste);
    for (const char* n : kNeueDokumente) setze(n, liste);
    for (const char* n : kListenKnoepfe) setze(n, liste);
    for (const char* n : kKopien) setze(n, !liste);
    if (liste) {
        setze("SpeichernRechnung", false);
        for (const char* n : kWandlungen) setze(n, false);
        for (const char* n : kEditorKnoepfe) setze(n, false);
        return;
    }

    const char art = DokKopf.DokArt;
    const QObject* reNr = findChild<QObject*>(QStringLiteral("ReNr"));
    // An unsaved document shows "neu" in ReNr instead of a number; if that widget is not found,
    // the document counts as saved.
    const bool neu = reNr != nullptr && reNr->property("text").toString() == QStringLiteral("neu");
    if (neu) {
        for (const char* n : kWandlungen) setze(n, false);
    } else if (const auto* erlaubt = WandlungenDerArt(art)) {
        // For kind B this switches WandelnAuftrag1 off and asks for the other two to be on.
        for (const char* n : kWandlungen) {
            setze(n, std::find_if(erlaubt->begin(), erlaubt->end(), [n](const char* e) {
                         return std::string_view(e) == n;
                     }) != erlaubt->end());
        }
    }
    // An administrator is exempt from the right 'R' but not from the lock: a locked document is
    // read-only for everyone.
    const bool nurLesen = (!IstAdmin && DokArtRecht(art) == 'R') || DokKopf.Gesperrt;
    for (const char* n : kSchreibend) setze(n, !nurLesen);
    setze("SBVorschau", true);
    // Must follow the rules by kind above, which may just have switched conversions on. The copy
    // commands are not touched and stay as set.
    if (nurLesen) {
        for (const char* n : kWandlungen) setze(n, false);
    }
}

// A press under "Vorgänge" picks the kind, runs the node's command if it has one and refilters the
// list. Elsewhere only the nodes of Stammdaten and Einstellungen, and Kassenbuch, run a command; a
// top-level node does nothing.
void TFormHaupt::TWMouseDown(const AnsiString& nodeText, const AnsiString& parentText) {
    if (Bearbeitung) return;
    try {
        const QString text = ui::ToQt(nodeText);
        const QString eltern = ui::ToQt(parentText);
        if (eltern.isEmpty()) return;
        const char* kommando = BaumKommando(text);
        if (eltern != QStringLiteral("Vorgänge")) {
            const bool gruppe = eltern == QStringLiteral("Stammdaten") ||
                                eltern == QStringLiteral("Einstellungen") ||
                                text == QStringLiteral("Kassenbuch");
            if (gruppe && kommando != nullptr) Kommando(kommando);
            return;
        }
        Baumknoten = nodeText;
        static const std::pair<const char*, const char*> kArten[] = {
            {"Angebote", "A"},     {"Aufträge", "B"},     {"Lieferscheine", "L"},
            {"Rechnungen", "R"},   {"Gutschriften", "G"}, {"Bestellungen", "C"}};
        for (const auto& [knoten, art] : kArten) {
            // "Rechnungen" sets "R"; a node with none of the six names leaves the earlier kind in
            // force.
            if (text == QString::fromUtf8(knoten)) AktDokArt = art;
        }
        if (kommando != nullptr) Kommando(kommando);
        // The command may have opened the editor, and then the list behind it is not refiltered.
        if (Bearbeitung) return;
        DokumentlisteFiltern();
        SortspalteMarkieren();
        ui->GAusw->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ui->GAusw->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    } catch (const std::exception&) {
        // A press on the tree never ends in a message.
    }
}

}  // namespace shell
