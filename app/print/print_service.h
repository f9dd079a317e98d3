#pragma once
// Printing the editor's document: the application's printer, the tray
// entries and the remembered tray choice per printer, the tray rule of one
// print pass, and the hooks the batch printing of the invoice journal calls.
//
// A tray entry is the tray's name, a blank and its bin number in
// parentheses: "Fach 2 (258)". Globals.Druckerschacht keeps one line per
// printer: name "|" first-page entry "|" other-pages entry.

#include <functional>
#include <optional>
#include <utility>

#include <QObject>
#include <QString>

class QWidget;

#include "platform/report/print_output.h"
#include "platform/report/printer_trays.h"
#include "platform/rtl/date_time.h"

namespace print {

// The printer every print of the program goes to (a CUPS queue, else
// "PDF-Datei").
report::ApplicationPrinter& Drucker();

// One job of pages von..bis to the application's printer. When the printer
// or the PDF file refuses it, or there is nothing to print, the user is told
// ("Der Druckauftrag <titel> wurde nicht gedruckt." and the reason, caption
// "Fehler ...") and the result is false: the caller stops its run.
// dateiname says what the job holds (Druckdateiname): the name of the file
// "PDF-Datei" writes.
bool Drucken(const report::PageSet& seiten, int von, int bis, const QString& titel, bool grau,
             const QString& dateiname = {});
// The same job without the message: false when refused. For a caller that
// must first undo what it did for the job (a number drawn for it) before it
// tells the user with DruckfehlerMelden.
bool DruckenOhneMeldung(const report::PageSet& seiten, int von, int bis, const QString& titel, bool grau,
                        const QString& dateiname = {});
// Tells the user that the job titel was not printed and why (the printer's
// last error), as Drucken does.
void DruckfehlerMelden(const QString& titel);

// A print's name as a file: what it holds (kind and number, or title) and
// its date, "Rechnung 1042 2026-03-02".
QString Druckdateiname(const QString& was, rtl::TDateTime datum);
// The file name of a print's copy: the print's name with " Kopie" added,
// "Rechnung 1042 2026-03-02 Kopie"; empty stays empty (the job's title).
QString Kopiedateiname(const QString& dateiname);

// The folder of "PDF-Datei" kept in the user's settings file (INI, key
// "Drucker/PdfOrdner"); the Documents folder when none is kept. The
// application's printer starts with it when there is no CUPS queue.
QString PdfOrdner();

// The printer choice (TFDruckerwahl through the dialog runner): on OK the
// chosen queue or "PDF-Datei" with its folder becomes the application's
// printer (the folder kept as PdfOrdner) and DruckerGeaendert is raised;
// false when cancelled.
bool DruckerAuswaehlen(QWidget* parent);

// "%s (%d)".
QString SchachtEintrag(const QString& name, int bin);

// The bin number of a tray entry: the text between the first "(" and the
// first ")" as an integer (1 when it is not one); nothing without both.
// `bereich` is false when the number does not fit a signed 16-bit value.
struct TSchachtNummer {
    int nummer = 0;
    bool bereich = true;
};
std::optional<TSchachtNummer> SchachtNummer(const QString& eintrag);

// The remembered pair (first page, other pages) of the printer: the last
// line whose text before its first "|" is the printer's name.
std::optional<std::pair<QString, QString>> GemerkteSchaechte(const QString& druckerschacht, const QString& drucker);
// The lines without the printer's own (compared exactly) and its new line
// appended.
QString SchaechteMerken(const QString& druckerschacht, const QString& drucker, const QString& erster,
                        const QString& restliche);

// One print pass by the tray rule: the choices of the print dialog.
struct TDurchgang {
    bool schachtsteuerung = false;
    QString schacht1;  // ComboBox1
    QString schacht2;  // ComboBox2
    bool alleSeiten = true;
    int von = 1;
    int bis = 1;
    int seiten = 1;  // the preview's page count
};
// Calls schacht(entry) to set a tray and drucke(from, to) per print job.
// False (stop) when schacht refused an entry or drucke a job.
bool DurchgangDrucken(const TDurchgang& d, const std::function<bool(const QString&)>& schacht,
                      const std::function<bool(int, int)>& drucke);

// The routines the invoice journal's batch printing calls; the main form
// installs them. "Printer changed" carries the chosen printer's name.
class TDruckDienst : public QObject {
    Q_OBJECT
public:
    std::function<void()> VorschauAnzeigen;
    // False when nothing was printed (the user has been told why).
    std::function<bool()> VorschauDrucken;
    std::function<void()> VorschauBeenden;
    std::function<void()> DruckerWaehlen;

signals:
    void DruckerGeaendert(const QString& name);
};
TDruckDienst& DruckDienst();

}  // namespace print
