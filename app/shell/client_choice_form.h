#pragma once
// The client choice ("Mandanten"): the client folders of the data root,
// the current one checked. A click on an entry makes it the main form's
// client and closes the form with OK; closing it otherwise cancels.

#include <QDialog>

#include <memory>

namespace Ui {
class TFDBAuswahl;
}

class QListWidgetItem;

namespace shell {

class TFormHaupt;

class TFDBAuswahl : public QDialog {
    Q_OBJECT
public:
    explicit TFDBAuswahl(TFormHaupt* haupt);
    ~TFDBAuswahl() override;

    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CBManClick(QListWidgetItem* item);

    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFDBAuswahl> ui;
};

}  // namespace shell
