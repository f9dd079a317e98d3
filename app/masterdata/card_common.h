#pragma once
// What the customer, supplier and address cards share: a memo field in a
// plain-text box, the sort marks of the documents and open-items titles, a
// query closed after posting a pending edit, the mouse wheel on a grid and
// the letter from a template.

#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/masterdata/memo_binding.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/rtl/cp1252.h"

class QCheckBox;
class QComboBox;
class QEvent;
class QLineEdit;
class QObject;
class QWidget;

namespace shell {
class TFormHaupt;
}

namespace ui {
class TDBGrid;
}

namespace masterdata {

using rtl::AnsiString;
class WordLetter;

// The search of the customer and address cards over seven columns
// ("Nummer", "Bezeichnung", "Ort", "Strasse", "Name1", "Name2",
// "Ansprechpartner"): filtering on the column's field, or positioning on
// the number or short-name index (other columns filter).
struct TKartenSuche {
    QLineEdit* Suchbegriff = nullptr;
    QComboBox* Spalte = nullptr;
    QCheckBox* Filtern = nullptr;
    dac::TZadTable* Tabelle = nullptr;
    const char* NummerIndex = "";
    const char* KurzIndex = "";

    void Suchen();
    // The card's table reopened on the stored column ("Nummer", else
    // "Bezeichnung"): its index, box unchecked, text cleared, filter off,
    // first row.
    void Oeffnen(const AnsiString& gespeichert);
    // The box clicked: a column other than number or short name filters.
    void FilternKlick();
    // "Nummer" clears the text and positions; other columns but the short
    // name filter.
    void SpalteGewechselt();
};

// The title of the column that sortierung ("Feld" or "Feld DESC") orders
// by is marked ascending or descending, the others plain.
void TitelMarkieren(ui::TDBGrid& grid, const AnsiString& sortierung);

// A click on a sortable title: the order becomes its field descending, or
// ascending when it was that already. False: the title sorts nothing.
bool SortierungUmschalten(ui::TDBGrid& grid, int column, AnsiString& sortierung,
                          const std::function<bool(const AnsiString& titel)>& sortierbar);

// Posts a pending edit of the dataset (a failure cancels, closes and is
// passed on), then closes it.
void AktivesSchliessen(db::TDataSet& daten);

// The captions "LZusatz1" .. "LZusatz6" of the form from the settings'
// fields praefix1 .. praefix6 ("KunZus", "LiefZus", "AdrZus"), "Zusatz1" ..
// where empty; q reads the settings row.
void ZusatzBeschriften(QWidget& form, dac::TZadQuery& q, const AnsiString& praefix);

// A new card row's number: filter off, short-name index, search text
// cleared, then the counter zaehler drawn (never a number in tabelle's
// "Nummer"). Nothing (message fehlertext shown) when it could not be drawn.
std::optional<int> NeueNummer(shell::TFormHaupt& haupt, dac::TZadTable& karte, const char* kurzIndex,
                              QLineEdit& suchbegriff, const char* zaehler, const char* tabelle,
                              const AnsiString& fehlertext);

// The wheel over a grid's rows moves its dataset; true when handled.
bool RadAufGitter(QObject* watched, QEvent* event);

// The letter of the cards: an RTF letter in the user's documents folder,
// opened with the desktop's program.
std::unique_ptr<WordLetter> RtfBrief(const AnsiString& nummer);

// The template dialog, then each (bookmark, field) pair of the dataset's
// current row typed at its bookmark (a missing bookmark skipped); any
// failure of the word processor shows "Übergabefehler".
void BriefSchreiben(QWidget* parent, shell::TFormHaupt& haupt, db::TDataSet& daten,
                    const std::function<std::unique_ptr<WordLetter>(const AnsiString& nummer)>& erzeugen,
                    std::initializer_list<std::pair<const char*, const char*>> paare);

}  // namespace masterdata
