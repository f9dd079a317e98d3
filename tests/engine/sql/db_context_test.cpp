/*
 * Checks how a TZadDbContext keeps an ordered list of relation numbers with their accessors, which
 * of those accessors it owns, and how column names are resolved through it. The fixture attaches
 * two in-memory relations to the session beside Waren, and the tests then build accessors by slot
 * number and hand them to a context. Ownership is observed from outside, through the client counts
 * of the relations. One test saves a context's state on a stack and restores it; the last needs no
 * context and ends read and write locks by lists of slot numbers.
 */
#include "engine/sql/db_context.h"

#include <gtest/gtest.h>

#include "engine/language/table_sets.h"
#include "engine/sql/sql_context.h"
#include "engine/storage/zad_stack.h"
#include "tests/engine/sql/accessor_fixture.h"

namespace accessortest {
namespace {

using zad::TZadDbContext;

// Waren in slot 1, Lager (Name, Menge) in slot 2, and Sicht (Betrag, taken
// from Waren's Preis) in slot 3.
class ContextTest : public AccessorTest {
protected:
    static constexpr uint16_t kLager = 2, kSicht = 3;

    ContextTest() {
        Open();
        AddRows(Generated(5));
        lager.AddColumn("Name", zad::kColumnString, 0, 20);
        lager.AddColumn("Menge", zad::kColumnLongInt);
        sicht.AddColumn("Betrag", zad::kColumnFloat);
        // Records that Betrag comes from Waren's Preis; the lookup by origin follows this link,
        // since no column of Sicht is itself called Preis.
        sicht.GetColumnDef(1)->SourceRelation = kWaren;
        sicht.GetColumnDef(1)->SourceColumn = kPreis;
        lager.Activate(0);
        sicht.Activate(0);
        session.Attach(kLager, &lager);
        session.Attach(kSicht, &sicht);
    }

    // The caller owns the result: moving it into AddAccessor hands it to the context, while
    // passing a reference only lends it. While it lives, the accessor counts as one client of its
    // relation.
    std::unique_ptr<TZadAccessor> On(uint16_t slot, std::string_view name = "Context_Test") {
        return std::make_unique<TZadAccessor>(session, name, slot);
    }
    static std::vector<uint16_t> List(TZadDbContext& context) {
        std::vector<uint16_t> list;
        for (int32_t i = 0; i < context.GetItemCount(); ++i) {
            list.push_back(context.GetItemRelation(i));
        }
        return list;
    }

