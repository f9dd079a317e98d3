/*
 * Records pages as lists of drawing operations in 0.1 mm units and replays them onto a QPainter.
 * BeginDoc and NewPage append a page, the Draw methods turn their arguments into operations, and
 * Add puts these on the last page. Texts are measured on one fixed reference device, so positions
 * do not depend on the output. Replay scales units to device pixels and hands the operations to
 * Replayer in recorded order; RenderImage and WritePdf both go through it. Orientation must be set
 * before the page it is meant for is added.
 */
#include "platform/report/page_set.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include "platform/rtl/file_replace.h"

namespace report {

namespace {

// Reference pixels per unit: 1200 / 254, about 4.72. Dividing a reference measurement by it gives
// units.
constexpr double kRefPerUnit = kReferenceDpi / kUnitsPerInch;

// Built from two corners and not normalized: a line running left or up keeps its direction, while
// shapes normalize the result themselves.
QRectF ToQRectF(const Rect& r) {
    return QRectF(QPointF(static_cast<double>(r.left), static_cast<double>(r.top)),
                  QPointF(static_cast<double>(r.right), static_cast<double>(r.bottom)));
}

QPen ToQPen(const Pen& pen) {
    QPen qpen(pen.color);
    qpen.setStyle(pen.style);
    if (pen.width <= 0) {
        // Cosmetic keeps the line one device pixel wide whatever the painter's scale; other widths
        // are in units and scale with the page.
        qpen.setWidthF(0);
        qpen.setCosmetic(true);
    } else {
        qpen.setWidthF(static_cast<double>(pen.width));
    }
    return qpen;
}

QBrush ToQBrush(const Brush& brush) {
    if (brush.style == Qt::NoBrush) return QBrush(Qt::NoBrush);
    return QBrush(brush.color, brush.style);
}

// The font for a painter whose coordinates are units: its pixel size before
// the painter's scale is pt * 254 / 72 units, set through a point size at the
// device's own resolution.
QFont ReplayFont(const TextFont& font, const QPaintDevice* device) {
    // 10 pt must come out as 10 * 254 / 72 = 35.28 units. On a 96 dpi device the size set is 10 *
    // 254 / 96 = 26.46 pt, which Qt turns into 26.46 * 96 / 72 = 35.28. The floor of 0.01 is there
    // because Qt rejects sizes of zero or less.
    QFont qfont = font.ToQFont();
    const double deviceDpi = device ? device->logicalDpiY() : 96.0;
    qfont.setPointSizeF(std::max(0.01, font.pointSize * kUnitsPerInch / deviceDpi));
    return qfont;
}

// The visitor for PageOp, with one overload per alternative: a new kind of operation does not
// compile in Replay until it has an overload here. The painter must already be scaled to units.
struct Replayer {
    QPainter& painter;

    void operator()(const ShapeOp& op) const {
        // Pen and brush are left set without a save, as the next shape sets both again and Replay
        // restores the painter at the end.
        painter.setPen(ToQPen(op.pen));
        painter.setBrush(ToQBrush(op.brush));
        const QRectF r = ToQRectF(op.rect);
        switch (op.kind) {
        case ShapeKind::Line:
            painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        case ShapeKind::Rectangle:
            painter.drawRect(r.normalized());
            break;
        case ShapeKind::Ellipse:
            painter.drawEllipse(r.normalized());
            break;
        }
    }

    void operator()(const TextOp& op) const {
        if (op.text.isEmpty()) return;
        painter.save();
        // Intersected, not replaced, so a clip the caller has set, such as the page view's paper,
        // stays in force.
        if (op.clipped) painter.setClipRect(ToQRectF(op.clip).normalized(), Qt::IntersectClip);
        painter.setFont(ReplayFont(op.font, painter.device()));
        painter.setPen(op.font.color);
        // Text from DrawText carries no ascent and is measured here, on the reference device
        // again, so the baseline is the same on each output.
        const double ascent =
            op.ascent > 0 ? op.ascent : QFontMetricsF(op.font.ToQFont(), ReferenceDevice()).ascent() / kRefPerUnit;
        const double baseline = static_cast<double>(op.y) + ascent;
        painter.drawText(QPointF(static_cast<double>(op.x), baseline), op.text);
        painter.restore();
    }

    void operator()(const ImageOp& op) const {
        if (!op.image || op.image->isNull()) return;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, op.smooth);
        painter.drawImage(ToQRectF(op.rect).normalized(), *op.image);
        painter.restore();
    }

    void operator()(const RichTextOp& op) const {
        if (!op.document || op.sourceBottom <= op.sourceTop) return;
        painter.save();
        // The order matters: move to the frame in units, switch to reference pixels, then shift
        // the document up so that sourceTop lands on the frame's top edge.
        painter.translate(static_cast<double>(op.target.left), static_cast<double>(op.target.top));
        painter.scale(1.0 / kRefPerUnit, 1.0 / kRefPerUnit);
        painter.translate(0, -op.sourceTop);
        const double width = std::max(1.0, static_cast<double>(op.target.Width()) * kRefPerUnit);
        // The clip is in the document's own coordinates. It cuts off the lines above and below the
        // slice, which belong to other slices of the same document.
        const QRectF clip(0, op.sourceTop, width + 1, op.sourceBottom - op.sourceTop);
        painter.setClipRect(clip, Qt::IntersectClip);
        op.document->drawContents(&painter, clip);
        painter.restore();
    }
};

}  // namespace

