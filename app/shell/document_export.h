#pragma once
// "Dokument exportieren": one document with its positions as a text file
// of one value per line (Windows-1252, CR LF).
//
// Header lines 1..46: the build number (the version's last four
// characters) with DokArt and Nummer, then the Dokumente fields in a fixed
// order; dates "dd.mm.yyyy" (empty when not set), money as the shortest
// text with a decimal comma, flags "j"/"n" (Steuerfrei "T"/"F"), rich texts
// hex-encoded. Then 16 lines per position in the order Dokument, DokArt,
// Pos: "[Position]-" + Pos, Bezeichnung, Menge, ME, EPreis, Rabatt, GPreis,
// SC, Langtext (hex), ArtNr, PosArt, BestNr, Zusatz, OZ, Masskette (hex),
// DokArt.

#include "platform/rtl/cp1252.h"

namespace dac {
class TZadDatabase;
}

namespace shell {

using rtl::AnsiString;
class TFormHaupt;

// Every byte as two upper-case hex digits, the high half first.
AnsiString HexKodieren(const AnsiString& bytes);

// The file's text for the Dokumente row id and its proposed file name
// (DokArt, Nummer, ".txt"); false when there is no such row.
bool DokumentExportText(dac::TZadDatabase& db, int id, AnsiString& text, AnsiString& dateiname);

// The command: right 1 (or an administrator), the list's current document,
// the save dialog in Datenpfad, the file written, the file named.
void Dokumentexportieren1Click(TFormHaupt& haupt);

}  // namespace shell
