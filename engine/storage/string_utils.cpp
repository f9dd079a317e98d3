/*
 * Classifies, searches, edits and converts text held as one-byte or UTF-16 strings. The character
 * classes rest on the case functions: a character is upper-cased first and then tested against
 * upper-case codes. Position search, replacing, stripping and the caret swap are templates in the
 * unnamed namespace, and the public functions pick the character type for them. Functions that
 * take a non-const reference rewrite the caller's string, the others return a new value, and the
 * code holds no mutable state of its own.
 */
#include "engine/storage/string_utils.h"

#include <algorithm>
#include <array>

#include "engine/storage/foundation_helpers.h"
#include "platform/rtl/delphi_string.h"

namespace zad {
namespace {

constexpr unsigned char kUpperAe = 196;  // Ä
constexpr unsigned char kUpperOe = 214;  // Ö
constexpr unsigned char kUpperUe = 220;  // Ü
constexpr unsigned char kSharpS = 223;   // ß
constexpr unsigned char kLowerYDiaeresis = 255;
// The upper case of ÿ does not follow the step of 32, and its code differs between the ANSI and
// the UTF-16 form, so the case functions handle it before their range tests.
constexpr unsigned char kAnsiUpperYDiaeresis = 159;
constexpr char16_t kWideUpperYDiaeresis = 0x0178;
constexpr size_t kCharInListWidth = 20;
constexpr size_t kExpandedUmlautLength = 10;

// The name is kept bare; HtmlCharEntity adds the "&" and the ";".
struct HtmlEntity {
    unsigned char code;
    const char* name;
};

// A code from 128 up that is missing here gets the numeric form: 195 becomes "&#195;".
constexpr HtmlEntity kHtmlEntityNames[] = {
    {34, "quot"},    {38, "amp"},     {60, "lt"},      {62, "gt"},      {162, "cent"},
    {169, "copy"},   {192, "Agrave"}, {193, "Aacute"}, {194, "Acirc"},  {196, "Auml"},
    {197, "Aring"},  {198, "AElig"},  {200, "Egrave"}, {201, "Eacute"}, {202, "Ecirc"},
    {204, "Igrave"}, {205, "Iacute"}, {206, "Icirc"},  {209, "Ntilde"}, {210, "Ograve"},
    {211, "Oacute"}, {212, "Ocirc"},  {214, "Ouml"},   {216, "Oslash"}, {217, "Ugrave"},
    {218, "Uacute"}, {219, "Ucirc"},  {220, "Uuml"},   {223, "szlig"},  {224, "agrave"},
    {225, "aacute"}, {226, "acirc"},  {228, "auml"},   {229, "aring"},  {230, "aelig"},
    {232, "egrave"}, {233, "eacute"}, {234, "ecirc"},  {236, "igrave"}, {237, "iacute"},
    {238, "icirc"},  {241, "ntilde"}, {242, "ograve"}, {243, "oacute"}, {244, "ocirc"},
    {246, "ouml"},   {248, "oslash"}, {249, "ugrave"}, {250, "uacute"}, {251, "ucirc"},
    {252, "uuml"},
};

// Turns the pairs into a table addressed by code, so that a lookup is one array access. Codes
// without a name keep the null pointer that the initialization gives them.
constexpr std::array<const char*, 256> BuildHtmlEntityIndex() {
    std::array<const char*, 256> index{};
    for (const HtmlEntity& entity : kHtmlEntityNames) index[entity.code] = entity.name;
    return index;
}

// Evaluated at compile time, so it is ready before any static initializer runs.
constexpr std::array<const char*, 256> kHtmlEntityIndex = BuildHtmlEntityIndex();

// Expects an upper-cased code. ß is in the list because upper-casing leaves it as it is. Other
// accented letters fail: É (201) gives false.
bool IsUpperLetterCode(unsigned code) {
    return (code >= 'A' && code <= 'Z') || code == kUpperAe || code == kUpperOe ||
           code == kUpperUe || code == kSharpS;
}

// Expects an upper-cased code too; 'a' (97) passed directly would be refused.
bool IsNameCode(unsigned upper) {
    return IsUpperLetterCode(upper) || (upper >= '0' && upper <= '9') || upper == '-' ||
           upper == '_' || upper == '@';
}

template <typename Char>
int32_t CharPosIn(Char ch, std::basic_string_view<Char> s, int32_t from) {
    // Positions are 1-based and the view is 0-based: from = 3 starts at index 2, and a hit at
    // index 4 returns 5. That leaves 0 free for "not found".
    if (from < 1) from = 1;
    // This also covers the empty text, where even from = 1 lies beyond the end.
    if (static_cast<size_t>(from) > s.size()) return 0;
    const size_t found = s.find(ch, static_cast<size_t>(from - 1));
    return found == std::basic_string_view<Char>::npos ? 0 : static_cast<int32_t>(found + 1);
}

template <typename Char>
void ReplaceAll(std::basic_string<Char>& s, Char oldChar, Char newChar) {
    std::replace(s.begin(), s.end(), oldChar, newChar);
}

template <typename Char>
void StripLeading(std::basic_string<Char>& s, Char ch) {
    const size_t first = s.find_first_not_of(ch);
    // A text made up of ch alone has no other character to stop at and is erased whole.
    s.erase(0, first == std::basic_string<Char>::npos ? s.size() : first);
}

template <typename Char>
void StripTrailing(std::basic_string<Char>& s, Char ch) {
    const size_t last = s.find_last_not_of(ch);
    // Keeps everything up to and including last: "ab__" stripped of "_" has last = 1 and shrinks
    // to 2 characters.
    s.resize(last == std::basic_string<Char>::npos ? 0 : last + 1);
}

// The first caret alone splits: "A^B^C" becomes "B^C^A", and a second swap gives "C^A^B", not the
// first text.
template <typename Char>
std::basic_string<Char> SwappedAtCaret(std::basic_string_view<Char> s) {
    const size_t caret = s.find(Char('^'));
    if (caret == std::basic_string_view<Char>::npos) return std::basic_string<Char>(s);
    std::basic_string<Char> out(s.substr(caret + 1));
    out += Char('^');
    out += s.substr(0, caret);
    return out;
}

// The block holds length + 1 bytes and no terminating zero, so the text can be read back only by
// way of the length byte.
PShortString ShortCopyOf(std::string_view s) {
    const size_t length = std::min<size_t>(s.size(), kShortStringMaxLength);
    PShortString p(new uint8_t[length + 1]);
    p[0] = static_cast<uint8_t>(length);
    std::copy_n(s.begin(), length, p.get() + 1);
    return p;
}

}  // namespace

// ---- Letter case and character classes ------------------------------------

char UpCaseLatin1(char ch) {
    // Where char is signed, codes from 128 up would be negative and miss the ranges without this
    // cast.
    const auto code = static_cast<unsigned char>(ch);
    if (code == kLowerYDiaeresis) return static_cast<char>(kAnsiUpperYDiaeresis);
    return static_cast<char>(UpCaseLatin1Code(code));
}

char16_t LowCaseLatin1W(char16_t ch) {
    if (ch == kWideUpperYDiaeresis) return kLowerYDiaeresis;
    // The ranges leave out 215 (×), which is no letter, and 223 (ß), whose code plus 32 would be
    // ÿ.
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 192 && ch <= 214) || (ch >= 216 && ch <= 222)) {
        return static_cast<char16_t>(ch + 32);
    }
    return ch;
}

