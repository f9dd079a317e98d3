// The translator: source text to byte code, character by character.

#include <vector>

#include "engine/language/byte_code.h"
#include "engine/language/byte_code_io.h"
#include "engine/language/core_coder.h"
#include "engine/language/easy_types.h"
#include "engine/language/literal_values.h"
#include "engine/language/relation.h"
#include "engine/language/res_words.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_sets.h"
#include "engine/language/text_scanners.h"
#include "engine/language/variables.h"
#include "engine/storage/collation.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zad_date.h"

namespace zad {

namespace {

constexpr char16_t kCapitalAUmlaut = 0x00C4;
constexpr char16_t kCapitalOUmlaut = 0x00D6;
constexpr char16_t kCapitalUUmlaut = 0x00DC;
// A control character from "^x" is the code of x and this mask.
constexpr char16_t kControlMask = 31;
// Text of ExecMacro translated after the module name.
constexpr size_t kMaxMacroArgumentLength = 255;

// Statement words of family 0: their argument text gets its own translation.
bool IsStatementWord(uint8_t group, uint8_t number) {
    // An aggregate counts whatever its number. StatementWord later takes its two bytes back out of
    // the code, so both must have been written before that call.
    if (group == kFamilyAggregate) return true;
    if (group != 0) return false;
    return number == kOpPrint || number == kOpChoice ||
           (number >= kOpNLoop && number <= kOpSumRecs);
}

bool IsRecordScan(uint8_t number) {
    return (number >= kOpSel && number <= kOpCountRecs) || number == kOpSumRecs;
}

// Expects a character that is already in upper case, as Step passes it. A digit or an underscore
// may stand inside a name but does not start one: Step reads a digit as a number and writes the
// underscore as its own byte.
bool StartsName(char16_t upper) {
    return (upper >= u'A' && upper <= u'Z') || upper == kCapitalAUmlaut ||
           upper == kCapitalOUmlaut || upper == kCapitalUUmlaut;
}

// Letters, digits and the underscore.
bool IsNameChar(char16_t c) {
    return IsLetterW(c) || IsDigitChar(c) || c == u'_';
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool SameWord(std::u16string_view a, std::u16string_view b) {
    return CollateCompareW(a, b) == 0;
}

// "A.B.C" gives three parts and a name without a dot gives one. Even an empty name gives one empty
// part, so Column may read the first part without a check.
std::vector<WideString> SplitAtDots(std::u16string_view name) {
    std::vector<WideString> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find(u'.', start);
        parts.emplace_back(
            name.substr(start, dot == std::u16string_view::npos ? dot : dot - start));
        if (dot == std::u16string_view::npos) return parts;
        start = dot + 1;
    }
}

int16_t ShortCode(std::string& code, std::string_view nested) {
    // The length has to fit the one byte in front of the text, and it is tested before anything is
    // appended, so a refused call leaves the code as it was. The negative result sets no error
    // text here; callers raise the error through Fail.
    if (nested.size() > kShortStringMaxLength) return -kMsgTooComplex;
    code.push_back(static_cast<char>(nested.size()));
    code.append(nested);
    return 0;
}

}  // namespace

// One call of Translate: its own position, code, tables and context table.
class TZadCoreCoder::Translation {
public:
    // The source, code and table sets are held by view or reference and must outlive this object.
    // The context class is copied from the coder, so Translate has to set it there before it
    // constructs a Translation.
    Translation(TZadCoreCoder& coder, int16_t table, std::u16string_view source,
                TZadTableSet& tables, std::string& code, const TZadTableSet& allowed)
        : c_(coder),
          src_(source),
          len_(static_cast<int32_t>(source.size())),
          code_(code),
          tables_(tables),
          allowed_(allowed),
          table_(table),
          contextClass_(coder.contextClass_) {}

    // Positions count from 1, and a smaller start is taken as 1. Each round reads one token and
    // the first negative result ends the loop. The position handed back is the one after the text
    // on success, and on failure the place where the failing step left it.
    int16_t Run(int32_t& position) {
        pos_ = position < 1 ? 1 : position;
        int16_t result = 0;
        while (result == 0 && pos_ <= len_) {
            // Regions close before the next token is read, innermost first, so each one puts back
            // the table that was in force when it opened. In "K(x)+y" the region ends at position
            // 5: the ")" at 4 is still read inside it, and the "+" is read with the outer table
            // again.
            while (!regions_.empty() && pos_ >= regions_.back().End) {
                table_ = regions_.back().Table;
                regions_.pop_back();
            }
            result = Step();
        }
        position = pos_;
        return result;
    }

private:
    // Pushed by Table when a parenthesis follows a table name and popped by Run. Regions nest, so
    // the last element is the innermost one.
    struct Region {
        int32_t End;    // the position after the region's ")"
        int16_t Table;  // the context table before the region
    };

    char16_t At(int32_t p) const {
        // Outside the text this gives 0, which matches no letter, digit, blank or operator. That
        // is why the scanning loops and the look-ahead at the next character need no bounds test
        // of their own.
        return p >= 1 && p <= len_ ? src_[static_cast<size_t>(p - 1)] : 0;
    }
    char16_t UpperAt(int32_t p) const { return UpCaseLatin1W(At(p)); }
    void Emit(uint8_t b) { EmitByte(code_, b); }
    void SkipBlanksAt(int32_t& p) const {
        while (p <= len_ && IsBlank(At(p))) ++p;
    }
    bool CodeEndsWith(uint8_t b) const {
        return !code_.empty() && static_cast<uint8_t>(code_.back()) == b;
    }
    int16_t Fail(int16_t code, std::u16string_view argument = {}) {
        return c_.Fail(code, argument);
    }

    int16_t Step();
    int16_t OutputFormat(bool& taken);
    int16_t DateTimeLiteral();
    int16_t StringLiteral();
    int16_t OpenParenthesis();
    int16_t MemberAfterDot();
    int16_t NumberLiteral();
    int16_t OpenBracket();
    int16_t HostName();
    int16_t DollarName();
    int16_t Name();
    int16_t ReadName(int32_t& p, WideString& name) const;
    int16_t ResolveName(const WideString& name, int32_t nameStart);
    int16_t Member(std::u16string_view name, bool& found);
    int16_t MemberArguments();
    int16_t EnumValueInContext(std::u16string_view name, bool& found);
    int16_t EnumValueAnywhere(std::u16string_view name, bool& found);
    int16_t Variable(std::u16string_view name, bool& found);
    int16_t UserAggregate(std::u16string_view name, bool& found);
    int16_t Column(const WideString& name, bool& found);
    int16_t Table(std::u16string_view name, bool& found);
    int16_t StatementWord(uint8_t group, uint8_t number);
    int16_t MacroArguments(std::u16string_view argument);
    int16_t Nested(std::u16string_view text, TZadTableSet& tables, std::string& code);
    int16_t AllowedTable(std::u16string_view name) const;

