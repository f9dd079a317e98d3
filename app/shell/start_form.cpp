/*
 * Shows a fixed-size splash window in the middle of the primary screen. Showing it starts a
 * one-second timer, whose handler counts the ticks and uncovers the hidden parts; closing it stops
 * the timer.
 */
#include "app/shell/start_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include "platform/ui/application.h"
#include "ui_TFStartBild.h"

namespace shell {

TFStartBild::TFStartBild() : QWidget(nullptr), ui(std::make_unique<Ui::TFStartBild>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen);
    setFixedSize(537, 345);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Relies on the fixed size set above: screen centre minus window centre gives the top left
        // corner.
        move(screen->geometry().center() - rect().center());
    }
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TFStartBild::Timer1Timer);
}

TFStartBild::~TFStartBild() = default;

void TFStartBild::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Timer1.start();
}

void TFStartBild::closeEvent(QCloseEvent* event) {
    Timer1.stop();
    QWidget::closeEvent(event);
}

void TFStartBild::Timer1Timer() {
    ++ticks_;
    if (ticks_ >= 2) {
        ui->Image3->setVisible(true);
        ui->Panel1->setVisible(true);
        ui->Panel2->setVisible(true);
        // Paints the parts at once, without waiting for the event loop.
        ui::TApplication::ProcessMessages();
    }
}

}  // namespace shell
