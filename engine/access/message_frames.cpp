#include "engine/access/message_frames.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 64 * 1024;
// A buffer this large is given back once it is empty.
constexpr size_t kKeptBuffer = 1024 * 1024;

// timeoutMs < 0: blocking sends, without a deadline.
bool Send(int socket, const void* message, int32_t count, int timeoutMs, int wakeFd) {
    if (count < 0 || count > kMaxFrameSize) return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    uint8_t header[kFrameHeaderSize];
    zf_memory_detail::StoreLE<uint32_t>(header, 0, static_cast<uint32_t>(count));
    // Header and message in one call, so a small message goes out as one
    // segment.
    iovec parts[2] = {{header, sizeof header},
                      {const_cast<void*>(message), static_cast<size_t>(count)}};
    size_t first = 0;
    while (first < 2) {
        msghdr msg{};
        msg.msg_iov = parts + first;
        msg.msg_iovlen = 2 - first;
        ssize_t n = sendmsg(socket, &msg, MSG_NOSIGNAL | (timeoutMs >= 0 ? MSG_DONTWAIT : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && timeoutMs >= 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The peer's side is full: wait for room, not beyond the deadline.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd pfd[2] = {{socket, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const int ready = poll(pfd, wakeFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return false;
            if (ready == 0) return false;
            if (ready > 0 && wakeFd >= 0 && pfd[1].revents != 0) return false;
            continue;
        }
        if (n <= 0) return false;
        while (first < 2 && static_cast<size_t>(n) >= parts[first].iov_len) {
            n -= static_cast<ssize_t>(parts[first].iov_len);
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + n;
            parts[first].iov_len -= static_cast<size_t>(n);
        }
    }
    return true;
}

}  // namespace

bool SendFrame(int socket, const void* message, int32_t count) {
    return Send(socket, message, count, -1, -1);
}

bool SendFrame(int socket, const void* message, int32_t count, int timeoutMs, int wakeFd) {
    return Send(socket, message, count, std::max(timeoutMs, 0), wakeFd);
}

void TZadFrameReader::Reset(int socket) {
    socket_ = socket;
    begin_ = end_ = 0;
}

TZadFrameResult TZadFrameReader::Fill(size_t frame, int timeoutMs, Clock::time_point deadline,
                                      int wakeFd) {
    // Room behind the buffered bytes: move them to the front, then grow.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, Buffered());
        end_ -= begin_;
        begin_ = 0;
    }
    // The buffer grows with what arrives, never by what a header announces:
    // to about twice the bytes here (a read's chunk at least), and not past
    // the frame's end once its header is in. A header alone costs a chunk.
    if (buffer_.size() - end_ < kReadChunk) {
        size_t size = end_ + std::max(kReadChunk, end_);
        if (frame > end_) size = std::min(size, std::max(frame, end_ + kReadChunk));
        size = std::max(size, buffer_.capacity());
        buffer_.reserve(size);
        buffer_.resize(size);
    }
    // With part of a frame here, the rest is usually on its way or already
    // there: try before waiting.
    bool wait = Buffered() == 0;
    for (;;) {
        if (wait) {
            int waitMs = -1;
            if (timeoutMs >= 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) return TZadFrameResult::TimedOut;
                waitMs = static_cast<int>(left.count());
            }
            pollfd pfd[2] = {{socket_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = poll(pfd, wakeFd >= 0 ? 2 : 1, waitMs);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return TZadFrameResult::Failed;
            }
            if (ready == 0) return TZadFrameResult::TimedOut;
            if (wakeFd >= 0 && pfd[1].revents != 0) return TZadFrameResult::Failed;
        }
        const ssize_t n = recv(socket_, buffer_.data() + end_, buffer_.size() - end_, MSG_DONTWAIT);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            return TZadFrameResult::Ok;
        }
        if (n == 0) return Buffered() == 0 ? TZadFrameResult::Closed : TZadFrameResult::Failed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return TZadFrameResult::Failed;
        wait = true;
    }
}

TZadFrameResult TZadFrameReader::Receive(TzfMemoryStream& message, int timeoutMs, int wakeFd) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t frame = 0;
        if (Buffered() >= static_cast<size_t>(kFrameHeaderSize)) {
            const uint32_t count = zf_memory_detail::LoadLE<uint32_t>(buffer_.data() + begin_, 0);
            if (count > static_cast<uint32_t>(kMaxFrameSize)) return TZadFrameResult::TooLarge;
            if (Buffered() >= kFrameHeaderSize + size_t{count}) {
                message.SetSize(count);
                message.SetPosition(0);
                if (count > 0)
                    std::memcpy(message.Memory(), buffer_.data() + begin_ + kFrameHeaderSize, count);
                begin_ += kFrameHeaderSize + count;
                if (begin_ == end_) {
                    begin_ = end_ = 0;
                    if (buffer_.size() > kKeptBuffer) std::vector<uint8_t>().swap(buffer_);
                }
                return TZadFrameResult::Ok;
            }
            frame = kFrameHeaderSize + size_t{count};
        }
        const TZadFrameResult filled = Fill(frame, timeoutMs, deadline, wakeFd);
        if (filled != TZadFrameResult::Ok) return filled;
    }
}

}  // namespace zad
