/*
 * Tests a B-tree that keeps fixed-length keys in the nodes of a file behind a page cache. Sound
 * trees are run beside a std::set given the same operations, and their flushed file is parsed
 * apart from the tree code to check its structure. Damaged trees come from changing bytes of a
 * flushed file and opening it again, after which operations must answer with an error or at least
 * come to an end. The fixture owns the folder, file system, page cache and key length that its
 * trees share, so a tree must be flushed before its file is read or patched.
 */
#include "engine/storage/btree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/storage/helper/btree_image.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

using Key = std::vector<uint8_t>;

// Keys compare as unsigned bytes; data points at the key length.
bool BytesLess(const uint8_t* a, const uint8_t* b, void* data, uint8_t&) {
    // The key length is read through the pointer at each comparison, so the variable behind it
    // must outlive the tree, and changing it changes the order of a tree already in use.
    return std::memcmp(a, b, static_cast<size_t>(*static_cast<int32_t*>(data))) < 0;
}

// The value big-endian in the first 8 bytes, so byte order is number order,
// and a filler that follows from it.
Key MakeKey(uint64_t value, int32_t length) {
    // For example 258 in 8 bytes is 0 0 0 0 0 0 1 2. A length below 8 would cut off the low bytes
    // and make different small values equal.
    Key key(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        key[static_cast<size_t>(i)] = i < 8 ? static_cast<uint8_t>(value >> (56 - 8 * i))
                                            : static_cast<uint8_t>(value * 31 + i);
    }
    return key;
}

// Trees are made through NewTree, which neither creates nor opens a file; the caller then uses
// CreateTree or Open. The trees point into the fixture's members and must be gone before it is.
class BTreeTest : public ::testing::Test {
protected:
    BTreeTest() {
        fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
        manager_.IncreaseCacheLimit(1, 64 * 1024);
    }

