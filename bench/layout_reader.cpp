// The document reader loads the layout before every preview and print: a
// 511-object layout read from disk 1,000 times, beside a bare
// QXmlStreamReader pass over the same bytes (tokens only, nothing kept).

#include <QByteArray>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

#include <fstream>

#include "app/print/document_layout.h"
#include "app/print/layout_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace print;

TFormularModell GrossesFormular() {
    TFormularModell m;
    m.Allgemein = EditorVorgaben();
    for (int i = 0; i < kMaxObjekte; ++i) {
        TFormularObjekt o;
        // Areas change every 40 objects through the indices 0, 1, 2, 3 and 6: objects 120 to 159
        // get 3, 160 to 199 get 6, and 200 starts again at 0.
        o.Bereich = AnsiString(kBereiche[static_cast<size_t>(i / 40) % 5 == 4 ? 6 : static_cast<size_t>(i / 40) % 5]);
        o.Typ = 1 + i % 5;
        o.X = i;
        o.Y = 2 * i;
        o.Height = 40;
        o.Width = 400;
        o.ImagePath = "C:\\Bilder\\logo.bmp";
        o.LinienFarbe = 0xFF;
        o.FuellFarbe = 0xFFFFFF;
        // Every third text holds an ampersand, which XML has to escape, and bytes beyond ASCII, so
        // the reader has more to do than copy plain text.
        o.Text = i % 3 == 0 ? "@Menge@ \x80 & Co. \x84Muster\x93" : "Rechnung Nr. @Dokumentnummer@";
        o.FontName = "Arial";
        o.FontStyle = fsBold;
        o.FontSize = 10;
        m.Objekte.push_back(o);
    }
    return m;
}

// Keeps the same layout twice, as a file for the document reader and in memory for the bare XML
// pass, so both work on identical bytes.
struct Datei {
    testsupport::TempDir Ordner;
    std::string Bytes;
    Datei() {
        Bytes = LayoutText(GrossesFormular(), "Gross.frmx");
        std::ofstream(Ordner.File("Gross.frmx"), std::ios::binary) << Bytes;
    }
};

Datei& Fixture() {
    // Built on the first call and shared by both benchmarks; the writing happens before their
    // loops and is not measured.
    static Datei datei;
    return datei;
}

void BM_DokumentFormularLaden(benchmark::State& state) {
    Datei& d = Fixture();
    const AnsiString ordner = d.Ordner.path().string();
    TDokumentFormular formular;
    TLayoutMeldung meldung;
    for (auto _ : state) {
        if (!DokumentFormularLaden(ordner, "Gross", formular, meldung)) state.SkipWithError("not read");
        benchmark::DoNotOptimize(formular.Modell.Objekte.data());
    }
    state.counters["objects"] = static_cast<double>(formular.Modell.Objekte.size());
    state.counters["bytes"] = static_cast<double>(d.Bytes.size());
}
// The fixed number of iterations gives both benchmarks the same amount of work.
BENCHMARK(BM_DokumentFormularLaden)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_BareQXmlStreamReader(benchmark::State& state) {
    Datei& d = Fixture();
    for (auto _ : state) {
        // fromRawData does not copy, so the bytes have to outlive the reader; the static fixture
        // sees to that.
        QXmlStreamReader xml(QByteArray::fromRawData(d.Bytes.data(), static_cast<qsizetype>(d.Bytes.size())));
        int64_t tokens = 0;
        // atEnd() also turns true after an error, so broken input ends the loop and is reported by
        // hasError() below.
        while (!xml.atEnd()) {
            xml.readNext();
            ++tokens;
        }
        if (xml.hasError()) state.SkipWithError("not well-formed");
        benchmark::DoNotOptimize(tokens);
    }
}
BENCHMARK(BM_BareQXmlStreamReader)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
