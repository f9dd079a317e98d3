#pragma once
// The per-user column layouts of data grids, kept in the client's table
// DBGrids: one row per visible column (User, GridName = the grid's object
// name, Nr from 0, FieldName, Bez = caption, Align/HAlign = "Links",
// "Rechts" or "Mitte", Breite in pixels; Maske unused).

#include <vector>

#include "platform/rtl/cp1252.h"
#include "platform/ui/db_grid.h"

namespace shell {

class TFormHaupt;

// "Links", "Rechts" or "Mitte" for the horizontal part of an alignment.
rtl::AnsiString AusrichtungName(Qt::Alignment alignment);

// The columns of the document list GAusw as the main form defines them.
std::vector<ui::TColumn> GAuswStandardspalten();

// The title font of a loaded or rebuilt layout: Arial 8 bold.
void Titelschrift(ui::TDBGrid& grid);

// Loads the current user's layout of grid; without stored rows the grid
// keeps its columns. A stored field the grid's dataset lacks is skipped; a
// stored width of 0 or less loads as 30. Alignments are not restored.
void GridLayoutLaden(TFormHaupt& haupt, ui::TDBGrid& grid);

// Replaces the current user's stored layout of grid with its columns;
// saves nothing when a column is 0 pixels wide.
void GridLayoutSpeichern(TFormHaupt& haupt, ui::TDBGrid& grid);

}  // namespace shell
