// Mutated statements through the statement loop, the after-parse, the
// texts, copies, check and bind, and freeing: each ends in trees or a
// parser, engine or platform conversion error (CHAR sizes, LEVEL), never in
// a crash, a leak or a hang. A production that failed half-way must have
// freed what it built, which LeakSanitizer shows.
// BELVORA_FUZZ_ITERATIONS=n runs n texts instead, by hand, from a random
// seed (printed); BELVORA_FUZZ_SEED=s with it repeats the run of seed s.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_query.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/engine/sql/sql_statement_cases.h"
#include "tests/support/fuzz_run.h"

namespace sqltest {
namespace {

using namespace zad;

// Each iteration makes and runs one text. The unchanged seeds run in addition and are not counted
// here.
constexpr int kDefaultIterations = 4000;
// Fixed so that a normal run tries the same texts each time and a failure can be repeated. That
// holds for one standard library: mt19937 is specified exactly, but how uniform_int_distribution
// turns its output into a range is left to the library.
constexpr unsigned kSeed = 815;

// Longer seeds for what the shared cases touch little: correlated and nested subqueries, ANY and
// ALL, column constraints, encryption and foreign keys. One text holds three statements separated
// by semicolons, which makes NextStatement return further trees. The queries mostly name columns
// that t and u have, so that they can get past parsing into Check and Bind.
const char16_t* const kMoreStatements[] = {
    u"SELECT a, SUM(b) s FROM t x WHERE x.a IN (SELECT a FROM u WHERE u.x = x.s) GROUP BY a "
    u"HAVING SUM(b) > ALL (SELECT a FROM u) ORDER BY 2 DESC",
    u"SELECT * FROM (t JOIN u ON t.a = u.a) LEFT JOIN t y ON y.b = u.a WHERE NOT EXISTS "
    u"(SELECT * FROM u WHERE u.a > ANY (SELECT b FROM t))",
    u"(SELECT * FROM t) UNION ALL CORRESPONDING BY (a, t.b) ((TABLE u INTERSECT TABLE t))",
    u"INSERT INTO u (a, x) VALUES (?, :p); UPDATE u SET x = 'y' WHERE a = 1; DELETE FROM t",
    u"CREATE TABLE n LEVEL 5 ENCRYPTION Blowfish PASSWORD 'x' (a AUTOINC('[a]', 2) UNIQUE, b "
    u"ENUM(x, y), c LINK(t) NOT NULL, CONSTRAINT k FOREIGN KEY (c) REFERENCES t (a) ON DELETE "
    u"CASCADE, CHECK (b IS NOT NULL))",
    u"ALTER TABLE t ADD CONSTRAINT k PRIMARY KEY (a), DROP CONSTRAINT x RENAME a TO b MODIFY "
    u"COLUMN c TIME(2) DROP d",
};

// Pieces inserted as they stand, chosen to upset the scanner and the nesting: lone quotes, open
// comments, unbalanced brackets. Words end in a blank so that they don't melt into the text behind
// them. The single brackets are listed twice and so are drawn twice as often. CHAR( and LEVEL put
// arbitrary text where a number is expected.
const char* const kFragments[] = {
    "'",     "''",     "\"",
    "[",     "]",      "(",
    ")",     "((",     "))",
    "/*",    "*/",     "--",
    "\n",    ":",      ":p",
    "?",     "$",      ",",
    ".",     "*",      ";",
    "t.*",   "||",     "<>",
    "9",     "1.5",    "_",
    " ",     "\t",     "NOT ",
    " AND ", " OR ",   "SELECT ",
    "(",     ")",      "ON ",
    "JOIN ", " ALL ",  "(SELECT a FROM u) ",
    "CHAR(", "LEVEL ",
};

// Mutate makes a text from the seeds, Run takes it through the parser and the tree and counts how
// it ended. The test at the end needs those counts to show that each kind of ending was reached.
class SqlStatementFuzzTest : public ::testing::Test {
protected:
    SqlStatementFuzzTest() {
        // emplace_back is needed because a std::u16string is built from a view only explicitly.
        // The copies let Mutate change its text without touching the constant tables.
        for (const TStatementCase& c : kStatementCases) seeds.emplace_back(c.Text);
        for (std::u16string_view text : kUpgradeStatements) seeds.emplace_back(text);
        for (const char16_t* text : kMoreStatements) seeds.emplace_back(text);
        // Gives the session a row to stand on before the first statement is bound.
        db.AddRow("1", "2", "2.5", "abc");
        db.GotoRow(1);
    }

