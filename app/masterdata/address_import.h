#pragma once
// "Import von Adressen": a semicolon-separated text file read into a memo,
// its fields mapped by fourteen combos onto customer or supplier fields and
// appended, line by line, to Kunden or Lieferanten.
//
// The file is UTF-8 when its bytes are valid UTF-8 (a byte-order mark is
// dropped), else Windows-1252; lines end in CR LF or LF. A file with NUL
// bytes is no text file.
//
// The import is one transaction with the emptying of the table ("vorh.
// Adressen löschen"): a process killed during it leaves the table as it
// was. A line that would give a number the table holds, no number, or a row
// without a name is refused, so is one whose record cannot be posted; the
// others are stored, and one summary names every refused line with its
// reason. The number counters are left alone.

#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/import_file.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFAdressImport;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

using rtl::AnsiString;

// One line split into its fields: a leading double quote of the rest is
// dropped, a field runs to the next ";" (a ";" in quotes separates too),
// is trimmed of blanks and control characters and loses one trailing
// double quote. A ";" at the line's end opens no further field.
std::vector<AnsiString> ZeileZerlegen(const AnsiString& zeile);

// The lines of a text file in Windows-1252; false with a German reason
// when it is missing, a folder, unreadable, not text, or larger than the
// import's limit (import_file.h; zuGross then tells so).
bool TextdateiLesen(const std::filesystem::path& datei, std::vector<AnsiString>& zeilen, AnsiString& fehler,
                    shell::TImport art = shell::TImport::Adressen, bool* zuGross = nullptr);

// What an import did: the rows appended, and "Zeile n: <reason>" for each
// line refused, in order.
struct TAdressImportErgebnis {
    int Importiert = 0;
    std::vector<AnsiString> Abgelehnt;
};

// How many reasons the summary lists before it only counts the rest: as
// every import's summary.
using shell::kGezeigteGruende;

// Appends the lines to tabelle (table name and database set, closed),
// field i of a line into the field named by zuordnung[i] ("- kein -" or
// empty: skipped); nummer > 0 numbers the rows from there (every line
// takes the next, also a refused one), else a column mapped to "Nummer"
// gives it (a whole number, its thousands grouped by "." or "," or not:
// import_numbers.h). Blank lines are skipped (line numbers count them). A line is
// refused with its reason when its number is missing, no number above 0,
// or one the table (or an earlier line) holds already, when it has neither
// Kurzbezeichnung nor Name1, or when its row cannot be posted. loeschen
// empties the table first when there is a line to import. One
// transaction. False (error shown, nothing kept) when the table or the
// transaction failed.
bool AdressenImportieren(dac::TZadDatabase& db, dac::TZadTable& tabelle, const std::vector<AnsiString>& zeilen,
                         const std::vector<AnsiString>& zuordnung, int nummer, bool loeschen,
                         const std::function<void(const AnsiString& zeile)>& fortschritt,
                         TAdressImportErgebnis& ergebnis);

// The summary: "3 Kunden importiert." (or "Lieferanten") and a line per
// refused line, at most kGezeigteGruende of them.
AnsiString ImportMeldung(const TAdressImportErgebnis& ergebnis, const AnsiString& tabelle);

class TFAdressImport : public QDialog {
    Q_OBJECT
public:
    explicit TFAdressImport(shell::TFormHaupt* haupt);
    ~TFAdressImport() override;
    Ui::TFAdressImport& Controls() { return *ui; }

    dac::TZadTable Kunden2{nullptr};

    void FormShow();
    void DateisuchenClick();
    void SBTestClick();
    void SpeedButton1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The line being imported in LAnzeige, a long one cut.
    void AnzeigeSetzen(const AnsiString& zeile);

    std::unique_ptr<Ui::TFAdressImport> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace masterdata
