/*
 * Starts documents in the editor: empties it, fills the header from a customer or supplier row,
 * and turns the open document into another kind. The functions keep no state of their own but
 * change the TDokument and TEditorZustand passed in, and Kopf.DokArt steers texts, layout and tax
 * code. The kind must therefore be set, and the customer taken over, before TexteVorbelegen and
 * FormularVorbelegen read the header. Wandeln and Kopieren check nothing themselves; the matching
 * Verweigert function has to be asked first. Both end in AlsNeu and differ in what they record
 * about the source.
 */
#include "app/shell/new_document.h"

#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"

namespace shell {
namespace {

using namespace rtl::literals;

// A column the table does not have gives an empty text. The helpers below likewise give 0, false
// or a zero amount, also for null, so one reader can serve tables with different columns.
AnsiString Text(const db::TDataSet& t, const char* name) {
    const db::TField* f = t.FindField(name);
    return f == nullptr ? AnsiString() : f->AsString();
}
int Zahl(const db::TDataSet& t, const char* name) {
    const db::TField* f = t.FindField(name);
    return f == nullptr || f->IsNull() ? 0 : f->AsInteger();
}
bool Schalter(const db::TDataSet& t, const char* name) {
    const db::TField* f = t.FindField(name);
    return f != nullptr && !f->IsNull() && f->AsBoolean();
}
// The amount is read as a floating-point number and turned into Currency here.
Currency Geld(const db::TDataSet& t, const char* name) {
    const db::TField* f = t.FindField(name);
    return f == nullptr || f->IsNull() ? Currency() : Currency::FromDouble(f->AsFloat());
}

// Kinds on the purchasing side. Steuercode0 exempts them from the small-business rule.
bool Einkauf(char dokArt) { return dokArt == 'C' || dokArt == 'S' || dokArt == 'T'; }

// One default row numbered 1.
void EineZeile(TPositionGrid& grid, const TGlobEinst& einst, char dokArt, bool kleinunternehmer) {
    grid.Clear();
    StandardzeileSetzen(grid, 0, einst.StandardME, einst.StandardSteuer, kleinunternehmer, dokArt);
    grid.Cell(kSpPosNr, 0) = "1";
}

// The address and payment fields both master tables share.
void Adresse(ThKnd& k, const db::TDataSet& t) {
    // Columns are found by name through the helpers above, so a row lacking one overwrites the
    // header field with an empty value and nothing of the previous party remains.
    k.Kundennummer = Text(t, "Nummer");
    k.Kurzbez = Text(t, "Kurzbez");
    k.Name1 = Text(t, "Name1");
    k.Name2 = Text(t, "Name2");
    k.Asp = Text(t, "ASP");
    k.Strasse = Text(t, "Strasse");
    k.PLZ = Text(t, "PLZ");
    k.Ort = Text(t, "Ort");
    k.Skonto = Geld(t, "Skonto");
    k.SkontoTage = Zahl(t, "SkontoTage");
    k.NettoTage = Zahl(t, "NettoTage");
    static const char* const kZusatz[6] = {"Zusatz1", "Zusatz2", "Zusatz3", "Zusatz4", "Zusatz5", "Zusatz6"};
    for (size_t i = 0; i < 6; ++i) k.Zusatz[i] = Text(t, kZusatz[i]);
}

// Points into k, so the result lives no longer than the header. Null means the kind has no
// customer text of its own, as with "C"; an empty text means the customer has none set.
const AnsiString* KundenText(const ThKnd& k, char dokArt, bool vortext) {
    switch (dokArt) {
        case 'A': return vortext ? &k.VortextAngebot : &k.EndtextAngebot;
        case 'B': return vortext ? &k.VortextAuftrag : &k.EndtextAuftrag;
        case 'G': return vortext ? &k.VortextGutschrift : &k.EndtextGutschrift;
        case 'L': return vortext ? &k.VortextLieferschein : &k.EndtextLieferschein;
        case 'R': return vortext ? &k.VortextRechnung : &k.EndtextRechnung;
        default: return nullptr;
    }
}

// The document becomes a new, unsaved one of the kind ziel, dated today.
void AlsNeu(TDokument& d, TEditorZustand& z, char ziel, rtl::TDateTime heute) {
    // Overwrites the kind, number, date and ID, so callers must read whatever they need of the
    // source before this runs.
    d.Kopf.Neu = true;
    d.Kopf.DokArt = ziel;
    d.Kopf.Gesperrt = false;
    z.ReNr = "neu";
    z.ReDat = rtl::FormatDateTime("dd.mm.yyyy", heute);
    z.AktDokID = 0;
}

}  // namespace

AnsiString Dokumentartname(char dokArt) {
    switch (dokArt) {
        case 'A': return "Angebot";
        case 'B': return "Auftrag";
        case 'C': return "Bestellung";
        case 'G': return "Gutschrift";
        case 'L': return "Lieferschein";
        case 'R': return "Rechnung";
        default: return "";
    }
}

AnsiString Dokumentartlabel(char dokArt, bool brutto) {
    // For example 'R' gives "Rechnung" net and "Rechnung(Brutto)" gross. An unknown kind stays
    // empty and does not become a lone "(Brutto)".
    if (!brutto) return Dokumentartname(dokArt);
    if (dokArt == 'C') return "";
    const AnsiString name = Dokumentartname(dokArt);
    return name.empty() ? name : name + "(Brutto)";
}

// The setting alone is not enough: with it on, 'R' gets code 0 while 'C' keeps the default.
bool Steuercode0(const TGlobEinst& einst, char dokArt) { return einst.Kleinunternehmer && !Einkauf(dokArt); }

void EditorLeeren(TDokument& d, TEditorZustand& z, const TGlobEinst& einst) {
    // Kind and numbering mode are saved first because the assignment of a fresh TDokument below
    // wipes them.
    const char art = d.Kopf.DokArt;
    const int manNum = d.Kopf.ManNum;
    // Nothing of the document before stays behind: its date of supply,
    // period, references, service address, credit-note reference and every
    // other header field would otherwise go with the next new document.
    // The kind and the numbering mode only shape the empty row shown; the
    // grid object is kept (the widget showing it listens to it).
    TPositionGrid positionen = std::move(d.Positionen);
    d = TDokument{};
    d.Positionen = std::move(positionen);
    d.Kopf.DokArt = art;
    d.Kopf.ManNum = manNum;
    z.ReNr.clear();
    z.ReDat.clear();
    z.QuelleID = 0;
    z.QuelleMeldung.clear();
    z.Fuss = TSummenFuss{};
    z.NurLesen = false;
    EineZeile(d.Positionen, einst, art, Steuercode0(einst, art));
    // With manual numbering the user enters the number, so the "1" that EineZeile has just set is
    // removed again.
    if (manNum == 1) d.Positionen.Cell(kSpPosNr, 0).clear();
    d.Zuschlag.ZuschlagAbsolut = true;
}

// Needs Kopf.DokArt set beforehand, since the default row's tax code depends on it. The existing
// positions are discarded in any case, unlike in LieferantUebernehmen.
void KundeUebernehmen(TDokument& d, const db::TDataSet& kunden, const TGlobEinst& einst) {
    ThKnd& k = d.Kopf;
    Adresse(k, kunden);
    k.VKNr = Zahl(kunden, "VKNr");
    k.Hinweis = Text(kunden, "Hinweis");
    k.FormularAngebot = Text(kunden, "FormularAngebot");
    k.FormularAuftrag = Text(kunden, "FormularAuftrag");
    k.FormularLieferschein = Text(kunden, "FormularLieferschein");
    k.FormularRechnung = Text(kunden, "FormularRechnung");
    k.FormularGutschrift = Text(kunden, "FormularGutschrift");
    k.Bruttorechnung = Schalter(kunden, "Bruttorechnung");
    k.Steuerfrei = Schalter(kunden, "Steuerfrei");
    k.VortextAngebot = Text(kunden, "VortextAngebot");
    k.EndtextAngebot = Text(kunden, "EndtextAngebot");
    k.VortextAuftrag = Text(kunden, "VortextAuftrag");
    k.EndtextAuftrag = Text(kunden, "EndtextAuftrag");
    k.VortextLieferschein = Text(kunden, "VortextLieferschein");
    k.EndtextLieferschein = Text(kunden, "EndtextLieferschein");
    k.VortextRechnung = Text(kunden, "VortextRechnung");
    k.EndtextRechnung = Text(kunden, "EndtextRechnung");
    k.VortextGutschrift = Text(kunden, "VortextGutschrift");
    k.EndtextGutschrift = Text(kunden, "EndtextGutschrift");
    k.StNr = Text(kunden, "StNr");
    k.UStID = Text(kunden, "UStID");
    k.LeitwegID = Text(kunden, "LeitwegID");
    k.Briefanrede = Text(kunden, "Briefanrede");
    k.Zahlungsbedingungen = Text(kunden, "Zahlungsbedingungen");
    d.Zuschlag.ZuschlagProzent = Geld(kunden, "ZuschlagProzent");
    // The customer's surcharge text is kept in ZuschlagFuer.
    d.Zuschlag.ZuschlagText = Text(kunden, "ZuschlagFuer");
    d.Zuschlag.ZuschlagAbsolut = Schalter(kunden, "ZuschlagAbsolut");
    d.Zuschlag.ZuschlagSteuer = Zahl(kunden, "ZuschlagSteuer");
    // The numbering mode and tax rates come from the settings, not from the customer's row.
    k.ManNum = einst.ManNum ? 1 : 0;
    k.Steuer = einst.Satz;
    EineZeile(d.Positionen, einst, k.DokArt, Steuercode0(einst, k.DokArt));
    // The amount belonged to the positions just discarded; percentage, text and tax code of the
    // surcharge are the customer's from above.
    d.Summen.ZuschlagWert = Currency();
}

void LieferantUebernehmen(TDokument& d, const db::TDataSet& lieferanten, const TGlobEinst& einst,
                          bool gridLeeren) {
    ThKnd& k = d.Kopf;
    Adresse(k, lieferanten);
    k.ManNum = einst.ManNum ? 1 : 0;
    k.Steuer = einst.Satz;
    // The small-business flag is passed as false, so the row gets the normal default tax code.
    // Without gridLeeren the positions stay untouched.
    if (gridLeeren) EineZeile(d.Positionen, einst, k.DokArt, false);
    d.Summen.ZuschlagWert = Currency();
}

void TexteVorbelegen(TDokument& d, const TTextbausteinLesen& lesen, bool vortextUebernehmen,
                     bool endtextUebernehmen, const TKundenzusatz& kundenzusatz) {
    const char art = d.Kopf.DokArt;
    const AnsiString name = Dokumentartname(art);
    auto text = [&](bool vortext, AnsiString& ziel) {
        ziel.clear();
        const AnsiString* eigener = KundenText(d.Kopf, art, vortext);
        AnsiString schluessel = eigener != nullptr ? *eigener : AnsiString();
        // For an offer without a customer module the key becomes "Vortext Angebot" or "Endtext
        // Angebot". Kinds for which KundenText returns null always take this way, for example
        // "Vortext Bestellung".
        if (schluessel.empty()) schluessel = (vortext ? "Vortext " : "Endtext ") + name;
        // Cleared again on failure, so that nothing the reader may have put there is left in the
        // document.
        if (!lesen(schluessel, ziel)) ziel.clear();
    };
    if (!vortextUebernehmen) {
        text(true, d.Vortext);
        // The customer's extra lines go into the pre-text alone, and not into an empty one or one
        // taken over from the source.
        if (kundenzusatz && !d.Vortext.empty()) kundenzusatz(d.Vortext);
    }
    if (!endtextUebernehmen) text(false, d.Endtext);
}

AnsiString FormularVorbelegen(const ThKnd& k, const std::vector<AnsiString>& formulare) {
    AnsiString name;
    switch (k.DokArt) {
        case 'A': name = k.FormularAngebot; break;
        case 'B': name = k.FormularAuftrag; break;
        case 'G': name = k.FormularGutschrift; break;
        case 'L': name = k.FormularLieferschein; break;
        case 'R': name = k.FormularRechnung; break;
        default: break;
    }
    // The customer's layout wins without being looked up in formulare; the list matters just for
    // the fallback to the kind's name.
    if (!name.empty()) return name;
    const AnsiString art = Dokumentartname(k.DokArt);
    for (const AnsiString& f : formulare) {
        if (!art.empty() && f == art) return art;
    }
    return "Standard";
}

void SteuercodesNullen(TPositionGrid& grid) {
    for (int r = 0; r < grid.RowCount(); ++r) grid.Cell(kSpSC, r) = "0";
}

AnsiString WandelnVerweigert(const TDokument& d, const TEditorZustand& z, bool bearbeitung, char ziel) {
    const char art = d.Kopf.DokArt;
    // "neu" is the number AlsNeu gives a document that has not been saved yet.
    const bool neu = z.ReNr == "neu";
    switch (ziel) {
        case 'B':
            // An offer may become an order even while it is still unsaved; the two targets below
            // demand a saved source.
            return bearbeitung && art == 'A' ? "" : "Kein Angebot in Bearbeitung";
        case 'L':
            return bearbeitung && (art == 'A' || art == 'B') && !neu
                       ? ""
                       : "Kein (oder neues) Angebot/Auftrag in Bearbeitung";
        case 'R':
            return bearbeitung && art != 'R' && !neu ? "" : "Kein Dokument oder eine Rechnung in Bearbeitung";
        default:
            return "Kein Dokument in Bearbeitung";
    }
}

void Wandeln(TDokument& d, TEditorZustand& z, char ziel, rtl::TDateTime heute) {
    // Only a saved source is recorded for deletion. The ID and the message text must be taken
    // before AlsNeu sets the ID to 0 and the number to "neu".
    if (z.ReNr != "neu" && z.AktDokID != 0) {
        z.QuelleID = z.AktDokID;
        z.QuelleMeldung = Dokumentartlabel(d.Kopf.DokArt, d.Kopf.Bruttorechnung) + "Nr.:" + z.ReNr +
                          AnsiString(" wurde gelöscht."_ansi);
    }
    AlsNeu(d, z, ziel, heute);
}

AnsiString KopierenVerweigert(const TDokument& d, bool bearbeitung, char ziel) {
    if (!bearbeitung) return "Kein Dokument in Bearbeitung";
    // A credit note needs an invoice to refer to; every other target may be copied from any kind.
    if (ziel == 'G' && d.Kopf.DokArt != 'R') return "Das ist keine Rechnung!";
    return "";
}

void Kopieren(TDokument& d, TEditorZustand& z, char ziel, rtl::TDateTime heute) {
    if (ziel == 'G') {
        // The invoice's number and date are read from the editor state while they are still the
        // source's. A number that is no integer, such as "neu", gives 0, and an unreadable date
        // gives 01.01.2000.
        if (!rtl::TryStrToInt(z.ReNr, d.GSzuRechNr)) d.GSzuRechNr = 0;
        rtl::TDateTime datum = 0;
        d.GSzuRechDat = rtl::TryStrToDate(z.ReDat, datum) ? datum : rtl::EncodeDate(2000, 1, 1);
        d.GSBezug = true;
    }
    // The layout survives just when an invoice is copied to an invoice. Otherwise it is emptied,
    // as it was chosen for another kind. The test needs the old DokArt and so stands before
    // AlsNeu.
    const bool formularBehalten = ziel == 'R' && d.Kopf.DokArt == 'R';
    if (!formularBehalten) d.Formular.clear();
    AlsNeu(d, z, ziel, heute);
    // Clears any deletion still pending from an earlier conversion, so saving the copy deletes
    // nothing.
    z.QuelleID = 0;
}

}  // namespace shell
