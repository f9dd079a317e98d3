#pragma once
// A session with one in-memory table for the accessor's tests, its language
// open and its evaluation context the real one:
//
//   slot 1 Waren: Name string(20), Ort string(20), Preis Float, Notiz Memo,
//                 Bild Blob, Text WideMemo, Nr RecordId
//
// with an index "NameOrt" on "Name, -Ort". The slot's default accessor is in
// the context. OpenTable puts the same table into the slot as an engine
// table in a fresh folder, filled with the rows before it opens.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/db_context.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/data_file.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"
#include "tests/support/table_rows.h"
#include "tests/support/temp_dir.h"

namespace accessortest {

using zad::AnsiString;
using zad::TZadAccessor;
using zad::TZadVariant;
using zad::WideString;

constexpr uint16_t kWaren = 1;
constexpr int32_t kName = 1, kOrt = 2, kPreis = 3, kNotiz = 4, kBild = 5, kText = 6, kNr = 7;
constexpr int16_t kNoRecord = -19;

struct Row {
    std::string Name;
    std::string Ort;
    double Preis = 0;
    // Contents, written only into an engine table's files.
    std::string Notiz;
    std::string Bild;
    std::u16string Text;
};

// Which relation stands in slot 1.
enum class Backend { kMemory, kEngineTable };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::kMemory ? "Memory" : "EngineTable";
}

class AccessorTest : public ::testing::Test {
protected:
    AccessorTest() {
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        DefineColumns(waren);
    }

    // The columns of Waren; then the relation is opened and attached, its
    // default accessor made and the index created.
    void DefineColumns(testsupport::MemRelation& relation) {
        relation.AddColumn("Name", zad::kColumnString, 0, 20);
        relation.AddColumn("Ort", zad::kColumnString, 0, 20);
        relation.AddColumn("Preis", zad::kColumnFloat);
        relation.AddColumn("Notiz", zad::kColumnMemo);
        relation.AddColumn("Bild", zad::kColumnBlob);
        relation.AddColumn("Text", zad::kColumnWideMemo);
        relation.AddColumn("Nr", zad::kColumnRecordId);
    }

    // Opens Waren in slot 1 with its default accessor and the index; with
    // ortFirst an index "OrtIdx" on Ort is made before it.
    void Open(bool ortFirst = false) {
        waren.Activate(0);
        session.Attach(kWaren, &waren);
        deflt = std::make_unique<TZadAccessor>(session, zad::kDefaultAccessorName, kWaren);
        session.Attach(kWaren, &waren, deflt.get());
        context.AddAccessor(*deflt);
        session.SetDbContext(&context);
        if (ortFirst) {
            ortIndex = waren.CreateIndexFromText("OrtIdx", u"Ort", {}, 1000, false);
            ASSERT_GE(ortIndex, 0);
        }
        nameIndex = waren.CreateIndexFromText("NameOrt", u"Name, -Ort", {}, 1000, false);
        ASSERT_GE(nameIndex, 0) << rtl::WideToAnsi(services.GetErrorMessage());
    }

