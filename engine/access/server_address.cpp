/*
 * Works out how to reach a server from its name. ResolveServerName tests for this machine first
 * and then builds a socket path in the runtime folder; any other text goes to ParseHostPort. The
 * parsers answer bad text with false, while the folder lookup and ResolveServerName throw
 * EZadServerAddress. Nothing is remembered between calls.
 */
#include "engine/access/server_address.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace zad {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for a negative value, which a byte above 127 becomes where
               // char is signed.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool ParsePort(std::string_view digits, uint16_t& port) {
    // Five digits keep the value at 99999 or less, so the sum cannot overflow; "00080" passes as
    // 80 and "000080" is refused.
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool SplitRemoteLocation(std::string_view location, std::string& database, std::string& server) {
    const size_t at = location.rfind('@');
    if (at == std::string_view::npos) return false;
    database.assign(location.substr(0, at));
    server.assign(location.substr(at + 1));
    return true;
}

bool IsThisMachine(std::string_view serverName) {
    if (serverName == "." || EqualsIgnoringCase(serverName, "localhost")) return true;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return false;
    const std::string_view name(host);
    // On a host called box.lan both "box.lan" and "box" match; without a dot, find gives npos and
    // substr keeps the whole name.
    return EqualsIgnoringCase(serverName, name) ||
           EqualsIgnoringCase(serverName, name.substr(0, name.find('.')));
}

std::string RuntimeSocketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') return runtime;
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) throw EZadServerAddress("No temporary folder for the server socket");
    const uid_t user = getuid();
    const std::string folder = (temp / ("ZezarAD-" + std::to_string(user))).string();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw EZadServerAddress("Cannot make the socket folder " + folder);
    struct stat info {};
    // lstat looks at a link itself, so a link fails S_ISDIR; mode 0750 fails too, since 0750 & 077
    // is 050.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user ||
        (info.st_mode & 077) != 0)
        throw EZadServerAddress("The socket folder " + folder + " is not the user's own");
    return folder;
}

std::string LocalSocketPath(std::string_view pipeName) {
    return RuntimeSocketFolder() + "/" + std::string(pipeName);
}

bool ParseHostPort(std::string_view text, std::string& host, uint16_t& port) {
    std::string_view name = text;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        // For "[::1]:5000" close is 4, so the name is "::1" and rest is ":5000".
        name = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
            if (portText.empty()) return false;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        // Exactly one colon here; text with more, such as "::1", is kept whole as the host.
        const size_t colon = text.find(':');
        name = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (portText.empty()) return false;
    }
    if (name.empty()) return false;
    // ParsePort writes only on success and host comes last, so a false return leaves both outputs
    // untouched.
    if (!portText.empty() && !ParsePort(portText, port)) return false;
    host.assign(name);
    return true;
}

TZadServerEndpoint ResolveServerName(std::string_view serverName, std::string_view pipeName) {
    TZadServerEndpoint endpoint;
    // A name with a port, such as "localhost:5000", does not match here and goes over TCP.
    if (IsThisMachine(serverName)) {
        endpoint.Local = true;
        endpoint.SocketPath = LocalSocketPath(pipeName);
        return endpoint;
    }
    if (!ParseHostPort(serverName, endpoint.Host, endpoint.Port))
        throw EZadServerAddress("Invalid server name: " + std::string(serverName));
    return endpoint;
}

}  // namespace zad
