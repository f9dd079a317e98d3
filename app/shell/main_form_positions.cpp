// The position commands of the document editor: new, empty, subtotal, text
// and page-break rows, deleting and moving rows, the clipboard, the tax
// code of all rows, the article's prices, the header dialog, pre-text and
// end text, and the doors to the article history, goods receipt and the
// article master (registered by their owners).
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "app/shell/clipboard_form.h"
#include "app/shell/header_dialog.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/new_document.h"
#include "app/shell/new_position_form.h"
#include "app/shell/position_commands.h"
#include "app/shell/position_grid_view.h"
#include "app/shell/query_text.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/rich_text_dialog.h"
#include "app/shell/tax_code_form.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFormHaupt.h"

namespace shell {
namespace {

using namespace rtl::literals;

// The caption of SBEinfuegen doubles as the insert/append switch: PositionAnfuegen reads it back
// from the button and compares it with this constant. A caption set from any other text counts as
// append.
constexpr std::string_view kEinfuegen = "&Einfügen"_ansi;
constexpr std::string_view kAnfuegen = "&Anfügen"_ansi;

QString Qt(std::string_view ansi) { return ui::ToQt(AnsiString(ansi)); }

// The defaults are collected anew from settings and document header on each call, so a change in
// the header dialog already applies to the next row.
TStandardzeile Standardzeile(const TFormHaupt& h) {
    TStandardzeile v;
    v.ME = h.GlobEinst.StandardME;
    v.Steuer = h.GlobEinst.StandardSteuer;
    v.Kleinunternehmer = h.GlobEinst.Kleinunternehmer;
    v.DokArt = h.DokKopf.DokArt;
    v.ManNum = h.DokKopf.ManNum == 1;
    return v;
}

// With ManNum 1 the cursor starts in the position number, otherwise in the description.
int StartSpalte(const TFormHaupt& h) { return h.DokKopf.ManNum == 1 ? kSpPosNr : kSpBezeichnung; }

// The hooks of Positionsansicht are optional; calling an empty std::function would throw.
void Aufrufen(const std::function<void()>& f) {
    if (f) f();
}

// TFRiched on a mode with its caption; true with OK, the text in rtf.
bool TextBearbeiten(TFormHaupt& h, const AnsiString& modus, const AnsiString& titel, AnsiString& rtf) {
    // The global default has to be set before the dialog is shown; it carries mode, size and
    // title.
    RichEditVorgabe = {modus, kTextBreite, kTexthoehe, titel};
    TFRiched& riched = h.Formular<TFRiched>();
    // The lambda stays in the form after this function returns, so it owns a copy. A reference to
    // rtf would dangle, since Textzeile passes a local variable.
    const AnsiString vorlage = rtf;
    riched.TextVorlage = [vorlage](const AnsiString&) { return vorlage; };
    // On anything but OK rtf keeps its old value, so a cancelled edit changes nothing in the
    // document.
    if (ui::Dialogs().ShowModal(riched) != ui::mrOk) return false;
    rtf = riched.Text();
    return true;
}

// The fixed kinds of a row: all cells empty, then the kind's text.
void Sonderzeile(TPositionGrid& grid, int row, const char* text, const char* art) {
    // Assigning a fresh row first drops quantity, price and article number of the former content,
    // which would otherwise stay behind the fixed text.
    grid.Zeile(row) = TPositionGrid::Row{};
    grid.Cell(kSpBezeichnung, row) = text;
    grid.Cell(kSpPosArt, row) = art;
}

// A free-text row with the text from TFRiched.
void Textzeile(TFormHaupt& h, int row) {
    TPositionGrid& grid = h.Dokument.Positionen;
    Sonderzeile(grid, row, "Text", kPosArtText);
    grid.SetCurrent(row, kSpBezeichnung);
    AnsiString rtf;
    // After a cancel the row stays a text row, with the long text empty.
    if (TextBearbeiten(h, "Langtext", "Freien Text bearbeiten", rtf)) grid.Cell(kSpLangtext, row) = rtf;
}

// The customer's price of the article from his last invoice, if stored.
std::optional<TKundenpreis> Kundenpreis(TFormHaupt& h, const AnsiString& artikel) {
    int kunde = 0;
    // A customer number that is not a plain integer ends here without a query, and the caller goes
    // on as if no price were stored.
    if (!rtl::TryStrToInt(h.DokKopf.Kundennummer.str(), kunde)) return std::nullopt;
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(h.Datenbank.DatabaseName());
    SqlSetzen(q, "SELECT EP, Rabatt FROM ArtikelKundenPreise WHERE Kunde = :Kunde AND Artikel = :Artikel");
    q.Params().ParamByName("Kunde")->SetAsInteger(kunde);
    q.Params().ParamByName("Artikel")->SetAsString(artikel);
    q.Open();
    std::optional<TKundenpreis> preis;
    // Only the first record is read. The field indexes follow the select list: 0 is EP, 1 is
    // Rabatt.
    if (!q.IsEmpty()) preis = TKundenpreis{q.Fields()[0]->AsCurrency(), q.Fields()[1]->AsCurrency()};
    q.Close();
    return preis;
}

}  // namespace

QMenu* TFormHaupt::PosPopupAnlegen() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PosPopup"));
    // Builds one entry whose handler runs only after EingabeGeprueft has passed, so no menu
    // command works on rows while a typed value is still refused. The object names matter:
    // PosPopupPopup and VKClick look up entries by them.
    const auto eintrag = [this, menu](const char* name, std::string_view text, void (TFormHaupt::*handler)()) {
        QAction* a = menu->addAction(Qt(text));
        a->setObjectName(QString::fromLatin1(name));
        // The handler is captured by value because this helper and its parameters are gone by the
        // time the action fires.
        connect(a, &QAction::triggered, this, [this, handler] {
            if (EingabeGeprueft()) (this->*handler)();
        });
        return a;
    };
    eintrag("aktZeileinZwischenablagekopieren1", "akt. Zeile in die Zwischenablage kopieren",
            &TFormHaupt::ZwischenablageAdd1Click);
    eintrag("aktZeileausschneiden1", "akt. Zeile ausschneiden", &TFormHaupt::ZwischenablageCut1Click);
    eintrag("Positionhoch1", "akt. Zeile eins hoch", &TFormHaupt::Positionhoch1Click);
    eintrag("PositionRunter1", "akt. Zeile eins runter", &TFormHaupt::PositionRunter1Click);
    menu->addSeparator();
    eintrag("ZwischenablageanaktPositioneinfgen1", "Zwischenablage an akt. Position einfügen"_ansi,
            &TFormHaupt::ZwischenablagePaste1Click);
    eintrag("Zwischenablagelschen1", "Zwischenablage löschen"_ansi, &TFormHaupt::ZwischenablageClear1Click);
    menu->addSeparator();
    eintrag("ZwischenablageShow1", "Zwischenablage anzeigen", &TFormHaupt::ZwischenablageShow1Click);
    eintrag("ZwischenablageHide1", "Zwischenablage verbergen", &TFormHaupt::ZwischenablageHide1Click);
    menu->addSeparator();
    eintrag("Historie1", "Artikel-/ Leistungshistorie des Kunden anzeigen", &TFormHaupt::Historie1Click);
    menu->addSeparator();
    eintrag("MWStSatzallerPositionenndern1", "MWSt für alle Positionen ändern"_ansi, &TFormHaupt::MWStaendernClick);
    menu->addSeparator();
    // This entry is only a heading for the three prices below: disabled and without a handler.
    QAction* titel = menu->addAction(Qt("VK-Preis 1,2,3 aktueller Artikel [€]"_ansi));
    titel->setObjectName(QStringLiteral("VKPreise1"));
    titel->setEnabled(false);
    // VK1 to VK3 are placeholders. PosPopupPopup overwrites them with the prices of the current
    // row's article, and VKClick takes the price back from that text.
    eintrag("VK11", "VK1", &TFormHaupt::VK11Click);
    eintrag("VK21", "VK2", &TFormHaupt::VK21Click);
    eintrag("VK31", "VK3", &TFormHaupt::VK31Click);
    menu->addSeparator();
    eintrag("Wareneingang1", "Wareneingang", &TFormHaupt::Wareneingang1Click);
    // aboutToShow comes before the menu is drawn, so prices and enabled entries fit the row that
    // is current at that moment.
    connect(menu, &QMenu::aboutToShow, this, [this] { PosPopupPopup(); });
    return menu;
}

