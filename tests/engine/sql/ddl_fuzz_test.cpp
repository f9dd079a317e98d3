// Mutated data-definition statements, names with paths among them, prepared
// and executed in a scratch database folder: each ends with a result or a
// negative code, raises nothing, leaves no table file in the folders a path
// could reach (above the folder, the root, the temporary and the current
// folder), and the session never holds a table twice.
//
// BELVORA_FUZZ_ITERATIONS=n runs n statements instead, by hand, from a
// random seed; BELVORA_FUZZ_SEED=s repeats the run of seed s.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "tests/engine/sql/ddl_fixture.h"
#include "tests/engine/sql/token_mutation.h"
#include "tests/support/fuzz_run.h"

namespace sessiontest {
namespace {

constexpr int kStatements = 400;
constexpr unsigned kSeed = 20261214;

const char16_t* const kSeeds[] = {
    u"CREATE TABLE t LEVEL 5 (a INTEGER NOT NULL, b VARCHAR(20) DEFAULT 'x', c FLOAT, "
    u"PRIMARY KEY (a), CONSTRAINT k CHECK (a < 1000))",
    u"CREATE TABLE u (a INTEGER, d DATE, e AUTOINC('[a]'), FOREIGN KEY (a) REFERENCES t (a) "
    u"ON DELETE CASCADE)",
    u"CREATE TABLE w ENCRYPTION Blowfish PASSWORD 'geheim' (a INTEGER, m LONGVARCHAR)",
    u"CREATE UNIQUE INDEX ia ON t (a DESC, b)",
    u"CREATE INDEX ib ON u (a)",
    u"CREATE FULLTEXTINDEX ft ON t (b) DICTIONARY w",
    u"ALTER TABLE t ADD n INTEGER, DROP c, MODIFY b CHAR(30), RENAME a TO z",
    u"ALTER TABLE u LEVEL 4 ADD CONSTRAINT c2 CHECK (a > 0), DROP CONSTRAINT c2",
    u"ALTER TABLE w ENCRYPTION None ADD q BOOLEAN",
    u"UPDATE INDEX t.*",
    u"UPDATE FULLTEXTINDEX t.ft",
    u"UPDATE INDEX u.ib",
    u"DROP INDEX t.ia",
    u"DROP INDEX t.ft",
    u"DROP TABLE u",
    u"DROP TABLE \"../t\"",
    u"INSERT INTO t (a, b) VALUES (1, 'eins')",
    // Names that try to leave the folder.
    u"CREATE TABLE \"../x\" (a INTEGER)",
    u"CREATE TABLE \"/tmp/x\" (a INTEGER)",
    u"CREATE TABLE \"..\\x\" (a INTEGER, FOREIGN KEY (a) REFERENCES \"../t\" (a))",
    u"CREATE INDEX \"../i\" ON t (a)",
    u"CREATE INDEX i2 ON \"/t\" (a)",
    u"CREATE FULLTEXTINDEX f2 ON t (b) DICTIONARY \"../w\"",
    u"ALTER TABLE \"..\\t\" ADD q INTEGER",
    u"UPDATE INDEX \"/t\".*",
    u"DROP INDEX \"../t\".ia",
    u"DROP TABLE \"/tmp/u\"",
    u"DROP TABLE \"..\\u\"",
};

const char16_t* const kPieces[] = {
    u"..",
    u"/",
    u"\\",
    u"/x",
    u"\"../../x\"",
    u"\"/tmp/x\"",
    u"\"..\\x\"",
    u"\"C:\\x\"",
    u"\"./t\"",
    u"\"t/\"",
    u"\"../\"",
    u"'a''b'",
    u"(",
    u")",
    u",",
    u"LEVEL 0",
    u"LEVEL 9",
    u"LEVEL -1",
    u"t",
    u"u",
    u"sys_Id",
    u"*",
    u"INTEGER",
    u"CHAR(0)",
    u"CHAR(99999)",
    u"AUTOINC",
    u"DROP",
    u"ADD",
    u"RENAME",
    u"TO",
    u"MODIFY",
    u"CONSTRAINT",
    u"CHECK (a)",
    u"DEFAULT",
    u"PRIMARY KEY (a)",
    u"UNIQUE",
    u"FOREIGN KEY (a) REFERENCES",
    u"ENCRYPTION None",
    u"PASSWORD ''",
    u"a",
    u"b",
    u"e",
    u"\"\"",
    u";",
    u"LINK(t)",
    u"RELATION(t)",
    u"ENUM(a,b)",
};

// Token swaps keep most texts whole, so that they reach the commands.
const fuzzsupport::TTokenPools<char16_t> kPools = {
    {u"CREATE", u"ALTER", u"DROP", u"UPDATE", u"TABLE", u"INDEX", u"UNIQUE", u"FULLTEXTINDEX",
     u"ADD", u"MODIFY", u"RENAME", u"TO", u"COLUMN", u"CONSTRAINT", u"CHECK", u"PRIMARY", u"KEY",
     u"FOREIGN", u"REFERENCES", u"ON", u"DELETE", u"CASCADE", u"DEFAULT", u"NOT", u"NULL",
     u"LEVEL", u"ENCRYPTION", u"PASSWORD", u"DICTIONARY", u"DESC", u"INTEGER", u"VARCHAR",
     u"CHAR", u"FLOAT", u"DATE", u"TIME", u"BOOLEAN", u"LONGVARCHAR", u"AUTOINC", u"LINK",
     u"RELATION", u"ENUM"},
    {u"t", u"u", u"w", u"x", u"a", u"b", u"c", u"d", u"e", u"m", u"z", u"ia", u"ib", u"ft", u"k",
     u"c2", u"sys_Id", u"sys_Primary", u"None", u"Blowfish", u"\"../x\"", u"\"../../t\"",
     u"\"/tmp/x\"", u"\"/t\"", u"\"..\\x\"", u"\"\\x\"", u"\"C:\\x\"", u"\"./t\"",
     u"\"t/\"", u"\"../\"", u"\"\"", u"\"a b\""},
    {u"0", u"1", u"4", u"5", u"9", u"20", u"255", u"1000", u"99999", u"2147483648"},
    {u"'x'", u"''", u"'a''b'", u"'geheim'", u"'[a]'", u"'../x'", u"'1.5.2020'"},
    {},
};

std::u16string Mutate(std::mt19937& random, std::u16string text) {
    const auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    if (pick(4) != 0) {
        static const fuzzsupport::TTokenPools<char16_t> pools = [] {
            fuzzsupport::TTokenPools<char16_t> all = kPools;
            for (const char16_t* piece : kPieces) all.Pieces.emplace_back(piece);
            return all;
        }();
        return fuzzsupport::MutateTokens(random, text, pools);
    }
    const int edits = 1 + static_cast<int>(pick(3));
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const size_t at = pick(text.size() + 1);
        switch (pick(4)) {
            case 0:  // cut a piece
                text.erase(at, pick(8));
                break;
            case 1:  // insert a piece of the dialect
                text.insert(std::min(at, text.size()),
                            std::u16string(u" ") + kPieces[pick(std::size(kPieces))] + u" ");
                break;
            case 2:  // change a character
                if (at < text.size()) text[at] = static_cast<char16_t>(32 + pick(95));
                break;
            default:  // repeat a stretch
                if (at < text.size()) text.insert(at, text.substr(at, pick(12)));
                break;
        }
    }
    return text;
}

std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.insert(entry.path().string());
    }
    return names;
}