    TZadCoreCoder& c_;
    std::u16string_view src_;
    int32_t len_;
    // Position of the next character to read, counted from 1. Several rules work on a copy and
    // store it here only when they succeed, so a rule that does not apply leaves the text unread.
    int32_t pos_ = 1;
    std::string& code_;
    TZadTableSet& tables_;
    const TZadTableSet& allowed_;
    // The context table for plain column names. Table changes it for the length of a region, and
    // nested translations and member arguments receive the value in force where they stand.
    int16_t table_;
    int16_t contextClass_;
    std::vector<Region> regions_;
    // Parentheses before this position have been checked for balance.
    int32_t balancedUntil_ = 0;
};

int16_t TZadCoreCoder::Translation::Step() {
    const char16_t c = UpperAt(pos_);
    const char16_t n = At(pos_ + 1);
    // The object type of a value lasts just until the next token, so a member can be read only by
    // a "." that follows directly. Any other token, even a blank, sets it back to the type of the
    // context class.
    if (c != u'.') c_.ObjectType = ClassIdType(contextClass_);

    // The tests before the switch need two characters and must come first. Otherwise ":=" would be
    // read as an output width, and D'...' or "L 10" as the start of a name.
    if (c == u':' && n == u'=') {
        Emit(kOpAssign);
        pos_ += 2;
        return 0;
    }
    if (c == u':' || ((c == u'L' || c == u'R') && n == u' ')) {
        bool taken = false;
        const int16_t result = OutputFormat(taken);
        // When the format is not taken, the position is unchanged and an "L" or "R" goes on to be
        // read as a name.
        if (result < 0 || taken) return result;
    }
    if (c == u'.' && n == u'.') {
        // ".." ends the translation successfully: the position jumps past the end, Run stops, and
        // the rest of the text is not read.
        pos_ = len_ + 1;
        return 0;
    }
    if ((c == u'D' || c == u'T') && (n == u'\'' || n == u'"')) return DateTimeLiteral();
    if (IsBlank(c)) {
        ++pos_;
        return 0;
    }
    // The characters of the first group serve as their own byte codes. The other cases map a
    // character, or a pair of them, to a code with a name.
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
            Emit(static_cast<uint8_t>(c));
            ++pos_;
            return 0;
        case u'\'':
        case u'"':
            return StringLiteral();
        case u'#':
            Emit(kOpNotEqual);
            ++pos_;
            return 0;
        case u'&':
            Emit(kOpComma);
            ++pos_;
            return 0;
        case u'|':
            Emit(kOpHas);
            ++pos_;
            return 0;
        case u'=':
            Emit(kOpEqual);
            ++pos_;
            return 0;
        case u'<':
            if (n == u'=' || n == u'>') {
                Emit(n == u'=' ? kOpLessEqual : kOpNotEqual);
                pos_ += 2;
            } else {
                Emit(kOpLess);
                ++pos_;
            }
            return 0;
        case u'>':
            if (n == u'<' || n == u'=') {
                Emit(n == u'<' ? kOpNotEqual : kOpGreaterEqual);
                pos_ += 2;
            } else {
                Emit(kOpGreater);
                ++pos_;
            }
            return 0;
        case u'?':
            Emit(kOpLike);
            if (n != u'?') {
                ++pos_;
                return 0;
            }
            pos_ += 2;
            Emit(kOpSel);
            return StatementWord(0, kOpSel);
        case u'(':
            return OpenParenthesis();
        case u'.':
            return MemberAfterDot();
        case u'^': {
            // The caret needs a character after it, so one at the very end of the text is an
            // error.
            if (pos_ == len_) return Fail(kMsgNotAllowedHere, u"^");
            Emit(kOpString);
            // Keeping the low five bits makes the case of the letter irrelevant: "^M" (77) and
            // "^m" (109) both give 13. The result is written as a string of one character.
            const char16_t control = static_cast<char16_t>(n & kControlMask);
            EmitWideString(code_, std::u16string_view(&control, 1));
            pos_ += 2;
            return 0;
        }
        case u'{':
        case u'@':
            return c == u'@' ? HostName() : Name();
        case u'[':
            return OpenBracket();
        case u'$':
            return DollarName();
        default:
            break;
    }
    if (IsDigitChar(c)) return NumberLiteral();
    if (StartsName(c)) return Name();
    // Taken from the source again because c is in upper case, and the message should show the
    // character as it was typed.
    const char16_t offending = At(pos_);
    return Fail(kMsgNotAllowedHere, std::u16string_view(&offending, 1));
}

// ":" or "L"/"R" and a blank: an output width.
int16_t TZadCoreCoder::Translation::OutputFormat(bool& taken) {
    const char16_t c = UpperAt(pos_);
    int32_t p = pos_ + 1;
    SkipBlanksAt(p);
    // Without digits there is no width. A ":" then stands for itself and the blanks after it are
    // skipped, while an "L" or "R" is left unread with taken still false, so that Step treats it
    // as a name.
    if (!IsDigitChar(At(p))) {
        if (c != u':') return 0;
        Emit(kOpColon);
        pos_ = p;
        taken = true;
        return 0;
    }
    taken = true;
    Emit(c == u':' ? kOpColon : c == u'L' ? kOpLeftFormat : kOpRightFormat);
    int64_t width = 0;
    while (IsDigitChar(At(p))) {
        // The cap is applied at every digit, so a long row of digits cannot overflow: it stays at
        // one above the limit, which keeps it apart from the largest permitted width.
        width = std::min<int64_t>(width * 10 + (At(p) - u'0'), kSmallIntWordMax + 1);
        ++p;
    }
    TZadVariant value;
    value.SetInteger(width);
    EmitConstant(code_, value);
    SkipBlanksAt(p);
    // The "F" belongs to the format only when no name character follows it: "10F" takes it, while
    // in "10 Foo" the name is left for the next step. After a "." or "_" only that sign is written
    // here, so in "10.2" the 2 is read as a number of its own.
    if (UpCaseLatin1W(At(p)) == u'F' && (p == len_ || !IsNameChar(At(p + 1)))) {
        Emit(kOpFormatF);
        ++p;
    } else if (At(p) == u'.' || At(p) == u'_') {
        Emit(static_cast<uint8_t>(At(p)));
        ++p;
    }
    pos_ = p;
    return 0;
}

