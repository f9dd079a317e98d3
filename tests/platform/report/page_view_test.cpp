/*
 * Shows a recorded PageSet in a real PageView widget and checks paging, zoom, coordinates and
 * painting. The tests start from the fixture's three pages; the thumbnail list and the tabs are
 * attached to the view alone, so a selection in one reaches the other through the view. Zoom and
 * coordinate tests compare the paper's place on the screen with calculated values, and the last
 * test reads pixels from a grab of the viewport.
 */
#include "platform/report/page_view.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace report {
namespace {

// Three pages, each with a black square at its own place.
void ThreePages(PageSet& pages) {
    pages.BeginDoc();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) pages.NewPage();
        pages.DrawRectangle(Rect{100 + 300 * i, 100, 300 + 300 * i, 300}, Pen{}, Brush{Qt::black, Qt::SolidPattern});
    }
    pages.EndDoc();
}

struct ViewFixture : ::testing::Test {
    // The frame is added and the scroll bars are off so that the viewport measures exactly 1000 by
    // 700 at any zoom.
    ViewFixture() {
        ThreePages(pages);
        view.resize(1000 + 2 * view.frameWidth(), 700 + 2 * view.frameWidth());
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.show();
        view.SetPages(&pages);
        thumbs.SetPageView(&view);
        tabs.SetPageView(&view);
    }
    // Declared first and so destroyed last: the view keeps the address of pages, and thumbs and
    // tabs are given that of the view.
    PageSet pages;
    PageView view;
    ThumbnailPreview thumbs;
    PageNavigator tabs;
};

TEST_F(ViewFixture, TabsAndThumbnailsFollowThePageAndSelectIt) {
    EXPECT_EQ(view.objectName(), QStringLiteral("PrintPreview"));
    EXPECT_EQ(view.CurrentPage(), 1);
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("3"));
    ASSERT_EQ(thumbs.count(), 3);

    // Tabs and rows count from 0, pages from 1: index 2 is page 3.
    tabs.setCurrentIndex(2);
    EXPECT_EQ(view.CurrentPage(), 3);
    EXPECT_EQ(thumbs.currentRow(), 2);
    thumbs.setCurrentRow(1);
    EXPECT_EQ(view.CurrentPage(), 2);
    EXPECT_EQ(tabs.currentIndex(), 1);

    // Recorded again with one page: tabs removed at the end, page clamped.
    pages.BeginDoc();
    pages.EndDoc();
    // Called only once the recording is complete; the view was on page 2, which is gone, and falls
    // back to 1.
    view.PagesChanged();
    EXPECT_EQ(tabs.count(), 1);
    EXPECT_EQ(thumbs.count(), 1);
    EXPECT_EQ(view.CurrentPage(), 1);
    view.SetCurrentPage(7);
    EXPECT_EQ(view.CurrentPage(), 1);
}

TEST_F(ViewFixture, ZoomModesFitTheViewport) {
    ASSERT_EQ(view.viewport()->size(), QSize(1000, 700));
    view.SetZoom(100);
    // At 100 % the paper has its real size: at 96 dpi, say, 2100 units of 254 to the inch give
    // about 794 pixels.
    EXPECT_NEAR(view.PaperOnScreen().width(), 2100 * kScreenDpi / kUnitsPerInch, 0.5);
    view.SetZoom(5);
    EXPECT_EQ(view.Zoom(), kMinZoom);
    view.SetZoom(5000);
    EXPECT_EQ(view.Zoom(), kMaxZoom);

    view.ZoomToWidth();
    EXPECT_NEAR(view.PaperOnScreen().width(), 1000 - 2 * kPageMargin, 1.0);
    view.ZoomToHeight();
    EXPECT_NEAR(view.PaperOnScreen().height(), 700 - 2 * kPageMargin, 1.0);
    // Upright A4 is 0.707 times as wide as high, so in this viewport the height decides and the
    // result equals that of ZoomToHeight.
    view.ZoomToPage();
    const QRectF whole = view.PaperOnScreen();
    EXPECT_NEAR(whole.height(), 700 - 2 * kPageMargin, 1.0);
    EXPECT_TRUE(QRectF(0, 0, 1000, 700).contains(whole));
}

TEST_F(ViewFixture, PaperAndScreenCoordinatesAndMouseEvents) {
    view.SetZoom(200);
    // Needs the zoom set first: only a sheet larger than the viewport leaves room to scroll this
    // far.
    view.SetScrollPosition(QPoint(50, 400));
    EXPECT_EQ(view.ScrollPosition(), QPoint(50, 400));
    const QPointF paper(1234, 567);
    const QPointF screen = view.PaperToScreen(paper);
    EXPECT_NEAR(view.ScreenToPaper(screen).x(), 1234, 1e-6);
    EXPECT_NEAR(view.ScreenToPaper(screen).y(), 567, 1e-6);

    QSignalSpy pressed(&view, &PageView::PaperPressed);
    QSignalSpy doubled(&view, &PageView::PaperDoubleClicked);
    QSignalSpy released(&view, &PageView::PaperReleased);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, screen.toPoint());
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, screen.toPoint());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, screen.toPoint());
    ASSERT_EQ(doubled.count(), 1);
    const QPointF at = doubled.at(0).at(0).toPointF();
    // One screen pixel at 200 % is about 1.3 units.
    EXPECT_NEAR(at.x(), 1234, 2);
    EXPECT_NEAR(at.y(), 567, 2);
    // mouseDClick can send presses and releases of its own, so only a lower bound holds.
    ASSERT_GE(pressed.count(), 1);
    ASSERT_GE(released.count(), 1);
    EXPECT_NEAR(released.at(0).at(0).toPointF().x(), 1234, 2);
}

TEST_F(ViewFixture, PageAndPrintableAreaOnScreen) {
    pages.SetPrintableRect(Rect{100, 100, 2000, 2870});
    view.ZoomToPage();
    auto grab = [&] { return view.viewport()->grab().toImage(); };
    view.SetCurrentPage(2);
    QImage image = grab();
    // Page 2's square lies at 400..600 units across.
    const QPoint square = view.PaperToScreen(QPointF(500, 200)).toPoint();
    EXPECT_EQ(QColor(image.pixel(square)), QColor(Qt::black));
    // Inside page 1's square (100..300), so white here means that page 1 is not painted.
    const QPoint notThere = view.PaperToScreen(QPointF(200, 200)).toPoint();
    EXPECT_EQ(QColor(image.pixel(notThere)), QColor(Qt::white));
    // The printable rectangle's left edge, dotted silver: some pixels on it
    // are silver.
    const int x = static_cast<int>(std::floor(view.PaperToScreen(QPointF(100, 0)).x()));
    int silver = 0;
    // Between 1000 and 2000 units only the left edge is near; one column to each side allows for
    // rounding.
    for (int y = static_cast<int>(view.PaperToScreen(QPointF(0, 1000)).y()); y < view.PaperToScreen(QPointF(0, 2000)).y(); ++y)
        for (int dx = -1; dx <= 1; ++dx)
            if (QColor(image.pixel(x + dx, y)) == QColor(0xC0, 0xC0, 0xC0)) ++silver;
    EXPECT_GT(silver, 20);
    view.SetShowPrintableArea(false);
    image = grab();
    silver = 0;
    for (int y = 200; y < 400; ++y)
        for (int dx = -1; dx <= 1; ++dx)
            if (QColor(image.pixel(x + dx, y)) == QColor(0xC0, 0xC0, 0xC0)) ++silver;
    EXPECT_EQ(silver, 0);
}

}  // namespace
}  // namespace report
