/*
 * Splits a wide source text into tokens, pairs brackets and quotes, and passes questions about
 * classes, members and built-ins on to the class registry and the built-in table. StartScan stores
 * the text and scans the first token; from then on NextToken continues at Position and leaves its
 * result in TokenKind, TokenText and TokenStart. The bracket matcher works on a text and position
 * of its caller and shares only ErrorText with the scanner. TZadCoderStateScope moves the scanner
 * state aside, so that a nested compile can use the same coder.
 */
#include "engine/language/coder.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "engine/language/built_in_attributes.h"
#include "engine/language/byte_code.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/text_scanners.h"
#include "engine/storage/collation.h"
#include "engine/storage/string_utils.h"

namespace zad {

namespace {

constexpr char16_t kCapitalAUmlaut = 0x00C4;
constexpr char16_t kCapitalOUmlaut = 0x00D6;
constexpr char16_t kCapitalUUmlaut = 0x00DC;
// A control character from "^x" is the code of x and this mask.
constexpr char16_t kControlMask = 31;

constexpr std::u16string_view kEndOfFileText = u"<end of file>";

struct TWordOperator {
    std::u16string_view Word;
    uint8_t Kind;
};

// The size is part of the type: one entry too many does not compile, but a size set too high would
// leave entries at the end with an empty word and kind 0.
constexpr std::array<TWordOperator, 18> kWordOperators{{
    {u"wie", kOpLike},
    {u"like", kOpLike},
    {u"von", kOpFrom},
    {u"from", kOpFrom},
    {u"bis", kOpLessEqual},
    {u"upto", kOpLessEqual},
    {u"in", kOpIn},
    {u"hat", kOpHas},
    {u"enth\u00E4lt", kOpHas},
    {u"has", kOpHas},
    {u"\u00E4hnlich", kOpSimilar},
    {u"similar", kOpSimilar},
    {u"and", kOpComma},
    {u"und", kOpComma},
    {u"or", kOpOr},
    {u"oder", kOpOr},
    {u"not", kOpNot},
    {u"nicht", kOpNot},
}};

// The kinds of the characters that stand for themselves or for one operator.
// 0 for a character that is not a token on its own.
uint8_t SingleCharKind(char16_t c) {
    // NextToken asks here last, after it has tried the two-character operators, so "<" or ":" is a
    // lone one by now. "&" shares its kind with "," and "|" shares its kind with the words for
    // kOpHas.
    switch (c) {
        case u'!':
        case u')':
        case u'*':
        case u'+':
        case u',':
        case u'-':
        case u'/':
        case u';':
        case u'\\':
        case u']':
        case u'_':
        case u'}':
        case u'~':
        case u'(':
        case u'[':
        case u'.':
        case u':':
            return static_cast<uint8_t>(c);
        case u'&':
            return kOpComma;
        case u'|':
            return kOpHas;
        case u'#':
            return kOpNotEqual;
        case u'<':
            return kOpLess;
        case u'=':
            return kOpEqual;
        case u'>':
            return kOpGreater;
        case u'?':
            return kOpLike;
        case u'@':
            return kOpHostName;
        default:
            return 0;
    }
}

bool IsSkippedSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool StartsIdentifier(char16_t c) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    return (c >= u'A' && c <= u'Z') || c == kCapitalAUmlaut || c == kCapitalOUmlaut ||
           c == kCapitalUUmlaut;
}

// The first entry that is equal by collation wins. Names after "$" or in braces do not come
// through here, so a column named like an operator word can still be written in one of those
// forms.
uint8_t WordOperatorKind(std::u16string_view word) {
    for (const TWordOperator& op : kWordOperators) {
        if (CollateCompareW(word, op.Word) == 0) return op.Kind;
    }
    return kTokenName;
}

// pos is 1-based and must lie in 1..length; nothing is checked here. The step through the unsigned
// type stops sign extension: a signed char holding 0xE4 is -28 and would otherwise become 0xFFE4
// instead of 0x00E4.
template <typename Char>
char16_t CharAt(std::basic_string_view<Char> text, int32_t pos) {
    return static_cast<char16_t>(
        static_cast<std::make_unsigned_t<Char>>(text[static_cast<size_t>(pos - 1)]));
}

template <typename Char>
int32_t Length(std::basic_string_view<Char> text) {
    return static_cast<int32_t>(text.size());
}

// The 0 for all other characters doubles as the matcher's test of whether a character opens a
// level.
char16_t CloserOf(char16_t opener) {
    switch (opener) {
        case u'(':
            return u')';
        case u'[':
            return u']';
        case u'{':
            return u'}';
        default:
            return 0;
    }
}

}  // namespace

