// Detail cursors: record sets linked to a master cursor's record, and new
// records filled from the master or from a key.

#include <gtest/gtest.h>

#include <map>

#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/sql/local_session_fixture.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/mem_relation.h"

namespace sessiontest {
namespace {

using testsupport::MemRelation;
using zad::kColumnLink;
using zad::kColumnLongInt;
using zad::kColumnRecordId;
using zad::kColumnRelation;
using zad::kColumnString;
using zad::TZadAccessor;
using zad::TZadCursor;
using zad::TZadCursorTable;
using zad::TZadVariant;

// Gruppe (Name, Nr); Kunde (Name, Nr shown by Name, Gruppen onto Gruppe);
// Auftrag (Betrag, Kunde linked to Kunde, Nr, Status offen/bezahlt); Person (Name, Nr, Chef
// linked to Person). Kunden 1 Meier, 2 Schulz, 3 Koch; Auftraege 1 (30)
// and 2 (10) of Meier, 3 (20) of Koch; Meier in Gruppen A and C, Koch in B;
// Person 1 leads 2 and 3, 3 leads 4.
class MasterLinkTest : public SessionFixture {
public:
    // The record numbers the cursor shows, in its order.
    static std::vector<int32_t> Shown(TZadCursor& cursor) {
        // CursorFirst gives 1 when there is a record and CursorMoveBy(1) gives 0 when it moved; an
        // empty set therefore comes back as an empty vector. The bound of 100 ends the walk of a
        // cursor that never reports its end.
        std::vector<int32_t> shown;
        for (int16_t r = cursor.CursorFirst(); r == 1 && shown.size() < 100;
             r = cursor.CursorMoveBy(1) == 0 ? 1 : 0) {
            shown.push_back(cursor.GetRecNo());
        }
        return shown;
    }

protected:
    // The tables are made in the order of their references: Kunde names Gruppe, Auftrag names
    // Kunde, and Person names itself. The order of the rows matters too, because the tests name
    // rows by record number and the link fields hold the ids drawn here.
    MasterLinkTest() : SessionFixture(43) {
        EXPECT_EQ(OpenDatabase(), 0);
        EXPECT_EQ(Create("Gruppe", {Spec("Name", kColumnString, 20),
                                    Spec("Nr", kColumnRecordId, 1, u"Name")}),
                  0)
            << Message();
        EXPECT_EQ(Create("Kunde",
                         {Spec("Name", kColumnString, 20), Spec("Nr", kColumnRecordId, 1, u"Name"),
                          Spec("Gruppen", kColumnRelation, 0, u"Gruppe")}),
                  0)
            << Message();
        EXPECT_EQ(Create("Auftrag",
                         {Spec("Betrag", kColumnLongInt), Spec("Kunde", kColumnLink, 0, u"Kunde"),
                          Spec("Nr", kColumnRecordId, 1),
                          Spec("Status", zad::kColumnEnum, 0, u"offen,bezahlt")}),
                  0)
            << Message();
        EXPECT_EQ(Create("Person",
                         {Spec("Name", kColumnString, 20), Spec("Nr", kColumnRecordId, 1, u"Name"),
                          Spec("Chef", kColumnLink, 0, u"Person")}),
                  0)
            << Message();
        gruppe = Open("Gruppe");
        kunde = Open("Kunde");
        auftrag = Open("Auftrag");
        person = Open("Person");
        EXPECT_GT(gruppe, 0);
        EXPECT_GT(kunde, 0) << Message();
        EXPECT_GT(auftrag, 0);
        EXPECT_GT(person, 0);
        gruppen = session->FindRelation("Gruppen.rel");
        EXPECT_GT(gruppen, 0);
        for (const char* name : {"A", "B", "C"}) Append(gruppe, {{1, Text(name)}});
        for (const char* name : {"Meier", "Schulz", "Koch"}) Append(kunde, {{1, Text(name)}});
        // Column 2 takes the id of a Kunde, which equals its record number in this freshly filled
        // table: the orders of 30 and 10 go to Meier (1), the one of 20 to Koch (3).
        Append(auftrag, {{1, Number(30)}, {2, Number(1)}});
        Append(auftrag, {{1, Number(10)}, {2, Number(1)}});
        Append(auftrag, {{1, Number(20)}, {2, Number(3)}});
        // The Relation column keeps its pairs in this table, the Kunde first and the Gruppe
        // second: (1,1) and (1,3) put Meier into A and C, (3,2) puts Koch into B.
        Append(gruppen, {{1, Number(1)}, {2, Number(1)}});
        Append(gruppen, {{1, Number(1)}, {2, Number(3)}});
        Append(gruppen, {{1, Number(3)}, {2, Number(2)}});
        Append(person, {{1, Text("Chefin")}});
        Append(person, {{1, Text("Anna")}, {3, Number(1)}});
        Append(person, {{1, Text("Bernd")}, {3, Number(1)}});
        Append(person, {{1, Text("Clara")}, {3, Number(3)}});
    }
    // Runs before the base class's destructor, so the cursors are gone while the session they read
    // from still exists.
    ~MasterLinkTest() override { TZadCursorTable::Shutdown(); }