void TFormHaupt::PositionskommandosAnmelden() {
    // Pairs each registered name with its handler. Some handlers appear here and in the context
    // menu as well, so a change to one of them affects both ways in.
    const std::pair<const char*, void (TFormHaupt::*)()> kommandos[] = {
        {"SBEinfuegen", &TFormHaupt::ToolButton6Click},
        {"SBEinfAnf", &TFormHaupt::SBEinfAnfClick},
        {"SBLoeschen", &TFormHaupt::ZeileloeschenClick},
        {"Kopfdaten1", &TFormHaupt::KopfdatenClick},
        {"Vortext1", &TFormHaupt::BVortextClick},
        {"Endtext1", &TFormHaupt::BEndtextClick},
        {"ZeileAusschneiden1", &TFormHaupt::ZwischenablageCut1Click},
        {"ZwischenablageEinfuegen1", &TFormHaupt::ZwischenablagePaste1Click},
        {"ZwischenablageAnzeigen1", &TFormHaupt::ZwischenablageShow1Click},
        {"ZwischenablageVerbergen1", &TFormHaupt::ZwischenablageHide1Click},
        {"MWStAendern1", &TFormHaupt::MWStaendernClick},
        {"ZwischenablageAdd1", &TFormHaupt::ZwischenablageAdd1Click},
        {"ZwischenablageClear1", &TFormHaupt::ZwischenablageClear1Click},
        {"SpeedButton4", &TFormHaupt::SpeedButton4Click},
        {"Positionhoch1", &TFormHaupt::Positionhoch1Click},
        {"PositionRunter1", &TFormHaupt::PositionRunter1Click},
    };
    for (const auto& [name, handler] : kommandos) {
        RegisterForm(name, [handler] {
            // The call goes through the global FormHaupt instead of a captured this, so a
            // registered command does nothing while there is no main form.
            if (FormHaupt != nullptr) (FormHaupt->*handler)();
        });
    }
    // The form starts in append mode.
    ui->SBEinfuegen->setText(Qt(kAnfuegen));
    ui->SBEinfAnf->setText(QStringLiteral("Umschalten"));
    ui->SBEinfAnf->setToolTip(Qt("Umschalten: Position einfügen - anfügen"_ansi));
    // Lets other code start the position dialog without knowing this member; the row it works on
    // is the current one of the form passed in.
    EditorDienste().PositionEinfuegen = [](TFormHaupt& h) { h.PositionEinfuegen(); };
}

