// Walks through a B-tree from its remembered position: each step must give
// what a descent from the root gives, whatever happened to the tree or its
// file in between.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

constexpr int32_t kKeyLength = 8;
// The order reads the first six bytes; the last two ride along unseen, so a
// key buffer can equal an entry in the order without equalling its bytes.
constexpr size_t kOrderBytes = 6;

using Key = std::vector<uint8_t>;

struct KeyOrder {
    bool operator()(const Key& a, const Key& b) const {
        return std::memcmp(a.data(), b.data(), kOrderBytes) < 0;
    }
};
using Model = std::set<Key, KeyOrder>;

// Counts its calls and keeps a state as the tree's owners may: comparing two
// equal keys sets it from the keys alone (as the relation's duplicate flag
// is cleared), any other comparison folds the state before into it.
struct Order {
    int64_t calls = 0;
};

bool OrderLess(const uint8_t* a, const uint8_t* b, void* data, uint8_t& state) {
    ++static_cast<Order*>(data)->calls;
    const int c = std::memcmp(a, b, kOrderBytes);
    state = c == 0 ? a[5] : static_cast<uint8_t>(state * 31 + (a[5] ^ b[3]));
    return c < 0;
}

// Ordered as a relation's index with duplicates: four bytes of key fields,
// then a two-byte record number. Equal fields clear the state (the
// relation's duplicate flag) before the record numbers decide; other
// comparisons leave it alone.
bool FieldsLess(const uint8_t* a, const uint8_t* b, void* data, uint8_t& state) {
    ++static_cast<Order*>(data)->calls;
    const int fields = std::memcmp(a, b, 4);
    if (fields != 0) return fields < 0;
    state = 0;
    return std::memcmp(a + 4, b + 4, 2) < 0;
}

// value big-endian in the six ordered bytes, then two bytes of noise.
Key MakeKey(uint64_t value, uint8_t noise = 0) {
    Key key(kKeyLength);
    for (size_t i = 0; i < kOrderBytes; ++i) {
        key[i] = static_cast<uint8_t>(value >> (8 * (kOrderBytes - 1 - i)));
    }
    key[6] = noise;
    key[7] = static_cast<uint8_t>(noise * 7 + 1);
    return key;
}

class BTreeWalkTest : public ::testing::Test {
protected:
    BTreeWalkTest() {
        fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
        manager_.IncreaseCacheLimit(1, 64 * 1024);
    }

