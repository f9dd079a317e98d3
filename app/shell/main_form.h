#pragma once
// The main form: the window of the document list and the editor, and the
// owner of everything the application shares: the three database
// connections, the tables and queries every form uses, the current client,
// the logged-in user with his rights and preferences, and the settings.
//
// One exists per process (FormHaupt). Its first showing runs the start-up
// (FormShow): settings, client, connection, login, tree, filters, window
// placement, reminders; closing it runs the shut-down (FormCloseQuery,
// FormClose). The other forms are made on first use (Formular<T>()) and
// are its children.

#include <QLabel>
#include <QMainWindow>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "app/print/document_renderer.h"
#include "app/shell/document_record.h"
#include "app/shell/document_save.h"
#include "app/shell/stock_booking.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/db/string_list.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

class QMenu;

namespace Ui {
class TFormHaupt;
}

namespace shell {

using rtl::AnsiString;
class TPositionenAnsicht;

inline constexpr const char* kProgrammVersion = "5.423.0132";
inline constexpr const char* kVersionsDatum = "03.06.2022";
inline constexpr const char* kKeinBenutzer = "keiner";
// The user whose login adds the data takeover from another trade program.
inline constexpr const char* kUebernahmeBenutzer = "HWP";
// A saved window top that means "maximised".
inline constexpr int kMaximiert = -32000;

// The client's settings (read from Globals and Steuersaetze by
// GlobalsLesen, global_settings.cpp), in the order the editor and the
// printouts expect them.
struct TGlobEinst {
    // Days a dunning letter gives to pay, counted from printing.
    int Mahnziel = 0;
    int NKSRabatt = 2, NKSEPreis = 2, NKSMenge = 2;
    int StandardSteuer = 1;
    AnsiString StandardME;
    // Rates in percent of tax codes 0 to 9; the editor copies them as one block.
    std::array<rtl::Currency, 10> Satz{};
    std::array<AnsiString, 10> Bezeichnung;
    bool AnzLangtext = false;
    // Column widths of the position grid, ";"-separated.
    AnsiString ColW;
    AnsiString RichtextSchrift;
    int RichtextGroesse = 10;
    bool Reserviert = false;
    bool Hinweisanzeigen = false;
    bool ManNum = false;
    bool Breiteanpassen = false;
    bool LetztArtikelMerken = false;
    // Globals.Artikelsuche = 1: new positions start from the article master.
    bool ArtikelAusStamm = false;
    AnsiString Feldtrenner, Texttrenner;
    bool Kostenvoranschlag = false;
    bool Auftragsbestaetigung = false;
    bool Feldnamen = false, Uebergabe = false;
    // Days before and after today of the birthday list; 0: today only.
    int GebVorlauf = 0;
    bool WordsuchNeupos = false;
    bool WordsuchHist = false;
    AnsiString Absender;
    bool Kleinunternehmer = false;
};

// The logged-in user's preferences, as his User row holds them.
struct TUserEinst {
    bool NichtSichern = false;
    bool KeineToolbox = false;
    AnsiString SortierungKunden, SortierungLieferanten, SortierungArtikel, SortierungAdr,
        SortierungGAusw, SortierungProjekte;
    int Jahr = 0;
    int FTop = kMaximiert, FLeft = 0, FWidth = 0, FHeight = 0;
    bool NotizenZeigen = false;
};

class TFormHaupt : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command-line parameters after the program's name.
    explicit TFormHaupt(std::vector<AnsiString> arguments = {});
    ~TFormHaupt() override;

    Ui::TFormHaupt& Controls() { return *ui; }