// Append is the fallback: only the exact insert caption switches to inserting. NeueZeile and the
// clipboard paste both ask here, so they share one mode.
bool TFormHaupt::PositionAnfuegen() const { return ui::FromQt(ui->SBEinfuegen->text()) != kEinfuegen; }

// Writes the opposite of the current mode: in append mode the button gets the insert caption, and
// the next click turns it back.
void TFormHaupt::SBEinfAnfClick() { ui->SBEinfuegen->setText(Qt(PositionAnfuegen() ? kEinfuegen : kAnfuegen)); }

// Page view: what is typed in the open position editor goes into its row
// before a command works on the rows.
void TFormHaupt::SeitenfeldUebernehmen() {
    if (Positionsansicht.EditorUebernehmen) Positionsansicht.EditorUebernehmen();
}

// Checks in the order grid, date, page fields and stops at the first refusal, so the user deals
// with one input at a time. Without Bearbeitung there is nothing to check and the answer is true.
bool TFormHaupt::EingabeGeprueft() {
    if (!Bearbeitung) return true;
    auto* grid = findChild<TPositionenAnsicht*>(QStringLiteral("Positionen"));
    // A hidden grid is skipped, as its input is not what the user is working on.
    if (grid != nullptr && grid->isVisible() && !grid->EingabeGeprueft()) return false;
    // The header strip's date as typed: a shortcut or a button leaves the
    // box without taking it, so a save would keep the old date unseen.
    if (auto* kopf = findChild<QFrame*>(QStringLiteral("PPositionen"))) {
        auto* datum = kopf->findChild<ui::TDatumEdit*>(QStringLiteral("ReDat"));
        // The date counts only when it is visible and can be edited; a failed Pruefen stops the
        // command.
        if (datum != nullptr && datum->isVisible() && !datum->isReadOnly() && !datum->Pruefen()) return false;
    }
    // Without a page view hook the fields count as checked.
    return !Positionsansicht.FelderPruefen || Positionsansicht.FelderPruefen();
}

