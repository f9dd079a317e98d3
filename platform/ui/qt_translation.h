#pragma once
// Qt's own texts (the standard buttons "Ja"/"Nein", the file and colour
// dialogs) in German, from Qt's translation "qtbase_de". The application
// object loads it when it is made; without the file Qt's English stays and
// the program runs on.

#include <QString>

namespace ui {

// Loads "qtbase_de" from folder (Qt's translations folder when empty) and
// installs it; false when it cannot be loaded. REQUIRES: an application
// object, which owns the translation from then on.
bool QtUebersetzungLaden(const QString& folder = QString());

}  // namespace ui
