// The XRechnung writer: invoices of 20 lines written 1,000 times, alone and
// with saving three 100 KB attachments, beside a bare QXmlStreamWriter loop
// that writes the same elements (names, attributes, texts prepared
// beforehand). Prints the writer's time per invoice and its ratio to the
// bare loop.

#include <QByteArray>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/print/mail_message.h"
#include "app/print/xrechnung/xrechnung_writer.h"
#include "tests/app/print/xrechnung/xr_daten.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace xrechnung;
using rtl::Currency;

// Builds the invoice that the benchmarks write. The fixture supplies the header data; its lines
// are replaced by 20 generated ones and the totals computed again, so that net, tax and gross
// agree with those lines. The tax code, 1 or 2, is the index into Netto, Steuer and Ust.
TXRechnungDaten Rechnung() {
    TXRechnungDaten d = xrtest::Vollstaendig();
    d.Zeilen.clear();
    // The loop below adds to Netto, so it has to start from zero or the fixture's own sums would
    // stay in the totals.
    d.Netto = {};
    d.Ust = {};
    d.Vortext = "Sehr geehrte Damen & Herren,\r\nwir berechnen Ihnen:";
    d.Steuer[1] = Currency::FromInt(19);
    d.Steuer[2] = Currency::FromInt(7);
    for (int i = 0; i < 20; ++i) {
        // Lines i = 0, 4, 8, 12 and 16 take code 2 (7 percent), the other fifteen code 1 (19
        // percent), so both tax rates occur in the invoice.
        const int code = i % 4 == 0 ? 2 : 1;
        const Currency menge = Currency::FromInt(1 + i);
        const Currency preis = Currency::Parse("12,50");
        const Currency gesamt = rtl::RoundCurrency(menge * preis, 2);
        d.Zeilen.push_back({std::to_string(i + 1), "Position " + std::to_string(i + 1),
                            menge.ToString(), "Stk", "12,50", "0", gesamt.Format(2),
                            std::to_string(code), "Langtext & mehr", "MA"});
        d.Netto[static_cast<size_t>(code)] += gesamt;
    }
    // Tax is taken from the net sum of each rate and rounded once, not line by line. Code 2 has
    // the quantities 1 + 5 + 9 + 13 + 17 = 45, so 562.50 net and 39.375 tax before rounding.
    for (size_t c : {1u, 2u})
        d.Ust[c] = rtl::RoundCurrency(
            Currency::MulDiv(d.Netto[c], d.Steuer[c], Currency::FromInt(100)), 2);
    d.GesNettoOR = d.GesNetto = d.Netto[1] + d.Netto[2];
    d.GesBrutto = d.GesNetto + d.Ust[1] + d.Ust[2];
    d.Zeitstempel = "13.12.2026 10:00:00";
    return d;
}

// The writer's elements as a token list, for the bare loop.
struct Token {
    // The type decides which of the other fields are filled: name and attributes for a start
    // element, text for characters and comments, none for an end element.
    QXmlStreamReader::TokenType typ;
    QString name;
    QXmlStreamAttributes attribute;
    QString text;
};

// Parses finished XML into owned strings, so that the bare loop replays it without any parsing in
// its measured time.
std::vector<Token> Tokens(const QString& xml) {
    std::vector<Token> t;
    QXmlStreamReader r(xml);
    // With namespace processing off, xmlns declarations are reported as ordinary attributes and
    // prefixes stay in the qualified name, so the replay can write both back as they were.
    r.setNamespaceProcessing(false);
    while (!r.atEnd()) {
        r.readNext();
        switch (r.tokenType()) {
            case QXmlStreamReader::StartElement:
                t.push_back({r.tokenType(), r.qualifiedName().toString(), r.attributes(), {}});
                break;
            case QXmlStreamReader::EndElement:
                t.push_back({r.tokenType(), {}, {}, {}});
                break;
            case QXmlStreamReader::Characters:
                // Whitespace between elements is only indentation. The replay formats its output
                // itself, and kept whitespace would be written as text on top of that.
                if (!r.isWhitespace()) t.push_back({r.tokenType(), {}, {}, r.text().toString()});
                break;
            case QXmlStreamReader::Comment:
                t.push_back({r.tokenType(), {}, {}, r.text().toString()});
                break;
            default:
                break;
        }
    }
    return t;
}

