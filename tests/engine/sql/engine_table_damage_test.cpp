// A table whose files a read or a write's own look-up found disagreeing
// refuses record writes with 2 (naming its data file) and leaves its files
// as they were; reads elsewhere go on; the index rebuild repairs it and
// writes work again. The damage is made in the files of a closed table
// (through a table object that changes one file behind the others' back);
// the table is then opened afresh and knows nothing of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/spare_files.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/table_check.h"

namespace tabletest {
namespace {

constexpr int32_t kRows = 8;
constexpr int16_t kDamageCode = -2;

// The key of record n in the index of the slot, from the record.
std::vector<uint8_t> KeyOf(TZadTable& table, int16_t slot, int32_t n) {
    EXPECT_TRUE(table.EnsureIndexLoaded(slot));
    zad::TZadIndexFile* index = table.GetIndexFile(slot);
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    EXPECT_EQ(table.ReadRecord(n, record.data()), 0);
    std::vector<uint8_t> key(static_cast<size_t>(index->KeyBufferSize()));
    table.BuildKey(record.data(), index->KeyFields(), key.data(), n);
    return key;
}

int16_t NameSlot(TZadTable& table) { return table.AccessNumberOfName("NachName"); }

class EngineTableDamageTest : public TableFixture {
protected:
    // Closes the table of slot 1 and frees the slot for the next open.
    void CloseTable() {
        session.Detach(1);
        CloseTables();
    }

    // "Kunden.dat" with kRows rows (Nr 1.., no memo text) and the user
    // index NachName on Name, closed again.
    void MakeTable() {
        ASSERT_EQ(CreateCustomers(), 0);
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        ASSERT_GE(table->CreateIndex("NachName", u"Name", {}), 0);
        for (int32_t i = 1; i <= kRows; ++i) {
            ASSERT_EQ(AppendRow(*table, {i, "Name" + std::to_string(100 + i), ""}), i);
        }
        ASSERT_EQ(table->VerifyIndexes(nullptr), 0);
        CloseTable();
    }

    // Opens the table, changes its files through change (inside a write
    // bracket, behind the engine's record writes) and closes it again.
    void Damage(const std::function<void(TZadTable&)>& change) {
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->BeginWrite(), 0);
        change(*table);
        ASSERT_EQ(table->EndWrite(), 0);
        CloseTable();
    }

