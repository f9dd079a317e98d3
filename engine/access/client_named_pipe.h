#pragma once
// The client end of the connection to a database server.
//
// The server is reached over a stream socket: a Unix domain socket named
// after the pipe for this machine, TCP for any other host (see
// server_address.h); each message travels as one frame (message_frames.h).
//
// Every failure raises: EZadServerAddress for a server name that leads
// nowhere, EZadPipeError with the system's text for the socket's own
// failures, and "Timeout while waiting for response" when no reply came
// within ReplyTimeout. The remote session turns each into -106.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/access/message_frames.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/memory_stream.h"

namespace zad {

class EZadPipeError : public EZadException {
public:
    using EZadException::EZadException;
};

class TZadClientNamedPipe {
public:
    static constexpr int32_t kDefaultReplyTimeout = 20000;  // ms
    static constexpr std::string_view kTimeoutText = "Timeout while waiting for response";

    TZadClientNamedPipe(std::string_view server, std::string_view pipeName);
    // Close.
    ~TZadClientNamedPipe();
    TZadClientNamedPipe(const TZadClientNamedPipe&) = delete;
    TZadClientNamedPipe& operator=(const TZadClientNamedPipe&) = delete;

    // Opens the connection. A TCP connect waits at most ReplyTimeout.
    void Connect();
    // The next message into the stream (size = its bytes, position 0); its
    // byte count, 0 when the server ended the connection.
    int32_t ReadMessage(TzfMemoryStream& message);
    // The count bytes as one message.
    void WriteMessage(const void* buffer, int32_t count);
    // Closes the socket when it is open.
    void Close();
    bool IsConnected() const { return handle_ >= 0; }
    // The socket, -1 while closed (for tests that watch descriptors).
    int Handle() const { return handle_; }

    std::string ServerName;
    std::string PipeName;
    // Milliseconds a reply (and a TCP connect) may take; tests lower it.
    int32_t ReplyTimeout = kDefaultReplyTimeout;

private:
    int ConnectLocal(const std::string& path);
    int ConnectTcp(const std::string& host, uint16_t port);

    int handle_ = -1;
    TZadFrameReader reader_{-1};
};

}  // namespace zad