    std::unique_ptr<TZadBTree> NewTree(int16_t level) {
        auto tree =
            std::make_unique<TZadBTree>(std::make_unique<TZadClientStorage>(&manager_, &fs_, 1));
        // The level has to be set before the tree is sized, created or opened: node size and entry
        // layout depend on it.
        tree->SetLevel(level);
        tree->SetCompare(&key_length_, BytesLess);
        return tree;
    }
    // A node size of 0 takes the tree's own choice for the key length. The key length is stored in
    // the fixture first, because the comparison reads it there; a second call with another length
    // would also change how earlier trees compare.
    std::unique_ptr<TZadBTree> Create(int16_t level, int32_t keyLength, int32_t nodeSize = 0,
                                      const char16_t* name = u"tree.btr") {
        key_length_ = keyLength;
        auto tree = NewTree(level);
        tree->CreateTree(name, nodeSize != 0 ? nodeSize : tree->NodeSizeFor(keyLength), keyLength);
        EXPECT_EQ(tree->Error(), 0);
        return tree;
    }
    storagetest::TreeImage Image(TZadBTree& tree, int level, const std::string& name = "tree.btr") {
        // The image is read from the file on disk, so changes still held in the cache have to be
        // written first.
        tree.Flush();
        return storagetest::TreeImage(dir_.File(name), level);
    }
    storagetest::TreeImage::Less ImageLess() const {
        // Copied into the lambda, so the order stays that of the present key length even if the
        // fixture's changes later.
        const auto length = static_cast<size_t>(key_length_);
        return
            [length](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, length) < 0; };
    }
    void Patch(const std::string& name, size_t offset, const std::vector<uint8_t>& bytes) {
        // Opening for both reading and writing keeps the existing content; writing alone would
        // empty the file. The bytes go past the page cache, so a tree that is already open sees
        // them only after Refresh.
        std::fstream file(dir_.File(name), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
    TZadPageManager manager_;
    // The comparison is given the address of this member, not its value.
    int32_t key_length_ = 8;
};

// ---- Differential test against an ordered set --------------------------------

struct DiffCase {
    int16_t level;
    int32_t keyLength;
    // Found by GoogleTest through the argument's type, so a failing case is printed with its
    // values instead of raw bytes.
    friend void PrintTo(const DiffCase& c, std::ostream* os) {
        *os << "level " << c.level << ", key length " << c.keyLength;
    }
};

class BTreeDifferentialTest : public BTreeTest, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(BTreeDifferentialTest, FollowsAnOrderedSetThroughGrowthAndShrinking) {
    const auto [level, keyLength] = GetParam();
    auto tree = Create(level, keyLength);
    std::set<Key> model;
    // The seed follows from the parameters, 5200 for level 5 with key length 200, so a failing
    // operation number comes back in the next run.
    std::mt19937_64 rng(static_cast<uint64_t>(level) * 1000 + static_cast<uint64_t>(keyLength));
    constexpr int kOps = 200000;
    constexpr int kBatch = 20000;
    constexpr uint64_t kKeySpace = 1 << 18;  // small enough for repeated keys

    for (int op = 1; op <= kOps; ++op) {
        // Insertions dominate the first 60 % and deletions the rest, so the
        // tree grows through splits and shrinks through merges and borrowing.
        const int insertPercent = op <= kOps * 6 / 10 ? 70 : 25;
        Key key = MakeKey(rng() % kKeySpace, keyLength);
        if (static_cast<int>(rng() % 100) < insertPercent) {
            // The set tells whether the key was new, and the tree must agree: 0 for a key added, 1
            // for one already there.
            const uint8_t expected = model.insert(key).second ? 0 : 1;
            ASSERT_EQ(tree->Insert(key.data()), expected) << "insert, op " << op;
        } else {
            // Mostly a key that is there: the next one at or after a random point.
            if (rng() % 8 != 0 && !model.empty()) {
                // Past the greatest key the choice wraps to the smallest. The one draw in eight
                // that skips this keeps a random key, which often is not in the tree and so tests
                // the refusal.
                auto it = model.lower_bound(key);
                key = it != model.end() ? *it : *model.begin();
            }
            const uint8_t expected = model.erase(key) == 1 ? 0 : 1;
            ASSERT_EQ(tree->Delete(key.data()), expected) << "delete, op " << op;
        }
        // The full comparison reads the whole file, so it runs at 10 points of the 200000
        // operations; between them the answers alone are compared.
        if (op % kBatch != 0) continue;

        const storagetest::TreeImage image = Image(*tree, level);
        std::vector<Key> keys;
        ASSERT_EQ(image.Check(ImageLess(), &keys), "") << "after op " << op;
        // With both ends given, std::equal also fails when one sequence is longer than the other.
        ASSERT_TRUE(std::equal(keys.begin(), keys.end(), model.begin(), model.end()));
        int32_t entries = -1;
        int32_t duplicates = -1;
        ASSERT_EQ(tree->CountEntriesAndDuplicates(entries, duplicates), kBTreeDone);
        EXPECT_EQ(entries, static_cast<int32_t>(model.size()));
        EXPECT_EQ(duplicates, 0);
    }

    // The scans below use a new tree object on the written file, so they also show that nothing
    // depended on the state of the old one.
    tree->Flush();
    tree->Close();
    auto reopened = NewTree(level);
    ASSERT_EQ(reopened->Open(u"tree.btr", false, false), 0);
    Key key(static_cast<size_t>(keyLength));
    auto it = model.begin();
    // The key buffer is the cursor: Next takes the present key from it and leaves the following
    // one there. The set's iterator moves in step.
    for (uint8_t answer = reopened->First(key.data()); answer == kBTreeDone;
         answer = reopened->Next(key.data()), ++it) {
        ASSERT_NE(it, model.end());
        ASSERT_EQ(key, *it);
    }
    // Catches a scan that stops early; the check inside the loop catches one that runs on too
    // long.
    EXPECT_EQ(it, model.end());
    auto back = model.rbegin();
    for (uint8_t answer = reopened->Last(key.data()); answer == kBTreeDone;
         answer = reopened->Prior(key.data()), ++back) {
        ASSERT_NE(back, model.rend());
        ASSERT_EQ(key, *back);
    }
    EXPECT_EQ(back, model.rend());

    for (int i = 0; i < 2000; ++i) {
        Key probe = MakeKey(rng() % kKeySpace, keyLength);
        const auto expected = model.lower_bound(probe);
        const uint8_t answer = reopened->FindNearest(probe.data());
        // Without a key at or above the probe the answer is kBTreeNone, yet the buffer is still
        // changed: it receives the greatest key.
        if (expected == model.end()) {
            ASSERT_EQ(answer, kBTreeNone);
            ASSERT_EQ(probe, *model.rbegin());
        } else {
            ASSERT_EQ(answer, kBTreeDone);
            ASSERT_EQ(probe, *expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndKeyLengths, BTreeDifferentialTest,
                         ::testing::Values(DiffCase{3, 8}, DiffCase{3, 200}, DiffCase{5, 8},
                                           DiffCase{5, 200}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores here, so the
                             // case prints as Level3Key200, for example.
                             return "Level" + std::to_string(info.param.level) + "Key" +
                                    std::to_string(info.param.keyLength);
                         });

// ---- Sizes, creation and opening ---------------------------------------------

TEST_F(BTreeTest, NodeSizeForKeyLengths) {
    struct Case {
        int16_t level;
        int32_t keyLength;
        int32_t size;
    };
    // The larger sizes follow from room for 39 entries, rounded up to a power of two: at level 5 a
    // key of 1000 bytes makes entries of 1004, 39 of them need 39156 bytes, and the size is 65536.
    // Short keys get 4096 although 39 of their entries would need only 468 bytes.
    const Case cases[] = {
        {5, 8, 4096},    // 341 entries of 12 bytes fit
        {5, 200, 8192},  // 39 entries of 204 bytes need 7956 bytes
        {3, 8, 4096},      {3, 200, 8192},
        {3, 1000, 16384},  // stopped by the level's largest node
        {5, 1000, 65536},  {4, 5000, 262144},
        {1, 20000, 32768},  // one entry plus 8 bytes needs more than the largest node
    };
    for (const Case& c : cases) {
        auto tree = NewTree(c.level);
        EXPECT_EQ(tree->NodeSizeFor(c.keyLength), c.size) << c.level << "/" << c.keyLength;
    }
}

TEST_F(BTreeTest, CreateTreeRefusesUnusableNodeSizes) {
    struct Case {
        int16_t level;
        int32_t nodeSize;
        int32_t keyLength;
        int16_t error;
    };
    // The two level 3 rows with keys of 124 and 125 bytes lie on either side of the limit. Entries
    // are 2 bytes longer than the key and 4 bytes of the node are taken: 252 div 126 gives two
    // entries, 252 div 127 only one, and a node must hold two.
    const Case cases[] = {
        {5, 255, 8, kBTreeBadNodeSize},   {5, 256, 8, kBTreeOk},
        {3, 16384, 8, kBTreeOk},          {3, 32768, 8, kBTreeBadNodeSize},
        {5, 32768, 8, kBTreeOk},          {5, 256, 250, kBTreeBadNodeSize},  // no room for two
        {3, 256, 124, kBTreeOk},          {3, 256, 125, kBTreeBadNodeSize},
        {5, 300, 8, kBTreeBadNodeSize},  // would straddle the page cache's tiles
        {5, 12288, 8, kBTreeBadNodeSize}, {0, 4096, 8, kBTreeBadNodeSize},
    };
    for (const Case& c : cases) {
        auto tree = NewTree(c.level);
        tree->CreateTree(u"sizes.btr", c.nodeSize, c.keyLength);
        EXPECT_EQ(tree->Error(), c.error) << c.level << "/" << c.nodeSize << "/" << c.keyLength;
        EXPECT_EQ(tree->IsOpen(), c.error == kBTreeOk);
        // Runs for the refused sizes as well, so Flush has to accept a tree that is not open.
        tree->Flush();
    }
    // A file that cannot be made: a folder of that name is in the way.
    std::filesystem::create_directory(dir_.path() / "taken.btr");
    auto tree = NewTree(5);
    tree->CreateTree(u"taken.btr", 4096, 8);
    EXPECT_EQ(tree->Error(), kBTreeCreateFailed);
    EXPECT_FALSE(tree->IsOpen());
}

TEST_F(BTreeTest, HeaderFormsOnDisk) {
    {
        auto tree = Create(5, 8, 4096);
        tree->Flush();
        const storagetest::TreeImage image(dir_.File("tree.btr"), 5);
        EXPECT_EQ(image.Magic(), kBTreeMagic);
        EXPECT_EQ(image.Bytes()[4], 5);
        EXPECT_EQ(image.nodeSize, 4096);
        EXPECT_EQ(image.entrySize, 12);
        // (4096 - 6) div 12 gives 340 entries at most, and half of that is the minimum. An entry
        // is the 8-byte key with a 4-byte node number.
        EXPECT_EQ(image.minEntries, 170);
        EXPECT_EQ(image.maxEntries, 340);
        // A new tree has only its header, node 0; the root, node 1, comes with the first insert.
        EXPECT_EQ(image.depth, 0);
        EXPECT_EQ(image.nodeCount, 0);
        EXPECT_EQ(image.FileSize(), 8192u);  // one tile of the page cache
    }
    {
        auto tree = Create(3, 8, 1024, u"short.btr");
        tree->Flush();
        const storagetest::TreeImage image(dir_.File("short.btr"), 3);
        EXPECT_EQ(image.nodeSize, 1024);
        EXPECT_EQ(image.keyLength, 8);
        // The short form uses 2 bytes for a node number where level 5 uses 4, hence 10 instead of
        // 12.
        EXPECT_EQ(image.entrySize, 10);
        EXPECT_EQ(image.minEntries, 51);  // (1024 - 4) div 10 div 2
        EXPECT_EQ(image.maxEntries, 102);
        EXPECT_EQ(image.freeHead, 0);
    }
}

TEST_F(BTreeTest, OpenRefusesMissingForeignAndDamagedFiles) {
    {
        auto tree = Create(5, 8, 4096);
        for (uint64_t v = 0; v < 1000; ++v) tree->Insert(MakeKey(v, 8).data());
        tree->Flush();
    }
    // A pristine copy of the file. Each case is written from it, so the damage of one does not
    // carry over to the next.
    const std::string original = [&] {
        std::ifstream in(dir_.File("tree.btr"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The file holds whole tiles; its nodes end before.
    const storagetest::TreeImage image(dir_.File("tree.btr"), 5);
    // Node 0 is the header, so the offset of the node after the last one is where the tree's data
    // ends.
    const size_t nodesEnd = image.NodeOffset(image.nodeCount + 1);
    ASSERT_LT(nodesEnd, original.size());
    struct Case {
        const char* what;
        int16_t level;
        size_t offset;
        std::vector<uint8_t> bytes;
        size_t truncate;
    };
    // A truncate of 0 keeps the whole file, and an empty byte list patches nothing. Numbers are
    // stored low byte first: the node size 0x00, 0x11 reads as 4352, which is not a power of two.
    const Case cases[] = {
        {"sound", 5, 0, {}, 0},
        {"other level", 4, 0, {}, 0},
        {"magic", 5, 0, {0xAE}, 0},
        {"stored level", 5, 4, {4}, 0},
        {"node size", 5, 6, {0x00, 0x11}, 0},
        {"entry size", 5, 12, {13}, 0},
        {"maximum entries", 5, 22, {0xFF, 0x7F}, 0},
        {"fewer pages than nodes", 5, 0, {}, 4096 * 3},
        {"sound, cut after the last node", 5, 0, {}, nodesEnd},
        {"cut inside the last node", 5, 0, {}, nodesEnd - 100},
    };
    for (const Case& c : cases) {
        {
            std::ofstream out(dir_.File("tree.btr"), std::ios::binary | std::ios::trunc);
            out.write(original.data(),
                      static_cast<std::streamsize>(c.truncate != 0 ? c.truncate : original.size()));
        }
        if (!c.bytes.empty()) Patch("tree.btr", c.offset, c.bytes);
        auto tree = NewTree(c.level);
        // The expected result hangs on the text of the row: only names that begin with "sound" are
        // expected to open.
        const bool sound = std::string(c.what).starts_with("sound");
        EXPECT_EQ(tree->Open(u"tree.btr", true, false), sound ? 0 : -2) << c.what;
        EXPECT_EQ(tree->Error(), sound ? 0 : 2) << c.what;
        EXPECT_EQ(tree->IsOpen(), sound) << c.what;
    }
    auto tree = NewTree(5);
    EXPECT_EQ(tree->Open(u"missing.btr", false, false), -2);
}

// ---- Shape and answers -------------------------------------------------------

TEST_F(BTreeTest, TheRootStaysNodeOneThroughASplit) {
    auto tree = Create(5, 8, 256);  // (256 - 6) div 12 div 2: 10 to 20 entries
    ASSERT_EQ(tree->MaxEntries(), 20);
    EXPECT_EQ(tree->Insert(MakeKey(0, 8).data()), kBTreeDone);
    EXPECT_EQ(tree->Depth(), 1);
    EXPECT_EQ(tree->NodeCount(), 1);
    for (uint64_t v = 1; v < 20; ++v) tree->Insert(MakeKey(v, 8).data());
    EXPECT_EQ(tree->NodeCount(), 1);
    // The 21st key no longer fits: ten keys stay on each side, and the middle one moves up into a
    // new root, which makes three nodes.
    EXPECT_EQ(tree->Insert(MakeKey(20, 8).data()), kBTreeDone);
    const storagetest::TreeImage image = Image(*tree, 5);
    EXPECT_EQ(image.depth, 2);
    EXPECT_EQ(image.nodeCount, 3);
    EXPECT_EQ(image.Count(1), 1);
    EXPECT_EQ(image.Child(1, 1), 3);  // the old root's bytes went to the second new node
    EXPECT_EQ(image.Child(1, 2), 2);
    EXPECT_EQ(image.Count(3), 10);
    EXPECT_EQ(image.Count(2), 10);
    EXPECT_EQ(image.Check(ImageLess()), "");
}

TEST_F(BTreeTest, SplitPlacesTheNewKeyInEachOfTheThreeCases) {
    // A full leaf of 20 even keys; the new key lands after slot s < 10, = 10
    // or > 10 of the 20 (m = 10).
    for (const uint64_t newKey : {5u, 21u, 35u, 41u}) {
        // Of the even keys 2 to 40, 2 lie below 5, 10 below 21, 17 below 35 and all 20 below 41.
        // These are the slots s after which the new key lands.
        auto tree = Create(5, 8, 256);
        for (uint64_t v = 2; v <= 40; v += 2) tree->Insert(MakeKey(v, 8).data());
        ASSERT_EQ(tree->Insert(MakeKey(newKey, 8).data()), kBTreeDone);
        std::vector<Key> keys;
        const storagetest::TreeImage image = Image(*tree, 5);
        ASSERT_EQ(image.Check(ImageLess(), &keys), "") << newKey;
        EXPECT_EQ(keys.size(), 21u);
        // One of the 21 keys moved up into the root, so the two leaves share 20.
        EXPECT_EQ(image.Count(2) + image.Count(3), 20);
    }
}

TEST_F(BTreeTest, AnswersAtTheEdges) {
    auto tree = Create(5, 8);
    Key key = MakeKey(10, 8);
    EXPECT_EQ(tree->FindNearest(key.data()), kBTreeNone);  // empty tree
    for (uint64_t v = 10; v <= 50; v += 10) tree->Insert(MakeKey(v, 8).data());
    EXPECT_EQ(tree->Insert(MakeKey(30, 8).data()), kBTreeNone);
    EXPECT_EQ(tree->Delete(MakeKey(35, 8).data()), kBTreeNone);

    key = MakeKey(60, 8);
    EXPECT_EQ(tree->FindNearest(key.data()), kBTreeNone);
    EXPECT_EQ(key, MakeKey(50, 8));  // the greatest key is left in the buffer
    key = MakeKey(25, 8);
    EXPECT_EQ(tree->FindNearest(key.data()), kBTreeDone);
    EXPECT_EQ(key, MakeKey(30, 8));
    key = MakeKey(25, 8);
    EXPECT_EQ(tree->Next(key.data()), kBTreeNone);  // not in the tree: no move
    EXPECT_EQ(key, MakeKey(25, 8));
    key = MakeKey(50, 8);
    EXPECT_EQ(tree->Next(key.data()), kBTreeNone);
    key = MakeKey(10, 8);
    EXPECT_EQ(tree->Prior(key.data()), kBTreeNone);
    EXPECT_EQ(tree->Last(key.data()), kBTreeDone);
    EXPECT_EQ(key, MakeKey(50, 8));

    // Deleting the last key leaves the root in place without entries, so scans answer that there
    // is none. Empty goes further and takes the root away, after which the same scans fail with a
    // load error until an insert makes a new root.
    for (uint64_t v = 10; v <= 50; v += 10)
        EXPECT_EQ(tree->Delete(MakeKey(v, 8).data()), kBTreeDone);
    EXPECT_EQ(tree->Depth(), 1);
    EXPECT_EQ(tree->First(key.data()), kBTreeNone);  // an empty root
    EXPECT_EQ(tree->Last(key.data()), kBTreeNone);

    tree->Empty();
    EXPECT_EQ(tree->Depth(), 0);
    EXPECT_EQ(tree->First(key.data()), kBTreeFailed);  // no node 1 at depth 0
    EXPECT_EQ(tree->Error(), kBTreeLoadFailed);
    EXPECT_EQ(tree->Last(key.data()), kBTreeFailed);
    EXPECT_EQ(tree->Insert(MakeKey(7, 8).data()), kBTreeDone);
    EXPECT_EQ(tree->Error(), kBTreeOk);
    EXPECT_EQ(tree->First(key.data()), kBTreeDone);
    EXPECT_EQ(key, MakeKey(7, 8));
}

// Emptying cuts the storage at once, so that whoever writes the next flush
// sees the cut among its changes; the file follows at that flush.
TEST_F(BTreeTest, EmptyCutsTheStorageAndFlushTheFile) {
    auto tree = Create(5, 8, 4096);
    for (uint64_t v = 0; v < 3000; ++v) tree->Insert(MakeKey(v, 8).data());
    tree->Flush();
    const auto fileSize = [&] { return std::filesystem::file_size(dir_.path() / "tree.btr"); };
    const uintmax_t full = fileSize();
    ASSERT_GT(full, 8192u);
    tree->Empty();
    EXPECT_EQ(tree->Error(), kBTreeOk);
    // Still the old size: up to the flush the cut exists only in the storage, not on disk.
    EXPECT_EQ(fileSize(), full);
    tree->Flush();
    EXPECT_EQ(fileSize(), 8192u);  // the header node's tile
    std::vector<uint8_t> key(8);
    EXPECT_EQ(tree->Insert(MakeKey(5, 8).data()), kBTreeDone);
    EXPECT_EQ(tree->First(key.data()), kBTreeDone);
    EXPECT_EQ(key, MakeKey(5, 8));
}

TEST_F(BTreeTest, FreedNodesAreReusedFromLevelThreeOn) {
    for (const int16_t level : {2, 3, 5}) {
        auto tree = Create(level, 8, 256);
        for (uint64_t v = 0; v < 2000; ++v) tree->Insert(MakeKey(v, 8).data());
        const int32_t grown = tree->NodeCount();
        // Ten keys stay, and the others are inserted again. At level 2 the nodes given up are not
        // used again, so the node count must pass its earlier peak; from level 3 on it may exceed
        // the peak by a quarter at most.
        for (uint64_t v = 0; v < 1990; ++v) tree->Delete(MakeKey(v, 8).data());
        for (uint64_t v = 0; v < 1990; ++v) tree->Insert(MakeKey(v, 8).data());
        if (level == 2) {
            EXPECT_GT(tree->NodeCount(), grown);
        } else {
            EXPECT_LE(tree->NodeCount(), grown + grown / 4) << level;
        }
        EXPECT_EQ(Image(*tree, level).Check(ImageLess()), "") << level;
    }
}

TEST_F(BTreeTest, NodesOfOneToTwoEntriesGrowAndShrinkThroughEveryLevel) {
    // 256-byte nodes with room for two entries: MinEntries 1, so every delete
    // that empties a node merges or borrows, and merges cascade to the root.
    struct Case {
        int16_t level;
        int32_t keyLength;
    };
    // Entries of 122 bytes in 252 at level 3, and of 104 in 250 at level 5: two fit in either
    // case, and half of that is the minimum of one.
    for (const Case& c : {Case{3, 120}, Case{5, 100}}) {
        auto tree = Create(c.level, c.keyLength, 256);
        ASSERT_EQ(tree->MinEntries(), 1);
        std::mt19937_64 rng(static_cast<uint64_t>(c.level));
        std::set<Key> model;
        for (int op = 1; op <= 6000; ++op) {
            Key key = MakeKey(rng() % 3000, c.keyLength);
            // Three of four operations insert in the first half and one of four in the second, so
            // the tree is first built up and then taken down.
            const bool insert = op <= 3000 ? rng() % 4 != 0 : rng() % 4 == 0;
            if (insert) {
                ASSERT_EQ(tree->Insert(key.data()), model.insert(key).second ? 0 : 1) << op;
            } else {
                if (!model.empty()) {
                    auto it = model.lower_bound(key);
                    // The key is copied out of the set, since the erase below destroys the element
                    // it came from.
                    key = it != model.end() ? *it : *model.begin();
                }
                ASSERT_EQ(tree->Delete(key.data()), model.erase(key) == 1 ? 0 : 1) << op;
            }
            if (op % 500 != 0) continue;
            std::vector<Key> keys;
            ASSERT_EQ(Image(*tree, c.level).Check(ImageLess(), &keys), "") << c.level << "/" << op;
            ASSERT_TRUE(std::equal(keys.begin(), keys.end(), model.begin(), model.end()));
        }
        // Next and Prior climb many levels between neighbouring leaves.
        Key key(static_cast<size_t>(c.keyLength));
        auto it = model.begin();
        for (uint8_t a = tree->First(key.data()); a == kBTreeDone; a = tree->Next(key.data())) {
            ASSERT_NE(it, model.end());
            ASSERT_EQ(key, *it++);
        }
        EXPECT_EQ(it, model.end());
        auto back = model.rbegin();
        for (uint8_t a = tree->Last(key.data()); a == kBTreeDone; a = tree->Prior(key.data())) {
            ASSERT_NE(back, model.rend());
            ASSERT_EQ(key, *back++);
        }
        EXPECT_EQ(back, model.rend());
        // Removing the smallest key each time empties the tree from its left edge, down to a root
        // without entries.
        while (!model.empty()) {
            ASSERT_EQ(tree->Delete(model.begin()->data()), kBTreeDone);
            model.erase(model.begin());
        }
        EXPECT_EQ(tree->Depth(), 1);
        EXPECT_EQ(Image(*tree, c.level).Check(ImageLess()), "") << c.level;
        EXPECT_EQ(tree->First(key.data()), kBTreeNone);
    }
}

TEST_F(BTreeTest, ShortFormNodeNumbersStopAtTheirLimit) {
    // A level-3 tree whose header claims 32,760 nodes over a file that
    // holds them: new nodes get numbers up to 32,766, then 171.
    {
        auto tree = Create(3, 8, 256);
        for (uint64_t v = 0; v < 100; ++v) tree->Insert(MakeKey(v, 8).data());
        tree->Flush();
    }
    // Read before the file is enlarged and the header changed, so it gives the true number of
    // nodes.
    const storagetest::TreeImage image(dir_.File("tree.btr"), 3);
    const int32_t realNodes = image.nodeCount;
    // Room for nodes 0 to 32766. The header's claim must fit the file, as Open refuses a file with
    // fewer pages than nodes.
    std::filesystem::resize_file(dir_.File("tree.btr"), 32767u * 256);
    Patch("tree.btr", 8, {0xF8, 0x7F});  // 32,760
    auto tree = NewTree(3);
    ASSERT_EQ(tree->Open(u"tree.btr", false, false), 0);
    uint64_t v = 100;
    uint8_t answer = kBTreeDone;
    while (answer == kBTreeDone) answer = tree->Insert(MakeKey(v++, 8).data());
    EXPECT_EQ(answer, kBTreeFailed);
    EXPECT_EQ(tree->Error(), kBTreeFull);
    EXPECT_EQ(tree->NodeCount(), 32766);
    // Everything inserted before the refusal reads back in order.
    Key key(8);
    ASSERT_EQ(tree->First(key.data()), kBTreeDone);
    uint64_t expected = 0;
    do {
        ASSERT_EQ(key, MakeKey(expected++, 8));
    } while (tree->Next(key.data()) == kBTreeDone);
    // Six numbers are left, 32761 to 32766. A node holds 252 div 10 = 25 entries at most and 12 at
    // least, and rising keys go to the last leaf, so each new node stands for 12 more keys or
    // more: 100 + 6 x 12 = 172.
    EXPECT_GE(expected, 100u + (32766u - 32760u) * 12u);
    EXPECT_GT(realNodes, 1);
}

TEST_F(BTreeTest, CompareStateReachesEveryComparison) {
    struct Seen {
        int32_t length = 8;
        int calls = 0;
        int withState = 0;
    } seen;
    auto tree = Create(5, 8);
    // The state is passed by reference: what one comparison writes is what the next one reads.
    // Writing 9 therefore shows whether the value set from outside reaches the first comparison
    // and whether the last value gets back to the tree.
    tree->SetCompare(&seen, [](const uint8_t* a, const uint8_t* b, void* data, uint8_t& state) {
        auto* s = static_cast<Seen*>(data);
        ++s->calls;
        if (state == 7) ++s->withState;
        state = 9;
        return std::memcmp(a, b, 8) < 0;
    });
    for (uint64_t v = 0; v < 100; ++v) tree->Insert(MakeKey(v, 8).data());
    tree->SetCompareState(7);
    // Drops the counts of the inserts. The object stays at the same address, which the tree holds
    // as its comparison data.
    seen = Seen{};
    Key key = MakeKey(42, 8);
    EXPECT_EQ(tree->FindNearest(key.data()), kBTreeDone);
    EXPECT_GT(seen.calls, 0);
    EXPECT_EQ(seen.withState, 1);  // the first comparison saw 7 and left 9
    EXPECT_EQ(tree->CompareState(), 9);
}

TEST_F(BTreeTest, CountingFindsNeighboursOutOfOrder) {
    auto tree = Create(5, 8, 256);
    // The shift binds tighter than the or: the first byte is v mod 3 and the low bytes are v, so
    // the keys are distinct but fall into three groups of 100.
    for (uint64_t v = 0; v < 300; ++v) tree->Insert(MakeKey(v % 3 << 56 | v, 8).data());
    int32_t entries = 0;
    int32_t duplicates = 0;
    ASSERT_EQ(tree->CountEntriesAndDuplicates(entries, duplicates), kBTreeDone);
    EXPECT_EQ(entries, 300);
    EXPECT_EQ(duplicates, 0);
    // Ordered by the first byte alone, 100 keys share each of three values.
    tree->SetCompare(
        nullptr, [](const uint8_t* a, const uint8_t* b, void*, uint8_t&) { return a[0] < b[0]; });
    ASSERT_EQ(tree->CountEntriesAndDuplicates(entries, duplicates), kBTreeDone);
    EXPECT_EQ(entries, 300);
    // A neighbour that is not greater than the one before counts as a duplicate. Of the 299
    // neighbouring pairs only the two at the group borders rise, which leaves 297.
    EXPECT_EQ(duplicates, 297);
}

TEST_F(BTreeTest, EstimateKeyPositionIsExactUpToAThousandNodes) {
    // Key 100 in 256-byte nodes: one or two entries a node, many nodes.
    auto tree = Create(5, 100, 256);
    std::vector<Key> keys;
    uint64_t v = 0;
    // Stops short of 1000 because a single insert can add several nodes when splits carry on
    // towards the root.
    while (tree->NodeCount() < 990) {
        keys.push_back(MakeKey(v += 2, 100));
        ASSERT_EQ(tree->Insert(keys.back().data()), kBTreeDone);
    }
    ASSERT_LE(tree->NodeCount(), 1000);
    for (size_t i = 0; i < keys.size(); i += 37) {
        // The keys were added in rising order, so the one at index i has exactly i keys before it,
        // and positions count from 1.
        EXPECT_EQ(tree->EstimateKeyPosition(keys[i].data()), static_cast<int32_t>(i + 1));
    }
    // A missing key counts from the leaf entry before it (or the first).
    EXPECT_EQ(tree->EstimateKeyPosition(MakeKey(1, 100).data()), 1);
    EXPECT_EQ(tree->EstimateKeyPosition(MakeKey(v + 1, 100).data()),
              static_cast<int32_t>(keys.size()));

    while (tree->NodeCount() <= 1000) tree->Insert(MakeKey(v += 2, 100).data());
    // Above 1000 nodes: node count x 1.5 x MinEntries x r / c + 1 from the root.
    const storagetest::TreeImage image = Image(*tree, 5);
    // About half the greatest value, so that the probe falls within the root's keys and r is
    // neither 0 nor the full count.
    const Key probe = MakeKey(v / 2 + 1, 100);
    int32_t r = 0;
    while (r < image.Count(1) && std::memcmp(image.Key(1, r + 1), probe.data(), 100) < 0) ++r;
    // Here r is the number of root keys below the probe and c the number of keys in the root. The
    // rounding has to match the tree's, so nearbyint is used, which by default takes halves to the
    // even number.
    const double expected =
        std::nearbyint(image.nodeCount * 1.5 * image.minEntries * r / image.Count(1)) + 1;
    EXPECT_EQ(tree->EstimateKeyPosition(probe.data()), static_cast<int32_t>(expected));
}

TEST_F(BTreeTest, UserHeaderStaysInsideNodeZero) {
    for (const int16_t level : {3, 5}) {
        auto tree = Create(level, 8, 256);
        const int32_t size = tree->UserHeaderSize();
        // That is 240 bytes at level 3 and 226 at level 5; the tree's own header fields take the
        // rest of the 256-byte node.
        EXPECT_EQ(size, level == 3 ? 256 - 14 - 2 : 256 - 30);
        const std::vector<uint8_t> bytes(static_cast<size_t>(size), 0xA5);
        EXPECT_TRUE(tree->WriteUserHeader(0, bytes.data(), size));
        // The full size from offset 1 would end one byte beyond the node, and offset -1 would
        // begin in the tree's own fields.
        EXPECT_FALSE(tree->WriteUserHeader(1, bytes.data(), size));
        EXPECT_FALSE(tree->WriteUserHeader(-1, bytes.data(), 1));
        std::vector<uint8_t> back(static_cast<size_t>(size));
        EXPECT_TRUE(tree->ReadUserHeader(0, back.data(), size));
        EXPECT_EQ(back, bytes);
        // The tree's own fields are untouched.
        for (uint64_t v = 0; v < 500; ++v)
            ASSERT_EQ(tree->Insert(MakeKey(v, 8).data()), kBTreeDone);
        EXPECT_EQ(Image(*tree, level).Check(ImageLess()), "");
    }
}

// ---- Damaged trees -----------------------------------------------------------

class BTreeDamageTest : public BTreeTest {
protected:
    // A tree of depth 3 in 256-byte nodes, flushed and closed.
    void Build(int16_t level = 5) {
        // Only even values from 0 to 1998 are stored, so any odd value is a key that is missing.
        // The same inserts give the same nodes each time, which lets tests keep node numbers
        // across a rebuild.
        auto tree = Create(level, 8, 256);
        for (uint64_t v = 0; v < 1000; ++v) tree->Insert(MakeKey(v * 2, 8).data());
        tree->Flush();
        image_ = std::make_unique<storagetest::TreeImage>(dir_.File("tree.btr"), level);
        // A failed ASSERT leaves only this method; the calling test goes on unless it checks for
        // fatal failures itself.
        ASSERT_EQ(image_->depth, 3);
    }
    std::unique_ptr<TZadBTree> Reopen(int16_t level = 5) {
        auto tree = NewTree(level);
        EXPECT_EQ(tree->Open(u"tree.btr", false, false), 0);
        return tree;
    }
    // Holds for the 256-byte nodes of Build only. Node 0 is the header, so node 1 starts at byte
    // 256.
    size_t NodeAt(int32_t node) const { return static_cast<size_t>(node) * 256; }
    // Seeded byte flips in the tree of Build(level), rounds times.
    void FuzzNodes(int16_t level, int rounds, unsigned seed);

    // The tree as Build left it. Patches do not change it, so offsets and node numbers taken from
    // it describe the undamaged file.
    std::unique_ptr<storagetest::TreeImage> image_;
};

TEST_F(BTreeDamageTest, ABadCountOrChildFailsTheOperation) {
    Build();
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        int16_t error;
    };
    const int32_t inner = image_->Child(1, 1);
    // A level 5 node starts with its first child in 4 bytes, followed by the count in 2. 21 is one
    // above the maximum of 20, and 0xFFFF reads as -1. The damage lies on the leftmost path, which
    // First and the small keys below both take.
    const Case cases[] = {
        {"root count above maximum", NodeAt(1) + 4, {21, 0}, kBTreeDamagedNode},
        {"negative count", NodeAt(inner) + 4, {0xFF, 0xFF}, kBTreeDamagedNode},
        {"child beyond the node count", NodeAt(1), {0xFF, 0xFF, 0, 0}, kBTreeLoadFailed},
        {"child pointing at the header", NodeAt(inner), {0, 0, 0, 0}, kBTreeLoadFailed},
        {"child pointing at the root", NodeAt(inner), {1, 0, 0, 0}, kBTreeLoadFailed},
    };
    for (const Case& c : cases) {
        Build();
        Patch("tree.btr", c.offset, c.bytes);
        auto tree = Reopen();
        Key key = MakeKey(0, 8);
        EXPECT_EQ(tree->First(key.data()), kBTreeFailed) << c.what;
        EXPECT_EQ(tree->Error(), c.error) << c.what;
        EXPECT_EQ(tree->Insert(MakeKey(1, 8).data()), kBTreeFailed) << c.what;
        EXPECT_EQ(tree->Error(), c.error) << c.what;
        int32_t entries;
        int32_t duplicates;
        EXPECT_EQ(tree->CountEntriesAndDuplicates(entries, duplicates), kBTreeFailed) << c.what;
        // This method has no answer code; 0 tells of the failure, since real positions start at 1.
        EXPECT_EQ(tree->EstimateKeyPosition(MakeKey(0, 8).data()), 0) << c.what;
    }
}

TEST_F(BTreeDamageTest, ImpossibleHeaderValuesFailEachOperation) {
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"depth above 30", 14, {31, 0}},
        {"negative depth", 14, {0xFF, 0xFF}},
        {"depth above node count", 14, {20, 0}},
        {"negative node count", 16, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"free head beyond the nodes", 24, {0xFF, 0xFF, 0, 0}},
        {"free head at the root", 24, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Build();
        Patch("tree.btr", c.offset, c.bytes);
        // Opening must still succeed. These values are caught when an operation uses them, not by
        // Open.
        auto tree = Reopen();
        Key key = MakeKey(0, 8);
        EXPECT_EQ(tree->First(key.data()), kBTreeFailed) << c.what;
        EXPECT_EQ(tree->Error(), kBTreeLoadFailed) << c.what;
        EXPECT_EQ(tree->Insert(MakeKey(1, 8).data()), kBTreeFailed) << c.what;
        EXPECT_EQ(tree->Delete(key.data()), kBTreeFailed) << c.what;
    }
    // Values another writer leaves while the tree is open are seen too.
    Build();
    auto tree = Reopen();
    Key key = MakeKey(0, 8);
    // Makes the open tree read its header before the file changes behind it; the patch then takes
    // effect through Refresh.
    ASSERT_EQ(tree->First(key.data()), kBTreeDone);
    Patch("tree.btr", 14, {40, 0});
    tree->Refresh();
    EXPECT_EQ(tree->First(key.data()), kBTreeFailed);
    EXPECT_EQ(tree->Error(), kBTreeLoadFailed);
}

TEST_F(BTreeDamageTest, AnInterpolatedPositionStaysAnInt32) {
    // Another writer leaves the largest node count the form allows; the
    // interpolation from the root then lies far beyond int32.
    Build();
    auto tree = Reopen();
    // Reads as 0x3FFFFFFE, or 1073741822 nodes. The probe lies above every stored key, so r equals
    // c and the estimate is 1073741822 x 1.5 x 10, about 16 thousand million, where an int32 ends
    // at 2147483647.
    Patch("tree.btr", 16, {0xFE, 0xFF, 0xFF, 0x3F});
    tree->Refresh();
    const int32_t position = tree->EstimateKeyPosition(MakeKey(5000, 8).data());
    EXPECT_GE(position, 1);
    EXPECT_LE(position, INT32_MAX);
}

TEST_F(BTreeDamageTest, AChildSharedByManyParentsIsWalkedSafely) {
    Build();
    // Every child of the root's first inner node points at one leaf: the walk
    // would see that leaf many times over.
    const int32_t inner = image_->Child(1, 1);
    const int32_t leaf = image_->Child(inner, 1);
    for (int32_t j = 2; j <= image_->Count(inner) + 1; ++j) {
        // Child 1 stands at the start of the node, and each later child j at the start of entry j
        // - 1, in front of its key. Entries begin at byte 6 and are 12 bytes long, so child 3 is
        // at 18.
        const size_t at = NodeAt(inner) + 6 + static_cast<size_t>((j - 2) * 12);
        Patch("tree.btr", at, {static_cast<uint8_t>(leaf), static_cast<uint8_t>(leaf >> 8), 0, 0});
    }
    auto tree = Reopen();
    int32_t entries;
    int32_t duplicates;
    EXPECT_EQ(tree->CountEntriesAndDuplicates(entries, duplicates), kBTreeDone);
    EXPECT_GT(duplicates, 0);  // out of order, but the walk ends
}

TEST_F(BTreeDamageTest, AFreeNodeLinkOfTheSmallestIntegerFailsTheSplit) {
    Build();
    {
        auto tree = Reopen();
        // Taking out the lower 600 of the 1000 keys merges nodes and puts the freed ones on the
        // free list, which the check below requires.
        for (uint64_t v = 0; v < 600; ++v) ASSERT_EQ(tree->Delete(MakeKey(v * 2, 8).data()), 0);
        tree->Flush();
    }
    const storagetest::TreeImage freed(dir_.File("tree.btr"), 5);
    ASSERT_GT(freed.freeHead, 1);
    // The head's link to the next free node: minus 0x80000000 has no int32.
    Patch("tree.btr", NodeAt(freed.freeHead), {0, 0, 0, 0x80});
    auto tree = Reopen();
    uint8_t answer = kBTreeDone;
    // Odd values go between the remaining keys and fill the leaves until a split asks for a node.
    // That split takes the head of the free list, meets the bad link and must fail.
    for (uint64_t v = 0; v < 600 && answer == kBTreeDone; ++v) {
        answer = tree->Insert(MakeKey(v * 2 + 1, 8).data());
    }
    EXPECT_EQ(answer, kBTreeFailed);
    EXPECT_EQ(tree->Error(), kBTreeLoadFailed);
}

// One key byte changed so that a key leaves its place in the order. Each of
// these made a scan go round for ever; now that scan ends with the damage
// error, and neither direction takes more steps than the tree has keys.
TEST_F(BTreeDamageTest, KeysOutOfOrderEndAScanWithTheDamageError) {
    struct Case {
        const char* what;
        int16_t level;
        uint64_t key;  // the stored key whose byte changes
        bool leaf;
        size_t byte;
        uint8_t value;
        bool forward;  // the scan that meets the damage
    };
    // A scan looks up its present key again at each step, so a key that has changed value sends it
    // elsewhere. 22 with its last byte 0 becomes 0, the first key; 40 with 1 in byte 6 becomes
    // 296; 1538, which is 0x0602, becomes 1536, a key of its left subtree.
    const Case cases[] = {
        {"leaf key now equal to the first key", 5, 22, true, 7, 0x00, true},
        {"leaf key now equal to the first key", 3, 26, true, 7, 0x00, true},
        {"leaf key now above its right neighbour", 5, 40, true, 6, 0x01, false},
        {"leaf key now above its right neighbour", 3, 48, true, 6, 0x01, false},
        {"separator now inside its left subtree", 5, 1538, false, 7, 0x00, false},
        {"separator now inside its left subtree", 3, 258, false, 7, 0x00, false},
    };
    constexpr int kKeys = 1000;  // Build's
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", level " << c.level);
        Build(c.level);
        const Key stored = MakeKey(c.key, 8);
        size_t at = 0;
        // An offset of 0 can stand for not found, since byte 0 belongs to the header and never to
        // a key.
        for (int32_t node = 1; node <= image_->nodeCount && at == 0; ++node) {
            for (int32_t i = 1; i <= image_->Count(node); ++i) {
                if (std::memcmp(image_->Key(node, i), stored.data(), 8) != 0) continue;
                // A first child of 0 marks a leaf. The check makes sure that the chosen key still
                // lies where the row says; another node size or another order of inserts could
                // move it.
                ASSERT_EQ(image_->Child(node, 1) == 0, c.leaf);
                // Keys point into the image's own byte buffer, so the distance from its start is
                // the offset in the file.
                at = static_cast<size_t>(image_->Key(node, i) - image_->Bytes().data());
            }
        }
        ASSERT_NE(at, 0u);
        Patch("tree.btr", at + c.byte, {c.value});
        auto tree = Reopen(c.level);
        for (const bool forward : {true, false}) {
            Key key(8);
            int steps = 0;
            uint8_t answer = forward ? tree->First(key.data()) : tree->Last(key.data());
            // The limit ends a scan that goes round; it then has more steps than keys and fails
            // the check below.
            while (answer == kBTreeDone && steps <= kKeys) {
                ++steps;
                answer = forward ? tree->Next(key.data()) : tree->Prior(key.data());
            }
            EXPECT_LT(steps, kKeys) << (forward ? "forward" : "backward");
            // Only the direction named in the row has to report the damage. The other one may end
            // normally, but must end too.
            if (forward == c.forward) {
                EXPECT_EQ(answer, kBTreeFailed);
                EXPECT_EQ(tree->Error(), kBTreeDamagedNode);
            }
        }
    }
}

// Seeded byte flips in a saved tree: every operation answers, none crashes,
// hangs or writes outside the file. Then trees with one key byte changed.
// BELVORA_FUZZ_ITERATIONS=n runs n trees of each instead, by hand.
TEST_F(BTreeDamageTest, FuzzedNodesNeverCrash) {
    const auto [rounds, seed] = testsupport::FuzzRunFromEnvironment(300, 20240611);
    for (const int16_t level : {5, 3}) {
        FuzzNodes(level, rounds, seed);
        // A failed ASSERT inside FuzzNodes returns only from there, so without this check the
        // second level would still run.
        if (HasFatalFailure()) return;
    }
}

void BTreeDamageTest::FuzzNodes(int16_t level, int rounds, unsigned seed) {
    Build(level);
    // Each round changes a fresh copy of these bytes, so damage does not add up and a round
    // depends only on the random numbers drawn.
    const std::vector<uint8_t> original = image_->Bytes();
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = original;
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly node heads and the header, where counts and numbers lie.
            size_t at = rng() % bytes.size();
            // Moves half of the changes into the first 8 bytes of the node they hit: byte 700 lies
            // in the node at 512 and goes to one of 512 to 519.
            if (rng() % 2 == 0) at = at / 256 * 256 + rng() % 8;
            bytes[at] = static_cast<uint8_t>(rng());
        }
        {
            std::ofstream out(dir_.File("tree.btr"), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        auto tree = NewTree(level);
        // Refusing the damaged file is a proper answer as well, so the round ends here without a
        // failure.
        if (tree->Open(u"tree.btr", false, false) != 0) continue;
        Key key(8);
        for (int op = 0; op < 40; ++op) {
            // The stored keys end at 1998, so probes up to 6999 also cover the range above the
            // greatest key.
            const Key probe = MakeKey(rng() % 7000, 8);
            uint8_t answer = 0;
            switch (op % 8) {
                case 0:
                    answer = tree->Insert(probe.data());
                    break;
                case 1:
                    answer = tree->Delete(probe.data());
                    break;
                case 2:
                    key = probe;
                    answer = tree->FindNearest(key.data());
                    break;
                case 3:
                    key = probe;
                    answer = tree->Next(key.data());
                    break;
                case 4:
                    key = probe;
                    answer = tree->Prior(key.data());
                    break;
                case 5:
                    answer = tree->First(key.data());
                    break;
                case 6:
                    // Gives a position and no answer code, so only its return matters here; answer
                    // keeps its 0.
                    tree->EstimateKeyPosition(probe.data());
                    break;
                default: {
                    int32_t entries;
                    int32_t duplicates;
                    answer = tree->CountEntriesAndDuplicates(entries, duplicates);
                }
            }
            ASSERT_LE(answer, kBTreeFailed);
        }
        tree->Flush();
        // Whatever happened, the file holds whole nodes and no more than the
        // tree handed out.
        EXPECT_LE(std::filesystem::file_size(dir_.File("tree.btr")), bytes.size() + 64 * 1024);
    }

    // One key byte changed: scans either way end, with an end or the damage
    // error, after no more steps than the tree has keys (1000).
    int orderErrors = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = original;
        const int32_t node = 1 + static_cast<int32_t>(rng() % image_->nodeCount);
        // The division needs a count above 0. Build only inserts, so it leaves no freed or empty
        // node behind.
        const int32_t entry = 1 + static_cast<int32_t>(rng() % image_->Count(node));
        const size_t at =
            static_cast<size_t>(image_->Key(node, entry) - image_->Bytes().data()) + rng() % 8;
        // Often a value that moves the key to an end of the order.
        static const uint8_t kEnds[] = {0x00, 0x01, 0xFF};
        const uint8_t value = rng() % 2 == 0 ? kEnds[rng() % 3] : static_cast<uint8_t>(rng());
        // Makes sure that the byte really changes. The upper bytes of these small keys are 0, so a
        // drawn 0x00 would often alter nothing; it then becomes 0xFF.
        bytes[at] = value != bytes[at] ? value : static_cast<uint8_t>(~value);
        {
            std::ofstream out(dir_.File("tree.btr"), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        // Opening has to work here, since only a key byte differs and header, counts and children
        // are intact.
        auto tree = Reopen(level);
        for (const bool forward : {true, false}) {
            Key key(8);
            int steps = 0;
            uint8_t answer = forward ? tree->First(key.data()) : tree->Last(key.data());
            while (answer == kBTreeDone && steps <= 1000) {
                ++steps;
                answer = forward ? tree->Next(key.data()) : tree->Prior(key.data());
            }
            ASSERT_LE(steps, 1000) << "round " << round;
            // An ordinary end is accepted too, because some changes leave the key within its place
            // in the order. If the scan does fail, it must name the damage.
            if (answer == kBTreeFailed) {
                ASSERT_EQ(tree->Error(), kBTreeDamagedNode);
                ++orderErrors;
            }
        }
    }
    // Over many rounds at least one change has to disturb a scan, or the loop would prove nothing.
    // A short run by hand may miss it, so it is not asked for there.
    if (rounds >= 100) {
        EXPECT_GT(orderErrors, 0);
    }
}

}  // namespace
