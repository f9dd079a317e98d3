/*
 * Captures what a report would print as plain strings, without a printer. PageTexts replays one
 * page through a QPainter onto a TextCollector, whose paint engine keeps the text items and drops
 * pixmaps and polygons. RecordingTarget collects those strings for each job, and FakeTraySource
 * answers tray queries from a map.
 */
#include "tests/support/ui/recording_printer.h"

#include <QPaintEngine>
#include <QPainter>

namespace testsupport {

class TextCollector::Engine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating missing ones, which could turn text into
    // shapes before it reaches drawTextItem.
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }
    QStringList texts;
};

TextCollector::TextCollector() : engine_(new Engine) {}
TextCollector::~TextCollector() { delete engine_; }
QPaintEngine* TextCollector::paintEngine() const { return engine_; }
QStringList TextCollector::Texts() const { return engine_->texts; }

// Describes an A4 page at 10 units per millimetre: 2100 units over 210 mm, hence 254 per inch.
// PageTexts replays at the same 254.
int TextCollector::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth: return 2100;
    case PdmHeight: return 2970;
    case PdmWidthMM: return 210;
    case PdmHeightMM: return 297;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 254;
    case PdmDepth: return 32;
    case PdmNumColors: return 1 << 24;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
    default: return 0;
    }
}

QStringList PageTexts(const report::PageSet& pages, int index) {
    TextCollector collector;
    QPainter painter(&collector);
    pages.Replay(painter, index, 254, 254);
    painter.end();
    return collector.Texts();
}

bool RecordingTarget::Print(const report::PageSet& pages, const report::PrintJob& job) {
    // A refused job leaves no record.
    if (refuse) return false;
    RecordedJob recorded{job, {}};
    // Job pages count from 1 and include the last, while PageTexts counts from 0: pages 2 to 4
    // read indexes 1 to 3.
    for (int page = job.from; page <= job.to; ++page) recorded.pageTexts.append(PageTexts(pages, page - 1).join(u'\n'));
    jobs_->push_back(std::move(recorded));
    return true;
}

FakeTraySource::FakeTraySource() { report::SetTraySource(this); }
// Leaves no source set, rather than restoring an earlier one.
FakeTraySource::~FakeTraySource() { report::SetTraySource(nullptr); }

std::vector<report::Tray> FakeTraySource::Trays(const QString& printer) {
    const auto it = trays.find(printer);
    // An unknown printer has no trays.
    return it == trays.end() ? std::vector<report::Tray>{} : it->second;
}

report::Tray FakeTray(const QString& name, int bin) {
    return report::Tray{name, bin, report::TrayOption{QStringLiteral("media-source"), QStringLiteral("tray-%1").arg(bin)}};
}

}  // namespace testsupport
