// Plans built from the session's link model.

#include <gtest/gtest.h>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/sql/accessor.h"
#include "engine/sql/adl_model.h"
#include "engine/sql/db_context.h"
#include "engine/sql/query_plan.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

using testsupport::MemRelation;

// Builds query plans from the links between four small tables, with no SQL text, and checks which
// relations enter a plan, in what order, and which record combinations come out. The fixture fills
// and attaches the tables; a test then names a primary relation, puts the wanted relations in a
// table set and calls Build. Build fills the shared context, and Rows reads record numbers back
// through its accessors, so 1-1-2 lists one number per relation in context order.
constexpr uint16_t kKunden = 1, kAuftraege = 2, kPosten = 3, kLager = 4;

// Kunden <- Auftraege (Link Kunde) <- Posten (Link Auftrag); Lager beside
// them, linked to nothing.
class LinkPlanTest : public ::testing::Test {
protected:
    // The order of steps counts: columns are defined before a relation is activated, links are
    // resolved once all relations are attached, and records are appended with the indexes already
    // there.
    LinkPlanTest() {
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        kunden.AddColumn("Nr", zad::kColumnRecordId);
        kunden.AddColumn("Name", zad::kColumnString, 0, 20);
        auftraege.AddColumn("Nr", zad::kColumnRecordId);
        auftraege.AddColumn(Link("Kunde", "Kunden"));
        posten.AddColumn(Link("Auftrag", "Auftraege"));
        posten.AddColumn("Menge", zad::kColumnLongInt);
        lager.AddColumn("Ort", zad::kColumnString, 0, 20);
        const std::pair<uint16_t, MemRelation*> all[] = {
            {kKunden, &kunden}, {kAuftraege, &auftraege}, {kPosten, &posten}, {kLager, &lager}};
        for (const auto& [slot, relation] : all) {
            relation->Activate(0);
            session.Attach(slot, relation);
            // The accessor is given only the session and a slot, so the relation is attached
            // before it, and again afterwards to hand over the accessor.
            accessors.push_back(
                std::make_unique<zad::TZadAccessor>(session, zad::kDefaultAccessorName, slot));
            session.Attach(slot, relation, accessors.back().get());
            context.AddAccessor(*accessors.back());
        }
        kunden.CreateIndexFromText("sys_Inr", u"Nr", {}, 100, false);
        auftraege.CreateIndexFromText("sys_Inr", u"Nr", {}, 100, false);
        auftraege.CreateIndexFromText("KundeIdx", u"Kunde", {}, 100, false);
        posten.CreateIndexFromText("AuftragIdx", u"Auftrag", {}, 100, false);
        session.ResolveLinks();
        session.SetDbContext(&context);
        // Kunden 1, 2, 3; Auftraege 1, 2 of Kunde 1, 3 of Kunde 3; Posten
        // two of Auftrag 1, one of Auftrag 3.
        for (int i = 1; i <= 3; ++i) Append(kunden, {});
        // Columns count from 1: {2, 1} sets Kunde, the second column, to record id 1. Nr is left
        // to Append.
        Append(auftraege, {{2, 1}});
        Append(auftraege, {{2, 1}});
        Append(auftraege, {{2, 3}});
        Append(posten, {{1, 1}, {2, 5}});
        Append(posten, {{1, 1}, {2, 6}});
        Append(posten, {{1, 3}, {2, 7}});
        Append(lager, {});
        Append(lager, {});
    }

