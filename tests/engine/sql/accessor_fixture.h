#pragma once
// A session with one in-memory table for the accessor's tests, its language
// open and its evaluation context the real one:
//
//   slot 1 Waren: Name string(20), Ort string(20), Preis Float, Notiz Memo,
//                 Bild Blob, Text WideMemo, Nr RecordId
//
// with an index "NameOrt" on "Name, -Ort". The slot's default accessor is in
// the context.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/db_context.h"
#include "engine/storage/column_layout.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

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
};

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
            rows.push_back({kNames[(i * 5) % 7], kPlaces[(i * 3) % 5], 10.0 + i * 7 % 50});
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
    zad::TZadDbContext context{&session, uint8_t{0}};
    std::unique_ptr<TZadAccessor> deflt;
    int16_t nameIndex = -1;
    int16_t ortIndex = -1;

private:
    std::vector<Row> rows_;
};

}  // namespace accessortest
