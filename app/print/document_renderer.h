#pragma once
// The document renderer: the document in the editor drawn through the
// loaded layout onto a page set, page by page, with the position table that
// maps each drawn block to its page and height.
//
// Everything it reads comes in one struct (TDokumentEingaben), so the
// pagination runs without a window. Recording is synchronous: a call made
// while a rendering runs (from a page event, say) is ignored.
//
// Page flow: the head of page 1, the opening text, the column headings, the
// positions (article, optional and alternative rows, free texts, subtotals,
// page breaks, long texts), the sum block, the payment terms and the closing
// text; every page gets its footer at Seitenende, every page from the second
// the head from page 2 and, after a break inside the positions, the column
// headings. A rendering stops at kMaxSeiten pages with a message, its pages
// kept.
//
// Another profile of the same rendering (the print preview form) overrides
// the virtual steps.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QTextDocument>

#include "app/print/layout_model.h"
#include "app/print/placeholders.h"
#include "app/print/render_state.h"
#include "platform/report/page_set.h"

class QImage;

namespace print {

// One drawn block: its area, what it stands for (-2 the head of page 1, -1
// the opening text, 0..n-1 a grid row, n the sum block, then the payment
// terms, the closing text and its end mark), its top and its page (from 1).
struct PosTabelleTyp {
    AnsiString Bereich;
    int32_t Zeile = 0;
    int32_t Oben = 0;
    int32_t Seite = 0;
    bool operator==(const PosTabelleTyp&) const = default;
};

// A rendering stops before page kMaxSeiten + 1.
inline constexpr int kMaxSeiten = 5000;

// Pictures: only regular files up to this size are read, and none decoded
// beyond the allocation limit (MB).
inline constexpr int64_t kBildDateiMax = 32LL * 1024 * 1024;
inline constexpr int kBildSpeicherMB = 256;

// What a rendering reads. The position grid, the header, the sums and the
// editor's number and date are in Daten (Daten.Positionen the grid's rows).
struct TDokumentEingaben {
    // The editor holds a document.
    bool DokumentGeladen = true;
    const TDokumentFormular* Formular = nullptr;
    TPlatzhalterDaten Daten;
    // The document's rich texts (RTF or plain), each may be empty.
    AnsiString Vortext;
    AnsiString Endtext;
    AnsiString Zahlungsbedingungen;
    // The payment terms' short name in the header.
    AnsiString ZBKurz;
    // "0 - Mengen unterdrücken", "mit Zusatztext drucken (@@)".
    bool CBNullMenge = false;
    bool CBLangText = false;
    // Default font of the rich texts.
    AnsiString RichtextSchrift = "Arial";
    int32_t RichtextGroesse = 10;
    // The client folder; pictures are found below it.
    std::string Mandantenordner;
    // The selected printer's printable rectangle; none: the paper.
    std::optional<report::Rect> Druckbereich;
};

class TDokumentRenderer {
public:
    explicit TDokumentRenderer(report::PageSet& pages);
    virtual ~TDokumentRenderer();
    TDokumentRenderer(const TDokumentRenderer&) = delete;
    TDokumentRenderer& operator=(const TDokumentRenderer&) = delete;

    // Renders the document; false when nothing was done (no document, a
    // layout without objects, or a rendering running), the earlier pages and
    // table then stay. An exception after the document started ends it (its
    // pages kept) and goes on.
    bool DokumentZeichnen(const TDokumentEingaben& eingaben);

