// Renderings that must end: heights that leave no room, a page count without
// bound, heights at the ends of int32, and picture files that would hang or
// exhaust memory.

#include <sys/stat.h>

#include <climits>
#include <fstream>

#include <QImage>

#include <gtest/gtest.h>

#include "app/print/document_renderer.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/print/layout_fixtures.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace print {
namespace {

using namespace rtl::literals;

// The head of the later pages is taller than the space above the page end, so the remaining
// opening text never finds room. The renderer still has to place a line on each such page, or the
// 60 lines would never run out and the loop would not end.
TEST(DocumentRendererBounds, ContinuationTopBelowThePageEndStillMovesOn) {
    TDokumentFormular formular = printtest::Test500();
    formular.Modell.Allgemein.HoeheKopf2 = 3000;
    const auto zeilen = printtest::Artikelzeilen(3);
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    e.Vortext = printtest::TextZeilen(60);
    report::PageSet pages;
    TDokumentRenderer renderer(pages);
    ASSERT_TRUE(renderer.DokumentZeichnen(e));
    // Page 1 takes what fits below the head, every later page one line.
    EXPECT_GT(pages.PageCount(), 10);
    // The upper bound follows from one line per page: 60 opening lines and 3 rows, with a few
    // pages to spare for the rest. A renderer that gave out blank pages between the lines would
    // exceed it.
    EXPECT_LT(pages.PageCount(), 70);
    // A split opening text gets one table entry per page, and each entry keeps the number -1, so
    // its continuations never take numbers that belong to grid rows.
    for (const PosTabelleTyp& p : renderer.PosTabelle())
        if (p.Bereich == kVortext) {
            EXPECT_EQ(p.Zeile, -1);
        }
}

TEST(DocumentRendererBounds, StopsAfterFiveThousandPagesKeepingThem) {
    TDokumentFormular formular = printtest::Test500();
    formular.Modell.Allgemein.HoeheFuss = 3000;  // no row fits on any page
    // The row count must be well above kMaxSeiten. With fewer rows the document could end by
    // itself and the limit would not be reached.
    const auto zeilen = printtest::Artikelzeilen(20000);
    const TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    testsupport::ScriptedMessages messages;
    // The expected message has to be registered before the drawing, because it is shown while
    // DokumentZeichnen runs.
    messages.Expect("Fehler ...",
                    AnsiString("Das Dokument hat mehr als 5000 Seiten. Bitte die Bereichshöhen des Formulars prüfen."_ansi));
    report::PageSet pages;
    TDokumentRenderer renderer(pages);
    // Reaching the limit still counts as drawn: the call returns true, the pages made so far stay,
    // and the page set is back in Idle.
    EXPECT_TRUE(renderer.DokumentZeichnen(e));
    messages.Verify();
    EXPECT_EQ(pages.PageCount(), kMaxSeiten);
    EXPECT_EQ(pages.State(), report::PageSetState::Idle);
    EXPECT_GT(renderer.PosTabelle().size(), 4000u);
}

TEST(DocumentRendererBounds, HeightsAtTheEndsOfInt32) {
    for (const int32_t extrem : {INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
        SCOPED_TRACE(extrem);
        TDokumentFormular formular = printtest::Test500();
        TFormularAllgemein& a = formular.Modell.Allgemein;
        a.HoeheKopf1 = a.HoeheKopf2 = a.HoeheMaterialposition = a.HoeheNettosumme = extrem;
        a.HoeheFuss = -extrem / 2;
        // Position and size take the same extreme, so a sum such as Y + Height leaves the int32
        // range: INT32_MAX + INT32_MAX needs 33 bits.
        for (TFormularObjekt& o : formular.Modell.Objekte) o.Y = o.X = o.Width = o.Height = extrem;
        auto zeilen = printtest::Artikelzeilen(50);
        // One long text takes the rich-text path through the same extreme heights, next to the
        // plain rows.
        zeilen[3][8] = "Langtext";
        TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
        e.Vortext = printtest::TextZeilen(5);
        printtest::AlleMeldungen messages;
        report::PageSet pages;
        TDokumentRenderer renderer(pages);
        EXPECT_TRUE(renderer.DokumentZeichnen(e));
        EXPECT_LE(pages.PageCount(), kMaxSeiten);
        // Three pages at a low resolution are enough to replay extreme coordinates; a run at the
        // limit would otherwise paint 5000 images.
        for (int i = 0; i < std::min(pages.PageCount(), 3); ++i) EXPECT_FALSE(pages.RenderImage(i, 20).isNull());
        // A message only when the pages ran out.
        for (const ui::TMessage& m : messages.shown) EXPECT_EQ(m.Caption, "Fehler ...");
        // This holds both ways: a full page count without a message fails, and so does a message
        // with pages left.
        EXPECT_EQ(messages.shown.empty(), pages.PageCount() < kMaxSeiten);
    }
}

TEST(DocumentRendererBounds, PictureFiles) {
    testsupport::TempDir dir;
    const std::string ordner = dir.path().string();
    std::filesystem::create_directories(dir.path() / "Bilder");
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(QColor(10, 120, 200));
    ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("Bilder/Logo.png")), "PNG"));
    // A JPEG under a bitmap's name: read by its content.
    ASSERT_TRUE(logo.save(QString::fromStdString(dir.File("Bilder/foto.bmp")), "JPEG"));
    printtest::DateiSchreiben(dir.File("riesig.bmp"), printtest::RiesenBmp());
    // The PNG signature is complete, so the file is recognised as a PNG and fails only when its
    // contents are decoded.
    printtest::DateiSchreiben(dir.File("kaputt.png"), "\x89PNG\r\n\x1a\n garbage");
    // Opening a FIFO for reading blocks until a writer appears, and none ever does. BildLesen must
    // turn it down before a blocking open.
    ASSERT_EQ(::mkfifo(dir.File("fifo.bmp").c_str(), 0600), 0);
    {
        // The inner block closes the stream, so the byte is on disk before BildLesen looks at the
        // file.
        std::ofstream gross(dir.File("gross.png"), std::ios::binary);
        // Writing one byte at offset kBildDateiMax makes the file kBildDateiMax + 1 bytes long,
        // the smallest size over the limit, without writing the bytes before it.
        gross.seekp(kBildDateiMax);
        gross.put('x');
    }

    struct Fall {
        const char* imagePath;
        bool gelesen;
    };
    // The first path finds Bilder/Logo.png despite its backslash and different letter case. The
    // last one names a directory, which exists but is no picture.
    const Fall faelle[] = {
        {"bilder\\LOGO.PNG", true}, {"Bilder/foto.bmp", true}, {"riesig.bmp", false}, {"kaputt.png", false},
        {"fifo.bmp", false},        {"gross.png", false},      {"fehlt.bmp", false},  {"Bilder", false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.imagePath);
        const auto bild = BildLesen(ordner, f.imagePath);
        EXPECT_EQ(bild != nullptr, f.gelesen);
    }

    // Drawn stretched into its rectangle; the FIFO is skipped in silence.
    TDokumentFormular formular = printtest::Test500();
    // The three pictures share one rectangle and the good one comes first, so anything drawn for
    // the other two would cover it.
    for (const char* pfad : {"bilder\\logo.png", "fifo.bmp", "riesig.bmp"}) {
        TFormularObjekt bild;
        bild.Bereich = AnsiString(kKopf1);
        bild.Typ = otBild;
        bild.X = 254;
        bild.Y = 1016 - 508;
        bild.Width = 254;
        bild.Height = 127;
        bild.ImagePath = pfad;
        formular.Modell.Objekte.push_back(bild);
    }
    const auto zeilen = printtest::Artikelzeilen(1);
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    e.Mandantenordner = ordner;
    report::PageSet pages;
    TDokumentRenderer renderer(pages);
    ASSERT_TRUE(renderer.DokumentZeichnen(e));
    int bilder = 0;
    // The bool adds 0 or 1, so this counts the image operations on page 1.
    for (const report::PageOp& op : pages.GetPage(0).ops) bilder += std::holds_alternative<report::ImageOp>(op);
    EXPECT_EQ(bilder, 1);
    const QImage seite = pages.RenderImage(0, 100);
    // 254 units are one inch, so at 100 dots per inch the picture covers x 100 to 200 and y 200 to
    // 250, and (150, 225) is its centre. The logo has one colour and PNG is lossless, so
    // stretching leaves the colour exact.
    EXPECT_EQ(seite.pixelColor(150, 225), QColor(10, 120, 200));
}

}  // namespace
}  // namespace print