void UpperCaseLatin1(AnsiString& s) {
    for (char& ch : s) ch = UpCaseLatin1(ch);
}

void UpperCaseLatin1W(WideString& s) {
    for (char16_t& ch : s) ch = UpCaseLatin1W(ch);
}

void LowerCaseLatin1W(WideString& s) {
    for (char16_t& ch : s) ch = LowCaseLatin1W(ch);
}

bool IsLetterW(char16_t ch) {
    return IsUpperLetterCode(UpCaseLatin1W(ch));
}

bool IsNameChar(char ch) {
    // The cast keeps codes from 128 up from being sign-extended into huge values on the way to
    // unsigned.
    return IsNameCode(static_cast<unsigned char>(UpCaseLatin1(ch)));
}

bool IsNameCharW(char16_t ch) {
    return IsNameCode(UpCaseLatin1W(ch));
}

bool IsDigitChar(char ch) {
    return ch >= '0' && ch <= '9';
}
bool IsDigitChar(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}

bool IsPrintableChar(char ch) {
    // With the cast, 128 to 255 count as printable even where char is signed; 127 passes as well.
    return static_cast<unsigned char>(ch) > 31;
}
bool IsPrintableChar(char16_t ch) {
    return ch > 31;
}

bool CharInList(char ch, std::string_view s) {
    return s.substr(0, kCharInListWidth).find(ch) != std::string_view::npos;
}

