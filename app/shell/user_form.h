#pragma once
// "Mitarbeiter / Benutzer": the administrator's editor of the users and
// their rights.
//
// It works on the user table the login reads (TBUser's database: the data
// root's shared "User.dat" when there is one, else the client's), through
// a table of its own. Page "Benutzer": the grid of names, passwords
// (always shown as "*****"; what is typed there becomes the new password)
// and the administrator flag, the navigator and the five preferences.
// Page "Rechte": one check box CBRecht<n> per J/N right and one radio
// group RGRecht<n> (buttons RGRecht<n>_J, _R, _N) per J/R/N right, n the
// index in the 80 letters of Rechte. Every post runs the new-user defaults
// and stores a typed password as its hash (BenutzerVorgaben). The row named
// "Admin" and the last administrator can be neither deleted nor changed
// into something else. Changes take effect at the next start.

#include <QDialog>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "engine/access/zad_table.h"
#include "platform/db/data_source.h"
#include "platform/rtl/cp1252.h"
#include "platform/ui/db_controls.h"

class QCheckBox;
class QRadioButton;

namespace Ui {
class TFUser;
}

namespace shell {

class TFormHaupt;

class TFUser : public QDialog {
    Q_OBJECT
public:
    explicit TFUser(TFormHaupt* haupt);
    ~TFUser() override;

    Ui::TFUser& Controls() { return *ui; }
    // The users, open while the form is shown.
    dac::TZadTable& Benutzer() { return TBBenutzer; }

    // Opens the table; first page, first row.
    void FormShow();
    // The current row's Rechte into the controls ("N" past its end; a
    // letter other than J, R, N leaves a radio group as it is).
    void RechteAnzeigen();
    // The controls into the current row's Rechte (80 letters) and post;
    // "Gespeichert! Weiter mit OK".
    void RechteSpeichern();
    // Posts a pending edit, closes the table, advises a restart.
    void FormClose();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Zelleneditor;
    void ZeileEinfuegen();
    // Before a post or a deletion of the current row: refused (with a
    // message, then Abort) when it would leave no row named "Admin" or no
    // administrator where there was one.
    void AdminsBehalten(bool loeschen);

    TFormHaupt& haupt_;
    std::unique_ptr<Ui::TFUser> ui;
    dac::TZadTable TBBenutzer{nullptr};
    db::TDataSource DSBenutzer{nullptr};
    std::vector<std::unique_ptr<ui::TFieldBinding>> bindungen_;
    // The rights page's controls by index; a group's buttons J, R, N.
    std::vector<std::pair<int, QCheckBox*>> boxen_;
    std::vector<std::pair<int, std::array<QRadioButton*, 3>>> gruppen_;
    bool offen_ = false;
};

// "Mitarbeiter / &Benutzer": the editor for the user named "Admin"; anybody
// else gets "Änderungen nur durch den Benutzer Admin möglich!".
void BenutzerBearbeiten(TFormHaupt& haupt);

}  // namespace shell
