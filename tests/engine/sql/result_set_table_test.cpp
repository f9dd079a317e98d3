// A result set and the memo and blob functions over an engine table read
// through the record accessor: the table's memo and blob files, the core
// language's compiler for ORDER BY, the accessor's positioning.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/byte_code.h"
#include "engine/language/result_set.h"
#include "engine/language/solver.h"
#include "engine/sql/accessor.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/code_builder.h"
#include "tests/support/scripted_plan.h"
#include "tests/support/table_rows.h"

namespace tabletest {
namespace {

using zad::kColumnBlob;
using zad::kColumnFloat;
using zad::kColumnMemo;
using zad::kColumnString;
using zad::TZadAccessor;
using zad::TZadResultSet;
using zad::TZadVariant;

// The tests write a table with memo and blob columns to disk, open it through the session and read
// it back in two ways. One fills a result set from a scripted list of Artikel record numbers; the
// other evaluates hand-built byte code whose column operands read the accessor's current record.
// Both share the fixture's accessor, so a test positions it before running code, and the
// destructor takes the result set down before the accessor and the table.
constexpr uint16_t kArtikel = 1, kResult = 3;
constexpr uint16_t kName = 1, kPreis = 2, kNotiz = 3, kBild = 4;

std::string Word(uint16_t w) {
    // The low byte comes first, so Word(12) is the bytes 0x0C 0x00. The braces build the string
    // from two characters, which keeps the zero byte that a C string would end at.
    return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
}

// Artikel: Name, Preis, Notiz (Memo), Bild (Blob), three rows in the files:
//   1 Birne 2.0 "Notiz Birne" picture "BM1"
//   2 Apfel 3.0 "Notiz Apfel" a link to "/tmp/ton.wav"
//   3 Apfel 1.0 "Notiz Apfel 2" a link to "ton.wav" beside the table
class ResultSetTableTest : public TableFixture {
protected:
    ResultSetTableTest() {
        EXPECT_EQ(Create("Artikel.dat", 5,
                         {{"Name", kColumnString, 20},
                          {"Preis", kColumnFloat},
                          {"Notiz", kColumnMemo},
                          {"Bild", kColumnBlob}}),
                  0);
        {
            // The inner block ends the writer's life before the table is opened for the tests.
            testsupport::TableRowWriter rows(fs, "Artikel.dat");
            // In a link the second word is the length of the name that follows: 12 for
            // "/tmp/ton.wav", 7 for "ton.wav" in the third row.
            const std::string link = Word(5) + Word(12) + "/tmp/ton.wav";
            for (const auto& [name, preis, notiz, bild] :
                 {std::tuple{"Birne", 2.0, "Notiz Birne", Word(2) + "BM1"},
                  {"Apfel", 3.0, "Notiz Apfel", link},
                  {"Apfel", 1.0, "Notiz Apfel 2", Word(5) + Word(7) + "ton.wav"}}) {
                rows.SetString(kName, name);
                rows.SetFloat(kPreis, preis);
                rows.SetMemo(kNotiz, notiz);
                rows.SetBlob(kBild, bild);
                rows.AddRow();
            }
        }
        artikel_ = Open(kArtikel, "Artikel.dat");
        EXPECT_NE(artikel_, nullptr);
        // A constructor can't use the ASSERT macros, so a failed open is only recorded here, and
        // each test checks artikel_ again before it goes on.
        if (artikel_ == nullptr) return;
        accessor_ = std::make_unique<TZadAccessor>(session, zad::kDefaultAccessorName, kArtikel);
        session.Attach(kArtikel, artikel_, accessor_.get());
        session.Context().SetPrimaryTable(kArtikel);
        // Run calls the solver directly, so the flag is set once for the whole fixture.
        services.Solver()->RunAllowed = 1;
    }
    ~ResultSetTableTest() override {
        // Each slot is detached before its object is destroyed, and the result slot only if
        // MakeSet filled it. The set goes before accessor_, because its context holds a plain
        // pointer to that accessor.
        if (set_ != nullptr) session.Detach(kResult);
        set_.reset();
        session.Detach(kArtikel);
        accessor_.reset();
        CloseTables();
    }