AnsiString UmlautToAscii(char ch) {
    switch (static_cast<unsigned char>(ch)) {
        case kUpperAe:
        // Adding 32 gives the lower-case code, 196 + 32 = 228 for ä. Both cases yield capitals,
        // while other letters keep their case, so "Größe" expands to "GrOESSe".
        case kUpperAe + 32:
            return "AE";
        case kUpperOe:
        case kUpperOe + 32:
            return "OE";
        case kUpperUe:
        case kUpperUe + 32:
            return "UE";
        case kSharpS:
            return "SS";
        case '-':
            return {};
        default:
            return AnsiString(1, ch);
    }
}

void ExpandUmlauts(AnsiString& s) {
    AnsiString out;
    for (char ch : s) {
        out += UmlautToAscii(ch);
        // One character adds at most two, so the text has at most 11 here and the cut below
        // removes at most one. Nine letters followed by ä end in "A".
        if (out.size() >= kExpandedUmlautLength) break;
    }
    if (out.size() > kExpandedUmlautLength) out.resize(kExpandedUmlautLength);
    s = std::move(out);
}

// ---- HTML -------------------------------------------------------------------

AnsiString HtmlCharEntity(char ch) {
    const auto code = static_cast<unsigned char>(ch);
    // The name is looked up before the code is compared with 128, so that the quote, "&", "<" and
    // ">" are encoded as well.
    if (const char* name = kHtmlEntityIndex[code]) return AnsiString("&") + name + ";";
    if (code >= 128) return "&#" + std::to_string(code) + ";";
    return AnsiString(1, ch);
}

WideString HtmlCharEntityW(char16_t ch) {
    if (ch > 255) return WideString(1, ch);
    // The result is plain ASCII, because codes from 128 up come back as entities.
    return rtl::AnsiToWide(HtmlCharEntity(static_cast<char>(ch)));
}

void HtmlEncodeW(WideString& s, std::u16string_view keep) {
    WideString out;
    out.reserve(s.size());
    for (char16_t ch : s) {
        if (keep.find(ch) != std::u16string_view::npos) {
            out += ch;
        } else {
            out += HtmlCharEntityW(ch);
        }
    }
    s = std::move(out);
}

// ---- Language literals ------------------------------------------------------

WideString QuotedLiteralW(std::u16string_view text) {
    if (text.empty()) return u"''";
    WideString out;
    WideString segment;
    // The delimiter belongs to the segment being collected. It becomes a double quote if the first
    // quote character met is an apostrophe.
    char16_t delimiter = u'\'';
    char16_t held = 0;  // the kind of quote character the segment holds; 0 for none
    for (char16_t ch : text) {
        if (ch == u'\'' || ch == u'"') {
            if (held == 0) {
                if (ch == u'\'') delimiter = u'"';
            } else if (ch != held) {
                // The other kind of quote would end the literal, so the segment is closed before
                // it. The text a'b"c gives "a'b"+'"c'.
                out += delimiter;
                out += segment;
                out += delimiter;
                out += u'+';
                segment.clear();
                // The new segment starts with the other quote kind, so the kind held until now is
                // free to delimit it.
                delimiter = held;
            }
            held = ch;
        }
        segment += ch;
    }
    out += delimiter;
    out += segment;
    out += delimiter;
    return out;
}

// ---- Searching --------------------------------------------------------------

int32_t CharPosFrom(char ch, std::string_view s, int32_t from) {
    return CharPosIn(ch, s, from);
}

int32_t WideCharPosFrom(char16_t ch, std::u16string_view s, int32_t from) {
    return CharPosIn(ch, s, from);
}

int32_t CharPosOrEnd(char ch, std::string_view s, int32_t from) {
    const int32_t pos = CharPosFrom(ch, s, from);
    // One past the last character, so that a part running up to ch also works when ch is absent:
    // in "ab" the result is 3.
    return pos == 0 ? static_cast<int32_t>(s.size()) + 1 : pos;
}

int32_t DotPosFrom(std::string_view s, int32_t from) {
    return CharPosFrom('.', s, from);
}

int32_t PosFrom(std::string_view sub, std::string_view s, int32_t offset) {
    // Unlike in CharPosFrom, a start below 1 finds nothing; a negative one must not reach the cast
    // to size_t.
    if (offset < 1) return 0;
    return static_cast<int32_t>(rtl::PosEx(sub, s, static_cast<size_t>(offset)));
}

