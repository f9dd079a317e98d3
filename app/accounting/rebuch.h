#pragma once
// The incoming invoice journal ("Rechnungseingangsbuch"): the supplier
// invoices "S" and credit notes "T" of a period by document or service
// date, as a landscape report with a tax line under every row and the sums
// per tax code, and as a transfer file for the accountant.
//
// TFREBuchStart lists every supplier and writes the transfer file;
// TFREBuchStartKred lists the supplier in focus on the supplier card. The
// period, sort and heading stay for the run; the transfer options are those
// of the outgoing journal (GlobEinst).

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/accounting/benannter_bericht.h"
#include "app/accounting/journal_summen.h"
#include "engine/access/zad_query.h"
#include "platform/report/list_report.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Ui {
class TFREBuchStart;
class TFREBuchStartKred;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

namespace accounting {

// The report: one row per document of the selection (pulled from Auswahl,
// from its current row on), a credit note "T" negated everywhere.
class TFREBuch : public TBenannterBericht {
public:
    TFREBuch();

    db::TDataSet* Auswahl = nullptr;
    // Sums of the run; Steuertext the tax line of the current row.
    TJournalSummen Summen;
    AnsiString Steuertext;

    void QuickRep1BeforePrint();
    bool QuickRep1NeedData();
    bool PageHeaderBand1BeforePrint(report::Band& band);
    bool ChildBand1BeforePrint(report::Band& band);
    bool SummaryBand1BeforePrint(report::Band& band);
    // A paid date printed as the zero date is blanked.
    void QRBezahltPrint(QString& text);
};

// The transfer file's 26 column names, in order.
const std::vector<AnsiString>& REBuchSpalten();
// The transfer file's values of the selection's current row.
std::vector<AnsiString> REBuchWerte(db::TDataSet& ds);

// What both journal dialogs share: period, heading, selection, report.
class TREBuchDialog : public QDialog {
    Q_OBJECT
public:
    ~TREBuchDialog() override;

    dac::TZadQuery REBuchSQL{nullptr};
    TFREBuch REBuch;
    // The period as text ("dd.MM.yyyy").
    AnsiString ZeitraumVon, ZeitraumBis;

    void FormShow();
    void DateVon1Change();
    void DateBis1Change();
    void Vorschau1Click();
    void Drucken1Click();
    void Abbruch1Click();
    virtual void FormClose();

    // The SELECT with the period as :Von and :Bis (and :Lieferant).
    AnsiString AbfrageErstellen() const;
    // The selection opened anew on its first row.
    void Auswahl();

protected:
    struct Felder {
        QDateEdit* von;
        QDateEdit* bis;
        QRadioButton* leistung;
        QComboBox* sort;
        QLineEdit* ueberschrift;
        QPushButton *vorschau, *drucken, *abbruch;
    };
    explicit TREBuchDialog(shell::TFormHaupt* haupt);
    void Verbinden(const Felder& f);
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    // The heading's text after the period.
    virtual AnsiString Zusatz() const { return ""; }
    // On showing: the transfer options.
    virtual void OptionenLesen() {}
    // Before the report: the transfer file (false ends the action).
    virtual bool VorDemBericht() { return true; }
    // The supplier's number (TFREBuchStartKred) or 0 for all.
    virtual int Lieferant() const { return 0; }
    template <typename F>
    void Geschuetzt(F&& aktion);

    shell::TFormHaupt& haupt_;
    Felder f_{};

private:
    void UeberschriftSetzen();
};

class TFREBuchStart : public TREBuchDialog {
    Q_OBJECT
public:
    explicit TFREBuchStart(shell::TFormHaupt* haupt);
    ~TFREBuchStart() override;
    Ui::TFREBuchStart& Controls() { return *ui; }

    void FormClose() override;
    // The transfer file from the selection's current row to its end
    // (through the save dialog); false when it could not be written (told).
    bool UebergabedateiSchreiben();

protected:
    void OptionenLesen() override;
    bool VorDemBericht() override;

private:
    std::unique_ptr<Ui::TFREBuchStart> ui;
};

class TFREBuchStartKred : public TREBuchDialog {
    Q_OBJECT
public:
    explicit TFREBuchStartKred(shell::TFormHaupt* haupt);
    ~TFREBuchStartKred() override;
    Ui::TFREBuchStartKred& Controls() { return *ui; }

    // The supplier in focus (the supplier card's Lieferanten1).
    db::TDataSet* Lieferanten = nullptr;

protected:
    AnsiString Zusatz() const override;
    int Lieferant() const override;

private:
    std::unique_ptr<Ui::TFREBuchStartKred> ui;
};

}  // namespace accounting
