#pragma once
// Where the program and its data live.
//
// The program folder (Programmpfad) is the executable's folder with a
// trailing "/". The data root is that folder's "Daten" when it exists
// beside the program, else "Daten" in the user's data folder
// (~/.local/share/NORVEX/Belvora/Daten), so a program installed or built
// in a tree never writes into its own folder. The workstation settings
// file lies beside the data root's "Daten".
//
// Paths are native ("/"), as Windows-1252 text like every AnsiString.

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

// The program folder with a trailing "/".
AnsiString ProgrammOrdner();
// Points the program folder elsewhere (tests); empty: the executable's.
void SetProgrammOrdner(const AnsiString& folder);

// The data root (no trailing "/") for that program folder.
AnsiString DatenWurzel(const AnsiString& programmOrdner);
// The folder of the workstation settings file: the data root's parent,
// with a trailing "/".
AnsiString ArbeitsplatzOrdner(const AnsiString& datenWurzel);

// The system's temporary folder.
AnsiString TempOrdner();
// The machine's host name, whole; empty when the system gives none.
AnsiString Rechnername();
// Replaces the host name (tests); a call with nothing gives it back.
void SetRechnername(const AnsiString* name);

// UTF-8 <-> Windows-1252 at the file system.
std::string Native(const AnsiString& path);
AnsiString FromNative(const std::string& path);

}  // namespace shell
