/*
 * Checks the translator that turns formula text into byte code, mostly by comparing its output
 * byte for byte with hand-written sequences. A test passes text and a context table to the
 * fixture's helpers or to Coder() directly, then looks at the code, the set of tables it reads, or
 * the negative status with its error argument. Aggregates leave variables behind in services, so
 * some tests read the variable number out of the code and inspect the object stored there. A few
 * run the token compiler on the same text to compare the two. Relations attached to the session
 * and object classes registered by name are set up before the compile that needs them and removed
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/language/byte_code.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"
#include "engine/language/error_object.h"
#include "engine/language/variables.h"
#include "engine/storage/zad_date.h"
#include "tests/engine/language/compiler_fixture.h"

namespace zad::compilertest {
namespace {

// GoogleTest builds a new fixture object for each test, so settings made through Coder() or
// Solver() start afresh. Object classes are registered through free functions instead, which is
// why the tests that add them also unregister them.
class TranslatorTest : public CompilerFixture {};

// One text, the table it is compiled in, and the exact code expected. Text is a view, so it has to
// point at storage that outlives the case, as the string literals here do.
struct CodeCase {
    std::u16string_view Text;
    int16_t Table;
    std::string Code;
};

TEST_F(TranslatorTest, ColumnsTablesAndLinkPaths) {
    // A plain column is 185, the table number, then the column number in two bytes, low byte
    // first. A path through a link is 254, the number of links, then one three-byte table and
    // column step per link, and last the target column. So Art.Preis has count 1 and two steps,
    // while Artikel.Preis names the table itself and needs no path. Operators appear as their
    // character codes: 42 is "*", 43 is "+".
    const CodeCase cases[] = {
        {u"Preis * 2", kArtikel, Bytes({185, kArtikel, kPreis, 0, 42, 68, 2})},
        {u"Art.Preis", kPositionen, Bytes({254, 1, kPositionen, kArt, 0, kArtikel, kPreis, 0})},
        {u"Artikel.Preis", kPositionen, Bytes({185, kArtikel, kPreis, 0})},
        {u"$Kunden.Name", kPositionen, Bytes({185, kKunden, 1, 0})},
        {u"{Menge}+Menge", kPositionen,
         Bytes({185, kPositionen, kMenge, 0, 43, 185, kPositionen, kMenge, 0})},
        {u"Kunden", kArtikel, Bytes({69, kKunden})},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        std::string code;
        TZadTableSet tables;
        ASSERT_EQ(Coder().Compile(0, c.Table, WideString(c.Text), tables, code), 0);
        EXPECT_EQ(code, c.Code);
    }
    // Only the first table of a path is in the code's tables.
    std::string code;
    // A fresh set, so that nothing the loop above compiled can be in it.
    TZadTableSet tables;
    ASSERT_EQ(Coder().Compile(0, kPositionen, u"Art.Preis", tables, code), 0);
    EXPECT_EQ(tables, TableSetOf(kPositionen));
}

// Code holds the positive message number; the compiler returns it negated, so the checks negate it
// too. Argument is the part of the text, or the missing token, that the message is about.
struct ErrorCase {
    std::u16string_view Text;
    int16_t Table;
    int16_t Code;
    std::u16string_view Argument;
};

// A failed compile reports in three places that must agree: the return value, the argument in
// ErrorText, and services, which keeps the same code along with the whole source text. The
// argument is narrower than the source: "Xyz + 1" reports just "Xyz", and "(Preis" reports the ")"
// it lacks.
TEST_F(TranslatorTest, NamesThatDoNotResolve) {
    const ErrorCase cases[] = {
        // In Artikel and Kunden, not in the context table.
        {u"Name", kPositionen, kMsgAmbiguousName, u"Name"},
        {u"Art.Nix", kPositionen, kMsgNotAField, u"Art.Nix"},
        {u"Menge.Preis", kPositionen, kMsgSyntaxError, u"Menge.Preis"},
        {u"Xyz + 1", kArtikel, kMsgUnknownName, u"Xyz"},
        {u"(Preis", kArtikel, kMsgIncomplete, u")"},
        {u"'offen", kArtikel, kMsgIncomplete, u"'offen"},
        {u"Preis % 2", kArtikel, kMsgNotAllowedHere, u"%"},
        {u"Preis as Geld", kArtikel, kMsgUnknownType, u"Geld"},
        {u"D'31.2.2020'", kArtikel, kMsgBadDate, u"31.2.2020"},
        {u"Sum()", kArtikel, kMsgMissingArguments, u""},
        {u"Sum(Name)", kArtikel, kMsgAggregateNotNumeric, u""},
        {u"@Wert", kArtikel, kMsgUnknownName, u"Wert"},
        {u"ExecMacro(Berichte, 1)", kArtikel, kMsgModuleNotFound, u"Berichte"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        std::string code;
        TZadTableSet tables;
        EXPECT_EQ(Coder().Compile(0, c.Table, WideString(c.Text), tables, code), -c.Code);
        EXPECT_EQ(Coder().ErrorText, c.Argument);
        EXPECT_EQ(services.LastErrorCode, -c.Code);
        EXPECT_EQ(services.ErrorSource, c.Text);
    }
    std::string code;
    TZadTableSet tables;
    // The first argument is the id of the class whose members are in scope, 0 for none. An id that
    // belongs to no class fails even though the text "1" is valid by itself.
    EXPECT_EQ(Coder().Compile(77, kArtikel, u"1", tables, code), -kMsgInvalidObject);
}

TEST_F(TranslatorTest, LinkPathsEndAfterFifteenSteps) {
    testsupport::MemRelation knoten(&services, 5, "Knoten.dat");
    // The link leads back to its own table, so a path of any length can be written with a single
    // relation.
    knoten.AddColumn(std::make_unique<TZadAdlColumnDef>("Next", "Knoten", 0, kColumnLink));
    knoten.AddColumn("Wert", kColumnLongInt);
    knoten.Activate(0);
    session.Attach(4, &knoten);
    std::u16string path;
    for (int i = 0; i < 15; ++i) path += u"Next.";
    std::string code;
    ASSERT_EQ(Compile(path + u"Wert", code, 4), 0);
    // Two header bytes, then 15 link steps and the final column at three bytes each: 2 + 16 * 3 =
    // 50.
    ASSERT_EQ(code.size(), 2u + 16 * 3);
    EXPECT_EQ(static_cast<uint8_t>(code[1]), 15);
    // The last step is table 4, column 2, which is Wert: columns are numbered from 1 in the order
    // they were added.
    EXPECT_EQ(code.substr(code.size() - 3), Bytes({4, 2, 0}));
    // One more "Next." makes 16 links, which is over the limit.
    EXPECT_EQ(Compile(u"Next." + path + u"Wert", code, 4), -kMsgTooComplex);
    // The session was given the address of a local relation, so it has to let go of it before the
    // function returns.
    session.Detach(4);
}

TEST_F(TranslatorTest, RelationColumnsStepThroughTheirRelationTable) {
    // Kunden gets a Relation column to Artikel, kept in "Bezug.rel" whose
    // first link leads back to Kunden.
    testsupport::MemRelation kundenMitBezug(&services, 5, "Stamm.dat");
    kundenMitBezug.AddColumn("Nummer", kColumnLongInt);
    kundenMitBezug.AddColumn(
        std::make_unique<TZadAdlColumnDef>("Bezug", "Artikel", 0, kColumnRelation));
    kundenMitBezug.Activate(0);
    // Column 1 leads back to the owning table and column 2 to the target. The expected path below
    // therefore goes through table 5, column 2.
    testsupport::MemRelation bezug(&services, 5, "Bezug.rel");
    bezug.AddColumn(std::make_unique<TZadAdlColumnDef>("Kunde", "Stamm", 0, kColumnLink));
    bezug.AddColumn(std::make_unique<TZadAdlColumnDef>("Artikel", "Artikel", 0, kColumnLink));
    bezug.Activate(0);
    session.Attach(4, &kundenMitBezug);
    session.Attach(5, &bezug);

    // The translator records the relation table and its link to Artikel.
    EXPECT_EQ(Compiled(u"Bezug.Preis", 4), Bytes({254, 1, 5, 2, 0, kArtikel, kPreis, 0}));
    // The token compiler goes to the target directly.
    std::string code;
    // The same text gives table 4, column 2 here, which is the Relation column itself, instead of
    // the link inside table 5.
    ASSERT_EQ(CompileTokens(u"Bezug.Preis", false, code, 4), 0);
    EXPECT_EQ(code, Bytes({254, 1, 4, 2, 0, kArtikel, kPreis, 0}));
    // A Relation step only comes first; a column that is neither Link nor
    // Relation has no step.
    testsupport::MemRelation auftrag(&services, 5, "Auftrag.dat");
    auftrag.AddColumn(std::make_unique<TZadAdlColumnDef>("Kunde", "Stamm", 0, kColumnLink));
    auftrag.Activate(0);
    session.Attach(6, &auftrag);
    EXPECT_EQ(Compiled(u"Kunde.Nummer", 6), Bytes({254, 1, 6, 1, 0, 4, 1, 0}));
    // Here the Relation column is the second step, after the link Kunde, and the path is refused
    // as too complex.
    EXPECT_EQ(Compile(u"Kunde.Bezug.Preis", code, 6), -kMsgTooComplex);
    EXPECT_EQ(Compile(u"Art.Status.Preis", code, kPositionen), -kMsgSyntaxError);
    EXPECT_EQ(Coder().ErrorText, u"Art.Status.Preis");
    session.Detach(6);
    session.Detach(5);
    // Table 4 is still attached, so Bezug itself resolves, but its relation table has gone. The
    // error names the target table Artikel, not the relation table.
    EXPECT_EQ(Compile(u"Bezug.Preis", code, 4), -kMsgTableNotOpen);
    EXPECT_EQ(Coder().ErrorText, u"Artikel");
    session.Detach(4);
}

TEST_F(TranslatorTest, Literals) {
    // Whole numbers take the smallest form that holds them: 68 with one byte up to 255, 67 with
    // two bytes for 256, and 66 with eight bytes for 65536, low byte first. A string is 65, a
    // two-byte character count and UTF-16 units, so ^M is a single character 13. After a column
    // and ":" the text 8.2 is read as 8, a dot (46) and 2, not as a decimal number. Constants side
    // by side, as in "255 256", are translated one after the other with no operator between them.
    const CodeCase cases[] = {
        {u"'It''s'", kArtikel, StringConstant(u"It's")},
        {u"\"a'b\"", kArtikel, StringConstant(u"a'b")},
        {u"L 10", kArtikel, Bytes({89, 68, 10})},
        {u"R 5", kArtikel, Bytes({90, 68, 5})},
        {u"Preis:10F", kArtikel, Bytes({185, kArtikel, kPreis, 0, 58, 68, 10, 70})},
        {u"Preis:8.2", kArtikel, Bytes({185, kArtikel, kPreis, 0, 58, 68, 8, 46, 68, 2})},
        {u"^M", kArtikel, Bytes({65, 1, 0, 13, 0})},
        {u"2 .. the rest is a comment", kArtikel, Bytes({68, 2})},
        {u"255 256", kArtikel, Bytes({68, 255, 67, 0, 1})},
        {u"65536", kArtikel, Bytes({66, 0, 0, 1, 0, 0, 0, 0, 0})},
        {u"NULL Ja False", kArtikel, Bytes({63, 68, 1, 68, 0})},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        EXPECT_EQ(Compiled(c.Text), c.Code);
    }
    // A date literal and a quoted date-time (day number and the day's
    // fraction as a Real).
    std::string code = Compiled(u"1.5.2020");
    ASSERT_EQ(code.size(), 5u);
    EXPECT_EQ(static_cast<uint8_t>(code[0]), 95);
    code = Compiled(u"T'1.5.2020 12:00'");
    ASSERT_EQ(code.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(code[0]), 64);
    double day = 0;
    // The Real starts at offset 1 and may be unaligned, so it is copied out instead of being read
    // through a cast pointer.
    std::memcpy(&day, code.data() + 1, sizeof day);
    // Noon is half a day, hence the day number plus 0.5.
    EXPECT_DOUBLE_EQ(day, DateToDayNumber(PackDate(2020, 5, 1)) + 0.5);
}

TEST_F(TranslatorTest, EnumValuesWithAndWithoutContext) {
    // With 0 a bare value is expanded into a full comparison: column, 130 for "=", then the
    // value's number. With 1, set further down, it becomes the number alone.
    Coder().PlainEnumValues = 0;
    // A bare value tests its column; after the column and "=" the context
    // gives the value alone.
    EXPECT_EQ(Compiled(u"offen"), Bytes({185, kArtikel, kStatus, 0, 130, 68, 1}));
    EXPECT_EQ(Compiled(u"Status = erledigt"), Bytes({185, kArtikel, kStatus, 0, 130, 68, 2}));
    // The context set by "Status =" outlasts the operand Preis, so erledigt after the "+" is still
    // just its number 2.
    EXPECT_EQ(Compiled(u"Status = Preis + erledigt"),
              Bytes({185, kArtikel, kStatus, 0, 130, 185, kArtikel, kPreis, 0, 43, 68, 2}));
    Coder().PlainEnumValues = 1;
    std::string code;
    TZadTableSet tables;
    ASSERT_EQ(Coder().Compile(0, kKunden, u"erledigt", tables, code), 0);
    EXPECT_EQ(code, Bytes({68, 2}));
    // The code reads no column, yet the table that defines the value is still recorded in the set.
    EXPECT_EQ(tables, TableSetOf(kArtikel));
    // An "in" list keeps the enum context of its column.
    EXPECT_EQ(Compiled(u"Status in [erledigt]"),
              Bytes({185, kArtikel, kStatus, 0, 138, 224, 2, 0, 0, 0, 68, 2}));
}

TEST_F(TranslatorTest, StrictModeLetsVariablesShadowCatalogueWords) {
    EXPECT_EQ(Compiled(u"now"), Bytes({207, 34}));
    // In strict mode a predefined variable wins over the catalogue word of the same name, so "now"
    // changes from a 207 word to 255 with the variable's number. The mode is switched back before
    // the remaining words are checked.
    Solver().SetStrictMode(1);
    const uint16_t now = TZadVariables::PredefinedNumber(kPredefNow);
    EXPECT_EQ(Compiled(u"now"), Bytes({255, now & 0xFF, now >> 8}));
    Solver().SetStrictMode(0);
    EXPECT_EQ(Compiled(u"Default"), Bytes({223, 0, 0}));
    EXPECT_EQ(Compiled(u"Preis as Integer"), Bytes({185, kArtikel, kPreis, 0, 186, 1, 0}));
}

TEST_F(TranslatorTest, AggregatesShareTheirStatisticVariable) {
    // The two calls differ in blanks only. The variable is found by the compiled form of the
    // aggregate, so both yield the same three bytes, with the "+" at index 3 between them.
    const std::string twice = Compiled(u"Sum(Preis) + Sum( Preis )");
    ASSERT_EQ(twice.size(), 7u);
    EXPECT_EQ(twice.substr(0, 3), twice.substr(4, 3));
    EXPECT_EQ(static_cast<uint8_t>(twice[0]), 255);
    // Each char goes through uint8_t first: where char is signed, a byte above 127 would turn
    // negative and spoil the upper bits of the result.
    const uint16_t number = static_cast<uint8_t>(twice[1]) | static_cast<uint8_t>(twice[2]) << 8;
    const auto* statistic =
        dynamic_cast<const TZadStatisticFunction*>(services.Variables.GetVariable(number));
    ASSERT_NE(statistic, nullptr);
    // The variable's name is the aggregate's own code followed by its argument's code, not the
    // source text. That is what lets a later, identical aggregate find it again.
    EXPECT_EQ(statistic->Name, Bytes({227, 4, 0, 185, kArtikel, kPreis, 0}));
    EXPECT_EQ(statistic->Type, kVariantReal);
    EXPECT_EQ(statistic->TableSet, TableSetOf(kArtikel));

    // The level is part of the aggregate's identity: Sum[2](Preis) gets a variable of its own, and
    // repeating it returns that same one.
    const std::string level2 = Compiled(u"Sum[2](Preis)");
    ASSERT_EQ(level2.size(), 3u);
    EXPECT_NE(level2, twice.substr(0, 3));
    EXPECT_EQ(Compiled(u"Sum[2](Preis)"), level2);
    // Count takes any type and counts as Integer; Avg gives Real.
    const std::string count = Compiled(u"Count(Name)");
    const uint16_t countNumber = static_cast<uint8_t>(count[1]) | static_cast<uint8_t>(count[2])
                                                                      << 8;
    EXPECT_EQ(services.Variables.GetVariable(countNumber)->Type, kVariantInteger);
}

TEST_F(TranslatorTest, StatementWordsTranslateTheirArguments) {
    // After 138 for "in" comes 224 with a four-byte length. The list 1, 2 takes five bytes: 68 1,
    // the comma 44, 68 2.
    EXPECT_EQ(Compiled(u"Preis in [1, 2]"),
              Bytes({185, kArtikel, kPreis, 0, 138, 224, 5, 0, 0, 0, 68, 1, 44, 68, 2}));
    // A record scan: its condition's tables, the condition as short text,
    // the suffix "S".
    std::string expected = Bytes({216});
    TZadTableSet scanned = TableSetOf(kPositionen);
    expected.append(reinterpret_cast<const char*>(scanned.Bytes.data()), kTableSetSize);
    // The 7 counts the condition's bytes: four for the column, one for ">" and two for the
    // constant 1. The suffix byte follows outside that count.
    expected += Bytes({7, 185, kPositionen, kMenge, 0, 133, 68, 1, 71});
    std::string code;
    TZadTableSet tables;
    ASSERT_EQ(Coder().Compile(0, kPositionen, u"Sel(Menge > 1)S", tables, code), 0);
    EXPECT_EQ(code, expected);
    // The scanned table is stored inside the code and stays out of the set handed to the caller,
    // so the surrounding formula does not appear to depend on it.
    EXPECT_TRUE(TableSetIsEmpty(tables));
    // Only the suffix differs between the two scans, so the last byte is swapped and the rest of
    // the expected code reused.
    expected.back() = static_cast<char>(43);
    EXPECT_EQ(Compiled(u"Sel(Menge > 1)+", kPositionen), expected);

    // Nested code behind a one-byte count: 255 bytes fit, 256 do not.
    const std::u16string fits = u"Print('" + std::u16string(126, u'x') + u"')";
    code = Compiled(fits);
    EXPECT_EQ(code.size(), 2u + 255);
    EXPECT_EQ(static_cast<uint8_t>(code[1]), 255);
    const std::u16string tooLong = u"Print('" + std::u16string(127, u'x') + u"')";
    EXPECT_EQ(Compile(tooLong, code), -kMsgTooComplex);
    EXPECT_EQ(Compiled(u"Fields(Name)"), Bytes({221, 4, 185, kArtikel, kArtikelName, 0}));
}

TEST_F(TranslatorTest, HostEventsAcceptNamesAndModules) {
    // The callbacks below capture these locals by reference, so they may only be called while this
    // test is running.
    std::vector<std::string> modules;
    int macros = 0;
    // The host decides whether an @ name is known; any result but 1 here leads to the unknown-name
    // error. An accepted name is stored as 72, a length byte and one byte per character.
    Solver().Host.NameAccepted = [](std::u16string_view name) { return name == u"Wert" ? 1 : 0; };
    Solver().Host.ModuleCheck = [&](std::string_view module) {
        modules.emplace_back(module);
        return 1;
    };
    Solver().Host.MacroDone = [&] { ++macros; };
    EXPECT_EQ(Compiled(u"@Wert"), Bytes({72, 4, 'W', 'e', 'r', 't'}));
    std::string code;
    EXPECT_EQ(Compile(u"@Anders", code), -kMsgUnknownName);
    // The bare module name becomes a string constant without its surrounding blanks, and the host
    // is asked about it in that trimmed form.
    EXPECT_EQ(Compiled(u"ExecMacro( Berichte, 2)"),
              Bytes({220, 40}) + StringConstant(u"Berichte") + Bytes({44, 68, 2, 41}));
    EXPECT_EQ(modules, std::vector<std::string>{"Berichte"});
    EXPECT_EQ(macros, 1);
}

// A global class whose method takes an argument.
class RechnerClass : public TEasyObjectClass {
public:
    using TEasyObjectClass::TEasyObjectClass;
    // The class adds no behaviour of its own; a plain object carrying the owner and class id is
    // enough, and the caller takes ownership of it.
    std::unique_ptr<TEasyObject> CreateInstance(int16_t owner, int16_t classId) override {
        return std::make_unique<TEasyObject>(owner, classId);
    }
};

// Keeps the class registered for the lifetime of the object. A failed ASSERT returns from the test
// early, and the destructor still removes the class then.
class RechnerScope {
public:
    RechnerScope() {
        static constexpr TEasyMemberDeclaration kMembers[] = {
            {1, "Doppelt", "", "x: Integer", 0, 0, "Integer", ""},
        };
        std::vector<TMemberAttributes> members;
        EXPECT_EQ(BuildMemberAttributes(kMembers, members), 0);
        EXPECT_NE(RegisterObjectClass(std::make_unique<RechnerClass>(":Rechner", members)), 0);
    }
    ~RechnerScope() { UnregisterObjectClass(":Rechner"); }
};

TEST_F(TranslatorTest, MemberArgumentsGoThroughTheTokenCompiler) {
    RechnerScope rechner;
    // By its name alone the member is a class-level call whose arguments the
    // translator reads itself.
    const int16_t id = TZadCoder::FindGlobalMember("Doppelt");
    ASSERT_GE(id, 0);
    // The semicolon is carried over as 59 and both arguments are taken, although the member
    // declares a single parameter. The same text fails further down, where the token compiler
    // reads the arguments.
    EXPECT_EQ(Compiled(u"Doppelt(1; 2)"),
              Bytes({232, id & 0xFF, id >> 8, 40, 68, 1, 59, 68, 2, 41}));

    // In the context of its class it is a method whose argument list the
    // token compiler compiles.
    const int16_t rechnerClass = TZadCoder::FindObjectClass(":Rechner");
    const auto compileIn = [&](std::u16string_view text, std::string& code) {
        TZadTableSet tables;
        return Coder().Compile(rechnerClass, kArtikel, WideString(text), tables, code);
    };
    // 183 followed by the member's number, 1 as declared in RechnerScope, low byte first.
    const std::string method = Bytes({183, 1, 0});
    std::string code;
    // The token compiler stops at the closing parenthesis; the translator then carries on with "*
    // 2" behind it.
    ASSERT_EQ(compileIn(u"Doppelt(Preis + 1) * 2", code), 0);
    EXPECT_EQ(code, method + Bytes({40, 185, kArtikel, kPreis, 0, 43, 68, 1, 41, 42, 68, 2}));
    ASSERT_EQ(compileIn(u"Doppelt(Doppelt(1)) + 'x'", code), 0);
    EXPECT_EQ(code, method + Bytes({40}) + method + Bytes({40, 68, 1, 41, 41, 43}) +
                        StringConstant(u"x"));
    EXPECT_EQ(compileIn(u"Doppelt(1; 2)", code), -kMsgExpected);
    EXPECT_EQ(Coder().ErrorText, u",");

    // A compile inside another compile leaves the outer one's scanner state
    // as it was.
    ASSERT_EQ(Coder().StartScan(kKunden, 1, u"Name + 1"), 0);
    Coder().Code = "outer";
    ASSERT_EQ(compileIn(u"Doppelt(Preis)", code), 0);
    EXPECT_EQ(Coder().Source, u"Name + 1");
    EXPECT_EQ(Coder().TokenText, u"Name");
    EXPECT_EQ(Coder().Position, 5);
    EXPECT_EQ(Coder().Code, "outer");
    EXPECT_EQ(Coder().PrimaryTable, kKunden);
}

TEST_F(TranslatorTest, UserAggregatesKeepTheirObjectInAVariable) {
    // Member numbers 1 and 2 come back in the variable's ResetCode and CalculateCode, which call
    // the members by number.
    static constexpr TEasyMemberDeclaration kMembers[] = {
        {1, "Reset", "", "", 0, 0, "", ""},
        {2, "Calculate", "", "x: Real", 0, 0, "Real", ""},
    };
    std::vector<TMemberAttributes> members;
    ASSERT_EQ(BuildMemberAttributes(kMembers, members), 0);
    // Registered without the leading colon used for ":Rechner"; the formula calls the class by
    // this name as if it were an aggregate function.
    const int16_t classId = RegisterObjectClass(std::make_unique<RechnerClass>("Spanne", members));
    ASSERT_NE(classId, 0);
    const std::string code = Compiled(u"Spanne(Preis) + Spanne(Preis)");
    ASSERT_EQ(code.size(), 7u);
    EXPECT_EQ(code.substr(0, 3), code.substr(4, 3));
    const uint16_t number = static_cast<uint8_t>(code[1]) | static_cast<uint8_t>(code[2]) << 8;
    const auto* aggregate =
        dynamic_cast<const TZadUserAggregate*>(services.Variables.GetVariable(number));
    ASSERT_NE(aggregate, nullptr);
    const std::string arguments = Bytes({40, 185, kArtikel, kPreis, 0, 41});
    // Class id and argument code together form the name, so the second Spanne(Preis) finds the
    // first one's variable and shares its object.
    EXPECT_EQ(aggregate->Name, Bytes({236, classId & 0xFF, classId >> 8}) + arguments);
    EXPECT_EQ(aggregate->ResetCode, Bytes({223, 1, 0}));
    EXPECT_EQ(aggregate->CalculateCode, Bytes({223, 2, 0}) + arguments);
    EXPECT_EQ(aggregate->Type, kVariantReal);
    EXPECT_EQ(Solver().GetObjectClassId(aggregate->ObjectHandle), classId);
    UnregisterObjectClass("Spanne");
}

TEST_F(TranslatorTest, NestingIsBounded) {
    // Wraps "1" in n nested Print calls. Each level adds two bytes, the word and its length, so n
    // levels put 2n bytes under the outermost one-byte count. That count would itself overflow
    // beyond 127 levels, with the same error, so the accepted depth has to stay within it.
    const auto prints = [](int n) {
        std::u16string text;
        for (int i = 0; i < n; ++i) text += u"Print(";
        text += u"1";
        for (int i = 0; i < n; ++i) text += u")";
        return text;
    };
    std::string code;
    EXPECT_EQ(Compile(prints(kMaxCompileDepth - 1), code), 0);
    EXPECT_EQ(Compile(prints(kMaxCompileDepth), code), -kMsgTooComplex);
    // The token compiler's recursion ends there too.
    std::u16string deep(100000, u'(');
    EXPECT_EQ(CompileTokens(deep + u"1", false, code), -kMsgTooComplex);
    EXPECT_EQ(CompileTokens(deep + u"1", true, code), -kMsgTooComplex);
}

TEST_F(TranslatorTest, ExternalProceduresByName) {
    TMemberAttributes quadrat;
    quadrat.Name = "Quadrat";
    quadrat.Signature.resize(2);
    quadrat.Signature[0].TypeId = kEasyTypeReal;
    quadrat.Signature[1].TypeId = kEasyTypeReal;
    const uint8_t kinds[] = {0, 0};
    const int32_t number =
        services.ExternalCalls.Functions.AddFunction("libextern.so", quadrat, kinds);
    ASSERT_GT(number, 0);
    // Written in lower case on purpose: the lookup ignores case, and the listing below prints the
    // registered spelling.
    const std::string code = Compiled(u"quadrat(Preis)");
    // The high byte is written as a fixed 0, which holds while the function number is below 256.
    EXPECT_EQ(code, Bytes({231, number, 0, 40, 185, kArtikel, kPreis, 0, 41}));
    AnsiString text;
    int32_t column = 0;
    // Turns the code back into text. The column comes out with its table, $Artikel.Preis, though
    // the source said only Preis.
    Coder().ListCode(0, code, text, column, 0, 1);
    EXPECT_EQ(text, "Quadrat($Artikel.Preis)");
}

TEST_F(TranslatorTest, MembersOfObjectsAndTheirArguments) {
    // "Error" holds an "Exception"; its members are properties.
    const uint16_t error = TZadVariables::PredefinedNumber(kPredefError);
    // The variable is followed by 46 for the dot and 182 with the property's number.
    EXPECT_EQ(Compiled(u"Error.Nummer + 1"),
              Bytes({255, error & 0xFF, error >> 8, 46, 182, 1, 0, 43, 68, 1}));
    std::string code;
    EXPECT_EQ(Compile(u"Error.Nix", code), -kMsgUnknownName);
    // Only the member name is reported, whereas a bad field behind a link, such as Art.Nix,
    // reports the whole path.
    EXPECT_EQ(Coder().ErrorText, u"Nix");
}

TEST_F(TranslatorTest, NLoopAndAggregatesOfAggregates) {
    const uint16_t line = TZadVariables::PredefinedNumber(kPredefLine);
    const uint16_t page = TZadVariables::PredefinedNumber(kPredefPage);
    // The 10 is the length of the argument code: 3 for Line, 1 for the comma, 2 for the constant,
    // 1 for the comma and 3 for Page. The closing 0 lies outside it.
    EXPECT_EQ(Compiled(u"NLoop(Line, 3, Page)"),
              Bytes({215, 250, 10, 255, line & 0xFF, line >> 8, 44, 68, 3, 44, 255, page & 0xFF,
                     page >> 8, 0}));
    std::string code;
    // The first argument has to be a variable, and the constant 3 is not one.
    EXPECT_EQ(Compile(u"NLoop(3, Page)", code), -kMsgVariableExpected);

    // An aggregate of an aggregate is fed from the inner one's tables and
    // table 0.
    const std::string inner = Compiled(u"Sum(Preis)");
    const std::string outer = Compiled(u"Max(Sum(Preis))");
    ASSERT_EQ(outer.size(), 3u);
    const auto numberOf = [](const std::string& c) {
        return static_cast<uint16_t>(static_cast<uint8_t>(c[1]) | static_cast<uint8_t>(c[2]) << 8);
    };
    const auto* statistic =
        dynamic_cast<const TZadStatisticFunction*>(services.Variables.GetVariable(numberOf(outer)));
    ASSERT_NE(statistic, nullptr);
    // The inner aggregate appears in the name as its variable reference, so Max works on the
    // variable that Sum(Preis) already has.
    EXPECT_EQ(statistic->Name, Bytes({227, 5, 0}) + inner);
    EXPECT_EQ(statistic->Type, kVariantReal);
    TZadTableSet expected = TableSetOf(kArtikel);
    TableSetInclude(expected, 0);
    EXPECT_EQ(statistic->TableSet, expected);
}

TEST_F(TranslatorTest, ChoiceSelectsTheSameAlternativeFromBothCompilers) {
    const std::u16string_view text = u"Choice(Menge, 10, 20, 30) + 1";
    const std::string translated = Compiled(text, kPositionen);
    std::string tokens;
    ASSERT_EQ(CompileTokens(text, false, tokens, kPositionen), 0);
    EXPECT_EQ(translated, tokens);
    std::vector<uint8_t> record(static_cast<size_t>(positionen.GetRecordSize()));
    // Values 1 to 3 pick 10, 20 or 30, and the "+ 1" shows that evaluation continues behind the
    // whole list: 2 gives 20 + 1 = 21. Values outside the range, 0 and 4, fall to the last
    // alternative and give 31.
    for (const auto& [menge, expected] : {std::pair{1, 11}, std::pair{2, 21}, std::pair{3, 31},
                                          std::pair{0, 31}, std::pair{4, 31}}) {
        SCOPED_TRACE(menge);
        positionen.SetLongInt(record.data(), kMenge, menge);
        for (const std::string& code : {translated, tokens}) {
            TZadVariant value;
            ASSERT_EQ(Solver().EvaluateCodeOnRecord(kPositionen, record.data(), code, value, 0), 0);
            EXPECT_EQ(value.Kind, kVariantInteger);
            EXPECT_EQ(value.Value, expected);
        }
    }
}

}  // namespace
}  // namespace zad::compilertest
