/*
 * Tests which state a dataset is in after editing calls, which message a refused call gives and
 * which rows remain stored. Prepare brings a small table into a starting state, a table of cases
 * runs one operation from it, and the later tests follow single paths in detail: moves that post,
 * cancelled inserts, handlers that abort and overrides that fail. An edit works on a buffer;
 * RowValue and RowCount look at the stored rows, so comparing the two shows whether a change was
 * written.
 */
#include <functional>

#include "platform/db/db_messages.h"
#include "tests/platform/db/dataset_fixture.h"

namespace dbtest {
namespace {

// The order matters: SetupName uses the value as an index into its list of names, so a new setup
// needs its name at the same place.
enum class Setup { Closed, Browse, Empty, Edit, Insert, ReadOnly };

struct StateCase {
    Setup setup;
    const char* operation;
    std::function<void(MemDataSet&)> run;
    TDataSetState state;  // after the operation, when nothing is raised
    int rows;             // rows stored afterwards, when nothing is raised
    std::string_view message;
};

// Starts from three rows, or none for Empty, open and on the first record. Edit leaves a changed
// Name waiting, so a following move or Post has something to write; Insert leaves its record
// untouched.
std::unique_ptr<MemDataSet> Prepare(Setup setup) {
    auto ds = MakeDocuments(setup == Setup::Empty ? 0 : 3);
    switch (setup) {
        case Setup::Closed: ds->Close(); break;
        case Setup::Edit:
            ds->Edit();
            ds->FieldByName("Name")->SetAsString("geändert");
            break;
        case Setup::Insert: ds->Insert(); break;
        case Setup::ReadOnly:
            ds->Close();
            ds->SetReadOnly(true);
            ds->Open();
            break;
        default: break;
    }
    return ds;
}

const char* SetupName(Setup setup) {
    static const char* names[] = {"closed", "browse", "empty", "edit", "insert", "read-only"};
    return names[static_cast<int>(setup)];
}

TEST(DataSetStates, EachOperationInEachState) {
    const auto first = [](MemDataSet& ds) { ds.First(); };
    const auto next = [](MemDataSet& ds) { ds.Next(); };
    const auto edit = [](MemDataSet& ds) { ds.Edit(); };
    const auto insert = [](MemDataSet& ds) { ds.Insert(); };
    const auto append = [](MemDataSet& ds) { ds.Append(); };
    const auto post = [](MemDataSet& ds) {
        // Nummer is a required column, so a new record gets a value before it is posted; 99 is not
        // among the prepared numbers.
        if (ds.State() == dsInsert) ds.FieldByName("Nummer")->SetAsInteger(99);
        ds.Post();
    };
    const auto cancel = [](MemDataSet& ds) { ds.Cancel(); };
    const auto del = [](MemDataSet& ds) { ds.Delete(); };
    const auto setField = [](MemDataSet& ds) { ds.FieldByName("Name")->SetAsString("x"); };
    const auto refresh = [](MemDataSet& ds) { ds.Refresh(); };
    const std::string_view closed = kSDataSetClosed;

    // Some results are easy to miss. Edit on an empty table turns into an insert. Leaving an
    // untouched insert by First or a second Insert drops the new record, so three rows stay.
    // Delete during an edit removes the stored row, 3 to 2, but during an insert it only discards
    // the new record. Cancel on a closed dataset is accepted quietly.
    const StateCase cases[] = {
        {Setup::Closed, "First", first, dsInactive, 3, closed},
        {Setup::Closed, "Next", next, dsInactive, 3, closed},
        {Setup::Closed, "Edit", edit, dsInactive, 3, closed},
        {Setup::Closed, "Append", append, dsInactive, 3, closed},
        {Setup::Closed, "Post", post, dsInactive, 3, closed},
        {Setup::Closed, "Cancel", cancel, dsInactive, 3, ""},
        {Setup::Closed, "Delete", del, dsInactive, 3, closed},
        {Setup::Closed, "Refresh", refresh, dsInactive, 3, closed},
        {Setup::Browse, "First", first, dsBrowse, 3, ""},
        {Setup::Browse, "Next", next, dsBrowse, 3, ""},
        {Setup::Browse, "Edit", edit, dsEdit, 3, ""},
        {Setup::Browse, "Insert", insert, dsInsert, 3, ""},
        {Setup::Browse, "Append", append, dsInsert, 3, ""},
        {Setup::Browse, "Post", post, dsBrowse, 3, ""},
        {Setup::Browse, "Cancel", cancel, dsBrowse, 3, ""},
        {Setup::Browse, "Delete", del, dsBrowse, 2, ""},
        {Setup::Browse, "set a field", setField, dsBrowse, 3, kSNotEditing},
        {Setup::Browse, "Refresh", refresh, dsBrowse, 3, ""},
        {Setup::Empty, "First", first, dsBrowse, 0, ""},
        {Setup::Empty, "Edit", edit, dsInsert, 0, ""},
        {Setup::Empty, "Delete", del, dsBrowse, 0, kSDataSetEmpty},
        {Setup::Empty, "set a field", setField, dsBrowse, 0, kSNotEditing},
        {Setup::Edit, "First", first, dsBrowse, 3, ""},
        {Setup::Edit, "Edit", edit, dsEdit, 3, ""},
        {Setup::Edit, "Insert", insert, dsInsert, 3, ""},
        {Setup::Edit, "Post", post, dsBrowse, 3, ""},
        {Setup::Edit, "Cancel", cancel, dsBrowse, 3, ""},
        {Setup::Edit, "Delete", del, dsBrowse, 2, ""},
        {Setup::Edit, "set a field", setField, dsEdit, 3, ""},
        {Setup::Insert, "First", first, dsBrowse, 3, ""},
        {Setup::Insert, "Insert", insert, dsInsert, 3, ""},
        {Setup::Insert, "Post", post, dsBrowse, 4, ""},
        {Setup::Insert, "Cancel", cancel, dsBrowse, 3, ""},
        {Setup::Insert, "Delete", del, dsBrowse, 3, ""},
        {Setup::Insert, "set a field", setField, dsInsert, 3, ""},
        {Setup::ReadOnly, "Edit", edit, dsBrowse, 3, kSDataSetReadOnly},
        {Setup::ReadOnly, "Insert", insert, dsBrowse, 3, kSDataSetReadOnly},
        {Setup::ReadOnly, "Append", append, dsBrowse, 3, kSDataSetReadOnly},
        {Setup::ReadOnly, "Delete", del, dsBrowse, 3, kSDataSetReadOnly},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(std::string(SetupName(c.setup)) + ": " + c.operation);
        auto ds = Prepare(c.setup);
        const std::string message = MessageOf([&] { c.run(*ds); });
        EXPECT_EQ(message, c.message);
        // State and row count are compared even after an exception, so a refused call must also
        // leave both as listed.
        EXPECT_EQ(ds->State(), c.state);
        EXPECT_EQ(ds->RowCount(), c.rows);
    }
}

TEST(DataSetStates, AFieldChangedInEditIsPostedByTheNextMoveAndCancelledOtherwise) {
    auto ds = MakeDocuments(3);
    ds->Edit();
    ds->FieldByName("Name")->SetAsString("neu");
    EXPECT_TRUE(ds->Modified());
    // The move writes the edit to row 0 before it goes on; RowValue counts rows and columns from
    // 0, so column 1 is Name.
    ds->Next();
    EXPECT_EQ(ds->RowValue(0, 1).AsString(), "neu");

    ds->Edit();
    ds->FieldByName("Name")->SetAsString("verworfen");
    // The second edit is on record 2, since Next moved there; Cancel throws the buffer away and
    // the stored row keeps its value.
    ds->Cancel();
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Name2");
    EXPECT_EQ(ds->RowValue(1, 1).AsString(), "Name2");
}

TEST(DataSetStates, CancelAfterInsertReturnsToTheFormerRecord) {
    auto ds = MakeDocuments(5);
    ds->MoveBy(2);
    ASSERT_EQ(ds->FieldByName("Nummer")->AsInteger(), 3);
    ds->Insert();
    ds->FieldByName("Nummer")->SetAsInteger(77);
    ds->Cancel();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 3);
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_EQ(ds->RowCount(), 5);
}

TEST(DataSetStates, InsertPutsTheRecordBeforeTheCurrentOneAndAppendAtTheEnd) {
    auto ds = MakeDocuments(3);
    ds->Next();
    ds->Insert();
    ds->FieldByName("Nummer")->SetAsInteger(10);
    ds->Post();
    // The new record takes place 2, pushing the old second row to 3; with four rows stored, the
    // append then lands at 5.
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 10);
    EXPECT_EQ(ds->RecNo(), 2);
    ds->Append();
    ds->FieldByName("Nummer")->SetAsInteger(20);
    ds->Post();
    EXPECT_EQ(ds->RecNo(), 5);
    std::vector<int> order;
    for (ds->First(); !ds->Eof(); ds->Next()) order.push_back(ds->FieldByName("Nummer")->AsInteger());
    EXPECT_EQ(order, (std::vector<int>{1, 10, 2, 3, 20}));
}