    // ---- Shared state -------------------------------------------------------
    AnsiString Programmpfad;
    AnsiString Datenpfad = "unbekannt";
    AnsiString Mandant = "kein Mandant";
    AnsiString DBPfad;
    AnsiString TempPfad;
    db::TStringList Mandantenliste;
    AnsiString AktBenutzer = kKeinBenutzer;
    bool IstAdmin = false;
    AnsiString Rechte = AnsiString(80, 'N');
    bool Bearbeitung = false;
    // The user's choice of entry: on the print preview page (true) or in
    // the grid (false); the login sets it from the user's "ErfAlt".
    bool ErfassungNeuAktiv = false;
    bool Abbruch = false;
    bool RegModus = false;
    bool UNCModus = false;
    bool GemeinsameBenutzer = false;
    AnsiString AktDokArt = "R";
    int AktProjektnummer = 0;
    AnsiString AktProjektname;
    int AktDokumentID = 0;
    // The position dialog opens directly (the user's NoUpdate).
    bool PositionsdialogDirekt = false;
    // The colour dialog's custom colours of the user, as text.
    AnsiString CustomColor;
    // Globals.Artikelsuche: articles from the master data (true) or typed.
    bool ArtikelAusStamm = false;
    // Settings GlobalsLesen keeps beside GlobEinst: the backup folder
    // (ending in "/" unless empty), the default supplier, the place of each
    // of the position grid's columns 0..7 in the Enter-key order (0:
    // skipped; columns 0 and 6 are never entered) and the editor's "print
    // with extra text".
    AnsiString SichPfad;
    int StandardLief = 0;
    std::array<int, 8> EnterReihenfolge{};
    bool DruckMitZusatztext = false;

    // The document in the editor (header, positions, texts, sums) and the
    // editor's state around it; DokKopf is the document's header.
    TDokument Dokument;
    ThKnd& DokKopf = Dokument.Kopf;
    TEditorZustand Editor;
    TGlobEinst GlobEinst;
    TUserEinst UserEinst;
    // The logged-in user's notes as this workstation has them: as read
    // from his row (at the login, when the notes window opens) or written
    // there, or changed here since (NotizenGeaendert).
    db::TStringList BenutzerNotizen;
    // Takes the notes the login read from the user's row.
    void NotizenUebernehmen(const AnsiString& gespeichert);
    // Reads the user's notes from his row as they are stored now.
    void NotizenLesen();
    // Whether BenutzerNotizen were changed here and are not yet in the row.
    bool NotizenGeaendert() const;
    // Writes BenutzerNotizen into the logged-in user's row, alone in one
    // transaction of the users' database (the client's or the shared one):
    // a kill leaves the row's notes old or new, whole. When another
    // workstation saved other notes there since they were read here, both
    // are kept: these, a line saying so, then those. A failure rolls back
    // and raises.
    void NotizenSpeichern();

    // The start picture, closed before the login (null: none shown).
    QWidget* StartBild = nullptr;

    // ---- Components ---------------------------------------------------------
    dac::TZadDatabase Datenbank{nullptr};
    dac::TZadDatabase UserDB{nullptr};
    dac::TZadDatabase ImportDB{nullptr};
    dac::TZadTable Rechnungen{nullptr};
    dac::TZadTable Globals{nullptr};
    dac::TZadTable Steuersaetze{nullptr};
    dac::TZadTable TBUser{nullptr};
    dac::TZadTable ControlTable{nullptr};
    dac::TZadTable ttb{nullptr};
    dac::TZadQuery TmpQuery{nullptr};
    dac::TZadQuery ZadQuery1{nullptr};
    dac::TZadQuery qreadonly{nullptr};
    // The editor's hold on the stored document it edits (document_hold.h):
    // taken when a document is loaded for editing, let go when the editor
    // is emptied or takes up another document.
    TDokumentHalter Dokumenthalter{Datenbank};

    // ---- Document list, tree and menus (main_view.cpp, main_list.cpp,
    // main_commands.cpp) --------------------------------------------------------
    db::TDataSource DSAusw{nullptr};
    // The working tables of the editor: open while a document is edited.
    dac::TZadTable Kunden{nullptr};
    dac::TZadTable Lieferanten{nullptr};
    dac::TZadTable Artikel{nullptr};
    dac::TZadTable RechLoad{nullptr};
    dac::TZadTable TPositionen{nullptr};
    dac::TZadTable Kundenumsatz{nullptr};
    dac::TZadTable Textbausteine{nullptr};
    dac::TZadTable TbZuschlaege{nullptr};
    dac::TZadTable AGR{nullptr};
    dac::TZadTable Zahlungsbedingungen{nullptr};
    dac::TZadTable TblProjekt{nullptr};
    dac::TZadQuery qProjekte{nullptr};
    // The positions viewer's query.
    dac::TZadQuery q2{nullptr};
    // The node of "Vorgänge" last pressed; the list returns to it.
    AnsiString Baumknoten = "Rechnungen";
    // Hand-back requests of the customer and project forms, and the flag
    // the document load sets when the user may not open the document's kind.
    bool NeuesDokumentAnfrage = false;
    bool DokumentOeffnen = false;
    bool ProjektOeffnen = false;
    bool OeffnenVerweigert = false;
    // What a list that picks a document (the due follow-ups) does once the
    // document it picked is open in the editor, and only then; set while
    // the list is shown, dropped after the open.
    std::function<void()> NachDemOeffnen;
    // The article master opens to take over the current position.
    bool ArtikelUebernahme = false;
    // The open-item lists' sort order ("Datum" or "Nummer").
    AnsiString SortierWahl = "Datum";
    // The day up to which the booking journal is deleted.
    rtl::TDateTime JournalLoeschDatum = 0;
    // Whether the deletion dialog was closed with OK.
    bool JournalLoeschenOk = false;