// D'...' or T'...': a Real of the day number and the fraction of the day.
int16_t TZadCoreCoder::Translation::DateTimeLiteral() {
    // Starts at the quote after the letter. Both letters take the same path from here, and the
    // position moves only after the text has been parsed.
    int32_t p = pos_ + 1;
    WideString text;
    if (c_.ScanStringLiteral(src_, p, text) != 0) return Fail(kMsgIncomplete, c_.ErrorText);
    TZadTimeStamp stamp;
    if (ParseTimeStamp(rtl::WideToAnsi(text), stamp) != 0) return Fail(kMsgBadDate, text);
    // The time is divided by the milliseconds of a day, so noon adds 0.5 to the day number. Dates
    // and times thus become a single Real that can be compared and added to.
    EmitReal(code_, DateToDayNumber(stamp.Date) + stamp.Time / static_cast<double>(kMsPerDay));
    pos_ = p;
    return 0;
}

int16_t TZadCoreCoder::Translation::StringLiteral() {
    WideString text;
    // The scanner moves the position itself, past the closing quote.
    if (c_.ScanStringLiteral(src_, pos_, text) != 0) return Fail(kMsgIncomplete, c_.ErrorText);
    Emit(kOpString);
    EmitWideString(code_, text);
    return 0;
}

int16_t TZadCoreCoder::Translation::OpenParenthesis() {
    // One search from an outer parenthesis covers the inner ones, which saves a new search at each
    // level. In "((a))" the first search ends at 6, so the parenthesis at 2 is not searched again.
    if (pos_ >= balancedUntil_) {
        int32_t end = pos_;
        if (c_.FindClosingBracket(src_, end) != 0) return Fail(kMsgIncomplete, c_.ErrorText);
        balancedUntil_ = end;
    }
    Emit(kOpOpenParen);
    ++pos_;
    return 0;
}

// A "." after an object value: the member of its class, or one bound at run
// time.
int16_t TZadCoreCoder::Translation::MemberAfterDot() {
    Emit(kOpDot);
    ++pos_;
    // A "." with no name after it stands as a plain operator. With a name, the member is looked up
    // in the object type that the value before the dot left behind, which Step keeps for this one
    // token.
    if (!IsNameChar(At(pos_))) return 0;
    const int32_t start = pos_;
    while (IsNameChar(At(pos_))) ++pos_;
    const std::u16string_view name =
        src_.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos_ - start));
    bool found = false;
    const int16_t result = Member(name, found);
    if (result < 0 || found) return result;
    return Fail(kMsgUnknownName, name);
}

int16_t TZadCoreCoder::Translation::NumberLiteral() {
    WideString text;
    ScanNumberW(src_, pos_, text);
    TZadVariant value;
    // The scanner has already moved the position past the number. A negative result here is an
    // error code with its sign turned, while Fail expects the positive one.
    const int result = TextToDateTimeValue(text, value);
    if (result < 0) return Fail(static_cast<int16_t>(-result), text);
    EmitConstant(code_, value);
    return 0;
}

// "[": the list of an "in", translated on its own, or an index or substring.
int16_t TZadCoreCoder::Translation::OpenBracket() {
    // Blanks write no code, so the "in" is still the last byte when blanks stand between it and
    // the bracket. This decides whether the contents become a separate list or go on as ordinary
    // tokens.
    const bool inList = CodeEndsWith(kOpIn);
    int32_t end = pos_;
    if (c_.FindClosingBracket(src_, end) != 0) {
        return inList ? Fail(kMsgExpected, u"]") : Fail(kMsgIncomplete, c_.ErrorText);
    }
    if (!inList) {
        Emit(kOpOpenBracket);
        ++pos_;
        return 0;
    }
    // The position counts from 1 but substr from 0, so the same number already points behind the
    // bracket. For "[1,2]" at position 1 the search ends at 6, which gives offset 1 and length 3:
    // "1,2".
    const std::u16string_view contents =
        src_.substr(static_cast<size_t>(pos_), static_cast<size_t>(end - pos_ - 2));
    // The first flag lets the nested translation keep the enumeration column found before the
    // "in"; the second makes EnumValueAnywhere write bare numbers instead of whole comparisons.
    // Both are put back before the result is tested, so an error does not leave them set.
    const uint8_t savedInherited = c_.InheritedEnumContext;
    const uint8_t savedPlain = c_.PlainEnumValues;
    c_.InheritedEnumContext = 1;
    c_.PlainEnumValues = 1;
    // Translate clears the set and the code it is given, so the nested call gets its own and the
    // results are merged afterwards. Passing the members of this object would lose everything
    // written so far.
    TZadTableSet nestedTables;
    std::string nested;
    const int16_t result = Nested(contents, nestedTables, nested);
    c_.InheritedEnumContext = savedInherited;
    c_.PlainEnumValues = savedPlain;
    if (result < 0) return result;
    Emit(kOpList);
    EmitCountedString(code_, nested);
    TableSetUnion(tables_, nestedTables);
    pos_ = end;
    return 0;
}

int16_t TZadCoreCoder::Translation::HostName() {
    int32_t p = pos_ + 1;
    const int32_t start = p;
    while (IsNameChar(At(p))) ++p;
    // The name is taken without the "@". It goes into the code as ANSI text behind a length byte,
    // which is what limits its length.
    const WideString name(
        src_.substr(static_cast<size_t>(start - 1), static_cast<size_t>(p - start)));
    if (!c_.HostAcceptsName(name)) return Fail(kMsgUnknownName, name);
    Emit(kOpHostName);
    const AnsiString text = rtl::WideToAnsi(name);
    const int16_t result = ShortCode(code_, text);
    if (result < 0) return Fail(kMsgTooComplex);
    pos_ = p;
    return 0;
}

// Reads a name at p: letters, digits and underscores, with a "." inside
// when a name character follows it; "{...}" for a name with blanks.
int16_t TZadCoreCoder::Translation::ReadName(int32_t& p, WideString& name) const {
    name.clear();
    // In braces everything up to the next "}" belongs to the name, dots included. For "{a b}" at
    // position 1 the brace is found at 5, the name is the three characters between, and reading
    // goes on at 6.
    if (At(p) == u'{') {
        int32_t end = p + 1;
        while (end <= len_ && At(end) != u'}') ++end;
        if (end > len_) return c_.Fail(kMsgIncomplete, u"}");
        name.assign(src_.substr(static_cast<size_t>(p), static_cast<size_t>(end - p - 1)));
        p = end + 1;
        return 0;
    }
    const int32_t start = p;
    while (IsNameChar(At(p)) || (At(p) == u'.' && IsNameChar(At(p + 1)))) ++p;
    name.assign(src_.substr(static_cast<size_t>(start - 1), static_cast<size_t>(p - start)));
    return 0;
}

