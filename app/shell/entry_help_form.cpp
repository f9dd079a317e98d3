/*
 * Loads a picture into a label, enlarges the dialog to fit it within the screen and centres it;
 * each resize centres it again.
 */
#include "app/shell/entry_help_form.h"

#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFHilfeErf.h"

namespace shell {

TFHilfeErf::TFHilfeErf(TFormHaupt* haupt) : QDialog(haupt), ui(std::make_unique<Ui::TFHilfeErf>()) {
    ui->setupUi(this);
}

TFHilfeErf::~TFHilfeErf() = default;

QLabel& TFHilfeErf::Image1() { return *ui->Image1; }

bool TFHilfeErf::BildLaden(const rtl::AnsiString& pfad) {
    QPixmap bild;
    if (!bild.load(ui::ToQt(pfad))) {
        const std::string name = std::filesystem::path(pfad).filename().string();
        ui::MessageDlg("Fehler ...", "Datei nicht gefunden: " + name, ui::mtError, ui::mbOK);
        return false;
    }
    ui->Image1->setPixmap(bild);
    ui->Image1->resize(bild.size());
    // The window takes the whole picture where the screen has room for it.
    if (const QScreen* bildschirm = screen()) {
        const QSize platz = bildschirm->availableSize();
        // The window does not shrink: its present size is the lower bound. The inner max keeps the
        // upper bound from falling below the lower one, which std::clamp requires, on a screen
        // smaller than the window.
        resize(std::clamp(bild.width(), width(), std::max(width(), platz.width())),
               std::clamp(bild.height(), height(), std::max(height(), platz.height() - 40)));
    }
    // Called directly because resize may leave the size unchanged and then brings no resize event.
    Zentrieren();
    return true;
}

void TFHilfeErf::Zentrieren() {
    const QSize bild = ui->Image1->size();
    // A picture wider than the window is pinned to the left edge; 600 in 900 gives 150.
    const int links = std::max(0, static_cast<int>(std::lround((width() - bild.width()) / 2.0)));
    const int oben = std::max(0, static_cast<int>(std::lround((height() - bild.height()) / 2.0)));
    ui->Image1->move(links, oben);
}

void TFHilfeErf::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Zentrieren();
}

}  // namespace shell