    // List mode (true) or the editor (false).
    // false when the working tables do not open (the editor stays closed).
    bool AnsichtUmschalten(bool liste);
    void AnsichtStart();
    // Opens the closed working tables; false (with the message) when one
    // fails.
    bool TabellenOeffnen();
    void TabellenSchliessen();
    // Enables menus, buttons and tree by mode, kind, rights and lock.
    void MenuesFreigeben();
    // Index and filter by kind letter and year; selects the nodes of text.
    void ListeFiltern(const AnsiString& kind, const AnsiString& nodeText);
    void CBJahresfilterChange();
    void GAuswTitleClick(int column);
    void SortspalteMarkieren();
    void BaumknotenWaehlen();
    void LetzteProjekteAktualisieren();
    void Image7Click();
    void SBNeuAuswClick();
    // Runs the command of that objectName as its menu item does; false
    // when it is unknown or has no opener.
    bool Kommando(const AnsiString& name);
    // The user's press on a tree node.
    void TWMouseDown(const AnsiString& nodeText, const AnsiString& parentText);
    // Opens AktDokumentID in the editor, as after a hand-back.
    void DokumentImEditorOeffnen();

    // ---- Forms made on first use ---------------------------------------------
    template <typename F>
    F& Formular() {
        QWidget*& slot = formulare_[std::type_index(typeid(F))];
        if (slot == nullptr) slot = new F(this);
        return static_cast<F&>(*slot);
    }

    // ---- Routines -------------------------------------------------------------
    // The start-up of the first showing; also by hand (tests).
    void FormShow();
    // Whether the window may close; asks while a document is edited.
    bool FormCloseQuery();
    // The shut-down: preferences, settings, connections, workstation file.
    void FormClose();

