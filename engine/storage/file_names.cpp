/*
 * Takes file names apart, joins them again, and does a few disk operations that need no more than
 * a name. SplitFileName is the common base: the graphic kind, the bare name, the composed name and
 * the program's own parts all rest on it. Splitting is plain text work that accepts both slashes
 * and a drive prefix. Functions that reach the disk by a given name translate it with NativePath
 * first, and paths that come back from the system are turned into Windows-1252.
 */
#include "engine/storage/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/storage/os_error.h"
#include "engine/storage/os_path.h"

namespace zad {
namespace {

constexpr size_t kShortNameMax = 255;
constexpr size_t kExtensionMax = 16;
constexpr int kSetAttrFailed = -3;

bool IsDelimiter(char ch) {
    return ch == '\\' || ch == '/';
}

bool IsAsciiLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// Length of the directory part: up to and with the last delimiter, or the
// drive ("C:") when there is no delimiter after it.
size_t DirectoryLength(std::string_view path) {
    // k is one past the delimiter, so it is the length itself: "C:\data\t.dat" gives 8, while
    // "C:t.dat" falls through to the drive test and gives 2.
    for (size_t k = path.size(); k > 0; --k) {
        if (IsDelimiter(path[k - 1])) return k;
    }
    if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) return 2;
    return 0;
}

AnsiString UpperAscii(std::string_view s) {
    AnsiString out(s);
    for (char& ch : out) {
        // Only a to z change; bytes above ASCII, such as umlauts, stay as they are whatever the
        // locale.
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - ('a' - 'A'));
    }
    return out;
}

}  // namespace

// Judges by the extension alone, in any case of its letters: "photo.Jpeg" is a JPEG, whatever the
// file holds.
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

bool IsStorableName(std::u16string_view name) {
    return rtl::FitsCp1252(name) && name.find_first_of(u"?*") == std::u16string_view::npos;
}

bool IsStorableName(std::string_view name) {
    return name.find_first_of("?*") == std::string_view::npos;
}

bool IsExistingFile(std::string_view name) {
    struct stat info {};
    // stat follows symbolic links, so a link to a file counts as existing and a dangling one does
    // not.
    return stat(NativePath(name).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The outputs must not back the path view, because dir is written while path is still being read.
void SplitFileName(std::string_view path, AnsiString& dir, AnsiString& name, AnsiString& ext) {
    const size_t dirLength = DirectoryLength(path);
    dir.assign(path.substr(0, dirLength));
    const std::string_view fileName = path.substr(dirLength);
    // Searched only behind the folder, so a point in a folder name never starts an extension. The
    // extension keeps its point, and ".cfg" gives an empty name.
    const size_t point = fileName.rfind('.');
    if (point == std::string_view::npos) {
        name.assign(fileName);
        ext.clear();
        return;
    }
    name.assign(fileName.substr(0, point));
    ext.assign(fileName.substr(point, kExtensionMax));
}

AnsiString ChangeFileExt(std::string_view name, std::string_view ext) {
    const size_t folder = name.find_last_of("\\/:");
    const size_t dot = name.rfind('.');
    // The last point counts only behind the last delimiter: "a.b/c" has none there and just gets
    // ext appended. ext brings its own point; an empty one strips the old extension.
    if (dot != std::string_view::npos && (folder == std::string_view::npos || dot > folder)) {
        name = name.substr(0, dot);
    }
    return AnsiString(name) + AnsiString(ext);
}

AnsiString ExtractFileDir(std::string_view name) {
    const size_t folder = name.find_last_of("\\/");
    return folder == std::string_view::npos ? AnsiString() : AnsiString(name.substr(0, folder));
}

AnsiString ExtractNameOnly(std::string_view path) {
    AnsiString dir, name, ext;
    SplitFileName(path, dir, name, ext);
    return name;
}

AnsiString ExpandFileNameShort(std::string_view name) {
    if (name.empty()) return {};
    const std::filesystem::path path(NativePath(name));
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    // If the current folder can't be determined, the name is still normalized, but stays relative.
    if (error) full = path;
    // Normalizing resolves "." and ".." as text, without looking at links on the disk.
    AnsiString result = rtl::Utf8ToCp1252(full.lexically_normal().string());
    if (result.size() > kShortNameMax) result.resize(kShortNameMax);
    return result;
}

// Any folder and extension in fileName are dropped: "C:\data", "x/T.DAT" and ".idx" give
// "C:\data\T.idx". An empty dir gives no delimiter.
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
    const std::string path = NativePath(f.Name);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return kSetAttrFailed;
    // Keeps the permission and special bits, and drops the file type that st_mode also carries.
    mode_t mode = info.st_mode & 07777;
    if (attr & kFileAttrReadOnly) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
        // Only the owner regains write access: a file of mode 0664 made read-only is 0444, and
        // clearing the attribute gives 0644.
        mode |= S_IWUSR;
    }
    return chmod(path.c_str(), mode) == 0 ? 0 : kSetAttrFailed;
}

int ForceEraseFile(std::string_view name) {
    // A read-only file blocks nothing here: deleting depends on the folder's
    // permissions, so there are no attributes to clear first.
    const std::string path = NativePath(name);
    // Removes a symbolic link itself, not its target. The result is 0 or the Windows code for
    // errno.
    if (unlink(path.c_str()) == 0) return 0;
    return WindowsErrorOf(errno, path);
}

const TProgramFileParts& ProgramFileParts() {
    // Worked out once, on the first call; later calls return the same object. If the link can't be
    // read, the parts keep their initial values.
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
