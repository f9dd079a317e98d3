// A table's files damaged at random, one file at a time (bytes changed,
// the file cut, or both), with and without the lock file of a session that
// died writing beside them. Whatever the damage, the table opens, reports
// damage (at the open, on a read, or when its indexes are verified), or
// reads back what is stored; an append answers its result; no table
// operation raises, nothing aborts or hangs. The suite runs a fixed number of variants from a fixed
// seed; BELVORA_FUZZ_ITERATIONS=n runs n by hand and prints how many ended in each way.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/spare_files.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/fuzz_run.h"

namespace tabletest {
namespace {

constexpr int kSuiteVariants = 150;
constexpr unsigned kSeed = 20240917;
constexpr int kRows = 40;
constexpr int32_t kBlobColumn = 4;

using FileSet = std::map<std::string, std::string>;

class TableDamageTest : public TableFixture {
protected:
    void SetUp() override {
        services.BlobBlockSize = 512;
        ASSERT_EQ(CreateCustomers(true), 0);
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        ASSERT_GE(table->CreateIndex("NachName", u"Name", {}), 0);
        for (int i = 1; i <= kRows; ++i) {
            const std::string note(static_cast<size_t>(i * 37), static_cast<char>('a' + i % 26));
            ASSERT_EQ(AppendRow(*table, {i, "Name" + std::to_string(i), note}), i);
            if (i % 3 == 0) {
                ASSERT_EQ(StoreBlob(*table, i, i * 97), 0);
            }
        }
        rows_ = ReadRows(*table);
        // The lock file of a session that dies holding the write lock: a
        // copy has nobody's life sign locked.
        ASSERT_EQ(table->BeginWrite(), 0);
        dead_lock_ = ReadFile("Kunden.net");
        ASSERT_EQ(table->EndWrite(), 0);
        CloseTables();
        session.Detach(1);
        for (const std::string& name : Files()) pristine_[name] = ReadFile(name);
        ASSERT_EQ(pristine_.count("Kunden.net"), 0u);
        for (const auto& [name, bytes] : pristine_) names_.push_back(name);
    }

    static int16_t StoreBlob(TZadTable& table, int32_t n, int32_t size) {
        std::vector<uint8_t> old(static_cast<size_t>(table.GetRecordSize()));
        if (const int16_t read = table.ReadRecord(n, old.data()); read < 0) return read;
        std::vector<uint8_t> record = old;
        zad::TZadBlobDataList blobs(static_cast<size_t>(table.GetColumnCount()));
        blobs[kBlobColumn - 1].Column = kBlobColumn;
        for (int32_t i = 0; i < size; ++i) {
            blobs[kBlobColumn - 1].Data += static_cast<char>(i * 7 + n);
        }
        return table.UpdateRecord(record.data(), old.data(), n, &blobs);
    }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(dir.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFiles(const FileSet& files) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            std::filesystem::remove(entry.path());
        }
        for (const auto& [name, bytes] : files) {
            std::ofstream(dir.File(name), std::ios::binary) << bytes;
        }
    }

    // Damages one file of the table; what was done, for the failure texts.
    std::string Damage(std::mt19937& rng, FileSet& files) {
        const std::string& name = names_[rng() % names_.size()];
        std::string& bytes = files[name];
        std::string done = name;
        const unsigned kind = rng() % 4;
        if (kind != 1 && !bytes.empty()) {
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                // Half of them in the head of the file, where the counts are.
                const size_t span =
                    rng() % 2 == 0 ? std::min<size_t>(bytes.size(), 1024) : bytes.size();
                const size_t at = rng() % span;
                bytes[at] = static_cast<char>(kind == 3 ? 0xFF : bytes[at] ^ (1 + rng() % 255));
                done += " byte " + std::to_string(at);
            }
        }
        if (kind == 1 || kind == 2) {
            const size_t length = bytes.empty() ? 0 : rng() % bytes.size();
            bytes.resize(length);
            done += " cut " + std::to_string(length);
        }
        return done;
    }

    // Reads everything of the opened table: "" when it all read back, else
    // the first damage reported.
    std::string ReadEverything(TZadTable& table) {
        const int32_t count = table.GetRecordCount();
        std::vector<uint8_t> record(static_cast<size_t>(std::max(table.GetRecordSize(), 0)));
        for (int32_t n = 1; n <= count && n <= kRows + 100; ++n) {
            if (int16_t r = table.ReadRecord(n, record.data()); r < 0) return "record";
            if (const std::string contents = ReadContents(table, record.data());
                !contents.empty()) {
                return contents;
            }
        }
        for (int16_t slot = table.GetFirstIndexNumber(); slot <= table.GetIndexCount(); ++slot) {
            zad::TZadIndexFile* file = table.GetIndexFile(slot);
            if (file == nullptr) continue;
            if (!table.EnsureIndexLoaded(slot)) return "index";
            std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
            int walked = 0;
            int16_t r = table.FirstKey(slot, key.data());
            for (; r == 0 && walked <= count + 1; r = table.NextKey(slot, key.data())) ++walked;
            if (r < 0 && r != -19) return "index walk";
        }
        if (table.VerifyIndexes(nullptr) < 0) return "verify";
        return {};
    }

    std::vector<Row> rows_;
    FileSet pristine_;
    std::vector<std::string> names_;
    std::string dead_lock_;
};

TEST_F(TableDamageTest, EveryDamagedTableOpensReportsDamageOrReadsBack) {
    const auto [count, seed] = testsupport::FuzzRunFromEnvironment(kSuiteVariants, kSeed);
    std::mt19937 rng(seed);
    std::map<std::string, int> outcomes;
    std::map<std::string, int> writes;
    for (int variant = 0; variant < count; ++variant) {
        FileSet files = pristine_;
        std::string done = Damage(rng, files);
        if (rng() % 2 == 0) {
            files["Kunden.net"] = dead_lock_;
            done += ", a dead writer's lock file";
        }
        WriteFiles(files);
        SCOPED_TRACE("variant " + std::to_string(variant) + ": " + done);
        std::string outcome;
        try {
            TZadTable* table = Open(1, "Kunden.dat");
            if (table == nullptr) {
                outcome = "refused at the open with " + std::to_string(-lastOpen);
            } else {
                const std::string damage = ReadEverything(*table);
                if (!damage.empty()) {
                    outcome = "opened, damage reported by the " + damage;
                } else if (table->GetRecordCount() == kRows && ReadRows(*table) == rows_) {
                    outcome = "opened, rows as stored";
                } else {
                    outcome = "opened, changed bytes read back";
                }
                // A write answers too, whatever it meets.
                ++writes[AppendRow(*table, {kRows + 1, "Neu", "Notiz"}) > 0 ? "written"
                                                                            : "refused"];
                table->Close();
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << "raised: " << e.what();
            outcome = "raised";
        }
        CloseTables();
        session.Detach(1);
        ++outcomes[outcome];
        if (HasFatalFailure()) break;
    }
    std::cout << "[ damage   ] " << count << " variants, seed " << seed << "\n";
    for (const auto& [outcome, n] : outcomes) std::cout << "  " << n << " " << outcome << "\n";
    for (const auto& [write, n] : writes) std::cout << "  an append " << write << ": " << n << "\n";
    EXPECT_EQ(outcomes.count("raised"), 0u);
}

}  // namespace
}  // namespace tabletest