QFont TextFont::ToQFont() const {
    QFont qfont(family);
    qfont.setPointSizeF(pointSize > 0 ? pointSize : 1.0);
    qfont.setBold(bold);
    qfont.setItalic(italic);
    qfont.setUnderline(underline);
    qfont.setStrikeOut(strikeOut);
    qfont.setHintingPreference(QFont::PreferNoHinting);
    return qfont;
}

// The lowest byte is red: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is ignored.
QColor ColorFromBgr(uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

// Built on the first call. Fonts take their resolution from the image's dots per metre: 1200 /
// 0.0254 rounds to 47244, which Qt reads back as 1200 dpi. One pixel is enough because it is used
// for measuring.
QPaintDevice* ReferenceDevice() {
    static QImage* device = [] {
        auto* image = new QImage(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = static_cast<int>(std::lround(kReferenceDpi / 0.0254));
        image->setDotsPerMeterX(dotsPerMeter);
        image->setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

double TextWidth(const TextFont& font, const QString& text) {
    QFontMetricsF metrics(font.ToQFont(), ReferenceDevice());
    return metrics.horizontalAdvance(text) / kRefPerUnit;
}

double TextLineHeight(const TextFont& font) {
    QFontMetricsF metrics(font.ToQFont(), ReferenceDevice());
    return metrics.lineSpacing() / kRefPerUnit;
}

// Orientation, printable rectangle and the OnNewPage handler survive, here and in BeginDoc.
void PageSet::Clear() {
    pages_.clear();
    state_ = PageSetState::Idle;
}

void PageSet::BeginDoc() {
    pages_.clear();
    state_ = PageSetState::Generating;
    NewPage();
}

void PageSet::NewPage() {
    Page page;
    page.orientation = orientation_;
    const Rect paper = PageRect();
    page.width = paper.right;
    page.height = paper.bottom;
    // The page goes in before the handler runs, so what the handler draws lands on the new page. A
    // handler that itself calls NewPage is entered again for that page.
    pages_.push_back(std::move(page));
    state_ = PageSetState::Generating;
    if (OnNewPage) OnNewPage();
}

void PageSet::EndDoc() { state_ = PageSetState::Idle; }

// Switching off leads to Idle, not back to the state before, so this is not for use while a
// document is being recorded.
void PageSet::SetPrinting(bool printing) {
    state_ = printing ? PageSetState::Printing : PageSetState::Idle;
}

int PageSet::FinishedPages() const {
    const int count = PageCount();
    // With three pages recorded this gives 2 while generating and 3 after EndDoc.
    return state_ == PageSetState::Generating ? std::max(0, count - 1) : count;
}

// Follows the current orientation setting; pages already recorded keep the size stored in them.
Rect PageSet::PageRect() const {
    if (orientation_ == Orientation::Landscape) return Rect{0, 0, kA4Height, kA4Width};
    return Rect{0, 0, kA4Width, kA4Height};
}

// A rectangle that was set comes back as it was given: it is not turned when the orientation
// changes.
Rect PageSet::PrintableRect() const { return hasPrintable_ ? printable_ : PageRect(); }

void PageSet::Add(PageOp op) {
    if (pages_.empty()) return;
    pages_.back().ops.push_back(std::move(op));
}

// The Rect carries the two end points here, so right may be less than left.
void PageSet::DrawLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Pen& pen) {
    Add(ShapeOp{ShapeKind::Line, Rect{x1, y1, x2, y2}, pen, Brush{}});
}

void PageSet::DrawRectangle(const Rect& rect, const Pen& pen, const Brush& brush) {
    Add(ShapeOp{ShapeKind::Rectangle, rect, pen, brush});
}

void PageSet::DrawEllipse(const Rect& rect, const Pen& pen, const Brush& brush) {
    Add(ShapeOp{ShapeKind::Ellipse, rect, pen, brush});
}

// The operation shares ownership of the picture, so a logo repeated on many pages is held once and
// must not change after recording.
void PageSet::DrawImage(const Rect& rect, std::shared_ptr<const QImage> image, bool smooth) {
    Add(ImageOp{rect, std::move(image), smooth});
}

void PageSet::DrawText(int64_t x, int64_t y, const QString& text, const TextFont& font) {
    TextOp op;
    op.x = x;
    op.y = y;
    op.text = text;
    op.font = font;
    Add(std::move(op));
}

void PageSet::DrawTextInRect(const Rect& rect, const QString& text, const TextFont& font,
                             TextAlign align, bool clip, int64_t rightGap) {
    QString normalized = text;
    // CR LF goes first: replacing single CRs before it would make two breaks of one and add an
    // empty line.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(QChar('\r'), QChar('\n'));
    const QStringList lines = normalized.split(QChar('\n'));
    const QFontMetricsF metrics(font.ToQFont(), ReferenceDevice());
    const double lineHeight = metrics.lineSpacing() / kRefPerUnit;
    const double ascent = metrics.ascent() / kRefPerUnit;
    const double descent = metrics.descent() / kRefPerUnit;
    // y stays fractional and is rounded per line, so errors do not add up: at a line height of
    // 40.6 the fourth line starts at 121.8, stored as 122, where adding a rounded 41 would give
    // 123.
    double y = static_cast<double>(rect.top);
    for (const QString& line : lines) {
        // Lines wholly below a clipping rectangle cannot show.
        if (clip && y >= static_cast<double>(rect.bottom)) break;
        const double width = metrics.horizontalAdvance(line) / kRefPerUnit;
        double x = static_cast<double>(rect.left);
        if (align == TextAlign::Right) {
            x = static_cast<double>(rect.right - rightGap) - width;
        } else if (align == TextAlign::Center) {
            x = static_cast<double>(rect.left) + (static_cast<double>(rect.Width()) - width) / 2;
        }
        TextOp op;
        op.x = static_cast<int64_t>(std::lround(x));
        op.y = static_cast<int64_t>(std::lround(y));
        op.text = line;
        op.font = font;
        op.ascent = ascent;
        // Tested with the rounded position, since that is what gets drawn. The rectangle is stored
        // in any case but read at replay only when this flag is set.
        op.clipped = clip && (static_cast<double>(op.x) < static_cast<double>(rect.left) ||
                              static_cast<double>(op.x) + width > static_cast<double>(rect.right) ||
                              static_cast<double>(op.y) < static_cast<double>(rect.top) ||
                              static_cast<double>(op.y) + ascent + descent > static_cast<double>(rect.bottom));
        op.clip = rect;
        Add(std::move(op));
        y += lineHeight;
    }
}

void PageSet::Replay(QPainter& painter, int index, double dpiX, double dpiY) const {
    if (index < 0 || index >= PageCount()) return;
    painter.save();
    // Multiplied onto the painter's present transform: at 96 dpi, 254 units become 96 pixels.
    painter.scale(dpiX / kUnitsPerInch, dpiY / kUnitsPerInch);
    Replayer replayer{painter};
    for (const PageOp& op : pages_[static_cast<size_t>(index)].ops) std::visit(replayer, op);
    painter.restore();
}

void PageSet::Replay(QPainter& painter, int index) const {
    const QPaintDevice* device = painter.device();
    const double dpiX = device ? device->logicalDpiX() : 96.0;
    const double dpiY = device ? device->logicalDpiY() : 96.0;
    Replay(painter, index, dpiX, dpiY);
}

QImage PageSet::RenderImage(int index, double dpi) const {
    if (index < 0 || index >= PageCount()) return QImage();
    const Page& page = pages_[static_cast<size_t>(index)];
    // A4 portrait at 150 dpi gives 1240 x 1754 pixels. The minimum of 1 below keeps a tiny dpi
    // from producing a null image.
    const int width = static_cast<int>(std::lround(static_cast<double>(page.width) * dpi / kUnitsPerInch));
    const int height = static_cast<int>(std::lround(static_cast<double>(page.height) * dpi / kUnitsPerInch));
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage's pixels are uninitialized, so the paper has to be painted first.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Replay(painter, index, dpi, dpi);
    painter.end();
    return image;
}

bool PageSet::WritePdf(const QString& path, int resolution, int from, int to) const {
    // A negative or too large end means the last page. Without pages this makes it -1, below from,
    // and the call returns false.
    if (to < 0 || to >= PageCount()) to = PageCount() - 1;
    from = std::max(0, from);
    if (from > to) return false;
    // Made in memory and replaced whole (rtl::ReplaceFile): the target's
    // folder may be shared, and a link at its name is not written through.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(resolution);
    auto layoutOf = [](const Page& page) {
        return QPageLayout(QPageSize(QPageSize::A4),
                           page.orientation == Orientation::Landscape ? QPageLayout::Landscape
                                                                      : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0));
    };
    // Painting begins on the first page, so its layout must be set before begin; later layouts are
    // set before the newPage they apply to.
    writer.setPageLayout(layoutOf(pages_[static_cast<size_t>(from)]));
    // Declared after the writer, so on an early return the painter is destroyed before the device
    // it paints on.
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    for (int i = from; i <= to; ++i) {
        if (i > from) {
            writer.setPageLayout(layoutOf(pages_[static_cast<size_t>(i)]));
            if (!writer.newPage()) return false;
        }
        Replay(painter, i, resolution, resolution);
    }
    // The PDF is complete only when the painter has ended, so the buffer is read after this. The
    // returns up to here leave the target file untouched.
    if (!painter.end()) return false;
    const QByteArray& bytes = buffer.data();
    return rtl::ReplaceFile(QFile::encodeName(path).toStdString(),
                            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) == 0;
}

}  // namespace report
