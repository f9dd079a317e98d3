/*
 * Plays the server's side of the socket for client tests and builds and reads the messages this
 * takes. The constructor listens on a Unix socket and starts a thread, which accepts one
 * connection at a time, records each request it receives and sends back what the script returns.
 * The recorded list is shared with the test's thread under a lock. The destructor wakes the thread
 * through a pipe and joins it before closing the descriptors.
 */
#include "tests/engine/access/scripted_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "engine/access/message_frames.h"
#include "engine/access/remote_codes.h"
#include "engine/access/server_address.h"

namespace zadtest {

RequestReader::RequestReader(const Message& request) {
    stream_.WriteBuffer(request.data(), static_cast<int32_t>(request.size()));
    formatter_.Rewind();
    formatter_.ReadI16();
    code_ = formatter_.ReadI16();
}

Message ReplyMessage(int16_t code, const std::function<void(zad::TZadFormatter&)>& fields) {
    zad::TzfMemoryStream stream;
    zad::TZadFormatter f(stream);
    f.WriteI16(zad::kReplyMarker);
    f.WriteI16(code);
    if (fields) fields(f);
    return Message(stream.Memory(), stream.Memory() + stream.GetSize());
}

int16_t CodeOf(const Message& request) {
    // The code is the second 16-bit field, low byte first: {1, 0, 5, 2} gives 0x0205, which is
    // 517. A message too short to hold it counts as code 0.
    if (request.size() < 4) return 0;
    return static_cast<int16_t>(request[2] | request[3] << 8);
}

ScriptedPeer::ScriptedPeer(const std::string& folder, Script script, int16_t serverSession,
                           bool loginToScript)
    : script_(std::move(script)), server_session_(serverSession), login_to_script_(loginToScript) {
    const std::string path = folder + "/" + std::string(zad::kServerPipeName);
    // A socket file left by an earlier peer would make bind fail.
    unlink(path.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("scripted peer cannot listen on " + path);
    // Started last, when the listener and the pipe exist. Clients can connect as soon as the
    // constructor returns.
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
    const char byte = 1;
    // Run polls this pipe and Serve passes it to Receive, so the thread wakes whether it is
    // waiting for a connection or for a request.
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

std::vector<Message> ScriptedPeer::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::vector<int16_t> ScriptedPeer::Codes() const {
    std::vector<int16_t> codes;
    for (const Message& request : Requests()) codes.push_back(CodeOf(request));
    return codes;
}

void ScriptedPeer::Run() {
    for (;;) {
        pollfd pfd[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(pfd, 2, -1) < 0) continue;
        if (pfd[1].revents != 0) return;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Serve(connection);
        close(connection);
    }
}

void ScriptedPeer::Serve(int connection) {
    zad::TzfMemoryStream stream;
    zad::TZadFrameReader reader(connection);
    for (;;) {
        const zad::TZadFrameResult got = reader.Receive(stream, -1, wake_[0]);
        if (got != zad::TZadFrameResult::Ok) {
            if (got == zad::TZadFrameResult::Closed) ++closed_;
            return;
        }
        const Message request(stream.Memory(), stream.Memory() + stream.GetSize());
        {
            // Held only for the append, so the script runs unlocked and may itself call
            // Requests().
            std::lock_guard<std::mutex> guard(lock_);
            requests_.push_back(request);
        }
        PeerAnswer answer;
        if (CodeOf(request) == zad::wire::kLogin && !login_to_script_) {
            answer.Bytes = ReplyMessage(zad::wire::kLogin,
                                        [&](zad::TZadFormatter& f) { f.WriteI16(server_session_); });
        } else {
            answer = script_(request);
        }
        if (answer.What == PeerAnswer::Close) return;
        // The client gets no answer, but the connection stays open for its next request.
        if (answer.What == PeerAnswer::Silent) continue;
        if (!zad::SendFrame(connection, answer.Bytes.data(), static_cast<int32_t>(answer.Bytes.size())))
            return;
    }
}

}  // namespace zadtest
