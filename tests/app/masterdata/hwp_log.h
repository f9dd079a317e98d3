#pragma once
// The lines of the takeover's log window, as the tests read them.

#include <QPlainTextEdit>

#include <string>
#include <vector>

#include "app/shell/log_window.h"
#include "app/shell/main_form.h"
#include "platform/ui/qt_text.h"
#include "ui_TFProtokoll.h"

namespace testsupport {

inline std::vector<std::string> HwpProtokoll(shell::TFormHaupt& h) {
    std::vector<std::string> out;
    const QStringList l = h.Formular<shell::TFProtokoll>().Controls().Memo1->toPlainText().split('\n');
    for (const QString& s : l) out.push_back(ui::FromQt(s));
    return out;
}

}  // namespace testsupport
