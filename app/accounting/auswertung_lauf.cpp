/*
 * Distributes journal payments to accounts and computes the lines of an evaluation from the
 * account sums. A run goes through KontenLesen, Buchen, ZeilenSetzen, Berechnen and then
 * PositionenSchreiben or KontrollText; the order counts, because each step works on what the one
 * before left in Konten, Zeilen and Kontrolle. The free functions supply the input: the opened
 * journal query, the earlier payments by journal ID and the stored lines. Formulas are solved by
 * replacing account terms and line references with money texts and giving the rest to
 * FormelBerechnen.
 */
#include "app/accounting/auswertung_lauf.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "app/accounting/journal_summen.h"
#include "app/accounting/transaktion.h"
#include "app/shell/formula_evaluator.h"
#include "app/shell/query_text.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/message_service.h"

namespace accounting {

using namespace rtl::literals;

namespace {

constexpr const char* kStrich = "=================";
// An account term has exactly this many characters after the "K", so terms reach accounts up to
// 9999.
constexpr size_t kKontoStellen = 4;

Currency Feld(db::TDataSet& ds, const char* name) {
    db::TField* f = ds.FieldByName(name);
    // A null field counts as zero, so callers can compare and add without asking first.
    return f->IsNull() ? Currency() : Geldwert(f->AsFloat());
}

bool IstZiffer(char c) { return c >= '0' && c <= '9'; }

// "Konto: 8400; Netto=98,0392;\tUst1:18,6275;\tUst2:0"
AnsiString Kontozeile(const AnsiString& konto, Currency netto, Currency ust1, Currency ust2) {
    return "Konto: " + konto + "; Netto=" + netto.ToString() + ";\tUst1:" + ust1.ToString() + ";\tUst2:" +
           ust2.ToString();
}

// How many bookings without an account the message lists by name.
constexpr size_t kGezeigteBuchungen = 10;

// "Zahlung zu Rechnung 1042 vom 02.11.2026": the journal row by its
// document and date.
AnsiString Buchungsname(db::TDataSet& journal) {
    // Any other DokArt, including an empty one, is named "Rechnung". A null date leaves out the
    // "vom" part.
    const AnsiString art = journal.FieldByName("DokArt")->AsString();
    const char* beleg = art == "G" ? "Gutschrift" : art == "S" ? "Eingangsrechnung" : art == "T" ? "Eingangsgutschrift"
                                                                                                : "Rechnung";
    const db::TField* datum = journal.FieldByName("BuchDat");
    return AnsiString("Zahlung zu ") + beleg + " " +
           journal.FieldByName("RechNr")->AsString() +
           (datum->IsNull() ? AnsiString() : " vom " + rtl::FormatDateTime("dd.mm.yyyy", datum->AsDateTime()));
}

// The prefix "Ust1", "Ust2" (four characters) or "Ust" (three) removed.
AnsiString OhnePraefix(const AnsiString& formel) {
    // The four-character prefixes must be tested first: "Ust" also matches "Ust1K8400" and would
    // leave "1K8400", which is no valid term.
    if (formel.rfind("Ust1", 0) == 0 || formel.rfind("Ust2", 0) == 0) return formel.substr(4);
    if (formel.rfind("Ust", 0) == 0) return formel.substr(3);
    return formel;
}

}  // namespace

// The other overload just selects a member and writes nothing, and the value leaves here as a
// copy, so casting const away has no effect on the object.
Currency TWerte::Wert(TWertArt art) const { return const_cast<TWerte&>(*this).Wert(art); }

// Returns a reference so that a pass can store its result by art without a switch of its own.
Currency& TWerte::Wert(TWertArt art) {
    switch (art) {
        case TWertArt::Ust1:
            return Ust1;
        case TWertArt::Ust2:
            return Ust2;
        case TWertArt::Netto:
            break;
    }
    return Netto;
}

Currency TZeile::Gedruckt() const {
    // Tested in the same order as in OhnePraefix, or "Ust1" would print the sum of both taxes. All
    // three values are computed in any case; the prefix decides just which one is printed.
    if (KontenFormel.rfind("Ust1", 0) == 0) return Ust1;
    if (KontenFormel.rfind("Ust2", 0) == 0) return Ust2;
    if (KontenFormel.rfind("Ust", 0) == 0) return Ust1 + Ust2;
    return Netto;
}

namespace {

// betrag x bezahlt / g to the cent, rounded once.
Currency Anteil(Currency betrag, Currency bezahlt, Currency g) {
    // kCent is the number of raw units in a cent. With it in the denominator the quotient is
    // rounded at whole cents, and the multiplication below turns cents back into raw units. The
    // casts come before the products so that these are formed in 128 bits.
    constexpr int64_t kCent = Currency::kScale / 100;
    const Currency cents = Currency::FromQuotient(static_cast<__int128>(betrag.Raw()) * bezahlt.Raw(),
                                                  static_cast<__int128>(g.Raw()) * kCent);
    return Currency::FromRaw(cents.Raw() * kCent);
}

}  // namespace

Currency Zahlungsanteil(Currency betrag, Currency g, Currency bisher, Currency b) {
    // Example with net 100,00 and gross 119,00, paid as 39,67, 39,67 and 39,66: the running shares
    // are 33,34, 66,67 and 100,00, so the payments book 33,34, 33,33 and 33,33. Rounding each
    // payment by itself would give 100,01.
    return Anteil(betrag, bisher + b, g) - Anteil(betrag, bisher, g);
}

void JournalAbfrageOeffnen(dac::TZadQuery& q, rtl::TDateTime von, rtl::TDateTime bis) {
    // The join drops journal rows whose number and DokArt match no document. Both ends of the
    // period are included. The aliases are the names Buchen and Buchungsname read, so they must
    // change together.
    shell::SqlSetzen(
        q,
        "select J.Rechnungsnummer as RechNr,J.Datum as BuchDat,J.Buchungsart as BA,J.DokArt as DokArt,"
        "J.Konto0 as Konto0,J.Konto1 as Konto1,J.Konto2 as Konto2,J.BetragBrutto as Brutto,"
        "J.BetragSkonto as Skonto,D.Netto0 as Netto0,D.Netto1 as Netto1,D.Netto2 as Netto2,"
        "D.GesBrutto as BruttoRechnung,D.Ust0 as Ust0,D.Ust1 as Ust1,D.Ust2 as Ust2,J.ID as JournalID "
        "from Journal J, Dokumente D "
        "where (J.Rechnungsnummer=D.Nummer) and (J.DokArt=D.DokArt) and (J.Datum between :Von and :Bis)");
    q.Params().ParamByName("Von")->SetAsDate(von);
    q.Params().ParamByName("Bis")->SetAsDate(bis);
    q.Open();
}

std::map<int, Currency> BisherBezahlt(dac::TZadDatabase& db, rtl::TDateTime bis) {
    struct TZahlung {
        int nummer;
        AnsiString dokArt;
        double datum;
        int id;
        Currency betrag;
    };
    std::vector<TZahlung> zahlungen;
    {
        Abfrage a(db);
        // There is no lower date limit: a payment made before the evaluated period still counts as
        // paid earlier for the payments within it.
        dac::TZadQuery& q = a.Sql(
            "SELECT ID, Rechnungsnummer, DokArt, Datum, BetragBrutto FROM Journal WHERE Datum <= :Bis");
        a.Param("Bis").SetAsDate(bis);
        for (q.Open(); !q.Eof(); q.Next()) {
            zahlungen.push_back({q.FieldByName("Rechnungsnummer")->AsInteger(), q.FieldByName("DokArt")->AsString(),
                                 q.FieldByName("Datum")->AsDateTime(), q.FieldByName("ID")->AsInteger(),
                                 Feld(q, "BetragBrutto")});
        }
        q.Close();
    }
    // Brings the payments of a document together in the order they were made. The ID settles
    // payments of the same day, so the cent differences fall on the same rows in every run.
    std::sort(zahlungen.begin(), zahlungen.end(), [](const TZahlung& x, const TZahlung& y) {
        return std::tie(x.nummer, x.dokArt, x.datum, x.id) < std::tie(y.nummer, y.dokArt, y.datum, y.id);
    });
    std::map<int, Currency> bisher;
    for (size_t i = 0; i < zahlungen.size(); ++i) {
        const bool erste = i == 0 || zahlungen[i].nummer != zahlungen[i - 1].nummer ||
                           zahlungen[i].dokArt != zahlungen[i - 1].dokArt;
        // The predecessor's entry was written in the previous pass of this loop. Payments of 50,
        // 30 and 39 on one document get 0, 50 and 80; a change of number or DokArt starts again at
        // 0.
        const Currency davor = erste ? Currency() : bisher[zahlungen[i - 1].id] + zahlungen[i - 1].betrag;
        bisher[zahlungen[i].id] = davor;
    }
    return bisher;
}

std::vector<TZeile> AuswertungszeilenLesen(dac::TZadDatabase& db, int posanker) {
    Abfrage a(db);
    // This order fixes the positions that "Z" references use. Stored numbers 10 and 20 become Z1
    // and Z2; equal numbers are ordered by ID.
    dac::TZadQuery& q =
        a.Sql("SELECT Zeile, Text, KontenFormel, Kommentar, ID FROM AWPos WHERE AWNummer = :AW ORDER BY Zeile, ID");
    a.Int("AW", posanker);
    std::vector<TZeile> zeilen;
    for (q.Open(); !q.Eof(); q.Next()) {
        TZeile z;
        z.Zeile = q.FieldByName("Zeile")->AsInteger();
        z.Text = q.FieldByName("Text")->AsString();
        z.KontenFormel = q.FieldByName("KontenFormel")->AsString();
        z.Kommentar = q.FieldByName("Kommentar")->AsString();
        zeilen.push_back(std::move(z));
    }
    q.Close();
    return zeilen;
}

void TAuswertungLauf::KontenLesen(dac::TZadDatabase& db) {
    Konten.clear();
    // Clears the control output too, so this has to run before Buchen, not after it.
    Kontrolle.clear();
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(db.DatabaseName());
    t.SetTableName("Konten.dat");
    // The index gives the accounts in ascending order, which is also the order of the account list
    // in the control output.
    t.SetIndexName("nach_Nummer");
    t.Open();
    db::TField* nummer = t.FieldByName("Nummer");
    for (t.First(); !t.Eof(); t.Next()) {
        TKonto k;
        k.Nummer = nummer->AsInteger();
        Konten.push_back(k);
    }
    t.Close();
}

void TAuswertungLauf::KontoBuchen(const AnsiString& konto, Currency netto, Currency ust1, Currency ust2,
                                  bool abziehen) {
    const AnsiString text = rtl::Trim(konto);
    int nummer = 0;
    // Numeric accounts are compared as numbers, so "0400" finds account 400 and is reported as
    // "400". Text that is no number matches no account and ends in the warning.
    const bool zahl = rtl::TryStrToInt(text, nummer);
    const AnsiString name = zahl ? AnsiString(std::to_string(nummer)) : text;
    TKonto* ziel = nullptr;
    for (TKonto& k : Konten) {
        if (zahl && k.Nummer == nummer) {
            ziel = &k;
            break;
        }
    }
    if (ziel != nullptr) {
        // The sign applies to net and both taxes alike, so a subtracted booking lowers all three
        // sums of the account.
        const int vorzeichen = abziehen ? -1 : 1;
        ziel->Netto += netto * vorzeichen;
        ziel->Ust1 += ust1 * vorzeichen;
        ziel->Ust2 += ust2 * vorzeichen;
    } else {
        ui::MessageDlg("Achtung", "Konto: " + name + " nicht gefunden!", ui::mtWarning, ui::mbOK);
    }
    // Written whether or not the account was found, so the control output also shows bookings that
    // entered no sum.
    Kontrolle.push_back(Kontozeile(name, netto, ust1, ust2));
}

void TAuswertungLauf::Buchen(db::TDataSet& journal, const std::map<int, Currency>& bisher) {
    Kontrolle.insert(Kontrolle.end(), {"B U C H U N G E N", kStrich, ""});
    std::vector<AnsiString> ohneKonto;
    for (journal.First(); !journal.Eof(); journal.Next()) {
        const Currency g = Feld(journal, "BruttoRechnung");
        const Currency b = Feld(journal, "Brutto");
        // A document without a gross total has nothing a payment could be
        // a share of.
        if (g == Currency() && b != Currency()) continue;
        const auto gefunden = bisher.find(journal.FieldByName("JournalID")->AsInteger());
        // A row missing from the map is treated as the document's first payment. The map should
        // therefore be built up to the same end date as the journal query.
        const Currency davor = gefunden == bisher.end() ? Currency() : gefunden->second;
        const AnsiString ba = journal.FieldByName("BA")->AsString();
        const bool abziehen = ba == "ZA" || ba == "EM";
        const auto geteilt = [&](Currency betrag) {
            // A zero gross gets this far only when the payment is zero too, as other such rows
            // were skipped above. The amounts then pass undivided, which also keeps zero out of
            // the divisor.
            return g == Currency() ? betrag : Zahlungsanteil(betrag, g, davor, b);
        };
        // A booking without an account is no account's: it is listed once
        // after all bookings instead of one message with an empty name.
        const auto buchen = [&](int code, Currency netto, Currency ust1, Currency ust2) {
            // The tax code picks the account column: code 1 books to Konto1.
            const AnsiString konto = journal.FieldByName("Konto" + std::to_string(code))->AsString();
            if (!rtl::Trim(konto).empty()) {
                KontoBuchen(konto, netto, ust1, ust2, abziehen);
                return;
            }
            ohneKonto.push_back(Buchungsname(journal) + ", Netto zu Steuercode " + std::to_string(code));
            Kontrolle.push_back(Kontozeile("", netto, ust1, ust2));
        };
        const Currency netto0 = Feld(journal, "Netto0");
        // Each tax code with a positive net is booked on its own, so one payment can reach up to
        // three accounts. Code 0 carries no tax. Paying 119,00 in full on net 100,00 and tax 19,00
        // of code 1 adds 100 to Netto and 19 to Ust1 of Konto1.
        if (netto0 > Currency()) buchen(0, geteilt(netto0), {}, {});
        const Currency netto1 = Feld(journal, "Netto1");
        if (netto1 > Currency()) buchen(1, geteilt(netto1), geteilt(Feld(journal, "Ust1")), {});
        const Currency netto2 = Feld(journal, "Netto2");
        if (netto2 > Currency()) buchen(2, geteilt(netto2), {}, geteilt(Feld(journal, "Ust2")));
    }
    if (!ohneKonto.empty()) {
        AnsiString text = "Buchungen ohne Konto (sie fehlen in den Kontensummen der Auswertung):";
        // Keeps the message short: of 13 bookings ten are listed, followed by "... und 3 weitere".
        // The control output holds them all.
        const size_t gezeigt = std::min(ohneKonto.size(), kGezeigteBuchungen);
        for (size_t i = 0; i < gezeigt; ++i) text += "\r\n" + ohneKonto[i];
        if (ohneKonto.size() > gezeigt) {
            text += "\r\n... und " + std::to_string(ohneKonto.size() - gezeigt) + " weitere";
        }
        text += AnsiString("\r\n\r\nDas Konto einer Buchung steht im Buchungsjournal (Konto0 bis Konto2 je "
                           "Steuercode); das Buchen einer Zahlung trägt keines ein."_ansi);
        ui::MessageDlg("Achtung", text, ui::mtWarning, ui::mbOK);
    }
    Kontrolle.insert(Kontrolle.end(), {"", "K O N T E N", kStrich, ""});
    for (const TKonto& k : Konten) Kontrolle.push_back(Kontozeile(std::to_string(k.Nummer), k.Netto, k.Ust1, k.Ust2));
}

void TAuswertungLauf::ZeilenSetzen(std::vector<TZeile> zeilen) {
    // The blank entry in front makes the index equal to the position, so "Z1" reads Zeilen[1].
    Zeilen.assign(1, TZeile{});
    for (TZeile& z : zeilen) {
        // Berechnen stops at a faulty formula and leaves the lines after it alone; they show 0
        // because they are reset here.
        z.Netto = z.Ust1 = z.Ust2 = Currency();
        Zeilen.push_back(std::move(z));
    }
}

Currency TAuswertungLauf::KontenSumme(int von, int bis, TWertArt art) const {
    Currency summe;
    for (const TKonto& k : Konten) {
        // Both limits are included. A range that holds no account gives 0 and is no error.
        if (k.Nummer >= von && k.Nummer <= bis) summe += k.Wert(art);
    }
    return summe;
}

bool TAuswertungLauf::KontenTermErsetzen(AnsiString& text, size_t& pos, TWertArt art) const {
    // The "K" and its four characters must lie fully within the text; this check comes before any
    // of them is read.
    if (pos + kKontoStellen >= text.size()) return false;
    int von = 0;
    int bis = 0;
    for (size_t i = 1; i <= kKontoStellen; ++i) {
        const char c = text[pos + i];
        if (c == '#') {
            // A "#" stands for any digit, so it adds 0 to the lower and 9 to the upper limit.
            // "K473#" grows to 473 in both and then to 4730 and 4739; without "#" the two limits
            // stay equal.
            von = von * 10;
            bis = bis * 10 + 9;
        } else if (IstZiffer(c)) {
            von = von * 10 + (c - '0');
            bis = bis * 10 + (c - '0');
        } else {
            return false;
        }
    }
    const AnsiString wert = KontenSumme(von, bis, art).ToString();
    text.replace(pos, kKontoStellen + 1, wert);
    // Moves past the inserted amount, so the caller goes on with the text after it. "K473#+Z1"
    // with a sum of 12,5 becomes "12,5+Z1" and pos then stands on the "+".
    pos += wert.size();
    return true;
}

bool TAuswertungLauf::ZeilenTermErsetzen(AnsiString& text, size_t& pos, TWertArt art) const {
    size_t ende = pos + 1;
    while (ende < text.size() && IstZiffer(text[ende])) ++ende;
    if (ende == pos + 1) return false;
    size_t nummer = 0;
    for (size_t i = pos + 1; i < ende; ++i) {
        nummer = nummer * 10 + static_cast<size_t>(text[i] - '0');
        // Checked after every digit, so a long row of digits ends here before the number can
        // overflow.
        if (nummer >= Zeilen.size()) return false;
    }
    // Takes the value the line has at this moment. Earlier lines are finished; the line itself and
    // later ones still hold the 0 from ZeilenSetzen.
    const AnsiString wert = Zeilen[nummer].Wert(art).ToString();
    text.replace(pos, ende - pos, wert);
    pos += wert.size();
    return true;
}

bool TAuswertungLauf::ZeileBerechnen(size_t position, TWertArt art) {
    TZeile& zeile = Zeilen[position];
    AnsiString rest = OhnePraefix(zeile.KontenFormel);
    // A line without a formula, such as a heading, keeps its zeros and is no error.
    if (rest.empty()) return true;
    if (rest[0] == 'K') {
        size_t pos = 0;
        Currency wert;
        // The whole rest must read as one amount after the replacement. "K8400+1" therefore fails
        // here and gives 0, since calculations need the leading "=".
        if (KontenTermErsetzen(rest, pos, art) && Currency::TryParse(rest, wert)) {
            zeile.Wert(art) = wert;
        } else {
            zeile.Wert(art) = Currency();
            // Net is computed in the first pass, so a failure in a tax pass has to take it back as
            // well.
            zeile.Netto = Currency();
        }
        return true;
    }
    // Text that begins with neither "K" nor "=" leaves the line at 0 without stopping the run.
    if (rest[0] != '=') return true;
    rest.erase(0, 1);
    // The size is read anew each time because a replacement changes the length. The formula is
    // worked through once per art, so a constant in it enters net and both taxes alike.
    for (size_t pos = 0; pos < rest.size();) {
        bool ok = true;
        if (rest[pos] == 'K') {
            ok = KontenTermErsetzen(rest, pos, art);
        } else if (rest[pos] == 'Z') {
            ok = ZeilenTermErsetzen(rest, pos, art);
        } else {
            ++pos;
        }
        if (!ok) return false;
    }
    // Money texts and typed numbers carry a decimal comma, the evaluator gets points, and its
    // result is turned back for TryParse. With 98,5 on account 8400, "=K8400*0,5" becomes
    // "98.5*0.5" and comes back as "49,25".
    for (char& c : rest) {
        if (c == ',') c = '.';
    }
    shell::TFormelErgebnis ergebnis = shell::FormelBerechnen(rest, 2);
    if (!ergebnis.ok) return false;
    for (char& c : ergebnis.text) {
        if (c == '.') c = ',';
    }
    Currency wert;
    if (!Currency::TryParse(ergebnis.text, wert)) return false;
    zeile.Wert(art) = wert;
    return true;
}

void TAuswertungLauf::Berechnen() {
    // Lines run in ascending order, each with all three passes before the next, so a reference to
    // an earlier line finds its final values.
    for (size_t position = 1; position < Zeilen.size(); ++position) {
        bool ok = true;
        for (TWertArt art : {TWertArt::Netto, TWertArt::Ust1, TWertArt::Ust2}) {
            ok = ZeileBerechnen(position, art);
            if (!ok) break;
        }
        if (!ok) {
            // The passes before the failing one may already have stored a value, so the whole line
            // goes back to 0.
            Zeilen[position].Netto = Zeilen[position].Ust1 = Zeilen[position].Ust2 = Currency();
            Kontrolle.push_back("Formelfehler in Zeile " + std::to_string(position) + ": " +
                                Zeilen[position].KontenFormel);
            break;
        }
    }
    Kontrolle.insert(Kontrolle.end(), {"", "Z E I L E N", kStrich, ""});
    // Lists every line, including those a formula error kept from being computed.
    for (size_t position = 1; position < Zeilen.size(); ++position) {
        const TZeile& z = Zeilen[position];
        Kontrolle.push_back("Zeile: " + std::to_string(position) + ": " + z.Text + "; Netto=" + z.Netto.ToString() +
                            ";\tUst1:" + z.Ust1.ToString() + ";\tUst2:" + z.Ust2.ToString());
    }
}

void TAuswertungLauf::PositionenSchreiben(shell::TPositionGrid& grid) const {
    // Entry 0 is not a line, so grid row i shows Zeilen[i + 1]. Zeilen must hold at least that
    // entry, or the row count would be -1.
    const int anzahl = static_cast<int>(Zeilen.size()) - 1;
    grid.Clear();
    grid.SetRowCount(anzahl);
    for (int i = 0; i < anzahl; ++i) {
        const TZeile& z = Zeilen[static_cast<size_t>(i) + 1];
        grid.Cell(shell::kSpPosNr, i) = std::to_string(i + 1);
        grid.Cell(shell::kSpBezeichnung, i) = z.Text;
        grid.Cell(shell::kSpGPreis, i) = rtl::RoundCurrency(z.Gedruckt(), 2).Format(2);
        grid.Cell(shell::kSpPosArt, i) = "MA";
    }
    // Called once after the last cell, so that the grid is told when all rows are complete.
    grid.Changed();
}

AnsiString TAuswertungLauf::KontrollText() const {
    AnsiString text;
    // The separator goes before each entry except the first, so the text does not end in a line
    // break.
    for (size_t i = 0; i < Kontrolle.size(); ++i) text += (i == 0 ? "" : "\n") + Kontrolle[i];
    return text;
}

}  // namespace accounting
