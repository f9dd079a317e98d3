#pragma once
// The page view: one page of a PageSet at a time on white paper, at a zoom in
// percent or fitted to the viewport's width, height or whole; its thumbnails
// and its page tabs.
//
// Coordinates: paper units are 0.1 mm from the paper's top left corner; at
// 100 % one inch of paper is kScreenDpi pixels. The page lies kPageMargin
// pixels from the viewport's edges (centred when narrower than the viewport)
// and scrolls when larger.

#include <QAbstractScrollArea>
#include <QListWidget>
#include <QPointF>
#include <QTabBar>

#include "platform/report/page_set.h"

namespace report {

inline constexpr double kScreenDpi = 96.0;
inline constexpr int kPageMargin = 10;
inline constexpr int kMinZoom = 10;
inline constexpr int kMaxZoom = 1000;

enum class ZoomMode { Percent, PageWidth, PageHeight, WholePage };

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);

    // The pages shown (not owned; null: none). Call PagesChanged after the
    // set was recorded again.
    void SetPages(const PageSet* pages);
    const PageSet* Pages() const { return pages_; }
    // The page count may have changed and the pages were recorded again: the
    // current page is clamped, the view repainted, PageCountChanged raised
    // when the count differs.
    void PagesChanged();
    int PageCount() const;

    // 1-based; 0 without pages.
    int CurrentPage() const { return PageCount() == 0 ? 0 : current_; }
    // Clamped to 1..PageCount().
    void SetCurrentPage(int page);

    // The zoom in percent (rounded for the fitted modes).
    int Zoom() const;
    double Scale() const { return scale_; }
    // Clamped to kMinZoom..kMaxZoom; mode Percent.
    void SetZoom(int percent);
    void ZoomToWidth() { SetMode(ZoomMode::PageWidth); }
    void ZoomToHeight() { SetMode(ZoomMode::PageHeight); }
    void ZoomToPage() { SetMode(ZoomMode::WholePage); }
    ZoomMode Mode() const { return mode_; }

    // The current page's paper in viewport pixels.
    QRectF PaperOnScreen() const;
    // Paper units <-> viewport pixels of the current page.
    QPointF PaperToScreen(const QPointF& paper) const;
    QPointF ScreenToPaper(const QPointF& screen) const;

    QPoint ScrollPosition() const;
    void SetScrollPosition(const QPoint& position);

    // The printable rectangle drawn dotted in silver over the page (screen
    // only; printing and PDF never see it).
    void SetShowPrintableArea(bool show);
    bool ShowPrintableArea() const { return annotation_; }

signals:
    void CurrentPageChanged(int page);
    void PageCountChanged(int count);
    void ZoomChanged(int percent);
    // Mouse events at their paper position.
    void PaperPressed(const QPointF& paper, Qt::MouseButton button);
    void PaperDoubleClicked(const QPointF& paper, Qt::MouseButton button);
    void PaperReleased(const QPointF& paper, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetMode(ZoomMode mode);
    // The scale for the mode and viewport; the scroll bars' ranges.
    void Layout();
    QSizeF PaperSize() const;

    const PageSet* pages_ = nullptr;
    int current_ = 1;
    int count_ = 0;
    ZoomMode mode_ = ZoomMode::Percent;
    // Screen pixels per paper unit.
    double scale_ = kScreenDpi / kUnitsPerInch;
    bool annotation_ = true;
};

// One image per page of a view's pages; a click shows that page.
class ThumbnailPreview : public QListWidget {
    Q_OBJECT
public:
    explicit ThumbnailPreview(QWidget* parent = nullptr);
    void SetPageView(PageView* view);
    // Renders the images again (the view's pages were recorded again).
    void Refresh();

private:
    PageView* view_ = nullptr;
};

// A tab per page ("1", "2", ...) following the view's current page; tabs are
// added or removed at the end as the page count changes.
class PageNavigator : public QTabBar {
    Q_OBJECT
public:
    explicit PageNavigator(QWidget* parent = nullptr);
    void SetPageView(PageView* view);

private:
    void Sync();
    PageView* view_ = nullptr;
};

}  // namespace report
