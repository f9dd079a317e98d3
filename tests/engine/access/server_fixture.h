#pragma once
// The database server in a process of its own, serving a data folder that
// holds the database "Firma":
//
//   Kunden     Name VARCHAR(40), Nr AUTOINC('Name') (the RecordId), Notiz
//              LONGVARCHAR, Bild LONGVARBINARY, Wert INTEGER; index KName on
//              Name; rows Meier 30, Schulz 10, Koch 20
//   Dokumente  Nr INTEGER and three VARCHAR(4000): a record above 10,000
//              bytes
//
// The client's runtime folder (XDG_RUNTIME_DIR) is the fixture's own, so
// "Firma@." reaches this server's Unix socket; "Firma@127.0.0.1:<port>" its
// TCP socket. The server's temporary folder (TMPDIR) is the fixture's "tmp",
// which holds nothing once the server stopped. Whatever a sanitizer reports
// in the server goes to files in the fixture's folder, and a report fails
// the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/error_table.h"
#include "engine/access/handle_interface.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace zadtest {

// Open flags with every right.
constexpr int16_t kOpenAll = static_cast<int16_t>(0xF8F0 | 0x000F);

class ServerProcess {
public:
    // Starts zad-server on the data folder with tempFolder as its TMPDIR;
    // with tcp also on 127.0.0.1, a free port; options are passed on. Waits
    // for its "listening" lines.
    ServerProcess(const std::string& dataFolder, const std::string& sanitizerLog,
                  const std::string& tempFolder, bool tcp,
                  const std::vector<std::string>& options = {});
    // Stop.
    ~ServerProcess();

    // SIGTERM, then the exit code.
    int Stop();
    // SIGKILL, then waits.
    void Kill();
    int Port() const { return port_; }
    const std::string& SocketPath() const { return socket_path_; }
    pid_t Pid() const { return process_ != nullptr ? process_->Pid() : -1; }
    // The lines it printed when it was ready.
    const std::string& Lines() const { return lines_; }

private:
    std::unique_ptr<testsupport::ChildProcess> process_;
    std::string socket_path_;
    std::string lines_;
    int port_ = 0;
    bool stopped_ = false;
};

// The data folder with the database, made through a local session.
class DataFolderFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The data folder and the database folder (UTF-8).
    std::string DataFolder() const { return dir_.File("data"); }
    std::string DatabaseFolder() const { return dir_.File("data/Firma"); }
    std::string UnixLocation() const { return "Firma@."; }
    // The servers' temporary folder.
    std::string TempFolder() const { return dir_.File("tmp"); }

    // A session on the location with its database open; 0 or less when
    // that fails (the failing code).
    int16_t Connect(const std::string& location);
    // A cursor on the table of the session.
    int16_t Cursor(int16_t session, std::u16string_view table, const char* name = "Cursor");
    // Runs one SQL text in the session: rows affected or the failure.
    int32_t Sql(int16_t session, std::u16string_view text);
    // A local session on the database (its folder) with the database open.
    int16_t ConnectLocal();
    // The names of every file below the fixture's folder but the data, run
    // and temporary folders (nothing there is the server's to touch).
    std::vector<std::string> FilesOutside() const;

    testsupport::TempDir dir_;
};

// The data folder served by zad-server.
class ServerFixture : public DataFolderFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string TcpLocation() const { return "Firma@127.0.0.1:" + std::to_string(server_->Port()); }
    // Starts a new server (after one was stopped or killed).
    void StartServer(bool tcp = true, const std::vector<std::string>& options = {});

    std::unique_ptr<ServerProcess> server_;
};

}  // namespace zadtest
