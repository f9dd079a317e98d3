#pragma once
// A session's services: what the language and the table layer need per
// session, gathered in one record. Its stack, sorter, variable store and
// external calls live as long as the record; the session sets the compiler
// (coder), the interpreter (solver) and the file systems when it opens a
// database.
//
// The last error: ErrorState 0 (none), 1 (an error is recorded) or 2 (an
// error is recorded with its source text and position). LastErrorCode is the
// negated engine code; ErrorArgument the "%s" of its message.
//
// Without a solver the record still works: a recorded error is not handed
// on to the language's error object, and definitions read as "no value"
// (variable_store.h).
//
// A record belongs to its session and has no lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/language/coder.h"
#include "engine/language/external_calls.h"
#include "engine/language/language_driver.h"
#include "engine/language/solver.h"
#include "engine/language/variable_store.h"
#include "engine/storage/file_system.h"
#include "engine/storage/sorter.h"
#include "engine/storage/zad_stack.h"

namespace zad {

class IZadLocalSession;

// Error states.
constexpr uint8_t kErrorNone = 0;
constexpr uint8_t kErrorRecorded = 1;
constexpr uint8_t kErrorWithSource = 2;

// Transaction states.
constexpr uint8_t kTransactionNone = 0;
constexpr uint8_t kTransactionRunning = 2;

// LanguageDriverName while no driver is loaded.
constexpr std::string_view kNoLanguageDriver = "*";

constexpr size_t kUserNameLength = 40;
constexpr size_t kSessionTextLength = 256;
constexpr size_t kPasswordBufferChars = 256;

// Asks the host for a table's password: (session number, table name, buffer
// of 256 wide characters) -> 0 when the buffer now holds a password to try.
using TZadPasswordCallback = int16_t (*)(int16_t sessionNumber, const char16_t* tableName,
                                         char16_t* buffer);
// Tells the host that keeps prepared statements of the session between uses
// to free them all: the session's structure is about to change, or its
// relation slots run short (a kept statement holds its aliases, results and
// plan over the tables as they are).
using TZadStructureCallback = void (*)(int16_t sessionNumber);

class TZadServices {
public:
    explicit TZadServices(int16_t sessionNumber);
    // Frees the directory file system, then solver, coder, external calls,
    // variables, sorter and stack, and unloads the language driver.
    ~TZadServices();
    TZadServices(const TZadServices&) = delete;
    TZadServices& operator=(const TZadServices&) = delete;

    const int16_t SessionNumber;

    // ---- Owned services ----
    TZadStack Stack;
    TZadSorter Sorter{Stack};
    TZadVariables Variables{Stack, Sorter};
    TExternalCalls ExternalCalls;

    TZadCoder* Coder() const { return coder_.get(); }
    TZadSolver* Solver() const { return solver_.get(); }
    void SetCoder(std::unique_ptr<TZadCoder> coder);
    // Also makes the solver the evaluator of the variables' definitions;
    // without a solver they have none.
    void SetSolver(std::unique_ptr<TZadSolver> solver);

    // ---- Session state ----
    AnsiString PrivateDirectory;  // always with a trailing delimiter
    uint8_t TransactionState = kTransactionNone;
    uint8_t IsSingleFile = 0;
    // The collation flags of the session's comparisons.
    uint8_t CompareFlags = 1;
    char DecimalSeparator = ',';
    // With ExactNames column names compare exactly, not by the collation;
    // with CaretSwap a string key's two parts around its first "^" change
    // places.
    uint8_t ExactNames = 0;
    uint8_t CaretSwap = 0;
    int32_t BlobBlockSize = 512;
    int32_t IndexPageSize = 4096;
    int32_t LockTimeout = 0;  // milliseconds
    // Records are read from the tables; when 0 a read gives a zeroed record.
    uint8_t ReadRecords = 1;
    int16_t LogLevel = 0;  // 0: off

    // Who the session is: its random id, that id as text (the connection
    // name), the user (40 characters), and two texts of the host (256 each).
    int32_t SessionId = 0;
    AnsiString ConnectionName;
    AnsiString UserName;
    AnsiString SessionText;
    AnsiString SessionText2;

    // The session the record belongs to, set by it when it opens (not
    // owned; null while none). The solver reaches the session's relations,
    // accessors and evaluation context through it.
    IZadLocalSession* LocalSession = nullptr;

    // Hooks the session installs: table name -> slot (0 or less when not
    // open), and slot -> relation handle.
    std::function<int32_t(const WideString& tableName)> OnFindRelation;
    std::function<int32_t(int32_t slot)> OnGetRelationHandle;
    // A table armed its delayed unlock (the session's unlock thread, asleep
    // while no table is armed, is woken). Called outside the table's
    // critical section, from any thread that uses the table.
    std::function<void()> OnDelayedUnlockArmed;
    TZadPasswordCallback PasswordCallback = nullptr;
    TZadStructureCallback StructureCallback = nullptr;

