#include "engine/storage/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zad {
namespace {

constexpr size_t kShortNameMax = 255;
constexpr size_t kExtensionMax = 16;
constexpr int kSetAttrFailed = -3;

// Windows error numbers of the I/O results.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorSharingViolation = 32;

bool IsDelimiter(char ch) {
    return ch == '\\' || ch == '/';
}

bool IsAsciiLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// Length of the directory part: up to and with the last delimiter, or the
// drive ("C:") when there is no delimiter after it.
size_t DirectoryLength(std::string_view path) {
    for (size_t k = path.size(); k > 0; --k) {
        if (IsDelimiter(path[k - 1])) return k;
    }
    if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) return 2;
    return 0;
}

// MERGE: stand-in for the foundation's translation of an engine name into an
// operating-system path (there also matching each component case-insensitively
// when the exact spelling does not exist).
std::string OsPathOf(std::string_view name) {
    std::string path = rtl::Cp1252ToUtf8(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// MERGE: stand-in for the foundation's mapping of errno to Windows error numbers.
int WindowsErrorOf(int error) {
    switch (error) {
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return kErrorPathNotFound;
        case EBUSY:
        case ETXTBSY:
            return kErrorSharingViolation;
        default:
            return kErrorAccessDenied;
    }
}

AnsiString UpperAscii(std::string_view s) {
    AnsiString out(s);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - ('a' - 'A'));
    }
    return out;
}

}  // namespace

int GraphicFileKind(std::string_view name) {
    AnsiString dir, base, ext;
    SplitFileName(name, dir, base, ext);
    const AnsiString upper = UpperAscii(ext);
    if (upper == ".BMP" || upper == ".DIB") return kGraphicBmp;
    if (upper == ".PCX") return kGraphicPcx;
    if (upper == ".WAV") return kGraphicWav;
    if (upper == ".WMF" || upper == ".EMF") return kGraphicWmf;
    if (upper == ".GIF") return kGraphicGif;
    if (upper == ".JPG" || upper == ".JPEG") return kGraphicJpeg;
    return kGraphicUnknown;
}

bool IsExistingFile(std::string_view name) {
    struct stat info {};
    return stat(OsPathOf(name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void SplitFileName(std::string_view path, AnsiString& dir, AnsiString& name, AnsiString& ext) {
    const size_t dirLength = DirectoryLength(path);
    dir.assign(path.substr(0, dirLength));
    const std::string_view fileName = path.substr(dirLength);
    const size_t point = fileName.rfind('.');
    if (point == std::string_view::npos) {
        name.assign(fileName);
        ext.clear();
        return;
    }
    name.assign(fileName.substr(0, point));
    ext.assign(fileName.substr(point, kExtensionMax));
}

AnsiString ExtractNameOnly(std::string_view path) {
    AnsiString dir, name, ext;
    SplitFileName(path, dir, name, ext);
    return name;
}

AnsiString ExpandFileNameShort(std::string_view name) {
    if (name.empty()) return {};
    const std::filesystem::path path(OsPathOf(name));
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) full = path;
    AnsiString result = rtl::Utf8ToCp1252(full.lexically_normal().string());
    if (result.size() > kShortNameMax) result.resize(kShortNameMax);
    return result;
}

AnsiString ComposeFileName(std::string_view dir, std::string_view fileName, std::string_view ext) {
    AnsiString result(dir);
    if (!result.empty() && !IsDelimiter(result.back())) {
        // The delimiter the folder is already written with; "/" by default.
        const size_t last = result.find_last_of("\\/");
        result += last == AnsiString::npos ? '/' : result[last];
    }
    result += ExtractNameOnly(fileName);
    result += ext;
    return result;
}

void AssignFileShort(TFileBinding& f, std::string_view name) {
    f.Name.assign(name.substr(0, kShortNameMax));
}

int SetFileAttrOf(const TFileBinding& f, uint32_t attr) {
    const std::string path = OsPathOf(f.Name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return kSetAttrFailed;
    mode_t mode = info.st_mode & 07777;
    if (attr & kFileAttrReadOnly) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
        mode |= S_IWUSR;
    }
    return chmod(path.c_str(), mode) == 0 ? 0 : kSetAttrFailed;
}

int ForceEraseFile(std::string_view name) {
    // A read-only file blocks nothing here: deleting depends on the folder's
    // permissions, so there are no attributes to clear first.
    const std::string path = OsPathOf(name);
    if (unlink(path.c_str()) == 0) return 0;
    const int error = errno;
    if (error == ENOENT) {
        // Windows tells a missing folder from a missing file.
        std::error_code ignored;
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!parent.empty() && !std::filesystem::is_directory(parent, ignored)) {
            return kErrorPathNotFound;
        }
    }
    return WindowsErrorOf(error);
}

const TProgramFileParts& ProgramFileParts() {
    static const TProgramFileParts parts = [] {
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        TProgramFileParts result;
        if (!error) {
            SplitFileName(rtl::Utf8ToCp1252(self.string()), result.Directory, result.Name,
                          result.Extension);
        }
        return result;
    }();
    return parts;
}

}  // namespace zad
