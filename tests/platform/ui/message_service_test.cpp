#include "platform/ui/message_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

// The start picture stays on top while the program starts; a question asked
// then (before a client's structure is changed) must not wait unseen behind
// it. Without such a window a message is an ordinary one.
TEST(MessageService, AMessageIsNeverUnderAWindowThatStaysOnTop) {
    for (const bool onTop : {false, true}) {
        SCOPED_TRACE(onTop ? "beside a window on top" : "alone");
        QWidget start(nullptr, Qt::FramelessWindowHint | Qt::SplashScreen |
                                   (onTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()));
        start.show();
        bool seen = false;
        bool stays = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(window); box != nullptr && box->isVisible()) {
                    seen = true;
                    stays = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        EXPECT_EQ(ui::MessageDlg("Achtung ...", "Bitte starten Sie erst später.", ui::mtWarning,
                                 ui::mbOK),
                  ui::mrOk);
        EXPECT_TRUE(seen);
        EXPECT_EQ(stays, onTop);
    }
}

}  // namespace
