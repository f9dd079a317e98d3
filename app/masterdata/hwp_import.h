#pragma once
// The takeover of the other trade program's data (window "HW2000 Daten
// übernehmen"): customers, suppliers and addresses with their contacts,
// materials, services and text modules, read through that program's
// automation server and appended to the client's tables.
//
// Each section is one transaction: a server that fails in the middle of a
// section leaves its tables as they were, and the run ends there. A record
// that cannot be taken (a value that does not convert, a number already
// there, a refused post) is dropped and logged in TFProtokoll.

#include <QDialog>
#include <QTextDocument>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFHWP;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFHWP : public QDialog {
    Q_OBJECT
public:
    explicit TFHWP(shell::TFormHaupt* haupt);
    ~TFHWP() override;

    Ui::TFHWP& Controls() { return *ui; }

    // Sets the month box to "alle".
    void FormShow();
    // The whole run; returns when it has ended.
    void SBStartClick();

    // Splits texts (plain or RTF) into their lines; never shown.
    QTextDocument MKopie;

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class Lauf;
    shell::TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFHWP> ui;
    bool laeuft_ = false;
};

// Registers the opener "TFHWP" (menu "HWP-Übernahme"): it shows the window
// without waiting, once the automation server could be created.
void HwpFormularAnmelden(shell::TFormHaupt& haupt);

}  // namespace masterdata
