#pragma once
// The structure upgrade of a client folder: the numbered steps that bring
// an older client's tables up to this program's structure version, one
// step at a time, and the version each client records in
// Globals.Datenbankversion.
//
// StrukturAktualisieren runs the steps on a connected (exclusive) database
// without any message; TFormHaupt::DatenbankAktualisieren asks, reconnects
// and shows the messages around it.

#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace dac {
class TZadQuery;
class TZadTable;
}  // namespace dac

namespace shell {

using rtl::AnsiString;

// Work of a step beyond its statements.
enum class Sonderarbeit {
    keine,
    // Drafts numbered from 2100000000 on become -1, -2, ..., their
    // positions follow.
    Entwuerfe,
    // Documents of the former kind "P" become projects.
    Projekte,
};

struct StrukturSchritt {
    // The structure version the step brings the client to.
    int Version = 0;
    // Run one by one; a failing statement is skipped (most often the field
    // or table is there already).
    std::vector<AnsiString> Anweisungen;
    Sonderarbeit Arbeit = Sonderarbeit::keine;
};

// Every step, ascending; versions without a step are missing.
const std::vector<StrukturSchritt>& StrukturSchritte();
// The step to version, or null.
const StrukturSchritt* StrukturSchrittZu(int version);

// The columns (table, field) a statement ADDs or MODIFYs and the tables it
// CREATEs (field empty), as the check after each step looks for them.
struct Spalte {
    AnsiString Tabelle, Feld;
    // A MODIFY to a text type: the field is at least this wide afterwards;
    // 0 for an ADD.
    int Breite = 0;
};
std::vector<Spalte> ErwarteteSpalten(const AnsiString& statement);

// The work around step Version failed (not one of its statements).
class EStrukturFehler : public std::runtime_error {
public:
    EStrukturFehler(int version, const std::string& detail)
        : std::runtime_error(detail), Version(version) {}
    int Version;
};

// The components the steps run through, all on the client's connection.
struct StrukturUmgebung {
    dac::TZadQuery& Anweisung;   // the step's statements (TmpQuery)
    dac::TZadQuery& Positionen;  // the positions' renumbering (ZadQuery1)
    dac::TZadTable& Tabelle;     // Globals, drafts, checks (ControlTable)
};

// Globals.Datenbankversion; 0 when it cannot be read. sichPfad (when not
// null) takes Globals.SichPfad with "/" appended unless it is empty.
int DatenbankversionLesen(dac::TZadTable& tabelle, AnsiString* sichPfad = nullptr);

// Runs every step above version von up to kStrukturVersion. Adds the field
// Datenbankversion to Globals first when it is missing. vorSchritt(v) is
// told before the step to version v (only versions with a step);
// nachSchritt(v) after version v is recorded. After each step the client
// records v, so an interrupted run resumes with the step it was in. Raises
// EStrukturFehler when a step's table work fails or a column or table it
// adds is missing afterwards; the recorded version is then that of the
// last complete step.
void StrukturAktualisieren(StrukturUmgebung& umgebung, int von,
                           const std::function<void(int)>& vorSchritt,
                           const std::function<void(int)>& nachSchritt = {});

// Brings the user table of the table's connection (a User.dat shared by
// every client of the data root, which no client's steps reach) up to the
// fields the steps give a client's: each step's ALTER TABLE User whose
// fields are missing runs again. True when it changed the table; raises
// EStrukturFehler (the step's version) when a field is still missing.
bool BenutzerStrukturAktualisieren(dac::TZadQuery& anweisung, dac::TZadTable& tabelle);

// After the steps: widens User.Passwort of the table's connection to the
// width of a password hash when it is narrower; true when it widened.
bool PasswortfeldErweitern(dac::TZadQuery& anweisung, dac::TZadTable& tabelle);

}  // namespace shell

namespace shell {

class TFormHaupt;

// Brings the connected client of haupt up to date, with the messages, the
// backup question and the exclusive reconnect around the steps; at the end
// the client is connected again, not exclusive, or the program is ending
// (haupt.Abbruch). Installed as TFormHaupt::DatenbankAktualisieren.
void DatenbankAktualisieren(TFormHaupt& haupt);

}  // namespace shell
