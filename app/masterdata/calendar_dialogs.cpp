/*
 * Lets the user pick a day in one of two calendar dialogs, which differ in the result code of
 * their second button. Datum() gives the selected day whichever button was pressed, so the caller
 * has to look at the result first.
 */
#include "app/masterdata/calendar_dialogs.h"

#include <QCalendarWidget>
#include <QPushButton>

#include "app/shell/clock.h"
#include "platform/ui/message_service.h"
#include "ui_TFKalender.h"
#include "ui_TFKalender2.h"

namespace masterdata {

TFKalender::TFKalender(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFKalender>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(::ui::mrNo); });
}

// Defined here because the header only declares the Ui class, and unique_ptr needs the full type
// to delete it.
TFKalender::~TFKalender() = default;

// The calendar holds a plain date, so a time of day in tag does not come back from Datum().
void TFKalender::SetDatum(rtl::TDateTime tag) { ui->MonthCalendar1->setSelectedDate(shell::AlsQDate(tag)); }

rtl::TDateTime TFKalender::Datum() const { return shell::AlsDatum(ui->MonthCalendar1->selectedDate()); }

TFKalender2::TFKalender2(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TFKalender2>()) {
    ui->setupUi(this);
    connect(ui->BitBtn1, &QPushButton::clicked, this, [this] { done(::ui::mrOk); });
    connect(ui->BitBtn2, &QPushButton::clicked, this, [this] { done(::ui::mrCancel); });
}

TFKalender2::~TFKalender2() = default;

void TFKalender2::SetDatum(rtl::TDateTime tag) { ui->MonthCalendar1->setSelectedDate(shell::AlsQDate(tag)); }

rtl::TDateTime TFKalender2::Datum() const { return shell::AlsDatum(ui->MonthCalendar1->selectedDate()); }

}  // namespace masterdata
