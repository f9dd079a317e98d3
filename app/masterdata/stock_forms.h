#pragma once
// The small forms of articles and stock: the selection of the printed
// article list ("Artikel / Leistungen"), the selection of the stock list
// ("Lagerbestand - Drucken") and the inventory close ("Inventurabschluss").

#include <QDialog>

#include <memory>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFArtikelliste1Auswahl;
class TFLagerbestandStart;
class TFInventurabschluss;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

namespace masterdata {

using rtl::AnsiString;

// The article list's statement for the boxes' texts: group ("alle" or
// "001 - Schrauben"; the number goes in as parameter AGR, compared as
// text), stock condition ("", "< 0", "= 0", "> 0", "<> 0"; anything else
// is no condition) and order ("Nummer", else by description). gruppe
// receives the group number ("" for all).
AnsiString ArtikellisteSql(const AnsiString& gruppenText, const AnsiString& bestand, const AnsiString& sortierung,
                           AnsiString& gruppe);

class TFArtikelliste1Auswahl : public QDialog {
    Q_OBJECT
public:
    explicit TFArtikelliste1Auswahl(shell::TFormHaupt* haupt);
    ~TFArtikelliste1Auswahl() override;
    Ui::TFArtikelliste1Auswahl& Controls() { return *ui; }

    dac::TZadQuery q1{nullptr};

    void FormShow();
    // Sets q1's statement and parameter for the boxes.
    void StatementSetzen();
    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFArtikelliste1Auswahl> ui;
};

class TFLagerbestandStart : public QDialog {
    Q_OBJECT
public:
    explicit TFLagerbestandStart(shell::TFormHaupt* haupt);
    ~TFLagerbestandStart() override;
    Ui::TFLagerbestandStart& Controls() { return *ui; }

    dac::TZadQuery Query{nullptr};

    AnsiString Statement() const;
    void BitBtn1Click();

private:
    std::unique_ptr<Ui::TFLagerbestandStart> ui;
};

class TFInventurabschluss : public QDialog {
    Q_OBJECT
public:
    explicit TFInventurabschluss(shell::TFormHaupt* haupt);
    ~TFInventurabschluss() override;
    Ui::TFInventurabschluss& Controls() { return *ui; }

    dac::TZadTable TblLbw{nullptr};

    // True when the close ran through.
    bool SpeedButton1Click();

private:
    std::unique_ptr<Ui::TFInventurabschluss> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace masterdata
