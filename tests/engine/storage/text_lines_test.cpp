/*
 * Tests how text becomes a linked chain of lines and how such a chain is turned back into text.
 * Most cases build a chain with SplitTextLines or ReadTextLines, flatten it into pairs of text and
 * kind, and compare those. The kind tells the joining side what followed a line: 0 a line end, 1 a
 * blank dropped by wrapping, 2 nothing. File cases work in a temporary folder, while the RAM text
 * is shared state that a test must rewrite before using it.
 */
#include "engine/storage/text_lines.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/engine_messages.h"
#include "engine/storage/ram_text.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

using Lines = std::vector<std::pair<std::string, int>>;

// A null chain, as an empty text gives, flattens to an empty list. The pointers only borrow: each
// line stays owned by the Next before it.
Lines Flatten(const TTextLine* chain) {
    Lines lines;
    for (const TTextLine* line = chain; line != nullptr; line = line->Next.get()) {
        lines.emplace_back(line->Text, line->Kind);
    }
    return lines;
}

// Binary mode keeps CR and LF as given. The temporary stream closes at the end of the statement,
// so the bytes are written before the caller reads the file.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string k255(255, 'x');

}  // namespace

TEST(SplitTextLines, KindsAndJoiningBack) {
    struct Case {
        std::string text;
        Lines lines;
        std::string joined;
    };
    // A line holds at most 255 characters, so 300 become 255 + 45, both of kind 2 and joined
    // without a gap. Only the one blank at the cut is dropped: of two, the second starts the next
    // line. CR, LF and CR LF each end a line, but LF CR counts as two ends.
    const Case cases[] = {
        {"", {}, ""},
        {"ab\r\ncd", {{"ab", 0}, {"cd", 2}}, "ab\r\ncd"},
        {"a\rb\nc\r\n", {{"a", 0}, {"b", 0}, {"c", 0}}, "a\r\nb\r\nc\r\n"},
        {"\n\r", {{"", 0}, {"", 0}}, "\r\n\r\n"},
        {"\r\n\r\nz", {{"", 0}, {"", 0}, {"z", 2}}, "\r\n\r\nz"},
        {std::string(300, 'x'), {{k255, 2}, {std::string(45, 'x'), 2}}, std::string(300, 'x')},
        {k255 + " " + "tail", {{k255, 1}, {"tail", 2}}, k255 + " tail"},
        {k255 + "\r\nnext", {{k255, 0}, {"next", 2}}, k255 + "\r\nnext"},
        {k255 + "  two", {{k255, 1}, {" two", 2}}, k255 + "  two"},
    };
    for (const auto& c : cases) {
        const TTextLines chain = SplitTextLines(c.text);
        EXPECT_EQ(Flatten(chain.get()), c.lines) << c.text.size();
        EXPECT_EQ(TextLinesToString(chain.get()), c.joined);
        EXPECT_EQ(TextLinesLength(chain.get()), c.joined.size());
    }
}

TEST(TextLinesToBuffer, StopsAtMaxAndWritesCrLfOnlyWhole) {
    const TTextLines chain = SplitTextLines(k255 + " ab\r\ncd");
    // The joined text has 255 + 1 + 2 + 2 + 2 = 262 bytes: first line, wrap blank, "ab", CR LF,
    // "cd".
    const std::string joined = TextLinesToString(chain.get());
    struct Case {
        size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {0, ""},
        {100, joined.substr(0, 100)},  // cut inside the first line
        {256, k255 + " "},             // the wrap blank fits
        {258, k255 + " ab"},           // room for the CR only: no line end
        {259, k255 + " ab"},           // nor anything after it
        {260, k255 + " ab\r\n"},
        {261, k255 + " ab\r\nc"},
        {joined.size() + 10, joined},
    };
    for (const auto& c : cases) {
        // One byte more than max keeps buffer[written] valid even when written equals max. That
        // byte must still be '#', so no terminating zero is added either.
        std::string buffer(c.max + 1, '#');
        const size_t written = TextLinesToBuffer(chain.get(), buffer.data(), c.max);
        EXPECT_EQ(buffer.substr(0, written), c.expected) << c.max;
        EXPECT_EQ(buffer[written], '#') << "wrote past the text, max " << c.max;
    }
}

