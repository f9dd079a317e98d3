#pragma once
// Importing a binary ".frm" layout (frm_format.h draws the bytes) into the
// editor's model.
//
//   "004"  records of 688 bytes taken as they are
//   "003"  "Formularversion wird angepasst!" (caption "Achtung ..."); records
//          of 684 bytes, a record whose area, type and text repeat an earlier
//          one's dropped, TabStop 0; the layout becomes version "004"
//   "002"  asked "Alte Formularversion!\r\nSoll es an die aktuelle Version
//          angepasst werden?" (caption "Fehler ..."): No gives an empty
//          layout; Yes reads slots 0..23, takes HoeheNettosumme from
//          HoeheSummenblock, 100 for HoeheMWSt and HoeheBruttosumme, marks
//          the layout changed and goes on as "003"
//   "001" and every other version: "Formularversion: <v> kann nicht
//          konvertiert werden." (caption "Fehler ..."), nothing imported
//
// The area "Summenblock" becomes "Nettosumme". Nothing in the file is
// trusted: a version length other than 3, a file shorter than its general
// block or a string longer than its field gives "Die Formulardatei <name> ist
// beschädigt und kann nicht importiert werden."; more than 511 objects or 255
// in one area the capacity message (both caption "Fehler ..."). Refused
// imports change nothing.

#include <functional>

#include "app/print/layout_file.h"
#include "app/print/layout_model.h"

namespace print {

// How the import speaks to the user.
struct TFrmDialoge {
    // A message with an OK button.
    std::function<void(const TLayoutMeldung&)> Meldung;
    // A question with Yes and No; true for Yes.
    std::function<bool(const TLayoutMeldung&)> Frage;
};

enum class TFrmStatus {
    // Modell holds the imported layout.
    Importiert,
    // A version "002" file whose conversion was declined: Modell is the
    // empty layout (name and version set).
    Leer,
    // A message said why; the caller's layout stays.
    Abgelehnt,
};

struct TFrmErgebnis {
    TFrmStatus Status = TFrmStatus::Abgelehnt;
    TFormularModell Modell;
    // The layout differs from the file (a converted "002").
    bool Geaendert = false;
};

// Imports the bytes of the file name (without folder: the layout's name).
TFrmErgebnis FrmImportieren(std::string_view bytes, const AnsiString& name, const TFrmDialoge& dialoge);

// Imports the file at pfad.
TFrmErgebnis FrmDateiImportieren(const AnsiString& pfad, const TFrmDialoge& dialoge);

}  // namespace print
