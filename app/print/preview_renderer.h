#pragma once
// The rendering of the print preview form (dunning letters, cash counts,
// cost comparisons, evaluations): the document renderer's page flow with
// these differences.
//
// - Every page after the first starts with the head from page 2 only; the
//   column headings follow only a break before an article, optional or
//   alternative row or for a page-break row.
// - Long texts print when the layout's long-text frame (LangtextLeft,
//   LangtextBreite) has a width, never in a dunning letter; without a
//   "@Bezeichnung@" field in the row the text starts 1 mm below the row's
//   top.
// - The last part's footer comes after the payment terms, before the closing
//   text; the page on which a closing text that broke over pages ends gets
//   no footer. A page never gets its footer twice.
// - Every text field of an area is drawn; an area drawn outside a document
//   says nothing.
// - A picture that cannot be read ends the rendering (TVorschauFehler; the
//   pages so far stay).
// - Text fields take the character height of their point size in whole
//   tenths of a millimetre; right alignment is flush with the field's right
//   edge.
// - The placeholders follow the preview's vocabulary (Daten.Vorschau set).

#include <stdexcept>

#include "app/print/document_renderer.h"

namespace print {

// Ends a rendering of the preview; what() is the German message
// (Windows-1252).
class TVorschauFehler : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVorschauRenderer : public TDokumentRenderer {
public:
    using TDokumentRenderer::TDokumentRenderer;

protected:
    void Zeichnen() override;
    void PrintPreviewNewPage() override;
    void FussZeichnen() override;
    void BereichZeichnen() override;
    void TextfeldZeichnen(int64_t top, const TFormularObjekt& objekt) override;
    void BildZeichnen(int64_t top, const TFormularObjekt& objekt) override;
    void PositionZeichnen(int r) override;
    void LangtextZeichnen(int r) override;
    void Abschluss() override;

private:
    // The next page break is one before an article or page-break row: it
    // repeats the column headings.
    bool spaltenkopfErlaubt_ = false;
    // The page whose footer is drawn (0: none yet).
    int fussSeite_ = 0;
};

// The character height in tenths of a millimetre of a point size, as the
// preview draws its text fields, given back in points.
double VorschauSchriftgroesse(int32_t punkte);

}  // namespace print
