/*
 * Draws a document through a layout onto a page set and records where its blocks landed.
 * DokumentZeichnen resets the shared state and runs Zeichnen, whose steps hand on the vertical
 * position in AktY and the area in AktBereich. BereichZeichnen draws the layout objects of that
 * area; longer texts are loaded into re1_ and flowed by TextFliessen. A page break is the footer,
 * then NeueSeite, whose page event draws the new head and resets AktY; both overwrite AktBereich,
 * so the caller sets it afterwards. Pictures are looked up below the client folder and cached for
 * one rendering.
 */
#include "app/print/document_renderer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTextCursor>

#include "platform/report/rich_text_pages.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/confined_path.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/rich_text.h"

namespace print {

using namespace rtl::literals;

namespace {

// Raised when a rendering would start page kMaxSeiten + 1.
struct SeitenGrenze {};

// Saturates instead of wrapping, so a top beyond the 32-bit range stays at the limit: 3000000000
// becomes 2147483647.
int32_t Int32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A grid cell read as a German amount; 0 when it is no number.
Currency Betrag(const AnsiString& text) {
    Currency value;
    return Currency::TryParse(text, value) ? value : Currency();
}

// Keeps AktY across a footer, also when drawing it fails.
class AktYWiederherstellen {
public:
    explicit AktYWiederherstellen(TRenderZustand& z) : z_(z), y_(z.AktY) {}
    ~AktYWiederherstellen() { z_.AktY = y_; }
    AktYWiederherstellen(const AktYWiederherstellen&) = delete;
    AktYWiederherstellen& operator=(const AktYWiederherstellen&) = delete;

private:
    TRenderZustand& z_;
    int64_t y_;
};

}  // namespace

// Object coordinates are relative to their area: with top 2000, Y 50 and Height 100 the rectangle
// runs from 2050 to 2150. X is widened before Width is added, since the sum could overflow 32
// bits.
report::Rect ObjektRect(int64_t top, const TFormularObjekt& o) {
    return report::Rect{o.X, top + o.Y, static_cast<int64_t>(o.X) + o.Width,
                        top + o.Y + static_cast<int64_t>(o.Height)};
}

report::TextFont Schrift(const TFormularObjekt& o) {
    report::TextFont font;
    font.family = ui::ToQt(o.FontName);
    font.pointSize = o.FontSize > 0 ? std::min(o.FontSize, 1000) : 1;
    font.bold = (o.FontStyle & fsBold) != 0;
    font.italic = (o.FontStyle & fsItalic) != 0;
    font.underline = (o.FontStyle & fsUnderline) != 0;
    font.strikeOut = (o.FontStyle & fsStrikeOut) != 0;
    font.color = report::ColorFromBgr(static_cast<uint32_t>(o.LinienFarbe));
    return font;
}

bool IstAufmass(std::string_view formularName) {
    if (formularName.size() < 7) return false;
    AnsiString kopf(formularName.substr(0, 7));
    for (char& c : kopf) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return kopf == "AUFMASS";
}

TDokumentRenderer::TDokumentRenderer(report::PageSet& pages) : pages_(pages) {}

TDokumentRenderer::~TDokumentRenderer() = default;

bool TDokumentRenderer::DokumentZeichnen(const TDokumentEingaben& eingaben) {
    // A nested call would swap eingaben_ and clear the pages under the running rendering, so it is
    // turned away before anything changes.
    if (laeuft_ || !eingaben.DokumentGeladen || !eingaben.Formular ||
        eingaben.Formular->Modell.Objekte.empty())
        return false;
    laeuft_ = true;
    // Only the address is kept; A() and E() depend on it from here on.
    eingaben_ = &eingaben;
    // Its destructor runs on every way out, exceptions included: it detaches the page event,
    // releases the guard and drops the cached pictures.
    struct Ende {
        TDokumentRenderer& r;
        ~Ende() {
            r.pages_.OnNewPage = nullptr;
            r.laeuft_ = false;
            r.bilder_.clear();
        }
    } ende{*this};

    zustand_ = TRenderZustand{};
    posTabelle_.clear();
    bilder_.clear();
    pages_.Clear();
    pages_.SetOrientation(A().Querformat ? report::Orientation::Landscape : report::Orientation::Portrait);
    if (eingaben.Druckbereich)
        pages_.SetPrintableRect(*eingaben.Druckbereich);
    else
        pages_.ResetPrintableRect();
    pages_.OnNewPage = [this] { PrintPreviewNewPage(); };
    try {
        pages_.BeginDoc();
        Zeichnen();
    } catch (const SeitenGrenze&) {
        pages_.EndDoc();
        ui::MessageDlg("Fehler ...",
                       AnsiString("Das Dokument hat mehr als 5000 Seiten. Bitte die Bereichshöhen des Formulars prüfen."_ansi),
                       ui::mtError, ui::mbOK);
        return true;
    } catch (...) {
        pages_.EndDoc();
        throw;
    }
    pages_.EndDoc();
    return true;
}

void TDokumentRenderer::Zeichnen() {
    const TFormularAllgemein& a = A();
    const TDokumentEingaben& e = E();
    TRenderZustand& z = zustand_;
    const QFont richtextFont = [&] {
        QFont font(ui::ToQt(e.RichtextSchrift));
        font.setPointSizeF(e.RichtextGroesse > 0 ? std::min(e.RichtextGroesse, 1000) : 10);
        // Without hinting, glyph widths are not rounded to a pixel grid, so line breaks depend
        // less on the output resolution.
        font.setHintingPreference(QFont::PreferNoHinting);
        return font;
    }();
    re1_.setDefaultFont(richtextFont);

    // Head of page 1.
    z.AktY = 0;
    z.AktBereich = AnsiString(kKopf1);
    // With a printable bottom of 2800 and a footer height of 200, content ends at 2600 and the
    // footer starts there.
    z.Seitenende = pages_.PrintableRect().bottom - static_cast<int64_t>(a.HoeheFuss);
    ElementHinzufuegen(kKopf1, 0, 0);
    BereichZeichnen();
    z.AktY = a.HoeheKopf1;
    posTabelle_.back().Zeile = -2;

    // Opening text; every element of it stands for the opening text.
    if (a.VortextBreite > 0 && !e.Vortext.empty()) {
        z.AktBereich = AnsiString(kVortext);
        RichtextLaden(PlatzhalterErsetzen(e.Vortext, e.Daten));
        ElementHinzufuegen(kVortext, -1, z.AktY);
        TextFliessen(a.VortextLeft, a.VortextBreite, false, kVortext,
                     [this] { ElementHinzufuegen(kVortext, -1, zustand_.AktY); });
    }
    // After an opening text the last entry already holds -1. Without one it is the head's entry,
    // which changes from -2 to -1 here.
    posTabelle_.back().Zeile = -1;

    z.AktBereich = AnsiString(kSpaltenueberschrift);
    BereichZeichnen();
    z.AktY += a.HoeheSpaltenueberschrift;

    const int n = static_cast<int>(e.Daten.Positionen.size());
    for (int r = 0; r < n; ++r) {
        z.AktZeile = r;
        PositionZeichnen(r);
    }
    // The sum block is recorded under the number after the last row: with rows 0 to 4 it gets 5.
    z.AktZeile = n;

    Summenblock();
    Abschluss();
}

void TDokumentRenderer::Zahlungsbedingungen() {
    const TDokumentEingaben& e = E();
    if (e.Daten.DokArt != 'M' && !e.ZBKurz.empty())
        RichtextBlock(e.Zahlungsbedingungen, "ZBs", kZahlungsbedingungen, A().ZBLeft, A().ZBBreite);
}

void TDokumentRenderer::Abschluss() {
    const TDokumentEingaben& e = E();
    Zahlungsbedingungen();
    if (!e.Endtext.empty() && A().EndtextBreite > 0) {
        RichtextBlock(e.Endtext, kEndtext, kEndtext, A().EndtextLeft, A().EndtextBreite);
        ElementHinzufuegen(kEndtext, posTabelle_.back().Zeile + 1, zustand_.Seitenende);
    }
    // No further break follows that would draw the footer of the last page, so it is drawn here.
    FussZeichnen();
}

// Column 10 selects the kind of row; an unknown kind draws nothing. Where room is checked, this
// happens before the area is set and the element recorded, because a break changes the area, AktY
// and the page.
void TDokumentRenderer::PositionZeichnen(int r) {
    const TFormularAllgemein& a = A();
    const TDokumentEingaben& e = E();
    TRenderZustand& z = zustand_;
    const TPositionsZeile& zeile = e.Daten.Positionen[static_cast<size_t>(r)];
    const AnsiString& art = zeile[10];
    if (art == "FT") {
        if (a.FreiertextBreite <= 0) return;
        z.AktBereich = AnsiString(kFreierText);
        ElementHinzufuegen(kFreierText, r, z.AktY);
        RichtextLaden(zeile[8]);
        TextFliessen(a.FreiertextLeft, a.FreiertextBreite, false, kFreierText);
    } else if (art == "NP") {
        FussZeichnen();
        z.SpaltenkopfWiederholen = true;
        NeueSeite();
        z.AktBereich = AnsiString(kMaterialposition);
    } else if (art == "MA" || art == "EV" || art == "AL") {
        // Decided before the room check, so a suppressed row causes no page break. A cell that is
        // not a number counts as 0 too.
        if (e.CBNullMenge && Betrag(zeile[2]) == Currency()) return;
        if (z.Seitenende < z.AktY + a.HoeheMaterialposition) {
            FussZeichnen();
            z.SpaltenkopfWiederholen = true;
            NeueSeite();
        }
        // Added after the break, so the footer and head drawn there work with the sum up to the
        // previous row. EV and AL rows stay out of it.
        if (art == "MA" && e.Daten.DokArt != 'M') z.UebertragSumme += Betrag(zeile[6]);
        z.AktBereich = AnsiString(kMaterialposition);
        ElementHinzufuegen(kMaterialposition, r, z.AktY);
        BereichZeichnen();
        z.AktY += a.HoeheMaterialposition;
        LangtextZeichnen(r);
    } else if (art == "ZS") {
        if (a.HoeheZwischensumme <= 20) return;
        if (z.Seitenende < z.AktY + a.HoeheZwischensumme) {
            FussZeichnen();
            z.SpaltenkopfWiederholen = true;
            NeueSeite();
        }
        // Emptied first, or a subtotal without a discount would carry that of an earlier one.
        z.RabattText.clear();
        z.RabattProzent.clear();
        z.RabattZS.clear();
        if (!zeile[5].empty() && e.Daten.DokArt != 'M') {
            z.RabattText = zeile[8];
            z.RabattProzent = zeile[5];
            // The amount is negated so that the discount lowers the carried sum: 10 in column 5
            // and 250.00 in column 6 give -25.00. The rounded value is both shown and added, which
            // keeps the two in step.
            const Currency rabatt = rtl::RoundCurrency(
                Currency::MulDiv(Betrag(zeile[5]), -Betrag(zeile[6]), Currency::FromInt(100)), 2);
            z.RabattZS = rabatt.Format(2, true);
            z.UebertragSumme += rabatt;
        }
        z.AktBereich = AnsiString(kZwischensumme);
        ElementHinzufuegen(kZwischensumme, r, z.AktY);
        BereichZeichnen();
        z.AktY += a.HoeheZwischensumme;
    }
}

// Expects AktY at the bottom of the row just drawn. The text comes from column 13 for measurement
// layouts, else from column 8, and takes its left edge and width from the text field containing
// @Bezeichnung@; without such a field nothing is printed.
void TDokumentRenderer::LangtextZeichnen(int r) {
    const TDokumentEingaben& e = E();
    const TDokumentFormular& f = *e.Formular;
    if (!f.BezeichnungImFormular || e.Daten.DokArt == 'M') return;
    const TPositionsZeile& zeile = e.Daten.Positionen[static_cast<size_t>(r)];
    // re1_ still holds the previous text. With LangtextUnterdrueckt set nothing new is loaded, and
    // the empty document ends the method below.
    re1_.clear();
    if (IstAufmass(f.Modell.Name)) {
        QString text = ui::ToQt(zeile[13]);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        re1_.setPlainText(text);
    } else if (!f.LangtextUnterdrueckt) {
        RichtextLaden(zeile[8]);
    }
    if (re1_.isEmpty()) return;
    ZusatztextKuerzen(re1_, QStringLiteral("@@"), !e.CBLangText);
    if (re1_.isEmpty()) return;
    const TFormularObjekt* feld = nullptr;
    // The search does not stop at a hit, so the last matching field wins.
    for (const TFormularObjekt& o : f.Modell.Objekte)
        if (o.Typ == otTextfeld && o.Bereich == kMaterialposition && o.Text.find("@Bezeichnung@") != AnsiString::npos)
            feld = &o;
    if (!feld) return;
    TRenderZustand& z = zustand_;
    // Goes back up to the field inside the row: with AktY 1200, a row height of 100 and the field
    // at Y 10, the text starts at 1110. BereichZeichnen has skipped a field holding just the
    // placeholder in this mode.
    if (f.LangtextErsetzt) z.AktY = z.AktY - A().HoeheMaterialposition + feld->Y;
    TextFliessen(feld->X, feld->Width, true, kMaterialposition);
}

void TDokumentRenderer::Summenblock() {
    const TFormularAllgemein& a = A();
    const TDruckSummen& s = E().Daten.Summen;
    TRenderZustand& z = zustand_;
    if (a.HoeheNettosumme <= 20 && a.HoeheMWSt <= 20 && a.HoeheBruttosumme <= 20) return;
    // One tax row per code with a non-zero net sum: with heights 60, 40 and 60 and two such codes
    // the block needs 60 + 2 * 40 + 60 = 200. It is measured in advance so that it moves to a new
    // page as a whole. The drawing loop below must use the same condition.
    int steuerzeilen = 0;
    for (int c = 1; c <= 9; ++c) steuerzeilen += s.Netto[static_cast<size_t>(c)] != Currency();
    const int64_t hoehe = static_cast<int64_t>(a.HoeheNettosumme) + steuerzeilen * static_cast<int64_t>(a.HoeheMWSt) +
                          a.HoeheBruttosumme;
    if (z.AktY + hoehe > z.Seitenende) {
        FussZeichnen();
        // The sums are not positions, so their new page gets no column headings.
        z.SpaltenkopfWiederholen = false;
        NeueSeite();
    }
    ElementHinzufuegen(kNettosumme, z.AktZeile, z.AktY);
    z.AktBereich = AnsiString(kNettosumme);
    BereichZeichnen();
    z.AktY += a.HoeheNettosumme;
    for (int c = 1; c <= 9; ++c) {
        if (s.Netto[static_cast<size_t>(c)] == Currency()) continue;
        z.AktSteuercode = c;
        z.AktBereich = AnsiString(kMWSt);
        BereichZeichnen();
        z.AktY += a.HoeheMWSt;
    }
    z.AktBereich = AnsiString(kBruttosumme);
    BereichZeichnen();
    z.AktY += a.HoeheBruttosumme;
}

void TDokumentRenderer::RichtextBlock(const AnsiString& text, std::string_view element, std::string_view bereich,
                                      int32_t links, int32_t breite) {
    if (text.empty() || breite <= 0) return;
    zustand_.AktBereich = AnsiString(bereich);
    RichtextLaden(PlatzhalterErsetzen(text, E().Daten));
    // Numbered one after the last entry: with the sum block at 5, the payment terms get 6, the
    // closing text 7 and its end mark 8. This needs a filled table, which the head of page 1
    // provides.
    ElementHinzufuegen(element, posTabelle_.back().Zeile + 1, zustand_.AktY);
    TextFliessen(links, breite, false, bereich);
}

void TDokumentRenderer::RichtextLaden(const AnsiString& text) { ui::RtfToDocument(text, re1_); }

// part.next is the position where the text goes on, or 0 when it is finished. Each round closes
// the page and flows the rest into the next one, from the AktY its page event has set. The page
// limit in NeueSeite also ends a flow that makes no progress.
void TDokumentRenderer::TextFliessen(int64_t links, int64_t breite, bool spaltenkopf, std::string_view bereich,
                                     const std::function<void()>& nachUmbruch) {
    TRenderZustand& z = zustand_;
    const report::RichTextFlow flow(re1_, breite);
    report::RichTextPart part = flow.Paint(pages_, 0, report::Rect{links, z.AktY, links + breite, z.Seitenende});
    while (part.next > 0) {
        FussZeichnen();
        z.SpaltenkopfWiederholen = spaltenkopf;
        NeueSeite();
        z.AktBereich = AnsiString(bereich);
        if (nachUmbruch) nachUmbruch();
        part = flow.Paint(pages_, part.next, report::Rect{links, z.AktY, links + breite, z.Seitenende});
    }
    z.AktY = part.bottom;
}

void TDokumentRenderer::ElementHinzufuegen(std::string_view bereich, int32_t zeile, int64_t oben) {
    posTabelle_.push_back(PosTabelleTyp{AnsiString(bereich), zeile, Int32(oben), pages_.PageCount()});
}

// Throws before the page begins, so page 5000 is the last. Callers draw the footer first, as
// drawing then moves to the new page.
void TDokumentRenderer::NeueSeite() {
    if (pages_.PageCount() >= kMaxSeiten) throw SeitenGrenze{};
    pages_.NewPage();
}

// On page 1 no page is finished yet and Zeichnen draws the head itself. On later pages the head
// comes first, because it sets the AktY at which the headings are placed.
void TDokumentRenderer::PrintPreviewNewPage() {
    zustand_.Seite = pages_.PageCount();
    if (pages_.FinishedPages() < 1) return;
    KopfAbSeite2Zeichnen();
    if (zustand_.SpaltenkopfWiederholen) {
        zustand_.AktBereich = AnsiString(kSpaltenueberschrift);
        BereichZeichnen();
        zustand_.AktY += A().HoeheSpaltenueberschrift;
    }
}

void TDokumentRenderer::KopfAbSeite2Zeichnen() {
    zustand_.AktY = 0;
    zustand_.AktBereich = AnsiString(kKopf2);
    BereichZeichnen();
    zustand_.AktY = A().HoeheKopf2;
}

// Only AktY is put back when the method ends; AktBereich stays at the footer.
void TDokumentRenderer::FussZeichnen() {
    AktYWiederherstellen wiederherstellen(zustand_);
    zustand_.AktY = zustand_.Seitenende;
    zustand_.AktBereich = AnsiString(kFuss);
    BereichZeichnen();
}

// Objects are drawn in layout order, so a filled shape has to come before the text that lies on
// it. AktY is only read here; moving it on by the area's height is up to the caller.
void TDokumentRenderer::BereichZeichnen() {
    if (!pages_.Generating()) ui::MessageDlg("Meldung ...", "BeginDoc nicht vorh.", ui::mtInformation, ui::mbOK);
    const TDokumentFormular& f = *E().Formular;
    const int64_t top = zustand_.AktY;
    for (const TFormularObjekt& o : f.Modell.Objekte) {
        if (o.Bereich != zustand_.AktBereich) continue;
        switch (o.Typ) {
        case otBild: BildZeichnen(top, o); break;
        case otRechteck: RechteckZeichnen(top, o); break;
        case otEllipse: EllipseZeichnen(top, o); break;
        case otTextfeld:
            // LangtextZeichnen fills this place. A field with more text around the placeholder
            // does not match and is still drawn.
            if (f.LangtextErsetzt && o.Text == "@Bezeichnung@") break;
            TextfeldZeichnen(top, o);
            break;
        default: break;
        }
    }
}

void TDokumentRenderer::TextfeldZeichnen(int64_t top, const TFormularObjekt& o) {
    const AnsiString text = o.Text.find('@') != AnsiString::npos ? TextfeldErsetzen(o.Text, E().Daten, zustand_) : o.Text;
    if (text.empty()) return;
    const report::TextAlign align = o.Align == taRechts  ? report::TextAlign::Right
                                    : o.Align == taMitte ? report::TextAlign::Center
                                                         : report::TextAlign::Left;
    pages_.DrawTextInRect(ObjektRect(top, o), ui::ToQt(text), Schrift(o), align, true, 10);
}

void TDokumentRenderer::RechteckZeichnen(int64_t top, const TFormularObjekt& o) {
    pages_.DrawRectangle(ObjektRect(top, o), report::Pen{report::ColorFromBgr(static_cast<uint32_t>(o.LinienFarbe)), 0},
                         report::Brush{report::ColorFromBgr(static_cast<uint32_t>(o.FuellFarbe)), Qt::SolidPattern});
}

void TDokumentRenderer::EllipseZeichnen(int64_t top, const TFormularObjekt& o) {
    pages_.DrawEllipse(ObjektRect(top, o), report::Pen{report::ColorFromBgr(static_cast<uint32_t>(o.LinienFarbe)), 0},
                       report::Brush{report::ColorFromBgr(static_cast<uint32_t>(o.FuellFarbe)), Qt::SolidPattern});
}

void TDokumentRenderer::BildZeichnen(int64_t top, const TFormularObjekt& o) {
    auto bild = BildLaden(o.ImagePath);
    if (bild) pages_.DrawImage(ObjektRect(top, o), std::move(bild), true);
}

// A failed read is cached as null too, so a missing picture that recurs on many pages is looked up
// once. The path is enough as key because the client folder stays the same during a rendering.
std::shared_ptr<const QImage> TDokumentRenderer::BildLaden(const AnsiString& imagePath) {
    auto it = bilder_.find(imagePath);
    if (it != bilder_.end()) return it->second;
    auto bild = BildLesen(E().Mandantenordner, imagePath);
    bilder_.emplace(imagePath, bild);
    return bild;
}

void ZusatztextKuerzen(QTextDocument& re, const QString& marker, bool bisEnde) {
    QTextCursor fund = re.find(marker, 0, QTextDocument::FindCaseSensitively);
    if (fund.isNull()) return;
    if (!bisEnde) {
        fund.removeSelectedText();
        return;
    }
    const int pos = fund.selectionStart();
    if (pos == 0) {
        re.clear();
        return;
    }
    QTextCursor cursor(&re);
    cursor.setPosition(pos);
    // In "Text", a line break and "@@Extra" the marker is at position 5, column 0 of the second
    // line; cutting from 4 takes the break along and leaves "Text". In "A @@B" the cut starts at
    // 2.
    const bool zeilenanfang = report::RichEditSpalte(cursor) == 0 && report::RichEditZeile(cursor) > 0;
    cursor.setPosition(zeilenanfang ? pos - 1 : pos);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// Walks down from the folder one component at a time, so the layout path Bilder\LOGO.bmp finds
// bilder/logo.bmp on a case-sensitive file system. If several names differ only in case and none
// matches exactly, the first one listed is taken.
std::string BildDatei(const std::string& ordner, std::string_view imagePath) {
    // A stored path never leads out of the client folder.
    if (!rtl::IsConfinedName(imagePath)) return {};
    namespace fs = std::filesystem;
    std::string pfad = rtl::Cp1252ToUtf8(AnsiString(imagePath));
    std::replace(pfad.begin(), pfad.end(), '\\', '/');
    fs::path aktuell(ordner);
    std::error_code ec;
    for (const QString& teil : QString::fromStdString(pfad).split(QChar('/'), Qt::SkipEmptyParts)) {
        fs::path exakt = aktuell / teil.toStdString();
        if (fs::exists(exakt, ec)) {
            aktuell = exakt;
            continue;
        }
        bool gefunden = false;
        for (fs::directory_iterator it(aktuell, ec), end; !ec && it != end; it.increment(ec)) {
            if (QString::fromStdString(it->path().filename().string()).compare(teil, Qt::CaseInsensitive) == 0) {
                aktuell = it->path();
                gefunden = true;
                break;
            }
        }
        if (!gefunden) return {};
    }
    return aktuell.string();
}

std::shared_ptr<const QImage> BildLesen(const std::string& ordner, std::string_view imagePath) {
    const std::string datei = BildDatei(ordner, imagePath);
    if (datei.empty()) return nullptr;
    // Opened beneath the client folder: a folder or file on the way that
    // is a link leading out ("Bilder" -> "../aussen") is refused although
    // the name stays inside. Never opened unless a regular file of bounded
    // size: a FIFO or a device would block or never end.
    const std::string relativ = std::filesystem::path(datei).lexically_relative(ordner).string();
    int fd = -1;
    if (relativ.empty() || rtl::OpenConfined(ordner, relativ, fd) != 0) return nullptr;
    QFile file;
    // AutoCloseHandle makes file the owner of the descriptor, so the later returns close it. Only
    // when open fails must it be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    if (file.size() > kBildDateiMax) return nullptr;
    // This is a setting of the whole process, not of this one reader.
    QImageReader::setAllocationLimit(kBildSpeicherMB);
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    QImage bild = reader.read();
    if (bild.isNull()) return nullptr;
    return std::make_shared<const QImage>(std::move(bild));
}

}  // namespace print
