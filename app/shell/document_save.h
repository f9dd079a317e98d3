#pragma once
// The save road of the document editor: the refusal of a locked document or
// a view-only right, the number a save writes under (a typed number, a new
// draft, the loaded draft, or the next final number of the kind when the
// document goes to print, drawn inside the write's transaction so that a
// refused or failed save uses none up), the question for a number the kind
// holds already (TFDoppelt), the write itself (document_store.h, one
// transaction), and the trace of a failed write in "error.log" of the
// client folder.

#include <QWidget>

#include <functional>

#include "app/shell/document_hold.h"
#include "app/shell/document_store.h"
#include "engine/access/zad_database.h"

namespace shell {

// What the save needs to know of the workstation.
struct TSpeicherUmgebung {
    dac::TZadDatabase* Datenbank = nullptr;
    // The client folder ("error.log" goes there).
    AnsiString Ordner;
    AnsiString Benutzer;
    bool IstAdmin = false;
    // The user's right for the document's kind ("J", "R", "N").
    char Recht = 'J';
    rtl::TDateTime Heute = 0;
    TPositionsRechnung Rechnung;
    // Parent of the duplicate question.
    QWidget* Fenster = nullptr;
    // Called after each position row the save appends (tests stop a
    // writer there).
    std::function<void(int)> NachPosition;
    // The editor's hold (document_hold.h), or null: the stored document the
    // save replaces or deletes is held first (a save finding it held
    // elsewhere writes nothing and says so) and written through the hold,
    // and the document's version written is kept (TDokument::Stand).
    TDokumentHalter* Halter = nullptr;
};

// The editor's state around the document.
struct TEditorZustand {
    // "neu" or the number.
    AnsiString ReNr = "neu";
    // "dd.MM.yyyy".
    AnsiString ReDat;
    int AktDokID = 0;
    int SpeicherNummer = 0;
    AnsiString DoppeltAntwort;
    bool EndgueltigeNummer = false;
    bool KundeVorgewaehlt = false;
    // The saved document a conversion started from: deleted with the save
    // of the converted one, then told ("Angebot Nr.:17 wurde gelöscht.").
    int QuelleID = 0;
    AnsiString QuelleMeldung;
    // The footer texts of the last sums.
    TSummenFuss Fuss;
    // The document may be viewed only (a view-only right, or locked).
    bool NurLesen = false;
};

// Saves the document. True when it wrote; the messages of a refusal or a
// failure have been shown. A stored document saved or deleted elsewhere
// since the editor read it (its version, TDokument::Stand) is not replaced:
// the save says so and writes nothing.
bool DokumentSpeichern(const TSpeicherUmgebung& umgebung, TDokument& dokument, TEditorZustand& zustand);

// The sums of the document's grid, with its own rates, flags and surcharge.
void DokumentBerechnen(TDokument& dokument, const TPositionsRechnung& rechnung);

// A failed write: the "Schreibfehler:" line appended to "error.log" of the
// folder, then "Fehler bein Speichern!".
void Speicherfehler(const AnsiString& ordner, char dokArt, int nummer, const AnsiString& kurzbez,
                    const AnsiString& benutzer);

}  // namespace shell