// After a command changed rows: the sums (with or without recomputing
// every row), the grid redrawn.
void TFormHaupt::NachZeilenaenderung(bool mitZeilen) {
    // Pass true when contents of rows changed that amounts depend on, such as the tax code. False
    // is used where rows only change places or come from the clipboard.
    PositionenAnzeigen(mitZeilen);
    Dokument.Positionen.Changed();
}

void TFormHaupt::LeerePositionAnfuegen() {
    TPositionGrid& grid = Dokument.Positionen;
    // The index of the new row comes from the append itself; cursor and selection both move there
    // because the following commands work on AktZeile.
    const int row = StandardzeileAnfuegen(grid, Standardzeile(*this));
    grid.SetCurrent(row, StartSpalte(*this));
    grid.SetSelection(row, row);
    grid.Changed();
}

void TFormHaupt::LeerePositionEinfuegen() {
    TPositionGrid& grid = Dokument.Positionen;
    const int row = grid.AktZeile();
    // Inserts at the current index and keeps the cursor on that index, in contrast to appending,
    // where the cursor moves to the returned row.
    StandardzeileEinfuegen(grid, row, Standardzeile(*this));
    grid.SetCurrent(row, StartSpalte(*this));
    grid.SetSelection(row, row);
    grid.Changed();
}

void TFormHaupt::ZeileEntfernen() {
    TPositionGrid& grid = Dokument.Positionen;
    // The row to continue on comes from ZeileLoeschen, because the old index need not exist any
    // more after the deletion. The column is kept. PositionEinfuegen also uses this method to take
    // back a new row after a cancel.
    const int row = ZeileLoeschen(grid, grid.AktZeile(), Standardzeile(*this));
    grid.SetCurrent(row, grid.AktSpalte());
    grid.SetSelection(row, row);
    grid.Changed();
}

void TFormHaupt::ZeileloeschenClick() {
    // Pending editor text has to be written before the deletion, while the row indexes still fit.
    SeitenfeldUebernehmen();
    ZeileEntfernen();
    NachZeilenaenderung(true);
    Aufrufen(Positionsansicht.PositionsbaumFuellen);
}

// Makes the blank row that the insert commands then fill, at the end or at the cursor depending on
// the button's mode, and returns its index. The editor's text is taken first because inserting
// shifts the rows below.
int TFormHaupt::NeueZeile() {
    if (Positionsansicht.EditorUebernehmen) Positionsansicht.EditorUebernehmen();
    if (PositionAnfuegen()) {
        LeerePositionAnfuegen();
    } else {
        LeerePositionEinfuegen();
    }
    TPositionGrid& grid = Dokument.Positionen;
    grid.SetCurrent(grid.AktZeile(), StartSpalte(*this));
    return grid.AktZeile();
}

void TFormHaupt::ToolButton6Click() {
    // The blank row must exist before the dialog opens, since PositionEinfuegen fills the current
    // row and does not create one.
    NeueZeile();
    TPositionGrid& grid = Dokument.Positionen;
    PositionEinfuegen();
    // AktZeile is read again instead of keeping the index from NeueZeile: after a cancel the new
    // row is gone and the cursor may stand elsewhere.
    PositionBerechnen(grid, grid.AktZeile(), Positionsrechnung());
    NachZeilenaenderung(true);
    ZurPositionScrollen();
}

