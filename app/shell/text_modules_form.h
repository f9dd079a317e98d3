#pragma once
// "Textbausteine bearbeiten und einfügen": the client's text modules (a
// short name and a formatted text). "Einfügen" ends the dialog with OK and
// asks the caller to insert the module GewaehlterTextbaustein names; on
// every close GewaehlterTextbaustein takes the current module's short
// name. Editing needs "J" at rights index 6.

#include <memory>

#include "app/shell/text_table_dialog.h"
#include "platform/rtl/cp1252.h"

namespace Ui {
class TFTextbausteine;
}

namespace shell {

inline constexpr int kRechtTextbausteine = 6;

class TFTextbausteine : public TTextTabellenDialog {
    Q_OBJECT
public:
    explicit TFTextbausteine(TFormHaupt* haupt);
    ~TFTextbausteine() override;
    Ui::TFTextbausteine& Controls() { return *ui; }

    void done(int result) override;

private:
    std::unique_ptr<Ui::TFTextbausteine> ui;
};

// The menu's "Textbausteine": nothing while a document is edited; "N" at
// index 6 refused; else the dialog for maintenance.
void Textbausteine1Click(TFormHaupt& haupt);
// The dialog for maintenance without the checks.
void TextbausteineZeigen(TFormHaupt& haupt);

// Shows the dialog for choosing a module; with "Einfügen" the chosen
// module's stored text, else nothing (false).
bool TextbausteinWaehlen(TFormHaupt& haupt, rtl::AnsiString& text);

}  // namespace shell
