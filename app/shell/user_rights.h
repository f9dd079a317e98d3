#pragma once
// The rights of the logged-in user: 80 letters, one per function ("J" full
// access, "R" view only, "N" locked; past the string "N"). Administrators
// pass every check. Every guarded command asks through these routines.

#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

inline constexpr int kRechteLaenge = 80;

// Indices of the rights map.
inline constexpr int kRechtDatensicherung = 0;
inline constexpr int kRechtExportImport = 1;
inline constexpr int kRechtMandantKopieren = 2;
inline constexpr int kRechtFinanzauswertungen = 17;
inline constexpr int kRechtAngebote = 24;  // the kinds A B L R G C follow

// The letter at index of rights; an administrator "J", past the string "N".
char RechtBuchstabe(const AnsiString& rechte, bool admin, int index);
// The index of a document kind's right ("A" 24 ... "C" 29), -1 for others.
int DokArtRechtIndex(char kind);
// "Berechtigung fehlt! Weiter mit OK" as an error box.
void BerechtigungFehlt();

}  // namespace shell
