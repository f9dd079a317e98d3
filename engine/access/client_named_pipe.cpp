/*
 * Opens one stream socket to the server and exchanges whole messages over it. Connect resolves the
 * server and pipe name into an endpoint, connects a Unix or a TCP socket and gives the descriptor
 * both to handle_ and to reader_. ReadMessage receives through reader_, WriteMessage sends on
 * handle_ directly, and both throw unless Connect succeeded before. Close resets the two together,
 * so they must not be changed separately.
 */
#include "engine/access/client_named_pipe.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/access/server_address.h"

namespace zad {
namespace {

// Takes the error as an argument because errno may change between the failure and the throw, for
// example through a close().
[[noreturn]] void RaiseSystemError(int error) {
    throw EZadPipeError(std::strerror(error));
}

// Connects the non-blocking socket within timeoutMs; 0 or the errno.
int ConnectWithin(int socket, const sockaddr* address, socklen_t length, int timeoutMs) {
    if (connect(socket, address, length) == 0) return 0;
    // EINPROGRESS means the attempt goes on in the background; any other error is final.
    if (errno != EINPROGRESS) return errno;
    pollfd pfd{socket, POLLOUT, 0};
    int ready;
    do {
        ready = poll(&pfd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0) return errno;
    // A writable socket only shows that the attempt has ended. SO_ERROR tells how: 0 when
    // connected, otherwise the errno of the failure.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

}  // namespace

TZadClientNamedPipe::TZadClientNamedPipe(std::string_view server, std::string_view pipeName)
    : ServerName(server), PipeName(pipeName) {}

TZadClientNamedPipe::~TZadClientNamedPipe() {
    Close();
}

void TZadClientNamedPipe::Connect() {
    // Closing first keeps a second Connect from leaking the old descriptor, and leaves the object
    // closed if resolving or connecting throws.
    Close();
    const TZadServerEndpoint endpoint = ResolveServerName(ServerName, PipeName);
    handle_ = endpoint.Local ? ConnectLocal(endpoint.SocketPath)
                             : ConnectTcp(endpoint.Host, endpoint.Port);
    reader_.Reset(handle_);
}

int TZadClientNamedPipe::ConnectLocal(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps one byte for the terminating zero: with the 108 bytes Linux has here, the
    // longest path is 107 characters.
    if (path.size() >= sizeof address.sun_path) throw EZadPipeError("Socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) RaiseSystemError(errno);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(s);
        RaiseSystemError(error);
    }
    return s;
}

int TZadClientNamedPipe::ConnectTcp(const std::string& host, uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) throw EZadPipeError(std::string(gai_strerror(lookup)) + ": " + host);
    int error = EHOSTUNREACH;
    int s = -1;
    // The addresses are tried in the resolver's order until one connects. Each attempt gets its
    // own ReplyTimeout, and if all fail, the last error is the one raised.
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        error = ConnectWithin(s, a->ai_addr, a->ai_addrlen, ReplyTimeout);
        if (error == 0) break;
        close(s);
        s = -1;
    }
    freeaddrinfo(found);
    if (s < 0) RaiseSystemError(error);
    // Back to blocking: reads wait through poll, sends may block.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) & ~O_NONBLOCK);
    // A request is one small segment answered at once: no delay for it.
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return s;
}

int32_t TZadClientNamedPipe::ReadMessage(TzfMemoryStream& message) {
    if (handle_ < 0) throw EZadPipeError("Not connected");
    switch (reader_.Receive(message, ReplyTimeout)) {
        case TZadFrameResult::Ok: return static_cast<int32_t>(message.GetSize());
        case TZadFrameResult::Closed: return 0;
        case TZadFrameResult::TimedOut: throw EZadPipeError(std::string(kTimeoutText));
        case TZadFrameResult::TooLarge: throw EZadPipeError("Reply too large");
        case TZadFrameResult::Failed: break;
    }
    // errno may hold nothing after a failed receive; ECONNRESET then stands in so that the
    // exception still has a meaningful text.
    RaiseSystemError(errno != 0 ? errno : ECONNRESET);
}

void TZadClientNamedPipe::WriteMessage(const void* buffer, int32_t count) {
    if (handle_ < 0) throw EZadPipeError("Not connected");
    if (!SendFrame(handle_, buffer, count)) RaiseSystemError(errno != 0 ? errno : EPIPE);
}

// May be called repeatedly: the -1 marks the socket as closed, so the destructor does not close a
// descriptor number that has since been reused.
void TZadClientNamedPipe::Close() {
    if (handle_ >= 0) {
        close(handle_);
        handle_ = -1;
        reader_.Reset(-1);
    }
}

}  // namespace zad
