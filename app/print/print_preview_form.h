#pragma once
// The print preview form ("Druckvorschau [<printer>]"): everything that is
// printed and is no document of the editor (dunning letters, the cash
// count, the project cost comparison, the evaluations). Its caller fills the
// main form's header, grid and sums with a print kind and shows the form
// modally; the form loads the kind's layout, renders the pages with its own
// renderer and model, shows them with zoom, tabs and thumbnails, and prints
// them with copies and a page range: "Kopien" holds how many times the
// pages are printed (the first print and its copies).
//
// What it reads of the main form comes through TVorschauQuelle (the main
// form installs it).

#include <functional>
#include <vector>

#include <QDialog>
#include <QPointF>

#include "app/print/preview_renderer.h"
#include "platform/report/page_set.h"

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace report {
class PageView;
class PageNavigator;
class ThumbnailPreview;
}  // namespace report

namespace print {

struct TVorschauQuelle {
    // The rendering's inputs (header with the print kind, grid rows kept in
    // rows, sums, texts, client folder, printable rectangle).
    std::function<TDokumentEingaben(std::vector<TPositionsZeile>& rows)> Eingaben;
    // The cash count and the project's sums.
    std::function<TVorschauWerte()> Werte;
    // The layout of the print kind: the dunning form's layout box for "M",
    // "Naka" for "N", "Bargeld" for "Z", the main form's layout box else.
    std::function<AnsiString(char art)> FormularName;
    // The default extra copies of a document kind; 0 for the print kinds
    // and when the setting cannot be read.
    std::function<int(char art)> Kopien;
    // At showing: the main form's text panel hidden, the settings reopened.
    std::function<void()> Anzeigen;
    // At closing: the settings closed.
    std::function<void()> Schliessen;
    // Numbers the document before printing; false: not printed.
    std::function<bool()> NaechsteNummer;
    // The print job's title (asked after numbering).
    std::function<QString()> Titel;
    // What the print holds as a file's name (print::Druckdateiname).
    std::function<QString()> Dateiname;
    // The follow-up of a print (stock, dunning levels).
    std::function<void()> Lagerbuchung;
};

class TFPreview : public QDialog {
public:
    explicit TFPreview(QWidget* parent = nullptr);
    ~TFPreview() override;

    TVorschauQuelle Quelle;

    QToolButton* SBZoomMinus;
    QToolButton* SBZoomPlus;
    QToolButton* SBZoomBreite;
    QToolButton* SBZoomHoehe;
    QToolButton* SBZoomGanz;
    QToolButton* PrintButton;
    QToolButton* SBDruckerwahl;
    QCheckBox* CBalle;
    QLineEdit* Evon;
    QLineEdit* Ebis;
    QLineEdit* EdKopien;
    report::PageView* PrintPreview;
    report::ThumbnailPreview* ThumbnailPreview1;
    report::PageNavigator* PageNavigator;

    // Prepares and renders (on every showing).
    void FormShow();
    // The print kind's layout into the form's own model; false (told) when
    // it cannot be read: the model is then empty.
    bool FormularLaden();
    // Renders all pages; an error ends the rendering (told), its pages stay.
    void DokumentZeichnen();
    void PrintButton1Click();
    void SBDruckerwahlClick();
    void SBZoomPlusClick();
    void SBZoomMinusClick();
    void FormClose();

    const TDokumentFormular& Formular() const { return formular_; }
    const report::PageSet& Seiten() const { return seiten_; }
    TVorschauRenderer& Renderer() { return renderer_; }
    // The copy number of the pass being printed (0 the first print).
    int KopieNr() const { return kopieNr_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void PrintButtonFreigeben();

    TDokumentFormular formular_;
    report::PageSet seiten_;
    TVorschauRenderer renderer_{seiten_};
    std::vector<TPositionsZeile> zeilen_;
    TDokumentEingaben eingaben_;
    TVorschauWerte werte_;
    int kopieNr_ = 0;
    // The last mouse press on the page, in paper units.
    QPointF maus_;
};

}  // namespace print
