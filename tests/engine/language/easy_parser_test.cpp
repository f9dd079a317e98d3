/*
 * Feeds short declaration texts to TEasyParser and compares either the entries it puts into a list
 * or the code, argument and position of the EParser it throws. A text goes through a memory stream
 * that the parser reads; Start fetches the first token, and ParseDeclarations or repeated
 * NextToken calls carry on from there. The raw TEasyDeclaration records are turned into Decl
 * values so that whole lists can be compared with ==. The last test does the same with random
 * input and checks the limits of whatever comes out.
 */
#include "engine/language/easy_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/memory_stream.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fuzz_run.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// Holds the used part of a TEasyDeclaration. The vector keeps just the filled dimensions, so the
// defaulted == does not look at leftover places of the record's array.
struct Decl {
    AnsiString Name;
    int IsVar;
    int TypeId;
    // One entry per dimension; -1 stands for empty brackets, so "Integer[]" gives {-1} while a
    // plain "Integer" gives an empty vector.
    std::vector<int32_t> Dimensions;

    bool operator==(const Decl&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the same
// namespace as Decl; without it a failed comparison prints raw bytes.
std::ostream& operator<<(std::ostream& os, const Decl& d) {
    os << "{" << d.Name << ", var " << d.IsVar << ", type " << d.TypeId << ", [";
    for (int32_t x : d.Dimensions) os << x << " ";
    return os << "]}";
}

// What parsing a text gave: the entries, or the error's code and argument.
struct ParseResult {
    std::vector<Decl> Decls;
    int32_t Code = 0;
    AnsiString Argument;
};

// A text in a memory stream with a parser reading it.
struct ParserOn {
    explicit ParserOn(std::string_view text) {
        stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
        // The parser reads on from the stream's position, so the position goes back to 0 after the
        // write; otherwise reading would start behind the text.
        stream.SetPosition(0);
        // Source points at the sibling member, so a ParserOn must stay where it was built: a
        // copied parser would still read the first object's stream.
        parser.Source = &stream;
    }
    // Declared before the parser, and therefore destroyed after it, so that Source stays valid for
    // the parser's whole life.
    TzfMemoryStream stream;
    TEasyParser parser;
};

ParseResult Parse(std::string_view text) {
    ParserOn p(text);
    // Lives outside the try block so that entries added before an EParser can still be copied out
    // below.
    TDynArray list(kEasyDeclarationCapacity, sizeof(TEasyDeclaration));
    ParseResult result;
    try {
        p.parser.Start();
        p.parser.ParseDeclarations(list);
    } catch (const EParser& e) {
        result.Code = e.Code;
        result.Argument = e.Message();
    }
    for (int32_t i = 0; i < list.Count(); ++i) {
        TEasyDeclaration d;
        list.ReadItem(i, &d);
        result.Decls.push_back(
            Decl{d.Name(), d.IsVar, d.TypeId,
                 std::vector<int32_t>(d.Dimensions, d.Dimensions + d.DimensionCount)});
    }
    return result;
}

// The kinds of the tokens of text up to the end (the end itself not listed).
std::vector<int> TokenKinds(std::string_view text) {
    ParserOn p(text);
    std::vector<int> kinds;
    p.parser.Start();
    // Start has already read the first token, so a kind is stored before NextToken moves on. The
    // guard ends the loop after 100 tokens if the scanner ever stops advancing, which turns a hang
    // into a failed comparison.
    for (int guard = 0; p.parser.Token != kEasyTokEnd && guard < 100; ++guard) {
        kinds.push_back(p.parser.Token);
        p.parser.NextToken();
    }
    return kinds;
}

}  // namespace

TEST(EasyParser, ParsesDeclarations) {
    struct Case {
        std::string_view text;
        std::vector<Decl> decls;
    };
    // The type ids in this table are Integer 1, Real and Number 2, String 3, Time 4, Date 5,
    // DateTime 6 and Object 7. In the last row the name has 52 letters; the alphabet once plus A
    // to N makes the 40 that are kept.
    const Case cases[] = {
        {"X: Real", {{"X", 0, 2, {}}}},
        {"Table, FieldNo: Integer; EnumName: String",
         {{"Table", 0, 1, {}}, {"FieldNo", 0, 1, {}}, {"EnumName", 0, 3, {}}}},
        {"VAR Marks: Integer[]", {{"Marks", 1, 1, {-1}}}},
        {"Grid: Integer[3 4]", {{"Grid", 0, 1, {3, 4}}}},
        {"Grid: Integer[3, 4]", {{"Grid", 0, 1, {3, 4}}}},
        {"n: integer", {{"n", 0, 1, {}}}},
        {"N: NUMBER; T: time; D: Date; S: DateTime; O: Object",
         {{"N", 0, 2, {}}, {"T", 0, 4, {}}, {"D", 0, 5, {}}, {"S", 0, 6, {}}, {"O", 0, 7, {}}}},
        // VAR covers one group only.
        {"var A, B: Real; C: Real", {{"A", 1, 2, {}}, {"B", 1, 2, {}}, {"C", 0, 2, {}}}},
        // "-" inside a name belongs to it; "$" may start one; umlauts are letters.
        {"Search-Condition: String", {{"Search-Condition", 0, 3, {}}}},
        {"$Name: String", {{"$Name", 0, 3, {}}}},
        {"Größe_2: Real"_ansi, {{AnsiString("Größe_2"_ansi), 0, 2, {}}}},
        // Dimensions are rounded to the nearest integer.
        {"A: Real[2.6 10]", {{"A", 0, 2, {3, 10}}}},
        {"A: Real[1,2,3,4,5,6,7,8,9,10]", {{"A", 0, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}},
        // Anything but ";" ends the list: a line break, a comment, other text.
        {"A: Integer\r\nB: Real", {{"A", 0, 1, {}}}},
        {"A: Integer .. the rest", {{"A", 0, 1, {}}}},
        {"A: Integer) junk (", {{"A", 0, 1, {}}}},
        // Names are cut to 40 characters.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ: Real",
         {{"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", 0, 2, {}}}},
    };
    for (const Case& c : cases) {
        const ParseResult r = Parse(c.text);
        EXPECT_EQ(r.Code, 0) << c.text;
        // Comparing the whole vector also catches surplus entries and a wrong order, not just
        // wrong fields.
        EXPECT_EQ(r.Decls, c.decls) << c.text;
    }
}

TEST(EasyParser, ErrorsCarryTheirCodeAndArgument) {
    struct Case {
        std::string_view text;
        int32_t code;
        AnsiString argument;
    };
    // Three outcomes are told apart: 50 carries the unknown type name, 45 the character that
    // starts no token, and 102 has an empty argument because a required part is absent. "A:
    // Integer;" gives 102 since a ";" demands another declaration after it.
    const Case cases[] = {
        {"X: Variant", 50, "Variant"},
        {"X: TableField", 50, "TableField"},
        // OleObject and Bit are type names of the compiler, not of declarations.
        {"X: OleObject", 50, "OleObject"},
        // The comment stands where a declaration is required.
        {"Select: Integer; ...", 102, ""},
        {"A: Integer;", 102, ""},
        {"A: Integer; 'abc", 102, ""},
        {"}", 45, "}"},
        {"A: Integer; B\r: Real", 45, "\r"},
        {"A: Integer; B\n: Real", 45, "\n"},
        {"A: Integer; B@: Real", 45, "@"},
        {"", 102, ""},
        {"A Integer", 102, ""},
        {"A, : Integer", 102, ""},
        {"A: ", 102, ""},
        {"A: 12", 102, ""},
        {"A: ..Integer", 102, ""},
        {"VAR ..", 102, ""},
        {"VAR: Integer", 102, ""},
        {"A: Real[x]", 102, ""},
        {"A: Real[3,]", 102, ""},
        {"A: Real[3", 102, ""},
        // The record holds ten dimensions; an eleventh is refused.
        {"A: Real[1,2,3,4,5,6,7,8,9,10,11]", 102, ""},
    };
    for (const Case& c : cases) {
        const ParseResult r = Parse(c.text);
        EXPECT_EQ(r.Code, c.code) << c.text;
        EXPECT_EQ(r.Argument, c.argument) << c.text;
    }
}

TEST(EasyParser, EntriesBeforeAnErrorStayInTheList) {
    // The group before the ";" is stored before the next one is read, so a caller that catches the
    // error finds A in the list but no trace of B.
    const ParseResult r = Parse("A: Integer; B: Nope");
    EXPECT_EQ(r.Code, 50);
    EXPECT_EQ(r.Decls, (std::vector<Decl>{{"A", 0, 1, {}}}));
}

TEST(EasyParser, ScansTheTokenTable) {
    // Blanks keep the characters apart; without them neighbours such as "<" and ">" would join
    // into one token.
    EXPECT_EQ(TokenKinds("; , ( ) = : < > # - + * / \\ [ ] _ ! ? ."),
              (std::vector<int>{6,  10, 4,  11, 14, 5,  16, 17, 25, 19,
                                20, 30, 31, 42, 33, 34, 38, 39, 40, 28}));
    // The CR LF pair at the end gives a single 12, not one token for each character.
    EXPECT_EQ(TokenKinds("<= >= <> := \r\n"), (std::vector<int>{15, 18, 26, 24, 12}));
    // The longest token is taken from the left: "<>=" splits into "<>" (26) and "=" (14), and
    // ":==" into ":=" (24) and "=" (14).
    EXPECT_EQ(TokenKinds("<>= :=="), (std::vector<int>{26, 14, 24, 14}));
    // English and German spellings share a kind whatever their letter case: "procedure" and
    // "Prozedur" are both 2, "EndProc" and "endproz" both 3.
    EXPECT_EQ(TokenKinds("procedure Prozedur VarDef uses var EndProc endproz DllProc library "
                         "const include name"),
              (std::vector<int>{2, 2, 9, 1, 27, 3, 3, 32, 35, 37, 41, 8}));
    // Either quote character delimits a string, and the other one is plain content inside it, so
    // "x'y" in double quotes stays one token of kind 29.
    EXPECT_EQ(TokenKinds("12 1.5 'a b' \"x'y\""), (std::vector<int>{21, 21, 29, 29}));
}

TEST(EasyParser, TokenTextsAndValues) {
    ParserOn p("  'it''s' 12.5 Abc-d_1 .. comment\r\n");
    p.parser.Start();
    EXPECT_EQ(p.parser.Token, kEasyTokString);
    // The text keeps its quotes, and a doubled quote is no escape: 'it''s' is read as two literals
    // standing side by side.
    EXPECT_EQ(p.parser.TokenText, "'it'");
    p.parser.NextToken();  // the second literal: 's'
    EXPECT_EQ(p.parser.TokenText, "'s'");
    p.parser.NextToken();
    EXPECT_EQ(p.parser.Token, kEasyTokNumber);
    EXPECT_EQ(p.parser.TokenText, "12.5");
    EXPECT_EQ(p.parser.NumberValue, 12.5);
    p.parser.NextToken();
    EXPECT_EQ(p.parser.TokenText, "Abc-d_1");
    // NextToken returns false on reaching the comment, but true at the line end and at the end of
    // the text below.
    EXPECT_FALSE(p.parser.NextToken());
    EXPECT_EQ(p.parser.Token, kEasyTokComment);
    EXPECT_TRUE(p.parser.NextToken());
    EXPECT_EQ(p.parser.Token, kEasyTokLineEnd);
    EXPECT_TRUE(p.parser.NextToken());
    EXPECT_EQ(p.parser.Token, kEasyTokEnd);
    // Reading past the end is allowed and stays at the end token, so a caller's loop need not
    // count its calls.
    EXPECT_TRUE(p.parser.NextToken());
    EXPECT_EQ(p.parser.Token, kEasyTokEnd);
}

TEST(EasyParser, ErrorReportsLineColumnAndLineText) {
    struct Case {
        std::string_view text;
        int32_t code;
        int32_t line;
        int32_t column;
        AnsiString lineText;
    };
    // Lines count from 0 and the column is the number of characters read in the line. In the first
    // case 8 characters, the tab and "Y: Foo" make 15, while the line text is 16 long because of
    // the two blanks.
    const Case cases[] = {
        // A tab counts one column and shows as two blanks.
        {"X: Real;\tY: Foo", 50, 0, 15, "X: Real;  Y: Foo"},
        // A carriage return starts a new line; the scanner has read one
        // character past the lone CR when it reports it.
        {"A: Integer; B\r: Real", 45, 1, 1, ":"},
        // A line feed changes no position.
        {"A: Integer\n;", 45, 0, 11, "A: Integer;"},
    };
    for (const Case& c : cases) {
        ParserOn p(c.text);
        TDynArray list(kEasyDeclarationCapacity, sizeof(TEasyDeclaration));
        try {
            p.parser.Start();
            p.parser.ParseDeclarations(list);
            // Without this a parser that throws nothing would pass, as the other checks stand in
            // the catch block.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EParser& e) {
            EXPECT_EQ(e.Code, c.code) << c.text;
            EXPECT_EQ(e.Line, c.line) << c.text;
            EXPECT_EQ(e.Column, c.column) << c.text;
            EXPECT_EQ(e.LineText, c.lineText) << c.text;
        }
    }
}

TEST(EasyParser, RaiseExpectedNamesTheFirstKeywordOfTheKind) {
    struct Case {
        uint8_t kind;
        int32_t code;
        AnsiString argument;
    };
    const Case cases[] = {
        {kEasyTokProcedure, 56, "PROCEDURE"},
        {kEasyTokEndProc, 56, "ENDPROC"},
        {kEasyTokVar, 56, "VAR"},
        {kEasyTokColon, 102, ""},
    };
    for (const Case& c : cases) {
        // A fresh parser without Source or Start is enough here: the error is built from the token
        // kind alone. Kinds with a keyword give 56 and its capitals, a kind without one gives 102.
        TEasyParser parser;
        try {
            parser.RaiseExpected(c.kind);
        } catch (const EParser& e) {
            EXPECT_EQ(e.Code, c.code);
            EXPECT_EQ(e.Message(), c.argument);
        }
    }
}

TEST(EasyParser, ContextFindsTypesIgnoringAsciiCase) {
    TEasyContext context;
    EXPECT_EQ(context.FindType("REAL"), 2);
    EXPECT_EQ(context.FindType("number"), 2);
    EXPECT_EQ(context.FindType("dateTIME"), 6);
    // 0 means no such type, which is why valid type ids start at 1.
    EXPECT_EQ(context.FindType("Variant"), 0);
    EXPECT_EQ(context.FindType(""), 0);
}

// Random bytes, and random runs of declaration tokens, must give entries or
// an EParser with one of the parser's codes, and nothing else.
// BELVORA_FUZZ_ITERATIONS=n runs n texts instead, by hand.
TEST(EasyParser, FuzzRandomTextsFailCleanly) {
    // The fixed default seed makes a failing case repeatable from its number.
    const auto [iterations, seed] = testsupport::FuzzRunFromEnvironment(4000, 20240611);
    // The pieces are chosen to form near-valid declarations often. "99999999999" is beyond 32
    // bits, and the NUL byte is built by count because a literal would end at it.
    const std::vector<std::string> tokens = {
        "A",
        "Bc",
        "VAR",
        "var",
        "Integer",
        "Real",
        "String",
        "Date",
        "Foo",
        ":",
        ";",
        ",",
        "[",
        "]",
        "3",
        "2.5",
        "99999999999",
        " ",
        "\t",
        "\r\n",
        "\r",
        "..",
        "'",
        "\"",
        "x-y",
        "$z",
        std::string("Größe"_ansi),
        "<=",
        ":=",
        "}",
        std::string(1, '\0'),
    };
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(0, 60);
    // An int distribution, since the standard does not allow character types here; the cast below
    // turns the value into a byte.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<size_t> pick(0, tokens.size() - 1);
    for (int i = 0; i < iterations; ++i) {
        std::string text;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
            if (i % 2 == 0) {
                text += static_cast<char>(byte(rng));
            } else {
                text += tokens[pick(rng)];
            }
        }
        // Parse catches EParser alone, so an exception of another type escapes and fails the test.
        const ParseResult r = Parse(text);
        EXPECT_TRUE(r.Code == 0 || r.Code == 45 || r.Code == 50 || r.Code == 102)
            << "code " << r.Code << " for case " << i;
        for (const Decl& d : r.Decls) {
            EXPECT_LE(d.Name.size(), 40u);
            EXPECT_LE(d.Dimensions.size(), 10u);
            EXPECT_TRUE(d.TypeId >= 1 && d.TypeId <= 7);
        }
    }
}
