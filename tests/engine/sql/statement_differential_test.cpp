// Random statements over three generated tables, run here and by SQLite over
// the same rows: a query's rows, and after a write every table, must agree
// as multisets (numbers to a relative 1e-9).
//
// Tables a, b and c: k INTEGER 0..4, x INTEGER 0..9, f FLOAT (quarters),
// s VARCHAR of a to z; k, x and f NULL now and then; non-unique indexes on
// a.k, b.x and c.s.
//
// Statements: SELECT [DISTINCT] with columns (signed now and then), sums and
// products, simple CASE with a NULL branch, COUNT, SUM, MIN, MAX, AVG (also
// inside an expression); FROM one table, a comma list or an INNER, LEFT, RIGHT or
// FULL JOIN ... ON; WHERE with AND, OR, NOT, comparisons, [NOT] BETWEEN,
// [NOT] IN lists of constants, LIKE, IS NULL, EXISTS (plain or correlated)
// and [NOT] IN subqueries (plain, DISTINCT, grouped); GROUP BY with HAVING; UNION [ALL]; TABLE ... EXCEPT,
// INTERSECT TABLE ...; INSERT ... VALUES, INSERT ... SELECT, UPDATE and
// DELETE with and without WHERE. The tables and indexes are made by SQL;
// between the statements, columns are added and dropped, a text column
// widened and narrowed, indexes made and dropped, on both sides.
//
// Both sides read NULL in conditions by standard SQL's three-valued logic
// (AND, OR, NOT, BETWEEN and IN lists with NULL bounds and items, NOT IN
// over subqueries); LIKE is case-sensitive in SQLite too.
//
// Left out, because the dialects differ there by design or the statement
// has no form here: the expression tests' exclusions (integer "/", LIKE
// over NULL, texts outside a to z, Float constants against integer
// columns); ALL, ANY, SOME over subqueries (SQLite has none of them);
// EXCEPT ALL and INTERSECT ALL (every matching left row is kept here);
// select items that are no GROUP BY item (172 here); TOP (ties, groups,
// DISTINCT); SET lists reading a column set before them (assigned in turn
// here); several set operators in one text (grouped from the right here);
// row order; NULL against the empty text (a text column keeps NULL as the
// empty text here); FULL joins of two joins (187); LIMIT, COALESCE,
// COUNT(DISTINCT), scalar subqueries, derived tables, multi-row VALUES.
//
// BELVORA_FUZZ_ITERATIONS=n runs n statements instead, by hand, from a
// random seed; BELVORA_FUZZ_SEED=s repeats the run of seed s.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <variant>

#include "tests/engine/sql/statement_fixture.h"
#include "tests/support/fuzz_run.h"