    static TZadVariant Text(const char* text) {
        TZadVariant v;
        v.SetString(rtl::AnsiToWide(text));
        return v;
    }
    static TZadVariant Number(int64_t n) {
        TZadVariant v;
        v.SetInteger(n);
        return v;
    }
    // Appended straight into the table; its RecordId drawn once.
    void Append(int16_t slot, const std::map<int32_t, TZadVariant>& values) {
        // The keys of the map are column numbers, counted from 1. InitRecord has to come before
        // the values, since it prepares the whole record and columns missing from the map keep
        // what it put there.
        zad::TZadRelation& relation = *session->GetRelation(static_cast<uint16_t>(slot));
        std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()), 0);
        ASSERT_GE(relation.InitRecord(record.data()), 0);
        for (const auto& [column, value] : values) {
            switch (relation.GetColumnType(column)) {
                case kColumnString:
                    relation.SetStringField(record.data(), column, rtl::WideToAnsi(value.Str),
                                            false);
                    break;
                case kColumnLink:
                    relation.SetLinkField(record.data(), column, static_cast<int32_t>(value.Value),
                                          false);
                    break;
                default:
                    relation.SetIntegerField(record.data(), column,
                                             static_cast<int32_t>(value.Value), false);
                    break;
            }
        }
        // An id is drawn if the record has an id column that still holds 0, so an id that
        // InitRecord has already given is kept.
        int32_t id = 0;
        if (relation.HasRecordIdColumn() && relation.GetRecordId(record.data(), id) >= 0 &&
            id == 0) {
            ASSERT_GE(relation.AssignRecordId(record.data()), 0);
        }
        ASSERT_GT(relation.AppendRecord(record.data(), nullptr), 0) << Message();
    }
    // Takes the session as well, so that a test can put a cursor on another session's table. The
    // reference is good until the cursor is freed by its number or by Shutdown.
    TZadCursor& NewCursor(int16_t slot, zad::TZadLocalSession& in) {
        const int16_t n = TZadCursorTable::Create("Cursor", static_cast<uint16_t>(slot), in);
        EXPECT_GT(n, 0);
        return *TZadCursorTable::Get(n);
    }
    TZadCursor& NewCursor(int16_t slot) { return NewCursor(slot, *session); }
    int16_t gruppe = 0, kunde = 0, auftrag = 0, person = 0, gruppen = 0;
};

