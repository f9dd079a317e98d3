// Random expressions over 1,000 generated rows, evaluated here and by SQLite
// over the same rows (record n is rowid n): the values must agree. The rows
// of t lie in the in-memory relation, or in a level-4 engine table whose
// data file stores them.
//
// Both read AND, OR, NOT, BETWEEN and IN over NULL by standard SQL's
// three-valued logic.
//
// Left out, because the two dialects differ there by design:
// - "/" on two integers: a Float here, an integer there;
// - division by zero: error 178 here, NULL there;
// - DIV and MOD on negative operands, and integer overflow;
// - LIKE with a NULL operand: NULL reads as the empty text here;
// - LIKE with an empty pattern (it matches every text here) or with "%%"
//   (at the end of the text a run of "%" needs a character here);
// - a Float constant compared with a bare integer column: the constant takes
//   the column's type here and does not convert (46);
// - text other than a to z, and <, > and BETWEEN on UPPER or LOWER results:
//   texts compare by the engine's collation here, by bytes there;
// - CAST of Floats to INTEGER (rounded here, truncated there) or to VARCHAR
//   (other digits), of text to numbers, and VARCHAR(n) cutting (SQLite
//   ignores n).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <random>

#include "engine/sql/engine_table.h"
#include "engine/sql/sql_parser.h"
#include "engine/storage/data_file.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/temp_dir.h"

namespace sqltest {
namespace {

using namespace zad;

// Generates pairs of equivalent expressions, one text in the engine's dialect and one in SQLite's,
// and compares their values row by row. The fixture first writes the same random rows into the
// engine's relation and into an SQLite table, with equal row numbers on both sides. Generator then
// builds each pair recursively, and SQLite computes its text for all rows in one query. The
// engine's text is parsed and bound once and evaluated after each move to the next row. Both
// results become a TResult, whose equality decides. Rows and expressions come from a fixed seed,
// so a failure can be repeated.
constexpr int kRows = 1000;
constexpr int kExpressions = 400;
constexpr unsigned kSeed = 20240531;

// The order counts: Bool must stay last, because the IS NULL case casts Pick(3) to get a value
// type and the test casts Pick(4) to get one of all four.
enum class TType { Int, Float, Text, Bool };

// One expression in both dialects. The two texts must keep the same grouping when they are set
// into a larger text, so arithmetic carries its own brackets on both sides.
struct TPair {
    std::string ours;
    std::string sqlite;
    TType type;
    bool nonNegative = false;  // Int: never below 0 (or NULL)
};

// A random grammar: productions call each other with depth - 1, and at depth 0 or below leaf 0 is
// taken, which ends in a column or a constant. All draws come from one random sequence, so an
// added or moved draw changes every expression after it.
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    // One Int in three is asked to be non-negative, which leaves subtraction out of its outer
    // levels.
    TPair Make(TType type, int depth) {
        switch (type) {
            case TType::Int:
                return Int(depth, Chance(3));
            case TType::Float:
                return Float(depth);
            case TType::Text:
                return Text(depth);
            default:
                return Bool(depth);
        }
    }

    // Gives 0 to n - 1, so n must be at least 1. The test draws its types and depths here too,
    // from the same sequence.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

private:
    // True in one of oneIn draws on average; Chance(2) is an even choice.
    bool Chance(int oneIn) { return Pick(oneIn) == 0; }

    // The brackets keep the grouping independent of either side's operator precedence. The result
    // is not marked non-negative; Int does that itself where it holds.
    static TPair Bin(const TPair& l, const char* op, const TPair& r, TType type) {
        return {"(" + l.ours + " " + op + " " + r.ours + ")",
                "(" + l.sqlite + " " + op + " " + r.sqlite + ")", type};
    }

    // Gives 0 to most letters from a to d, so the empty text can occur. With four letters, equal
    // texts and pattern matches come up often.
    std::string Letters(int most) {
        std::string text;
        const int n = Pick(most + 1);
        for (int i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + Pick(4)));
        return text;
    }

