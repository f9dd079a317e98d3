// The editor page of the main form: the controls around the position grid
// (number, date, customer, kind, layout, footers, clipboard label,
// automatic numbering), filled from Editor and Dokument, and the editor's
// menu commands and buttons bound through the command registry.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/shell/clock.h"
#include "app/shell/document_totals.h"
#include "app/shell/header_dialog.h"
#include "app/shell/main_commands.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/new_document.h"
#include "app/shell/position_grid_view.h"
#include "app/shell/purchase_orders.h"
#include "app/shell/rich_edit_defaults.h"
#include "app/shell/rich_text_dialog.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFormHaupt.h"

namespace shell {

using namespace rtl::literals;

namespace {

// Makes a widget that its parent owns, so nothing here deletes it. The object name is the handle
// by which Steuerelement and the other lookups find the widget later; renaming one shows up at run
// time, not when building.
template <typename W>
W* Neu(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* Beschriftung(QWidget* parent, const char* text) { return new QLabel(QString::fromUtf8(text), parent); }

// The name has to be one of the four that FuesseZeigen looks up, since that routine fills the
// label. The minimum width keeps the row from jumping while a sum is still empty or short.
QLabel* Fussfeld(QWidget* parent, const char* name) {
    auto* l = Neu<QLabel>(parent, name);
    l->setMinimumWidth(45);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return l;
}

// The control must already exist under exactly this name and type, as the caller gets a reference
// and has no null to test. EditorAnzeigen and SummenAnzeigen, which can run before the page is
// built, therefore look for the grid first.
template <typename W>
W& Steuerelement(const TFormHaupt& h, const char* name) {
    return *h.findChild<W*>(QString::fromLatin1(name));
}

// The header strip's date ("ReDat"; the header dialog has its own).
ui::TDatumEdit& Kopfdatum(const TFormHaupt& h) {
    return *Steuerelement<QFrame>(h, "PPositionen").findChild<ui::TDatumEdit*>(QStringLiteral("ReDat"));
}

// The layout box shows the form's layouts and the document's own.
void FormulareZeigen(QComboBox& box, const std::vector<AnsiString>& formulare, const AnsiString& formular) {
    // Clearing and refilling the box would send index changes for states the user did not choose;
    // the blocker holds them back until the function returns.
    const QSignalBlocker still(box);
    box.clear();
    for (const AnsiString& f : formulare) box.addItem(ui::ToQt(f));
    // A document may name a layout that is not in the list. With the list "A", "B" and the
    // document's "C", "C" is appended at index 2 and selected, so the box shows what the document
    // holds. A document without a layout leaves index -1, nothing selected.
    if (!formular.empty() && box.findText(ui::ToQt(formular)) < 0) box.addItem(ui::ToQt(formular));
    box.setCurrentIndex(formular.empty() ? -1 : box.findText(ui::ToQt(formular)));
}

// Pairs a name in the command registry with the letter of the document kind.
// EditorKommandosAnmelden turns each pair into one registered routine.
struct TArtBefehl {
    const char* Name;
    char Art;
};
// These run NeuesDokumentClick, which clears the project first. The names with the trailing 1 are
// separate registry entries from the inner ones below, which keep the project, so the two lists
// must not be merged.
const TArtBefehl kNeuBefehle[] = {{"NeuesAngebot1", 'A'},   {"NeuerAuftrag1", 'B'},   {"NeuerLieferschein1", 'L'},
                                  {"NeueRechnung1", 'R'},   {"NeueGutschrift1", 'G'}, {"NeueBestellung1", 'C'}};
// The inner routines the project card's new documents run: the document
// belongs to the project the card chose.
const TArtBefehl kNeuInnen[] = {{"NeuesAngebot", 'A'}, {"NeuerAuftrag", 'B'},   {"NeuerLieferschein", 'L'},
                                {"NeueRechnung", 'R'}, {"NeueGutschrift", 'G'}, {"NeueBestellung", 'C'}};
// Conversion is registered for three target kinds only, while copying below offers all six. The
// letter is the kind the open document turns into, not the kind it has.
const TArtBefehl kWandelBefehle[] = {{"WandelnAuftrag1", 'B'}, {"WandelnLieferschein1", 'L'}, {"WandelnRechnung1", 'R'}};
const TArtBefehl kKopierBefehle[] = {{"KopierenAngebot1", 'A'},    {"KopierenAuftrag1", 'B'},
                                     {"KopierenLieferschein1", 'L'}, {"KopierenRechnung1", 'R'},
                                     {"KopierenGutschrift1", 'G'},   {"KopierenBestellung1", 'C'}};

// Only shows text: the four strings were put into Editor.Fuss by the last calculation (see
// SummenAnzeigen). The label names must match those made in EditorseiteAufbauen.
void FuesseZeigen(TFormHaupt& h) {
    const TSummenFuss& f = h.Editor.Fuss;
    const std::pair<const char*, const AnsiString*> kFuesse[] = {
        {"FussS0", &f.FussS0}, {"FussS1", &f.FussS1}, {"FussS2", &f.FussS2}, {"FussGesamt", &f.FussGesamt}};
    for (const auto& [name, text] : kFuesse) Steuerelement<QLabel>(h, name).setText(ui::ToQt(*text));
}

}  // namespace

// Valid only once EditorseiteAufbauen has made the grid. Code that may run earlier looks for the
// child itself and tests for null instead of calling this.
TPositionenAnsicht& TFormHaupt::Positionen() { return *findChild<TPositionenAnsicht*>(QStringLiteral("Positionen")); }

// Called from the form's constructor to build both views' controls in code. The widgets come
// first, then their signals, then the hooks other parts of the shell call, and at the end the
// commands, the page view and the first filling, because each of these stages looks up what the
// earlier ones made.
void TFormHaupt::EditorseiteAufbauen() {
    Ui::TFormHaupt& c = Controls();

    // Side panel: "Auswahl" and the quick-entry buttons above the position
    // buttons of the form's definition.
    QVBoxLayout* seite = c.LayoutErfassung;
    auto* auswahl = Beschriftung(c.PErfassung, "Auswahl");
    auswahl->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // Position 0 here and position 1 for the quick-entry frame further down put both above the
    // buttons that the form's definition already placed in this layout; the stretch added last
    // pushes everything to the top.
    seite->insertWidget(0, auswahl);
    auto* schnell = Neu<QFrame>(c.PErfassung, "PSchnellerfassung");
    auto* knoepfe = new QVBoxLayout(schnell);
    auto* abbruch = Neu<QToolButton>(schnell, "ReAbbruch");
    abbruch->setText(QStringLiteral("Abbrechen"));
    abbruch->setToolTip(QStringLiteral("Bearbeitung ohne Speichern beenden"));
    abbruch->setToolButtonStyle(Qt::ToolButtonTextOnly);
    abbruch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    knoepfe->addWidget(abbruch);
    // A new row of a fixed kind, named by the button's caption.
    const std::pair<const char*, const char*> artKnoepfe[] = {
        {"SBLeerPos", "Leer"}, {"SpeedButton25", "ZS"}, {"SpeedButton26", "Text"}, {"SpeedButton27", "SW"}};
    for (const auto& [name, caption] : artKnoepfe) {
        auto* knopf = Neu<QToolButton>(schnell, name);
        knopf->setText(QString::fromLatin1(caption));
        knopf->setToolButtonStyle(Qt::ToolButtonTextOnly);
        knopf->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        knoepfe->addWidget(knopf);
        // The caption is both the label and the argument that tells SBLeerPosClick which kind of
        // row to add: the button "ZS" passes "ZS". It points to a string literal, so the copied
        // pointer stays valid as long as the button.
        connect(knopf, &QToolButton::clicked, this, [this, caption] { SBLeerPosClick(caption); });
    }
    // Shown only while a purchase order is open (EditorAnzeigen).
    auto* bestellungen = Neu<QToolButton>(schnell, "SBBestErzeug");
    bestellungen->setText(QStringLiteral("Lieferantenbestellungen erzeugen"));
    bestellungen->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bestellungen->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bestellungen->setVisible(false);
    knoepfe->addWidget(bestellungen);
    auto* wareneingang = Neu<QToolButton>(schnell, "SBWE");
    wareneingang->setText(QStringLiteral("Wareneingang buchen"));
    wareneingang->setToolButtonStyle(Qt::ToolButtonTextOnly);
    wareneingang->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    wareneingang->setVisible(false);
    knoepfe->addWidget(wareneingang);
    seite->insertWidget(1, schnell);
    seite->addStretch();
    connect(abbruch, &QToolButton::clicked, this, [this] { ReAbbruchClick(); });
    connect(bestellungen, &QToolButton::clicked, this, [this] { SBBestErzeugClick(); });
    connect(wareneingang, &QToolButton::clicked, this, [this] { Wareneingang1Click(); });

    // The entry area: header strip, grid, footer.
    auto* bereich = Neu<QFrame>(c.PErfassungAlt, "PPositionen");
    auto* spalte = new QVBoxLayout(bereich);
    spalte->setContentsMargins(0, 0, 0, 0);
    auto* kopf = new QHBoxLayout;
    auto* art = Neu<QLabel>(bereich, "DokArt");
    art->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    art->setMinimumWidth(110);
    kopf->addWidget(art);
    kopf->addWidget(Beschriftung(bereich, "Nr.:"));
    auto* reNr = Neu<QLineEdit>(bereich, "ReNr");
    reNr->setFixedWidth(80);
    kopf->addWidget(reNr);
    kopf->addWidget(Beschriftung(bereich, "Datum:"));
    // The date box of the header dialog: a date that does not exist is
    // refused where it is typed.
    auto* reDat = Neu<ui::TDatumEdit>(bereich, "ReDat");
    reDat->setCalendarPopup(true);
    reDat->setFixedWidth(110);
    kopf->addWidget(reDat);
    kopf->addWidget(Beschriftung(bereich, "Kunde:"));
    auto* kNr = Neu<QLineEdit>(bereich, "KNr");
    // Customer number and short name are display only. EditorAnzeigen fills them from DokKopf, and
    // no connection made here would carry typed text back.
    kNr->setReadOnly(true);
    kNr->setFixedWidth(70);
    kopf->addWidget(kNr);
    auto* kkBez = Neu<QLineEdit>(bereich, "KKBez");
    kkBez->setReadOnly(true);
    kkBez->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    kkBez->setMinimumWidth(100);
    kopf->addWidget(kkBez);
    kopf->addWidget(Beschriftung(bereich, "Formular:"));
    auto* formular = Neu<QComboBox>(bereich, "CBFormular");
    formular->setMinimumWidth(100);
    kopf->addWidget(formular);
    spalte->addLayout(kopf);

    auto* grid = new TPositionenAnsicht(*this, bereich);
    spalte->addWidget(grid, 1);

    // Below the grid: the options in one row, the sums in the next, so
    // both show whole at 1024 x 768.
    auto* fuss = new QHBoxLayout;
    auto* summen = new QHBoxLayout;
    auto* lza = Neu<QLabel>(bereich, "LZA");
    // Read once while building; the page view's label below takes over the same text.
    lza->setText(ui::ToQt(ZwischenablageLabel));
    lza->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fuss->addWidget(lza);
    auto* autoNum = Neu<QCheckBox>(bereich, "CBAutoNum");
    autoNum->setText(QStringLiteral("automatische Nummerierung"));
    autoNum->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fuss->addWidget(autoNum);
    // What the printed pages leave out; the page view has their twins.
    auto* nullMenge = Neu<QCheckBox>(bereich, "CBNullMenge");
    nullMenge->setText(QStringLiteral("0 - Mengen unterdrücken"));
    nullMenge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fuss->addWidget(nullMenge);
    auto* langText = Neu<QCheckBox>(bereich, "CBLangText");
    langText->setText(QStringLiteral("mit Zusatztext drucken (@@)"));
    // The way back is in GlobalsSpeichern, which finds this box by its name and stores its state
    // in the global settings.
    langText->setChecked(DruckMitZusatztext);
    langText->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    fuss->addWidget(langText);
    fuss->addStretch();
    summen->addStretch();
    // Pairs each caption with the object name of its value label. A further sum needs an entry
    // here and one in FuesseZeigen.
    const std::pair<const char*, const char*> kFuesse[] = {
        {"Netto 0:", "FussS0"}, {"Netto 1:", "FussS1"}, {"Netto 2:", "FussS2"}, {"Gesamt:", "FussGesamt"}};
    for (const auto& [text, name] : kFuesse) {
        summen->addWidget(Beschriftung(bereich, text));
        summen->addWidget(Fussfeld(bereich, name));
    }
    spalte->addLayout(fuss);
    spalte->addLayout(summen);
    c.LayoutErfassungAlt->addWidget(bereich, 1);

    // The page view's twins: automatic numbering, clipboard label, layout.
    auto* seite11 = new QVBoxLayout(c.Panel11);
    auto* autoNum1 = Neu<QCheckBox>(c.Panel11, "CBAutoNum1");
    autoNum1->setText(QStringLiteral("automatische Nummerierung"));
    seite11->addWidget(autoNum1);
    auto* lza1 = Neu<QLabel>(c.Panel11, "LZA1");
    lza1->setText(lza->text());
    seite11->addWidget(lza1);
    seite11->addStretch();
    auto* panel13 = Neu<QFrame>(c.Panel14, "Panel13");
    auto* leiste13 = new QHBoxLayout(panel13);
    auto* formular1 = Neu<QComboBox>(panel13, "CBFormular1");
    formular1->setMinimumWidth(140);
    leiste13->addWidget(formular1);
    leiste13->addStretch();
    c.LayoutPanel14->insertWidget(0, panel13);

    // textEdited fires for typing only, so the setText in EditorAnzeigen does not write back into
    // Editor.ReNr.
    connect(reNr, &QLineEdit::textEdited, this, [this](const QString& t) { Editor.ReNr = ui::FromQt(t); });
    // Unlike textEdited, dateChanged also fires when the program sets the date, which is why
    // EditorAnzeigen blocks the box's signals. The text is kept in German form: 5 March 2024
    // becomes "05.03.2024".
    connect(reDat, &QDateEdit::dateChanged, this, [this](const QDate& datum) {
        Editor.ReDat = ui::FromQt(datum.toString(QStringLiteral("dd.MM.yyyy")));
    });
    // Both views have a layout box, but the document holds one layout. The choice goes into
    // Dokument, and EditorAnzeigen then brings the other box to the same entry. activated reports
    // only what the user picks, so that refresh does not start the handler again.
    for (QComboBox* box : {formular, formular1}) {
        connect(box, &QComboBox::activated, this, [this, box] {
            Dokument.Formular = ui::FromQt(box->currentText());
            EditorAnzeigen();
        });
    }
    // Same pattern as for the layout boxes: clicked comes from the user alone, CBAutoNumClick
    // applies the change, and the refresh sets both boxes from DokKopf.ManNum.
    for (QCheckBox* box : {autoNum, autoNum1}) {
        connect(box, &QCheckBox::clicked, this, [this](bool checked) {
            CBAutoNumClick(checked);
            EditorAnzeigen();
        });
    }

    // What the position commands and the text editor ask of the page.
    Positionsansicht.HinweisVerbergen = [grid] { grid->HinweisVerbergen(); };
    Positionsansicht.GridFokus = [grid] { grid->setFocus(); };
    // Gives the text editor its starting text by mode: "Vortext" and "Endtext" come from the
    // document, and any other mode means the long text of the grid's current row.
    Formular<TFRiched>().TextVorlage = [this](const AnsiString& modus) -> AnsiString {
        if (modus == "Vortext") return Dokument.Vortext;
        if (modus == "Endtext") return Dokument.Endtext;
        const TPositionGrid& g = Dokument.Positionen;
        return g.Cell(kSpLangtext, g.AktZeile());
    };
    // The header dialog's customer buttons choose through the editor's
    // customer choice, which leaves the chosen row current in Kunden.
    Formular<TFRechkopf>().KundeWaehlen = [this](TKundenwahl& k) {
        // The table may still be closed when the dialog asks. Its database and name are set before
        // opening, as they decide what Open reads.
        if (!Kunden.Active()) {
            Kunden.SetDatabaseName(Datenbank.DatabaseName());
            Kunden.SetTableName("Kunden");
            Kunden.Open();
        }
        // Returns false when no chooser is installed or the user chose nobody; k is then left as
        // it was. Testing the function object first matters, because calling an empty one throws.
        if (!EditorDienste().KundeAuswaehlen || !EditorDienste().KundeAuswaehlen(*this)) return false;
        k = KundenwahlAus(Kunden);
        return true;
    };

    // The order counts. SeitenansichtAufbauen comes before KnoepfeVerbinden, which connects only
    // buttons that exist at that moment, and EditorAnzeigen comes last because it looks up
    // controls of the finished page.
    EditorKommandosAnmelden();
    SeitenansichtAufbauen();
    KnoepfeVerbinden(*this);
    EditorAnzeigen();
}

// Pushes the state of Editor, Dokument and DokKopf into the controls, in that direction only.
// Whoever changes one of them calls this afterwards; calling it again changes no document data,
// because user signals are not triggered or are blocked.
void TFormHaupt::EditorAnzeigen() {
    if (findChild<TPositionenAnsicht*>(QStringLiteral("Positionen")) == nullptr) return;
    Steuerelement<QLineEdit>(*this, "ReNr").setText(ui::ToQt(Editor.ReNr));
    ui::TDatumEdit& reDat = Kopfdatum(*this);
    {
        // The document's date; one that does not read shows the day a save
        // would store.
        const QSignalBlocker still(reDat);
        rtl::TDateTime datum = 0;
        // With signals blocked the fallback is display only: Editor.ReDat keeps its unreadable
        // text. Without the blocker, showing today's date would overwrite it through the
        // dateChanged handler.
        if (!rtl::TryStrToDate(Editor.ReDat, datum)) datum = Today();
        int y = 0, m = 0, d = 0;
        rtl::DecodeDate(datum, y, m, d);
        reDat.setDate(QDate(y, m, d));
    }
    Steuerelement<QLineEdit>(*this, "KNr").setText(ui::ToQt(DokKopf.Kundennummer.str()));
    Steuerelement<QLineEdit>(*this, "KKBez").setText(ui::ToQt(DokKopf.Kurzbez.str()));
    // Number and date can be changed only while a document is being edited and was not opened
    // read-only. In the list view both stay locked.
    const bool offen = Bearbeitung && !Editor.NurLesen;
    Steuerelement<QLineEdit>(*this, "ReNr").setReadOnly(!offen);
    reDat.setReadOnly(!offen);
    // The purchase-order buttons of both views.
    for (const char* name : {"SBBestErzeug", "SBWE", "SpeedButton14", "SpeedButton15"}) {
        // The lookup is tested here because the list spans both views. The letter 'C' is the
        // purchase order; without the test on Bearbeitung the buttons would remain after the
        // document is left.
        if (auto* knopf = findChild<QToolButton*>(QString::fromLatin1(name)))
            knopf->setVisible(Bearbeitung && DokKopf.DokArt == 'C');
    }
    Steuerelement<QLabel>(*this, "DokArt")
        .setText(Bearbeitung ? ui::ToQt(Dokumentartlabel(DokKopf.DokArt, DokKopf.Bruttorechnung)) : QString());
    for (const char* name : {"CBFormular", "CBFormular1"}) {
        FormulareZeigen(Steuerelement<QComboBox>(*this, name), Formulare, Dokument.Formular);
    }
    FuesseZeigen(*this);
    for (const char* name : {"CBAutoNum", "CBAutoNum1"}) {
        QCheckBox& box = Steuerelement<QCheckBox>(*this, name);
        const QSignalBlocker still(box);
        // ManNum 0 means automatic numbering, so the box is checked exactly then; ManNum 1 is the
        // manual case that EditorZeigen tests.
        box.setChecked(DokKopf.ManNum == 0);
    }
    Positionen().Anzeigen();
}

// Recalculates the sums over the positions. The result goes into Dokument.Summen, while the
// formatted footer texts come back through the pointer to Editor.Fuss. The labels are refreshed
// only if the page has been built, so calculating also works before that.
void SummenAnzeigen(TFormHaupt& h) {
    h.Dokument.Summen = PositionenAnzeigen(h.Dokument.Positionen, h.Summenvorgaben(), h.Positionsrechnung(), false,
                                           "", &h.Editor.Fuss);
    if (h.findChild<TPositionenAnsicht*>(QStringLiteral("Positionen")) != nullptr) FuesseZeigen(h);
}

// Switches from the list or start picture to the editor, in the grid view or the page view
// depending on ErfassungNeuAktiv. Exactly one of the two entry panels ends up shown, and the
// keyboard focus is set in each branch separately.
void TFormHaupt::EditorZeigen() {
    Ui::TFormHaupt& c = Controls();
    const bool seitenansicht = ErfassungNeuAktiv;
    c.PStartbild->setVisible(false);
    c.PErfassungAlt->setVisible(!seitenansicht);
    c.PErfassungNeu->setVisible(seitenansicht);
    EditorAnzeigen();
    MenuesFreigeben();
    if (seitenansicht) {
        // The panel laid out first (its resize would hide an editor opened
        // on the page), then the document's layout loaded and its pages
        // drawn before the user gets the editor; the page view takes the
        // keys.
        ui::TApplication::ProcessMessages();
        VorschauAnzeigen();
        if (auto* ansicht = findChild<QWidget*>(QStringLiteral("PrintPreview"))) ansicht->setFocus();
        return;
    }
    TPositionenAnsicht& grid = Positionen();
    // Puts the cursor into the first row. With manual numbering (ManNum 1) entry starts in the
    // number column; otherwise the number needs no typing and entry starts at the description.
    grid.Gehe(0, DokKopf.ManNum == 1 ? kSpPosNr : kSpBezeichnung);
    grid.setFocus();
}

// Does nothing unless a document is open on a visible page view. In the other cases the pages are
// drawn anyway when EditorZeigen opens that view.
void TFormHaupt::SeitenansichtNeuLaden() {
    if (Bearbeitung && Controls().PErfassungNeu->isVisible()) VorschauAnzeigen();
}

// Bearbeitung must be cleared first: EditorAnzeigen and MenuesFreigeben take the locked fields,
// the empty kind label and the available commands from it.
void TFormHaupt::ZurListe() {
    Bearbeitung = false;
    EditorAnzeigen();
    AnsichtUmschalten(true);
    MenuesFreigeben();
}

void TFormHaupt::OefnenRechnungClick() {
    // Needs a current row in the document list, so a closed or empty table ends it quietly, as
    // does a document already being edited.
    if (Bearbeitung || !Rechnungen.Active() || Rechnungen.IsEmpty()) return;
    AktDokumentID = Rechnungen.FieldByName("ID")->AsInteger();
    Dokument.GSBezug = false;
    DokumentImEditorOeffnen();
}

void TFormHaupt::SBNeuClick() {
    static const std::pair<const char*, char> kKnoten[] = {{"Angebote", 'A'},      {"Aufträge", 'B'},
                                                           {"Lieferscheine", 'L'}, {"Gutschriften", 'G'},
                                                           {"Bestellungen", 'C'}};
    // The kind follows the selected tree node: "Aufträge" gives 'B'. Every node not in the table,
    // and no selection at all, gives an invoice. The texts are compared with those made in
    // BaumAufbauen, so a renamed node must be renamed here too.
    char art = 'R';
    if (const QTreeWidgetItem* knoten = Controls().TW->currentItem()) {
        for (const auto& [text, a] : kKnoten) {
            if (knoten->text(0) == QString::fromUtf8(text)) art = a;
        }
    }
    NeuesDokumentClick(art);
}

namespace {

// A new document shown in its view, or the list again when none came.
void NeuesDokumentZeigen(TFormHaupt& h, char art) {
    // NeuesDokument can end without a document, so its outcome is read from Bearbeitung. With a
    // document the grid view is opened here; without one the list returns, unless the start
    // picture is showing, which then simply stays.
    h.NeuesDokument(art);
    // Entry on the page showed the new document before its first position.
    if (h.Bearbeitung && !h.ErfassungNeuAktiv) {
        h.EditorZeigen();
    } else if (!h.Bearbeitung && !h.Controls().PStartbild->isVisible()) {
        h.ZurListe();
    }
}

}  // namespace

void TFormHaupt::NeuesDokumentClick(char art) {
    // A document started from the menu or the tree belongs to no project. The inner routines in
    // kNeuInnen skip this step, since the project card has just set the number they need.
    AktProjektnummer = 0;
    LetzteProjekteAktualisieren();
    NeuesDokumentZeigen(*this, art);
}

// Fills the registry that menu, tree and buttons run by name. Registering a name twice replaces
// the earlier routine, so two commands must not share one.
void TFormHaupt::EditorKommandosAnmelden() {
    TFormHaupt* h = this;
    RegisterForm("OefnenRechnung", [h] { h->OefnenRechnungClick(); });
    RegisterForm("SpeichernRechnung", [h] { h->SpeichernRechnungClick(); });
    RegisterForm("SBNeu", [h] { h->SBNeuClick(); });
    for (const TArtBefehl& b : kNeuBefehle) {
        const char art = b.Art;
        RegisterForm(b.Name, [h, art] { h->NeuesDokumentClick(art); });
    }
    for (const TArtBefehl& b : kNeuInnen) {
        const char art = b.Art;
        RegisterForm(b.Name, [h, art] { NeuesDokumentZeigen(*h, art); });
    }
    for (const TArtBefehl& b : kWandelBefehle) {
        const char art = b.Art;
        RegisterForm(b.Name, [h, art] {
            // What is typed on the page goes with the document.
            if (h->Positionsansicht.EditorUebernehmen) h->Positionsansicht.EditorUebernehmen();
            h->DokumentWandeln(art);
            h->EditorAnzeigen();
            h->MenuesFreigeben();
            h->SeitenansichtNeuLaden();
        });
    }
    for (const TArtBefehl& b : kKopierBefehle) {
        const char art = b.Art;
        RegisterForm(b.Name, [h, art] {
            // The hook may be empty, hence the test before the call. Copying can end without an
            // open document; then the list is shown, whereas the conversion above always refreshes
            // the editor.
            if (h->Positionsansicht.EditorUebernehmen) h->Positionsansicht.EditorUebernehmen();
            h->DokumentKopieren(art);
            if (h->Bearbeitung) {
                h->EditorAnzeigen();
                h->MenuesFreigeben();
                h->SeitenansichtNeuLaden();
            } else {
                h->ZurListe();
            }
        });
    }
    RegisterForm("SBLangtext", [h] { h->Positionen().PositionenDblClick(); });
}

// Collects what the stock booking needs from the open document and hands it over in one structure.
// The shell:: prefix on the last call is required: without it the name would mean this method
// itself.
void TFormHaupt::Lagerbuchung() {
    TLagerbuchung d;
    d.DokArt = DokKopf.DokArt;
    d.Zeilen = Dokument.Positionen;
    d.ReNr = Editor.ReNr;
    d.SpeicherNummer = std::to_string(Editor.SpeicherNummer);
    d.MahnKundennummer = MahnKundennummer;
    if (MahnZeilen) d.MahnZeilen = MahnZeilen();
    shell::Lagerbuchung(*this, d);
}

void TFormHaupt::SBBestErzeugClick() {
    TBestellung b;
    b.DokArt = DokKopf.DokArt;
    b.Zeilen = Dokument.Positionen;
    b.Auftragsnummer = DokKopf.Auftragsnummer;
    b.ManNum = DokKopf.ManNum;
    b.Projekt = AktProjektnummer;
    b.Vorgaben = Summenvorgaben();
    b.Rechnung = Positionsrechnung();
    b.Skonto = DokKopf.Skonto;
    b.SkontoTage = DokKopf.SkontoTage;
    b.NettoTage = DokKopf.NettoTage;
    b.Zahlungsbedingungen = DokKopf.Zahlungsbedingungen;
    b.Formular = Dokument.Formular;
    b.RichVortext = Dokument.Vortext;
    b.RichEndtext = Dokument.Endtext;
    b.RichZB = Dokument.ZB;
    // Lets the ordering routine have the positions and sums shown again without knowing the form's
    // own method. It refers to this form, so it may be called only while the form exists.
    b.SummenNeu = [this] { PositionenAnzeigen(true); };
    shell::SBBestErzeugClick(*this, b);
}

}  // namespace shell
