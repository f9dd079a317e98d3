// The main form's routines of the document editor: loading, saving,
// numbering and the sums, over the editor's document (Dokument) and state
// (Editor).
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include "app/shell/clock.h"
#include "app/shell/document_numbers.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/new_document.h"
#include "app/shell/position_grid_view.h"
#include "app/shell/payment_terms_text.h"
#include "app/shell/query_text.h"
#include "app/shell/takeover_form.h"
#include "app/shell/wait_form.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "ui_TFormHaupt.h"

namespace shell {
namespace {

using namespace rtl::literals;

void Oeffnen(TFormHaupt& h, dac::TZadTable& t, const char* name) {
    if (t.Active()) return;
    t.SetDatabaseName(h.Datenbank.DatabaseName());
    t.SetTableName(name);
    t.Open();
}

// Reads a text module of the client by its short name.
TTextbausteinLesen TextbausteinLeser(TFormHaupt& h) {
    return [&h](const AnsiString& kurzbez, AnsiString& text) {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(h.Datenbank.DatabaseName());
        SqlSetzen(q, "SELECT Text FROM Textbausteine WHERE KurzBez = :KurzBez");
        q.Params().ParamByName("KurzBez")->SetAsString(kurzbez);
        q.Open();
        const bool gefunden = !q.IsEmpty();
        if (gefunden) text = q.Fields()[0]->AsString();
        q.Close();
        return gefunden;
    };
}

// The name of a project for the recent-projects list; empty when the
// project is gone.
AnsiString Projektname(TFormHaupt& h, int nummer) {
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName(h.Datenbank.DatabaseName());
    SqlSetzen(q, "SELECT Bezeichnung FROM Projekte WHERE Nummer = :Nummer");
    q.Params().ParamByName("Nummer")->SetAsInteger(nummer);
    q.Open();
    AnsiString name = q.IsEmpty() ? AnsiString() : q.Fields()[0]->AsString();
    q.Close();
    return name;
}

void HinweisZeigen(TFormHaupt& h) {
    if (h.DokKopf.Hinweis.empty() || !h.GlobEinst.Hinweisanzeigen) return;
    if (EditorDienste().HinweisZeigen) EditorDienste().HinweisZeigen(h, h.DokKopf.Hinweis);
}

// After a conversion or copy: texts (with the take-over question unless
// for a purchase order), layout, the small-business tax code, the sums.
void Nachbereiten(TFormHaupt& h, bool fragen, bool rechnen) {
    bool vortext = false;
    bool endtext = false;
    bool kundeGewechselt = false;
    if (fragen) {
        if (EditorDienste().VorEndUebernahme) {
            EditorDienste().VorEndUebernahme(h, vortext, endtext, kundeGewechselt);
        } else {
            TFVorEndUeb& form = h.Formular<TFVorEndUeb>();
            form.Kunde = h.DokKopf.Kurzbez.str();
            form.KundeWaehlen = [&h](AnsiString& kurzbez) {
                if (!EditorDienste().KundeAuswaehlen || !EditorDienste().KundeAuswaehlen(h)) return false;
                kurzbez = h.Kunden.FieldByName("Kurzbez")->AsString();
                return true;
            };
            ui::Dialogs().ShowModal(form);
            vortext = form.VortextUebernehmen;
            endtext = form.EndtextUebernehmen;
            kundeGewechselt = form.KundeGewechselt;
        }
        if (kundeGewechselt && h.Kunden.Active()) {
            // The new customer's header; the positions stay.
            const TPositionGrid positionen = h.Dokument.Positionen;
            KundeUebernehmen(h.Dokument, h.Kunden, h.GlobEinst);
            h.Dokument.ZB = Zahlungsbedingungstext(h.Datenbank, h.DokKopf.Zahlungsbedingungen);
            h.Dokument.Positionen = positionen;
        }
    }
    TexteVorbelegen(h.Dokument, TextbausteinLeser(h), vortext, endtext, EditorDienste().KundenzusatzEinfuegen);
    h.Dokument.Formular = FormularVorbelegen(h.DokKopf, h.Formulare);
    if (Steuercode0(h.GlobEinst, h.DokKopf.DokArt)) SteuercodesNullen(h.Dokument.Positionen);
    if (rechnen) h.PositionenAnzeigen(true);
    HinweisZeigen(h);
}

}  // namespace

TPositionsRechnung TFormHaupt::Positionsrechnung() const {
    TPositionsRechnung r;
    r.NKSMenge = GlobEinst.NKSMenge;
    r.NKSEPreis = GlobEinst.NKSEPreis;
    r.NKSRabatt = GlobEinst.NKSRabatt;
    r.StandardSteuer = GlobEinst.StandardSteuer;
    r.ManNum = DokKopf.ManNum == 1;
    return r;
}

TSummenVorgaben TFormHaupt::Summenvorgaben() const {
    TSummenVorgaben v;
    v.Steuer = DokKopf.Steuer;
    v.Bruttorechnung = DokKopf.Bruttorechnung;
    v.Steuerfrei = DokKopf.Steuerfrei;
    v.ZuschlagProzent = Dokument.Zuschlag.ZuschlagProzent;
    v.ZuschlagAbsolut = Dokument.Zuschlag.ZuschlagAbsolut;
    v.ZuschlagSteuer = Dokument.Zuschlag.ZuschlagSteuer;
    return v;
}

void TFormHaupt::PositionenAnzeigen(bool Neuberechnen, const AnsiString& Lieferant) {
    Dokument.Summen = shell::PositionenAnzeigen(Dokument.Positionen, Summenvorgaben(), Positionsrechnung(),
                                                Neuberechnen, Lieferant, &Editor.Fuss);
    EditorAnzeigen();
}

bool TFormHaupt::DokumentLaden() {
    if (GlobalsLesen) GlobalsLesen();
    OeffnenVerweigert = false;
    // Held before it is read: what is read is then the stored version, and
    // stays it while the editor has the document. Whatever ends the load
    // without the document in the editor lets the hold go, a failed read
    // (told here) as well.
    struct HaltLoesen {
        TDokumentHalter& halter;
        bool behalten = false;
        ~HaltLoesen() {
            if (!behalten) halter.Loslassen();
        }
    } haltLoesen{Dokumenthalter};
    THalten halt = THalten::Fehlt;
    TDokument geladen;
    bool gelesen = false;
    try {
        halt = Dokumenthalter.Halten(AktDokumentID);
        // The wait window with a progress bar while the positions come in.
        TFWarten& warten = Formular<TFWarten>();
        struct Schliessen {
            TFWarten& w;
            ~Schliessen() { w.close(); }
        } schliessen{warten};
        warten.LText().setText(QStringLiteral("Dokument wird geladen ..."));
        warten.PB1().setValue(0);
        warten.show();
        gelesen = DokumentLesen(
            Datenbank, AktDokumentID, geladen,
            [&warten](int zeile, int zeilen) {
                warten.PB1().setRange(0, zeilen);
                warten.PB1().setValue(zeile);
                if (zeile % 4 == 0) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            },
            true);
    } catch (const std::exception& e) {
        ui::ShowException(e);
        return false;
    }
    if (!gelesen) {
        ui::MessageDlg("Fehler...", "Dokument nicht gefunden!", ui::mtError, ui::mbOK);
        return false;
    }
    if (!IstAdmin && DokArtRecht(geladen.Kopf.DokArt) == 'N') {
        OeffnenVerweigert = true;
        return false;
    }
    if ((!IstAdmin && DokArtRecht(geladen.Kopf.DokArt) == 'R') || geladen.Kopf.Gesperrt) {
        // Opened to be looked at only: nothing to hold.
        Dokumenthalter.Loslassen();
    } else if (halt == THalten::Belegt) {
        ui::MessageDlg("Fehler...", AnderswoBearbeitetMeldung(), ui::mtError, ui::mbOK);
        return false;
    } else if (halt != THalten::Gehalten) {
        ui::MessageDlg("Fehler...", "Dokument nicht gefunden!", ui::mtError, ui::mbOK);
        return false;
    }
    Bearbeitung = false;
    Dokument = std::move(geladen);
    Editor = TEditorZustand{};
    Editor.AktDokID = AktDokumentID;
    Editor.ReNr = DokKopf.Nummer < 0 ? AnsiString("neu") : std::to_string(DokKopf.Nummer);
    Editor.ReDat = rtl::FormatDateTime("dd.mm.yyyy", Dokument.Datum);
    AktProjektnummer = Dokument.Projekt;
    AktProjektname = AktProjektnummer > 0 ? Projektname(*this, AktProjektnummer) : AnsiString();
    LetzteProjekteAktualisieren();
    PositionenAnzeigen(true);
    Editor.NurLesen = (!IstAdmin && DokArtRecht(DokKopf.DokArt) == 'R') || DokKopf.Gesperrt;
    Bearbeitung = true;
    EditorAnzeigen();
    haltLoesen.behalten = true;
    return true;
}

bool TFormHaupt::DokumentSpeichern() {
    TSpeicherUmgebung u;
    u.Datenbank = &Datenbank;
    u.Ordner = DBPfad;
    u.Benutzer = AktBenutzer;
    u.IstAdmin = IstAdmin;
    u.Recht = DokArtRecht(DokKopf.DokArt);
    u.Heute = Today();
    u.Rechnung = Positionsrechnung();
    u.Fenster = this;
    u.Halter = &Dokumenthalter;
    Dokument.Projekt = AktProjektnummer;
    const bool geschrieben = shell::DokumentSpeichern(u, Dokument, Editor);
    if (geschrieben) AktDokumentID = Editor.AktDokID;
    // The write ended the hold; the editor keeps the document after a save
    // for printing, so it is held again (the save command lets it go with
    // the editor). Found held elsewhere by then, the next save says so.
    if (Bearbeitung && ZuHaltendesDokument() != 0) {
        try {
            Dokumenthalter.Halten(ZuHaltendesDokument());
        } catch (const std::exception&) {
            // The next save takes it again or says why not.
        }
    }
    return geschrieben;
}

int TFormHaupt::ZuHaltendesDokument() const {
    if (!Bearbeitung) return 0;
    return DokKopf.Neu ? Editor.QuelleID : Editor.AktDokID;
}

void TFormHaupt::HaltAbgleichen() {
    const int gehalten = Dokumenthalter.Gehalten();
    if (gehalten != 0 && gehalten != ZuHaltendesDokument()) Dokumenthalter.Loslassen();
}

void TFormHaupt::NeuesDokument(char art) {
    DokKopf.DokArt = art;
    if (!IstAdmin && DokArtRecht(art) != 'J') {
        ui::MessageDlg("Fehler...", "Kein Recht zur Neuanlage!", ui::mtError, ui::mbOK);
        return;
    }
    if (Bearbeitung && art != 'C') return;
    if (!AnsichtUmschalten(false)) return;
    if (GlobalsLesen) GlobalsLesen();
    const AnsiString kunde = DokKopf.Kundennummer;
    const bool vorgewaehlt = Editor.KundeVorgewaehlt;
    // A purchase order started over an open document: that one is left.
    Dokumenthalter.Loslassen();
    shell::EditorLeeren(Dokument, Editor, GlobEinst);
    Editor.KundeVorgewaehlt = vorgewaehlt;
    DokKopf.DokArt = art;
    DokKopf.Neu = true;
    Editor.ReNr = "neu";
    Editor.ReDat = rtl::FormatDateTime("dd.mm.yyyy", Today());
    if (art == 'B' || art == 'L' || art == 'R') DokKopf.IstDauerrechnung = false;
    if (art == 'G') Dokument.GSBezug = false;
    Bearbeitung = false;

    bool gewaehlt = false;
    if (art == 'C') {
        Oeffnen(*this, Lieferanten, "Lieferanten");
        gewaehlt = EditorDienste().LieferantAuswaehlen && EditorDienste().LieferantAuswaehlen(*this);
        if (gewaehlt) LieferantUebernehmen(Dokument, Lieferanten, GlobEinst, true);
    } else {
        Oeffnen(*this, Kunden, "Kunden");
        if (Editor.KundeVorgewaehlt) {
            gewaehlt = Kunden.Locate("Nummer", db::TVariant(kunde), {});
        } else {
            gewaehlt = EditorDienste().KundeAuswaehlen && EditorDienste().KundeAuswaehlen(*this);
        }
        if (gewaehlt) {
            KundeUebernehmen(Dokument, Kunden, GlobEinst);
            // The customer's terms come with their text, as when picked in
            // the header dialog.
            Dokument.ZB = Zahlungsbedingungstext(Datenbank, DokKopf.Zahlungsbedingungen);
        }
    }
    Editor.KundeVorgewaehlt = false;
    if (!gewaehlt) {
        EditorLeeren();
        return;
    }
    TexteVorbelegen(Dokument, TextbausteinLeser(*this), false, false, EditorDienste().KundenzusatzEinfuegen);
    if (art != 'C') HinweisZeigen(*this);
    Dokument.Formular = FormularVorbelegen(DokKopf, Formulare);
    Bearbeitung = true;
    // Entry on the page: its pages show before the first position is asked
    // for, and the page editor opens on that row afterwards.
    if (ErfassungNeuAktiv) EditorZeigen();
    if (EditorDienste().PositionEinfuegen) EditorDienste().PositionEinfuegen(*this);
    PositionenAnzeigen(true);
    ZurPositionScrollen();
    // In the table the user types on at once: the grid has the keys, on
    // the cell the new row begins with (the dialogs had them before).
    if (!ErfassungNeuAktiv && Controls().PErfassungAlt->isVisible()) {
        const TPositionGrid& g = Dokument.Positionen;
        Positionen().Gehe(g.AktZeile(), g.AktSpalte());
        if (Positionsansicht.GridFokus) Positionsansicht.GridFokus();
    }
}

void TFormHaupt::DokumentWandeln(char ziel) {
    const AnsiString nein = WandelnVerweigert(Dokument, Editor, Bearbeitung, ziel);
    if (!nein.empty()) {
        ui::MessageDlg("Fehler", nein, ui::mtError, ui::mbOK);
        return;
    }
    if (ziel == 'B' && Editor.ReNr == "neu") {
        // A quote never saved becomes an order when the user agrees; a
        // loaded draft stays as it is.
        if (!DokKopf.Neu) return;
        if (ui::MessageDlg("Frage", "Soll dieses ungespeicherte Angebot in einen neuen Auftrag gewandelt werden?",
                           ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
            return;
        }
    }
    Wandeln(Dokument, Editor, ziel, Today());
    // A saved source stays held until the save deletes it.
    HaltAbgleichen();
    Nachbereiten(*this, true, true);
}

void TFormHaupt::DokumentKopieren(char ziel) {
    const AnsiString nein = KopierenVerweigert(Dokument, Bearbeitung, ziel);
    if (!nein.empty()) {
        ui::MessageDlg("Fehler", nein, ui::mtError, ui::mbOK);
        return;
    }
    if (ziel == 'C') {
        Oeffnen(*this, Lieferanten, "Lieferanten");
        if (!EditorDienste().LieferantAuswaehlen || !EditorDienste().LieferantAuswaehlen(*this)) {
            EditorLeeren();
            return;
        }
        LieferantUebernehmen(Dokument, Lieferanten, GlobEinst, false);
    }
    // An invoice copied into an invoice keeps its layout.
    const AnsiString formular = Dokument.Formular;
    const bool rechnung = DokKopf.DokArt == 'R' && ziel == 'R';
    Kopieren(Dokument, Editor, ziel, Today());
    // The copy is a new document; its source is left as it is.
    HaltAbgleichen();
    const bool verkauf = ziel == 'A' || ziel == 'B' || ziel == 'L' || ziel == 'R';
    Nachbereiten(*this, ziel != 'C', verkauf);
    if (rechnung) Dokument.Formular = formular;
}

void TFormHaupt::EditorLeeren() {
    Dokumenthalter.Loslassen();
    shell::EditorLeeren(Dokument, Editor, GlobEinst);
    Bearbeitung = false;
    EditorAnzeigen();
}

void TFormHaupt::CBAutoNumClick(bool checked) {
    DokKopf.ManNum = checked ? 0 : 1;
    if (checked) PositionenNummerieren(Dokument.Positionen, false);
}

void TFormHaupt::SpeichernRechnungClick() {
    // What is typed on the page goes with the document.
    if (Positionsansicht.EditorUebernehmen) Positionsansicht.EditorUebernehmen();
    const TPositionGrid& grid = Dokument.Positionen;
    if (Editor.ReNr.empty() || !Bearbeitung ||
        (grid.Cell(kSpBezeichnung, 0).empty() && grid.Cell(kSpLangtext, 0).empty())) {
        ui::MessageDlg("Achtung ...", "Dokument leer!", ui::mtWarning, ui::mbOK);
        return;
    }
    Editor.EndgueltigeNummer = false;
    DokumentSpeichern();
    EditorLeeren();
    ZurListe();
}

void TFormHaupt::ReAbbruchClick() {
    if (ui::MessageDlg("Achtung...",
                       AnsiString("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                       ui::mtConfirmation, ui::mbYes | ui::mbNo) != ui::mrYes) {
        return;
    }
    Editor.KundeVorgewaehlt = false;
    if (Controls().PErfassungNeu->isVisible()) VorschauBeenden();
    EditorLeeren();
    ZurListe();
}

bool TFormHaupt::NaechsteNummer() {
    const char art = DokKopf.DokArt;
    if (art == 'M' || art == 'F') return true;
    if (Editor.ReNr != "neu") {
        if (!rtl::TryStrToInt(Editor.ReNr, Editor.SpeicherNummer)) Editor.SpeicherNummer = 0;
        return true;
    }
    const AnsiString zaehler = Nummernzaehler(art);
    if (zaehler.empty()) {
        Editor.ReNr = "0";
        Editor.SpeicherNummer = 0;
        return true;
    }
    const std::optional<int> nummer =
        NaechsteNummerVergeben(Datenbank, zaehler, "Dokumente", "Nummer", AnsiString(1, art));
    if (!nummer) {
        Speicherfehler(DBPfad, art, 0, DokKopf.Kurzbez, AktBenutzer);
        return false;
    }
    Editor.SpeicherNummer = *nummer;
    Editor.ReNr = std::to_string(*nummer);
    return true;
}

}  // namespace shell
