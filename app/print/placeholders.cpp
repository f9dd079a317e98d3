/*
 * Replaces "@...@" placeholders in layout and letter texts with the data of the document being
 * printed. Text fields enter through TextfeldErsetzen: Ersetzen fills the general placeholders,
 * then those of the area named in the render state, and LeereZeilenWeglassen removes the lines
 * that came out empty. Rich texts enter through PlatzhalterErsetzen, which has one table for all
 * areas and can write into RTF. The customer's additional lines take a third path, through a
 * dialog that has to be registered beforehand; without one the text comes back unchanged.
 */
#include "app/print/placeholders.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include <vector>

#include "app/print/layout_model.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"

namespace print {

using namespace rtl::literals;

namespace {

// One byte, the euro sign in code page 1252, after a blank. The texts here are byte strings in
// that code page, so a UTF-8 literal would print as several characters.
constexpr std::string_view kEuro = " \x80";

// The first occurrence of placeholder in text replaced by value, as it is.
void ErstesErsetzen(AnsiString& text, std::string_view platzhalter, std::string_view wert) {
    // A placeholder written twice in a text is filled once per call. The closing "@" belongs to
    // the search text, so "@Zusatz@" doesn't match inside "@Zusatz1@" and the order of such calls
    // doesn't matter.
    const size_t pos = text.find(platzhalter);
    if (pos != AnsiString::npos) text.replace(pos, platzhalter.size(), wert);
}

bool Enthaelt(const AnsiString& text, std::string_view platzhalter) {
    return text.find(platzhalter) != AnsiString::npos;
}

// Money as the page shows it: two decimals, the thousands grouped.
AnsiString Fest(Currency x) { return RoundCurrency(x, 2).Format(2, true); }
AnsiString FestEuro(Currency x) { return Fest(x) + AnsiString(kEuro); }
// Date 0 stands for "no date" and prints as nothing rather than as the first day of the calendar.
AnsiString Kurz(TDateTime datum) { return datum == 0 ? AnsiString() : rtl::FormatDateTime("dd.mm.yyyy", datum); }
AnsiString Zahl(int64_t x) { return std::to_string(x); }

// The reference has to outlive the call, so a row outside the table gives a static empty text.
// Only the row is checked; the column must exist, and the callers pass fixed ones.
const AnsiString& Zelle(const TPlatzhalterDaten& d, int32_t zeile, int spalte) {
    static const AnsiString kLeer;
    if (zeile < 0 || static_cast<size_t>(zeile) >= d.Positionen.size()) return kLeer;
    return d.Positionen[static_cast<size_t>(zeile)][static_cast<size_t>(spalte)];
}

// An amount cell as the page shows money: its thousands grouped.
AnsiString Betragszelle(const TPlatzhalterDaten& d, int32_t zeile, int spalte) {
    return rtl::ThousandsGrouped(Zelle(d, zeile, spalte));
}

// Codes outside 0 to 9 give rate 0 instead of reading past the table.
Currency Steuersatz(const TPlatzhalterDaten& d, int32_t code) {
    return code >= 0 && code < 10 ? d.Steuer[static_cast<size_t>(code)] : Currency();
}

// Kinds without a case of their own, such as the dunning letter 'M', fall through to "Rechnung".
// The calculation 'N' has its own title in the preview only.
AnsiString Dokumentart(const TPlatzhalterDaten& d) {
    if (d.Vorschau && d.DokArt == 'N') return "Nachkalkulation";
    switch (d.DokArt) {
        case 'A': return d.Kostenvoranschlag ? "Kostenvoranschlag" : "Angebot";
        case 'B': return d.Auftragsbestaetigung ? AnsiString("Auftragsbestätigung"_ansi) : "Auftrag";
        case 'C': return "Bestellung";
        case 'G': return "Gutschrift";
        case 'L': return "Lieferschein";
        case 'R': return d.IstDauerrechnung ? "Dauerrechnung" : "Rechnung";
        default: return "Rechnung";
    }
}

// The copy rule; false when the whole text became empty.
bool KopieErsetzen(AnsiString& text, const TPlatzhalterDaten& d) {
    constexpr std::string_view kKopieNr = "@KopieNr@";
    constexpr std::string_view kKopie = "@Kopie@";
    const bool nr = Enthaelt(text, kKopieNr);
    const bool kopie = Enthaelt(text, kKopie);
    if (!nr && !kopie) return true;
    // Here the whole text is replaced, not just the placeholder: "Blatt @Kopie@" becomes "Kopie",
    // while a text holding @KopieNr@ is emptied and reported as finished.
    if (d.AlsKopie && !d.Vorschau) {
        text = nr ? "" : "Kopie";
        return !nr;
    }
    // Without a copy number the words around the placeholder must not print either, so the text
    // goes as a whole. With number 2, "@Kopie@ @KopieNr@" becomes "Kopie 2".
    if (d.KopieNr == 0) {
        text.clear();
        return false;
    }
    ErstesErsetzen(text, kKopieNr, Zahl(d.KopieNr));
    ErstesErsetzen(text, kKopie, "Kopie");
    return true;
}

// Gives the carried sum for a page change, or nothing on a delivery note and when the carry
// already equals the final sum before the surcharge. With a net total of 110,00 and a surcharge of
// 10,00, a carry of 100,00 prints nothing and one of 60,00 prints its amount.
AnsiString Uebertrag(const TPlatzhalterDaten& d, const TRenderZustand& z) {
    if (d.DokArt == 'L') return "";
    const TDruckSummen& s = d.Summen;
    // Only the footer of a printed gross invoice compares with the gross total; the second header
    // and the preview compare with the net total.
    const Currency basis = z.AktBereich == kFuss && d.Bruttorechnung && !d.Vorschau ? s.GesBrutto : s.GesNetto;
    const Currency ende = basis - s.ZuschlagSumme;
    // Both sides are rounded first, so a difference in the third or fourth decimal doesn't bring
    // back a carry line at the end.
    if (RoundCurrency(z.UebertragSumme, 2) == RoundCurrency(ende, 2)) return "";
    return AnsiString("Übertrag: "_ansi) + Fest(z.UebertragSumme);
}

bool IstSummenbereich(std::string_view bereich) {
    return bereich == kNettosumme || bereich == kMWSt || bereich == kBruttosumme;
}

void Summenbereich(AnsiString& text, const TPlatzhalterDaten& d, const TRenderZustand& z) {
    // A dunning letter has its own sums and returns here, so the tax and surcharge placeholders
    // below are not touched for it.
    if (d.DokArt == 'M') {
        ErstesErsetzen(text, "@Offen@", Fest(d.Mahnsummen.Offen));
        ErstesErsetzen(text, "@Zinsen@", Fest(d.Mahnsummen.Zinsen));
        ErstesErsetzen(text, "@Mahngebuehren@", Fest(d.Mahnsummen.Mahngebuehren));
        ErstesErsetzen(text, "@SummeMahnung@", Fest(d.Mahnsummen.Summe));
        return;
    }
    const TDruckSummen& s = d.Summen;
    const int32_t code = z.AktSteuercode;
    // The index is held at 0 for a code outside 0 to 9, and the two lines below repeat the test,
    // so such a code shows zero amounts and not those of code 0.
    const size_t i = code >= 0 && code < 10 ? static_cast<size_t>(code) : 0;
    const Currency netto = code >= 0 && code < 10 ? s.Netto[i] : Currency();
    const Currency ust = code >= 0 && code < 10 ? s.Ust[i] : Currency();
    ErstesErsetzen(text, "@GesNettoOR@", FestEuro(s.GesNettoOR));
    ErstesErsetzen(text, "@GesNetto@", FestEuro(s.GesNetto));
    ErstesErsetzen(text, "@GesBrutto@", FestEuro(s.GesBrutto));
    ErstesErsetzen(text, "@SC@", Zahl(code));
    ErstesErsetzen(text, "@Ust@", Steuersatz(d, code).ToString());
    ErstesErsetzen(text, "@Netto@", FestEuro(netto));
    ErstesErsetzen(text, "@MW@", FestEuro(ust));
    // The print preview knows neither the gross line nor the surcharge's tax.
    const bool vorschau = d.Vorschau != nullptr;
    if (!vorschau) ErstesErsetzen(text, "@Brutto@", FestEuro(netto + ust));
    // The surcharge's text decides whether there is one: when it is empty, the surcharge
    // placeholders filled below become empty, whatever the amounts hold.
    const bool zuschlag = !s.ZuschlagText.empty();
    // Shown without its sign: -3 prints as 3,00. The surcharge sum further down is printed as it
    // stands.
    const Currency wert = s.ZuschlagProzent < Currency() ? -s.ZuschlagProzent : s.ZuschlagProzent;
    ErstesErsetzen(text, "@ZuschlagText@", zuschlag ? s.ZuschlagText : "");
    ErstesErsetzen(text, "@ZuschlagWert@", zuschlag ? Fest(wert) : "");
    if (!vorschau) {
        ErstesErsetzen(text, "@ZuschlagSteuercode@", zuschlag ? Zahl(s.ZuschlagSteuer) : "");
        ErstesErsetzen(text, "@ZuschlagSteuer@",
                       zuschlag ? "(St=" + Fest(Steuersatz(d, s.ZuschlagSteuer)) + "%)" : AnsiString());
    }
    // An absolute surcharge is marked with the euro sign, a relative one with the percent sign, to
    // stand next to the value above.
    ErstesErsetzen(text, "@ZuschlagProzentEURO@", zuschlag ? (s.ZuschlagAbsolut ? "\x80" : "%") : "");
    ErstesErsetzen(text, "@ZuschlagSumme@", zuschlag ? FestEuro(s.ZuschlagSumme) : "");
}

void Materialposition(AnsiString& text, const TPlatzhalterDaten& d, int32_t zeile) {
    const auto spalte = [&](int s) -> const AnsiString& { return Zelle(d, zeile, s); };
    // Money cells show their thousands grouped: price and total, on a
    // dunning letter the invoice's amounts (gross, paid, open, interest,
    // fee) in the columns its run fills.
    const bool mahnung = d.DokArt == 'M';
    const auto betrag = [&](int s) { return Betragszelle(d, zeile, s); };
    ErstesErsetzen(text, "@PosNr@", spalte(0));
    ErstesErsetzen(text, "@Bezeichnung@", spalte(1));
    ErstesErsetzen(text, "@Menge@", spalte(2));
    ErstesErsetzen(text, "@ME@", mahnung ? betrag(3) : spalte(3));
    ErstesErsetzen(text, "@Einzelpreis@", betrag(4));
    ErstesErsetzen(text, "@Artikelnummer@", spalte(9));
    ErstesErsetzen(text, "@BestNr@", spalte(11));
    ErstesErsetzen(text, "@Lieferant@", spalte(14));
    ErstesErsetzen(text, "@Zusatz@", spalte(12));
    // Zusatz1 to Zusatz6 lie in columns 15 to 20, hence 14 + n. Column 14 itself is the supplier
    // filled above.
    if (!d.Vorschau)
        for (int n = 1; n <= 6; ++n) ErstesErsetzen(text, "@Zusatz" + Zahl(n) + "@", spalte(14 + n));
    Currency rabatt;
    // A discount that is no number is kept apart from a discount of 0: the first prints as typed,
    // the second prints nothing. 999 also prints nothing.
    const bool zahl = Currency::TryParse(spalte(5), rabatt);
    ErstesErsetzen(text, "@Rabatt@",
                   zahl && (rabatt == Currency() || rabatt == Currency::FromInt(999)) ? AnsiString()
                   : mahnung                                                          ? betrag(5)
                                                                                      : spalte(5));
    // The kind of position comes before the amount: "AL" and "EV" print a word in place of the
    // price, on a dunning letter too.
    const AnsiString& art = spalte(10);
    ErstesErsetzen(text, "@Preis@", art == "AL"   ? AnsiString("-alternativ-")
                                    : art == "EV" ? AnsiString("-eventual-")
                                    : mahnung     ? spalte(6)
                                                  : betrag(6));
    ErstesErsetzen(text, "@SC@", mahnung ? betrag(7) : spalte(7));
    if (mahnung) {
        ErstesErsetzen(text, "@Mahngebuehr@", betrag(9));
        int32_t stufe = 0;
        // The cell counts from 0 and the letter from 1, so a stored 1 prints as 2. A cell that is
        // no number counts as 0 and prints 1.
        if (!rtl::TryStrToInt(spalte(8), stufe)) stufe = 0;
        ErstesErsetzen(text, "@Mahnstufe@", Zahl(int64_t{stufe} + 1));
        ErstesErsetzen(text, "@Auftragsnummer@", spalte(11));
    }
}

// The cash count: per denomination its count as typed and count x face
// value; the three totals. Each empty unless greater than 0.
void Kassenzaehlung(AnsiString& text, const TVorschauWerte& v) {
    struct Stueckelung {
        const char* name;
        int64_t cent;
    };
    // The order must match that of v.Anzahl, because one index reads both. The names are parts of
    // the placeholders, so renaming one breaks the layouts that use it.
    static constexpr std::array<Stueckelung, kStueckelungen> kStueckelung{{{"Euro500", 50000},
                                                                           {"Euro200", 20000},
                                                                           {"Euro100", 10000},
                                                                           {"Euro50", 5000},
                                                                           {"Euro20", 2000},
                                                                           {"Euro10", 1000},
                                                                           {"Euro5", 500},
                                                                           {"Cent200", 200},
                                                                           {"Cent100", 100},
                                                                           {"Cent50", 50},
                                                                           {"Cent20", 20},
                                                                           {"Cent10", 10},
                                                                           {"Cent5", 5},
                                                                           {"Cent2", 2},
                                                                           {"Cent1", 1}}};
    const auto positiv = [](Currency x) { return x > Currency(); };
    for (size_t i = 0; i < kStueckelung.size(); ++i) {
        // The opening "@" is joined here and the ending below, which gives two placeholders per
        // entry: "@Euro50@" for the count and "@Euro50ges@" for its value.
        const AnsiString name = AnsiString("@") + kStueckelung[i].name;
        Currency anzahl;
        if (!Currency::TryParse(v.Anzahl[i], anzahl)) anzahl = Currency();
        const bool gezaehlt = positiv(anzahl);
        ErstesErsetzen(text, name + "@", gezaehlt ? v.Anzahl[i] : AnsiString());
        // The face value is in cents, so the product is divided by 100: 3 notes of 5000 cents give
        // 150,00.
        const Currency wert = Currency::MulDiv(anzahl, Currency::FromInt(kStueckelung[i].cent), Currency::FromInt(100));
        ErstesErsetzen(text, name + "ges@", gezaehlt ? FestEuro(wert) : AnsiString());
    }
    // The totals arrive already summed; they are not added up from the counts above, so the caller
    // has to keep both in step.
    const TBargeldsummen& s = v.Bargeldsummen;
    ErstesErsetzen(text, "@EuroGes@", positiv(s.Scheine) ? FestEuro(s.Scheine) : AnsiString());
    ErstesErsetzen(text, "@CentGes@", positiv(s.Muenzen) ? FestEuro(s.Muenzen) : AnsiString());
    ErstesErsetzen(text, "@Gesamt@", positiv(s.Gesamt) ? FestEuro(s.Gesamt) : AnsiString());
}

// The client's own data, in every area. False when the text held client
// placeholders and every one of them was empty: the text then prints
// nothing.
bool MandantErsetzen(AnsiString& text, const TMandantDaten& m) {
    // Tests the common beginning of the names first, which spares most texts the search through
    // the table.
    if (!Enthaelt(text, "@Mandant")) return true;
    // The table holds pointers into m, so no client text is copied and a new field needs just one
    // more entry.
    const std::pair<std::string_view, const AnsiString*> felder[] = {
        {"@MandantName1@", &m.Name1},       {"@MandantName2@", &m.Name2},     {"@MandantStrasse@", &m.Strasse},
        {"@MandantPLZ@", &m.PLZ},           {"@MandantOrt@", &m.Ort},         {"@MandantTelefon@", &m.Telefon},
        {"@MandantFax@", &m.Fax},           {"@MandantEMail@", &m.EMail},     {"@MandantInternet@", &m.Internet},
        {"@MandantSteuerNr@", &m.SteuerNr}, {"@MandantUStID@", &m.UStID},     {"@MandantBank@", &m.Bank},
        {"@MandantIBAN@", &m.IBAN},         {"@MandantBIC@", &m.BIC},
    };
    bool gefunden = false;
    bool gefuellt = false;
    for (const auto& [platzhalter, wert] : felder) {
        if (!Enthaelt(text, platzhalter)) continue;
        gefunden = true;
        gefuellt = gefuellt || !wert->empty();
        ErstesErsetzen(text, platzhalter, *wert);
    }
    // One filled value is enough to keep the text. "Fax: @MandantFax@" without a fax number loses
    // its label too, whereas a text with no name from the table is left as it is.
    if (!gefunden || gefuellt) return true;
    text.clear();
    return false;
}

// The replacement of the rich-text table: escaped into RTF, or as it is.
class RichErsetzer {
public:
    RichErsetzer(std::string_view text, bool rtf) : text_(text), rtf_(rtf) {}