// One detail cursor runs through the cases in turn, so each link also has to replace the one
// before it: the empty set of record 2 follows a set of two, and record 3 follows the empty set.
TEST_F(MasterLinkTest, ADetailCursorShowsTheRecordsOfItsMastersRecord) {
    TZadCursor& master = NewCursor(kunde);
    TZadCursor& detail = NewCursor(auftrag);
    struct Case {
        const char* Label;
        int32_t MasterRecNo;
        std::u16string_view Fields;
        std::u16string_view Link;
        std::vector<int32_t> Expected;
    };
    // With Betrag as the sort field Meier's orders change places, since record 2 holds 10 and
    // record 1 holds 30. In the link text the detail's column stands on the left and the master's
    // on the right. A master without details and record 0 both give an empty set, not an error.
    const Case cases[] = {
        {"through the Link column", 1, u"", u"", {1, 2}},
        {"a master without details", 2, u"", u"", {}},
        {"the third master", 3, u"", u"", {3}},
        {"sorted by the fields", 1, u"Betrag", u"", {2, 1}},
        {"through a link text", 1, u"", u" Auftrag[Kunde]= Kunde[Nr]", {1, 2}},
        {"master record 0", 0, u"", u"", {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(detail.SetMasterLink(master.CursorNo, c.MasterRecNo, c.Fields, c.Link), 0)
            << c.Label << ": " << Message();
        EXPECT_EQ(Shown(detail), c.Expected) << c.Label;
        EXPECT_EQ(detail.DirectMaster, master.CursorNo) << c.Label;
        EXPECT_EQ(detail.MasterRecNo, c.MasterRecNo) << c.Label;
    }
    EXPECT_EQ(detail.CursorFirst(), TZadCursor::kNoSuchRecord);
    // The temporary link is gone and the model's primary is back.
    EXPECT_EQ(session->LinkModel().GetTemporaryCount(), 0);
    EXPECT_EQ(session->LinkModel().GetPrimary(), 0);
}

// The test passes each move of the master on to the detail with a SetMasterLink of its own; the
// refresh at the end has to manage without one.
TEST_F(MasterLinkTest, ADetailCursorFollowsItsMasterAndARefreshRebuildsTheSet) {
    TZadCursor& master = NewCursor(kunde);
    TZadCursor& detail = NewCursor(auftrag);
    std::vector<std::vector<int32_t>> seen;
    for (int16_t r = master.CursorFirst(); r == 1; r = master.CursorMoveBy(1) == 0 ? 1 : 0) {
        ASSERT_EQ(detail.SetMasterLink(master.CursorNo, master.GetRecNo(), u"", u""), 0);
        seen.push_back(Shown(detail));
    }
    // Meier has orders 1 and 2, Schulz none, Koch order 3. The loop leaves the detail linked to
    // Koch, on which the refresh below relies.
    EXPECT_EQ(seen, (std::vector<std::vector<int32_t>>{{1, 2}, {}, {3}}));
    // A new order of Koch appears after a refresh, which links again.
    Append(auftrag, {{1, Number(5)}, {2, Number(3)}});
    // Refresh is given no master: it uses the link kept from the last SetMasterLink, to record 3,
    // so the new order 4 joins order 3.
    EXPECT_EQ(detail.Refresh(), 0);
    EXPECT_EQ(Shown(detail), (std::vector<int32_t>{3, 4}));
}

// The detail is linked to a good master first, so that there is a set, a MasterCursor and a
// MasterRecNo to compare after the refusal. The second session opens the same database, so the
// foreign master differs from the good one in its session, not in its table.
TEST_F(MasterLinkTest, AMasterOfAnotherSessionIsRefusedAndTheCursorStaysAsItWas) {
    TZadLocalSession other;
    ASSERT_EQ(other.Open(44), 0);
    other.SetLocation(root);
    ASSERT_EQ(other.OpenDatabase(), 0);
    const int16_t otherKunde =
        other.OpenTable("Kunde", WideString(), 0, TZadLocalSession::kSystemFlags);
    ASSERT_GT(otherKunde, 0);
    TZadCursor& master = NewCursor(kunde);
    TZadCursor& detail = NewCursor(auftrag);
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 3, u"", u""), 0);
    TZadCursor& foreign = NewCursor(otherKunde, other);
    EXPECT_EQ(detail.SetMasterLink(foreign.CursorNo, 1, u"", u""), TZadCursor::kUnknownIndex);
    EXPECT_EQ(LastError(), -16);
    EXPECT_EQ(rtl::WideToAnsi(session->GetServices()->ErrorArgument), "Auftrag<->Kunde");
    EXPECT_EQ(Shown(detail), (std::vector<int32_t>{3}));
    EXPECT_EQ(detail.MasterCursor, master.CursorNo);
    EXPECT_EQ(detail.MasterRecNo, 3);
    // The session other is local to the test and is destroyed before the fixture's Shutdown runs,
    // so the cursor on it has to be freed here, before its session closes.
    TZadCursorTable::Free(foreign.CursorNo);
    other.Close();
}

// The link text names the master's Relation column and leaves the detail's brackets empty; the set
// comes from the pairs in Gruppen.rel. Record 1 gives the groups 1 and 3, record 3 gives group 2.
// The column may be written with or without the $.
TEST_F(MasterLinkTest, ALinkThroughARelationColumnReadsItsRelationTable) {
    TZadCursor& master = NewCursor(kunde);
    TZadCursor& detail = NewCursor(gruppe);
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 1, u"", u" Kunde[Gruppen]= Gruppe[]"), 0)
        << Message();
    EXPECT_EQ(Shown(detail), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 3, u"", u" Kunde[$Gruppen]= Gruppe[]"), 0);
    EXPECT_EQ(Shown(detail), (std::vector<int32_t>{2}));
    // A column that is no Relation column.
    EXPECT_EQ(detail.SetMasterLink(master.CursorNo, 1, u"", u" Kunde[Name]= Gruppe[]"), -154);
    EXPECT_EQ(rtl::WideToAnsi(session->GetServices()->ErrorArgument), "Name");
    EXPECT_EQ(session->LinkModel().GetTemporaryCount(), 0);
}

