/*
 * Builds RTF source for an RtfDocument in one growing string. A first pass over the paragraphs
 * numbers fonts and colours, because both tables stand before the text that refers to them. The
 * second pass compares each paragraph's format with the one before and each run's format with the
 * character state left by the text so far, and writes the differences. The small output helpers
 * share a flag that says whether a control word was written last; from it the character escaping
 * decides if a separating space is due. Tables, flag and character state are not reset, so one
 * writer object serves one call.
 */
#include "platform/ui/rtf_writer.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>

namespace ui {
namespace {

using rtl::AnsiString;

// The font of the bullet in {\pntext ...} and {\*\pn ...}: its character
// 0xB7 is the round bullet.
const RtfFont kBulletFont{u"Symbol", RtfFontFamily::Nil, 2};

// Nil leaves the switch instead of returning, so a value outside the enum also ends at \fnil.
std::string_view FamilyWord(RtfFontFamily family) {
    switch (family) {
        case RtfFontFamily::Roman:
            return "\\froman";
        case RtfFontFamily::Swiss:
            return "\\fswiss";
        case RtfFontFamily::Modern:
            return "\\fmodern";
        case RtfFontFamily::Script:
            return "\\fscript";
        case RtfFontFamily::Decor:
            return "\\fdecor";
        case RtfFontFamily::Nil:
            break;
    }
    return "\\fnil";
}

// The default also takes None and Bullet, but ListDefinition has dealt with both before it asks
// for a word.
std::string_view NumberingWord(RtfListKind kind) {
    switch (kind) {
        case RtfListKind::LowerLetter:
            return "\\pnlcltr";
        case RtfListKind::UpperLetter:
            return "\\pnucltr";
        case RtfListKind::LowerRoman:
            return "\\pnlcrm";
        case RtfListKind::UpperRoman:
            return "\\pnucrm";
        default:
            return "\\pndec";
    }
}

// Counts without a zero digit, a to z and then aa, which is why 1 is taken off before each
// division. For 28, 27 % 26 gives 'b' and 27 / 26 leaves 1, which puts 'a' in front: "ab". Zero or
// less gives an empty string, so ItemNumber prints those in decimal.
std::string LetterNumber(int n, char base) {
    std::string out;
    for (; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>(base + (n - 1) % 26));
    return out;
}

std::string RomanNumber(int n, bool upper) {
    static constexpr std::array<std::pair<int, std::string_view>, 13> kDigits{{{1000, "m"},
                                                                               {900, "cm"},
                                                                               {500, "d"},
                                                                               {400, "cd"},
                                                                               {100, "c"},
                                                                               {90, "xc"},
                                                                               {50, "l"},
                                                                               {40, "xl"},
                                                                               {10, "x"},
                                                                               {9, "ix"},
                                                                               {5, "v"},
                                                                               {4, "iv"},
                                                                               {1, "i"}}};
    // Beyond 3999 the table would only pile up further m's, and zero has no Roman form, so both
    // ends fall back to decimal digits.
    if (n <= 0 || n >= 4000) return std::to_string(n);
    std::string out;
    // Taking the largest value that still fits works only because the table falls and holds the
    // subtractive pairs: 1994 gives m, cm, xc, iv.
    for (const auto& [value, digits] : kDigits) {
        for (; n >= value; n -= value) out += digits;
    }
    if (upper)
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return static_cast<char>(c - 32); });
    return out;
}

// The number of a list item as the fallback {\pntext ...} shows it.
std::string ItemNumber(RtfListKind kind, int n) {
    switch (kind) {
        case RtfListKind::LowerLetter:
            return n > 0 ? LetterNumber(n, 'a') : std::to_string(n);
        case RtfListKind::UpperLetter:
            return n > 0 ? LetterNumber(n, 'A') : std::to_string(n);
        case RtfListKind::LowerRoman:
            return RomanNumber(n, false);
        case RtfListKind::UpperRoman:
            return RomanNumber(n, true);
        default:
            return std::to_string(n);
    }
}

class RtfWriter {
public:
    explicit RtfWriter(const RtfDocument& doc) : doc_(doc) {}

