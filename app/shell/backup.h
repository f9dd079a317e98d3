#pragma once
// The backup of the current client: its folder copied into the backup
// folder of the settings (SichPfad), below a folder of the client's name.
//
// While it copies, the backup holds every table of the client exclusively
// through a connection of its own: no other session has the client open
// meanwhile (a backup while another workstation writes would be no
// backup), and a table a dead session left half flushed is put back by the
// opening before it is copied. Another session holding a table refuses
// the backup before anything is copied, saying that every other user must
// end the program; a user working alone is not warned first.
//
// The copy merges: files of the client overwrite those of an earlier
// backup, files the client no longer has stay in the backup. Every failure
// (a folder that cannot be made, a file that cannot be read or written)
// ends the copy and names the file and the system's reason; the database
// is connected again in any case.

#include <filesystem>
#include <functional>

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;
class TFormHaupt;

// Whether file is one the engine keeps beside a table for the sessions
// that have it open (lock and moves files, undo logs, page journals,
// commit records): it belongs to running sessions, never to a copy of the
// data.
bool Sitzungsdatei(const std::filesystem::path& file);

// The number of regular files below folder that a copy takes (0 when it
// cannot be read).
int DateienZaehlen(const std::filesystem::path& folder);

// Copies the folder source into target (made with its parents), file by
// file, leaving out the sessions' files (Sitzungsdatei) and links, also a
// file or folder swapped for a link while the copy runs (each is opened
// without following a link and copied from what was opened); fileDone is
// told each file copied. Each file replaces the one in target whole; a
// link in target (at a file, or a folder below target's parent) is refused,
// never written through. The failure's text (empty on success): the file or
// folder and the reason.
AnsiString OrdnerKopieren(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::function<void(const std::filesystem::path&)>& fileDone);

// The reason a backup into backupFolder would be refused before anything
// is copied (empty: none): the backup would lie inside the client folder
// or be the client folder itself.
AnsiString SicherungsordnerPruefen(const std::filesystem::path& clientFolder,
                                   const std::filesystem::path& backupFolder);

// "&Datensicherung", the exit's and the structure upgrade's backup.
void Datensicherung(TFormHaupt& haupt);

// The question at the program's end.
AnsiString Sicherungsfrage();
// Whether the end asks it: a start that did not fail, the user's
// preference not "no backup question", and a user who may make backups.
bool SicherungsfrageFaellig(const TFormHaupt& haupt);
// Asks it when due ("Achtung...", Yes and No); Yes runs the backup.
void SicherungAmEnde(TFormHaupt& haupt);

}  // namespace shell
