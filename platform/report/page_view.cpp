/*
 * Shows a PageSet on screen: PageView paints one page at a zoom, and a thumbnail list and a tab
 * bar choose the page. PageView keeps scale_, in pixels per 0.1 mm; Layout derives it from the
 * zoom mode and sets the scroll ranges, and painting and mouse mapping both take the sheet's place
 * from PaperOnScreen. After the set's pages change, PagesChanged must be called to bring page
 * number and layout into line. The list and the tabs call SetCurrentPage and follow the view's
 * signals, with their own signals blocked so that a change does not echo back.
 */
#include "platform/report/page_view.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

namespace report {

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("PrintPreview"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    // The page's place is computed from the scroll bars during painting, so a scroll repaints the
    // whole viewport.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

// The view keeps the bare pointer and does not own the set, which must stay alive until another
// one or null is set. Null counts as no pages.
void PageView::SetPages(const PageSet* pages) {
    pages_ = pages;
    current_ = 1;
    PagesChanged();
}

int PageView::PageCount() const { return pages_ ? pages_->PageCount() : 0; }

void PageView::PagesChanged() {
    const int count = PageCount();
    const int before = current_;
    // On page 5 of a set recorded anew with 3 pages, the view moves to page 3. Without pages it
    // stays at 1. This comes before Layout, which looks up the current page and would throw on a
    // number past the end.
    current_ = std::clamp(current_, 1, std::max(1, count));
    Layout();
    viewport()->update();
    // The count is announced before the page, so list and tabs already have their new entries when
    // they are told which one to select.
    if (count != count_) {
        count_ = count;
        emit PageCountChanged(count);
    }
    if (current_ != before) emit CurrentPageChanged(CurrentPage());
}

void PageView::SetCurrentPage(int page) {
    const int count = PageCount();
    if (count == 0) return;
    page = std::clamp(page, 1, count);
    // Ends the round trip when a listener sends back the page it was just told about.
    if (page == current_) return;
    current_ = page;
    // Pages may differ in orientation, so the fit and the scroll ranges are worked out anew for
    // each page.
    Layout();
    viewport()->update();
    emit CurrentPageChanged(page);
}

// The inverse of SetZoom, rounded to whole percent. Signals compare this rounded value, so a
// change that rounds to the same percentage is not announced.
int PageView::Zoom() const {
    return static_cast<int>(std::lround(scale_ * kUnitsPerInch / kScreenDpi * 100.0));
}

void PageView::SetZoom(int percent) {
    // The limits apply to a percentage set here; a fitted scale from Layout may lie outside them.
    percent = std::clamp(percent, kMinZoom, kMaxZoom);
    const int before = Zoom();
    mode_ = ZoomMode::Percent;
    scale_ = percent / 100.0 * kScreenDpi / kUnitsPerInch;
    Layout();
    viewport()->update();
    if (Zoom() != before) emit ZoomChanged(Zoom());
}

// Going to Percent keeps the present scale, because Layout leaves it alone in that mode.
void PageView::SetMode(ZoomMode mode) {
    const int before = Zoom();
    mode_ = mode;
    Layout();
    viewport()->update();
    if (Zoom() != before) emit ZoomChanged(Zoom());
}

// In units, from the current page; without pages an A4 portrait sheet stands in, so layout and
// painting still have a size.
QSizeF PageView::PaperSize() const {
    if (PageCount() > 0) {
        const Page& page = pages_->GetPage(current_ - 1);
        return QSizeF(static_cast<double>(page.width), static_cast<double>(page.height));
    }
    return QSizeF(static_cast<double>(kA4Width), static_cast<double>(kA4Height));
}

void PageView::Layout() {
    const QSizeF paper = PaperSize();
    // At least 1, so a viewport smaller than its margins still gives a positive scale, which
    // ScreenToPaper divides by.
    const double w = std::max(1, viewport()->width() - 2 * kPageMargin);
    const double h = std::max(1, viewport()->height() - 2 * kPageMargin);
    switch (mode_) {
    case ZoomMode::Percent: break;
    case ZoomMode::PageWidth: scale_ = w / paper.width(); break;
    case ZoomMode::PageHeight: scale_ = h / paper.height(); break;
    // The smaller ratio lets both sides fit: with 840 x 891 pixels free, A4 portrait gives 0.4 by
    // width and 0.3 by height, so 0.3 is taken and the page is 630 x 891.
    case ZoomMode::WholePage: scale_ = std::min(w / paper.width(), h / paper.height()); break;
    }
    const int contentW = static_cast<int>(std::lround(paper.width() * scale_)) + 2 * kPageMargin;
    const int contentH = static_cast<int>(std::lround(paper.height() * scale_)) + 2 * kPageMargin;
    // The range is the part that does not fit, margins included; 0 means there is nothing to
    // scroll.
    horizontalScrollBar()->setRange(0, std::max(0, contentW - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, contentH - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

QRectF PageView::PaperOnScreen() const {
    const QSizeF paper = PaperSize() * scale_;
    const double contentW = paper.width() + 2 * kPageMargin;
    const double contentH = paper.height() + 2 * kPageMargin;
    // Centred while the page is smaller than the viewport, else scrolled.
    const double x = contentW < viewport()->width() ? (viewport()->width() - paper.width()) / 2.0
                                                    : kPageMargin - horizontalScrollBar()->value();
    const double y = contentH < viewport()->height() ? (viewport()->height() - paper.height()) / 2.0
                                                     : kPageMargin - verticalScrollBar()->value();
    // The corner is rounded to whole pixels to keep the sheet's top and left edges sharp; the size
    // stays exact, so it still agrees with scale_.
    return QRectF(QPointF(std::round(x), std::round(y)), paper);
}

QPointF PageView::PaperToScreen(const QPointF& paper) const {
    return PaperOnScreen().topLeft() + paper * scale_;
}

// The exact inverse of PaperToScreen. Points beside the sheet are not clamped and come out
// negative or beyond the paper's size.
QPointF PageView::ScreenToPaper(const QPointF& screen) const {
    return (screen - PaperOnScreen().topLeft()) / scale_;
}

QPoint PageView::ScrollPosition() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The scroll bars limit the values to their range, so restore a position after zoom and page are
// set.
void PageView::SetScrollPosition(const QPoint& position) {
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

void PageView::SetShowPrintableArea(bool show) {
    annotation_ = show;
    viewport()->update();
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRectF paper = PaperOnScreen();
    painter.fillRect(paper, Qt::white);
    painter.setPen(QPen(Qt::black, 0));
    // The frame lies just outside the paper: for a sheet 630 wide at x = 185 its lines fall on 184
    // and 815. It is drawn before the page check, so an empty view shows a blank sheet.
    painter.drawRect(paper.adjusted(-1, -1, 0, 0));
    if (PageCount() == 0) return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.save();
    painter.translate(paper.topLeft());
    // Keeps operations that reach past the paper's edge off the grey surround.
    painter.setClipRect(QRectF(QPointF(0, 0), paper.size()));
    // Replay at the view's own resolution: scale_ pixels per unit.
    const double dpi = scale_ * kUnitsPerInch;
    pages_->Replay(painter, current_ - 1, dpi, dpi);
    painter.restore();
    if (annotation_) {
        const Rect r = pages_->PrintableRect();
        QPen pen(QColor(0xC0, 0xC0, 0xC0), 0, Qt::DotLine);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(PaperToScreen(QPointF(r.left, r.top)), PaperToScreen(QPointF(r.right, r.bottom))));
    }
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const int before = Zoom();
    // In the fit modes this changes the scale, hence the zoom signal; in Percent mode just the
    // scroll ranges follow the new size.
    Layout();
    if (Zoom() != before) emit ZoomChanged(Zoom());
}

void PageView::mousePressEvent(QMouseEvent* event) {
    // The position is reported in paper units and may lie outside the sheet; listeners have to
    // check it.
    emit PaperPressed(ScreenToPaper(event->position()), event->button());
}

void PageView::mouseDoubleClickEvent(QMouseEvent* event) {
    emit PaperDoubleClicked(ScreenToPaper(event->position()), event->button());
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
    emit PaperReleased(ScreenToPaper(event->position()), event->button());
}

// ---- Thumbnails ---------------------------------------------------------------

namespace {
// Thumbnails at 15 dpi: an A4 page is 124 x 175 pixels.
constexpr double kThumbnailDpi = 15.0;
}  // namespace

ThumbnailPreview::ThumbnailPreview(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("ThumbnailPreview1"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setMovement(QListView::Static);
    // Holds a portrait thumbnail at full size; a landscape one, 175 x 124, is shrunk to the width
    // of 130.
    setIconSize(QSize(130, 180));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // Rows count from 0 and pages from 1. Row -1 means no selection and is ignored.
        if (view_ && row >= 0) view_->SetCurrentPage(row + 1);
    });
}

void ThumbnailPreview::SetPageView(PageView* view) {
    view_ = view;
    connect(view, &PageView::PageCountChanged, this, &ThumbnailPreview::Refresh);
    connect(view, &PageView::CurrentPageChanged, this, [this](int page) {
        // Without the block, selecting the row would call SetCurrentPage again.
        const QSignalBlocker still(this);
        setCurrentRow(page - 1);
    });
    // Fetches the pages the view already has, for which no further signal comes.
    Refresh();
}

void ThumbnailPreview::Refresh() {
    // Clearing and filling the list move its current row; unblocked, that would turn the view to
    // another page.
    const QSignalBlocker still(this);
    clear();
    if (!view_ || !view_->Pages()) return;
    const PageSet& pages = *view_->Pages();
    for (int i = 0; i < pages.PageCount(); ++i) {
        // Each refresh renders every page anew, so its cost grows with the document. The list owns
        // the items, and clear deletes them.
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(pages.RenderImage(i, kThumbnailDpi))),
                                         QString::number(i + 1), this);
        item->setTextAlignment(Qt::AlignHCenter);
    }
    setCurrentRow(view_->CurrentPage() - 1);
}

// ---- Page tabs ----------------------------------------------------------------

PageNavigator::PageNavigator(QWidget* parent) : QTabBar(parent) {
    setObjectName(QStringLiteral("PageNavigator"));
    setExpanding(false);
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        if (view_ && index >= 0) view_->SetCurrentPage(index + 1);
    });
}

void PageNavigator::SetPageView(PageView* view) {
    view_ = view;
    connect(view, &PageView::PageCountChanged, this, &PageNavigator::Sync);
    // Sync reads count and page from the view itself, so one slot serves both signals and their
    // arguments are dropped.
    connect(view, &PageView::CurrentPageChanged, this, &PageNavigator::Sync);
    Sync();
}

void PageNavigator::Sync() {
    // Adding the first tab or removing the current one changes the selection, which must not reach
    // the view. Tabs carry nothing but their number, so going from 3 pages to 5 just appends "4"
    // and "5".
    const QSignalBlocker still(this);
    const int count = view_ ? view_->PageCount() : 0;
    while (this->count() > count) removeTab(this->count() - 1);
    while (this->count() < count) addTab(QString::number(this->count() + 1));
    if (count > 0) setCurrentIndex(view_->CurrentPage() - 1);
}

}  // namespace report