    static std::unique_ptr<zad::TZadColumnDef> Link(std::string_view name,
                                                    std::string_view target) {
        return std::make_unique<zad::TZadAdlColumnDef>(name, target, 0, zad::kColumnLink);
    }
    // A record with those 4-byte values (links, numbers).
    static void Append(MemRelation& relation,
                       std::initializer_list<std::pair<int32_t, int32_t>> values) {
        std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()), 0);
        for (const auto& [column, value] : values) {
            if (relation.GetColumnType(column) == zad::kColumnLink) {
                relation.SetLinkField(record.data(), column, value, false);
            } else {
                relation.SetLongInt(record.data(), column, value);
            }
        }
        // Ids follow the order of appending, which the link values in the constructor rely on. A
        // failed ASSERT leaves only Append; the constructor goes on.
        if (relation.HasRecordIdColumn()) {
            ASSERT_EQ(relation.AssignRecordId(record.data()), 0);
        }
        ASSERT_GT(relation.AppendRecord(record.data(), nullptr), 0);
    }

    // Rewinds first, so each call gives a whole pass. The cap of 1000 rows ends the loop should a
    // plan never run out.
    std::vector<std::string> Rows(zad::TZadQueryExecutionPlan& plan) {
        std::vector<std::string> rows;
        plan.Rewind();
        while (plan.Next() && rows.size() < 1000) {
            std::string row;
            for (int32_t i = 0; i < context.GetItemCount(); ++i) {
                if (!row.empty()) row += "-";
                row += std::to_string(context.GetItemAccessor(i)->GetRecNo());
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Members are destroyed in reverse order, so services outlives the relations and the session
    // that hold its address, and accessors outlives the context that refers to them.
    zad::TZadServices services{1};
    MemRelation kunden{&services, 5, "Kunden.dat"};
    MemRelation auftraege{&services, 5, "Auftraege.dat"};
    MemRelation posten{&services, 5, "Posten.dat"};
    MemRelation lager{&services, 5, "Lager.dat"};
    testsupport::FakeLocalSession session{1, &services};
    std::vector<std::unique_ptr<zad::TZadAccessor>> accessors;
    zad::TZadDbContext context{&session, uint8_t{0}};
    zad::TZadAdlModel model{session};
};

// Only Posten is asked for, yet Auftraege enters as the step between it and the primary Kunden.
// Auftrag 2 has no Posten and Kunde 2 no Auftrag, so neither appears in a row.
TEST_F(LinkPlanTest, AMasterDetailChainJoinsAlongTheLinks) {
    model.SetPrimary(kKunden);
    zad::TZadQueryExecutionPlan plan(&session, &model);
    zad::TZadTableSet set{};
    zad::TableSetInclude(set, kPosten);
    plan.Build(context, set);
    // Posten reaches Kunden through Auftraege; the context lists them in
    // plan order.
    ASSERT_EQ(context.GetItemCount(), 3);
    EXPECT_EQ(plan.RelationOrder(), (std::vector<uint16_t>{kKunden, kAuftraege, kPosten}));
    EXPECT_EQ(plan.GetRelationNo(2), kPosten);
    EXPECT_EQ(Rows(plan), (std::vector<std::string>{"1-1-1", "1-1-2", "3-3-3"}));
    // Started at a master record: only its details.
    plan.StartAt(kKunden, 3);
    EXPECT_EQ(Rows(plan), (std::vector<std::string>{"3-3-3"}));
    plan.StartAt(kKunden, 2);
    EXPECT_TRUE(Rows(plan).empty());
}

TEST_F(LinkPlanTest, RelationsTheModelDoesNotReachAreCrossJoined) {
    model.SetPrimary(kKunden);
    zad::TZadQueryExecutionPlan plan(&session, &model);
    zad::TZadTableSet set{};
    zad::TableSetInclude(set, kAuftraege);
    zad::TableSetInclude(set, kLager);
    plan.Build(context, set);
    EXPECT_EQ(plan.RelationOrder(), (std::vector<uint16_t>{kKunden, kAuftraege, kLager}));
    // Kunden and Auftraege give 3 linked pairs, each combined with both Lager records: 3 * 2 = 6.
    EXPECT_EQ(Rows(plan).size(), 6u);
}

TEST_F(LinkPlanTest, WithoutALinkModelThereIsNoPlan) {
    // The model argument is left out, and Build answers with an exception rather than an empty
    // plan.
    zad::TZadQueryExecutionPlan plan(&session);
    EXPECT_THROW(plan.Build(context, zad::TableSetOf(kKunden)), rtl::Exception);
}

}  // namespace