    // Without an ELSE the value is NULL where the condition is not true. That does not disturb
    // nonNegative, which allows NULL, so the flag depends on the branches alone.
    TPair Case(TType type, int depth, bool nonNegative) {
        const TPair c = Bool(depth - 1);
        // Int is called directly because Make would draw its own nonNegative and lose the one
        // demanded by the caller.
        const TPair x = type == TType::Int ? Int(depth - 1, nonNegative) : Make(type, depth - 1);
        if (Chance(3)) {
            return {"CASE WHEN " + c.ours + " THEN " + x.ours + " END",
                    "CASE WHEN " + c.sqlite + " THEN " + x.sqlite + " END", type, x.nonNegative};
        }
        const TPair y = type == TType::Int ? Int(depth - 1, nonNegative) : Make(type, depth - 1);
        return {"CASE WHEN " + c.ours + " THEN " + x.ours + " ELSE " + y.ours + " END",
                "CASE WHEN " + c.sqlite + " THEN " + x.sqlite + " ELSE " + y.sqlite + " END", type,
                x.nonNegative && y.nonNegative};
    }

    // A positive divisor (or NULL).
    TPair Divisor(int depth) {
        if (depth <= 0 || Chance(2)) {
            const std::string k = std::to_string(1 + Pick(9));
            return {k, k, TType::Int, true};
        }
        // A non-negative value plus 1 to 5 is at least 1: "(b + 3)" gives 3 where b is 0, and NULL
        // where b is NULL.
        const TPair x = Int(depth - 1, true);
        const std::string k = std::to_string(1 + Pick(5));
        return {"(" + x.ours + " + " + k + ")", "(" + x.sqlite + " + " + k + ")", TType::Int, true};
    }

    // If nonNegative is demanded, Pick(8) cannot reach leaves 8 and 9, the subtractions. The other
    // leaves keep the property as long as they pass the demand on to their operands. Leaves 0 and
    // 7 fall to the default.
    TPair Int(int depth, bool nonNegative) {
        const int leaf = depth <= 0 ? 0 : Pick(nonNegative ? 8 : 10);
        switch (leaf) {
            case 1: {
                // The operands are drawn into constants one after the other, since as arguments of
                // one call their order would be unspecified. It also lets both texts use the same
                // draw.
                const TPair l = Int(depth - 1, nonNegative);
                const TPair r = Int(depth - 1, nonNegative);
                TPair p = Bin(l, "+", r, TType::Int);
                p.nonNegative = l.nonNegative && r.nonNegative;
                return p;
            }
            // Products set the size of the numbers. The test asks for a depth of 3 at most, so a
            // product has up to eight leaves of at most 100 each, and 100 to the 8th is 10^16,
            // which fits 64 bits.
            case 2: {
                const TPair l = Int(depth - 1, nonNegative);
                const TPair r = Int(depth - 1, nonNegative);
                TPair p = Bin(l, "*", r, TType::Int);
                p.nonNegative = l.nonNegative && r.nonNegative;
                return p;
            }
            // The left operand is asked to be non-negative and the divisor is positive, whatever
            // the caller demanded, so the result can be marked non-negative. SQLite's "/" on two
            // integers drops the fraction as DIV does: 7 and 2 give 3.
            case 3: {
                const TPair l = Int(depth - 1, true);
                const TPair r = Divisor(depth - 1);
                return {"(" + l.ours + " DIV " + r.ours + ")",
                        "(" + l.sqlite + " / " + r.sqlite + ")", TType::Int, true};
            }
            case 4: {
                const TPair l = Int(depth - 1, true);
                const TPair r = Divisor(depth - 1);
                return {"(" + l.ours + " MOD " + r.ours + ")",
                        "(" + l.sqlite + " % " + r.sqlite + ")", TType::Int, true};
            }
            case 5:
                return Case(TType::Int, depth, nonNegative);
            case 6: {
                const TPair x = Int(depth - 1, nonNegative);
                return {"CAST(" + x.ours + " AS INTEGER)", "CAST(" + x.sqlite + " AS INTEGER)",
                        TType::Int, x.nonNegative};
            }
            // The difference of two non-negative values can still be negative, so Bin's unset flag
            // stays.
            case 8:
            case 9: {
                const TPair l = Int(depth - 1, false);
                const TPair r = Int(depth - 1, false);
                return Bin(l, "-", r, TType::Int);
            }
            // Columns a and b are filled with 0 to 100 or NULL and constants run from 0 to 20, so
            // a leaf is non-negative even when nobody asked for it. Negative values in a or b
            // would break the operands of DIV and MOD.
            default: {
                if (Chance(2)) {
                    const std::string column = Chance(2) ? "a" : "b";
                    return {column, column, TType::Int, true};
                }
                const std::string k = std::to_string(Pick(21));
                return {k, k, TType::Int, true};
            }
        }
    }

