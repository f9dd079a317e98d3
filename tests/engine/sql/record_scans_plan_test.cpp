// The language's scans of linked records (Exists, CountRecs, SumRecs,
// LoopRecs over another table) run through the session's real query plan,
// which joins along the link model.

#include <gtest/gtest.h>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/language/solver.h"
#include "engine/sql/accessor.h"
#include "engine/sql/adl_model.h"
#include "engine/sql/db_context.h"
#include "engine/sql/query_plan.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

using testsupport::MemRelation;
using zad::TZadVariant;

// The test builds two linked tables in memory, compiles a short expression for Artikel's current
// record and evaluates the resulting code. While it evaluates, the session supplies query plans
// built over its own link model and counts them. The fixture's constructor has to attach both
// tables before it resolves the links, because the link column knows its parent only by name. The
// test then compares each value and checks that the scan left the accessors and locks as they
// were.
constexpr uint16_t kArtikel = 1, kPositionen = 2;

// A session whose plans are the engine's, over its own link model.
class PlanSession : public testsupport::FakeLocalSession {
public:
    using FakeLocalSession::FakeLocalSession;

    uint16_t GetAdlPrimary() override { return Model.GetPrimary(); }
    void SetAdlPrimary(uint16_t table) override { Model.SetPrimary(table); }
    // Each call makes a new plan, but all of them work on the one Model. The counter lets the test
    // tell how many plans a single expression asked for.
    std::unique_ptr<zad::IZadQueryExecutionPlan> CreateQueryExecutionPlan() override {
        ++Plans;
        return std::make_unique<zad::TZadQueryExecutionPlan>(this, &Model);
    }
    void CollectModelRelations(const zad::TZadTableSet& tables,
                               zad::TZadTableSet& collected) override {
        Model.CollectRelations(tables, collected);
    }

    zad::TZadAdlModel Model{*this};
    int Plans = 0;
};

// Artikel (Nr, Name) 1 Robert, 2 Anna, 3 Otto; Positionen (Art linked to
// Artikel, with an index, and Anzahl): Robert's 2 and 7, Otto's 1.
class RecordScansPlanTest : public ::testing::Test {
protected:
    RecordScansPlanTest() {
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        artikel.AddColumn("Nr", zad::kColumnRecordId);
        artikel.AddColumn("Name", zad::kColumnString, 0, 20);
        positionen.AddColumn(
            std::make_unique<zad::TZadAdlColumnDef>("Art", "Artikel", 0, zad::kColumnLink));
        positionen.AddColumn("Anzahl", zad::kColumnLongInt);
        // Artikel comes first in this list, and Artikel() and Positionen() rely on that order when
        // they index accessors with 0 and 1.
        for (const auto& [slot, relation] :
             {std::pair<uint16_t, MemRelation*>{kArtikel, &artikel}, {kPositionen, &positionen}}) {
            relation->Activate(0);
            // An accessor is built from a session and a slot number alone, so the relation must be
            // in its slot first. The second Attach then adds the finished accessor to the same
            // slot.
            session.Attach(slot, relation);
            accessors.push_back(
                std::make_unique<zad::TZadAccessor>(session, zad::kDefaultAccessorName, slot));
            session.Attach(slot, relation, accessors.back().get());
            context.AddAccessor(*accessors.back());
        }
        artikel.CreateIndexFromText("sys_Inr", u"Nr", {}, 100, false);
        positionen.CreateIndexFromText("ArtIdx", u"Art", {}, 100, false);
        // Resolving waits until both tables are attached and indexed, since Art refers to
        // "Artikel" by text.
        session.ResolveLinks();
        session.SetDbContext(&context);
        context.SetCurrent(kArtikel);
        for (const char* name : {"Robert", "Anna", "Otto"}) {
            std::vector<uint8_t> record(static_cast<size_t>(artikel.GetRecordSize()), 0);
            artikel.SetString(record.data(), 2, name);
            // The ids have to come out as 1, 2, 3 in the order of the names: the link values below
            // and the GotoRecord calls in the test use these numbers directly.
            EXPECT_EQ(artikel.AssignRecordId(record.data()), 0);
            EXPECT_GT(artikel.AppendRecord(record.data(), nullptr), 0);
        }
        // Each pair is the linked Artikel id and the Anzahl. No pair has id 2, which gives the
        // test a parent without linked records.
        for (const auto& [art, anzahl] : {std::pair{1, 2}, {1, 7}, {3, 1}}) {
            std::vector<uint8_t> record(static_cast<size_t>(positionen.GetRecordSize()), 0);
            positionen.SetLinkField(record.data(), 1, art, false);
            positionen.SetLongInt(record.data(), 2, anzahl);
            EXPECT_GT(positionen.AppendRecord(record.data(), nullptr), 0);
        }
    }

