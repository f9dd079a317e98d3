#pragma once
// "Kopfdaten": the header of the document in the editor. It edits the
// document's header record and surcharge, and the main form's number,
// date, customer number and short name (THauptKopf), which the editor
// hands in before it shows the dialog. There is no OK button: closing
// checks the number and writes back whatever passed.
//
// A purchase order shows neither "Berechnung" nor "Zusatzinformationen" and
// writes no rates, payment terms or surcharge; its free fields carry the
// supplier labels LiefZus1..6.

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/shell/document_store.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"

namespace ui {
class TZahlfeld;
}

namespace Ui {
class TFRechkopf;
}

namespace shell {

class TFormHaupt;

// A customer as the customer picker hands it back.
struct TKundenwahl {
    AnsiString Nummer, Kurzbez, Name1, Name2, Asp, Strasse, PLZ, Ort;
    std::array<AnsiString, 6> Zusatz;
};

// The current row of a customer table as the picker hands it back.
TKundenwahl KundenwahlAus(const db::TDataSet& kunden);

// A delivery address as its picker hands it back.
struct TLieferadresswahl {
    int Lieferort = 0;
    AnsiString Name1, Name2, ASP, Strasse, PLZ, Ort, EMail, Telefon;
};

// The main form's edits the dialog reads and sets.
struct THauptKopf {
    AnsiString ReNr;
    // "dd.MM.yyyy"
    AnsiString ReDat;
    AnsiString KNr;
    AnsiString KKBez;
    int AktProjekt = 0;
};

class TFRechkopf : public QDialog {
    Q_OBJECT
public:
    explicit TFRechkopf(TFormHaupt* haupt);
    ~TFRechkopf() override;
    Ui::TFRechkopf& Controls() { return *ui; }

    // What the dialog edits; set before it is shown.
    TDokument* Dokument = nullptr;
    THauptKopf* Kopf = nullptr;
    // The payment terms were chosen again or the customer changed: their
    // text is rebuilt on close.
    bool ZBGewaehlt = false;

    // The pickers of the master-data forms (false: cancelled) and the
    // printing part's expansion of "@Kundenzusatz@" in the pre-text. Empty:
    // their buttons do nothing.
    std::function<bool(TKundenwahl&)> KundeWaehlen;
    std::function<bool(int kunde, TLieferadresswahl&)> LieferadresseWaehlen;
    std::function<bool(int& projekt)> ProjektWaehlen;
    std::function<AnsiString(const AnsiString& vortext)> KundenzusatzEinfuegen;

    void FormShow();
    // False: the dialog stays open (a message said why); nothing written.
    bool FormClose();
    void SBloeschClick();
    void CB1Change();
    void CBZBChange();
    void SpeedButton2Click();
    void SBOrigAdresseClick();
    void SBKndStammClick();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void SBPrjClick();
    void SBZusatzClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool Bestellung() const;
    void AdresseSetzen(const AnsiString& n1, const AnsiString& n2, const AnsiString& asp,
                       const AnsiString& str, const AnsiString& plz, const AnsiString& ort);

    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFRechkopf> ui;
    struct Lieferadresse {
        AnsiString Name1, Name2, ASP, Strasse, PLZ, Ort;
    };
    std::vector<Lieferadresse> lieferadressen_;
    // Discount, surcharge and tax rates, read as typed (owned by their edits).
    std::vector<ui::TZahlfeld*> zahlen_;
    bool offen_ = false;
    bool fuellt_ = false;
};

}  // namespace shell
