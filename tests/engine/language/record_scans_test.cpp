// The record aggregates LoopRecs, Exists, CountRecs, SumRecs and Sel from
// source texts: over the context table, and over linked tables through the
// session's query plan.

#include <gtest/gtest.h>

#include "engine/language/byte_code.h"
#include "tests/engine/language/language_session_fixture.h"

namespace zad::languagetest {
namespace {

class RecordScansTest : public LanguageSessionTest {
protected:
    RecordScansTest() {
        AddArticle("Robert", 2.5, std::nullopt);
        AddArticle("Anna", 1.0, 2);
        AddArticle("Otto", 3.0, 5);
        // Robert's positions: 2 and 7; Otto's: 1.
        AddPosition(1, 2);
        AddPosition(1, 7);
        AddPosition(3, 1);
        artAccessor_.GotoRecord(1);
        posAccessor_.GotoRecord(3);
    }
};

TEST_F(RecordScansTest, ScansOfTheContextTable) {
    struct Case {
        const char16_t* Text;
        uint16_t Kind;
        double Value;
    };
    const Case cases[] = {
        {u"CountRecs(Preis > 2)", kVariantInteger, 2},
        {u"CountRecs(Preis > 9)", kVariantInteger, 0},
        {u"Exists(Preis < 2)", kVariantInteger, 1},
        {u"Exists(Preis > 9)", kVariantInteger, 0},
        {u"LoopRecs(Preis > 2)", kVariantInteger, 1},
        {u"SumRecs(Preis)", kVariantReal, 6.5},
        {u"SumRecs(Menge)", kVariantInteger, 7},
        {u"Sel(Preis > 2)", kVariantInteger, 1},
        {u"Sel(Preis > 3)", kVariantInteger, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        const Outcome o = Exec(c.Text);
        ASSERT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
        EXPECT_EQ(o.Value.Kind, c.Kind);
        EXPECT_DOUBLE_EQ(o.Value.Kind == kVariantInteger ? static_cast<double>(o.Value.Value)
                                                         : o.Value.AsFloat(),
                         c.Value);
        // The primary table's condition needs no plan; the accessor is back
        // on its record, no read lock is left.
        EXPECT_EQ(session_.PlansCreated, 0);
        EXPECT_EQ(artAccessor_.GetRecNo(), 1);
        EXPECT_EQ(artikel_.GetReadLockCount(), 0);
        EXPECT_EQ(solver_->InRecordScan, 0);
    }
    // A prepared condition does not execute: the scans give 0.
    for (const char16_t* text :
         {u"CountRecs(Preis > 2)", u"Exists(Preis > 2)", u"LoopRecs(Preis > 2)"}) {
        const Outcome o = Cond(text);
        EXPECT_EQ(o.Error, 0);
        EXPECT_EQ(o.Value.Kind, kVariantInteger);
        EXPECT_EQ(o.Value.Value, 0) << rtl::WideToAnsi(text);
    }
    // No records at all: 0 and no error.
    artikel_.EmptyTable();
    artAccessor_.ResetPosition();
    const Outcome empty = Exec(u"CountRecs(Preis > 0)");
    EXPECT_EQ(empty.Error, 0);
    EXPECT_EQ(empty.Value.Value, 0);
}

TEST_F(RecordScansTest, ExistsStopsAtTheFirstMatch) {
    artAccessor_.ColumnReads.clear();
    EXPECT_EQ(Exec(u"Exists(Preis > 2)").Value.Value, 1);
    // The quiet check on the current record, then Robert, who matches.
    EXPECT_EQ(artAccessor_.ColumnReads[kPreis], 2);
    artAccessor_.ColumnReads.clear();
    EXPECT_EQ(Exec(u"CountRecs(Preis > 2)").Value.Value, 2);
    EXPECT_EQ(artAccessor_.ColumnReads[kPreis], 4);
}

TEST_F(RecordScansTest, LoopRecsFeedsTheAggregatesOfItsRecords) {
    // Sum(Menge) accumulates over the records LoopRecs finds.
    const Outcome o = Exec(u"LoopRecs(Preis >= 1) + Sum(Menge)");
    ASSERT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 1 + 7);
    const Outcome some = Exec(u"LoopRecs(Preis > 2) + Sum(Menge)");
    EXPECT_DOUBLE_EQ(some.Value.AsFloat(), 1 + 5);
    // Pick takes the value of the last record its own condition admits.
    const Outcome pick = Exec(u"LoopRecs(Preis >= 1) + Pick(Menge, Preis < 3)");
    ASSERT_EQ(pick.Error, 0) << rtl::WideToAnsi(pick.Text);
    EXPECT_DOUBLE_EQ(pick.Value.AsFloat(), 1 + 2);  // Anna's
}

TEST_F(RecordScansTest, AScanInsideAFilterLeavesTheFilterItsPlace) {
    // The inner condition runs on a copy: the outer code's marks and
    // positions stay right, run after run.
    std::string code = Compiled(u"CountRecs(Preis > 2) = 2 and Name = 'Robert' or Menge = 5");
    for (int run = 0; run < 3; ++run) {
        for (const auto& [record, holds] : {std::pair{1, true}, {2, false}, {3, true}}) {
            artAccessor_.GotoRecord(record);
            int16_t error = 0;
            EXPECT_EQ(Holds(code, kModeExecute, error, 1), holds) << run << " " << record;
            EXPECT_EQ(error, 0);
        }
    }
    EXPECT_NE(code.find(static_cast<char>(kOpSkip)), std::string::npos);
}

TEST_F(RecordScansTest, ScansRestoreTheAccessorAfterAFailure) {
    // Division by zero fails only in mode 3: the scan ends with it.
    const Outcome o = Exec(u"CountRecs(Preis / 0 > 1)");
    EXPECT_EQ(o.Error, 178);
    EXPECT_EQ(artAccessor_.GetRecNo(), 1);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
    // A condition with an error found while checking stops before the scan.
    EXPECT_EQ(Exec(std::string_view(C().Op(kOpCountRecs)
                                        .Raw(std::string(kTableSetSize, '\0'))
                                        .Op(3)
                                        .Op(kOpOpenParen)
                                        .Int(1)
                                        .Bytes()))
                  .Error,
              56);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
}

TEST_F(RecordScansTest, LinkedScansRunAQueryPlan) {
    struct Case {
        const char16_t* Text;
        uint16_t Kind;
        double Value;
    };
    // Robert's positions have Anzahl 2 and 7.
    const Case cases[] = {
        {u"Exists(Positionen.Anzahl > 5)", kVariantInteger, 1},
        {u"Exists(Positionen.Anzahl > 9)", kVariantInteger, 0},
        {u"CountRecs(Positionen.Anzahl > 1)", kVariantInteger, 2},
        {u"SumRecs(Positionen.Anzahl)", kVariantReal, 9},
        {u"LoopRecs(Positionen.Anzahl > 5)", kVariantReal, 1},
    };
    int32_t plans = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        const Outcome o = Exec(c.Text);
        ASSERT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
        EXPECT_EQ(o.Value.Kind, c.Kind);
        EXPECT_DOUBLE_EQ(o.Value.Kind == kVariantInteger ? static_cast<double>(o.Value.Value)
                                                         : o.Value.AsFloat(),
                         c.Value);
        EXPECT_EQ(session_.PlansCreated, ++plans);
        // The context is as it was: order, positions, locks, flags.
        EXPECT_EQ(session_.Context().TableOrder, (std::vector<uint16_t>{kArtikel, kPositionen}));
        EXPECT_EQ(posAccessor_.GetRecNo(), 3);
        EXPECT_EQ(artAccessor_.GetRecNo(), 1);
        EXPECT_EQ(positionen_.GetReadLockCount(), 0);
        EXPECT_EQ(artikel_.GetReadLockCount(), 0);
        EXPECT_EQ(solver_->IndexAnalysis, 0);
        EXPECT_EQ(solver_->InRecordScan, 0);
    }
    EXPECT_EQ(session_.GetAdlPrimary(), kArtikel);
    // A comparison that fails mid-scan releases the read locks too.
    const Outcome failed = Exec(u"Exists(Positionen.Anzahl / 0 > 1)");
    EXPECT_EQ(failed.Error, 178);
    EXPECT_EQ(positionen_.GetReadLockCount(), 0);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
    EXPECT_EQ(posAccessor_.GetRecNo(), 3);
    // A read lock that cannot be had ends the scan before its plan, and the
    // locks taken before it go again.
    const int32_t plansBefore = session_.PlansCreated;
    positionen_.SetReadLockResult(-104);
    EXPECT_EQ(Exec(u"Exists(Positionen.Anzahl > 5)").Error, 104);
    positionen_.SetReadLockResult(0);
    EXPECT_EQ(session_.PlansCreated, plansBefore);
    EXPECT_EQ(artikel_.GetReadLockCount(), 0);
    EXPECT_EQ(positionen_.GetReadLockCount(), 0);
}

}  // namespace
}  // namespace zad::languagetest
