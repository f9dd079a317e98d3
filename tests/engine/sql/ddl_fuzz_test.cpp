// Mutated data-definition statements, prepared and executed in a scratch
// database folder: each ends with a result or a negative code, raises
// nothing, and leaves no file outside the folder.
//
// BELVORA_FUZZ_ITERATIONS=n runs n statements instead, by hand, from a
// random seed; BELVORA_FUZZ_SEED=s repeats the run of seed s.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "tests/engine/sql/ddl_fixture.h"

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
};

const char16_t* const kPieces[] = {
    u"..",
    u"/",
    u"\\",
    u"/x",
    u"\"../../x\"",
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

std::u16string Mutate(std::mt19937& random, std::u16string text) {
    const auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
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

class DdlFuzzTest : public DdlFixture {};

TEST_F(DdlFuzzTest, MutatedStatementsEndWithAResultAndStayInTheFolder) {
    unsigned seed = kSeed;
    int count = kStatements;
    if (const char* env = std::getenv("BELVORA_FUZZ_ITERATIONS")) {
        count = std::atoi(env);
        seed = static_cast<unsigned>(std::random_device{}());
    }
    if (const char* env = std::getenv("BELVORA_FUZZ_SEED")) {
        seed = static_cast<unsigned>(std::atoll(env));
    }
    std::mt19937 random(seed);
    // The folder above the database, where a path in a name would lead.
    const std::filesystem::path above = dir.path().parent_path();
    const std::set<std::string> aboveBefore = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(above)) {
            names.insert(entry.path().string());
        }
        return names;
    }();
    for (const char16_t* text : kSeeds) Sql(text);
    for (int n = 0; n < count; ++n) {
        const std::u16string text =
            Mutate(random,
                   kSeeds[std::uniform_int_distribution<size_t>(0, std::size(kSeeds) - 1)(random)]);
        int32_t result = 0;
        EXPECT_NO_THROW(result = Sql(text))
            << "seed " << seed << ", #" << n << ": " << rtl::WideToAnsi(text);
        (void)result;
        if (n % 50 == 49) {
            // Now and then the tables come back, so that later mutations
            // find something to change.
            session->CloseRelations(false, false);
            for (const char16_t* again : kSeeds) Sql(again);
        }
    }
    session->CloseRelations(false, false);
    std::set<std::string> aboveAfter;
    for (const auto& entry : std::filesystem::directory_iterator(above)) {
        aboveAfter.insert(entry.path().string());
    }
    // Other tests may make and remove folders beside ours meanwhile; none of
    // ours may appear there: no new table file.
    for (const std::string& name : aboveAfter) {
        if (aboveBefore.count(name) != 0) continue;
        const std::string extension = std::filesystem::path(name).extension().string();
        EXPECT_TRUE(extension != ".dat" && extension != ".idx" && extension != ".mmo" &&
                    extension != ".blb")
            << name;
    }
    EXPECT_FALSE(Listing(dir.path()).empty());
}

}  // namespace
}  // namespace sessiontest
