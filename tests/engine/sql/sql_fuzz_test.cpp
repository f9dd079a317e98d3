// Mutated texts through the parser, the binding and the evaluation: each
// ends in a value, an engine or parser error, or a conversion error of the
// platform (sizes of CAST types), never in a crash, a leak or a hang.
// BELVORA_FUZZ_ITERATIONS=n runs n texts instead, by hand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "engine/sql/sql_parser.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/fuzz_run.h"

namespace sqltest {
namespace {

using namespace zad;

constexpr int kDefaultIterations = 4000;
// A fixed seed repeats the same texts from run to run. The standard leaves the algorithm of
// uniform_int_distribution open, so another standard library may draw different ones.
constexpr unsigned kSeed = 4711;

const char* const kCases[] = {
    "8 - 3 - 2",
    "7 DIV 2 + 1 / 2 * f MOD 3",
    "d - d + tm - tm",
    "'a' - 'b'",
    "a = b OR (a IS NULL AND b IS NULL)",
    "a IN (1, NULL) AND NOT (NULL = NULL)",
    "s LIKE 'a\\%_' ESCAPE '\\' OR s HAS 'x'",
    "a BETWEEN 10 AND 1",
    "a = :p AND 5 < a",
    "bo = 'Ja' AND e = 'Rot' AND g = '{00000000-0000-0000-0000-000000000000}'",
    "Str(a) || Str(e) || DateTimeStr(ts, 4) || TimeStr(tm)",
    "CurrentRecordId(t) + Length(s) + Pos('a', s) + Scan('a', s)",
    "SUM(a) + COUNT(*) + AVG(f) + MAX(s) + MIN(d)",
    "CASE WHEN a = 1 THEN 'x' WHEN a = 2 THEN s ELSE w END",
    "CASE a WHEN 1 THEN 2 ELSE 3 END",
    "CAST('abcdef' AS VARCHAR(3)) || CAST(5 AS BOOLEAN) || CAST(a AS LONGVARCHAR)",
    "TRIM(BOTH 'x' FROM 'xxaxx') || SUBSTRING('abcdef' FROM 3 FOR 2)",
    "EXTRACT(WEEKDAYNAME FROM d) || EXTRACT(Quarter FROM d)",
    "UPPER(s) = LOWER(w) AND CHAR_LENGTH(s) > LEN(w)",
    "MAKEDATEX(2024, 2, 30) + MAKETIMEX(25, 0, 0, 0) + MAKEDATETIMEX(1, 1, 1, 0, 0, 0, 0)",
    "FLOOR(f) + CEILING(f) + LOG(f) + EXP(f) + SQRT(f) + INT(f) + FRAC(f) + SIN(f)",
    "CONTAINS('wort' IN t.*) OR CONTAINS(:p IN *)",
    "PICK(a FROM b > 1) + FIRST(a) + MAXN(a, 2)",
    "FULLTEXTRANK(s, 'x')",
    "DATE '2024-01-31' + TIME '12:00' + TIMESTAMP '2024-01-31 12:00'",
    "31.01.2024 + 12:30 + 1.5.2020_12:00 + 1.2.3.4",
    "NUMERIC IS NULL AND TRUE = FALSE",
    "t.a + \"t\".b + [u].a + $x + \"C:\\d\\t.dat\".s",
    "Exchange(s, 'a', 'b') || NTimes(s, 3) || FillStr(s, 'xy', 7) || HexStr(a, 4)",
    "Round(f, 2) + Abs(f) + Random(10) + Asc(s) + RealVal('1.5')",
    "Chr(65) || DigitStr(f) || NewGuid || DayOfWeek(ts) || DateStr(d)",
    "Day(ts) + Month(d) + Year(d) + Week(d) + WeekDayNo(d) + Hour(ts) + Minute(tm)",
    "EXISTS (SELECT 1) OR a IN (SELECT b FROM u) OR a > ALL (SELECT 1)",
    "-(-(-a)) * +f / -2",
    "1 | 2 || 3",
    "a -- comment\n+ b /* block */ - c",
};

// Mostly delimiters without their partner and halves of tokens, such as an open quote, an open
// comment, "1e" or "12:". Inserted at random places, they make the scanner run into the end of the
// text or join what stood apart.
const char* const kFragments[] = {
    "'",  "''",   "\"",    "[",    "]",     "(",    ")",     "((",   "))", "/*",  "*/",
    "--", "//",   "\n",    "\r\n", ":",     ":p",   "?",     "$",    ",",  ".",   "*",
    "||", "<>",   "<=>",   "!=",   "9",     "0",    "1e",    "1.5",  "_",  "12:", " ",
    "\t", "NOT ", " AND ", " OR ", "CASE ", " END", "CAST(", " AS ",
};

class SqlFuzzTest : public ::testing::Test {
protected:
    // Record 1 has a value in a, b, f and s and is the one evaluated, since Run does not move the
    // accessor. The variable p matches the :p of the cases and fragments; no value is assigned to
    // it here.
    SqlFuzzTest() {
        db.AddRow("1", "2", "2.5", "abc");
        db.AddRow("NULL", "0", "-1", "NULL");
        db.GotoRow(1);
        db.variables.Add(std::make_unique<TZadSqlVariable>(u"p"));
    }

