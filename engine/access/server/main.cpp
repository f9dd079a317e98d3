// zad-server: serves the databases of a data folder to remote sessions.
//
//   zad-server --data <folder> [--socket <path>] [--listen <address>] [--port <n>]
//              [--max-connections <n>] [--idle-timeout <seconds>]
//              [--login-timeout <seconds>]
//
// It listens on a Unix domain socket (by default "ZezarADServer" in the
// user's runtime folder), made mode 0600; a peer of another user is
// refused. TCP only with --listen (port 47100, --port another, 0 a free
// one): TCP has no authentication. When ready it prints one line per
// socket: "listening unix <path>", "listening tcp <address>:<port>".
//
// The listener opens no database. Each connection is served by a child
// process (forked after accept) that answers its requests one at a time
// and ends with the listener. SIGTERM or SIGINT: stop accepting, end the
// children (a running request finishes first), exit 0. A listener that is
// killed ends its children within moments: one that waits for a request
// ends in order, one in the middle of a request at once.
//
// Bounds: at most --max-connections connections (64 unless given) are
// served at once through each socket, the Unix socket's and TCP's counted
// apart, so connections from the network never take the places of this
// user's own. One more is accepted only to answer its login with -109
// ("Der Datenbank-Server nimmt keine weiteren Verbindungen an") and is
// closed. A connection must complete its login within --login-timeout
// seconds (10 unless given), else its child closes it and ends. A logged-in
// connection that sends no request for --idle-timeout seconds (1800 unless
// given), or whose reply cannot be written within that time (a client that
// sends requests and reads no replies), is closed too. A child whose client
// goes while a request runs ends at once: nobody is left to read the
// answer.
//
// Private folders: the listener makes "zad-server-<pid>-XXXXXX" in the
// temporary folder (mode 0700) and holds a lock on it (flock) for its life
// and its children's; each connection's private folder is the child's
// process number below it. The listener removes a child's folder when the
// child has ended, whatever ended it, and its own at the end; a child whose
// listener was killed removes its own. At start it
// removes every such folder of this user whose lock nobody holds: what a
// killed server left. A running server's folder is locked and stays.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/message_frames.h"
#include "engine/access/remote_codes.h"
#include "engine/access/request_dispatcher.h"
#include "engine/access/server_address.h"

namespace {

constexpr int kDefaultMaxConnections = 64;
constexpr int kDefaultIdleSeconds = 30 * 60;
constexpr int kDefaultLoginSeconds = 10;
// Bounds of the two settings: a count a process table takes, and a wait
// that fits the frame reader's milliseconds.
constexpr long kMaxConnectionsLimit = 4096;
constexpr long kMaxIdleSeconds = 24L * 60 * 60;

struct TOptions {
    std::string Data;
    std::string Socket;
    std::string Listen;
    int Port = zad::kDefaultServerPort;
    int MaxConnections = kDefaultMaxConnections;
    int IdleSeconds = kDefaultIdleSeconds;
    int LoginSeconds = kDefaultLoginSeconds;
};

constexpr const char* kUsage =
    "usage: zad-server --data <folder> [--socket <path>] [--listen <address>] [--port <n>]\n"
    "                  [--max-connections <n>] [--idle-timeout <seconds>] [--login-timeout <seconds>]\n"
    "\n"
    "  --data <folder>            the folder whose databases are served\n"
    "  --socket <path>            the Unix socket (default: ZezarADServer in $XDG_RUNTIME_DIR)\n"
    "  --listen <address>         also accept TCP on this address (no authentication)\n"
    "  --port <n>                 the TCP port (default 47100; 0: a free one)\n"
    "  --max-connections <n>      connections served at once through each socket, the Unix\n"
    "                             socket's and TCP's counted apart (default 64)\n"
    "  --idle-timeout <seconds>   a connection without a request for this long is closed\n"
    "                             (default 1800)\n"
    "  --login-timeout <seconds>  a connection that has not logged in within this time is\n"
    "                             closed (default 10)\n";

// How long the listener waits for its children at the end before it kills
// them.
constexpr auto kChildGrace = std::chrono::seconds(20);
// A refused connection gets this long to send its login and read the
// answer before it is closed; at most this many wait at once.
constexpr auto kRefusalGrace = std::chrono::seconds(5);
constexpr size_t kMaxRefusedWaiting = 64;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "zad-server: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void FailErrno(const std::string& what) {
    Fail(what + ": " + std::strerror(errno));
}

