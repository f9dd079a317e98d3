#include <gtest/gtest.h>

#include <algorithm>

#include "engine/language/core_calculations.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/sql/accessor_fixture.h"

namespace accessortest {
namespace {

using testsupport::MemRelation;

// Waren with 12 rows, in memory or as an engine table. In memory Ort
// defaults to 'Berlin' and Preis is doubled on every write; the engine
// table has no column expressions.
class EditingBase : public AccessorTest {
protected:
    void OpenEditing(Backend backend) {
        if (backend == Backend::kMemory) {
            waren.GetColumnDef(kOrt)->SetCalculation(
                std::make_unique<zad::TZadTplCalculation>(&services, u"'Berlin'"));
            waren.GetColumnDef(kPreis)->Flags |=
                zad::kColumnFlagExprKind1 | zad::kColumnFlagExprKind4;
            waren.GetColumnDef(kPreis)->SetCalculation(
                std::make_unique<zad::TZadTplCalculation>(&services, u"Preis * 2"));
        }
        OpenWith(backend, Generated(12));
    }

    bool Expressions() const { return table == nullptr; }
    int32_t Count() { return Relation().GetRecordCount(); }

    std::vector<uint8_t> Stored(int32_t recNo) {
        std::vector<uint8_t> record(static_cast<size_t>(Relation().GetRecordSize()));
        EXPECT_EQ(Relation().ReadRecord(recNo, record.data()), 0);
        return record;
    }
    double PreisOf(int32_t recNo) {
        std::vector<uint8_t> record = Stored(recNo);
        double value = 0;
        Relation().GetFloatField(record.data(), kPreis, value);
        return value;
    }
    AnsiString StoredName(int32_t recNo) {
        std::vector<uint8_t> record = Stored(recNo);
        AnsiString value;
        Relation().GetStringField(record.data(), kName, value);
        return value;
    }
    // The session holds no record lock: in memory none is counted, an
    // engine table's lock file names none for this session.
    bool NoRecordLockLeft() {
        if (table == nullptr) return waren.LockedRecords().empty();
        return table->LockFile() == nullptr || table->LockFile()->LockedRecordNo() == 0;
    }
    std::u16string LastError() { return services.GetErrorMessage(); }
};

// What holds for both relations.
class EditingTest : public EditingBase, public ::testing::WithParamInterface<Backend> {
protected:
    EditingTest() { OpenEditing(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Relations, EditingTest,
                         ::testing::Values(Backend::kMemory, Backend::kEngineTable), BackendName);

// What only the in-memory relation can show (failures injected, a result
// set's deletions).
class MemoryEditingTest : public EditingBase {
protected:
    MemoryEditingTest() { OpenEditing(Backend::kMemory); }
};

TEST_P(EditingTest, RightsAreCheckedBeforeAnythingChanges) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(3), 0);
    Relation().SetFlags(zad::kRelationRightModify);
    EXPECT_EQ(a->NewRecord(), -34);
    EXPECT_EQ(services.LastErrorCode, -34);
    EXPECT_EQ(a->DuplicateRecord(), -34);
    EXPECT_EQ(a->AppendRecord(), -34);
    EXPECT_EQ(a->GetRecNo(), 3);
    EXPECT_EQ(a->GetEditState(), 0);
    EXPECT_EQ(Count(), 12);

