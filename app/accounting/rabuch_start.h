#pragma once
// The outgoing invoice journal ("Rechnungsausgangsbuch"): the invoices and
// credit notes of a period by invoice or service date, previewed or
// printed in one of three layouts, written as a transfer file for the
// accountant, locked against later changes once the user confirms the
// print, and printed again one by one through their document layouts for
// the archive.
//
// One instance per program (the main form's Formular<>), shown modally;
// the choices of the radio groups and check boxes stay for the run, the
// transfer options come from and go back to GlobEinst.

#include <QDialog>

#include <memory>
#include <vector>

#include "app/accounting/rabuch_berichte.h"
#include "engine/access/zad_query.h"
#include "platform/rtl/cp1252.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace Ui {
class TFRABuchStart;
}

namespace shell {
class TFormHaupt;
}

namespace accounting {

class TFRABuchStart : public QDialog {
    Q_OBJECT
public:
    explicit TFRABuchStart(shell::TFormHaupt* haupt);
    ~TFRABuchStart() override;

    Ui::TFRABuchStart& Controls() { return *ui; }

    // The selection; open after a preview or a batch print, closed after a
    // print.
    dac::TZadQuery RABuchSQL{nullptr};
    // The batch print's stop request.
    bool Abbrechen = false;
    // True only while the batch print runs.
    bool StapeldruckAktiv = false;
    // The period as text ("dd.MM.yyyy").
    AnsiString ZeitraumVon, ZeitraumBis;

    // The three layouts of "Art".
    TFRABuch RABuch;
    TFRABuchBreit RABuchBreit;
    TFRABuchAusf RABuchAusf;
    // The layout chosen in RGArt.
    TRABuchBericht& Bericht();

    void FormShow();
    void DateVon1Change();
    void DateBis1Change();
    void Vorschau1Click();
    void Drucken1Click();
    void Abbruch1Click();
    void FormClose();
    void SBDruckerwahlClick();
    // The archive print: every invoice of the selection loaded into the
    // editor, drawn through its layout and printed; refused while the
    // editor has a document. However it ends, the editor is empty, nothing
    // is held and the main window is in the list's state.
    void SBPDFDruckClick();
    void SBBatchAbbrClick();

    // The SELECT of the selection with the period as :Von and :Bis.
    AnsiString AbfrageErstellen() const;
    // The selection opened anew on its first row.
    void Auswahl();
    // The transfer file from the selection's current row to its end
    // (through the save dialog); false when it could not be written (told).
    bool UebergabedateiSchreiben();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void UeberschriftSetzen();
    // The IDs of the selection's rows, in order; the selection back on its
    // first row.
    std::vector<int> AuswahlIds();
    // Runs aktion; an error is shown and ends it.
    template <typename F>
    void Geschuetzt(F&& aktion);

    std::unique_ptr<Ui::TFRABuchStart> ui;
    shell::TFormHaupt& haupt_;
};

// What the archive print says when the editor has a document open.
AnsiString EditorBelegtMeldung();

// The transfer file's 28 column names, in order.
const std::vector<AnsiString>& RABuchSpalten();
// The transfer file's values of the selection's current row.
std::vector<AnsiString> RABuchWerte(db::TDataSet& ds);

}  // namespace accounting