void TFormHaupt::SBLeerPosClick(const AnsiString& caption) {
    // The caption chooses the kind of row. With a caption not listed below, the default row from
    // NeueZeile simply stays.
    const int row = NeueZeile();
    TPositionGrid& grid = Dokument.Positionen;
    if (caption == "Leer") {
        // The row is reset to the defaults only if it counts as empty, so existing content is not
        // overwritten.
        if (ZeileLeer(grid, row)) ZuStandardzeile(grid, row, Standardzeile(*this));
    } else if (caption == "Text") {
        Textzeile(*this, row);
    } else if (caption == "SW") {
        Sonderzeile(grid, row, "neue Seite", kPosArtNeueSeite);
    } else if (caption == "ZS") {
        Sonderzeile(grid, row, "Zwischensumme", kPosArtZwischensumme);
        PositionBerechnen(grid, row, Positionsrechnung());
        PositionenAnzeigen(false);
    }
    PositionBerechnen(grid, row, Positionsrechnung());
    NachZeilenaenderung(true);
    ZurPositionScrollen();
}

// Fills the current row from the dialog: Positionsart 1 gives a text, 2 a subtotal, 3 a page
// break, anything else a normal position. A cancel deletes the current row, so callers must first
// place the cursor on a row made for this purpose; an existing position would be lost.
void TFormHaupt::PositionEinfuegen() {
    Aufrufen(Positionsansicht.HinweisVerbergen);
    // The position tree is refilled only when the editor reports true.
    if (Positionsansicht.EditorUebernehmen && Positionsansicht.EditorUebernehmen()) {
        Aufrufen(Positionsansicht.PositionsbaumFuellen);
    }
    TPositionGrid& grid = Dokument.Positionen;
    const int row = grid.AktZeile();
    grid.SetCurrent(row, StartSpalte(*this));
    TFNeuePosition& dialog = Formular<TFNeuePosition>();
    if (ui::Dialogs().ShowModal(dialog) == ui::mrOk) {
        if (Positionsart == 1) {
            Textzeile(*this, row);
        } else if (Positionsart == 2) {
            Sonderzeile(grid, row, "Zwischensumme", kPosArtZwischensumme);
            PositionBerechnen(grid, row, Positionsrechnung());
            PositionenAnzeigen(false);
        } else if (Positionsart == 3) {
            Sonderzeile(grid, row, "neue Seite", kPosArtNeueSeite);
        } else {
            // Both conditions are needed: the article is dereferenced below, and without one the
            // row is treated as a free position.
            if (dialog.AusStamm() && dialog.Artikel) {
                TEinfuegeVorgaben v;
                v.Preisstufe = Preisstufe;
                v.DokArt = DokKopf.DokArt;
                v.Brutto = DokKopf.Bruttorechnung;
                v.Steuercode0 = Steuercode0(GlobEinst, DokKopf.DokArt);
                v.Alternativ = dialog.Alternativ();
                v.Eventual = dialog.Eventual();
                v.Satz = GlobEinst.Satz;
                v.NKSEPreis = GlobEinst.NKSEPreis;
                v.NKSRabatt = GlobEinst.NKSRabatt;
                std::optional<TKundenpreis> preis;
                // The stored customer price is looked up only when the dialog asks for it. With no
                // record found preis stays empty, and ArtikelEinsetzen is called without a
                // customer price.
                if (dialog.AlterPreis()) preis = Kundenpreis(*this, dialog.Artikel->Nummer);
                ArtikelEinsetzen(grid, row, *dialog.Artikel, v, preis);
                // The article is in place, so the cursor goes on to the quantity.
                grid.SetCurrent(row, kSpMenge);
                if (GlobEinst.AnzLangtext && Positionsansicht.LangtextZeigen) {
                    Positionsansicht.LangtextZeigen(dialog.Artikel->Langtext);
                }
            } else {
                if (ZeileLeer(grid, row)) ZuStandardzeile(grid, row, Standardzeile(*this));
                if (dialog.Alternativ()) grid.Cell(kSpPosArt, row) = kPosArtAlternativ;
                // Written after the alternative kind, so the later one wins if the dialog reports
                // both.
                if (dialog.Eventual()) grid.Cell(kSpPosArt, row) = kPosArtEventual;
            }
            // Set after the article or the default row has been written, so the quantity from the
            // dialog is the one that stays. Text, subtotal and page-break rows do not get here.
            grid.Cell(kSpMenge, row) = MengeFormatieren(dialog.Anzahl(), GlobEinst.NKSMenge);
        }
    } else {
        ZeileEntfernen();
    }
    // Runs after OK and after a cancel, because an added and a removed row both change the
    // numbering.
    PositionenNummerieren(grid, DokKopf.ManNum == 1);
    grid.Changed();
    Aufrufen(Positionsansicht.HinweisVerbergen);
    Aufrufen(Positionsansicht.PositionsbaumFuellen);
    Aufrufen(Positionsansicht.GridFokus);
}

