// The virtual relation: a second identity over an in-memory relation and over
// an engine table.

#include "engine/sql/virtual_relation.h"

#include <gtest/gtest.h>

#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/mem_relation.h"

namespace tabletest {
namespace {

using zad::TZadVirtualRelation;

// Gives each test an in-memory relation of three rows with one client, direct, already attached,
// so the client count starts at 1 before a test puts a virtual relation on top.
class VirtualRelationTest : public TableFixture {
protected:
    VirtualRelationTest() {
        inner.AddColumn("Nr", zad::kColumnLongInt);
        inner.AddColumn("Name", zad::kColumnString, 0, 20);
        inner.Activate(0);
        for (int32_t n = 1; n <= 3; ++n) Append(n);
        // Attached only after the three rows are in, so what direct records comes from the test
        // and not from the setup.
        inner.AddClient(&direct);
    }
    // direct is declared after inner and so destroyed before it; detaching it here keeps inner
    // from holding a pointer to a dead listener.
    ~VirtualRelationTest() override { inner.RemoveClient(&direct); }

    // Columns count from 1. Record n holds Nr n and the text "Zeile n", so a record's content
    // tells which number it was appended as.
    void Append(int32_t n) {
        std::vector<uint8_t> record(static_cast<size_t>(inner.GetRecordSize()), 0);
        inner.SetLongInt(record.data(), 1, n);
        inner.SetString(record.data(), 2, "Zeile " + std::to_string(n));
        inner.AppendRecord(record.data(), nullptr);
    }

    testsupport::MemRelation inner{&services, 3, "Inner.dat"};
    Listener direct{"direct"};
};

TEST_F(VirtualRelationTest, HasItsOwnNameAndTheInnerRelationsEverythingElse) {
    TZadVirtualRelation second(&services, inner, "Zweit");
    // The constructor alone attaches the virtual relation: direct plus second make 2, before
    // Activate is called.
    EXPECT_EQ(inner.GetClientCount(), 2);
    ASSERT_EQ(second.Activate(0), 0);
    EXPECT_TRUE(second.IsOpen());
    EXPECT_EQ(second.GetTableName(), "Zweit");
    EXPECT_EQ(second.GetFileName(), "Zweit");
    EXPECT_EQ(second.GetTableLevel(), 3);
    EXPECT_EQ(second.Listener().GetName(), "VirtualRelation_Zweit");
    EXPECT_EQ(second.GetColumnCount(), 2);
    EXPECT_EQ(second.GetColumnName(2), "Name");
    EXPECT_EQ(second.Flags, inner.Flags);
    EXPECT_EQ(second.GetRecordCount(), 3);

    // Buffers pass unchanged: a record read through one reads in the other.
    ASSERT_EQ(second.ReadRecord(2, second.GetRecordBuffer()), 0);
    EXPECT_EQ(inner.GetString(second.GetRecordBuffer(), 2), "Zeile 2");

    EXPECT_EQ(second.Close(), 0);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(second.GetColumnCount(), 0);
}

TEST_F(VirtualRelationTest, ChangesReachTheClientsOfBoth) {
    {
        TZadVirtualRelation second(&services, inner, "Zweit");
        ASSERT_EQ(second.Activate(0), 0);
        Listener first("first");
        Listener other("other");
        second.AddClient(&first);
        second.AddClient(&other);

        std::vector<uint8_t> record(static_cast<size_t>(inner.GetRecordSize()));
        ASSERT_EQ(second.ReadRecord(1, record.data()), 0);
        ASSERT_EQ(second.DeleteRecord(record.data(), 1), 0);
        // Deleting record 1 of three is reported as the pair {1, 3}. Comparing whole vectors also
        // shows that each listener heard it exactly once, direct from inner and the other two
        // through second.
        const std::vector<std::pair<int32_t, int32_t>> moved = {{1, 3}};
        EXPECT_EQ(direct.deleted, moved);
        EXPECT_EQ(first.deleted, moved);
        EXPECT_EQ(other.deleted, moved);

        // Both numbers of a change notice go on unchanged.
        second.Listener().RecordModified(2, 7);
        EXPECT_EQ(first.modified, std::vector<int32_t>{2});
        second.Listener().TableEmptied();
        second.Listener().DataChanged();
        second.Listener().IndexDropped(4);
        EXPECT_EQ(other.emptied, 1);
        EXPECT_EQ(other.changed, 1);
        EXPECT_EQ(other.dropped, std::vector<int16_t>{4});
        // Both listeners are declared after second and die before it, so they are detached while
        // still alive.
        second.RemoveClient(&first);
        second.RemoveClient(&other);
    }
    // Leaving the block destroyed second, which took itself off inner's client list; direct is
    // left.
    EXPECT_EQ(inner.GetClientCount(), 1);
}

TEST_F(VirtualRelationTest, ARecordItsClientEditsCannotBeLockedByAnother) {
    TZadVirtualRelation second(&services, inner, "Zweit");
    ASSERT_EQ(second.Activate(0), 0);
    Listener editor("editor");
    second.AddClient(&editor);
    editor.editing = 2;

    // direct asks inner itself, yet the refusal depends on editor, which only second knows: the
    // question has to pass through second to its clients.
    EXPECT_EQ(inner.LockRecord(2, &direct), -105);
    EXPECT_EQ(inner.LockRecord(1, &direct), 0);
    // The editor's own lock goes through the virtual relation, the editor
    // still named as the requester.
    EXPECT_EQ(second.LockRecord(3, &editor), 0);
    // The refused request for record 2 left no lock behind, and the lock taken through second is
    // held in inner.
    EXPECT_EQ(inner.LockedRecords(), (std::set<int32_t>{1, 3}));
    second.RemoveClient(&editor);
}

TEST_F(VirtualRelationTest, AnIndexItsClientUsesCannotBeDroppedThroughTheTable) {
    ASSERT_EQ(Create("Liste.dat", 5, {{"Nr", zad::kColumnLongInt}}), 0);
    TZadTable* table = Open(1, "Liste.dat");
    ASSERT_NE(table, nullptr);
    const int16_t slot = table->CreateIndex("NachNr", u"Nr", {});
    ASSERT_GE(slot, 0);

    TZadVirtualRelation second(&services, *table, "Liste2");
    ASSERT_EQ(second.Activate(0), 0);
    Listener client("client");
    second.AddClient(&client);
    client.usesIndexes = true;
    EXPECT_EQ(table->DropIndex(slot), -116);
    EXPECT_TRUE(Exists("Liste!NachNr.ind"));

    client.usesIndexes = false;
    EXPECT_EQ(table->DropIndex(slot), 0);
    // A single notice: the refused attempt before it sent none.
    EXPECT_EQ(client.dropped, std::vector<int16_t>{slot});
    EXPECT_FALSE(Exists("Liste!NachNr.ind"));
    second.RemoveClient(&client);
}

}  // namespace
}  // namespace tabletest
