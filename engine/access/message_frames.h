#pragma once
// Messages on a stream socket.
//
// Each message travels as one frame:
//
//   +0  u32 little-endian: n, the byte count of the message (at most 16 MiB)
//   +4  n bytes: the message (see formatter.h; a request starts i16 1, i16
//       its code, a reply i16 2, i16 the code it answers)
//
// A frame announcing more than kMaxFrameSize bytes is never read: the
// connection is closed instead, so no peer makes the other side allocate
// what it likes. Below that, the receiver's memory grows with the bytes
// that arrive, not with the count a header announces.

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/storage/memory_stream.h"

namespace zad {

constexpr int32_t kMaxFrameSize = 16 * 1024 * 1024;
constexpr int32_t kFrameHeaderSize = 4;

enum class TZadFrameResult {
    Ok,
    Closed,    // the peer ended the connection before a frame began
    TimedOut,  // no whole frame within the time given
    TooLarge,  // the frame announced more than kMaxFrameSize bytes
    Failed,    // a read error, or the connection ended inside a frame
};

// Sends the frame of count bytes in one go; MSG_NOSIGNAL, so a peer that
// went away gives false, not SIGPIPE. REQUIRES: 0 <= count <= kMaxFrameSize.
bool SendFrame(int socket, const void* message, int32_t count);
// The same within timeoutMs for the whole frame: a peer that reads nothing
// fills the socket's buffers, and then the frame is not sent in time
// (false). A wakeFd (>= 0) that becomes readable ends the wait with false.
bool SendFrame(int socket, const void* message, int32_t count, int timeoutMs, int wakeFd = -1);

// Reads frames from one socket. Bytes that arrive beyond a frame stay for
// the next one, so a whole small frame usually takes a single recv.
class TZadFrameReader {
public:
    explicit TZadFrameReader(int socket) : socket_(socket) {}
    TZadFrameReader(const TZadFrameReader&) = delete;
    TZadFrameReader& operator=(const TZadFrameReader&) = delete;

    // The next frame into the stream (size = the message's byte count,
    // position 0). timeoutMs < 0 waits for ever; otherwise it bounds the
    // whole frame. While it waits, a wakeFd (>= 0) that becomes readable
    // ends the wait with Failed: a signal handler writes to it to stop a
    // server.
    TZadFrameResult Receive(TzfMemoryStream& message, int timeoutMs, int wakeFd = -1);
    // Forgets what is buffered (a new connection on the same object).
    void Reset(int socket);

private:
    // Reads what the socket has (waiting for it when nothing is buffered
    // or the socket has nothing yet). frame: the byte count of the frame
    // begun (header included), 0 while its header is not in.
    TZadFrameResult Fill(size_t frame, int timeoutMs, std::chrono::steady_clock::time_point deadline,
                         int wakeFd);
    size_t Buffered() const { return end_ - begin_; }

    int socket_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

}  // namespace zad
