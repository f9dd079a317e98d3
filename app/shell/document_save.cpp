/*
 * Saves the editor's document and shows a message when the save is refused or fails. The sums are
 * recalculated, right and lock checked, the stored row held and the number settled before anything
 * is written. These choices travel to DokumentSchreiben in one TSchreibAuftrag, which also brings
 * back number, row id and state; the editor takes those over only after success.
 */
#include "app/shell/document_save.h"

#include "app/shell/document_numbers.h"
#include "app/shell/duplicate_form.h"
#include "app/shell/program_paths.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/file_replace.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFDoppelt.h"

namespace shell {
namespace {

using namespace rtl::literals;

void Fehlschlag(const TSpeicherUmgebung& u, const TDokument& d, int nummer) {
    Speicherfehler(u.Ordner, d.Kopf.DokArt, nummer, d.Kopf.Kurzbez, u.Benutzer);
}

void Verweigert() {
    ui::MessageDlg("Fehler...", "Dokument gesperrt oder kein Recht zum Speichern!", ui::mtError, ui::mbOK);
}

// The question for a number the kind holds already.
AnsiString Doppelt(const TSpeicherUmgebung& u, const TDokument& d, const TEditorZustand& z, int nummer, int id) {
    // The dialog mixes two documents: number, date and kind come from the one being saved, the
    // customer from the stored one that has the number already.
    TDokument vorhanden;
    DokumentLesen(*u.Datenbank, id, vorhanden);
    TFDoppelt form(u.Fenster);
    Ui::TFDoppelt& c = form.Controls();
    c.LNummer->setText(QString::number(nummer));
    c.LDatum->setText(ui::ToQt(z.ReDat));
    c.LDokart->setText(ui::ToQt("'" + AnsiString(1, d.Kopf.DokArt) + "'"));
    c.LKunde->setText(ui::ToQt(vorhanden.Kopf.Kundennummer.str() + " / " + vorhanden.Kopf.Kurzbez.str()));
    ui::Dialogs().ShowModal(form);
    return form.Antwort;
}

}  // namespace

// Replaces d.Summen from the header's tax settings, the surcharge and the positions, so it has to
// run again after a change to any of them.
void DokumentBerechnen(TDokument& d, const TPositionsRechnung& rechnung) {
    TSummenVorgaben v;
    v.Steuer = d.Kopf.Steuer;
    v.Bruttorechnung = d.Kopf.Bruttorechnung;
    v.Steuerfrei = d.Kopf.Steuerfrei;
    v.ZuschlagProzent = d.Zuschlag.ZuschlagProzent;
    v.ZuschlagAbsolut = d.Zuschlag.ZuschlagAbsolut;
    v.ZuschlagSteuer = d.Zuschlag.ZuschlagSteuer;
    d.Summen = PositionenAnzeigen(d.Positionen, v, rechnung, true, "");
}

void Speicherfehler(const AnsiString& ordner, char dokArt, int nummer, const AnsiString& kurzbez,
                    const AnsiString& benutzer) {
    // Appended, never through a link at the name: the client folder is
    // shared. A log that cannot be written does not hide the message.
    rtl::AppendToFile(Native(ordner + "/error.log"),
                      "Schreibfehler:" + AnsiString(1, dokArt) + std::to_string(nummer) + " - " + kurzbez +
                          " User:" + benutzer + " am " + rtl::FormatDateTime("dd.mm.yyyy hh:nn:ss", rtl::Now()) +
                          "\r\n");
    ui::MessageDlg("Achtung ...", "Fehler bein Speichern!", ui::mtError, ui::mbOK);
}

bool DokumentSpeichern(const TSpeicherUmgebung& u, TDokument& d, TEditorZustand& z) {
    TPositionsRechnung rechnung = u.Rechnung;
    rechnung.ManNum = d.Kopf.ManNum == 1;
    DokumentBerechnen(d, rechnung);

    // The right and the lock come first: a refused save draws no number.
    if ((!u.IstAdmin && u.Recht == 'R') || d.Kopf.Gesperrt) {
        Verweigert();
        return false;
    }

    // The stored document this save replaces, or deletes as a converted
    // document's source: the editor's own, held here.
    const int geladen = d.Kopf.Neu ? z.QuelleID : z.AktDokID;
    // A save through the held row ends the hold, so a second save of the same document takes it
    // again here. A row that is gone (Fehlt) is not refused at this point: the save goes on
    // without a hold.
    if (u.Halter != nullptr && geladen != 0 && u.Halter->Gehalten() != geladen) {
        THalten halt = THalten::Fehlt;
        try {
            halt = u.Halter->Halten(geladen);
        } catch (const std::exception&) {
            Fehlschlag(u, d, d.Kopf.Nummer);
            return false;
        }
        if (halt == THalten::Belegt) {
            ui::MessageDlg("Fehler...", AnderswoBearbeitetSpeichernMeldung(), ui::mtError, ui::mbOK);
            return false;
        }
    }

    TSchreibAuftrag a;
    a.GeladenID = geladen;
    a.GeladenStand = d.Stand;
    const bool gehalten = u.Halter != nullptr && geladen != 0 && u.Halter->Gehalten() == geladen;
    if (gehalten) a.Halter = &u.Halter->Kopf();
    a.StandLesen = u.Halter != nullptr;
    // The held row is locked by the holder's session, so the write has to run there; the main
    // session would meet that lock.
    dac::TZadDatabase& db = gehalten ? u.Halter->Datenbank() : *u.Datenbank;
    a.DokArt = d.Kopf.DokArt;
    a.Heute = u.Heute;
    a.ID = d.Kopf.Neu ? 0 : z.AktDokID;
    a.QuelleID = z.QuelleID;
    a.NachPosition = u.NachPosition;
    const bool neu = z.ReNr == "neu";
    if (!neu) {
        if (!rtl::TryStrToInt(z.ReNr, a.Nummer)) a.Nummer = 0;
    } else if (d.Kopf.Neu) {
        a.NeuerEntwurf = true;
    } else {
        // A loaded draft keeps its number: -5 is written as -5 again.
        a.Nummer = d.Kopf.Nummer;
    }
    // The next final number is drawn by the write itself, in its
    // transaction: it is always free there, and a save that fails gives
    // it back.
    const bool endnummer = z.EndgueltigeNummer && neu && !Nummernzaehler(d.Kopf.DokArt).empty();
    // Kinds without a counter, such as "F", skip this and keep the draft or loaded number chosen
    // above.
    if (endnummer) {
        a.NeuerEntwurf = false;
        a.Endnummer = true;
        // A loaded draft takes its positions along under the final number.
        if (!d.Kopf.Neu && d.Kopf.Nummer < 0) a.Entwurfsnummer = d.Kopf.Nummer;
    }

    z.DoppeltAntwort = "Speichern";
    // The body runs at most once: it returns, breaks, or sets Endnummer, which ends the loop.
    // Drafts are not checked, their numbers being negative.
    while (!a.NeuerEntwurf && !a.Endnummer && a.Nummer >= 0) {
        const int id = DokumentID(*u.Datenbank, a.Nummer, a.DokArt);
        // The loaded document itself is no duplicate.
        if (id == 0 || (!d.Kopf.Neu && id == z.AktDokID)) break;
        z.DoppeltAntwort = Doppelt(u, d, z, a.Nummer, id);
        if (z.DoppeltAntwort == "Verwerfen") return false;
        if (z.DoppeltAntwort == "Speichern") {
            // The stored row becomes the target: if number 120 belongs to row 7, the write goes to
            // row 7.
            a.ID = id;
            break;
        }
        // "Kopieren": a new document under the next final number.
        d.Kopf.Neu = true;
        a.ID = 0;
        a.Entwurfsnummer = 0;
        a.Endnummer = true;
    }
    // "NeuDok" copies like "Kopieren" but takes today's date, which must be set before z.ReDat is
    // parsed below.
    if (z.DoppeltAntwort == "NeuDok") z.ReDat = rtl::FormatDateTime("dd.mm.yyyy", u.Heute);

    PositionenNummerieren(d.Positionen, rechnung.ManNum);
    rtl::TDateTime datum = 0;
    a.Datum = rtl::TryStrToDate(z.ReDat, datum) ? datum : u.Heute;

    TSchreibErgebnis ergebnis = TSchreibErgebnis::Belegt;
    try {
        ergebnis = DokumentSchreiben(db, d, a);
    } catch (const std::exception&) {
        ergebnis = TSchreibErgebnis::Belegt;
    }
    if (ergebnis == TSchreibErgebnis::Gesperrt) {
        Verweigert();
        return false;
    }
    if (ergebnis == TSchreibErgebnis::Veraendert) {
        ui::MessageDlg("Fehler...", AnderswoGeaendertMeldung(), ui::mtError, ui::mbOK);
        return false;
    }
    if (ergebnis == TSchreibErgebnis::Belegt) {
        // A number drawn inside the failed write is rolled back with it, so the log gets 0
        // instead.
        Fehlschlag(u, d, a.NeuerEntwurf || a.Endnummer ? 0 : a.Nummer);
        return false;
    }
    z.SpeicherNummer = a.Nummer;
    // A draft leaves "neu" in ReNr; with Neu false from here on, the next save reuses its number
    // instead of requesting another draft.
    if (a.Endnummer) z.ReNr = std::to_string(a.Nummer);
    z.AktDokID = a.ID;
    // The next save passes this state as GeladenStand; with the old one, the document's own write
    // would look like a foreign change.
    if (a.StandLesen) d.Stand = a.Stand;
    d.Kopf.Nummer = a.Nummer;
    d.Kopf.Neu = false;
    z.KundeVorgewaehlt = false;
    if (z.QuelleID != 0) {
        // Cleared so that the next save does not treat the source as still to be replaced.
        z.QuelleID = 0;
        ui::MessageDlg("Achtung ...", z.QuelleMeldung, ui::mtWarning, ui::mbOK);
        z.QuelleMeldung.clear();
    }
    return true;
}

}  // namespace shell
