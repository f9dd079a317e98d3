/*
 * Exercises one in-memory text that free functions write, read, search, split into lines and
 * exchange with a clipboard. No handle is passed and the text outlives a single test, so the
 * fixture empties it before each one. Written text is read back after a reset to its start, which
 * is what Content does for the comparisons. The last two tests use the same text from several
 * threads at once.
 */
#include "engine/storage/ram_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/clipboard_hook.h"
#include "tests/support/fake_clipboard.h"

using namespace zad;

namespace {

using Lines = std::vector<std::pair<std::string, int>>;

// Copies the chain into plain pairs that compare by value; the chain keeps its nodes. A null chain
// gives an empty list, the expected form of an empty text.
Lines Flatten(const TTextLine* chain) {
    Lines lines;
    for (const TTextLine* line = chain; line != nullptr; line = line->Next.get()) {
        lines.emplace_back(line->Text, line->Kind);
    }
    return lines;
}

// The whole text in use, read from the start.
WideString Content() {
    RamTextReset();
    WideString all;
    if (RamTextLength() > 0) RamTextRead(all, RamTextLength());
    return all;
}

class RamTextTest : public ::testing::Test {
protected:
    void SetUp() override { RamTextRewrite(); }
};

}  // namespace

TEST_F(RamTextTest, ReadsInPiecesUntilTheEnd) {
    RamTextWrite(u"abc");
    EXPECT_EQ(RamTextMode(), kRamTextWrite);
    RamTextReset();
    EXPECT_EQ(RamTextMode(), kRamTextRead);
    WideString s;
    RamTextRead(s, 2);
    EXPECT_EQ(s, u"ab");
    EXPECT_FALSE(RamTextEof());
    // One code unit is left of the two asked for. A short read still succeeds; only the next read,
    // which starts at the end, sets kRamTextEnd, and it leaves s as it was.
    RamTextRead(s, 2);
    EXPECT_EQ(s, u"c");
    EXPECT_TRUE(RamTextEof());
    EXPECT_EQ(RamTextError(), 0);
    RamTextRead(s, 2);
    EXPECT_EQ(RamTextError(), kRamTextEnd);
    EXPECT_EQ(s, u"c");

    // Reset keeps the text and clears the error.
    RamTextReset();
    EXPECT_EQ(RamTextError(), 0);
    // Reading 0 units empties s but does not move the position, so the next read still gets all of
    // "abc".
    RamTextRead(s, 0);
    EXPECT_EQ(s, u"");
    RamTextRead(s, 10);
    EXPECT_EQ(s, u"abc");
    RamTextClose();
    EXPECT_EQ(RamTextMode(), kRamTextClosed);
    EXPECT_EQ(RamTextLength(), 3);
}

TEST_F(RamTextTest, ReadLnEndsOnlyAtCrLf) {
    RamTextWrite(u"one\r\ntwo\rx\r\r\nabcdef");
    RamTextReset();
    struct Step {
        int32_t n;
        WideString line;
        int result;
    };
    // Result 0 means a CR LF was found and dropped, 2 that the line stopped without one. A lone CR
    // stays in the line, as does the first CR of "\r\r\n". The limit 4 cuts "abcdef" to "abcd",
    // and the next call goes on with "ef".
    const Step steps[] = {
        {100, u"one", 0}, {100, u"two\rx\r", 0}, {4, u"abcd", 2},
        {100, u"ef", 2},  {100, u"ef", 2},  // nothing left: s unchanged
    };
    WideString s;
    for (const auto& step : steps) {
        EXPECT_EQ(RamTextReadLn(s, step.n), step.result) << rtl::WideToUtf8(step.line);
        EXPECT_EQ(s, step.line);
    }
    EXPECT_EQ(RamTextError(), kRamTextEnd);
    EXPECT_TRUE(RamTextEof());
}

TEST_F(RamTextTest, WriteLnAddsNoLineEndAfterAFailedRead) {
    RamTextWriteLn(u"a");
    RamTextReset();
    WideString s;
    RamTextRead(s, 10);
    // The first read took all three units, "a" and its CR LF, without an error; this one starts at
    // the end and sets it.
    RamTextRead(s, 10);
    ASSERT_EQ(RamTextError(), kRamTextEnd);
    RamTextWriteLn(u"b");
    EXPECT_EQ(Content(), u"a\r\nb");
}

