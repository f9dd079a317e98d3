#pragma once
// The page store of every printed thing: a document's pages as lists of
// drawing operations in tenths of a millimetre, recorded once and replayed
// onto any QPainter device (the page view at its zoom, a printer, a PDF, an
// image).
//
// Units: a coordinate is 0.1 mm from the paper's top left corner (int64, so
// sums of heights read from a file cannot wrap). At replay a coordinate v
// becomes v * dpi / 254 device pixels; fonts are in points (1 pt = 254/72
// units). Text widths and line breaks are measured while recording, against
// one fixed reference device (kReferenceDpi, no hinting), so every device
// shows the same pages: a right-aligned text's left edge and a rich text's
// lines are decided once and stored.
//
// The page events: BeginDoc starts page 1 and NewPage every further page;
// each calls OnNewPage after the page exists, so a recorder draws a page's
// fixed parts (a head, repeated column headings) there.

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>

class QImage;
class QPainter;
class QPaintDevice;
class QTextDocument;

namespace report {

// The reference resolution at which texts are measured and rich texts laid out.
inline constexpr double kReferenceDpi = 1200.0;
// Units per inch (0.1 mm).
inline constexpr double kUnitsPerInch = 254.0;
// A4 in tenths of a millimetre, portrait.
inline constexpr int64_t kA4Width = 2100;
inline constexpr int64_t kA4Height = 2970;

enum class Orientation { Portrait, Landscape };

// Idle: no document is being recorded or printed.
enum class PageSetState { Idle, Generating, Printing };

struct Rect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    int64_t Width() const { return right - left; }
    int64_t Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// A pen width of 0 draws a cosmetic line (one device pixel at any zoom).
struct Pen {
    QColor color = Qt::black;
    int64_t width = 0;
    Qt::PenStyle style = Qt::SolidLine;
};

struct Brush {
    QColor color = Qt::white;
    Qt::BrushStyle style = Qt::NoBrush;
};

struct TextFont {
    QString family = QStringLiteral("Arial");
    double pointSize = 10.0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QColor color = Qt::black;

    // The font as Qt takes it, hinting off so widths scale with the device.
    QFont ToQFont() const;
};

// A colour stored as 0x00BBGGRR (as layouts keep them).
QColor ColorFromBgr(uint32_t bgr);

// Width of one line of text, in units, on the reference device.
double TextWidth(const TextFont& font, const QString& text);
// Height of one line (ascent + descent + leading), in units, on the reference device.
double TextLineHeight(const TextFont& font);
// The reference device: a paint device of kReferenceDpi for fonts and text
// layouts. Lives as long as the program.
QPaintDevice* ReferenceDevice();

enum class ShapeKind { Line, Rectangle, Ellipse };

// A line from (left, top) to (right, bottom), or a rectangle or ellipse in
// the rectangle.
struct ShapeOp {
    ShapeKind kind = ShapeKind::Rectangle;
    Rect rect;
    Pen pen;
    Brush brush;
};

// One line of text: its left edge x and the top of its line box y; clipped to
// `clip` when `clipped`.
struct TextOp {
    int64_t x = 0;
    int64_t y = 0;
    QString text;
    TextFont font;
    bool clipped = false;
    Rect clip;
    // The font's ascent on the reference device, in units (0: measured at
    // replay): the baseline lies this far below y.
    double ascent = 0;
};

// A picture stretched into the rectangle (smoothly, when `smooth`).
struct ImageOp {
    Rect rect;
    std::shared_ptr<const QImage> image;
    bool smooth = true;
};

// A slice of a rich text laid out on the reference device: the part between
// sourceTop and sourceBottom (reference pixels of the document's layout) drawn
// with its top at `target.top` and its left at `target.left`; `target` is the
// frame's part on this page (its right edge is the frame's right edge).
// firstChar / endChar: the characters of the slice (endChar one past the last).
struct RichTextOp {
    Rect target;
    std::shared_ptr<QTextDocument> document;
    double sourceTop = 0;
    double sourceBottom = 0;
    int firstChar = 0;
    int endChar = 0;
};

using PageOp = std::variant<ShapeOp, TextOp, ImageOp, RichTextOp>;

struct Page {
    Orientation orientation = Orientation::Portrait;
    int64_t width = kA4Width;
    int64_t height = kA4Height;
    std::vector<PageOp> ops;
};

enum class TextAlign { Left, Center, Right };

class PageSet {
public:
    PageSet() = default;
    PageSet(const PageSet&) = delete;
    PageSet& operator=(const PageSet&) = delete;