int16_t TZadCoreCoder::Translation::Name() {
    // The start is kept because many rules use just the part before the first dot, and ResolveName
    // must be able to go back to it.
    const int32_t start = pos_;
    WideString name;
    const int16_t read = ReadName(pos_, name);
    if (read < 0) return read;
    return ResolveName(name, start);
}

// "$name": a column, a table (strict: the other way round), a variable.
int16_t TZadCoreCoder::Translation::DollarName() {
    int32_t p = pos_ + 1;
    WideString name;
    const int16_t read = ReadName(p, name);
    if (read < 0) return read;
    // Set before the lookups because Table looks for a "(" from this position. Reserved words,
    // members and enumeration values are not tried here, so a column that shares its name with a
    // reserved word can be reached with "$".
    pos_ = p;
    bool found = false;
    int16_t result = 0;
    if (c_.IsStrict()) {
        result = Table(name, found);
        if (result < 0 || found) return result;
        result = Column(name, found);
    } else {
        result = Column(name, found);
        if (result < 0 || found) return result;
        result = Table(name, found);
    }
    if (result < 0 || found) return result;
    result = Variable(name, found);
    if (result < 0 || found) return result;
    return Fail(kMsgUnknownName, name);
}

// A name: the first rule that accepts it.
int16_t TZadCoreCoder::Translation::ResolveName(const WideString& name, int32_t nameStart) {
    // These fixed words are compared with the whole name, dots included, and come before every
    // other rule. A column called "True" is therefore not found by its plain name.
    if (SameWord(name, u"NULL")) {
        Emit(kOpNull);
        return 0;
    }
    if (SameWord(name, u"Ja") || SameWord(name, u"True") || SameWord(name, u"Nein") ||
        SameWord(name, u"False")) {
        Emit(kOpByte);
        Emit(SameWord(name, u"Ja") || SameWord(name, u"True") ? 1 : 0);
        return 0;
    }
    if (SameWord(name, u"as")) {
        SkipBlanksAt(pos_);
        const int32_t start = pos_;
        while (IsNameChar(At(pos_))) ++pos_;
        const std::u16string_view typeName =
            src_.substr(static_cast<size_t>(start - 1), static_cast<size_t>(pos_ - start));
        const int16_t type = TypeNameToTypeId(rtl::WideToAnsi(typeName));
        if (type == 0) return Fail(kMsgUnknownType, typeName);
        EmitOpWord(code_, kOpAs, static_cast<uint16_t>(type));
        // The named type becomes the object type of the value, so a "." directly after it reads a
        // member of that type.
        c_.ObjectType = static_cast<uint16_t>(type);
        return 0;
    }

    // The rules that take only the part before a ".": a match leaves the
    // position on that ".", which then reads a member.
    const size_t dot = name.find(u'.');
    const std::u16string_view first =
        std::u16string_view(name).substr(0, dot == WideString::npos ? name.size() : dot);
    // For "K.Name" at position 5 this is 6, the position of the dot, whereas the whole name ends
    // at 11. Rules that take the first part go on at 6, rules that take the whole name at 11.
    const int32_t afterFirst = nameStart + static_cast<int32_t>(first.size());
    const AnsiString firstAnsi = rtl::WideToAnsi(first);
    const int32_t wholeEnd = pos_;
    const bool strict = c_.IsStrict();
    bool found = false;
    int16_t result = 0;
    // With true, reading goes on behind the first part. With false the position stays where the
    // rule put it, because Member and UserAggregate may have read an argument list and going back
    // would read it twice.
    const auto accepted = [&](bool takesFirst) {
        if (takesFirst) pos_ = afterFirst;
        return result;
    };

    // Must be set before the call, since Member looks for its "(" from this position. Step has
    // just set the object type to that of the context class, so a plain name can be one of its
    // members.
    pos_ = afterFirst;
    result = Member(first, found);
    if (result < 0 || found) return accepted(false);

    // The mode decides who wins when names collide. In strict mode enumeration values, variables,
    // procedures and user aggregates come before external calls, global members and reserved
    // words; otherwise they come after them, so a variable with the name of a reserved word is
    // then not reached.
    if (strict) {
        result = EnumValueInContext(first, found);
        if (result < 0 || found) return accepted(true);
        result = Variable(first, found);
        if (result < 0 || found) return accepted(true);
        if (const int32_t procedure = c_.services_.Variables.FindProcedure(firstAnsi);
            procedure > 0) {
            EmitOpWord(code_, kOpCallProc, static_cast<uint16_t>(procedure));
            return accepted(true);
        }
        result = UserAggregate(first, found);
        if (result < 0 || found) return accepted(false);
        result = EnumValueAnywhere(first, found);
        if (result < 0 || found) return accepted(true);
    }

    if (const int32_t external = c_.FindExternalCall(firstAnsi); external > 0) {
        EmitOpWord(code_, kOpExternalCall, static_cast<uint16_t>(external));
        return accepted(true);
    }
    if (const int16_t memberId = FindGlobalMember(firstAnsi); memberId >= 0) {
        EmitOpWord(code_, kOpClassMember, static_cast<uint16_t>(memberId));
        TMemberAttributes attributes;
        GetMemberAttributesById(memberId, attributes);
        // The first entry of the signature is the type of the result. If it is an object type, a
        // "." that follows can read a member of it.
        const int16_t type = attributes.Signature.empty() ? 0 : attributes.Signature[0].TypeId;
        c_.ObjectType =
            IsObjectTypeId(static_cast<uint16_t>(type)) ? static_cast<uint16_t>(type) : 0;
        return accepted(true);
    }
    uint8_t group = 0;
    uint8_t number = 0;
    // A word of group 0 is a single byte; any other group writes its own byte first. Statement
    // words get these bytes before StatementWord runs, because that method appends to them or
    // replaces them.
    if (LookupReservedWord(firstAnsi, group, number)) {
        pos_ = afterFirst;
        if (IsStatementWord(group, number)) {
            if (group != 0) Emit(group);
            Emit(number);
            return StatementWord(group, number);
        }
        if (group != 0) Emit(group);
        Emit(number);
        // The word itself names no procedure, so the two bytes that carry the number in a call by
        // name are written as zero. The instruction keeps the same length in both forms.
        if (group == 0 && number == kOpCallProc) {
            Emit(0);
            Emit(0);
        }
        return 0;
    }

    if (!strict) {
        result = EnumValueInContext(first, found);
        if (result < 0 || found) return accepted(true);
        result = Variable(first, found);
        if (result < 0 || found) return accepted(true);
        if (const int32_t procedure = c_.services_.Variables.FindProcedure(firstAnsi);
            procedure > 0) {
            EmitOpWord(code_, kOpCallProc, static_cast<uint16_t>(procedure));
            return accepted(true);
        }
        result = UserAggregate(first, found);
        if (result < 0 || found) return accepted(false);
        // Columns and tables take the whole dotted name, so the position returns to its end. It
        // must be right before the call because Table searches from there for the "(" of a region.
        pos_ = wholeEnd;
        result = Column(name, found);
        if (result < 0 || found) return result;
    }
    pos_ = wholeEnd;
    result = Table(name, found);
    if (result < 0 || found) return result;
    if (strict) {
        result = Column(name, found);
        if (result < 0 || found) return result;
    } else {
        // Outside strict mode this search comes last, so a column or table wins over an
        // enumeration value of the same spelling. In strict mode it ran before either of them.
        pos_ = afterFirst;
        result = EnumValueAnywhere(first, found);
        if (result < 0 || found) return result;
    }
    // An unknown name is reported with the position behind the whole name, not behind its first
    // part.
    pos_ = wholeEnd;
    return Fail(kMsgUnknownName, name);
}

