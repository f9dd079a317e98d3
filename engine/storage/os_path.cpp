#include "engine/storage/os_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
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

// Entries of a folder read are trusted for this long after the reading at
// most, however its stamp looks: a folder's times move in steps (a tick of
// the clock, or two seconds on some network drives), and two changes in one
// step look like one.
constexpr auto kEntriesKept = std::chrono::seconds(1);

using TClock = std::chrono::steady_clock;

// The Windows-1252 form of a native name with its letters upper-cased, the
// key of its case variants; false for a name with no Windows-1252 form (its
// converted name would hold "?" in place of the missing characters): such a
// name is never matched.
bool FoldedKey(std::string_view native, AnsiString& key) {
    const AnsiString ansi = rtl::Utf8ToCp1252(native);
    if (rtl::Cp1252ToUtf8(ansi) != native) return false;
    key = Folded(ansi);
    return true;
}

TFolderStamp StampOf(const struct stat& st) {
    TFolderStamp stamp;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    stamp.Changed = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
    stamp.Size = st.st_size;
    stamp.Links = st.st_nlink;
    return stamp;
}

// The stamp of the folder at native (a folder, links followed); false when
// there is none.
bool FolderStamp(const std::string& native, TFolderStamp& stamp) {
    struct stat st {};
    if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    stamp = StampOf(st);
    return true;
}

// The entries of one folder as read: each name under its folded key.
struct TEntries {
    TFolderStamp Stamp;  // the folder's, taken before its entries were read
    TClock::time_point Read;
    uint64_t Version = 0;
    std::unordered_map<AnsiString, std::vector<std::string>> Variants;