    zad::TZadAccessor& Artikel() { return *accessors[0]; }
    zad::TZadAccessor& Positionen() { return *accessors[1]; }

    // The text run for Artikel's current record: its value, or the error.
    TZadVariant Exec(std::u16string_view text, int16_t& error) {
        zad::TZadTableSet tables{};
        std::string code;
        TZadVariant value;
        // The text is compiled with Artikel as its table. A compile error is returned at once with
        // an empty value, so the solver never sees incomplete code.
        error = services.Coder()->Compile(0, kArtikel, zad::WideString(text), tables, code);
        if (error != 0) return value;
        auto& solver = static_cast<zad::TZadCoreSolver&>(*services.Solver());
        // The scope object lives until Exec returns, so the flag covers the whole evaluation.
        zad::TZadFlagScope run(solver.RunAllowed, 1);
        uint16_t usage = 0;
        int32_t position = 1;
        error = solver.Evaluate(0, code, usage, value, zad::kModeExecute, position);
        return value;
    }

    // Members are destroyed in reverse order: the context goes before the accessors it was given,
    // the accessors before the session, and the services last, as the tables and the session hold
    // their address.
    zad::TZadServices services{1};
    MemRelation artikel{&services, 5, "Artikel.dat"};
    MemRelation positionen{&services, 5, "Positionen.dat"};
    PlanSession session{1, &services};
    std::vector<std::unique_ptr<zad::TZadAccessor>> accessors;
    zad::TZadDbContext context{&session, uint8_t{0}};
};

TEST_F(RecordScansPlanTest, LinkedScansReadTheRecordsOfTheCurrentRecord) {
    struct Case {
        int32_t Article;
        const char16_t* Text;
        double Value;
    };
    // Robert's amounts are 2 and 7: only 7 exceeds 5, none exceeds 9, both exceed 1, and the sum
    // is 9. Otto's sum of 1, where the whole table would give 10, shows that the link limits the
    // scan to the current record's rows.
    const Case cases[] = {
        {1, u"Exists(Positionen.Anzahl > 5)", 1},    {1, u"Exists(Positionen.Anzahl > 9)", 0},
        {1, u"CountRecs(Positionen.Anzahl > 1)", 2}, {1, u"SumRecs(Positionen.Anzahl)", 9},
        {1, u"LoopRecs(Positionen.Anzahl > 5)", 1},  {2, u"CountRecs(Positionen.Anzahl > 0)", 0},
        {3, u"CountRecs(Positionen.Anzahl > 0)", 1}, {3, u"SumRecs(Positionen.Anzahl)", 1},
    };
    int plans = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text) + " of " + std::to_string(c.Article));
        ASSERT_EQ(Artikel().GotoRecord(c.Article), 0);
        // Record 3 is Otto's row. Robert's scans match records 1 and 2, so an accessor left on a
        // matched row would be noticed below.
        ASSERT_EQ(Positionen().GotoRecord(3), 0);
        int16_t error = 0;
        const TZadVariant value = Exec(c.Text, error);
        ASSERT_EQ(error, 0) << rtl::WideToAnsi(services.Solver()->LastErrorText);
        // A result may arrive as an integer or as a float, so both are compared as double.
        EXPECT_DOUBLE_EQ(
            value.Kind == zad::kVariantInteger ? static_cast<double>(value.Value) : value.AsFloat(),
            c.Value);
        // Exactly one plan per expression: a scan that asked for none or for two would fail at its
        // own case.
        EXPECT_EQ(session.Plans, ++plans);
        // The context is as it was: accessors where they stood, no locks.
        EXPECT_EQ(Artikel().GetRecNo(), c.Article);
        EXPECT_EQ(Positionen().GetRecNo(), 3);
        EXPECT_EQ(artikel.GetReadLockCount(), 0);
        EXPECT_EQ(positionen.GetReadLockCount(), 0);
    }
    // The primary table is kept in the Model that all plans share, so a value left behind by the
    // last scan would show here.
    EXPECT_EQ(session.GetAdlPrimary(), kArtikel);
}

}  // namespace
