/*
 * Holds a file or a fresh zero-filled buffer in memory and moves through it with a single position
 * shared by reads, writes and line splitting. Opening or creating starts from a reset block and
 * marks it open only once everything has succeeded, so the later calls find no bytes left in a
 * refused one. The read and write calls check the space left before they copy. Closing writes out
 * what lies before the position, if asked, and then resets the block.
 */
#include "engine/storage/mem_block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/storage/zf_memory.h"
#include "platform/rtl/cp1252.h"

namespace zad {

thread_local int MemBlockError = 0;

namespace {

constexpr int32_t kStringLengthSize = 4;
constexpr uint8_t kCR = '\r';
constexpr uint8_t kLF = '\n';
constexpr uint8_t kBlank = ' ';
constexpr int kMinLineLimit = 2;
// The limit is one more than the characters a line may hold, so that a CR or blank right after the
// longest line is still seen.
constexpr int kMaxLineLimit = static_cast<int>(kMaxTextLineLength) + 1;

// close() that keeps an earlier error: the result is error when set, else
// the error of closing.
int CloseKeepingError(int fd, int error) {
    // The descriptor is closed in either case; error was passed by value, so close() cannot
    // overwrite it through errno.
    const int closed = close(fd) == 0 ? 0 : errno;
    return error != 0 ? error : closed;
}

// Comparing n with this difference avoids the sum Position + n, which could overflow. A closed
// block gives 0, so any n above 0 is refused.
int32_t BytesLeft(const TMemBlock& block) {
    return block.Size - block.Position;
}

void Reset(TMemBlock& block) {
    block = TMemBlock{};
}

}  // namespace

int WriteFileBytes(std::string_view name, const void* data, size_t n) {
    const std::string path = rtl::Cp1252ToUtf8(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int error = 0;
    while (n > 0) {
        // write() may take fewer bytes than asked: of 10 it may take 4, and the next turn offers
        // the other 6. A call broken off by a signal is repeated.
        const ssize_t done = write(fd, bytes, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return CloseKeepingError(fd, error);
}

void MemBlockOpen(TMemBlock& block, std::string_view name) {
    Reset(block);
    const std::string path = rtl::Cp1252ToUtf8(name);
    // Without blocking: a FIFO opened for reading waits for a writer, and a
    // name that a shared record gives may be one. Only a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        MemBlockError = errno;
        return;
    }
    // Asked of the descriptor, not the name, so type and size belong to the very file that was
    // opened.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        MemBlockError = CloseKeepingError(fd, errno);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        MemBlockError = CloseKeepingError(fd, kMemBlockNotAFile);
        return;
    }
    // Checked before the buffer is allocated; it also ensures that the size fits the int32_t of
    // Size.
    if (st.st_size > kMaxMemBlockSize) {
        close(fd);
        MemBlockError = kMemBlockTooLarge;
        return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(st.st_size));
    size_t filled = 0;
    int error = 0;
    // The file may change under us: take what is there, up to the size seen.
    while (filled < buffer.size()) {
        const ssize_t done = read(fd, buffer.data() + filled, buffer.size() - filled);
        if (done < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (done == 0) break;
        filled += static_cast<size_t>(done);
    }
    MemBlockError = CloseKeepingError(fd, error);
    if (MemBlockError != 0) return;
    // If the file shrank from 100 to 60 bytes meanwhile, the buffer is cut to 60, which keeps Size
    // equal to Buffer.size().
    buffer.resize(filled);
    block.Buffer = std::move(buffer);
    block.Size = static_cast<int32_t>(filled);
    block.Open = true;
}

void MemBlockCreate(TMemBlock& block, std::string_view writeBackName, int32_t size) {
    Reset(block);
    if (size < 0 || size > kMaxMemBlockSize) {
        MemBlockError = kMemBlockTooLarge;
        return;
    }
    block.Buffer.assign(static_cast<size_t>(size), 0);
    block.Size = size;
    block.Open = true;
    if (!writeBackName.empty()) block.WriteBackName = AnsiString(writeBackName);
    MemBlockError = 0;
}

void MemBlockRead(TMemBlock& block, void* dst, int32_t n) {
    if (n < 0 || n > BytesLeft(block)) {
        MemBlockError = kMemBlockOutOfRange;
        return;
    }
    // An empty buffer may have a null data pointer, which memcpy must not get even for 0 bytes.
    if (n == 0) return;
    std::memcpy(dst, block.Buffer.data() + block.Position, static_cast<size_t>(n));
    block.Position += n;
}

AnsiString MemBlockReadString(TMemBlock& block) {
    uint8_t lengthBytes[kStringLengthSize];
    if (BytesLeft(block) < kStringLengthSize) {
        MemBlockError = kMemBlockOutOfRange;
        return {};
    }
    // Cannot fail after the check above, which is made here so that lengthBytes is never decoded
    // unfilled.
    MemBlockRead(block, lengthBytes, kStringLengthSize);
    const int32_t length = TzfMemory::ReadInteger(lengthBytes, 0);
    // The length comes from a file: never trust it beyond the bytes there are.
    if (length < 0 || length > BytesLeft(block)) {
        MemBlockError = kMemBlockOutOfRange;
        return {};
    }
    AnsiString text(reinterpret_cast<const char*>(block.Buffer.data() + block.Position),
                    static_cast<size_t>(length));
    block.Position += length;
    return text;
}

void MemBlockWrite(TMemBlock& block, const void* src, int32_t n) {
    if (n < 0 || n > BytesLeft(block)) {
        MemBlockError = kMemBlockOutOfRange;
        return;
    }
    if (n == 0) return;
    std::memcpy(block.Buffer.data() + block.Position, src, static_cast<size_t>(n));
    block.Position += n;
}

void MemBlockWriteString(TMemBlock& block, std::string_view text) {
    // Summed in 64 bits, and for both parts at once, so no length is written without its text:
    // "abc" needs 7 bytes, and with 6 left nothing changes.
    const int64_t needed = kStringLengthSize + static_cast<int64_t>(text.size());
    if (needed > BytesLeft(block)) {
        MemBlockError = kMemBlockOutOfRange;
        return;
    }
    uint8_t lengthBytes[kStringLengthSize];
    TzfMemory::WriteInteger(lengthBytes, 0, static_cast<int32_t>(text.size()));
    MemBlockWrite(block, lengthBytes, kStringLengthSize);
    MemBlockWrite(block, text.data(), static_cast<int32_t>(text.size()));
}

TTextLineKind MemBlockReadLine(TMemBlock& block, AnsiString& line, int limit) {
    // Below 2 no character would ever be taken; above 256 a line would not
    // fit a short string.
    limit = std::clamp(limit, kMinLineLimit, kMaxLineLimit);
    const uint8_t* data = block.Buffer.data();
    const int32_t start = block.Position;
    const int32_t window = std::min<int32_t>(limit, BytesLeft(block));
    int32_t cr = 0;
    while (cr < window && data[start + cr] != kCR) ++cr;

    // Data that ends after exactly limit characters without a CR does not come here: it is wrapped
    // or cut, and the rest follows with the next call.
    if (cr < limit) {
        // A CR, or the end of the data, before limit characters.
        if (cr == 0) {
            line.clear();
        } else {
            line.assign(reinterpret_cast<const char*>(data + start), static_cast<size_t>(cr));
        }
        // For "AB", CR, LF, "C" read from 0, next goes from 2 over the CR and the LF to 4, where
        // "C" starts.
        int32_t next = start + cr;
        if (next < block.Size) {
            ++next;  // the CR
            if (next < block.Size && data[next] == kLF) ++next;
        }
        block.Position = next;
        return kLineEnd;
    }

    // limit characters without a CR: wrap at the last blank after the first.
    int32_t blank = limit - 1;
    while (blank > 0 && data[start + blank] != kBlank) --blank;
    // With limit 10, "HELLO WORLD" is searched back from index 9 to the blank at 5: the line is
    // "HELLO" and the next one starts at 6. A blank at index 0 does not count, as it would give an
    // empty line.
    if (blank > 0) {
        line.assign(reinterpret_cast<const char*>(data + start), static_cast<size_t>(blank));
        block.Position = start + blank + 1;
        return kLineWrapped;
    }
    line.assign(reinterpret_cast<const char*>(data + start), static_cast<size_t>(limit - 1));
    // As limit is at least 2, the position moves on by at least one character, so a caller's loop
    // comes to an end.
    block.Position = start + limit - 1;
    return kLineCut;
}

bool MemBlockEof(const TMemBlock& block) {
    return !block.Open || block.Position >= block.Size;
}

void MemBlockClose(TMemBlock& block, bool write) {
    // MemBlockError is left alone here, so the error of a failed open survives the close.
    if (!block.Open) return;
    // A block of 100 bytes with 40 written gives a 40-byte file. MemBlockOpen sets no write-back
    // name, so write has no effect on a block it filled.
    if (write && block.WriteBackName) {
        MemBlockError = WriteFileBytes(*block.WriteBackName, block.Buffer.data(),
                                       static_cast<size_t>(block.Position));
    }
    Reset(block);
}

}  // namespace zad