    const std::vector<PosTabelleTyp>& PosTabelle() const { return posTabelle_; }
    // Leaving the page view: no element is hit any more.
    void PosTabelleLeeren() { posTabelle_.clear(); }
    const TRenderZustand& Zustand() const { return zustand_; }
    report::PageSet& Seiten() { return pages_; }
    // The rich-text control the texts are flowed from.
    QTextDocument& RE1() { return re1_; }

protected:
    // The page event: the head from page 2 and repeated column headings.
    virtual void PrintPreviewNewPage();
    virtual void KopfAbSeite2Zeichnen();
    // The footer at Seitenende; AktY is kept.
    virtual void FussZeichnen();
    // Every object of AktBereich with the area's top at AktY.
    virtual void BereichZeichnen();
    virtual void TextfeldZeichnen(int64_t top, const TFormularObjekt& objekt);
    virtual void RechteckZeichnen(int64_t top, const TFormularObjekt& objekt);
    virtual void EllipseZeichnen(int64_t top, const TFormularObjekt& objekt);
    virtual void BildZeichnen(int64_t top, const TFormularObjekt& objekt);

    // Starts a new page (raising the page event); stops the rendering beyond
    // kMaxSeiten pages.
    void NeueSeite();
    // Flows RE1 in the frame from AktY to Seitenende, breaking pages as the
    // block says; AktY ends at the text's bottom. nachUmbruch runs on each
    // continuation page after the page event.
    void TextFliessen(int64_t links, int64_t breite, bool spaltenkopf, std::string_view bereich,
                      const std::function<void()>& nachUmbruch = {});
    void ElementHinzufuegen(std::string_view bereich, int32_t zeile, int64_t oben);

    const TDokumentEingaben& E() const { return *eingaben_; }
    const TFormularAllgemein& A() const { return eingaben_->Formular->Modell.Allgemein; }

    report::PageSet& pages_;
    TRenderZustand zustand_;
    std::vector<PosTabelleTyp> posTabelle_;
    QTextDocument re1_;

    // The steps after the document started, in their order: head of page 1,
    // opening text, column headings, positions, sum block, payment terms,
    // closing text and its end mark, the last footer.
    virtual void Zeichnen();
    // One grid row by its kind; its long text after an article row.
    virtual void PositionZeichnen(int r);
    virtual void LangtextZeichnen(int r);
    virtual void Summenblock();
    // After the sum block: payment terms, closing text and its end mark, the
    // last footer.
    virtual void Abschluss();
    void Zahlungsbedingungen();
    // A rich text (placeholders replaced) in its frame with its element;
    // nothing when it is empty or the frame has no width.
    void RichtextBlock(const AnsiString& text, std::string_view element, std::string_view bereich,
                       int32_t links, int32_t breite);
    // Loads a stored text (RTF or plain) into RE1.
    void RichtextLaden(const AnsiString& text);
    // A picture of the layout, read once per path and rendering.
    std::shared_ptr<const QImage> BildLaden(const AnsiString& imagePath);

private:

    const TDokumentEingaben* eingaben_ = nullptr;
    bool laeuft_ = false;
    std::map<std::string, std::shared_ptr<const QImage>> bilder_;
};

// An object's rectangle with its area's top at top.
report::Rect ObjektRect(int64_t top, const TFormularObjekt& objekt);
// A text field's font: its name, size (1..1000 pt), style and colour.
report::TextFont Schrift(const TFormularObjekt& objekt);

// A layout whose name starts with "AUFMASS" (any case) prints each row's
// measurement chain in place of its long text.
bool IstAufmass(std::string_view formularName);

// Removes the marker's first occurrence (case-sensitive) from the text; with
// bisEnde everything from it to the end instead, with the line break before
// it when it starts a line other than the first (the whole text when it is
// the first character). Without the marker the text stays.
void ZusatztextKuerzen(QTextDocument& re, const QString& marker, bool bisEnde);

// The picture file of a layout: the client folder and the path ("\" as "/"),
// each component matched exactly, else case-insensitively; empty when none,
// and for a path that is absolute or climbs out with "..".
std::string BildDatei(const std::string& ordner, std::string_view imagePath);

// The picture of a layout (BildDatei) read by its content: only a regular
// file up to kBildDateiMax that lies in the client folder also after every
// link on its way (rtl::OpenConfined), decoded within kBildSpeicherMB; null
// when missing, unreadable, or reached through a link leading out.
std::shared_ptr<const QImage> BildLesen(const std::string& ordner, std::string_view imagePath);

}  // namespace print
