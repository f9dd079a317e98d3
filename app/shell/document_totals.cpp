/*
 * Recomputes the rows of a position grid and adds them up into the net, tax and gross sums of a
 * document. PositionBerechnen normalises one row's cells in place and writes its total as text;
 * PositionenAnzeigen reads those texts back, so the grid cells are the state the two share. Sums
 * build up per tax code in a fixed order: row totals, subtotal discounts, surcharge, tax, then the
 * grand totals, since each step works on the nets the previous one left. Numbering and subtotal
 * rows are refreshed last, by PositionenNummerieren and a second pass over the grid.
 */
#include "app/shell/document_totals.h"

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/number_input.h"
#include "platform/ui/message_service.h"

namespace shell {
namespace {

using namespace rtl::literals;

const Currency kHundert = Currency::FromInt(100);
// Marks a row without discount. Taken literally it would turn the price factor into 100 - 999 =
// -899 percent.
const Currency kOhneRabatt = Currency::FromInt(999);

// The cell as money, read as typed; 0 when it is no number.
Currency Betrag(const AnsiString& cell) {
    Currency value;
    return rtl::ReadTypedAmount(cell, value) ? value : Currency();
}

// x cut toward zero to places decimals.
Currency Abschneiden(Currency x, int places) {
    if (places >= 4) return x;
    if (places < 0) places = 0;
    int64_t step = 1;
    for (int i = places; i < 4; ++i) step *= 10;
    // Raw counts ten-thousandths: 1,2399 is 12399, two places give step 100, and 12399 - 99 leaves
    // 12300, that is 1,23. The remainder takes the sign of the value, so -1,2399 becomes -1,23 and
    // not -1,24.
    return Currency::FromRaw(x.Raw() - x.Raw() % step);
}

// The tax code of a cell: 0..9, or 10 for none.
int Steuercode(const AnsiString& cell) {
    int code = 0;
    // 10 lies one past the last index of the per-code arrays, so callers test for it before
    // indexing.
    if (!rtl::TryStrToInt(cell, code) || code < 0 || code > 9) return 10;
    return code;
}

AnsiString Zwei(Currency x) { return rtl::RoundCurrency(x, 2).Format(2); }

void Leeren(TPositionGrid& grid, int row, int from, int to) {
    for (int col = from; col <= to; ++col) grid.Cell(col, row).clear();
}

}  // namespace

Currency Prozent(Currency base, Currency percent) { return Currency::MulDiv(base, percent, kHundert); }

bool IstMengenzeile(const AnsiString& posArt) {
    return posArt == kPosArtMaterial || posArt == kPosArtEventual || posArt == kPosArtAlternativ;
}

void PositionBerechnen(TPositionGrid& grid, int row, const TPositionsRechnung& rechnung,
                       bool nummerieren) {
    const AnsiString posArt = grid.Cell(kSpPosArt, row);
    if (IstMengenzeile(posArt)) {
        AnsiString& bezeichnung = grid.Cell(kSpBezeichnung, row);
        const size_t bruch = bezeichnung.find("\r\n");
        if (bruch != AnsiString::npos) bezeichnung.erase(bruch, 2);

        AnsiString& sc = grid.Cell(kSpSC, row);
        if (Steuercode(sc) == 10) {
            const AnsiString standard = std::to_string(rechnung.StandardSteuer);
            ui::MessageDlg("Achtung ...",
                           AnsiString("Unzulässige Eingabe im Steuercode:"_ansi) + sc +
                               " -- > Standardsteuercode (" + standard + ")" + "eingesetzt!",
                           ui::mtWarning, ui::mbOK);
            sc = standard;
        }

        const Currency menge = Abschneiden(Betrag(grid.Cell(kSpMenge, row)), rechnung.NKSMenge);
        const Currency preis = Abschneiden(Betrag(grid.Cell(kSpEPreis, row)), rechnung.NKSEPreis);
        const Currency rabatt = Abschneiden(Betrag(grid.Cell(kSpRabatt, row)), rechnung.NKSRabatt);
        // The cut values go back into the cells before the total is formed, so the row shows the
        // figures it was calculated from, also when the total overflows.
        grid.Cell(kSpMenge, row) = menge.Format(rechnung.NKSMenge);
        grid.Cell(kSpEPreis, row) = preis.Format(rechnung.NKSEPreis);
        grid.Cell(kSpRabatt, row) = rabatt.Format(rechnung.NKSRabatt);
        // EV and AL rows keep this zero total: they carry a quantity and a price but add nothing
        // to the document sums.
        AnsiString gesamt = "0,00";
        if (posArt == kPosArtMaterial) {
            try {
                const Currency wirksam = rabatt == kOhneRabatt ? Currency() : rabatt;
                // 3 x 19,99 with 10 percent discount: 59,97 * 90 / 100 = 53,973, shown as 53,97.
                // On overflow gesamt keeps its 0,00.
                gesamt = Zwei(Currency::MulDiv(menge * preis, kHundert - wirksam, kHundert));
            } catch (const rtl::EOverflow&) {
                ui::MessageDlg("Achtung ...", AnsiString("Betrag zu groß!"_ansi), ui::mtWarning, ui::mbOK);
            }
        }
        grid.Cell(kSpGPreis, row) = gesamt;
    } else if (posArt == kPosArtZwischensumme) {
        // The discount cell is spared: PositionenAnzeigen reads it as the percentage the subtotal
        // takes off its section.
        Leeren(grid, row, kSpMenge, kSpEPreis);
        grid.Cell(kSpSC, row).clear();
    } else if (posArt == kPosArtText) {
        Leeren(grid, row, kSpMenge, kSpSC);
    }
    if (nummerieren) PositionenNummerieren(grid, rechnung.ManNum);
}

AnsiString Zahleingabefehler(int col, const AnsiString& text, const TPositionsRechnung& rechnung) {
    switch (col) {
        case kSpMenge:
            return rtl::TypedNumberError("Menge", text, rechnung.NKSMenge);
        case kSpEPreis:
            return rtl::TypedNumberError("Einzelpreis", text, rechnung.NKSEPreis);
        case kSpRabatt:
            return rtl::TypedNumberError("Rabatt", text, rechnung.NKSRabatt);
        default:
            return {};
    }
}

void PositionenNummerieren(TPositionGrid& grid, bool manNum) {
    int nummer = 1;
    for (int row = 0; row < grid.RowCount(); ++row) {
        const AnsiString& posArt = grid.Cell(kSpPosArt, row);
        if (IstMengenzeile(posArt)) {
            if (!manNum) grid.Cell(kSpPosNr, row) = std::to_string(nummer);
            // Only quantity rows use up a number: the kinds MA, FT, EV, ZS, MA come out as 1, FT,
            // 2, ZS, 3.
            ++nummer;
        } else if (posArt == kPosArtZwischensumme) {
            grid.Cell(kSpPosNr, row) = "ZS";
            grid.Cell(kSpBezeichnung, row) = "Zwischensumme";
        } else if (posArt == kPosArtText) {
            grid.Cell(kSpPosNr, row) = "FT";
            grid.Cell(kSpBezeichnung, row) = "Text";
        } else if (posArt == kPosArtNeueSeite) {
            grid.Cell(kSpPosNr, row) = "NP";
            grid.Cell(kSpBezeichnung, row) = "neue Seite";
        }
    }
}

void StandardzeileSetzen(TPositionGrid& grid, int row, const AnsiString& standardME,
                         int standardSteuer, bool kleinunternehmer, char dokArt) {
    grid.Zeile(row) = TPositionGrid::Row{};
    grid.Cell(kSpRabatt, row) = "0";
    grid.Cell(kSpGPreis, row) = "0,00";
    grid.Cell(kSpPosArt, row) = kPosArtMaterial;
    grid.Cell(kSpME, row) = standardME;
    const bool einkauf = dokArt == 'C' || dokArt == 'S' || dokArt == 'T';
    grid.Cell(kSpSC, row) = kleinunternehmer && !einkauf ? "0" : std::to_string(standardSteuer);
}

TDokumentsummen PositionenAnzeigen(TPositionGrid& grid, const TSummenVorgaben& vorgaben,
                                   const TPositionsRechnung& rechnung, bool neuberechnen,
                                   const AnsiString& lieferant, TSummenFuss* fuss) {
    TDokumentsummen s;
    const bool netto = !vorgaben.Bruttorechnung;
    // The row where the walk of the next subtotal discount stops.
    int abschnitt = 0;
    for (int row = 0; row < grid.RowCount(); ++row) {
        const AnsiString& posArt = grid.Cell(kSpPosArt, row);
        if (posArt == kPosArtMaterial && !grid.Cell(kSpSC, row).empty() &&
            (lieferant.empty() || grid.Cell(kSpLieferant, row) == lieferant)) {
            const int code = Steuercode(grid.Cell(kSpSC, row));
            if (code <= 9) {
                // Rewrites the total cell that the next line reads, so it has to come first.
                if (neuberechnen) PositionBerechnen(grid, row, rechnung, false);
                s.Netto[code] += rtl::RoundCurrency(Betrag(grid.Cell(kSpGPreis, row)), 2);
            }
        }
        if (posArt == kPosArtZwischensumme) {
            const Currency p = Betrag(grid.Cell(kSpRabatt, row));
            if (netto && p != Currency()) {
                // Each article row above, back to the previous subtotal, gives up its share under
                // its own tax code and rounded on its own. With 10 percent, rows of 100,00 at code
                // 1 and 50,00 at code 2 take 10,00 off Netto[1] and 5,00 off Netto[2].
                for (int oben = row - 1; oben >= abschnitt; --oben) {
                    if (grid.Cell(kSpPosArt, oben) != kPosArtMaterial) continue;
                    const int code = Steuercode(grid.Cell(kSpSC, oben));
                    if (code > 9) continue;
                    s.Netto[code] -= rtl::RoundCurrency(Prozent(Betrag(grid.Cell(kSpGPreis, oben)), p), 2);
                }
            }
            // Moves on even when no discount applied, so an article row belongs to one subtotal at
            // most.
            abschnitt = row + 1;
        }
    }

    Currency summe;
    for (Currency& n : s.Netto) {
        n = rtl::RoundCurrency(n, 2);
        summe += n;
    }
    s.GesNettoOR = rtl::RoundCurrency(summe, 2);

    const int c = vorgaben.ZuschlagSteuer;
    const Currency zp = vorgaben.ZuschlagProzent;
    // The value has to exceed 0,0010 in either direction, and gross documents take no surcharge.
    const bool zuschlag = netto && (zp > Currency::FromRaw(10) || zp < Currency::FromRaw(-10));
    if (zuschlag && c >= 0 && c <= 9) {
        s.Zuschlagbasis = s.Netto[c];
        const Currency w = vorgaben.ZuschlagAbsolut ? rtl::RoundCurrency(zp, 2)
                                                    : rtl::RoundCurrency(Prozent(s.Netto[c], zp), 2);
        // Added before the tax loop so that the surcharge is taxed at the rate of its code.
        s.Netto[c] += w;
        s.ZuschlagWert = w;
        s.ZuschlagSumme = w;
        s.ZuschlagSatz = vorgaben.Steuer[static_cast<size_t>(c)];
        if (!vorgaben.ZuschlagAbsolut) {
            s.ZuschlagProzentAnzeige = zp;
        } else if (s.Zuschlagbasis != Currency()) {
            // 15,00 on a base of 200,00 shows 7,50 percent. A zero base cannot be divided by and
            // leaves the 0.
            s.ZuschlagProzentAnzeige = rtl::RoundCurrency(Currency::MulDiv(w, kHundert, s.Zuschlagbasis), 2);
        }
    }

    // Code 0 is left out, so its tax stays 0 whatever Steuer[0] holds. At 19 percent a net of
    // 100,00 gives 19,00, and a gross of 119,00 gives 119 - 119 * 100 / 119 = 19,00.
    for (size_t code = 1; code < 10; ++code) {
        const Currency t = vorgaben.Steuer[code];
        const Currency n = s.Netto[code];
        s.Ust[code] = netto ? rtl::RoundCurrency(Prozent(n, t), 2)
                            : rtl::RoundCurrency(n - Currency::MulDiv(n, kHundert, kHundert + t), 2);
    }
    // Has to precede the gross branch: with the taxes zeroed, the net there equals the gross.
    if (vorgaben.Steuerfrei) s.Ust.fill(Currency());

    // Until here Netto holds gross amounts in this mode. The gross is summed before the tax comes
    // off each entry.
    if (!netto) {
        Currency brutto;
        Currency rest;
        for (size_t code = 0; code < 10; ++code) {
            brutto += s.Netto[code];
            s.Netto[code] -= s.Ust[code];
            rest += s.Netto[code];
        }
        s.GesBrutto = brutto;
        s.GesNettoOR = rest;
    }
    s.GesNetto = Currency();
    for (const Currency n : s.Netto) s.GesNetto += n;
    if (netto) {
        for (size_t code = 0; code < 10; ++code) s.GesBrutto += s.Netto[code] + s.Ust[code];
    }
    if (fuss != nullptr) {
        // Shown only: the thousands grouped as every amount on screen.
        const auto gezeigt = [](Currency x) { return rtl::RoundCurrency(x, 2).Format(2, true); };
        fuss->FussS0 = gezeigt(s.Netto[0]);
        fuss->FussS1 = gezeigt(s.Netto[1]);
        fuss->FussS2 = gezeigt(s.Netto[2]);
        fuss->FussGesamt = gezeigt(s.GesBrutto);
    }

    PositionenNummerieren(grid, rechnung.ManNum);
    Currency laufend;
    for (int row = 0; row < grid.RowCount(); ++row) {
        const AnsiString& posArt = grid.Cell(kSpPosArt, row);
        if (posArt == kPosArtMaterial) {
            laufend += rtl::RoundCurrency(Betrag(grid.Cell(kSpGPreis, row)), 2);
        } else if (posArt == kPosArtZwischensumme) {
            // The plain sum of the article totals since the last subtotal; the discount percentage
            // of this row lowers Netto above but not this figure.
            grid.Cell(kSpGPreis, row) = Zwei(laufend);
            laufend = Currency();
        }
    }
    return s;
}

AnsiString ZwischenablageText(const TPositionGrid& zwischenablage) {
    // A single row counts only through its description or long text; with just a quantity in it
    // the clipboard reads as empty.
    const bool belegt = zwischenablage.RowCount() >= 2 ||
                        !zwischenablage.Cell(kSpBezeichnung, 0).empty() ||
                        !zwischenablage.Cell(kSpLangtext, 0).empty();
    return belegt ? "Zwischenablage belegt" : "Zwischenablage leer";
}

}  // namespace shell
