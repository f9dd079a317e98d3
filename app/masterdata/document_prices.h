#pragma once
// "Kalkulation": the unit prices of the article positions ("MA") of the
// editor's document from one position to another changed by a percentage
// (price_change.h; no rounding to the cent), written back with the unit
// price's decimals; alternative and optional positions keep theirs.

#include <QDialog>

#include <memory>

namespace ui {
class TZahlfeld;
}

namespace Ui {
class TFPreiseaendern;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

class TFPreiseaendern : public QDialog {
    Q_OBJECT
public:
    explicit TFPreiseaendern(shell::TFormHaupt* haupt);
    ~TFPreiseaendern() override;
    Ui::TFPreiseaendern& Controls() { return *ui; }

    void FormShow();
    void FormClose();
    void SBPlusClick();
    void BitBtn1Click();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFPreiseaendern> ui;
    shell::TFormHaupt& haupt_;
    // "Prozent", read as typed (owned by its edit).
    ::ui::TZahlfeld* prozent_ = nullptr;
    bool offen_ = false;
};

}  // namespace masterdata
