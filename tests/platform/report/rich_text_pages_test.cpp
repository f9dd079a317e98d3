/*
 * Lays out a QTextDocument at a fixed width and cuts it into parts that fill frames on successive
 * pages. Paint records one part from a character offset and returns where the next begins, or -1
 * when the text is done; the helper Flow feeds that value back as the offset and opens a page in
 * between. Measure gives the same kind of answer without recording. The caret functions are tested
 * separately.
 */
#include "platform/report/rich_text_pages.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace report {
namespace {

std::unique_ptr<QTextDocument> Lines(int count) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QStringList lines;
    for (int i = 1; i <= count; ++i) lines << QStringLiteral("Zeile %1").arg(i);
    document->setPlainText(lines.join(QChar('\n')));
    return document;
}

// Flows the text page after page into frames of the given height; returns
// the character ranges painted per page.
std::vector<std::pair<int, int>> Flow(const RichTextFlow& flow, PageSet& pages, int64_t top, int64_t bottom) {
    std::vector<std::pair<int, int>> parts;
    int offset = 0;
    pages.BeginDoc();
    // The bound ends the loop even if next never becomes -1.
    for (int guard = 0; guard < 1000; ++guard) {
        const size_t before = pages.GetPage(pages.PageCount() - 1).ops.size();
        const RichTextPart part = flow.Paint(pages, offset, Rect{100, top, 1100, bottom});
        const auto& ops = pages.GetPage(pages.PageCount() - 1).ops;
        if (ops.size() > before) {
            const RichTextOp& op = std::get<RichTextOp>(ops.back());
            parts.emplace_back(op.firstChar, op.endChar);
            EXPECT_EQ(op.target.top, top);
            // A frame lower than a line has to overflow, so the lower edge is checked for the tall
            // frames only.
            if (part.next >= 0 && bottom - top > 100) {
                EXPECT_LE(part.bottom, bottom);
            }
        }
        if (part.next < 0) break;
        EXPECT_GT(part.next, offset);
        offset = part.next;
        pages.NewPage();
    }
    pages.EndDoc();
    return parts;
}

TEST(RichTextFlow, TakesWholeLinesPerPageAndEveryCharacterOnce) {
    auto document = Lines(40);
    const RichTextFlow flow(*document, 1000);
    const double lineHeight = flow.Measure(0, Rect{0, 0, 1000, 1}).bottom;  // one line at least
    ASSERT_GT(lineHeight, 30);
    // With lines over 30 units high, at most 9 fit into 300, so 40 lines need 5 pages; at most 33
    // fit into 1000, which makes 2.
    struct Case {
        int64_t height;
        int minPages;
    };
    // A frame lower than one line still moves one line a page on.
    for (const Case c : {Case{1000, 2}, Case{300, 5}, Case{10, 40}, Case{0, 40}}) {
        SCOPED_TRACE(c.height);
        PageSet pages;
        const auto parts = Flow(flow, pages, 500, 500 + c.height);
        ASSERT_GE(static_cast<int>(parts.size()), c.minPages);
        EXPECT_EQ(parts.front().first, 0);
        // The end stands on the block separator, which no part contains: with one line a page,
        // Zeile 1 covers 0 to 7 and the next line begins at 8.
        for (size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i].first, parts[i - 1].second + 1) << i;
        // characterCount includes the separator of the last block.
        EXPECT_EQ(parts.back().second, document->characterCount() - 1);
    }
}

TEST(RichTextFlow, FittingAndEmptyTextsAndTheBottomOfAPart) {
    auto document = Lines(3);
    const RichTextFlow flow(*document, 1000);
    const RichTextPart whole = flow.Measure(0, Rect{0, 700, 1000, 2800});
    EXPECT_EQ(whole.next, -1);
    const RichTextPart fromSecond = flow.Measure(document->findBlockByNumber(1).position(), Rect{0, 700, 1000, 2800});
    const int64_t line = fromSecond.bottom - 700;  // two lines from the second on
    // Three lines against two, hence the factor 1.5.
    EXPECT_NEAR(static_cast<double>(whole.bottom - 700), 1.5 * static_cast<double>(line), 2.0);
    // Just room for two lines: the third begins the next part.
    const RichTextPart two = flow.Measure(0, Rect{0, 700, 1000, 700 + line});
    EXPECT_EQ(two.next, document->findBlockByNumber(2).position());

    QTextDocument empty;
    const RichTextFlow none(empty, 1000);
    EXPECT_TRUE(none.Empty());
    PageSet pages;
    pages.BeginDoc();
    const RichTextPart part = none.Paint(pages, 0, Rect{0, 700, 1000, 2800});
    EXPECT_EQ(part.next, -1);
    // An empty text takes no height: the bottom stays at the frame's top.
    EXPECT_EQ(part.bottom, 700);
    EXPECT_TRUE(pages.GetPage(0).ops.empty());
}

TEST(RichTextFlow, CaretColumnAndLine) {
    QTextDocument document;
    document.setPlainText(QStringLiteral("erste\nzweite Zeile\ndritte"));
    struct Case {
        int position, spalte, zeile;
    };
    for (const Case c : {Case{0, 0, 0}, Case{3, 3, 0}, Case{6, 0, 1}, Case{10, 4, 1}, Case{19, 0, 2}}) {
        QTextCursor cursor(&document);
        cursor.setPosition(c.position);
        EXPECT_EQ(RichEditSpalte(cursor), c.spalte) << c.position;
        EXPECT_EQ(RichEditZeile(cursor), c.zeile) << c.position;
    }
}

}  // namespace
}  // namespace report
