/*
 * Joins file names to a base folder and tells a remote "database@server" name from a local path.
 * The joining is pure text work: the base loses its trailing delimiter, leading parts of the name
 * are consumed, and the two are put together without asking the disk. IsDirectory and
 * IsRemoteDatabaseName do ask it, converting the Windows-1252 name to UTF-8 for stat first. No
 * state is kept between calls.
 */
#include "engine/storage/paths.h"

#include <sys/stat.h>

#include "platform/rtl/cp1252.h"

namespace zad {
namespace {

bool IsAsciiLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool HasDrive(std::string_view name, const TPathSyntax& syntax) {
    return syntax.driveLetters && name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':';
}

AnsiString WithTrailingDelimiter(std::string_view path, char delimiter) {
    AnsiString result(path);
    if (result.empty() || result.back() != delimiter) result += delimiter;
    return result;
}

std::string_view WithoutTrailingDelimiter(std::string_view path, char delimiter) {
    if (!path.empty() && path.back() == delimiter) path.remove_suffix(1);
    return path;
}

// The parent of a folder given without trailing delimiter. A root ("" for
// "/", or a bare drive "C:") is its own parent.
std::string_view ParentOf(std::string_view dir, const TPathSyntax& syntax) {
    const size_t cut = dir.rfind(syntax.delimiter);
    if (cut != std::string_view::npos) return dir.substr(0, cut);
    if (HasDrive(dir, syntax) && dir.size() == 2) return dir;
    return {};
}

}  // namespace

AnsiString ExpandRelativePath(std::string_view baseDir, std::string_view fileName,
                              TPathSyntax syntax) {
    const char delim = syntax.delimiter;
    if (fileName.empty()) return WithTrailingDelimiter(baseDir, delim);
    if (HasDrive(fileName, syntax) || fileName.front() == delim) return AnsiString(fileName);

    // For base "/a/b/" and name "../c.dat" the base becomes "/a/b", then "/a", and the result is
    // "/a/c.dat". A base "/" becomes "" here and gets its delimiter back in the final join.
    std::string_view base = WithoutTrailingDelimiter(baseDir, delim);
    const char here[] = {'.', delim};
    const char up[] = {'.', '.', delim};
    // The single "./" is taken before the run of "../": "./../x" loses both, while in ".././x" the
    // "./" stays in the result.
    if (fileName.starts_with(std::string_view(here, 2))) fileName.remove_prefix(2);
    while (fileName.starts_with(std::string_view(up, 3))) {
        fileName.remove_prefix(3);
        base = ParentOf(base, syntax);
    }
    return WithTrailingDelimiter(base, delim) + AnsiString(fileName);
}

bool IsDirectory(std::string_view path) {
    struct stat st {};
    const std::string native = rtl::Cp1252ToUtf8(path);
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRemoteDatabaseName(std::string_view name) {
    const size_t at = name.rfind('@');
    if (at == std::string_view::npos) return false;
    // A server name holds no folder delimiter: "/home/a@b/Daten" is a path.
    if (name.find_first_of("/\\", at + 1) != std::string_view::npos) return false;
    // A folder or file of this machine ("/srv/Mandant@2") is a local database.
    struct stat st {};
    // stat comes last, so the disk is asked only about names that the text tests could not settle.
    return stat(rtl::Cp1252ToUtf8(name).c_str(), &st) != 0;
}

AnsiString ExtractServerName(std::string_view name) {
    const size_t at = name.find('@');
    return at == std::string_view::npos ? AnsiString() : AnsiString(name.substr(at + 1));
}

AnsiString ExtractDatabaseName(std::string_view name) {
    return AnsiString(name.substr(0, name.find('@')));
}

}  // namespace zad