    // The table Waren as an engine table in a fresh folder: created, filled
    // with the rows (their RecordIds count from 1) and contents through its
    // files, opened with every right into slot 1 with its default accessor,
    // its indexes refilled and "NameOrt" created (with ortFirst after
    // "OrtIdx" on Ort).
    void OpenTable(const std::vector<Row>& rows, bool ortFirst = false) {
        folder = std::make_unique<testsupport::TempDir>();
        const AnsiString root = rtl::Utf8ToCp1252(folder->path().string()) + "/";
        fs.SetRootDirectory(root);
        auto directory = std::make_unique<zad::TzfOSFileSystem>();
        directory->SetRootDirectory(root);
        services.SetDirectoryFileSystem(std::move(directory));
        services.SetDatabaseFileSystem(&fs);
        services.SetExternalFileSystem(&fs);
        services.SessionId = 4711;
        pages.IncreaseCacheLimit(1, 64 * 1024);
        {
            zad::TZadTable created(&services);
            created.SetPageManager(&pages);
            created.SetFileName("Waren.dat");
            ASSERT_EQ(created.PrepareCreate(5), 0);
            struct Column {
                const char* Name;
                int Type;
                int32_t Size;
            };
            for (const Column& c :
                 {Column{"Name", zad::kColumnString, 20}, Column{"Ort", zad::kColumnString, 20},
                  Column{"Preis", zad::kColumnFloat, 0}, Column{"Notiz", zad::kColumnMemo, 0},
                  Column{"Bild", zad::kColumnBlob, 0}, Column{"Text", zad::kColumnWideMemo, 0},
                  // A RecordId column's size is the first RecordId: 1, as in
                  // memory.
                  Column{"Nr", zad::kColumnRecordId, 1}}) {
                ASSERT_EQ(created.DataFile()->AddColumn(c.Name, c.Type, u"", u"", 0, c.Size), 0);
            }
            const zad::TZadNamedDefs none;
            ASSERT_EQ(created.CreateTable(&none, &none), 0);
        }
        {
            testsupport::TableRowWriter writer(fs, "Waren.dat");
            for (const Row& row : rows) {
                writer.SetString(kName, row.Name);
                writer.SetString(kOrt, row.Ort);
                writer.SetFloat(kPreis, row.Preis);
                if (!row.Notiz.empty()) writer.SetMemo(kNotiz, row.Notiz);
                if (!row.Bild.empty()) writer.SetBlob(kBild, row.Bild);
                if (!row.Text.empty()) {
                    std::string bytes;
                    for (const char16_t c : row.Text) {
                        bytes.push_back(static_cast<char>(c & 0xFF));
                        bytes.push_back(static_cast<char>(c >> 8));
                    }
                    writer.SetBlob(kText, bytes);
                }
                writer.AddRow();
                rows_.push_back(row);
            }
        }
        table = std::make_unique<zad::TZadTable>(&services);
        table->SetPageManager(&pages);
        table->SetFileName("Waren.dat");
        table->SetFlags(0x000F);
        ASSERT_EQ(table->Activate(0), 0) << rtl::WideToAnsi(services.GetErrorMessage());
        session.Attach(kWaren, table.get());
        deflt = std::make_unique<TZadAccessor>(session, zad::kDefaultAccessorName, kWaren);
        session.Attach(kWaren, table.get(), deflt.get());
        context.AddAccessor(*deflt);
        session.SetDbContext(&context);
        ASSERT_EQ(table->RefillIndexes({}), 0);
        if (ortFirst) {
            ortIndex = table->CreateIndex("OrtIdx", u"Ort", {});
            ASSERT_GE(ortIndex, 0);
        }
        nameIndex = table->CreateIndex("NameOrt", u"Name, -Ort", {});
        ASSERT_GE(nameIndex, 0) << rtl::WideToAnsi(services.GetErrorMessage());
    }

    // Opens the table of the backend with the rows.
    void OpenWith(Backend backend, const std::vector<Row>& rows, bool ortFirst = false) {
        if (backend == Backend::kEngineTable) {
            OpenTable(rows, ortFirst);
        } else {
            Open(ortFirst);
            AddRows(rows);
        }
    }

    // The relation in slot 1.
    zad::TZadRelation& Relation() {
        return table != nullptr ? static_cast<zad::TZadRelation&>(*table) : waren;
    }

    // Appends rows straight into the relation; their RecordIds count from 1.
    void AddRows(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            std::vector<uint8_t> record(static_cast<size_t>(waren.GetRecordSize()), 0);
            waren.SetString(record.data(), kName, row.Name);
            waren.SetString(record.data(), kOrt, row.Ort);
            waren.SetFloat(record.data(), kPreis, row.Preis);
            ASSERT_EQ(waren.AssignRecordId(record.data()), 0);
            ASSERT_GT(waren.AppendRecord(record.data(), nullptr), 0);
            rows_.push_back(row);
        }
    }

    // n rows: names from a small list, so that names repeat, and places
    // that differ.
    static std::vector<Row> Generated(int n) {
        static const char* const kNames[] = {"Meier",  "Becker",  "Schulz", "Koch",
                                             "Wagner", "Richter", "Fischer"};
        static const char* const kPlaces[] = {"Aachen", "Bonn", "Essen", "Kiel", "Ulm"};
        std::vector<Row> rows;
        for (int i = 0; i < n; ++i) {
            Row row;
            row.Name = kNames[(i * 5) % 7];
            row.Ort = kPlaces[(i * 3) % 5];
            row.Preis = 10.0 + i * 7 % 50;
            rows.push_back(row);
        }
        return rows;
    }

    std::unique_ptr<TZadAccessor> MakeAccessor(std::string_view name = "Test_Accessor") {
        return std::make_unique<TZadAccessor>(session, name, kWaren);
    }

    AnsiString NameOf(TZadAccessor& accessor) {
        AnsiString text;
        accessor.GetFieldAsString(kName, text);
        return text;
    }

    const std::vector<Row>& Rows() const { return rows_; }

    zad::TZadServices services{1};
    testsupport::MemRelation waren{&services, 5, "Waren.dat"};
    testsupport::FakeLocalSession session{1, &services};
    // The engine table's folder and files; the table closes before them and
    // after every accessor over it.
    std::unique_ptr<testsupport::TempDir> folder;
    zad::TzfOSFileSystem fs;
    zad::TZadPageManager pages;
    std::unique_ptr<zad::TZadTable> table;
    zad::TZadDbContext context{&session, uint8_t{0}};
    std::unique_ptr<TZadAccessor> deflt;
    int16_t nameIndex = -1;
    int16_t ortIndex = -1;

private:
    std::vector<Row> rows_;
};

}  // namespace accessortest
