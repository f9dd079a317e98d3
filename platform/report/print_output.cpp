/*
 * Turns a page range into one job and passes it to whichever target is current. The application's
 * printer clamps the range, adds its remembered tray and calls the target's Print; each target
 * builds its own QPrinter, runs PrepareQPrinter and then PrintPages, in that order, because the
 * page layout has to stand before painting begins. Failure travels back as false plus a text: the
 * target's reason is copied into the application's printer, where it stays until the next job.
 */
#include "platform/report/print_output.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <cups/cups.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/rtl/file_replace.h"

namespace report {

namespace {
// Qt's CUPS print engine takes extra job options ("name", "value", ...) as
// this property; its key is not in Qt's public headers.
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
}  // namespace

// The whole sheet, for targets that report no margins of their own; CupsQueueTarget also falls
// back to it when its queue is not valid.
Rect PrintTarget::PrintableRect() const { return Rect{0, 0, kA4Width, kA4Height}; }

QString PrintTarget::LastError() const {
    // A failure without a text of its own, such as PrintPages returning false for a CUPS queue,
    // leaves error_ empty and gets the general sentence below.
    if (!error_.isEmpty()) return error_;
    return QStringLiteral("Der Drucker ") + Name() + QStringLiteral(" hat den Druckauftrag nicht angenommen.");
}

void PrepareQPrinter(QPrinter& printer, const PageSet& pages, const PrintJob& job) {
    printer.setFullPage(true);
    printer.setDocName(job.title);
    // One layout serves the whole job, taken from its first page. job.from counts from 1 and
    // GetPage from 0, and the range test comes first so that no page outside the set is asked for.
    const bool landscape = pages.PageCount() > 0 && job.from >= 1 && job.from <= pages.PageCount() &&
                           pages.GetPage(job.from - 1).orientation == Orientation::Landscape;
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                      landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0)));
    printer.setColorMode(job.grey ? QPrinter::GrayScale : QPrinter::Color);
}

bool PrintPages(QPrinter& printer, const PageSet& pages, const PrintJob& job) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    for (int page = job.from; page <= job.to; ++page) {
        // painter.begin has already opened the first sheet, so a new one is requested only from
        // the second page on. A job of pages 3 to 5 calls newPage twice and replays the indices 2,
        // 3 and 4.
        if (page > job.from && !printer.newPage()) return false;
        // The printer's own resolution: full page, so device (0,0) is the
        // paper's corner.
        pages.Replay(painter, page - 1, printer.logicalDpiX(), printer.logicalDpiY());
    }
    // Ending explicitly finishes the output before the caller goes on; PdfFolderTarget looks at
    // the file's size right after this returns.
    return painter.end();
}

// ---- CUPS queue ----------------------------------------------------------------

bool CupsQueueTarget::Print(const PageSet& pages, const PrintJob& job) {
    error_.clear();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(queue_);
    if (!printer.isValid()) {
        error_ = QStringLiteral("Der Drucker ") + queue_ + QStringLiteral(" ist nicht verfügbar.");
        return false;
    }
    PrepareQPrinter(printer, pages, job);
    // The tray is sent only when both name and value are known, since the property is a flat list
    // of pairs. Otherwise the queue's default tray applies.
    if (!job.tray.option.isEmpty() && !job.tray.keyword.isEmpty())
        printer.printEngine()->setProperty(kCupsOptions,
                                           QStringList{job.tray.option, job.tray.keyword});
    return PrintPages(printer, pages, job);
}

Rect CupsQueueTarget::PrintableRect() const {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue_);
    if (!printer.isValid()) return PrintTarget::PrintableRect();
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPageLayout layout = printer.pageLayout();
    // With the margins in millimetres, times 10 gives paper units of 0.1 mm. The casts cut off
    // fractions: a left margin of 4.23 mm becomes 42 units.
    layout.setUnits(QPageLayout::Millimeter);
    const QMarginsF m = layout.minimumMargins();
    return Rect{static_cast<int64_t>(m.left() * 10), static_cast<int64_t>(m.top() * 10),
                kA4Width - static_cast<int64_t>(m.right() * 10), kA4Height - static_cast<int64_t>(m.bottom() * 10)};
}

QStringList CupsQueues() {
    QStringList queues;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < count; ++i) {
        // An instance is a saved set of options for a queue, not another queue; listing it would
        // show the same name twice.
        if (dests[i].instance) continue;
        const QString name = QString::fromUtf8(dests[i].name);
        // ApplicationPrinter takes the front of this list as its first target, so the default
        // queue has to stand there.
        if (dests[i].is_default)
            queues.prepend(name);
        else
            queues.append(name);
    }
    cupsFreeDests(count, dests);
    return queues;
}

// ---- PDF files -----------------------------------------------------------------

namespace {

// Makes a title usable as a single file name. Separators are replaced before the dots are dropped,
// so "../a/b" becomes ".._a_b" and then "_a_b".
QString FileTitle(const QString& title) {
    QString name = title.trimmed();
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20) c = u'_';
    while (name.startsWith(u'.')) name.remove(0, 1);
    // Dropping dots can uncover a space: ". Bericht" is " Bericht" at this point. A title of dots
    // alone is now empty and becomes "Druck".
    name = name.trimmed();
    if (name.isEmpty()) name = QStringLiteral("Druck");
    return name;
}

