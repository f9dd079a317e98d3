/*
 * Records drawing calls in a PageSet and checks them at three depths: the stored operations and
 * page counts, the pixels of a rendered image, and the bytes of a PDF. BeginDoc opens the first
 * page, drawing calls append to the current one, NewPage finishes it and starts another, and
 * EndDoc finishes the last. Rendering and writing come after EndDoc and replay the recording.
 * Coordinates are tenths of a millimetre, 254 to the inch.
 */
#include "platform/report/page_set.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace report {
namespace {

TEST(PageSet, PageEventsCountsAndState) {
    PageSet pages;
    std::vector<std::pair<int, int>> events;  // (page count, finished) at each event
    // The event also comes for the page BeginDoc opens, when the new page is counted already but
    // not finished, so the first pair is (1, 0).
    pages.OnNewPage = [&] { events.emplace_back(pages.PageCount(), pages.FinishedPages()); };

    pages.DrawRectangle(Rect{0, 0, 10, 10}, Pen{}, Brush{});  // no page yet: dropped
    EXPECT_EQ(pages.State(), PageSetState::Idle);
    pages.BeginDoc();
    EXPECT_TRUE(pages.Generating());
    pages.DrawRectangle(Rect{0, 0, 10, 10}, Pen{}, Brush{});
    // Page 0 is already open and keeps its portrait size; the new orientation holds from the next
    // NewPage on.
    pages.SetOrientation(Orientation::Landscape);
    pages.NewPage();
    pages.NewPage();
    pages.EndDoc();

    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}}));
    EXPECT_EQ(pages.State(), PageSetState::Idle);
    EXPECT_EQ(pages.FinishedPages(), 3);
    EXPECT_EQ(pages.GetPage(0).ops.size(), 1u);
    EXPECT_EQ(pages.GetPage(0).width, kA4Width);
    EXPECT_EQ(pages.GetPage(1).orientation, Orientation::Landscape);
    EXPECT_EQ(pages.GetPage(1).width, kA4Height);
    // As long as none is set, the printable rectangle is the whole landscape sheet, with width and
    // height swapped.
    EXPECT_EQ(pages.PrintableRect(), (Rect{0, 0, kA4Height, kA4Width}));
    pages.SetPrintableRect(Rect{42, 42, 2058, 2928});
    EXPECT_EQ(pages.PrintableRect(), (Rect{42, 42, 2058, 2928}));

    pages.SetPrinting(true);
    EXPECT_EQ(pages.State(), PageSetState::Printing);
    pages.BeginDoc();  // starts afresh
    EXPECT_EQ(pages.PageCount(), 1);
    EXPECT_TRUE(pages.GetPage(0).ops.empty());
    pages.Clear();
    EXPECT_EQ(pages.PageCount(), 0);
    EXPECT_EQ(pages.State(), PageSetState::Idle);
}