// A whole decimal number from least to most, or the program ends naming
// the option.
int NumberOption(const std::string& option, const std::string& value, long least, long most) {
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || *end != '\0' || errno != 0 || number < least || number > most)
        Fail("invalid value for " + option + ": " + value);
    return static_cast<int>(number);
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) Fail("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--data") {
            options.Data = value;
        } else if (arg == "--socket") {
            options.Socket = value;
        } else if (arg == "--listen") {
            options.Listen = value;
        } else if (arg == "--port") {
            options.Port = NumberOption(arg, value, 0, 65535);
        } else if (arg == "--max-connections") {
            options.MaxConnections = NumberOption(arg, value, 1, kMaxConnectionsLimit);
        } else if (arg == "--idle-timeout") {
            options.IdleSeconds = NumberOption(arg, value, 1, kMaxIdleSeconds);
        } else if (arg == "--login-timeout") {
            options.LoginSeconds = NumberOption(arg, value, 1, kMaxIdleSeconds);
        } else {
            Fail("unknown option " + arg);
        }
    }
    if (options.Data.empty()) {
        std::fputs(kUsage, stderr);
        std::exit(1);
    }
    std::error_code error;
    if (!std::filesystem::is_directory(options.Data, error)) Fail("no data folder " + options.Data);
    options.Data = std::filesystem::absolute(options.Data, error).lexically_normal().string();
    return options;
}

// A stale socket file (no server answers on it) is removed; a live one
// means another server runs there.
void ClearSocketPath(const std::string& path, const sockaddr_un& address) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return;
    if (!S_ISSOCK(info.st_mode)) Fail(path + " exists and is no socket");
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) FailErrno("socket");
    const bool live = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (live) Fail("another server listens on " + path);
    if (unlink(path.c_str()) != 0) FailErrno("cannot remove " + path);
}

int ListenUnix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) Fail("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ClearSocketPath(path, address);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) FailErrno("socket");
    // Made 0600 from the start: no moment in which another user could
    // connect.
    const mode_t saved = umask(0177);
    const int bound = bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    umask(saved);
    if (bound != 0) FailErrno("cannot bind " + path);
    if (chmod(path.c_str(), 0600) != 0) FailErrno("chmod " + path);
    if (listen(s, SOMAXCONN) != 0) FailErrno("listen");
    return s;
}

int ListenTcp(const std::string& host, int port, int& boundPort) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int lookup = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) Fail("cannot resolve " + host + ": " + gai_strerror(lookup));
    int s = -1;
    int error = 0;
    for (addrinfo* a = found; a != nullptr && s < 0; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(s, a->ai_addr, a->ai_addrlen) != 0 || listen(s, SOMAXCONN) != 0) {
            error = errno;
            close(s);
            s = -1;
        }
    }
    freeaddrinfo(found);
    if (s < 0) Fail("cannot listen on " + host + ":" + service + ": " + std::strerror(error));
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = bound.ss_family == AF_INET6
                    ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                    : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    return s;
}

// ---- The child: one connection ------------------------------------------------------

int g_wake_write = -1;

void WakeOnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_wake_write, &byte, 1);
    errno = saved;
}

// Watches the connection while a request runs: when the client goes (its
// end of the connection closed), or the listener is gone (a stop signal
// came, and the process's parent is no longer the listener), the process
// removes its private folder and ends at once, as if killed; the engine's
// files survive that at any instant. Between requests the frame reader sees
// the end or the signal itself and the session is freed in order. A stop
// from a listener that lives (it ends its children in order) lets the
// running request finish.
class TClientWatch {
public:
    TClientWatch(int connection, int wake, pid_t listener, std::string privateFolder)
        : connection_(connection),
          wake_(wake),
          listener_(listener),
          private_folder_(std::move(privateFolder)) {
        if (pipe2(stop_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { Run(); });
    }
    ~TClientWatch() {
        if (thread_.joinable()) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = write(stop_[1], &byte, 1);
            thread_.join();
        }
        for (const int fd : stop_) {
            if (fd >= 0) close(fd);
        }
    }
    TClientWatch(const TClientWatch&) = delete;
    TClientWatch& operator=(const TClientWatch&) = delete;