int16_t TZadCoder::StartScan(int16_t primaryTable, int32_t startPosition,
                             std::u16string_view text) {
    // The text is copied, so the caller's buffer may go away between tokens. ObjectType and
    // PathTables are not reset here and keep what an earlier compile left in them.
    Source.assign(text);
    Position = startPosition < 1 ? 1 : startPosition;
    Code.clear();
    UsedTables = TZadTableSet{};
    PrimaryTable = primaryTable;
    return NextToken();
}

int16_t TZadCoder::NextToken() {
    const std::u16string_view text(Source);
    const int32_t length = Length(text);
    if (Position < 1) Position = 1;
    while (Position <= length && IsSkippedSpace(CharAt(text, Position))) ++Position;

    TokenStart = Position;
    TokenText.clear();
    // Set before anything is recognised, so that a path which returns without choosing a kind
    // reports the end of the text.
    TokenKind = kTokenEnd;
    if (Position > length) return 0;

    const char16_t c = CharAt(text, Position);
    // The 0 at the last character lets the two-character tests below compare next without a bounds
    // check of their own.
    const char16_t next = Position < length ? CharAt(text, Position + 1) : char16_t{0};
    // Position is left to the calling branch, which moves it past the offending text first;
    // otherwise the next call would meet the same character again.
    auto fail = [this](std::u16string_view argument) {
        ErrorText = WideString(argument);
        TokenKind = kTokenEnd;
        return kScanNotAllowed;
    };

    if (StartsIdentifier(c)) {
        // For a name of three characters at position 1 the loop stops with Position 4, and the
        // text taken is substr(0, 3).
        const int32_t start = Position;
        while (Position <= length && IsNameCharW(CharAt(text, Position))) ++Position;
        TokenText.assign(
            text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(Position - start)));
        TokenKind = WordOperatorKind(TokenText);
        return 0;
    }
    if (IsDigitChar(c)) {
        ScanNumberW(text, Position, TokenText);
        TokenKind = kTokenLiteral;
        return 0;
    }
    switch (c) {
        case u'$': {
            // Position steps over the "$" before the name is read, so TokenText holds the name
            // alone while TokenStart still points at the "$".
            const int32_t start = ++Position;
            while (Position <= length && IsNameCharW(CharAt(text, Position))) ++Position;
            TokenText.assign(
                text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(Position - start)));
            TokenKind = kTokenColumnName;
            return 0;
        }
        case u'{': {
            // The 1-based Position of the brace is also the 0-based index of the character after
            // it. For "{ab}" at position 1, close is 3, the text is substr(1, 2) and Position
            // becomes 5. Braces do not nest: the first "}" ends the name.
            const size_t close = text.find(u'}', static_cast<size_t>(Position));
            if (close == std::u16string_view::npos) {
                Position = length + 1;
                return fail(kEndOfFileText);
            }
            TokenText.assign(
                text.substr(static_cast<size_t>(Position), close - static_cast<size_t>(Position)));
            Position = static_cast<int32_t>(close) + 2;
            TokenKind = kTokenColumnName;
            return 0;
        }
        case u'\'':
        case u'"': {
            // On failure Position has not moved, so scanning again gives the same error; a caller
            // has to stop at it.
            const int16_t result = ScanStringLiteral(text, Position, TokenText);
            if (result != 0) {
                TokenKind = kTokenEnd;
                return result;
            }
            TokenKind = kTokenString;
            return 0;
        }
        case u'^':
            if (Position == length) {
                ++Position;
                return fail(u"^");
            }
            // Upper and lower case give the same character: "M" is 77 and "m" is 109, and both
            // leave 13 under the mask.
            TokenText.assign(1, static_cast<char16_t>(next & kControlMask));
            Position += 2;
            TokenKind = kTokenString;
            return 0;
        case u'.':
            if (next == u'.') {
                // Moving to the end makes later calls report the end too; TokenKind is still
                // kTokenEnd from above.
                Position = length + 1;
                return 0;
            }
            break;
        case u'<':
            if (next == u'>' || next == u'=') {
                TokenText.assign(text.substr(static_cast<size_t>(Position - 1), 2));
                Position += 2;
                TokenKind = next == u'>' ? kOpNotEqual : kOpLessEqual;
                return 0;
            }
            break;
        case u'>':
            if (next == u'<' || next == u'=') {
                TokenText.assign(text.substr(static_cast<size_t>(Position - 1), 2));
                Position += 2;
                TokenKind = next == u'<' ? kOpNotEqual : kOpGreaterEqual;
                return 0;
            }
            break;
        case u':':
            if (next == u'=') {
                TokenText = u":=";
                Position += 2;
                TokenKind = kOpAssign;
                return 0;
            }
            break;
        default:
            break;
    }
    const uint8_t kind = SingleCharKind(c);
    ++Position;
    if (kind == 0) return fail(std::u16string_view(&c, 1));
    TokenText.assign(1, c);
    TokenKind = kind;
    return 0;
}

