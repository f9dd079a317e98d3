#pragma once
// Sending pages to a printer: a print job is a page range of a PageSet with a
// title, a grey flag and the paper tray; a target takes the job (a CUPS
// queue, "PDF-Datei" writing one file per job, or a test's recorder). The
// application's printer keeps the chosen target and the tray last set for
// every later job.

#include <memory>

#include <QString>
#include <QStringList>

#include "platform/report/page_set.h"

class QPrinter;

namespace report {

// The name of the file target in the printer choice.
inline const QString kPdfTarget = QStringLiteral("PDF-Datei");

// A paper tray as a job option: the CUPS option name and its value
// (empty: the queue's default tray).
struct TrayOption {
    QString option;
    QString keyword;
    bool operator==(const TrayOption&) const = default;
};

struct PrintJob {
    // 1-based, inclusive.
    int from = 1;
    int to = 1;
    QString title;
    // What the job holds as a file's name (no folder, no extension): the
    // file "PDF-Datei" writes; empty: the title.
    QString fileName;
    bool grey = false;
    // The tray's bin number (0: none set) and its job option.
    int bin = 0;
    TrayOption tray;
};

class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    // The printer's name as the user sees it.
    virtual QString Name() const = 0;
    // Sends the job; false when it could not be sent.
    virtual bool Print(const PageSet& pages, const PrintJob& job) = 0;
    // The printable rectangle of A4 portrait on this printer, in units.
    virtual Rect PrintableRect() const;
    // Why the last job failed, as the user is told: what the target said,
    // else "Der Drucker <name> hat den Druckauftrag nicht angenommen.".
    virtual QString LastError() const;

protected:
    // Set by a target that knows more about its failure.
    QString error_;
};

// Sets up a printer for a job: full page (origin = the paper's corner), A4 in
// the first page's orientation, the title, grey or colour.
void PrepareQPrinter(QPrinter& printer, const PageSet& pages, const PrintJob& job);
// Replays pages job.from..job.to onto a prepared printer; false when the
// printer refused to start or a page.
bool PrintPages(QPrinter& printer, const PageSet& pages, const PrintJob& job);

// A CUPS queue through Qt's native print engine; the tray goes along as a
// CUPS job option.
class CupsQueueTarget : public PrintTarget {
public:
    explicit CupsQueueTarget(QString queue) : queue_(std::move(queue)) {}
    QString Name() const override { return queue_; }
    bool Print(const PageSet& pages, const PrintJob& job) override;
    Rect PrintableRect() const override;

private:
    QString queue_;
};

// "PDF-Datei": each job one file <folder>/<file name>.pdf (the job's file
// name, else its title; neither: "Druck"). A file is never written over: a
// name already there, or taken by another workstation meanwhile, gets
// " (2)", " (3)", ... (the name is taken by creating the file exclusively).
// The name stays inside the folder: path separators and control characters
// become "_", leading dots are dropped. A folder that cannot be made, a file
// that cannot be written and a file left empty fail the job (no file is
// kept).
class PdfFolderTarget : public PrintTarget {
public:
    explicit PdfFolderTarget(QString folder) : folder_(std::move(folder)) {}
    QString Name() const override { return kPdfTarget; }
    bool Print(const PageSet& pages, const PrintJob& job) override;
    const QString& Folder() const { return folder_; }
    // The file a job of that name would write now.
    QString NextFile(const QString& name) const;
    // The file the last job wrote.
    const QString& LastFile() const { return last_; }

private:
    QString folder_;
    QString last_;
};

// The CUPS queues of this machine (the default one first); empty without
// CUPS or queues.
QStringList CupsQueues();

// The application's printer: its target and the tray last set.
class ApplicationPrinter {
public:
    ApplicationPrinter();
    PrintTarget& Target() const { return *target_; }
    QString Name() const { return target_->Name(); }
    // A new target: the tray goes back to the default.
    void SetTarget(std::unique_ptr<PrintTarget> target);
    // The tray for the jobs from now on.
    void SetTray(int bin, TrayOption option);
    int Bin() const { return bin_; }
    const TrayOption& Tray() const { return tray_; }
    // One job of pages from..to with the current tray; nothing (false) when
    // from lies beyond the page count; from and to are clamped to 1 and the
    // page count.
    bool Print(const PageSet& pages, int from, int to, const QString& title, bool grey,
               const QString& fileName = {});
    // Why the last Print failed: "Es gibt keine Seite zu drucken." or the
    // target's reason.
    const QString& LastError() const { return error_; }
    // Folder of "PDF-Datei" when no other is set.
    static QString DefaultPdfFolder();

private:
    std::unique_ptr<PrintTarget> target_;
    int bin_ = 0;
    TrayOption tray_;
    QString error_;
};

}  // namespace report