    void Busy(bool busy) { busy_.store(busy); }

private:
    void Run() {
        bool gone = false;
        bool stopping = false;
        for (;;) {
            // Once the client is gone, or a stop came, its descriptor
            // reports at every poll: then only the end of the watch is
            // waited for, a little at a time, to see whether a request
            // began meanwhile or the listener went.
            pollfd pfd[3] = {{stop_[0], POLLIN, 0},
                             {gone ? -1 : connection_, POLLRDHUP, 0},
                             {stopping ? -1 : wake_, POLLIN, 0}};
            const int ready = poll(pfd, 3, gone || stopping ? 50 : -1);
            if (ready < 0 && errno != EINTR) return;
            if (ready > 0 && pfd[0].revents != 0) return;
            if (!gone && ready > 0 && (pfd[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                gone = true;
            if (!stopping && ready > 0 && pfd[2].revents != 0) stopping = true;
            if (busy_.load() && (gone || (stopping && getppid() != listener_))) End();
        }
    }

    // The private folder goes (the request may be making a work file in it
    // at that moment: it is tried again), then the process.
    [[noreturn]] void End() {
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::error_code error;
            std::filesystem::remove_all(private_folder_, error);
            if (!std::filesystem::exists(private_folder_, error) && !error) break;
        }
        _exit(0);
    }

    int connection_;
    int wake_;
    pid_t listener_;
    std::string private_folder_;
    int stop_[2] = {-1, -1};
    std::atomic<bool> busy_{false};
    std::thread thread_;
};

// Answers the connection's requests until it ends, a transport error,
// loginSeconds from the start without a login, idleSeconds without a
// request or for writing a reply, or SIGTERM; the dispatcher frees the
// connection's session and removes its private folder on the way out.
void Serve(int connection, const std::string& dataFolder, const std::string& privateFolder,
           int idleSeconds, int loginSeconds, pid_t listener) {
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wake_write = wake[1];
    struct sigaction action {};
    action.sa_handler = WakeOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);

    {
        zad::TZadRequestDispatcher dispatcher(dataFolder, privateFolder);
        zad::TzfMemoryStream request;
        zad::TzfMemoryStream reply;
        request.SetCapacity(zad::kMessageCapacity);
        reply.SetCapacity(zad::kMessageCapacity);
        zad::TZadFrameReader reader(connection);
        // A stop (the wake pipe) ends the wait for the next request; one
        // that comes while a request runs is seen there too. A client that
        // leaves its connection idle gives its child back. Until the login,
        // every wait (for a request, or to write a reply) ends at the
        // login's deadline: a connection that does not log in gives its
        // place back within seconds, whatever it sends meanwhile.
        const int idleMs = idleSeconds * 1000;
        const auto loginDeadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(loginSeconds);
        const auto waitMs = [&]() -> int {
            if (dispatcher.LoggedIn()) return idleMs;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                loginDeadline - std::chrono::steady_clock::now());
            return static_cast<int>(std::clamp<long long>(left.count(), 0, idleMs));
        };
        TClientWatch watch(connection, wake[0], listener, privateFolder);
        for (;;) {
            int timeoutMs = waitMs();
            if (timeoutMs <= 0) break;
            if (reader.Receive(request, timeoutMs, wake[0]) != zad::TZadFrameResult::Ok) break;
            watch.Busy(true);
            const zad::TZadDispatchResult result = dispatcher.Dispatch(request, reply);
            watch.Busy(false);
            if (result == zad::TZadDispatchResult::Close) break;
            timeoutMs = waitMs();
            if (timeoutMs <= 0) break;
            if (!zad::SendFrame(connection, reply.Memory(), static_cast<int32_t>(reply.GetSize()),
                                timeoutMs, wake[0]))
                break;
            if (result == zad::TZadDispatchResult::ReplyAndClose) break;
        }
    }
    close(connection);
}

bool PeerIsThisUser(int connection) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == geteuid();
}

// ---- The listener -------------------------------------------------------------------

// A connection beyond the limit: its login is answered with -109 at once
// (the first request of every connection is the login, so the answer can
// go before the request comes), and its own bytes are read and dropped
// until it closes or its time is up, so that closing does not reset the
// connection before the client read the answer.
struct TRefused {
    int Socket;
    std::chrono::steady_clock::time_point Until;
};

