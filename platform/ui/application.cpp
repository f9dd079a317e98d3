#include "platform/ui/application.h"

#include <clocale>
#include <exception>

#include "platform/db/db_error.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_translation.h"

namespace ui {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt has set the process's locale from the environment; numbers follow
    // the program's own German settings, never the desktop's: strtod,
    // printf and the like keep the C locale's point.
    std::setlocale(LC_NUMERIC, "C");
    QtUebersetzungLaden();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(std::runtime_error("Unbekannter Fehler"));
    }
    return false;
}

void TApplication::Terminate() {
    terminated_ = true;
    QApplication::quit();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

TApplication& Application() {
    auto* app = dynamic_cast<TApplication*>(QCoreApplication::instance());
    Q_ASSERT(app != nullptr);
    return *app;
}

void ShowException(const std::exception& error) {
    // The silent failure: whoever stopped the operation has told the user.
    if (dynamic_cast<const db::EAbort*>(&error) != nullptr) return;
    Messages().Show({ApplicationTitle(), error.what(), mtError, mbOK});
}

}  // namespace ui