std::map<std::string, double> zeiten;  // ms per invoice

// Turns the summed seconds of a whole run into milliseconds per invoice: 0.5 s over 1,000
// iterations gives 0.5. main looks the result up by the same name, so a name changed here must
// change there too.
void Merken(benchmark::State& state, const char* name, double sekunden) {
    zeiten[name] = sekunden * 1000.0 / static_cast<double>(state.iterations());
    state.counters["ms_je_Rechnung"] = zeiten[name];
}

void BM_XRechnungWriter(benchmark::State& state) {
    const TXRechnungDaten d = Rechnung();
    double s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TXRErgebnis e = XRechnungErzeugen(d);
        benchmark::DoNotOptimize(e.Xml);
        // The clock is read before e is destroyed, so freeing the result is not part of this sum.
        s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Merken(state, "writer", s);
}
BENCHMARK(BM_XRechnungWriter)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_XRechnungMitAnlagen(benchmark::State& state) {
    const TXRechnungDaten d = Rechnung();
    testsupport::TempDir ordner;
    std::vector<TXRAnlage> anlagen;
    // The Base64 text is prepared before the loop, so encoding is not measured; only inserting the
    // longer text (4 characters for every 3 bytes) is.
    for (const char* n : {"a.pdf", "b.png", "c.csv"})
        anlagen.push_back(
            {n, QByteArray::fromStdString(print::Base64(std::string(100 * 1024, 'x')))});
    const QString ziel = QString::fromStdString(ordner.File("Rechnung.xml"));
    double s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const TXRErgebnis e = XRechnungErzeugen(d);
        QByteArray aus;
        // An empty return means the attachments went in; any other result marks the run as failed.
        if (!AnlagenEinfuegen(e.Xml, anlagen, aus).empty()) state.SkipWithError("not well-formed");
        // QSaveFile writes to a temporary file and commit() puts it in place of the target, so
        // each measured save after the first includes replacing the previous file.
        QSaveFile f(ziel);
        f.open(QIODevice::WriteOnly);
        f.write(aus);
        f.commit();
        s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Merken(state, "writer+Anlagen", s);
}
BENCHMARK(BM_XRechnungMitAnlagen)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_QXmlStreamWriterBlank(benchmark::State& state) {
    const std::vector<Token> tokens = Tokens(XRechnungErzeugen(Rechnung()).Xml);
    double s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QByteArray aus;
        QXmlStreamWriter w(&aus);
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(3);
        w.writeStartDocument(QStringLiteral("1.0"));
        for (const Token& t : tokens) {
            switch (t.typ) {
                case QXmlStreamReader::StartElement:
                    w.writeStartElement(t.name);
                    w.writeAttributes(t.attribute);
                    break;
                case QXmlStreamReader::EndElement:
                    w.writeEndElement();
                    break;
                case QXmlStreamReader::Comment:
                    w.writeComment(t.text);
                    break;
                // Only Characters tokens get here, since Tokens stores no other kinds than the
                // four handled in this switch.
                default:
                    w.writeCharacters(t.text);
            }
        }
        w.writeEndDocument();
        // Decoding the bytes into a QString is part of the measured time.
        const QString text = QString::fromUtf8(aus);
        benchmark::DoNotOptimize(text);
        s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    Merken(state, "QXmlStreamWriter", s);
}
BENCHMARK(BM_QXmlStreamWriterBlank)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter on the command line can leave runs out. The ratio needs both of these
    // entries, and count() tests for them without inserting a zero as operator[] would.
    if (zeiten.count("writer") && zeiten.count("QXmlStreamWriter")) {
        std::printf(
            "writer %.3f ms/invoice, with three 100 KB attachments saved %.3f ms, bare "
            "QXmlStreamWriter %.3f ms; "
            "writer/bare %.2f\n",
            zeiten["writer"], zeiten["writer+Anlagen"], zeiten["QXmlStreamWriter"],
            zeiten["writer"] / zeiten["QXmlStreamWriter"]);
    }
    return 0;
}