void TFormHaupt::KopfdatenClick() {
    if (!Bearbeitung) return;
    KopfdatenBearbeiten();
    Aufrufen(Positionsansicht.PositionsbaumFuellen);
}

// Does not check Bearbeitung itself; KopfdatenClick does that before calling.
void TFormHaupt::KopfdatenBearbeiten() {
    TFRechkopf& dialog = Formular<TFRechkopf>();
    // The dialog works on this local copy of the header values. Only number, date and project are
    // copied back below; customer number and short name are passed in but not read back from it.
    THauptKopf kopf{Editor.ReNr, Editor.ReDat, DokKopf.Kundennummer, DokKopf.Kurzbez, AktProjektnummer};
    dialog.Dokument = &Dokument;
    dialog.Kopf = &kopf;
    ui::Dialogs().ShowModal(dialog);
    // The form outlives this call while kopf does not, so both pointers are cleared before
    // returning.
    dialog.Dokument = nullptr;
    dialog.Kopf = nullptr;
    Editor.ReNr = kopf.ReNr;
    Editor.ReDat = kopf.ReDat;
    AktProjektnummer = kopf.AktProjekt;
    // A tax-free document sets every row to code 0. This has to come before the sums below, which
    // recompute each row with its code.
    if (DokKopf.Steuerfrei || Steuercode0(GlobEinst, DokKopf.DokArt)) SteuercodeSetzen(Dokument.Positionen, "0");
    NachZeilenaenderung(true);
}

void TFormHaupt::BVortextClick() {
    if (!Bearbeitung) return;
    // The text is edited directly in the document; a cancel leaves it as it was.
    TextBearbeiten(*this, "Vortext", "Vortext bearbeiten", Dokument.Vortext);
}

void TFormHaupt::BEndtextClick() {
    if (!Bearbeitung) return;
    TextBearbeiten(*this, "Endtext", "Endtext bearbeiten", Dokument.Endtext);
}

void TFormHaupt::Historie1Click() {
    if (!Bearbeitung) return;
    // PosPopupPopup makes the same choice by DokArt to enable this entry; keep the two in step, or
    // the entry is enabled for a form other than the one opened here.
    ShowRegisteredForm(DokKopf.DokArt == 'C' ? "TFArtikelhistorieLief" : "TFArtikelhistorie");
}

void TFormHaupt::ZwischenablageAnzeigen(const AnsiString& label) {
    ZwischenablageLabel = label;
    // The text goes to whichever of the two labels exist, and is kept in the member as well.
    for (const char* name : {"LZA", "LZA1"}) {
        if (auto* l = findChild<QLabel*>(QString::fromLatin1(name))) l->setText(ui::ToQt(label));
    }
}

void TFormHaupt::ZwischenablageAdd1Click() {
    SeitenfeldUebernehmen();
    TFZwischenablage& fenster = Formular<TFZwischenablage>();
    // This is a copy of the clipboard rows. The added row reaches the clipboard window only
    // through SetZeilen below.
    TPositionGrid zeilen = fenster.Zeilen();
    const TPositionGrid& grid = Dokument.Positionen;
    ZwischenablageKopieren(zeilen, grid.Zeile(grid.AktZeile()));
    fenster.SetZeilen(zeilen);
    ZwischenablageAnzeigen("Zwischenablage belegt");
}

