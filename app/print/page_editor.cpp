/*
 * Does the arithmetic behind the position editor of the preview page. BlockSuchen and
 * BlockDerZeile both give an index into a block table, one from a point and one from a grid row,
 * and ScrollZuBlock turns a block's top into a scroll position. PositionseditorPlan matches
 * kEditorFelder with the layout's columns, and EditorPreis works out the price. Nothing here keeps
 * state between calls.
 */
#include "app/print/page_editor.h"

#include "platform/rtl/currency.h"

namespace print {

int BlockSuchen(const std::vector<PosTabelleTyp>& tabelle, int32_t seite, int64_t y, int64_t seitenende) {
    const int n = static_cast<int>(tabelle.size());
    for (int i = 0; i < n; ++i) {
        const PosTabelleTyp& e = tabelle[static_cast<size_t>(i)];
        if (i + 1 < n) {
            const PosTabelleTyp& naechstes = tabelle[static_cast<size_t>(i) + 1];
            // With tops 100 and 200, y = 200 fits both neighbours; the earlier one wins because
            // the search runs upward and stops at the first hit.
            if (e.Seite == seite && y >= e.Oben && y <= naechstes.Oben) return i;
            if (naechstes.Seite == seite + 1 && y <= seitenende) return i;
        } else if (e.Seite == seite && y >= e.Oben && y <= seitenende) {
            return i;
        }
    }
    return -1;
}

int BlockDerZeile(const std::vector<PosTabelleTyp>& tabelle, int32_t zeile) {
    for (size_t i = 0; i < tabelle.size(); ++i) {
        if (tabelle[i].Zeile == zeile) return static_cast<int>(i);
    }
    return -1;
}

int ScrollZuBlock(int32_t oben, int scrollBereich, int clientHoehe, int64_t druckUnten) {
    if (druckUnten <= 0) return 0;
    // Widened before the multiplication, so the product isn't limited to 32 bits. Top 500, range
    // 3000, height 600 and bottom 2000 give 500 x 2400 / 2000 = 600.
    const int64_t wert = static_cast<int64_t>(oben) * (scrollBereich - clientHoehe) / druckUnten;
    return wert < 0 ? 0 : static_cast<int>(wert);
}

const std::vector<TEditorFeld> kEditorFelder = {
    {"PEPosNr", "@PosNr@", 0},        {"PEBestNr", "@BestNr@", 11},
    {"PEMenge", "@Menge@", 2},        {"PEME", "@ME@", 3},
    {"PEBezeichnung", "@Bezeichnung@", 1}, {"PEEinzelpreis", "@Einzelpreis@", 4},
    {"PERabatt", "@Rabatt@", 5},      {"PEPreis", "@Preis@", 6},
    {"PESC", "@SC@", 7},              {"PEArtNr", "@Artikelnummer@", 9},
    {"PEZusatz", "@Zusatz@", 12},     {"PEZusatz1", "@Zusatz1@", 15},
    {"PEZusatz2", "@Zusatz2@", 16},   {"PEZusatz3", "@Zusatz3@", 17},
    {"PEZusatz4", "@Zusatz4@", 18},   {"PEZusatz5", "@Zusatz5@", 19},
    {"PEZusatz6", "@Zusatz6@", 20},   {kLangtextFeld, "@Bezeichnung@", 8},
};

std::vector<TFeldPlan> PositionseditorPlan(const TDokumentFormular& formular) {
    std::vector<TFeldPlan> plan;
    // Tab orders outside and the table inside sort the plan without a separate sort; a tab order
    // outside the range gives no field.
    for (int32_t t = kTabMin; t <= kTabMax; ++t) {
        for (const TEditorFeld& feld : kEditorFelder) {
            // The description and the long text share one placeholder, so only column 8 tells them
            // apart.
            const bool langtext = feld.Spalte == 8;
            if (langtext && formular.LangtextUnterdrueckt) continue;
            if (!langtext && feld.Spalte == 1 && formular.LangtextErsetzt) continue;
            const TMAFelder* spalte = nullptr;
            for (const TMAFelder& s : formular.MAFelder) {
                if (s.Feld == feld.Platzhalter) {
                    spalte = &s;
                    break;
                }
            }
            if (spalte == nullptr) continue;
            const int32_t tab = langtext ? formular.LangtextTabOrder : spalte->TabStop;
            if (tab != t) continue;
            TFeldPlan p;
            p.Feld = &feld;
            p.Links = spalte->Links;
            p.Oben = spalte->Oben;
            p.Breite = spalte->Rechts - spalte->Links;
            p.Unten = spalte->Unten;
            p.Align = spalte->Align;
            p.FontName = spalte->FontName;
            p.FontSize = spalte->FontSize;
            p.TabOrder = t;
            plan.push_back(std::move(p));
        }
    }
    return plan;
}

namespace {

rtl::Currency Betrag(const AnsiString& text) {
    rtl::Currency wert;
    return rtl::Currency::TryParse(text, wert) ? wert : rtl::Currency();
}

}  // namespace

AnsiString EditorPreis(const AnsiString& menge, const AnsiString& preis, const AnsiString& rabatt) {
    try {
        const rtl::Currency hundert = rtl::Currency::FromInt(100);
        // 2 x 10,00 with discount 5 gives 20,00 x 95 / 100 = 19,00.
        const rtl::Currency brutto = Betrag(menge) * Betrag(preis);
        return rtl::Currency::MulDiv(brutto, hundert - Betrag(rabatt), hundert).Format(2);
    } catch (const rtl::Exception&) {
        return AnsiString();
    }
}

}  // namespace print
