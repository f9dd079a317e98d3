#pragma once
// Documents in the client's tables: one header row in Dokumente, its
// positions in Positionen under (Nummer, DokArt). Loading reads both into a
// TDokument; writing replaces them in one transaction over every table it
// touches (header, positions, the price memory of invoices, a converted
// document's source), under the numbering lock of document_numbers.h, so a
// crash or a failure at any point leaves the old document whole or the new
// one, and two workstations never take the same draft number.
//
// Every value that comes from the user or the document goes into the
// statements as a parameter.
//
// A stored document has a version: a digest of its header row (without the
// columns other parts of the program write while it is open: payments,
// dunning, the journal's lock, the print date) and of its positions
// (without their row IDs, which every save renews). The editor's load reads
// it; a write that replaces or deletes the loaded document compares it and
// writes nothing when another workstation saved or deleted the document in
// between.

#include <functional>
#include <string>

#include "app/shell/document_record.h"
#include "app/shell/document_totals.h"
#include "app/shell/position_grid.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/date_time.h"

namespace shell {

struct TZuschlagAngabe {
    AnsiString Zuschlag;
    TKurztext<50> ZuschlagText;
    // Percent, or the amount when ZuschlagAbsolut.
    Currency ZuschlagProzent;
    bool ZuschlagAbsolut = false;
    int ZuschlagSteuer = 0;
};

// Everything the editor holds of one document.
struct TDokument {
    ThKnd Kopf;
    rtl::TDateTime Datum = 0;
    TPositionGrid Positionen;
    TDokumentsummen Summen;
    // RTF of pre-text, end text and payment terms, the stored bytes.
    AnsiString Vortext, Endtext, ZB;
    TZuschlagAngabe Zuschlag;
    AnsiString Formular = "Standard";
    int Projekt = 0;
    // A credit note that cancels an invoice.
    bool GSBezug = false;
    int GSzuRechNr = 0;
    rtl::TDateTime GSzuRechDat = 0;
    // The version of the stored document as it was read or last written
    // here; empty for one never stored.
    std::string Stand;
};

struct TSchreibAuftrag {
    // The number to write under; with NeuerEntwurf it is chosen under the
    // lock (the lowest draft of the kind minus 1, or -1), with Endnummer it
    // is the next final number of the kind, drawn in the write's
    // transaction once the row to overwrite is found unlocked; either is
    // written back.
    int Nummer = 0;
    bool NeuerEntwurf = false;
    bool Endnummer = false;
    char DokArt = 'R';
    rtl::TDateTime Datum = 0;
    // The header row to update (0: a new document). A new document whose
    // number and kind exist already updates that row: never two headers.
    // Set to the row written.
    int ID = 0;
    // A draft saved under its final number: its positions under the draft
    // number go as well.
    int Entwurfsnummer = 0;
    // A converted document: its header row (and positions) are deleted in
    // the same transaction.
    int QuelleID = 0;
    // Today: Druckdatum, and LetztVerkauf of the price memory.
    rtl::TDateTime Heute = 0;
    // Called after each position row is appended, with their count so far
    // (tests stop a writer there).
    std::function<void(int)> NachPosition;
    // The stored document the editor loaded, and its version then: a write
    // that replaces it (ID) or deletes it (QuelleID) finds the same version
    // there or writes nothing (Veraendert). 0 or an empty version: no check.
    int GeladenID = 0;
    std::string GeladenStand;
    // The header row GeladenID held in edit by the session of the write's
    // database (document_hold.h), or null. A write of that row goes through
    // it; the hold ends with the write (or when the write edits another row).
    dac::TZadTable* Halter = nullptr;
    // Asks for the version written, read in the write's transaction.
    bool StandLesen = false;
    std::string Stand;
};

enum class TSchreibErgebnis {
    Geschrieben,
    // The row to overwrite is locked (PosAnker = 1): nothing written, no
    // number drawn.
    Gesperrt,
    // The numbering lock stayed taken: nothing written.
    Belegt,
    // The loaded document was saved or deleted elsewhere since it was read:
    // nothing written, no number drawn.
    Veraendert,
};

// Writes the document in one transaction. A failure rolls everything back
// (a drawn final number with it) and raises.
TSchreibErgebnis DokumentSchreiben(dac::TZadDatabase& db, const TDokument& dokument,
                                   TSchreibAuftrag& auftrag);

// Reads the header row id and its positions (in Pos order, one grid row
// each) into dokument; false when there is no such row. The rows are not
// recomputed. fortschritt, when given, is told (row, rows) after each
// position. mitStand: the document's version as well (TDokument::Stand),
// for an editor that may save it; without, Stand stays empty.
bool DokumentLesen(dac::TZadDatabase& db, int id, TDokument& dokument,
                   const std::function<void(int zeile, int zeilen)>& fortschritt = {}, bool mitStand = false);

// The ID of the header of (nummer, dokArt), 0 when none.
int DokumentID(dac::TZadDatabase& db, int nummer, char dokArt);

// The version of the stored document id; empty when there is none.
std::string DokumentStand(dac::TZadDatabase& db, int id);

}  // namespace shell