// A member of ObjectType's class, or a member of an OleObject ("any") bound
// by name at run time.
int16_t TZadCoreCoder::Translation::Member(std::u16string_view name, bool& found) {
    found = false;
    const uint16_t type = c_.ObjectType;
    // The class is not known here, so any name is accepted and written as text. The result again
    // has the type "any", which lets a chain such as a.b.c go on in the same way.
    if (type == kVariantOleObject || type == kCodeTypeAny) {
        found = true;
        Emit(kOpOleMember);
        EmitWideString(code_, name);
        const int16_t result = MemberArguments();
        c_.ObjectType = kCodeTypeAny;
        return result;
    }
    // No object type or no such member is not an error: found stays false, and ResolveName tries
    // its next rule while MemberAfterDot reports the name as unknown.
    if (!IsObjectTypeId(type)) return 0;
    // A plain object of no particular class is searched under the class id for any object. For the
    // others the type number is the class id.
    const int16_t classId = type == kVariantObject ? kClassIdAnyObject : static_cast<int16_t>(type);
    const int32_t member = FindMember(classId, rtl::WideToAnsi(name));
    if (member <= 0) return 0;
    found = true;
    TMemberAttributes attributes;
    GetMemberAttributes(classId, member, attributes);
    EmitOpWord(code_, attributes.IsProperty != 0 ? kOpProperty : kOpMethod,
               static_cast<uint16_t>(member));
    const int16_t result = MemberArguments();
    const int16_t resultType = attributes.Signature.empty() ? 0 : attributes.Signature[0].TypeId;
    c_.ObjectType =
        IsObjectTypeId(static_cast<uint16_t>(resultType)) ? static_cast<uint16_t>(resultType) : 0;
    return result;
}

// The argument list of a member call, when "(" follows: compiled by the
// token compiler.
int16_t TZadCoreCoder::Translation::MemberArguments() {
    int32_t p = pos_;
    SkipBlanksAt(p);
    // A call without parentheses is complete as it stands. The position is not moved, so blanks
    // after the name are left to Step.
    if (At(p) != u'(') return 0;
    std::string arguments;
    // The compiler takes a string, not a view. The whole source is copied rather than the rest of
    // it, so that p means the same place in both texts.
    const WideString source(src_);
    const int16_t result = c_.CompileMemberArguments(source, p, table_, arguments);
    if (result < 0) return result;
    code_.append(arguments);
    pos_ = p;
    return 0;
}

int16_t TZadCoreCoder::Translation::EnumValueInContext(std::u16string_view name, bool& found) {
    found = false;
    // Column leaves the table and column here when it writes an enumeration column, so in "Color =
    // Red" the word Red becomes its number in Color. Column 0 is the cleared state and ends the
    // lookup without an error, as does a column that is no enumeration.
    TZadRelation* relation = c_.OpenRelation(c_.EnumTable);
    if (relation == nullptr || c_.EnumColumn < 1 || c_.EnumColumn > relation->GetColumnCount()) {
        return 0;
    }
    const auto* column =
        dynamic_cast<const TZadEnumColumnDef*>(relation->GetColumnDef(c_.EnumColumn));
    if (column == nullptr) return 0;
    const int32_t value = column->ValueOf(rtl::WideToAnsi(name));
    if (value <= 0) return 0;
    found = true;
    EmitSmallInt(code_, static_cast<uint16_t>(value));
    // The context serves one value. In a list after "in", later values that no earlier rule
    // accepts come to EnumValueAnywhere, which writes them as bare numbers there.
    c_.EnumTable = 0;
    c_.EnumColumn = 0;
    return 0;
}

int16_t TZadCoreCoder::Translation::EnumValueAnywhere(std::u16string_view name, bool& found) {
    found = false;
    const AnsiString text = rtl::WideToAnsi(name);
    // Tables are tried by rising number and their columns in order, and the first column that
    // knows the value wins. Unlike Column, this search does not report a second match as
    // ambiguous.
    for (int32_t table = kFirstTableNumber; table <= kLastTableNumber; ++table) {
        if (!TableSetContains(allowed_, table)) continue;
        TZadRelation* relation = c_.OpenRelation(table);
        if (relation == nullptr) continue;
        for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
            const auto* enumColumn =
                dynamic_cast<const TZadEnumColumnDef*>(relation->GetColumnDef(column));
            if (enumColumn == nullptr) continue;
            const int32_t value = enumColumn->ValueOf(text);
            if (value <= 0) continue;
            found = true;
            // Standing alone, a value becomes a whole comparison of its column with the number.
            // After an arithmetic sign, or when plain values are asked for, only the number is
            // written. The column number goes low byte first: 300 is written as 44 and 1.
            const bool operand = CodeEndsWith(kOpPlus) || CodeEndsWith(kOpMinus) ||
                                 CodeEndsWith(kOpMultiply) || CodeEndsWith(kOpDivide);
            if (c_.PlainEnumValues == 0 && !operand) {
                Emit(kOpColumn);
                Emit(static_cast<uint8_t>(table));
                EmitByte(code_, static_cast<uint8_t>(column & 0xFF));
                EmitByte(code_, static_cast<uint8_t>(column >> 8));
                Emit(kOpEqual);
            }
            EmitSmallInt(code_, static_cast<uint16_t>(value));
            // The table counts as used even when only the number was written.
            TableSetInclude(tables_, table);
            return 0;
        }
    }
    return 0;
}