    std::u16string Mutate(std::mt19937& random) {
        // Draws from 0 to n - 1. With n = 0 the bound would wrap round to the largest size_t, so
        // callers pass size() + 1 or check for an empty text first.
        const auto pick = [&](size_t n) {
            return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random));
        };
        std::u16string text = Wide(kCases[pick(std::size(kCases))]);
        const int steps = 1 + static_cast<int>(pick(6));
        for (int step = 0; step < steps; ++step) {
            // May equal text.size(), in which case the insertions below append.
            const size_t at = pick(text.size() + 1);
            switch (pick(7)) {
                case 0: {
                    const auto& entry = SqlTokenTable[pick(SqlTokenTable.size())];
                    // The blanks keep the token apart from its neighbours; without them a word
                    // would merge with the identifier it lands in.
                    text.insert(at, u" " + Wide(std::string(entry.Text)) + u" ");
                    break;
                }
                case 1:
                    text.insert(at, Wide(kFragments[pick(std::size(kFragments))]));
                    break;
                case 2:
                    // Erasing at the very end would remove nothing, so that place is turned into
                    // 0: in "a = b" a draw of 5 erases from the start. The count of 1 to 8 is cut
                    // off at the end of the text by erase itself.
                    if (!text.empty()) text.erase(at < text.size() ? at : 0, 1 + pick(8));
                    break;
                case 3: {
                    // A character of any code, control characters included.
                    const char16_t ch = pick(4) == 0 ? static_cast<char16_t>(pick(0x10000))
                                                     : static_cast<char16_t>(pick(128));
                    // One draw in four covers the whole 16-bit range, so lone surrogates occur;
                    // the others stay below 128, where most of the syntax lies. A zero character
                    // does not end the text, because u16string keeps its own length.
                    text.insert(at, 1, ch);
                    break;
                }
                case 4: {
                    const std::u16string other = Wide(kCases[pick(std::size(kCases))]);
                    const size_t from = pick(other.size() + 1);
                    // Takes up to 19 characters from any place of another case. A start at its end
                    // or a length of 0 gives an empty piece, so a step may change nothing.
                    text.insert(at, other.substr(from, pick(20)));
                    break;
                }
                case 5:
                    // Doubles a piece of the text itself, which yields repeated operators and
                    // deeper brackets. pick needs a non-empty text here, and substr makes a copy
                    // before the insertion changes the original.
                    if (!text.empty()) {
                        const size_t from = pick(text.size());
                        text.insert(at, text.substr(from, pick(30)));
                    }
                    break;
                default: {
                    std::u16string random;
                    for (size_t n = 1 + pick(6); n > 0; --n) {
                        random.push_back(static_cast<char16_t>(pick(256)));
                    }
                    text.insert(at, random);
                    break;
                }
            }
        }
        return text;
    }