void TFormHaupt::ZwischenablageCut1Click() {
    // Copy first, then delete: after the deletion the cursor stands on another row, and that one
    // would be copied.
    ZwischenablageAdd1Click();
    ZeileloeschenClick();
}

void TFormHaupt::ZwischenablagePaste1Click() {
    SeitenfeldUebernehmen();
    TPositionGrid& grid = Dokument.Positionen;
    // Pasting follows the same insert/append switch as new positions, so in append mode the cursor
    // row does not set the place.
    ZwischenablageEinfuegen(grid, Formular<TFZwischenablage>().Zeilen(), PositionAnfuegen(), grid.AktZeile());
    NachZeilenaenderung(false);
    Aufrufen(Positionsansicht.PositionsbaumFuellen);
}

void TFormHaupt::ZwischenablageClear1Click() {
    Formular<TFZwischenablage>().SetZeilen(TPositionGrid{});
    ZwischenablageAnzeigen("Zwischenablage leer");
}

void TFormHaupt::ZwischenablageShow1Click() { Formular<TFZwischenablage>().show(); }

void TFormHaupt::ZwischenablageHide1Click() { Formular<TFZwischenablage>().hide(); }

void TFormHaupt::SpeedButton4Click() {
    TFZwischenablage& fenster = Formular<TFZwischenablage>();
    fenster.setVisible(!fenster.isVisible());
}

void TFormHaupt::ZeileVerschieben(int schritt) {
    SeitenfeldUebernehmen();
    TPositionGrid& grid = Dokument.Positionen;
    const int row = grid.AktZeile();
    const int ziel = row + schritt;
    // Moves past either end are ignored. With 3 rows, row 2 and step 1 give 3, which equals
    // RowCount; row 0 and step -1 give -1.
    if (ziel < 0 || ziel >= grid.RowCount()) return;
    // The two rows change places and those between them stay, so this is a real move only for
    // steps of 1 and -1.
    ZeilenTauschen(grid, row, ziel);
    // The cursor follows the moved row, so repeating the command carries the same row further.
    grid.SetCurrent(ziel, grid.AktSpalte());
    grid.SetSelection(ziel, ziel);
    NachZeilenaenderung(false);
    Aufrufen(Positionsansicht.PositionsbaumFuellen);
}

void TFormHaupt::Positionhoch1Click() { ZeileVerschieben(-1); }

void TFormHaupt::PositionRunter1Click() { ZeileVerschieben(1); }

void TFormHaupt::MWStaendernClick() {
    SeitenfeldUebernehmen();
    ui::Dialogs().ShowModal(Formular<TFSteuerwechseln>());
    // The modal result is not used; this flag tells whether a code was chosen. Without a choice
    // the rows stay unchanged.
    if (!SteuercodeGewaehlt) return;
    SteuercodeSetzen(Dokument.Positionen, GewaehlterSteuercode);
    NachZeilenaenderung(true);
    Aufrufen(Positionsansicht.PositionsbaumFuellen);
}

void TFormHaupt::PositionInMaterial1Click() {
    if (Positionsansicht.EditorUebernehmen && Positionsansicht.EditorUebernehmen()) {
        Aufrufen(Positionsansicht.PositionsbaumFuellen);
    }
    // The flag is set just for the duration of the call, so that the article master opened from
    // elsewhere does not find it set.
    ArtikelUebernahme = true;
    ShowRegisteredForm("TFArtikelstamm");
    ArtikelUebernahme = false;
}