class DdlFuzzTest : public DdlFixture {
protected:
    // A statement's table stays open in the session after it, as the
    // session keeps its tables; it is never held twice. The first name
    // held in two slots, else "".
    std::string HeldTwice() const {
        std::set<std::string> names;
        for (uint16_t slot = 1; slot <= zad::TZadLocalSession::kMaxSlots; ++slot) {
            if (zad::TZadRelation* relation = session->GetRelation(slot)) {
                const std::string name(relation->GetTableName());
                if (!names.insert(name).second) return name;
            }
        }
        return {};
    }
};

TEST_F(DdlFuzzTest, MutatedStatementsEndWithAResultAndStayInTheFolder) {
    const auto [count, seed] = testsupport::FuzzRunFromEnvironment(kStatements, kSeed);
    std::mt19937 random(seed);
    // Folders a path in a name could lead to: the one above the database,
    // the one above that, the root, the temporary folder and the current one.
    std::set<std::filesystem::path> folders;
    for (const std::filesystem::path& folder :
         {dir.path().parent_path(), dir.path().parent_path().parent_path(),
          std::filesystem::path("/"), std::filesystem::temp_directory_path(),
          std::filesystem::current_path()}) {
        folders.insert(std::filesystem::weakly_canonical(folder));
    }
    const auto listFolders = [&] {
        std::set<std::string> names;
        for (const std::filesystem::path& folder : folders) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                names.insert(entry.path().string());
            }
        }
        return names;
    };
    const std::set<std::string> before = listFolders();
    for (const char16_t* text : kSeeds) Sql(text);
    for (int n = 0; n < count; ++n) {
        const std::u16string text =
            Mutate(random,
                   kSeeds[std::uniform_int_distribution<size_t>(0, std::size(kSeeds) - 1)(random)]);
        int32_t result = 0;
        EXPECT_NO_THROW(result = Sql(text))
            << "seed " << seed << ", #" << n << ": " << rtl::WideToAnsi(text);
        (void)result;
        ASSERT_EQ(HeldTwice(), "") << "seed " << seed << ", #" << n << ": "
                                   << rtl::WideToAnsi(text);
        if (n % 50 == 49) {
            // Now and then the tables come back, so that later mutations
            // find something to change.
            session->CloseRelations(false, false);
            for (const char16_t* again : kSeeds) Sql(again);
        }
    }
    session->CloseRelations(false, false);
    // Other tests may make and remove files and folders there meanwhile;
    // none of ours may appear: no new table file.
    const std::set<std::string> tableExtensions = {
        ".dat", ".rel", ".mmo", ".blb", ".ind", ".inr", ".id", ".cin", ".net",
        ".rnt", ".mov", ".rmv", ".tra", ".rtr", ".jnl", ".rjl"};
    for (const std::string& name : listFolders()) {
        if (before.count(name) != 0) continue;
        EXPECT_EQ(tableExtensions.count(std::filesystem::path(name).extension().string()), 0u)
            << "seed " << seed << ": " << name;
    }
    EXPECT_FALSE(Listing(dir.path()).empty());
}

}  // namespace
}  // namespace sessiontest
