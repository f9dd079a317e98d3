#include "engine/storage/os_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "engine/storage/string_utils.h"

namespace zad {
namespace {

AnsiString Folded(std::string_view ansi) {
    AnsiString out(ansi);
    for (char& ch : out) ch = UpCaseLatin1(ch);
    return out;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, std::string_view component) {
    if (dir.empty()) return std::string(component);
    if (dir.back() == '/') return dir + std::string(component);
    return dir + '/' + std::string(component);
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// The entry of dir whose name equals component without regard to case;
// empty when there is none. Entries whose UTF-8 names have no Windows-1252
// form are never matched: their converted names would hold "?" in place of
// the missing characters.
std::string FindFolded(const std::string& dir, std::string_view component) {
    const std::unique_ptr<DIR, DirCloser> stream(opendir(dir.empty() ? "." : dir.c_str()));
    if (!stream) return {};
    const AnsiString wanted = Folded(rtl::Utf8ToCp1252(component));
    std::string best;
    while (const dirent* entry = readdir(stream.get())) {
        const std::string_view name(entry->d_name);
        // The component comes from a Windows-1252 name, and letter case
        // pairs there take as many UTF-8 bytes each: a name of another
        // length is no variant (the common case, checked before any
        // conversion).
        if (name.size() != component.size()) continue;
        if (name == "." || name == "..") continue;
        const AnsiString ansi = rtl::Utf8ToCp1252(name);
        if (rtl::Cp1252ToUtf8(ansi) != name) continue;
        if (Folded(ansi) != wanted) continue;
        if (best.empty() || name < best) best = name;
    }
    return best;
}

}  // namespace

AnsiString WithSlashes(std::string_view name) {
    AnsiString out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string NativePath(std::string_view name) {
    const std::string path = rtl::Cp1252ToUtf8(WithSlashes(name));
    if (path.empty() || Exists(path)) return path;

    std::string out = path.front() == '/' ? "/" : "";
    bool searching = true;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string_view component(path.data() + pos, end - pos);
        pos = end + 1;
        if (component.empty()) continue;
        const std::string exact = Join(out, component);
        if (!searching || component == "." || component == ".." || Exists(exact)) {
            out = exact;
            continue;
        }
        const std::string found = FindFolded(out, component);
        if (found.empty()) {
            out = exact;
            searching = false;  // nothing below a missing folder exists
        } else {
            out = Join(out, found);
        }
    }
    if (path.back() == '/' && out.back() != '/') out += '/';
    return out;
}

std::string NativeFolderOf(std::string_view name) {
    const AnsiString slashed = WithSlashes(name);
    const size_t cut = slashed.rfind('/');
    if (cut == AnsiString::npos) return ".";
    if (cut == 0) return "/";
    return NativePath(std::string_view(slashed).substr(0, cut));
}

std::string NativeNewFilePath(std::string_view name) {
    const AnsiString slashed = WithSlashes(name);
    const size_t cut = slashed.rfind('/');
    const std::string file = rtl::Cp1252ToUtf8(
        cut == AnsiString::npos ? slashed : std::string_view(slashed).substr(cut + 1));
    const std::string folder = NativeFolderOf(name);
    return folder == "/" ? "/" + file : folder + "/" + file;
}

AnsiString ResolvedName(std::string_view name) {
    return rtl::Utf8ToCp1252(NativePath(name));
}

AnsiString ExpandOSFileName(std::string_view name) {
    AnsiString path = WithSlashes(name);
    if (path.empty() || path.front() != '/') {
        std::vector<char> cwd(4096);
        while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) {
            cwd.resize(cwd.size() * 2);
        }
        path = rtl::Utf8ToCp1252(cwd.data()) + "/" + path;
    }
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    AnsiString out;
    for (const std::string_view part : parts) {
        out += '/';
        out += part;
    }
    if (out.empty() || path.back() == '/') out += '/';
    return out;
}

bool MatchesFileMask(std::string_view name, std::string_view mask) {
    if (mask == "*.*") return true;
    // Greedy match with one backtrack point: the last "*" seen.
    size_t n = 0, m = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || UpCaseLatin1(mask[m]) == UpCaseLatin1(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

}  // namespace zad