int32_t WidePosFrom(std::u16string_view sub, std::u16string_view s, int32_t offset) {
    return WidePosEx(sub, s, offset);
}

int32_t CountChar(char ch, std::string_view s) {
    return static_cast<int32_t>(std::count(s.begin(), s.end(), ch));
}

// ---- Editing in place -------------------------------------------------------

void ReplaceChar(AnsiString& s, char oldChar, char newChar) {
    ReplaceAll(s, oldChar, newChar);
}

void ReplaceCharW(WideString& s, char16_t oldChar, char16_t newChar) {
    ReplaceAll(s, oldChar, newChar);
}

void ReplaceTextW(WideString& s, std::u16string_view oldText, std::u16string_view newText) {
    // An empty text is found at each start without moving on, so the loop below would not end.
    if (oldText.empty()) return;
    WideString out;
    size_t start = 0;
    for (size_t found; (found = s.find(oldText, start)) != WideString::npos;
         start = found + oldText.size()) {
        // The search goes on behind the match in the old text, so newText is not searched:
        // replacing "a" by "aa" ends.
        out.append(s, start, found - start);
        out += newText;
    }
    out.append(s, start, WideString::npos);
    s = std::move(out);
}

void StripLeadingCharShort(AnsiString& s, char ch) {
    StripLeading(s, ch);
}
void StripLeadingCharW(WideString& s, char16_t ch) {
    StripLeading(s, ch);
}
void StripTrailingCharShort(AnsiString& s, char ch) {
    StripTrailing(s, ch);
}
void StripTrailingCharW(WideString& s, char16_t ch) {
    StripTrailing(s, ch);
}

void SwapCaretPartsShort(AnsiString& s) {
    // The result is complete in a string of its own before s is assigned, so the view into s is no
    // longer read by then.
    s = SwappedAtCaret(std::string_view(s));
}
AnsiString SwapCaretParts(std::string_view s) {
    return SwappedAtCaret(s);
}
WideString SwapCaretPartsW(std::u16string_view s) {
    return SwappedAtCaret(s);
}

void PadRight(AnsiString& s, int32_t n, char ch) {
    // resize both cuts and appends; the clamp keeps a negative n from turning into a huge size.
    s.resize(static_cast<size_t>(std::max(n, 0)), ch);
}

void PadLeft(AnsiString& s, int32_t n, char ch) {
    const auto width = static_cast<size_t>(std::max(n, 0));
    if (s.size() >= width) {
        // The cut takes the right end here too: "abc" to width 2 is "ab", to width 5 with '0' it
        // is "00abc".
        s.resize(width);
    } else {
        s.insert(0, width - s.size(), ch);
    }
}

// ---- Heap short strings -----------------------------------------------------

PShortString NewShortStr(std::string_view s) {
    return ShortCopyOf(s);
}

PShortString NewShortStrRange(std::string_view s, int32_t from, int32_t to) {
    if (from < 1) from = 1;
    // An empty range gives an allocated string of length 0, not a null pointer.
    if (to < from || static_cast<size_t>(from) > s.size()) return ShortCopyOf({});
    // Positions 2 to 4 of "abcdef" become substr(1, 3), "bcd". A position to beyond the end needs
    // no test, since substr stops there.
    return ShortCopyOf(s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from) + 1));
}

void FreeShortStr(PShortString& p) {
    p.reset();
}

AnsiString ShortStrText(const PShortString& p) {
    if (!p) return {};
    return AnsiString(reinterpret_cast<const char*>(p.get() + 1), p[0]);
}

// ---- Miscellaneous ----------------------------------------------------------

AnsiString RandomLetters(int32_t n) {
    return rtl::WideToAnsi(RandomLettersW(n, n));
}

AnsiString DigitsToWords(int64_t n) {
    static constexpr const char* kDigitWords[10] = {"zero", "one", "two",   "three", "four",
                                                    "five", "six", "seven", "eight", "nine"};
    // Through unsigned, so that the lowest int64 has an absolute value.
    uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    // There is at least one digit, so 0 gives "zero". The sign is gone by now: -12 gives
    // "one*two".
    const AnsiString digits = std::to_string(magnitude);
    AnsiString out;
    for (char digit : digits) {
        if (!out.empty()) out += '*';
        out += kDigitWords[digit - '0'];
    }
    return out;
}

}  // namespace zad
