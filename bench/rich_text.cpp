// Reading and writing the stored rich texts (RTF) through Qt's text
// documents, beside Qt's own HTML import and export of the same content: one
// long text of 100 KB and 10,000 short position texts.

#include <benchmark/benchmark.h>

#include "bench/gui_main.h"

#include <memory>
#include <string>
#include <vector>

#include <QTextDocument>

#include "platform/ui/rich_text.h"

namespace {

using rtl::AnsiString;

// Times reading, writing and plain-text extraction of RTF through the ui functions, and the
// matching HTML import and export by QTextDocument. The input is built once: two generators make
// RTF strings, and a shared corpus parses them into documents and exports those to HTML, so both
// formats carry the same content. Benchmarks fetch the corpus before their timing loop, so
// whichever runs first builds it outside the measured time. The long-text benchmarks convert one
// text per iteration; the short-text ones go through the whole set and report the time per text.
constexpr int kShortTexts = 10000;

// Opens the outer RTF group and leaves it open, so a text that starts with this must end with a
// closing brace. The fonts \f0 to \f2 and the colour \cf1 used in the texts are defined here.
const std::string kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 "
    "Arial;}{\\f1\\froman\\fcharset0 Times New "
    "Roman;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n"
    "\\viewkind4\\uc1\\pard\\lang1031\\f0\\fs20 ";

// About 100 KB of paragraphs as the control writes them: mixed character
// formats, umlauts, a centred heading and bulleted items now and then.
AnsiString LongText() {
    AnsiString rtf = kHead;
    // The size is tested before a pass adds to it, so the text ends a little over 102,400 bytes,
    // never under.
    for (int n = 1; rtf.size() < 100 * 1024; ++n) {
        // Headings come before items 1, 21, 41 and so on; n = 21 gives 21 / 20 + 1 = 2, so they
        // are numbered without gaps.
        if (n % 20 == 1)
            rtf += "\\pard\\qc\\b\\fs28 Abschnitt " + std::to_string(n / 20 + 1) +
                   "\\b0\\fs20\\par\r\n\\pard ";
        if (n % 7 == 0) {
            rtf +=
                "\\pard{\\pntext\\f2\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'b7}}"
                "\\fi-360\\li360 ";
        }
        // A \' escape takes exactly two hex digits, so \'dfe is the byte DF followed by the letter
        // e. The first space after \b0 ends the control word; the second one is text.
        rtf += "Position " + std::to_string(n) +
               ": Lieferung und Montage von \\b Fenstern\\b0  aus \\i Eiche\\i0 , Farbe \\cf1 "
               "rot\\cf0 , "
               "Ma\\'dfe 120 x 80 cm, \\f1 inklusive Beschl\\'e4ge und Abdichtung\\f0 , Preis "
               "1.234,50 \\'80.\\par\r\n";
        // \pard resets the paragraph format; without it the bullet's indent would carry over to
        // the next items.
        if (n % 7 == 0) rtf += "\\pard ";
    }
    return rtf + "}\r\n";
}

std::vector<AnsiString> ShortTexts() {
    std::vector<AnsiString> texts;
    texts.reserve(kShortTexts);
    for (int n = 0; n < kShortTexts; ++n) {
        // n % 90 + 10 keeps the width at two digits, 10 to 99: n = 95 gives 15.
        texts.push_back(kHead + "Fensterfl\\'fcgel Nr. " + std::to_string(n) +
                        ", \\b Eiche natur\\b0 , " + std::to_string(n % 90 + 10) +
                        " x 120 cm\\par\r\nmit Dreh-Kipp-Beschlag\\par\r\n}\r\n");
    }
    return texts;
}

// Members are initialised in the order they are declared, and LongDocument reads LongRtf, LongHtml
// reads LongDocument. Moving one above its source would read a member not yet constructed.
struct Corpus {
    AnsiString LongRtf = LongText();
    std::unique_ptr<QTextDocument> LongDocument = ui::RtfToDocument(LongRtf);
    QString LongHtml = LongDocument->toHtml();
    std::vector<AnsiString> ShortRtf = ShortTexts();
    std::vector<std::unique_ptr<QTextDocument>> ShortDocuments;
    std::vector<QString> ShortHtml;

