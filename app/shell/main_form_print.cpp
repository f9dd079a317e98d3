// The editor's document drawn through its layout: the renderer's inputs
// gathered from the main form, the pages kept for the page view.

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QTreeWidget>

#include "app/print/position_tree.h"
#include "app/print/print_service.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/new_document.h"
#include "app/shell/payment_terms_text.h"
#include "platform/report/page_view.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/ui/qt_text.h"

namespace shell {

namespace {

// The editor's check box, else the page view's twin (name + "1").
bool Angehakt(const QObject& form, const char* name, bool sonst) {
    // findChild compares the whole object name, so looking for "CBLangText" does not hit
    // "CBLangText1" and the twin needs its own search. The first box that exists decides, checked
    // or not; sonst counts only when neither does.
    const auto* box = form.findChild<QCheckBox*>(QString::fromLatin1(name));
    if (!box) box = form.findChild<QCheckBox*>(QString::fromLatin1(name) + u'1');
    return box ? box->isChecked() : sonst;
}

// The client's own data: the address with the short name "Mandant" (the
// electronic invoice's seller too). None, or no table to read: empty.
print::TMandantDaten MandantDaten(dac::TZadDatabase& datenbank) {
    print::TMandantDaten m;
    // A closed database is no error here: the document is still drawn, just with empty client
    // fields.
    if (!datenbank.Connected()) return m;
    try {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(datenbank.DatabaseName());
        q.SQL().Add("SELECT * FROM Adressen WHERE Kurzbez='Mandant'");
        q.Open();
        // Only the first matching row is used, even if several addresses carry this short name.
        if (!q.Eof()) {
            const auto feld = [&q](const char* name) { return q.FieldByName(name)->AsString(); };
            m.Name1 = feld("Name1");
            m.Name2 = feld("Name2");
            m.Strasse = feld("Strasse");
            m.PLZ = feld("PLZ");
            m.Ort = feld("Ort");
            m.Telefon = feld("Telefon");
            m.Fax = feld("Fax");
            m.EMail = feld("EMail");
            m.Internet = feld("Internet");
            m.SteuerNr = feld("StNr");
            m.UStID = feld("UStID");
            m.Bank = feld("Bank1");
            m.IBAN = feld("Konto1");
            m.BIC = feld("BLZ1");
        }
        q.Close();
    } catch (const std::exception&) {
        // A fresh object instead of m: a read that fails halfway, say after Name1 and Name2, must
        // not print half an address.
        return print::TMandantDaten{};
    }
    return m;
}

}  // namespace

// Created at first use and kept, because the renderer holds state between draws that
// VorschauBeenden empties. It is bound to Druckseiten, the same page set the page view shows and
// the print run sends out.
print::TDokumentRenderer& TFormHaupt::Renderer() {
    if (!renderer_) renderer_ = std::make_unique<print::TDokumentRenderer>(Druckseiten);
    return *renderer_;
}

// Gathers everything anew from the form's current state on each call, so a change to the header,
// number or copy count shows only after the next draw. The preview form uses it too, through its
// Quelle.Eingaben. The caller owns rows; earlier content is dropped.
print::TDokumentEingaben TFormHaupt::DruckEingaben(std::vector<print::TPositionsZeile>& rows) {
    rows.clear();
    for (int r = 0; r < Dokument.Positionen.RowCount(); ++r) rows.push_back(Dokument.Positionen.Zeile(r));
    const ThKnd& k = DokKopf;
    print::TDokumentEingaben e;
    // While nothing is being edited this is false, and DokumentZeichnen stops before it draws.
    e.DokumentGeladen = Bearbeitung;
    e.Formular = &DruckFormular;
    print::TPlatzhalterDaten& d = e.Daten;
    d.DokArt = k.DokArt;
    d.Kundennummer = k.Kundennummer;
    d.Name1 = k.Name1;
    d.Name2 = k.Name2;
    d.Asp = k.Asp;
    d.Strasse = k.Strasse;
    d.PLZ = k.PLZ;
    d.Ort = k.Ort;
    d.Auftragsnummer = k.Auftragsnummer;
    d.Leistungsdatum = k.Leistungsdatum;
    d.RechnungszeitraumVon = k.RechnungszeitraumVon;
    d.RechnungszeitraumBis = k.RechnungszeitraumBis;
    d.AllgZusatz = k.Zusatz;
    d.Briefanrede = k.Briefanrede;
    d.Bestellnummer = k.Bestellnummer;
    d.Bauvorhaben = k.Bauvorhaben;
    d.Vertragsnummer = k.Vertragsnummer;
    d.LeistungName = k.LeistungName;
    d.LeistungStrasse = k.LeistungStrasse;
    d.LeistungPLZ = k.LeistungPLZ;
    d.LeistungOrt = k.LeistungOrt;
    d.LeistungEMail = k.LeistungEMail;
    d.LeistungTelefon = k.LeistungTelefon;
    d.Skonto = k.Skonto;
    d.SkontoTage = k.SkontoTage;
    d.NettoTage = k.NettoTage;
    d.Steuer = k.Steuer;
    d.IstDauerrechnung = k.IstDauerrechnung;
    d.Bruttorechnung = k.Bruttorechnung;
    d.Storno = Dokument.GSBezug;
    // 0 means no invoice is referred to and must give an empty text, not "0"; 4711 gives "4711".
    d.StornoRechnungsnummer = Dokument.GSzuRechNr != 0 ? AnsiString(std::to_string(Dokument.GSzuRechNr)) : AnsiString();
    d.StornoRechnungsdatum = Dokument.GSzuRechDat;
    d.KopfFeld1 = k.KopfFeld1;
    d.ReNr = Editor.ReNr;
    d.ReDat = Editor.ReDat;
    d.AktProjektnummer = AktProjektnummer;
    d.Kostenvoranschlag = GlobEinst.Kostenvoranschlag;
    d.Auftragsbestaetigung = GlobEinst.Auftragsbestaetigung;
    d.Mahnziel = GlobEinst.Mahnziel;
    d.Absender = GlobEinst.Absender;
    d.Mandant = MandantDaten(Datenbank);
    d.Heute = Today();
    d.Mahnsummen = Mahnsummen;
    d.LetzteMahnungDatum = LetzteMahnungDatum;
    d.DruckDatumVon = DruckDatumVon;
    d.DruckDatumBis = DruckDatumBis;
    // VorschauClick redraws before each pass because of this value: with 2 extra copies the passes
    // see 0, 1 and 2.
    d.KopieNr = KopieNr;
    d.AlsKopie = AlsKopie;
    const TDokumentsummen& s = Dokument.Summen;
    d.Summen.Netto = s.Netto;
    d.Summen.Ust = s.Ust;
    d.Summen.GesNettoOR = s.GesNettoOR;
    d.Summen.GesNetto = s.GesNetto;
    d.Summen.GesBrutto = s.GesBrutto;
    d.Summen.ZuschlagText = Dokument.Zuschlag.ZuschlagText;
    d.Summen.ZuschlagProzent = Dokument.Zuschlag.ZuschlagProzent;
    d.Summen.ZuschlagAbsolut = Dokument.Zuschlag.ZuschlagAbsolut;
    d.Summen.ZuschlagSteuer = Dokument.Zuschlag.ZuschlagSteuer;
    d.Summen.ZuschlagSumme = s.ZuschlagSumme;
    d.Positionen = rows;
    // The project's name by its number (an integer: nothing outside can
    // change the statement); kept as the current project's name.
    d.ProjektBezeichnung = [this](int32_t nummer) {
        // TmpQuery is shared by the form, so whatever it still has open is closed before the
        // statement is replaced. The lambda runs when it is called, not here, and needs the form
        // to be alive then.
        TmpQuery.Close();
        TmpQuery.SQL().Clear();
        TmpQuery.SQL().Add(print::ProjektAbfrage(nummer));
        TmpQuery.Open();
        // An unknown number clears the kept name as well, so the previous project's name cannot
        // stay behind.
        AktProjektname = TmpQuery.Eof() ? AnsiString() : TmpQuery.FieldByName("Bezeichnung")->AsString();
        TmpQuery.Close();
        return AktProjektname;
    };
    e.Vortext = Dokument.Vortext;
    e.Endtext = Dokument.Endtext;
    e.Zahlungsbedingungen = ZahlungsbedingungstextFuerDruck(Datenbank, k.Zahlungsbedingungen, Dokument.ZB);
    e.ZBKurz = k.Zahlungsbedingungen;
    e.CBNullMenge = Angehakt(*this, "CBNullMenge", false);
    e.CBLangText = Angehakt(*this, "CBLangText", DruckMitZusatztext);
    // An empty setting keeps the font that TDokumentEingaben starts with; the size below is taken
    // over in either case.
    if (!GlobEinst.RichtextSchrift.empty()) e.RichtextSchrift = GlobEinst.RichtextSchrift;
    e.RichtextGroesse = GlobEinst.RichtextGroesse;
    e.Mandantenordner = rtl::Cp1252ToUtf8(DBPfad);
    // Read from the current printer at each draw, which is why DruckerWaehlen redraws a visible
    // page after a change of printer.
    e.Druckbereich = print::Drucker().Target().PrintableRect();
    return e;
}

// Redraws the whole document into Druckseiten. The layout must have been loaded into DruckFormular
// first.
void TFormHaupt::DokumentZeichnen() {
    std::vector<print::TPositionsZeile> rows;
    const print::TDokumentEingaben e = DruckEingaben(rows);
    // Returning here leaves the old pages and tree untouched, so a caller that drops the layout
    // has to clear Druckseiten itself, as VorschauAnzeigen and VorschauBeenden do.
    if (!e.DokumentGeladen || DruckFormular.Modell.Objekte.empty()) return;
    if (auto* posTW = findChild<QTreeWidget*>(QStringLiteral("PosTW"))) {
        const auto* dokArt = findChild<QLabel*>(QStringLiteral("DokArt"));
        const AnsiString art = dokArt ? ui::FromQt(dokArt->text()) : Dokumentartname(DokKopf.DokArt);
        print::FillPosTW(*posTW, art, Editor.ReNr, Editor.ReDat, rows, Dokument.Positionen.AktZeile(), QIcon(),
                         QIcon());
    }
    Renderer().DokumentZeichnen(e);
    // The view points at the same page set, so it is told only after the renderer has finished
    // filling it.
    if (auto* ansicht = findChild<report::PageView*>(QStringLiteral("PrintPreview"))) ansicht->PagesChanged();
}

}  // namespace shell