void Refuse(int connection, std::vector<TRefused>& refused) {
    uint8_t reply[6];
    const int16_t fields[3] = {zad::kReplyMarker, zad::wire::kLogin, zad::kZadServerBusy};
    for (int i = 0; i < 3; ++i) {
        const auto value = static_cast<uint16_t>(fields[i]);
        reply[2 * i] = static_cast<uint8_t>(value & 0xFF);
        reply[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    if (!zad::SendFrame(connection, reply, sizeof reply) || refused.size() >= kMaxRefusedWaiting) {
        close(connection);
        return;
    }
    shutdown(connection, SHUT_WR);
    const int flags = fcntl(connection, F_GETFL);
    if (flags >= 0) fcntl(connection, F_SETFL, flags | O_NONBLOCK);
    refused.push_back({connection, std::chrono::steady_clock::now() + kRefusalGrace});
}

// Reads and drops what refused connections sent; closes those that ended
// or whose time is up. ready: the sockets poll found readable.
void DrainRefused(std::vector<TRefused>& refused, const std::set<int>& ready) {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = refused.begin(); it != refused.end();) {
        bool done = now >= it->Until;
        if (!done && ready.count(it->Socket) != 0) {
            char bytes[512];
            const ssize_t n = recv(it->Socket, bytes, sizeof bytes, 0);
            done = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
        if (done) {
            close(it->Socket);
            it = refused.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- Private folders ----------------------------------------------------------------

// The prefix of the listener's folder in the temporary folder; the listener's
// process number and mkdtemp's six letters follow ("zad-server-4711-a8Kq3Z").
// Only names of this form are looked at when left folders are removed; a
// "zad-server-XXXXXX" without the number is none of them and stays.
constexpr std::string_view kRunFolderPrefix = "zad-server-";

bool IsRunFolderName(std::string_view name) {
    if (name.substr(0, kRunFolderPrefix.size()) != kRunFolderPrefix) return false;
    name.remove_prefix(kRunFolderPrefix.size());
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    return digits > 0 && name.size() == digits + 7 && name[digits] == '-';
}

// Removes the folders of servers that are gone: folders of this user below
// temp whose lock nobody holds. The lock is taken while they are removed,
// so a server making its folder at that moment sees it taken or gone and
// makes another.
void RemoveLeftFolders(const std::filesystem::path& temp) {
    std::error_code error;
    std::filesystem::directory_iterator it(temp, error);
    if (error) return;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return;
        const std::string name = it->path().filename().string();
        if (!IsRunFolderName(name)) continue;
        const int folder =
            open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        struct stat info {};
        if (fstat(folder, &info) == 0 && info.st_uid == geteuid() &&
            flock(folder, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
        close(folder);
    }
}

// Makes the listener's folder below temp and locks it; the descriptor that
// holds the lock is returned (children inherit it, so the lock lasts while
// any of them lives).
int MakeRunFolder(const std::filesystem::path& temp, std::string& path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string pattern =
            (temp / (std::string(kRunFolderPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) FailErrno("cannot make a folder in " + temp.string());
        const int folder = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) continue;
        // Another server's start may have taken it for a left one before
        // the lock: then it is locked by that server or already removed.
        struct stat held {};
        struct stat named {};
        if (flock(folder, LOCK_EX | LOCK_NB) == 0 && fstat(folder, &held) == 0 && held.st_nlink > 0 &&
            lstat(pattern.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev) {
            path = pattern;
            return folder;
        }
        close(folder);
    }
    Fail("cannot make a folder of its own in " + temp.string());
}

std::string ChildFolder(const std::string& runFolder, pid_t child) {
    return runFolder + "/" + std::to_string(child);
}

// ---- Children -----------------------------------------------------------------------

// The serving children by process number, with the socket (1 Unix, 2 TCP)
// whose connection each serves.
using TChildren = std::map<pid_t, int>;

size_t ServedThrough(const TChildren& children, int socketIndex) {
    return static_cast<size_t>(std::count_if(children.begin(), children.end(),
                                             [&](const auto& c) { return c.second == socketIndex; }));
}

// A child has ended: its private folder goes, whether it ended in order,
// through its fast exit or killed.
void ChildEnded(TChildren& children, pid_t child, const std::string& runFolder) {
    if (children.erase(child) == 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(ChildFolder(runFolder, child), ignored);
}

void EndChildren(TChildren& children, const std::string& runFolder) {
    for (const auto& [child, socketIndex] : children) kill(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kChildGrace;
    while (!children.empty()) {
        int status = 0;
        const pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0) {
            ChildEnded(children, done, runFolder);
            continue;
        }
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            for (const auto& [child, socketIndex] : children) kill(child, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const TOptions options = ParseOptions(argc, argv);
    std::string socketPath = options.Socket;
    if (socketPath.empty()) {
        try {
            socketPath = zad::LocalSocketPath(zad::kServerPipeName);
        } catch (const std::exception& e) {
            Fail(e.what());
        }
    }

    // Signals reach the listener through a descriptor of its poll.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) FailErrno("signalfd");

    // The folder of its own first: what killed servers left goes before
    // this one says it listens.
    std::error_code tempError;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(tempError);
    if (tempError) Fail("no temporary folder: " + tempError.message());
    RemoveLeftFolders(temp);
    std::string runFolder;
    const int runLock = MakeRunFolder(temp, runFolder);

    const int unixSocket = ListenUnix(socketPath);
    std::printf("listening unix %s\n", socketPath.c_str());
    int tcpSocket = -1;
    if (!options.Listen.empty()) {
        int port = 0;
        tcpSocket = ListenTcp(options.Listen, options.Port, port);
        std::printf("listening tcp %s:%d\n", options.Listen.c_str(), port);
    }
    std::fflush(stdout);

    const pid_t listener = getpid();
    TChildren children;
    std::vector<TRefused> refused;
    bool stop = false;
    while (!stop) {
        std::vector<pollfd> pfd = {
            {signalFd, POLLIN, 0}, {unixSocket, POLLIN, 0}, {tcpSocket, POLLIN, 0}};
        for (const TRefused& r : refused) pfd.push_back({r.Socket, POLLIN, 0});
        // With refused connections waiting, the poll wakes to close them in
        // time.
        const int timeoutMs = refused.empty() ? -1 : 250;
        const int polled = poll(pfd.data(), pfd.size(), timeoutMs);
        if (polled < 0) {
            if (errno == EINTR) continue;
            FailErrno("poll");
        }
        std::set<int> ready;
        for (size_t i = 3; i < pfd.size(); ++i) {
            if (pfd[i].revents != 0) ready.insert(pfd[i].fd);
        }
        DrainRefused(refused, ready);
        if (pfd[0].revents != 0) {
            signalfd_siginfo info{};
            while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stop = true;
                if (info.ssi_signo == SIGCHLD) {
                    pid_t done;
                    while ((done = waitpid(-1, nullptr, WNOHANG)) > 0)
                        ChildEnded(children, done, runFolder);
                }
                if (stop) break;
            }
            if (stop) break;
        }
        for (int i = 1; i <= 2; ++i) {
            if (pfd[i].fd < 0 || (pfd[i].revents & POLLIN) == 0) continue;
            const int connection = accept4(pfd[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            if (i == 1 && !PeerIsThisUser(connection)) {
                close(connection);
                continue;
            }
            if (i == 2) {
                const int on = 1;
                setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            }
            if (ServedThrough(children, i) >= static_cast<size_t>(options.MaxConnections)) {
                Refuse(connection, refused);
                continue;
            }
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child < 0) {
                close(connection);
                continue;
            }
            if (child == 0) {
                close(signalFd);
                close(unixSocket);
                if (tcpSocket >= 0) close(tcpSocket);
                // The child ends when the listener does, whatever ends it.
                prctl(PR_SET_PDEATHSIG, SIGTERM);
                if (getppid() != listener) std::exit(0);
                for (const TRefused& r : refused) close(r.Socket);
                // runLock stays open: the listener's folder stays locked
                // while this child lives.
                Serve(connection, options.Data, ChildFolder(runFolder, getpid()),
                      options.IdleSeconds, options.LoginSeconds, listener);
                std::exit(0);
            }
            close(connection);
            children[child] = i;
        }
    }
    close(unixSocket);
    if (tcpSocket >= 0) close(tcpSocket);
    for (const TRefused& r : refused) close(r.Socket);
    unlink(socketPath.c_str());
    EndChildren(children, runFolder);
    std::error_code ignored;
    std::filesystem::remove_all(runFolder, ignored);
    close(runLock);
    return 0;
}