    // The client folders of the data root, sorted, without "Update".
    void MandantenLesen(db::TStringList& liste);
    // The client choice; false when cancelled or the new client fails.
    bool MandantWaehlen();
    // Shows the login; true when somebody logged in.
    bool Anmelden(bool nachMandantenwechsel);
    // The user's rights letter at index (an administrator: "J").
    char Recht(int index) const;
    // The right of a document kind ("A", "B", "L", "R", "G", "C"); an
    // administrator "J", another kind "N".
    char DokArtRecht(char kind) const;
    // ---- The document editor (main_form_documents.cpp) ---------------------
    // Loads the Dokumente row AktDokumentID with its positions and texts;
    // false when it is not there or cannot be read (told) or the user may
    // not open its kind (OeffnenVerweigert, told by the caller). A document
    // the user may change is held first (Dokumenthalter); one another
    // workstation holds is refused (told). A load that returns false holds
    // nothing.
    bool DokumentLaden();
    // Saves the document of the editor (document_save.h); true when it wrote.
    bool DokumentSpeichern();
    // The sums of the editor's grid into Dokument.Summen and the footers.
    void PositionenAnzeigen(bool Neuberechnen, const AnsiString& Lieferant = "");
    // Numbers the document before a print: the next final number of its
    // kind when ReNr reads "neu" (kinds "N", "Z": 0), else ReNr's number;
    // nothing for "M" and "F". False when the counter could not be drawn.
    bool NaechsteNummer();
    // The settings the editor's row arithmetic reads.
    TPositionsRechnung Positionsrechnung() const;
    // The document's side of its sums (rates, gross, tax-free, surcharge).
    TSummenVorgaben Summenvorgaben() const;
    // The follow-up of a finished print (stock_booking.h): the printed
    // invoice or delivery note is booked out of stock; a dunning letter
    // (DokKopf.DokArt "M") raises the levels of its marked invoices.
    void Lagerbuchung();
    // The customer of the dunning letter being printed and the dunning
    // form's rows; the dunning run sets them.
    AnsiString MahnKundennummer;
    std::function<std::vector<TMahnZeile>()> MahnZeilen;
    // "Lieferantenbestellungen erzeugen": one draft per supplier of the
    // open purchase order (purchase_orders.h).
    void SBBestErzeugClick();
    // A new document of the kind for a customer (a supplier for "C"): the
    // picker, or with KundeVorgewaehlt the customer DokKopf.Kundennummer.
    void NeuesDokument(char art);
    // The save command: "Dokument leer!" for an editor without a document
    // or with an empty first row; else saves (no final number) and empties
    // the editor.
    void SpeichernRechnungClick();
    // The cancel command: asks, then empties the editor (a conversion's
    // source stays).
    void ReAbbruchClick();
    // Empties the editor and ends editing; the hold on its document goes.
    void EditorLeeren();
    // The stored document the editor's save would replace (or delete, as a
    // converted document's source), 0 when none: the one to hold.
    int ZuHaltendesDokument() const;
    // Lets the hold go when the editor no longer has the held document (a
    // new document, a copy).
    void HaltAbgleichen();
    // "automatische Nummerierung" (CBAutoNum, CBAutoNum1): checked numbers
    // the positions, unchecked leaves the typed numbers.
    void CBAutoNumClick(bool checked);
    // "Wandeln in" and "Kopieren in" the kind; refusals are told.
    void DokumentWandeln(char ziel);
    void DokumentKopieren(char ziel);
    // The layout names the editor's layout box lists (layouts subsystem).
    std::vector<AnsiString> Formulare;

