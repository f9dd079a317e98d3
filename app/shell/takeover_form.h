#pragma once
// The question of a conversion or copy: whether the pre-text and the end
// text come along from the source document, and another customer if the
// user wants one. The choices are kept from one showing to the next.

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TFVorEndUeb;
}

namespace shell {

class TFVorEndUeb : public QDialog {
    Q_OBJECT
public:
    explicit TFVorEndUeb(QWidget* parent);
    ~TFVorEndUeb() override;

    bool VortextUebernehmen = false;
    bool EndtextUebernehmen = false;
    // Another customer was chosen (BKunde) during this showing.
    bool KundeGewechselt = false;
    // Chooses the customer; true when one was chosen.
    std::function<bool()> KundeWaehlen;

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BOKClick();
    std::unique_ptr<Ui::TFVorEndUeb> ui;
};

}  // namespace shell
