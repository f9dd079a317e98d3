// Foreign keys kept by the engine table's writes through the hooks the
// session installs: a child needs its parent row, a parent with children is
// not deleted under restrict, and a cascade deletes exactly the children of
// the key.

#include "engine/storage/named_defs.h"
#include "tests/engine/sql/local_session_fixture.h"

namespace sessiontest {
namespace {

using zad::kColumnLongInt;
using zad::kColumnString;
using zad::TZadTable;

// Kunde (Nr primary key, Name) and Auftrag (Nr primary key, KdNr) with the
// foreign key "KdPflicht" from KdNr to Kunde.Nr and the given delete rule.
class SessionIntegrityTest : public SessionFixture {
protected:
    SessionIntegrityTest() : SessionFixture(48) {}

    void Make(uint8_t deleteRule) {
        ASSERT_EQ(OpenDatabase(), 0);
        zad::TZadNamedDefs parentKeys;
        parentKeys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        ASSERT_EQ(Create("Kunde", {Spec("Nr", kColumnLongInt), Spec("Name", kColumnString, 20)}, 5,
                         1, &parentKeys),
                  0)
            << Message();
        kunde = OpenSlot("Kunde");
        zad::TZadNamedDefs childKeys;
        childKeys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        zad::TZadNamedDefs foreign;
        foreign.Add(std::make_unique<zad::TZadForeignKeyDef>("KdPflicht", deleteRule, 0, "Nr",
                                                             "Kunde", "KdNr"));
        ASSERT_EQ(Create("Auftrag", {Spec("Nr", kColumnLongInt), Spec("KdNr", kColumnLongInt)}, 5,
                         1, &childKeys, &foreign),
                  0)
            << Message();
        auftrag = OpenSlot("Auftrag");
        ASSERT_EQ(Table(kunde).BeginWrite(), 0);
        for (int nr : {10, 20, 30}) ASSERT_GT(Append(kunde, nr, 0), 0) << Message();
        ASSERT_EQ(Table(kunde).EndWrite(), 0);
    }
    uint16_t OpenSlot(const std::string& name) {
        const int16_t slot = Open(name);
        EXPECT_GT(slot, 0) << Message();
        return static_cast<uint16_t>(slot);
    }
    TZadTable& Table(uint16_t slot) {
        return *dynamic_cast<TZadTable*>(session->GetRelation(slot));
    }

    // A row (Nr, second column as a number; Kunde's Name stays empty).
    int32_t Append(uint16_t slot, int32_t nr, int32_t second) {
        TZadTable& table = Table(slot);
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()), 0);
        table.InitRecord(record.data());
        table.SetIntegerField(record.data(), 1, nr, false);
        if (slot == auftrag) table.SetIntegerField(record.data(), 2, second, false);
        return table.AppendRecord(record.data(), nullptr);
    }
    int32_t Field(uint16_t slot, int32_t recNo, int32_t column) {
        TZadTable& table = Table(slot);
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
        EXPECT_EQ(table.ReadRecord(recNo, record.data()), 0);
        int32_t value = 0;
        table.GetIntegerField(record.data(), column, value);
        return value;
    }
    // Deletes the Kunde row of that number.
    int16_t DeleteKunde(int32_t nr) {
        TZadTable& table = Table(kunde);
        for (int32_t n = 1; n <= table.GetRecordCount(); ++n) {
            if (Field(kunde, n, 1) != nr) continue;
            std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
            EXPECT_EQ(table.ReadRecord(n, record.data()), 0);
            return table.DeleteRecord(record.data(), n);
        }
        return -1;
    }

    uint16_t kunde = 0;
    uint16_t auftrag = 0;
};

TEST_F(SessionIntegrityTest, AChildIsWrittenOnlyWithItsParentRow) {
    Make(0);
    EXPECT_EQ(Append(auftrag, 1, 99), -179);
    EXPECT_EQ(Message(),
              "Für die Integritätsregel \"KdPflicht\" wurde keine Zeile in der Vater-Tabelle "
              "gefunden");
    EXPECT_EQ(Table(auftrag).GetRecordCount(), 0);
    EXPECT_EQ(Append(auftrag, 1, 20), 1) << Message();

    // An update onto a missing parent is refused as well.
    TZadTable& table = Table(auftrag);
    std::vector<uint8_t> old(static_cast<size_t>(table.GetRecordSize()));
    ASSERT_EQ(table.ReadRecord(1, old.data()), 0);
    std::vector<uint8_t> changed = old;
    table.SetIntegerField(changed.data(), 2, 77, false);
    EXPECT_EQ(table.UpdateRecord(changed.data(), old.data(), 1, nullptr), -179);
    EXPECT_EQ(Field(auftrag, 1, 2), 20);
}

TEST_F(SessionIntegrityTest, RestrictKeepsAParentWithChildren) {
    Make(0);
    ASSERT_EQ(Append(auftrag, 1, 20), 1) << Message();
    EXPECT_EQ(DeleteKunde(20), -180);
    EXPECT_EQ(Message(), "Die Operation verletzt die Integritätsregel \"KdPflicht\"");
    EXPECT_EQ(Table(kunde).GetRecordCount(), 3);
    // A parent without children goes.
    EXPECT_EQ(DeleteKunde(30), 0) << Message();
    EXPECT_EQ(Table(kunde).GetRecordCount(), 2);
}

TEST_F(SessionIntegrityTest, CascadeDeletesExactlyTheChildrenOfTheKey) {
    Make(3);
    constexpr int kPerCustomer = 1000;
    ASSERT_EQ(Table(auftrag).BeginWrite(), 0);
    // The children of 10 and 20 interleaved.
    for (int i = 1; i <= 2 * kPerCustomer; ++i) {
        ASSERT_EQ(Append(auftrag, i, i % 2 == 0 ? 20 : 10), i) << Message();
    }
    ASSERT_EQ(Table(auftrag).EndWrite(), 0);

    EXPECT_EQ(DeleteKunde(10), 0) << Message();
    EXPECT_EQ(Table(kunde).GetRecordCount(), 2);
    ASSERT_EQ(Table(auftrag).GetRecordCount(), kPerCustomer);
    for (int32_t n = 1; n <= kPerCustomer; ++n) {
        ASSERT_EQ(Field(auftrag, n, 2), 20) << n;
    }
    EXPECT_EQ(Table(auftrag).GetWriteLockCount(), 0);
    EXPECT_EQ(Table(auftrag).GetReadLockCount(), 0);
}

}  // namespace
}  // namespace sessiontest
