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
// what it likes.

#include <cstdint>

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

// Receives one frame into the stream (size = the message's byte count,
// position 0). timeoutMs < 0 waits for ever; otherwise it bounds the whole
// frame. While it waits, a wakeFd (>= 0) that becomes readable ends the
// wait with Failed: a signal handler writes to it to stop a server.
TZadFrameResult ReceiveFrame(int socket, TzfMemoryStream& message, int timeoutMs,
                             int wakeFd = -1);

}  // namespace zad
