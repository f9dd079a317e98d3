#pragma once
// "Kalender": the date dialogs of the follow-ups. TFKalender serves the
// editor's follow-up buttons: "Speichern" ends with mrOk, "Löschen" with
// mrNo. TFKalender2 moves a due follow-up: "Speichern" mrOk, "Abbruch"
// mrCancel. The caller sets the day shown and reads the day chosen.

#include <QDialog>

#include <memory>

#include "platform/rtl/date_time.h"

namespace Ui {
class TFKalender;
class TFKalender2;
}

namespace masterdata {

class TFKalender : public QDialog {
    Q_OBJECT
public:
    explicit TFKalender(QWidget* parent);
    ~TFKalender() override;
    Ui::TFKalender& Controls() { return *ui; }
    void SetDatum(rtl::TDateTime tag);
    rtl::TDateTime Datum() const;

private:
    std::unique_ptr<Ui::TFKalender> ui;
};

class TFKalender2 : public QDialog {
    Q_OBJECT
public:
    explicit TFKalender2(QWidget* parent);
    ~TFKalender2() override;
    Ui::TFKalender2& Controls() { return *ui; }
    void SetDatum(rtl::TDateTime tag);
    rtl::TDateTime Datum() const;

private:
    std::unique_ptr<Ui::TFKalender2> ui;
};

}  // namespace masterdata
