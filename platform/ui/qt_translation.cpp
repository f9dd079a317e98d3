/*
 * Installs Qt's German base translation in the running application and reports failure to the
 * caller.
 */
#include "platform/ui/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace ui {

bool QtUebersetzungLaden(const QString& folder) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    const QString ordner = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Until the load succeeds the unique_ptr owns the translator; after release its parent, app,
    // does.
    auto uebersetzung = std::make_unique<QTranslator>(app);
    if (!uebersetzung->load(QStringLiteral("qtbase_de"), ordner)) return false;
    return QCoreApplication::installTranslator(uebersetzung.release());
}

}  // namespace ui
