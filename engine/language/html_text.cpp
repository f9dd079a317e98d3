/*
 * Turns HTML into plain text in one pass from left to right. HtmlToText drops tags and hands each
 * entity name to DecodeEntity, which tries the accent families and ligatures by wildcard, then the
 * fixed names; a leading "#" goes straight to the decimal reader. Table codes and numbers below
 * 256 pass through FromCode, which maps them from Windows-1252 to UTF-16. The question mark is
 * both the answer for an unknown name and the signal to keep the source text.
 */
#include "engine/language/html_text.h"

#include <array>

#include "engine/storage/string_utils.h"
#include "engine/storage/wildcard.h"

namespace zad {
namespace {

// Because this value also means failure, "&#63;" decodes to it and HtmlToText leaves those five
// characters as written.
constexpr char16_t kUnknown = u'?';
constexpr int32_t kMaxUnit = 0xFFFF;

// One letter and its code within a family.
struct TLetterCode {
    char16_t Letter;
    uint8_t Code;
};

struct TFamily {
    std::u16string_view Pattern;
    std::initializer_list<TLetterCode> Letters;
};

struct TNamed {
    std::u16string_view Name;
    uint8_t Code;
};

// In the order they are tried.
const std::array<TFamily, 7> kFamilies = {{
    {u"?uml", {{u'A', 196}, {u'O', 214}, {u'U', 220}, {u'a', 228}, {u'o', 246}, {u'u', 252}}},
    {u"?ring", {{u'A', 197}, {u'a', 197}}},
    {u"?slash", {{u'O', 216}, {u'c', 162}, {u'o', 248}}},
    {u"?tilde", {{u'N', 209}, {u'n', 241}}},
    {u"?acute",
     {{u'A', 193},
      {u'E', 201},
      {u'I', 205},
      {u'O', 211},
      {u'U', 218},
      {u'a', 225},
      {u'e', 233},
      {u'i', 237},
      {u'o', 243},
      {u'u', 250}}},
    {u"?grave",
     {{u'A', 192},
      {u'E', 200},
      {u'I', 204},
      {u'O', 210},
      {u'U', 217},
      {u'a', 224},
      {u'e', 232},
      {u'i', 236},
      {u'o', 242},
      {u'u', 249}}},
    {u"?circ",
     {{u'A', 194},
      {u'E', 202},
      {u'I', 206},
      {u'O', 212},
      {u'U', 219},
      {u'a', 226},
      {u'e', 234},
      {u'i', 238},
      {u'o', 244},
      {u'u', 251}}},
}};

const std::array<TNamed, 8> kNames = {{
    {u"copy", 169},
    {u"amp", 38},
    {u"quot", 34},
    {u"lt", 60},
    {u"gt", 62},
    {u"reg", 174},
    {u"trade", 153},
    {u"nbsp", 32},
}};

bool Matches(std::u16string_view name, std::u16string_view pattern) {
    return MatchesWildcardW(name, pattern, false, kNoEscapeChar, u'*', u'?');
}

// Codes below 256 go through the code page because 128..159 differ from Unicode there: 153 becomes
// U+2122, not the control character U+0099.
char16_t FromCode(int32_t code) {
    if (code < 0 || code > kMaxUnit) return kUnknown;
    if (code < 256) return rtl::Cp1252ToUnicode(static_cast<uint8_t>(code));
    return static_cast<char16_t>(code);
}

// The letter is compared with its case although the pattern is not, so the first character alone
// decides between capital and small: "Auml" gives 196, "auml" 228.
char16_t FamilyLetter(char16_t letter, std::initializer_list<TLetterCode> letters) {
    for (const TLetterCode& entry : letters) {
        if (entry.Letter == letter) return FromCode(entry.Code);
    }
    return letter;
}

// "AElig", "aelig", "szlig"; a one-letter form gives its letter.
char16_t Ligature(std::u16string_view name) {
    const char16_t first = name.front();
    if (name.size() == 4) return first;
    const char16_t second = name[1];
    if (first == u'A' && second == u'E') return FromCode(198);
    if (first == u'a' && second == u'e') return FromCode(230);
    if (first == u's' && second == u'z') return FromCode(223);
    if (first == u'A' || first == u'a' || first == u's') return 0;
    return first;
}

// "#" and decimal digits only.
char16_t NumericEntity(std::u16string_view digits) {
    if (digits.empty()) return kUnknown;
    int32_t code = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return kUnknown;
        code = code * 10 + (c - u'0');
        // Testing after each digit keeps the product small: code is at most 65535 before the next
        // step, so it never exceeds 655359 and cannot overflow however many digits follow.
        if (code > kMaxUnit) return kUnknown;
    }
    return FromCode(code);
}

bool IsBlank(char16_t c) {
    return c <= u' ';
}

}  // namespace

char16_t DecodeEntity(std::u16string_view name) {
    if (name.empty()) return kUnknown;
    if (name.front() == u'#') return NumericEntity(name.substr(1));
    // The first four families come before the ligatures and the rest after, so both loops depend
    // on the order of kFamilies; an entry inserted near the front moves the split at 4.
    for (size_t i = 0; i < 4; ++i) {
        if (Matches(name, kFamilies[i].Pattern))
            return FamilyLetter(name.front(), kFamilies[i].Letters);
    }
    if (Matches(name, u"?lig") || Matches(name, u"??lig")) return Ligature(name);
    for (size_t i = 4; i < kFamilies.size(); ++i) {
        if (Matches(name, kFamilies[i].Pattern))
            return FamilyLetter(name.front(), kFamilies[i].Letters);
    }
    for (const TNamed& entry : kNames) {
        if (Matches(name, entry.Name)) return FromCode(entry.Code);
    }
    return kUnknown;
}

WideString HtmlToText(std::u16string_view html) {
    WideString text;
    // One reservation is enough: a tag vanishes, and an entity either shrinks to one unit or is
    // copied unchanged, so the text never outgrows its source.
    text.reserve(html.size());
    size_t i = 0;
    while (i < html.size()) {
        const char16_t c = html[i];
        if (c == u'<') {
            const size_t close = html.find(u'>', i + 1);
            i = close == std::u16string_view::npos ? html.size() : close + 1;
            continue;
        }
        // An "&" before a blank is ordinary text, so "A & B; C" passes through unchanged.
        if (c == u'&' && i + 1 < html.size() && !IsBlank(html[i + 1])) {
            const size_t end = html.find(u';', i + 1);
            if (end != std::u16string_view::npos) {
                const std::u16string_view name = html.substr(i + 1, end - i - 1);
                const char16_t decoded = DecodeEntity(name);
                if (decoded == kUnknown) {
                    text.append(html.substr(i, end - i + 1));
                } else {
                    text.push_back(decoded);
                }
                // Scanning resumes behind the semicolon, so decoded characters are not read again:
                // "&lt;b&gt;" gives the text "<b>", not a tag, and "&amp;lt;" gives "&lt;".
                i = end + 1;
                continue;
            }
        }
        text.push_back(c);
        ++i;
    }
    return text;
}

void HtmlToText(TZadVariant& value) {
    if (value.Kind != kVariantString) return;
    value.Str = HtmlToText(value.Str);
}

}  // namespace zad
