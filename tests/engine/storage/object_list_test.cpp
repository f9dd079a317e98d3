/*
 * Tests who frees what in TzfObjectList and its synchronized variant. Counted keeps a static
 * number of live instances, so a test reads from it whether a removal freed an item or handed it
 * over. The fixture resets that number before each test and expects zero afterwards. SelfRemoving
 * covers the case where an item's destructor calls back into the list that is freeing it.
 */
#include "engine/storage/object_list.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/exceptions.h"

using namespace zad;

namespace {

// Counts live instances, so a test sees exactly what a list freed.
class Counted : public TzfObject {
public:
    Counted() { ++live; }
    ~Counted() override { --live; }
    // Shared by all instances and kept across tests, hence the reset in SetUp: a leak in one test
    // would otherwise shift the counts of the next.
    static inline int live = 0;
};

class ObjectListTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::live = 0; }
    // Runs after the test body has returned, so its local lists and objects are already destroyed.
    // A count above 0 means a leak, one below 0 a double free.
    void TearDown() override {
        EXPECT_EQ(Counted::live, 0) << "an object leaked or was freed twice";
    }
};

}  // namespace

TEST_F(ObjectListTest, OwningListFreesOnEveryRemovalPath) {
    auto list = std::make_unique<TzfObjectList>(true);
    for (int i = 0; i < 8; ++i) list->Add(new Counted);
    ASSERT_EQ(Counted::live, 8);

    list->Delete(0);
    EXPECT_EQ(Counted::live, 7);

    TzfObject* second = list->GetItem(1);
    // Remove returns the index at which the object stood.
    EXPECT_EQ(list->Remove(second), 1);
    EXPECT_EQ(Counted::live, 6);

    list->SetItem(0, new Counted);  // overwrites: the old item goes
    EXPECT_EQ(Counted::live, 6);

    list->SetCount(4);  // deletes from the end
    EXPECT_EQ(Counted::live, 4);
    EXPECT_EQ(list->GetCount(), 4);

    list->Clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(list->GetCount(), 0);

    list->Add(new Counted);
    // Null items are accepted; freeing the list has to cope with them, and they do not show in the
    // count.
    list->Add(nullptr);
    list.reset();  // destruction frees what is left
    EXPECT_EQ(Counted::live, 0);
}

TEST_F(ObjectListTest, ExtractHandsTheItemOverUnfreed) {
    TzfObjectList list(true);
    auto* a = new Counted;
    auto* b = new Counted;
    list.Add(a);
    list.Add(b);

    // The unique_ptr takes over the object, which the list no longer frees. Extracting a moves b
    // up to index 0.
    std::unique_ptr<TzfObject> taken(list.Extract(a));
    EXPECT_EQ(taken.get(), a);
    std::unique_ptr<TzfObject> takenAt(list.ExtractAt(0));
    EXPECT_EQ(takenAt.get(), b);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(Counted::live, 2);  // the caller owns both now
}

TEST_F(ObjectListTest, AbsentObjectChangesNothing) {
    TzfObjectList list(true);
    list.Add(new Counted);
    Counted outsider;
    EXPECT_EQ(list.Remove(&outsider), -1);
    EXPECT_EQ(list.Extract(&outsider), nullptr);
    EXPECT_EQ(list.IndexOf(&outsider), -1);
    EXPECT_EQ(list.GetCount(), 1);
    // One object in the list and the outsider on the stack.
    EXPECT_EQ(Counted::live, 2);
}

TEST_F(ObjectListTest, SettingTheSameObjectAgainKeepsIt) {
    TzfObjectList list(true);
    auto* a = new Counted;
    list.Add(a);
    // Freeing the old item here would leave the list holding a dangling pointer to the object just
    // stored.
    list.SetItem(0, a);
    EXPECT_EQ(list.GetItem(0), a);
    EXPECT_EQ(Counted::live, 1);
}

TEST_F(ObjectListTest, NonOwningListFreesNothing) {
    // Stack objects: a list that freed one of them would call delete on memory that did not come
    // from new.
    Counted a, b;
    {
        TzfObjectList list(false);
        list.Add(&a);
        list.Add(&b);
        list.Delete(0);
        list.SetItem(0, &a);
        list.Add(&b);
        list.SetCount(1);
        list.Clear();
        list.Add(&a);
    }
    EXPECT_EQ(Counted::live, 2);
}

