#pragma once
// A session for the engine table's tests: a folder database in a fresh
// temporary folder, the core language's compiler and interpreter, and the
// fake session's slots. Tables are made from column lists and opened into
// slots; the session opens further tables (parents, dictionaries) through
// the same routine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/spare_files.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/temp_dir.h"

namespace tabletest {

using zad::AnsiString;
using zad::TZadTable;
using zad::WideString;

constexpr int16_t kSession = 1;
constexpr int32_t kSessionId = 4711;
constexpr uint16_t kAllRights = 0x000F;

struct Column {
    const char* Name;
    int Type;
    int32_t Size = 0;
    uint32_t Flags = 0;
    const char16_t* Target = u"";
    const char16_t* Text = u"";
};

// Candidate and foreign keys as CreateTable takes them.
struct Keys {
    zad::TZadNamedDefs Candidates;
    zad::TZadNamedDefs Foreign;

    Keys& Primary(const char* name, const char* columns) {
        Candidates.Add(std::make_unique<zad::TZadCandidateKeyDef>(name, 1, columns));
        return *this;
    }
    Keys& Unique(const char* name, const char* columns) {
        Candidates.Add(std::make_unique<zad::TZadCandidateKeyDef>(name, 0, columns));
        return *this;
    }
    Keys& ForeignKey(const char* name, const char* columns, const char* parent,
                     const char* parentColumns) {
        Foreign.Add(
            std::make_unique<zad::TZadForeignKeyDef>(name, 0, 0, parentColumns, parent, columns));
        return *this;
    }
};

// A client of a relation that writes down what it is told.
class Listener : public zad::IRelationListener {
public:
    explicit Listener(std::string name = "Listener") : name_(std::move(name)) {}

    AnsiString GetName() override { return name_; }
    void RecordDeleted(int32_t recNo, int32_t second) override {
        deleted.emplace_back(recNo, second);
    }
    void RecordModified(int32_t recNo, int32_t) override { modified.push_back(recNo); }
    void DataChanged() override { ++changed; }
    void TableEmptied() override { ++emptied; }
    void CanDropIndex(int16_t, bool& allowed) override {
        if (usesIndexes) allowed = false;
    }
    void IndexDropped(int16_t index) override { dropped.push_back(index); }
    bool IsEditingRecord(int32_t recNo) override { return recNo == editing; }

    bool usesIndexes = false;
    int32_t editing = 0;
    std::vector<std::pair<int32_t, int32_t>> deleted;
    std::vector<int32_t> modified;
    std::vector<int16_t> dropped;
    int changed = 0;
    int emptied = 0;

private:
    std::string name_;
};

class TableFixture : public ::testing::Test {
protected:
    TableFixture() {
        root_ = rtl::Utf8ToCp1252(dir.path().string()) + "/";
        fs.SetRootDirectory(root_);
        auto directory = std::make_unique<zad::TzfOSFileSystem>();
        directory->SetRootDirectory(root_);
        services.SetDirectoryFileSystem(std::move(directory));
        services.SetDatabaseFileSystem(&fs);
        services.SetExternalFileSystem(&fs);
        services.SessionId = kSessionId;
        pages.IncreaseCacheLimit(kSession, 64 * 1024);
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        session.OnOpenTable = [this](std::string_view name, uint16_t flags, bool tolerant) {
            return OpenIntoFreeSlot(name, flags, tolerant);
        };
        // The session ends each table's undo log when a transaction ends.
        session.OnEndUndoLog = [](zad::TZadRelation& relation, bool commit) {
            if (auto* table = dynamic_cast<TZadTable*>(&relation)) {
                if (commit) {
                    table->CommitUndoLog();
                } else {
                    table->RollbackUndoLog();
                }
            }
        };
        // Tables reach their dictionaries through the record accessor.
        session.OnCreateAccessor = [this](uint16_t slot, std::string_view name) {
            return std::unique_ptr<zad::IZadAccessor>(
                std::make_unique<zad::TZadAccessor>(session, name, slot));
        };
    }
    ~TableFixture() override { CloseTables(); }