TEST(DataSetStates, PostInBrowseDoesNothing) {
    auto ds = MakeDocuments(2);
    int beforePost = 0;
    ds->BeforePost = [&](TDataSet*) { ++beforePost; };
    ds->Post();
    EXPECT_EQ(beforePost, 0);
    EXPECT_EQ(ds->PostCount, 0);
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST(DataSetStates, AnAbortInBeforePostKeepsTheEditAndPostsNothing) {
    auto ds = MakeDocuments(2);
    ds->BeforePost = [](TDataSet*) { Abort(); };
    ds->Edit();
    ds->FieldByName("Name")->SetAsString("bleibt");
    // The abort comes before anything is written: the buffer still holds the new text while the
    // stored row has the old one.
    EXPECT_THROW(ds->Post(), EAbort);
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName("Name")->AsString(), "bleibt");
    EXPECT_EQ(ds->PostCount, 0);
    EXPECT_EQ(ds->RowValue(0, 1).AsString(), "Name1");

    ds->BeforePost = nullptr;
    ds->Post();
    EXPECT_EQ(ds->RowValue(0, 1).AsString(), "bleibt");
}

TEST(DataSetStates, AnAbortInBeforeDeleteOrBeforeInsertKeepsTheRows) {
    auto ds = MakeDocuments(3);
    ds->Next();
    ds->BeforeDelete = [](TDataSet*) { Abort(); };
    EXPECT_THROW(ds->Delete(), EAbort);
    EXPECT_EQ(ds->RowCount(), 3);
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 2);
    EXPECT_EQ(ds->DeleteCount, 0);

    // Append raises BeforeInsert too, and the aborted call leaves the dataset browsing on record
    // 2.
    ds->BeforeInsert = [](TDataSet*) { Abort(); };
    EXPECT_THROW(ds->Append(), EAbort);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 2);
}

