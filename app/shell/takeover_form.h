#pragma once
// The question of a conversion or copy: whether the pre-text and the end
// text come along from the source document, and another customer if the
// user wants one. The choices are kept from one showing to the next.

#include <QDialog>

#include <functional>
#include <memory>

#include "platform/rtl/cp1252.h"

namespace Ui {
class TFVorEndUeb;
}

namespace shell {

class TFVorEndUeb : public QDialog {
    Q_OBJECT
public:
    explicit TFVorEndUeb(QWidget* parent);
    ~TFVorEndUeb() override;

    // The boxes as the dialog last closed, by OK or otherwise.
    bool VortextUebernehmen = false;
    bool EndtextUebernehmen = false;
    // Another customer was chosen (BKunde) during this showing; a cancelled
    // choice clears it.
    bool KundeGewechselt = false;
    // The short name of the document's customer, shown in LKunde.
    rtl::AnsiString Kunde;
    // Chooses the customer; true when one was chosen, its short name in
    // kurzbez.
    std::function<bool(rtl::AnsiString& kurzbez)> KundeWaehlen;

    void FormShow();
    void BKundeClick();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BOKClick();
    std::unique_ptr<Ui::TFVorEndUeb> ui;
};

}  // namespace shell
