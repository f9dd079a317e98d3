/*
 * Prints recorded pages through ApplicationPrinter and checks what comes out. Print checks the
 * page range, puts range, grey flag and tray into a PrintJob and hands it to the target the
 * printer owns, here a recorder or a folder of PDF files. SetTarget replaces that target, so one
 * printer can go through several outputs. After a failure LastError holds the message for the
 * user. Tray numbers are tested by themselves, and the last test sends a job straight to a CUPS
 * queue.
 */
#include "platform/report/print_output.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "platform/report/printer_trays.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/recording_printer.h"

namespace report {
namespace {

void Pages(PageSet& pages, int count) {
    pages.BeginDoc();
    for (int i = 0; i < count; ++i) {
        if (i > 0) pages.NewPage();
        pages.DrawText(200, 200, QStringLiteral("Seite %1").arg(i + 1), TextFont{QStringLiteral("DejaVu Sans")});
    }
    pages.EndDoc();
}

// "/Type /Page" objects of a PDF (not "/Type /Pages").
int PdfPages(const QString& file) {
    QFile f(file);
    // A missing file gives -1 and so cannot be mistaken for a page count.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // Latin-1 turns each byte into one character, so the binary parts of the PDF cannot spoil the
    // search.
    const QString text = QString::fromLatin1(f.readAll());
    return static_cast<int>(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

TEST(PrintOutput, ApplicationPrinterClampsRangesAndKeepsTheTray) {
    PageSet pages;
    Pages(pages, 3);
    ApplicationPrinter printer;
    auto target = std::make_unique<testsupport::RecordingTarget>();
    // Taken before the move: the printer owns the target from then on, and recorder may be used
    // only until the next SetTarget.
    auto& recorder = *target;
    printer.SetTarget(std::move(target));
    EXPECT_EQ(printer.Name(), QStringLiteral("Testdrucker"));
    printer.SetTray(258, TrayOption{QStringLiteral("media-source"), QStringLiteral("tray-2")});

    // With three pages, 0 to 9 is cut to 1 to 3, and 3 to 5 to page 3 alone; 4 to 5 lies past the
    // end and 2 to 1 is empty, so both are refused without a job.
    struct Case {
        int from, to;
        bool printed;
        int jobFrom, jobTo;
    } const cases[] = {{1, 3, true, 1, 3}, {0, 9, true, 1, 3}, {3, 5, true, 3, 3}, {4, 5, false, 0, 0}, {2, 1, false, 0, 0}};
    for (const Case& c : cases) {
        const size_t before = recorder.Jobs().size();
        EXPECT_EQ(printer.Print(pages, c.from, c.to, QStringLiteral("R1042"), true), c.printed) << c.from << "-" << c.to;
        ASSERT_EQ(recorder.Jobs().size(), before + (c.printed ? 1 : 0));
        if (!c.printed) continue;
        const PrintJob& job = recorder.Jobs().back().job;
        EXPECT_EQ(job.from, c.jobFrom);
        EXPECT_EQ(job.to, c.jobTo);
        EXPECT_EQ(job.bin, 258);
        EXPECT_EQ(job.tray.keyword, QStringLiteral("tray-2"));
        EXPECT_TRUE(job.grey);
    }
    // The recorder replays the printed pages: page 3 alone says so.
    EXPECT_EQ(recorder.Jobs()[2].pageTexts, QStringList{QStringLiteral("Seite 3")});

    // A new printer starts from its default tray.
    printer.SetTarget(std::make_unique<testsupport::RecordingTarget>(QStringLiteral("B")));
    EXPECT_EQ(printer.Bin(), 0);
    EXPECT_TRUE(printer.Tray().keyword.isEmpty());
}

TEST(PrintOutput, PdfFolderWritesOneFileNamedForWhatItHoldsAndNeverOverOne) {
    testsupport::TempDir dir;
    // Nothing has created this folder yet; the target has to do so.
    const QString folder = QString::fromStdString(dir.File("pdf"));
    PageSet pages;
    Pages(pages, 2);
    ApplicationPrinter printer;
    printer.SetTarget(std::make_unique<PdfFolderTarget>(folder));
    EXPECT_EQ(printer.Name(), QStringLiteral("PDF-Datei"));
    const QString rechnung = QStringLiteral("Rechnung 1042 2026-03-02");
    // The same file name three times: the later jobs get the numbers (2) and (3), and the page
    // counts 2, 1, 1 below show that the first file was not overwritten. The name given last takes
    // precedence over the title R1042.
    ASSERT_TRUE(printer.Print(pages, 1, 2, QStringLiteral("R1042"), false, rechnung));
    ASSERT_TRUE(printer.Print(pages, 2, 2, QStringLiteral("R1042"), true, rechnung));
    ASSERT_TRUE(printer.Print(pages, 1, 1, QStringLiteral("R1042"), false, rechnung));
    EXPECT_EQ(PdfPages(folder + QStringLiteral("/Rechnung 1042 2026-03-02.pdf")), 2);
    EXPECT_EQ(PdfPages(folder + QStringLiteral("/Rechnung 1042 2026-03-02 (2).pdf")), 1);
    EXPECT_EQ(PdfPages(folder + QStringLiteral("/Rechnung 1042 2026-03-02 (3).pdf")), 1);
    QFile head(folder + QStringLiteral("/Rechnung 1042 2026-03-02.pdf"));
    ASSERT_TRUE(head.open(QIODevice::ReadOnly));
    EXPECT_TRUE(head.read(4) == "%PDF");

    // A file of that name from elsewhere (another workstation, the user)
    // is kept as it is.
    {
        // The block closes the file, so its content is on disk before the next job looks for a
        // free name.
        QFile fremd(folder + QStringLiteral("/Mahnung Meier 2026-04-15.pdf"));
        ASSERT_TRUE(fremd.open(QIODevice::WriteOnly));
        fremd.write("fremd");
    }
    ASSERT_TRUE(printer.Print(pages, 1, 1, QString(), false, QStringLiteral("Mahnung Meier 2026-04-15")));
    QFile fremd(folder + QStringLiteral("/Mahnung Meier 2026-04-15.pdf"));
    ASSERT_TRUE(fremd.open(QIODevice::ReadOnly));
    EXPECT_EQ(fremd.readAll(), QByteArray("fremd"));
    EXPECT_EQ(PdfPages(folder + QStringLiteral("/Mahnung Meier 2026-04-15 (2).pdf")), 1);

    // Without a file name the title names the file; a name is a file in the
    // folder, never a path out of it, and never a bare "_".
    const struct {
        const char* title;
        const char* file;
    } faelle[] = {{"R1043", "R1043.pdf"}, {"../x/y", "_x_y.pdf"}, {"", "Druck.pdf"}, {"  .", "Druck (2).pdf"}};
    for (const auto& f : faelle) {
        ASSERT_TRUE(printer.Print(pages, 1, 1, QString::fromLatin1(f.title), false)) << f.title;
        EXPECT_EQ(PdfPages(folder + u'/' + QString::fromLatin1(f.file)), 1) << f.title;
    }
    // Hidden is needed for the second pattern, because entryList otherwise leaves out names with a
    // leading dot.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("_.pdf"), QStringLiteral(".*.pdf")}, QDir::Files | QDir::Hidden),
              QStringList());

    // An unwritable folder: no job.
    printer.SetTarget(std::make_unique<PdfFolderTarget>(QStringLiteral("/proc/kein/ordner")));
    // No user, root included, can create a folder under /proc, so the failure does not depend on
    // who runs the test.
    EXPECT_FALSE(printer.Print(pages, 1, 2, QStringLiteral("R1"), false));
}

TEST(PrintOutput, AFailedJobSaysWhy) {
    PageSet pages;
    Pages(pages, 1);
    PageSet leer;
    ApplicationPrinter printer;
    auto target = std::make_unique<testsupport::RecordingTarget>();
    testsupport::RecordingTarget& recorder = *target;
    printer.SetTarget(std::move(target));
    EXPECT_FALSE(printer.Print(leer, 1, 1, QStringLiteral("R1"), false));
    EXPECT_EQ(printer.LastError(), QStringLiteral("Es gibt keine Seite zu drucken."));
    EXPECT_TRUE(recorder.Jobs().empty());
    recorder.refuse = true;
    EXPECT_FALSE(printer.Print(pages, 1, 1, QStringLiteral("R1"), false));
    EXPECT_EQ(printer.LastError(), QStringLiteral("Der Drucker Testdrucker hat den Druckauftrag nicht angenommen."));

    printer.SetTarget(std::make_unique<PdfFolderTarget>(QStringLiteral("/proc/kein/ordner")));
    EXPECT_FALSE(printer.Print(pages, 1, 1, QStringLiteral("R1"), false));
    EXPECT_EQ(printer.LastError(),
              QStringLiteral("Der Ordner für PDF-Dateien \"/proc/kein/ordner\" kann nicht angelegt werden."));
    // The folder is there but takes no file.
    printer.SetTarget(std::make_unique<PdfFolderTarget>(QStringLiteral("/proc/self")));
    // /proc/self exists, so the folder check passes and the writing fails, which has a message of
    // its own.
    EXPECT_FALSE(printer.Print(pages, 1, 1, QStringLiteral("R1"), false));
    EXPECT_EQ(printer.LastError(), QStringLiteral("Die PDF-Datei /proc/self/R1.pdf kann nicht geschrieben werden."));
    // Printed again: the reason of the last job only.
    printer.SetTarget(std::make_unique<testsupport::RecordingTarget>());
    EXPECT_TRUE(printer.Print(pages, 1, 1, QStringLiteral("R1"), false));
    EXPECT_TRUE(printer.LastError().isEmpty());
}

TEST(PrinterTrays, BinNumbersAndTheInstalledSource) {
    // Known names have fixed numbers, middle at index 0 being 3; the tray- names get 256 plus the
    // index, so tray-2 at index 4 is 260, whatever its own number.
    struct Case {
        const char* keyword;
        int index;
        int bin;
    } const cases[] = {{"top", 0, 1},    {"bottom", 1, 2},       {"middle", 0, 3},  {"manual", 3, 4},
                       {"envelope", 0, 5}, {"auto", 0, 7},       {"tractor", 0, 8}, {"large-capacity", 0, 11},
                       {"Upper", 0, 1},  {"tray-1", 0, 256},     {"tray-2", 4, 260}};
    for (const Case& c : cases) EXPECT_EQ(BinNumber(QString::fromLatin1(c.keyword), c.index), c.bin) << c.keyword;

    {
        // The fake takes the place of the CUPS source for as long as it lives, hence the block
        // around it.
        testsupport::FakeTraySource fake;
        fake.trays[QStringLiteral("Buero")] = {testsupport::FakeTray(QStringLiteral("Fach 1"), 257)};
        ASSERT_EQ(Trays().Trays(QStringLiteral("Buero")).size(), 1u);
        EXPECT_TRUE(Trays().Trays(QStringLiteral("Andere")).empty());
    }
    // CUPS again: an unknown queue reports no trays.
    EXPECT_TRUE(Trays().Trays(QStringLiteral("gibt-es-nicht-4711")).empty());
}

// By hand: BELVORA_CUPS_PDF_QUEUE names a queue of the cups-pdf driver
// (BELVORA_CUPS_PDF_DIR its output folder, ~/PDF by default). One job with a
// title of its own must leave a file there within 30 s.
TEST(PrintOutput, CupsPdfQueueWritesTheJob) {
    const QString queue = qEnvironmentVariable("BELVORA_CUPS_PDF_QUEUE");
    if (queue.isEmpty()) GTEST_SKIP() << "BELVORA_CUPS_PDF_QUEUE names no cups-pdf queue";
    if (!CupsQueues().contains(queue)) GTEST_SKIP() << "CUPS knows no queue " << queue.toStdString();
    QString folder = qEnvironmentVariable("BELVORA_CUPS_PDF_DIR");
    if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/PDF");
    PageSet pages;
    Pages(pages, 1);
    PrintJob job;
    // The milliseconds set the title apart, so files of earlier runs are not taken for this one.
    job.title = QStringLiteral("belvora_%1").arg(QDateTime::currentMSecsSinceEpoch());
    CupsQueueTarget target(queue);
    ASSERT_TRUE(target.Print(pages, job));
    QElapsedTimer uhr;
    uhr.start();
    QStringList gefunden;
    // CUPS works through its queue after Print has returned, so the test looks every 250 ms and
    // gives up after 30 s.
    while (uhr.elapsed() < 30000) {
        gefunden = QDir(folder).entryList({QStringLiteral("*") + job.title + QStringLiteral("*")}, QDir::Files);
        if (!gefunden.isEmpty()) break;
        QThread::msleep(250);
    }
    ASSERT_FALSE(gefunden.isEmpty()) << "no file of " << job.title.toStdString() << " in " << folder.toStdString();
    // The folder belongs to the driver and is no TempDir, so the test clears away its own file.
    QFile::remove(QDir(folder).filePath(gefunden.front()));
}

}  // namespace
}  // namespace report
