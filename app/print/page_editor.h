#pragma once
// The in-place position editor of the preview page, as far as it needs no
// window: which block a point of a page hits, where a grid row's block is
// scrolled to, which edit fields the layout's position columns give and
// where they stand, and the price the editor shows while typing.

#include <cstdint>
#include <optional>
#include <vector>

#include "app/print/document_renderer.h"
#include "app/print/layout_model.h"
#include "platform/rtl/cp1252.h"

namespace print {

// The block under point y (0.1 mm) of page seite: the first element that
// begins on the page with y between its top and the next element's top
// (both included), or whose successor begins on the next page with y not
// below seitenende; the last element when it begins on the page and y lies
// between its top and seitenende. -1 when none does.
int BlockSuchen(const std::vector<PosTabelleTyp>& tabelle, int32_t seite, int64_t y, int64_t seitenende);

// The first element drawn for grid row zeile; -1 when it has none.
int BlockDerZeile(const std::vector<PosTabelleTyp>& tabelle, int32_t zeile);

// The vertical scroll position that brings a block's top into view: top x
// (scroll range - client height) / printable bottom, at least 0.
int ScrollZuBlock(int32_t oben, int scrollBereich, int clientHoehe, int64_t druckUnten);

// One edit field of the editor: the layout column it edits.
struct TEditorFeld {
    const char* Name;
    const char* Platzhalter;
    int Spalte;  // grid column; 8 (RTF) for the long text
};
// In their order; the last one is the long-text field "RELangtext".
extern const std::vector<TEditorFeld> kEditorFelder;
inline constexpr const char* kLangtextFeld = "RELangtext";

// Tab orders that give a field.
inline constexpr int32_t kTabMin = 0;
inline constexpr int32_t kTabMax = 20;

// A field to build, in paper units (0.1 mm).
struct TFeldPlan {
    const TEditorFeld* Feld = nullptr;
    int32_t Links = 0, Oben = 0, Breite = 0;
    // The column's bottom (the long text starts 0.1 mm below it).
    int32_t Unten = 0;
    int32_t Align = 0;
    AnsiString FontName;
    int32_t FontSize = 0;
    int32_t TabOrder = 0;
};

// The fields the layout gives, by tab order 0..20, then in the table's
// order: for each field the first column holding exactly its placeholder
// whose tab order is t (the long text: LangtextTabOrder and the
// description column). The description field is left out when the long
// text replaces it, the long-text field when it is suppressed.
std::vector<TFeldPlan> PositionseditorPlan(const TDokumentFormular& formular);

// quantity x unit price x (1 - discount / 100), each an amount typed with
// the decimal comma (0 when empty or no number), rounded to four places and
// shown with two. Empty when the product lies beyond the money range.
AnsiString EditorPreis(const AnsiString& menge, const AnsiString& preis, const AnsiString& rabatt);

}  // namespace print
