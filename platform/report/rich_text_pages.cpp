/*
 * Lays a text out once in reference pixels and keeps a flat list of its lines, from which parts
 * are cut for successive frames. Measure and Paint share SliceFrom and PartOf, so both report the
 * same break for the same offset and frame. A caller feeds each part's next into the following
 * call and stops at -1.
 */
#include "platform/report/rich_text_pages.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace report {

namespace {
// Reference pixels per paper unit: multiplied from frame to layout, divided on the way back.
constexpr double kRefPerUnit = kReferenceDpi / kUnitsPerInch;
}

RichTextFlow::RichTextFlow(const QTextDocument& source, int64_t frameWidth) {
    // The clone shields the layout from later edits to the caller's document.
    document_.reset(source.clone());
    document_->setDocumentMargin(0);
    document_->documentLayout()->setPaintDevice(ReferenceDevice());
    // At least one pixel, because a negative text width would switch line wrapping off in Qt.
    document_->setTextWidth(std::max<double>(1.0, static_cast<double>(frameWidth) * kRefPerUnit));
    // Even an empty document has one block with a line; leaving here keeps lines_ empty, so
    // Empty() holds.
    if (document_->isEmpty()) return;
    // Lays the whole text out now; the lines below are final.
    document_->documentLayout()->documentSize();
    for (QTextBlock block = document_->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout) continue;
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const double top = origin.y() + line.y();
            // Line offsets count from their paragraph: a paragraph at 20 with a line starting at 8
            // and 5 long gives 28 to 33.
            const int start = block.position() + line.textStart();
            lines_.push_back(Line{top, top + line.height(), start, start + line.textLength()});
        }
    }
}

bool RichTextFlow::SliceFrom(int offset, const Rect& frame, Slice& slice) const {
    // An offset inside a line takes that whole line. The second test catches empty paragraphs,
    // where start equals end: at 12, end > 12 fails but start >= 12 holds.
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.end > offset || l.start >= offset; });
    if (it == lines_.end()) return false;
    slice.first = static_cast<size_t>(it - lines_.begin());
    slice.last = slice.first;
    const double room = static_cast<double>(frame.bottom - frame.top) * kRefPerUnit;
    const double top = lines_[slice.first].top;
    while (slice.last + 1 < lines_.size() && lines_[slice.last + 1].bottom - top <= room + 1e-6) ++slice.last;
    return true;
}

RichTextPart RichTextFlow::PartOf(const Slice& slice, const Rect& frame) const {
    RichTextPart part;
    const double height = lines_[slice.last].bottom - lines_[slice.first].top;
    // Rounded up to cover the last line; the small deduction stops a rounding error from adding a
    // whole unit.
    part.bottom = frame.top + static_cast<int64_t>(std::ceil(height / kRefPerUnit - 1e-6));
    part.next = slice.last + 1 < lines_.size() ? lines_[slice.last + 1].start : -1;
    return part;
}

RichTextPart RichTextFlow::Measure(int offset, const Rect& frame) const {
    Slice slice{};
    if (!SliceFrom(offset, frame, slice)) return RichTextPart{-1, frame.top};
    return PartOf(slice, frame);
}

RichTextPart RichTextFlow::Paint(PageSet& pages, int offset, const Rect& frame) const {
    Slice slice{};
    if (!SliceFrom(offset, frame, slice)) return RichTextPart{-1, frame.top};
    const RichTextPart part = PartOf(slice, frame);
    RichTextOp op;
    // Shared with the recorded page, so the text remains available for replay after this flow is
    // gone.
    op.document = document_;
    op.sourceTop = lines_[slice.first].top;
    op.sourceBottom = lines_[slice.last].bottom;
    // A single line taller than the frame is clipped at the frame's bottom.
    const double room = static_cast<double>(frame.bottom - frame.top) * kRefPerUnit;
    // The source is cut to the same height as the target below; a frame whose bottom lies above
    // its top counts as height 0.
    if (op.sourceBottom - op.sourceTop > room) op.sourceBottom = op.sourceTop + std::max(0.0, room);
    op.target = Rect{frame.left, frame.top, frame.right, std::min(part.bottom, std::max(frame.top, frame.bottom))};
    op.firstChar = lines_[slice.first].start;
    op.endChar = lines_[slice.last].end;
    pages.Add(std::move(op));
    return part;
}

// Counted from the start of the paragraph, so a wrapped line does not begin again at 0.
int RichEditSpalte(const QTextCursor& cursor) { return cursor.positionInBlock(); }

int RichEditZeile(const QTextCursor& cursor) { return cursor.blockNumber(); }

}  // namespace report
