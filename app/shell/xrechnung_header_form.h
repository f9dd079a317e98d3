#pragma once
// "Kopf der XRechnung bearbeiten": the header template of electronic
// invoices ("XRechnung.txt") as plain text. The template lies in the
// program folder; where the program may not write there (an installed
// program), a saved copy goes into the user's data folder and is read
// from there afterwards.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFXRechKopf;
}

namespace shell {

inline constexpr const char* kXRechnungKopf = "XRechnung.txt";

// The template to read: the user's saved copy when there is one, else the
// program folder's file (which may not exist).
rtl::AnsiString XRechnungKopfLesen();
// Where a changed template is written: the program folder when it is
// writable, else the user's data folder.
rtl::AnsiString XRechnungKopfSchreiben();

class TFXRechKopf : public QDialog {
    Q_OBJECT
public:
    explicit TFXRechKopf(QWidget* parent);
    ~TFXRechKopf() override;
    Ui::TFXRechKopf& Controls() { return *ui; }

    // Loads the template into Memo1; false when there is none (the caller
    // says so and does not show the dialog).
    bool Laden();
    // "Speichern": the memo's lines back into the template (whole or not
    // at all); false with a message when it cannot be written.
    bool BBSpeichernClick();

private:
    std::unique_ptr<Ui::TFXRechKopf> ui;
};

}  // namespace shell
