/*
 * Damages sample RTF texts at random and feeds them to the rich-text functions. No exact result is
 * expected; the checks are relations that must hold for any input, between the source's length,
 * the document, its plain text and its written form. Each round picks a seed text, applies a few
 * edits, some with pieces from the token list, and runs the same chain of checks. One generator
 * drives every choice, so the same seed and count repeat a run.
 */
#include <gtest/gtest.h>

#include <random>

#include <QTextDocument>

#include "platform/ui/rich_text.h"
#include "tests/platform/ui/text_description.h"
#include "tests/support/fuzz_run.h"

namespace {

using rtl::AnsiString;

// Starting points that already use many features: formats, colours, lists, a picture, a
// placeholder. In {\pict\bin2 }}} the first two braces are picture bytes and only the third closes
// the group. The last seed has no RTF header and is read as plain text.
const std::string kSeeds[] = {
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\froman Times "
    "New Roman;}"
    "{\\f2\\fnil\\fcharset2 Symbol;}}\r\n{\\colortbl "
    ";\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
    "\\viewkind4\\uc1\\pard\\lang1031\\f0\\fs20 Normal \\b fett\\b0  \\i\\ul kursiv\\i0\\ulnone  "
    "\\cf1 rot"
    "\\cf0  \\highlight2 mark\\highlight0  \\f1\\fs28 gro\\'df\\par\r\n"
    "\\pard\\qc\\fi720\\li360\\ri180\\sb60\\sa120\\tx1440 A\\tab B\\line C "
    "\\'e4\\'80\\u20013?\\par\r\n"
    "\\pard{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'B7}}\\fi-"
    "720\\li720 Eins\\par\r\n"
    "{\\pntext\\f2\\'B7\\tab}Zwei\\par\r\n"
    "\\pard{\\pntext "
    "1.\\tab}{\\*\\pn\\pnlvlbody\\pnindent0\\pnstart1\\pndec{\\pntxta.}}\\fi-360\\li360 Erstens"
    "\\par\r\n\\pard @Kundenname@ \\{x\\} \\\\ \\~\\-\\_ {\\*\\foo x}{\\pict\\bin2 "
    "}}}\\par\r\n}\r\n",
    "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Arial;}\\uc2\\u8364\\'80\\'80 x\\plain\\fs17 y\\par}",
    "Zeile 1\r\nZeile 2\nZeile 3\r{\\b nicht}",
};

// Pieces that random byte changes would hardly form: control words with missing, negative or far
// too large numbers, half-open groups, deep nesting. The null byte needs the counted constructor,
// since a literal would end at it.
const std::string kTokens[] = {
    "{",
    "}",
    "\\",
    "{\\*",
    "{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}",
    "{\\*\\pn\\pnlvlbody\\pnucrm{\\pntxtb (}}",
    "{\\pntext x\\tab}",
    "\\par",
    "\\pard",
    "\\line",
    "\\tab",
    "\\b",
    "\\b0",
    "\\i",
    "\\ul",
    "\\ulnone",
    "\\strike",
    "\\plain",
    "\\f0",
    "\\f1",
    "\\f99999999999",
    "\\fs",
    "\\fs-20",
    "\\fs999999999999",
    "\\cf1",
    "\\cf2",
    "\\highlight1",
    "\\u",
    "\\u-1",
    "\\u55357",
    "\\u56832",
    "\\u99999999",
    "\\u8233",
    "\\u64976",
    "\\uc0",
    "\\uc5",
    "\\uc-1",
    "\\'",
    "\\'8",
    "\\'80",
    "\\'zz",
    "\\~",
    "\\-",
    "\\_",
    "\\{",
    "\\}",
    "\\\\",
    "\\qc",
    "\\qr",
    "\\qj",
    "\\fi-720",
    "\\li720",
    "\\ri",
    "\\sb9999999",
    "\\sa-1",
    "\\tx720",
    "\\bin",
    "\\bin5 ",
    "\\bin-3",
    "{\\pict ",
    "{\\fonttbl",
    "{\\colortbl;",
    "\\red255",
    ";",
    "{\\f0\\fswiss Arial;}",
    std::string("\\").append(40, 'a'),
    "\\pnlvlbody",
    "\\pndec",
    "\\pnstart99999999999",
    "\\pntxta",
    "\\deff1",
    "\\rtf1",
    "@Kundenname@",
    "\r\n",
    "\\\r\n",
    " ",
    "\t",
    "\x80",
    std::string(1, '\0'),
    std::string(120, '{'),
    std::string(120, '}'),
    "99999999999999999999",
};

std::string Mutate(std::string text, std::mt19937& rng) {
    // The check for 0 avoids a remainder by zero.
    const auto below = [&](size_t n) {
        return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n);
    };
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the length: insert then appends, erase removes nothing, and
        // resize keeps the whole text.
        const size_t at = below(text.size() + 1);
        switch (rng() % 7) {
            case 0:
                if (!text.empty()) text[below(text.size())] = static_cast<char>(rng());
                break;
            case 1:
                text.insert(at, 1, static_cast<char>(rng()));
                break;
            case 2:
                text.erase(at, below(16) + 1);
                break;
            case 3:
            case 4:
                text.insert(at, kTokens[below(std::size(kTokens))]);
                break;
            case 5: {
                const size_t from = below(text.size() + 1);
                // substr makes a copy, so the text can be pasted into itself.
                text.insert(at, text.substr(from, below(64) + 1));
                break;
            }
            case 6:
                text.resize(at);
                break;
        }
    }
    return text;
}

// Mutated RTF (bytes and tokens) goes through the reader, the writer, plain
// text and placeholder replacement: nothing crashes or leaks (under the
// sanitizers), the document grows no larger than its source, plain text
// agrees with the document, and what the writer made reads and writes back
// to the same bytes.
TEST(RichTextFuzz, MutatedRtfStaysBoundedAndRoundTrips) {
    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(2000, 4501);
    std::mt19937 rng(run.Seed);
    for (int i = 0; i < run.Count; ++i) {
        const std::string text = Mutate(kSeeds[rng() % std::size(kSeeds)], rng);
        const auto document = ui::RtfToDocument(text);
        // An empty document already counts one character, its closing paragraph mark; hence the +
        // 1.
        ASSERT_LE(document->characterCount(), static_cast<int>(text.size()) + 1) << i;
        const AnsiString plain = ui::RtfToPlainText(text);
        ASSERT_EQ(plain, testsupport::PlainOf(*document)) << i;

        // The damaged source need not survive as it was: the first writing brings it into the
        // writer's own form, and from there on it must stay fixed.
        const AnsiString written = ui::DocumentToRtf(*document);
        const auto again = ui::RtfToDocument(written);
        ASSERT_EQ(ui::DocumentToRtf(*again), written) << i;
        ASSERT_EQ(ui::RtfToPlainText(written), plain) << i;

        const AnsiString replaced =
            ui::ReplacePlaceholderInRtf(text, "@Kundenname@", "M\xfcller {GmbH}\\");
        // A lone line feed in a plain text comes out as \r\n, two bytes for one, so twice the
        // length is the bound.
        ASSERT_LE(ui::RtfToPlainText(replaced).size(), replaced.size() * 2) << i;
    }
}

}  // namespace