TEST_F(ObjectListTest, OrderOperations) {
    TzfObjectList list(true);
    auto* a = new Counted;
    auto* b = new Counted;
    auto* c = new Counted;
    EXPECT_EQ(list.Add(a), 0);
    EXPECT_EQ(list.Add(c), 1);
    // Pushes c from index 1 to 2. With three items, index 3 is the place after the last and still
    // valid for Insert.
    list.Insert(1, b);
    list.Insert(3, nullptr);  // at the end
    EXPECT_EQ(list.IndexOf(b), 1);
    // Swaps the outer two: a, b, c, null becomes c, b, a, null.
    list.Exchange(0, 2);
    EXPECT_EQ(list.GetItem(0), c);
    EXPECT_EQ(list.GetItem(2), a);
    EXPECT_EQ(list.GetItem(3), nullptr);
    // Growing from 4 to 6 fills the new slots with null.
    list.SetCount(6);
    EXPECT_EQ(list.GetItem(5), nullptr);
    list.SetCapacity(100);
    EXPECT_GE(list.GetCapacity(), 100);
}

TEST_F(ObjectListTest, IndexOutsideTheItemsRaisesListError) {
    TzfObjectList list(true);
    list.Add(new Counted);
    EXPECT_THROW(list.GetItem(1), rtl::EListError);
    EXPECT_THROW(list.GetItem(-1), rtl::EListError);
    EXPECT_THROW(list.Delete(1), rtl::EListError);
    EXPECT_THROW(list.ExtractAt(1), rtl::EListError);
    EXPECT_THROW(list.Exchange(0, 1), rtl::EListError);
    // Insert accepts an index equal to the count, here 1, so the first refused one is 2.
    EXPECT_THROW(list.Insert(2, nullptr), rtl::EListError);
    EXPECT_THROW(list.SetCount(-1), rtl::EListError);
    // The capacity may not fall below the one item held.
    EXPECT_THROW(list.SetCapacity(0), rtl::EListError);
    auto* spare = new Counted;
    EXPECT_THROW(list.SetItem(1, spare), rtl::EListError);
    // A refused SetItem does not take ownership, so the caller still has to free the object.
    delete spare;
    EXPECT_EQ(list.GetCount(), 1);
}

namespace {

// An item that takes itself out of its list when freed, as some engine
// objects unregister on destruction.
class SelfRemoving : public TzfObject {
public:
    explicit SelfRemoving(TzfObjectList& list) : list_(list) {}
    // By now the list has to have dropped the item, so that Extract finds nothing and leaves the
    // other items in place. The list is held by reference and must outlive the item.
    ~SelfRemoving() override { list_.Extract(this); }

private:
    TzfObjectList& list_;
};

}  // namespace

TEST_F(ObjectListTest, DestructorThatTouchesTheListSeesItGone) {
    TzfObjectList list(true);
    list.Add(new SelfRemoving(list));
    auto* keep = new Counted;
    list.Add(keep);
    list.Delete(0);  // the slot is gone before the item's destructor runs
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0), keep);
    list.Add(new SelfRemoving(list));
    // Clear meets the same callback while it empties a list that also holds an ordinary item.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(ObjectListTest, SynchronizedListOwnsUnlessTold) {
    {
        TzfSynchronizedObjectList list;
        list.Add(new Counted);
        auto* b = new Counted;
        EXPECT_EQ(list.Add(b), 1);
        EXPECT_EQ(list.GetCount(), 2);
        EXPECT_EQ(list.GetItem(1), b);
        std::unique_ptr<TzfObject> taken(list.Extract(b));
        // With b extracted, index 1 is past the end.
        EXPECT_THROW(list.GetItem(1), rtl::EListError);
        list.Acquire();  // re-entrant: the operations inside take the lock again
        EXPECT_EQ(list.GetCount(), 1);
        list.Release();
    }
    EXPECT_EQ(Counted::live, 0);

    Counted outside;
    {
        TzfSynchronizedObjectList list;
        // Set before Add, since a list built without arguments owns its items and would free this
        // stack object.
        list.SetOwnsObjects(false);
        list.Add(&outside);
    }
    EXPECT_EQ(Counted::live, 1);
}
