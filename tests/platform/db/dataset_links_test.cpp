/*
 * Tests how a dataset, its sources and the links on them keep in step: the window of buffered
 * records, held-back notices, master and detail, bookmarks and filters. MakeDocuments numbers its
 * rows from 1, so in an unchanged, unfiltered table Nummer also tells the record's place. Calls on
 * the dataset reach a link through its source, and the link's counters show which notices arrived.
 * Several tests reset these counters after the setup, so that only the step under test is counted.
 */
#include "platform/db/db_messages.h"
#include "tests/platform/db/dataset_fixture.h"

namespace dbtest {
namespace {

// A table with one source and one counting link. Members are destroyed in reverse order, so link
// and source go before the dataset they refer to.
struct Linked {
    std::unique_ptr<MemDataSet> ds;
    TDataSource source{nullptr};
    CountingLink link;
    int afterScroll = 0;

    explicit Linked(int rows, int buffers) : ds(MakeDocuments(rows)) {
        source.SetDataSet(ds.get());
        link.SetBufferCount(buffers);
        link.SetDataSource(&source);
        ds->AfterScroll = [this](TDataSet*) { ++afterScroll; };
    }
    ~Linked() { link.SetDataSource(nullptr); }

    // The Nummer of each record of the link's window.
    std::vector<int> Window() {
        std::vector<int> numbers;
        // Reading a field gives the value of the link's active record, so the loop shifts that
        // record through the window; without restoring it, the dataset would seem to stand on the
        // window's last record.
        const int saved = link.ActiveRecord();
        for (int i = 0; i < link.RecordCount(); ++i) {
            link.SetActiveRecord(i);
            numbers.push_back(ds->FieldByName("Nummer")->AsInteger());
        }
        link.SetActiveRecord(saved);
        return numbers;
    }
    int Current() { return ds->FieldByName("Nummer")->AsInteger(); }
};

std::vector<int> Range(int from, int to) {
    std::vector<int> numbers;
    for (int i = from; i <= to; ++i) numbers.push_back(i);
    return numbers;
}

TEST(DataSetLinks, TheRingGrowsToTheLinksBufferCountAndScrollsInOneEvent) {
    Linked t(100, 10);
    EXPECT_EQ(t.ds->BufferCount(), 10);
    EXPECT_EQ(t.Window(), Range(1, 10));
    t.link.Scrolls = t.link.Changes = t.afterScroll = 0;

    // From record 1, 25 steps lead to 26. The window of ten must end there, so it begins at 17,
    // which is 16 further than before, and 26 sits at index 9.
    EXPECT_EQ(t.ds->MoveBy(25), 25);
    EXPECT_EQ(t.link.Scrolls, 1);
    EXPECT_EQ(t.link.Changes, 0);
    EXPECT_EQ(t.afterScroll, 1);
    EXPECT_EQ(t.link.LastScrollDistance, 16);
    EXPECT_EQ(t.Current(), 26);
    EXPECT_EQ(t.ds->RecNo(), 26);
    EXPECT_EQ(t.link.ActiveRecord(), 9);
    EXPECT_EQ(t.Window(), Range(17, 26));

    // Inside the window a move only shifts the active record.
    EXPECT_EQ(t.ds->MoveBy(-5), -5);
    EXPECT_EQ(t.link.LastScrollDistance, 0);
    EXPECT_EQ(t.link.ActiveRecord(), 4);
    EXPECT_EQ(t.Window(), Range(17, 26));
    // Record 21 less 10 is 11, which lies before the window's first record 17, so the window
    // shifts back just enough to put 11 at index 0.
    EXPECT_EQ(t.ds->MoveBy(-10), -10);
    EXPECT_EQ(t.Current(), 11);
    EXPECT_EQ(t.link.ActiveRecord(), 0);
    EXPECT_EQ(t.Window(), Range(11, 20));

    // Beyond the ends the move stops and says how far it went.
    EXPECT_EQ(t.ds->MoveBy(-50), -10);
    EXPECT_TRUE(t.ds->Bof());
    // From record 1 only 99 steps remain to 100, so 99 is returned and not 200.
    EXPECT_EQ(t.ds->MoveBy(200), 99);
    EXPECT_TRUE(t.ds->Eof());
    EXPECT_EQ(t.Current(), 100);
    EXPECT_EQ(t.Window(), Range(91, 100));
}

TEST(DataSetLinks, ACentredResyncKeepsTheActiveRecordInTheMiddle) {
    Linked t(100, 10);
    t.ds->MoveBy(25);
    t.link.Changes = 0;
    // Of ten places, index 4 serves as the middle, so four records precede 26 and five follow it:
    // 22 to 31.
    t.ds->Resync(rmCenter);
    EXPECT_EQ(t.Current(), 26);
    EXPECT_EQ(t.ds->RecNo(), 26);
    EXPECT_EQ(t.link.ActiveRecord(), 4);
    EXPECT_EQ(t.Window(), Range(22, 31));
    EXPECT_EQ(t.link.Changes, 1);

    // Going to a bookmark resyncs exactly and centred on its record; near
    // the start the ring fills from the first record.
    const TBookmark second = (t.ds->First(), t.ds->Next(), t.ds->GetBookmark());
    // The comma operator moves first and then yields the bookmark; from record 2, 48 steps lead to
    // 50.
    const TBookmark fiftieth = (t.ds->MoveBy(48), t.ds->GetBookmark());
    t.ds->First();
    t.ds->GotoBookmark(fiftieth);
    EXPECT_EQ(t.Current(), 50);
    EXPECT_EQ(t.link.ActiveRecord(), 4);
    EXPECT_EQ(t.Window(), Range(46, 55));
    t.ds->GotoBookmark(second);
    EXPECT_EQ(t.Current(), 2);
    // Only one record precedes record 2, so it lands at index 1 instead of 4.
    EXPECT_EQ(t.link.ActiveRecord(), 1);
    EXPECT_EQ(t.Window(), Range(1, 10));
}

TEST(DataSetLinks, DisabledControlsHearNothingUntilOneChangeAtTheEnd) {
    Linked t(1000, 10);
    t.link.Scrolls = t.link.Changes = t.link.RecordChanges = 0;
    t.ds->DisableControls();
    t.afterScroll = 0;
    int walked = 0;
    for (t.ds->First(); !t.ds->Eof(); t.ds->Next()) ++walked;
    // Calls nest: after this second disable the first EnableControls below still keeps the link
    // silent, and only the second one sends the single change.
    t.ds->DisableControls();
    t.ds->Edit();
    t.ds->FieldByName("Name")->SetAsString("x");
    t.ds->Post();
    t.ds->EnableControls();
    EXPECT_EQ(walked, 1000);
    EXPECT_EQ(t.link.Total(), 0);
    EXPECT_GT(t.afterScroll, 0);
    t.ds->EnableControls();
    EXPECT_EQ(t.link.Changes, 1);
    EXPECT_EQ(t.link.Scrolls + t.link.RecordChanges, 0);
    EXPECT_EQ(t.Window(), Range(991, 1000));
}

TEST(DataSetLinks, ALinkFollowsTheDataSetsStateAndAClosedSourceIsInactive) {
    Linked t(3, 1);
    EXPECT_TRUE(t.link.Active());
    EXPECT_FALSE(t.link.Editing());
    t.ds->Edit();
    EXPECT_TRUE(t.link.Editing());
    EXPECT_EQ(t.source.State(), dsEdit);
    t.ds->Cancel();
    t.source.SetEnabled(false);
    EXPECT_FALSE(t.link.Active());
    t.source.SetEnabled(true);
    t.ds->Close();
    EXPECT_FALSE(t.link.Active());
    EXPECT_EQ(t.source.State(), dsInactive);
}

TEST(DataSetLinks, ASourceRefusesACircleOfMasters) {
    // A dataset that follows a source as its detail.
    class Detail : public MemDataSet {
    public:
        TDataSource* Master = nullptr;
        TDataSource* GetDataSource() const override { return Master; }
    };
    Detail a;
    Detail b;
    Detail c;
    TDataSource sourceA(nullptr);
    TDataSource sourceB(nullptr);
    sourceA.SetDataSet(&a);
    sourceB.SetDataSet(&b);
    b.Master = &sourceA;
    c.Master = &sourceB;
    // c follows b, which follows a: a may not follow a source of b or c.
    EXPECT_TRUE(a.IsLinkedTo(&sourceB));
    // a has no master, so the way from sourceA ends there without meeting c.
    EXPECT_FALSE(c.IsLinkedTo(&sourceA));
    // c leads by sourceB to b and by sourceA back to the source being set, so accepting it would
    // make following the masters endless.
    EXPECT_EQ(MessageOf([&] { sourceA.SetDataSet(&c); }), kSCircularDataLink);
    EXPECT_EQ(MessageOf([&] { sourceB.SetDataSet(&c); }), kSCircularDataLink);
    EXPECT_EQ(sourceA.DataSet(), &a);
    TDataSource sourceC(nullptr);
    sourceC.SetDataSet(&c);
    EXPECT_EQ(sourceC.DataSet(), &c);
}

TEST(DataSetLinks, AMasterLinkReportsMasterChangesAndItsEnd) {
    auto master = MakeDocuments(3);
    MemDataSet detail;
    detail.AddColumn("Dokument", ftInteger);
    detail.Open();
    TDataSource source(nullptr);
    source.SetDataSet(master.get());
    TMasterDataLink link(&detail);
    int changes = 0;
    int disables = 0;
    link.OnMasterChange = [&](TMasterDataLink*) { ++changes; };
    link.OnMasterDisable = [&](TMasterDataLink*) { ++disables; };
    link.SetFieldNames("Nummer");
    link.SetDataSource(&source);
    // The names were set before there was a source; they are resolved to fields once the link has
    // one.
    ASSERT_EQ(link.Fields().size(), 1u);
    EXPECT_EQ(link.Fields()[0], master->FieldByName("Nummer"));
    changes = 0;
    disables = 0;
    master->Next();
    EXPECT_EQ(changes, 1);
    // Starting an edit changes the record; then only the link fields count.
    master->Edit();
    EXPECT_EQ(changes, 2);
    master->FieldByName("Name")->SetAsString("x");
    EXPECT_EQ(changes, 2);
    master->FieldByName("Nummer")->SetAsInteger(9);
    EXPECT_EQ(changes, 3);
    master->Cancel();
    EXPECT_EQ(MessageOf([&] { link.SetFieldNames("Fehlt"); }), "Feld 'Fehlt' nicht gefunden");
    link.SetFieldNames("Nummer");
    master->Close();
    EXPECT_EQ(disables, 1);
    EXPECT_TRUE(link.Fields().empty());
    link.SetDataSource(nullptr);
}

TEST(DataSetLinks, ABookmarkBringsTheRecordBack) {
    auto ds = MakeDocuments(20);
    ds->MoveBy(6);
    const TBookmark mark = ds->GetBookmark();
    ASSERT_FALSE(mark.empty());
    ds->Last();
    const TBookmark last = ds->GetBookmark();
    EXPECT_EQ(ds->CompareBookmarks(mark, last), -1);
    EXPECT_EQ(ds->CompareBookmarks(last, mark), 1);
    EXPECT_EQ(ds->CompareBookmarks(mark, mark), 0);
    ds->GotoBookmark(mark);
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 7);
    EXPECT_TRUE(ds->BookmarkValid(mark));
    // The mark stood on Nummer 7; with that row gone the mark is invalid and the dataset stands on
    // the following row, 8.
    ds->Delete();
    EXPECT_FALSE(ds->BookmarkValid(mark));
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 8);
}