int16_t TZadCoreCoder::Translation::Variable(std::u16string_view name, bool& found) {
    found = false;
    TZadVariables& variables = c_.services_.Variables;
    const uint16_t number = variables.Lookup(rtl::WideToAnsi(name));
    if (number == 0) return 0;
    found = true;
    TZadVariable* variable = variables.GetVariable(number);
    // An array is followed by its number of dimensions, which a plain variable does not have.
    if (variables.IsArray(number)) {
        EmitOpWord(code_, kOpArrayElement, number);
        Emit(static_cast<uint8_t>(variables.GetArrayRank(number)));
    } else {
        EmitOpWord(code_, kOpVariable, number);
    }
    // A definition stands for an expression, so when definitions are resolved the tables it uses
    // count as used by this text too.
    if (c_.ResolveDefinitions != 0 && dynamic_cast<TZadDefVariable*>(variable) != nullptr) {
        TableSetUnion(tables_, variables.GetTableSet(number));
    }
    const uint16_t type = variable != nullptr ? variable->Type : 0;
    // Other types leave the object type as Step set it.
    if (type == kVariantOleObject || IsObjectTypeId(type)) c_.ObjectType = type;
    return 0;
}

int16_t TZadCoreCoder::Translation::UserAggregate(std::u16string_view name, bool& found) {
    found = false;
    const int16_t classId = FindAggregateClass(rtl::WideToAnsi(name));
    if (classId == 0) return 0;
    found = true;
    std::string arguments;
    // The position must stand directly behind the name. The arguments are compiled into a string
    // of their own, since they belong to the aggregate and not to this code.
    int32_t p = pos_;
    SkipBlanksAt(p);
    if (At(p) == u'(') {
        const WideString source(src_);
        const int16_t result = c_.CompileMemberArguments(source, p, table_, arguments);
        if (result < 0) return result;
        pos_ = p;
    }
    uint16_t number = 0;
    // The coder turns the class and its compiled arguments into a variable, and the code here
    // merely reads that variable.
    const int16_t result = c_.UserAggregateVariable(classId, arguments, number);
    if (result < 0) return result;
    EmitOpWord(code_, kOpVariable, number);
    return 0;
}

int16_t TZadCoreCoder::Translation::AllowedTable(std::u16string_view name) const {
    IZadLocalSession* session = c_.Session();
    if (session == nullptr || name.empty()) return 0;
    // Any failed condition gives 0, meaning "not a table here", so the caller can try another
    // rule. Only tables of the allowed set that can also be opened pass.
    const int16_t table = session->FindRelation(rtl::WideToAnsi(name));
    if (table < kFirstTableNumber || !TableSetContains(allowed_, table)) return 0;
    return c_.OpenRelation(table) != nullptr ? table : 0;
}

// A column of the context table, of a named table, of the one allowed table
// that has it, or a link path from one of those.
int16_t TZadCoreCoder::Translation::Column(const WideString& name, bool& found) {
    found = false;
    const std::vector<WideString> parts = SplitAtDots(name);
    int32_t table = 0;
    int32_t column = 0;
    size_t next = 1;
    if (parts.size() > 1) {
        // With "K.Name" the table K decides: if it lacks the column, the search ends without
        // trying the context table. If the first part is no table, it is taken as a column of the
        // context table and the parts after it as a link path.
        if (const int16_t named = AllowedTable(parts[0]); named > 0) {
            table = named;
            column = c_.OpenRelation(table)->ColumnNumberByName(rtl::WideToAnsi(parts[1]));
            if (column == 0) return 0;
            next = 2;
        }
    }
    if (table == 0) {
        const AnsiString columnName = rtl::WideToAnsi(parts[0]);
        if (TZadRelation* context = c_.OpenRelation(table_)) {
            column = context->ColumnNumberByName(columnName);
            if (column > 0) table = table_;
        }
        // The context table comes first and wins even when other tables have the same column. The
        // search through the allowed tables is for undotted names, and a second table with that
        // column makes the name ambiguous instead of letting the order decide.
        if (table == 0 && parts.size() == 1) {
            for (int32_t t = kFirstTableNumber; t <= kLastTableNumber; ++t) {
                if (!TableSetContains(allowed_, t)) continue;
                TZadRelation* relation = c_.OpenRelation(t);
                if (relation == nullptr) continue;
                const int32_t found_column = relation->ColumnNumberByName(columnName);
                if (found_column == 0) continue;
                if (table != 0) return Fail(kMsgAmbiguousName, name);
                table = t;
                column = found_column;
            }
        }
        if (table == 0) return 0;
    }

    struct Triple {
        int32_t Table;
        int32_t Column;
    };
    // Holds one pair for each column on the way: the links that are followed, and last the column
    // that is read.
    std::vector<Triple> path{{table, column}};
    for (; next < parts.size(); ++next) {
        if (path.size() > static_cast<size_t>(kMaxLinkSteps)) return Fail(kMsgTooComplex);
        // This reference points into the vector, so it must not be used after push_back, which may
        // move the elements. The relation case therefore overwrites the step before the next one
        // is added.
        Triple& step = path.back();
        TZadRelation* relation = c_.OpenRelation(step.Table);
        auto* link = dynamic_cast<TZadAdlColumnDef*>(relation->GetColumnDef(step.Column));
        const int16_t type = relation->GetColumnType(step.Column);
        int32_t reached = 0;
        if (link != nullptr && type == kColumnLink) {
            reached = link->LinkedRelation;
            if (c_.OpenRelation(reached) == nullptr)
                return Fail(kMsgTableNotOpen, rtl::AnsiToWide(link->TargetTable));
        } else if (link != nullptr && type == kColumnRelation) {
            // A relation column can only be the first step of a path.
            if (path.size() > 1) return Fail(kMsgTooComplex);
            TZadRelation* relationTable = c_.OpenRelation(link->LinkedRelation);
            reached = link->TargetRelation;
            if (relationTable == nullptr || c_.OpenRelation(reached) == nullptr) {
                return Fail(kMsgTableNotOpen, rtl::AnsiToWide(link->TargetTable));
            }
            // The relation table's link that leads to the target: its second
            // when the first links back to this table, else its first.
            const auto linksTo = [&](int32_t c) {
                if (c > relationTable->GetColumnCount()) return 0;
                const auto* l =
                    dynamic_cast<const TZadAdlColumnDef*>(relationTable->GetColumnDef(c));
                return l != nullptr && l->Type == kColumnLink ? int32_t{l->LinkedRelation} : 0;
            };
            int32_t via = 0;
            if (linksTo(1) == step.Table) {
                via = 2;
            } else if (linksTo(2) == step.Table) {
                via = 1;
            } else {
                return Fail(kMsgTableNotOpen, rtl::AnsiToWide(link->TargetTable));
            }
            // The path now starts in the relation table instead of the table that was named. If
            // table 5 is related to 7 through table 9, whose first column links to 5, the step {5,
            // column} becomes {9, 2} and the next one is in 7.
            step = {link->LinkedRelation, via};
        } else {
            return Fail(kMsgSyntaxError, name);
        }
        const int32_t nextColumn =
            c_.OpenRelation(reached)->ColumnNumberByName(rtl::WideToAnsi(parts[next]));
        // Once the first column is found, a wrong later part is an error and not "not found", so
        // no other rule gets to reinterpret the name.
        if (nextColumn == 0) return Fail(kMsgNotAField, name);
        path.push_back({reached, nextColumn});
    }

    found = true;
    const auto emitTriple = [this](const Triple& t) {
        Emit(static_cast<uint8_t>(t.Table));
        Emit(static_cast<uint8_t>(t.Column & 0xFF));
        Emit(static_cast<uint8_t>(t.Column >> 8));
    };
    if (path.size() == 1) {
        Emit(kOpColumn);
        emitTriple(path[0]);
        // Remembered for the value that is expected next; EnumValueInContext uses it. A link path
        // does not set it.
        if (c_.OpenRelation(table)->GetColumnType(column) == kColumnEnum) {
            c_.EnumTable = static_cast<int16_t>(table);
            c_.EnumColumn = static_cast<uint16_t>(column);
        }
    } else {
        Emit(kOpLinkPath);
        // The count is the number of links, one less than the pairs that follow. A column reached
        // over one link writes 1 and then two pairs of three bytes each.
        Emit(static_cast<uint8_t>(path.size() - 1));
        for (const Triple& t : path) emitTriple(t);
    }
    // Just the table where the path starts is added. For a relation that is the relation table,
    // because its step was replaced above.
    TableSetInclude(tables_, path[0].Table);
    return 0;
}