    TPair Float(int depth) {
        const int leaf = depth <= 0 ? 0 : Pick(9);
        switch (leaf) {
            case 1:
            case 2: {
                // One operand is always a Float, so the result is one too, even if the other is an
                // Int. The last draw only decides which of them stands on the left.
                const TPair l = Float(depth - 1);
                const TPair r = Chance(2) ? Float(depth - 1) : Int(depth - 1, false);
                static const char* ops[] = {"+", "-", "*"};
                return Chance(2) ? Bin(l, ops[Pick(3)], r, TType::Float)
                                 : Bin(r, ops[Pick(3)], l, TType::Float);
            }
            // The Float on the left makes this a real division on both sides although the divisor
            // is an integer.
            case 3: {
                const TPair l = Float(depth - 1);
                const TPair r = Divisor(depth - 1);
                return Bin(l, "/", r, TType::Float);
            }
            // The divisor runs from 1.5 to 9.5. Its fraction makes SQLite divide as reals: 7 / 2.5
            // is 2.8 on both sides.
            case 4: {
                const TPair l = Int(depth - 1, false);
                const std::string k = std::to_string(1 + Pick(9)) + ".5";
                return Bin(l, "/", {k, k, TType::Float}, TType::Float);
            }
            case 5:
                return Case(TType::Float, depth, false);
            case 6: {
                const TPair x = Chance(2) ? Float(depth - 1) : Int(depth - 1, false);
                return {"CAST(" + x.ours + " AS FLOAT)", "CAST(" + x.sqlite + " AS REAL)",
                        TType::Float};
            }
            default: {
                if (Chance(2)) return {"f", "f", TType::Float};
                // The decimals are not padded, so draws of 3 and 7 give 3.7, not 3.07. The point
                // is always there, which IsFloatConstant relies on.
                const std::string k = std::to_string(Pick(50)) + "." + std::to_string(Pick(100));
                return {k, k, TType::Float};
            }
        }
    }

    TPair Text(int depth) {
        const int leaf = depth <= 0 ? 0 : Pick(11);
        switch (leaf) {
            case 1: {
                const TPair l = Text(depth - 1);
                const TPair r = Text(depth - 1);
                return Bin(l, "||", r, TType::Text);
            }
            case 2:
            case 3: {
                const TPair x = Text(depth - 1);
                const bool upper = Chance(2);
                return {std::string(upper ? "UPPER(" : "LOWER(") + x.ours + ")",
                        std::string(upper ? "upper(" : "lower(") + x.sqlite + ")", TType::Text};
            }
            // Positions start at 1, because SQLite's substr counts a negative one from the end.
            // They can lie behind the end of a short text, and a count of 0 occurs as well.
            case 4: {
                const TPair x = Text(depth - 1);
                const std::string from = std::to_string(1 + Pick(4));
                if (Chance(2)) {
                    return {"SUBSTRING(" + x.ours + " FROM " + from + ")",
                            "substr(" + x.sqlite + ", " + from + ")", TType::Text};
                }
                const std::string count = std::to_string(Pick(4));
                return {"SUBSTRING(" + x.ours + " FROM " + from + " FOR " + count + ")",
                        "substr(" + x.sqlite + ", " + from + ", " + count + ")", TType::Text};
            }
            case 5: {
                const TPair x = Text(depth - 1);
                const std::string c(1, static_cast<char>('a' + Pick(4)));
                // The two arrays run in parallel: one index picks the keyword here and the
                // function there. SQLite's functions strip any character of their second argument,
                // which for a single letter is the same as trimming that letter.
                static const char* specs[] = {"BOTH", "LEADING", "TRAILING"};
                static const char* functions[] = {"trim", "ltrim", "rtrim"};
                const int spec = Pick(3);
                return {"TRIM(" + std::string(specs[spec]) + " '" + c + "' FROM " + x.ours + ")",
                        std::string(functions[spec]) + "(" + x.sqlite + ", '" + c + "')",
                        TType::Text};
            }
            case 6: {
                const TPair x = Text(depth - 1);
                return {"TRIM(" + x.ours + ")", "trim(" + x.sqlite + ")", TType::Text};
            }
            case 7:
                return Case(TType::Text, depth, false);
            // A 64-bit integer has at most 20 characters with its sign, so VARCHAR(30) cuts
            // nothing.
            case 8: {
                const TPair x = Int(depth - 1, false);
                return {"CAST(" + x.ours + " AS VARCHAR(30))", "CAST(" + x.sqlite + " AS TEXT)",
                        TType::Text};
            }
            default: {
                const int pick = Pick(3);
                if (pick == 0) return {"s", "s", TType::Text};
                if (pick == 1) return {"w", "w", TType::Text};
                const std::string k = "'" + Letters(3) + "'";
                return {k, k, TType::Text};
            }
        }
    }

