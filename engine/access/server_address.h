#pragma once
// Where a server name leads.
//
// A remote location is "<database>@<server>". The server "." or
// "localhost" or this machine's host name is reached through a Unix domain
// socket named after the pipe ("ZezarADServer") in the user's runtime
// folder; any other name is a TCP host, with port 47100 unless the name
// gives one ("host:port", "[v6 address]:port").
//
// The runtime folder is $XDG_RUNTIME_DIR; without it, a folder of the user's
// own in the temporary folder, made with mode 0700. A folder there that
// another user owns, that others may enter, or that is a link is never
// used: whoever made it could put a socket of their own in our place.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/engine_error.h"

namespace zad {

constexpr std::string_view kServerPipeName = "ZezarADServer";
constexpr uint16_t kDefaultServerPort = 47100;

// A server name that names no server we may reach.
class EZadServerAddress : public EZadException {
public:
    using EZadException::EZadException;
};

struct TZadServerEndpoint {
    bool Local = false;
    std::string SocketPath;  // Local: the socket's path (UTF-8)
    std::string Host;        // TCP: the host name or address, without brackets
    uint16_t Port = kDefaultServerPort;
};

// Splits a location at its last "@"; false when there is none.
bool SplitRemoteLocation(std::string_view location, std::string& database, std::string& server);

// ".", "localhost" or this machine's host name (letter case aside).
bool IsThisMachine(std::string_view serverName);

// The runtime folder, made when needed. Raises EZadServerAddress when
// there is none we can trust.
std::string RuntimeSocketFolder();

// The socket path of a local server with that pipe name.
std::string LocalSocketPath(std::string_view pipeName);

// The endpoint of a server name. Raises EZadServerAddress for a name that
// is empty or whose port is not 1..65535.
TZadServerEndpoint ResolveServerName(std::string_view serverName, std::string_view pipeName);

// "host", "host:port", "[address]:port": host and port (default 47100, kept
// when the text names none). False for an empty host or a bad port.
bool ParseHostPort(std::string_view text, std::string& host, uint16_t& port);

}  // namespace zad
