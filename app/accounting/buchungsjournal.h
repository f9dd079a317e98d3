#pragma once
// The booking journal: "Buchungsauswertungen" lists the payment postings of
// a date range, incoming, outgoing or both, in the journal report
// (buchungs_berichte.h); "Löschen" picks the day up to which the main form
// deletes the journal.

#include <QDialog>

#include <memory>

#include "app/accounting/buchungs_berichte.h"
#include "engine/access/zad_query.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFBuchungsjurnalStart;
class TFBuchungsjurnalloeschen;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

namespace accounting {

class TFBuchungsjurnalStart : public QDialog {
    Q_OBJECT
public:
    explicit TFBuchungsjurnalStart(shell::TFormHaupt* haupt);
    ~TFBuchungsjurnalStart() override;
    Ui::TFBuchungsjurnalStart& Controls() { return *ui; }

    // The selection of the range, ordered by date.
    dac::TZadQuery JournalSQL{nullptr};
    // The journal report; its pages stay after a run.
    TFBuchungsjurnal Buchungsjurnal;

    void FormShow();
    void VorschauClick();
    void DruckenClick();
    void AbbruchClick() { done(0); }
    void FormClose() { JournalSQL.Close(); }
    void done(int result) override;

    // The statement for the boxes checked, the range as :Von and :Bis.
    // Neither box: a statement that finds no row.
    rtl::AnsiString Abfrage() const;
    // The selection opened anew.
    void Auswahl();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Opens the selection and runs the report; a failure is told.
    void Bericht(bool drucken);

    std::unique_ptr<Ui::TFBuchungsjurnalStart> ui;
    shell::TFormHaupt& haupt_;
};

class TFBuchungsjurnalloeschen : public QDialog {
    Q_OBJECT
public:
    explicit TFBuchungsjurnalloeschen(shell::TFormHaupt* haupt);
    ~TFBuchungsjurnalloeschen() override;
    Ui::TFBuchungsjurnalloeschen& Controls() { return *ui; }

    void FormShow();
    // Leaves the chosen day in the main form, whichever button closed the
    // dialog, and whether it was OK.
    void FormClose(int result);
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFBuchungsjurnalloeschen> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace accounting