    testsupport::MemRelation lager{&services, 5, "Lager.dat"};
    testsupport::MemRelation sicht{&services, 5, "Sicht.dat"};
};

TEST_F(ContextTest, TheContextFreesOnlyTheAccessorsItOwns) {
    auto borrowed = On(kLager);
    // A starting count for Waren, so that the checks below measure only what the context adds or
    // frees.
    const int32_t wareClients = waren.GetClientCount();
    {
        TZadDbContext c(&session, uint8_t{7});
        EXPECT_EQ(c.Flag(), 7);
        c.AddAccessor(On(kWaren));
        c.AddAccessor(*borrowed);
        c.AddAccessor(On(kSicht));
        EXPECT_EQ(List(c), (std::vector<uint16_t>{kWaren, kLager, kSicht}));
        // The relation added first stays current while others are added after it.
        EXPECT_EQ(c.GetCurrentRelation(), kWaren);
        EXPECT_EQ(waren.GetClientCount(), wareClients + 1);

        // An accessor for a number already there replaces the former one.
        c.AddAccessor(On(kWaren, "Second"));
        EXPECT_EQ(c.GetItemCount(), 3);
        // Still one more than at the start: the replaced accessor was freed, otherwise the count
        // would be two more.
        EXPECT_EQ(waren.GetClientCount(), wareClients + 1);
        EXPECT_EQ(static_cast<TZadAccessor*>(c.GetAccessor(kWaren))->Name(), "Second");

        c.RemoveRelation(kWaren);
        EXPECT_EQ(List(c), (std::vector<uint16_t>{kLager, kSicht}));
        EXPECT_EQ(waren.GetClientCount(), wareClients);
        EXPECT_EQ(c.GetAccessor(kWaren), nullptr);
        // No current accessor when the current relation has none.
        EXPECT_EQ(c.GetCurrentAccessor(), nullptr);

        // Detaching empties the whole list but returns only owned accessors: of Lager (lent) and
        // Sicht (owned), just Sicht's comes back.
        auto owned = c.DetachAccessors();
        EXPECT_EQ(c.GetItemCount(), 0);
        ASSERT_EQ(owned.size(), 1u);
        EXPECT_EQ(owned[0]->GetRelationNumber(), kSicht);
        c.AddAccessor(std::move(owned[0]));
        c.AddAccessor(*borrowed);
        c.Clear();
        EXPECT_EQ(c.GetItemCount(), 0);
        EXPECT_EQ(c.GetCurrentRelation(), 0);
        EXPECT_EQ(sicht.GetClientCount(), 0);
        // Lent once more so that the context's destructor, too, runs with a borrowed accessor in
        // its list.
        c.AddAccessor(*borrowed);
    }
    // The borrowed accessor outlived the context.
    EXPECT_EQ(borrowed->GetRelationNumber(), kLager);
    // The one client left is the borrowed accessor itself.
    EXPECT_EQ(lager.GetClientCount(), 1);
}

TEST_F(ContextTest, CurrentAndPrimaryAreOneAndTheListIsTheOrder) {
    TZadDbContext c(&session, uint8_t{0});
    c.AddAccessor(On(kLager));
    c.AddAccessor(On(kWaren));
    c.SetPrimaryTable(kWaren);
    EXPECT_EQ(c.GetCurrentRelation(), kWaren);
    c.SetCurrentRelation(kLager);
    EXPECT_EQ(c.GetPrimaryTable(), kLager);
    EXPECT_EQ(c.TablePosition(kWaren), 1);
    // Positions count from 0, and a relation not in the list gives the number of items, here 2.
    EXPECT_EQ(c.TablePosition(kSicht), 2);
    // Five entries become three items: the 0 and the second Lager add nothing. Sicht has no
    // accessor, yet it keeps its place, with a null item accessor, and belongs to the relation
    // set.
    const uint16_t order[] = {kWaren, kSicht, kLager, 0, kLager};
    c.SetRelationList(order);
    EXPECT_EQ(List(c), (std::vector<uint16_t>{kWaren, kSicht, kLager}));
    EXPECT_EQ(c.GetItemAccessor(1), nullptr);
    EXPECT_EQ(c.GetItemAccessor(2)->GetRelationNumber(), kLager);
    zad::TZadTableSet set;
    c.GetRelationSet(set);
    EXPECT_TRUE(zad::TableSetContains(set, kSicht));
}

TEST_F(ContextTest, StateSurvivesRelationsAddedAndRemoved) {
    TZadDbContext c(&session, uint8_t{0});
    c.AddAccessor(On(kLager));
    c.AddAccessor(On(kWaren));
    c.SetCurrent(kWaren);
    // Hides the fixture's relation of the same name. The pointer stays usable to the end because
    // Waren is never removed from the context.
    auto* waren = static_cast<TZadAccessor*>(c.GetAccessor(kWaren));
    ASSERT_EQ(waren->GotoRecord(4), 0);

    zad::TZadStack stack;
    c.SaveState(stack);
    // Moves off the saved record, so that reading 4 at the end can only come from the restore.
    ASSERT_EQ(waren->GotoRecord(2), 0);
    c.RemoveRelation(kLager);
    c.AddAccessor(On(kSicht));
    c.SetCurrent(kSicht);
    auto* sicht = static_cast<TZadAccessor*>(c.GetAccessor(kSicht));
    sicht->ResetPosition();

    // The list comes back as saved: Lager returns although its relation was removed, and Sicht
    // drops out. Sicht's accessor must still outlive this call, as its position is read below.
    c.RestoreState(stack);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(List(c), (std::vector<uint16_t>{kLager, kWaren}));
    EXPECT_EQ(c.GetItemCount(), 2);
    EXPECT_EQ(c.GetCurrentRelation(), kWaren);
    EXPECT_EQ(waren->GetRecNo(), 4);
    // The accessor added meanwhile kept its own state.
    EXPECT_EQ(sicht->GetRecNo(), -1);
}

TEST_F(ContextTest, ColumnsAreFoundQualifiedBareAndByOrigin) {
    TZadDbContext c(&session, uint8_t{0});
    c.AddAccessor(On(kLager));
    c.AddAccessor(On(kSicht));
    int32_t column = 0;
    uint16_t relation = 0;
    EXPECT_TRUE(c.FindContextColumn(u"Menge", false, column, relation));
    EXPECT_EQ(relation, kLager);
    EXPECT_EQ(column, 2);
    EXPECT_TRUE(c.FindContextColumn(u"Lager.Name", false, column, relation));
    EXPECT_EQ(column, 1);
    // The qualifier must name a relation of the context; Lager's own Name does not stand in for
    // Waren's.
    EXPECT_FALSE(c.FindContextColumn(u"Waren.Name", false, column, relation));
    EXPECT_FALSE(c.FindContextColumn(u"Preis", false, column, relation));
    // Among all the session's relations: Waren's Preis, which Sicht's
    // Betrag was taken from.
    EXPECT_TRUE(c.FindContextColumn(u"Preis", true, column, relation));
    EXPECT_EQ(relation, kSicht);
    EXPECT_EQ(column, 1);
    // Ort is a column of Waren, but no column in this context was taken from it, so even the wide
    // search finds nothing.
    EXPECT_FALSE(c.FindContextColumn(u"Ort", true, column, relation));
}

// Waren and Lager both have a Name: a bare Name is the current relation's,
// else the lower slot's; a qualified one stays its table's. The SQL nodes'
// lookup answers alike.
TEST_F(ContextTest, ABareNameIsTheCurrentRelationsFirst) {
    TZadDbContext c(&session, uint8_t{0});
    c.AddAccessor(On(kWaren));
    c.AddAccessor(On(kLager));
    const struct {
        uint16_t current;
        const char16_t* name;
        uint16_t relation;
        int32_t column;
    } cases[] = {
        {kWaren, u"Name", kWaren, kName},       {kLager, u"Name", kLager, 1},
        {kLager, u"Waren.Name", kWaren, kName}, {kLager, u"Ort", kWaren, kOrt},
        {kSicht, u"Name", kWaren, kName},  // not in the context: by number
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.current) + " " + rtl::WideToAnsi(row.name).c_str());
        c.SetCurrent(row.current);
        // Set to zero for every row, so a lookup that leaves its results unwritten cannot pass on
        // the values of the row before.
        int32_t column = 0;
        uint16_t relation = 0;
        EXPECT_TRUE(c.FindContextColumn(row.name, false, column, relation));
        EXPECT_EQ(relation, row.relation);
        EXPECT_EQ(column, row.column);
        int16_t sqlColumn = 0;
        uint16_t sqlRelation = 0;
        EXPECT_TRUE(zad::FindContextColumn(c, row.name, false, sqlColumn, sqlRelation));
        EXPECT_EQ(sqlRelation, row.relation);
        EXPECT_EQ(sqlColumn, row.column);
    }
}

TEST_F(ContextTest, EndListsEndTheirLocksUpToTheFirstNegativeEntry) {
    ASSERT_EQ(waren.BeginRead(), 0);
    ASSERT_EQ(lager.BeginRead(), 0);
    ASSERT_EQ(sicht.BeginRead(), 0);
    // The entries 0 and 77 are passed over without an error, and Lager after them is still
    // released. The -1 ends the list, so Sicht keeps its read lock.
    const int16_t reads[] = {kWaren, 0, 77, kLager, -1, kSicht};
    EXPECT_EQ(zad::EndReadList(session, reads), 0);
    EXPECT_EQ(waren.GetReadLockCount(), 0);
    EXPECT_EQ(lager.GetReadLockCount(), 0);
    EXPECT_EQ(sicht.GetReadLockCount(), 1);
    ASSERT_EQ(sicht.BeginWrite(), 0);
    // Without a negative entry, the list ends with the array.
    const int16_t writes[] = {kSicht};
    EXPECT_EQ(zad::EndWriteList(session, writes), 0);
    EXPECT_EQ(sicht.GetWriteLockCount(), 0);
}

}  // namespace
}  // namespace accessortest