    Relation().SetFlags(zad::kRelationRightAppend);
    EXPECT_EQ(a->ModifyRecord(), -160);
    EXPECT_EQ(LastError(), u"Schreibrecht für Tabelle Waren fehlt");
    EXPECT_EQ(a->GetEditState(), 0);
}

TEST_P(EditingTest, DefaultsAtNewRecordAndInsertExpressionsAtAppend) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(4), 0);
    ASSERT_EQ(a->NewRecord(), 0);
    EXPECT_EQ(a->GetEditState(), zad::IZadAccessor::kInserting);
    AnsiString ort;
    a->GetFieldAsString(kOrt, ort);
    EXPECT_EQ(ort, Expressions() ? "Berlin" : "");
    ASSERT_EQ(a->SetFieldAsString(kName, "Neumann", 0), 0);
    ASSERT_EQ(a->SetFieldAsString(kPreis, "21", 0), 0);
    ASSERT_EQ(a->PostRecord(), 0);
    EXPECT_EQ(a->GetRecNo(), 13);
    EXPECT_EQ(a->GetEditState(), 0);
    EXPECT_DOUBLE_EQ(PreisOf(13), Expressions() ? 42.0 : 21.0);
    EXPECT_EQ(StoredName(13), "Neumann");
    // The buffer now holds the stored record with its RecordId.
    int32_t id = 0;
    ASSERT_EQ(a->GetRecordId(id), 0);
    EXPECT_EQ(id, 13);
    EXPECT_EQ(NameOf(*a), "Neumann");
}

TEST_P(EditingTest, CancelledInsertGivesTheRecordIdBackAndReturns) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(5), 0);
    ASSERT_EQ(a->NewRecord(), 0);
    int32_t drawn = 0;
    ASSERT_EQ(a->GetRecordId(drawn), 0);
    EXPECT_EQ(drawn, 13);
    ASSERT_EQ(a->SetMemoString(kNotiz, "verworfen"), 0);
    EXPECT_EQ(a->Cancel(), 0);
    EXPECT_EQ(a->GetRecNo(), 5);
    EXPECT_EQ(a->GetEditState(), 0);
    EXPECT_EQ(NameOf(*a), Rows()[4].Name);
    EXPECT_FALSE(a->IsPendingColumn(kNotiz));

    ASSERT_EQ(a->NewRecord(), 0);
    int32_t again = 0;
    ASSERT_EQ(a->GetRecordId(again), 0);
    EXPECT_EQ(again, drawn);
    AnsiString memo;
    EXPECT_EQ(a->GetMemoString(kNotiz, memo, -1), 0);
    EXPECT_EQ(memo, "");
}

TEST_P(EditingTest, DuplicateCopiesContentsButNotTheRecordId) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(2), 0);
    ASSERT_EQ(a->ModifyRecord(), 0);
    ASSERT_EQ(a->SetMemoString(kNotiz, "Eine Notiz"), 0);
    ASSERT_EQ(a->SetBlobString(kBild, std::string("\x01\x02Bilddaten", 11)), 0);
    ASSERT_EQ(a->SetWideMemoString(kText, u"Grüße"), 0);
    ASSERT_EQ(a->PostRecord(), 0);

    ASSERT_EQ(a->DuplicateRecord(), 0);
    ASSERT_EQ(a->PostRecord(), 0);
    ASSERT_EQ(a->GetRecNo(), 13);
    AnsiString memo, blob;
    WideString wide;
    EXPECT_EQ(a->GetMemoString(kNotiz, memo, -1), 0);
    EXPECT_EQ(a->GetBlobString(kBild, blob, -1), 0);
    EXPECT_EQ(a->GetWideMemoString(kText, wide), 0);
    EXPECT_EQ(memo, "Eine Notiz");
    EXPECT_EQ(blob, std::string("\x01\x02Bilddaten", 11));
    EXPECT_EQ(wide, u"Grüße");
    EXPECT_EQ(NameOf(*a), Rows()[1].Name);
    int32_t id = 0;
    ASSERT_EQ(a->GetRecordId(id), 0);
    EXPECT_EQ(id, 13);
    // The copy has contents of its own.
    const std::vector<uint8_t> first = Stored(2);
    const std::vector<uint8_t> copy = Stored(13);
    EXPECT_NE(Relation().GetBlobRef(first.data(), kNotiz),
              Relation().GetBlobRef(copy.data(), kNotiz));
}