    // Name, Preis and Notiz over the plan's rows of Artikel.
    TZadResultSet& MakeSet(std::vector<std::vector<int32_t>> rows) {
        // Leaves the set attached and activated but without rows: Fill is the caller's step, after
        // any SetOrderBy.
        set_ = std::make_unique<TZadResultSet>(&session, "Ergebnis");
        std::vector<std::unique_ptr<zad::TZadColumnDef>> defs;
        defs.push_back(std::make_unique<zad::TZadStringColumnDef>("Name", 20, 0, kColumnString));
        defs.push_back(zad::TZadColumnDef::CreateByType(kColumnFloat, "Preis", 0));
        defs.push_back(zad::TZadColumnDef::CreateByType(kColumnMemo, "Notiz", 0));
        for (uint16_t c = 0; c < 3; ++c) {
            defs[c]->SourceRelation = kArtikel;
            // Columns count from 1 and c from 0, so defs[0] takes Artikel's column 1. Bild, column
            // 4, is left out.
            defs[c]->SourceColumn = static_cast<int16_t>(c + 1);
        }
        set_->SetColumns(std::move(defs), std::vector<zad::TZadColumnOrigin>(3));
        auto context = std::make_unique<testsupport::FakeDbContext>();
        context->AddItem(kArtikel, accessor_.get());
        context->SetCurrentRelation(kArtikel);
        // The plan takes a reference to the context before ownership moves to the set. Moving the
        // unique_ptr leaves the object at its address, so the reference stays valid.
        auto plan = std::make_unique<testsupport::ScriptedQueryPlan>(
            *context, std::vector<uint16_t>{kArtikel}, std::move(rows));
        set_->SetContext(std::move(context));
        set_->SetPlan(std::move(plan));
        session.Attach(kResult, set_.get());
        EXPECT_EQ(set_->Activate(0), 0);
        return *set_;
    }

    // Name/Preis/Notiz of row n.
    std::string Row(int32_t row) {
        // The row number counts within the result set, not within Artikel. The record holds only a
        // reference for the memo, so its text needs a separate ReadMemo.
        std::vector<uint8_t> record(static_cast<size_t>(set_->GetRecordSize()));
        EXPECT_EQ(set_->ReadRecord(row, record.data()), 0);
        TZadVariant name;
        TZadVariant preis;
        set_->GetValue(record.data(), 1, name);
        set_->GetValue(record.data(), 2, preis);
        AnsiString notiz;
        set_->ReadMemo(3, set_->GetBlobRef(record.data(), 3), notiz, false, -1);
        return name.ToText() + "/" + preis.ToText() + "/" + notiz;
    }

    struct Outcome {
        int16_t Error = 0;
        TZadVariant Value;
    };
    // Evaluates the code and keeps the error beside the value, so a test can check either one.
    Outcome Run(const testsupport::CodeBuilder& code) {
        Outcome o;
        uint16_t usage = 0;
        int32_t position = 1;
        o.Error = services.Solver()->Evaluate(0, code.Bytes(), usage, o.Value, zad::kModeExecute,
                                              position);
        return o;
    }
    // Begins a call and leaves its parenthesis open after the column. The caller appends a comma
    // and an argument if there is one, then the closing parenthesis.
    static testsupport::CodeBuilder Fn(uint8_t number, uint16_t column) {
        return testsupport::CodeBuilder()
            .Op(zad::kFamilyMisc)
            .Op(number)
            .Op(zad::kOpOpenParen)
            .Column(kArtikel, column);
    }

