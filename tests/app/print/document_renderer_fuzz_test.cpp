// Seeded random layouts (heights of every size and sign, objects of every
// type in every area, pictures good and bad) over random grids (every kind,
// quantities, long texts with "@@") through the renderer and a replay into a
// small image: pages or the page-limit message, never a crash, a leak or a
// hang. BELVORA_FUZZ_ITERATIONS runs longer by hand.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include <QImage>

#include <gtest/gtest.h>

#include "app/print/document_renderer.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

namespace print {
namespace {

// Aborts the program when a case runs longer than its limit.
class Wachhund {
public:
    explicit Wachhund(std::chrono::seconds grenze) : grenze_(grenze), thread_([this] { Wachen(); }) {}
    // The thread must be joined here, because destroying a joinable std::thread ends the program.
    // The flag is set under the mutex and the lock is released before the join, since Wachen needs
    // the mutex to see the flag and leave.
    ~Wachhund() {
        {
            std::lock_guard<std::mutex> lock(m_);
            ende_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Restarts the clock for the next case. It has to be called at the start of each case, or the
    // time of several cases adds up against one limit.
    void Fall(int nummer) {
        std::lock_guard<std::mutex> lock(m_);
        fall_ = nummer;
        beginn_ = std::chrono::steady_clock::now();
    }

private:
    void Wachen() {
        std::unique_lock<std::mutex> lock(m_);
        while (!ende_) {
            // The wait gives up the mutex, so Fall and the destructor can get in. It wakes at
            // least about every 200 ms, so a limit of 10 s is noticed at roughly 10.2 s.
            cv_.wait_for(lock, std::chrono::milliseconds(200));
            if (!ende_ && std::chrono::steady_clock::now() - beginn_ > grenze_) {
                std::fprintf(stderr, "case %d ran longer than %lld s\n", fall_, static_cast<long long>(grenze_.count()));
                // A hung case cannot be stopped from another thread, so the whole program ends.
                // The case number printed before it, together with the seed, is enough to repeat
                // the run.
                std::abort();
            }
        }
    }
    std::chrono::seconds grenze_;
    std::mutex m_;
    std::condition_variable cv_;
    bool ende_ = false;
    int fall_ = 0;
    // The clock starts with the object, so time spent before the first call of Fall counts too.
    std::chrono::steady_clock::time_point beginn_ = std::chrono::steady_clock::now();
    // Must stay the last member. Members are initialised in declaration order, and the new thread
    // uses the mutex, the condition variable and the fields above at once.
    std::thread thread_;
};

// Source of all random choices. std::mt19937 gives the same sequence for a seed on every platform,
// and the plain modulo keeps the derived values equal too. Adding, removing or moving a draw
// changes everything drawn after it, so an old seed then no longer leads to the same case.
class Zufall {
public:
    explicit Zufall(unsigned seed) : rng_(seed) {}
    // Returns 0 to n - 1; n must be positive, since 0 would divide by zero.
    int Bis(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    // Oft(75) is true for the draws 0 to 74, so in about 75 of 100 calls.
    bool Oft(int prozent) { return Bis(100) < prozent; }
    template <typename T, size_t N>
    const T& Aus(const T (&liste)[N]) { return liste[Bis(static_cast<int>(N))]; }
    // Three draws in four give an ordinary height of 0 to 599. The rest come from the list, which
    // holds 20 and 21 because a subtotal of height 20 prints nothing and one of 21 is drawn.
    int32_t Hoehe() {
        static const int32_t kExtrem[] = {0, 20, 21, -1, -500, 3000, 100000, INT32_MAX, INT32_MIN, INT32_MIN + 1};
        return Oft(75) ? Bis(600) : Aus(kExtrem);
    }

private:
    std::mt19937 rng_;
};

// Joins up to 11 pieces. Single, double and triple "@" can meet, so markers also arise across
// piece borders, at the very start or several times. The last piece has bytes above 0x7F, and 40 %
// of the texts are wrapped as RTF, empty ones included.
AnsiString Langtext(Zufall& z) {
    static const char* const kTeile[] = {"Erster Teil", "@@", "\r\n", "Zweiter Teil mit etwas mehr Text", "@", "@@@",
                                         "Zeile", "\t", "\x80 \xE4\xF6\xFC"};
    AnsiString text;
    for (int i = z.Bis(12); i > 0; --i) text += z.Aus(kTeile);
    if (z.Oft(40)) text = "{\\rtf1\\ansi " + text + "\\par}";
    return text;
}

TDokumentFormular Layout(Zufall& z) {
    static const char* const kBereichExtra[] = {"Summenblock", "", "Kopf", "fuss"};
    static const char* const kTexte[] = {"@Uebertrag@", "@Bezeichnung@", "@PosNr@ @Preis@", "@GesNetto@", "@MW@ @SC@",
                                         "Text & mehr", "@RabattZS@ @RabattText@ @RabattProzent@", "a\r\nb\r\nc", "@@",
                                         "@Dokumentnummer@", ""};
    static const char* const kBilder[] = {"logo.png", "BILDER\\LOGO.PNG", "fifo.bmp", "kaputt.bmp", "riesig.bmp", "fehlt.bmp", ""};
    static const char* const kSchriften[] = {"DejaVu Sans", "Arial", "", "Gibt es nicht"};
    TDokumentFormular f;
    f.Modell.Name = z.Oft(15) ? "AufMass7" : "Zufall";
    TFormularAllgemein& a = f.Modell.Allgemein;
    // Some slots may have no field; the check keeps a null member pointer from being dereferenced.
    for (const TAllgemeinSlot& slot : kAllgemeinSlotTabelle)
        if (slot.Feld) a.*slot.Feld = z.Hoehe();
    a.Querformat = z.Oft(20);
    // The loop may run zero times, which gives a layout without objects.
    for (int i = z.Bis(40); i > 0; --i) {
        TFormularObjekt o;
        // One object in ten gets an area name from the extra list, among them an empty one and
        // "fuss" in lower case.
        o.Bereich = z.Oft(90) ? AnsiString(kBereiche[static_cast<size_t>(z.Bis(kBereichAnzahl))]) : AnsiString(z.Aus(kBereichExtra));
        o.Typ = z.Bis(7);
        o.X = z.Oft(90) ? z.Bis(2100) : z.Hoehe();
        o.Y = z.Oft(90) ? z.Bis(300) : z.Hoehe();
        o.Width = z.Oft(90) ? z.Bis(1500) : z.Hoehe();
        o.Height = z.Oft(90) ? z.Bis(200) : z.Hoehe();
        o.Text = z.Aus(kTexte);
        o.FontName = z.Aus(kSchriften);
        o.FontSize = z.Oft(90) ? 1 + z.Bis(30) : z.Hoehe();
        o.FontStyle = static_cast<uint8_t>(z.Bis(256));
        // Yields -2 to 4, so negative alignments occur as well.
        o.Align = z.Bis(7) - 2;
        o.LinienFarbe = static_cast<int32_t>(z.Bis(1 << 24));
        o.FuellFarbe = z.Oft(90) ? static_cast<int32_t>(z.Bis(1 << 24)) : -1;
        o.ImagePath = z.Aus(kBilder);
        f.Modell.Objekte.push_back(o);
    }
    f.LangtextErsetzt = z.Oft(30);
    f.LangtextUnterdrueckt = z.Oft(20);
    f.BezeichnungImFormular = z.Oft(70);
    return f;
}

std::vector<TPositionsZeile> Raster(Zufall& z) {
    static const char* const kArten[] = {"MA", "MA", "MA", "EV", "AL", "FT", "ZS", "NP", "XX", ""};
    static const char* const kMengen[] = {"1", "0", "", "0,5", "abc", "-3", "99999999"};
    static const char* const kBetraege[] = {"1,00", "0", "", "-12,50", "1.234,56", "x", "999999,99"};
    static const char* const kProzente[] = {"", "5", "0", "-10", "abc", "100"};
    // Between 0 and 39 rows, so an empty grid is among the cases.
    std::vector<TPositionsZeile> zeilen(static_cast<size_t>(z.Bis(40)));
    for (TPositionsZeile& r : zeilen) {
        r[0] = std::to_string(z.Bis(1000));
        // The description itself sometimes holds a placeholder and a marker, so text that was put
        // in for @Bezeichnung@ contains @Bezeichnung@ again.
        r[1] = z.Oft(90) ? "Artikel" : "@Bezeichnung@ @@";
        r[2] = z.Aus(kMengen);
        r[4] = z.Aus(kBetraege);
        r[5] = z.Aus(kProzente);
        r[6] = z.Aus(kBetraege);
        // Tax codes run from -1 to 10, which includes a negative one and one of two digits.
        r[7] = std::to_string(z.Bis(12) - 1);
        r[8] = Langtext(z);
        r[10] = z.Aus(kArten);
        r[13] = z.Oft(50) ? "2 x 3 m\r\n4 x 5 m" : "";
    }
    return zeilen;
}

TEST(DocumentRendererFuzz, RandomLayoutsAndGridsEnd) {
    testsupport::TempDir dir;
    const std::string ordner = dir.path().string();
    std::filesystem::create_directories(dir.path() / "Bilder");
    QImage logo(8, 8, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("Bilder/logo.png")), "PNG"));
    // The layouts name the logo both with and without the folder, so it is stored in both places.
    ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("logo.png")), "PNG"));
    printtest::DateiSchreiben(dir.File("kaputt.bmp"), "BM\x10\x00\x00\x00garbage");
    printtest::DateiSchreiben(dir.File("riesig.bmp"), printtest::RiesenBmp());
    ASSERT_EQ(::mkfifo(dir.File("fifo.bmp").c_str(), 0600), 0);

    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(30, 20261213u);
    Zufall z(run.Seed);
    Wachhund wachhund(std::chrono::seconds(10));
    printtest::AlleMeldungen meldungen;
    for (int fall = 0; fall < run.Count; ++fall) {
        // All cases draw from the one generator, so a failing case is reached only by running the
        // cases before it with the same seed.
        wachhund.Fall(fall);
        const TDokumentFormular formular = Layout(z);
        const auto zeilen = Raster(z);
        TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
        static const char kArten[] = {'R', 'M', 'A', 'L', 'G'};
        e.Daten.DokArt = z.Aus(kArten);
        e.Vortext = z.Oft(50) ? printtest::TextZeilen(z.Bis(80)) : "";
        e.Endtext = z.Oft(50) ? Langtext(z) : "";
        e.Zahlungsbedingungen = z.Oft(50) ? printtest::TextZeilen(z.Bis(10)) : "";
        e.ZBKurz = z.Oft(60) ? "14T" : "";
        e.CBNullMenge = z.Oft(50);
        e.CBLangText = z.Oft(50);
        e.RichtextGroesse = z.Oft(90) ? 6 + z.Bis(20) : z.Hoehe();
        e.Mandantenordner = ordner;
        report::PageSet pages;
        TDokumentRenderer renderer(pages);
        // The result is not checked, because a layout without objects rightly returns false and
        // leaves no pages.
        renderer.DokumentZeichnen(e);
        ASSERT_LE(pages.PageCount(), kMaxSeiten) << "case " << fall;
        // Whatever ended the drawing, a finished document, the page limit or an empty layout, the
        // page set must not be left open.
        ASSERT_NE(pages.State(), report::PageSetState::Generating) << "case " << fall;
        for (int i = 0; i < std::min(pages.PageCount(), 3); ++i) ASSERT_FALSE(pages.RenderImage(i, 12).isNull());
        for (const ui::TMessage& m : meldungen.shown) ASSERT_EQ(m.Caption, "Fehler ...") << "case " << fall << ": " << m.Text;
        // The messages are collected across the loop; without this a later case would be judged by
        // the messages of earlier ones.
        meldungen.shown.clear();
    }
}

}  // namespace
}  // namespace print