TEST_F(RamTextTest, GrowsPastItsRoom) {
    std::u16string expected;
    for (int i = 0; i < 200; ++i) {
        // The lengths 0 to 199 add up to 19900 units, and the changing letter makes a misplaced
        // piece visible.
        const std::u16string piece(static_cast<size_t>(i), static_cast<char16_t>(u'a' + i % 26));
        RamTextWrite(piece);
        expected += piece;
    }
    EXPECT_EQ(RamTextLength(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Content(), expected);
}

TEST_F(RamTextTest, ReplaceFirstOccurrence) {
    struct Case {
        std::u16string text;
        std::u16string oldText;
        std::u16string newText;
        bool html;
        int result;
        std::u16string after;
    };
    // Result 0 means replaced, 1 not found, which includes an empty search text. "bcd" matches
    // "abc" only up to the end of the text and must not count. With html set the new text is
    // escaped: U+00A3 becomes its number, 163, while U+20AC passes unchanged.
    const Case cases[] = {
        {u"abc", u"b", u"xyz", false, 0, u"axyzc"},
        {u"abcb", u"b", u"", false, 0, u"acb"},
        {u"abc", u"q", u"xyz", false, 1, u"abc"},
        {u"abc", u"", u"xyz", false, 1, u"abc"},
        {u"abc", u"bcd", u"x", false, 1, u"abc"},
        {u"a-c", u"-", u"<\u00FC>&", true, 0, u"a&lt;&uuml;&gt;&amp;c"},
        {u"a-c", u"-", u"\u00A3\u20AC", true, 0, u"a&#163;\u20ACc"},
    };
    for (const auto& c : cases) {
        RamTextRewrite();
        RamTextWrite(c.text);
        EXPECT_EQ(RamTextReplace(c.oldText, c.newText, c.html), c.result)
            << rtl::WideToUtf8(c.text);
        EXPECT_EQ(RamTextLength(), static_cast<int32_t>(c.after.size()));
        EXPECT_EQ(Content(), c.after);
    }
}

TEST_F(RamTextTest, ToLines) {
    struct Case {
        std::u16string text;
        Lines lines;
    };
    // Kind 0 follows a CR LF or a lone CR, 1 a lone LF, and 2 a line that stopped without a line
    // end. U+001A and a null character both end the text, so "cd" and "z" are dropped. A line
    // holds at most 255 characters, so 300 become 255 and 45. The explicit length 6 keeps the null
    // character inside the string.
    const Case cases[] = {
        {u"", {}},
        {u"a\nb\r\nc", {{"a", 1}, {"b", 0}, {"c", 2}}},
        {u"a\r\rb\n", {{"a", 0}, {"", 0}, {"b", 1}}},
        {u"ab\u001Acd\r\n", {{"ab", 2}}},
        {std::u16string(u"x\r\ny\0z", 6), {{"x", 0}, {"y", 2}}},
        {std::u16string(300, u'x'), {{std::string(255, 'x'), 2}, {std::string(45, 'x'), 2}}},
        {u"\u00FC\u4E2D\r\n", {{"\xFC?", 0}}},
    };
    for (const auto& c : cases) {
        RamTextRewrite();
        RamTextWrite(c.text);
        // The chain starts filled to show that the call replaces old lines, even when the text is
        // empty.
        TTextLines chain = SplitTextLines("stale");
        EXPECT_EQ(RamTextToLines(chain), 0);
        EXPECT_EQ(Flatten(chain.get()), c.lines) << rtl::WideToUtf8(c.text);
    }
}

TEST_F(RamTextTest, FromLinesJoinsByKind) {
    RamTextWrite(u"old text");
    // kLineEnd drops trailing blanks and adds CR LF, kLineWrapped adds one space, and kLineCut
    // adds nothing and keeps its blank. The space after "two" survives because it comes from the
    // join, not from the blank line that follows.
    TTextLines chain = std::make_unique<TTextLine>("one  ", kLineEnd);
    chain->Next = std::make_unique<TTextLine>("two", kLineWrapped);
    chain->Next->Next = std::make_unique<TTextLine>("  ", kLineEnd);
    chain->Next->Next->Next = std::make_unique<TTextLine>("\xFC ", kLineCut);
    EXPECT_EQ(RamTextFromLines(chain.get()), 0);
    EXPECT_EQ(RamTextMode(), kRamTextClosed);
    EXPECT_EQ(Content(), u"one\r\ntwo \r\n\u00FC ");

    EXPECT_EQ(RamTextFromLines(nullptr), 0);
    EXPECT_EQ(RamTextLength(), 0);
}

TEST_F(RamTextTest, ClipboardThroughTheInstalledHook) {
    RamTextWrite(u"Grüße \u20AC\r\n");
    {
        testsupport::FakeClipboard clipboard;
        RamTextToClipboard();
        ASSERT_TRUE(clipboard.text);
        EXPECT_EQ(*clipboard.text, u"Grüße \u20AC\r\n");

        clipboard.text = u"vom Klemmbrett";
        // Leaves the text in read mode, so the closed mode checked below must come from the
        // clipboard call.
        RamTextReset();
        RamTextFromClipboard();
        EXPECT_EQ(RamTextLength(), 14);
        EXPECT_EQ(RamTextMode(), kRamTextClosed);
        WideString s;
        RamTextRead(s, 3);
        EXPECT_EQ(s, u"vom");  // read from the start

        // A clipboard that cannot be opened, or holds no text, changes nothing.
        clipboard.locked = true;
        // Appends at the end although only three units were read. The text now differs from the
        // clipboard, so a copy in either direction would show.
        RamTextWrite(u"!");
        RamTextToClipboard();
        RamTextFromClipboard();
        EXPECT_EQ(*clipboard.text, u"vom Klemmbrett");
        clipboard.locked = false;
        clipboard.text.reset();
        RamTextFromClipboard();
        EXPECT_EQ(Content(), u"vom Klemmbrett!");
    }
    // The engine's own clipboard cannot be opened.
    RamTextToClipboard();
    RamTextFromClipboard();
    EXPECT_EQ(Content(), u"vom Klemmbrett!");
    WideString none = u"kept";
    EXPECT_FALSE(ClipboardText().GetText(none));
    EXPECT_EQ(none, u"kept");
}

TEST_F(RamTextTest, SessionsOnSeveralThreadsWriteWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread writes its own letter, so a line mixed from two threads fails the
            // comparison with its first character below.
            const std::u16string line(10, static_cast<char16_t>(u'a' + t));
            for (int i = 0; i < kLinesEach; ++i) RamTextWriteLn(line);
        });
    }
    for (auto& thread : threads) thread.join();

    // Each line takes 12 units, ten letters and CR LF, which makes 192000 in all.
    EXPECT_EQ(RamTextLength(), kThreads * kLinesEach * 12);
    TTextLines chain;
    RamTextToLines(chain);
    int lines = 0;
    for (const TTextLine* line = chain.get(); line != nullptr; line = line->Next.get(), ++lines) {
        ASSERT_EQ(line->Kind, kLineEnd);
        ASSERT_EQ(line->Text, std::string(10, line->Text[0]));
    }
    EXPECT_EQ(lines, kThreads * kLinesEach);
}

// Two sessions read and reset the text at once: a read that got nothing
// answers the end, however the other session reset the text meanwhile.
TEST_F(RamTextTest, EachReadAnswersItsOwnEnd) {
    RamTextRewrite();
    RamTextWrite(u"x");
    std::atomic<int> silentFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&silentFailures] {
            for (int i = 0; i < 20000; ++i) {
                RamTextReset();
                for (int read = 0; read < 2; ++read) {
                    WideString s;
                    // The answer is taken from the call itself, since the other thread may reset
                    // the text before a separate RamTextError call. Either outcome is valid, "x"
                    // with 0 or nothing with an error; only a mix of the two counts as a failure.
                    const int error = RamTextRead(s, 1);
                    if (s.empty() && error == 0) ++silentFailures;
                    if (!s.empty() && error != 0) ++silentFailures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(silentFailures.load(), 0);
}