    // ---- The document's pages (main_form_print.cpp) -------------------------
    // The layout the editor's document is drawn through (FormularLaden).
    print::TDokumentFormular DruckFormular;
    // The pages of the last rendering; the page view shows and prints them.
    report::PageSet Druckseiten;
    // Draws the editor's document through DruckFormular into Druckseiten and
    // fills the position tree "PosTW" when the form has one; nothing without
    // a document or with a layout without objects.
    void DokumentZeichnen();
    // The renderer (its position table and render state).
    print::TDokumentRenderer& Renderer();
    // What a rendering of the editor's document reads; rows holds the grid's
    // rows for it.
    print::TDokumentEingaben DruckEingaben(std::vector<print::TPositionsZeile>& rows);
    // ---- The page view and printing (main_form_preview.cpp) ---------------
    // The copy number of the pass being printed (0 the first) and "als Kopie
    // drucken" of the print dialog.
    int KopieNr = 0;
    bool AlsKopie = false;
    // The tray control of the print dialog (Globals.Schachtsteuerung).
    bool Schachtsteuerung = false;
    // Fills the preview panel (page view, tabs, thumbnails, position tree,
    // check boxes) and installs the batch-print hooks.
    void SeitenansichtAufbauen();
    // "&Vorschau" / "&Drucken": shows the preview, or prints it.
    void VorschauClick();
    void VorschauAnzeigen();
    void VorschauBeenden();
    void DruckerWaehlen();
    void SchaechteAnzeigen();
    // Every page of the preview in one job (the journal's batch print);
    // false, the user told why, when nothing was printed.
    bool VorschauDrucken();
    // The delivery note printed with an invoice (the layout and texts set):
    // its number drawn, the note drawn and printed, the number kept only
    // when the printer took the job.
    void LieferscheinDrucken(bool grau);
    // What the callers of the print preview "TFPreview" (registered by
    // SeitenansichtAufbauen) set besides the header, the grid and the print
    // kind: the dunning run its sums and last dunning date, the evaluations
    // their period, the cash count its totals. The preview reads the counts
    // from the line edits "Edit1".."Edit15" of the form "TFKassenprotokoll"
    // and the dunning layout from the box "CBFormular" of the form
    // "TFMahnwesenStart" (both by objectName, among this form's children).
    print::TMahnsummen Mahnsummen;
    rtl::TDateTime LetzteMahnungDatum = 0;
    rtl::TDateTime DruckDatumVon = 0;
    rtl::TDateTime DruckDatumBis = 0;
    print::TBargeldsummen Bargeldsummen;
    // The tray of an entry "name (number)" on the printer; false when the
    // number is out of range (told).
    bool SchachtEinstellen(const QString& eintrag);
    // ---- Position commands (main_form_positions.cpp) -----------------------
    // New row (appended or inserted by SBEinfuegen's caption) and the
    // new-position dialog.
    void ToolButton6Click();
    // Toggles SBEinfuegen between "&Einfügen" and "&Anfügen".
    void SBEinfAnfClick();
    // Whether SBEinfuegen appends ("&Anfügen").
    bool PositionAnfuegen() const;
    // A new row of the kind of the button caption: "Leer", "ZS", "Text", "SW".
    void SBLeerPosClick(const AnsiString& caption);
    void ZeileloeschenClick();
    void KopfdatenClick();
    void KopfdatenBearbeiten();
    void BVortextClick();
    void BEndtextClick();
    void Historie1Click();
    void ZwischenablageAdd1Click();
    void ZwischenablageCut1Click();
    void ZwischenablagePaste1Click();
    void ZwischenablageClear1Click();
    void ZwischenablageShow1Click();
    void ZwischenablageHide1Click();
    void SpeedButton4Click();
    void Positionhoch1Click();
    void PositionRunter1Click();
    void MWStaendernClick();
    void PositionInMaterial1Click();
    // Before PosPopup shows: the current article's three sales prices.
    void PosPopupPopup();
    void VK11Click();
    void VK21Click();
    void VK31Click();
    void Wareneingang1Click();
    // The new-position dialog for the current row; cancelled, the row goes.
    void PositionEinfuegen();
    // A default row appended (inserted at the cursor) and made current.
    void LeerePositionAnfuegen();
    void LeerePositionEinfuegen();
    // Deletes the current row (the only row becomes a default row).
    void ZeileEntfernen();
    // Page view: scrolls to the current row.
    void ZurPositionScrollen();
    // The position grid's popup menu (the grid widget opens it).
    QMenu* PosPopup = PosPopupAnlegen();
    // The clipboard label text ("Zwischenablage leer" / "... belegt"),
    // shown by LZA and LZA1 where they exist.
    AnsiString ZwischenablageLabel = "Zwischenablage leer";
    // What the editor's widgets and the page view do for the commands; each
    // does nothing until its owner sets it.
    struct TPositionsansicht {
        // Hides the long-text hint M2 (and the long-text memo).
        std::function<void()> HinweisVerbergen;
        // Shows the article's long text in Memo1 (setting AnzLangtext).
        std::function<void(const AnsiString& rtf)> LangtextZeigen;
        // Focus to the grid.
        std::function<void()> GridFokus;
        // Page view: takes over an open in-place editor (true when it did).
        std::function<bool()> EditorUebernehmen;
        // Page view: whether the open in-place editor's number fields hold
        // what their row takes as typed; false after the message, the
        // field at fault focused.
        std::function<bool()> FelderPruefen;
        // Page view: redraws and refills its position tree.
        std::function<void()> PositionsbaumFuellen;
        // Page view: scrolls to the row and opens the in-place editor there.
        std::function<void(int row)> ZurZeile;
        // Page view: frees the in-place editor's fields (the shut-down's
        // last step).
        std::function<void()> EditorEntfernen;
    } Positionsansicht;
    // ---- The editor page (main_editor.cpp) ----------------------------------
    // Makes the controls around the position grid on PErfassungAlt and the
    // page view's twins, and registers the editor's commands.
    void EditorseiteAufbauen();
    // Shows Editor and Dokument in the editor's controls and the grid.
    void EditorAnzeigen();
    // The editor's panel by ErfassungNeuAktiv: the page view with the
    // document's pages drawn, or the grid focused; the menus for editing.
    void EditorZeigen();
    // While the page view shows: the document's layout loaded again and its
    // pages drawn (after a conversion or a copy changed kind and layout).
    void SeitenansichtNeuLaden();
    // Back to the document list after save or cancel.
    void ZurListe();
    TPositionenAnsicht& Positionen();
    // Opens the document under the list's cursor.
    void OefnenRechnungClick();
    // A new document of the kind the selected tree node shows.
    void SBNeuClick();
    // The new-document commands: no current project, then NeuesDokument.
    void NeuesDokumentClick(char art);
    void EditorKommandosAnmelden();

