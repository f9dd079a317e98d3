#pragma once
// The list reports of the outgoing invoice journal: TFRABuch ("Einfach",
// portrait), TFRABuchBreit ("Querformat", landscape), TFRABuchAusf
// ("Ausführlich", landscape, with a tax line under each row) and TFREADruck
// (one customer's invoices and credit notes, printed from the customer
// card). Each pulls its rows from an open selection, shows credit notes
// ("G") negated, keeps its own sums in money and prints them after the
// last row. The journal title "RA-Buch" names the print job.
//
// The alternating detail band (light grey, white, ...) keeps its state per
// report from one run to the next; the printer chosen in a report's
// printer dialog stays with that report for the program's run.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <QString>

#include "app/accounting/benannter_bericht.h"
#include "app/accounting/journal_summen.h"
#include "platform/db/dataset.h"
#include "platform/report/list_report.h"

class QPrinter;

namespace accounting {

enum class TRABuchLayout { Einfach, Breit, Ausf, Kunde };

class TRABuchBericht : public TBenannterBericht {
public:
    ~TRABuchBericht();

    // The selection the rows come from; open when the report runs.
    db::TDataSet* Auswahl = nullptr;
    // The journal dialog's heading (Edit1) and "Projekt-Nr. statt
    // Auftrags-Nr." (CBProjekt).
    std::function<QString()> Ueberschrift;
    std::function<bool()> MitProjekt;

    // The report's events.
    void QuickRep1BeforePrint();
    bool QuickRep1NeedData();
    bool PageHeaderBand1BeforePrint(report::Band& band);
    bool DetailBand1BeforePrint(report::Band& band);
    bool ChildBand1BeforePrint(report::Band& band);
    bool SummaryBand1BeforePrint(report::Band& band);

    // The printer dialog (through the dialog runner), then the print to the
    // printer chosen; false when the dialog was cancelled or the printer or
    // PDF file did not take the pages (told), nothing printed then.
    bool DruckenMitDialog();
    // The printer this report prints to.
    QPrinter& Drucker();

    // The running sums and the tax line of the current row.
    TJournalSummen Summen;
    AnsiString Steuertext;

protected:
    explicit TRABuchBericht(TRABuchLayout layout);

private:
    void Aufbauen();
    void ZeileFuellen();

    TRABuchLayout layout_;
    // Turns with every row printed; the first one is grey.
    bool grau_ = false;
    std::unique_ptr<QPrinter> drucker_;
};

class TFRABuch : public TRABuchBericht {
public:
    TFRABuch() : TRABuchBericht(TRABuchLayout::Einfach) {}
};

class TFRABuchBreit : public TRABuchBericht {
public:
    TFRABuchBreit() : TRABuchBericht(TRABuchLayout::Breit) {}
};

class TFRABuchAusf : public TRABuchBericht {
public:
    TFRABuchAusf() : TRABuchBericht(TRABuchLayout::Ausf) {}
};

// The customer's list: the card sets the selection (its qDruck1) and the
// heading QRLabel2.
class TFREADruck : public TRABuchBericht {
public:
    TFREADruck() : TRABuchBericht(TRABuchLayout::Kunde) {}
};

}  // namespace accounting