    // Parses, binds and evaluates one text both ways; true when it came to
    // a value.
    bool Run(const std::u16string& text, uint8_t mode, bool positional, bool locale) {
        bool valued = false;
        // Counts the expected exceptions per attempt, so one text can add two errors. Any other
        // exception leaves Run and fails the test.
        const auto attempt = [&](auto&& body) {
            try {
                body();
            } catch (const ESqlParser&) {
                ++parserErrors;
            } catch (const EZadEngine&) {
                ++engineErrors;
            } catch (const rtl::EConvertError&) {
                ++conversionErrors;
            }
        };
        attempt([&] {
            TSqlParser parser;
            parser.SqlText = text;
            parser.PositionalParameters = positional;
            parser.LocaleDecimalSeparator = locale;
            parser.Start(&db.session);
            auto expression = parser.ParseExpression();
            parser.ExpectEnd();
            // The variables are set before cloning and binding, so both the copy and the original
            // have been through the same preparation.
            SetVariables(*expression, db.variables);
            // This copy is taken from the unbound tree and only has its text built; the original
            // goes on to be bound and evaluated.
            auto copy = expression->Clone();
            copy->GetSqlText();
            expression->Bind(db.Context(), mode, {}, nullptr);
            expression->GetSqlText();
            // Aggregates such as SUM(a) need a started group. One reset and one Accumulate give
            // them a group of exactly one record.
            expression->ResetAggregate();
            expression->Accumulate();
            TZadVariant value;
            expression->EvaluateValue(value);
            // Set before GetCoreText, so a text that evaluates but has no core language form
            // counts as valued and as an error as well.
            valued = true;
            expression->GetCoreText();
        });
        // The second way reads the same text as a condition. ExpectEnd is not called, so a valid
        // beginning is evaluated even when more text follows it.
        attempt([&] {
            TSqlParser parser;
            parser.SqlText = text;
            parser.PositionalParameters = positional;
            parser.LocaleDecimalSeparator = locale;
            auto condition = parser.ParseLoneSearchCondition(&db.session);
            condition->AfterParse();
            SetVariables(*condition, db.variables);
            condition->Bind(db.Context(), mode, {}, nullptr);
            // Here the copy is made after binding and is the one evaluated, so Clone has to carry
            // over what Bind worked out.
            auto copy = condition->Clone();
            copy->IsTrue();
            valued = true;
            copy->GetSqlText();
            copy->GetCoreText();
        });
        return valued;
    }

    SqlSession db;
    int parserErrors = 0;
    int engineErrors = 0;
    int conversionErrors = 0;
};

TEST_F(SqlFuzzTest, MutatedTextsEndInAValueOrAnError) {
    const auto [iterations, seed] = testsupport::FuzzRunFromEnvironment(kDefaultIterations, kSeed);
    std::mt19937 random(seed);
    int valued = 0;
    for (int i = 0; i < iterations; ++i) {
        const std::u16string text = Mutate(random);
        // Modes 0 to 7 are passed to Bind, and each of the two parser switches is on for about a
        // quarter of the texts.
        const uint8_t mode = static_cast<uint8_t>(random() % 8);
        if (Run(text, mode, random() % 4 == 0, random() % 4 == 0)) ++valued;
    }
    // The cases themselves, unmutated.
    for (const char* text : kCases) Run(Wide(text), 0, false, false);
    // These floors show that the mutations neither spoil every text nor leave them all intact. The
    // valued count comes from mutated texts alone, while the error counts also include the
    // unmutated cases.
    EXPECT_GT(valued, 0);
    EXPECT_GT(parserErrors, 0);
    EXPECT_GT(engineErrors, 0);
    RecordProperty("valued", valued);
    RecordProperty("parser_errors", parserErrors);
    RecordProperty("engine_errors", engineErrors);
}

}  // namespace
}  // namespace sqltest