    AnsiString Write() {
        // Has to come first: the tables written next, and the numbers used in the text, are fixed
        // here.
        CollectTables();
        out_ = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
        for (size_t i = 0; i < fonts_.size(); ++i) {
            const RtfFont& font = fonts_[i];
            out_ += "{\\f" + std::to_string(i);
            out_ += FamilyWord(font.Family);
            out_ += "\\fcharset" + std::to_string(font.Charset);
            // The charset number was appended directly, so the flag is set by hand. A font name
            // that starts with a digit would otherwise run into that number.
            delimit_ = true;
            for (char16_t ch : font.Name) {
                // A semicolon ends an entry of the font table, so one inside a name is dropped.
                if (ch != u';') Character(ch);
            }
            out_ += ";}";
            delimit_ = false;
        }
        out_ += "}\r\n";
        // The lone semicolon after \colortbl is entry 0, the automatic colour. The first collected
        // colour is therefore entry 1, as ColorNumber counts.
        if (!colors_.empty()) {
            out_ += "{\\colortbl ;";
            for (int32_t rgb : colors_) {
                // Red lies in the high byte: 0xFF8000 becomes \red255\green128\blue0.
                out_ += "\\red" + std::to_string((rgb >> 16) & 0xFF) + "\\green" +
                        std::to_string((rgb >> 8) & 0xFF) + "\\blue" + std::to_string(rgb & 0xFF) +
                        ";";
            }
            out_ += "}\r\n";
        }
        out_ += "\\viewkind4\\uc1";
        const RtfParaFormat* previous = nullptr;
        int itemNumber = 0;
        for (const RtfParagraph& paragraph : doc_.Paragraphs) {
            const RtfParaFormat& para = doc_.FormatOf(paragraph);
            // Numbering goes on only while the neighbouring list is equal. With Start 3 the items
            // count 3, 4, 5; a paragraph without a list in between makes the next one begin at 3
            // again. A change of indent or alignment alone does not restart the count.
            const bool sameList = previous != nullptr && previous->List.Kind != RtfListKind::None &&
                                  previous->List == para.List;
            itemNumber = sameList ? itemNumber + 1 : para.List.Start;
            // \pard puts the paragraph formats back to their defaults, which ParagraphWords relies
            // on when it leaves out zero values. It does not touch character formats, so state_
            // carries over.
            if (previous == nullptr || !(*previous == para)) {
                ControlWord("\\pard");
                ListText(para.List, itemNumber);
                ListDefinition(para.List);
                ParagraphWords(para);
            } else {
                // The unchanged definition stays in force, but the fallback text holds this item's
                // own number and is needed for each item.
                ListText(para.List, itemNumber);
            }
            if (previous == nullptr) ControlWord("\\lang1031");
            for (const RtfRun& run : paragraph.Runs) {
                CharacterWords(run.Format);
                for (char16_t ch : run.Text) Character(ch);
            }
            // An empty paragraph has no run to carry its font and size, so the format of its mark
            // is written instead. CollectTables makes the same distinction; the two must agree.
            if (paragraph.Runs.empty()) CharacterWords(paragraph.MarkFormat);
            ControlWord("\\par");
            out_ += "\r\n";
            // The line break already ends \par. Were the flag left set, a following paragraph of
            // the same format would start with a space that reads as text.
            delimit_ = false;
            // Keeps an address beyond this round of the loop, so FormatOf has to return a
            // reference into the document, not a temporary.
            previous = &para;
        }
        out_ += "}\r\n";
        // The string is a member, so it would be copied without the explicit move.
        return std::move(out_);
    }

private:
    // Fonts and colours in the order of first use; the bullet font where the
    // first bullet needs it.
    void CollectTables() {
        fontNumbers_.assign(doc_.Fonts.size(), -1);
        for (const RtfParagraph& paragraph : doc_.Paragraphs) {
            for (const RtfRun& run : paragraph.Runs) CollectFormat(run.Format);
            if (paragraph.Runs.empty()) CollectFormat(paragraph.MarkFormat);
            // Runs of the first bullet paragraph are numbered before the bullet font: with text in
            // one font, the text has \f0 and the bullet \f1. Later bullets reuse that number.
            if (doc_.FormatOf(paragraph).List.Kind == RtfListKind::Bullet && bulletFont_ < 0) {
                bulletFont_ = FontNumber(kBulletFont);
            }
        }
    }

