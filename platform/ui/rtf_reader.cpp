/*
 * Turns stored bytes into an RtfDocument: a source that starts as RTF goes through a one-pass
 * parser, other text is split into paragraphs at its line breaks. The parser keeps a stack of
 * group states; braces push and pop them, control words change the top one, and its destination
 * decides whether characters reach the document, a font name, a list text or nothing. Font and
 * colour tables are collected on the way and looked up when text arrives, so a change to them must
 * invalidate the cached run state. Paragraph formats are taken when a paragraph ends.
 */
#include "platform/ui/rtf_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>

#include "platform/rtl/cp1252.h"

namespace ui {
namespace {

// Control words are at most 32 letters; a longer one is read and ignored.
constexpr size_t kMaxControlWordLength = 32;
// Fallback characters after \uN: the control writes 1, other programs 0 to 2.
constexpr int kMaxUnicodeSkip = 16;
// A font name is 31 characters for the operating system the texts come from;
// the list texts around a number one or two.
constexpr size_t kMaxFontName = 64;
constexpr size_t kMaxListText = 16;

constexpr char16_t kReplacementChar = 0xFFFD;

enum class Keyword : uint8_t {
    Unknown,
    B,
    Bin,
    Blue,
    Cf,
    Colortbl,
    Deff,
    F,
    Fbidi,
    Fcharset,
    Fdecor,
    Fi,
    Fmodern,
    Fnil,
    Fonttbl,
    Froman,
    Fs,
    Fscript,
    Fswiss,
    Ftech,
    Green,
    Highlight,
    I,
    Li,
    Par,
    Pard,
    Plain,
    Pn,
    Pndec,
    Pnlcltr,
    Pnlcrm,
    Pnlvl,
    Pnlvlblt,
    Pnlvlbody,
    Pnlvlcont,
    Pnstart,
    Pntxta,
    Pntxtb,
    Pnucltr,
    Pnucrm,
    Qc,
    Qj,
    Ql,
    Qr,
    Red,
    Ri,
    Sa,
    Sb,
    SkipDestination,
    Symbol,  // a word that stands for one character
    Strike,
    Tx,
    U,
    Uc,
    Ul,
    Ulnone,
};

struct KeywordEntry {
    std::string_view Name;
    Keyword Id;
    char16_t Symbol = 0;  // the character of a Keyword::Symbol
};

// Sorted by name for the binary search.
constexpr auto kKeywords = std::to_array<KeywordEntry>({
    {"b", Keyword::B},
    {"bin", Keyword::Bin},
    {"blue", Keyword::Blue},
    {"bullet", Keyword::Symbol, 0x2022},
    {"cf", Keyword::Cf},
    {"colorschememapping", Keyword::SkipDestination},
    {"colortbl", Keyword::Colortbl},
    {"deff", Keyword::Deff},
    {"emdash", Keyword::Symbol, 0x2014},
    {"endash", Keyword::Symbol, 0x2013},
    {"f", Keyword::F},
    {"fbidi", Keyword::Fbidi},
    {"fcharset", Keyword::Fcharset},
    {"fdecor", Keyword::Fdecor},
    {"fi", Keyword::Fi},
    {"fldinst", Keyword::SkipDestination},
    {"fmodern", Keyword::Fmodern},
    {"fnil", Keyword::Fnil},
    {"fonttbl", Keyword::Fonttbl},
    {"footer", Keyword::SkipDestination},
    {"footerf", Keyword::SkipDestination},
    {"footerl", Keyword::SkipDestination},
    {"footerr", Keyword::SkipDestination},
    {"footnote", Keyword::SkipDestination},
    {"froman", Keyword::Froman},
    {"fs", Keyword::Fs},
    {"fscript", Keyword::Fscript},
    {"fswiss", Keyword::Fswiss},
    {"ftech", Keyword::Ftech},
    {"green", Keyword::Green},
    {"header", Keyword::SkipDestination},
    {"headerf", Keyword::SkipDestination},
    {"headerl", Keyword::SkipDestination},
    {"headerr", Keyword::SkipDestination},
    {"highlight", Keyword::Highlight},
    {"i", Keyword::I},
    {"info", Keyword::SkipDestination},
    {"ldblquote", Keyword::Symbol, 0x201C},
    {"li", Keyword::Li},
    {"line", Keyword::Symbol, 0x2028},
    {"listtext", Keyword::SkipDestination},
    {"lquote", Keyword::Symbol, 0x2018},
    {"nonshppict", Keyword::SkipDestination},
    {"object", Keyword::SkipDestination},
    {"par", Keyword::Par},
    {"pard", Keyword::Pard},
    {"pict", Keyword::SkipDestination},
    {"plain", Keyword::Plain},
    {"pn", Keyword::Pn},
    {"pndec", Keyword::Pndec},
    {"pnlcltr", Keyword::Pnlcltr},
    {"pnlcrm", Keyword::Pnlcrm},
    {"pnlvl", Keyword::Pnlvl},
    {"pnlvlblt", Keyword::Pnlvlblt},
    {"pnlvlbody", Keyword::Pnlvlbody},
    {"pnlvlcont", Keyword::Pnlvlcont},
    {"pnstart", Keyword::Pnstart},
    {"pntext", Keyword::SkipDestination},
    {"pntxta", Keyword::Pntxta},
    {"pntxtb", Keyword::Pntxtb},
    {"pnucltr", Keyword::Pnucltr},
    {"pnucrm", Keyword::Pnucrm},
    {"qc", Keyword::Qc},
    {"qj", Keyword::Qj},
    {"ql", Keyword::Ql},
    {"qr", Keyword::Qr},
    {"rdblquote", Keyword::Symbol, 0x201D},
    {"red", Keyword::Red},
    {"ri", Keyword::Ri},
    {"rquote", Keyword::Symbol, 0x2019},
    {"sa", Keyword::Sa},
    {"sb", Keyword::Sb},
    {"shp", Keyword::SkipDestination},
    {"strike", Keyword::Strike},
    {"stylesheet", Keyword::SkipDestination},
    {"tab", Keyword::Symbol, u'\t'},
    {"themedata", Keyword::SkipDestination},
    {"tx", Keyword::Tx},
    {"u", Keyword::U},
    {"uc", Keyword::Uc},
    {"ul", Keyword::Ul},
    {"uld", Keyword::Ul},
    {"uldb", Keyword::Ul},
    {"ulnone", Keyword::Ulnone},
    {"ulth", Keyword::Ul},
    {"ulw", Keyword::Ul},
});

// A word added out of order stops the build; without this check the binary search could miss words
// that are in the table.
static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end(),
                             [](const KeywordEntry& a, const KeywordEntry& b) {
                                 return a.Name < b.Name;
                             }));

