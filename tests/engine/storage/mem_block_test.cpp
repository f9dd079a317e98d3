/*
 * Exercises the memory block calls, which hold a file's bytes in a buffer with a read/write
 * position, and the line reader that splits such a buffer into text lines. Failures are reported
 * through MemBlockError, which keeps an earlier error across later successful reads, so tests
 * clear it before a check that needs a fresh value. Some tests build a block directly from bytes,
 * without a file; others go through create or open and close, and compare what is on disk. The
 * refusal cases check that position, buffer or target memory is left as it was.
 */
#include "engine/storage/mem_block.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/engine_messages.h"
#include "engine/storage/text_lines.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/temp_dir.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// Builds an open block without touching the disk. Position and WriteBackName keep their defaults,
// so reading starts at the first byte.
TMemBlock BlockOf(const std::string& bytes) {
    TMemBlock block;
    block.Buffer.assign(bytes.begin(), bytes.end());
    block.Size = static_cast<int32_t>(bytes.size());
    block.Open = true;
    return block;
}

// Collects each line with its kind as a number: 0 for a line that ended, 1 for one wrapped at a
// blank, 2 for one cut inside a word. The cap of 100 lines turns a reader that makes no progress
// into a failed comparison instead of an endless loop.
std::vector<std::pair<std::string, int>> ReadAllLines(const std::string& bytes, int limit) {
    TMemBlock block = BlockOf(bytes);
    std::vector<std::pair<std::string, int>> lines;
    while (!MemBlockEof(block) && lines.size() < 100) {
        std::string line;
        const TTextLineKind kind = MemBlockReadLine(block, line, limit);
        lines.emplace_back(line, kind);
    }
    return lines;
}

// The temporary stream closes at the end of the statement, so the bytes can be read back as soon
// as this returns.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The four length bytes that stand before a string in a block; LengthPrefix(3) + "abc" is a
// complete string of 7 bytes.
std::string LengthPrefix(int32_t length) {
    std::string bytes(4, '\0');
    TzfMemory::WriteInteger(bytes.data(), 0, length);
    return bytes;
}

// MemBlockError outlives a test, so it is cleared here to keep one test's failure out of the next.
class MemBlockTest : public ::testing::Test {
protected:
    void SetUp() override { MemBlockError = 0; }
    testsupport::TempDir dir;
};

}  // namespace