    // "Mandant wechseln": only while no document is edited.
    void Mandantwechseln1Click();

    // "Mandant kopieren": a new client folder as a copy of the current
    // one, its master or movement data emptied as the user chose; the
    // current client stays.
    void neuerMandant1Click();
    // Copies one file of a client (tests make it fail).
    std::function<void(const std::string& from, const std::string& to)> DateiKopieren;

    // The window caption with client and user.
    void TitelSetzen();
    // Index and filter of the document list by kind, year and sort field.
    void DokumentlisteFiltern();
    // Writes the workstation settings; false when the file cannot be
    // written.
    bool ArbeitsplatzSchreiben(bool withUser = true);

    // The structure upgrade of the connected client (database_upgrade.h).
    std::function<void()> DatenbankAktualisieren;
    // The backup of the client folder; empty until the backup exists.
    std::function<void()> Datensicherung1Click;
    // Seams later parts fill; they do nothing yet.
    std::function<void()> GlobalsLesen;
    std::function<void()> GridLayoutLaden;
    std::function<void()> GridLayoutSpeichern;
    std::function<void()> Standardfarben;
    std::function<void()> FormulareEinlesen;
    std::function<void()> WiedervorlagenAnzeigen;

    // Told the name of each group of start-up steps as it ends (the start's
    // benchmark times them).
    std::function<void(const char* group)> Schrittende;

    // The window geometry the user will find at his next start.
    QRect NormaleGrenzen() const;
    // Panel 0 or 1 of the status bar.
    QLabel& StatusPanel(int index) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A guarded step: failure shows message ("Fehler") and ends the start.
    bool Schritt(const AnsiString& message, const std::function<void()>& step);
    void Beenden();
    void Gruppenende(const char* group) {
        if (Schrittende) Schrittende(group);
    }
    void DatenbankSchliessen(dac::TZadDatabase& db);
    QMenu* PosPopupAnlegen();
    void PositionskommandosAnmelden();
    void NachZeilenaenderung(bool mitZeilen);
    void SeitenfeldUebernehmen();
    // Whether the number typed into the grid's open cell or the page's
    // open position editor is taken by its row as typed, and the date
    // typed into the header strip is one; false, after the message and
    // with the focus back in it, when not: a command then does nothing.
    bool EingabeGeprueft();
    void ZwischenablageAnzeigen(const AnsiString& label);
    void VKClick(int stufe);
    // The current row swapped with the one schritt rows away (-1 up, 1 down).
    void ZeileVerschieben(int schritt);
    // A default row appended or inserted (SBEinfuegen's caption), current in
    // its first column; its index.
    int NeueZeile();
    void ErsterStart();
    void BaumAufbauen();
    void JahresfilterFuellen();
    void MenueErgaenzen();
    void FensterPlatzieren();
    void Erinnerungen();
    void BenutzerSpeichern();
    void GlobalsSpeichern();

    std::unique_ptr<Ui::TFormHaupt> ui;
    std::vector<AnsiString> arguments_;
    bool shown_ = false;
    bool closed_ = false;
    // SchaechteAnzeigen filled both tray boxes for this printer since they
    // were last emptied: only then leaving the preview stores them.
    bool schaechteGefuellt_ = false;
    bool neuerMandant_ = false;
    // The user's notes as last read from his row or written there (as
    // BenutzerNotizen gives them).
    AnsiString notizenGelesen_;
    std::map<std::type_index, QWidget*> formulare_;
    std::unique_ptr<print::TDokumentRenderer> renderer_;
};

// The one main form; null before it is made and after it is gone.
extern TFormHaupt* FormHaupt;

// Openers: the forms and routines of later parts, run by name once they are
// registered (the birthday list "TFGeburtst", the notes "TFNotizen", every
// command's form, main_commands.h). A command whose opener is not
// registered stays disabled.
void RegisterForm(const AnsiString& name, std::function<void()> show);
// Shows the registered form; false when none is registered.
bool ShowRegisteredForm(const AnsiString& name);
// Whether a form (or routine) of that name is registered.
bool IsFormRegistered(const AnsiString& name);

}  // namespace shell