    void CollectFormat(const RtfCharFormat& format) {
        // An index outside the document's font list is passed over here and gives -1 in
        // FontNumberOf, so the text gets no \f word.
        if (format.Font >= 0 && static_cast<size_t>(format.Font) < doc_.Fonts.size() &&
            fontNumbers_[format.Font] < 0) {
            fontNumbers_[format.Font] = FontNumber(doc_.Fonts[format.Font]);
        }
        ColorNumber(format.Foreground);
        ColorNumber(format.Highlight);
    }

    // Equal fonts at different places of the document's list share one number, which is also the
    // index in fonts_.
    int FontNumber(const RtfFont& font) {
        const auto [it, added] = fontNumberOf_.try_emplace(font, static_cast<int>(fonts_.size()));
        if (added) fonts_.push_back(font);
        return it->second;
    }

    // 0 is the automatic colour.
    int ColorNumber(int32_t rgb) {
        if (rgb == kRtfAutoColor) return 0;
        // CharacterWords calls this again once the colour table is written. By then each colour
        // must be known, since a new one would get a number without an entry; hence CollectTables
        // visits the same formats as Write.
        const auto [it, added] =
            colorNumberOf_.try_emplace(rgb, static_cast<int>(colors_.size()) + 1);
        if (added) colors_.push_back(rgb);
        return it->second;
    }

    int FontNumberOf(const RtfCharFormat& format) const {
        if (format.Font < 0 || static_cast<size_t>(format.Font) >= doc_.Fonts.size()) return -1;
        return fontNumbers_[format.Font];
    }

    void ControlWord(std::string_view word) {
        out_ += word;
        delimit_ = true;
    }

    void ControlWord(std::string_view word, int value) {
        out_ += word;
        out_ += std::to_string(value);
        delimit_ = true;
    }

    // For text whose end needs no separator, such as a brace or an escape. After an opening like
    // "{\pntext" the caller must go on with a control word or set the flag itself.
    void Raw(std::string_view text) {
        out_ += text;
        delimit_ = false;
    }

    void ListText(const RtfList& list, int itemNumber) {
        if (list.Kind == RtfListKind::None) return;
        if (list.Kind == RtfListKind::Bullet) {
            Raw("{\\pntext");
            ControlWord("\\f", bulletFont_);
            Raw("\\'b7");
        } else {
            Raw("{\\pntext");
            delimit_ = true;
            for (char16_t ch : list.Before) Character(ch);
            for (char ch : ItemNumber(list.Kind, itemNumber)) Character(static_cast<char16_t>(ch));
            for (char16_t ch : list.After) Character(ch);
        }
        ControlWord("\\tab");
        Raw("}");
    }

    void ListDefinition(const RtfList& list) {
        if (list.Kind == RtfListKind::None) return;
        if (list.Kind == RtfListKind::Bullet) {
            Raw("{\\*\\pn\\pnlvlblt");
            ControlWord("\\pnf", bulletFont_);
            ControlWord("\\pnindent0");
            Raw("{\\pntxtb\\'b7}}");
            return;
        }
        Raw("{\\*\\pn\\pnlvlbody");
        ControlWord("\\pnindent0");
        // Writes the list's own Start and not the running number, so a \pard in mid-list repeats
        // the same definition.
        ControlWord("\\pnstart", list.Start);
        ControlWord(NumberingWord(list.Kind));
        ListTextGroup("{\\pntxtb", list.Before);
        ListTextGroup("{\\pntxta", list.After);
        Raw("}");
    }

    void ListTextGroup(std::string_view word, const std::u16string& text) {
        if (text.empty()) return;
        // The brace goes through ControlWord so that the text is set apart: "(" gives {\pntxtb (}.
        ControlWord(word);
        for (char16_t ch : text) Character(ch);
        Raw("}");
    }

    void ParagraphWords(const RtfParaFormat& para) {
        switch (para.Alignment) {
            case RtfAlignment::Center:
                ControlWord("\\qc");
                break;
            case RtfAlignment::Right:
                ControlWord("\\qr");
                break;
            case RtfAlignment::Justify:
                ControlWord("\\qj");
                break;
            case RtfAlignment::Left:
                break;
        }
        const std::pair<std::string_view, int> lengths[] = {{"\\fi", para.FirstIndent},
                                                            {"\\li", para.LeftIndent},
                                                            {"\\ri", para.RightIndent},
                                                            {"\\sb", para.SpaceBefore},
                                                            {"\\sa", para.SpaceAfter}};
        for (const auto& [word, value] : lengths) {
            if (value != 0) ControlWord(word, value);
        }
        for (int tab : para.Tabs) ControlWord("\\tx", tab);
    }