namespace statementtest {
namespace {

constexpr int kRows = 9;
constexpr int kStatements = 220;
constexpr unsigned kSeed = 20261213;

const char* const kTables[] = {"a", "b", "c"};
const char* const kTexts[] = {"a", "ab", "abc", "b", "ba", "bab", "c", "ca"};
const char* const kPatterns[] = {"a%", "ab%", "b%", "%b", "a_", "_a%", "abc", "%a%"};

// Two renderings of one piece of SQL: this dialect's and SQLite's.
struct Text {
    std::string Ours;
    std::string Theirs;
};

Text Same(const std::string& text) {
    return {text, text};
}

using Value = std::variant<std::monostate, double, std::string>;
using Row = std::vector<Value>;

std::string Show(const Row& row) {
    std::string text;
    for (const Value& value : row) {
        if (!text.empty()) text += "|";
        if (std::holds_alternative<std::monostate>(value)) {
            text += "NULL";
        } else if (const double* number = std::get_if<double>(&value)) {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.10g", *number);
            text += buffer;
        } else {
            text += std::get<std::string>(value);
        }
    }
    return text;
}

bool SameValue(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    if (const double* x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        return std::fabs(*x - y) <= 1e-9 * std::max({1.0, std::fabs(*x), std::fabs(y)});
    }
    return a == b;
}

bool SameRows(std::vector<Row> a, std::vector<Row> b) {
    if (a.size() != b.size()) return false;
    auto less = [](const Row& x, const Row& y) { return Show(x) < Show(y); };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (size_t j = 0; j < a[i].size(); ++j) {
            if (!SameValue(a[i][j], b[i][j])) return false;
        }
    }
    return true;
}

std::string ShowRows(const std::vector<Row>& rows) {
    std::vector<std::string> lines;
    for (const Row& row : rows) lines.push_back(Show(row));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool Chance(int n) { return Pick(n) == 0; }
    std::string Number(int n) { return std::to_string(Pick(n)); }

    std::string RowValues() {
        auto maybe = [&](const std::string& value) {
            return Chance(7) ? std::string("NULL") : value;
        };
        static const char* const kFloats[] = {"0.25", "0.5", "1.25", "2", "2.75", "3.5"};
        return maybe(Number(5)) + ", " + maybe(Number(10)) + ", " + maybe(kFloats[Pick(6)]) +
               ", '" + kTexts[Pick(8)] + "'";
    }

    // An integer column of one of the tables.
    std::string IntColumn(const std::vector<int>& tables) {
        return std::string(
                   kTables[tables[static_cast<size_t>(Pick(static_cast<int>(tables.size())))]]) +
               (Chance(2) ? ".k" : ".x");
    }
    std::string AnyColumn(const std::vector<int>& tables, int& kind) {
        const std::string table =
            kTables[tables[static_cast<size_t>(Pick(static_cast<int>(tables.size())))]];
        kind = Pick(4);
        static const char* const kColumns[] = {".k", ".x", ".f", ".s"};
        return table + kColumns[kind];
    }

    // A predicate or a condition over the tables; outer: tables a subquery
    // may read from the query around it.
    // texts as for Predicate.
    Text Condition(const std::vector<int>& tables, int depth, bool subqueries, bool texts = true) {
        if (depth < 2 && Chance(3)) {
            const Text l = Condition(tables, depth + 1, subqueries, texts);
            const Text r = Condition(tables, depth + 1, subqueries, texts);
            const char* op = Chance(2) ? " AND " : " OR ";
            return {"(" + l.Ours + op + r.Ours + ")", "(" + l.Theirs + op + r.Theirs + ")"};
        }
        if (depth < 2 && Chance(6)) {
            const Text inner = Condition(tables, depth + 1, subqueries, false);
            return {"NOT (" + inner.Ours + ")", "NOT (" + inner.Theirs + ")"};
        }
        return Predicate(tables, subqueries, texts);
    }

    // texts: predicates over the text columns may be chosen (never under
    // NOT: the missing side of an outer join reads the empty text here).
    Text Predicate(const std::vector<int>& tables, bool subqueries, bool texts) {
        static const char* const kOps[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
        const int choice = Pick(subqueries ? 9 : 7);
        switch (choice) {
            case 0: {
                const std::string column = IntColumn(tables);
                return Same(column + kOps[Pick(6)] + (Chance(3) ? IntColumn(tables) : Number(6)));
            }
            case 1: {
                const std::string table =
                    kTables[tables[static_cast<size_t>(Pick(static_cast<int>(tables.size())))]];
                static const char* const kFloats[] = {"0.5", "1.25", "2", "3"};
                return Same(table + ".f" + kOps[Pick(6)] + kFloats[Pick(4)]);
            }
            case 2: {
                const std::string column = IntColumn(tables);
                const int low = Pick(4);
                const std::string high = Chance(6) ? "NULL" : std::to_string(low + Pick(5));
                return Same(column + (Chance(3) ? " NOT" : "") + " BETWEEN " +
                            (Chance(6) ? "NULL" : std::to_string(low)) + " AND " + high);
            }
            case 3: {
                std::string list = Number(5);
                for (int n = Pick(3); n >= 0; --n) list += ", " + (Chance(5) ? "NULL" : Number(8));
                return Same(IntColumn(tables) + (Chance(3) ? " NOT" : "") + " IN (" + list + ")");
            }
            case 4: {
                if (!texts) return Same(IntColumn(tables) + " >= 1");
                const std::string table =
                    kTables[tables[static_cast<size_t>(Pick(static_cast<int>(tables.size())))]];
                return Same(table + ".s LIKE '" + kPatterns[Pick(8)] + "'");
            }
            case 5: {
                int kind = 0;
                const std::string column = AnyColumn(tables, kind);
                if (kind == 3 && !texts) return Same(column + " IS NOT NULL");
                if (kind == 3) return Same(column + " = '" + kTexts[Pick(8)] + "'");
                return Same(column + (Chance(2) ? " IS NULL" : " IS NOT NULL"));
            }
            case 6:
                return Same(IntColumn(tables) + kOps[Pick(6)] + IntColumn(tables));
            default:
                return Subquery(tables);
        }
    }

    // EXISTS or IN over a table the query does not read.
    Text Subquery(const std::vector<int>& tables) {
        int inner = -1;
        for (int t = 0; t < 3; ++t) {
            if (std::find(tables.begin(), tables.end(), t) == tables.end()) inner = t;
        }
        if (inner < 0) return Same(IntColumn(tables) + " >= 0");
        const std::vector<int> innerTables{inner};
        const std::string name = kTables[inner];
        Text where;
        const bool correlated = Chance(2);
        if (correlated) {
            const std::string outer = IntColumn(tables);
            const Text rest = Condition(innerTables, 2, false);
            where = {" WHERE " + name + ".k = " + outer + " AND " + rest.Ours,
                     " WHERE " + name + ".k = " + outer + " AND " + rest.Theirs};
        } else if (Chance(2)) {
            const Text rest = Condition(innerTables, 1, false);
            where = {" WHERE " + rest.Ours, " WHERE " + rest.Theirs};
        }
        if (Chance(2)) {
            const std::string text = "EXISTS (SELECT * FROM " + name;
            return {text + where.Ours + ")", text + where.Theirs + ")"};
        }
        const std::string column = name + (Chance(2) ? ".k" : ".x");
        // SQLite 3.40 reads IN over a column with a descending index as if
        // the subquery gave no NULL; "+" keeps the index out there.
        const std::string item = "+" + column;
        const std::string probe = IntColumn(tables) + (Chance(3) ? " NOT" : "") + " IN (SELECT ";
        switch (Pick(3)) {
            case 0:
                return {probe + column + " FROM " + name + where.Ours + ")",
                        probe + item + " FROM " + name + where.Theirs + ")"};
            case 1:
                return {probe + "DISTINCT " + column + " FROM " + name + where.Ours + ")",
                        probe + "DISTINCT " + item + " FROM " + name + where.Theirs + ")"};
            default: {
                const std::string having = Chance(2) ? " HAVING COUNT(*) > 1" : "";
                return {probe + column + " FROM " + name + where.Ours + " GROUP BY " + column +
                            having + ")",
                        probe + item + " FROM " + name + where.Theirs + " GROUP BY " + column +
                            having + ")"};
            }
        }
    }

    // FROM: one table, a comma list or a join; the tables it reads.
    Text From(std::vector<int>& tables) {
        const int first = Pick(3);
        tables = {first};
        if (Chance(2)) return Same(kTables[first]);
        const int second = (first + 1 + Pick(2)) % 3;
        tables.push_back(second);
        if (Chance(3)) return Same(std::string(kTables[first]) + ", " + kTables[second]);
        static const char* const kJoins[] = {" JOIN ", " INNER JOIN ", " LEFT JOIN ",
                                             " RIGHT JOIN ", " FULL JOIN "};
        const std::string on = std::string(kTables[first]) + (Chance(2) ? ".k" : ".x") + " = " +
                               kTables[second] + (Chance(2) ? ".k" : ".x");
        Text extra{"", ""};
        if (Chance(3)) {
            const Text c = Condition(tables, 2, false);
            extra = {" AND " + c.Ours, ""};
            // Both sides of an ON: false and unknown alike keep no pair.
            return {std::string(kTables[first]) + kJoins[Pick(5)] + kTables[second] + " ON " + on +
                        extra.Ours,
                    ""};
        }
        const std::string text =
            std::string(kTables[first]) + kJoins[Pick(5)] + kTables[second] + " ON " + on;
        return Same(text);
    }

    Text Select() {
        std::vector<int> tables;
        Text from = From(tables);
        if (from.Theirs.empty()) {
            // An ON with a further condition: SQLite's form of it.
            const std::string ours = from.Ours;
            const size_t and_ = ours.find(" AND ");
            from.Theirs = ours.substr(0, and_) + " AND " + ours.substr(and_ + 5);
        }
        Text where{"", ""};
        if (!Chance(4)) {
            const Text c = Condition(tables, 0, true);
            where = {" WHERE " + c.Ours, " WHERE " + c.Theirs};
        }
        const int shape = Pick(4);
        if (shape == 0) {
            // Aggregates alone.
            std::string items;
            for (int n = Pick(3); n >= 0; --n) {
                if (!items.empty()) items += ", ";
                items += Aggregate(tables);
            }
            return {"SELECT " + items + " FROM " + from.Ours + where.Ours,
                    "SELECT " + items + " FROM " + from.Theirs + where.Theirs};
        }
        if (shape == 1) {
            int kind = 0;
            const std::string group = AnyColumn(tables, kind);
            std::string items = group;
            for (int n = Pick(2); n >= 0; --n) items += ", " + Aggregate(tables);
            std::string having;
            if (Chance(2)) {
                static const char* const kHaving[] = {"COUNT(*) > 1", "COUNT(*) = 1", "SUM(",
                                                      "MAX("};
                const int h = Pick(4);
                having =
                    h < 2 ? kHaving[h] : std::string(kHaving[h]) + IntColumn(tables) + ") >= 2";
                having = " HAVING " + having;
            }
            return {"SELECT " + items + " FROM " + from.Ours + where.Ours + " GROUP BY " + group +
                        having,
                    "SELECT " + items + " FROM " + from.Theirs + where.Theirs + " GROUP BY " +
                        group + having};
        }
        std::string items;
        for (int n = Pick(3); n >= 0; --n) {
            if (!items.empty()) items += ", ";
            int kind = 0;
            const std::string column = AnyColumn(tables, kind);
            const std::string sign = kind < 3 && Chance(5) ? "-" : "";
            if (kind < 2 && Chance(3)) {
                items += sign + column + (Chance(2) ? " + " : " * ") +
                         (Chance(2) ? Number(4) : IntColumn(tables));
            } else if (kind < 2 && Chance(6)) {
                items += "CASE " + column + " WHEN " + Number(5) + " THEN NULL ELSE " + sign +
                         column + " END";
            } else {
                items += sign + column;
            }
        }
        const std::string distinct = shape == 3 ? "DISTINCT " : "";
        return {"SELECT " + distinct + items + " FROM " + from.Ours + where.Ours,
                "SELECT " + distinct + items + " FROM " + from.Theirs + where.Theirs};
    }

    std::string Aggregate(const std::vector<int>& tables) {
        std::string aggregate;
        switch (Pick(5)) {
            case 0:
                aggregate = "COUNT(*)";
                break;
            case 1:
                aggregate = "SUM(" + IntColumn(tables) + ")";
                break;
            case 2: {
                int kind = 0;
                const std::string column = AnyColumn(tables, kind);
                return (Chance(2) ? "MIN(" : "MAX(") + column + ")";
            }
            case 3:
                aggregate = "AVG(" + IntColumn(tables) + ")";
                break;
            default:
                aggregate = "SUM(" + std::string(kTables[tables[0]]) + ".f)";
                break;
        }
        // A number aggregate inside an expression, now and then.
        switch (Pick(6)) {
            case 0:
                return "1 + " + aggregate;
            case 1:
                return aggregate + " * 2 - " + Number(5);
            case 2:
                return "-" + aggregate;
            default:
                return aggregate;
        }
    }

    Text SetOperation() {
        const char* left = kTables[Pick(3)];
        const char* right = kTables[Pick(3)];
        switch (Pick(4)) {
            case 0:
                return {std::string("TABLE ") + left + " EXCEPT TABLE " + right,
                        std::string("SELECT * FROM ") + left + " EXCEPT SELECT * FROM " + right};
            case 1:
                return {std::string("TABLE ") + left + " INTERSECT TABLE " + right,
                        std::string("SELECT * FROM ") + left + " INTERSECT SELECT * FROM " + right};
            default: {
                const std::string all = Chance(2) ? " UNION ALL " : " UNION ";
                const Text l = Condition({Pick(3) == 0 ? 0 : 0}, 1, false);
                std::vector<int> lt{static_cast<int>(left[0] - 'a')};
                std::vector<int> rt{static_cast<int>(right[0] - 'a')};
                const Text lw = Condition(lt, 1, false);
                const Text rw = Condition(rt, 1, false);
                (void)l;
                const std::string lc = std::string(left) + (Chance(2) ? ".k" : ".x");
                const std::string rc = std::string(right) + (Chance(2) ? ".k" : ".x");
                return {"SELECT " + lc + " FROM " + left + " WHERE " + lw.Ours + all + "SELECT " +
                            rc + " FROM " + right + " WHERE " + rw.Ours,
                        "SELECT " + lc + " FROM " + left + " WHERE " + lw.Theirs + all + "SELECT " +
                            rc + " FROM " + right + " WHERE " + rw.Theirs};
            }
        }
    }

    Text Write() {
        const int target = Pick(3);
        const std::string name = kTables[target];
        const std::vector<int> tables{target};
        switch (Pick(5)) {
            case 0:
                return Same("INSERT INTO " + name + " VALUES (" + RowValues() + ")");
            case 1: {
                const char* source = kTables[(target + 1 + Pick(2)) % 3];
                const std::vector<int> st{static_cast<int>(source[0] - 'a')};
                const Text w = Condition(st, 1, false);
                return {"INSERT INTO " + name + " (k, x, f, s) SELECT " + source + ".x, " + source +
                            ".k, " + source + ".f, " + source + ".s FROM " + source + " WHERE " +
                            w.Ours,
                        "INSERT INTO " + name + " (k, x, f, s) SELECT " + source + ".x, " + source +
                            ".k, " + source + ".f, " + source + ".s FROM " + source + " WHERE " +
                            w.Theirs};
            }
            case 2:
            case 3: {
                std::string set;
                switch (Pick(3)) {
                    case 0:
                        set = "x = k + " + Number(3);
                        break;
                    case 1:
                        set = "k = " + Number(5) + ", s = 'b'";
                        break;
                    default:
                        set = "f = 1.5";
                        break;
                }
                if (Chance(4)) return Same("UPDATE " + name + " SET " + set);
                const Text w = Condition(tables, 0, true);
                return {"UPDATE " + name + " SET " + set + " WHERE " + w.Ours,
                        "UPDATE " + name + " SET " + set + " WHERE " + w.Theirs};
            }
            default: {
                if (Chance(6)) return Same("DELETE FROM " + name);
                const Text w = Condition(tables, 0, true);
                return {"DELETE FROM " + name + " WHERE " + w.Ours,
                        "DELETE FROM " + name + " WHERE " + w.Theirs};
            }
        }
    }

private:
    std::mt19937 random_;
};

class StatementDifferentialTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        Exec("PRAGMA case_sensitive_like=ON");
        for (const char* table : kTables) {
            const std::string create = std::string("CREATE TABLE ") + table +
                                       " (k INTEGER, x INTEGER, f DOUBLE PRECISION(2), "
                                       "s VARCHAR(10))";
            ASSERT_EQ(Run(rtl::AnsiToWide(zad::AnsiString(create))), 0) << create << Message();
            Exec(std::string("CREATE TABLE ") + table + " (k INTEGER, x INTEGER, f REAL, s TEXT)");
        }
        Index("a", "k");
        Index("b", "x");
        Index("c", "s");
    }
    void TearDown() override {
        sqlite3_close(db_);
        StatementTest::TearDown();
    }

    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << error;
    }
    void Index(const char* table, const char* column) {
        const std::string create =
            std::string("CREATE INDEX by") + column + " ON " + table + " (" + column + ")";
        ASSERT_GE(Run(rtl::AnsiToWide(zad::AnsiString(create))), 0) << create << Message();
        Exec(std::string("CREATE INDEX ") + table + "_" + column + " ON " + table + " (" + column +
             ")");
    }

    // A structure change on both sides, each table compared after it: a
    // column added and dropped again (the generated INSERTs name four
    // values), or an index made or dropped. False after a difference.
    bool Definition(Generator& generator, int n, unsigned seed) {
        const std::string table = kTables[generator.Pick(3)];
        const char* const columns[] = {"k", "x", "f", "s"};
        const std::string column = columns[generator.Pick(4)];
        const std::string index = "dd" + column;
        std::vector<Text> steps;
        switch (generator.Pick(3)) {
            case 0:
                steps = {{"ALTER TABLE " + table + " ADD e INTEGER",
                          "ALTER TABLE " + table + " ADD COLUMN e INTEGER"},
                         {"ALTER TABLE " + table + " DROP e",
                          "ALTER TABLE " + table + " DROP COLUMN e"}};
                break;
            case 1:
                steps = {{"CREATE INDEX " + index + " ON " + table + " (" + column + " DESC)",
                          "CREATE INDEX " + table + "_" + index + " ON " + table + " (" + column +
                              " DESC)"}};
                if (generator.Chance(2)) {
                    steps.push_back(
                        {"DROP INDEX " + table + "." + index, "DROP INDEX " + table + "_" + index});
                }
                break;
            default:
                steps = {{"ALTER TABLE " + table + " MODIFY s VARCHAR(12)", "SELECT 1"},
                         {"ALTER TABLE " + table + " MODIFY s VARCHAR(10)", "SELECT 1"}};
                break;
        }
        for (const Text& step : steps) {
            // An index already there (or gone) is refused on both sides.
            char* error = nullptr;
            const bool theirs =
                sqlite3_exec(db_, step.Theirs.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
            sqlite3_free(error);
            const int32_t r = Run(rtl::AnsiToWide(zad::AnsiString(step.Ours)));
            statements.clear();
            if ((r >= 0) != theirs) {
                ADD_FAILURE() << "seed " << seed << ", #" << n << ": " << step.Ours << " gave " << r
                              << " (" << Message() << "), SQLite " << theirs;
                return false;
            }
            const std::vector<Row> rows = Table(table.c_str());
            bool ignored = false;
            const std::vector<Row> expected = Theirs("SELECT * FROM " + table, ignored);
            if (!SameRows(rows, expected)) {
                ADD_FAILURE() << "seed " << seed << ", #" << n << ": " << step.Ours << "\nours:\n"
                              << ShowRows(rows) << "SQLite's:\n"
                              << ShowRows(expected);
                return false;
            }
        }
        return true;
    }

    // SQLite's rows, or nothing when the statement fails there.
    std::vector<Row> Theirs(const std::string& sql, bool& failed) {
        std::vector<Row> rows;
        sqlite3_stmt* statement = nullptr;
        failed = sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK;
        if (failed) return rows;
        int step = 0;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_NULL:
                        row.emplace_back();
                        break;
                    case SQLITE_TEXT:
                        row.emplace_back(std::string(
                            reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
                        break;
                    default:
                        row.emplace_back(sqlite3_column_double(statement, c));
                        break;
                }
            }
            rows.push_back(std::move(row));
        }
        failed = step != SQLITE_DONE;
        sqlite3_finalize(statement);
        return rows;
    }

    std::vector<Row> Ours(uint16_t relation) {
        std::vector<Row> rows;
        zad::TZadAccessor reader(*session, "Test_Reader", relation);
        const int32_t columns = session->GetRelation(relation)->GetColumnCount();
        for (int16_t s = reader.First(); s >= 0; s = reader.Next()) {
            Row row;
            for (int32_t c = 1; c <= columns; ++c) {
                zad::TZadVariant value;
                reader.GetFieldValue(c, value);
                if (value.IsNull() || value.IsEmpty()) {
                    row.emplace_back();
                } else if (value.Kind == zad::kVariantInteger || value.Kind == zad::kVariantReal) {
                    row.emplace_back(value.AsFloat());
                } else if (value.ToText().empty()) {
                    // A text column keeps NULL as the empty text.
                    row.emplace_back();
                } else {
                    row.emplace_back(rtl::Cp1252ToUtf8(value.ToText()));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    std::vector<Row> Table(const char* name) {
        return Ours(static_cast<uint16_t>(session->FindRelation(name)));
    }

    sqlite3* db_ = nullptr;
};

TEST_F(StatementDifferentialTest, StatementsAgreeWithSqlite) {
    const auto [count, seed] = testsupport::FuzzRunFromEnvironment(kStatements, kSeed);
    Generator generator(seed);
    for (const char* table : kTables) {
        for (int i = 0; i < kRows; ++i) {
            const std::string values = generator.RowValues();
            const std::string insert =
                std::string("INSERT INTO ") + table + " VALUES (" + values + ")";
            ASSERT_EQ(Run(rtl::AnsiToWide(zad::AnsiString(insert))), 1)
                << insert << ": " << Message();
            Exec(insert);
        }
    }
    // The filling statements give their tables back before any definition
    // changes one.
    statements.clear();
    int failures = 0;
    for (int n = 0; n < count && failures < 5; ++n) {
        if (generator.Chance(8)) {
            if (!Definition(generator, n, seed)) ++failures;
            continue;
        }
        const int kind = generator.Pick(10);
        const Text text = kind < 6   ? generator.Select()
                          : kind < 7 ? generator.SetOperation()
                                     : generator.Write();
        const bool write = kind >= 7;
        bool failed = false;
        std::vector<Row> expected = Theirs(text.Theirs, failed);
        if (failed) {
            ADD_FAILURE() << "SQLite refused (seed " << seed << ", #" << n << "): " << text.Theirs
                          << ": " << sqlite3_errmsg(db_);
            ++failures;
            continue;
        }
        zad::TZadStatement& statement = NewStatement();
        const int32_t r = Run(statement, rtl::AnsiToWide(zad::AnsiString(text.Ours)));
        if (std::getenv("DIFF_TRACE"))
            fprintf(stderr, "#%d %d %s [%s]\n", n, r, text.Ours.c_str(), Message().c_str());
        if (r < 0) {
            ADD_FAILURE() << "seed " << seed << ", #" << n << ": " << text.Ours << " gave " << r
                          << ": " << Message();
            ++failures;
        } else if (!write) {
            const std::vector<Row> rows = Ours(statement.GetResultRelationNo());
            if (!SameRows(rows, expected)) {
                zad::TZadRelation* result = session->GetRelation(statement.GetResultRelationNo());
                ADD_FAILURE() << "seed " << seed << ", #" << n << ": " << text.Ours
                              << "\nSQLite: " << text.Theirs << "\nresult "
                              << result->GetTableName() << " of " << result->GetColumnCount()
                              << " columns"
                              << "\nours:\n"
                              << ShowRows(rows) << "SQLite's:\n"
                              << ShowRows(expected);
                ++failures;
                if (std::getenv("DIFF_TRACE")) {
                    std::string plain = text.Ours;
                    const size_t at = plain.find("DISTINCT ");
                    if (at != std::string::npos) plain.erase(at, 9);
                    for (auto& l : Query(rtl::AnsiToWide(zad::AnsiString(plain))))
                        fprintf(stderr, "plain %s\n", l.c_str());
                    bool f2 = false;
                    fprintf(stderr, "sqlite plain:\n%s", ShowRows(Theirs(plain, f2)).c_str());
                    fprintf(stderr, "c:\n%s b:\n%s", ShowRows(Table("c")).c_str(),
                            ShowRows(Table("b")).c_str());
                }
            }
        } else {
            for (const char* table : kTables) {
                const std::vector<Row> rows = Table(table);
                bool ignored = false;
                const std::vector<Row> theirs =
                    Theirs(std::string("SELECT * FROM ") + table, ignored);
                if (!SameRows(rows, theirs)) {
                    ADD_FAILURE() << "seed " << seed << ", #" << n << ": " << text.Ours
                                  << "\ntable " << table << " ours:\n"
                                  << ShowRows(rows) << "SQLite's:\n"
                                  << ShowRows(theirs);
                    ++failures;
                    break;
                }
            }
        }
        statements.clear();
    }
}

// Shapes around aggregates inside expressions, signs, CASE with NULL
// branches, FROM order under "*" and the one column of IN, over small
// tables: t1 (x, y) = (1, 10), (2, NULL), (3, 30); ta (a) = 1; tb (b) = 2.
// Each runs here and in SQLite; the rows are compared as multisets (a row's
// columns in order, so "*" shows the FROM order).
TEST_F(StatementDifferentialTest, ExpressionShapesAgreeWithSqlite) {
    for (const char* sql : {"CREATE TABLE t1 (x INTEGER, y INTEGER)", "CREATE TABLE ta (a INTEGER)",
                            "CREATE TABLE tb (b INTEGER)", "INSERT INTO t1 VALUES (1, 10)",
                            "INSERT INTO t1 VALUES (2, NULL)", "INSERT INTO t1 VALUES (3, 30)",
                            "INSERT INTO ta VALUES (1)", "INSERT INTO tb VALUES (2)"}) {
        ASSERT_GE(Run(rtl::AnsiToWide(zad::AnsiString(sql))), 0) << sql << ": " << Message();
        Exec(sql);
    }
    statements.clear();
    const char* const shapes[] = {
        // Signs on columns and expressions.
        "SELECT - x FROM t1",
        "SELECT -t1.x, +x, 3 - -x, -y FROM t1",
        "SELECT -(x + y), - x * 2 FROM t1",
        "SELECT DISTINCT -x FROM t1 WHERE -x < -1",
        "SELECT x FROM t1 WHERE -x = -2",
        "SELECT -x, COUNT(*) FROM t1 GROUP BY -x",
        // Aggregates inside an item, with and without GROUP BY, DISTINCT,
        // HAVING and rows.
        "SELECT 1 + COUNT(*) FROM t1",
        "SELECT 2 * SUM(x) FROM t1",
        "SELECT CAST(SUM(x) AS INTEGER) FROM t1",
        "SELECT DISTINCT 1 + COUNT(*) FROM t1",
        "SELECT (COUNT(*)) FROM t1",
        "SELECT COUNT(*), 1 + COUNT(*) FROM t1",
        "SELECT 1 + COUNT(*) FROM t1 WHERE x > 5",
        "SELECT 1 + COUNT(*), SUM(x) - MIN(x) FROM t1 WHERE x > 5",
        "SELECT 78 * COUNT(*) + -28 FROM t1",
        "SELECT COUNT(*) * 2 + MAX(y) FROM t1",
        "SELECT -SUM(x), -COUNT(*), -(MAX(y)) FROM t1",
        "SELECT x, 1 + COUNT(*), SUM(y) * 2 FROM t1 GROUP BY x",
        "SELECT y, MAX(x) - MIN(x) FROM t1 GROUP BY y HAVING COUNT(*) + 1 > 1",
        "SELECT x, 10 * COUNT(*) FROM t1 WHERE x > 5 GROUP BY x",
        "SELECT DISTINCT COUNT(*) - 3, 2 * MIN(x) FROM t1",
        "SELECT CASE WHEN COUNT(*) > 2 THEN 1 ELSE 0 END FROM t1",
        "SELECT x, x * COUNT(*) FROM t1 GROUP BY x",
        "SELECT t1.x, x * COUNT(*) FROM t1 GROUP BY t1.x",
        "SELECT -x, 10 * -x + COUNT(*) FROM t1 GROUP BY -x",
        // CASE: NULL in each branch position, a bracketed operand, mixed
        // number types.
        "SELECT CASE x WHEN 2 THEN NULL ELSE 14 END FROM t1",
        "SELECT CASE x WHEN 2 THEN 14 ELSE NULL END FROM t1",
        "SELECT CASE WHEN x = 2 THEN 14 END FROM t1",
        "SELECT CASE x WHEN 1 THEN NULL WHEN 2 THEN 5 ELSE NULL END FROM t1",
        "SELECT CASE WHEN y IS NULL THEN NULL ELSE y END FROM t1",
        "SELECT CASE (x) WHEN 2 THEN 7 ELSE 0 END FROM t1",
        "SELECT CASE (x + 1) WHEN 3 THEN 7 END, CASE (x) * 2 WHEN 4 THEN 1 ELSE 0 END FROM t1",
        "SELECT CASE x WHEN 1 THEN 1 ELSE 2.5 END FROM t1",
        "SELECT -CASE x WHEN 1 THEN 5 ELSE x END FROM t1",
        "SELECT x FROM t1 WHERE (x) = 2 OR (x + 1) * 2 = 8",
        // "*" in FROM order, over three tables and through aliases.
        "SELECT * FROM ta, tb",
        "SELECT * FROM tb, t1, ta",
        "SELECT * FROM tb p, ta q",
        "SELECT q.*, p.* FROM tb p, ta q",
        "SELECT * FROM ta JOIN tb ON ta.a < tb.b, t1",
        "SELECT t1.*, tb.* FROM t1, tb WHERE t1.x = tb.b",
    };
    for (const char* sql : shapes) {
        SCOPED_TRACE(sql);
        bool failed = false;
        const std::vector<Row> expected = Theirs(sql, failed);
        ASSERT_FALSE(failed) << sqlite3_errmsg(db_);
        zad::TZadStatement& statement = NewStatement();
        const int32_t r = Run(statement, rtl::AnsiToWide(zad::AnsiString(sql)));
        ASSERT_GE(r, 0) << Message();
        const std::vector<Row> rows = Ours(statement.GetResultRelationNo());
        EXPECT_TRUE(SameRows(rows, expected)) << "ours:\n"
                                              << ShowRows(rows) << "SQLite's:\n"
                                              << ShowRows(expected);
        statements.clear();
    }
    // Refused at prepare: a subquery of IN, ANY or ALL gives one value to
    // compare, two columns none (57, as SQLite refuses them); a column read
    // outside the aggregates of an aggregate item has no one value in a
    // group unless a GROUP BY item reads it (172, as "SELECT x, COUNT(*)"
    // is refused; SQLite takes some row's value), nor in the one group of a
    // HAVING without GROUP BY (SQLite refuses HAVING there).
    const struct {
        const char* Sql;
        int16_t Code;
    } refused[] = {
        {"SELECT x FROM t1 WHERE 1 IN (SELECT x, y FROM t1)", 57},
        {"SELECT x FROM t1 WHERE x IN (SELECT DISTINCT * FROM t1)", 57},
        {"SELECT x FROM t1 WHERE x > ALL (SELECT x, y FROM t1)", 57},
        {"SELECT x + COUNT(*) FROM t1 WHERE x > 5", 172},
        {"SELECT x, y + COUNT(*) FROM t1 GROUP BY x", 172},
        // HAVING without GROUP BY makes the rows one group.
        {"SELECT x FROM t1 HAVING x > 1", 172},
        {"SELECT x FROM t1 HAVING x IN (SELECT a FROM ta)", 172},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Sql);
        EXPECT_LT(Run(rtl::AnsiToWide(zad::AnsiString(c.Sql))), 0);
        EXPECT_EQ(session->GetServices()->LastErrorCode, -c.Code) << Message();
        statements.clear();
    }
}

// x op ANY (SELECT e FROM table) as SQLite, which has no ANY, reads it: true
// when a row's e compares true, false over no rows, unknown when no row
// compares true but x or an e is NULL, else false. ALL is NOT (x op' ANY),
// with op' the negated operator.
std::string AnyInSqlite(const std::string& x, const std::string& op, const std::string& e,
                        const std::string& table) {
    return "CASE WHEN EXISTS (SELECT 1 FROM " + table + " WHERE " + x + " " + op + " " + e +
           ") THEN 1 WHEN NOT EXISTS (SELECT 1 FROM " + table + ") THEN 0 WHEN " + x +
           " IS NULL OR EXISTS (SELECT 1 FROM " + table + " WHERE " + e +
           " IS NULL) THEN NULL ELSE 0 END";
}

// Subquery predicates in HAVING: IN, NOT IN, ANY and ALL (SQLite's forms of
// them beside), EXISTS, over subqueries holding a NULL or no row, correlated
// and not, with the tested value a grouped column or an aggregate, in AND,
// OR and under NOT; over h1 (a, b) = (1, 10), (2, 20), (3, NULL), (2, 5),
// (NULL, 7), h2 (x) = 2, 3, h3 (x) = 2, NULL and an empty h4. Each statement
// runs prepared twice, the second time after h2 changed to 1, 2 on both
// sides.
TEST_F(StatementDifferentialTest, HavingWithSubqueriesAgreesWithSqlite) {
    const char* const setup[] = {
        "CREATE TABLE h1 (a INTEGER, b INTEGER)",
        "CREATE TABLE h2 (x INTEGER)",
        "CREATE TABLE h3 (x INTEGER)",
        "CREATE TABLE h4 (x INTEGER)",
        "INSERT INTO h1 VALUES (1, 10)",
        "INSERT INTO h1 VALUES (2, 20)",
        "INSERT INTO h1 VALUES (3, NULL)",
        "INSERT INTO h1 VALUES (2, 5)",
        "INSERT INTO h1 VALUES (NULL, 7)",
        "INSERT INTO h2 VALUES (2)",
        "INSERT INTO h2 VALUES (3)",
        "INSERT INTO h3 VALUES (2)",
        "INSERT INTO h3 VALUES (NULL)",
    };
    for (const char* sql : setup) {
        ASSERT_GE(Run(rtl::AnsiToWide(zad::AnsiString(sql))), 0) << sql << ": " << Message();
        Exec(sql);
    }
    statements.clear();
    const std::string byA = "SELECT a FROM h1 GROUP BY a HAVING ";
    const std::string counted = "SELECT a, COUNT(*), MAX(b) FROM h1 GROUP BY a HAVING ";
    // The groups of counted for SQLite, which reads no aggregate of the
    // query around a subquery inside the subquery.
    const std::string groups =
        "SELECT a, c, m FROM (SELECT a, COUNT(*) AS c, MAX(b) AS m, SUM(b) AS s, MIN(b) AS n "
        "FROM h1 GROUP BY a) g WHERE ";
    const Text cases[] = {
        Same(byA + "a IN (SELECT x FROM h2)"),
        Same(byA + "a NOT IN (SELECT x FROM h2)"),
        {byA + "a = ANY (SELECT x FROM h2)", byA + "a IN (SELECT x FROM h2)"},
        Same(byA + "MAX(a) IN (SELECT x FROM h2)"),
        Same(byA + "a IN (SELECT x FROM h3)"),
        Same(byA + "a NOT IN (SELECT x FROM h3)"),
        {byA + "a <> ALL (SELECT x FROM h3)", byA + "a NOT IN (SELECT x FROM h3)"},
        {byA + "a = SOME (SELECT x FROM h3)", byA + "a IN (SELECT x FROM h3)"},
        Same(byA + "a NOT IN (SELECT x FROM h4)"),
        {byA + "a > ANY (SELECT x FROM h3)", byA + AnyInSqlite("h1.a", ">", "x", "h3")},
        {byA + "a < ALL (SELECT x FROM h2)",
         byA + "NOT (" + AnyInSqlite("h1.a", ">=", "x", "h2") + ")"},
        {byA + "a < ALL (SELECT x FROM h4)",
         byA + "NOT (" + AnyInSqlite("h1.a", ">=", "x", "h4") + ")"},
        Same(counted + "MAX(b) NOT IN (SELECT x * 10 FROM h3)"),
        Same(counted + "COUNT(*) IN (SELECT x FROM h2)"),
        {counted + "SUM(b) > ALL (SELECT x * 5 FROM h2)",
         groups + "NOT (" + AnyInSqlite("g.s", "<=", "x * 5", "h2") + ")"},
        {counted + "MIN(b) >= ANY (SELECT x * 4 FROM h3)",
         groups + AnyInSqlite("g.n", ">=", "x * 4", "h3")},
        {counted + "NOT (MAX(b) <= ALL (SELECT x * 5 FROM h3))",
         groups + "NOT (NOT (" + AnyInSqlite("g.m", ">", "x * 5", "h3") + "))"},
        Same(byA + "EXISTS (SELECT * FROM h2 WHERE h2.x = h1.a)"),
        Same(byA + "NOT EXISTS (SELECT * FROM h3 WHERE h3.x = h1.a)"),
        Same(byA + "a IN (SELECT x FROM h3 WHERE h3.x >= h1.a)"),
        Same(byA + "a NOT IN (SELECT x FROM h2 WHERE h2.x > h1.a)"),
        Same(counted + "COUNT(*) IN (SELECT x - 1 FROM h2 WHERE h2.x > h1.a)"),
        Same(byA + "MAX(b) NOT IN (SELECT x * 10 FROM h2 WHERE h2.x <> h1.a)"),
        Same(byA + "a IN (SELECT x FROM h2) AND COUNT(*) > 1"),
        Same(byA + "a NOT IN (SELECT x FROM h3) OR MAX(b) > 8"),
        Same(byA + "NOT (MAX(a) IN (SELECT x FROM h3))"),
        Same(byA + "a IN (SELECT x FROM h3 GROUP BY x HAVING COUNT(*) >= 1)"),
        Same("SELECT COUNT(*) FROM h1 HAVING COUNT(*) IN (SELECT x + 3 FROM h2)"),
        Same("SELECT a, MAX(b) FROM h1 WHERE b > 5 GROUP BY a "
             "HAVING MAX(b) IN (SELECT x * 10 FROM h2)"),
        Same("SELECT h1.a, COUNT(*) FROM h1, h2 WHERE h1.a >= h2.x GROUP BY h1.a "
             "HAVING COUNT(*) IN (SELECT x - 1 FROM h2)"),
    };
    const char* const changes[][2] = {
        {"INSERT INTO h2 VALUES (1)", "DELETE FROM h2 WHERE x = 3"},
        {"DELETE FROM h2 WHERE x = 1", "INSERT INTO h2 VALUES (3)"},
    };
    for (const Text& c : cases) {
        SCOPED_TRACE(c.Ours);
        zad::TZadStatement& statement = NewStatement();
        statement.SetResultModeFromArgument(2);
        ASSERT_EQ(statement.SetSqlText(rtl::AnsiToWide(zad::AnsiString(c.Ours))), 0);
        ASSERT_EQ(statement.Prepare(), 0) << Message();
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            bool failed = false;
            const std::vector<Row> expected = Theirs(c.Theirs, failed);
            ASSERT_FALSE(failed) << c.Theirs << ": " << sqlite3_errmsg(db_);
            ASSERT_GE(statement.Execute(), 0) << Message();
            const std::vector<Row> rows = Ours(statement.GetResultRelationNo());
            EXPECT_TRUE(SameRows(rows, expected)) << "ours:\n"
                                                  << ShowRows(rows) << "SQLite's:\n"
                                                  << ShowRows(expected);
            // h2 becomes 1, 2 for the second run, and 2, 3 again after it.
            for (const char* sql : changes[run - 1]) {
                zad::TZadStatement change(session.get());
                ASSERT_GE(Run(change, rtl::AnsiToWide(zad::AnsiString(sql))), 0) << Message();
                Exec(sql);
            }
        }
        statements.clear();
    }
}

}  // namespace
}  // namespace statementtest
