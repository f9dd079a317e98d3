#pragma once
// Joining file names to folders, and the parts of a database location.

#include <string_view>

#include "engine/storage/engine_error.h"

namespace zad {

// How ExpandRelativePath reads names: the path delimiter, and whether "X:"
// at the start of a name is a drive. This system: '/' and no drives.
struct TPathSyntax {
    char delimiter = '/';
    bool driveLetters = false;
};

// Joins fileName to baseDir:
// - an empty name gives baseDir with a trailing delimiter;
// - a name with a drive, or starting with the delimiter, is returned unchanged;
// - otherwise one leading "./" is dropped, each leading "../" takes the base
//   one folder up (a root stays the root), and the rest follows the base and
//   a delimiter.
// Absolute names and ".." further inside the name pass through: this function
// does not confine names to the base. Callers that take names from SQL text
// or remote peers decide what to allow.
AnsiString ExpandRelativePath(std::string_view baseDir, std::string_view fileName,
                              TPathSyntax syntax = {});

// True when the path (Windows-1252) exists and is a directory.
bool IsDirectory(std::string_view path);

// A remote location is "database@server": it holds "@", the part after the
// last one holds no "/" or "\" (a server name never does, a path may), and
// it names nothing that exists on this machine (a data folder or file whose
// path holds "@" is local).
bool IsRemoteDatabaseName(std::string_view name);
// The part after the first "@"; empty when there is none.
AnsiString ExtractServerName(std::string_view name);
// The part before the first "@"; the whole name when there is none.
AnsiString ExtractDatabaseName(std::string_view name);

}  // namespace zad