TEST(MemBlockReadLine, CutsWrapsAndEndsLines) {
    using Lines = std::vector<std::pair<std::string, int>>;
    struct Case {
        std::string bytes;
        int limit;
        Lines lines;
    };
    // A limit of 5 allows 4 characters a line. "ab cdefg" therefore wraps at the blank, which is
    // dropped, and "cdefg" is then cut into "cdef" and "g". A CR ends a line together with an LF
    // right after it, while an LF on its own stays in the text, as in "a\n". A line break at the
    // very end adds no empty line.
    const Case cases[] = {
        {"abcdefg", 5, {{"abcd", 2}, {"efg", 0}}},
        {"ab cdefg", 5, {{"ab", 1}, {"cdef", 2}, {"g", 0}}},
        {"abcd\r\nef", 5, {{"abcd", 0}, {"ef", 0}}},
        {"abcde\r\n", 5, {{"abcd", 2}, {"e", 0}}},
        {"a\n\rb\r\r\nc", 5, {{"a\n", 0}, {"b", 0}, {"", 0}, {"c", 0}}},
        {" abcde", 5, {{" abc", 2}, {"de", 0}}},  // a leading blank never wraps
        {"abc ", 5, {{"abc ", 0}}},
        // Limits outside 2..256 are held there, so every call makes progress.
        {"abc", 0, {{"a", 2}, {"b", 2}, {"c", 0}}},
        {"abc", 1, {{"a", 2}, {"b", 2}, {"c", 0}}},
        {std::string(300, 'x'), 1000, {{std::string(255, 'x'), 2}, {std::string(45, 'x'), 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadAllLines(c.bytes, c.limit), c.lines) << c.bytes << " limit " << c.limit;
    }

    // On a closed block the old content of the line must be cleared, not left for the caller to
    // take as text.
    TMemBlock closed;
    std::string line = "stale";
    EXPECT_EQ(MemBlockReadLine(closed, line, 256), kLineEnd);
    EXPECT_EQ(line, "");
}

TEST_F(MemBlockTest, OpenReadsWholeFileUpToTheLimit) {
    const std::string path = dir.File("data.bin");
    struct Case {
        size_t size;
        int error;
    };
    // 2000000 bytes is the largest size accepted; one more byte is refused and leaves Size at 0.
    for (const Case& c : {Case{0, 0}, Case{7, 0}, Case{2000000, 0}, Case{2000001, 1}}) {
        WriteBytes(path, std::string(c.size, 'q'));
        TMemBlock block;
        MemBlockOpen(block, path);
        EXPECT_EQ(MemBlockError, c.error) << c.size;
        EXPECT_EQ(block.Open, c.error == 0) << c.size;
        EXPECT_EQ(block.Size, c.error == 0 ? static_cast<int32_t>(c.size) : 0);
        // Tests the end of the block only for the empty file, which opens without error and is at
        // its end at once.
        EXPECT_TRUE(c.error != 0 || c.size != 0 || MemBlockEof(block));
        MemBlockClose(block, false);
        EXPECT_FALSE(block.Open);
        EXPECT_TRUE(block.Buffer.empty());
    }

    TMemBlock block;
    MemBlockOpen(block, dir.File("missing.bin"));
    EXPECT_EQ(MemBlockError, ENOENT);
    EXPECT_FALSE(block.Open);
    EXPECT_TRUE(MemBlockEof(block));
}

// A name a shared record gives may be a FIFO, a folder or a device: each is
// refused at once as a file that cannot be opened, never waited on.
TEST_F(MemBlockTest, OpenRefusesWhatIsNoRegularFile) {
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, dir.path().string(), std::string("/dev/null")}) {
        // Opening a FIFO for reading normally blocks until a writer comes, so the calls run on
        // another thread with a time limit. MemBlockError belongs to that thread and has to be
        // carried back: error and open flag are packed into one number, where a last digit of 0
        // means not open.
        auto opening = std::async(std::launch::async, [&] {
            TMemBlock block;
            MemBlockOpen(block, rtl::Utf8ToCp1252(name));
            const int error = MemBlockError;
            TTextLines lines;
            return std::make_pair(error * 1000 + (block.Open ? 1 : 0),
                                  ReadTextLines(rtl::Utf8ToCp1252(name), lines, 256));
        });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let a reader that waits for a writer go before failing.
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << name << " was waited on";
            opening.wait();
            // The descriptor is negative if no reader had the FIFO open, because a non-blocking
            // open for writing then fails.
            if (writer >= 0) close(writer);
            continue;
        }
        const auto [open, lines] = opening.get();
        EXPECT_EQ(open, kMemBlockNotAFile * 1000) << name;
        EXPECT_EQ(lines, kMsgFileNotFound) << name;
    }
}

TEST_F(MemBlockTest, CreateRefusesSizesOutsideTheLimit) {
    for (int32_t size : {-1, 2000001, INT32_MAX}) {
        TMemBlock block;
        MemBlockCreate(block, dir.File("x"), size);
        EXPECT_EQ(MemBlockError, kMemBlockTooLarge) << size;
        EXPECT_FALSE(block.Open);
        EXPECT_TRUE(block.Buffer.empty());
    }
    // Nothing clears the error left by the loop, so the 0 expected below also shows that a
    // successful create resets it.
    TMemBlock block;
    MemBlockCreate(block, "", 2000000);
    EXPECT_EQ(MemBlockError, 0);
    EXPECT_TRUE(block.Open);
    EXPECT_EQ(block.Size, 2000000);
}

TEST_F(MemBlockTest, ReadsAndWritesBeyondTheBufferMoveNothing) {
    TMemBlock block = BlockOf("abcdef");
    char dst[8] = "-------";
    MemBlockRead(block, dst, 4);
    EXPECT_EQ(std::string(dst, 4), "abcd");
    EXPECT_EQ(MemBlockError, 0);

    // After 4 of 6 bytes two are left: 3 is one too many, and -1 must not pass as a small count.
    for (int32_t n : {3, -1}) {
        MemBlockError = 0;
        // Copies 8 bytes to include the terminating zero that the string comparison needs.
        std::memcpy(dst, "-------", 8);
        MemBlockRead(block, dst, n);
        EXPECT_EQ(MemBlockError, kMemBlockOutOfRange) << n;
        EXPECT_STREQ(dst, "-------");
        EXPECT_EQ(block.Position, 4);

        MemBlockError = 0;
        MemBlockWrite(block, "xyz", n);
        EXPECT_EQ(MemBlockError, kMemBlockOutOfRange) << n;
        EXPECT_EQ(block.Position, 4);
    }
    EXPECT_EQ(std::string(block.Buffer.begin(), block.Buffer.end()), "abcdef");

    // The error stays for the caller to see after a run of operations.
    MemBlockRead(block, dst, 2);
    EXPECT_EQ(MemBlockError, kMemBlockOutOfRange);
    EXPECT_TRUE(MemBlockEof(block));

    TMemBlock closed;
    MemBlockError = 0;
    MemBlockWrite(closed, "x", 1);
    EXPECT_EQ(MemBlockError, kMemBlockOutOfRange);
}

