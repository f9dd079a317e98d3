#pragma once
// "Kundenzusatzfelder für Vortext": the six extra lines of the document's
// customer (the header's Zusatz1 .. Zusatz6), each with a box "anzeigen";
// the checked lines replace "@Kundenzusatz@" in a pre-text. The lines can be
// written back to the customer or fetched from it again.

#include <QDialog>

#include <memory>

#include "engine/access/zad_query.h"

namespace Ui {
class TFKundenzusatz;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFKundenzusatz : public QDialog {
    Q_OBJECT
public:
    explicit TFKundenzusatz(shell::TFormHaupt* haupt);
    ~TFKundenzusatz() override;
    Ui::TFKundenzusatz& Controls() { return *ui; }

    dac::TZadQuery q1{nullptr};

    void FormShow();
    void SBInKundenStammClick();
    void SBAusKundenStammClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFKundenzusatz> ui;
    shell::TFormHaupt& haupt_;
};

}  // namespace masterdata
