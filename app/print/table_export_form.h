#pragma once
// "Export der Tabellen": client tables and the list of invoiced article
// positions written to semicolon-separated files (csv_writer.h) for other
// programs. The form only reads the database.

#include <QDate>
#include <QDialog>

#include <memory>
#include <vector>

#include "app/print/csv_writer.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"

namespace Ui {
class TFExport;
}

namespace print {

// How a table column is exported.
enum class TExportSpalte { Text, Leer, Keine };
TExportSpalte ExportSpalte(dac::TZadDataType typ);

// The group number of the article filter: the text before the first
// " - ", empty when there is none; "alle" means no filter.
AnsiString Gruppenfilter(const AnsiString& text);

// The open table's records from the current filter on, as a file: a header
// of the exported field names, then one record per row (the first field
// and fields without a column left out). nurDokArtR keeps only the rows
// whose DokArt is "R".
TCsvDatei TabelleAlsCsv(dac::TZadTable& tabelle, bool nurDokArtR);

class TFExport : public QDialog {
    Q_OBJECT
public:
    // datenbank: the DatabaseName of the client's database; datenpfad: the
    // folder the save dialogs start in.
    TFExport(QWidget* parent, const AnsiString& datenbank, const AnsiString& datenpfad);
    ~TFExport() override;

    Ui::TFExport& Controls() { return *ui; }
    // The day the date pickers show when the form opens.
    QDate Heute = QDate::currentDate();

    void FormShow();
    void SpeedButton1Click();
    void TabelleExportieren(const AnsiString& tabellendatei);
    void SpeedButton2Click();
    void FormClose();

    dac::TZadTable Tbl1{nullptr};
    dac::TZadQuery q1{nullptr};

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Shows the file in the memo and lets the user save it.
    void Speichern(const TCsvDatei& datei, const AnsiString& dateiname);

    std::unique_ptr<Ui::TFExport> ui;
    AnsiString datenpfad_;
};

}  // namespace print
