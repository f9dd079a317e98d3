#pragma once
// A stand-in database server that answers from a script. It listens on
// "ZezarADServer" in a folder (the client's runtime folder), takes
// connections one after another on a thread of its own, records every
// request and answers each through the script.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/formatter.h"

namespace zadtest {

using Message = std::vector<uint8_t>;

struct PeerAnswer {
    enum Kind { Reply, Silent, Close };
    Kind What = Reply;
    Message Bytes;
};

// A request's fields, read after its header.
class RequestReader {
public:
    explicit RequestReader(const Message& request);
    int16_t Code() const { return code_; }
    zad::TZadFormatter& Fields() { return formatter_; }

private:
    zad::TzfMemoryStream stream_;
    zad::TZadFormatter formatter_{stream_};
    int16_t code_ = 0;
};

// {2, code} and the fields.
Message ReplyMessage(int16_t code, const std::function<void(zad::TZadFormatter&)>& fields);
int16_t CodeOf(const Message& request);

class ScriptedPeer {
public:
    using Script = std::function<PeerAnswer(const Message& request)>;

    // The login (code 1) answers serverSession unless the script is given
    // it (loginToScript).
    ScriptedPeer(const std::string& folder, Script script, int16_t serverSession = 3,
                 bool loginToScript = false);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::vector<Message> Requests() const;
    std::vector<int16_t> Codes() const;
    // Connections the client has ended so far.
    int ClosedConnections() const { return closed_.load(); }

private:
    void Run();
    void Serve(int connection);

    Script script_;
    int16_t server_session_;
    bool login_to_script_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex lock_;
    std::vector<Message> requests_;
    std::atomic<int> closed_{0};
    std::thread thread_;
};

}  // namespace zadtest