constexpr KeywordEntry kUnknownWord{"", Keyword::Unknown};

// The comparison is exact, so \PAR is unknown while \par is found. The reference points into
// static data and stays valid.
const KeywordEntry& FindKeyword(std::string_view word) {
    const auto it =
        std::lower_bound(kKeywords.begin(), kKeywords.end(), word,
                         [](const KeywordEntry& e, std::string_view w) { return e.Name < w; });
    return it != kKeywords.end() && it->Name == word ? *it : kUnknownWord;
}

// ASCII only and independent of the locale, so a byte from 0x80 up ends a control word like any
// other non-letter.
bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Takes both letter cases; -1 marks a byte that is no hex digit.
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int Clamp(int value, int low, int high) {
    return std::min(std::max(value, low), high);
}

// Where the bytes of a group go.
enum class Destination : uint8_t {
    Text,
    // Groups opened inside inherit this, and Word returns before a handler could change it, so the
    // skip lasts until the group that set it closes.
    Skip,
    FontTable,
    ColorTable,
    // Characters that arrive here directly are dropped by Char; the texts around the number come
    // in through ListBefore and ListAfter.
    ListDef,
    ListBefore,
    ListAfter
};

// The character state as the source sets it: font number and colour indexes
// are resolved through the tables when text arrives.
struct CharState {
    int FontNumber = -1;  // -1: \deff
    int HalfPoints = kRtfDefaultHalfPoints;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    // Index 0 gives the automatic colour whatever the first table entry holds; see ColorAt.
    int ForegroundIndex = 0;
    int HighlightIndex = 0;
    bool operator==(const CharState&) const = default;
};

// What a closing brace undoes. OpenGroup copies the enclosing state, so in "{\b x}y" the x is bold
// and the y has the outer format again. Paragraph settings are scoped the same way.
struct GroupState {
    CharState Char;
    RtfParaFormat Para;
    int UnicodeSkip = 1;
    Destination Dest = Destination::Text;
    bool Starred = false;  // \* seen: an unknown destination word skips the group
};

// The list definition of a {\*\pn ...} group being read.
struct ListBuilder {
    enum class Level : uint8_t { Body, Bullet, Continue } Lvl = Level::Body;
    RtfListKind Numbering = RtfListKind::Decimal;
    RtfList List;

