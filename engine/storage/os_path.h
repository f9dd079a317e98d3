#pragma once
// Engine file names on this operating system.
//
// The engine names files as Windows did: Windows-1252 text, "\" or "/"
// between folders, letters in any case. Here a name becomes a UTF-8 path with
// "/" only, and each component is looked up exactly first; when that spelling
// does not exist, the folder's entries are compared without regard to letter
// case, upper-cased as the engine upper-cases Windows-1252 letters
// (UpCaseLatin1), so "KUNDEN.DAT" and "MÜLLER.DAT" find "Kunden.dat" and
// "Müller.dat". Among several entries that differ only in case the
// smallest in byte order wins, so every process picks the same one.
// Components that exist nowhere keep the caller's spelling: that is the name
// a new file gets.
//
// A name spelt as on the disk costs one lstat. A component that is not there
// as spelt needs the folder's entries; on a network drive reading them costs
// a round trip per few dozen names, and the engine looks for missing names
// often (creation marks, lock files, files about to be made). So the entries
// read are kept per folder for a second, each use checked against a stat of
// the folder: a name another process (another workstation) made, deleted or
// renamed there changes the folder's modification and change times, and the
// entries are read again. Names this process changes itself go through
// TFolderNameChange, which carries the kept entries along (a stat before and
// after its call) instead of reading them again.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

// The name with every "\" turned into "/".
AnsiString WithSlashes(std::string_view name);

// The UTF-8 path of an engine name, each existing component in its spelling
// on disk. A relative name stays relative (to the current folder).
std::string NativePath(std::string_view name);

// The UTF-8 path of the folder of an engine name ("." for a bare name),
// found as NativePath finds it.
std::string NativeFolderOf(std::string_view name);
// The UTF-8 path a file made at name gets: its folder as NativeFolderOf
// finds it, the last component as it is spelt. Unlike NativePath it never
// reads the folder's entries; meant for names spelt as the disk spells them
// (a journal named from its data file's resolved name).
std::string NativeNewFilePath(std::string_view name);

// NativePath in Windows-1252: the engine name as the disk spells it. Files
// that belong to a data file (index, memo, lock and log files) are named from
// this form, so that two processes spelling a table differently meet in the
// same sibling files.
AnsiString ResolvedName(std::string_view name);

// The full form of a name as the operating system expands it: relative to the
// current folder, "." and ".." resolved by text, "/" between folders. The
// disk is not consulted.
AnsiString ExpandOSFileName(std::string_view name);

// True when name matches mask, letters compared without case: "*" stands for
// any run of characters, "?" for one character, and "*.*" for every name.
bool MatchesFileMask(std::string_view name, std::string_view mask);

// How often the name searches of this process have read a folder's entries
// (the tests and the benchmarks count them).
uint64_t FolderReadings();

// What a stat of a folder says of its entries: the same folder, its entries
// unchanged, while every field is the same (times in nanoseconds).
struct TFolderStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Modified = 0;
    int64_t Changed = 0;
    int64_t Size = 0;
    uint64_t Links = 0;
    bool operator==(const TFolderStamp&) const = default;
};

// Names this process makes or takes away in one folder, told around the call
// that does it (create, link, rename, delete), so that the entries kept of
// the folder follow the change instead of being read again at the next
// search. Made just before the call, with any native path in the folder;
// Added and Removed (native paths; those of another folder are passed over,
// its stamp tells the change) once the call did them. The end looks at the
// folder once more: the kept entries go on only when the folder was, just
// before the call, as they say, and the told names are all that changed by
// the call; otherwise they are dropped and read again when next needed.
// Costs nothing while no entries of the folder are kept.
class TFolderNameChange {
public:
    explicit TFolderNameChange(std::string_view nativePath);
    ~TFolderNameChange();
    TFolderNameChange(const TFolderNameChange&) = delete;
    TFolderNameChange& operator=(const TFolderNameChange&) = delete;

    void Added(std::string_view nativePath);
    void Removed(std::string_view nativePath);

private:
    void Told(std::string_view nativePath, bool added);

    struct TEdit {
        bool Added = false;
        std::string Name;
    };
    std::string folder_;
    uint64_t version_ = 0;  // of the kept entries; 0: none are kept
    TFolderStamp before_;
    std::vector<TEdit> edits_;
};

}  // namespace zad
