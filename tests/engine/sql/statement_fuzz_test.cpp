// Mutated statements, with parameters, prepared and executed (some twice)
// over a small database (t's names in a full-text index): each ends in a
// result, a negative code or the recalculation's own exception, never in a
// crash, a leak or a hang; once the statement is freed the session holds no
// relation more than before and the folder no temporary index.
// BELVORA_FUZZ_ITERATIONS=n runs n texts instead, by hand, from a random
// seed (printed); BELVORA_FUZZ_SEED=s with it repeats the run of seed s.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/rtl/exceptions.h"
#include "tests/engine/sql/statement_fixture.h"
#include "tests/engine/sql/token_mutation.h"
#include "tests/support/fuzz_run.h"

namespace statementtest {
namespace {

// Both defaults go to FuzzRunFromEnvironment. With a fixed seed, an ordinary run draws the same
// picks each time in the same build, so a failure can be repeated.
constexpr int kDefaultIterations = 300;
constexpr unsigned kSeed = 4711;

// The texts use the tables and columns that the test sets up, and the parameters :p and :s that it
// declares. They are picked by index, so adding or moving an entry changes what a given seed
// produces.
const char* const kStatements[] = {
    "SELECT k, name FROM t WHERE k > 1 ORDER BY k",
    "SELECT t.k, u.w FROM t LEFT JOIN u ON t.k = u.k WHERE u.w IS NULL OR t.v BETWEEN 1 AND 3",
    "SELECT name, COUNT(*), SUM(v) FROM t GROUP BY name HAVING COUNT(*) > 0",
    "SELECT DISTINCT name FROM t WHERE k IN (SELECT DISTINCT k FROM u)",
    "SELECT k FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k AND w > 10)",
    "SELECT k FROM t UNION SELECT k FROM u",
    "TABLE t EXCEPT TABLE t",
    "SELECT k, COUNT(*) FROM u GROUP BY k RASTER FROM 1 TO 4 STEP 1",
    "SELECT TOP 2 * FROM t ORDER BY name DESC",
    "INSERT INTO u VALUES (7, 70)",
    "INSERT INTO u (w, k) SELECT k, k FROM t WHERE k > 2",
    "UPDATE u SET w = w + 1 WHERE k IN (SELECT k FROM t WHERE name LIKE 'a%')",
    "DELETE FROM u WHERE w > 50",
    "SELECT * FROM t, u WHERE t.k = u.k; DELETE FROM u WHERE k = 9",
    "SELECT k FROM t WHERE CONTAINS('a' IN t.*) OR k > 2",
    "SELECT t.k, u.w FROM t JOIN u ON t.k = u.k AND NOT CONTAINS('b' IN t.*)",
    "SELECT k FROM u WHERE EXISTS (SELECT * FROM t WHERE t.k = u.k AND CONTAINS('a' IN *))",
    "UPDATE t SET v = v + 1 WHERE CONTAINS('a' IN *)",
    "DELETE FROM t WHERE k IN (SELECT k FROM u) AND CONTAINS('b' IN t.*)",
    "SELECT t.name, u.w FROM t RIGHT JOIN u ON t.k = u.k FULL JOIN t x ON x.k = u.w",
    "SELECT k FROM t WHERE k = :p OR name = :s OR v > :p",
    "INSERT INTO u VALUES (:p, :p); UPDATE t SET name = :s WHERE k = :p",
    "SELECT k, name FROM t x WHERE k IN (SELECT k FROM u WHERE u.w > x.k GROUP BY k)",
    "SELECT k FROM t WHERE v > ALL (SELECT w FROM u) OR k = ANY (SELECT k FROM u)",
    "SELECT MIN(v), MAX(name), AVG(k) FROM t WHERE name LIKE :s GROUP BY k ORDER BY 1",
    "TABLE u INTERSECT TABLE u UNION ALL SELECT k, k FROM t",
    "SELECT -k, 1 + COUNT(*), CAST(SUM(v) AS INTEGER) FROM t GROUP BY -k HAVING 2 * COUNT(*) > 1",
    "SELECT DISTINCT (COUNT(*)), 78 * COUNT(*) + -28, -MAX(w) FROM t, u WHERE t.k = u.k",
    "SELECT CASE (k) WHEN 2 THEN NULL ELSE -v END, CASE WHEN w IS NULL THEN NULL END FROM t, u",
    "SELECT * FROM u, t x, t WHERE (x.k) = u.k AND t.k = x.k ORDER BY 1",
    "SELECT k FROM t WHERE k IN (SELECT k, w FROM u) OR (k + 1) * 2 > 3",
    "SELECT a1.k FROM t a1, u b1, t a2, u b2, t a3, u b3 WHERE a1.k = b1.k AND b1.w = a2.k "
    "AND a2.k = b2.k AND b2.k = a3.k AND a3.k = b3.k",
};

// Used in two ways: put in at any character position, even inside a word, and handed to the token
// mutation as extra pieces. :q and ? are parameters the test never declares, so texts that use an
// unknown parameter come up too.
const char* const kFragments[] = {
    "'",       "(",         ")",         ",",       ".",          "*",        ";",      "t.*",
    "1",       "NULL",      " AND ",     " OR ",    "NOT ",       "SELECT ",  "FROM ",  "WHERE ",
    "u ",      "t ",        "k ",        "name ",   "w ",         "COUNT(*)", "SUM(",   "GROUP BY ",
    "HAVING ", "DISTINCT ", "UNION ",    "EXCEPT ", "INTERSECT ", "TABLE ",   " JOIN ", " ON ",
    "IN (",    "EXISTS (",  "ORDER BY ", "TOP 3 ",  "1 / 0",      " = ",      " < ",    "'a%'",
    ":p",      ":s",        ":q",        "?",       " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ",
    "(SELECT k FROM u)",    "(SELECT DISTINCT w FROM u GROUP BY w)",   " ALL (",   " ANY (",
    " BETWEEN ", " LIKE ",  " IS NULL ", "v ",      "x.",       "t x ",     "MIN(",   "AVG(",
    "CONTAINS(", " IN *)", "-",       "1 + COUNT(*)", "CASE (k) WHEN ", " THEN NULL ", " ELSE ",
    " END",    "(k)",       "CAST(",     " AS INTEGER)",
};

// Token swaps keep most texts whole, so that they reach execution.
const fuzzsupport::TTokenPools<char> kPools = {
    {"SELECT", "DISTINCT", "FROM", "WHERE", "AND", "OR", "NOT", "IN", "EXISTS", "GROUP", "BY",
     "HAVING", "ORDER", "DESC", "UNION", "ALL", "EXCEPT", "INTERSECT", "TABLE", "INNER", "LEFT",
     "RIGHT", "FULL", "JOIN", "ON", "COUNT", "SUM", "MIN", "MAX", "AVG", "TOP", "BETWEEN", "LIKE",
     "IS", "NULL", "ANY", "SOME", "INSERT", "INTO", "VALUES", "UPDATE", "SET", "DELETE", "RASTER",
     "STEP", "TO", "CASE", "WHEN", "THEN", "ELSE", "END", "CAST", "AS", "INTEGER"},
    {"t", "u", "x", "k", "name", "v", "w", "p", "s", "q", "t.k", "u.k", "x.k", "t.name", "u.w",
     "\"k\""},
    {"0", "1", "2", "3", "9", "10", "50", "2147483647", "2147483648", "1.5", "1e308"},
    {"'a%'", "''", "'abc'", "'%'", "'_'", "'it''s'", "'1.5.2020'"},
    {},
};

// Values the parameters :p and :s take: numbers, NULL, dates, text.
const char16_t* const kValues[] = {u"1", u"3", u"-7", u"2.5", u"", u"1.5.2020", u"12:30", u"a%",
                                   u"abc"};

// A raster to a far end asks for that many gap rows: a long run, not a
// hang. Such texts are left out.
bool FarRaster(const std::string& text) {
    // Only texts with RASTER are checked, but then the whole text is scanned, so a long number in
    // its WHERE clause drops it as well.
    if (text.find("RASTER") == std::string::npos) return false;
    // Length of the current run of digits. "TO 50" reaches 2 and is kept, while "TO 2147483648"
    // reaches 4 at its fourth digit and is left out.
    size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (++digits == 4) return true;
        } else if ((c == 'e' || c == 'E') && digits > 0) {
            // An exponent makes a short number large: 1e308 has one digit before the e. An e that
            // follows no digit, as in WHERE, falls through to the reset.
            return true;
        } else {
            digits = 0;
        }
    }
    return false;
}

