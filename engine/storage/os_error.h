#pragma once
// Operating-system errors in Windows numbering.
//
// The engine's file systems report failures as Windows error codes: callers
// compare them with 32 (sharing violation), 33 (locked region) and so on, and
// stored texts name them. On this system every failing call gives an errno;
// WindowsErrorOf is the one place that turns it into a Windows code.
//
// These codes are not the stream's own codes (file_system_stream.h): a stream
// code 3 means "writing failed", a Windows code 3 "path not found".

#include <cstdint>
#include <string>
#include <string_view>

namespace zad {

// The Windows codes this system produces.
enum TWinError : int32_t {
    kWinErrorSuccess = 0,
    kWinErrorInvalidFunction = 1,
    kWinErrorFileNotFound = 2,
    kWinErrorPathNotFound = 3,
    kWinErrorTooManyOpenFiles = 4,
    kWinErrorAccessDenied = 5,
    kWinErrorInvalidHandle = 6,
    kWinErrorNotEnoughMemory = 8,
    kWinErrorNotSameDevice = 17,
    kWinErrorNoMoreFiles = 18,
    kWinErrorGenFailure = 31,
    kWinErrorSharingViolation = 32,
    kWinErrorLockViolation = 33,
    kWinErrorInvalidParameter = 87,
    kWinErrorDiskFull = 112,
    kWinErrorNegativeSeek = 131,
    kWinErrorDirNotEmpty = 145,
    kWinErrorNotLocked = 158,
    kWinErrorAlreadyExists = 183,
    kWinErrorFilenameTooLong = 206,
    kWinErrorFileTooLarge = 223,
    kWinErrorIoDevice = 1117,
};

// The Windows code of an errno. ENOENT is "file not found" unless the folder
// of nativePath (a UTF-8 path, when the caller has one) is missing too: then
// "path not found", as Windows tells the two apart.
int32_t WindowsErrorOf(int error, std::string_view nativePath = {});

// The calling thread's last file-system error, in Windows numbering.
int32_t GetLastWindowsError();
void SetLastWindowsError(int32_t code);
// Stores WindowsErrorOf(errno, nativePath) as the thread's last error.
void SetLastWindowsErrorFromErrno(std::string_view nativePath = {});

// The system's text for a Windows code, as messages quote it.
std::string SysErrorMessage(int32_t code);

}  // namespace zad