    // Tables close before the session and the services they use; a test
    // whose own relations the tables reach (dictionaries) closes them first.
    void CloseTables() {
        for (auto& table : tables_) {
            if (table != nullptr) table->Close();
        }
        tables_.clear();
    }

    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.File(name)); }
    void Touch(const std::string& name) const { std::ofstream(dir.File(name)) << "x"; }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A new, unopened table in the slot (or none: slot 0).
    TZadTable& NewTable(uint16_t slot, const std::string& fileName) {
        tables_.push_back(std::make_unique<TZadTable>(&services));
        TZadTable& table = *tables_.back();
        table.SetPageManager(&pages);
        table.SetFileName(fileName);
        if (slot != 0) session.Attach(slot, &table);
        return table;
    }

    // Creates the table's files; its result.
    int16_t Create(const std::string& fileName, int16_t level, const std::vector<Column>& columns,
                   const Keys& keys = {}, uint8_t encryption = zad::kEncryptionNone) {
        TZadTable& table = NewTable(kScratchSlot, fileName);
        EXPECT_EQ(table.PrepareCreate(level), 0);
        table.DataFile()->SetEncryptionKind(encryption);
        for (const Column& c : columns) {
            const int16_t added =
                table.DataFile()->AddColumn(c.Name, c.Type, c.Text, c.Target, c.Flags, c.Size);
            EXPECT_EQ(added, 0) << c.Name;
        }
        const int16_t result = table.CreateTable(&keys.Candidates, &keys.Foreign);
        session.Detach(kScratchSlot);
        return result;
    }

    // "Kunden.dat" at level 5 in the row layout of table_check.h (Nr, Name,
    // Notiz; with picture a blob column Bild after them), primary key
    // KundenNr on Nr; its result.
    int16_t CreateCustomers(bool picture = false) {
        std::vector<Column> columns = {{"Nr", zad::kColumnLongInt},
                                       {"Name", zad::kColumnString, 20},
                                       {"Notiz", zad::kColumnMemo}};
        if (picture) columns.push_back({"Bild", zad::kColumnBlob});
        return Create("Kunden.dat", 5, columns, Keys().Primary("KundenNr", "Nr"));
    }

    // Opens the table into the slot with the flags; null (and the result in
    // lastOpen) when it does not open.
    TZadTable* Open(uint16_t slot, const std::string& fileName, uint16_t flags = kAllRights,
                    int32_t mode = 0) {
        TZadTable& table = NewTable(slot, fileName);
        table.SetFlags(flags);
        lastOpen = table.Activate(mode);
        if (lastOpen < 0) {
            session.Detach(slot);
            return nullptr;
        }
        return &table;
    }

    // The names of the index slots, lowest first.
    std::vector<std::string> SlotNames(TZadTable& table) {
        std::vector<std::string> names;
        for (int16_t slot = 0; slot <= table.GetIndexCount(); ++slot) {
            const zad::TZadIndexFile* file = table.GetIndexFile(slot);
            names.push_back(file != nullptr ? file->IndexName() : "<empty>");
        }
        return names;
    }

    int16_t LastError() const { return services.LastErrorCode; }
    std::string LastArgument() const { return rtl::WideToAnsi(services.ErrorArgument); }

    // Puts a file system that fails on demand between the tables and the
    // test folder.
    void UseFaultFileSystem() {
        auto inner = std::make_unique<zad::TzfOSFileSystem>();
        inner->SetRootDirectory(root_);
        fault = std::make_unique<testsupport::FaultFileSystem>(std::move(inner));
        services.SetDatabaseFileSystem(fault.get());
    }

    testsupport::TempDir dir;
    zad::TzfOSFileSystem fs;
    std::unique_ptr<testsupport::FaultFileSystem> fault;  // after UseFaultFileSystem
    zad::TZadPageManager pages;
    zad::TZadServices services{kSession};
    testsupport::FakeLocalSession session{kSession, &services};
    int16_t lastOpen = 0;

    static constexpr uint16_t kScratchSlot = 250;

private:
    int16_t OpenIntoFreeSlot(std::string_view name, uint16_t flags, bool tolerant) {
        uint16_t slot = 100;
        while (session.GetRelation(slot) != nullptr) ++slot;
        TZadTable* table =
            Open(slot, std::string(name), flags, tolerant ? TZadTable::kOpenTolerant : 0);
        return table != nullptr ? static_cast<int16_t>(slot) : lastOpen;
    }

    AnsiString root_;
    std::vector<std::unique_ptr<TZadTable>> tables_;
};

}  // namespace tabletest