// Each round builds one text, runs it in a statement of its own and then compares files and slots
// with the state before. One random generator serves the mutation, the parameter values and the
// choice of a second run, so an extra draw anywhere changes all the rounds after it.
TEST_F(StatementTest, MutatedStatementsEndInAResultOrACode) {
    MakeTables();
    for (const char16_t* row :
         {u"INSERT INTO t VALUES (1, 'a', 1.5)", u"INSERT INTO t VALUES (2, 'b', 2.5)",
          u"INSERT INTO t (k) VALUES (3)", u"INSERT INTO u VALUES (1, 10)",
          u"INSERT INTO u VALUES (3, 30)"}) {
        ASSERT_EQ(Run(row), 1) << Message();
    }
    // t's names in a full-text index.
    ASSERT_EQ(Run(u"CREATE TABLE words LEVEL 5 (Wort VARCHAR(30), Id AUTOINC)"), 0) << Message();
    // The words table and its index come first, because the full-text index names that table as
    // its dictionary.
    ASSERT_GE(Run(u"CREATE INDEX Wort ON words (Wort)"), 0) << Message();
    ASSERT_GE(Run(u"CREATE FULLTEXTINDEX names ON t (name) DICTIONARY words"), 0) << Message();
    // Frees the set-up statements before the baseline is taken, so that relations held only by
    // them do not count in it.
    statements.clear();
    const auto [iterations, seed] =
        testsupport::FuzzRunFromEnvironment(kDefaultIterations, kSeed);
    std::mt19937 random(seed);
    // Gives 0 to n - 1. n must not be 0, since n - 1 would wrap round to the largest size_t.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    // Slots held, open or not.
    auto held = [&] {
        int32_t count = 0;
        for (uint16_t slot = 1; slot <= zad::TZadLocalSession::kMaxSlots; ++slot) {
            count += session->GetRelation(slot) != nullptr;
        }
        return count;
    };
    const int32_t baseline = held();
    int results = 0;
    int run = 0;
    for (int n = 0; n < iterations; ++n) {
        std::string text = kStatements[pick(std::size(kStatements))];
        // Built once, in the first round: a copy of kPools with the fragments appended as whole
        // pieces.
        static const fuzzsupport::TTokenPools<char> pools = [] {
            fuzzsupport::TTokenPools<char> all = kPools;
            for (const char* piece : kFragments) all.Pieces.emplace_back(piece);
            return all;
        }();
        // Three texts in four are mutated by tokens. The rest get one to three edits by character
        // instead, which break words and quotes as well.
        const bool byTokens = pick(4) != 0;
        if (byTokens) text = fuzzsupport::MutateTokens(random, text, pools);
        for (size_t m = byTokens ? 0 : pick(3) + 1; m > 0; --m) {
            // The position may equal the text's length: insert then appends, and erase and replace
            // accept it too. An empty text gives pick(1), which is 0.
            const size_t at = pick(text.size() + 1);
            switch (pick(3)) {
                case 0:
                    text.insert(at, kFragments[pick(std::size(kFragments))]);
                    break;
                case 1:
                    // Takes out up to 7 characters, fewer near the end of the text; 0 leaves it as
                    // it was.
                    text.erase(at, pick(8));
                    break;
                default:
                    text.replace(at, pick(6), kFragments[pick(std::size(kFragments))]);
                    break;
            }
        }
        // A text left out still uses up its number n but does not count in run, so the number in a
        // failure message is the round's, not that of the texts executed.
        if (FarRaster(text)) continue;
        ++run;
        {
            // The inner block destroys the statement before the checks below, which look for what
            // outlives it.
            zad::TZadStatement statement(session.get());
            statement.SetResultModeFromArgument(static_cast<int32_t>(pick(3)));
            // :p an integer, :s without a type (text, date or time by value).
            statement.DeclareParameter(u"p", zad::kColumnLongInt);
            statement.DeclareParameter(u"s", 0);
            auto setValues = [&] {
                for (const char16_t* name : {u"p", u"s"}) {
                    const std::u16string value = kValues[pick(std::size(kValues))];
                    // The result is ignored on purpose: :p is declared as an integer but may be
                    // given "abc", and a refused value is as good a case as an accepted one.
                    statement.SetParameterValue(
                        name, value, value.empty() ? -1 : static_cast<int32_t>(value.size()));
                }
            };
            try {
                setValues();
                int32_t r = statement.SetSqlText(rtl::AnsiToWide(zad::AnsiString(text)));
                // A negative code ends the chain and counts as a proper outcome, so nothing is
                // asserted about r here.
                if (r >= 0) r = statement.Prepare();
                if (r >= 0) r = statement.Execute();
                // The pick is drawn only after a success. A change in the engine that makes one
                // text fail or succeed therefore shifts the picks of all later rounds, even with
                // the same seed.
                if (r >= 0 && pick(4) == 0) {
                    // Once more with other values, as a prepared statement runs.
                    setValues();
                    r = statement.Execute();
                }
                // After a second run, r is that run's code, so a text counts once at most, and
                // only if its last execution succeeded.
                if (r >= 0) ++results;
            } catch (const rtl::Exception& error) {
                // Only this message is accepted from an rtl::Exception. Another one is reported
                // with its text and the loop goes on, while an exception of another type leaves
                // the test.
                EXPECT_STREQ(error.what(), "Fehler beim Neuberechnen der Anweisung")
                    << "#" << n << ": " << text;
            }
            // Also reached after a caught exception, so a statement that broke off halfway is
            // released in the same way.
            statement.Unprepare();
        }
        // A statement's temporary indexes go with it.
        for (const std::string& file : Files()) {
            // FAIL leaves the test at the first leftover, because the file would still be there in
            // later rounds and be blamed on their texts.
            if (file.find("!tmp") != std::string::npos) {
                FAIL() << "seed " << seed << ", #" << n << ": " << text << " left " << file;
            }
        }
        // The count must match exactly, so a statement that closes one of the test's own tables
        // fails here just as one that leaves a relation behind.
        if (held() != baseline) {
            std::string open;
            // Names every relation still held, including those of the baseline; the extra one has
            // to be told apart by its name.
            for (uint16_t slot = 1; slot <= session->HighestUsedSlot(); ++slot) {
                if (zad::TZadRelation* relation = session->GetRelation(slot)) {
                    open += " " + std::string(relation->GetTableName());
                }
            }
            FAIL() << "seed " << seed << ", #" << n << ": " << text << "; open:" << open;
        }
    }
    if (std::getenv("BELVORA_FUZZ_ITERATIONS") != nullptr) {
        std::printf("seed %u: %d texts run, %d with a result\n", seed, run, results);
    }
    // Guards against a run that proves nothing: if every text were refused, the checks above would
    // pass without one successful execution.
    EXPECT_GT(results, 0);
}

}  // namespace
}  // namespace statementtest
