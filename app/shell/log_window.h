#pragma once
// The log window TFProtokoll ("Protokoll") other parts fill and drive; its
// lines can be saved to a text file.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFProtokoll;
}

namespace shell {

class TFormHaupt;

class TFProtokoll : public QDialog {
    Q_OBJECT
public:
    explicit TFProtokoll(TFormHaupt* haupt);
    ~TFProtokoll() override;

    Ui::TFProtokoll& Controls() { return *ui; }
    // "Speichern": asks for a file and writes the lines to it as
    // Windows-1252 text with CR LF; false when cancelled or failed (the
    // failure is shown with the file and the reason).
    bool Speichern();

private:
    std::unique_ptr<Ui::TFProtokoll> ui;
};

// Writes text to file, replacing it whole (never half written); the
// failure's reason (empty on success).
rtl::AnsiString DateiSchreiben(const rtl::AnsiString& file, const rtl::AnsiString& text);

}  // namespace shell
