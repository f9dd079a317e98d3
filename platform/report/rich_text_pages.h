#pragma once
// A rich text flowed over pages: laid out once on the reference device at the
// frame's width, then painted a page part at a time, whole lines only.
//
// A part starts at a character offset and takes the lines that begin there or
// later, as many as end at or above the frame's bottom; at least one line, so
// a frame too low for any line still moves the text on (that line is clipped
// at the bottom). The result is the first character not taken, or -1 when the
// text is done, and the bottom of the part painted.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/report/page_set.h"

class QTextCursor;
class QTextDocument;

namespace report {

struct RichTextPart {
    // First character not taken; -1 when the rest fitted.
    int next = -1;
    // Bottom of the part, in units (the frame's top for an empty text).
    int64_t bottom = 0;
};

class RichTextFlow {
public:
    // Takes a copy of the document (its default font as the caller set it)
    // laid out at frameWidth units on the reference device, without a margin.
    RichTextFlow(const QTextDocument& source, int64_t frameWidth);

    bool Empty() const { return lines_.empty(); }

    // Paints the part from offset into the frame (left, top, right, bottom)
    // on the page being recorded.
    RichTextPart Paint(PageSet& pages, int offset, const Rect& frame) const;
    // The same part, measured only.
    RichTextPart Measure(int offset, const Rect& frame) const;

private:
    struct Line {
        double top;     // reference pixels from the document's top
        double bottom;
        int start;      // first character
        int end;        // one past the last
    };
    struct Slice {
        size_t first;
        size_t last;  // inclusive
    };
    bool SliceFrom(int offset, const Rect& frame, Slice& slice) const;
    RichTextPart PartOf(const Slice& slice, const Rect& frame) const;

    std::shared_ptr<QTextDocument> document_;
    std::vector<Line> lines_;
};

// The caret's column in its line and its line (paragraph), from 0.
int RichEditSpalte(const QTextCursor& cursor);
int RichEditZeile(const QTextCursor& cursor);

}  // namespace report
