#pragma once
// "Lieferantensuche": the article card's supplier search over the main
// form's TmpQuery. Enter in "Muster" lists the suppliers whose short name
// matches the pattern (the search pattern of the master-data forms, bound
// as a parameter); "Übernehmen" or a double click takes the current row's
// number into GewaehlterLieferant. Closed any other way it stays 0.

#include <QDialog>

#include <memory>

#include "platform/db/data_source.h"

namespace Ui {
class TFLiefSuche;
}

namespace shell {
class TFormHaupt;
}

namespace masterdata {

// The supplier taken by the last search; 0: none.
extern int GewaehlterLieferant;

class TFLiefSuche : public QDialog {
    Q_OBJECT
public:
    explicit TFLiefSuche(shell::TFormHaupt* haupt);
    ~TFLiefSuche() override;
    Ui::TFLiefSuche& Controls() { return *ui; }

    void FormShow();
    // Enter in the pattern field.
    void MusterEnter();
    void UebernehmenClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFLiefSuche> ui;
    shell::TFormHaupt& haupt_;
    db::TDataSource DataSource1{nullptr};
};

// Shows the search; the chosen number, 0 when nothing was taken.
int LieferantSuchen(shell::TFormHaupt& haupt);

}  // namespace masterdata
