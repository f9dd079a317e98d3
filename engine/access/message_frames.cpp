#include "engine/access/message_frames.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

using Clock = std::chrono::steady_clock;

enum class TReadResult { Ok, Closed, TimedOut, Failed };

// Reads exactly count bytes; Closed only when the peer ended before the first.
TReadResult ReadExactly(int socket, uint8_t* buffer, size_t count, int timeoutMs,
                        Clock::time_point deadline, int wakeFd) {
    size_t done = 0;
    while (done < count) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - Clock::now());
            if (left.count() <= 0) return TReadResult::TimedOut;
            wait = static_cast<int>(left.count());
        }
        pollfd pfd[2] = {{socket, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(pfd, wakeFd >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return TReadResult::Failed;
        }
        if (ready == 0) return TReadResult::TimedOut;
        if (wakeFd >= 0 && pfd[1].revents != 0) return TReadResult::Failed;
        const ssize_t n = recv(socket, buffer + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return TReadResult::Failed;
        }
        if (n == 0) return done == 0 ? TReadResult::Closed : TReadResult::Failed;
        done += static_cast<size_t>(n);
    }
    return TReadResult::Ok;
}

}  // namespace

bool SendFrame(int socket, const void* message, int32_t count) {
    if (count < 0 || count > kMaxFrameSize) return false;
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
        ssize_t n = sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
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

TZadFrameResult ReceiveFrame(int socket, TzfMemoryStream& message, int timeoutMs, int wakeFd) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t header[kFrameHeaderSize];
    switch (ReadExactly(socket, header, sizeof header, timeoutMs, deadline, wakeFd)) {
        case TReadResult::Ok: break;
        case TReadResult::Closed: return TZadFrameResult::Closed;
        case TReadResult::TimedOut: return TZadFrameResult::TimedOut;
        case TReadResult::Failed: return TZadFrameResult::Failed;
    }
    const uint32_t count = zf_memory_detail::LoadLE<uint32_t>(header, 0);
    if (count > static_cast<uint32_t>(kMaxFrameSize)) return TZadFrameResult::TooLarge;
    message.SetSize(count);
    message.SetPosition(0);
    if (count == 0) return TZadFrameResult::Ok;
    switch (ReadExactly(socket, message.Memory(), count, timeoutMs, deadline, wakeFd)) {
        case TReadResult::Ok: return TZadFrameResult::Ok;
        case TReadResult::TimedOut: return TZadFrameResult::TimedOut;
        default: return TZadFrameResult::Failed;
    }
}

}  // namespace zad