    // A continued level gives an empty list, so the paragraph shows no mark. For a bullet the
    // texts and start number are reset, because paragraph formats are compared with their list: a
    // leftover number would make two equal bullet paragraphs differ. Example: \pndec\pnstart3 with
    // \pntxta "." gives Decimal, Start 3, After ".".
    RtfList Finish() const {
        RtfList out = List;
        if (Lvl == Level::Continue) return RtfList{};
        if (Lvl == Level::Bullet) {
            out.Kind = RtfListKind::Bullet;
            out.Before.clear();
            out.After.clear();
            out.Start = 1;
        } else {
            out.Kind = Numbering;
        }
        return out;
    }
};

// One parser reads one source: Parse moves the document out at the end. The source is held as a
// view, so its bytes must outlive the parser.
class RtfParser {
public:
    explicit RtfParser(std::string_view source) : src_(source) {}

    // Each branch moves pos_ forward by at least one byte, which is what ends the loop. Bytes
    // after the brace that closes the outermost group are not read, since done_ is set by then.
    RtfDocument Parse() {
        while (pos_ < src_.size() && !done_) {
            const char c = src_[pos_];
            if (c == '{') {
                ++pos_;
                OpenGroup();
            } else if (c == '}') {
                ++pos_;
                CloseGroup();
            } else if (c == '\\') {
                ++pos_;
                ReadControl();
            } else if (c == '\r' || c == '\n') {
                // Bare line breaks only wrap the source: they are no text and do not count as a
                // fallback character.
                ++pos_;
            } else {
                Text();
            }
        }
        // A source cut off inside a group still keeps the text read so far, including a last
        // paragraph without its \par.
        if (!done_ && !stack_.empty()) FinishDocument();
        return std::move(doc_);
    }

private:
    // Needs a non-empty stack. ReadRtf admits only sources whose first byte is '{', and the
    // outermost state is not popped, so this holds from the first byte on.
    GroupState& Top() { return stack_.back(); }

    void OpenGroup() {
        skipChars_ = 0;
        if (stack_.empty()) {
            stack_.emplace_back();
            return;
        }
        // Past the depth limit groups are counted instead of stored, which bounds memory. The
        // count lets CloseGroup match their braces, so the outer groups still close at the right
        // place.
        if (stack_.size() >= static_cast<size_t>(kMaxRtfGroupDepth)) {
            ++ignoredGroups_;
            return;
        }
        GroupState inner = Top();
        // \* marks one group and must not carry over into groups nested in it.
        inner.Starred = false;
        stack_.push_back(std::move(inner));
    }

    void CloseGroup() {
        skipChars_ = 0;
        if (ignoredGroups_ > 0) {
            --ignoredGroups_;
            return;
        }
        if (stack_.empty()) return;
        if (stack_.size() == 1) {
            FinishDocument();
            return;
        }
        // Read before the pop, since the work below depends on what the closed group was. A font
        // entry without its ';' is still committed here; after a ';' the entry is no longer open
        // and the call does nothing.
        const Destination closed = Top().Dest;
        if (closed == Destination::FontTable) CommitFont();
        stack_.pop_back();
        // The parent check picks the outermost group of the definition: a plain group nested in it
        // also has ListDef but returns to ListDef. The list goes into the enclosing paragraph
        // state and stays until \pard, another definition or the end of that group.
        if (closed == Destination::ListDef && Top().Dest == Destination::Text)
            Top().Para.List = list_.Finish();
    }

    // The flush comes first because it may create the run that the next test looks for. Text
    // without a final \par becomes a paragraph, while a source ending in \par gains no empty one:
    // "a\par b" gives two paragraphs, "a\par" gives one.
    void FinishDocument() {
        FlushSurrogate();
        if (!current_.Runs.empty()) EndParagraph();
        done_ = true;
    }

    void ReadControl() {
        if (pos_ >= src_.size()) return;
        const char c = src_[pos_];
        if (IsLetter(c)) {
            ReadControlWord();
            return;
        }
        ++pos_;
        switch (c) {
            case '\'': {
                // Two hex digits; an escape with fewer is dropped.
                const int hi = pos_ < src_.size() ? HexValue(src_[pos_]) : -1;
                if (hi < 0) return;
                ++pos_;
                const int lo = pos_ < src_.size() ? HexValue(src_[pos_]) : -1;
                if (lo < 0) return;
                ++pos_;
                // Tested after both digits are read, so the whole escape counts as one fallback
                // character. Otherwise \'e9 is 14 * 16 + 9 = 233, the byte for é.
                if (SkipFallback()) return;
                Char(rtl::Cp1252ToUnicode(static_cast<uint8_t>(hi * 16 + lo)));
                return;
            }
            case '*':
                // Takes effect at the next control word, in Word.
                Top().Starred = true;
                return;
            case '\r':
            case '\n':
                // A backslash before a line break means \par. With CR LF the LF that follows is
                // then an ordinary source line break, so one paragraph ends, not two.
                if (SkipFallback()) return;
                if (Top().Dest == Destination::Text) EndParagraph();
                return;
            case '~':
                Symbol(0x00A0);
                return;
            case '-':
                Symbol(0x00AD);
                return;
            case '_':
                Symbol(0x2011);
                return;
            case '{':
            case '}':
            case '\\':
                Symbol(static_cast<char16_t>(c));
                return;
            default:
                SkipFallback();
                return;
        }
    }