    // A text that is never NULL, for LIKE.
    TPair NonNullText(int depth) {
        // The text is evaluated twice, once for the test and once for the value. The result begins
        // with CASE, so it can stand on the left of LIKE without Left; inside, the text before IS
        // NULL still needs it.
        const TPair x = Text(depth);
        return {"CASE WHEN " + Left(x.ours) + " IS NULL THEN '' ELSE " + x.ours + " END",
                "CASE WHEN " + x.sqlite + " IS NULL THEN '' ELSE " + x.sqlite + " END",
                TType::Text};
    }

    // Recognizes a lone literal such as 12.7. A compound text such as "(12.7 + a)" begins with a
    // bracket or a word and is not meant.
    static bool IsFloatConstant(const std::string& text) {
        return !text.empty() && text.front() >= '0' && text.front() <= '9' &&
               text.find('.') != std::string::npos && text.find(' ') == std::string::npos;
    }

    // The left operand of a predicate may not begin with a bracket.
    static std::string Left(const std::string& text) {
        // "(a + b)" becomes "+(a + b)". SQLite's text gets no plus, so the sign has to leave the
        // value as it is, for texts like "+(s || w)" too.
        return !text.empty() && text.front() == '(' ? "+" + text : text;
    }

    // Even at depth 0 this is a comparison and not a bare leaf: leaf 0 goes to the default, whose
    // operands are then columns or constants. Leaf 11 goes there too.
    TPair Bool(int depth) {
        const int leaf = depth <= 0 ? 0 : Pick(12);
        static const char* comparisons[] = {"=", "<>", "<", "<=", ">", ">="};
        switch (leaf) {
            case 1:
            case 2: {
                const TPair l = Bool(depth - 1);
                const TPair r = Bool(depth - 1);
                const char* op = leaf == 1 ? " AND " : " OR ";
                return {"(" + l.ours + op + r.ours + ")", "(" + l.sqlite + op + r.sqlite + ")",
                        TType::Bool};
            }
            case 3: {
                const TPair x = Bool(depth - 1);
                return {"NOT (" + x.ours + ")", "(NOT (" + x.sqlite + "))", TType::Bool};
            }
            case 4: {
                // Pick(3) gives Int, Float or Text and never Bool, as IS NULL tests a value here.
                const TPair x = Make(static_cast<TType>(Pick(3)), depth - 1);
                const bool notNull = Chance(2);
                const char* test = notNull ? " IS NOT NULL" : " IS NULL";
                return {Left(x.ours) + test, "(" + x.sqlite + test + ")", TType::Bool};
            }
            case 5: {
                // The bounds are drawn independently, so the lower one can exceed the upper one; x
                // BETWEEN 5 AND 3 then holds for no x.
                const TPair x = Int(depth - 1, false);
                const TPair a = Int(depth - 1, false);
                const TPair b = Int(depth - 1, false);
                const char* between = Chance(3) ? " NOT BETWEEN " : " BETWEEN ";
                return {Left(x.ours) + between + a.ours + " AND " + b.ours,
                        "(" + x.sqlite + between + a.sqlite + " AND " + b.sqlite + ")",
                        TType::Bool};
            }
            case 6: {
                const bool text = Chance(2);
                const TPair x = text ? Text(depth - 1) : Int(depth - 1, false);
                std::string list;
                const int n = 1 + Pick(4);
                for (int i = 0; i < n; ++i) {
                    if (i > 0) list += ", ";
                    // A NULL in the list makes a miss unknown instead of false: 5 IN (1, NULL) is
                    // NULL, and so is 5 NOT IN (1, NULL). The same list text goes to both sides.
                    if (Chance(5)) {
                        list += "NULL";
                    } else {
                        list += text ? "'" + Letters(2) + "'" : std::to_string(Pick(21));
                    }
                }
                const char* in = Chance(3) ? " NOT IN (" : " IN (";
                return {Left(x.ours) + in + list + ")", "(" + x.sqlite + in + list + "))",
                        TType::Bool};
            }
            case 7: {
                const TPair x = NonNullText(depth - 1);
                std::string pattern;
                const int n = 1 + Pick(4);
                for (int i = 0; i < n; ++i) {
                    const int p = Pick(6);
                    // Draws 0 to 3 are the letters a to d, 4 is "%" and 5 is "_".
                    const char c = p == 4 ? '%' : (p == 5 ? '_' : static_cast<char>('a' + p));
                    // A second "%" in a row is dropped, so "%", "%", "a" becomes "%a". The pattern
                    // may end up shorter than n but never empty, since its first character is
                    // always kept.
                    if (c == '%' && !pattern.empty() && pattern.back() == '%') continue;
                    pattern.push_back(c);
                }
                return {x.ours + " LIKE '" + pattern + "'",
                        "(" + x.sqlite + " LIKE '" + pattern + "')", TType::Bool};
            }
            case 8:
            case 9: {
                // Texts compare by bytes there: only plain columns and
                // lower-case constants with <, >.
                const TPair l = Text(0);
                const TPair r = Text(0);
                const char* op = comparisons[Pick(6)];
                return {Left(l.ours) + " " + op + " " + r.ours,
                        "(" + l.sqlite + " " + op + " " + r.sqlite + ")", TType::Bool};
            }
            // Here the operands may be any text expression, and so only equality is tested, which
            // does not depend on the order of the letters.
            case 10: {
                const TPair l = Text(depth - 1);
                const TPair r = Text(depth - 1);
                const char* op = Chance(2) ? "=" : "<>";
                return {Left(l.ours) + " " + op + " " + r.ours,
                        "(" + l.sqlite + " " + op + " " + r.sqlite + ")", TType::Bool};
            }
            default: {
                const bool real = Chance(2);
                const TPair l = real ? Float(depth - 1) : Int(depth - 1, false);
                TPair r = Chance(2) ? Float(depth - 1) : Int(depth - 1, false);
                // Keeps a Float literal from meeting a bare a or b. With a on the left and 12.7 on
                // the right, the right side is drawn again as an Int. With 12.7 on the left, the
                // right side becomes an Int too, and if that happens to be a or b, the next line
                // replaces it by f or another Float literal.
                if (IsFloatConstant(l.ours) || IsFloatConstant(r.ours)) r = Int(depth - 1, false);
                if (IsFloatConstant(l.ours) && (r.ours == "a" || r.ours == "b")) r = Float(0);
                const char* op = comparisons[Pick(6)];
                return {Left(l.ours) + " " + op + " " + r.ours,
                        "(" + l.sqlite + " " + op + " " + r.sqlite + ")", TType::Bool};
            }
        }
    }

