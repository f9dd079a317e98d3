/*
 * Tests the key-description helpers and TZadIndexFile on real files in a temporary directory.
 * Small builders pack field lists and key buffers; a fixture wires an index to a page manager, a
 * file system and a fake owner that both grants access and orders the keys. The usual path is
 * describe, create, insert, flush and close, after which a second object opens the same file and
 * has to learn its description from the header. The damage tests keep the bytes of a good file,
 * alter a copy, write it back and check the results and the errors the owner was told of. Levels 3
 * and 5 recur because the short header goes up to level 3 and the long one is used above it.
 */
#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/storage/helper/btree_image.h"
#include "tests/support/fake_index_owner.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

using Field = std::tuple<uint16_t, uint16_t, uint8_t>;  // column, length, type
using KeyBytes = std::vector<uint8_t>;

// Packs the entries one after another: column word at 0, length word at 2, type byte at 4. The
// list starts zeroed, so the bytes after the last entry mark its end. Bit 15 of the column word
// means descending: 0x8005 is column 5, descending.
TZadKeyFieldList Fields(std::initializer_list<Field> fields) {
    TZadKeyFieldList list{};
    size_t at = 0;
    for (const auto& [column, length, type] : fields) {
        TzfMemory::WriteWord(list.data(), at, column);
        TzfMemory::WriteWord(list.data(), at + 2, length);
        list[at + 4] = type;
        at += kKeyFieldEntrySize;
    }
    return list;
}

// An expression index has one entry with the special column number; the text follows it as a
// length-prefixed string. The length given here is that of the field, not of the key, which has a
// fixed size for expressions.
TZadKeyFieldList ExpressionFields(uint16_t length, uint8_t type, const std::string& text) {
    TZadKeyFieldList list = Fields({{kExpressionKeyColumn, length, type}});
    TzfMemory::WriteShortString(list.data(), kExpressionTextOffset, 255, text);
    return list;
}

// n fields of one byte each.
TZadKeyFieldList ManyFields(int n) {
    // Columns are numbered from 1, so field i has column i, which lets later checks compare a
    // field's number with its position. A column of 0 would look like the end of the list.
    TZadKeyFieldList list{};
    for (int i = 0; i < n; ++i) {
        TzfMemory::WriteWord(list.data(), static_cast<size_t>(i) * 5, static_cast<uint16_t>(i + 1));
        TzfMemory::WriteWord(list.data(), static_cast<size_t>(i) * 5 + 2, 1);
        list[static_cast<size_t>(i) * 5 + 4] = kColumnByte;
    }
    return list;
}

// ---- Key descriptions --------------------------------------------------------

TEST(KeyDescriptionTest, LengthsAndCounts) {
    // The second argument of the helpers is the index of the last entry to look at, counted from
    // 0; 255 takes in the whole list. So two gives 4 + 21 = 25 with 255, but only 4 with 0.
    const TZadKeyFieldList two = Fields({{3, 4, kColumnLongInt}, {0x8005, 21, kColumnString}});
    const TZadKeyFieldList expression = ExpressionFields(30, kColumnString, "UPPER(Name)");
    // The expression counts as 256 bytes whatever its entry says (30 here), and an empty list
    // gives 0 for both length and count.
    const TZadKeyFieldList empty{};
    struct Case {
        const TZadKeyFieldList* list;
        int lastIndex;
        int length;
        int count;
    };
    const Case cases[] = {
        {&two, 255, 25, 2},  {&two, 0, 4, 1},          {&expression, 255, 256, 1},
        {&empty, 255, 0, 0}, {&expression, 0, 256, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyFieldsLength(*c.list, c.lastIndex), c.length);
        EXPECT_EQ(KeyFieldCount(*c.list, c.lastIndex), c.count);
        // The extra 4 bytes are the record number in front of the fields; even an empty
        // description has them.
        EXPECT_EQ(KeyBufferSize(*c.list, c.lastIndex), c.length + 4);
    }
    // A short list is never read past its 50 bytes.
    const std::vector<uint8_t> shortList(two.begin(), two.begin() + kShortKeyFieldListSize);
    EXPECT_EQ(KeyFieldCount(shortList, 255), 2);
    // Last index 9 means entries 0 to 9, so 10 of the 12 fields are counted.
    EXPECT_EQ(KeyFieldCount(ManyFields(12), 9), 10);
}

TEST(KeyDescriptionTest, ColumnsAndDirections) {
    TZadKeyFieldList list = Fields({{3, 4, kColumnLongInt}, {0x8005, 21, kColumnString}});
    // Column 5 is stored as 0x8005 and must still be found: the direction bit is no part of the
    // column number.
    EXPECT_TRUE(KeyFieldsContain(list, 5));
    EXPECT_FALSE(KeyFieldsContain(list, 4));
    // Fields are counted from 1 here, so position 0 is no field and answers 0.
    EXPECT_EQ(KeyFieldListNumber(list, 2), 5);
    EXPECT_EQ(KeyFieldListNumber(list, 0), 0);
    // Sets or clears only bit 15 of the entry: 3 becomes 0x8003, and 0x8005 goes back to 5. The
    // second entry starts at byte 5.
    SetKeyFieldDescending(list, 1, true);
    SetKeyFieldDescending(list, 2, false);
    EXPECT_EQ(TzfMemory::ReadWord(list.data(), 0), 0x8003);
    EXPECT_EQ(TzfMemory::ReadWord(list.data(), 5), 5);
}