    // What a refused write must leave as it was: the bytes of the table's
    // files but its lock file (whose levels every bracket changes) and its
    // index files, and the keys of every index in the order of its walk (a
    // key put back may stand in other bytes of its node than before).
    struct Snapshot {
        std::map<std::string, std::string> Files;
        std::vector<std::vector<std::vector<uint8_t>>> Keys;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Contents(TZadTable& table) {
        table.Flush(false);
        Snapshot snapshot;
        std::vector<std::string> indexFiles;
        for (int16_t slot = table.GetFirstIndexNumber(); slot <= table.GetIndexCount(); ++slot) {
            zad::TZadIndexFile* file = table.GetIndexFile(slot);
            if (file == nullptr || !table.EnsureIndexLoaded(slot)) continue;
            indexFiles.push_back(std::filesystem::path(file->StorageName()).filename().string());
            std::vector<std::vector<uint8_t>> keys;
            std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
            for (int16_t r = table.FirstKey(slot, key.data());
                 r == 0 && keys.size() <= static_cast<size_t>(kRows) + 2;
                 r = table.NextKey(slot, key.data())) {
                keys.push_back(key);
            }
            snapshot.Keys.push_back(std::move(keys));
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".net") continue;
            if (std::find(indexFiles.begin(), indexFiles.end(), name) != indexFiles.end()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            snapshot.Files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_EQ(indexFiles.size(), 2u);  // KundenNr and NachName
        return snapshot;
    }

    // Every record write, each refused with the damage code naming the
    // data file; the files stay as they were.
    void ExpectWritesRefused(TZadTable& table) {
        const Snapshot before = Contents(table);
        const struct {
            const char* Name;
            std::function<int32_t()> Write;
        } writes[] = {
            {"insert", [&] { return AppendRow(table, {500, "Neu", ""}); }},
            {"edit", [&] { return int32_t{UpdateRow(table, 1, {1, "Geaendert", ""})}; }},
            {"delete", [&] { return int32_t{DeleteRow(table, 2)}; }},
            {"empty", [&] { return table.EmptyTable(); }},
        };
        for (const auto& write : writes) {
            SCOPED_TRACE(write.Name);
            services.ClearError();
            EXPECT_EQ(write.Write(), kDamageCode);
            EXPECT_EQ(LastError(), kDamageCode);
            EXPECT_EQ(LastArgument(), "Kunden.dat");
        }
        EXPECT_TRUE(before == Contents(table)) << "a refused write changed the table";
    }

};

// Each damage is met by a read or by a write's own look-up; from then on
// every record write is refused with 2 and changes nothing, while reads
// that do not touch the damage go on. The index rebuild clears it: writes
// work again and the table checks out whole.
TEST_F(EngineTableDamageTest, ATableFoundInconsistentRefusesWritesUntilRepaired) {
    const struct {
        const char* Name;
        // Changes the closed table's files.
        std::function<void(EngineTableDamageTest&, TZadTable&)> Make;
        // Meets the damage in the table opened afresh: the answer expected
        // (0 for a read that succeeds, kDamageCode for a write it refuses).
        std::function<int32_t(TZadTable&)> Meet;
        int32_t MeetAnswer;
    } cases[] = {
        {"a name key removed, met by the record's deletion",
         [](EngineTableDamageTest&, TZadTable& table) {
             std::vector<uint8_t> key = KeyOf(table, NameSlot(table), 5);
             ASSERT_EQ(table.GetIndexFile(NameSlot(table))->Delete(key.data()), 0);
         },
         [](TZadTable& table) { return int32_t{DeleteRow(table, 5)}; }, kDamageCode},
        {"a name key removed, met by the record's edit",
         [](EngineTableDamageTest&, TZadTable& table) {
             std::vector<uint8_t> key = KeyOf(table, NameSlot(table), 5);
             ASSERT_EQ(table.GetIndexFile(NameSlot(table))->Delete(key.data()), 0);
         },
         [](TZadTable& table) { return int32_t{UpdateRow(table, 5, {5, "Anders", ""})}; },
         kDamageCode},
        {"a name key removed, met by VerifyIndexes",
         [](EngineTableDamageTest&, TZadTable& table) {
             std::vector<uint8_t> key = KeyOf(table, NameSlot(table), 5);
             ASSERT_EQ(table.GetIndexFile(NameSlot(table))->Delete(key.data()), 0);
         },
         [](TZadTable& table) { return int32_t{table.VerifyIndexes(nullptr)}; }, -95},
        {"a primary key added pointing to another record, met by an insert of that key",
         [](EngineTableDamageTest&, TZadTable& table) {
             std::vector<uint8_t> key = KeyOf(table, table.PrimaryIndex, 3);
             zad::TzfMemory::WriteInteger(key.data(), 0, 2);
             // Nr 3 again, but for record 2, which holds Nr 2.
             ASSERT_EQ(table.GetIndexFile(table.PrimaryIndex)->Insert(key.data()), 0);
         },
         [](TZadTable& table) { return AppendRow(table, {3, "Doppelt", ""}); }, kDamageCode},
        {"a name key added for the record the next insert gets, met by that insert",
         [](EngineTableDamageTest&, TZadTable& table) {
             std::vector<uint8_t> key = KeyOf(table, NameSlot(table), 4);
             zad::TzfMemory::WriteInteger(key.data(), 0, kRows + 1);
             ASSERT_EQ(table.GetIndexFile(NameSlot(table))->Insert(key.data()), 0);
         },
         [](TZadTable& table) { return AppendRow(table, {77, "Name104", ""}); }, kDamageCode},
        {"the last record deleted behind the indexes, met by an insert of its key",
         [](EngineTableDamageTest&, TZadTable& table) {
             ASSERT_EQ(table.DataFile()->DeleteLastRecord(), 0);
         },
         [](TZadTable& table) { return AppendRow(table, {kRows, "Wieder", ""}); }, kDamageCode},
        {"the last record deleted behind the indexes, met by the move of a deletion",
         [](EngineTableDamageTest&, TZadTable& table) {
             // The last record's keys are gone, the record stays.
             for (int16_t slot = table.GetFirstIndexNumber(); slot <= table.GetIndexCount();
                  ++slot) {
                 zad::TZadIndexFile* file = table.GetIndexFile(slot);
                 if (file == nullptr || !table.EnsureIndexLoaded(slot)) continue;
                 std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
                 ASSERT_EQ(table.ReadRecord(kRows, record.data()), 0);
                 std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
                 table.BuildKey(record.data(), file->KeyFields(), key.data(), kRows);
                 ASSERT_EQ(file->Delete(key.data()), 0);
             }
         },
         [](TZadTable& table) { return int32_t{DeleteRow(table, 2)}; }, kDamageCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        MakeTable();
        Damage([&](TZadTable& table) { c.Make(*this, table); });
        if (HasFatalFailure()) return;

        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->FoundDamage().empty());
        const Snapshot before = Contents(*table);
        EXPECT_EQ(c.Meet(*table), c.MeetAnswer);
        table->Flush(false);
        EXPECT_TRUE(before == Contents(*table)) << "meeting the damage changed the table";
        EXPECT_FALSE(table->FoundDamage().empty());
        ExpectWritesRefused(*table);

        // Reads that do not touch the damage go on.
        EXPECT_EQ(ReadRow(*table, 1), (Row{1, "Name101", ""}));
        std::vector<uint8_t> key(static_cast<size_t>(
            table->GetIndexFile(table->PrimaryIndex)->KeyBufferSize()));
        EXPECT_EQ(table->FirstKey(table->PrimaryIndex, key.data()), 0);
        EXPECT_EQ(zad::TzfMemory::ReadInteger(key.data(), 0), 1);

        // The rebuild repairs the table.
        ASSERT_EQ(table->RefillIndexes({}), 0);
        EXPECT_TRUE(table->FoundDamage().empty());
        EXPECT_EQ(table->VerifyIndexes(nullptr), 0);
        const int32_t count = table->GetRecordCount();
        EXPECT_EQ(AppendRow(*table, {500, "Neu", ""}), count + 1);
        EXPECT_EQ(UpdateRow(*table, 1, {1, "Geaendert", ""}), 0);
        EXPECT_EQ(DeleteRow(*table, 2), 0);
        EXPECT_EQ(CheckTable(*table), "");
        EXPECT_EQ(table->VerifyIndexes(nullptr), 0);
        CloseTable();
    }
}

// The mark lasts for this open only and is never stored: a session that
// opens the table afresh writes until its own look-up meets the damage.
// VerifyIndexes marks what it finds, and clears the mark once it finds
// nothing.
TEST_F(EngineTableDamageTest, TheMarkBelongsToTheOpenThatFoundIt) {
    MakeTable();
    Damage([&](TZadTable& table) {
        std::vector<uint8_t> key = KeyOf(table, NameSlot(table), 6);
        ASSERT_EQ(table.GetIndexFile(NameSlot(table))->Delete(key.data()), 0);
    });
    if (HasFatalFailure()) return;
    {
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->VerifyIndexes(nullptr), -95);
        EXPECT_EQ(table->FoundDamage(), "NachName");
        EXPECT_EQ(AppendRow(*table, {500, "Neu", ""}), kDamageCode);
        CloseTable();
    }
    TZadTable* table = Open(1, "Kunden.dat");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->FoundDamage().empty());
    EXPECT_EQ(UpdateRow(*table, 1, {1, "Geaendert", ""}), 0);
    EXPECT_EQ(UpdateRow(*table, 6, {6, "Anders", ""}), kDamageCode);
    EXPECT_EQ(AppendRow(*table, {500, "Neu", ""}), kDamageCode);