    Corpus() {
        // The same index in ShortRtf, ShortDocuments and ShortHtml stands for the same text.
        for (const AnsiString& rtf : ShortRtf) {
            ShortDocuments.push_back(ui::RtfToDocument(rtf));
            ShortHtml.push_back(ShortDocuments.back()->toHtml());
        }
    }
};

const Corpus& TheCorpus() {
    // Built on the first call, which comes from a running benchmark; by then the global kHead has
    // been initialised.
    static const Corpus corpus;
    return corpus;
}

void PerText(benchmark::State& state, int texts) {
    // kIsRate divides the number of texts by the elapsed time and kInvert turns that round: 5
    // iterations of 10,000 texts in 2 s are 25,000 texts per second, shown as 40 microseconds.
    // Called after the loop, when the iteration count is final.
    state.counters["per_text"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * texts,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadLongRtf(benchmark::State& state) {
    const AnsiString& rtf = TheCorpus().LongRtf;
    // The returned document is destroyed within the iteration, so freeing it is part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(ui::RtfToDocument(rtf));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_ReadLongRtf)->Unit(benchmark::kMicrosecond);

void BM_ReadLongHtml(benchmark::State& state) {
    const QString& html = TheCorpus().LongHtml;
    for (auto _ : state) {
        // A new document per iteration, so that construction and destruction count here as they do
        // for RTF.
        QTextDocument document;
        document.setHtml(html);
        benchmark::DoNotOptimize(document.characterCount());
    }
}
BENCHMARK(BM_ReadLongHtml)->Unit(benchmark::kMicrosecond);

void BM_WriteLongRtf(benchmark::State& state) {
    const QTextDocument& document = *TheCorpus().LongDocument;
    for (auto _ : state) benchmark::DoNotOptimize(ui::DocumentToRtf(document));
}
BENCHMARK(BM_WriteLongRtf)->Unit(benchmark::kMicrosecond);

void BM_WriteLongHtml(benchmark::State& state) {
    const QTextDocument& document = *TheCorpus().LongDocument;
    for (auto _ : state) benchmark::DoNotOptimize(document.toHtml());
}
BENCHMARK(BM_WriteLongHtml)->Unit(benchmark::kMicrosecond);

void BM_LongPlainText(benchmark::State& state) {
    const AnsiString& rtf = TheCorpus().LongRtf;
    for (auto _ : state) benchmark::DoNotOptimize(ui::RtfToPlainText(rtf));
}
BENCHMARK(BM_LongPlainText)->Unit(benchmark::kMicrosecond);

void BM_ReadShortRtf(benchmark::State& state) {
    const auto& texts = TheCorpus().ShortRtf;
    for (auto _ : state) {
        for (const AnsiString& rtf : texts) benchmark::DoNotOptimize(ui::RtfToDocument(rtf));
    }
    PerText(state, kShortTexts);
}
BENCHMARK(BM_ReadShortRtf)->Unit(benchmark::kMillisecond);

void BM_ReadShortHtml(benchmark::State& state) {
    const auto& texts = TheCorpus().ShortHtml;
    for (auto _ : state) {
        for (const QString& html : texts) {
            QTextDocument document;
            document.setHtml(html);
            benchmark::DoNotOptimize(document.characterCount());
        }
    }
    PerText(state, kShortTexts);
}
BENCHMARK(BM_ReadShortHtml)->Unit(benchmark::kMillisecond);

void BM_WriteShortRtf(benchmark::State& state) {
    const auto& documents = TheCorpus().ShortDocuments;
    for (auto _ : state) {
        for (const auto& document : documents)
            benchmark::DoNotOptimize(ui::DocumentToRtf(*document));
    }
    PerText(state, kShortTexts);
}
BENCHMARK(BM_WriteShortRtf)->Unit(benchmark::kMillisecond);

void BM_WriteShortHtml(benchmark::State& state) {
    const auto& documents = TheCorpus().ShortDocuments;
    for (auto _ : state) {
        for (const auto& document : documents) benchmark::DoNotOptimize(document->toHtml());
    }
    PerText(state, kShortTexts);
}
BENCHMARK(BM_WriteShortHtml)->Unit(benchmark::kMillisecond);

void BM_ShortPlainText(benchmark::State& state) {
    const auto& texts = TheCorpus().ShortRtf;
    for (auto _ : state) {
        for (const AnsiString& rtf : texts) benchmark::DoNotOptimize(ui::RtfToPlainText(rtf));
    }
    PerText(state, kShortTexts);
}
BENCHMARK(BM_ShortPlainText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return GuiBenchmarkMain(argc, argv); }