TEST_F(MemBlockTest, StringLengthFromTheFileIsChecked) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // "one beyond" claims 4 bytes where 3 follow, and "no length" has 2 of the 4 length bytes.
    // With INT32_MAX, adding the length to the position would overflow an int32_t.
    const Case cases[] = {
        {"negative", LengthPrefix(-1) + "abc"},
        {"huge", LengthPrefix(INT32_MAX) + "abc"},
        {"one beyond", LengthPrefix(4) + "abc"},
        {"no length", std::string("\x01\x00", 2)},
    };
    for (const auto& c : cases) {
        TMemBlock block = BlockOf(c.bytes);
        MemBlockError = 0;
        EXPECT_EQ(MemBlockReadString(block), "") << c.what;
        EXPECT_EQ(MemBlockError, kMemBlockOutOfRange) << c.what;
    }
    TMemBlock block = BlockOf(LengthPrefix(3) + "abc" + LengthPrefix(0));
    MemBlockError = 0;
    EXPECT_EQ(MemBlockReadString(block), "abc");
    EXPECT_EQ(MemBlockReadString(block), "");
    EXPECT_EQ(MemBlockError, 0);
    EXPECT_TRUE(MemBlockEof(block));
}

TEST_F(MemBlockTest, WrittenBytesReachTheFileOnClose) {
    const std::string path = dir.File("vars.bin");
    // The old file is longer than the new content, so leftover bytes would show up in the final
    // comparison.
    WriteBytes(path, std::string(100, 'o'));
    TMemBlock block;
    MemBlockCreate(block, path, 64);
    MemBlockWriteString(block, "Zähler"_ansi);
    const int16_t type = 3;
    MemBlockWrite(block, &type, 2);
    MemBlockWriteString(block, "");
    ASSERT_EQ(MemBlockError, 0);
    // 16 bytes so far: 4 + 6 for the name, 2 for the type and 4 for the empty string's length.
    const int32_t written = block.Position;

    // A string that does not fit whole leaves no length behind.
    MemBlockWriteString(block, std::string(64, 'z'));
    // 48 bytes are left, so the 4 length bytes alone would fit but the whole 68 do not.
    EXPECT_EQ(MemBlockError, kMemBlockOutOfRange);
    EXPECT_EQ(block.Position, written);

    MemBlockError = 0;
    MemBlockClose(block, true);
    EXPECT_EQ(MemBlockError, 0);
    EXPECT_FALSE(block.Open);
    EXPECT_FALSE(block.WriteBackName);
    // Only the 16 bytes written are expected, not the 64 the block was created with. The number 3
    // is stored low byte first.
    const std::string expected =
        LengthPrefix(6) + std::string("Zähler"_ansi) + std::string("\x03\x00", 2) + LengthPrefix(0);
    EXPECT_EQ(ReadBytes(path), expected);

    MemBlockOpen(block, path);
    EXPECT_EQ(MemBlockReadString(block), "Zähler"_ansi);
    int16_t readType = 0;
    MemBlockRead(block, &readType, 2);
    EXPECT_EQ(readType, 3);
    EXPECT_EQ(MemBlockReadString(block), "");
    EXPECT_EQ(MemBlockError, 0);
    EXPECT_TRUE(MemBlockEof(block));
}

TEST_F(MemBlockTest, CloseWithoutWriteOrToABadPathLeavesNoFile) {
    const std::string path = dir.File("unused.bin");
    TMemBlock block;
    MemBlockCreate(block, path, 8);
    MemBlockWrite(block, "abc", 3);
    MemBlockClose(block, false);
    EXPECT_FALSE(std::filesystem::exists(path));

    MemBlockCreate(block, dir.File("no/such/dir.bin"), 8);
    MemBlockClose(block, true);
    EXPECT_EQ(MemBlockError, ENOENT);
    // The block ends up closed even though writing it back failed.
    EXPECT_FALSE(block.Open);
}

TEST(MemBlockError, BelongsToTheCallingThread) {
    // Sessions run on threads of their own: one session's failure must not
    // show up in another session's check.
    MemBlockError = 0;
    // The closed block refuses the read before the null target is used. Joining first makes sure
    // the failure has happened when this thread checks its own value.
    std::thread([] {
        TMemBlock block;
        MemBlockRead(block, nullptr, 1);
        EXPECT_EQ(MemBlockError, kMemBlockOutOfRange);
    }).join();
    EXPECT_EQ(MemBlockError, 0);
}