    // Putting the key back by hand: VerifyIndexes finds nothing and the
    // writes go on without a rebuild.
    ASSERT_EQ(table->BeginWrite(), 0);
    std::vector<uint8_t> key = KeyOf(*table, NameSlot(*table), 6);
    ASSERT_EQ(table->GetIndexFile(NameSlot(*table))->Insert(key.data()), 0);
    ASSERT_EQ(table->EndWrite(), 0);
    EXPECT_EQ(table->VerifyIndexes(nullptr), 0);
    EXPECT_TRUE(table->FoundDamage().empty());
    EXPECT_EQ(UpdateRow(*table, 6, {6, "Anders", ""}), 0);
    EXPECT_EQ(CheckTable(*table), "");
}

// A memo chain that leaves the memo file is damage its read reports (112
// or 113): the read marks the table; the other records read on.
TEST_F(EngineTableDamageTest, AReadOfADamagedMemoChainMarksTheTable) {
    ASSERT_EQ(CreateCustomers(), 0);
    {
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        for (int32_t i = 1; i <= 3; ++i) {
            ASSERT_EQ(AppendRow(*table, {i, "Name" + std::to_string(i), "Notiz"}), i);
        }
        // Record 2's memo reference points far past the memo file's end.
        std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
        ASSERT_EQ(table->ReadRecord(2, record.data()), 0);
        table->SetBlobRef(record.data(), kNoteColumn, 100000);
        ASSERT_EQ(table->BeginWrite(), 0);
        ASSERT_EQ(table->DataFile()->WriteRecord(
                      2, zad::TRecordView(record.data(), record.size())),
                  0);
        ASSERT_EQ(table->EndWrite(), 0);
        CloseTable();
    }
    TZadTable* table = Open(1, "Kunden.dat");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(ReadRow(*table, 1), (Row{1, "Name1", "Notiz"}));
    EXPECT_TRUE(table->FoundDamage().empty());
    std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
    ASSERT_EQ(table->ReadRecord(2, record.data()), 0);
    zad::AnsiString text;
    const int16_t got = table->ReadMemo(kNoteColumn, table->GetBlobRef(record.data(), kNoteColumn),
                                        text, false, -1);
    EXPECT_TRUE(got == -112 || got == -113) << got;
    EXPECT_EQ(std::filesystem::path(table->FoundDamage()).filename(), "Kunden.mmo");
    EXPECT_EQ(AppendRow(*table, {500, "Neu", ""}), kDamageCode);
    EXPECT_EQ(ReadRow(*table, 3), (Row{3, "Name3", "Notiz"}));
    // The check reads every chain: it finds the damage again.
    EXPECT_EQ(table->VerifyIndexes(nullptr), -112);
    EXPECT_FALSE(table->FoundDamage().empty());
}

}  // namespace
}  // namespace tabletest
