/*
 * Tests how memo and blob files keep variable-length values as chains of fixed-size blocks, with
 * block 0 as the header and a free list threaded through released blocks. Most tests write through
 * a file object, flush and close it, then change the raw bytes on disk and open the result with a
 * second object to see which code a read or write answers. The entry number returned by a write is
 * the value's first block and is what later reads, rewrites and frees are given. Two seeded tests
 * at the end check long random runs against values kept in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// Sizes and offsets in the blob tests are computed from this value, so changing it also moves the
// literal cut positions that assume 512.
constexpr int32_t kBlobBlock = 512;

// Reaches the allocation state a header cannot carry without a file of
// 64 GiB.
class TestMemoFile : public TZadMemoFile {
public:
    using TZadMemoFile::TZadMemoFile;
    // Sets the inherited field directly, so the next write starts allocating from this number
    // without the file having that many blocks.
    void SetFirstFree(int32_t block) { first_free_ = block; }
};

// Shared fixture: each test gets its own directory, and the storages resolve bare file names below
// it, so the same name reaches the file through the engine and through plain streams. Members are
// destroyed in reverse order, so the directory object outlives the file system, and that outlives
// the page manager.
class MemoBlobFileTest : public ::testing::Test {
protected:
    // The storages are given names without a path; this root is what makes them land where
    // dir_.File() looks for them.
    MemoBlobFileTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    // The storage holds pointers to the fixture's manager and file system, so a file built on it
    // must not outlive the test object.
    std::unique_ptr<TZadClientStorage> Storage(const std::string& name) {
        auto storage = std::make_unique<TZadClientStorage>(&manager_, &fs_, 1);
        storage->SetName(rtl::AnsiToWide(name));
        return storage;
    }
    // The type parameter lets a test put in a subclass such as TestMemoFile. The table level is
    // set before the file is created; level 1 stores text in another code page than level 5.
    template <class File = TZadMemoFile>
    std::unique_ptr<File> NewMemo(int16_t level = 5) {
        auto memo = std::make_unique<File>(Storage("kunden.dbm"));
        memo->SetTableLevel(level);
        // EXPECT and not ASSERT, because a fatal googletest assertion returns without a value and
        // so can't be used in a function that returns one.
        EXPECT_EQ(memo->CreateFile(), 0);
        return memo;
    }
    // Unlike the memo file, the block size is chosen per file and has to be set before CreateFile,
    // which puts it to use.
    std::unique_ptr<TZadBlobFile> NewBlob(int32_t blockSize = kBlobBlock) {
        auto blob = std::make_unique<TZadBlobFile>(Storage("kunden.dbb"));
        blob->SetBlockSize(blockSize);
        EXPECT_EQ(blob->CreateFile(), 0);
        return blob;
    }
    // Reads past the page cache, straight from disk, so a test must flush the engine's file first
    // or it may see old bytes. A file that can't be opened gives an empty string.
    std::string FileBytes(const std::string& name) {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void PutBytes(const std::string& name, const std::string& bytes) {
        // The temporary stream is destroyed at the end of the statement, which writes out and
        // closes the file before the next Open looks at it. Truncation matters for the cut tests,
        // where the new content is shorter than the old.
        std::ofstream(dir_.File(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // Overwrites four bytes in place and does not grow the string, so offset + 4 must lie within
    // it.
    static void PutInt(std::string& bytes, size_t offset, int32_t value) {
        TzfMemory::WriteInteger(bytes.data(), offset, value);
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
    TZadPageManager manager_;  // after fs_: closes its storages first
};

// Memo blocks a text of n characters without line ends takes: its bytes and
// the terminator, 252 to a block.
int32_t MemoBlocks(size_t n) {
    // Rounds up: 251 characters give (252 + 251) / 252 = 1 block, 252 give (253 + 251) / 252 = 2.
    // For n = 0 it answers 1, though an empty value takes no block, so callers that can meet empty
    // values test for that first.
    return static_cast<int32_t>((n + 1 + kMemoTextSize - 1) / kMemoTextSize);
}

// Blocks a blob of n bytes takes. The first block also carries the length and so holds less data
// than the following ones, which is why it is taken off before the rest is rounded up. An empty
// blob takes none.
int32_t BlobBlocks(size_t n, int32_t blockSize) {
    if (n == 0) return 0;
    const size_t first = static_cast<size_t>(blockSize - kBlobFirstDataOffset);
    if (n <= first) return 1;
    const size_t further = static_cast<size_t>(blockSize - kBlobDataOffset);
    return 1 + static_cast<int32_t>((n - first + further - 1) / further);
}

}  // namespace

// Checks block counts around the 252-byte limit and that line ends come back as CR LF whatever
// form was written.
TEST_F(MemoBlobFileTest, MemoTextsRoundTripWithTheirBlockCounts) {
    struct Case {
        std::string name;
        AnsiString text;
        AnsiString readBack;
        int32_t blocks;
    };
    const std::vector<Case> cases = {
        {"short", "Lieferung frei Haus", "Lieferung frei Haus", 1},
        {"251", AnsiString(251, 'a'), AnsiString(251, 'a'), 1},
        // 252 characters fill the text bytes: the terminator needs a block.
        {"252", AnsiString(252, 'b'), AnsiString(252, 'b'), 2},
        {"253", AnsiString(253, 'c'), AnsiString(253, 'c'), 2},
        {"crlf", "Zeile 1\r\nZeile 2\r\n", "Zeile 1\r\nZeile 2\r\n", 1},
        {"bare lf", "a\nb", "a\r\nb", 1},
        {"bare cr", "a\rb", "a\r\nb", 1},
        {"umlauts", AnsiString("Größe über 5 €"_ansi), AnsiString("Größe über 5 €"_ansi), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto memo = NewMemo();
        const int32_t entry = memo->Write(0, c.text);
        // Block 0 is the header, so the first value of a fresh file starts at block 1.
        ASSERT_EQ(entry, 1);
        EXPECT_EQ(memo->BlocksUsed(), c.blocks);
        AnsiString back;
        ASSERT_EQ(memo->Read(entry, back), 0);
        EXPECT_EQ(back, c.readBack);
        // The length counts the text as it is read back, not as stored or passed in: "a\nb" goes
        // in as 3 characters and is reported as 4, since its line end is read as CR LF.
        EXPECT_EQ(memo->MemoLength(entry), static_cast<int32_t>(c.readBack.size()));
        memo->Close();
        // The next case creates the same name again and expects entry 1, so the old file is
        // removed once it is closed.
        std::remove(dir_.File("kunden.dbm").c_str());
    }
}

TEST_F(MemoBlobFileTest, MemoStoresLineEndsAsOneCarriageReturn) {
    auto memo = NewMemo();
    const int32_t entry = memo->Write(0, "a\r\nb\nc");
    memo->Flush();
    const std::string bytes = FileBytes("kunden.dbm");
    ASSERT_GE(bytes.size(), static_cast<size_t>(2 * kMemoBlockSize));
    // The text starts 4 bytes into the block, behind the link. Six input characters shrink to five
    // stored ones because CR LF becomes a single CR; the sixth byte compared is the terminator.
    const std::string text = bytes.substr(static_cast<size_t>(entry) * kMemoBlockSize + 4, 6);
    // The explicit length 6 keeps the trailing zero byte, which the plain literal constructor
    // would drop.
    EXPECT_EQ(text, std::string("a\rb\rc\0", 6));
    EXPECT_EQ(TzfMemory::ReadInteger(bytes.data(), static_cast<size_t>(entry) * kMemoBlockSize),
              kLastBlockLink);
}

// Covers the two reader options. The limit counts characters of the text as returned, with -1 for
// no limit, and a CR LF pair is not split: a limit of 3 on "ab\r\ncd" gives "ab", a limit of 4
// gives "ab\r\n". In single-line mode the line end is one space, so 3 gives "ab ".
TEST_F(MemoBlobFileTest, MemoReaderOptions) {
    auto memo = NewMemo();
    const int32_t entry = memo->Write(0, "ab\r\ncd\nef");
    struct Case {
        bool singleLine;
        int32_t max;
        AnsiString expected;
    };
    const std::vector<Case> cases = {
        {false, -1, "ab\r\ncd\r\nef"}, {true, -1, "ab cd ef"}, {false, 3, "ab"},
        {false, 4, "ab\r\n"},          {true, 3, "ab "},       {false, 0, ""},
    };
    for (const Case& c : cases) {
        AnsiString text;
        ASSERT_EQ(memo->ReadText(entry, text, c.singleLine, c.max), 0);
        EXPECT_EQ(text, c.expected) << c.singleLine << " " << c.max;
    }
}

// The stored byte is checked as well as the round trip, because a file that skipped the conversion
// both ways would still read back correctly.
TEST_F(MemoBlobFileTest, LevelOneMemoIsKeptInCodePage850) {
    auto memo = NewMemo(1);
    const int32_t entry = memo->Write(0, AnsiString("Müller"_ansi));
    memo->Flush();
    const std::string bytes = FileBytes("kunden.dbm");
    // ü is 0x81 in code page 850.
    EXPECT_EQ(static_cast<uint8_t>(bytes[static_cast<size_t>(entry) * kMemoBlockSize + 5]), 0x81);
    AnsiString back;
    ASSERT_EQ(memo->Read(entry, back), 0);
    EXPECT_EQ(back, AnsiString("Müller"_ansi));
}

// 600 characters and the terminator need 601 / 252, rounded up, = 3 blocks. The rewrite frees 1,
// 2, 3 and must take them again in that order: if the chain were handed back reversed, the entry
// would become 3 and whoever stores the number would have to be told.
TEST_F(MemoBlobFileTest, AFreedChainIsReusedInTheSameOrder) {
    auto memo = NewMemo();
    const int32_t first = memo->Write(0, AnsiString(600, 'x'));  // blocks 1, 2, 3
    const int32_t second = memo->Write(0, "dazwischen");         // block 4
    ASSERT_EQ(first, 1);
    ASSERT_EQ(second, 4);
    const int32_t rewritten = memo->Write(first, AnsiString(600, 'y'));
    EXPECT_EQ(rewritten, first);
    EXPECT_EQ(memo->BlocksUsed(), 4);
    // With the free list used up, the first free block is the one just behind the blocks in use, 4
    // + 1.
    EXPECT_EQ(memo->FirstFreeBlock(), 5);
    AnsiString back;
    ASSERT_EQ(memo->Read(rewritten, back), 0);
    EXPECT_EQ(back, AnsiString(600, 'y'));
    // Writing nothing frees the entry and answers 0.
    EXPECT_EQ(memo->Write(second, ""), 0);
    // A freed block goes to the head of the free list, so block 4 is the next to be taken.
    EXPECT_EQ(memo->FirstFreeBlock(), second);
}

TEST_F(MemoBlobFileTest, BlobSizesAroundTheFirstBlock) {
    auto blob = NewBlob();
    EXPECT_EQ(blob->Write(0, ""), 0);
    EXPECT_EQ(blob->BlocksUsed(), 0);
    // One byte, exactly a full first block, one byte more, and a value that runs over several
    // blocks.
    for (const int32_t size : {1, kBlobBlock - 8, kBlobBlock - 7, 3 * kBlobBlock}) {
        SCOPED_TRACE(size);
        AnsiString value(static_cast<size_t>(size), '\0');
        // The pattern includes zero bytes and line-end values, so a blob treated as text would not
        // come back equal.
        for (int32_t i = 0; i < size; ++i) value[static_cast<size_t>(i)] = static_cast<char>(i * 7);
        // Values of earlier rounds stay in the file, so only the growth is compared.
        const int32_t before = blob->BlocksUsed();
        const int32_t entry = blob->Write(0, value);
        ASSERT_GT(entry, 0);
        EXPECT_EQ(blob->BlocksUsed() - before, BlobBlocks(value.size(), kBlobBlock));
        EXPECT_EQ(blob->BlobLength(entry), size);
        // The prefix is the first two bytes read as a little-endian number. Bytes 0 and 7 give 7
        // << 8 = 1792; a one-byte value has only the 0.
        EXPECT_EQ(blob->ReadBlobPrefix(entry), size < 2 ? 0 : 7 << 8);
        AnsiString back;
        ASSERT_EQ(blob->Read(entry, back), 0);
        EXPECT_EQ(back, value);
    }
}

TEST_F(MemoBlobFileTest, BlobHeaderBlockSizes) {
    struct Case {
        int32_t stored;
        int32_t opened;
        bool damaged;
    };
    // 0 means 4096; beyond 65,768 is damage; a size the page cache cannot
    // lay out (not a divisor or multiple of its 8 KiB tiles) can be read
    // with no block size at all.
    const std::vector<Case> cases = {
        {0, 4096, false}, {1024, 1024, false}, {65769, 65769, true}, {1000, 1000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // 8192 bytes leave room for the header and one data block even at the default size of
        // 4096, so the one block the header claims is really there.
        std::string header(8192, '\0');
        PutInt(header, 0, 2);
        PutInt(header, 4, 1);
        PutInt(header, 8, c.stored);
        PutBytes("alt.dbb", header);
        TZadBlobFile blob(Storage("alt.dbb"));
        ASSERT_EQ(blob.Open(false, false), 0);
        EXPECT_EQ(blob.BlockSize(), c.opened);
        EXPECT_EQ(blob.IsDamaged(), c.damaged);
        if (c.damaged) {
            EXPECT_EQ(blob.Write(0, "neu"), kFileDamaged);
            AnsiString value;
            EXPECT_LT(blob.Read(1, value), 0);
        }
    }
}

// Each header is a single block with no data behind it and breaks one rule for its fields. Opening
// still succeeds, so the damage shows only in IsDamaged and in the code a write answers.
TEST_F(MemoBlobFileTest, DamagedHeadersOpenButRefuseWrites) {
    struct Case {
        std::string name;
        int32_t firstFree;
        int32_t blocksUsed;
    };
    const std::vector<Case> cases = {
        {"negative first free", -1, 0},
        {"first free beyond the file", 100, 0},
        {"negative blocks used", 1, -5},
        {"blocks used beyond the largest number", 1, kMaxBlockNo + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header(kMemoBlockSize, '\0');
        PutInt(header, 0, c.firstFree);
        PutInt(header, 4, c.blocksUsed);
        PutBytes("alt.dbm", header);
        TZadMemoFile memo(Storage("alt.dbm"));
        ASSERT_EQ(memo.Open(false, false), 0);
        EXPECT_TRUE(memo.IsDamaged());
        EXPECT_EQ(memo.Write(0, "neu"), kFileDamaged);
    }
}

// The first free number is already one past the highest allowed, so a write must answer that the
// file is full before it takes a block.
TEST_F(MemoBlobFileTest, AllocationStopsAtTheHighestBlockNumber) {
    auto memo = NewMemo<TestMemoFile>();
    memo->SetFirstFree(kMaxBlockNo + 1);
    EXPECT_EQ(memo->Write(0, "zu viel"), kFileFull);
}

TEST_F(MemoBlobFileTest, FreeListIntoTheHeaderIsDamage) {
    auto memo = NewMemo();
    const int32_t a = memo->Write(0, "eins");
    memo->Write(0, "zwei");
    ASSERT_EQ(memo->Write(a, ""), 0);  // block 1 is free, its link names 3
    memo->Flush();
    memo->Close();
    std::string bytes = FileBytes("kunden.dbm");
    // A block's link is its first four bytes, so block 1's link sits at offset kMemoBlockSize.
    PutInt(bytes, kMemoBlockSize, 0);  // the free block now links to block 0
    PutBytes("kunden.dbm", bytes);
    TZadMemoFile reopened(Storage("kunden.dbm"));
    ASSERT_EQ(reopened.Open(false, false), 0);
    EXPECT_EQ(reopened.Write(0, "drei"), kFileDamaged);  // took block 1; its link is no block
    EXPECT_EQ(reopened.Write(0, "vier"), kFileDamaged);
    reopened.Close();
    // The header block was never overwritten with text.
    EXPECT_EQ(FileBytes("kunden.dbm").substr(12, 4), std::string(4, '\0'));
}

// A free list that comes back to a block already taken would have a write
// put its blocks over each other (or over the value written before) and
// report success.
TEST_F(MemoBlobFileTest, AFreeListThatLoopsIsDamage) {
    struct Case {
        std::string name;
        // Blocks written one text each, then freed in this order.
        int32_t texts;
        // Freed last means found first: freeing 1 and then 2 makes the list start at 2 and go on
        // to 1.
        std::vector<int32_t> freed;
        // Block whose link is made to name another.
        int32_t patched;
        // With block 1 linked to 2, the second case runs 2, 1, 2 and so on; in the first case
        // block 1 leads to itself.
        int32_t link;
    };
    const std::vector<Case> cases = {
        {"a free block naming itself", 2, {1}, 1, 1},
        {"two free blocks naming each other", 3, {1, 2}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto memo = NewMemo();
        for (int32_t i = 1; i <= c.texts; ++i) {
            // One short text per block, so text i gets block i, which the block numbers in the
            // cases rely on.
            ASSERT_EQ(memo->Write(0, "Text " + std::to_string(i)), i);
        }
        for (const int32_t block : c.freed) ASSERT_EQ(memo->Write(block, ""), 0);
        memo->Flush();
        memo->Close();
        std::string bytes = FileBytes("kunden.dbm");
        PutInt(bytes, static_cast<size_t>(c.patched) * kMemoBlockSize, c.link);
        PutBytes("kunden.dbm", bytes);

        TZadMemoFile looped(Storage("kunden.dbm"));
        ASSERT_EQ(looped.Open(false, false), 0);
        // 600 characters need three blocks, more than the one or two in the loop, so the
        // allocation is bound to meet a block it already took.
        EXPECT_EQ(looped.Write(0, AnsiString(600, 'x')), kFileDamaged);
        EXPECT_EQ(looped.Write(0, "neu"), kFileDamaged);
        // The value no free block belongs to is untouched.
        AnsiString kept;
        // The highest-numbered text is not freed in either case, and reading stays possible
        // although writes are refused.
        ASSERT_EQ(looped.Read(c.texts, kept), 0);
        EXPECT_EQ(kept, "Text " + std::to_string(c.texts));
        looped.Close();
        std::remove(dir_.File("kunden.dbm").c_str());
    }
}

// A chain walk that waits for the last-block link would not end here. The read must stop with an
// error, mark the file damaged, and leave a later FreeChain refused, since freeing a looped chain
// would put blocks on the free list twice.
TEST_F(MemoBlobFileTest, ChainsThatLoopOnDiskEndWithAnError) {
    auto memo = NewMemo();
    const int32_t text = memo->Write(0, AnsiString(700, 'm'));  // blocks 1 -> 2 -> 3
    auto blob = NewBlob();
    const int32_t value = blob->Write(0, AnsiString(3 * kBlobBlock, 'b'));  // 4 blocks
    memo->Flush();
    blob->Flush();
    memo->Close();
    blob->Close();

    std::string memoBytes = FileBytes("kunden.dbm");
    PutInt(memoBytes, 2 * kMemoBlockSize, 1);  // block 2 links back to block 1
    PutBytes("kunden.dbm", memoBytes);
    std::string blobBytes = FileBytes("kunden.dbb");
    PutInt(blobBytes, 2 * kBlobBlock, 1);  // block 2 links back to block 1
    PutBytes("kunden.dbb", blobBytes);

    TZadMemoFile loopedMemo(Storage("kunden.dbm"));
    ASSERT_EQ(loopedMemo.Open(false, false), 0);
    AnsiString out;
    EXPECT_EQ(loopedMemo.Read(text, out), kChainOutsideFile);
    EXPECT_EQ(loopedMemo.MemoLength(text), kChainOutsideFile);
    // Opening succeeded, so the reads above are the step that met the loop; the refusal by
    // FreeChain below depends on that order.
    EXPECT_TRUE(loopedMemo.IsDamaged());
    EXPECT_EQ(loopedMemo.FreeChain(text), kFileDamaged);

    TZadBlobFile loopedBlob(Storage("kunden.dbb"));
    ASSERT_EQ(loopedBlob.Open(false, false), 0);
    EXPECT_EQ(loopedBlob.Read(value, out), kChainOutsideFile);
    EXPECT_TRUE(loopedBlob.IsDamaged());
}

// Tries a negative length and the largest 32-bit one, neither of which 100 stored bytes can match.
// Each round patches the file the previous round left, which is enough because the same four bytes
// are replaced.
TEST_F(MemoBlobFileTest, StoredBlobLengthsAreCheckedBeforeUse) {
    auto blob = NewBlob();
    const int32_t value = blob->Write(0, AnsiString(100, 'b'));
    blob->Flush();
    blob->Close();
    for (const int32_t length : {-1, 0x7FFFFFFF}) {
        SCOPED_TRACE(length);
        std::string bytes = FileBytes("kunden.dbb");
        PutInt(bytes, static_cast<size_t>(value) * kBlobBlock + kBlobLengthOffset, length);
        PutBytes("kunden.dbb", bytes);
        TZadBlobFile damaged(Storage("kunden.dbb"));
        ASSERT_EQ(damaged.Open(false, false), 0);
        AnsiString out;
        EXPECT_EQ(damaged.Read(value, out), kFileDamaged);
        EXPECT_EQ(damaged.BlobLength(value), kFileDamaged);
        EXPECT_TRUE(damaged.IsDamaged());
    }
}

// The header's blocks-used count is no proof of what the file holds: a
// length is checked against the blocks that are there, before anything is
// allocated for it.
TEST_F(MemoBlobFileTest, ABlobLengthBeyondTheFileIsDamage) {
    auto blob = NewBlob();
    const int32_t value = blob->Write(0, AnsiString(100, 'b'));
    blob->Flush();
    blob->Close();
    std::string bytes = FileBytes("kunden.dbb");
    // Raised to the maximum so that the header's count can't be what rejects the length; the real
    // file size has to be.
    PutInt(bytes, kBlockedFileBlocksUsedOffset, kMaxBlockNo);
    PutInt(bytes, static_cast<size_t>(value) * kBlobBlock + kBlobLengthOffset, 0x7FFFFFFF);
    PutBytes("kunden.dbb", bytes);
    TZadBlobFile damaged(Storage("kunden.dbb"));
    ASSERT_EQ(damaged.Open(false, false), 0);
    EXPECT_EQ(damaged.BlobLength(value), kFileDamaged);
    AnsiString out;
    EXPECT_EQ(damaged.Read(value, out), kFileDamaged);
    EXPECT_TRUE(damaged.IsDamaged());
}

// A memo or blob file cut short: values wholly before the cut read back, a
// value that reaches past it is damage, never a value cut short or empty;
// the file refuses writes. Cut inside the header fields, it does not open.
TEST_F(MemoBlobFileTest, CutFilesReadNoValueTheyLost) {
    struct Case {
        const char* what;
        bool memo;
        // File length in bytes after the cut. 1530 lies in block 5 (1280 to 1535), the first block
        // of the third memo value; 6 * 256 + 100 lies in block 6, the middle of the same chain.
        int64_t length;
        // Expected result of Open; when it isn't 0, the case ends there and needs no read results.
        int16_t open;
        // One expected code per value, in the order written. The value whose chain crosses the cut
        // and those behind it are lost, those in front are kept.
        std::vector<int16_t> reads;  // per value
    };
    // Memo values take blocks 1-3, 4, 5-7, 8-9; blob values 1-3, 4, 5-7.
    const std::vector<AnsiString> memoValues = {AnsiString(700, 'a'), "kurz", AnsiString(600, 'c'),
                                                AnsiString(300, 'd')};
    const std::vector<AnsiString> blobValues = {AnsiString(1500, 'A'), AnsiString(10, 'B'),
                                                AnsiString(1200, 'C')};
    // The cut at 10 * 256 removes nothing in use, since the header and blocks 1 to 9 fit exactly,
    // so that file counts as undamaged. The blob cut at 7 * 512 ends cleanly between blocks but
    // loses block 7, the last of the third value.
    const Case cases[] = {
        {"memo cut inside a chain's first block",
         true,
         1530,
         0,
         {0, 0, kFileDamaged, kFileDamaged}},
        {"memo cut inside a chain", true, 6 * 256 + 100, 0, {0, 0, kFileDamaged, kFileDamaged}},
        {"memo cut after the last block", true, 10 * 256, 0, {0, 0, 0, 0}},
        {"memo cut behind the header's fields",
         true,
         100,
         0,
         {kFileDamaged, kFileDamaged, kFileDamaged, kFileDamaged}},
        {"memo cut inside the header's fields", true, 8, kBlockReadFailed, {}},
        {"blob cut inside a chain", false, 6 * 512 + 100, 0, {0, 0, kFileDamaged}},
        {"blob cut at a block's end", false, 7 * 512, 0, {0, 0, kFileDamaged}},
        {"blob cut behind the header's fields",
         false,
         300,
         0,
         {kFileDamaged, kFileDamaged, kFileDamaged}},
        {"blob cut inside the header's fields", false, 10, kBlockReadFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.memo ? "kunden.dbm" : "kunden.dbb";
        std::remove(dir_.File(name).c_str());
        const std::vector<AnsiString>& values = c.memo ? memoValues : blobValues;
        std::vector<int32_t> entries;
        {
            // The inner scope destroys the writing file before its bytes are read and replaced, so
            // it can't write to the cut file later.
            std::unique_ptr<TZadBlockedBinaryFile> file;
            if (c.memo) {
                file = NewMemo();
            } else {
                file = NewBlob();
            }
            for (const AnsiString& v : values) entries.push_back(file->Write(0, v));
            file->Flush();
        }
        std::string bytes = FileBytes(name);
        // The cut has to shorten the file, otherwise the resize below would pad it with zeros
        // instead.
        ASSERT_GT(bytes.size(), static_cast<size_t>(c.length));
        bytes.resize(static_cast<size_t>(c.length));
        PutBytes(name, bytes);

        std::unique_ptr<TZadBlockedBinaryFile> file;
        if (c.memo) {
            auto memo = std::make_unique<TZadMemoFile>(Storage(name));
            memo->SetTableLevel(5);
            file = std::move(memo);
        } else {
            file = std::make_unique<TZadBlobFile>(Storage(name));
        }
        ASSERT_EQ(file->Open(false, false), c.open);
        if (c.open != 0) continue;
        const bool lost = std::count(c.reads.begin(), c.reads.end(), kFileDamaged) > 0;
        EXPECT_EQ(file->IsDamaged(), lost);
        for (size_t i = 0; i < values.size(); ++i) {
            // Filled beforehand so that a failed read has to clear the output; a caller that
            // ignores the code then gets an empty text and not its old one.
            AnsiString value = "vorher";
            EXPECT_EQ(file->Read(entries[i], value), c.reads[i]) << "value " << i;
            EXPECT_EQ(value, c.reads[i] == 0 ? values[i] : AnsiString()) << "value " << i;
        }
        if (lost) {
            EXPECT_EQ(file->Write(0, "neu"), kFileDamaged);
            std::vector<TZadBlockInfo> records;
            int32_t firstFree = 0;
            EXPECT_EQ(file->ScanBlocks(records, firstFree), 1);  // shorter than its header
            // Whole blocks left, without the header: 1530 / 256 = 5, so 4 records. A file shorter
            // than one block would give -1, which is raised to 0.
            EXPECT_EQ(static_cast<int64_t>(records.size()),
                      std::max<int64_t>(c.length / file->BlockSize() - 1, 0));
        }
    }
}

// In a file without data blocks, an entry past the end or below zero is an error, while entry 0
// stands for "no value" and reads as an empty text with success.
TEST_F(MemoBlobFileTest, EntriesOutsideTheUsedBlocks) {
    auto memo = NewMemo();
    auto blob = NewBlob();
    AnsiString out;
    EXPECT_EQ(memo->Read(5, out), kChainOutsideFile);
    EXPECT_EQ(memo->Read(-3, out), kChainOutsideFile);
    EXPECT_EQ(blob->Read(5, out), kChainOutsideFile);
    EXPECT_EQ(memo->Read(0, out), 0);
    EXPECT_TRUE(out.empty());
}

TEST_F(MemoBlobFileTest, ScanBlocksReportsEveryDataBlock) {
    auto memo = NewMemo();
    memo->Write(0, AnsiString(300, 'a'));  // blocks 1 -> 2
    memo->Write(0, "b");                   // block 3
    std::vector<TZadBlockInfo> records;
    int32_t firstFree = 0;
    ASSERT_EQ(memo->ScanBlocks(records, firstFree), 0);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(firstFree, 4);
    // Record i describes block i + 1, as the header has no record. The 300-character text fills
    // block 1 and ends in block 2, so only the second record is marked as terminated.
    EXPECT_EQ(records[0].Link, 2);
    EXPECT_FALSE(records[0].Terminated);
    EXPECT_EQ(records[1].Link, kLastBlockLink);
    EXPECT_TRUE(records[1].Terminated);
    EXPECT_EQ(records[2].Value, -1);
}

// 1000 characters take 4 blocks. After Clear they are neither in use nor on a free list: the next
// write starts at block 1 again.
TEST_F(MemoBlobFileTest, ClearLeavesAnEmptyFile) {
    auto memo = NewMemo();
    memo->Write(0, AnsiString(1000, 'a'));
    ASSERT_EQ(memo->Clear(), 0);
    EXPECT_EQ(memo->BlocksUsed(), 0);
    EXPECT_EQ(memo->FirstFreeBlock(), 1);
    EXPECT_EQ(memo->Write(0, "neu"), 1);
}

// 10,000 random writes, frees and rewrites of memo and blob values, checked
// against a model. Allocation takes freed blocks first, so the file never
// holds more blocks than the values alive at one time ever needed.
TEST_F(MemoBlobFileTest, RandomWritesFreesAndRewritesReuseBlocks) {
    constexpr int kOperations = 10000;
    constexpr int kSlots = 40;
    // Declared before the files that are given its address, so it is destroyed after them. The
    // reopened files below use the same object, as a file encrypted with one key has to be read
    // with it.
    TZadFastEncryption encryption(0x5EC7E7);
    auto memo = NewMemo();
    auto blob = NewBlob();
    memo->SetEncryption(&encryption);
    blob->SetEncryption(&encryption);
    std::mt19937 rng(20260101);
    // Memo bytes avoid what the memo form rewrites (CR, LF) or ends at (0,
    // 0x1A).
    auto memoChar = [&] {
        for (;;) {
            const auto c = static_cast<uint8_t>(rng() % 256);
            if (c != 0 && c != 0x0A && c != 0x0D && c != 0x1A) return static_cast<char>(c);
        }
    };
    // Three draws in eight take a length right at the memo block limit, one gives an empty value,
    // and the rest spread over 0 to 1499.
    auto length = [&]() -> size_t {
        const int pick = static_cast<int>(rng() % 8);
        if (pick < 3) return std::vector<size_t>{251, 252, 253}[static_cast<size_t>(pick)];
        if (pick == 3) return 0;
        return rng() % 1500;
    };
    // The model: what each place should hold now. Entry 0 goes with an empty value, the same
    // convention the files use.
    struct Slot {
        int32_t entry = 0;
        AnsiString value;
    };
    std::vector<Slot> memos(kSlots);
    std::vector<Slot> blobs(kSlots);
    int32_t peakMemo = 0;
    int32_t peakBlob = 0;
    // Sums the blocks the current values need by the counting functions above, independent of what
    // the files report.
    auto live = [](const std::vector<Slot>& slots, auto blocks) {
        int32_t n = 0;
        for (const Slot& s : slots) n += blocks(s.value.size());
        return n;
    };
    for (int op = 0; op < kOperations; ++op) {
        const bool isMemo = rng() % 2 == 0;
        Slot& slot = (isMemo ? memos : blobs)[rng() % kSlots];
        const bool free = rng() % 5 == 0;
        AnsiString value;
        // A free leaves the value empty, and writing an empty value over an entry is how its chain
        // is released.
        if (!free) {
            value.resize(length());
            for (char& c : value) c = isMemo ? memoChar() : static_cast<char>(rng());
        }
        // The cast gives both arms a common base type; the two file classes don't convert to each
        // other, so the conditional would not compile without it.
        TZadBlockedBinaryFile& file = isMemo ? static_cast<TZadBlockedBinaryFile&>(*memo) : *blob;
        const int32_t entry = file.Write(slot.entry, value);
        ASSERT_GE(entry, 0) << "operation " << op;
        ASSERT_EQ(entry == 0, value.empty());
        slot.entry = entry;
        slot.value = value;
        // Taken after each operation, since the peak can pass between two flushes. The zero test
        // is needed because MemoBlocks(0) answers 1.
        peakMemo =
            std::max(peakMemo, live(memos, [](size_t n) { return n == 0 ? 0 : MemoBlocks(n); }));
        peakBlob =
            std::max(peakBlob, live(blobs, [](size_t n) { return BlobBlocks(n, kBlobBlock); }));
        if (op % 2500 == 2499) {
            memo->Flush();
            blob->Flush();
        }
    }
    // Equality needs a rewrite to release its old chain before it takes new blocks. If a 3-block
    // value were replaced while still holding its blocks, the file could grow 3 beyond the peak.
    EXPECT_EQ(memo->BlocksUsed(), peakMemo);
    EXPECT_EQ(blob->BlocksUsed(), peakBlob);

    memo->Flush();
    blob->Flush();
    memo->Close();
    blob->Close();
    TZadMemoFile memoAgain(Storage("kunden.dbm"));
    TZadBlobFile blobAgain(Storage("kunden.dbb"));
    memoAgain.SetEncryption(&encryption);
    blobAgain.SetEncryption(&encryption);
    // Level and encryption are set on the new object before Open, matching how the file was
    // written.
    memoAgain.SetTableLevel(5);
    ASSERT_EQ(memoAgain.Open(false, false), 0);
    ASSERT_EQ(blobAgain.Open(false, false), 0);
    for (int i = 0; i < kSlots; ++i) {
        AnsiString back;
        ASSERT_EQ(memoAgain.Read(memos[static_cast<size_t>(i)].entry, back), 0);
        EXPECT_EQ(back, memos[static_cast<size_t>(i)].value) << "memo " << i;
        ASSERT_EQ(blobAgain.Read(blobs[static_cast<size_t>(i)].entry, back), 0);
        EXPECT_EQ(back, blobs[static_cast<size_t>(i)].value) << "blob " << i;
    }
}

// Seeded damage to memo and blob files: the file cut at a random length, or
// one byte of a block's link or length changed. Every read answers a value
// or a damage code and never takes more than the file holds; after a cut a
// value read is the value written, and every value before the cut reads
// back. BELVORA_FUZZ_ITERATIONS=n runs n files instead, by hand.
TEST_F(MemoBlobFileTest, DamagedFilesReadBackOrFail) {
    // Both the round count and the seed come from here, so a failing round can be repeated with
    // the same values.
    const auto [rounds, seed] = testsupport::FuzzRunFromEnvironment(300, 114);
    std::mt19937 rng(seed);
    struct Value {
        int32_t entry;
        int32_t blocks;
        AnsiString text;
    };
    // Values of 1 to about 5 blocks, written one after another, so value i
    // takes blocks entry .. entry + blocks - 1.
    auto build = [&](bool memo, std::vector<Value>& values) {
        std::unique_ptr<TZadBlockedBinaryFile> file;
        if (memo) {
            file = NewMemo();
        } else {
            file = NewBlob();
        }
        for (int i = 0; i < 12; ++i) {
            const size_t n = 1 + rng() % (memo ? 1200 : 2400);
            AnsiString text(n, static_cast<char>('a' + i));
            const int32_t blocks = memo ? MemoBlocks(n) : BlobBlocks(n, kBlobBlock);
            values.push_back({file->Write(0, text), blocks, text});
        }
        file->Flush();
        return FileBytes(memo ? "kunden.dbm" : "kunden.dbb");
    };
    std::vector<Value> memoValues;
    std::vector<Value> blobValues;
    const std::string memoOriginal = build(true, memoValues);
    const std::string blobOriginal = build(false, blobValues);
    const std::vector<int16_t> damage = {kBlockReadFailed, kChainOutsideFile, kFileDamaged};
    // Takes 64 bits so that the results of Read, Write and the length calls can all be tested
    // without narrowing.
    auto isDamage = [&](int64_t code) {
        return std::find(damage.begin(), damage.end(), code) != damage.end();
    };

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // The two conditions together run through four combinations: rounds 0 and 1 cut a memo and
        // a blob, rounds 2 and 3 change a byte in each.
        const bool memo = round % 2 == 0;
        const bool cut = round % 4 < 2;
        const std::string name = memo ? "alt.dbm" : "alt.dbb";
        const std::vector<Value>& values = memo ? memoValues : blobValues;
        const int32_t blockSize = memo ? kMemoBlockSize : kBlobBlock;
        std::string bytes = memo ? memoOriginal : blobOriginal;
        if (cut) {
            // The + 1 allows the full length too, so a cut may remove nothing, and also allows an
            // empty file.
            bytes.resize(rng() % (bytes.size() + 1));
        } else {
            // The last block in use: the last value's entry plus its block count, less one.
            const int32_t used = values.back().entry + values.back().blocks - 1;
            const size_t block = 1 + rng() % static_cast<size_t>(used);
            // The first eight bytes cover the link and, in a blob's first block, the length.
            // Elsewhere some of them are data, so a change may also alter a text without harming
            // the chain.
            bytes[block * static_cast<size_t>(blockSize) + rng() % 8] = static_cast<char>(rng());
        }
        PutBytes(name, bytes);

        std::unique_ptr<TZadBlockedBinaryFile> file;
        if (memo) {
            auto memoFile = std::make_unique<TZadMemoFile>(Storage(name));
            memoFile->SetTableLevel(5);
            file = std::move(memoFile);
        } else {
            file = std::make_unique<TZadBlobFile>(Storage(name));
        }
        const int16_t opened = file->Open(false, false);
        // Too short for the header fields, so Open must fail and there is nothing to read. The
        // file left behind is truncated when its name is next used.
        if (bytes.size() < static_cast<size_t>(kBlockedFileHeaderSize)) {
            ASSERT_EQ(opened, kBlockReadFailed);
            continue;
        }
        ASSERT_EQ(opened, 0);
        for (const Value& v : values) {
            AnsiString text;
            const int16_t read = file->Read(v.entry, text);
            ASSERT_TRUE(read == 0 || isDamage(read)) << read;
            ASSERT_LE(text.size(), bytes.size());
            const int64_t length = memo ? static_cast<TZadMemoFile&>(*file).MemoLength(v.entry)
                                        : static_cast<TZadBlobFile&>(*file).BlobLength(v.entry);
            ASSERT_TRUE(length >= 0 || isDamage(length)) << length;
            // After a changed byte, a successful read may rightly differ from the value written,
            // so the exact checks below are for cuts.
            if (!cut) continue;
            // entry + blocks is the first block behind the value, so times the block size it is
            // the offset where the value ends. Entry 4 with one memo block ends at 5 * 256 = 1280;
            // a file of 1280 bytes still holds it whole, one of 1279 does not.
            const bool whole =
                int64_t{v.entry + v.blocks} * blockSize <= static_cast<int64_t>(bytes.size());
            if (whole) {
                ASSERT_EQ(read, 0);
            } else {
                ASSERT_EQ(read, kFileDamaged);
            }
            if (read == 0) {
                ASSERT_EQ(text, v.text);
            }
        }
        if (cut) {
            // Damaged exactly when blocks in use lie past the cut.
            const int32_t used = values.back().entry + values.back().blocks - 1;
            ASSERT_EQ(file->IsDamaged(),
                      int64_t{used + 1} * blockSize > static_cast<int64_t>(bytes.size()));
        }
        // Rewriting an existing entry makes the file walk and free the old chain as well as
        // allocate, so both lists are exercised. The text isn't empty, so success is a positive
        // entry and 0 would be wrong.
        const int32_t written = file->Write(values[rng() % values.size()].entry, "neu");
        ASSERT_TRUE(written > 0 || isDamage(written) || written == kBlockWriteFailed) << written;
        // Asked after the write, because the write itself may be what finds the damage; either way
        // it must not have reported success.
        if (file->IsDamaged()) {
            ASSERT_LT(written, 0);
        }
        file->Close();
        std::remove(dir_.File(name).c_str());
    }
}