// A table name of the allowed set: 69 and its number; a "(" after it opens
// a region in which the table is the context table.
int16_t TZadCoreCoder::Translation::Table(std::u16string_view name, bool& found) {
    found = false;
    const int16_t table = AllowedTable(name);
    if (table == 0) return 0;
    found = true;
    Emit(kOpTableNumber);
    Emit(static_cast<uint8_t>(table));
    TableSetInclude(tables_, table);
    int32_t p = pos_;
    SkipBlanksAt(p);
    // The parenthesis is only looked at, not read: the next steps read the blanks and the "(" as
    // usual, now with the new context table.
    if (At(p) != u'(') return 0;
    int32_t end = p;
    if (c_.FindClosingBracket(src_, end) != 0) return Fail(kMsgIncomplete, c_.ErrorText);
    // The search just made also serves OpenParenthesis. The mark moves forward only, since an
    // enclosing parenthesis may already have been checked further on.
    if (end > balancedUntil_) balancedUntil_ = end;
    regions_.push_back({end, table_});
    table_ = table;
    return 0;
}

int16_t TZadCoreCoder::Translation::Nested(std::u16string_view text, TZadTableSet& tables,
                                           std::string& code) {
    int32_t position = 1;
    // The part is copied into a text of its own, so positions inside the nested call count from
    // its start and not from that of the whole source. It runs with the current context table and
    // the same allowed tables, and Translate limits the depth.
    const WideString source(text);
    return c_.Translate(contextClass_, table_, position, source, tables, code, allowed_);
}

// A statement word or an aggregate whose bytes are written: its argument
// text in parentheses gets a translation of its own.
int16_t TZadCoreCoder::Translation::StatementWord(uint8_t group, uint8_t number) {
    uint8_t level = 0;
    SkipBlanksAt(pos_);
    if (group == kFamilyAggregate && number >= kAggregateSum && number <= kAggregateAvg &&
        At(pos_) == u'[') {
        int32_t p = pos_ + 1;
        SkipBlanksAt(p);
        int32_t value = 0;
        while (IsDigitChar(At(p))) {
            // "Sum[2](x)" has level 2. The cap at every digit keeps the value within the byte that
            // holds it, however many digits are written.
            value = std::min(value * 10 + (At(p) - u'0'), 255);
            ++p;
        }
        SkipBlanksAt(p);
        if (At(p) != u']') return Fail(kMsgExpected, u"]");
        level = static_cast<uint8_t>(value);
        pos_ = p + 1;
        SkipBlanksAt(pos_);
    }
    if (At(pos_) != u'(') return Fail(kMsgMissingArguments);
    int32_t end = pos_;
    if (c_.FindClosingBracket(src_, end) != 0) return Fail(kMsgIncomplete, c_.ErrorText);
    const std::u16string_view argument =
        src_.substr(static_cast<size_t>(pos_), static_cast<size_t>(end - pos_ - 2));
    bool empty = true;
    // Parentheses with nothing but blanks count as missing arguments.
    for (char16_t ch : argument) empty = empty && IsBlank(ch);
    if (empty) return Fail(kMsgMissingArguments);
    // Moved behind the ")" before the argument is translated, so that what follows, such as the
    // "S" of a record scan, is looked for in the right place.
    pos_ = end;

    // The first argument of ExecMacro is a bare module name. Translating it as an expression would
    // fail or give it another meaning, so it is split off beforehand.
    if (group == 0 && number == kOpExecMacro) return MacroArguments(argument);

    TZadTableSet nestedTables;
    std::string nested;
    int16_t result = Nested(argument, nestedTables, nested);
    if (result < 0) return result;

    if (group == kFamilyAggregate) {
        uint16_t variable = 0;
        result = c_.AggregateVariable(number, level, nested, nestedTables, variable);
        if (result < 0) return result;
        // Takes out the family and number bytes that ResolveName wrote, because the aggregate is
        // now computed as a variable. AggregateVariable has received the tables of the argument,
        // which are not added to this text's own set.
        code_.resize(code_.size() - 2);
        EmitOpWord(code_, kOpVariable, variable);
        return 0;
    }
    switch (number) {
        case kOpChoice: {
            // The probe lays the alternatives out.
            std::string probe(1, static_cast<char>(kOpChoiceProbe));
            probe.append(nested);
            TZadVariant value;
            result = c_.CheckEvaluate(probe, value);
            if (result < 0) return result;
            // The probe must yield a string of at least two characters. That string and the
            // translated argument are what EmitChoice builds the final form from.
            if (value.Kind != kVariantString || value.Str.size() < 2) {
                return Fail(kMsgMissingArguments);
            }
            // Removes the word's own byte, which was written before the argument was known.
            code_.pop_back();
            EmitChoice(code_, value.Str, nested);
            return 0;
        }
        case kOpNLoop: {
            // The loop as it will stand, checked once.
            std::string loop(1, static_cast<char>(kOpNLoopPrefix));
            if (ShortCode(loop, nested) < 0) return Fail(kMsgTooComplex);
            // The finished loop is a prefix, a length byte, the body and a closing zero. The probe
            // puts the word's byte in front for the check; only the rest is appended, as that byte
            // is already in the code.
            loop.push_back('\0');
            std::string probe(1, static_cast<char>(kOpNLoop));
            probe.append(loop);
            TZadVariant value;
            result = c_.CheckEvaluate(probe, value);
            if (result < 0) return result;
            code_.append(loop);
            return 0;
        }
        case kOpPrint:
        case kOpFields:
            if (ShortCode(code_, nested) < 0) return Fail(kMsgTooComplex);
            // Here the tables of the argument count as used by the surrounding text. A record scan
            // instead writes its set into the code and leaves the outer set alone.
            TableSetUnion(tables_, nestedTables);
            return 0;
        default:
            break;
    }
    if (IsRecordScan(number)) {
        EmitBytes32(code_, nestedTables);
        if (ShortCode(code_, nested) < 0) return Fail(kMsgTooComplex);
        // The suffix must follow the ")" without a blank and stand alone, so in ")Sum" the S is
        // not taken for it.
        if (UpCaseLatin1W(At(pos_)) == u'S' && (pos_ == len_ || !IsNameChar(At(pos_ + 1)))) {
            Emit(kOpScanSuffix);
            ++pos_;
        }
    }
    return 0;
}

