#pragma once
// Replacing one area of another layout file with the editor's objects of
// that area, line by line (the writer keeps each object on one line):
//
//   a line holding Bereich="<area>"  dropped; the area's objects stand in
//                                    place of the first such line
//   a line holding "</Objekte>"      the area's objects before it, unless
//                                    already written
//   every other line                 copied
//
// Lines end in CR LF. The result replaces the file through a temporary file
// renamed over it, so the old file stays byte-equal on any failure. When
// neither line exists: "Bereich konnte nicht ersetzt werden!" and the file
// is not touched; a result beyond the capacities is refused with their
// message.

#include <string_view>

#include "app/print/layout_file.h"
#include "app/print/layout_model.h"

namespace print {

// The object lines of the area: every object of the layout with Typ above 0
// in that area, in layout order, numbered by its layout position.
AnsiString BereichObjekteSchreiben(const TFormularModell& modell, std::string_view bereich);

enum class TErsetzStatus {
    Ersetzt,
    // The name holds no ".frmx": nothing was done, nothing is said.
    Uebergangen,
    // meldung says why; the file is unchanged.
    Fehler,
};

TErsetzStatus BereichErsetzen(const AnsiString& zielPfad, const TFormularModell& modell, std::string_view bereich,
                              TLayoutMeldung& meldung);

}  // namespace print
