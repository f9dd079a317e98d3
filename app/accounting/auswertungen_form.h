#pragma once
// "FINA - Auswertungen": the user's financial evaluations (Auswertungen,
// by name) with their lines (AWPos of the current evaluation, by number),
// and the run of the current evaluation over a period: the journal rows
// (TFEUeRechnung), the control output (TFKontrollausgabe) and the print
// through the layout named in the evaluation ("TFPreview", print kind "F",
// the lines in the main form's position grid).
//
// Administrators and users with right 17 "J" change evaluations and
// lines; everybody else views and runs them.

#include <QDialog>

#include <memory>
#include <vector>

#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"

namespace Ui {
class TFAuswertungen;
}

namespace shell {
class TFormHaupt;
}

namespace ui {
class TFieldBinding;
}

namespace accounting {

// The right that lets a user change the financial evaluations.
inline constexpr int kRechtFinanzauswertungen = 17;

class TFAuswertungen : public QDialog {
public:
    explicit TFAuswertungen(shell::TFormHaupt* haupt);
    ~TFAuswertungen() override;
    Ui::TFAuswertungen& Controls() { return *ui; }

    dac::TZadTable Auswertung{nullptr};
    dac::TZadTable AWPos{nullptr};
    dac::TZadQuery q1{nullptr};
    db::TDataSource DSAuswertung{nullptr};
    db::TDataSource DSAWPos{nullptr};

    void FormShow();
    void FormClose();
    void AuswertungAfterScroll();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SBEinfuegenClick();
    void SBStartClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The current evaluation's Posanker; false without one.
    bool AktPosanker(int& posanker);
    // Reads the evaluations again and goes to the one of that Posanker.
    void AuswertungZeigen(int posanker);
    // Opens the lines again after statements changed them.
    void ZeilenNeuLesen();
    void Ausfuehren();

    std::unique_ptr<Ui::TFAuswertungen> ui;
    shell::TFormHaupt& haupt_;
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    bool offen_ = false;
};

}  // namespace accounting
