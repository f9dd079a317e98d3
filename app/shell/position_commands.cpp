/*
 * Carries out the editor's position commands on a TPositionGrid and prepares the quantity and
 * search texts that go with them. Default rows are all made by ZuStandardzeile, whether appended,
 * inserted or left over after a deletion. The functions keep no state between calls and do not
 * call Changed, so the caller has to announce the change. Cell and Zeile do not check their
 * indexes, so the caller must also pass a row that exists.
 */
#include "app/shell/position_commands.h"

#include "app/shell/document_totals.h"
#include "app/shell/formula_evaluator.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/number_input.h"

namespace shell {
namespace {

using namespace rtl::literals;

// Decimals outside 0..4 are moved to the nearer limit, -1 to 0 and 7 to 4, unlike
// MengeFormatieren, which falls back to 2.
AnsiString Fest(rtl::Currency wert, int stellen) {
    return wert.Format(stellen < 0 ? 0 : (stellen > 4 ? 4 : stellen));
}

}  // namespace

bool ZeileLeer(const TPositionGrid& grid, int row) {
    return grid.Cell(kSpBezeichnung, row).empty() && grid.Cell(kSpLangtext, row).empty();
}

void ZuStandardzeile(TPositionGrid& grid, int row, const TStandardzeile& vorgabe) {
    // Taken as a copy, not a reference, because StandardzeileSetzen works on the same row before
    // the number is put back.
    const AnsiString nummer = grid.Cell(kSpPosNr, row);
    StandardzeileSetzen(grid, row, vorgabe.ME, vorgabe.Steuer, vorgabe.Kleinunternehmer, vorgabe.DokArt);
    if (vorgabe.ManNum) grid.Cell(kSpPosNr, row) = nummer;
}

int StandardzeileAnfuegen(TPositionGrid& grid, const TStandardzeile& vorgabe) {
    const int row = grid.RowCount();
    grid.InsertRow(row);
    ZuStandardzeile(grid, row, vorgabe);
    return row;
}

void StandardzeileEinfuegen(TPositionGrid& grid, int row, const TStandardzeile& vorgabe) {
    grid.InsertRow(row);
    ZuStandardzeile(grid, row, vorgabe);
}

int ZeileLoeschen(TPositionGrid& grid, int row, const TStandardzeile& vorgabe) {
    if (grid.RowCount() == 1) {
        // Emptied first, so that nothing of the old position survives in cells the default row
        // does not set. With manual numbering, the number that ZuStandardzeile keeps is therefore
        // the empty one.
        grid.Zeile(0) = TPositionGrid::Row{};
        ZuStandardzeile(grid, 0, vorgabe);
        if (!vorgabe.ManNum) grid.Cell(kSpPosNr, 0) = "1";
        return 0;
    }
    // Must be determined before DeleteRow changes the count. Of three rows, deleting row 2 returns
    // 1, the row above; deleting row 1 also returns 1, where the former row 2 now stands.
    const bool letzte = row == grid.RowCount() - 1;
    grid.DeleteRow(row);
    return letzte ? row - 1 : row;
}

void ZeilenTauschen(TPositionGrid& grid, int a, int b) { std::swap(grid.Zeile(a), grid.Zeile(b)); }

void ZwischenablageKopieren(TPositionGrid& zwischenablage, const TPositionGrid::Row& zeile) {
    if (zwischenablage.RowCount() > 1 || !zwischenablage.Cell(kSpPosNr, 0).empty()) {
        zwischenablage.InsertRow(zwischenablage.RowCount());
    }
    zwischenablage.Zeile(zwischenablage.RowCount() - 1) = zeile;
}

void ZwischenablageEinfuegen(TPositionGrid& grid, const TPositionGrid& zwischenablage, bool anfuegen, int row) {
    for (int i = 0; i < zwischenablage.RowCount(); ++i) {
        const int ziel = anfuegen ? grid.RowCount() : row;
        grid.InsertRow(ziel);
        grid.Zeile(ziel) = zwischenablage.Zeile(i);
    }
}

void SteuercodeSetzen(TPositionGrid& grid, const AnsiString& code) {
    for (int r = 0; r < grid.RowCount(); ++r) grid.Cell(kSpSC, r) = code;
}

void ArtikelEinsetzen(TPositionGrid& grid, int row, const TArtikeldaten& artikel, const TEinfuegeVorgaben& v,
                      const std::optional<TKundenpreis>& kundenpreis) {
    using rtl::Currency;
    grid.Cell(kSpBezeichnung, row) = artikel.Bezeichnung;
    grid.Cell(kSpME, row) = artikel.ME;
    const int code = v.Steuercode0 ? 0 : artikel.Ust;
    // A code outside 0..9 has no entry in Satz and counts as a rate of zero, which also keeps the
    // index inside the array.
    const Currency satz = code >= 0 && code <= 9 ? v.Satz[static_cast<size_t>(code)] : Currency();
    const int stufe = v.Preisstufe >= 1 && v.Preisstufe <= 3 ? v.Preisstufe : 1;
    Currency preis = artikel.VK[static_cast<size_t>(stufe - 1)];
    // Satz holds percentages: a net price of 10 at a rate of 19 becomes 10 * 119 / 100 = 11.90.
    if (v.Brutto) preis = Currency::MulDiv(preis, Currency::FromInt(100) + satz, Currency::FromInt(100));
    grid.Cell(kSpRabatt, row) = Fest(Currency::FromInt(artikel.KeinRabatt ? 999 : 0), v.NKSRabatt);
    // From here on later rules override earlier ones. The customer's price replaces the level
    // price as it stands, without the gross conversion, and his discount replaces even the 999. On
    // document kind 'C' the purchase price then replaces the price again, but the discount cell
    // stays as set.
    if (kundenpreis) {
        preis = kundenpreis->EP;
        grid.Cell(kSpRabatt, row) = Fest(kundenpreis->Rabatt, v.NKSRabatt);
    }
    if (v.DokArt == 'C') preis = artikel.EK;
    // A price of zero or less leaves the cell empty instead of showing a zero.
    grid.Cell(kSpEPreis, row) = preis > Currency() ? Fest(preis, v.NKSEPreis) : AnsiString();
    grid.Cell(kSpSC, row) = std::to_string(code);
    grid.Cell(kSpLangtext, row) = artikel.Langtext;
    grid.Cell(kSpArtNr, row) = artikel.Nummer;
    grid.Cell(kSpBestNr, row) = artikel.BestNr;
    grid.Cell(kSpZusatz, row).clear();
    // Alternativ wins when both flags are set.
    grid.Cell(kSpPosArt, row) = v.Alternativ ? kPosArtAlternativ : (v.Eventual ? kPosArtEventual : kPosArtMaterial);
}

AnsiString MengeFormatieren(const AnsiString& eingabe, int nksMenge) {
    rtl::Currency menge;
    if (!rtl::ReadTypedAmount(eingabe, menge)) menge = rtl::Currency();
    return menge.Format(nksMenge >= 0 && nksMenge <= 4 ? nksMenge : 2);
}

// Adds up the lines that begin with "=" and stops at the first one that fails. "Wand", "=2,5" and
// "=3" on three lines give 5,5. On failure Menge still holds the sum of the lines before, so
// callers must look at ok first.
TMassketteErgebnis MassketteBerechnen(const AnsiString& kette) {
    TMassketteErgebnis e;
    size_t anfang = 0;
    int zeile = 0;
    while (anfang < kette.size()) {
        size_t ende = kette.find('\n', anfang);
        if (ende == AnsiString::npos) ende = kette.size();
        AnsiString text = kette.substr(anfang, ende - anfang);
        // Steps over the line break; for a last line without one this lands beyond the end and
        // finishes the loop.
        anfang = ende + 1;
        // Comment and blank lines are counted too, so the number in the message matches the line
        // in the typed text.
        ++zeile;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // Any line counts here, even a blank one: a chain of comments alone is not leer and yields
        // the quantity 0.
        e.leer = false;
        if (text.empty() || text[0] != '=') continue;
        text.erase(0, 1);
        for (char& c : text) {
            // The formula is evaluated with a decimal point, while Currency is parsed with a
            // comma, so the separator is changed here and changed back in the result.
            if (c == ',') c = '.';
        }
        TFormelErgebnis f = FormelBerechnen(text, 4);
        rtl::Currency wert;
        if (f.ok) {
            for (char& c : f.text) {
                if (c == '.') c = ',';
            }
            // A formula can be valid and still give a value that Currency does not take; that is
            // reported like a formula error.
            if (!rtl::Currency::TryParse(f.text, wert)) f = {false, {}, AnsiString("Ergebnis zu groß"_ansi)};
        }
        if (f.ok) {
            try {
                // The sum can overflow although each single value fits, so the exception is turned
                // into the same message.
                e.Menge += wert;
            } catch (const std::exception&) {
                f = {false, {}, AnsiString("Ergebnis zu groß"_ansi)};
            }
        }
        if (!f.ok) {
            e.ok = false;
            e.Meldung = AnsiString("Fehler in der Maßkette, Zeile "_ansi) + std::to_string(zeile) + ": " + f.fehler;
            return e;
        }
    }
    return e;
}

TArtikelsuche ArtikelsucheSql(const AnsiString& suchtext, const AnsiString& suchfeld, const AnsiString& gruppe) {
    TArtikelsuche s;
    s.Sql = "SELECT * FROM Artikel";
    const bool mitGruppe = !gruppe.empty() && gruppe != "alle";
    if (mitGruppe || !suchtext.empty()) s.Sql += " WHERE";
    bool bedingung = false;
    if (!suchtext.empty()) {
        if (suchfeld == "Wortsuche") {
            s.Sql += " (CONTAINS(:Text in Artikel.*)) ";
            s.Parameter.push_back({"Text", suchtext});
        } else {
            // For "Bezeichnung" the text may stand anywhere: "rohr 15" becomes "%ROHR%15%". For
            // "Nummer" it must stand at the beginning: "a 1" becomes "A%1%". Any other field name
            // searches Bezeichnung, but only from its beginning.
            AnsiString muster = rtl::AnsiUpperCase(suchtext);
            if (suchfeld == "Bezeichnung") muster = "%" + muster;
            if (muster.back() != '%') muster += "%";
            for (char& c : muster) {
                if (c == ' ') c = '%';
            }
            s.Sql += suchfeld == "Nummer" ? " (UPPER(Nummer) LIKE :Muster) " : " (UPPER(Bezeichnung) LIKE :Muster) ";
            s.Parameter.push_back({"Muster", muster});
        }
        bedingung = true;
    }
    if (mitGruppe) {
        s.Sql += bedingung ? " AND(AGR=:AGR)" : " (AGR=:AGR)";
        // Only the first three characters of the entry are compared with AGR, so "012 Kabel"
        // searches for "012".
        s.Parameter.push_back({"AGR", gruppe.substr(0, 3)});
    }
    s.Sql += suchfeld == "Nummer" ? " ORDER BY Nummer" : " ORDER BY Bezeichnung";
    return s;
}

}  // namespace shell
