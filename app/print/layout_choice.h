#pragma once
// Asking for a layout where a layout box names none: its text is empty or
// the placeholder "Formular fehlt!" that the dunning form shows without a
// dunning layout. Such a text never becomes a file name; the user chooses
// one of the client's layouts in TFFormularwahl ("Formular wählen").

#include <memory>
#include <string_view>
#include <vector>

#include <QDialog>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFFormularwahl;
}

namespace print {

using rtl::AnsiString;

// The dunning form's text when the client has no dunning layout.
inline constexpr std::string_view kFormularFehlt = "Formular fehlt!";

// Whether a layout box's text names a layout (blanks around it ignored).
bool FormularGewaehlt(std::string_view text);

class TFFormularwahl : public QDialog {
public:
    explicit TFFormularwahl(QWidget* parent = nullptr);
    ~TFFormularwahl() override;
    Ui::TFFormularwahl& Controls() { return *ui; }

private:
    std::unique_ptr<Ui::TFFormularwahl> ui;
};

// Shows TFFormularwahl through the dialog runner with hinweis above the
// names; the chosen name, or empty when cancelled. Without any name the
// user is told instead ("Es gibt kein Formular, das hier passt. ...",
// caption "Achtung ...") and the result is empty.
AnsiString FormularWaehlen(QWidget* parent, const std::vector<AnsiString>& namen, const AnsiString& hinweis);

}  // namespace print
