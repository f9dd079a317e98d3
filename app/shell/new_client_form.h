#pragma once
// The name of a new client, made as a copy of the current one, and whether
// its master and movement data come along.
//
// The name becomes a folder name: only blanks, digits and the letters A-Z,
// a-z, 1 to 40 of them. Typing lets nothing else through (backspace
// neither); what arrives otherwise (pasted) is refused on OK with the
// form's note.

#include <QDialog>

#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFNeuerMandant;
}

namespace shell {

class TFormHaupt;

class TFNeuerMandant : public QDialog {
    Q_OBJECT
public:
    explicit TFNeuerMandant(TFormHaupt* haupt);
    ~TFNeuerMandant() override;

    rtl::AnsiString Name() const;
    bool Stammdaten() const;
    bool Bewegungsdaten() const;

    // Whether text is a client name a folder may take.
    static bool GueltigerName(const rtl::AnsiString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BOKClick();

    std::unique_ptr<Ui::TFNeuerMandant> ui;
};

}  // namespace shell