    // In RTF the value has to be escaped, otherwise a backslash or brace in a customer's data
    // would be read as a control character. Plain text takes the value unchanged.
    void operator()(std::string_view platzhalter, const AnsiString& wert) {
        if (rtf_) {
            text_ = ui::ReplacePlaceholderInRtf(text_, AnsiString(platzhalter), wert);
        } else {
            ErstesErsetzen(text_, platzhalter, wert);
        }
    }
    // The qualifier is needed: inside the class the bare name means this member, which hides the
    // free function.
    bool Enthaelt(std::string_view platzhalter) const { return print::Enthaelt(text_, platzhalter); }
    AnsiString& Text() { return text_; }

private:
    AnsiString text_;
    bool rtf_;
};

// GesBrutto less the cash discount, to four decimals, half away from zero.
Currency Skontobetrag(Currency brutto, Currency prozent) {
    // Both raw values carry the factor kScale, so their product carries it twice; dividing by 100
    // x kScale leaves an amount again. 128 bits are used because the product of two 64-bit values
    // may not fit into 64. At scale 10000, 100,00 less 2 percent is 1000000 x 20000 / 1000000 =
    // 20000 raw, which is 2,00 and leaves 98,00.
    const __int128 produkt = static_cast<__int128>(brutto.Raw()) * prozent.Raw();
    const __int128 teiler = static_cast<__int128>(100) * Currency::kScale;
    __int128 abzug = produkt / teiler;
    const __int128 rest = produkt % teiler;
    // Division cuts toward zero and the remainder takes the sign of the product, so the remainder
    // is compared without its sign and the step of 1 follows the product's sign.
    if ((rest < 0 ? -rest : rest) * 2 >= teiler) abzug += produkt < 0 ? -1 : 1;
    return brutto - Currency::FromRaw(static_cast<int64_t>(abzug));
}

// The result counts only when gueltig is true; after a text that is no date it is meaningless.
// Days can simply be added, as a TDateTime counts in days.
TDateTime DatumPlusTage(const AnsiString& datum, int32_t tage, bool& gueltig) {
    TDateTime dt = 0;
    gueltig = rtl::TryStrToDate(datum, dt);
    return dt + tage;
}

// A static inside the function is created at the first call, so a form can be registered even
// while other globals are still being set up.
std::function<std::unique_ptr<QDialog>()>& KundenzusatzFormular() {
    static std::function<std::unique_ptr<QDialog>()> formular;
    return formular;
}

// The date of supply as an invoice states it: the date, else the period,
// else (an invoice) that it is the invoice's date. Dates before 2000 count
// as none, as for the electronic invoice.
AnsiString Leistungsangabe(const TPlatzhalterDaten& d) {
    if (d.DokArt != 'R' && d.DokArt != 'G') return {};
    const auto gesetzt = [](TDateTime datum) {
        int y = 0, m = 0, t = 0;
        rtl::DecodeDate(datum, y, m, t);
        return y >= 2000;
    };
    // The order is the rule: a single date wins over a period, and a period with only one end is
    // worded "ab" or "bis".
    if (gesetzt(d.Leistungsdatum)) return "Leistungsdatum: " + Kurz(d.Leistungsdatum);
    const bool von = gesetzt(d.RechnungszeitraumVon), bis = gesetzt(d.RechnungszeitraumBis);
    if (von && bis)
        return "Leistungszeitraum: " + Kurz(d.RechnungszeitraumVon) + " bis " + Kurz(d.RechnungszeitraumBis);
    if (von) return "Leistungszeitraum: ab " + Kurz(d.RechnungszeitraumVon);
    if (bis) return "Leistungszeitraum: bis " + Kurz(d.RechnungszeitraumBis);
    // A credit note without any of the dates states nothing, as the sentence speaks of an invoice
    // date.
    return d.DokArt == 'R' ? AnsiString("Leistungsdatum entspricht Rechnungsdatum") : AnsiString();
}

// The lines of a text (CR LF or LF between them), without their ends.
std::vector<AnsiString> Zeilen(std::string_view text) {
    std::vector<AnsiString> zeilen;
    for (size_t anfang = 0;;) {
        // The part after the last line feed counts as a line even when it is empty: "a\n" gives
        // "a" and "", and an empty text gives one empty line. LeereZeilenWeglassen relies on this
        // when it compares counts.
        const size_t ende = text.find('\n', anfang);
        std::string_view zeile = text.substr(anfang, ende == std::string_view::npos ? ende : ende - anfang);
        if (!zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
        zeilen.emplace_back(zeile);
        if (ende == std::string_view::npos) return zeilen;
        anfang = ende + 1;
    }
}

// A line of a text field whose placeholders all came out empty drops out
// (an address without Name2 or contact person prints no empty line); a
// line left empty in the layout stays. When a value brought line breaks of
// its own the lines no longer match and the text stays as it is.
AnsiString LeereZeilenWeglassen(std::string_view vorlage, AnsiString text) {
    // A one-line field is returned even when it became empty; dropping lines makes sense only
    // between others.
    if (vorlage.find('\n') == std::string_view::npos) return text;
    const std::vector<AnsiString> vorher = Zeilen(vorlage);
    const std::vector<AnsiString> nachher = Zeilen(text);
    // Lines are compared by position, so both texts need equally many. A text emptied as a whole
    // by the copy or client rule also ends here and stays empty.
    if (vorher.size() != nachher.size()) return text;
    // One CR LF in the layout text is enough to join all the lines with CR LF.
    const std::string_view trenner = vorlage.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    AnsiString ergebnis;
    bool erste = true;
    for (size_t i = 0; i < nachher.size(); ++i) {
        // "@Name1@", "@Name2@" and "@Ort@" on three lines with an empty Name2 give two lines.
        // Trimming makes a line of two empty placeholders with a blank between them count as empty
        // as well.
        if (rtl::Trim(nachher[i]).empty() && !rtl::Trim(vorher[i]).empty()) continue;
        // The flag is needed in place of i > 0, because the first lines may have been dropped and
        // the result must not start with a separator.
        if (!erste) ergebnis += trenner;
        ergebnis += nachher[i];
        erste = false;
    }
    return ergebnis;
}

// A text field's placeholders replaced; its empty lines are left.
AnsiString Ersetzen(std::string_view eingabe, const TPlatzhalterDaten& d, const TRenderZustand& z) {
    AnsiString text(eingabe);
    if (text.find('@') == AnsiString::npos) return text;
    const std::string_view bereich = z.AktBereich;

    ErstesErsetzen(text, "@Dokumentart@", Dokumentart(d));
    // False means the text was emptied as a whole, so there is nothing left to fill. The client
    // data below follows the same rule.
    if (!KopieErsetzen(text, d)) return text;
    ErstesErsetzen(text, "@Projektnummer@", d.AktProjektnummer == 0 ? AnsiString() : Zahl(d.AktProjektnummer));
    ErstesErsetzen(text, "@Seite@", Zahl(z.Seite));
    ErstesErsetzen(text, "@Kundennummer@", d.Kundennummer);
    ErstesErsetzen(text, "@Dokumentnummer@", d.ReNr);
    const bool vorschau = d.Vorschau != nullptr;
    // A dunning letter, and the calculation in the preview, bear today's date; other documents
    // print their own, which arrives as finished text and is not formatted here.
    const bool heute = d.DokArt == 'M' || (vorschau && d.DokArt == 'N');
    ErstesErsetzen(text, "@Dokumentdatum@", heute ? Kurz(d.Heute) : d.ReDat);
    ErstesErsetzen(text, "@DatumVon@", Kurz(d.DruckDatumVon));
    // The preview doesn't fill these four, nor the general additions further down.
    if (!vorschau) {
        ErstesErsetzen(text, "@Leistungsdatum@", Kurz(d.Leistungsdatum));
        ErstesErsetzen(text, "@RechnungszeitraumVon@", Kurz(d.RechnungszeitraumVon));
        ErstesErsetzen(text, "@RechnungszeitraumBis@", Kurz(d.RechnungszeitraumBis));
        ErstesErsetzen(text, "@LeistungsdatumText@", Leistungsangabe(d));
    }
    ErstesErsetzen(text, "@DatumBis@", Kurz(d.DruckDatumBis));
    if (!MandantErsetzen(text, d.Mandant)) return text;
    if (!vorschau)
        for (int n = 1; n <= 6; ++n)
            ErstesErsetzen(text, "@allgZusatz" + Zahl(n) + "@", d.AllgZusatz[static_cast<size_t>(n - 1)]);

    if (bereich == kKopf1) {
        ErstesErsetzen(text, "@Auftragsnummer@", d.Auftragsnummer == 0 ? AnsiString() : Zahl(d.Auftragsnummer));
        ErstesErsetzen(text, "@Platzhalter1@", d.KopfFeld1);
        ErstesErsetzen(text, "@Absender@", d.Absender);
        ErstesErsetzen(text, "@Name1@", d.Name1);
        ErstesErsetzen(text, "@Name2@", d.Name2);
        ErstesErsetzen(text, "@ASP@", d.Asp);
        ErstesErsetzen(text, "@Strasse@", d.Strasse);
        ErstesErsetzen(text, "@PLZ@", d.PLZ);
        ErstesErsetzen(text, "@Ort@", d.Ort);
        // This placeholder decides about the whole text: on anything but a cancelling credit note
        // the text prints nothing, including the words around it.
        if (Enthaelt(text, "@Storno@")) {
            if (d.DokArt == 'G' && d.Storno) {
                ErstesErsetzen(text, "@Storno@",
                               "Zu Rechnung: " + d.StornoRechnungsnummer + " vom: " + Kurz(d.StornoRechnungsdatum));
            } else {
                return "";
            }
        }
    }
    // The names @Offen@, @Zinsen@ and @Mahngebuehren@ also occur in the totals areas. Here they
    // take the cells of the current row, there the sums of the whole letter.
    if (bereich == kZwischensumme) {
        if (d.DokArt == 'M') {
            ErstesErsetzen(text, "@Offen@", Betragszelle(d, z.AktZeile, 7));
            ErstesErsetzen(text, "@Zinsen@", Betragszelle(d, z.AktZeile, 8));
            ErstesErsetzen(text, "@Mahngebuehren@", Betragszelle(d, z.AktZeile, 9));
        } else {
            if (Enthaelt(text, "@RabattProzent@")) {
                Currency prozent;
                // The preview takes any discount text that isn't empty; the print wants a number
                // above 0. Otherwise the whole text is dropped, so no line for a discount of 0
                // appears.
                if (vorschau ? z.RabattProzent.empty()
                             : !Currency::TryParse(z.RabattProzent, prozent) || prozent <= Currency())
                    return "";
                ErstesErsetzen(text, "@RabattProzent@", z.RabattProzent + " %");
                // These two are filled only in a text that also holds @RabattProzent@.
                ErstesErsetzen(text, "@RabattText@", z.RabattText);
                ErstesErsetzen(text, "@RabattZS@", z.RabattZS);
            }
            ErstesErsetzen(text, "@Zwischensumme@", Betragszelle(d, z.AktZeile, 6));
        }
    }
    if (bereich == kKopf2 || bereich == kFuss) {
        if (Enthaelt(text, "@Uebertrag@")) ErstesErsetzen(text, "@Uebertrag@", Uebertrag(d, z));
    }
    // d.Vorschau is a pointer and null in a print, so it is tested before it is passed on here and
    // read below.
    if (vorschau && bereich == kKopf1 && d.DokArt == 'Z') Kassenzaehlung(text, *d.Vorschau);
    if (vorschau && bereich == kFuss) {
        const TVorschauWerte& v = *d.Vorschau;
        ErstesErsetzen(text, "@Kosten@", Fest(v.SummeKosten));
        ErstesErsetzen(text, "@Rechnungen@", Fest(v.SummeRechnungen));
        ErstesErsetzen(text, "@Gewinn@", Fest(v.SummeRechnungen - v.SummeKosten));
    }
    if (bereich == kMaterialposition) Materialposition(text, d, z.AktZeile);
    if (IstSummenbereich(bereich)) Summenbereich(text, d, z);
    return text;
}

}  // namespace

AnsiString TextfeldErsetzen(std::string_view eingabe, const TPlatzhalterDaten& d, const TRenderZustand& z) {
    // Saves splitting and comparing lines for fixed texts. The input is kept as the template,
    // since only it shows which lines were empty from the start.
    if (eingabe.find('@') == std::string_view::npos) return AnsiString(eingabe);
    return LeereZeilenWeglassen(eingabe, Ersetzen(eingabe, d, z));
}

AnsiString PlatzhalterErsetzen(std::string_view text, const TPlatzhalterDaten& d, bool rtf) {
    RichErsetzer r(text, rtf);
    // With project number 0 neither of the two project placeholders is touched.
    if (d.AktProjektnummer != 0) {
        r("@Projektnummer@", Zahl(d.AktProjektnummer));
        // The name is looked up through a callback, so it is fetched only when the text asks for
        // it. An unset callback gives an empty name.
        if (r.Enthaelt("@Projektbezeichnung@")) {
            r("@Projektbezeichnung@", d.ProjektBezeichnung ? d.ProjektBezeichnung(d.AktProjektnummer) : AnsiString());
        }
    }
    r("@SummeMahnung@", Fest(d.Mahnsummen.Summe));
    r("@Mahnziel@", Kurz(d.Heute + d.Mahnziel));
    r("@LetzteMahnung@", Kurz(d.LetzteMahnungDatum));
    r("@Skonto@", d.Skonto.ToString());
    r("@Skontotage@", Zahl(d.SkontoTage));
    r("@TageNetto@", Zahl(d.NettoTage));
    bool gueltig = false;
    const TDateTime skontodatum = DatumPlusTage(d.ReDat, d.SkontoTage, gueltig);
    // gueltig is shared by both dates and must be read before the next call overwrites it.
    r("@Skontodatum@", gueltig ? Kurz(skontodatum) : AnsiString());
    const TDateTime nettodatum = DatumPlusTage(d.ReDat, d.NettoTage, gueltig);
    r("@DatumNetto@", gueltig ? Kurz(nettodatum) : AnsiString());
    // This is the amount left to pay after the cash discount, not the discount itself: 98,00 for
    // 100,00 at 2 percent.
    r("@Skontobetrag@", Fest(Skontobetrag(d.Summen.GesBrutto, d.Skonto)));
    // A letter to a customer without a salutation of his own greets as
    // letters without a name do.
    r("@Briefanrede@", rtl::Trim(d.Briefanrede).empty() ? AnsiString("Sehr geehrte Damen und Herren,")
                                                        : d.Briefanrede);
    r("@RechnungszeitraumVon@", Kurz(d.RechnungszeitraumVon));
    r("@RechnungszeitraumBis@", Kurz(d.RechnungszeitraumBis));
    r("@Leistungsdatum@", Kurz(d.Leistungsdatum));
    r("@Bestellnummer@", d.Bestellnummer);
    r("@Bauvorhaben@", d.Bauvorhaben);
    r("@Vertragsnummer@", d.Vertragsnummer);
    r("@LeistungName@", d.LeistungName);
    r("@LeistungStrasse@", d.LeistungStrasse);
    r("@LeistungPLZ@", d.LeistungPLZ);
    r("@LeistungOrt@", d.LeistungOrt);
    r("@LeistungEMail@", d.LeistungEMail);
    r("@LeistungTelefon@", d.LeistungTelefon);
    // Text() gives a reference to the member, so without the move the text would be copied; r is
    // not used afterwards.
    return std::move(r.Text());
}

// The number comes from an integer and is written as plain digits, so the statement needs no
// quotes: 17 gives "Nummer=17" at its end.
AnsiString ProjektAbfrage(int32_t nummer) { return "SELECT * FROM PROJEKTE WHERE Nummer=" + Zahl(nummer); }

AnsiString KundenzusatzEinsetzen(std::string_view eingabe, const std::array<TKundenzusatzZeile, 6>& zeilen,
                                 bool rtf) {
    AnsiString text(eingabe);
    if (!Enthaelt(text, kKundenzusatz)) return text;
    AnsiString wert;
    for (const TKundenzusatzZeile& z : zeilen) {
        if (!z.Anzeigen) continue;
        // Only the customer's text is escaped; the paragraph mark is added after that, as it must
        // stay a control word. Each line brings its own end, so ticking "A" and "C" gives
        // "A\r\nC\r\n" in plain text.
        wert += rtf ? ui::EscapeRtfText(z.Text) + " \\par " : z.Text + "\r\n";
    }
    // wert is already RTF source here. Sending it through the escaping replacement would print the
    // paragraph marks as text. With no line ticked the placeholder is replaced by nothing.
    if (rtf) return ui::ReplacePlaceholderWithRtfSource(text, AnsiString(kKundenzusatz), wert);
    ErstesErsetzen(text, kKundenzusatz, wert);
    return text;
}

void KundenzusatzFormularRegistrieren(std::function<std::unique_ptr<QDialog>()> formular) {
    // A later registration replaces the earlier one, and an empty function switches the dialog
    // off.
    KundenzusatzFormular() = std::move(formular);
}

AnsiString KundenzusatzEinfuegen(std::string_view text, bool rtf) {
    // Tested first so that no dialog opens for a text without the placeholder.
    if (!Enthaelt(AnsiString(text), kKundenzusatz) || !KundenzusatzFormular()) return AnsiString(text);
    const std::unique_ptr<QDialog> form = KundenzusatzFormular()();
    // When the user cancels, the text is returned with its placeholder still in it.
    if (!form || ui::Dialogs().ShowModal(*form) != ui::mrOk) return AnsiString(text);
    std::array<TKundenzusatzZeile, 6> zeilen;
    for (int n = 1; n <= 6; ++n) {
        // The fields are found by their object names, Z1 to Z6 and CheckBox1 to CheckBox6.
        // Renaming one in the form gives no error: a missing field leaves its text empty, and a
        // missing box hides the line.
        const auto* zeile = form->findChild<QLineEdit*>(QStringLiteral("Z%1").arg(n));
        const auto* box = form->findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n));
        TKundenzusatzZeile& z = zeilen[static_cast<size_t>(n - 1)];
        if (zeile != nullptr) z.Text = ui::FromQt(zeile->text());
        z.Anzeigen = box != nullptr && box->isChecked();
    }
    return KundenzusatzEinsetzen(text, zeilen, rtf);
}

}  // namespace print