// Copies character by character because a doubled quote shrinks to one. For 'it''s' at position 1,
// the quote at 4 is followed by another at 5, so one is stored and reading goes on at 6; the quote
// at 7 closes, and pos becomes 8. text must not be a view of value, which is cleared first.
int16_t TZadCoder::ScanStringLiteral(std::u16string_view text, int32_t& pos, WideString& value) {
    value.clear();
    const int32_t length = Length(text);
    if (pos < 1 || pos > length) {
        ErrorText.clear();
        return kScanIncomplete;
    }
    const char16_t quote = CharAt(text, pos);
    int32_t p = pos + 1;
    for (;;) {
        if (p > length) {
            ErrorText.assign(text.substr(static_cast<size_t>(pos - 1)));
            value.clear();
            return kScanIncomplete;
        }
        const char16_t c = CharAt(text, p);
        if (c == quote) {
            // The test of p against length comes first, since a quote at the very end has no
            // character after it and can only be the closer.
            if (p < length && CharAt(text, p + 1) == quote) {
                value.push_back(quote);
                p += 2;
                continue;
            }
            pos = p + 1;
            return 0;
        }
        value.push_back(c);
        ++p;
    }
}

// Keeps a stack of expected closers and writes pos only on success. For "(a[1])" from position 1
// the depth is 1 at the "(", 2 at the "[", 1 after the "]" and 0 after the ")", which gives pos 7.
template <typename Char>
int16_t TZadCoder::MatchBrackets(std::basic_string_view<Char> text, int32_t& pos) {
    // The closers still expected, innermost last. A quoted text takes a level
    // for the moment of the jump to its partner, as the other openers do.
    std::array<char16_t, kMaxBracketDepth> expected{};
    int32_t depth = 0;
    const int32_t length = Length(text);
    int32_t p = pos < 1 ? 1 : pos;
    auto fail = [&](char16_t closer) {
        ErrorText.clear();
        if (closer != 0) ErrorText.push_back(closer);
        return kBracketMismatch;
    };
    // The depth is 0 until the opener has been read, so the test has to come at the end. If pos is
    // at an ordinary character, the loop runs once and returns 0 with pos one further.
    do {
        if (p > length) return fail(depth > 0 ? expected[static_cast<size_t>(depth - 1)] : 0);
        const char16_t c = CharAt(text, p);
        // Brackets and "^" inside a quoted text are passed over unread. Within brackets a doubled
        // quote reads as two quoted texts side by side, which ends at the same place.
        if (c == u'\'' || c == u'"') {
            if (depth == kMaxBracketDepth) return fail(c);
            int32_t q = p + 1;
            while (q <= length && CharAt(text, q) != c) ++q;
            if (q > length) return fail(c);
            p = q + 1;
        } else if (const char16_t closer = CloserOf(c); closer != 0) {
            // Keeps the index below within the array: at depth 100 all slots 0 to 99 are taken.
            if (depth == kMaxBracketDepth) return fail(closer);
            expected[static_cast<size_t>(depth++)] = closer;
            ++p;
        } else if (c == u')' || c == u']' || c == u'}') {
            // Can only happen at the starting character, because the loop ends as soon as the
            // depth is back at 0. No closer was expected, so ErrorText stays empty.
            if (depth == 0) return fail(0);
            if (expected[static_cast<size_t>(depth - 1)] != c)
                return fail(expected[static_cast<size_t>(depth - 1)]);
            --depth;
            ++p;
        } else if (c == u'^') {
            // A "^" as the last character has nothing to escape; the single step leaves p at
            // length + 1, where the end test catches any open level.
            p = p < length ? p + 2 : p + 1;
        } else {
            ++p;
        }
    } while (depth > 0);
    pos = p;
    return 0;
}

