#pragma once
// The entry help ("Hilfe - Erfassung"): one picture, centred in the window
// and kept centred when the window is resized; the window grows to the
// picture as far as the screen allows.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFHilfeErf;
}

class QLabel;

namespace shell {

class TFormHaupt;

class TFHilfeErf : public QDialog {
    Q_OBJECT
public:
    explicit TFHilfeErf(TFormHaupt* haupt);
    ~TFHilfeErf() override;

    // Loads the picture; a missing or unreadable file shows "Datei nicht
    // gefunden: " with its name and gives false.
    bool BildLaden(const rtl::AnsiString& pfad);
    QLabel& Image1();
    // left = max(0, round((client width - picture width) / 2)), top alike.
    void Zentrieren();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::TFHilfeErf> ui;
};

}  // namespace shell