TEST_P(EditingTest, NothingPendingOrNoCurrentRecordGives19) {
    auto a = MakeAccessor();
    EXPECT_EQ(a->PostRecord(), kNoRecord);
    ASSERT_EQ(a->GotoRecord(6), 0);
    a->NoCurrent = true;
    EXPECT_EQ(a->DeleteRecord(), kNoRecord);
    EXPECT_EQ(Count(), 12);
    // A positioning clears it.
    ASSERT_EQ(a->GotoRecord(7), 0);
    EXPECT_FALSE(a->NoCurrent);
    // An edit of a record the accessor no longer stands on is not posted.
    ASSERT_EQ(a->ModifyRecord(), 0);
    ASSERT_EQ(a->GotoRecord(8), 0);
    EXPECT_EQ(a->PostRecord(), kNoRecord);
    EXPECT_EQ(services.LastErrorCode, kNoRecord);
    EXPECT_EQ(a->Cancel(), 0);
}

TEST_P(EditingTest, TheDefaultAccessorKeepsItsRecordWhileAnotherAppends) {
    // The default accessor edits record 3.
    ASSERT_EQ(deflt->GotoRecord(3), 0);
    ASSERT_EQ(deflt->ModifyRecord(), 0);
    ASSERT_EQ(deflt->SetFieldAsString(kName, "Geändert", 0), 0);

    auto a = MakeAccessor();
    ASSERT_EQ(a->NewRecord(), 0);
    ASSERT_EQ(a->SetFieldAsString(kName, "Zusatz", 0), 0);
    ASSERT_EQ(a->SetFieldAsString(kPreis, "5", 0), 0);
    ASSERT_EQ(a->PostRecord(), 0);
    // The insert expression read the new record through the default
    // accessor.
    EXPECT_DOUBLE_EQ(PreisOf(13), Expressions() ? 10.0 : 5.0);

    EXPECT_EQ(NameOf(*deflt), "Geändert");
    ASSERT_EQ(deflt->PostRecord(), 0);
    EXPECT_EQ(StoredName(3), "Geändert");

    // Browsing, it still shows its record after another append.
    ASSERT_EQ(deflt->GotoRecord(5), 0);
    EXPECT_EQ(NameOf(*deflt), Rows()[4].Name);
    ASSERT_EQ(a->NewRecord(), 0);
    ASSERT_EQ(a->SetFieldAsString(kName, "Noch einer", 0), 0);
    ASSERT_EQ(a->AppendRecord(), 0);
    EXPECT_EQ(NameOf(*deflt), Rows()[4].Name);
    EXPECT_EQ(deflt->GetRecNo(), 5);
}

TEST_P(EditingTest, ASecondEditorIsRefusedOnce) {
    auto a = MakeAccessor();
    auto b = MakeAccessor("Other");
    ASSERT_EQ(a->GotoRecord(5), 0);
    ASSERT_EQ(b->GotoRecord(5), 0);
    ASSERT_EQ(a->ModifyRecord(), 0);
    EXPECT_TRUE(a->IsEditingRecord(5));
    services.LockTimeout = 0;
    services.ClearError();
    EXPECT_EQ(b->ModifyRecord(), -105);
    EXPECT_EQ(b->LockAttempts(), 1);
    EXPECT_EQ(services.LastErrorCode, -105);
    EXPECT_EQ(b->GetEditState(), 0);
    ASSERT_EQ(a->PostRecord(), 0);
    EXPECT_EQ(b->ModifyRecord(), 0);
    EXPECT_EQ(b->Cancel(), 0);
    EXPECT_TRUE(NoRecordLockLeft());
}

