// The condition evaluator over assembled code: truth tables, skip marks,
// operators and their errors, key ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/language/byte_code.h"
#include "engine/storage/index_file.h"
#include "tests/engine/language/language_session_fixture.h"
#include "tests/support/fuzz_run.h"

namespace zad::languagetest {
namespace {

// Three articles stand ready, and tests refer to them by record number: 1 Robert (Preis 2.5, Menge
// NULL), 2 Anna (1.0, 0), 3 Otto (3.0, 5). Adding or reordering records here changes the expected
// truth values throughout. The accessor starts on Robert.
class ConditionsTest : public LanguageSessionTest {
protected:
    ConditionsTest() {
        robert_ = AddArticle("Robert", 2.5, std::nullopt);
        AddArticle("Anna", 1.0, 0);
        AddArticle("Otto", 3.0, 5);
        artAccessor_.GotoRecord(robert_);
    }
    // 185 Artikel.column
    static CodeBuilder Col(uint16_t column) { return C().Column(kArtikel, column); }

    int32_t robert_ = 0;
};

// Operands of each truth value: true, false, and one that modes 0 and 2 do
// not read (Alles).
CodeBuilder Operand(char value) {
    if (value == 'T') return C().Int(1);
    if (value == 'F') return C().Int(0);
    return C().Op(kOpAll);
}

TEST_F(ConditionsTest, TruthTablesInEveryMode) {
    struct Case {
        const char* Form;   // "aOb" with O one of "," "\" or "~b"
        const char* Holds;  // modes 0, 2, 3 ('-' when mode 3 cannot have it)
    };
    // The letters of Holds go with the entries of modes, by position. Mode 0 gives true only in
    // rows with an unread operand. In mode 2 an unread operand counts as true and stays true under
    // "~", so "T,U" holds, "F,U" does not, and "~U" holds although "~T" does not.
    const Case cases[] = {
        {"T,T", "nyy"},  {"T,F", "nnn"},  {"T,U", "ny-"},  {"F,T", "nnn"},  {"F,F", "nnn"},
        {"F,U", "nn-"},  {"U,T", "ny-"},  {"U,F", "nn-"},  {"U,U", "yy-"},  {"T\\T", "nyy"},
        {"T\\F", "nyy"}, {"T\\U", "yy-"}, {"F\\T", "nyy"}, {"F\\F", "nnn"}, {"F\\U", "yy-"},
        {"U\\T", "yy-"}, {"U\\F", "yy-"}, {"U\\U", "yy-"}, {"~T", "nnn"},   {"~F", "nyy"},
        {"~U", "yy-"},
    };
    const uint8_t modes[] = {kModeCheck, kModeNotFalse, kModeExecute};
    for (const Case& c : cases) {
        const std::string form = c.Form;
        CodeBuilder code;
        // A negated form has its operand at index 1. The others have the operator at index 1 and
        // operands at 0 and 2; "T\\T" in the source is three characters at run time.
        if (form[0] == '~') {
            code.Op(kOpNot).Append(Operand(form[1]));
        } else {
            code.Append(Operand(form[0]))
                .Op(form[1] == ',' ? kOpComma : kOpOr)
                .Append(Operand(form[2]));
        }
        for (int m = 0; m < 3; ++m) {
            // Alles has no plain truth value in mode 3, so the rows with U leave that mode out.
            if (c.Holds[m] == '-') continue;
            SCOPED_TRACE(std::string(c.Form) + " in mode " + std::to_string(modes[m]));
            // The second run goes over the marks the first inserted.
            std::string text = code.Bytes();
            for (int run = 0; run < 2; ++run) {
                int16_t error = 0;
                EXPECT_EQ(Holds(text, modes[m], error), c.Holds[m] == 'y');
                EXPECT_EQ(error, 0);
            }
        }
    }
}

// The evaluator takes the code by reference and writes into it. On the first run the right side is
// still read although the left already decides, because its end must be found; the mark then holds
// its length, and later runs can jump over it.
TEST_F(ConditionsTest, OrGetsAMarkAndALaterRunSkipsItsRightSide) {
    // Preis > 2 \ Menge = 0
    const CodeBuilder left = Col(kPreis).Op(kOpGreater).Int(2);
    const CodeBuilder right = Col(kMenge).Op(kOpEqual).Int(0);
    std::string code = C().Append(left).Op(kOpOr).Append(right).Bytes();
    int16_t error = 0;
    // Robert's price 2.5 is above 2, so the left side alone makes this true.
    EXPECT_TRUE(Holds(code, kModeExecute, error));
    // 252 and the right side's length stand right after the "\".
    const std::string marked = C().Append(left)
                                   .Op(kOpOr)
                                   .Op(kOpSkip)
                                   .Op(static_cast<uint8_t>(right.Bytes().size()))
                                   .Op(0)
                                   .Append(right)
                                   .Bytes();
    EXPECT_EQ(code, marked);
    // One read from the first run. The same count after the second run shows that the jump was
    // taken.
    EXPECT_EQ(artAccessor_.ColumnReads[kMenge], 1);
    EXPECT_TRUE(Holds(code, kModeExecute, error));
    EXPECT_EQ(artAccessor_.ColumnReads[kMenge], 1);
    EXPECT_EQ(code, marked);
    // Anna: Preis 1, Menge 0: the right side decides.
    artAccessor_.GotoRecord(2);
    // Anna's price 1 fails the left side, so the evaluator must step over the three bytes of the
    // mark and evaluate what follows. The mark only permits a skip and does not force one.
    EXPECT_TRUE(Holds(code, kModeExecute, error));
    EXPECT_EQ(artAccessor_.ColumnReads[kMenge], 2);
    // Otto: Preis 3; neither Anna nor Robert's price.
    artAccessor_.GotoRecord(3);
    // The counter is cleared, so the reads below belong to the comma alone. Otto's price 3 is not
    // below 2: the false left side decides, the first run still reads Menge once while marking,
    // and the second run skips it.
    artAccessor_.ColumnReads.clear();
    std::string both =
        C().Append(Col(kPreis).Op(kOpLess).Int(2)).Op(kOpComma).Append(right).Bytes();
    EXPECT_FALSE(Holds(both, kModeExecute, error));
    EXPECT_EQ(artAccessor_.ColumnReads[kMenge], 1);
    EXPECT_FALSE(Holds(both, kModeExecute, error));
    EXPECT_EQ(artAccessor_.ColumnReads[kMenge], 1);
}

TEST_F(ConditionsTest, NullMengeReadsAsZeroAndNegates) {
    int16_t error = 0;
    // Robert's Menge is NULL. It compares as 0 here, so the comparison is plainly true and its
    // negation plainly false; there is no third, unknown outcome.
    std::string equal = Col(kMenge).Op(kOpEqual).Int(0).Bytes();
    EXPECT_TRUE(Holds(equal, kModeExecute, error));
    std::string negated = C().Op(kOpNot)
                              .Op(kOpOpenParen)
                              .Append(Col(kMenge).Op(kOpEqual).Int(0))
                              .Op(kOpCloseParen)
                              .Bytes();
    EXPECT_FALSE(Holds(negated, kModeExecute, error));
    EXPECT_EQ(error, 0);
    // A NULL left value without an operator is false.
    std::string null = C().Null().Bytes();
    EXPECT_FALSE(Holds(null, kModeExecute, error));
    std::string text = C().Str(u"x").Bytes();
    EXPECT_TRUE(Holds(text, kModeExecute, error));
}

// Both ends belong to the range. Otto's 5 lies in 1 to 5 and the zeros lie in 0 to 1, so the
// second range has exactly the opposite result for each of the three records.
TEST_F(ConditionsTest, RangeFromUpto) {
    const auto range = [](int32_t low, int32_t high) {
        return C().Column(kArtikel, kMenge).Op(kOpFrom).Int(low).Op(kOpLessEqual).Int(high).Bytes();
    };
    int16_t error = 0;
    const struct {
        int32_t Record;
        bool Holds;
    } records[] = {{1, false}, {2, false}, {3, true}};  // Menge 0 (NULL), 0, 5
    for (const auto& r : records) {
        artAccessor_.GotoRecord(r.Record);
        std::string code = range(1, 5);
        EXPECT_EQ(Holds(code, kModeExecute, error), r.Holds) << r.Record;
        code = range(0, 1);
        EXPECT_EQ(Holds(code, kModeExecute, error), !r.Holds) << r.Record;
    }
    // The two bounds must be separated by the "<=" code. Here the upper bound follows the lower
    // one directly, which ends in error 48.
    std::string missing = C().Column(kArtikel, kMenge).Op(kOpFrom).Int(1).Int(5).Bytes();
    EXPECT_FALSE(Holds(missing, kModeExecute, error));
    EXPECT_EQ(error, 48);
}

TEST_F(ConditionsTest, ErrorsOfTheEvaluator) {
    struct Case {
        const char* Name;
        CodeBuilder Code;
        uint8_t Mode;
        int16_t Error;
        std::u16string Text;
    };
    // For error 56 the text names the token that was expected at that place. For the unknown
    // operator it is the byte's character in the Windows code page 1252: 137 is U+2030. For the
    // type errors it names the two types that do not go together.
    const Case cases[] = {
        {"code left over", C().Int(1).Op(kOpCloseParen), kModeExecute, 56, u"or"},
        {"no )", C().Op(kOpOpenParen).Int(1), kModeExecute, 56, u")"},
        {"in without list", C().Int(1).Op(kOpIn).Int(2), kModeExecute, 56, u"["},
        {"no value", C().Int(1).Op(kOpAs).Raw(std::string(2, '\0')), kModeCheck, 161, u""},
        {"operator 137", C().Int(1).Op(137).Int(2), kModeExecute, 45, u"\u2030"},
        {"Integer in Alles", C().Int(1).Op(kOpIn).Op(kOpAll), kModeExecute, 44, u"Integer->String"},
        {"Date < Time",
         C().Op(kOpDate)
             .Raw(std::string("\x41\x4A\x0F\x00", 4))
             .Op(kOpLess)
             .Op(kOpTime)
             .Raw(std::string(8, '\0')),
         kModeExecute, 44, u"Date<->Time"},
        {"mark past the end", C().Int(1).Op(kOpOr).Op(kOpSkip).Op(200).Op(0).Int(1), kModeExecute,
         41, u""},
    };
    // The session keeps the last error, so it is cleared before each case; otherwise a case that
    // reports nothing could pass on its predecessor's values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        services_.ClearError();
        std::string code = c.Code.Bytes();
        int16_t error = 0;
        EXPECT_FALSE(Holds(code, c.Mode, error));
        // The evaluator hands out the code positive while the session stores it negated: 56 here
        // is -56 there.
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(solver_->LastErrorText, c.Text);
        // Reported to the session with the condition's listing.
        EXPECT_EQ(services_.LastErrorCode, -c.Error);
        EXPECT_EQ(services_.ErrorState, kErrorWithSource);
    }
}

TEST_F(ConditionsTest, StringOperators) {
    struct Case {
        uint8_t Op;
        const char16_t* Right;
        bool Holds;
    };
    // Patterns ignore case and must cover the whole value: "rob*" matches Robert, "rob" does not.
    // An empty text is not contained in anything, so "hat" with it is false. "Robert" sorts before
    // "Rz" because the second letter decides.
    const Case cases[] = {
        {kOpLike, u"rob*", true},      {kOpLike, u"r?bert", true},    {kOpLike, u"rob", false},
        {kOpHas, u"ob", true},         {kOpHas, u"x", false},         {kOpHas, u"", false},
        {kOpSimilar, u"Rupert", true}, {kOpSimilar, u"Robin", false}, {kOpEqual, u"Robert", true},
        {kOpLess, u"Rz", true},
    };
    for (const Case& c : cases) {
        std::string code = Col(kName).Op(c.Op).Str(c.Right).Bytes();
        int16_t error = 0;
        EXPECT_EQ(Holds(code, kModeExecute, error), c.Holds)
            << int(c.Op) << " " << rtl::WideToAnsi(c.Right);
        EXPECT_EQ(error, 0);
    }
    // "in" a list compares element by element.
    const auto in = [&](std::initializer_list<const char16_t*> elements) {
        CodeBuilder list;
        bool first = true;
        for (const char16_t* e : elements) {
            if (!first) list.Op(kOpComma);
            list.Str(e);
            first = false;
        }
        std::string code = Col(kName).Op(kOpIn).Op(kOpList).Bytes();
        EmitCountedString(code, list.Bytes());
        return code;
    };
    int16_t error = 0;
    std::string hit = in({u"Anna", u"Robert"});
    EXPECT_TRUE(Holds(hit, kModeExecute, error));
    std::string miss = in({u"Anna", u"Otto"});
    EXPECT_FALSE(Holds(miss, kModeExecute, error));
    // A list is not read before mode 3.
    EXPECT_TRUE(Holds(miss, kModeNotFalse, error));
    // Alles: the pattern against every string column of the record.
    std::string all = C().Str(u"*ober*").Op(kOpIn).Op(kOpAll).Bytes();
    EXPECT_TRUE(Holds(all, kModeExecute, error));
    // Without asterisks the pattern has to equal a whole column value, and no string column of
    // Robert's is just "ober".
    all = C().Str(u"ober").Op(kOpIn).Op(kOpAll).Bytes();
    EXPECT_FALSE(Holds(all, kModeExecute, error));
}

TEST_F(ConditionsTest, ConstantOperandsAndWhatExtendsThem) {
    // Robert: Preis 2.5. A constant is its own value unless an operator,
    // a rounding, a substring or a type follows it.
    struct Case {
        const char* Name;
        CodeBuilder Code;
        bool Holds;
    };
    // Each case puts something after a constant that changes what the operand is. In "1 + 2 = 3"
    // taking the 1 alone would compare the wrong value, and 2.45 equals the price only once it is
    // rounded to one place, 2.5. 70000 and -1 lie outside the unsigned 16-bit range and must keep
    // their size and sign.
    const Case cases[] = {
        {"Preis = 2.5", Col(kPreis).Op(kOpEqual).Real(2.5), true},
        {"3 = 1 + 2", C().Int(3).Op(kOpEqual).Int(1).Op(kOpPlus).Int(2), true},
        {"1 + 2 = 3", C().Int(1).Op(kOpPlus).Int(2).Op(kOpEqual).Int(3), true},
        {"6 = 2 * 3", C().Int(6).Op(kOpEqual).Int(2).Op(kOpMultiply).Int(3), true},
        {"Preis = 2.45;1", Col(kPreis).Op(kOpEqual).Real(2.45).Op(kOpRound).Int(1), true},
        {"'abc'[2] = 'b'",
         C().Str(u"abc").Op(kOpOpenBracket).Int(2).Op(kOpCloseBracket).Op(kOpEqual).Str(u"b"),
         true},
        {"'b' = 'abc'[2]",
         C().Str(u"b").Op(kOpEqual).Str(u"abc").Op(kOpOpenBracket).Int(2).Op(kOpCloseBracket),
         true},
        {"70000 > 65535", C().Int(70000).Op(kOpGreater).Int(65535), true},
        {"-1 < 0", C().Int(-1).Op(kOpLess).Int(0), true},
    };
    for (const Case& c : cases) {
        std::string code = c.Code.Bytes();
        int16_t error = 0;
        EXPECT_EQ(Holds(code, kModeExecute, error), c.Holds) << c.Name;
        EXPECT_EQ(error, 0) << c.Name;
    }
}

// A plain column operand is read straight from the accessor; "+" before it
// sends it through the full evaluation. Both give the same truth, error,
// usage and number of reads, for every column kind, a NULL, each mode, strict
// or not, and a column of the second table in the order.
TEST_F(ConditionsTest, APlainColumnReadsAsTheFullEvaluationReadsIt) {
    // The position gives the second table a current record, with an Anzahl of 4 to match the
    // constant in the last operand below.
    AddPosition(robert_, 4);
    posAccessor_.GotoRecord(1);
    struct Operand {
        const char* Name;
        uint8_t Table;
        uint16_t Column;
        CodeBuilder Right;
    };
    const Operand operands[] = {
        {"Name", kArtikel, kName, C().Str(u"Rob*")},
        {"Preis", kArtikel, kPreis, C().Real(2.5)},
        {"Menge (NULL for Robert)", kArtikel, kMenge, C().Int(0)},
        {"Status", kArtikel, kStatus, C().Int(1)},
        {"Nr", kArtikel, kNr, C().Int(1)},
        {"Anzahl", kPositionen, kAnzahl, C().Int(4)},
    };
    const uint8_t modes[] = {kModeCheck, kModeNotFalse, kModeExecute};
    for (const Operand& o : operands) {
        for (int32_t record = 1; record <= 3; ++record) {
            for (uint8_t mode : modes) {
                for (uint8_t strict : {0, 1}) {
                    SCOPED_TRACE(std::string(o.Name) + " record " + std::to_string(record) +
                                 " mode " + std::to_string(mode) + " strict " +
                                 std::to_string(strict));
                    artAccessor_.GotoRecord(record);
                    // The scope puts the old strict mode back at the end of each round, so the
                    // settings of one combination do not reach the next.
                    TZadFlagScope strictMode(solver_->StrictMode, strict);
                    const uint8_t op = o.Column == kName ? kOpLike : kOpEqual;
                    const auto run = [&](bool full, int16_t& error, uint16_t& usage) {
                        // The code is the comparison, a comma, and the same column once more on
                        // its own. This tries the column both in front of an operator and as a
                        // whole condition. Only the first mention gets the "+".
                        CodeBuilder code;
                        if (full) code.Op(kOpPlus);
                        std::string text = code.Column(o.Table, o.Column)
                                               .Op(op)
                                               .Append(o.Right)
                                               .Op(kOpComma)
                                               .Column(o.Table, o.Column)
                                               .Bytes();
                        artAccessor_.ColumnReads.clear();
                        posAccessor_.ColumnReads.clear();
                        const bool holds =
                            solver_->EvaluateCondition(0, text, usage, error, mode);
                        // Checked after each run, because operands left behind would shift the
                        // results of later evaluations on the same solver.
                        EXPECT_EQ(solver_->Stack.Count(), 0);
                        return holds;
                    };
                    int16_t plainError = 0, fullError = 0;
                    uint16_t plainUsage = 0, fullUsage = 0;
                    const bool plain = run(false, plainError, plainUsage);
                    // The sum has to be taken before the second run, which clears both counters.
                    // Only the operand's own table occurs in the code, so adding up both accessors
                    // gives that table's reads without asking which one it is.
                    const auto plainReads = artAccessor_.ColumnReads[o.Column] +
                                            posAccessor_.ColumnReads[o.Column];
                    const bool full = run(true, fullError, fullUsage);
                    const auto fullReads = artAccessor_.ColumnReads[o.Column] +
                                           posAccessor_.ColumnReads[o.Column];
                    EXPECT_EQ(plain, full);
                    EXPECT_EQ(plainError, fullError);
                    EXPECT_EQ(plainUsage, fullUsage);
                    EXPECT_EQ(plainReads, fullReads);
                }
            }
        }
    }
    // Robert's NULL Menge reads as 0 unless strict.
    artAccessor_.GotoRecord(robert_);
    int16_t error = 0;
    std::string zero = Col(kMenge).Op(kOpEqual).Int(0).Bytes();
    EXPECT_TRUE(Holds(zero, kModeExecute, error));
    // Strict from here to the end of the test. NULL then no longer equals 0, so the comparison is
    // false, yet it is not an error.
    TZadFlagScope strictMode(solver_->StrictMode, 1);
    std::string null = Col(kMenge).Op(kOpEqual).Int(0).Bytes();
    EXPECT_FALSE(Holds(null, kModeExecute, error));
    EXPECT_EQ(error, 0);
}

TEST_F(ConditionsTest, CaretsSwapWhenTheSessionAsksForIt) {
    // As written "b^a" starts with b and cannot match "a*". With the swap on, the part behind the
    // caret leads, so the pattern matches and the value equals the list's unswapped "a^b".
    std::string like = C().Str(u"b^a").Op(kOpLike).Str(u"a*").Bytes();
    std::string list = C().Str(u"b^a").Op(kOpIn).Op(kOpList).Bytes();
    EmitCountedString(list, C().Str(u"a^b").Bytes());
    int16_t error = 0;
    EXPECT_FALSE(Holds(like, kModeExecute, error));
    EXPECT_FALSE(Holds(list, kModeExecute, error));
    services_.CaretSwap = 1;
    EXPECT_TRUE(Holds(like, kModeExecute, error));
    // The left side swaps, the list's elements do not.
    EXPECT_TRUE(Holds(list, kModeExecute, error));
}

// The mark has two bytes for the length, so 65,535 is the most it can hold. A right side beyond
// that gets no mark at all and is evaluated in full each time; the unchanged code size shows it.
TEST_F(ConditionsTest, AnOperandBeyondASkipCountGetsNoMark) {
    // A right side of more than 65,535 bytes: a wrapped count would jump
    // into the middle of it.
    const std::u16string big(40000, u'x');
    std::string code = C().Int(1).Op(kOpOr).Str(big).Op(kOpEqual).Str(big).Bytes();
    const size_t size = code.size();
    int16_t error = 0;
    EXPECT_TRUE(Holds(code, kModeExecute, error));
    EXPECT_EQ(code.size(), size);
    EXPECT_TRUE(Holds(code, kModeExecute, error));
    EXPECT_EQ(error, 0);
}

TEST_F(ConditionsTest, ConditionsNestInsideConditions) {
    // A condition evaluated while another runs (as a record scan in a
    // filter) leaves the outer one's place and error alone: the Pick of an
    // aggregate is reached through AccumulateAggregates, here directly.
    std::string outer = C().Int(1).Op(kOpComma).Int(1).Bytes();
    int16_t error = 0;
    EXPECT_TRUE(Holds(outer, kModeExecute, error));
    // An opening bracket without its partner, so this fails with 56. The outer condition runs
    // before and after it and must come out true with error 0 both times, which shows that the
    // failed run leaves nothing behind.
    std::string inner = C().Op(kOpOpenParen).Int(1).Bytes();
    EXPECT_FALSE(Holds(inner, kModeExecute, error));
    EXPECT_EQ(error, 56);
    EXPECT_TRUE(Holds(outer, kModeExecute, error));
    EXPECT_EQ(error, 0);
    // The quiet entry gives the error negated and assigns nothing.
    const uint16_t x = static_cast<uint16_t>(services_.Variables.AddSingle("x", false, 1));
    // Executed normally this code would put 7 into x. The quiet entry returns 0, meaning no error,
    // and x still reads as 0 afterwards.
    std::string assigns = C().Var(x).Assign().Int(7).Bytes();
    EXPECT_EQ(solver_->EvaluateConditionQuietly(0, assigns, kModeExecute), 0);
    TZadVariant value;
    uint16_t usage = 0;
    services_.Variables.GetValue(x, kModeExecute, usage, value);
    EXPECT_EQ(value.Value, 0);
    EXPECT_EQ(solver_->EvaluateConditionQuietly(0, inner, kModeExecute), -56);
}

TEST_F(ConditionsTest, ConditionOnAGivenRecord) {
    // A zeroed buffer of the table's full record size, in which only the name is set. It belongs
    // to the test and is not a record of the table.
    std::vector<uint8_t> record(static_cast<size_t>(artikel_.GetRecordSize()), 0);
    artikel_.SetString(record.data(), kName, "Zora");
    std::string code = Col(kName).Op(kOpEqual).Str(u"Zora").Bytes();
    EXPECT_EQ(solver_->EvaluateConditionOnRecord(kArtikel, record.data(), kModeExecute, code, 0),
              0);
    // The record was swapped in for the evaluation and out again.
    EXPECT_EQ(session_.Context().SwappedBuffer(kArtikel), nullptr);
    // Evaluated the ordinary way, the same code sees the accessor's current record again, which is
    // Robert and not Zora.
    int16_t error = 0;
    EXPECT_FALSE(Holds(code, kModeExecute, error));
}

TEST_F(ConditionsTest, KeyRangesOfComparisons) {
    struct Case {
        const char* Name;
        uint8_t Op;
        int16_t ColumnType;
        TZadVariant Right;
        uint8_t Flags;
        uint8_t Kind;
        const char16_t* Lower;  // null: open
        const char16_t* Upper;  // "*" for the prefix filled with the highest characters
    };
    const auto s = [](std::u16string_view text) {
        TZadVariant v;
        v.SetString(text);
        return v;
    };
    const auto i = [](int64_t n) {
        TZadVariant v;
        v.SetInteger(n);
        return v;
    };
    // The expected kinds are 4 for an exact key, 3 for a prefix, 2 for a range with two bounds, 1
    // for a comparison open on one side and 0 for no use of an index. "< on a string" is kind 1
    // although neither bound is set. With flag 1 (case kept), string comparisons by "<" or ">"
    // give 0; flag 2 makes "=" and ">" honour the asterisk.
    const Case cases[] = {
        {"= on a number", kOpEqual, kColumnLongInt, i(5), 0, 4, u"5", u"5"},
        {"< on a number", kOpLess, kColumnFloat, i(5), 0, 1, nullptr, u"5"},
        {"< on a string", kOpLess, kColumnString, s(u"m"), 0, 1, nullptr, nullptr},
        {"< on a string, case kept", kOpLess, kColumnString, s(u"m"), 1, 0, nullptr, nullptr},
        {">= on a number", kOpGreaterEqual, kColumnLongInt, i(3), 0, 1, u"3", nullptr},
        {"> on a string, case kept", kOpGreater, kColumnString, s(u"m"), 1, 0, nullptr, nullptr},
        {"= 'rob*' without the option", kOpEqual, kColumnString, s(u"rob*"), 0, 4, u"rob*",
         u"rob*"},
        {"= 'rob*' with the option", kOpEqual, kColumnString, s(u"rob*"), 2, 3, u"rob", u"*"},
        {"> 'rob*' with the option", kOpGreater, kColumnWideString, s(u"rob*"), 2, 1, u"*",
         nullptr},
        {"wie 'ro?e*'", kOpLike, kColumnString, s(u"ro?e*"), 0, 3, u"ro", u"*"},
        {"wie 'Otto'", kOpLike, kColumnString, s(u"Otto"), 0, 4, u"Otto", u"Otto"},
        {"aehnlich 'Rupert'", kOpSimilar, kColumnString, s(u"Rupert"), 0, 3, u"R", u"*"},
        {"aehnlich ''", kOpSimilar, kColumnString, s(u""), 0, 0, nullptr, nullptr},
        {"<> never", kOpNotEqual, kColumnLongInt, i(1), 0, 0, nullptr, nullptr},
        {"hat never", kOpHas, kColumnString, s(u"x"), 0, 0, nullptr, nullptr},
    };
    // Bounds may be strings or numbers. Turning both into text lets one table of cases describe
    // them, so the integer 5 is compared as "5".
    const auto text = [](const TZadVariant& v) {
        if (v.Kind == kVariantString) return v.Str;
        return rtl::AnsiToWide(v.ToText());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        services_.CompareFlags = c.Flags;
        TZadCoreSolver::TZadKeyRange range;
        EXPECT_EQ(solver_->KeyRangeForComparison(TZadVariant(), c.Right, TZadVariant(), c.Op,
                                                 c.ColumnType, range),
                  c.Kind);
        EXPECT_EQ(range.HasLower, c.Lower != nullptr);
        EXPECT_EQ(range.HasUpper, c.Upper != nullptr);
        // For a prefix range the upper bound is the lower bound filled up to 255 characters, so
        // its expected value is built from the lower one: "ro" is followed by 253 fill characters,
        // "rob" by 252.
        const std::u16string prefix = range.Lower.Kind == kVariantString ? range.Lower.Str : u"";
        if (c.Lower != nullptr) {
            if (std::u16string_view(c.Lower) == u"*") {
                // Only the "> 'rob*'" case comes here, which is why "rob" is written out. The
                // bound is the prefix plus 252 fill characters, so that keys starting with "rob"
                // do not count as greater.
                EXPECT_EQ(text(range.Lower), u"rob" + TZadServices::MaxKeyStringW(252));
            } else {
                EXPECT_EQ(text(range.Lower), c.Lower);
            }
        }
        if (c.Upper != nullptr) {
            if (std::u16string_view(c.Upper) == u"*") {
                EXPECT_EQ(text(range.Upper),
                          prefix + TZadServices::MaxKeyStringW(
                                       static_cast<int32_t>(255 - prefix.size())));
            } else {
                EXPECT_EQ(text(range.Upper), c.Upper);
            }
        }
    }
    // From ... upto: both bounds, converted to the column's type.
    services_.CompareFlags = 0;
    TZadCoreSolver::TZadKeyRange range;
    EXPECT_EQ(
        solver_->KeyRangeForComparison(TZadVariant(), i(1), i(9), kOpFrom, kColumnFloat, range), 2);
    // The bounds went in as integers. A Float column needs them as Real to build keys that compare
    // with the stored ones.
    EXPECT_EQ(range.Lower.Kind, kVariantReal);
    EXPECT_EQ(range.Upper.AsFloat(), 9.0);
}

// Conditions compiled from text, with bytes flipped, inserted, dropped or
// cut, in modes 0, 2 and 3 (the analysis too); BELVORA_FUZZ_ITERATIONS=n
// runs n by hand. Every run ends with an error or a truth value, the operand
// stack balanced, the accessor on its record, no read lock left and the
// solver's flags as they were. The sandbox keeps random built-ins off disk.
TEST_F(ConditionsTest, FuzzMutatedConditions) {
    // The starting codes are compiled from valid texts, so a few changed bytes still leave much of
    // the structure intact and reach deeper than purely random bytes would.
    const std::vector<std::string> corpus = {
        Compiled(u"Preis > 2 or Menge = 0"),
        Compiled(u"not (Menge von 1 bis 5) and Name wie 'rob*'"),
        Compiled(u"Name in ['Anna', 'Otto'] or '*ob*' in Alles"),
        Compiled(u"CountRecs(Preis > 1) > 1 and Exists(Name hat 'o')"),
        Compiled(u"SumRecs(Preis) > 3 or Name \u00E4hnlich 'Rupert'"),
        Compiled(u"(Preis > 1, Menge < 3) \\ ~(Name = 'x')"),
        Compiled(u"Val('Preis') > 2 and Str(Preis, 5, 1) <> ''"),
    };
    const auto [runs, seed] = testsupport::FuzzRunFromEnvironment(3000, 20261213);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::uniform_int_distribution<size_t> pick(0, corpus.size() - 1);
    // Inserted bytes come from this list, not from all 256 values. It holds codes the evaluator
    // acts on, such as 185 for a column and 252 for a skip mark, so that insertions hit the
    // grammar more often.
    const std::vector<uint8_t> alphabet = {0,   40,  41,  44,  92,  126, 127, 128, 129, 130, 133,
                                           135, 136, 137, 138, 185, 211, 224, 252, 216, 218, 219};
    std::uniform_int_distribution<size_t> pickByte(0, alphabet.size() - 1);
    TZadFlagScope sandbox(solver_->Sandbox, 1);
    int clean = 0;
    for (int run = 0; run < runs; ++run) {
        std::string code = corpus[pick(rng)];
        // One to four edits. A cut at offset 0 empties the code, and the loop then has to stop
        // because the offset is taken modulo the size.
        const int edits = 1 + anyByte(rng) % 4;
        for (int e = 0; e < edits && !code.empty(); ++e) {
            const size_t at = static_cast<size_t>(anyByte(rng)) % code.size();
            switch (anyByte(rng) % 4) {
                case 0:
                    code[at] = static_cast<char>(anyByte(rng));
                    break;
                case 1:
                    code.insert(at, 1, static_cast<char>(alphabet[pickByte(rng)]));
                    break;
                case 2:
                    code.erase(at, 1);
                    break;
                default:
                    code.resize(at);
                    break;
            }
        }
        for (const uint8_t mode : {kModeCheck, kModeNotFalse, kModeExecute}) {
            // Set again for every mode, since a damaged loop could otherwise run for a very long
            // time. After the test it goes back to -1.
            solver_->LoopBudget = 200;
            TZadFlagScope analysis(solver_->IndexAnalysis, mode == kModeCheck ? 1 : 0);
            // Evaluation may insert skip marks, so each mode works on its own copy and starts from
            // the same changed bytes.
            std::string copy = code;
            int16_t error = 0;
            Holds(copy, mode, error, run % 2);
            if (error == 0) ++clean;
            // These hold whether or not the run ended in an error. They stop the test at once,
            // because a disturbed solver would make the following runs meaningless.
            ASSERT_EQ(solver_->Stack.Count(), 0);
            ASSERT_EQ(solver_->Error, 0);
            ASSERT_EQ(solver_->InRecordScan, 0);
            ASSERT_EQ(solver_->FactorOnly, 0);
            ASSERT_EQ(solver_->NoAssign, 0);
            ASSERT_EQ(artAccessor_.GetRecNo(), robert_) << run;
            ASSERT_EQ(artikel_.GetReadLockCount(), 0);
        }
    }
    // Counts runs without an error over all three modes. With 3000 texts there must be more than
    // 300, which shows that the changes do not merely produce code refused at the first byte.
    EXPECT_GT(clean, runs / 10);
    solver_->LoopBudget = -1;
}

// ---- Index analysis -------------------------------------------------------------------

// The accessor lets the solver analyse a condition on each index of Artikel,
// as the table layer does before a scan, and keeps the best index's range.
class IndexAnalysisTest : public ConditionsTest {
protected:
    // These become records 4 and 5. A second Otto with another Menge makes the second key field
    // matter, and Oliver shares the first letter with the Ottos but not the prefix "Ot".
    IndexAnalysisTest() {
        AddArticle("Otto", 4.0, 2);
        AddArticle("Oliver", 0.5, 1);
    }
    // The records whose key of index n lies within the accessor's range.
    std::vector<int32_t> InRange(int16_t n) {
        // The key of each record is built anew and compared with the stored bounds, independently
        // of any walk through the index. An empty bound is passed as null and leaves that side
        // open.
        const testsupport::FakeAccessor::Range& range = artAccessor_.CurrentRange();
        std::vector<int32_t> records;
        const TZadIndexFile* file = artikel_.GetIndexFile(n);
        std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
        std::vector<uint8_t> record(static_cast<size_t>(artikel_.GetRecordSize()));
        for (int32_t r = 1; r <= artikel_.GetRecordCount(); ++r) {
            artikel_.ReadRecord(r, record.data());
            artikel_.BuildKey(record.data(), file->KeyFields(), key.data(), r);
            if (!artikel_.KeyOutOfRange(n, range.Lower.empty() ? nullptr : range.Lower.data(),
                                        key.data(),
                                        range.Upper.empty() ? nullptr : range.Upper.data())) {
                records.push_back(r);
            }
        }
        return records;
    }
    // The text is compiled first and then given to the accessor as raw bytes. The accessor calls
    // the solver back for each index it considers, so after this call its state shows which index
    // won.
    void Analyse(std::u16string_view text) {
        const std::string code = Compiled(text);
        // The table layer tries every index from physical order, only the
        // one it reads by from an index order.
        if (testsupport::kRealSqlLayer) artAccessor_.SetAccess(0, 255);
        artAccessor_.SetConditionRange(
            std::span(reinterpret_cast<const uint8_t*>(code.data()), code.size()));
    }
    // The records the accessor reads after the analysis, ascending. The
    // table layer's accessor keeps no score per index: it reads the best
    // index within the range found.
    std::vector<int32_t> Walked() {
        std::vector<int32_t> records;
        // The limit of 100 ends the walk even if Next never reports the end; the tables here have
        // only a handful of records.
        for (int16_t r = artAccessor_.First(); r == 0 && records.size() < 100;
             r = artAccessor_.Next()) {
            records.push_back(artAccessor_.GetRecNo());
        }
        // An index delivers records in key order, while the expected lists are in record order.
        std::sort(records.begin(), records.end());
        return records;
    }
};

TEST_F(IndexAnalysisTest, ADescendingFieldSwapsTheBounds) {
    // Records: 1 Robert 2.5, 2 Anna 1.0, 3 Otto 3.0, 4 Otto 4.0, 5 Oliver 0.5.
    const int16_t down = artikel_.CreateIndexFromText("Absteigend", u"-Preis", {}, 0, false);
    ASSERT_GE(down, 0);
    Analyse(u"Preis >= 2.5");
    if (testsupport::kRealSqlLayer) {
        EXPECT_EQ(artAccessor_.GetIndexNumber(), down);
        EXPECT_EQ(Walked(), (std::vector<int32_t>{1, 3, 4}));
        Analyse(u"Preis von 1 bis 3");
        EXPECT_EQ(Walked(), (std::vector<int32_t>{1, 2, 3}));
        return;
    }
    EXPECT_EQ(artAccessor_.ConditionScores[down], 1);
    ASSERT_EQ(artAccessor_.ConditionIndex, down);
    EXPECT_TRUE(artAccessor_.CurrentRange().Lower.empty());
    EXPECT_EQ(InRange(down), (std::vector<int32_t>{1, 3, 4}));
    Analyse(u"Preis von 1 bis 3");
    // Two for a range with both ends, against one for the open comparison above. Swapping the
    // bounds does not change the score.
    EXPECT_EQ(artAccessor_.ConditionScores[down], 2);
    EXPECT_EQ(InRange(down), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(IndexAnalysisTest, RangesOnTheLeadingKeyFields) {
    const int16_t names = artikel_.CreateIndexFromText("Namen", u"Name, Menge", {}, 0, false);
    const int16_t prices = artikel_.CreateIndexFromText("Preise", u"Preis", {}, 0, false);
    ASSERT_GE(names, 0);
    ASSERT_GE(prices, 0);
    struct Case {
        const char16_t* Text;
        uint8_t Flags;
        int16_t NameScore;
        int16_t PriceScore;
        std::vector<int32_t> InRange;  // of the best index
    };
    // Scores add up over the leading key fields: an equal Name gives 4, and Menge behind it adds 1
    // for ">", 2 for a range or 4 for "=", hence 5, 6 and 8. A comparison on Menge that comes
    // before the one on Name adds nothing. "or", brackets, "<>" and a column on the right yield no
    // range. The range may be wider than the condition: "Menge < 3 and Name = 'Otto'" still keeps
    // record 3 with Menge 5.
    const Case cases[] = {
        {u"Name = 'Otto'", 1, 4, 0, {3, 4}},
        {u"Name = 'Otto' and Menge > 3", 1, 5, 0, {3}},
        {u"Menge < 3 and Name = 'Otto'", 1, 4, 0, {3, 4}},
        {u"Name = 'Otto' and Menge von 1 bis 2", 1, 6, 0, {4}},
        {u"Name = 'Otto' and Menge = 2", 1, 8, 0, {4}},
        {u"Preis > 2.5", 1, 0, 1, {1, 3, 4}},
        {u"Preis von 1 bis 2.5", 1, 0, 2, {1, 2}},
        {u"Name wie 'Ot*'", 1, 3, 0, {3, 4}},
        {u"Name \u00E4hnlich 'Anton'", 1, 3, 0, {2}},
        {u"Name = 'Ot*'", 2, 3, 0, {3, 4}},
        {u"Name = 'Ot*'", 1, 4, 0, {}},
        {u"Name < 'P'", 1, 0, 0, {}},
        {u"Name < 'P'", 0, 1, 0, {1, 2, 3, 4, 5}},
        {u"Name = 'Otto' or Preis > 2", 1, 0, 0, {}},
        {u"(Name = 'Otto')", 1, 0, 0, {}},
        {u"Preis > Menge", 1, 0, 0, {}},
        {u"Name <> 'Otto'", 1, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text) + " flags " + std::to_string(c.Flags));
        services_.CompareFlags = c.Flags;
        Analyse(c.Text);
        if (testsupport::kRealSqlLayer) {
            EXPECT_EQ(solver_->IndexAnalysis, 0);
            // This layer keeps no scores to compare, so a condition without a usable range shows
            // in the accessor not reading in index order.
            if (c.NameScore == 0 && c.PriceScore == 0) {
                EXPECT_NE(artAccessor_.GetAccessKind(), IZadAccessor::kIndexOrder);
                continue;
            }
            // In the cases that get this far exactly one of the two scores is above zero, so the
            // comparison never has to settle a tie.
            EXPECT_EQ(artAccessor_.GetIndexNumber(), c.NameScore >= c.PriceScore ? names : prices);
            EXPECT_EQ(Walked(), c.InRange);
            continue;
        }
        EXPECT_EQ(artAccessor_.ConditionScores[names], c.NameScore);
        EXPECT_EQ(artAccessor_.ConditionScores[prices], c.PriceScore);
        // The analysis flag must be off again after the call, or the next ordinary evaluation
        // would run as an analysis.
        EXPECT_EQ(solver_->IndexAnalysis, 0);
        if (c.NameScore == 0 && c.PriceScore == 0) {
            EXPECT_EQ(artAccessor_.ConditionIndex, -1);
            EXPECT_FALSE(artAccessor_.CurrentRange().Set);
            continue;
        }
        const int16_t best = c.NameScore >= c.PriceScore ? names : prices;
        EXPECT_EQ(artAccessor_.ConditionIndex, best);
        EXPECT_TRUE(artAccessor_.CurrentRange().Set);
        EXPECT_EQ(InRange(best), c.InRange);
    }
    // A scan asks for the range before it walks; its count is the same.
    services_.CompareFlags = 1;
    artAccessor_.ConditionRangeCalls = 0;
    if (testsupport::kRealSqlLayer) artAccessor_.SetAccess(0, 255);
    // Both Ottos count. The range must narrow the walk without losing a record, and it is asked
    // for once per scan, not once per record.
    const Outcome o = Exec(u"CountRecs(Name = 'Otto')");
    EXPECT_EQ(o.Value.Value, 2);
    if (testsupport::kRealSqlLayer) return;
    EXPECT_EQ(artAccessor_.ConditionRangeCalls, 1);
    EXPECT_EQ(artAccessor_.ConditionIndex, names);
}

// ---- Source texts ----------------------------------------------------------------------

TEST_F(ConditionsTest, OrOfTwoComparisonsFromText) {
    auto condition = Prepared(u"Preis > 2 or Menge = 0");
    const struct {
        int32_t Record;  // Robert 2.5/NULL, Anna 1.0/0, Otto 3.0/5
        bool Holds;
    } records[] = {{1, true}, {2, true}, {3, true}};
    // All three hold, but for different reasons: Robert and Otto by price, Anna only by her Menge
    // of 0. Her record therefore needs the right side although Robert's run has already placed the
    // mark.
    for (const auto& r : records) {
        artAccessor_.GotoRecord(r.Record);
        EXPECT_EQ(CondHolds(*condition), r.Holds) << r.Record;
    }
    // After the first run the "\" is followed by its mark.
    const std::string& code = condition->Code;
    const size_t orAt = code.find(static_cast<char>(kOpOr));
    ASSERT_NE(orAt, std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(code[orAt + 1]), kOpSkip);
    // Robert's price decides: Menge is not read again.
    artAccessor_.GotoRecord(1);
    artAccessor_.ColumnReads.clear();
    EXPECT_EQ(CondHolds(*condition), true);
    EXPECT_EQ(artAccessor_.ColumnReads[kPreis], 1);
    // Asked with count, because reading through the index operator would create the entry it is
    // meant to find missing.
    EXPECT_EQ(artAccessor_.ColumnReads.count(kMenge), 0u);
    // Neither holds for a fourth article.
    artAccessor_.GotoRecord(AddArticle("Ute", 1.5, 3));
    EXPECT_EQ(CondHolds(*condition), false);
}

TEST_F(ConditionsTest, ComparisonsFromTextAsTableOfCases) {
    struct Case {
        const char16_t* Text;
        bool Holds;  // for Robert: Preis 2.5, Menge NULL
    };
    // Robert's NULL Menge counts as 0 throughout, so it lies below the range 1 to 5 and is not
    // above 0. His price 2.5 stands at the lower end of one range and the upper end of the other
    // and holds in both. 2.5 DIV 2 is 1.
    const Case cases[] = {
        {u"Menge = 0", true},
        {u"not (Menge = 0)", false},
        {u"Menge von 1 bis 5", false},
        {u"Preis von 2.5 bis 5", true},
        {u"Preis von 1 bis 2.5", true},
        {u"Name wie 'rob*'", true},
        {u"Name hat 'ob'", true},
        {u"Name \u00E4hnlich 'Rupert'", true},
        {u"Name \u00E4hnlich 'Robin'", false},
        {u"Name in ['Anna', 'Robert']", true},
        {u"Name in ['Anna', 'Otto']", false},
        {u"'*ober*' in Alles", true},
        {u"Preis DIV 2 = 1", true},
        {u"Preis > 2 and Menge > 0", false},
    };
    for (const Case& c : cases) {
        auto condition = Prepared(c.Text);
        EXPECT_EQ(CondHolds(*condition), c.Holds) << rtl::WideToAnsi(c.Text);
    }
    // Menge from 1 to 5 holds for both ends.
    for (const int32_t menge : {1, 5}) {
        artAccessor_.GotoRecord(AddArticle("Grenze", 0, menge));
        EXPECT_EQ(CondHolds(*Prepared(u"Menge von 1 bis 5")), true) << menge;
    }
}

TEST_F(ConditionsTest, DivIsStrictOnlyInCalculationsAndClonesRunAtOnce) {
    // Preis 2.5: DIV takes the Real outside strict mode.
    auto condition = Prepared(u"Preis DIV 2 = 1");
    EXPECT_EQ(CondHolds(*condition), true);
    // The same division as a calculation runs strictly and refuses the Real operand with 44, the
    // code that type errors give in the evaluator's cases as well.
    const Outcome calc = Calc(u"Preis DIV 2");
    EXPECT_EQ(calc.Error, 44);
    const std::unique_ptr<TZadCondition> clone = condition->Clone();
    // The clone is run without being prepared again. The cast is to a reference, so a clone of
    // another type would throw here and fail the test.
    EXPECT_EQ(CondHolds(dynamic_cast<TZadTplCondition&>(*clone)), true);
    // Neither the strict calculation nor the conditions may leave their flags set on the solver
    // they share.
    EXPECT_EQ(solver_->StrictMode, 0);
    EXPECT_EQ(solver_->RunAllowed, 0);
}

}  // namespace
}  // namespace zad::languagetest