    TZadTable* artikel_ = nullptr;
    std::unique_ptr<TZadAccessor> accessor_;
    std::unique_ptr<TZadResultSet> set_;
};

TEST_F(ResultSetTableTest, FillsSortsAndReadsRowsOfATable) {
    ASSERT_NE(artikel_, nullptr);
    TZadResultSet& set = MakeSet({{1}, {2}, {3}});
    ASSERT_EQ(set.Fill(), 0);
    ASSERT_EQ(set.GetRecordCount(), 3);
    EXPECT_EQ(Row(1), "Birne/2/Notiz Birne");
    EXPECT_EQ(Row(3), "Apfel/1/Notiz Apfel 2");
    EXPECT_EQ(set.Flags, artikel_->Flags);
    // The name is qualified by the source table, although the column was defined as plain "Preis".
    EXPECT_EQ(set.ReadColumnName(2), "Artikel.Preis");
    // Sorted by the compiler's key over the result's own columns: equal
    // names in the plan's order, then descending by price.
    const WideString byName(u"Name");
    ASSERT_EQ(set.SetOrderBy(&byName), 0) << rtl::WideToAnsi(services.GetErrorMessage());
    ASSERT_EQ(set.Fill(), 0);
    // Records 2 and 3 tie on "Apfel" and keep the order in which the plan listed them, which puts
    // price 3 before price 1.
    EXPECT_EQ(Row(1), "Apfel/3/Notiz Apfel");
    EXPECT_EQ(Row(2), "Apfel/1/Notiz Apfel 2");
    EXPECT_EQ(Row(3), "Birne/2/Notiz Birne");
    // The leading minus turns the order round: prices 3, 2, 1, with Birne in the unchecked middle
    // row.
    const WideString byPrice(u"-Preis");
    ASSERT_EQ(set.SetOrderBy(&byPrice), 0) << rtl::WideToAnsi(services.GetErrorMessage());
    ASSERT_EQ(set.Fill(), 0);
    EXPECT_EQ(Row(1), "Apfel/3/Notiz Apfel");
    EXPECT_EQ(Row(3), "Apfel/1/Notiz Apfel 2");
    // The fill gave its read locks back.
    EXPECT_EQ(artikel_->GetReadLockCount(), 0);
}

TEST_F(ResultSetTableTest, MemoAndBlobFunctionsReadTheTablesFiles) {
    ASSERT_NE(artikel_, nullptr);
    // The column operands below read from this record until the accessor is moved again.
    ASSERT_EQ(accessor_->GotoRecord(1), 0);
    const std::string memoFile = dir.File("notiz.txt");
    const std::string pictureFile = dir.File("bild.bmp");
    Outcome o = Run(
        Fn(0x05, kNotiz).Op(zad::kOpComma).Str(rtl::AnsiToWide(memoFile)).Op(zad::kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    o = Run(
        Fn(0x06, kBild).Op(zad::kOpComma).Str(rtl::AnsiToWide(pictureFile)).Op(zad::kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    // A file that was not written reads as an empty string, so the comparisons below fail without
    // a separate check for existence.
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(memoFile), "Notiz Birne");
    // The blob was stored as a leading word plus "BM1"; the word does not reach the file.
    EXPECT_EQ(read(pictureFile), "BM1");
    o = Run(Fn(0x39, kNotiz).Op(zad::kOpComma).Int(5).Op(zad::kOpCloseParen));
    // The argument 5 yields the first five characters of "Notiz Birne".
    EXPECT_EQ(o.Value.Str, u"Notiz");
    // The size leaves out the leading word: 3 for "BM1". For record 2 below it is 14, the length
    // word's 2 bytes plus the 12 of the name.
    EXPECT_EQ(Run(Fn(0x43, kBild).Op(zad::kOpCloseParen)).Value.Value, 3);
    // Record 2's blob links a file by its full name, record 3's a file
    // beside the table.
    ASSERT_EQ(accessor_->GotoRecord(2), 0);
    EXPECT_EQ(Run(Fn(0x50, kBild).Op(zad::kOpCloseParen)).Value.Str, u"/tmp/ton.wav");
    EXPECT_EQ(Run(Fn(0x43, kBild).Op(zad::kOpCloseParen)).Value.Value, 14);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // record 3's link is followed.
    std::ofstream(dir.File("ton.wav"), std::ios::binary) << "RIFF";
    ASSERT_EQ(accessor_->GotoRecord(3), 0);
    EXPECT_EQ(Run(Fn(0x50, kBild).Op(zad::kOpCloseParen)).Value.Str,
              rtl::AnsiToWide(dir.File("ton.wav")));
    const std::string soundFile = dir.File("kopie.wav");
    o = Run(
        Fn(0x06, kBild).Op(zad::kOpComma).Str(rtl::AnsiToWide(soundFile)).Op(zad::kOpCloseParen));
    ASSERT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, 0);
    // For a linked blob the copy holds the contents of the file it names, not the stored link
    // bytes.
    EXPECT_EQ(read(soundFile), "RIFF");
}

}  // namespace
}  // namespace tabletest
