/*
 * Translates errno values into Windows error codes, keeps one such code per thread, and supplies
 * the English text for a code. A failing file call normally leads to SetLastWindowsErrorFromErrno,
 * which maps errno and stores the result for GetLastWindowsError. Callers that already know the
 * Windows code store it directly. Nothing here resets the stored code after a success, so a caller
 * that needs a fresh state must store kWinErrorSuccess first, as ReadAt does.
 */
#include "engine/storage/os_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace zad {
namespace {

thread_local int32_t last_windows_error = kWinErrorSuccess;

// True when the folder part of path exists (a path without folder part lies
// in the current folder, which exists).
bool ParentFolderExists(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are gone by now, so "/a/b/" is cut at index 2 and "/a" is tested, not
    // "/a/b".
    const size_t cut = path.rfind('/');
    if (cut == std::string_view::npos) return true;
    // For "/x" the part before the cut would be an empty string, which stat rejects although the
    // root exists.
    if (cut == 0) return true;  // the root
    const std::string parent(path.substr(0, cut));
    struct stat st {};
    // A folder that stat cannot reach for another reason, such as missing permission, counts as
    // not existing too.
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int32_t WindowsErrorOf(int error, std::string_view nativePath) {
    switch (error) {
        case 0:
            return kWinErrorSuccess;
        case ENOENT:
            // With ENOENT for "/data/x/a.db", a missing "/data/x" gives 3 and an existing one
            // gives 2. Without a path there is nothing to test, so the answer is 2.
            if (!nativePath.empty() && !ParentFolderExists(nativePath))
                return kWinErrorPathNotFound;
            return kWinErrorFileNotFound;
        case ENOTDIR:
        case ELOOP:
            return kWinErrorPathNotFound;
        case ENAMETOOLONG:
            return kWinErrorFilenameTooLong;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kWinErrorAccessDenied;
        case EBADF:
            return kWinErrorInvalidHandle;
        case EMFILE:
        case ENFILE:
            return kWinErrorTooManyOpenFiles;
        case ENOMEM:
            return kWinErrorNotEnoughMemory;
        case EXDEV:
            return kWinErrorNotSameDevice;
        // TakeShareMarks sets EBUSY when another handle's sharing marks conflict, so a refused
        // open is reported as 32.
        case EBUSY:
        case ETXTBSY:
            return kWinErrorSharingViolation;
        case EAGAIN:  // a byte-range lock held elsewhere; files are never non-blocking here
            return kWinErrorLockViolation;
        case EINVAL:
            return kWinErrorInvalidParameter;
        // WriteVectors also sets ENOSPC itself when a write moves no bytes.
        case ENOSPC:
        case EDQUOT:
            return kWinErrorDiskFull;
        case ENOTEMPTY:
            return kWinErrorDirNotEmpty;
        // UnlockFileRegion stores ENOLCK for a range the handle does not hold exactly as named.
        case ENOLCK:
            return kWinErrorNotLocked;
        // CreateFile compares with this code to learn that the file is already there and must be
        // opened and emptied instead, so the mapping has to stay.
        case EEXIST:
            return kWinErrorAlreadyExists;
        case EFBIG:
        case EOVERFLOW:
            return kWinErrorFileTooLarge;
        case EIO:
            return kWinErrorIoDevice;
        default:
            // An errno without a case still becomes a failure code, never success.
            return kWinErrorGenFailure;
    }
}

int32_t GetLastWindowsError() {
    return last_windows_error;
}

void SetLastWindowsError(int32_t code) {
    last_windows_error = code;
}

void SetLastWindowsErrorFromErrno(std::string_view nativePath) {
    // Must run before another call can change errno. The value is passed on as an argument, so the
    // stat made for ENOENT cannot disturb the mapping.
    last_windows_error = WindowsErrorOf(errno, nativePath);
}

std::string SysErrorMessage(int32_t code) {
    switch (code) {
        case kWinErrorSuccess:
            return "The operation completed successfully.";
        case kWinErrorInvalidFunction:
            return "Incorrect function.";
        case kWinErrorFileNotFound:
            return "The system cannot find the file specified.";
        case kWinErrorPathNotFound:
            return "The system cannot find the path specified.";
        case kWinErrorTooManyOpenFiles:
            return "The system cannot open the file.";
        case kWinErrorAccessDenied:
            return "Access is denied.";
        case kWinErrorInvalidHandle:
            return "The handle is invalid.";
        case kWinErrorNotEnoughMemory:
            return "Not enough storage is available to process this command.";
        case kWinErrorNotSameDevice:
            return "The system cannot move the file to a different disk drive.";
        // WindowsErrorOf does not give this code; FindNext stores it directly when a search is
        // exhausted.
        case kWinErrorNoMoreFiles:
            return "There are no more files.";
        case kWinErrorGenFailure:
            return "A device attached to the system is not functioning.";
        case kWinErrorSharingViolation:
            return "The process cannot access the file because it is being used by another "
                   "process.";
        case kWinErrorLockViolation:
            return "The process cannot access the file because another process has locked a "
                   "portion of the file.";
        case kWinErrorInvalidParameter:
            return "The parameter is incorrect.";
        case kWinErrorDiskFull:
            return "There is not enough space on the disk.";
        case kWinErrorNegativeSeek:
            return "An attempt was made to move the file pointer before the beginning of the "
                   "file.";
        case kWinErrorDirNotEmpty:
            return "The directory is not empty.";
        case kWinErrorNotLocked:
            return "The segment is already unlocked.";
        case kWinErrorAlreadyExists:
            return "Cannot create a file when that file already exists.";
        case kWinErrorFilenameTooLong:
            return "The filename or extension is too long.";
        case kWinErrorFileTooLarge:
            return "The file size exceeds the limit allowed and cannot be saved.";
        case kWinErrorIoDevice:
            return "The request could not be performed because of an I/O device error.";
        default:
            // Each TWinError value has its own case above; another code, say 1234, reads "System
            // error 1234."
            return "System error " + std::to_string(code) + ".";
    }
}

}  // namespace zad