    // The words that take the running character state to the given format.
    void CharacterWords(const RtfCharFormat& f) {
        const int font = FontNumberOf(f);
        if (font >= 0 && (!stateKnown_ || font != state_.Font)) ControlWord("\\f", font);
        // The substituted size also goes into state_, so a run without a size and one with the
        // default size do not cause a second \fs.
        const int halfPoints = f.HalfPoints > 0 ? f.HalfPoints : kRtfDefaultHalfPoints;
        if (!stateKnown_ || halfPoints != state_.HalfPoints) ControlWord("\\fs", halfPoints);
        // From here on the first run is compared with a default RtfCharFormat, without
        // stateKnown_: colours and styles appear only where they differ from it.
        if (f.Foreground != state_.Foreground) ControlWord("\\cf", ColorNumber(f.Foreground));
        if (f.Highlight != state_.Highlight) ControlWord("\\highlight", ColorNumber(f.Highlight));
        if (f.Bold != state_.Bold) ControlWord(f.Bold ? "\\b" : "\\b0");
        if (f.Italic != state_.Italic) ControlWord(f.Italic ? "\\i" : "\\i0");
        if (f.Underline != state_.Underline) ControlWord(f.Underline ? "\\ul" : "\\ulnone");
        if (f.StrikeOut != state_.StrikeOut) ControlWord(f.StrikeOut ? "\\strike" : "\\strike0");
        state_ = f;
        // The copy above brought the document's font index; the comparison at the top needs the \f
        // number.
        if (font >= 0) state_.Font = font;
        state_.HalfPoints = halfPoints;
        stateKnown_ = true;
    }

    void Character(char16_t ch) {
        switch (ch) {
            case u'\\':
                Raw("\\\\");
                return;
            case u'{':
                Raw("\\{");
                return;
            case u'}':
                Raw("\\}");
                return;
            case u'\t':
                ControlWord("\\tab");
                return;
            case 0x2028:
                ControlWord("\\line");
                return;
            case 0x00A0:
                Raw("\\~");
                return;
            case 0x00AD:
                Raw("\\-");
                return;
            case 0x2011:
                Raw("\\_");
                return;
            default:
                break;
        }
        // Drops the remaining control characters, CR and LF among them; the tab was handled above.
        if (ch < 0x20) return;
        if (ch < 0x80) {
            // A reader swallows one space after a control word. Without it "\b" before "old" would
            // read as \bold; if the text itself starts with a space, two are written.
            if (delimit_) out_ += ' ';
            out_ += static_cast<char>(ch);
            delimit_ = false;
            return;
        }
        const int byte = rtl::UnicodeToCp1252(ch);
        if (byte >= 0) {
            static constexpr char kHex[] = "0123456789abcdef";
            const char escaped[] = {'\\', '\'', kHex[byte >> 4], kHex[byte & 0x0F]};
            Raw(std::string_view(escaped, sizeof escaped));
            return;
        }
        // A signed 16-bit unit, then the one fallback character of \uc1.
        Raw("\\u" +
            std::to_string(ch > 0x7FFF ? static_cast<int>(ch) - 0x10000 : static_cast<int>(ch)) +
            "?");
    }

    const RtfDocument& doc_;
    AnsiString out_;
    bool delimit_ = false;  // the last thing written was a control word

    std::vector<RtfFont> fonts_;
    std::map<RtfFont, int> fontNumberOf_;
    std::vector<int> fontNumbers_;  // doc_.Fonts index -> \f number
    int bulletFont_ = -1;
    std::vector<int32_t> colors_;
    std::unordered_map<int32_t, int> colorNumberOf_;

    // The character state the text written so far has left; state_.Font is
    // a \f number here.
    RtfCharFormat state_;
    bool stateKnown_ = false;
};

}  // namespace

AnsiString WriteRtf(const RtfDocument& document) {
    return RtfWriter(document).Write();
}

}  // namespace ui