TEST(FreeTextLines, LongChainGoesWithoutDeepRecursion) {
    // One line per LF: a recursive free of this chain would overrun the stack.
    TTextLines chain = SplitTextLines(std::string(500000, '\n'));
    // Each of the 500000 empty lines counts 2 for its CR LF.
    ASSERT_EQ(TextLinesLength(chain.get()), 1000000u);
    FreeTextLines(chain);
    EXPECT_EQ(chain, nullptr);
}

TEST(ReadTextLines, FileIsCutAtCrAndWrappedAtBlanks) {
    testsupport::TempDir dir;
    const std::string path = dir.File("text.txt");
    // The blank is at position 200 of 301, so with limit 256 the line wraps there and loses only
    // the blank.
    const std::string longLine = std::string(200, 'a') + " " + std::string(100, 'b');
    WriteBytes(path, "one\r\ntwo\rthree\nfour\r\n" + longLine + "\r\nend");

    TTextLines chain = SplitTextLines("old content");
    ASSERT_EQ(ReadTextLines(path, chain, 256), 0);
    const Lines expected = {
        {"one", 0},
        {"two", 0},
        {"three\nfour", 0},
        {std::string(200, 'a'), 1},
        {std::string(100, 'b'), 0},
        {"end", 0},
    };
    EXPECT_EQ(Flatten(chain.get()), expected);

    // Limit 128 leaves 127 characters to a line. No blank lies within them, so the cut is hard and
    // has kind 2.
    ASSERT_EQ(ReadTextLines(path, chain, 128), 0);
    EXPECT_EQ(Flatten(chain.get())[3], std::make_pair(std::string(127, 'a'), 2));
}

TEST(ReadTextLines, MissingOrOversizedFileIsNotFound) {
    testsupport::TempDir dir;
    TTextLines chain = SplitTextLines("old");
    EXPECT_EQ(ReadTextLines(dir.File("missing.txt"), chain, 256), kMsgFileNotFound);
    EXPECT_EQ(chain, nullptr);

    const std::string big = dir.File("big.txt");
    WriteBytes(big, std::string(2000001, 'x'));
    EXPECT_EQ(ReadTextLines(big, chain, 256), kMsgFileNotFound);

    WriteBytes(big, std::string(2000000, 'x'));
    EXPECT_EQ(ReadTextLines(big, chain, 256), 0);
    // Read from a file, the last line counts as ended: 2 for its CR LF.
    EXPECT_EQ(TextLinesLength(chain.get()), 2000000u + 2);
}

TEST(ReadTextLines, RamTextInAnyCase) {
    RamTextRewrite();
    RamTextWriteLn(u"x");
    RamTextWriteLn(u"y");
    for (const char* name : {"RAMTEXT", "ramtext", "RamText"}) {
        TTextLines chain;
        ASSERT_EQ(ReadTextLines(name, chain, 256), 0) << name;
        EXPECT_EQ(Flatten(chain.get()), (Lines{{"x", 0}, {"y", 0}})) << name;
    }
    EXPECT_FALSE(IsRamTextName("RAMTEXT.TXT"));
    EXPECT_FALSE(IsRamTextName("RAMTEX"));
}

TEST(WriteTextFile, ReplacesFileWithTextUnchanged) {
    testsupport::TempDir dir;
    const std::string path = dir.File("out.txt");
    // The old content is longer than the new text, so any bytes left over from it would show up in
    // the comparison.
    WriteBytes(path, std::string(1000, 'o'));
    const std::string text = "a  \r\nb\n\x80\xFC";
    EXPECT_EQ(WriteTextFile(path, text), 0);
    EXPECT_EQ(ReadBytes(path), text);

    EXPECT_EQ(WriteTextFile(dir.File("no/such/folder.txt"), text), ENOENT);
}

TEST(WriteTextFile, RamTextKeepsLinesWithoutTrailingBlanks) {
    RamTextRewrite();
    EXPECT_EQ(WriteTextFile("RAMTEXT", "a  \r\nb\n" + k255 + " c"), 0);
    EXPECT_EQ(RamTextMode(), kRamTextClosed);
    // Writing leaves the RAM text closed, so it has to be reset before it can be read.
    RamTextReset();
    WideString all;
    RamTextRead(all, 1000);
    EXPECT_EQ(all, u"a\r\nb\r\n" + rtl::AnsiToWide(k255) + u" c");
}
