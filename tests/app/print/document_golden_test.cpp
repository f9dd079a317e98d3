// Pages of the 500-row invoice compared with reference images, drawn
// straight from the page store and through a PDF and poppler.
// BELVORA_UPDATE_GOLDEN=1 rewrites the references.

#include <algorithm>
#include <cstdlib>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include "app/print/document_renderer.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/support/temp_dir.h"

namespace print {
namespace {

// Lays out invoices with TDokumentRenderer into a PageSet, turns pages into images and checks them
// against stored PNG files. Vergleiche() is the common end of these image checks: it loads the
// reference, has Abweichung() measure the share of differing pixels and leaves pictures behind
// when the limit is passed. Directly drawn pages may differ by 0.005, a page that went through the
// PDF by 0.02. In update mode Vergleiche() saves the given image instead of comparing it, so only
// direct drawings may reach it then.
QString Golden(const QString& name) { return QStringLiteral(BELVORA_GOLDEN_DIR "/") + name + QStringLiteral(".png"); }
// The page number is padded to two digits: page 1 gives test500_seite01.png, page 12 gives
// test500_seite12.png.
QString Golden(int seite) { return Golden(QStringLiteral("test500_seite%1").arg(seite, 2, 10, QChar('0'))); }
QString Ausgabe(const QString& name) { return QStringLiteral(BELVORA_TEST_OUTPUT_DIR "/") + name; }

// Share of pixels differing by more than 64 in a channel; a diff image
// marks them red. Sizes may differ by a rounded pixel (poppler rounds the
// page size up); the common part is compared.
double Abweichung(const QImage& ist, const QImage& soll, QImage& diff) {
    const QSize gemeinsam = ist.size().boundedTo(soll.size());
    // Widths of 827 and 828 are compared over 827 columns; 827 and 829 count as completely
    // different. In that case diff stays as the caller passed it.
    if (std::abs(ist.width() - soll.width()) > 1 || std::abs(ist.height() - soll.height()) > 1) return 1.0;
    // Both images get the same size and a format with one 32-bit value per pixel, which the QRgb
    // pointers and the shared x and y below rely on.
    const QImage a = ist.copy(QRect(QPoint(0, 0), gemeinsam)).convertToFormat(QImage::Format_RGB32);
    const QImage b = soll.copy(QRect(QPoint(0, 0), gemeinsam)).convertToFormat(QImage::Format_RGB32);
    diff = QImage(a.size(), QImage::Format_RGB32);
    diff.fill(Qt::white);
    int64_t anders = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The channel that differs most decides. Values of 255 and 191 are 64 apart and still
            // pass, 255 and 190 do not, so slight shifts in smoothed edges are not counted.
            const int d = std::max({std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                    std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
            if (d > 64) {
                ++anders;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            } else if (qGray(pa[x]) < 200) {
                // Dark parts of the actual page are drawn in light grey, so the red pixels can be
                // placed on the page.
                diff.setPixel(x, y, qRgb(200, 200, 200));
            }
        }
    }
    return static_cast<double>(anders) / (static_cast<double>(a.width()) * a.height());
}

void Vergleiche(const QImage& ist, const QString& golden, double grenze, const QString& name) {
    // Only the presence of the variable counts, not its value: setting it to 0 also rewrites the
    // references.
    if (std::getenv("BELVORA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(ist.save(golden, "PNG"));
        return;
    }
    QImage soll(golden);
    ASSERT_FALSE(soll.isNull()) << golden.toStdString();
    QImage diff;
    const double anteil = Abweichung(ist, soll, diff);
    // A share equal to the limit passes. On an image of 1000 by 1000 pixels, 0.005 allows 5000
    // differing ones.
    if (anteil > grenze) {
        ist.save(Ausgabe(name + QStringLiteral("_ist.png")));
        diff.save(Ausgabe(name + QStringLiteral("_diff.png")));
    }
    EXPECT_LE(anteil, grenze) << name.toStdString() << ": see " << BELVORA_TEST_OUTPUT_DIR;
}

// The form and the rows are initialised before the constructor body draws from them. The inputs
// and the renderer end with the constructor; the tests read only the finished pages.
struct Rechnung500 {
    TDokumentFormular formular = printtest::Test500();
    std::vector<TPositionsZeile> zeilen = printtest::Artikelzeilen(500);
    report::PageSet pages;
    Rechnung500() {
        const TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
        TDokumentRenderer renderer(pages);
        renderer.DokumentZeichnen(e);
    }
};

// Runs a program; its standard output, empty when it failed.
QString Programm(const QString& name, const QStringList& args) {
    QProcess process;
    process.start(name, args);
    // A program that cannot be started or needs more than 60 seconds fails here as well.
    // ADD_FAILURE is used because the fatal assertions cannot return a value.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << name.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(DocumentGolden, PagesMatchTheReferenceImages) {
    Rechnung500 r;
    // This must stop the test, because the loop asks for page 13. Page numbers count from 1 in the
    // file names and from 0 in RenderImage().
    ASSERT_EQ(r.pages.PageCount(), 13);
    for (int seite : {1, 12, 13}) {
        SCOPED_TRACE(seite);
        Vergleiche(r.pages.RenderImage(seite - 1, 100), Golden(seite), 0.005, QStringLiteral("seite%1").arg(seite));
    }
}

TEST(DocumentGolden, PdfHasThePagesAndTheirTexts) {
    Rechnung500 r;
    testsupport::TempDir dir;
    const QString pdf = QString::fromStdString(dir.File("rechnung.pdf"));
    ASSERT_TRUE(r.pages.WritePdf(pdf, 600));

    // The line break in the pattern keeps a count such as 130 from matching.
    EXPECT_TRUE(Programm(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+13\\n"))));
    // Page 2 alone is extracted, and the final "-" sends the text to standard output, where
    // Programm() reads it. The layout option keeps the text in the order seen on the page, which
    // the position check below needs.
    const QString seite2 = Programm(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"), QStringLiteral("2"),
                                                                  QStringLiteral("-l"), QStringLiteral("2"), pdf, QStringLiteral("-")});
    // 561 is the sum of 1 to 33 and 2,926 the sum of 1 to 76, which fits row 34 being the first on
    // this page.
    EXPECT_TRUE(seite2.contains(QStringLiteral("Übertrag: 561,00"))) << seite2.toStdString();
    const qsizetype zeile34 = seite2.indexOf(QRegularExpression(QStringLiteral("\\b34\\b")));
    const qsizetype fuss = seite2.indexOf(QStringLiteral("Übertrag: 2.926,00"));
    // A text not found gives -1, which would pass the comparison below, so row 34 is checked on
    // its own first.
    EXPECT_GE(zeile34, 0);
    EXPECT_LT(zeile34, fuss);

    const QString bild = QString::fromStdString(dir.File("seite"));
    // The resolution of 100 is the one the reference was drawn with. With -singlefile no page
    // number is added, so the result is exactly seite.png.
    Programm(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), pdf, bild});
    const QImage seite1(bild + QStringLiteral(".png"));
    ASSERT_FALSE(seite1.isNull());
    // Skipped in update mode, since poppler's image would otherwise replace the directly drawn
    // reference of page 1.
    if (!std::getenv("BELVORA_UPDATE_GOLDEN")) Vergleiche(seite1, Golden(1), 0.02, QStringLiteral("pdf_seite1"));
}

// The rich texts' slices replayed: an opening text, a long text cut at its
// marker, a free text, payment terms and a closing text on one page.
TEST(DocumentGolden, RichTextsMatchTheReferenceImage) {
    TDokumentFormular formular = printtest::Test500();
    auto zeilen = printtest::Artikelzeilen(3);
    // The text after "@@" must not show up on the page; its own wording says so.
    zeilen[1][8] = "{\\rtf1\\ansi{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs18 Langtext {\\b fett} und "
                   "{\\i kursiv}, eine zweite Zeile folgt\\par zweite Zeile@@nicht gedruckt\\par}";
    TPositionsZeile freitext;
    freitext[10] = "FT";
    freitext[8] = "Freier Text zwischen den Positionen";
    // The free text goes between the second and the third article. It has to be in the rows before
    // the inputs are built from them.
    zeilen.insert(zeilen.begin() + 2, freitext);
    TDokumentEingaben e = printtest::Rechnung(formular, zeilen);
    // This value replaces the placeholder @Briefanrede@ in the opening text below.
    e.Daten.Briefanrede = "Sehr geehrte Frau Muster,";
    e.Vortext = "{\\rtf1\\ansi @Briefanrede@\\par\\par wir berechnen Ihnen {\\b die folgenden} Leistungen:\\par}";
    e.ZBKurz = "14T";
    e.Zahlungsbedingungen = "Zahlbar innerhalb von 14 Tagen ohne Abzug.";
    e.Endtext = "{\\rtf1\\ansi\\qc Vielen Dank f\\'fcr Ihren Auftrag!\\par}";
    report::PageSet pages;
    TDokumentRenderer renderer(pages);
    ASSERT_TRUE(renderer.DokumentZeichnen(e));
    // Only the first page is compared, so text running over to a second one would otherwise go
    // unnoticed.
    ASSERT_EQ(pages.PageCount(), 1);
    Vergleiche(pages.RenderImage(0, 100), Golden(QStringLiteral("texte")), 0.005, QStringLiteral("texte"));
}

}  // namespace
}  // namespace print