    // Returns an index from 0 to n - 1, both included. n must be at least 1, since n - 1 would
    // wrap round to the largest size_t; callers therefore test for an empty text or pass size() +
    // 1.
    size_t Pick(std::mt19937& random, size_t n) {
        return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(random));
    }

    // Starts from a random seed, which one time in ten is replaced by loose tokens. Two times in
    // five the text then gets only gentle changes and is returned early; otherwise one to three
    // rough edits follow. The gentle share matters because rough edits mostly end in the parser,
    // while Check and Bind need statements that still parse.
    std::u16string Mutate(std::mt19937& random) {
        std::u16string text = seeds[Pick(random, seeds.size())];
        if (Pick(random, 10) == 0) {
            // Random tokens only.
            text.clear();
            // Between 1 and 30 tokens, each followed by a blank so that neighbours stay separate.
            for (size_t n = 1 + Pick(random, 30); n > 0; --n) {
                text += Wide(std::string(SqlTokenTable[Pick(random, SqlTokenTable.size())].Text));
                text.push_back(u' ');
            }
        }
        if (Pick(random, 5) < 2) {
            // Changes that keep the statement whole: blanks and comments
            // between tokens, letter case, digits, names of t's and u's
            // columns.
            const char16_t* const blanks[] = {u"  ", u"\n", u" /* c */ ", u" -- c\n", u"\t"};
            const char16_t* const names[] = {u"a", u"b", u"s", u"x", u"f", u"t.a", u"u.x"};
            for (size_t n = 1 + Pick(random, 4); n > 0 && !text.empty(); --n) {
                const size_t at = Pick(random, text.size());
                const char16_t ch = text[at];
                if (ch == u' ') {
                    // The replacement may be longer than the blank, so the size is read anew in
                    // each round. The line comment brings its own line end, without which it would
                    // swallow the rest of the statement.
                    text.replace(at, 1, blanks[Pick(random, std::size(blanks))]);
                } else if (ch >= u'0' && ch <= u'9') {
                    text[at] = static_cast<char16_t>(u'0' + Pick(random, 10));
                } else if (ch >= u'a' && ch <= u'z' && (at == 0 || text[at - 1] == u' ') &&
                           (at + 1 == text.size() || text[at + 1] == u' ')) {
                    // Only a single small letter standing between blanks or at an end of the text
                    // gets here, so in "SET a = b WHERE" both a and b qualify, but not the a in
                    // "(a, b)". Other letters change their case below.
                    text.replace(at, 1, names[Pick(random, std::size(names))]);
                } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')) {
                    // ASCII capitals and small letters differ in this one bit: 0x41 'A' becomes
                    // 0x61 'a' and back.
                    text[at] = static_cast<char16_t>(ch ^ 0x20);
                }
            }
            return text;
        }
        const size_t steps = 1 + Pick(random, 3);
        for (size_t step = 0; step < steps; ++step) {
            // The end of the text is a valid position too, so that insertions can append.
            const size_t at = Pick(random, text.size() + 1);
            switch (Pick(random, 6)) {
                case 0:
                    text.insert(at,
                                u" " +
                                    Wide(std::string(
                                        SqlTokenTable[Pick(random, SqlTokenTable.size())].Text)) +
                                    u" ");
                    break;
                case 1:
                    text.insert(at, Wide(kFragments[Pick(random, std::size(kFragments))]));
                    break;
                case 2:
                    // At the end there would be nothing to erase, so the cut moves to the start.
                    // erase stops at the end by itself if fewer characters are left than the 1 to
                    // 12 asked for.
                    if (!text.empty()) text.erase(at < text.size() ? at : 0, 1 + Pick(random, 12));
                    break;
                case 3: {
                    const std::u16string& other = seeds[Pick(random, seeds.size())];
                    // Splices in up to 39 characters of another seed. A start equal to its size is
                    // allowed and gives an empty piece.
                    text.insert(at, other.substr(Pick(random, other.size() + 1), Pick(random, 40)));
                    break;
                }
                case 4:
                    if (!text.empty()) {
                        // substr returns a separate string, so inserting a part of the text into
                        // itself is harmless. Repeated parts give doubled clauses and deeper
                        // nesting.
                        text.insert(at, text.substr(Pick(random, text.size()), Pick(random, 40)));
                    }
                    break;
                default:
                    // One time in four any UTF-16 unit, which includes zero and lone surrogates;
                    // otherwise an ASCII character, control characters included.
                    text.insert(at, 1,
                                Pick(random, 4) == 0 ? static_cast<char16_t>(Pick(random, 0x10000))
                                                     : static_cast<char16_t>(Pick(random, 128)));
                    break;
            }
        }
        return text;
    }