    std::mt19937 random_;
};

// A value of either side as text: NULL, integers, floats (for the relative
// compare), texts in quotes.
struct TResult {
    bool isNull = false;
    bool isText = false;
    bool isFloat = false;
    int64_t integer = 0;
    double real = 0;
    std::string text;

    // Two NULLs are equal here, unlike in SQL, and a text never equals a number. If either side is
    // a float, both are compared as floats, so 3 agrees with 3.0. The tolerance is relative: near
    // 1000 a difference of up to 0.000001 passes.
    bool operator==(const TResult& o) const {
        if (isNull || o.isNull) return isNull == o.isNull;
        if (isText || o.isText) return isText == o.isText && text == o.text;
        if (isFloat || o.isFloat) {
            const double a = isFloat ? real : static_cast<double>(integer);
            const double b = o.isFloat ? o.real : static_cast<double>(o.integer);
            return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
        }
        return integer == o.integer;
    }
    std::string Show() const {
        if (isNull) return "NULL";
        if (isText) return "'" + text + "'";
        if (isFloat) return std::to_string(real);
        return std::to_string(integer);
    }
};

TResult FromVariant(const TZadVariant& value) {
    TResult r;
    switch (value.Kind) {
        case kVariantNull:
            r.isNull = true;
            break;
        case kVariantInteger:
            r.integer = value.Value;
            break;
        case kVariantReal:
            r.isFloat = true;
            r.real = value.AsFloat();
            break;
        case kVariantString:
            r.isText = true;
            r.text = Narrow(value.Str);
            break;
        // No generated text looks like this, so a value of an unexpected kind shows up as a
        // mismatch that names the kind.
        default:
            r.isText = true;
            r.text = "<kind " + std::to_string(value.Kind) + ">";
            break;
    }
    return r;
}

// Where t's rows lie.
enum class TRows { kMemory, kEngineTable };