// ExecMacro: the module name (the host must know it), then the rest of the
// argument list.
int16_t TZadCoreCoder::Translation::MacroArguments(std::u16string_view argument) {
    size_t start = 0;
    while (start < argument.size() && IsBlank(argument[start])) ++start;
    argument.remove_prefix(start);
    const size_t comma = argument.find(u',');
    // Without a comma the whole argument is the module name and the rest is empty, which
    // translates to no code at all.
    const std::u16string_view module = argument.substr(0, comma);
    if (!c_.HostKnowsModule(rtl::WideToAnsi(module))) return Fail(kMsgModuleNotFound, module);
    Emit(kOpOpenParen);
    Emit(kOpString);
    EmitWideString(code_, module);
    // The rest begins with the comma itself, which the nested translation writes as a separator.
    // The code therefore reads as an ordinary argument list: parenthesis, module string, comma,
    // arguments, parenthesis.
    const std::u16string_view rest = comma == std::u16string_view::npos
                                         ? std::u16string_view()
                                         : argument.substr(comma, kMaxMacroArgumentLength);
    TZadTableSet nestedTables;
    std::string nested;
    const int16_t result = Nested(rest, nestedTables, nested);
    if (result < 0) return result;
    code_.append(nested);
    Emit(kOpCloseParen);
    c_.HostMacroDone();
    return 0;
}

// ---- Translate ----------------------------------------------------------------

int16_t TZadCoreCoder::Translate(int16_t contextClass, int16_t table, int32_t& position,
                                 const WideString& source, TZadTableSet& tables, std::string& code,
                                 const TZadTableSet& allowedTables) {
    // Both outputs are emptied first, before any check can fail. A caller that wants to collect
    // results from several calls has to pass fresh ones and merge them.
    code.clear();
    TableSetClear(tables);
    // Results are negative on error, while the report takes the positive code. The negative one is
    // returned unchanged so that callers can test for less than zero.
    const auto report = [&](int16_t result) {
        ReportError(static_cast<int16_t>(-result), ErrorText, position, source);
        return result;
    };
    // Has to come before the Restore object exists: its destructor lowers the depth, which has not
    // been raised yet at this point.
    if (depth_ >= kMaxCompileDepth) return report(Fail(kMsgTooComplex));

    // Everything this call changes in the coder and the session comes back
    // on every way out.
    struct Restore {
        TZadCoreCoder& coder;
        IZadLocalSession* session;
        uint16_t adlPrimary;
        uint16_t objectType;
        int16_t enumTable;
        uint16_t enumColumn;
        uint16_t contextType;
        int16_t contextClass;
        ~Restore() {
            --coder.depth_;
            coder.ObjectType = objectType;
            coder.EnumTable = enumTable;
            coder.EnumColumn = enumColumn;
            // Set to zero rather than to an earlier value, because the flag applies to one call
            // only. OpenBracket puts its own saved value back afterwards.
            coder.InheritedEnumContext = 0;
            coder.contextType_ = contextType;
            coder.contextClass_ = contextClass;
            if (session != nullptr) session->SetAdlPrimary(adlPrimary);
        }
    };
    IZadLocalSession* session = Session();
    Restore restore{
        *this,        session,      session != nullptr ? session->GetAdlPrimary() : uint16_t{0},
        ObjectType,   EnumTable,    EnumColumn,
        contextType_, contextClass_};
    // Paired with the decrement in the destructor above, so nothing that can return may stand
    // between the two.
    ++depth_;
    services_.ClearError();
    // The enumeration column of the caller is kept only if the caller raised the flag, as
    // OpenBracket does for a list. The flag is lowered at once, so that translations nested deeper
    // start without that column.
    if (InheritedEnumContext == 0) {
        EnumTable = 0;
        EnumColumn = 0;
    }
    InheritedEnumContext = 0;
    // Class 0 means that there is no context class. The check comes after the Restore object is
    // set up, so the state already changed above is put back on this way out too.
    if (contextClass != 0 && !IsClassIdValid(contextClass)) return report(Fail(kMsgInvalidObject));
    contextClass_ = contextClass;
    contextType_ = ClassIdType(contextClass);
    ObjectType = contextType_;

    // Constructed last because it copies the context class from the coder, and because its first
    // step relies on the depth and enumeration state prepared above.
    Translation translation(*this, table, source, tables, code, allowedTables);
    const int16_t result = translation.Run(position);
    return result < 0 ? report(result) : 0;
}

}  // namespace zad
