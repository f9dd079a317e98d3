#pragma once
// "Termin": the entry dialog of one hour of the appointment window.
//
// "Speichern" (OK) keeps the text and the note; "Löschen" is the cancel
// button, so Esc deletes the hour too; closing by the title bar changes
// nothing (result mrNone). The copy button keeps the text in the window's
// internal clipboard and the note in its hidden memo; the paste button puts
// both back. The system clipboard is never touched.

#include <QDialog>

#include <memory>

namespace Ui {
class TFTermineingabe;
}

namespace masterdata {

class TFNotizen;

class TFTermineingabe : public QDialog {
    Q_OBJECT
public:
    explicit TFTermineingabe(TFNotizen& notizen);
    ~TFTermineingabe() override;

    Ui::TFTermineingabe& Controls() { return *ui; }

    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();
    void SBKopierenClick();
    void SBEinfuegenClick();

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TFTermineingabe> ui;
    TFNotizen& notizen_;
    bool titelleiste_ = false;
};

}  // namespace masterdata
