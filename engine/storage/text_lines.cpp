/*
 * Turns a flat text or a file into a singly linked chain of tagged lines and joins such a chain
 * back into a string or a caller's buffer. Splitting and reading a file both append through
 * TChainBuilder, and both joining routines follow the tag of a line to decide which separator to
 * put back. Reading and writing first test the name, since one name leads to the in-memory text
 * instead of a file.
 */
#include "engine/storage/text_lines.h"

#include <algorithm>

#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/mem_block.h"
#include "engine/storage/ram_text.h"

namespace zad {
namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kBlank = ' ';

// Appends lines to the end of a chain.
class TChainBuilder {
public:
    explicit TChainBuilder(TTextLines& chain) : tail_(&chain) {
        while (*tail_) tail_ = &(*tail_)->Next;
    }
    void Add(AnsiString text, TTextLineKind kind) {
        *tail_ = std::make_unique<TTextLine>(std::move(text), kind);
        tail_ = &(*tail_)->Next;
    }

private:
    // The empty link the next line goes into: the chain variable itself while the chain is empty,
    // later the last line's Next. The chain must therefore stay in place while the builder is in
    // use.
    TTextLines* tail_;
};

// Must agree with what TextLinesToString appends, which reserves its string by this count.
size_t JoinedSeparatorLength(TTextLineKind kind) {
    switch (kind) {
        case kLineEnd:
            return 2;
        case kLineWrapped:
            return 1;
        case kLineCut:
            break;
    }
    return 0;
}

}  // namespace

TTextLine::~TTextLine() {
    TTextLines rest = std::move(Next);
    // Each line goes with an empty Next, so no destructor recurses.
    while (rest) rest = std::move(rest->Next);
}

bool IsRamTextName(std::string_view name) {
    return CollateCompare(name, kRamTextName) == 0;
}

TTextLines SplitTextLines(std::string_view text) {
    TTextLines chain;
    TChainBuilder builder(chain);
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = start;
        // Testing the limit before looking at the separator lets a line end right after 255
        // characters belong to this line, so no empty line follows it.
        while (stop < text.size() && stop - start < kMaxTextLineLength && text[stop] != kCR &&
               text[stop] != kLF) {
            ++stop;
        }
        AnsiString line(text.substr(start, stop - start));
        if (stop < text.size() && (text[stop] == kCR || text[stop] == kLF)) {
            const bool crLf = text[stop] == kCR && stop + 1 < text.size() && text[stop + 1] == kLF;
            // A text that ends here gets no further line: "ab" with a CR LF gives one line of kind
            // 0. LF CR counts as two line ends.
            start = stop + (crLf ? 2 : 1);
            builder.Add(std::move(line), kLineEnd);
        } else if (stop < text.size() && text[stop] == kBlank) {
            // The inner loop passes over blanks, so a blank here means the line is full.
            start = stop + 1;
            builder.Add(std::move(line), kLineWrapped);
        } else {
            // At least one character was taken on this path, so the outer loop advances.
            start = stop;
            builder.Add(std::move(line), kLineCut);
        }
    }
    return chain;
}

size_t TextLinesLength(const TTextLine* chain) {
    size_t length = 0;
    for (const TTextLine* line = chain; line != nullptr; line = line->Next.get()) {
        length += line->Text.size() + JoinedSeparatorLength(line->Kind);
    }
    return length;
}

AnsiString TextLinesToString(const TTextLine* chain) {
    AnsiString text;
    text.reserve(TextLinesLength(chain));
    for (const TTextLine* line = chain; line != nullptr; line = line->Next.get()) {
        text += line->Text;
        if (line->Kind == kLineEnd) {
            text += "\r\n";
        } else if (line->Kind == kLineWrapped) {
            text += kBlank;
        }
    }
    return text;
}

size_t TextLinesToBuffer(const TTextLine* chain, char* buffer, size_t max) {
    size_t written = 0;
    for (const TTextLine* line = chain; line != nullptr && written < max; line = line->Next.get()) {
        // The loop condition keeps written below max, so the subtraction cannot wrap.
        const size_t n = std::min(line->Text.size(), max - written);
        std::copy_n(line->Text.data(), n, buffer + written);
        written += n;
        if (line->Kind == kLineEnd) {
            // Half a line end would read as a lone CR: stop instead.
            if (max - written < 2) break;
            buffer[written++] = kCR;
            buffer[written++] = kLF;
        } else if (line->Kind == kLineWrapped && written < max) {
            buffer[written++] = kBlank;
        }
    }
    return written;
}

void FreeTextLines(TTextLines& chain) {
    chain.reset();
}

int16_t ReadTextLines(std::string_view name, TTextLines& chain, int lineLimit) {
    // Done before the file is opened, so a failed open returns with an empty chain.
    FreeTextLines(chain);
    if (IsRamTextName(name)) return static_cast<int16_t>(RamTextToLines(chain));

    TMemBlock block;
    MemBlockOpen(block, name);
    if (MemBlockError != 0) return kMsgFileNotFound;
    TChainBuilder builder(chain);
    AnsiString line;
    while (!MemBlockEof(block)) {
        const TTextLineKind kind = MemBlockReadLine(block, line, lineLimit);
        builder.Add(std::move(line), kind);
    }
    MemBlockClose(block, false);
    return 0;
}

int WriteTextFile(std::string_view name, std::string_view text) {
    if (IsRamTextName(name)) {
        const TTextLines lines = SplitTextLines(text);
        return RamTextFromLines(lines.get());
    }
    return WriteFileBytes(name, text.data(), text.size());
}

}  // namespace zad
