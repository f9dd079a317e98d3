/*
 * Prepares the data folder for the engine tests and runs the real server on it as a child process.
 * The data fixture creates the tables in this process through a local session and frees it; the
 * server fixture then starts the server and learns its addresses from the lines it prints. Tearing
 * down goes the other way: the server is stopped, the temporary folder must be empty and no
 * sanitizer log may exist. Small helpers open sessions, cursors and statements for the tests.
 */
#include "tests/engine/access/server_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "engine/storage/spare_files.h"
#include "platform/rtl/cp1252.h"

namespace zadtest {
namespace {

// Adds an option to a sanitizer's options variable (in this process; the
// server inherits it).
class ScopedVariable {
public:
    // Replaces the whole value; the destructor puts the old one back, or removes the variable if
    // there was none. The old value is copied because setenv can invalidate what getenv returned.
    ScopedVariable(const char* variable, const std::string& value) : variable_(variable) {
        const char* old = std::getenv(variable);
        had_ = old != nullptr;
        if (had_) saved_ = old;
        setenv(variable, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (had_) setenv(variable_, saved_.c_str(), 1);
        else unsetenv(variable_);
    }

private:
    const char* variable_;
    bool had_ = false;
    std::string saved_;
};

// Sets where a sanitizer writes its log for as long as the object lives. Options already set are
// kept in front: "a=1" becomes "a=1:log_path=" and the path.
class ScopedSanitizerLog {
public:
    ScopedSanitizerLog(const char* variable, const std::string& logPath) : variable_(variable) {
        const char* old = std::getenv(variable);
        had_ = old != nullptr;
        if (had_) saved_ = old;
        std::string value = had_ ? saved_ + ":" : std::string();
        setenv(variable, (value + "log_path=" + logPath).c_str(), 1);
    }
    ~ScopedSanitizerLog() {
        if (had_) setenv(variable_, saved_.c_str(), 1);
        else unsetenv(variable_);
    }

private:
    const char* variable_;
    bool had_ = false;
    std::string saved_;
};

}  // namespace

ServerProcess::ServerProcess(const std::string& dataFolder, const std::string& sanitizerLog,
                             const std::string& tempFolder, bool tcp,
                             const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--data", dataFolder};
    // Port 0 lets the system pick a free port, so servers running side by side do not collide. The
    // real number comes from the line the server prints.
    if (tcp) args.insert(args.end(), {"--listen", "127.0.0.1", "--port", "0"});
    args.insert(args.end(), options.begin(), options.end());
    {
        // The variables have to be set only while the child is started, as it inherits the
        // environment at that moment. At the end of the block this process has its own values
        // back.
        ScopedSanitizerLog asan("ASAN_OPTIONS", sanitizerLog);
        ScopedSanitizerLog ubsan("UBSAN_OPTIONS", sanitizerLog);
        ScopedVariable temp("TMPDIR", tempFolder);
        process_ = std::make_unique<testsupport::ChildProcess>(ZAD_SERVER, args);
    }
    const std::string unixLine = process_->ReadLine(30000);
    lines_ = unixLine;
    const std::string unixPrefix = "listening unix ";
    // Any other first line leaves the path empty, which StartServer reports together with the
    // lines read.
    if (unixLine.rfind(unixPrefix, 0) == 0) socket_path_ = unixLine.substr(unixPrefix.size());
    if (tcp) {
        const std::string tcpLine = process_->ReadLine(30000);
        lines_ += "\n" + tcpLine;
        const size_t colon = tcpLine.rfind(':');
        if (tcpLine.rfind("listening tcp ", 0) == 0 && colon != std::string::npos)
            port_ = std::atoi(tcpLine.c_str() + colon + 1);
    }
}

ServerProcess::~ServerProcess() {
    Stop();
}

int ServerProcess::Stop() {
    // Only the first call returns the server's exit result. ServerFixture's TearDown expects 0
    // from it, so a test that stops or kills the server itself must also reset server_.
    if (stopped_) return -1;
    stopped_ = true;
    process_->Kill(SIGTERM);
    return process_->Wait();
}

void ServerProcess::Kill() {
    if (stopped_) return;
    stopped_ = true;
    process_->Kill(SIGKILL);
    process_->Wait();
}

void DataFolderFixture::SetUp() {
    std::filesystem::create_directories(DatabaseFolder());
    const std::string run = dir_.File("run");
    std::filesystem::create_directories(run);
    // Set explicitly, because the mode of a newly created folder depends on the umask.
    chmod(run.c_str(), 0700);
    std::filesystem::create_directories(TempFolder());
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);