TEST_F(MemoryEditingTest, FailedLocksAndReadsLeaveNothingStale) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(4), 0);
    EXPECT_EQ(NameOf(*a), Rows()[3].Name);

    // A failed read answers its code, never the record read before.
    ASSERT_EQ(a->GotoRecord(6), 0);
    waren.FailCall(MemRelation::Call::kBeginRead, 1, -110);
    TZadVariant value;
    EXPECT_EQ(a->FetchFieldValue(3, kName, value), -110);
    EXPECT_FALSE(value.Kind == zad::kVariantString && !value.Str.empty());
    EXPECT_EQ(a->FetchFieldValue(3, kName, value), 0);
    EXPECT_EQ(rtl::WideToAnsi(value.Str), Rows()[5].Name);

    // The record lock's read bracket fails: no edit begins.
    waren.FailCall(MemRelation::Call::kBeginRead, 1, -110);
    EXPECT_EQ(a->ModifyRecord(), -110);
    EXPECT_EQ(a->GetEditState(), 0);

    // The post's write bracket fails: the edit stays, and posts later.
    ASSERT_EQ(a->ModifyRecord(), 0);
    ASSERT_EQ(a->SetFieldAsString(kName, "Später", 0), 0);
    waren.FailCall(MemRelation::Call::kBeginWrite, 1, -110);
    EXPECT_EQ(a->PostRecord(), -110);
    EXPECT_EQ(a->GetEditState(), zad::IZadAccessor::kEditing);
    EXPECT_EQ(a->PostRecord(), 0);
    EXPECT_EQ(StoredName(6), "Später");

    // The deletion's write bracket fails: the accessor stays on the record.
    waren.FailCall(MemRelation::Call::kBeginWrite, 1, -110);
    EXPECT_EQ(a->DeleteRecord(), -110);
    EXPECT_EQ(a->GetRecNo(), 6);
    EXPECT_EQ(waren.GetRecordCount(), 12);
}

// Deleting in index order, and accessors on the record that moves.
TEST_P(EditingTest, DeletingMovesOnAndTheMovedRecordIsFollowed) {
    auto a = MakeAccessor();
    a->SetAccess(2, nameIndex);
    std::vector<int32_t> order;
    for (int16_t r = a->First(); r == 0; r = a->Next()) order.push_back(a->GetRecNo());
    ASSERT_EQ(order.size(), 12u);

    // b stands on the last record, which the deletion moves.
    auto b = MakeAccessor("Follower");
    std::vector<std::pair<int32_t, int32_t>> heard;
    b->SetRenumberHandler([&](int32_t d, int32_t m) { heard.emplace_back(d, m); });
    ASSERT_EQ(b->GotoRecord(12), 0);
    const AnsiString movedName = NameOf(*b);

    // Delete one in the middle of the index order (not record 12): a goes
    // on to the next one.
    size_t at = 2;
    while (order[at] == 12) ++at;
    ASSERT_EQ(a->GotoPosition(static_cast<int32_t>(at + 1)), order[at]);
    const int32_t deleted = order[at];
    ASSERT_EQ(a->DeleteRecord(), 0);
    const int32_t next = order[at + 1] == 12 ? deleted : order[at + 1];
    EXPECT_EQ(a->GetRecNo(), next);
    EXPECT_EQ(b->GetRecNo(), deleted);
    EXPECT_EQ(NameOf(*b), movedName);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(deleted, 12));

    // Deleting the last of the order leaves the accessor on the new last.
    ASSERT_EQ(a->Last(), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    std::vector<int32_t> rest;
    for (int16_t r = a->First(); r == 0; r = a->Next()) rest.push_back(a->GetRecNo());
    ASSERT_EQ(a->Last(), 0);
    EXPECT_EQ(a->GetRecNo(), rest.back());
    EXPECT_EQ(rest.size(), 10u);
}

// The record being edited moves into the place of one another accessor
// deletes: the edit follows it, posts there and leaves no record lock.
TEST_F(MemoryEditingTest, AnEditFollowsItsRecordWhenADeletionMovesIt) {
    auto editor = MakeAccessor("Editor");
    ASSERT_EQ(editor->GotoRecord(12), 0);
    ASSERT_EQ(editor->ModifyRecord(), 0);
    ASSERT_EQ(editor->SetFieldAsString(kName, "Verschoben", 0), 0);
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(3), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    EXPECT_EQ(editor->GetRecNo(), 3);
    EXPECT_EQ(editor->GetEditRecNo(), 3);
    EXPECT_EQ(NameOf(*editor), "Verschoben");
    // Another accessor is refused the moved record while it is edited.
    ASSERT_EQ(a->GotoRecord(3), 0);
    EXPECT_EQ(a->ModifyRecord(), -105);
    ASSERT_EQ(editor->PostRecord(), 0);
    EXPECT_EQ(StoredName(3), "Verschoben");
    EXPECT_EQ(Count(), 11);
    EXPECT_TRUE(NoRecordLockLeft());
}