    // Raised by BeginDoc for page 1 and by NewPage for each further page,
    // after the page was added (PageCount() is its number).
    std::function<void()> OnNewPage;

    // Drops every page; the state becomes Idle.
    void Clear();
    // Starts a document: clears the pages, adds page 1, state Generating,
    // raises OnNewPage.
    void BeginDoc();
    // Adds a page (state Generating) and raises OnNewPage.
    void NewPage();
    // Ends the document: state Idle. The pages stay.
    void EndDoc();

    PageSetState State() const { return state_; }
    // Printing is set by the printer output while it sends pages.
    void SetPrinting(bool printing);
    bool Generating() const { return state_ == PageSetState::Generating; }

    // Pages recorded so far, the one being drawn included.
    int PageCount() const { return static_cast<int>(pages_.size()); }
    // Pages finished: while generating, all but the one being drawn.
    int FinishedPages() const;

    // The orientation of pages added from now on (A4).
    void SetOrientation(Orientation orientation) { orientation_ = orientation; }
    Orientation GetOrientation() const { return orientation_; }
    // The paper of pages added from now on, in units from its top left corner.
    Rect PageRect() const;
    // The selected printer's printable rectangle on that paper; without one set
    // (no printer) it is the paper.
    Rect PrintableRect() const;
    void SetPrintableRect(const Rect& rect) { printable_ = rect; hasPrintable_ = true; }
    void ResetPrintableRect() { hasPrintable_ = false; }

    const Page& GetPage(int index) const { return pages_.at(static_cast<size_t>(index)); }
    const std::vector<Page>& Pages() const { return pages_; }

    // Recording onto the page being drawn (the last one). Without a page
    // (before BeginDoc) an operation is dropped.
    void Add(PageOp op);
    void DrawLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Pen& pen);
    void DrawRectangle(const Rect& rect, const Pen& pen, const Brush& brush);
    void DrawEllipse(const Rect& rect, const Pen& pen, const Brush& brush);
    void DrawImage(const Rect& rect, std::shared_ptr<const QImage> image, bool smooth = true);
    // One line of text with its line box's top left at (x, y).
    void DrawText(int64_t x, int64_t y, const QString& text, const TextFont& font);
    // Text in a rectangle, broken only at its own line breaks, each line
    // aligned in the rectangle (Right: right edge - width - rightGap), clipped
    // to the rectangle when `clip` (a line that lies inside it is recorded
    // without a clip: the same picture, a smaller PDF).
    void DrawTextInRect(const Rect& rect, const QString& text, const TextFont& font,
                        TextAlign align, bool clip, int64_t rightGap = 0);

    // Replays one page onto the painter at the given device resolution (device
    // pixels per inch; the painter's transform applies on top, so a page view
    // draws at its zoom by passing its own dpi). The painter's state is
    // restored afterwards.
    void Replay(QPainter& painter, int index, double dpiX, double dpiY) const;
    // At the painter's device's own resolution.
    void Replay(QPainter& painter, int index) const;
    // One page as an image at dpi, white paper.
    QImage RenderImage(int index, double dpi) const;
    // Pages from..to (0-based, inclusive) into a PDF at the resolution; false
    // when the file cannot be written.
    bool WritePdf(const QString& path, int resolution, int from = 0, int to = -1) const;

private:
    std::vector<Page> pages_;
    PageSetState state_ = PageSetState::Idle;
    Orientation orientation_ = Orientation::Portrait;
    bool hasPrintable_ = false;
    Rect printable_;
};

}  // namespace report
