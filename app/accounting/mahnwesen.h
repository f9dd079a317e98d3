#pragma once
// "Mahnwesen": the dunning run. Step 1 lists the customers with overdue
// invoices (open > 0,001, today later than invoice date + days of credit)
// from the main form's TmpQuery, which the caller holds open; step 2 lists
// the chosen customers' overdue invoices; "Start" writes one letter per
// chosen customer into the main form's shared document (DokKopf as print
// kind "M", the position grid, the intro and closing texts, Mahnsummen,
// LetzteMahnungDatum, MahnKundennummer) and shows the preview
// ("TFPreview", which loads the layout named in CBFormular) for it. The
// document that was in the editor is put back after the last letter. The
// levels rise in the main form's after-print routine, which reads
// MahnZeilen() and MahnKundennummer.
//
// Letter rows ("MA"): 0 invoice date, 1 due date, 2 invoice number,
// 3 gross, 4 paid + discount, 5 open, 6 days overdue, 7 interest, 8 level,
// 9 fee, 10 "MA", 11 order number. Subtotal rows ("ZS"): 7 open,
// 8 interest, 9 fee of the level group above.

#include <QDialog>

#include <memory>
#include <vector>

#include "app/shell/stock_booking.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace Ui {
class TFMahnwesenStart;
}

namespace shell {
class TFormHaupt;
}

namespace accounting {

using rtl::AnsiString;
using rtl::Currency;

// Interest of one invoice: tage x offen x satz / 36000 (satz in percent a
// year), computed exactly and rounded once to the cent, halves away from
// zero; a negative result gives 0.
Currency Mahnzins(int tage, Currency offen, Currency satz);

// Columns of the invoice grid SGMahn.
enum TMahnSpalte : int {
    kMsMarke = 0,
    kMsKunde = 1,
    kMsKurzbez = 2,
    kMsDatum = 3,
    kMsNummer = 4,
    kMsBrutto = 5,
    kMsOffen = 6,
    kMsStufe = 7,
    kMsBezahlt = 8,
    kMsSkonto = 9,
    kMsLetzte = 10,
    kMsNettotage = 11,
    kMsAuftrag = 12,
};

class TFMahnwesenStart : public QDialog {
public:
    explicit TFMahnwesenStart(shell::TFormHaupt* haupt);
    ~TFMahnwesenStart() override;

    Ui::TFMahnwesenStart& Controls() { return *ui; }

    // The customer numbers chosen at "Weiter", without repeats.
    std::vector<AnsiString> MahnKunden;

    void FormShow();
    void FormClose();
    // "Weiter": the invoice grid for the chosen customers.
    void SBWeiter1Click();
    // "Start": the letters.
    void BitBtn1Click();
    // A click on a cell of a data row toggles its mark.
    void SGKundenSelectCell(int row, int column);
    void SGMahnSelectCell(int row, int column);
    void SBalle1Click();
    void SBkeine1Click();
    void SBalle2Click();
    void SBkeine2Click();
    // The dunning layouts of the client folder into CBFormular.
    void FormulareSuchen();
    // The level group's subtotal into the last row of the position grid.
    void StufenSummeSchreiben();
    // Mark, customer number and invoice number of each data row of SGMahn.
    std::vector<shell::TMahnZeile> MahnZeilen() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TStufensummen {
        Currency Offen, Zinsen, Gebuehr;
    };
    // One customer's letter; false when none was made.
    bool Mahnung(const AnsiString& kunde);
    void KundeNachKopf(const AnsiString& kunde);
    // The letter's texts by its highest level; false (told) when a text
    // module is missing.
    bool TexteLesen(int stufe);
    void MahnzeileSchreiben(int zeile, int gruppenstufe);

    std::unique_ptr<Ui::TFMahnwesenStart> ui;
    shell::TFormHaupt& haupt_;
    TStufensummen summen_;
};

}  // namespace accounting