    // Parses the text statement by statement and uses each tree as the program would. An error in
    // parsing ends the whole text, while an engine error in Check or Bind ends only that
    // statement. An exception of any other type leaves this method and fails the test.
    void Run(const std::u16string& text, bool positional) {
        try {
            TSqlParser parser;
            parser.SqlText = text;
            parser.PositionalParameters = positional;
            std::unique_ptr<TZadSqlCommand> statement = parser.FirstStatement(&db.session);
            while (statement != nullptr) {
                // Counts statements, not texts: "a; b" can add two.
                ++trees;
                statement->AfterParse();
                statement->GetSqlText();
                statement->GetTableList();
                statement->GetCorrelationList();
                if (auto* query = dynamic_cast<TZadSqlQuery*>(statement.get())) {
                    // The copy is a temporary, freed at the end of this line while the original
                    // lives on, so memory shared by both would show up as a double free or a later
                    // use after free.
                    query->Clone()->GetSqlText();
                    query->IsCorrelated();
                }
                // The inner try keeps the loop going: a seed with three statements still has its
                // second one parsed when the first names an unknown column.
                try {
                    statement->Check(db.Context(), 2);
                    statement->Bind(db.Context(), 0);
                    // Printed again because Check can change names in the tree, such as a
                    // correlation name into the open name.
                    statement->GetSqlText();
                    ++bound;
                } catch (const EZadEngine&) {
                    ++engineErrors;
                }
                // The old tree is held until the next one is complete. If NextStatement throws,
                // the old tree is freed as the exception leaves the block.
                statement = parser.NextStatement(&db.session);
            }
        } catch (const ESqlParser&) {
            ++parserErrors;
        } catch (const EZadEngine&) {
            ++engineErrors;
        } catch (const rtl::EConvertError&) {
            ++conversionErrors;
        }
    }

    SqlSession db;
    std::vector<std::u16string> seeds;
    int trees = 0;
    int bound = 0;
    int parserErrors = 0;
    int engineErrors = 0;
    int conversionErrors = 0;
};

TEST_F(SqlStatementFuzzTest, MutatedStatementsEndInTreesOrErrors) {
    const auto [iterations, seed] =
        testsupport::FuzzRunFromEnvironment(kDefaultIterations, kSeed);
    std::mt19937 random(seed);
    // One text in four is run with positional parameters.
    for (int i = 0; i < iterations; ++i) Run(Mutate(random), Pick(random, 4) == 0);
    // The unchanged seeds run last, whatever the number of iterations. Inside this loop seed is a
    // text and hides the random seed above.
    for (const std::u16string& seed : seeds) Run(seed, false);
    // A count of zero would mean that the mutations no longer reach that ending, for example
    // because each text already fails in the parser, and the test would then pass without testing
    // much.
    EXPECT_GT(trees, 0);
    EXPECT_GT(bound, 0);
    EXPECT_GT(parserErrors, 0);
    EXPECT_GT(engineErrors, 0);
    EXPECT_GT(conversionErrors, 0);
    // The counts go into the test report, where a shift in the mix can be seen even while the
    // checks above hold.
    RecordProperty("trees", trees);
    RecordProperty("bound", bound);
    RecordProperty("parser_errors", parserErrors);
    RecordProperty("engine_errors", engineErrors);
    RecordProperty("conversion_errors", conversionErrors);
}

}  // namespace
}  // namespace sqltest
