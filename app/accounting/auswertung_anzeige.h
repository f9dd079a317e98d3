#pragma once
// The two windows of an evaluation run: "FEUeRechnung", the journal rows
// the run books (a grid over the run's query, shown before the
// computation), and "Kontrollausgabe", the control output of the run,
// printable as the job "Kontrolldruck".

#include <QDialog>

#include <memory>

#include "platform/db/data_source.h"

namespace Ui {
class TFEUeRechnung;
class TFKontrollausgabe;
}  // namespace Ui

namespace shell {
class TFormHaupt;
}

class QTextDocument;

namespace accounting {

class TFEUeRechnung : public QDialog {
public:
    explicit TFEUeRechnung(shell::TFormHaupt* haupt);
    ~TFEUeRechnung() override;
    Ui::TFEUeRechnung& Controls() { return *ui; }

    // The rows of the dataset; the grid lets go of it when the form
    // closes.
    void Anzeigen(db::TDataSet& abfrage);

    void done(int result) override;

private:
    std::unique_ptr<Ui::TFEUeRechnung> ui;
    db::TDataSource quelle_{nullptr};
};

class TFKontrollausgabe : public QDialog {
public:
    explicit TFKontrollausgabe(shell::TFormHaupt* haupt);
    ~TFKontrollausgabe() override;
    Ui::TFKontrollausgabe& Controls() { return *ui; }

    void SBOKClick();
    void SBDruckClick();

private:
    std::unique_ptr<Ui::TFKontrollausgabe> ui;
};

// The text on A4 pages, sent to the application's printer as one job of
// that title (as a PDF file: the title and the day); false, the user told
// why, when the printer refused it.
bool TextDrucken(const QTextDocument& text, const QString& titel);

}  // namespace accounting