TEST(DataSetLinks, AFilterShowsTheRecordsItTakesAndFindsAskItUnfiltered) {
    auto ds = MakeDocuments(10);
    ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
        accept = d->FieldByName("Nummer")->AsInteger() % 3 == 0;
    });
    // A handler alone hides nothing; the find calls already use it, while RecordCount respects it
    // only after SetFiltered.
    EXPECT_EQ(ds->RecordCount(), 10);
    EXPECT_TRUE(ds->FindFirst());
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 3);
    EXPECT_TRUE(ds->FindNext());
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 6);
    EXPECT_TRUE(ds->FindLast());
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 9);
    EXPECT_FALSE(ds->FindNext());
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 9);

    ds->SetFiltered(true);
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 3);
    EXPECT_EQ(ds->RecordCount(), 3);
    std::vector<int> shown;
    for (ds->First(); !ds->Eof(); ds->Next()) shown.push_back(ds->FieldByName("Nummer")->AsInteger());
    EXPECT_EQ(shown, (std::vector<int>{3, 6, 9}));
    // Record numbers count the rows shown, so 2 is Nummer 6.
    ds->SetRecNo(2);
    EXPECT_EQ(ds->FieldByName("Nummer")->AsInteger(), 6);
    EXPECT_EQ(ds->RecNo(), 2);
}

}  // namespace
}  // namespace dbtest
