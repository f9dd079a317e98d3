/*
 * Copies the stored settings and tax rates into the main form and passes some on to its widgets.
 * Leser turns a missing or NULL field into a neutral value, so the reading code needs no checks.
 * GlobalsLesen opens both tables, takes over the settings and closes them;
 * EingabeEinstellungenLesen repeats a small part on tables that are open already. The two share
 * SteuersaetzeLesen and ReihenfolgeLesen, so both fill the rates and the entry order alike.
 */
#include "app/shell/global_settings.h"

#include <QCheckBox>

#include <string>

#include "app/shell/main_form.h"
#include "app/shell/position_grid_view.h"
#include "platform/db/field.h"
#include "platform/ui/qt_text.h"

namespace shell {

namespace {

// Field readers that give 0, "" or false for a missing or NULL field.
// Names resolve without regard to letter case (WordsuchNeupos is stored as
// WordSuchNeupos by some structure steps).
struct Leser {
    // Only a reference: the table has to stay open while fields are read through it.
    dac::TZadTable& table;

    db::TField* Feld(const AnsiString& name) const {
        db::TField* f = table.FindField(name);
        // One null result covers both a missing column and a NULL value, so the readers below test
        // once.
        return f != nullptr && !f->IsNull() ? f : nullptr;
    }
    int Zahl(const AnsiString& name) const {
        db::TField* f = Feld(name);
        return f ? f->AsInteger() : 0;
    }
    AnsiString Text(const AnsiString& name) const {
        db::TField* f = Feld(name);
        return f ? f->AsString() : AnsiString();
    }
    bool Schalter(const AnsiString& name) const {
        db::TField* f = Feld(name);
        return f ? f->AsBoolean() : false;
    }
    rtl::Currency Betrag(const AnsiString& name) const {
        db::TField* f = Feld(name);
        return f ? f->AsCurrency() : rtl::Currency();
    }
};

void Neu(dac::TZadTable& table) {
    if (table.Active()) table.Close();
    table.Open();
}

void SteuersaetzeLesen(TGlobEinst& e, const Leser& steuer, bool namen) {
    for (int n = 0; n < 10; ++n) {
        const std::string i = std::to_string(n);
        e.Satz[n] = steuer.Betrag("Satz" + i);
        // Without namen the texts in Bezeichnung keep what an earlier read left there.
        if (namen) e.Bezeichnung[n] = steuer.Text("Bezeichnung" + i);
    }
}

void ReihenfolgeLesen(TFormHaupt& h, const Leser& g) {
    // Columns of the position grid: 1 article, 2 quantity, 3 unit, 4 price,
    // 5 discount, 7 tax; 0 (position number) and 6 (total) are never entered.
    h.EnterReihenfolge = {0,           g.Zahl("RArtikel"), g.Zahl("RMenge"),
                          g.Zahl("RME"), g.Zahl("REPreis"), g.Zahl("RRabatt"),
                          0,           g.Zahl("RSteuer")};
}

}  // namespace

AnsiString Sicherungsordner(const AnsiString& pfad) {
    // An empty path must stay empty: with a slash added it would name the root folder.
    if (pfad.empty() || pfad.back() == '/') return pfad;
    return pfad + "/";
}

void GlobalsLesen(TFormHaupt& h) {
    Neu(h.Globals);
    Neu(h.Steuersaetze);
    const Leser g{h.Globals};
    const Leser s{h.Steuersaetze};
    TGlobEinst& e = h.GlobEinst;
    e.Mahnziel = g.Zahl("Mahnziel");
    e.NKSRabatt = g.Zahl("NKSRabatt");
    e.NKSEPreis = g.Zahl("NKSEPreis");
    e.NKSMenge = g.Zahl("NKSMenge");
    e.StandardSteuer = g.Zahl("StandardSteuer");
    e.StandardME = g.Text("StandardME");
    SteuersaetzeLesen(e, s, true);
    e.AnzLangtext = g.Schalter("AnzLangtext");
    e.ColW = g.Text("ColW");
    e.RichtextSchrift = g.Text("RichtextSchrift");
    e.RichtextGroesse = g.Zahl("RichtextGroesse");
    e.Reserviert = false;
    e.Hinweisanzeigen = g.Schalter("Hinweisanzeigen");
    e.ManNum = g.Schalter("ManNum");
    e.Breiteanpassen = g.Schalter("Breiteanpassen");
    e.LetztArtikelMerken = g.Schalter("LetztArtikelMerken");
    // Only the stored value 1 switches this on; 0, a missing field and other numbers give false.
    e.ArtikelAusStamm = g.Zahl("Artikelsuche") == 1;
    e.Feldtrenner = g.Text("Feldtrenner");
    e.Texttrenner = g.Text("Texttrenner");
    e.Kostenvoranschlag = g.Schalter("Kostenvoranschlag");
    e.Auftragsbestaetigung = g.Schalter("Auftragsbestaetigung");
    e.Feldnamen = g.Schalter("Feldnamen");
    e.Uebergabe = g.Schalter("Uebergabe");
    e.GebVorlauf = g.Zahl("GebVorlauf");
    e.WordsuchNeupos = g.Schalter("WordsuchNeupos");
    e.WordsuchHist = g.Schalter("WordsuchHist");
    e.Absender = g.Text("Absender");
    e.Kleinunternehmer = g.Schalter("Kleinunternehmer");

    // The position grid's column widths, once the editor has made it.
    if (auto* grid = h.findChild<TPositionenAnsicht*>(QStringLiteral("Positionen"))) grid->SpaltenbreitenSetzen(e.ColW);
    h.DruckMitZusatztext = g.Schalter("DruckMitZusatztext");
    // The editor's check box and its twin on the page view, once made.
    for (const char* name : {"CBLangText", "CBLangText1"}) {
        // Both boxes are set from the stored flag, so they start out alike; one that does not
        // exist yet is skipped.
        if (auto* box = h.findChild<QCheckBox*>(QString::fromLatin1(name))) box->setChecked(h.DruckMitZusatztext);
    }
    h.SichPfad = Sicherungsordner(g.Text("SichPfad"));
    h.StandardLief = g.Zahl("StandardLief");
    ReihenfolgeLesen(h, g);
    // Closed last, because g and s read straight from the tables up to here.
    h.Globals.Close();
    h.Steuersaetze.Close();
}

void EingabeEinstellungenLesen(TFormHaupt& h) {
    const Leser g{h.Globals};
    h.GlobEinst.Kleinunternehmer = g.Schalter("Kleinunternehmer");
    ReihenfolgeLesen(h, g);
    SteuersaetzeLesen(h.GlobEinst, Leser{h.Steuersaetze}, false);
}

}  // namespace shell
