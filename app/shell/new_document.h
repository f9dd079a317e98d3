#pragma once
// Starting documents in the editor: the header from a customer or supplier
// row, pre-text, end text and layout by kind, the empty editor, and the
// conversions along the sales chain and copies into another kind.
//
// These work on the editor's document and state only; the commands of the
// main form add the pickers, dialogs and panels around them. A conversion
// never deletes its source here: it leaves the source's ID in the state,
// and the save of the converted document deletes it in its own
// transaction (document_save.h).

#include <functional>
#include <vector>

#include "app/shell/document_save.h"
#include "app/shell/document_store.h"
#include "platform/db/dataset.h"

namespace shell {

struct TGlobEinst;

// "Angebot", "Auftrag", "Bestellung", "Lieferschein", "Rechnung",
// "Gutschrift"; empty for other kinds.
AnsiString Dokumentartname(char dokArt);
// The kind label of the editor: the name, "(Brutto)" appended for gross
// documents (a gross purchase order shows none).
AnsiString Dokumentartlabel(char dokArt, bool brutto);

// Resets the editor to an empty document: the whole header (only the kind
// and the numbering mode stay: nothing of one document goes into the next),
// texts, sums, header controls, one default row, no surcharge (absolute,
// 0), unlocked and editable, no pending deletion of a conversion's source.
void EditorLeeren(TDokument& dokument, TEditorZustand& zustand, const TGlobEinst& einst);

// The header from the current row of Kunden; the grid becomes one default
// row numbered 1; the rates from the settings.
void KundeUebernehmen(TDokument& dokument, const db::TDataSet& kunden, const TGlobEinst& einst);
// The same from Lieferanten for a purchase order; the grid only when asked
// (its tax code always the default).
void LieferantUebernehmen(TDokument& dokument, const db::TDataSet& lieferanten, const TGlobEinst& einst,
                          bool gridLeeren);

// Reads a text module's RTF by its short name; false when there is none.
using TTextbausteinLesen = std::function<bool(const AnsiString& kurzbez, AnsiString& text)>;
// Expands the customer's extra lines in a pre-text (nothing until the
// layouts subsystem registers it).
using TKundenzusatz = std::function<void(AnsiString& rtf)>;

// Pre-text and end text of the kind: the customer's module for the kind or
// else "Vortext <kind name>" / "Endtext <kind name>"; missing: empty. A text
// taken over from the source is left as it is.
void TexteVorbelegen(TDokument& dokument, const TTextbausteinLesen& lesen, bool vortextUebernehmen,
                     bool endtextUebernehmen, const TKundenzusatz& kundenzusatz = {});

// The layout: the customer's for the kind, else the kind's name when the
// list holds it, else "Standard".
AnsiString FormularVorbelegen(const ThKnd& kopf, const std::vector<AnsiString>& formulare);

// Tax code "0" in every row.
void SteuercodesNullen(TPositionGrid& grid);

// The refusal message of a conversion into ziel, empty when it may run.
AnsiString WandelnVerweigert(const TDokument& dokument, const TEditorZustand& zustand, bool bearbeitung,
                             char ziel);
// Converts the open document into the kind ziel ("B", "L", "R"): a saved
// source (ReNr a number) becomes the pending deletion with its message;
// the document is new, numbered "neu", dated today, unlocked.
void Wandeln(TDokument& dokument, TEditorZustand& zustand, char ziel, rtl::TDateTime heute);

// The refusal message of a copy into ziel, empty when it may run.
AnsiString KopierenVerweigert(const TDokument& dokument, bool bearbeitung, char ziel);
// Copies the open document into the kind ziel; the source stays. A credit
// note refers to the invoice (its number, its date or 01.01.2000).
void Kopieren(TDokument& dokument, TEditorZustand& zustand, char ziel, rtl::TDateTime heute);

// Small business: sales documents carry tax code 0 (not purchase orders or
// supplier documents).
bool Steuercode0(const TGlobEinst& einst, char dokArt);

}  // namespace shell