TEST(PageSet, TextInRectIsAlignedAndBrokenAtItsOwnLineBreaksOnly) {
    TextFont font;
    font.family = QStringLiteral("DejaVu Sans");
    font.pointSize = 10;
    const Rect rect{100, 200, 1100, 260};
    const double lineHeight = TextLineHeight(font);
    // The clip cases below rest on these bounds: at 41 units, say, the second line runs from 241
    // to 282 across the bottom edge at 260, and the third starts at 282. Outside the bounds other
    // lines would be kept or clipped.
    ASSERT_GT(lineHeight, 30);  // 10 pt is about 35 units plus leading
    ASSERT_LT(lineHeight, 60);

    struct Case {
        TextAlign align;
        const char* text;
        bool clip;
        std::vector<int64_t> lineTops;
        // Recorded with a clip: only a line reaching out of the rectangle.
        std::vector<bool> clipped;
    };
    // Tops are rounded from the exact multiple of the height, not summed from rounded steps: at
    // 41.4 the third line is at 200 + 83, not 200 + 82.
    const int64_t second = 200 + std::lround(lineHeight);
    const Case cases[] = {
        {TextAlign::Left, "Rechnung & Co\r\nZeile 2", false, {200, second}, {false, false}},
        {TextAlign::Right, "Rechnung & Co", false, {200}, {false}},
        {TextAlign::Center, "a\nbb\ncc", false, {200, second, 200 + std::lround(2 * lineHeight)}, {false, false, false}},
        // The rectangle is 60 units high: the second line reaches below it,
        // the third starts below it.
        {TextAlign::Left, "a\nb\nc\nd", true, {200, second}, {false, true}},
        {TextAlign::Left, "eine sehr lange Zeile ohne Umbruch, die breiter als ihr Rechteck ist", true, {200}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PageSet pages;
        pages.BeginDoc();
        // The last argument is a distance from the right edge: it shifts right-aligned text by 10,
        // while left-aligned and centred text ignore it.
        pages.DrawTextInRect(rect, QString::fromUtf8(c.text), font, c.align, c.clip, 10);
        const auto& ops = pages.GetPage(0).ops;
        ASSERT_EQ(ops.size(), c.lineTops.size());
        for (size_t i = 0; i < ops.size(); ++i) {
            const TextOp& op = std::get<TextOp>(ops[i]);
            EXPECT_EQ(op.y, c.lineTops[i]);
            EXPECT_EQ(op.clipped, c.clipped[i]) << i;
            const double width = TextWidth(font, op.text);
            ASSERT_GT(width, 0);
            switch (c.align) {
            case TextAlign::Left: EXPECT_EQ(op.x, 100); break;
            case TextAlign::Right: EXPECT_NEAR(static_cast<double>(op.x), 1100 - width - 10, 1); break;
            case TextAlign::Center: EXPECT_NEAR(static_cast<double>(op.x), 100 + (1000 - width) / 2, 1); break;
            }
        }
    }
}

// Replays at 100 dpi: 254 units are 100 pixels.
TEST(PageSet, ReplayScalesUnitsToTheDeviceAndClipsText) {
    PageSet pages;
    pages.BeginDoc();
    pages.DrawRectangle(Rect{254, 254, 508, 508}, Pen{ColorFromBgr(0x0000FF), 0},
                        Brush{ColorFromBgr(0x0000FF), Qt::SolidPattern});
    pages.DrawEllipse(Rect{1016, 254, 1270, 508}, Pen{Qt::black, 0}, Brush{ColorFromBgr(0xFF0000), Qt::SolidPattern});
    auto image = std::make_shared<QImage>(4, 4, QImage::Format_RGB32);
    image->fill(QColor(0, 200, 0));
    pages.DrawImage(Rect{254, 1016, 762, 1270}, image);
    TextFont font;
    font.family = QStringLiteral("DejaVu Sans");
    font.pointSize = 40;
    // Clipped to a rectangle 30 units high: nothing below y 1554 (≈ pixel 612).
    pages.DrawTextInRect(Rect{254, 1524, 2000, 1554}, QStringLiteral("MMMM"), font, TextAlign::Left, true);
    pages.EndDoc();

    // A4 is 2100 by 2970 units, so 826.8 by 1169.3 pixels before rounding.
    const QImage page = pages.RenderImage(0, 100);
    ASSERT_EQ(page.width(), 827);
    ASSERT_EQ(page.height(), 1169);
    EXPECT_EQ(page.pixelColor(150, 150), QColor(255, 0, 0));   // rectangle, 0x0000FF = red
    EXPECT_EQ(page.pixelColor(90, 150), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(450, 150), QColor(0, 0, 255));   // ellipse centre, blue
    // The point is 45 pixels left of and above the centre, with a radius of 50: 0.81 + 0.81 is
    // more than 1, so it lies outside.
    EXPECT_EQ(page.pixelColor(405, 105), QColor(Qt::white));   // outside the ellipse, inside its box
    EXPECT_EQ(page.pixelColor(200, 450), QColor(0, 200, 0));   // picture stretched
    // Both loops are needed: the first shows that text was drawn at all, the second that the clip
    // cut it. At 100 dpi a 40 pt font is about 56 pixels high, so unclipped letters would run well
    // below row 614.
    int inked = 0;
    for (int y = 600; y < 612; ++y)
        for (int x = 100; x < 400; ++x) inked += page.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_GT(inked, 20);
    for (int y = 614; y < 700; ++y)
        for (int x = 100; x < 400; ++x) ASSERT_EQ(page.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST(PageSet, WritesThePagesAsPdfAndRefusesAnUnwritablePath) {
    testsupport::TempDir dir;
    PageSet pages;
    pages.BeginDoc();
    pages.DrawText(200, 200, QStringLiteral("Seite 1"), TextFont{});
    pages.SetOrientation(Orientation::Landscape);
    pages.NewPage();
    pages.DrawText(200, 200, QStringLiteral("Seite 2"), TextFont{});
    pages.EndDoc();
    const QString path = QString::fromStdString(dir.File("pages.pdf"));
    ASSERT_TRUE(pages.WritePdf(path, 600));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The line break after Page keeps the page tree's /Type /Pages out of the count.
    EXPECT_EQ(bytes.count("/Type /Page\n"), 2);
    EXPECT_FALSE(pages.WritePdf(QString::fromStdString(dir.File("kein/ordner.pdf")), 600));
}

}  // namespace
}  // namespace report