// Both sides of the link text name Person, so the table name can't tell them apart: the left side
// is the detail's Chef, the right side the master's Nr. Person 3 therefore gives 4, whom she
// leads; read the other way round, it would give 1, her own Chef.
TEST_F(MasterLinkTest, AMasterOnTheSameTableIsReadThroughAnAlias) {
    TZadCursor& master = NewCursor(person);
    TZadCursor& detail = NewCursor(person);
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 1, u"", u" Person[Chef]= Person[Nr]"), 0)
        << Message();
    EXPECT_EQ(Shown(detail), (std::vector<int32_t>{2, 3}));
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 3, u"", u" Person[Chef]= Person[Nr]"), 0);
    EXPECT_EQ(Shown(detail), (std::vector<int32_t>{4}));
    // The alias was closed again.
    EXPECT_LE(session->FindRelation("Alias"), 0);
}

// Filter and link narrow the set together: Betrag > 15 holds for records 1 and 3, Meier has 1 and
// 2, so 1 is left. Switching the filter off brings back the linked set, not the whole table.
TEST_F(MasterLinkTest, AnActiveFilterAppliesToTheDetailSet) {
    TZadCursor& master = NewCursor(kunde);
    TZadCursor& detail = NewCursor(auftrag);
    ASSERT_EQ(detail.SetFilter(u"Betrag > 15", 1), 0) << Message();
    ASSERT_EQ(detail.SetFilterActive(true), 0);
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 1, u"", u""), 0);
    EXPECT_EQ(Shown(detail), (std::vector<int32_t>{1}));
    EXPECT_TRUE(detail.FilterActive);
    EXPECT_EQ(detail.SetFilterActive(false), 0);
    EXPECT_EQ(Shown(detail), (std::vector<int32_t>{1, 2}));
}

// Columns count from 1, and so do the values of an enum: bezahlt is 2, and 0 says that the text is
// not in the list. That 0 is an answer, while a column number out of range gives kBadArgument.
TEST_F(MasterLinkTest, ColumnQueriesDescribeTheCursorsColumns) {
    TZadCursor& cursor = NewCursor(auftrag);
    EXPECT_EQ(cursor.GetColumnCount(), 4);
    EXPECT_EQ(cursor.GetColumnType(2), kColumnLink);
    EXPECT_EQ(cursor.GetEnumOrdinal(4, u"bezahlt"), 2);
    EXPECT_EQ(cursor.GetEnumOrdinal(4, u"storniert"), 0);
    zad::TZadColumnDescription description;
    ASSERT_EQ(cursor.GetColumnDescription(2, description), 0);
    EXPECT_EQ(description.Name, "Kunde");
    EXPECT_EQ(description.Extra, "Kunde");
    WideString text;
    // The text the linked table shows for its record.
    ASSERT_EQ(cursor.GetLinkText(2, 3, text), 0);
    WideString shown;
    // The expected text is asked of Kunde itself, so the test holds whatever display text the
    // table makes. The check for an empty text is needed because two empty ones would also be
    // equal.
    ASSERT_EQ(session->GetRelation(static_cast<uint16_t>(kunde))->GetRecordDisplayText(3, shown),
              0);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, shown);
    // Numbers outside the columns, and a link that cannot be shown.
    for (int32_t column : {0, 5, -1}) {
        EXPECT_EQ(cursor.GetColumnType(column), TZadCursor::kBadArgument) << column;
        EXPECT_EQ(cursor.GetEnumOrdinal(column, u"offen"), TZadCursor::kBadArgument) << column;
        EXPECT_EQ(cursor.GetColumnDescription(column, description), TZadCursor::kBadArgument);
        EXPECT_EQ(cursor.GetLinkText(column, 1, text), TZadCursor::kBadArgument) << column;
    }
    // Column 1 exists but is no Link column, and Kunde has no record 99; both give the same code
    // as a column out of range.
    EXPECT_EQ(cursor.GetLinkText(1, 1, text), TZadCursor::kBadArgument);
    EXPECT_EQ(cursor.GetLinkText(2, 99, text), TZadCursor::kBadArgument);
}

