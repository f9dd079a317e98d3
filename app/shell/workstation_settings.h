#pragma once
// The workstation settings: last user, client and data root, kept per
// computer in one of two stores.
//
// File store: <folder><host name>.txt, UTF-8, three lines: last user,
// client, data root. Without a host name there is no file store (nothing
// read, nothing written).
// Registry store: QSettings in INI form ("NORVEX"/"Belvora" in the user's
// configuration folder), group "5.0", values "Mandant", "LastUser",
// "Datenpfad".
//
// The stored data root is written but never read back.

#include <vector>

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

inline constexpr const char* kKeinMandant = "xxx";

class TArbeitsplatz {
public:
    // regModus selects the registry store; folder is where the file store
    // lies (with a trailing "/").
    TArbeitsplatz(bool regModus, const AnsiString& folder, const AnsiString& rechner);

    // The stored client; "xxx" when there is none or it cannot be read (no
    // file, an unreadable file, fewer than two lines; no registry group or
    // an empty value).
    AnsiString MandantLesen() const;
    // The stored last user; false (name unchanged) when none can be read.
    bool LetzterBenutzerLesen(AnsiString& name) const;
    // Writes the store: the file with all three lines; the registry with the
    // client and the data root, and the last user when withUser. False when
    // the file cannot be written.
    bool Schreiben(const AnsiString& benutzer, const AnsiString& mandant,
                   const AnsiString& datenpfad, bool withUser = true) const;

    // "<folder><host name>.txt".
    AnsiString DateiName() const { return folder_ + rechner_ + ".txt"; }
    bool HatDatei() const { return !regModus_ && !rechner_.empty(); }

private:
    // The file's lines; false when it cannot be read.
    bool Zeilen(std::vector<AnsiString>& lines) const;

    bool regModus_;
    AnsiString folder_;
    AnsiString rechner_;
};

}  // namespace shell