    void Symbol(char16_t ch) {
        if (!SkipFallback()) Char(ch);
    }

    // Reads the letters, an optional signed number and one delimiting space, then hands the result
    // to Word. An overlong word is still read to its end, number included, so that none of it
    // turns into text.
    void ReadControlWord() {
        const size_t start = pos_;
        while (pos_ < src_.size() && IsLetter(src_[pos_])) ++pos_;
        const std::string_view word = src_.substr(start, pos_ - start);
        bool hasParam = false;
        bool negative = false;
        int64_t value = 0;
        // The hyphen belongs to the word only when a digit follows: \fi-360 has the value -360,
        // while in "\par-x" the hyphen is text.
        if (pos_ + 1 < src_.size() && src_[pos_] == '-' && IsDigit(src_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        while (pos_ < src_.size() && IsDigit(src_[pos_])) {
            hasParam = true;
            // Beyond 32 bits the value is clamped; the digits are still read.
            if (value <= INT32_MAX) value = value * 10 + (src_[pos_] - '0');
            ++pos_;
        }
        // One space ends the word and is no text; a second one is, so "\b  x" yields " x".
        if (pos_ < src_.size() && src_[pos_] == ' ') ++pos_;
        if (negative) value = -value;
        value = std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
        Word(word.size() > kMaxControlWordLength ? kUnknownWord : FindKeyword(word), hasParam,
             static_cast<int>(value));
    }

    // True while the characters after \uN are being skipped; counts this one.
    bool SkipFallback() {
        if (skipChars_ == 0) return false;
        --skipChars_;
        return true;
    }

    // The order of the tests matters: the \* rule first, then binary data, then fallback skipping,
    // and last the handler of the current destination.
    void Word(const KeywordEntry& word, bool hasParam, int param) {
        const Keyword id = word.Id;
        GroupState& g = Top();
        // The first word after \* decides: \pn is read, any other word, even one in the table,
        // makes the group skipped.
        if (g.Starred) {
            g.Starred = false;
            if (id != Keyword::Pn) {
                g.Dest = Destination::Skip;
                return;
            }
        }
        // Comes before the test for skipped groups, because binary data in a dropped picture may
        // hold brace bytes that would upset the group count.
        if (id == Keyword::Bin) {
            // Binary data: its bytes are no source; they count as one
            // fallback character.
            if (hasParam && param > 0)
                pos_ += std::min<size_t>(static_cast<size_t>(param), src_.size() - pos_);
            SkipFallback();
            return;
        }
        // A whole control word counts as one fallback character and has no effect then.
        if (SkipFallback()) return;
        if (id == Keyword::Symbol) {
            if (g.Dest == Destination::Text) Char(word.Symbol);
            return;
        }
        switch (g.Dest) {
            case Destination::Skip:
                return;
            case Destination::FontTable:
                FontTableWord(id, hasParam, param);
                return;
            case Destination::ColorTable:
                ColorTableWord(id, param);
                return;
            case Destination::ListDef:
            case Destination::ListBefore:
            case Destination::ListAfter:
                ListWord(id, hasParam, param);
                return;
            case Destination::Text:
                TextWord(id, hasParam, param);
                return;
        }
    }

    // Words that change where the group's bytes go, in any destination that
    // is not skipped. True when the word was one of them.
    bool DestinationWord(Keyword id) {
        GroupState& g = Top();
        switch (id) {
            case Keyword::Fonttbl:
                g.Dest = Destination::FontTable;
                return true;
            case Keyword::Colortbl:
                g.Dest = Destination::ColorTable;
                // A new colour table replaces the old one, whereas fonts are added to those
                // already read. The same index may now mean another colour, hence the
                // invalidation.
                colors_.clear();
                ResetColor();
                InvalidateRun();
                return true;
            case Keyword::Pn:
                g.Dest = Destination::ListDef;
                // Starts from the defaults, so nothing of the previous definition leaks into this
                // one.
                list_ = ListBuilder{};
                return true;
            case Keyword::SkipDestination:
                g.Dest = Destination::Skip;
                return true;
            default:
                return false;
        }
    }

    void FontTableWord(Keyword id, bool hasParam, int param) {
        if (DestinationWord(id)) return;
        switch (id) {
            case Keyword::F:
                // Saves an entry that was not ended by ';' before the next one begins.
                CommitFont();
                fontOpen_ = true;
                fontNumber_ = param;
                font_ = RtfFont{};
                return;
            case Keyword::Fnil:
            case Keyword::Ftech:
            case Keyword::Fbidi:
                font_.Family = RtfFontFamily::Nil;
                return;
            case Keyword::Froman:
                font_.Family = RtfFontFamily::Roman;
                return;
            case Keyword::Fswiss:
                font_.Family = RtfFontFamily::Swiss;
                return;
            case Keyword::Fmodern:
                font_.Family = RtfFontFamily::Modern;
                return;
            case Keyword::Fscript:
                font_.Family = RtfFontFamily::Script;
                return;
            case Keyword::Fdecor:
                font_.Family = RtfFontFamily::Decor;
                return;
            case Keyword::Fcharset:
                font_.Charset = hasParam ? Clamp(param, 0, 255) : 0;
                return;
            case Keyword::U:
                UnicodeWord(hasParam, param);
                return;
            case Keyword::Uc:
                Top().UnicodeSkip = hasParam ? Clamp(param, 0, kMaxUnicodeSkip) : 1;
                return;
            default:
                return;
        }
    }

    // Ends the open font entry, if there is one. Spaces around the name are cut, and a blank name
    // drops the entry, so its number stays unknown.
    void CommitFont() {
        if (!fontOpen_) return;
        fontOpen_ = false;
        const auto begin = font_.Name.find_first_not_of(u' ');
        if (begin == std::u16string::npos) return;
        font_.Name = font_.Name.substr(begin, font_.Name.find_last_not_of(u' ') - begin + 1);
        // When a font number is defined twice the later font wins for new text. The earlier one
        // stays in the document, so indexes already stored in runs remain right.
        fontIndex_[fontNumber_] = static_cast<int>(doc_.Fonts.size());
        doc_.Fonts.push_back(std::move(font_));
        font_ = RtfFont{};
        InvalidateRun();
    }

    // Components only collect here; the ';' that TextByte sees commits them. The value is limited
    // to 0..255 so that it fits its byte of the packed colour.
    void ColorTableWord(Keyword id, int param) {
        const int component = Clamp(param, 0, 255);
        switch (id) {
            case Keyword::Red:
                red_ = component;
                colorGiven_ = true;
                return;
            case Keyword::Green:
                green_ = component;
                colorGiven_ = true;
                return;
            case Keyword::Blue:
                blue_ = component;
                colorGiven_ = true;
                return;
            default:
                DestinationWord(id);
                return;
        }
    }

    void ResetColor() {
        red_ = green_ = blue_ = 0;
        colorGiven_ = false;
    }

    // An entry without components is the automatic colour. In ";\red255\green128\blue0;" the first
    // ';' stores that at index 0, the second stores 0xFF8000 at index 1.
    void CommitColor() {
        colors_.push_back(colorGiven_ ? (red_ << 16) | (green_ << 8) | blue_ : kRtfAutoColor);
        ResetColor();
        InvalidateRun();
    }

    void ListWord(Keyword id, bool hasParam, int param) {
        GroupState& g = Top();
        switch (id) {
            case Keyword::Pnlvlblt:
                list_.Lvl = ListBuilder::Level::Bullet;
                return;
            case Keyword::Pnlvlbody:
            case Keyword::Pnlvl:
                list_.Lvl = ListBuilder::Level::Body;
                return;
            case Keyword::Pnlvlcont:
                list_.Lvl = ListBuilder::Level::Continue;
                return;
            case Keyword::Pndec:
                list_.Numbering = RtfListKind::Decimal;
                return;
            case Keyword::Pnlcltr:
                list_.Numbering = RtfListKind::LowerLetter;
                return;
            case Keyword::Pnucltr:
                list_.Numbering = RtfListKind::UpperLetter;
                return;
            case Keyword::Pnlcrm:
                list_.Numbering = RtfListKind::LowerRoman;
                return;
            case Keyword::Pnucrm:
                list_.Numbering = RtfListKind::UpperRoman;
                return;
            case Keyword::Pnstart:
                list_.List.Start = hasParam ? Clamp(param, 0, 32767) : 1;
                return;
            case Keyword::Pntxtb:
                // The switch applies to the current group; when it closes, the enclosing group's
                // ListDef is back.
                g.Dest = Destination::ListBefore;
                list_.List.Before.clear();
                return;
            case Keyword::Pntxta:
                g.Dest = Destination::ListAfter;
                list_.List.After.clear();
                return;
            case Keyword::U:
                UnicodeWord(hasParam, param);
                return;
            case Keyword::Uc:
                g.UnicodeSkip = hasParam ? Clamp(param, 0, kMaxUnicodeSkip) : 1;
                return;
            default:
                DestinationWord(id);
                return;
        }
    }

    void TextWord(Keyword id, bool hasParam, int param) {
        if (DestinationWord(id)) return;
        GroupState& g = Top();
        CharState& ch = g.Char;
        RtfParaFormat& para = g.Para;
        // A switch without a number turns on: \b and \b1 set bold, \b0 clears it.
        const bool on = !hasParam || param != 0;
        const int twips = Clamp(param, -kRtfMaxTwips, kRtfMaxTwips);
        switch (id) {
            case Keyword::Deff:
                deff_ = param;
                InvalidateRun();
                return;
            case Keyword::F:
                ch.FontNumber = hasParam ? param : -1;
                return;
            case Keyword::Fs:
                ch.HalfPoints =
                    hasParam ? Clamp(param, 1, kRtfMaxHalfPoints) : kRtfDefaultHalfPoints;
                return;
            case Keyword::B:
                ch.Bold = on;
                return;
            case Keyword::I:
                ch.Italic = on;
                return;
            case Keyword::Ul:
                ch.Underline = on;
                return;
            case Keyword::Ulnone:
                ch.Underline = false;
                return;
            case Keyword::Strike:
                ch.StrikeOut = on;
                return;
            case Keyword::Cf:
                ch.ForegroundIndex = hasParam ? param : 0;
                return;
            case Keyword::Highlight:
                ch.HighlightIndex = hasParam ? param : 0;
                return;
            case Keyword::Plain:
                // Resets character settings alone, back to the \deff font and 24 half-points;
                // \pard does the same for the paragraph, its tab stops and its list.
                ch = CharState{};
                return;
            case Keyword::Par:
                EndParagraph();
                return;
            case Keyword::Pard:
                para = RtfParaFormat{};
                return;
            case Keyword::Ql:
                para.Alignment = RtfAlignment::Left;
                return;
            case Keyword::Qc:
                para.Alignment = RtfAlignment::Center;
                return;
            case Keyword::Qr:
                para.Alignment = RtfAlignment::Right;
                return;
            case Keyword::Qj:
                para.Alignment = RtfAlignment::Justify;
                return;
            case Keyword::Fi:
                para.FirstIndent = twips;
                return;
            case Keyword::Li:
                para.LeftIndent = twips;
                return;
            case Keyword::Ri:
                para.RightIndent = twips;
                return;
            case Keyword::Sb:
                para.SpaceBefore = std::max(twips, 0);
                return;
            case Keyword::Sa:
                para.SpaceAfter = std::max(twips, 0);
                return;
            case Keyword::Tx:
                // Stops keep the order of the source; those beyond the limit are dropped.
                if (hasParam && para.Tabs.size() < kRtfMaxTabStops)
                    para.Tabs.push_back(std::max(twips, 0));
                return;
            case Keyword::U:
                UnicodeWord(hasParam, param);
                return;
            case Keyword::Uc:
                g.UnicodeSkip = hasParam ? Clamp(param, 0, kMaxUnicodeSkip) : 1;
                return;
            default:
                return;
        }
    }

    // \uN: a signed 16-bit UTF-16 unit; the next \ucN characters are the
    // fallback for readers without Unicode and are skipped.
    void UnicodeWord(bool hasParam, int param) {
        if (!hasParam) return;
        if (param < -32768 || param > 65535) {
            Char(kReplacementChar);
        } else {
            // Negative numbers wrap to the upper half of the 16-bit range: -10179 + 65536 = 55357,
            // which is 0xD83D, a high surrogate. Values up to 65535 are taken as unsigned units.
            Char(static_cast<char16_t>(param < 0 ? param + 65536 : param));
        }
        skipChars_ = Top().UnicodeSkip;
    }

    // Plain text bytes of the paragraph go straight into the run; whatever
    // needs a closer look (control bytes, fallback skipping, other
    // destinations) goes byte by byte.
    void Text() {
        size_t end = pos_;
        // A waiting high surrogate needs the slow path, where TextChar can replace it before the
        // next character is stored.
        if (Top().Dest == Destination::Text && skipChars_ == 0 && highSurrogate_ == 0) {
            while (end < src_.size()) {
                const auto byte = static_cast<uint8_t>(src_[end]);
                if (byte < 0x20 || byte == '{' || byte == '}' || byte == '\\') break;
                ++end;
            }
        }
        // Nothing could be taken in bulk, so exactly one byte is consumed; this keeps Parse
        // moving.
        if (end == pos_) {
            TextByte(static_cast<uint8_t>(src_[pos_++]));
            return;
        }
        // The reference stays good through the loop because nothing there adds a run.
        std::u16string& text = RunText();
        for (; pos_ < end; ++pos_)
            text.push_back(rtl::Cp1252ToUnicode(static_cast<uint8_t>(src_[pos_])));
    }

    // A raw ';' ends an entry in the font and colour tables and is an ordinary character
    // elsewhere. As these are tested here and not in Char, an escaped semicolon does not end an
    // entry.
    void TextByte(uint8_t byte) {
        if (SkipFallback()) return;
        const Destination dest = Top().Dest;
        if (byte == ';') {
            if (dest == Destination::FontTable) {
                CommitFont();
                return;
            }
            if (dest == Destination::ColorTable) {
                CommitColor();
                return;
            }
        }
        // A tab byte in the source is a tab; other control bytes are no text.
        if (byte < 0x20 && byte != '\t') return;
        Char(rtl::Cp1252ToUnicode(byte));
    }

    void Char(char16_t ch) {
        const Destination dest = Top().Dest;
        if (dest == Destination::Text) {
            TextChar(ch);
            return;
        }
        // Names and list texts hold no control characters; a font name no
        // ';', which ends it in the stored form.
        if (ch < 0x20) return;
        switch (dest) {
            case Destination::FontTable:
                if (fontOpen_ && ch != u';' && font_.Name.size() < kMaxFontName)
                    font_.Name.push_back(ch);
                return;
            case Destination::ListBefore:
                if (list_.List.Before.size() < kMaxListText) list_.List.Before.push_back(ch);
                return;
            case Destination::ListAfter:
                if (list_.List.After.size() < kMaxListText) list_.List.After.push_back(ch);
                return;
            default:
                return;
        }
    }

    static bool IsHighSurrogate(char16_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
    static bool IsLowSurrogate(char16_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

    // Characters a text document reserves for its own structure (paragraph
    // and frame marks, object places) or that show nothing are dropped; a
    // surrogate without its partner becomes U+FFFD.
    void TextChar(char16_t ch) {
        if ((ch < 0x20 && ch != u'\t') || ch == 0x2029 || ch == 0xFDD0 || ch == 0xFDD1 ||
            ch == 0xFFFC)
            return;
        // The high half is held until its partner arrives, so both halves are stored together in
        // one run. If another character comes instead, U+FFFD takes the place of the high half and
        // the new character is then handled as usual, possibly as the next high half.
        if (highSurrogate_ != 0) {
            const char16_t high = highSurrogate_;
            highSurrogate_ = 0;
            if (IsLowSurrogate(ch)) {
                Emit(high);
                Emit(ch);
                return;
            }
            Emit(kReplacementChar);
        }
        if (IsHighSurrogate(ch)) {
            highSurrogate_ = ch;
            return;
        }
        Emit(IsLowSurrogate(ch) ? kReplacementChar : ch);
    }

    // Called where a paragraph ends, so a pair cannot reach across two paragraphs.
    void FlushSurrogate() {
        if (highSurrogate_ == 0) return;
        highSurrogate_ = 0;
        Emit(kReplacementChar);
    }

    // Turns source numbers into document values with the tables as they stand now. An unknown font
    // number gives -1, the document's font.
    RtfCharFormat Resolve(const CharState& s) const {
        RtfCharFormat f;
        const auto font = fontIndex_.find(s.FontNumber < 0 ? deff_ : s.FontNumber);
        f.Font = font == fontIndex_.end() ? -1 : font->second;
        f.HalfPoints = s.HalfPoints;
        f.Bold = s.Bold;
        f.Italic = s.Italic;
        f.Underline = s.Underline;
        f.StrikeOut = s.StrikeOut;
        f.Foreground = ColorAt(s.ForegroundIndex);
        f.Highlight = ColorAt(s.HighlightIndex);
        return f;
    }

    // An index outside the table gives the automatic colour, so a bad \cf does no harm to the
    // text.
    int32_t ColorAt(int index) const {
        if (index <= 0 || static_cast<size_t>(index) >= colors_.size()) return kRtfAutoColor;
        return colors_[index];
    }

    // Must follow any change to the font table, colour table, \deff or current_: RunText compares
    // source numbers and cannot see that their meaning changed.
    void InvalidateRun() { runStateValid_ = false; }

    // The text of the run in the current character format.
    std::u16string& RunText() {
        const CharState& s = Top().Char;
        // The cheap comparison of source states avoids the table lookups while the format stays
        // the same. A new run starts only if the resolved format differs from the last run's, so
        // \b followed by \b0 splits nothing. Callers append at least one character, which keeps
        // runs non-empty; FinishDocument relies on that.
        if (!runStateValid_ || !(s == runState_)) {
            const RtfCharFormat f = Admitted(Resolve(s));
            if (current_.Runs.empty() || !(current_.Runs.back().Format == f))
                current_.Runs.push_back(RtfRun{{}, f});
            runState_ = s;
            runStateValid_ = true;
        }
        return current_.Runs.back().Text;
    }

    void Emit(char16_t ch) { RunText().push_back(ch); }

    // The format itself while the text has few; past kMaxRtfCharFormats a
    // new one gives way to the last format used.
    RtfCharFormat Admitted(const RtfCharFormat& format) {
        // Formats already seen stay available after the limit is reached; only new ones are
        // replaced, and the text itself is kept.
        if (formatsSeen_.size() < kMaxRtfCharFormats || formatsSeen_.contains(format)) {
            formatsSeen_.insert(format);
            lastFormat_ = format;
        }
        return lastFormat_;
    }

    // The paragraph takes the settings in force at its end, so a \qc in the middle centres all of
    // it.
    void EndParagraph() {
        FlushSurrogate();
        const RtfParaFormat& para = Top().Para;
        // Compared with the last stored format alone: paragraphs formatted A, A, B, A store three
        // formats, not two.
        if (doc_.ParaFormats.empty() || !(doc_.ParaFormats.back() == para))
            doc_.ParaFormats.push_back(para);
        current_.FormatIndex = static_cast<int>(doc_.ParaFormats.size()) - 1;
        current_.MarkFormat = Admitted(Resolve(Top().Char));
        doc_.Paragraphs.push_back(std::move(current_));
        current_ = RtfParagraph{};
        // Needed because the new paragraph has no runs: with a valid cached state RunText would
        // ask for the last of none.
        InvalidateRun();
    }

    std::string_view src_;
    size_t pos_ = 0;
    bool done_ = false;
    std::vector<GroupState> stack_;
    // Open groups beyond the depth limit; while it is above 0, closing braces leave the stack
    // alone.
    size_t ignoredGroups_ = 0;
    int skipChars_ = 0;
    // A high surrogate waiting for its partner; 0 when there is none.
    char16_t highSurrogate_ = 0;

    RtfDocument doc_;
    RtfParagraph current_;
    // The source state the last run was resolved from, meaningful while runStateValid_ is true.
    CharState runState_;
    bool runStateValid_ = false;
    std::set<RtfCharFormat> formatsSeen_;
    RtfCharFormat lastFormat_;

    int deff_ = 0;
    std::map<int, int> fontIndex_;  // \f number -> index into doc_.Fonts
    // True between \f and the end of its entry; characters outside an entry do not reach a name.
    bool fontOpen_ = false;
    int fontNumber_ = 0;
    RtfFont font_;

    std::vector<int32_t> colors_;
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorGiven_ = false;

    ListBuilder list_;
};

// Paragraphs here share the one default format at index 0. A final line break leaves an empty last
// paragraph: "a\n" gives two, and empty text gives one. Control bytes other than tab are dropped.
RtfDocument ReadPlainText(std::string_view text) {
    RtfDocument doc;
    doc.ParaFormats.emplace_back();
    RtfCharFormat format;
    format.HalfPoints = kRtfDocumentSize;
    RtfParagraph paragraph;
    paragraph.MarkFormat = format;
    std::u16string line;
    const auto endLine = [&] {
        paragraph.Runs.clear();
        if (!line.empty()) paragraph.Runs.push_back(RtfRun{std::move(line), format});
        doc.Paragraphs.push_back(paragraph);
        // A moved-from string has no defined content, so it is cleared before the next line is
        // collected.
        line.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte == '\r' || byte == '\n') {
            // CR LF is one line break; CR or LF alone also ends a line.
            if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endLine();
        } else if (byte >= 0x20 || byte == '\t') {
            line.push_back(rtl::Cp1252ToUnicode(byte));
        }
    }
    endLine();
    return doc;
}

}  // namespace

// The test is exact: leading white space or another letter case makes the source plain text.
bool IsRtf(std::string_view text) {
    return text.starts_with("{\\rtf");
}

// This check also gives the parser its opening brace, without which Top would have no state to
// return.
RtfDocument ReadRtf(std::string_view text) {
    if (!IsRtf(text)) return ReadPlainText(text);
    return RtfParser(text).Parse();
}

}  // namespace ui