    std::unique_ptr<TZadBTree> NewTree(int16_t level, TZadPageManager& manager,
                                       int32_t session = 1) {
        auto tree = std::make_unique<TZadBTree>(
            std::make_unique<TZadClientStorage>(&manager, &fs_, session));
        tree->SetLevel(level);
        tree->SetCompare(&order_, OrderLess);
        return tree;
    }
    std::unique_ptr<TZadBTree> Create(int16_t level, int32_t nodeSize, const char16_t* name) {
        auto tree = NewTree(level, manager_);
        tree->CreateTree(name, nodeSize != 0 ? nodeSize : tree->NodeSizeFor(kKeyLength),
                         kKeyLength);
        EXPECT_EQ(tree->Error(), 0);
        return tree;
    }
    std::unique_ptr<TZadBTree> Open(int16_t level, TZadPageManager& manager, int32_t session,
                                    const char16_t* name) {
        auto tree = NewTree(level, manager, session);
        EXPECT_EQ(tree->Open(name, false, false), 0);
        return tree;
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
    TZadPageManager manager_;
    Order order_;
};

// The key a step from key should answer, by the model: the neighbour, or
// nothing when key is the last (first) or not in the tree.
const Key* Expected(const Model& model, const Key& key, bool forward) {
    const auto at = model.find(key);
    if (at == model.end()) return nullptr;
    if (forward) return std::next(at) == model.end() ? nullptr : &*std::next(at);
    return at == model.begin() ? nullptr : &*std::prev(at);
}

// ---- The step against the descent ---------------------------------------------

struct WalkCase {
    int16_t level;
    int32_t nodeSize;  // 0: the tree's own choice
    int ops;
    // Few key field values with many record numbers each, in FieldsLess.
    bool duplicates = false;
    friend void PrintTo(const WalkCase& c, std::ostream* os) {
        *os << "level " << c.level << ", node size " << c.nodeSize
            << (c.duplicates ? ", duplicates" : "");
    }
};

class BTreeStepTest : public BTreeWalkTest, public ::testing::WithParamInterface<WalkCase> {};

// Two trees take the same operations; before each step the second forgets
// its position, so it descends every time. Every answer, key, error and
// CompareState must agree, and the walks and ends follow the model. Between
// the walks the trees change, are written, read back from their files,
// opened again and emptied.
TEST_P(BTreeStepTest, StepsAnswerAsTheDescentDoes) {
    const auto [level, nodeSize, ops, duplicates] = GetParam();
    const TZadBTree::TLess less = duplicates ? FieldsLess : OrderLess;
    const char16_t* names[2] = {u"fast.btr", u"slow.btr"};
    std::unique_ptr<TZadBTree> trees[2] = {Create(level, nodeSize, names[0]),
                                           Create(level, nodeSize, names[1])};
    TZadBTree* fast = trees[0].get();
    TZadBTree* slow = trees[1].get();
    Order slowOrder;
    Order* orders[2] = {&order_, &slowOrder};
    for (int t = 0; t < 2; ++t) trees[t]->SetCompare(orders[t], less);
    Model model;
    std::mt19937_64 rng(static_cast<uint64_t>(level) * 7919 + static_cast<uint64_t>(nodeSize) +
                        (duplicates ? 1 : 0));
    // With duplicates: 48 key field values with up to 300 record numbers
    // each, record number 0 (the first of the duplicates) included.
    auto randomValue = [&]() -> uint64_t {
        if (!duplicates) return rng() % (1 << 14);
        return (rng() % 48) << 16 | rng() % 300;
    };
    // A key elsewhere, mostly one that is there.
    auto somewhere = [&](int oneIn) {
        Key key = MakeKey(randomValue());
        if (rng() % oneIn != 0 && !model.empty()) {
            const auto it = model.lower_bound(key);
            key = it != model.end() ? *it : *model.begin();
        }
        return key;
    };

    Key fastKey = MakeKey(0);
    Key slowKey = fastKey;
    int64_t steps = 0;
    auto same = [&](uint8_t a, uint8_t b, const char* what, int op) {
        ASSERT_EQ(a, b) << what << ", op " << op;
        ASSERT_EQ(fastKey, slowKey) << what << ", op " << op;
        ASSERT_EQ(fast->Error(), slow->Error()) << what << ", op " << op;
        ASSERT_EQ(fast->CompareState(), slow->CompareState()) << what << ", op " << op;
    };

    for (int op = 1; op <= ops; ++op) {
        const int choice = static_cast<int>(rng() % 10000);
        // Inserting dominates the first half, deleting the second, so the
        // trees grow through splits and shrink through merges and borrowing.
        const int inserts = op <= ops / 2 ? 3000 : 1000;
        if (choice < inserts) {
            const Key key = MakeKey(randomValue(), static_cast<uint8_t>(rng()));
            const uint8_t expected = model.insert(key).second ? kBTreeDone : kBTreeNone;
            ASSERT_EQ(fast->Insert(key.data()), expected) << "insert, op " << op;
            ASSERT_EQ(slow->Insert(key.data()), expected) << "insert, op " << op;
        } else if (choice < 4000) {
            const Key key = somewhere(4);
            const uint8_t expected = model.erase(key) == 1 ? kBTreeDone : kBTreeNone;
            ASSERT_EQ(fast->Delete(key.data()), expected) << "delete, op " << op;
            ASSERT_EQ(slow->Delete(key.data()), expected) << "delete, op " << op;
        } else if (choice < 4800) {
            fastKey = slowKey = MakeKey(randomValue(), static_cast<uint8_t>(rng()));
            same(fast->FindNearest(fastKey.data()), slow->FindNearest(slowKey.data()), "find", op);
        } else if (choice < 5200) {
            const bool first = rng() % 2 == 0;
            const uint8_t answer = first ? fast->First(fastKey.data()) : fast->Last(fastKey.data());
            same(answer, first ? slow->First(slowKey.data()) : slow->Last(slowKey.data()),
                 "first/last", op);
            if (!model.empty()) {
                ASSERT_EQ(answer, kBTreeDone) << "op " << op;
                ASSERT_EQ(fastKey, first ? *model.begin() : *model.rbegin()) << "op " << op;
            }
        } else if (choice < 5400) {
            const auto state = static_cast<uint8_t>(rng());
            fast->SetCompareState(state);
            slow->SetCompareState(state);
        } else if (choice < 5500) {
            // Written, then maybe read back from the file or opened again:
            // the next step must read what the file holds now.
            const int how = static_cast<int>(rng() % 3);
            for (int t = 0; t < 2; ++t) {
                trees[t]->Flush();
                if (how == 1) trees[t]->Refresh();
                if (how == 2) {
                    trees[t]->Close();
                    ASSERT_EQ(trees[t]->Open(names[t], false, false), 0) << "op " << op;
                }
            }
        } else if (choice < 5550) {
            // Counting and estimating move the path through other nodes.
            int32_t entries[2];
            int32_t duplicateCounts[2];
            for (int t = 0; t < 2; ++t) {
                trees[t]->CountEntriesAndDuplicates(entries[t], duplicateCounts[t]);
            }
            ASSERT_EQ(entries[0], static_cast<int32_t>(model.size())) << "op " << op;
            ASSERT_EQ(entries[1], entries[0]) << "op " << op;
            const Key at = MakeKey(randomValue());
            ASSERT_EQ(fast->EstimateKeyPosition(at.data()), slow->EstimateKeyPosition(at.data()))
                << "op " << op;
        } else if (choice < 5552) {
            // Every key gone at once; the walks go on over an empty tree.
            fast->Empty();
            slow->Empty();
            model.clear();
        } else {
            // A walk from wherever the last answer left the key.
            bool forward = rng() % 2 == 0;
            const int length = 1 + static_cast<int>(rng() % 60);
            for (int i = 0; i < length; ++i) {
                const int twist = static_cast<int>(rng() % 100);
                if (twist < 5) {
                    forward = !forward;
                } else if (twist < 8) {
                    // Equal in the order, other bytes: the entry all the same.
                    fastKey[6] = slowKey[6] = static_cast<uint8_t>(rng());
                } else if (twist < 10) {
                    fastKey = slowKey = somewhere(3);
                }
                const Key from = fastKey;
                slow->ForgetPosition();
                const uint8_t answer =
                    forward ? fast->Next(fastKey.data()) : fast->Prior(fastKey.data());
                same(answer, forward ? slow->Next(slowKey.data()) : slow->Prior(slowKey.data()),
                     forward ? "next" : "prior", op);
                ++steps;
                const Key* expected = Expected(model, from, forward);
                ASSERT_EQ(answer, expected != nullptr ? kBTreeDone : kBTreeNone) << "op " << op;
                if (expected == nullptr) break;
                ASSERT_EQ(fastKey, *expected) << "op " << op;
            }
        }
    }
    fast->Flush();
    slow->Flush();
    ASSERT_GT(steps, ops / 2);
    // The steps mostly stayed inside a leaf: far fewer comparisons.
    EXPECT_LT(order_.calls * 2, slowOrder.calls);
}

INSTANTIATE_TEST_SUITE_P(LevelsAndNodeSizes, BTreeStepTest,
                         ::testing::Values(WalkCase{5, 256, 20000}, WalkCase{3, 256, 20000},
                                           WalkCase{5, 0, 6000}, WalkCase{5, 256, 20000, true},
                                           WalkCase{2, 256, 20000, true}),
                         [](const auto& info) {
                             return "Level" + std::to_string(info.param.level) + "Node" +
                                    std::to_string(info.param.nodeSize) +
                                    (info.param.duplicates ? "Duplicates" : "");
                         });

// ---- Inserts into the last insert's leaf --------------------------------------

// An owner whose order only clears the state: the first tree inserts from
// its last insert's leaf, the second forgets it and descends every time.
// Every answer and CompareState agree after each insert, and the files hold
// the same bytes, for runs in the order an index build inserts them, for
// ascending and descending keys, and for keys at random between deletions,
// a second tree's inserts on the same file and an emptied tree.
TEST_F(BTreeWalkTest, InsertsFromTheLastLeafWriteWhatTheDescentWrites) {
    enum class Feed { kBuildRuns, kAscending, kDescending, kRandom };
    const struct {
        const char* name;
        int16_t level;
        Feed feed;
    } cases[] = {{"build runs", 5, Feed::kBuildRuns},
                 {"ascending", 3, Feed::kAscending},
                 {"descending", 5, Feed::kDescending},
                 {"random", 2, Feed::kRandom}};
    int c = 0;
    for (const auto& feedCase : cases) {
        SCOPED_TRACE(feedCase.name);
        const std::u16string names[2] = {u"leaf" + std::u16string(1, u'a' + c),
                                         u"descent" + std::u16string(1, u'a' + c)};
        ++c;
        std::unique_ptr<TZadBTree> trees[2] = {Create(feedCase.level, 256, names[0].c_str()),
                                               Create(feedCase.level, 256, names[1].c_str())};
        Order orders[2];
        trees[0]->SetCompare(&orders[0], FieldsLess, true);
        trees[1]->SetCompare(&orders[1], FieldsLess, true);
        // Another session's tree on the first file: its inserts change the
        // leaves under the first tree.
        auto other = Open(feedCase.level, manager_, 2, names[0].c_str());
        other->SetCompare(&orders[0], FieldsLess, true);
        Model model;
        std::mt19937_64 rng(static_cast<uint64_t>(c) * 104729);
        // 40 key field values with up to 200 record numbers each.
        auto value = [&](uint64_t n) { return (n / 200 % 40) << 16 | n % 200; };
        std::vector<Key> keys;
        for (uint64_t n = 0; n < 8000; ++n) keys.push_back(MakeKey(value(n * 7919 % 8000)));
        if (feedCase.feed != Feed::kRandom) {
            std::sort(keys.begin(), keys.end(), KeyOrder());
            if (feedCase.feed == Feed::kDescending) std::reverse(keys.begin(), keys.end());
        }
        if (feedCase.feed == Feed::kBuildRuns) {
            // Batches of 500 sorted keys; in each, m keys, then m set aside,
            // m + 1 in order and the set-aside ones backwards.
            std::shuffle(keys.begin(), keys.end(), rng);
            std::vector<Key> fed;
            const size_t m = static_cast<size_t>(trees[0]->MinEntries());
            for (size_t from = 0; from < keys.size(); from += 500) {
                std::vector<Key> batch(keys.begin() + static_cast<std::ptrdiff_t>(from),
                                       keys.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(from + 500, keys.size())));
                std::sort(batch.begin(), batch.end(), KeyOrder());
                size_t i = 0;
                for (; i < m && i < batch.size(); ++i) fed.push_back(batch[i]);
                while (i < batch.size()) {
                    const size_t aside = std::min(m, batch.size() - i);
                    const size_t after = std::min(m + 1, batch.size() - i - aside);
                    for (size_t j = 0; j < after; ++j) fed.push_back(batch[i + aside + j]);
                    for (size_t j = aside; j > 0; --j) fed.push_back(batch[i + j - 1]);
                    i += aside + after;
                }
            }
            keys = fed;
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            const int twist = static_cast<int>(rng() % 1000);
            if (twist < 20 && !model.empty()) {
                const Key gone = *model.begin();
                model.erase(gone);
                for (auto& tree : trees) ASSERT_EQ(tree->Delete(gone.data()), kBTreeDone);
            } else if (twist < 25) {
                // The same key into both files through the first file's other tree.
                const Key key = MakeKey(value(8000 + rng() % 4000));
                if (model.insert(key).second) {
                    ASSERT_EQ(other->Insert(key.data()), kBTreeDone);
                    ASSERT_EQ(trees[1]->Insert(key.data()), kBTreeDone);
                }
            } else if (twist == 25) {
                trees[0]->Empty();
                other->Empty();
                trees[1]->Empty();
                model.clear();
            }
            // Inserted twice now and then: the second answers "there".
            const Key& key = keys[twist < 100 && i > 0 ? i - 1 : i];
            const uint8_t expected = model.insert(key).second ? kBTreeDone : kBTreeNone;
            const auto state = static_cast<uint8_t>(1 + rng() % 2);
            trees[1]->ForgetPosition();
            for (auto& tree : trees) {
                tree->SetCompareState(state);
                ASSERT_EQ(tree->Insert(key.data()), expected)
                    << "key " << i << " tree " << (&tree - trees) << " error " << tree->Error();
            }
            ASSERT_EQ(trees[0]->CompareState(), trees[1]->CompareState()) << "key " << i;
        }
        int32_t entries = 0;
        int32_t duplicates = 0;
        ASSERT_EQ(trees[0]->CountEntriesAndDuplicates(entries, duplicates), kBTreeDone);
        EXPECT_EQ(entries, static_cast<int32_t>(model.size()));
        for (auto& tree : trees) tree->Flush();
        other->Flush();
        const auto bytes = [&](const std::u16string& name) {
            std::ifstream in(dir_.path() / std::filesystem::path(name), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        EXPECT_EQ(bytes(names[0]), bytes(names[1]));
        // Fewer comparisons than descending for every key: the leaf was used.
        if (feedCase.feed != Feed::kRandom) {
            EXPECT_LT(orders[0].calls * 5, orders[1].calls * 4);
        }
    }
}

// ---- Changes the walking tree did not make ------------------------------------

// Two trees on one file in one process (two sessions): they share the page
// cache's storage, so each changes the leaf the other stands in. Each walks
// on, and every step must see what the other changed.
TEST_F(BTreeWalkTest, TwoTreesOnOneFileSeeEachOthersChanges) {
    {
        auto tree = Create(5, 256, u"shared.btr");
        for (uint64_t v = 0; v < 3000; v += 2) ASSERT_EQ(tree->Insert(MakeKey(v).data()), 0);
        tree->Flush();
    }
    Model model;
    for (uint64_t v = 0; v < 3000; v += 2) model.insert(MakeKey(v));
    std::unique_ptr<TZadBTree> trees[2] = {Open(5, manager_, 1, u"shared.btr"),
                                           Open(5, manager_, 2, u"shared.btr")};
    Key keys[2] = {MakeKey(0), MakeKey(0)};
    bool forward[2] = {true, false};
    ASSERT_EQ(trees[0]->First(keys[0].data()), kBTreeDone);
    ASSERT_EQ(trees[1]->Last(keys[1].data()), kBTreeDone);
    std::mt19937 rng(4711);

    for (int op = 0; op < 20000; ++op) {
        const int who = static_cast<int>(rng() % 2);
        TZadBTree& tree = *trees[who];
        TZadBTree& other = *trees[1 - who];
        const Key& near = keys[1 - who];  // where the other one stands
        const uint64_t at = (uint64_t{near[3]} << 16) | (uint64_t{near[4]} << 8) | near[5];
        const int choice = static_cast<int>(rng() % 10);
        if (choice == 0) {
            // A key right beside the other's, in its leaf.
            const Key key = MakeKey(rng() % 2 == 0 ? at + 1 : at - 1);
            const uint8_t expected = model.insert(key).second ? kBTreeDone : kBTreeNone;
            ASSERT_EQ(tree.Insert(key.data()), expected) << "op " << op;
        } else if (choice == 1) {
            // The other's neighbour, or (less often) its very key.
            const Key* neighbour = Expected(model, near, forward[1 - who]);
            const Key key = rng() % 4 != 0 && neighbour != nullptr ? *neighbour : near;
            const uint8_t expected = model.erase(key) == 1 ? kBTreeDone : kBTreeNone;
            ASSERT_EQ(tree.Delete(key.data()), expected) << "op " << op;
        } else if (choice == 2 && op % 50 == 0) {
            tree.Flush();
            other.Refresh();
        } else {
            Key& key = keys[who];
            const Key* expected = Expected(model, key, forward[who]);
            const uint8_t answer = forward[who] ? tree.Next(key.data()) : tree.Prior(key.data());
            ASSERT_EQ(tree.Error(), 0) << "op " << op;
            if (expected != nullptr) {
                ASSERT_EQ(answer, kBTreeDone) << "op " << op;
                ASSERT_EQ(key, *expected) << "op " << op;
                continue;
            }
            ASSERT_EQ(answer, kBTreeNone) << "op " << op;
            // At an end, or its key was deleted: turn round from the nearest.
            forward[who] = !forward[who];
            if (model.empty()) break;
            key = MakeKey(rng() % 3000);
            const auto it = model.lower_bound(key);
            ASSERT_EQ(tree.FindNearest(key.data()), it != model.end() ? kBTreeDone : kBTreeNone);
            ASSERT_EQ(key, it != model.end() ? *it : *model.rbegin()) << "op " << op;
        }
    }
    trees[0]->Flush();
}

// Two trees on one file in one process: a refresh through the other tree
// (its session absorbing another process's commit) leaves what this tree
// changed and has not written yet, an emptying among it, so this tree's
// next insert goes on from there; once written, the other reads it.
TEST_F(BTreeWalkTest, AnotherTreesRefreshKeepsWhatThisTreeHasNotWritten) {
    for (const bool flushedFirst : {false, true}) {
        SCOPED_TRACE(flushedFirst ? "keys written before the emptying" : "nothing written");
        const char16_t* name = flushedFirst ? u"kept1.btr" : u"kept2.btr";
        Create(5, 256, name)->Flush();
        auto writer = Open(5, manager_, 1, name);
        auto other = Open(5, manager_, 2, name);
        for (uint64_t v = 0; v < 300; ++v) ASSERT_EQ(writer->Insert(MakeKey(v).data()), kBTreeDone);
        if (flushedFirst) writer->Flush();
        writer->Empty();
        other->Refresh();
        ASSERT_EQ(writer->Insert(MakeKey(7000).data()), kBTreeDone) << "error " << writer->Error();
        int32_t entries = 0;
        int32_t duplicates = 0;
        ASSERT_EQ(writer->CountEntriesAndDuplicates(entries, duplicates), kBTreeDone);
        EXPECT_EQ(entries, 1);
        writer->Flush();
        other->Refresh();
        Key key(kKeyLength);
        ASSERT_EQ(other->First(key.data()), kBTreeDone);
        EXPECT_EQ(key, MakeKey(7000));
        EXPECT_EQ(other->Next(key.data()), kBTreeNone);
        // The emptying's cut reached the file: it is a one-key tree's size.
        auto single = Create(5, 256, u"single.btr");
        ASSERT_EQ(single->Insert(MakeKey(7000).data()), kBTreeDone);
        single->Flush();
        EXPECT_EQ(std::filesystem::file_size(dir_.path() / std::filesystem::path(name)),
                  std::filesystem::file_size(dir_.path() / "single.btr"));
    }
}

// The walker stands in the root while it is the only leaf. Another tree on
// the same storage splits it twice, so the root holds the walker's key at
// the same slot and an entry after it, but the key's successor now lies in
// a child: the step must descend to find it.
TEST_F(BTreeWalkTest, ARootLeafThatAnotherTreeSplitIsNotSteppedIn) {
    constexpr uint64_t kStand = 1000;
    {
        auto tree = Create(5, 256, u"root.btr");
        ASSERT_EQ(tree->Insert(MakeKey(kStand).data()), kBTreeDone);
        tree->Flush();
    }
    auto walker = Open(5, manager_, 1, u"root.btr");
    auto other = Open(5, manager_, 2, u"root.btr");
    const auto m = static_cast<uint64_t>(other->MinEntries());
    Key key(kKeyLength);
    ASSERT_EQ(walker->First(key.data()), kBTreeDone);
    ASSERT_EQ(walker->Depth(), 1);
    // m keys before and m after the walker's: the first split sends the
    // walker's key up as the root's only entry. m + 1 more after it split
    // the right child and put a second entry into the root.
    for (uint64_t i = 1; i <= m; ++i) ASSERT_EQ(other->Insert(MakeKey(kStand - i).data()), 0);
    for (uint64_t i = 1; i <= 2 * m + 1; ++i) {
        ASSERT_EQ(other->Insert(MakeKey(kStand + i).data()), 0);
    }
    ASSERT_EQ(walker->Depth(), 2);
    ASSERT_EQ(walker->Next(key.data()), kBTreeDone);
    EXPECT_EQ(key, MakeKey(kStand + 1));
    ASSERT_EQ(walker->Prior(key.data()), kBTreeDone);
    EXPECT_EQ(key, MakeKey(kStand));
    ASSERT_EQ(walker->Prior(key.data()), kBTreeDone);
    EXPECT_EQ(key, MakeKey(kStand - 1));
}

// Another process changes the file; the walk goes on once the storage is
// refreshed, be it through the walking tree or another tree sharing its
// storage. Changes the other tree discards are seen the same way.
TEST_F(BTreeWalkTest, AWalkGoesOnAfterAnotherProcessChangedTheFile) {
    Model model;
    {
        auto tree = Create(5, 256, u"walk.btr");
        for (uint64_t v = 0; v < 2000; v += 4) {
            ASSERT_EQ(tree->Insert(MakeKey(v).data()), 0);
            model.insert(MakeKey(v));
        }
        tree->Flush();
    }
    auto walker = Open(5, manager_, 1, u"walk.btr");
    auto neighbour = Open(5, manager_, 2, u"walk.btr");
    TZadPageManager otherProcess;
    otherProcess.IncreaseCacheLimit(1, 4096);
    auto writer = Open(5, otherProcess, 1, u"walk.btr");

    Key key(kKeyLength);
    ASSERT_EQ(walker->First(key.data()), kBTreeDone);
    auto step = [&](bool forward) {
        const Key* expected = Expected(model, key, forward);
        ASSERT_NE(expected, nullptr);
        const Key want = *expected;
        ASSERT_EQ(forward ? walker->Next(key.data()) : walker->Prior(key.data()), kBTreeDone);
        ASSERT_EQ(walker->Error(), 0);
        ASSERT_EQ(key, want);
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(step(true));
        // The other process takes the walker's neighbour and puts keys
        // around it, so the walker's leaf holds other entries at its slots.
        const uint64_t at = (uint64_t{key[4]} << 8) | key[5];
        writer->Refresh();
        const Key gone = *Expected(model, key, true);
        ASSERT_EQ(writer->Delete(gone.data()), kBTreeDone);
        model.erase(gone);
        for (const uint64_t v : {at - 1, at + 1, at + 2}) {
            if (model.insert(MakeKey(v)).second) {
                ASSERT_EQ(writer->Insert(MakeKey(v).data()), kBTreeDone);
            }
        }
        writer->Flush();
        if (round % 3 == 0) {
            walker->Refresh();
        } else {
            neighbour->Refresh();
        }
        if (round % 3 == 2) {
            // The neighbour's change, not flushed, then discarded: the file's
            // keys again.
            const Key removed = *Expected(model, key, true);
            ASSERT_EQ(neighbour->Delete(removed.data()), kBTreeDone);
            model.erase(removed);
            ASSERT_NO_FATAL_FAILURE(step(true));
            neighbour->DiscardChanges();
            model.insert(removed);
            ASSERT_NO_FATAL_FAILURE(step(false));
        }
        ASSERT_NO_FATAL_FAILURE(step(true));
    }
}

// Whatever another tree on the same storage changes, anywhere in the file,
// the walker's next step descends; a tree that only reads leaves the walker
// its position. A step from the position makes at most three comparisons, a
// descent through three levels of 20 entries more.
TEST_F(BTreeWalkTest, EveryChangeToTheStorageDropsThePosition) {
    struct Case {
        const char* what;
        void (*change)(TZadBTree& other);
        bool drops;
    };
    const Case cases[] = {
        {"another tree walks",
         [](TZadBTree& other) {
             Key key = MakeKey(1500);
             other.FindNearest(key.data());
             other.Next(key.data());
         },
         false},
        {"insert in another leaf", [](TZadBTree& other) { other.Insert(MakeKey(1501).data()); },
         true},
        {"delete in another leaf", [](TZadBTree& other) { other.Delete(MakeKey(1500).data()); },
         true},
        {"user header written", [](TZadBTree& other) { other.WriteUserHeader(0, "ab", 2); }, true},
        {"refresh", [](TZadBTree& other) { other.Refresh(); }, true},
        {"discarded changes", [](TZadBTree& other) { other.DiscardChanges(); }, true},
        {"opened again", [](TZadBTree& other) { other.ReopenShared(); }, true},
        {"emptied", [](TZadBTree& other) { other.Empty(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto tree = Create(5, 256, u"drop.btr");
            for (uint64_t v = 0; v < 2000; v += 2) ASSERT_EQ(tree->Insert(MakeKey(v).data()), 0);
            tree->Flush();
        }
        auto walker = Open(5, manager_, 1, u"drop.btr");
        auto other = Open(5, manager_, 2, u"drop.btr");
        Order otherOrder;
        other->SetCompare(&otherOrder, OrderLess);
        ASSERT_EQ(walker->Depth(), 3);
        Key key(kKeyLength);
        ASSERT_EQ(walker->First(key.data()), kBTreeDone);
        ASSERT_EQ(walker->Next(key.data()), kBTreeDone);
        c.change(*other);
        const int64_t before = order_.calls;
        const uint8_t answer = walker->Next(key.data());
        const int64_t calls = order_.calls - before;
        if (other->Depth() == 0) {
            // The descent of an empty tree compares nothing.
            EXPECT_EQ(answer, kBTreeNone);
        } else {
            EXPECT_EQ(answer, kBTreeDone);
            EXPECT_EQ(key, MakeKey(4));
            if (c.drops) {
                EXPECT_GT(calls, 3);
            } else {
                EXPECT_LE(calls, 3);
            }
        }
        other->Flush();
    }
}

}  // namespace