// A relation whose steps to the next key fail with a read error once told.
class FailingKeys : public MemRelation {
public:
    using MemRelation::MemRelation;
    // The fault hits the step to a further key, not the search for the first one, so linking to a
    // master without items still works. The error is both recorded in the services and returned
    // negated, and the test checks both.
    int16_t NextKey(int16_t index, uint8_t* key) override {
        if (FailSteps) {
            SetError(zad::kMsgReadError);
            return -zad::kMsgReadError;
        }
        return MemRelation::NextKey(index, key);
    }
    bool FailSteps = false;
};

// Kopf (Name, Nr; its id index on Name) and Posten (Betrag, Kopf linked to
// Kopf), held in memory: the engine table makes no new record through an
// accessor until it runs its triggers. Kopf 1 Meier, 2 Koch; Posten 1 of
// Koch.
class DetailInsertTest : public SessionFixture {
protected:
    // AddRelation takes over the relations and leaves the unique_ptrs empty, so heads, items and
    // failing are set before the moves. Links are resolved once both relations are in the session,
    // because the column in Posten gives its target by name.
    DetailInsertTest() : SessionFixture(45) {
        EXPECT_EQ(OpenDatabase(), 0);
        auto head = std::make_unique<MemRelation>(session->GetServices(), 5, "Kopf.dat");
        head->AddColumn("Name", kColumnString, 0, 20);
        head->AddColumn("Nr", kColumnRecordId);
        MemRelation& heads = *head;
        kopf = session->AddRelation(std::move(head));
        auto item = std::make_unique<FailingKeys>(session->GetServices(), 5, "Posten.dat");
        failing = item.get();
        item->AddColumn("Betrag", kColumnLongInt);
        item->AddColumn(std::make_unique<zad::TZadAdlColumnDef>("Kopf", "Kopf", 0, kColumnLink));
        MemRelation& items = *item;
        posten = session->AddRelation(std::move(item));
        EXPECT_GT(kopf, 0);
        EXPECT_GT(posten, 0);
        EXPECT_GE(heads.CreateIndexFromText("sys_Inr", u"Nr", {}, 100, false), 0);
        // This index makes Name the column that InsertByKey fills; Posten gets no such index,
        // which the last test uses.
        EXPECT_GE(heads.CreateIndexFromText("sys_Id", u"Name", {}, 100, false), 0);
        EXPECT_GE(items.CreateIndexFromText("KopfIdx", u"Kopf", {}, 100, false), 0);
        session->ResolveLinks(1);
        for (const char* name : {"Meier", "Koch"}) {
            std::vector<uint8_t> record(static_cast<size_t>(heads.GetRecordSize()), 0);
            heads.SetString(record.data(), 1, name);
            EXPECT_EQ(heads.AssignRecordId(record.data()), 0);
            EXPECT_GT(heads.AppendRecord(record.data(), nullptr), 0);
        }
        std::vector<uint8_t> record(static_cast<size_t>(items.GetRecordSize()), 0);
        items.SetLongInt(record.data(), 1, 5);
        items.SetLinkField(record.data(), 2, 2, false);
        EXPECT_GT(items.AppendRecord(record.data(), nullptr), 0);
    }
    ~DetailInsertTest() override { TZadCursorTable::Shutdown(); }

    TZadCursor& NewCursor(int16_t slot) {
        const int16_t n = TZadCursorTable::Create("Cursor", static_cast<uint16_t>(slot), *session);
        EXPECT_GT(n, 0);
        return *TZadCursorTable::Get(n);
    }
    // Null and empty both give -1, so a check for <= 0 covers an unset link whether it is held as
    // null, as empty or as 0.
    static int64_t Field(TZadCursor& cursor, int32_t column) {
        TZadVariant value;
        cursor.Accessor().GetFieldValue(column, value);
        return value.IsNull() || value.IsEmpty() ? -1 : value.Value;
    }
    static TZadVariant Number(int64_t n) {
        TZadVariant v;
        v.SetInteger(n);
        return v;
    }

    int16_t kopf = 0, posten = 0;
    FailingKeys* failing = nullptr;
};