void TFormHaupt::PosPopupPopup() {
    // Limits the decimals to 0 to 4, the most a Currency holds: a setting of 6 gives 4, and -1
    // gives 0.
    const int stellen = GlobEinst.NKSEPreis < 0 ? 0 : (GlobEinst.NKSEPreis > 4 ? 4 : GlobEinst.NKSEPreis);
    std::array<AnsiString, 3> preise;
    // All three start as a formatted zero, which is what the menu shows without an article number,
    // a connection or a matching record, instead of the prices of the row before.
    preise.fill(rtl::Currency().Format(stellen));
    const TPositionGrid& grid = Dokument.Positionen;
    const AnsiString nummer = grid.Cell(kSpArtNr, grid.AktZeile());
    if (!nummer.empty() && Datenbank.Connected()) {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(Datenbank.DatabaseName());
        SqlSetzen(q, "select Nummer,VK,VK2,VK3 from Artikel where Nummer = :Nummer");
        q.Params().ParamByName("Nummer")->SetAsString(nummer);
        q.Open();
        if (!q.IsEmpty()) {
            // Field 0 is Nummer, so the prices start at 1: i = 0 reads VK, i = 2 reads VK3.
            for (int i = 0; i < 3; ++i) preise[static_cast<size_t>(i)] = q.Fields()[i + 1]->AsCurrency().Format(stellen);
        }
        q.Close();
    }
    // The order must match the prices above, since entry and price are paired by index.
    const char* namen[] = {"VK11", "VK21", "VK31"};
    for (int i = 0; i < 3; ++i) {
        if (auto* a = PosPopup->findChild<QAction*>(QString::fromLatin1(namen[i]))) {
            a->setText(ui::ToQt(preise[static_cast<size_t>(i)]));
        }
    }
    // The doors of the article master's forms open once their owner is there.
    for (const auto& [aktion, form] : {std::pair{"Historie1", DokKopf.DokArt == 'C' ? "TFArtikelhistorieLief" : "TFArtikelhistorie"},
                                       std::pair{"Wareneingang1", "TFLagerfuehrung"}}) {
        // An entry stays disabled until its form has been registered. This is checked each time
        // the menu opens, so a later registration takes effect without rebuilding the menu.
        if (auto* a = PosPopup->findChild<QAction*>(QString::fromLatin1(aktion))) a->setEnabled(IsFormRegistered(form));
    }
}

// stufe runs from 1 to 3 and is used as an index without a check; VKClick(2) takes namen[1], the
// entry VK21. The price is the text of the menu entry, so PosPopupPopup must have filled it for
// the current row first.
void TFormHaupt::VKClick(int stufe) {
    const char* namen[] = {"VK11", "VK21", "VK31"};
    auto* a = PosPopup->findChild<QAction*>(QString::fromLatin1(namen[stufe - 1]));
    if (a == nullptr) return;
    AnsiString text = ui::FromQt(a->text());
    // In the text of an action '&' marks the shortcut letter; it must not get into the price cell.
    std::erase(text, '&');
    TPositionGrid& grid = Dokument.Positionen;
    grid.Cell(kSpEPreis, grid.AktZeile()) = text;
    grid.Changed();
}

void TFormHaupt::VK11Click() { VKClick(1); }
void TFormHaupt::VK21Click() { VKClick(2); }
void TFormHaupt::VK31Click() { VKClick(3); }

void TFormHaupt::Wareneingang1Click() {
    // For other kinds of document the command does nothing, even though the menu entry may be
    // enabled.
    if (DokKopf.DokArt != 'C') return;
    const TPositionGrid& grid = Dokument.Positionen;
    // Database and table name are set only while the table is closed.
    if (!Artikel.Active()) {
        Artikel.SetDatabaseName(Datenbank.DatabaseName());
        Artikel.SetTableName("Artikel");
    }
    // FindKey searches by the active index, so this one has to be chosen before the search for the
    // article number.
    Artikel.SetIndexName("ANummer");
    Artikel.Open();
    // The form opens only if the article exists, and while the table still stands on its record;
    // Close therefore comes after the call.
    if (Artikel.FindKey({db::TVariant(grid.Cell(kSpArtNr, grid.AktZeile()))})) ShowRegisteredForm("TFLagerfuehrung");
    Artikel.Close();
}

// Called last by the insert commands, once the cursor has its final row. Without the hook nothing
// scrolls.
void TFormHaupt::ZurPositionScrollen() {
    if (Positionsansicht.ZurZeile) Positionsansicht.ZurZeile(Dokument.Positionen.AktZeile());
}

}  // namespace shell
