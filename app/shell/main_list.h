#pragma once
// The document list GAusw of the main window: its filter by kind and year,
// the cell drawing, the sort-column mark, the wheel and the list's keys
// (Delete removes the document, Right arrow locks or unlocks it).

#include <QString>
#include <Qt>

#include "platform/rtl/cp1252.h"

class QModelIndex;

namespace ui {
class TDBGrid;
}

namespace shell {

class TFormHaupt;

// The list's index and filter for a kind letter ("Z": drafts), the year
// filter's text ("alle" or a year) and the user's sort field.
struct TListenfilter {
    rtl::AnsiString Index;
    rtl::AnsiString Filter;
};
TListenfilter Dokumentfilter(const rtl::AnsiString& art, const QString& jahr, const rtl::AnsiString& sortfeld);

// How a cell of the list is drawn: the text, its alignment and the pixels
// it keeps from the cell's left and right edge.
struct TZelle {
    QString Text;
    Qt::Alignment Ausrichtung;
    int Links = 0;
    int Oben = 0;
    int Rechts = 0;
    // false: the grid's default drawing.
    bool Eigen = false;
};
TZelle GAuswZelle(const ui::TDBGrid& grid, const QModelIndex& index);

// The list's data source, drawing, header, wheel, keys, tree and filter
// signals; made once by the main form's constructor.
void ListeEinrichten(TFormHaupt& haupt);
// Delete on the list: asks, then removes the document with its positions
// in one transaction and logs it.
void ListeLoeschen(TFormHaupt& haupt);
// Right arrow on the list: locks or unlocks the document.
void SperreUmschalten(TFormHaupt& haupt);

// The records a wheel turn of angleDelta (eighths of a degree, up
// positive) moves a dataset: the system's scroll lines per notch, at least
// one notch, negative upwards; 0 for no turn.
int RadZeilen(int angleDelta);

// The violet of the sort column's title (0x00BBGGRR 16500223).
inline constexpr unsigned kSortspaltenFarbe = 16500223;

}  // namespace shell
