#pragma once
// The main form's layout routines over the layout files: the layout boxes,
// the document layout before a preview or print, and the messages of the
// layout files shown through the message service.

#include <string_view>

#include "app/print/document_layout.h"
#include "app/print/frm_import.h"
#include "app/print/layout_file.h"

class QComboBox;

namespace print {

// A layout message as a message box: caption "Fehler ..." an error,
// anything else a warning; an OK button.
void MeldungZeigen(const TLayoutMeldung& meldung);

// The ".frm" import's messages and its Yes/No question through the message
// service.
TFrmDialoge FrmDialoge();

// FormulareEinlesen: both layout boxes get the layouts of the client folder
// (FormularListe) and the text "Standard". An empty or missing folder gives
// empty boxes and no message.
void FormulareEinlesen(std::string_view dbPfad, QComboBox& cbFormular, QComboBox& cbFormular1);

// FormularLaden: the layout of the print kind (FormularNameFuerDruck: the
// dunning layout mahnFormular for "M", "Naka" for "N", else the layout
// box's text) loaded from the client folder into formular. A missing or
// faulty file shows its message and keeps the earlier layout; false then.
// Pictures left out because they lie outside the client folder are named
// in a message too.
bool FormularLaden(std::string_view dbPfad, char dokArt, std::string_view formularBox, std::string_view mahnFormular,
                   TDokumentFormular& formular);

}  // namespace print
