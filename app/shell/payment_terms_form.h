#pragma once
// "Zahlungsbedingungen bearbeiten": the client's payment terms (short name,
// cash discount in percent, its days, the days until the net amount is due)
// and their formatted text, which may hold placeholders that printing
// replaces. Editing needs "J" at rights index 7.

#include <memory>

#include "app/shell/text_table_dialog.h"

namespace Ui {
class TFZahlungsbedingungen;
}

namespace shell {

inline constexpr int kRechtZahlungsbedingungen = 7;

class TFZahlungsbedingungen : public TTextTabellenDialog {
    Q_OBJECT
public:
    explicit TFZahlungsbedingungen(TFormHaupt* haupt);
    ~TFZahlungsbedingungen() override;
    Ui::TFZahlungsbedingungen& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFZahlungsbedingungen> ui;
};

// The menu's "Zahlungsbedingungen": nothing while a document is edited;
// "N" at index 7 refused; else the dialog.
void Zahlungsbedingungen1Click(TFormHaupt& haupt);
// The dialog without the checks (the main menu's table makes them).
void ZahlungsbedingungenZeigen(TFormHaupt& haupt);

}  // namespace shell
