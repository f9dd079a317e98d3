/*
 * Checks how a remote location becomes a place to connect to: the text is split into database and
 * server, the server into host and port, and names of this machine lead to a socket in the runtime
 * folder. The last two tests change environment variables of the whole process, so each points
 * them at its own temporary folder.
 */
#include "engine/access/server_address.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace zad {
namespace {

TEST(ServerAddress, LocationSplitsAtItsLastAt) {
    std::string database;
    std::string server;
    ASSERT_TRUE(SplitRemoteLocation("Firma@.", database, server));
    EXPECT_EQ(database, "Firma");
    EXPECT_EQ(server, ".");
    ASSERT_TRUE(SplitRemoteLocation("Mandant@1@db.example:4000", database, server));
    EXPECT_EQ(database, "Mandant@1");
    EXPECT_EQ(server, "db.example:4000");
    EXPECT_FALSE(SplitRemoteLocation("Firma", database, server));
}

TEST(ServerAddress, HostAndPortForms) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"db.example", true, "db.example", 47100},
        {"127.0.0.1:5000", true, "127.0.0.1", 5000},
        {"[::1]:6000", true, "::1", 6000},
        {"[::1]", true, "::1", 47100},
        {"::1", true, "::1", 47100},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12a", false, "", 0},
        {":5000", false, "", 0},
        {"[::1", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        // Preset to the default, which the forms without a port are expected to end with.
        uint16_t port = kDefaultServerPort;
        EXPECT_EQ(ParseHostPort(c.text, host, port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(ServerAddress, ThisMachineGoesToTheRuntimeSocket) {
    testsupport::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    char host[256] = {};
    // One byte is held back because gethostname need not terminate a name it had to cut; the
    // zeroed array then still ends in zero.
    gethostname(host, sizeof host - 1);
    for (const std::string& name : {std::string("."), std::string("LOCALHOST"), std::string(host)}) {
        const TZadServerEndpoint endpoint = ResolveServerName(name, kServerPipeName);
        EXPECT_TRUE(endpoint.Local) << name;
        EXPECT_EQ(endpoint.SocketPath, dir.File("ZezarADServer")) << name;
    }
    const TZadServerEndpoint tcp = ResolveServerName("127.0.0.1:4711", kServerPipeName);
    EXPECT_FALSE(tcp.Local);
    EXPECT_EQ(tcp.Port, 4711);
    EXPECT_THROW(ResolveServerName("", kServerPipeName), EZadServerAddress);
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(ServerAddress, FallbackFolderMustBeTheUsersOwn) {
    testsupport::TempDir dir;
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, since changing the environment can invalidate the pointer from getenv.
    const std::string saved = savedRuntime != nullptr ? savedRuntime : "";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.path().c_str(), 1);
    // With no runtime folder set, the call creates a folder of its own, which must have mode 0700.
    const std::string folder = RuntimeSocketFolder();
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Opened up to others, it is no longer trusted.
    chmod(folder.c_str(), 0755);
    // The same folder now has mode 0755, so the second call must throw instead of using it again.
    EXPECT_THROW(RuntimeSocketFolder(), EZadServerAddress);
    unsetenv("TMPDIR");
    if (savedRuntime != nullptr) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
}  // namespace zad