TEST(DataSetStates, AnOnNewRecordThatRaisesLeavesNoInsertBehind) {
    auto ds = MakeDocuments(3);
    ds->Next();
    // Raises after a field is already set, when the insert has begun; the dataset must drop that
    // record and return to record 2.
    ds->OnNewRecord = [](TDataSet* d) {
        d->FieldByName("Nummer")->SetAsInteger(5);
        DatabaseError("kein neuer Datensatz");
    };
    EXPECT_EQ(MessageOf([&] { ds->Insert(); }), "kein neuer Datensatz");
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 2);
    EXPECT_EQ(ds->RowCount(), 3);
}

TEST(DataSetStates, APostErrorEventMayFailAbortOrRetry) {
    class RefusingPost : public MemDataSet {
    public:
        int Refusals = 1;

    protected:
        void InternalPost() override {
            // The count falls on each call, so the default of 1 refuses the first write and lets a
            // retry through to the base class.
            if (Refusals-- > 0) DatabaseError("Schreiben verweigert");
            MemDataSet::InternalPost();
        }
    };
    struct Case {
        TDataAction action;
        std::string_view message;
        TDataSetState state;
        int rows;
    };
    const Case cases[] = {
        {daFail, "Schreiben verweigert", dsInsert, 0},
        {daAbort, kSOperationAborted, dsInsert, 0},
        {daRetry, "", dsBrowse, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        RefusingPost ds;
        ds.AddColumn("Nummer", ftInteger);
        ds.Open();
        int calls = 0;
        // The handler chooses the outcome: daFail passes the original error on, daAbort replaces
        // it with an abort, and daRetry writes again. The first two leave the insert open with
        // nothing stored.
        ds.OnPostError = [&](TDataSet*, const rtl::Exception& e, TDataAction& action) {
            ++calls;
            EXPECT_EQ(e.Message(), "Schreiben verweigert");
            action = c.action;
        };
        ds.Append();
        ds.FieldByName("Nummer")->SetAsInteger(1);
        EXPECT_EQ(MessageOf([&] { ds.Post(); }), c.message);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ds.State(), c.state);
        EXPECT_EQ(ds.RowCount(), c.rows);
    }
}

TEST(DataSetStates, AFailedOpenClosesWhatWasOpenedAndCanOpenAgain) {
    class FailingOpen : public MemDataSet {
    public:
        bool Fail = true;
        int Closes = 0;

    protected:
        // Lets the base class open first and raises afterwards, so there is something opened that
        // has to be undone.
        void InternalOpen() override {
            MemDataSet::InternalOpen();
            if (Fail) DatabaseError("Öffnen gescheitert");
        }
        void InternalClose() override {
            ++Closes;
            MemDataSet::InternalClose();
        }
    };
    FailingOpen ds;
    ds.AddColumn("Nummer", ftInteger);
    int afterOpen = 0;
    ds.AfterOpen = [&](TDataSet*) { ++afterOpen; };
    EXPECT_EQ(MessageOf([&] { ds.Open(); }), "Öffnen gescheitert");
    EXPECT_FALSE(ds.Active());
    // The failed Open called InternalClose once and the fields are gone; AfterOpen did not fire.
    EXPECT_EQ(ds.Closes, 1);
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_EQ(afterOpen, 0);
    // The same object is used again, so leftovers of the failed attempt would show in the field
    // count.
    ds.Fail = false;
    ds.Open();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 1);
    EXPECT_EQ(afterOpen, 1);
}

}  // namespace
}  // namespace dbtest