    // ---- Last error ----
    uint8_t ErrorState = kErrorNone;
    int16_t LastErrorCode = 0;
    WideString ErrorArgument;
    WideString ErrorSource;
    uint16_t ErrorPosition = 0;

    void ClearError();
    // Records the negated code and its argument; 9999 (an error already
    // reported) records nothing.
    void SetError(int16_t code, std::u16string_view argument = {});
    void SetError(int16_t code, std::string_view argument);
    // Records the error (when forced, or when none is recorded), and then
    // its source text (tabs as blanks) and position, unless a source is
    // recorded already and force is not set; the code and the argument (cut
    // to 255 characters) then go to the solver's error object.
    void SetErrorWithSource(int16_t code, std::u16string_view argument, bool force,
                            std::u16string_view source, int32_t position);
    // The message of LastErrorCode with ErrorArgument in its "%s"; empty
    // when no error is recorded.
    WideString GetErrorMessage() const;

    // ---- File systems ----
    // DatabaseFileSystem and ExternalFileSystem are not owned: the session
    // acquires them from the page manager, which keeps them for every
    // session of the database, and gives them back. DirectoryFileSystem (an
    // operating-system file system rooted at the database's folder) is owned.
    TzfFileSystem* DatabaseFileSystem() const { return database_file_system_; }
    TzfFileSystem* DirectoryFileSystem() const { return directory_file_system_.get(); }
    TzfFileSystem* ExternalFileSystem() const { return external_file_system_; }
    void SetDatabaseFileSystem(TzfFileSystem* fileSystem) { database_file_system_ = fileSystem; }
    // Frees the one held before.
    void SetDirectoryFileSystem(std::unique_ptr<TzfFileSystem> fileSystem);
    void SetExternalFileSystem(TzfFileSystem* fileSystem) { external_file_system_ = fileSystem; }
    // The external file system when the folder part of a table name, without
    // a trailing delimiter, is not empty; else the database's.
    TzfFileSystem* FileSystemFor(std::string_view folder) const;

    void SetSingleFile(bool singleFile) { IsSingleFile = singleFile ? 1 : 0; }
    // An empty folder stands for the system's temporary folder; a trailing
    // delimiter is added.
    void SetPrivateDirectory(std::string_view folder);
    void SetTransactionState(uint8_t state) { TransactionState = state; }
    uint8_t GetTransactionState() const { return TransactionState; }
    void SetLogLevel(int16_t level) { LogLevel = level; }

    // n characters of code 127: the upper bound of string key ranges.
    static AnsiString MaxKeyString(int32_t n);
    static WideString MaxKeyStringW(int32_t n);

    // ---- Language driver ----
    AnsiString DriverDirectory;
    AnsiString LanguageDriverName{kNoLanguageDriver};
    const TZadLanguageDriver& Driver() const { return driver_; }

    void SetDriverDirectory(std::string_view folder) { DriverDirectory = AnsiString(folder); }
    // 0 when that driver is in use already or now loaded (an empty name
    // means none); kDriverOtherInUse when another one is in use;
    // kDriverInvalid or kDriverUnsupported when it cannot be loaded. The
    // solver's LastErrorText names the driver for kDriverOtherInUse and for
    // a version that is too old.
    int16_t SetLanguageDriver(std::string_view name);
    // The same checks, without keeping the driver.
    int16_t CheckLanguageDriver(std::string_view name);
    // Frees the driver; the name becomes "*". 0.
    int16_t UnloadLanguageDriver();

    // ---- String comparison ----
    // Through the driver when one is loaded (flags and 3), else the engine's
    // collation with the flags. Short strings are cut to 255 characters.
    int32_t CompareStrings(std::string_view a, std::string_view b, uint8_t flags) const;
    int32_t CompareBuffers(const char* a, int32_t lengthA, const char* b, int32_t lengthB,
                           uint8_t flags) const;
    int32_t CompareWideBuffers(const char16_t* a, int32_t lengthA, const char16_t* b,
                               int32_t lengthB, uint8_t flags) const;
    int32_t CompareWideStrings(std::u16string_view a, std::u16string_view b, uint8_t flags) const;

private:
    int16_t LoadDriver(std::string_view name, bool keep);
    void SetSolverErrorText(std::string_view name);

    // Destroyed in reverse order: directory file system first, then solver
    // and coder, before the members above.
    std::unique_ptr<TZadCoder> coder_;
    std::unique_ptr<TZadSolver> solver_;
    std::unique_ptr<TzfFileSystem> directory_file_system_;
    TzfFileSystem* database_file_system_ = nullptr;
    TzfFileSystem* external_file_system_ = nullptr;
    TZadLanguageDriver driver_;
};

}  // namespace zad
