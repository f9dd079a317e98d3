#pragma once
// Stand-ins for printers in tests: a target that records each job (and the
// texts its pages draw, replayed onto a collecting paint device) and a tray
// source with a fixed list per printer.

#include <map>
#include <vector>

#include <QPaintDevice>
#include <QString>
#include <QStringList>

#include "platform/report/print_output.h"
#include "platform/report/printer_trays.h"

namespace testsupport {

// A paint device that keeps the texts drawn on it, in order.
class TextCollector : public QPaintDevice {
public:
    TextCollector();
    ~TextCollector() override;
    QPaintEngine* paintEngine() const override;
    QStringList Texts() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    Engine* engine_;
};

// The texts a page of the set draws.
QStringList PageTexts(const report::PageSet& pages, int index);

struct RecordedJob {
    report::PrintJob job;
    // The texts of each printed page, joined by "\n" per page.
    QStringList pageTexts;
};

class RecordingTarget : public report::PrintTarget {
public:
    explicit RecordingTarget(QString name = QStringLiteral("Testdrucker"), std::vector<RecordedJob>* jobs = nullptr)
        : name_(std::move(name)), jobs_(jobs ? jobs : &own_) {}
    QString Name() const override { return name_; }
    bool Print(const report::PageSet& pages, const report::PrintJob& job) override;
    const std::vector<RecordedJob>& Jobs() const { return *jobs_; }
    // A printer that refuses every job.
    bool refuse = false;

private:
    QString name_;
    std::vector<RecordedJob> own_;
    std::vector<RecordedJob>* jobs_;
};

// Installs itself as the tray source while it lives.
class FakeTraySource : public report::TraySource {
public:
    FakeTraySource();
    ~FakeTraySource() override;
    std::vector<report::Tray> Trays(const QString& printer) override;
    std::map<QString, std::vector<report::Tray>> trays;
};

// A tray as the fake lists it: option "media-source", keyword "tray-<bin>".
report::Tray FakeTray(const QString& name, int bin);

}  // namespace testsupport