// An engine table holds one record lock per session: while one accessor
// edits a record, another of the same session cannot delete another record.
// A deletion in a transaction moves a record that the session then edits;
// committed, the edit posts on the new number, rolled back it follows the
// record back to its old number, with its record lock.
class TableEditingTest : public EditingBase {
protected:
    TableEditingTest() { OpenEditing(Backend::kEngineTable); }

    void EndTransaction(bool commit) {
        services.TransactionState = zad::kTransactionNone;
        if (commit) {
            table->CommitUndoLog();
        } else {
            table->RollbackUndoLog();
        }
        while (table->GetWriteLockCount() > 0) table->EndWrite();
    }
    int32_t LockedRecord() { return table->LockFile()->LockedRecordNo(); }
};

TEST_F(TableEditingTest, TheSessionsOneRecordLockRefusesADeletionElsewhere) {
    auto editor = MakeAccessor("Editor");
    ASSERT_EQ(editor->GotoRecord(12), 0);
    ASSERT_EQ(editor->ModifyRecord(), 0);
    ASSERT_EQ(editor->SetFieldAsString(kName, "Bleibt", 0), 0);
    EXPECT_EQ(LockedRecord(), 12);
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(3), 0);
    services.ClearError();
    EXPECT_EQ(a->DeleteRecord(), -105);
    EXPECT_EQ(services.LastErrorCode, -105);
    EXPECT_EQ(a->GetRecNo(), 3);
    EXPECT_EQ(Count(), 12);
    EXPECT_EQ(editor->GetRecNo(), 12);
    ASSERT_EQ(editor->PostRecord(), 0);
    EXPECT_EQ(StoredName(12), "Bleibt");
    EXPECT_TRUE(NoRecordLockLeft());
    // Without the edit the deletion goes through.
    EXPECT_EQ(a->DeleteRecord(), 0);
    EXPECT_EQ(StoredName(3), "Bleibt");
}

TEST_F(TableEditingTest, APhysicalDeleteMovesOnToTheNextNumber) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(4), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    EXPECT_EQ(a->GetRecNo(), 5);
    EXPECT_EQ(NameOf(*a), Rows()[4].Name);
    // The last record: the accessor stays on the new last.
    ASSERT_EQ(a->GotoRecord(11), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    EXPECT_EQ(a->GetRecNo(), 10);
    EXPECT_EQ(Count(), 10);
}

TEST_F(TableEditingTest, AnEditOfAMovedRecordFollowsItThroughCommitAndRollback) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        const int32_t last = Count();
        const AnsiString third = StoredName(3);
        auto editor = MakeAccessor("Editor");
        std::vector<std::pair<int32_t, int32_t>> heard;
        editor->SetRenumberHandler([&](int32_t d, int32_t m) { heard.emplace_back(d, m); });
        ASSERT_EQ(editor->GotoRecord(last), 0);

        services.TransactionState = zad::kTransactionRunning;
        auto a = MakeAccessor();
        ASSERT_EQ(a->GotoRecord(3), 0);
        ASSERT_EQ(a->DeleteRecord(), 0);
        ASSERT_EQ(editor->GetRecNo(), 3);
        ASSERT_EQ(editor->ModifyRecord(), 0);
        EXPECT_EQ(LockedRecord(), 3);
        ASSERT_EQ(editor->SetFieldAsString(kName, commit ? "Festgelegt" : "Zurueck", 0), 0);
        if (commit) {
            ASSERT_EQ(editor->PostRecord(), 0);
            EndTransaction(true);
            EXPECT_EQ(Count(), last - 1);
            EXPECT_EQ(StoredName(3), "Festgelegt");
            EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{3, last}}));
        } else {
            EndTransaction(false);
            // Back on its old number with the edit and its record lock.
            EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{3, last}, {last, 3}}));
            EXPECT_EQ(editor->GetRecNo(), last);
            EXPECT_EQ(editor->GetEditRecNo(), last);
            EXPECT_EQ(LockedRecord(), last);
            EXPECT_EQ(NameOf(*editor), "Zurueck");
            ASSERT_EQ(Count(), last);
            ASSERT_EQ(editor->PostRecord(), 0);
            EXPECT_EQ(StoredName(last), "Zurueck");
            EXPECT_EQ(StoredName(3), third);
        }
        EXPECT_TRUE(NoRecordLockLeft());
    }
}