    void Add(const std::string& name) {
        AnsiString key;
        if (!FoldedKey(name, key)) return;
        std::vector<std::string>& names = Variants[key];
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    void Remove(const std::string& name) {
        AnsiString key;
        if (!FoldedKey(name, key)) return;
        const auto found = Variants.find(key);
        if (found == Variants.end()) return;
        std::erase(found->second, name);
        if (found->second.empty()) Variants.erase(found);
    }
};

// The folders whose entries are kept, by their native path without a
// trailing "/" ("." for the current folder).
struct TKeptFolders {
    std::mutex Mutex;
    std::unordered_map<std::string, TEntries> Folders;
    uint64_t LastVersion = 0;
    std::atomic<uint64_t> Readings{0};
};

TKeptFolders& Kept() {
    static auto* const kept = new TKeptFolders;
    return *kept;
}

std::string FolderKey(std::string_view folder) {
    if (folder.empty()) return ".";
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return std::string(folder);
}

// The folder of a native path and its last component.
void SplitNative(std::string_view native, std::string& folder, std::string& name) {
    const size_t cut = native.rfind('/');
    if (cut == std::string_view::npos) {
        folder = ".";
        name = native;
        return;
    }
    folder = cut == 0 ? std::string("/") : FolderKey(native.substr(0, cut));
    name = native.substr(cut + 1);
}

bool Fresh(const TEntries& entries, TClock::time_point now) {
    return now - entries.Read < kEntriesKept;
}

// The smallest of the names that spell component in another case: among
// several only differing in case every process picks the same. The
// component comes from a Windows-1252 name, and letter case pairs there take
// as many UTF-8 bytes each: a name of another length is no variant.
std::string Smallest(const TEntries& entries, const AnsiString& wanted, std::string_view component) {
    const auto found = entries.Variants.find(wanted);
    if (found == entries.Variants.end()) return {};
    std::string best;
    for (const std::string& name : found->second) {
        if (name.size() != component.size() || name == "." || name == "..") continue;
        if (best.empty() || name < best) best = name;
    }
    return best;
}

// The entry of dir whose name equals component without regard to case;
// empty when there is none. stamp: the folder's, just taken. The entries
// kept of the folder answer while its stamp is the one they were read
// under; else they are read again.
std::string FindFolded(const std::string& dir, std::string_view component, const TFolderStamp& stamp) {
    const AnsiString wanted = Folded(rtl::Utf8ToCp1252(component));
    const std::string key = FolderKey(dir);
    TKeptFolders& kept = Kept();
    const TClock::time_point now = TClock::now();
    {
        std::lock_guard guard(kept.Mutex);
        const auto found = kept.Folders.find(key);
        if (found != kept.Folders.end() && found->second.Stamp == stamp && Fresh(found->second, now)) {
            return Smallest(found->second, wanted, component);
        }
    }
    const std::unique_ptr<DIR, DirCloser> stream(opendir(dir.empty() ? "." : dir.c_str()));
    if (!stream) return {};
    kept.Readings.fetch_add(1, std::memory_order_relaxed);
    TEntries entries;
    entries.Stamp = stamp;
    entries.Read = now;
    while (const dirent* entry = readdir(stream.get())) entries.Add(entry->d_name);
    std::string best = Smallest(entries, wanted, component);
    std::lock_guard guard(kept.Mutex);
    // Folders not looked at for a while go: their entries are stale anyway.
    std::erase_if(kept.Folders, [&](const auto& folder) { return !Fresh(folder.second, now); });
    entries.Version = ++kept.LastVersion;
    kept.Folders[key] = std::move(entries);
    return best;
}

// The same, the folder looked at first; empty when it is none.
std::string FindFolded(const std::string& dir, std::string_view component) {
    TFolderStamp stamp;
    if (!FolderStamp(dir.empty() ? std::string(".") : dir, stamp)) return {};
    return FindFolded(dir, component, stamp);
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

    // The common case: the folder is there as spelt, and only the last
    // component is missing. The folder's stat checks the entries kept of it.
    std::string_view trimmed(path);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    if (const size_t cut = trimmed.rfind('/'); cut != std::string_view::npos && cut + 1 < trimmed.size()) {
        const std::string folder(trimmed.substr(0, cut == 0 ? 1 : cut));
        const std::string_view last = trimmed.substr(cut + 1);
        TFolderStamp stamp;
        if (last != "." && last != ".." && FolderStamp(folder, stamp)) {
            const std::string found = FindFolded(folder, last, stamp);
            if (found.empty()) return path;
            std::string out = Join(folder, found);
            if (path.back() == '/') out += '/';
            return out;
        }
    }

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

uint64_t FolderReadings() {
    return Kept().Readings.load(std::memory_order_relaxed);
}

TFolderNameChange::TFolderNameChange(std::string_view nativePath) {
    std::string name;
    SplitNative(nativePath, folder_, name);
    TKeptFolders& kept = Kept();
    {
        std::lock_guard guard(kept.Mutex);
        const auto found = kept.Folders.find(folder_);
        if (found == kept.Folders.end()) return;
        if (!Fresh(found->second, TClock::now())) {
            kept.Folders.erase(found);
            return;
        }
        version_ = found->second.Version;
    }
    TFolderStamp stamp;
    const bool looked = FolderStamp(folder_, stamp);
    std::lock_guard guard(kept.Mutex);
    const auto found = kept.Folders.find(folder_);
    if (found == kept.Folders.end() || found->second.Version != version_) {
        version_ = 0;
        return;
    }
    // Changed by someone else since the entries were read: they go.
    if (!looked || !(found->second.Stamp == stamp)) {
        kept.Folders.erase(found);
        version_ = 0;
        return;
    }
    before_ = stamp;
}

void TFolderNameChange::Added(std::string_view nativePath) {
    Told(nativePath, true);
}

void TFolderNameChange::Removed(std::string_view nativePath) {
    Told(nativePath, false);
}

void TFolderNameChange::Told(std::string_view nativePath, bool added) {
    if (version_ == 0) return;
    std::string folder;
    std::string name;
    SplitNative(nativePath, folder, name);
    // Another folder's kept entries see the change in its stamp.
    if (folder == folder_) edits_.push_back({added, std::move(name)});
}

TFolderNameChange::~TFolderNameChange() {
    if (version_ == 0) return;
    TFolderStamp after;
    const bool looked = FolderStamp(folder_, after);
    TKeptFolders& kept = Kept();
    std::lock_guard guard(kept.Mutex);
    const auto found = kept.Folders.find(folder_);
    // Read again (or dropped) meanwhile by another thread of the process:
    // the stamp of that reading tells whether it saw this change.
    if (found == kept.Folders.end() || found->second.Version != version_) return;
    if (looked && edits_.empty() && after == before_) return;  // nothing changed
    // A change that was not told (a call that failed halfway), or no look:
    // the entries go.
    if (!looked || edits_.empty()) {
        kept.Folders.erase(found);
        return;
    }
    TEntries& entries = found->second;
    for (const TEdit& edit : edits_) {
        if (edit.Added) {
            entries.Add(edit.Name);
        } else {
            entries.Remove(edit.Name);
        }
    }
    entries.Stamp = after;
    entries.Version = ++kept.LastVersion;
}

}  // namespace zad