// The first candidate carries no number; n = 2 gives "Bericht (2).pdf".
QString Numbered(const QDir& folder, const QString& base, int n) {
    return folder.filePath(n < 2 ? base + QStringLiteral(".pdf")
                                 : base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(").pdf"));
}

}  // namespace

QString PdfFolderTarget::NextFile(const QString& name) const {
    const QDir folder(folder_);
    const QString base = FileTitle(name);
    // A link holds its name as a file does, also one leading nowhere.
    auto belegt = [](const QString& f) {
        const QFileInfo info(f);
        return info.exists() || info.isSymLink();
    };
    // The search ends at 10000 without testing that name, and a free name may be taken right after
    // the test. The result is therefore a proposal; Print settles it by creating the file.
    int n = 1;
    while (n < 10000 && belegt(Numbered(folder, base, n))) ++n;
    return Numbered(folder, base, n);
}

bool PdfFolderTarget::Print(const PageSet& pages, const PrintJob& job) {
    error_.clear();
    // An empty folder name is refused here, as the file would otherwise land relative to the
    // current directory.
    if (folder_.isEmpty() || !QDir().mkpath(folder_)) {
        error_ = QStringLiteral("Der Ordner für PDF-Dateien \"") + folder_ +
                 QStringLiteral("\" kann nicht angelegt werden.");
        return false;
    }
    // Qt writes the file in a folder of the process's own; it is then made
    // anew under the first free name of the PDF folder, which may be
    // shared: never over a file, never through a link.
    const QString name = job.fileName.isEmpty() ? job.title : job.fileName;
    // The directory and the draft in it are deleted when this object goes out of scope, on failure
    // as on success.
    QTemporaryDir privat;
    const QString entwurf = privat.filePath(QStringLiteral("Druck.pdf"));
    QString file = NextFile(name);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(entwurf);
    PrepareQPrinter(printer, pages, job);
    // Qt closes the file when the painter ends; a file that is not there
    // afterwards, or empty, was not written whatever the painter said.
    int fehler = 0;
    std::string link;
    if (privat.isValid() && PrintPages(printer, pages, job) && QFileInfo(entwurf).size() > 0) {
        const std::string quelle = QFile::encodeName(entwurf).toStdString();
        // EEXIST means that somebody took the name after NextFile looked, so the next free one is
        // tried: "Bericht.pdf" gives way to "Bericht (2).pdf". Any other result, success included,
        // ends the loop. After 100 lost rounds EEXIST remains and the job fails.
        for (int versuch = 0; versuch < 100; ++versuch) {
            fehler = rtl::CopyRegularFile(quelle, QFile::encodeName(file).toStdString(), rtl::CopyMode::New, &link);
            if (fehler != EEXIST) break;
            file = NextFile(name);
        }
    } else {
        // Painting reports no error number, so a general one marks the failure; link stays empty
        // and no detail is added below.
        fehler = EIO;
    }
    if (fehler != 0) {
        error_ = QStringLiteral("Die PDF-Datei ") + file + QStringLiteral(" kann nicht geschrieben werden.");
        if (!link.empty()) {
            // The detailed text arrives in code page 1252 and has to become UTF-8 before QString
            // can take it.
            error_ += QLatin1Char(' ') + QString::fromStdString(rtl::Cp1252ToUtf8(
                                             rtl::WriteErrorText(fehler, QFile::encodeName(file).toStdString(), link)));
        }
        return false;
    }
    // Set only on success, so after a failed job this still names the file of an earlier one.
    last_ = file;
    return true;
}

// ---- The application's printer -------------------------------------------------

ApplicationPrinter::ApplicationPrinter() {
    // The choice is made once, at construction; queues added later are not picked up by this
    // object.
    const QStringList queues = CupsQueues();
    if (queues.isEmpty())
        target_ = std::make_unique<PdfFolderTarget>(DefaultPdfFolder());
    else
        target_ = std::make_unique<CupsQueueTarget>(queues.front());
}

QString ApplicationPrinter::DefaultPdfFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void ApplicationPrinter::SetTarget(std::unique_ptr<PrintTarget> target) {
    // The target must not be null, as Name and Print use it unchecked. Bin and tray option belong
    // to the previous printer's slots and are reset with it.
    target_ = std::move(target);
    bin_ = 0;
    tray_ = TrayOption{};
}

void ApplicationPrinter::SetTray(int bin, TrayOption option) {
    bin_ = bin;
    tray_ = std::move(option);
}

bool ApplicationPrinter::Print(const PageSet& pages, int from, int to, const QString& title, bool grey,
                               const QString& fileName) {
    error_.clear();
    const int count = pages.PageCount();
    // With 5 pages, 0 to 9 becomes 1 to 5, while 7 to 9 becomes 7 to 5 and is refused below. An
    // empty set always fails, because from is at least 1 and count is 0.
    from = std::max(1, from);
    to = std::min(count, to);
    if (from > count || from > to) {
        error_ = count == 0 ? QStringLiteral("Es gibt keine Seite zu drucken.")
                            : QStringLiteral("Die Seiten ") + QString::number(from) + QStringLiteral(" bis ") +
                                  QString::number(to) + QStringLiteral(" gibt es nicht.");
        return false;
    }
    PrintJob job;
    job.from = from;
    job.to = to;
    job.title = title;
    job.fileName = fileName;
    job.grey = grey;
    job.bin = bin_;
    job.tray = tray_;
    if (target_->Print(pages, job)) return true;
    // Copied, so the reason outlives a later change of target.
    error_ = target_->LastError();
    return false;
}

}  // namespace report
