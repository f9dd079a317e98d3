#pragma once
// Small file-name helpers and the few file operations the language offers.
//
// Names are Windows-1252 text. Both "\" and "/" separate folders, and a
// letter followed by ":" at the start is a drive. Names reach the operating
// system as UTF-8 with "/" only.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

// Data kinds of picture and sound files, by extension.
enum TGraphicFileKind : int {
    kGraphicUnknown = 0,
    kGraphicBmp = 1,   // .BMP, .DIB
    kGraphicPcx = 2,   // .PCX
    kGraphicWav = 3,   // .WAV
    kGraphicWmf = 4,   // .WMF, .EMF
    kGraphicGif = 5,   // .GIF
    kGraphicJpeg = 6,  // .JPG, .JPEG
};

// Windows file attributes that mean something here.
constexpr uint32_t kFileAttrReadOnly = 0x01;

// The kind by the name's extension, letters in any case.
int GraphicFileKind(std::string_view name);

// Whether a table or index name can become part of a file name as it is:
// every character has a Windows-1252 byte (WideToAnsi would put "?" in the
// place of one) and none is "?" or "*", which a folder lookup reads as
// wildcards (and no Windows file name ever held). The second form takes a
// Windows-1252 name.
bool IsStorableName(std::u16string_view name);
bool IsStorableName(std::string_view name);

// True when the file exists and is not a directory.
bool IsExistingFile(std::string_view name);

// dir: the directory part with its trailing delimiter; ext: from the last "."
// of the file name to its end, with the point, at most 16 characters; name: the
// part before that point. Without a point ext is empty and name is the whole
// file name. C:\data\kunden.old.dat gives C:\data\, kunden.old and .dat.
void SplitFileName(std::string_view path, AnsiString& dir, AnsiString& name, AnsiString& ext);

// The name with its extension (from the last "." of the file name) replaced by
// ext, or ext appended when it has none: sibling files of a table are named so.
AnsiString ChangeFileExt(std::string_view name, std::string_view ext);

// The folder part without its trailing delimiter; empty for a bare file name.
AnsiString ExtractFileDir(std::string_view name);

// The name part of SplitFileName.
AnsiString ExtractNameOnly(std::string_view path);

// The full path of a possibly relative name (below the current directory), with
// "." and ".." resolved; at most 255 characters. An empty name gives "".
AnsiString ExpandFileNameShort(std::string_view name);

// dir with a trailing delimiter, then ExtractNameOnly(fileName), then ext. An
// empty dir adds no delimiter, so the name stays relative.
AnsiString ComposeFileName(std::string_view dir, std::string_view fileName, std::string_view ext);

// A file variable bound to a name, as the language's file built-ins use it.
struct TFileBinding {
    AnsiString Name;
};

// Binds f to the name, cut to 255 characters.
void AssignFileShort(TFileBinding& f, std::string_view name);

// Sets the attributes of the file bound to f: read-only takes every write
// permission away, any other value gives the owner's back; the other Windows
// attributes have no counterpart and are ignored. 0 on success, -3 on failure.
int SetFileAttrOf(const TFileBinding& f, uint32_t attr);

// Deletes the file and returns the I/O result in Windows numbering: 0 on
// success, 2 for a missing file, 3 for a missing folder, 5 when access is
// denied. A read-only file is deleted as any other.
int ForceEraseFile(std::string_view name);

// The program's own file, split by SplitFileName once and kept for the run.
struct TProgramFileParts {
    AnsiString Directory;
    AnsiString Name;
    AnsiString Extension;
};
const TProgramFileParts& ProgramFileParts();

}  // namespace zad