// The master stands on Koch, record 2, and the detail is linked to the same record, so
// InsertDetail has to put 2 into the link field before the record is posted.
TEST_F(DetailInsertTest, InsertDetailFillsTheLinkFieldsFromTheMaster) {
    TZadCursor& master = NewCursor(kopf);
    TZadCursor& detail = NewCursor(posten);
    ASSERT_EQ(master.GotoRecNo(2), 2);
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 2, u"", u""), 0) << Message();
    ASSERT_EQ(MasterLinkTest::Shown(detail), (std::vector<int32_t>{1}));
    for (std::u16string_view link :
         {std::u16string_view(), std::u16string_view(u" Posten[Kopf]= Kopf[Nr]")}) {
        // Setting LinkSpec directly sends the first round through the Link column and the second
        // through a link text. Each round posts one item, which gives the records 2 and 3 expected
        // below.
        detail.LinkSpec = WideString(link);
        ASSERT_EQ(detail.InsertDetail(master.CursorNo), 0) << Message();
        EXPECT_EQ(Field(detail, 2), 2);
        ASSERT_EQ(detail.Accessor().SetFieldValue(1, Number(7)), 0);
        ASSERT_EQ(detail.PostInsert(), 0) << Message();
    }
    EXPECT_EQ(session->LinkModel().GetTemporaryCount(), 0);
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 2, u"", u""), 0);
    EXPECT_EQ(MasterLinkTest::Shown(detail), (std::vector<int32_t>{1, 2, 3}));
    // Without a master the new record stays unlinked.
    ASSERT_EQ(detail.InsertDetail(0), 0);
    EXPECT_LE(Field(detail, 2), 0);
    EXPECT_EQ(detail.CancelInsert(), 0);
}

// A set cut short by a read error would look like a smaller but valid one, so the link has to fail
// as a whole. Koch gets three items to make steps after the first necessary.
TEST_F(DetailInsertTest, AReadErrorFailsTheLinkInsteadOfShowingAShortSet) {
    TZadCursor& master = NewCursor(kopf);
    TZadCursor& detail = NewCursor(posten);
    // Koch's second and third item: a step after the first fails.
    std::vector<uint8_t> record(static_cast<size_t>(failing->GetRecordSize()), 0);
    for (int anzahl : {6, 7}) {
        failing->SetLongInt(record.data(), 1, anzahl);
        failing->SetLinkField(record.data(), 2, 2, false);
        ASSERT_GT(failing->AppendRecord(record.data(), nullptr), 0);
    }
    ASSERT_EQ(detail.SetMasterLink(master.CursorNo, 2, u"", u""), 0);
    ASSERT_EQ(detail.GetRecordCount(), 3);
    failing->FailSteps = true;
    // Clears what earlier calls may have left, so that the code read below comes from the failing
    // link.
    session->GetServices()->ClearError();
    // Meier has no items, so this link succeeds although the steps now fail. It sets MasterRecNo
    // to 1, the value that has to survive the failure of the next link.
    EXPECT_EQ(detail.SetMasterLink(master.CursorNo, 1, u"", u""), 0);
    EXPECT_EQ(detail.SetMasterLink(master.CursorNo, 2, u"", u""), -zad::kMsgReadError);
    EXPECT_EQ(LastError(), -zad::kMsgReadError);
    EXPECT_EQ(detail.CursorFirst(), TZadCursor::kNoSuchRecord);
    EXPECT_EQ(detail.MasterRecNo, 1);
    failing->FailSteps = false;
    EXPECT_EQ(detail.SetMasterLink(master.CursorNo, 2, u"", u""), 0);
    EXPECT_EQ(detail.GetRecordCount(), 3);
}

// InsertByKey opens a new record with the key in the column of the id index and leaves it
// unposted; after PostInsert it is the third beside Meier and Koch.
TEST_F(DetailInsertTest, InsertByKeyWritesTheIdKeyIntoTheNewRecord) {
    TZadCursor& cursor = NewCursor(kopf);
    ASSERT_EQ(cursor.InsertByKey(u"Wagner"), 0) << Message();
    AnsiString name;
    cursor.Accessor().GetFieldAsString(1, name);
    EXPECT_EQ(name, "Wagner");
    ASSERT_EQ(cursor.PostInsert(), 0) << Message();
    EXPECT_EQ(cursor.GetRecordCount(), 3);
    // A relation without an id index takes no key.
    TZadCursor& items = NewCursor(posten);
    // The refused insert must not leave the accessor in an open edit, hence the look at its state
    // afterwards.
    EXPECT_EQ(items.InsertByKey(u"x"), TZadCursor::kPostFailed);
    EXPECT_EQ(items.Accessor().GetEditState(), zad::IZadAccessor::kNotEditing);
}

}  // namespace
}  // namespace sessiontest
