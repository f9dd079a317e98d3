#pragma once
// The formatted text between RTF bytes and Qt's text documents: paragraphs of
// runs, in the terms RTF itself uses. The reader fills it from stored bytes,
// the writer writes it back, and rich_text.h maps it to and from
// QTextDocument. It holds no Qt type, so plain text needs no display.
//
// Lengths are twips (1/1440 inch), font sizes half-points, colours 0xRRGGBB.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

enum class RtfAlignment : uint8_t { Left, Center, Right, Justify };

// The font family classes of the font table (\fnil \froman \fswiss \fmodern
// \fscript \fdecor).
enum class RtfFontFamily : uint8_t { Nil, Roman, Swiss, Modern, Script, Decor };

enum class RtfListKind : uint8_t {
    None,
    Bullet,
    Decimal,
    LowerLetter,
    UpperLetter,
    LowerRoman,
    UpperRoman
};

inline constexpr int32_t kRtfAutoColor = -1;
// A run without a size of its own takes the document's (plain text has none).
inline constexpr int kRtfDocumentSize = 0;
inline constexpr int kRtfDefaultHalfPoints = 24;
// The largest length and size the rich-edit control takes: 22 inches, 1638 pt.
inline constexpr int kRtfMaxTwips = 31680;
inline constexpr int kRtfMaxHalfPoints = 3276;
// The control keeps 32 tab stops a paragraph.
inline constexpr size_t kRtfMaxTabStops = 32;

struct RtfFont {
    std::u16string Name;
    RtfFontFamily Family = RtfFontFamily::Nil;
    int Charset = 0;
    auto operator<=>(const RtfFont&) const = default;
};

struct RtfCharFormat {
    int Font = -1;  // index into RtfDocument::Fonts; -1: the document's font
    int HalfPoints = kRtfDefaultHalfPoints;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int32_t Foreground = kRtfAutoColor;
    int32_t Highlight = kRtfAutoColor;
    auto operator<=>(const RtfCharFormat&) const = default;
};

// A paragraph's bullet or numbering ({\*\pn ...}). Before and After are the
// texts around a number ("(" and ")" in "(1)"); a bullet has none.
struct RtfList {
    RtfListKind Kind = RtfListKind::None;
    int Start = 1;
    std::u16string Before;
    std::u16string After;
    bool operator==(const RtfList&) const = default;
};

struct RtfParaFormat {
    RtfAlignment Alignment = RtfAlignment::Left;
    int FirstIndent = 0;  // \fi, relative to LeftIndent; negative hangs
    int LeftIndent = 0;
    int RightIndent = 0;
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    std::vector<int> Tabs;  // left tab stops
    RtfList List;
    bool operator==(const RtfParaFormat&) const = default;
};

// Text of one format. A tab is '\t', a line break inside the paragraph
// (\line) U+2028.
struct RtfRun {
    std::u16string Text;
    RtfCharFormat Format;
};

struct RtfParagraph {
    int FormatIndex = 0;       // into RtfDocument::ParaFormats
    RtfCharFormat MarkFormat;  // the paragraph mark's, what an empty paragraph shows
    std::vector<RtfRun> Runs;
};

// Paragraphs share their formats through ParaFormats, so a long text of
// equal paragraphs holds one copy.
struct RtfDocument {
    std::vector<RtfFont> Fonts;
    std::vector<RtfParaFormat> ParaFormats;
    std::vector<RtfParagraph> Paragraphs;

    const RtfParaFormat& FormatOf(const RtfParagraph& paragraph) const {
        return ParaFormats[paragraph.FormatIndex];
    }
};

}  // namespace ui