int16_t TZadCoder::FindClosingBracket(std::string_view text, int32_t& pos) {
    return MatchBrackets(text, pos);
}

int16_t TZadCoder::FindClosingBracket(std::u16string_view text, int32_t& pos) {
    return MatchBrackets(text, pos);
}

// ---- State scope -------------------------------------------------------------

TZadCoderStateScope::TZadCoderStateScope(TZadCoder& coder)
    : coder_(coder),
      source_(std::move(coder.Source)),
      position_(coder.Position),
      tokenKind_(coder.TokenKind),
      tokenText_(std::move(coder.TokenText)),
      tokenStart_(coder.TokenStart),
      code_(std::move(coder.Code)),
      usedTables_(coder.UsedTables),
      primaryTable_(coder.PrimaryTable),
      objectType_(coder.ObjectType),
      pathTables_(coder.PathTables) {
    // A moved-from string has unspecified content, so the clears are what gives the nested compile
    // empty texts. The other saved fields keep the outer values until the nested compile sets
    // them.
    coder.Source.clear();
    coder.TokenText.clear();
    coder.Code.clear();
}

// Overwrites what the nested compile left in Code and UsedTables; a caller that wants them must
// take them before the scope ends. AggregateGroup and ResolveDefinitions are not saved, so changes
// to them remain. The coder must outlive the scope, and nested scopes must end in reverse order.
TZadCoderStateScope::~TZadCoderStateScope() {
    coder_.Source = std::move(source_);
    coder_.Position = position_;
    coder_.TokenKind = tokenKind_;
    coder_.TokenText = std::move(tokenText_);
    coder_.TokenStart = tokenStart_;
    coder_.Code = std::move(code_);
    coder_.UsedTables = usedTables_;
    coder_.PrimaryTable = primaryTable_;
    coder_.ObjectType = objectType_;
    coder_.PathTables = pathTables_;
}

// ---- Lookups ----------------------------------------------------------------------

int16_t TZadCoder::FindObjectClass(std::string_view name) {
    return ObjectClasses().FindClass(name);
}

int16_t TZadCoder::GetParentClassId(int16_t classId) {
    return ObjectClasses().GetParentClassId(classId);
}

int16_t TZadCoder::FindGlobalMember(std::string_view name) {
    return ObjectClasses().FindGlobalMember(name);
}

int32_t TZadCoder::FindMember(int16_t classId, std::string_view name) {
    return ObjectClasses().FindMember(classId, name);
}

int16_t TZadCoder::TypeNameToTypeId(std::string_view name) {
    return ObjectClasses().TypeNameToTypeId(name);
}

int16_t TZadCoder::FindAggregateClass(std::string_view name) {
    return ObjectClasses().FindAggregateClass(name);
}

bool TZadCoder::GetBuiltInAttributes(uint8_t group, uint8_t number, TMemberAttributes& attributes) {
    // The namespace is needed: without it the name would find this method itself, which would call
    // itself without end.
    return zad::GetBuiltInAttributes(group, number, attributes);
}

bool TZadCoder::GetMemberAttributesById(int16_t memberId, TMemberAttributes& attributes) {
    return ObjectClasses().GetMemberAttributesById(memberId, attributes);
}

bool TZadCoder::GetMemberAttributes(int16_t classId, int32_t member,
                                    TMemberAttributes& attributes) {
    return ObjectClasses().GetMemberAttributes(classId, member, attributes);
}

bool TZadCoder::IsDescendantOf(int16_t a, int16_t b) {
    return ObjectClasses().IsDescendantOf(a, b);
}

bool TZadCoder::IsClassIdValid(int16_t classId) {
    return ObjectClasses().IsClassIdValid(classId);
}

bool TZadCoder::IsGlobalMemberId(int16_t memberId) {
    return ObjectClasses().IsGlobalMemberId(memberId);
}

bool TZadCoder::IsValidMemberNumber(int16_t classId, int32_t member) {
    return ObjectClasses().IsValidMemberNumber(classId, member);
}

}  // namespace zad