// Runs the test once per place of the rows. A null table_ means the in-memory relation, and SetUp,
// Store and TearDown choose their way by it.
class SqlDifferentialTest : public ::testing::TestWithParam<TRows> {
protected:
    void SetUp() override {
        if (GetParam() == TRows::kEngineTable) {
            // An ASSERT in OpenTable leaves only OpenTable. This wrapper ends SetUp as well, so
            // the rows are not written to a table that did not open.
            ASSERT_NO_FATAL_FAILURE(OpenTable());
        }
        TZadRelation& t = table_ != nullptr ? static_cast<TZadRelation&>(*table_) : db.t;
        ASSERT_EQ(sqlite3_open(":memory:", &lite_), SQLITE_OK);
        // SQLite's LIKE ignores the case of ASCII letters by default, so the result of an UPPER
        // would match a lower-case pattern there.
        Exec("PRAGMA case_sensitive_like=ON");
        Exec("CREATE TABLE t(a INTEGER, b INTEGER, f REAL, s TEXT, w TEXT)");
        // One transaction around all inserts; otherwise SQLite would commit each of the 1,000 rows
        // by itself.
        Exec("BEGIN");
        // Separate from the generator's sequence and seeded anew for each run, so the in-memory
        // relation and the engine table get the same rows.
        std::mt19937 random(kSeed);
        const auto pick = [&](int n) {
            return std::uniform_int_distribution<int>(0, n - 1)(random);
        };
        const auto letters = [&]() {
            std::string text;
            const int n = pick(6);
            for (int i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + pick(4)));
            return text;
        };
        std::vector<uint8_t> record(static_cast<size_t>(t.GetRecordSize()));
        if (table_ != nullptr) db.services.TransactionState = kTransactionRunning;
        for (int row = 1; row <= kRows; ++row) {
            t.InitRecord(record.data());
            TZadVariant none;
            none.SetNull();
            // Every column starts as NULL, whatever the relation has; only columns 1 to 5 get
            // values below.
            for (int32_t column = 1; column <= t.GetColumnCount(); ++column) {
                Store(record.data(), column, none);
            }
            std::string values;
            // Puts one value into the record and its literal into the INSERT, which keeps the two
            // sides in step. The literals go by position, so the calls must run from column 1 to
            // 5.
            const auto add = [&](int32_t column, const TZadVariant& value,
                                 const std::string& text) {
                Store(record.data(), column, value);
                if (!values.empty()) values += ", ";
                values += text;
            };
            // a and b are NULL in one of eight rows and otherwise 0 to 100. The generator treats
            // both columns as non-negative, so this range must not reach below 0.
            for (int32_t column = 1; column <= 2; ++column) {
                TZadVariant value;
                if (pick(8) == 0) {
                    value.SetNull();
                    add(column, value, "NULL");
                } else {
                    value.SetInteger(pick(101));
                    add(column, value, std::to_string(value.Value));
                }
            }
            {
                TZadVariant value;
                if (pick(8) == 0) {
                    value.SetNull();
                    add(3, value, "NULL");
                } else {
                    // Hundredths from -100.00 to 100.00: a draw of 0 gives -100, one of 20,000
                    // gives 100.
                    value.SetFloat((pick(20001) - 10000) / 100.0);
                    char text[32];
                    // Seventeen significant digits bring back the same double when SQLite reads
                    // the literal. A whole number prints without a point, and the REAL column
                    // turns it into a float.
                    std::snprintf(text, sizeof text, "%.17g", value.AsFloat());
                    add(3, value, text);
                }
            }
            // The letters are a to d only, so the literal needs no escaping of quotes.
            for (int32_t column : {4, 5}) {
                TZadVariant value;
                if (pick(8) == 0) {
                    value.SetNull();
                    add(column, value, "NULL");
                } else {
                    const std::string text = letters();
                    value.SetString(Wide(text));
                    add(column, value, "'" + text + "'");
                }
            }
            // The number of the appended record must equal the rowid given below, since the test
            // compares record n with the value of rowid n.
            ASSERT_EQ(t.AppendRecord(record.data(), nullptr), row);
            Exec("INSERT INTO t(rowid, a, b, f, s, w) VALUES (" + std::to_string(row) + ", " +
                 values + ")");
        }
        Exec("COMMIT");
        if (table_ != nullptr) {
            // One flush writes the rows; one read bracket serves every read.
            db.services.TransactionState = kTransactionNone;
            // The order is flush, release of the write locks the appends left, then the read
            // bracket. TearDown closes that bracket with EndRead.
            ASSERT_EQ(table_->CommitUndoLog(), 0);
            while (table_->GetWriteLockCount() > 0) table_->EndWrite();
            ASSERT_EQ(table_->BeginRead(), 0);
        }
    }

    void TearDown() override {
        // The handle is still null if OpenTable failed; sqlite3_close does nothing then.
        sqlite3_close(lite_);
        if (table_ == nullptr) return;
        table_->EndRead();
        // The accessor goes before its table.
        db.session.SetDbContext(nullptr);
        db.context.Clear();
        db.session.Detach(1);
        db.at.reset();
        table_->Close();
    }

    // The in-memory relation stores any value; the engine table converts.
    void Store(uint8_t* record, int32_t column, const TZadVariant& value) {
        if (table_ == nullptr) {
            db.t.StoreValue(record, column, value);
        } else {
            EXPECT_EQ(table_->SetValue(record, column, value), 0);
        }
    }

    // t as a level-4 engine table with the columns the expressions read, in
    // slot 1 in place of the in-memory one, read through its own default
    // accessor.
    void OpenTable() {
        folder_ = std::make_unique<testsupport::TempDir>();
        const AnsiString root = rtl::Utf8ToCp1252(folder_->path().string()) + "/";
        fs_.SetRootDirectory(root);
        // The services take ownership of this file system. The one in fs_ is only lent to them by
        // address and stays with the fixture.
        auto directory = std::make_unique<TzfOSFileSystem>();
        directory->SetRootDirectory(root);
        db.services.SetDirectoryFileSystem(std::move(directory));
        db.services.SetDatabaseFileSystem(&fs_);
        db.services.SetExternalFileSystem(&fs_);
        db.services.SessionId = 4711;
        pages_.IncreaseCacheLimit(1, 16 * 1024);
        {
            // This object only creates the file. It goes at the end of the block, before table_
            // opens the same file.
            TZadTable created(&db.services);
            created.SetPageManager(&pages_);
            created.SetFileName("t.dat");
            ASSERT_EQ(created.PrepareCreate(4), 0);
            const struct {
                const char* name;
                int type;
                int32_t size;
            } columns[] = {{"a", kColumnLongInt, 0},
                           {"b", kColumnLongInt, 0},
                           {"f", kColumnFloat, 0},
                           {"s", kColumnString, 20},
                           {"w", kColumnWideString, 20}};
            for (const auto& c : columns) {
                // The columns must be nullable, as the rows hold NULLs in all five. Their order
                // gives the numbers 1 to 5 that SetUp stores by, and a size of 20 leaves room for
                // the texts of at most five letters.
                ASSERT_EQ(created.DataFile()->AddColumn(c.name, c.type, u"", u"",
                                                        kColumnFlagNullable, c.size),
                          0);
            }
            const TZadNamedDefs none;
            ASSERT_EQ(created.CreateTable(&none, &none), 0);
        }
        table_ = std::make_unique<TZadTable>(&db.services);
        table_->SetPageManager(&pages_);
        table_->SetFileName("t.dat");
        table_->SetFlags(0x000F);
        // Takes the in-memory relation out of slot 1: the context lets go of the accessors before
        // the slot is detached and the old accessor is destroyed.
        db.session.SetDbContext(nullptr);
        db.context.Clear();
        db.session.Detach(1);
        db.at.reset();
        // The table is attached twice: first alone, so that it can be activated in its slot, then
        // again together with the accessor made for that slot.
        db.session.Attach(1, table_.get());
        ASSERT_EQ(table_->Activate(0), 0) << Narrow(db.services.GetErrorMessage());
        db.at = std::make_unique<TZadAccessor>(db.session, kDefaultAccessorName, 1);
        db.session.Attach(1, table_.get(), db.at.get());
        // The context was cleared above, so the accessor of the other relation has to be added
        // again as well.
        db.context.AddAccessor(*db.at);
        db.context.AddAccessor(*db.au);
        db.session.SetDbContext(&db.context);
    }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(lite_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "") << " in " << sql;
    }

    // The values SQLite gives, by rowid.
    std::vector<TResult> SqliteValues(const std::string& expression) {
        // Index 0 stays unused, so the value of rowid n is found at index n.
        std::vector<TResult> results(kRows + 1);
        sqlite3_stmt* statement = nullptr;
        // The rowid is selected along with the value, so the order in which SQLite returns the
        // rows does not matter.
        const std::string sql = "SELECT rowid, " + expression + " FROM t";
        EXPECT_EQ(sqlite3_prepare_v2(lite_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(lite_) << " in " << sql;
        // If the statement could not be prepared it is null; the loop is then not entered, and the
        // results keep their initial integer 0.
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int64_t row = sqlite3_column_int64(statement, 0);
            TResult& r = results.at(static_cast<size_t>(row));
            // SQLite types each value and not the column: a CASE without ELSE gives integers in
            // some rows and NULL in others, so the type is asked for every row.
            switch (sqlite3_column_type(statement, 1)) {
                case SQLITE_NULL:
                    r.isNull = true;
                    break;
                case SQLITE_INTEGER:
                    r.integer = sqlite3_column_int64(statement, 1);
                    break;
                case SQLITE_FLOAT:
                    r.isFloat = true;
                    r.real = sqlite3_column_double(statement, 1);
                    break;
                default:
                    r.isText = true;
                    r.text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
                    break;
            }
        }
        sqlite3_finalize(statement);
        return results;
    }

    SqlSession db;
    sqlite3* lite_ = nullptr;
    std::unique_ptr<testsupport::TempDir> folder_;
    TzfOSFileSystem fs_;
    TZadPageManager pages_;
    // Declared after the file system and the page manager it works with, so it is destroyed before
    // them.
    std::unique_ptr<TZadTable> table_;
};

