/*
 * Runs the journal dialog: it selects invoices and credit notes of a period and previews, exports,
 * prints or batch-prints them. Auswahl opens the shared query RABuchSQL from the dialog's dates
 * and options; the three reports and the export file read from that query, so its position has to
 * be reset between uses. Printing collects the document IDs first and, once the user confirms the
 * printout, locks exactly those. The batch run instead loads the documents one by one into the
 * main form's editor and restores the form's state afterwards. Settings come from GlobEinst on
 * showing and go back there on closing.
 */
#include "app/accounting/rabuch_start.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>

#include <string>

#include "app/accounting/journal_summen.h"
#include "app/accounting/rabuch_sperre.h"
#include "app/accounting/uebergabe_datei.h"
#include "app/print/print_service.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/query_text.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFRABuchStart.h"
#include "ui_TFormHaupt.h"

namespace accounting {

using namespace rtl::literals;

namespace {

QString Qt(const AnsiString& text) { return ui::ToQt(text); }

QDate AlsQDate(rtl::TDateTime tag) {
    int j = 0, m = 0, t = 0;
    rtl::DecodeDate(tag, j, m, t);
    return QDate(j, m, t);
}

rtl::TDateTime AlsTag(const QDate& datum) { return rtl::EncodeDate(datum.year(), datum.month(), datum.day()); }

AnsiString DatumText(rtl::TDateTime tag) { return rtl::FormatDateTime("dd.mm.yyyy", tag); }

// A null amount is written as zero, so the column is not left empty.
AnsiString Betrag(db::TDataSet& ds, const std::string& feld) {
    db::TField* f = ds.FieldByName(feld);
    return BetragText(f->IsNull() ? Currency() : Geldwert(f->AsFloat()));
}

// The columns of the selection; the customer's UStID and LKZ come from
// Kunden. Kundennummer is text, Kunden.Nummer an integer.
const char* const kSpalten =
    "select d.ID as ID, d.DokArt as DokArt, d.Nummer as Nummer, d.Datum as Datum, d.Kundennummer as Kundennummer, "
    "d.Kurzbez as Kurzbez, d.Projekt as Projekt, d.Auftragsnummer as Auftragsnummer, BezahltAm as BezahltAm, "
    "d.GesNetto as GesNetto, d.Netto0 as Netto0, d.Netto1 as Netto1, d.Netto2 as Netto2, d.Netto3 as Netto3, "
    "d.Netto4 as Netto4, d.Netto5 as Netto5, d.Netto6 as Netto6, d.Netto7 as Netto7, d.Netto8 as Netto8, "
    "d.Netto9 as Netto9, d.Steuer0 as Steuer0, d.Steuer1 as Steuer1, d.Steuer2 as Steuer2, d.Steuer3 as Steuer3, "
    "d.Steuer4 as Steuer4, d.Steuer5 as Steuer5, d.Steuer6 as Steuer6, d.Steuer7 as Steuer7, d.Steuer8 as Steuer8, "
    "d.Steuer9 as Steuer9, d.Ust0 as Ust0, d.Ust1 as Ust1, d.Ust2 as Ust2, d.Ust3 as Ust3, d.Ust4 as Ust4, "
    "d.Ust5 as Ust5, d.Ust6 as Ust6, d.Ust7 as Ust7, d.Ust8 as Ust8, d.Ust9 as Ust9, d.GesBrutto as GesBrutto, "
    "k.UStID as UStID, k.LKZ as LKZ from Dokumente d, Kunden k "
    "where (d.Kundennummer = CAST(k.Nummer AS VARCHAR(20)))and(d.Nummer > 0)and";

}  // namespace

// The headings of the export file, built once. Their order must match RABuchWerte position by
// position: six document columns, then the nets, then the taxes, one of each per tax code, then
// UStID and Land.
const std::vector<AnsiString>& RABuchSpalten() {
    static const std::vector<AnsiString> spalten = [] {
        std::vector<AnsiString> s = {"DokArt", "DokNummer", "Datum", "KundenNr", "KundenBez", "Brutto"};
        for (int k = 0; k < kSteuercodes; ++k) s.push_back("Netto" + std::to_string(k));
        for (int k = 0; k < kSteuercodes; ++k) s.push_back("Ust" + std::to_string(k));
        s.push_back("UStID");
        s.push_back("Land");
        return s;
    }();
    return spalten;
}

// One export row in the order of RABuchSpalten; DokNummer is read from Nummer and Land from LKZ.
// Amounts go out as stored, without the change of sign the printed reports make for credit notes,
// so DokArt has to tell the two apart.
std::vector<AnsiString> RABuchWerte(db::TDataSet& ds) {
    std::vector<AnsiString> w = {ds.FieldByName("DokArt")->AsString(),
                                 std::to_string(ds.FieldByName("Nummer")->AsInteger()),
                                 DatumText(ds.FieldByName("Datum")->AsDateTime()),
                                 ds.FieldByName("Kundennummer")->AsString(),
                                 ds.FieldByName("Kurzbez")->AsString(),
                                 Betrag(ds, "GesBrutto")};
    for (int k = 0; k < kSteuercodes; ++k) w.push_back(Betrag(ds, "Netto" + std::to_string(k)));
    for (int k = 0; k < kSteuercodes; ++k) w.push_back(Betrag(ds, "Ust" + std::to_string(k)));
    w.push_back(ds.FieldByName("UStID")->AsString());
    w.push_back(ds.FieldByName("LKZ")->AsString());
    return w;
}

TFRABuchStart::TFRABuchStart(shell::TFormHaupt* haupt)
    : QDialog(haupt), ui(std::make_unique<Ui::TFRABuchStart>()), haupt_(*haupt) {
    ui->setupUi(this);
    setWindowFlag(::Qt::Window);
    for (TRABuchBericht* b : {static_cast<TRABuchBericht*>(&RABuch), static_cast<TRABuchBericht*>(&RABuchBreit),
                              static_cast<TRABuchBericht*>(&RABuchAusf)}) {
        // The three reports share one query and ask for heading and number option through
        // callbacks, so they use what the dialog shows when they run, not what it showed here.
        b->Auswahl = &RABuchSQL;
        b->Ueberschrift = [this] { return ui->Edit1->text(); };
        b->MitProjekt = [this] { return ui->CBProjekt->isChecked(); };
    }
    const auto knopf = [this](QPushButton* b, void (TFRABuchStart::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    knopf(ui->Vorschau, &TFRABuchStart::Vorschau1Click);
    knopf(ui->Drucken, &TFRABuchStart::Drucken1Click);
    knopf(ui->Abbruch, &TFRABuchStart::Abbruch1Click);
    knopf(ui->SBDruckerwahl, &TFRABuchStart::SBDruckerwahlClick);
    knopf(ui->SBPDFDruck, &TFRABuchStart::SBPDFDruckClick);
    knopf(ui->SBBatchAbbr, &TFRABuchStart::SBBatchAbbrClick);
    connect(ui->DateVon1, &QDateEdit::dateChanged, this, [this] { DateVon1Change(); });
    connect(ui->DateBis1, &QDateEdit::dateChanged, this, [this] { DateBis1Change(); });
    connect(&print::DruckDienst(), &print::TDruckDienst::DruckerGeaendert, this,
            [this](const QString& name) { ui->EdDrucker->setText(name); });
}

TFRABuchStart::~TFRABuchStart() { RABuchSQL.Close(); }

// Runs a button's action and shows a failure as a message. An exception must not leave a Qt slot,
// because Qt's event loop does not support that.
template <typename F>
void TFRABuchStart::Geschuetzt(F&& aktion) {
    try {
        aktion();
    } catch (const std::exception& e) {
        ui::ShowException(e);
    }
}

TRABuchBericht& TFRABuchStart::Bericht() {
    if (ui->RBQuerformat->isChecked()) return RABuchBreit;
    if (ui->RBAusfuehrlich->isChecked()) return RABuchAusf;
    // Also the answer when neither of the two other layouts is checked.
    return RABuch;
}

void TFRABuchStart::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a real showing resets the form; restoring a minimised window keeps the dates and the
    // edited heading.
    if (!event->spontaneous()) FormShow();
}

void TFRABuchStart::done(int result) {
    FormClose();
    QDialog::done(result);
}

// Replaces whatever stands in Edit1, so a heading typed by hand lasts until the next change of
// date. The reports read the field itself, not the period strings.
void TFRABuchStart::UeberschriftSetzen() {
    ui->Edit1->setText(Qt("Firma: " + haupt_.Mandant + " von: " + ZeitraumVon + "  bis: " + ZeitraumBis));
}

void TFRABuchStart::FormShow() {
    ui->LBatchdruck->clear();
    const QDate heute = AlsQDate(shell::Today());
    {
        // Blocked so that setting the dates does not run the change handlers. The period strings
        // are set directly below, which also works when the fields already show today and would
        // send no signal.
        const QSignalBlocker von(ui->DateVon1), bis(ui->DateBis1);
        ui->DateVon1->setDate(heute);
        ui->DateBis1->setDate(heute);
    }
    ZeitraumVon = ZeitraumBis = DatumText(shell::Today());
    UeberschriftSetzen();
    ui->CBFeld->setEditText(Qt(haupt_.GlobEinst.Feldtrenner));
    ui->CBText->setEditText(Qt(haupt_.GlobEinst.Texttrenner));
    ui->CBUeb->setChecked(haupt_.GlobEinst.Feldnamen);
    ui->CBErzeugen->setChecked(haupt_.GlobEinst.Uebergabe);
    ui->EdDrucker->setText(print::Drucker().Name());
}

void TFRABuchStart::DateVon1Change() {
    ZeitraumVon = DatumText(AlsTag(ui->DateVon1->date()));
    UeberschriftSetzen();
}

void TFRABuchStart::DateBis1Change() {
    ZeitraumBis = DatumText(AlsTag(ui->DateBis1->date()));
    UeberschriftSetzen();
}

// kSpalten ends in an open "and", so a bracketed condition must follow directly. Von and Bis are
// both inclusive: with the same day in both, documents dated that day are listed. A sort choice
// other than "Nummer" means by date.
AnsiString TFRABuchStart::AbfrageErstellen() const {
    const AnsiString datum = ui->RBLeistungsdatum->isChecked() ? "d.Leistungsdatum" : "d.Datum";
    const AnsiString ordnung =
        ui::FromQt(ui->CBSort->currentText()) == "Nummer" ? " order by Nummer,Datum" : " order by Datum,Nummer";
    return kSpalten + ("(" + datum + " >= :Von)and(" + datum + " <= :Bis)and((d.DokArt='R')or(d.DokArt='G'))") +
           ordnung;
}

void TFRABuchStart::Auswahl() {
    // Closed before database, text and parameters are changed. The values are set after the text
    // that names :Von and :Bis, and before opening.
    RABuchSQL.Close();
    RABuchSQL.SetDatabaseName(haupt_.Datenbank.DatabaseName());
    shell::SqlSetzen(RABuchSQL, AbfrageErstellen());
    RABuchSQL.Params().ParamByName("Von")->SetAsDateTime(AlsTag(ui->DateVon1->date()));
    RABuchSQL.Params().ParamByName("Bis")->SetAsDateTime(AlsTag(ui->DateBis1->date()));
    RABuchSQL.Open();
    RABuchSQL.First();
}

// Walks through the open selection and returns to its first record, so the caller can go on
// reading from the start.
std::vector<int> TFRABuchStart::AuswahlIds() {
    std::vector<int> ids;
    for (RABuchSQL.First(); !RABuchSQL.Eof(); RABuchSQL.Next()) ids.push_back(RABuchSQL.FieldByName("ID")->AsInteger());
    RABuchSQL.First();
    return ids;
}

// Returns false only if saving fails. A cancelled file choice counts as success, so preview or
// print goes on without a file.
bool TFRABuchStart::UebergabedateiSchreiben() {
    const TUebergabeTrenner trenner = UebergabeTrenner(ui::FromQt(ui->CBFeld->currentText()),
                                                       ui::FromQt(ui->CBText->currentText()));
    std::string datei;
    // The current client's folder.
    const QString ordner = Qt(haupt_.DBPfad.empty() ? haupt_.Datenpfad + "/" + haupt_.Mandant : haupt_.DBPfad);
    // The suggested folder is DBPfad or, if that is empty, Datenpfad plus the client's name:
    // "/daten" and "Muster" give "/daten/Muster" with the file "RABuch-Muster.txt".
    if (!UebergabedateiWaehlen(this, QStringLiteral("RA-Buch speichern ..."), QStringLiteral("RA-Buch (*.TXT *.txt)"),
                               ordner, Qt("RABuch-" + haupt_.Mandant + ".txt"), datei))
        return true;
    TUebergabeText text(trenner);
    if (ui->CBUeb->isChecked()) text.Zeile(RABuchSpalten());
    // Reads from the current position, so the callers must have the query on its first record. It
    // ends behind the last one, which is why both callers go back to the first before the report.
    for (; !RABuchSQL.Eof(); RABuchSQL.Next()) text.Zeile(RABuchWerte(RABuchSQL));
    return UebergabedateiSpeichern(datei, text.Text());
}

// Selects afresh on each click, so changed dates and options take effect. The query stays open
// behind the preview and is closed by the next selection, a print or the end of the dialog.
void TFRABuchStart::Vorschau1Click() {
    Geschuetzt([this] {
        Auswahl();
        if (ui->CBErzeugen->isChecked() && !UebergabedateiSchreiben()) return;
        RABuchSQL.First();
        Bericht().Preview();
    });
}

void TFRABuchStart::Drucken1Click() {
    Geschuetzt([this] {
        Auswahl();
        // Exactly these documents are printed, and only they are locked.
        const std::vector<int> ids = AuswahlIds();
        if (ui->CBErzeugen->isChecked() && !UebergabedateiSchreiben()) {
            RABuchSQL.Close();
            return;
        }
        RABuchSQL.First();
        const bool gedruckt = Bericht().DruckenMitDialog();
        // Closed before the question, so no selection on Dokumente stays open while the user
        // checks the printout or while the rows are updated.
        RABuchSQL.Close();
        if (!gedruckt) return;
        if (ui::MessageDlg("Frage...",
                           AnsiString("War der Druck in Ordnung?\r\n\r\nDie Rechnungen werden jetzt gegen Änderungen gesichert!"_ansi),
                           ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes)
            return;
        // Caught here and not left to Geschuetzt, because the pages are already printed and the
        // user must learn that it was the locking that failed.
        try {
            RechnungenSperren(haupt_.Datenbank, ids);
        } catch (const std::exception& e) {
            ui::MessageDlg("Fehler ...", AnsiString("Die Rechnungen konnten nicht gesichert werden!\r\n") + e.what(),
                           ui::mtError, ui::mbOK);
        }
    });
}

void TFRABuchStart::Abbruch1Click() { close(); }

// Reached from done, so the settings are kept however the dialog is left, by Abbruch too. These
// are the four values FormShow reads back.
void TFRABuchStart::FormClose() {
    haupt_.GlobEinst.Feldtrenner = ui::FromQt(ui->CBFeld->currentText());
    haupt_.GlobEinst.Texttrenner = ui::FromQt(ui->CBText->currentText());
    haupt_.GlobEinst.Feldnamen = ui->CBUeb->isChecked();
    haupt_.GlobEinst.Uebergabe = ui->CBErzeugen->isChecked();
    RABuchSQL.Close();
}

void TFRABuchStart::SBDruckerwahlClick() {
    Geschuetzt([this] {
        // On OK the main form tells the new printer's name (EdDrucker
        // follows the signal).
        if (print::DruckDienst().DruckerWaehlen) print::DruckDienst().DruckerWaehlen();
    });
}

// Only sets a flag, which the batch run looks at after each invoice: the click gets in through
// processEvents, and the invoice in progress is still finished.
void TFRABuchStart::SBBatchAbbrClick() { Abbrechen = true; }

void TFRABuchStart::SBPDFDruckClick() {
    // The run loads the invoices one after another into the editor: one
    // open there for editing would be lost.
    if (haupt_.Bearbeitung) {
        ui::MessageDlg("Achtung ...", EditorBelegtMeldung(), ui::mtWarning, ui::mbOK);
        return;
    }
    print::TDruckDienst& dienst = print::DruckDienst();
    Ui::TFormHaupt& h = haupt_.Controls();
    // Clears a stop left over from an earlier run, which would otherwise end this one after its
    // first invoice.
    Abbrechen = false;
    ui->LBatchdruck->clear();
    StapeldruckAktiv = true;
    // Both settings of the main form are overwritten for the run, so their former values are kept
    // for zurueck.
    const bool erfassungNeu = haupt_.ErfassungNeuAktiv;
    const bool alsKopie = haupt_.AlsKopie;
    haupt_.ErfassungNeuAktiv = true;
    // The archive copies carry the copy mark of "als Kopie drucken".
    haupt_.AlsKopie = ui->CBalsKopie->isChecked();
    // After each invoice: the editor empty, its hold let go, the list shown.
    const auto zurListe = [&] {
        h.SBVorschau->setText(QStringLiteral("&Vorschau"));
        haupt_.Editor.KundeVorgewaehlt = false;
        haupt_.EditorLeeren();
        haupt_.AnsichtUmschalten(true);
    };
    // However the run ends: the settings as before and the main window in
    // the list's state, its commands and menus with it.
    const auto zurueck = [&] {
        StapeldruckAktiv = false;
        haupt_.ErfassungNeuAktiv = erfassungNeu;
        haupt_.AlsKopie = alsKopie;
        haupt_.MenuesFreigeben();
    };
    int gedruckt = 0;
    try {
        Auswahl();
        // The documents listed when the run starts; one deleted since then
        // is told by the load and printed by nobody.
        const std::vector<int> ids = AuswahlIds();
        const size_t n = ids.size();
        // Counts from 1 for the progress text and reads ids[i - 1]: with five documents the first
        // pass shows "1 von 5" and loads ids[0].
        for (size_t i = 1; i <= n; ++i) {
            ui->LBatchdruck->setText(Qt("Drucke Rechnung " + std::to_string(i) + " von " + std::to_string(n) + "."));
            QCoreApplication::processEvents();
            haupt_.AktDokumentID = ids[i - 1];
            // A document that cannot be loaded is passed over without being counted; the form is
            // still reset to the list and the run goes on.
            if (haupt_.DokumentLaden()) {
                haupt_.MenuesFreigeben();
                h.PErfassungAlt->setVisible(false);
                h.PErfassungNeu->setVisible(true);
                if (dienst.VorschauAnzeigen) dienst.VorschauAnzeigen();
                QCoreApplication::processEvents();
                // A refused print has been told; the run stops there rather
                // than tell it for every further invoice.
                if (dienst.VorschauDrucken) {
                    if (dienst.VorschauDrucken())
                        ++gedruckt;
                    else
                        Abbrechen = true;
                }
                if (dienst.VorschauBeenden) dienst.VorschauBeenden();
            }
            zurListe();
            // Only moves the query along with the run. Which document is loaded depends on ids, so
            // reaching the end of the query early does no harm.
            if (!RABuchSQL.Eof()) RABuchSQL.Next();
            if (Abbrechen) break;
        }
    } catch (const std::exception& e) {
        // Failed halfway through an invoice: its page view ended and the
        // editor emptied as after a printed one, before the failure is told
        // (the first failure: one of the clearing up is not told again).
        try {
            // Each step of the clearing up has its own try, so a failure here cannot keep the
            // editor from being emptied or zurueck from running.
            if (haupt_.Bearbeitung && dienst.VorschauBeenden) dienst.VorschauBeenden();
        } catch (const std::exception&) {
        }
        try {
            zurListe();
        } catch (const std::exception&) {
        }
        // Called before the message, so the main form is back in its normal state while the user
        // reads it; the regular end below keeps the same order.
        zurueck();
        ui::ShowException(e);
        return;
    }
    zurueck();
    // Counts the invoices whose print was accepted, so after a stop or a skipped document the
    // number is lower than the total in the progress text; an empty selection reports 0.
    ui::MessageDlg("Meldung ...", "Es wurden " + std::to_string(gedruckt) + " Dateien gedruckt.", ui::mtInformation,
                   ui::mbOK);
}

AnsiString EditorBelegtMeldung() {
    return AnsiString(
        "Im Editor ist ein Dokument geöffnet!\r\n\r\n"
        "Bitte speichern Sie es oder brechen Sie die Bearbeitung ab, bevor die Rechnungen gedruckt werden."_ansi);
}

}  // namespace accounting
