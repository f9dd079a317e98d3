/*
 * Hands the open document to the XRechnung form by copying it from the main form at the moment of
 * each call. Beleg delivers the header data, Dokumentwerte the texts, rows and totals; neither
 * keeps a copy here, so two calls can differ if the editor changes in between. The selection calls
 * go on to functions registered in EditorDienste, and KopfBearbeiten opens the template editor.
 */
#include "app/shell/xrechnung_document_source.h"

#include <vector>

#include "app/print/placeholders.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/payment_terms_text.h"
#include "app/shell/position_grid.h"
#include "app/shell/xrechnung_header_form.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/rich_text.h"

namespace shell {

TXRechnungDokumentquelle::TXRechnungDokumentquelle(TFormHaupt& haupt) : QObject(&haupt), haupt_(haupt) {}

QWidget* TXRechnungDokumentquelle::Fenster() {
    return &haupt_;
}

AnsiString TXRechnungDokumentquelle::Mandantenordner() const {
    return haupt_.DBPfad;
}

xrechnung::TXRBeleg TXRechnungDokumentquelle::Beleg() const {
    const ThKnd& k = haupt_.DokKopf;
    xrechnung::TXRBeleg b;
    b.DokArt = k.DokArt;
    // Number and date come from the editor's state, while the remaining fields come from the
    // document header.
    b.ReNr = haupt_.Editor.ReNr;
    b.ReDat = haupt_.Editor.ReDat;
    b.Kundennummer = k.Kundennummer.str();
    b.Name1 = k.Name1.str();
    b.Name2 = k.Name2.str();
    b.Asp = k.Asp.str();
    b.Strasse = k.Strasse.str();
    b.PLZ = k.PLZ.str();
    b.Ort = k.Ort.str();
    b.RechnungszeitraumVon = k.RechnungszeitraumVon;
    b.RechnungszeitraumBis = k.RechnungszeitraumBis;
    b.Leistungsdatum = k.Leistungsdatum;
    b.SkontoTage = k.SkontoTage;
    b.NettoTage = k.NettoTage;
    b.Bestellnummer = k.Bestellnummer;
    b.Bauvorhaben = k.Bauvorhaben;
    b.Vertragsnummer = k.Vertragsnummer;
    b.UStID = k.UStID;
    b.LeitwegID = k.LeitwegID;
    b.LeistungName = k.LeistungName;
    b.LeistungStrasse = k.LeistungStrasse;
    b.LeistungPLZ = k.LeistungPLZ;
    b.LeistungOrt = k.LeistungOrt;
    b.LeistungTelefon = k.LeistungTelefon;
    b.LeistungEMail = k.LeistungEMail;
    return b;
}

AnsiString TXRechnungDokumentquelle::Notiz(const AnsiString& rtf) const {
    // An empty text skips the work below, which gathers the print inputs afresh for each call.
    if (rtf.empty()) return {};
    std::vector<print::TPositionsZeile> zeilen;
    const print::TDokumentEingaben e = haupt_.DruckEingaben(zeilen);
    // The rich text is flattened before the placeholders are filled in, so an inserted value is
    // not read as RTF markup.
    return print::PlatzhalterErsetzen(ui::RtfToPlainText(rtf), e.Daten, false);
}

void TXRechnungDokumentquelle::Dokumentwerte(xrechnung::TXRechnungDaten& d) const {
    const ThKnd& k = haupt_.DokKopf;
    const TDokument& dok = haupt_.Dokument;
    d.DokArt = k.DokArt;
    d.Vortext = Notiz(dok.Vortext);
    d.Endtext = Notiz(dok.Endtext);
    d.Zahlungsbedingung =
        Notiz(ZahlungsbedingungstextFuerDruck(haupt_.Datenbank, k.Zahlungsbedingungen, dok.ZB));
    d.Skonto = k.Skonto;
    d.SkontoTage = k.SkontoTage;
    // The caller's object may still hold rows from an earlier call; without this they would be
    // sent along with the new ones.
    d.Zeilen.clear();
    const TPositionGrid& g = dok.Positionen;
    for (int r = 0; r < g.RowCount(); ++r) {
        // The values are matched to the row's members by position, and neighbouring cells have the
        // same type, so a swapped pair would still compile. Only the long text is rich text and
        // needs Notiz.
        d.Zeilen.push_back({g.Cell(kSpPosNr, r), g.Cell(kSpBezeichnung, r), g.Cell(kSpMenge, r),
                            g.Cell(kSpME, r), g.Cell(kSpEPreis, r), g.Cell(kSpRabatt, r),
                            g.Cell(kSpGPreis, r), g.Cell(kSpSC, r), Notiz(g.Cell(kSpLangtext, r)),
                            g.Cell(kSpPosArt, r)});
    }
    d.NKSRabatt = haupt_.GlobEinst.NKSRabatt;
    d.Steuer = k.Steuer;
    d.Bruttorechnung = k.Bruttorechnung;
    d.Steuerfrei = k.Steuerfrei;
    // The totals are taken over as the document holds them and are not recalculated from the rows
    // above.
    const TDokumentsummen& s = dok.Summen;
    d.Netto = s.Netto;
    d.Ust = s.Ust;
    d.GesNettoOR = s.GesNettoOR;
    d.GesNetto = s.GesNetto;
    d.GesBrutto = s.GesBrutto;
    d.ZuschlagWert = s.ZuschlagWert;
    d.ZuschlagBasis = s.Zuschlagbasis;
    d.ZuschlagProzent = s.ZuschlagProzentAnzeige;
    d.ZuschlagSteuer = dok.Zuschlag.ZuschlagSteuer;
    d.ZuschlagText = dok.Zuschlag.ZuschlagText;
}

AnsiString TXRechnungDokumentquelle::KopfVorlage() const {
    return XRechnungKopfLesen();
}

bool TXRechnungDokumentquelle::AnsprechpartnerAuswaehlen(dac::TZadQuery& q) {
    auto& waehlen = EditorDienste().AnsprechpartnerAuswaehlen;
    // The function may not be registered; that gives false, the same as when the function itself
    // returns false.
    return waehlen && waehlen(haupt_, q);
}

bool TXRechnungDokumentquelle::LieferadresseAuswaehlen(dac::TZadQuery& q) {
    auto& waehlen = EditorDienste().LieferadresseAuswaehlen;
    return waehlen && waehlen(haupt_, q);
}

bool TXRechnungDokumentquelle::KopfBearbeiten(QWidget* parent) {
    TFXRechKopf kopf(parent);
    // The template is loaded before the dialog appears. False therefore means that it could not be
    // opened; leaving the dialog with "Abbrechen" still gives true.
    if (!kopf.Laden()) return false;
    ui::Dialogs().ShowModal(kopf);
    return true;
}

}  // namespace shell
