#pragma once
// "Artikelpreise (VK1) aktualisieren": sales prices 1 read from a text file
// of lines "number<sep>description<sep>price". An article found by its
// number gets the price (and the description when its own is empty or
// overwriting is asked for); a number not found becomes a new article
// when asked. Every line read is logged.
//
// Prices are read as the file writes its numbers (import_numbers.h:
// "12,50", "1.234,50", "2.75", "1,234.50"). A line whose price is no
// number (or an ambiguous one), or whose number or description is longer
// than its column, is logged with "!!! Fehler in Zeile n" and skipped, so a
// bad file never sets a stored price to 0 or cuts a number onto another
// article. Every line left out
// (those too, a missing part, a number not found while no new articles are
// made) gets "!!! Zeile n nicht übernommen: " and the reason after its log
// line. Lines are posted one by one: what was posted before a failure
// stays.

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "engine/access/zad_table.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFArtikelpreise;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

using rtl::AnsiString;

struct TPreisImport {
    // The first character taken from each line (1-based).
    int Start = 1;
    AnsiString Trenner = ";";
    bool Anlegen = false;
    bool Ueberschreiben = false;
    // The unit of new articles.
    AnsiString StandardME;
};

struct TPreisImportErgebnis {
    int Ersetzt = 0;
    int Neu = 0;
};

// Imports the lines into art (table "Artikel", set up, closed; opened on
// the number index and closed again). log gets each log line. A refused
// write raises; what was posted before stays.
TPreisImportErgebnis PreiseImportieren(dac::TZadTable& art, const std::vector<AnsiString>& zeilen,
                                       const TPreisImport& einstellungen,
                                       const std::function<void(const AnsiString&)>& log);

class TFArtikelpreise : public QDialog {
    Q_OBJECT
public:
    explicit TFArtikelpreise(shell::TFormHaupt* haupt);
    ~TFArtikelpreise() override;
    Ui::TFArtikelpreise& Controls() { return *ui; }

    dac::TZadTable art{nullptr};

    void FormShow();
    void DateisuchenClick();
    void StartClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFArtikelpreise> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace masterdata
