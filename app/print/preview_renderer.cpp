/*
 * Adapts the base renderer's page flow to the preview by overriding its drawing steps. Two fields
 * steer this: one says whether a page break may repeat the column headings, the other remembers
 * the page whose footer is already drawn. Both are reset before each run, then changed as rows,
 * long texts and footers are drawn. Areas are drawn object by object relative to the current
 * vertical position, and an unreadable picture leaves the run as an exception.
 */
#include "app/print/preview_renderer.h"

#include <cmath>

#include <QImage>
#include <QTextDocument>

#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"

namespace print {

using namespace rtl::literals;

namespace {

// Millimetres of a point.
constexpr double kMmProPunkt = 0.3527778;

}  // namespace

// Rounds the height to whole tenths of a millimetre and converts back: 10 points are 35.28 tenths,
// rounded to 35, which gives about 9.92 points. Zero or negative sizes count as 1 point, and sizes
// above 1000 as 1000.
double VorschauSchriftgroesse(int32_t punkte) {
    const int32_t p = punkte > 0 ? std::min(punkte, 1000) : 1;
    const double zehntel = std::round(p * kMmProPunkt * 10.0);
    return std::max(zehntel, 1.0) / (kMmProPunkt * 10.0);
}

void TVorschauRenderer::Zeichnen() {
    spaltenkopfErlaubt_ = false;
    // A page number left from an earlier run would suppress the footer of the same page in this
    // one.
    fussSeite_ = 0;
    TDokumentRenderer::Zeichnen();
}

void TVorschauRenderer::PrintPreviewNewPage() {
    zustand_.Seite = pages_.PageCount();
    // With no finished page this is the first page, which gets neither the page 2 head nor
    // repeated headings.
    if (pages_.FinishedPages() < 1) return;
    KopfAbSeite2Zeichnen();
    if (spaltenkopfErlaubt_ && zustand_.SpaltenkopfWiederholen) {
        zustand_.AktBereich = AnsiString(kSpaltenueberschrift);
        BereichZeichnen();
        // Moves below the headings, since BereichZeichnen leaves AktY alone; the row would
        // otherwise print over them.
        zustand_.AktY += A().HoeheSpaltenueberschrift;
    }
}

void TVorschauRenderer::FussZeichnen() {
    const int seite = pages_.PageCount();
    if (fussSeite_ == seite) return;
    fussSeite_ = seite;
    TDokumentRenderer::FussZeichnen();
}

void TVorschauRenderer::PositionZeichnen(int r) {
    const AnsiString& art = E().Daten.Positionen[static_cast<size_t>(r)][10];
    // Open only while this row is drawn; LangtextZeichnen closes it again, so a break inside a
    // long text repeats no headings.
    spaltenkopfErlaubt_ = art == "NP" || art == "MA" || art == "EV" || art == "AL";
    TDokumentRenderer::PositionZeichnen(r);
    spaltenkopfErlaubt_ = false;
}

void TVorschauRenderer::LangtextZeichnen(int r) {
    spaltenkopfErlaubt_ = false;
    const TDokumentEingaben& e = E();
    const TFormularAllgemein& a = A();
    if (a.LangtextBreite <= 0 || e.Daten.DokArt == 'M') return;
    const TPositionsZeile& zeile = e.Daten.Positionen[static_cast<size_t>(r)];
    re1_.clear();
    if (IstAufmass(e.Formular->Modell.Name)) {
        QString text = ui::ToQt(zeile[13]);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        re1_.setPlainText(text);
    } else {
        RichtextLaden(zeile[8]);
    }
    if (re1_.isEmpty()) return;
    ZusatztextKuerzen(re1_, QStringLiteral("@@"), !e.CBLangText);
    // The shortening can remove all of the text, so emptiness is tested a second time.
    if (re1_.isEmpty()) return;
    bool bezeichnung = false;
    for (const TFormularObjekt& o : e.Formular->Modell.Objekte)
        bezeichnung |= o.Typ == otTextfeld && o.Bereich == kMaterialposition &&
                       o.Text.find("@Bezeichnung@") != AnsiString::npos;
    // Goes back up into the row just drawn: with AktY 300 and a row height of 50 the text starts
    // at 260, 10 below the row's top at 250.
    if (!bezeichnung) zustand_.AktY = zustand_.AktY - a.HoeheMaterialposition + 10;
    TextFliessen(a.LangtextLeft, a.LangtextBreite, false, kMaterialposition);
}

void TVorschauRenderer::Abschluss() {
    const TDokumentEingaben& e = E();
    Zahlungsbedingungen();
    // This notes the page in fussSeite_, so the closing text's first break does not draw the same
    // footer again.
    FussZeichnen();
    // Its breaks draw the footer of the page they leave; its last page
    // keeps none.
    RichtextBlock(e.Endtext, kEndtext, kEndtext, A().EndtextLeft, A().EndtextBreite);
}

void TVorschauRenderer::BereichZeichnen() {
    const int64_t top = zustand_.AktY;
    for (const TFormularObjekt& o : E().Formular->Modell.Objekte) {
        if (o.Bereich != zustand_.AktBereich) continue;
        switch (o.Typ) {
        case otBild: BildZeichnen(top, o); break;
        case otRechteck: RechteckZeichnen(top, o); break;
        case otEllipse: EllipseZeichnen(top, o); break;
        case otTextfeld: TextfeldZeichnen(top, o); break;
        default: break;
        }
    }
}

void TVorschauRenderer::TextfeldZeichnen(int64_t top, const TFormularObjekt& o) {
    const AnsiString text = o.Text.find('@') != AnsiString::npos ? TextfeldErsetzen(o.Text, E().Daten, zustand_) : o.Text;
    // Placeholders that all came out empty can leave nothing to draw.
    if (text.empty()) return;
    report::TextFont font = Schrift(o);
    font.pointSize = VorschauSchriftgroesse(o.FontSize);
    const report::TextAlign align = o.Align == taRechts  ? report::TextAlign::Right
                                    : o.Align == taMitte ? report::TextAlign::Center
                                                         : report::TextAlign::Left;
    pages_.DrawTextInRect(ObjektRect(top, o), ui::ToQt(text), font, align, true, 0);
}

void TVorschauRenderer::BildZeichnen(int64_t top, const TFormularObjekt& o) {
    auto bild = BildLaden(o.ImagePath);
    if (!bild) {
        AnsiString pfad = rtl::Utf8ToCp1252(E().Mandantenordner);
        pfad += "/";
        pfad += o.ImagePath;
        throw TVorschauFehler("Die Bilddatei " + pfad + " kann nicht gelesen werden.");
    }
    pages_.DrawImage(ObjektRect(top, o), std::move(bild), true);
}

}  // namespace print