    const int16_t local = ConnectLocal();
    ASSERT_GT(local, 0);
    ASSERT_EQ(Sql(local, u"CREATE TABLE Kunden LEVEL 5 (Name VARCHAR(40), Nr AUTOINC('Name'), "
                         u"Notiz LONGVARCHAR, Bild LONGVARBINARY, Wert INTEGER)"),
              0);
    ASSERT_GT(zad::ZadOpenRelation(local, u"Kunden", u"", kOpenAll, 0, 0), 0);
    ASSERT_GE(Sql(local, u"CREATE INDEX KName ON Kunden (Name)"), 0);
    // The expected 3 is the sum over the three INSERTs run as one text. Tests count on exactly
    // these records.
    ASSERT_EQ(Sql(local, u"INSERT INTO Kunden (Name, Wert) VALUES ('Meier', 30); "
                         u"INSERT INTO Kunden (Name, Wert) VALUES ('Schulz', 10); "
                         u"INSERT INTO Kunden (Name, Wert) VALUES ('Koch', 20)"),
              3);
    ASSERT_EQ(Sql(local, u"CREATE TABLE Dokumente LEVEL 5 (Nr INTEGER, Text1 VARCHAR(4000), "
                         u"Text2 VARCHAR(4000), Text3 VARCHAR(4000))"),
              0);
    zad::ZadFreeSession(local);
}

void DataFolderFixture::TearDown() {
    unsetenv("XDG_RUNTIME_DIR");
}

void ServerFixture::SetUp() {
    DataFolderFixture::SetUp();
    // A failed ASSERT only leaves the function it stands in, so the base SetUp returns here either
    // way and has to be asked.
    if (HasFatalFailure()) return;
    StartServer();
}

void ServerFixture::StartServer(bool tcp, const std::vector<std::string>& options) {
    server_ = std::make_unique<ServerProcess>(DataFolder(), dir_.File("sanitizer"), TempFolder(), tcp,
                                              options);
    ASSERT_FALSE(server_->SocketPath().empty()) << server_->Lines();
    if (tcp) {
        ASSERT_GT(server_->Port(), 0) << server_->Lines();
    }
}

void ServerFixture::TearDown() {
    if (server_ != nullptr) {
        EXPECT_EQ(server_->Stop(), 0);
        // Every connection's private folder and the server's own went with
        // it (a test that killed its server has none left here).
        for (const auto& entry : std::filesystem::directory_iterator(TempFolder()))
            ADD_FAILURE() << "left in the temporary folder: " << entry.path().filename().string();
    }
    server_.reset();
    // A sanitizer adds the process id to its log path, so the files are found by the start of
    // their name.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        if (zad::IsSpareFileName(entry.path().filename().string())) continue;
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind("sanitizer", 0), 0u) << "the server's sanitizer reported: " << name;
    }
    DataFolderFixture::TearDown();
}

int16_t DataFolderFixture::Connect(const std::string& location) {
    const int16_t session = zad::ZadCreateSession(location.c_str());
    // Errors come back as zero or less, so callers only test for a positive session. If the open
    // fails, the session is freed first, and a positive open result is turned into
    // kZadSessionFailed so that it cannot pass for a session.
    if (session <= 0) return session;
    const int16_t opened = zad::ZadOpenDatabase(session, location.c_str(), u"", u"", 40960, 0);
    if (opened != 0) {
        zad::ZadFreeSession(session);
        return opened < 0 ? opened : zad::kZadSessionFailed;
    }
    return session;
}

int16_t DataFolderFixture::ConnectLocal() {
    return Connect(rtl::Utf8ToCp1252(DatabaseFolder()));
}

int16_t DataFolderFixture::Cursor(int16_t session, std::u16string_view table, const char* name) {
    const std::u16string text(table);
    // A relation the session already has open is used again; otherwise it is opened here. If that
    // fails too, its error is returned in place of a cursor.
    int16_t relation = zad::ZadFindRelation(session, text.c_str());
    if (relation <= 0) relation = zad::ZadOpenRelation(session, text.c_str(), u"", kOpenAll, 0, 0);
    if (relation <= 0) return relation;
    return zad::ZadCreateCursor(relation, name);
}

int32_t DataFolderFixture::Sql(int16_t session, std::u16string_view text) {
    const int16_t statement = zad::ZadCreateStatement(session);
    if (statement < 1) return statement;
    const std::u16string sql(text);
    // Each step runs only if the one before gave 0, so the result is the first failure or what the
    // execution returned, such as 3 for three inserted records. The statement is freed in both
    // cases.
    int32_t result = zad::ZadSetSql(statement, sql.c_str());
    if (result == 0) result = zad::ZadPrepare(statement, 0);
    if (result == 0) result = zad::ZadExecute(statement);
    zad::ZadFreeStatement(statement);
    return result;
}

std::vector<std::string> DataFolderFixture::FilesOutside() const {
    std::vector<std::string> names;
    // The server's own folders are not descended into: its children make and
    // remove their private folders there while this looks.
    for (auto it = std::filesystem::recursive_directory_iterator(dir_.path());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::filesystem::path& path = it->path();
        if (zad::IsSpareFileName(path.filename().string())) continue;
        const std::string relative = path.lexically_relative(dir_.path()).string();
        if (relative.rfind("data", 0) == 0 || relative.rfind("run", 0) == 0 ||
            relative.rfind("tmp", 0) == 0) {
            // Skipping the entry alone would still let the iterator step into the folder.
            it.disable_recursion_pending();
            continue;
        }
        names.push_back(relative);
    }
    return names;
}

}  // namespace zadtest
