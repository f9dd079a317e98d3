#pragma once
// The position tree beside the preview page: the document as its root, one
// child per grid row, the current row's child selected.

#include <span>

#include "app/print/placeholders.h"

class QIcon;
class QTreeWidget;

namespace print {

// Clears the tree and fills it: the root "<dokArt>: <reNr> vom: <reDat>";
// an article, optional or alternative row "<nr> - <text> : <menge> <ME> x
// <EP>€ = <GP>€", any other "<art> - <text> : ". Children show bild, and
// bildGewaehlt while selected; the child of aktZeile is selected.
void FillPosTW(QTreeWidget& posTW, const AnsiString& dokArt, const AnsiString& reNr, const AnsiString& reDat,
               std::span<const TPositionsZeile> positionen, int aktZeile, const QIcon& bild,
               const QIcon& bildGewaehlt);

}  // namespace print
