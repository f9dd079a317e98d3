// Rendering documents to PDF: 100 invoices of 20 positions with an opening
// text, payment terms and a JPEG logo, each loaded from its layout file,
// rendered into the page store and written to its own PDF (600 dpi). Beside
// it the bare cost of Qt's PDF output: the same kind of pages (the same texts,
// shapes, logo and rich text at the same places) drawn by a hand-written
// QPainter loop straight into QPdfWriter.

#include <chrono>
#include <cstdio>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include "app/print/document_renderer.h"
#include "bench/gui_main.h"
#include "app/print/layout_writer.h"
#include "app/print/main_form_layouts.h"
#include "platform/ui/rich_text.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace print;
using Clock = std::chrono::steady_clock;

constexpr int kRechnungen = 100;

// Pages per second of the last run of each, for the ratio printed at the end.
double gRendererSeitenJeS = 0;
double gBlankSeitenJeS = 0;
constexpr int kPositionen = 20;

const char* kZahlungsbedingungen =
    "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Zahlbar innerhalb von 14 Tagen mit 2 % Skonto, "
    "innerhalb von 30 Tagen ohne Abzug.\\par}";

struct Mandant {
    testsupport::TempDir dir;
    std::vector<TPositionsZeile> zeilen = printtest::Artikelzeilen(kPositionen);
    AnsiString vortext;
    Mandant() {
        QImage logo(600, 300, QImage::Format_RGB32);
        for (int y = 0; y < logo.height(); ++y)
            for (int x = 0; x < logo.width(); ++x) logo.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        logo.save(QString::fromStdString(dir.File("logo.jpg")), "JPEG", 85);
        TDokumentFormular f = printtest::Test500();
        TFormularObjekt bild;
        bild.Bereich = AnsiString(kKopf1);
        bild.Typ = otBild;
        bild.X = 1500;
        bild.Y = 450;
        bild.Width = 400;
        bild.Height = 200;
        bild.ImagePath = "logo.jpg";
        f.Modell.Objekte.push_back(bild);
        TLayoutMeldung meldung;
        LayoutSpeichern(f.Modell, AnsiString(dir.File("Test500.frmx")), meldung);
        for (int i = 1; i <= 8; ++i) vortext += "Sehr geehrte Damen und Herren, wir berechnen Ihnen Zeile " + std::to_string(i) + ".\r\n";
    }
};

void BM_DocumentToPdf(benchmark::State& state) {
    Mandant m;
    double renderSekunden = 0, pdfSekunden = 0;
    int64_t seiten = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRechnungen; ++i) {
            const auto t0 = Clock::now();
            TDokumentFormular formular;
            FormularLaden(m.dir.path().string(), 'R', "Test500", "", formular);
            TDokumentEingaben e = printtest::Rechnung(formular, m.zeilen);
            e.Vortext = m.vortext;
            e.ZBKurz = "14T";
            e.Zahlungsbedingungen = kZahlungsbedingungen;
            e.Mandantenordner = m.dir.path().string();
            report::PageSet pages;
            TDokumentRenderer renderer(pages);
            renderer.DokumentZeichnen(e);
            const auto t1 = Clock::now();
            pages.WritePdf(QString::fromStdString(m.dir.File("r" + std::to_string(i) + ".pdf")), 600);
            const auto t2 = Clock::now();
            renderSekunden += std::chrono::duration<double>(t1 - t0).count();
            pdfSekunden += std::chrono::duration<double>(t2 - t1).count();
            seiten += pages.PageCount();
        }
    }
    state.counters["pages"] = static_cast<double>(seiten) / static_cast<double>(state.iterations());
    gRendererSeitenJeS = static_cast<double>(seiten) / (renderSekunden + pdfSekunden);
    state.counters["pages_per_s"] = gRendererSeitenJeS;
    state.counters["render_ms"] = 1000 * renderSekunden / static_cast<double>(state.iterations());
    state.counters["pdf_ms"] = 1000 * pdfSekunden / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DocumentToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same two pages by hand: head with frame, ellipse, texts and logo, the
// opening text, 20 rows of three texts, the footer; page 2 the head from
// page 2, the sum block and the payment terms.
void BM_BareQPainterPdf(benchmark::State& state) {
    Mandant m;
    const QImage logo(QString::fromStdString(m.dir.File("logo.jpg")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    QTextDocument vortext, zb;
    vortext.setDefaultFont(font);
    zb.setDefaultFont(font);
    ui::RtfToDocument(m.vortext, vortext);
    ui::RtfToDocument(kZahlungsbedingungen, zb);
    int64_t seiten = 0;
    const auto beginn = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kRechnungen; ++i) {
            QPdfWriter writer(QString::fromStdString(m.dir.File("b" + std::to_string(i) + ".pdf")));
            writer.setResolution(600);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter p(&writer);
            p.scale(600.0 / 254, 600.0 / 254);
            p.setFont(font);
            auto text = [&](double x, double y, const QString& s) { p.drawText(QPointF(x, y + 30), s); };
            // A rich text 1700 units wide at (200, top), laid out at 96 dpi.
            auto richtext = [&](QTextDocument& doc, double top) {
                p.save();
                p.translate(200, top);
                p.scale(254.0 / 96, 254.0 / 96);
                doc.setTextWidth(1700 * 96 / 254.0);
                doc.drawContents(&p);
                p.restore();
            };
            p.setBrush(QColor(0xD0, 0xE0, 0xF0));
            p.drawRect(QRectF(200, 150, 1700, 250));
            p.setBrush(Qt::yellow);
            p.drawEllipse(QRectF(1600, 170, 250, 200));
            text(250, 200, QStringLiteral("Rechnung 1042"));
            text(250, 600, QStringLiteral("Muster GmbH"));
            p.drawImage(QRectF(1500, 450, 400, 200), logo);
            richtext(vortext, 1000);
            double y = 1400;
            for (const TPositionsZeile& z : m.zeilen) {
                text(220, y, QString::fromStdString(z[0]));
                text(400, y, QString::fromStdString(z[1]));
                text(1800, y, QString::fromStdString(z[6]));
                y += 50;
            }
            p.drawLine(QPointF(200, 2790), QPointF(1900, 2790));
            text(1600, 2830, QStringLiteral("Übertrag: 210,00"));
            writer.newPage();
            text(200, 200, QStringLiteral("Rechnung 1042 Seite 2ff"));
            for (int k = 0; k < 4; ++k) text(1500, 520 + 100.0 * k, QStringLiteral("Netto 210,00 €"));
            richtext(zb, 900);
            p.drawLine(QPointF(200, 2790), QPointF(1900, 2790));
            p.end();
            seiten += 2;
        }
    }
    gBlankSeitenJeS = static_cast<double>(seiten) / std::chrono::duration<double>(Clock::now() - beginn).count();
    state.counters["pages_per_s"] = gBlankSeitenJeS;
}
BENCHMARK(BM_BareQPainterPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const int result = GuiBenchmarkMain(argc, argv);
    if (gRendererSeitenJeS > 0 && gBlankSeitenJeS > 0)
        std::printf("bare QPainter pages/s : renderer pages/s = %.2f\n", gBlankSeitenJeS / gRendererSeitenJeS);
    return result;
}