// The names become the last part of the test's name, so either place of the rows can be run alone
// with a filter.
INSTANTIATE_TEST_SUITE_P(Rows, SqlDifferentialTest,
                         ::testing::Values(TRows::kMemory, TRows::kEngineTable),
                         [](const ::testing::TestParamInfo<TRows>& info) {
                             return info.param == TRows::kMemory ? "Memory" : "EngineTable";
                         });

// Failures are added without ending the test, so one run shows all expressions that disagree, each
// with both texts from the trace.
TEST_P(SqlDifferentialTest, RandomExpressionsAgreeWithSqliteRowByRow) {
    Generator generator(kSeed);
    int compared = 0;
    for (int i = 0; i < kExpressions; ++i) {
        const TType type = static_cast<TType>(generator.Pick(4));
        // A depth of 1 to 3 keeps the texts readable and bounds the size of the integers.
        const TPair pair = generator.Make(type, 1 + generator.Pick(3));
        SCOPED_TRACE("ours:   " + pair.ours + "\nsqlite: " + pair.sqlite);
        const std::vector<TResult> expected = SqliteValues(pair.sqlite);

        std::unique_ptr<TZadExpression> expression;
        std::unique_ptr<TZadSearchCondition> condition;
        try {
            // Exactly one of the two pointers is set, and the row loop tells by it how to
            // evaluate. Each text is bound once for all rows.
            if (type == TType::Bool) {
                condition = ParseCondition(Wide(pair.ours));
                condition->Bind(db.Context(), 0, {}, nullptr);
            } else {
                expression = ParseExpression(Wide(pair.ours));
                expression->Bind(db.Context(), 0, {}, nullptr);
            }
        } catch (const rtl::Exception& e) {
            ADD_FAILURE() << "does not bind: " << e.what();
            continue;
        }
        int mismatches = 0;
        // Three mismatches end an expression, so one wrong operator does not report a thousand
        // rows.
        for (int row = 1; row <= kRows && mismatches < 3; ++row) {
            db.GotoRow(row);
            TResult ours;
            try {
                if (condition != nullptr) {
                    // The three-valued result is needed here, since a plain bool could not tell
                    // unknown from false. Unknown becomes NULL, true 1 and false 0, the values
                    // SQLite gives for a condition.
                    TZadSqlLevels levels = {kSqlNoLevel, kSqlNoLevel, kSqlNoLevel};
                    uint8_t truth = kSqlUnknown;
                    condition->Evaluate(levels, truth);
                    ours.isNull = truth == kSqlUnknown;
                    ours.integer = truth == kSqlTrue ? 1 : 0;
                } else {
                    TZadVariant value;
                    expression->EvaluateValue(value);
                    ours = FromVariant(value);
                }
            } catch (const rtl::Exception& e) {
                ADD_FAILURE() << "row " << row << " fails: " << e.what();
                // An exception counts as a mismatch but not as a compared row, so an expression
                // that always throws ends after three rows.
                ++mismatches;
                continue;
            }
            if (!(ours == expected[static_cast<size_t>(row)])) {
                ADD_FAILURE() << "row " << row << ": " << ours.Show() << " here, "
                              << expected[static_cast<size_t>(row)].Show() << " in SQLite";
                ++mismatches;
            }
            ++compared;
        }
    }
    // Requires more than 400 * 1,000 / 2 = 200,000 compared rows, so a run that evaluated only a
    // small part cannot pass.
    EXPECT_GT(compared, kExpressions * kRows / 2);
}

}  // namespace
}  // namespace sqltest
