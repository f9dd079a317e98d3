#include "app/shell/document_save.h"

#include <charconv>
#include <fstream>

#include "app/shell/document_numbers.h"
#include "app/shell/duplicate_form.h"
#include "app/shell/program_paths.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFDoppelt.h"

namespace shell {
namespace {

using namespace rtl::literals;

const char* const kSpeicherfehler = "Fehler bein Speichern!";

int Ganzzahl(const AnsiString& text) {
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

void Fehlschlag(const TSpeicherUmgebung& u, const TDokument& d, int nummer) {
    SchreibfehlerProtokollieren(u.Ordner, d.Kopf.DokArt, nummer, d.Kopf.Kurzbez, u.Benutzer);
    ui::MessageDlg("Achtung ...", kSpeicherfehler, ui::mtError, ui::mbOK);
}

void Verweigert() {
    ui::MessageDlg("Fehler...", "Dokument gesperrt oder kein Recht zum Speichern!", ui::mtError, ui::mbOK);
}

// The next final number of the kind, shown in ReNr; nothing after a
// failure (logged and told).
std::optional<int> Endnummer(const TSpeicherUmgebung& u, const TDokument& d, TEditorZustand& z) {
    const std::optional<int> nummer =
        NaechsteNummerVergeben(*u.Datenbank, Nummernzaehler(d.Kopf.DokArt), "Dokumente", "Nummer",
                               AnsiString(1, d.Kopf.DokArt));
    if (!nummer) {
        Fehlschlag(u, d, d.Kopf.Nummer);
        return std::nullopt;
    }
    z.SpeicherNummer = *nummer;
    z.ReNr = std::to_string(*nummer);
    return nummer;
}

// The question for a number the kind holds already.
AnsiString Doppelt(const TSpeicherUmgebung& u, const TDokument& d, const TEditorZustand& z, int nummer, int id) {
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

void SchreibfehlerProtokollieren(const AnsiString& ordner, char dokArt, int nummer, const AnsiString& kurzbez,
                                 const AnsiString& benutzer) {
    std::ofstream log(Native(ordner + "/error.log"), std::ios::app | std::ios::binary);
    log << "Schreibfehler:" << dokArt << nummer << " - " << kurzbez << " User:" << benutzer << " am "
        << rtl::FormatDateTime("dd.mm.yyyy hh:nn:ss", rtl::Now()) << "\r\n";
}

bool DokumentSpeichern(const TSpeicherUmgebung& u, TDokument& d, TEditorZustand& z) {
    TPositionsRechnung rechnung = u.Rechnung;
    rechnung.ManNum = d.Kopf.ManNum == 1;
    DokumentBerechnen(d, rechnung);

    TSchreibAuftrag a;
    a.DokArt = d.Kopf.DokArt;
    a.Heute = u.Heute;
    a.ID = d.Kopf.Neu ? 0 : z.AktDokID;
    a.QuelleID = z.QuelleID;
    const bool neu = z.ReNr == "neu";
    if (!neu) {
        a.Nummer = Ganzzahl(z.ReNr);
    } else if (d.Kopf.Neu) {
        a.NeuerEntwurf = true;
    } else {
        a.Nummer = d.Kopf.Nummer;
    }
    if (z.EndgueltigeNummer && neu) {
        const std::optional<int> nummer = Endnummer(u, d, z);
        if (!nummer) return false;
        a.NeuerEntwurf = false;
        a.Nummer = *nummer;
        // A loaded draft takes its positions along under the final number.
        if (!d.Kopf.Neu && d.Kopf.Nummer < 0) a.Entwurfsnummer = d.Kopf.Nummer;
    }

    z.DoppeltAntwort = "Speichern";
    while (!a.NeuerEntwurf && a.Nummer >= 0) {
        const int id = DokumentID(*u.Datenbank, a.Nummer, a.DokArt);
        // The loaded document itself is no duplicate.
        if (id == 0 || (!d.Kopf.Neu && id == z.AktDokID)) break;
        z.DoppeltAntwort = Doppelt(u, d, z, a.Nummer, id);
        if (z.DoppeltAntwort == "Verwerfen") return false;
        if (z.DoppeltAntwort == "Speichern") {
            a.ID = id;
            break;
        }
        d.Kopf.Neu = true;
        a.ID = 0;
        a.Entwurfsnummer = 0;
        const std::optional<int> nummer = Endnummer(u, d, z);
        if (!nummer) return false;
        a.Nummer = *nummer;
    }
    if (z.DoppeltAntwort == "NeuDok") z.ReDat = rtl::FormatDateTime("dd.mm.yyyy", u.Heute);

    if ((!u.IstAdmin && u.Recht == 'R') || d.Kopf.Gesperrt) {
        Verweigert();
        return false;
    }
    PositionenNummerieren(d.Positionen, rechnung.ManNum);
    rtl::TDateTime datum = 0;
    a.Datum = rtl::TryStrToDate(z.ReDat, datum) ? datum : u.Heute;

    TSchreibErgebnis ergebnis = TSchreibErgebnis::Belegt;
    try {
        ergebnis = DokumentSchreiben(*u.Datenbank, d, a);
    } catch (const std::exception&) {
        ergebnis = TSchreibErgebnis::Belegt;
    }
    if (ergebnis == TSchreibErgebnis::Gesperrt) {
        Verweigert();
        return false;
    }
    if (ergebnis == TSchreibErgebnis::Belegt) {
        Fehlschlag(u, d, a.NeuerEntwurf ? 0 : a.Nummer);
        return false;
    }
    z.SpeicherNummer = a.Nummer;
    z.AktDokID = a.ID;
    d.Kopf.Nummer = a.Nummer;
    d.Kopf.Neu = false;
    z.KundeVorgewaehlt = false;
    if (z.QuelleID != 0) {
        z.QuelleID = 0;
        ui::MessageDlg("Achtung ...", z.QuelleMeldung, ui::mtWarning, ui::mbOK);
        z.QuelleMeldung.clear();
    }
    return true;
}

}  // namespace shell