TEST(KeyDescriptionTest, SameKeyFields) {
    // The cases differ from this list in one respect at a time: direction, length or number of
    // entries. Each of these makes the keys incompatible.
    const TZadKeyFieldList a = Fields({{3, 4, kColumnLongInt}, {5, 21, kColumnString}});
    struct Case {
        // The second list and the last index to compare. With index 0 a one-field list matches a
        // two-field one, as the comparison stops before the place where they part.
        TZadKeyFieldList b;
        int n;
        bool same;
    };
    const Case cases[] = {
        {a, 255, true},
        {Fields({{3, 4, kColumnLongInt}, {0x8005, 21, kColumnString}}), 255, false},
        {Fields({{3, 4, kColumnLongInt}, {5, 20, kColumnString}}), 255, false},
        {Fields({{3, 4, kColumnLongInt}}), 255, false},  // ends on one side only
        {Fields({{3, 4, kColumnLongInt}}), 0, true},
        {Fields({{3, 4, kColumnLongInt}, {5, 21, kColumnString}, {6, 1, kColumnByte}}), 255, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SameKeyFields(a, c.n, c.b), c.same);
}

TEST(KeyDescriptionTest, KeyBuffers) {
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The size covers the whole buffer, but the first 4 bytes, the record number, are left alone;
    // only the field bytes after them become zero.
    ClearKeyBuffer(buffer, 8);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    uint8_t copy[8] = {};
    CopyKeyBuffer(copy, buffer, 8);
    EXPECT_EQ(std::memcmp(copy, buffer, 8), 0);
}

// ---- Index files -------------------------------------------------------------

class IndexFileTest : public ::testing::Test {
protected:
    // Index names are resolved below the temporary directory, so tests can use bare file names.
    // The directory is declared before the file system and the page manager and is therefore
    // destroyed after them.
    IndexFileTest() {
        fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
        manager_.IncreaseCacheLimit(1, 64 * 1024);
    }

    // An index set up as the relation sets one up; its owner orders the keys.
    std::unique_ptr<TZadIndexFile> NewIndex(int16_t level, const std::string& storageName,
                                            testsupport::FakeIndexOwner& owner) {
        // Nothing is opened or created yet, and no key fields are set: a file that exists supplies
        // them from its header. The index gets plain pointers to the fixture's members and to the
        // owner, so the tests declare the owner before the index, which is then destroyed first.
        auto index = std::make_unique<TZadIndexFile>(
            std::make_unique<TZadClientStorage>(&manager_, &fs_, 1));
        index->SetTableLevel(level);
        index->SetStorageName(storageName);
        index->SetIndexName(storageName);
        index->SetAccess(&owner);
        index->SetCompare(&owner);
        return index;
    }
    std::unique_ptr<TZadIndexFile> CreateIndex(int16_t level, const std::string& storageName,
                                               testsupport::FakeIndexOwner& owner,
                                               const TZadKeyFieldList& fields,
                                               bool unique = false) {
        // Order matters: uniqueness comes before the fields because SetKeyFields checks the field
        // limit against it, and the fields come before the storage because the node size follows
        // from the key buffer size.
        auto index = NewIndex(level, storageName, owner);
        if (unique) index->SetUnique();
        EXPECT_EQ(index->SetKeyFields(fields), 0);
        EXPECT_EQ(index->CreateStorage(index->Tree().NodeSizeFor(index->KeyBufferSize())), 0);
        return index;
    }
    // A key buffer: record number, then the field bytes.
    static KeyBytes Key(int32_t recNo, std::initializer_list<std::vector<uint8_t>> fields) {
        // Starts with the 4 bytes of the record number and appends the fields without padding.
        // Key(1, {Int32(10)}) is 8 bytes long, with the value at offset 4.
        KeyBytes key(4);
        TzfMemory::WriteInteger(key.data(), 0, recNo);
        for (const auto& field : fields) key.insert(key.end(), field.begin(), field.end());
        return key;
    }
    static std::vector<uint8_t> Int32(int32_t v) {
        std::vector<uint8_t> b(4);
        TzfMemory::WriteInteger(b.data(), 0, v);
        return b;
    }
    static std::vector<uint8_t> Int16(int16_t v) {
        std::vector<uint8_t> b(2);
        TzfMemory::WriteWord(b.data(), 0, static_cast<uint16_t>(v));
        return b;
    }
    static std::vector<uint8_t> Int64(int64_t v) {
        std::vector<uint8_t> b(8);
        TzfMemory::WriteInt64(b.data(), 0, v);
        return b;
    }
    static std::vector<uint8_t> Short(const std::string& text, int size) {
        // The size includes the length byte, so a field of 21 holds up to 20 characters. The
        // buffer starts zeroed, and the same text gives the same bytes on each call, which the
        // comparisons of whole fields rely on.
        std::vector<uint8_t> b(static_cast<size_t>(size));
        TzfMemory::WriteShortString(b.data(), 0, size - 1, text);
        return b;
    }

    // Members are destroyed in reverse order: the page manager first, then the file system, and
    // last the directory with the files in it.
    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
    TZadPageManager manager_;
};

// Three indexes of one table over 100,000 records: ascending, descending and
// of several fields; written, reopened, and read by key and by range.
class IndexFileTableTest : public IndexFileTest, public ::testing::WithParamInterface<int16_t> {};

// First builds the three files, then reads them with new index objects and compares with a list
// sorted in memory, and last does two range reads that start from a key that isn't stored.
TEST_P(IndexFileTableTest, ThreeIndexesFoundByKeyAndRange) {
    const int16_t level = GetParam();
    constexpr int32_t kRecords = 100000;
    constexpr int kNames = 700;
    struct Index {
        std::string file;
        TZadKeyFieldList fields;
        bool unique;
    };
    // The file naming changes with the table level: level 5 gives Artikel!sys_In1.ind, level 3
    // gives Artikel.in1.
    const auto name = [&](int n) {
        return level >= 4 ? "Artikel!sys_In" + std::to_string(n) + ".ind"
                          : "Artikel.in" + std::to_string(n);
    };
    const Index indexes[] = {
        {name(1), Fields({{1, 4, kColumnLongInt}}), true},
        {name(2), Fields({{0x8002, 21, kColumnString}}), false},
        {name(3),
         Fields({{3, 2, kColumnSmallInt}, {0x8001, 4, kColumnLongInt}, {4, 8, kColumnHugeInt}}),
         false},
    };
    // The fields of record r.
    const auto nummer = [](int32_t r) {
        // The multiplier is odd, so multiplying modulo 2^32 maps different records to different
        // numbers, as the unique index needs, while the values arrive out of order. The product is
        // taken unsigned because it wraps, which signed arithmetic must not do.
        return static_cast<int32_t>(static_cast<uint32_t>(r) * 2654435761u);
    };
    // 31 and 700 have no common factor, so all 700 names occur, each for about 143 records. Equal
    // names make the record number decide the order.
    const auto text = [](int32_t r) { return "Name " + std::to_string(r * 31 % kNames); };
    // Runs from -25 to 24, so both signs are sorted. The value 7 belongs to the records with r %
    // 50 == 32, 2000 of them.
    const auto small = [](int32_t r) { return static_cast<int16_t>(r % 50 - 25); };
    // Widened before multiplying: record 100,000 gives about -10^11, far outside 32 bits.
    const auto huge = [](int32_t r) { return int64_t{r} * -1000003; };
    // Gives the complete key buffer of a record for one of the three indexes. Its field order and
    // sizes must agree with the descriptions in indexes.
    const auto keyOf = [&](int which, int32_t r) {
        switch (which) {
            case 0:
                return Key(r, {Int32(nummer(r))});
            case 1:
                return Key(r, {Short(text(r), 21)});
            default:
                return Key(r, {Int16(small(r)), Int32(nummer(r)), Int64(huge(r))});
        }
    };

    for (int which = 0; which < 3; ++which) {
        testsupport::FakeIndexOwner owner(indexes[which].fields);
        auto index = CreateIndex(level, indexes[which].file, owner, indexes[which].fields,
                                 indexes[which].unique);
        for (int32_t r = 1; r <= kRecords; ++r) {
            const KeyBytes key = keyOf(which, r);
            ASSERT_EQ(index->Insert(key.data()), 0) << which << "/" << r;
        }
        EXPECT_EQ(index->ReadKeyCount(), kRecords);
        // The depth kept in the index's own header is a second copy of the tree's and must agree
        // with it.
        EXPECT_EQ(index->ReadTreeDepth(), index->Tree().Depth());
        // Back at zero after all those inserts: the accesses the index began on the owner have
        // been ended as well.
        EXPECT_EQ(owner.open, 0);
        EXPECT_EQ(index->Flush(), 0);
        EXPECT_EQ(index->Close(), 0);
    }

    // Seeded with the level, so a failing probe comes up again on the next run.
    std::mt19937 rng(level);
    for (int which = 0; which < 3; ++which) {
        testsupport::FakeIndexOwner owner(indexes[which].fields);
        auto index = NewIndex(level, indexes[which].file, owner);
        // Opened by the first operation; the header gives the description.
        std::vector<KeyBytes> expected;
        for (int32_t r = 1; r <= kRecords; ++r) expected.push_back(keyOf(which, r));
        uint8_t state = 0;
        // Sorted by the owner's own comparison, the one the index is given, so the test checks the
        // tree's structure and its scans against the same order. It doesn't check that order
        // itself.
        std::sort(expected.begin(), expected.end(), [&](const KeyBytes& a, const KeyBytes& b) {
            return owner.KeyLess(a.data(), b.data(), state);
        });
        // The index writes a whole key into the caller's buffer, so the buffer must have the full
        // key buffer size, record number included.
        KeyBytes key(expected[0].size());
        ASSERT_EQ(index->First(key.data()), 0);
        EXPECT_TRUE(index->IsOpen());
        EXPECT_EQ(index->KeyBufferSize(), static_cast<int32_t>(key.size()));
        EXPECT_EQ(index->IsUnique(), indexes[which].unique);
        EXPECT_TRUE(SameKeyFields(index->KeyFields(), 255, indexes[which].fields));
        EXPECT_EQ(index->ReadKeyCount(), kRecords);
        size_t i = 0;
        // First has already delivered a key, so the loop compares before it moves on. Next answers
        // nonzero at the end, and i then has to equal the number of records, which catches a scan
        // that ends early.
        do {
            ASSERT_EQ(key, expected[i]) << which << " at " << i;
            ++i;
        } while (index->Next(key.data()) == 0);
        EXPECT_EQ(i, expected.size());
        ASSERT_EQ(index->Last(key.data()), 0);
        EXPECT_EQ(key, expected.back());
        ASSERT_EQ(index->Prior(key.data()), 0);
        EXPECT_EQ(key, expected[expected.size() - 2]);

        // By key: the stored key of a record, found again.
        for (int probe = 0; probe < 500; ++probe) {
            const int32_t r = 1 + static_cast<int32_t>(rng() % kRecords);
            const KeyBytes wanted = keyOf(which, r);
            key = wanted;
            // FindKey overwrites the buffer with the key it stops at. The record number is part of
            // the order, so a stored key is met exactly and the buffer comes back unchanged.
            ASSERT_EQ(index->FindKey(key.data()), 0);
            ASSERT_EQ(key, wanted);
        }
        EXPECT_EQ(owner.open, 0);
        EXPECT_TRUE(owner.errors.empty());
    }

    // By range on the descending name: record number 0 sorts before every
    // record of the name, so the range starts at its first key.
    {
        testsupport::FakeIndexOwner owner(indexes[1].fields);
        auto index = NewIndex(level, indexes[1].file, owner);
        const std::string wanted = "Name 123";
        KeyBytes key = Key(0, {Short(wanted, 21)});
        // Answers 0 although no stored key has record number 0: the search stops at the first key
        // not before the one asked for and puts it in the buffer.
        ASSERT_EQ(index->FindKey(key.data()), 0);
        std::vector<int32_t> records;
        // The 21 field bytes start after the 4-byte record number. The range ends at the first key
        // with another name, or at the end of the index.
        while (std::memcmp(key.data() + 4, Short(wanted, 21).data(), 21) == 0) {
            records.push_back(TzfMemory::ReadInteger(key.data(), 0));
            if (index->Next(key.data()) != 0) break;
        }
        std::vector<int32_t> expected;
        for (int32_t r = 1; r <= kRecords; ++r) {
            if (text(r) == wanted) expected.push_back(r);
        }
        // The expected list isn't sorted: it has record numbers in rising order. The descending
        // flag turns round only the name, and equal names still run upwards by record number.
        EXPECT_EQ(records, expected);
    }
    // By range on the first of several fields: SmallInt 7, from the greatest
    // Nummer (descending) down.
    {
        testsupport::FakeIndexOwner owner(indexes[2].fields);
        auto index = NewIndex(level, indexes[2].file, owner);
        // Each field gets the value that comes first in its own direction: INT32_MAX for the
        // descending one, INT64_MIN for the ascending one. The search key therefore sorts before
        // all keys whose first field is 7.
        KeyBytes key = Key(0, {Int16(7), Int32(INT32_MAX), Int64(INT64_MIN)});
        ASSERT_EQ(index->FindKey(key.data()), 0);
        std::vector<int32_t> numbers;
        // The SmallInt is at offset 4, after the record number, and Nummer follows it at offset 6.
        while (static_cast<int16_t>(TzfMemory::ReadWord(key.data(), 4)) == 7) {
            numbers.push_back(TzfMemory::ReadInteger(key.data(), 6));
            if (index->Next(key.data()) != 0) break;
        }
        std::vector<int32_t> expected;
        for (int32_t r = 1; r <= kRecords; ++r) {
            if (small(r) == 7) expected.push_back(nummer(r));
        }
        // Sorting through reverse iterators puts the greatest number first, as the descending
        // second field does.
        std::sort(expected.rbegin(), expected.rend());
        EXPECT_EQ(numbers, expected);
    }
}

// One level for each header form; the tests get the suffixes Level3 and Level5.
INSTANTIATE_TEST_SUITE_P(Levels, IndexFileTableTest, ::testing::Values(3, 5),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// Follows the owner's counters through each kind of operation to show which access it asks for and
// that it gives it back.
TEST_F(IndexFileTest, OperationsRunInsideTheTablesAccess) {
    const TZadKeyFieldList fields = Fields({{1, 4, kColumnLongInt}});
    testsupport::FakeIndexOwner owner(fields);
    auto index = CreateIndex(5, "T!sys_In1.ind", owner, fields);
    KeyBytes key = Key(1, {Int32(10)});

    // An empty index answers 1 without entering the access.
    EXPECT_EQ(index->First(key.data()), 1);
    EXPECT_EQ(index->FindKey(key.data()), 1);
    EXPECT_EQ(owner.reads + owner.writes, 0);

    EXPECT_EQ(index->Insert(key.data()), 0);
    // A plain Insert enters the access counted as a read, while InsertForWrite and Delete enter
    // the one counted as a write.
    EXPECT_EQ(owner.reads, 1);
    // 1 is no error but "nothing done": the key exists on insert, is missing on delete, or there
    // is no key to move to. Negative results are errors.
    EXPECT_EQ(index->Insert(key.data()), 1);  // there already: the count stays
    EXPECT_EQ(index->ReadKeyCount(), 1);
    key = Key(2, {Int32(20)});
    EXPECT_EQ(index->InsertForWrite(key.data()), 0);
    EXPECT_EQ(owner.writes, 1);
    EXPECT_EQ(index->Delete(key.data()), 0);
    EXPECT_EQ(owner.writes, 2);
    EXPECT_EQ(index->Delete(key.data()), 1);
    EXPECT_EQ(index->ReadKeyCount(), 1);
    EXPECT_EQ(owner.open, 0);

    // A refused access passes its code through and changes nothing.
    owner.beginResult = -kMsgNoWriteAccess;
    // The owner's refusal comes back unchanged, for a write and for a scan alike. Afterwards the
    // count and the last key show that record 3 wasn't added.
    EXPECT_EQ(index->Insert(Key(3, {Int32(30)}).data()), -kMsgNoWriteAccess);
    EXPECT_EQ(index->Next(key.data()), -kMsgNoWriteAccess);
    owner.beginResult = 0;
    EXPECT_EQ(index->ReadKeyCount(), 1);
    EXPECT_EQ(index->Last(key.data()), 0);
    EXPECT_EQ(key, Key(1, {Int32(10)}));

    EXPECT_EQ(index->Clear(), 0);
    EXPECT_EQ(index->ReadKeyCount(), 0);
    // An empty tree has depth 1, not 0, the same as a newly created one.
    EXPECT_EQ(index->ReadTreeDepth(), 1);
    EXPECT_EQ(index->First(key.data()), 1);
    EXPECT_EQ(owner.open, 0);
}

TEST_F(IndexFileTest, TheDepthByteFollowsTheTree) {
    const TZadKeyFieldList fields = Fields({{1, 4, kColumnLongInt}});
    testsupport::FakeIndexOwner owner(fields);
    auto index = CreateIndex(3, "T.in1", owner, fields);
    EXPECT_EQ(index->ReadTreeDepth(), 1);
    for (int32_t r = 1; r <= 5000; ++r) {
        // Compared after each insert, so a root split that didn't update the header's copy would
        // show at the very key that caused it.
        ASSERT_EQ(index->Insert(Key(r, {Int32(r)}).data()), 0);
        ASSERT_EQ(index->ReadTreeDepth(), index->Tree().Depth());
    }
    // Makes sure the loop really split the root; without that the comparisons would only have seen
    // depth 1.
    EXPECT_GE(index->ReadTreeDepth(), 2);
}

TEST_F(IndexFileTest, AMissingFileFailsToOpen) {
    const TZadKeyFieldList fields = Fields({{1, 4, kColumnLongInt}});
    testsupport::FakeIndexOwner owner(fields);
    auto index = NewIndex(5, "T!nothing.ind", owner);
    KeyBytes key = Key(1, {Int32(1)});
    // The operation tries to open the file itself and gives -1 when that fails, while a direct
    // Open gives -2. The failure is remembered in Failed.
    EXPECT_EQ(index->First(key.data()), -1);
    EXPECT_TRUE(index->Failed());
    EXPECT_EQ(index->Open(), -2);
    EXPECT_EQ(owner.open, 0);
    // With no description loaded the field queries still answer: 157 for the type and -1 for the
    // length.
    EXPECT_EQ(index->KeyFieldType(1), 157);
    EXPECT_EQ(index->KeyFieldLength(1), -1);
    EXPECT_FALSE(index->IsExpressionIndex());
}

// ---- Header forms ------------------------------------------------------------

TEST_F(IndexFileTest, FieldLimitsOfTheShortHeader) {
    const TZadKeyFieldList fields = Fields({{1, 4, kColumnLongInt}});
    testsupport::FakeIndexOwner owner(fields);
    struct Case {
        const char* what;
        int16_t level;
        int fields;
        bool unique;
        bool uniqueAfterFields;  // set as the relation does it: fields first
        // The limit is checked twice. SetKeyFields refuses what is too long already, and
        // CreateStorage catches ten fields that became too many only when the index was made
        // unique afterwards.
        int16_t setResult;
        int16_t createResult;
    };
    const Case cases[] = {
        {"ten fields", 3, 10, false, false, 0, 0},
        {"eleven fields", 3, 11, false, false, -61, 0},
        {"nine fields unique", 3, 9, true, false, 0, 0},
        {"ten fields unique", 3, 10, true, false, -61, 0},
        {"ten fields made unique later", 3, 10, true, true, 0, -61},
        {"256 fields at level 4", 4, 256, true, false, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = "limits" + std::to_string(++n) + ".ind";
        auto index = NewIndex(c.level, file, owner);
        // SetPrimary also makes the index unique: it lowers the field limit, and IsUnique is true
        // after reopening.
        if (c.unique && !c.uniqueAfterFields) index->SetPrimary();
        EXPECT_EQ(index->SetKeyFields(ManyFields(c.fields)), c.setResult) << c.what;
        if (c.setResult != 0) continue;
        if (c.unique && c.uniqueAfterFields) index->SetUnique();
        EXPECT_EQ(index->CreateStorage(4096), c.createResult) << c.what;
        if (c.createResult != 0) continue;
        index->Flush();
        index->Close();
        // What was written comes back: the fields and the key size agree.
        auto reopened = NewIndex(c.level, file, owner);
        ASSERT_EQ(reopened->Open(), 0) << c.what;
        EXPECT_EQ(reopened->KeyFieldCount(), c.fields) << c.what;
        // The fields are one byte each, so the key is the 4-byte record number plus one byte per
        // field: 260 for 256 fields.
        EXPECT_EQ(reopened->KeyBufferSize(), 4 + c.fields) << c.what;
        EXPECT_EQ(reopened->IsUnique(), c.unique) << c.what;
        EXPECT_EQ(reopened->KeyFieldNumber(c.fields), c.fields) << c.what;
    }
}

// The short form takes exactly 50 bytes, which hold 10 of the 12 fields; the key buffer is then 4
// + 10 = 14 bytes.
TEST_F(IndexFileTest, ShortKeyFieldsReadTenEntriesAtMost) {
    const TZadKeyFieldList many = ManyFields(12);
    testsupport::FakeIndexOwner owner(many);
    auto index = NewIndex(3, "short.ind", owner);
    EXPECT_EQ(index->SetShortKeyFields(std::span<const uint8_t, kShortKeyFieldListSize>(
                  many.data(), kShortKeyFieldListSize)),
              0);
    EXPECT_EQ(index->KeyFieldCount(), 10);
    EXPECT_EQ(index->KeyBufferSize(), 14);
    EXPECT_EQ(TzfMemory::ReadWord(index->KeyFields().data(), 50), 0);  // the rest is cleared
    // Uniqueness now needs the place of the tenth entry, so the same 50 bytes that were accepted
    // before are refused.
    index->SetUnique();
    EXPECT_EQ(index->SetShortKeyFields(std::span<const uint8_t, kShortKeyFieldListSize>(
                  many.data(), kShortKeyFieldListSize)),
              -61);
}

// Pins the byte layout of the short header: description in bytes 0 to 49, depth at 50, key count
// at 51, key buffer size at 55. Files on disk depend on these offsets.
TEST_F(IndexFileTest, ShortHeaderBytes) {
    const TZadKeyFieldList fields = Fields({{0x8002, 21, kColumnString}, {1, 4, kColumnLongInt}});
    testsupport::FakeIndexOwner owner(fields);
    auto index = CreateIndex(3, "Artikel.id", owner, fields, true);
    index->Insert(Key(1, {Short("a", 21), Int32(1)}).data());
    // The index stays open while the file is read through a separate stream, so its changes must
    // be flushed first.
    index->Flush();
    std::ifstream in(dir_.File("Artikel.id"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data()) + kBTreeUserHeaderShort;
    EXPECT_EQ(std::memcmp(h, fields.data(), 10), 0);
    // The unique mark: four zero bytes and 0xFF in the place of the tenth entry. The two real
    // entries take only bytes 0 to 9, so the two don't meet.
    EXPECT_EQ(std::vector<uint8_t>(h + 45, h + 50), (std::vector<uint8_t>{0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(h[50], 1);                                // depth
    EXPECT_EQ(TzfMemory::ReadInteger(h, 51), 1);        // key count
    EXPECT_EQ(TzfMemory::ReadWord(h, 55), 4 + 21 + 4);  // key buffer size
}

// Runs for both header forms, since the text is stored differently in each. The key buffer is 4 +
// 256 = 260 bytes although the field length is 30.
TEST_F(IndexFileTest, ExpressionKeysKeepTheirText) {
    for (const int16_t level : {3, 5}) {
        const TZadKeyFieldList fields = ExpressionFields(30, kColumnString, "UPPER(Name)");
        testsupport::FakeIndexOwner owner(fields);
        const std::string file = "expr" + std::to_string(level) + ".ind";
        auto index = CreateIndex(level, file, owner, fields);
        EXPECT_EQ(index->KeyBufferSize(), 260);
        EXPECT_EQ(index->KeyExpression(), u"UPPER(Name)");
        index->Flush();
        index->Close();
        auto reopened = NewIndex(level, file, owner);
        ASSERT_EQ(reopened->Open(), 0);
        EXPECT_TRUE(reopened->IsExpressionIndex());
        EXPECT_EQ(reopened->KeyExpression(), u"UPPER(Name)");
        EXPECT_EQ(reopened->KeyBufferSize(), 260);
        EXPECT_EQ(reopened->KeyFieldCount(), 1);
        EXPECT_EQ(reopened->KeyFieldLength(1), 30);
        EXPECT_EQ(reopened->KeyFieldType(1), kColumnString);
    }
}

TEST_F(IndexFileTest, ShortHeadersRefuseExpressionsTheyCannotHold) {
    // Up to level 3 the expression lives in the header's 50 description
    // bytes, from byte 11 on; a unique index spends bytes 45 to 49 on its mark.
    struct Case {
        size_t length;
        bool unique;
        int16_t result;
    };
    // 39 characters from byte 11 end at byte 49, the last one there is, and 34 end at byte 44,
    // just before the mark. One more character is refused in either case.
    const Case cases[] = {
        {39, false, 0},
        {40, false, -98},
        {34, true, 0},
        {35, true, -98},
    };
    int n = 0;
    for (const Case& c : cases) {
        // "UPPER(" and ")" make up 7 characters, so the text is exactly as long as the case says.
        const std::string text = "UPPER(" + std::string(c.length - 7, 'N') + ")";
        const TZadKeyFieldList fields = ExpressionFields(30, kColumnString, text);
        testsupport::FakeIndexOwner owner(fields);
        const std::string file = "exprlen" + std::to_string(++n) + ".ind";
        auto index = NewIndex(3, file, owner);
        if (c.unique) index->SetUnique();
        // The description itself is accepted; only CreateStorage, which has to fit it into the
        // header, answers -98.
        ASSERT_EQ(index->SetKeyFields(fields), 0);
        EXPECT_EQ(index->CreateStorage(4096), c.result) << c.length << " " << c.unique;
        if (c.result != 0) continue;
        index->Flush();
        index->Close();
        auto reopened = NewIndex(3, file, owner);
        ASSERT_EQ(reopened->Open(), 0);
        EXPECT_EQ(rtl::WideToAnsi(reopened->KeyExpression()), text);
        EXPECT_EQ(reopened->IsUnique(), c.unique);
    }
}

// Mixes directions and types in the long header, and asks for a field past the 256 possible ones,
// which gives 157 as for a missing field.
TEST_F(IndexFileTest, LongHeaderKeepsDescendingFields) {
    const TZadKeyFieldList fields =
        Fields({{7, 8, kColumnHugeInt}, {0x8003, 41, kColumnString}, {2, 1, kColumnBoolean}});
    testsupport::FakeIndexOwner owner(fields);
    {
        auto created = CreateIndex(5, "T!orders.ind", owner, fields, true);
        created->Flush();
    }
    auto index = NewIndex(5, "T!orders.ind", owner);
    ASSERT_EQ(index->Open(), 0);
    EXPECT_TRUE(SameKeyFields(index->KeyFields(), 255, fields));
    EXPECT_TRUE(index->IsKeyFieldAscending(1));
    EXPECT_FALSE(index->IsKeyFieldAscending(2));
    EXPECT_EQ(index->KeyFieldNumber(2), 3);
    EXPECT_EQ(index->KeyFieldLength(2), 41);
    EXPECT_EQ(index->KeyFieldType(3), kColumnBoolean);
    EXPECT_EQ(index->KeyFieldType(257), 157);
    // Record number, HugeInt, string and Boolean: 54 bytes in all.
    EXPECT_EQ(index->KeyBufferSize(), 4 + 8 + 41 + 1);
    EXPECT_TRUE(index->IsUnique());
}

// ---- Damaged files -----------------------------------------------------------

class IndexFileDamageTest : public IndexFileTest {
protected:
    // Enough keys for a tree of depth 3 with nodes of 512 bytes; the damage tests need inner nodes
    // as well as leaves.
    static constexpr int kKeys = 3000;

    // Tests start with the level 5 file in original_. The depth check keeps them from running on a
    // tree too flat to be of use.
    void SetUp() override {
        Build(5);
        ASSERT_EQ(TzfMemory::ReadWord(original_.data(), 14), 3);  // depth
    }
    // The index file of the level with kKeys keys, in original_.
    void Build(int16_t level) {
        // Record r gets the value 3r, so there are gaps between the keys, and a value of 1 is free
        // and sorts before all of them. The index is flushed and closed before its bytes are read
        // back.
        testsupport::FakeIndexOwner owner(fields_);
        // Small nodes: a deep tree over few keys.
        auto index = NewIndex(level, "D!sys_In1.ind", owner);
        index->SetKeyFields(fields_);
        ASSERT_EQ(index->CreateStorage(512), 0);
        for (int32_t r = 1; r <= kKeys; ++r)
            ASSERT_EQ(index->Insert(Key(r, {Int32(r * 3)}).data()), 0);
        index->Flush();
        index->Close();
        std::ifstream in(dir_.File("D!sys_In1.ind"), std::ios::binary);
        original_.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Seeded byte flips in the file of Build(level), rounds times.
    void FuzzFile(int16_t level, int rounds, unsigned seed);
    void Write(const std::vector<uint8_t>& bytes) {
        // Truncates, so a shorter version leaves no tail of the file written before it.
        std::ofstream out(dir_.File("D!sys_In1.ind"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    TZadKeyFieldList fields_ = Fields({{1, 4, kColumnLongInt}});
    std::vector<uint8_t> original_;
};

TEST_F(IndexFileDamageTest, TreeFaultsAreReportedAsReadAndWriteErrors) {
    // The root's count above the node's capacity.
    std::vector<uint8_t> bytes = original_;
    // The root's count is a low-byte-first word at offset 4 of the node, and it becomes 255. Keys
    // of 8 bytes could number 64 at most in 512 bytes.
    bytes[512 + 4] = 0xFF;
    bytes[512 + 5] = 0x00;
    Write(bytes);
    testsupport::FakeIndexOwner owner(fields_);
    auto index = NewIndex(5, "D!sys_In1.ind", owner);
    KeyBytes key = Key(1, {Int32(3)});
    EXPECT_EQ(index->FindKey(key.data()), -kBTreeDamagedNode);
    EXPECT_EQ(index->Insert(Key(5000, {Int32(1)}).data()), -kBTreeDamagedNode);
    EXPECT_EQ(index->Delete(key.data()), -kBTreeDamagedNode);
    // One report for each failed call: 91 for the search, 90 for the insert and the delete, with
    // the storage name as text.
    ASSERT_EQ(owner.errors.size(), 3u);
    EXPECT_EQ(owner.errors[0], std::make_pair(int16_t{91}, std::string("D!sys_In1.ind")));
    EXPECT_EQ(owner.errors[1].first, 90);
    EXPECT_EQ(owner.errors[2].first, 90);
    // The insert and the delete that failed left the key count as it was.
    EXPECT_EQ(index->ReadKeyCount(), kKeys);
    EXPECT_EQ(owner.open, 0);
}

TEST_F(IndexFileDamageTest, AnImpossibleDepthIsAReadError) {
    std::vector<uint8_t> bytes = original_;
    bytes[14] = 31;  // the tree's depth
    Write(bytes);
    testsupport::FakeIndexOwner owner(fields_);
    auto index = NewIndex(5, "D!sys_In1.ind", owner);
    KeyBytes key = Key(1, {Int32(3)});
    EXPECT_EQ(index->FindKey(key.data()), -kBTreeLoadFailed);
    // The tree stays unusable: the next call fails in the same way and is reported once more.
    EXPECT_EQ(index->Next(key.data()), -kBTreeLoadFailed);
    ASSERT_EQ(owner.errors.size(), 2u);
    EXPECT_EQ(owner.errors[0].first, 91);
    EXPECT_EQ(owner.open, 0);
}

TEST_F(IndexFileDamageTest, DamagedHeadersFailToOpen) {
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Offsets into the long header with one field: the field count is at 7, the only entry at 9,
    // and the key buffer size after it at 9 + 5.
    const size_t user = kBTreeUserHeaderLong;
    // The values break different checks: a key buffer of 9 bytes where the field gives 4 + 4 = 8;
    // a field count of 0x012C = 300, above 256; a count of -1 when read as signed; and a text
    // length of 0xFFFF. The text case also sets the field count to 0, as its nine bytes run across
    // it.
    const Case cases[] = {
        {"key buffer size", user + 9 + 5, {9, 0}},
        {"field count", user + 7, {0x2C, 0x01}},
        {"field count negative", user + 7, {0xFF, 0xFF}},
        {"expression length", user + 5, {1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        {"magic", 0, {0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = original_;
        std::copy(c.bytes.begin(), c.bytes.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
        Write(bytes);
        testsupport::FakeIndexOwner owner(fields_);
        auto index = NewIndex(5, "D!sys_In1.ind", owner);
        EXPECT_EQ(index->Open(), -2) << c.what;
        EXPECT_TRUE(index->Failed()) << c.what;
        KeyBytes key(8);
        // After the failed Open an operation answers -1, as it does for a missing file.
        EXPECT_EQ(index->First(key.data()), -1) << c.what;
    }
}

TEST_F(IndexFileDamageTest, KeyCountsAtTheInt32EdgesWrapAround) {
    // The count only counts; a damaged one at an edge of int32 wraps.
    const size_t count = kBTreeUserHeaderLong;
    struct Case {
        int32_t stored;
        bool insert;
        int32_t after;
    };
    const Case cases[] = {
        {INT32_MAX, true, INT32_MIN},
        {INT32_MIN, false, INT32_MAX},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = original_;
        TzfMemory::WriteInteger(bytes.data(), count, c.stored);
        Write(bytes);
        testsupport::FakeIndexOwner owner(fields_);
        auto index = NewIndex(5, "D!sys_In1.ind", owner);
        // Both calls have to change the tree, or the count wouldn't move: record 9000 with value 1
        // is new, and record 1 with value 3 is stored.
        const int16_t result = c.insert ? index->Insert(Key(9000, {Int32(1)}).data())
                                        : index->Delete(Key(1, {Int32(3)}).data());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(index->ReadKeyCount(), c.after);
        index->Close();
    }
}

// Seeded byte flips anywhere in the file: every operation answers with a
// result, errors are reported as 90 or 91, and nothing crashes. Then files
// cut at a random length and files with one key byte changed.
// BELVORA_FUZZ_ITERATIONS=n runs n files of each instead, by hand.
TEST_F(IndexFileDamageTest, FlippedBytesGiveErrorsNeverCrashes) {
    // 200 files for each kind of damage and seed 113, unless the environment asks for something
    // else.
    const auto [rounds, seed] = testsupport::FuzzRunFromEnvironment(200, 113);
    for (const int16_t level : {5, 3}) {
        FuzzFile(level, rounds, seed);
        // A failed ASSERT leaves only FuzzFile, not this test, so the loop has to stop by itself.
        if (HasFatalFailure()) return;
    }
}

// Two passes over fresh copies of the same file: random flips with mixed operations, then a single
// cut or a single changed key byte with full scans. One generator feeds both, so a run repeats
// only with the same seed and the same number of rounds.
void IndexFileDamageTest::FuzzFile(int16_t level, int rounds, unsigned seed) {
    Build(level);
    std::mt19937 rng(seed);
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = original_;
        // One to six flips a file. About a third are moved into the first 96 bytes, which would
        // seldom be hit in a file this long.
        for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i) {
            size_t at = rng() % bytes.size();
            if (rng() % 3 == 0) at = at % 96;  // the headers
            // The mask lies between 1 and 255 and is never 0, so each flip really changes its
            // byte.
            bytes[at] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        Write(bytes);
        testsupport::FakeIndexOwner owner(fields_);
        auto index = NewIndex(level, "D!sys_In1.ind", owner);
        for (int op = 0; op < 30; ++op) {
            // Up to 3100, so some of the records asked for aren't stored: deletes meet missing
            // keys and inserts add new ones.
            const int32_t r = 1 + static_cast<int32_t>(rng() % (kKeys + 100));
            KeyBytes key = Key(r, {Int32(r * 3)});
            int16_t result = 0;
            // Thirty operations run through the six kinds five times, on one open index, so later
            // ones meet what earlier ones left behind.
            switch (op % 6) {
                case 0:
                    result = index->FindKey(key.data());
                    break;
                case 1:
                    result = index->Next(key.data());
                    break;
                case 2:
                    result = index->Prior(key.data());
                    break;
                case 3:
                    result = index->Insert(key.data());
                    break;
                case 4:
                    result = index->Delete(key.data());
                    break;
                default:
                    result = index->Last(key.data());
                    break;
            }
            // The accepted range runs from the lowest tree error up to 1; anything outside it
            // would be a value no caller expects.
            ASSERT_GE(result, -kBTreeFull);
            ASSERT_LE(result, 1);
            if (result < 0) ++failures;
        }
        for (const auto& [code, text] : owner.errors) ASSERT_TRUE(code == 90 || code == 91) << code;
        // Even after errors in the middle of an operation the owner's access must have been given
        // back.
        EXPECT_EQ(owner.open, 0);
        index->Flush();
        index->Close();
    }
    // Guards the test itself: if no operation had failed, the flips would have missed everything
    // that matters.
    EXPECT_GT(failures, 0);

    // One kind of damage alone. The file cut at a random length: it opens
    // only while it holds every node, and then every key scans back. One byte
    // of a key changed: scans either way end, with an end or an error, after
    // no more steps than there are keys.
    Write(original_);
    // Reads the layout from the undamaged file, written back just before, so that node and key
    // positions can be worked out.
    const storagetest::TreeImage image(dir_.File("D!sys_In1.ind"), level);
    // Where the node after the last one would start, which is the end of the last node. A file cut
    // at or beyond this point still has all its nodes.
    const size_t nodesEnd = image.NodeOffset(image.nodeCount + 1);
    int orderErrors = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const bool cut = round % 2 == 0;
        std::vector<uint8_t> bytes = original_;
        if (cut) {
            // Any length from 0 to the full size, both included.
            bytes.resize(rng() % (bytes.size() + 1));
        } else {
            // Nodes and entries are both numbered from 1. The difference of the two pointers turns
            // the key's place in the image into an offset in the file, and the random addend picks
            // one byte of the key.
            const int32_t node = 1 + static_cast<int32_t>(rng() % image.nodeCount);
            const int32_t entry = 1 + static_cast<int32_t>(rng() % image.Count(node));
            const size_t at = static_cast<size_t>(image.Key(node, entry) - image.Bytes().data()) +
                              rng() % static_cast<size_t>(image.keyLength);
            // Often a value that moves the key to an end of the order.
            static const uint8_t kEnds[] = {0x00, 0x7F, 0x80, 0xFF};
            const uint8_t value = rng() % 2 == 0 ? kEnds[rng() % 4] : static_cast<uint8_t>(rng());
            // A drawn value equal to the old byte is replaced by the old byte's complement, so the
            // byte does change: 0x00 drawn for 0x00 becomes 0xFF.
            bytes[at] = value != bytes[at] ? value : static_cast<uint8_t>(~value);
        }
        Write(bytes);
        testsupport::FakeIndexOwner owner(fields_);
        auto index = NewIndex(level, "D!sys_In1.ind", owner);
        // A missing node is noticed on opening, before any scan; there is nothing more to check in
        // such a file.
        if (cut && bytes.size() < nodesEnd) {
            ASSERT_EQ(index->Open(), -2);
            ASSERT_TRUE(index->Failed());
            continue;
        }
        ASSERT_EQ(index->Open(), 0);
        // A whole tree scans back forward; a changed key is met either way.
        for (const bool forward : {true, false}) {
            if (cut && !forward) break;
            KeyBytes key(8);
            int32_t steps = 0;
            int16_t result = forward ? index->First(key.data()) : index->Last(key.data());
            // May go one step beyond kKeys, so a scan that runs in circles stops here and fails
            // the check on steps instead of hanging.
            while (result == 0 && steps <= kKeys) {
                ++steps;
                result = forward ? index->Next(key.data()) : index->Prior(key.data());
            }
            ASSERT_LE(steps, kKeys);
            if (cut) {
                // 1 is the regular end. With all nodes present the cut file has to give back all
                // 3000 keys.
                ASSERT_EQ(result, 1);
                ASSERT_EQ(steps, kKeys);
            } else if (result < 0) {
                // An error is allowed but not required: a changed byte may leave the key between
                // its neighbours, and then the order still holds.
                ++orderErrors;
            }
        }
        for (const auto& [code, text] : owner.errors) ASSERT_TRUE(code == 90 || code == 91) << code;
        index->Close();
    }
    // Only half of the rounds change a key, and not each change breaks the order, so a short run
    // by hand may see no error at all.
    if (rounds >= 100) {
        EXPECT_GT(orderErrors, 0);
    }
}

}  // namespace
