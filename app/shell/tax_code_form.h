#pragma once
// TFSteuerwechseln ("Steuersatz wechseln"): one of the ten tax codes for
// every position. Its radio buttons read each code's name and rate; OK
// sets GewaehlterSteuercode ("0".."9") and SteuercodeGewaehlt.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFSteuerwechseln;
}

namespace shell {

class TFormHaupt;

extern rtl::AnsiString GewaehlterSteuercode;
extern bool SteuercodeGewaehlt;

class TFSteuerwechseln : public QDialog {
    Q_OBJECT
public:
    explicit TFSteuerwechseln(TFormHaupt* haupt);
    ~TFSteuerwechseln() override;
    Ui::TFSteuerwechseln& Controls() { return *ui; }

    void FormShow();
    void BOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFSteuerwechseln> ui;
};

}  // namespace shell
