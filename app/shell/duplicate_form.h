#pragma once
// The question when a document is saved under a number its kind holds
// already: discard ("Verwerfen"), overwrite the stored one ("Speichern"),
// or take the next free number ("NeuDok"). Closing it otherwise discards.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFDoppelt;
}

namespace shell {

class TFDoppelt : public QDialog {
    Q_OBJECT
public:
    explicit TFDoppelt(QWidget* parent);
    ~TFDoppelt() override;

    Ui::TFDoppelt& Controls() { return *ui; }
    // "Verwerfen", "Speichern" or "NeuDok".
    rtl::AnsiString Antwort = "Verwerfen";

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Beenden(const char* antwort);
    std::unique_ptr<Ui::TFDoppelt> ui;
};

}  // namespace shell
