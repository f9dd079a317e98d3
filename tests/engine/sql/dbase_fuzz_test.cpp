// Damaged dBase files: seeded mutations of small good files (header numbers,
// descriptors, lengths, record bytes, memo blocks and memo headers) and the
// files cut at every length. Every import ends with 0, a code, or the
// unknown-type exception; after a failure no table is left.

#include <random>
#include <string>
#include <vector>

#include "engine/storage/engine_error.h"
#include "tests/engine/sql/dbase_fixture.h"
#include "tests/support/fuzz_run.h"

namespace {

using dbasetest::Field;
using dbasetest::Memo;
using dbasetest::Table;

struct Sample {
    std::string Dbf;
    std::string MemoName;  // "" for none
    std::string MemoBytes;
    size_t BlockSize;
};

std::vector<Sample> Samples() {
    std::vector<Sample> samples;
    const std::vector<Field> fields = {{"NAME", 'C', 8}, {"WERT", 'N', 7, 2}, {"KLEIN", 'N', 2},
                                       {"DATUM", 'D', 8}, {"OK", 'L', 1},     {"NOTIZ", 'M', 10}};
    const auto make = [&](uint8_t version, Memo memo, const std::string& memoName,
                          size_t blockSize) {
        Table table;
        table.Version = version;
        table.Fields = fields;
        const uint32_t a = memo.Add("Zeile eins\r\nZeile zwei");
        const uint32_t b = memo.Add(std::string(150, 'm'));
        table.Row({"Meier", "12.50", "7", "20240315", "T", std::to_string(a)});
        table.Row({"weg", "1", "1", "20000101", "F", ""}, '*');
        table.Row({"Schulz", "-3.25", "99", "", "N", std::to_string(b)});
        samples.push_back({table.Bytes(), memoName, memo.Bytes(), blockSize});
    };
    make(0x83, Memo(Memo::kDbase3), "f.dbt", 512);
    make(0x8B, Memo(Memo::kDbase4), "f.dbt", 512);
    make(0xF5, Memo(Memo::kFoxPro, 64), "f.fpt", 64);
    make(0xF5, Memo(Memo::kFoxPro, 128), "f.fpt", 128);
    return samples;
}

class DbaseFuzzTest : public dbasetest::DbaseFixture {
protected:
    // Imports the files and checks what is left.
    void ImportOnce(const std::string& dbf, const Sample& sample, const std::string& memo,
                    const std::string& what) {
        Write("f.dbf", dbf);
        std::filesystem::remove(dir.File("f.dbt"));
        std::filesystem::remove(dir.File("f.fpt"));
        if (!sample.MemoName.empty()) Write(sample.MemoName, memo);
        int16_t result = 0;
        bool raised = false;
        try {
            result = Import("f", "Neu");
        } catch (const zad::EZadException& e) {
            raised = true;
            EXPECT_EQ(std::string(e.what()).rfind("Unknown field type in table: ", 0), 0u) << what;
        }
        if (result == 0 && !raised) {
            ASSERT_EQ(session->DeleteTable("Neu", {}, {}, 0), 0) << what;
            return;
        }
        if (!raised) {
            // The mutated header leaves one of the file's own codes, or a
            // creation refusing the new table's columns.
            EXPECT_TRUE(result == 1 || result == 2 || result == 3 || result == 129) << what << ": "
                                                                                     << result;
        }
        ASSERT_FALSE(Exists("Neu.dat")) << what;
        ASSERT_LE(session->FindRelation("Neu"), 0) << what;
    }
};

TEST_F(DbaseFuzzTest, FilesCutAtEveryLength) {
    const std::vector<Sample> samples = Samples();
    for (size_t s = 0; s < samples.size(); ++s) {
        const Sample& sample = samples[s];
        // Cuts in the records all end alike (the table is made, then
        // deleted): every length through the header and the first record of
        // the first file, every fifth after; the header's lengths for the
        // others, which differ in their version only.
        const size_t header = 32 * 6 + 33;
        const size_t firstRecord = header + 37;
        const size_t dbfCuts = s == 0 ? sample.Dbf.size() : header + 1;
        for (size_t n = 0; n < dbfCuts; ++n) {
            if (n > firstRecord && n % 5 != 0) continue;
            ImportOnce(sample.Dbf.substr(0, n), sample, sample.MemoBytes,
                       "dbf cut at " + std::to_string(n));
        }
        // The memo cut at each block's start and after a memo's header, and
        // every 61st length between.
        for (size_t n = 0; n < sample.MemoBytes.size(); ++n) {
            const size_t inBlock = n % sample.BlockSize;
            if (n % 61 != 0 && inBlock != 0 && inBlock != 8) continue;
            ImportOnce(sample.Dbf, sample, sample.MemoBytes.substr(0, n),
                       "memo cut at " + std::to_string(n));
        }
    }
}

TEST_F(DbaseFuzzTest, SeededMutations) {
    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(250, 4711);
    std::mt19937 rng(run.Seed);
    const std::vector<Sample> samples = Samples();
    const auto below = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const uint32_t edges[] = {0, 1, 7, 31, 32, 33, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0xFFFF,
                              0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
    for (int i = 0; i < run.Count; ++i) {
        const Sample& sample = samples[below(samples.size())];
        std::string dbf = sample.Dbf;
        std::string memo = sample.MemoBytes;
        const int changes = 1 + static_cast<int>(below(4));
        for (int c = 0; c < changes; ++c) {
            const uint32_t edge = edges[below(std::size(edges))];
            // Bytes are changed only where the file (perhaps cut before) has them.
            const auto set = [](std::string& bytes, size_t at, char value) {
                if (at < bytes.size()) bytes[at] = value;
            };
            switch (below(7)) {
                case 0:  // a header number
                    if (dbf.size() >= 16) {
                        dbasetest::PutLE(dbf, below(2) == 0 ? 4 : 8 + 2 * below(2), edge,
                                         below(2) == 0 ? 2 : 4);
                    }
                    break;
                case 1:  // a descriptor's type, length or decimals
                    set(dbf, 32 * (1 + below(6)) + (below(2) == 0 ? 11 : 16 + below(2)),
                        static_cast<char>(below(2) == 0 ? edge : rng()));
                    break;
                case 2:  // the version
                    set(dbf, 0, static_cast<char>(rng()));
                    break;
                case 3:  // a record byte
                    set(dbf, below(dbf.size()), "0123456789 *-.eTF\x1A\x0D"[below(20)]);
                    break;
                case 4:  // a memo header
                    if (memo.size() >= 8) dbasetest::PutLE(memo, below(2) == 0 ? 0 : 4, edge, 4);
                    break;
                case 5:  // a memo block's header or bytes
                    set(memo, below(memo.size()), static_cast<char>(below(2) == 0 ? rng() : edge));
                    break;
                default:  // cut
                    if (below(2) == 0) {
                        dbf.resize(below(dbf.size() + 1));
                    } else {
                        memo.resize(below(memo.size() + 1));
                    }
                    break;
            }
        }
        ImportOnce(dbf, sample, memo, "mutation " + std::to_string(i));
        if (HasFatalFailure()) return;
    }
}

}  // namespace