TEST_F(MemoryEditingTest, PhysicalDeletesMoveOnForATableAndStayForAResultSet) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(4), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    EXPECT_EQ(a->GetRecNo(), 5);
    waren.SetResultSet(true);
    ASSERT_EQ(a->GotoRecord(4), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    EXPECT_EQ(a->GetRecNo(), 4);
    // The last record: the accessor stays on the new last.
    ASSERT_EQ(a->GotoRecord(10), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    EXPECT_EQ(a->GetRecNo(), 9);
}

// A relation whose deletion reports the record gone and then fails, as a
// cascade to a child table may.
class FailingCascade : public MemRelation {
public:
    using MemRelation::MemRelation;
    int16_t DeleteRecord(uint8_t* record, int32_t recNo) override {
        const int16_t result = MemRelation::DeleteRecord(record, recNo);
        return result < 0 ? result : int16_t{-180};
    }
};

TEST(AccessorDeleteTest, AFailedCascadeLeavesTheAccessorWhereTheNoticePutIt) {
    zad::TZadServices services{1};
    FailingCascade table{&services, 5, "Kopf.dat"};
    table.AddColumn("Wert", zad::kColumnLongInt);
    table.Activate(0);
    testsupport::FakeLocalSession session{1, &services};
    session.Attach(1, &table);
    for (int i = 1; i <= 5; ++i) {
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()), 0);
        table.SetLongInt(record.data(), 1, i);
        table.AppendRecord(record.data(), nullptr);
    }
    TZadAccessor a(session, "Kopf_Accessor", 1);
    ASSERT_EQ(a.GotoRecord(2), 0);
    EXPECT_EQ(a.DeleteRecord(), -180);
    EXPECT_EQ(table.GetRecordCount(), 4);
    // Record 2 went: the accessor moved on and did not go back to "2".
    EXPECT_EQ(a.GetRecNo(), 3);
}

}  // namespace
}  // namespace accessortest

namespace accessortest {
namespace {

TEST_P(EditingTest, DeletingInARangeStaysInTheRange) {
    auto a = MakeAccessor();
    a->SetAccess(2, nameIndex);
    ASSERT_EQ(a->SetRangeFromTexts(nameIndex, u"Fischer,", u',', u"Koch,"), 0);
    const auto walk = [&] {
        std::vector<int32_t> seen;
        for (int16_t r = a->First(); r == 0; r = a->Next()) seen.push_back(a->GetRecNo());
        return seen;
    };
    std::vector<int32_t> range = walk();
    ASSERT_GE(range.size(), 3u);
    // The first of the range: the accessor goes on to the second.
    ASSERT_EQ(a->First(), 0);
    const int32_t second = range[1] == Count() ? range[0] : range[1];
    ASSERT_EQ(a->DeleteRecord(), 0);
    EXPECT_EQ(a->GetRecNo(), second);
    // The last of the range: the accessor stands on the new last one, not on
    // the first record after the range.
    ASSERT_EQ(a->Last(), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    const int32_t at = a->GetRecNo();
    EXPECT_TRUE(a->HasCurrentRecord());
    EXPECT_EQ(at, walk().back());
}

}  // namespace
}  // namespace accessortest
