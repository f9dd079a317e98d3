#pragma once
// How the master-data grids draw their cells: alternate rows tinted,
// amounts right-aligned with thousands separators and two decimals, an
// empty date ("30.12.1899") as nothing; and the colours of sorted titles.

#include <QColor>
#include <QString>

#include <vector>

#include "platform/report/page_set.h"
#include "platform/rtl/cp1252.h"

namespace ui {
class TDBGrid;
}

namespace masterdata {

// Colours as 0x00BBGGRR.
inline constexpr unsigned kZeilenTon = 0x00FFF5E7;
inline constexpr unsigned kAbsteigend = 0x00FBC5FF;
inline constexpr unsigned kAufsteigend = 0x0062FFC7;
inline constexpr unsigned kAuswahlBlau = 0x00FF0000;

enum TZeilenart {
    // Even records tinted, the selected row black with white text.
    kKundenliste,
    // Even records silver except the first column.
    kSilber,
    // Even records tinted except the first column, the selected row blue
    // with white text.
    kAuswahl,
    // Even records tinted except the first column, the selected row silver.
    kTonSilber
};

// Installs the painter on the grid; amountTitles are the column titles
// drawn as amounts.
void ZellenMalerSetzen(ui::TDBGrid& grid, std::vector<rtl::AnsiString> amountTitles, TZeilenart art);

// A long text (RTF or plain) as HTML for a rich-text box.
QString LangtextHtml(const rtl::AnsiString& text);

}  // namespace masterdata
