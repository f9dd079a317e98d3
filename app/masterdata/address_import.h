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
// was. A line whose record cannot be posted is cancelled, reported and
// skipped; the number counters are left alone.

#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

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
// when it is missing, a folder, unreadable or not text.
bool TextdateiLesen(const std::filesystem::path& datei, std::vector<AnsiString>& zeilen, AnsiString& fehler);

// Appends the lines to tabelle (table name and database set, closed),
// field i of a line into the field named by zuordnung[i] ("- kein -" or
// empty: skipped); nummer > 0 numbers the rows from there (a failed line
// uses its number up). loeschen empties the table first when there are
// lines. One transaction; a failed line is cancelled and reported through
// zeileFehlgeschlagen. False (error shown, nothing kept) when the table or
// the transaction failed.
bool AdressenImportieren(dac::TZadDatabase& db, dac::TZadTable& tabelle, const std::vector<AnsiString>& zeilen,
                         const std::vector<AnsiString>& zuordnung, int nummer, bool loeschen,
                         const std::function<void(const AnsiString& zeile)>& fortschritt,
                         const std::function<void()>& zeileFehlgeschlagen);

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
    std::unique_ptr<Ui::TFAdressImport> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace masterdata
