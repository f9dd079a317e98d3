/*
 * Edits the rows of User.dat in a grid, with the current row's rights shown in check boxes and
 * radio groups. Each post first runs BenutzerVorgaben to normalise the row and then
 * AdminsBehalten, which may abort it; a delete is checked by AdminsBehalten too. The rights
 * controls are not bound to the Rechte field: scrolling and inserting refill them, and
 * RechteSpeichern writes them back. FormShow opens the table, and FormClose, called from done,
 * posts what is pending and closes it.
 */
#include "app/shell/user_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>

#include <array>

#include "app/shell/main_form.h"
#include "app/shell/password.h"
#include "app/shell/user_defaults.h"
#include "app/shell/user_rights.h"
#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/db_grid_editor.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "ui_TFUser.h"

namespace shell {

using namespace rtl::literals;
using ui::FromQt;
using ui::ToQt;

namespace {

// Shown in place of the password column's value, so the stored hash does not appear in the grid.
constexpr const char* kVerdeckt = "*****";
// Index into the columns the constructor sets up; it has to change with their order.
constexpr int kPasswortSpalte = 1;
// The letters of a radio group's buttons, in their order.
constexpr std::array<char, 3> kStufen = {'J', 'R', 'N'};

QString Nummeriert(const char* prefix, int index) {
    return QString::fromLatin1(prefix) + QString::number(index);
}

// The user the users editor and the administrator tools belong to.
constexpr const char* kAdminName = "Admin";

// How many rows are named "Admin" and how many are administrators.
struct TAdminZahl {
    int Admin = 0;
    int Administratoren = 0;
    void Zaehlen(const AnsiString& name, const AnsiString& admin) {
        if (name == kAdminName) ++Admin;
        if (admin == "J") ++Administratoren;
    }
};

}  // namespace

// Typing into the grid writes into the row's field: the dataset goes into
// edit (or stays in insert) and the next post, scroll or closing writes
// the row. The password cell starts empty, hides what is typed and shows
// "*****" afterwards; the value goes to BenutzerVorgaben, which stores its
// hash.
class TFUser::Zelleneditor : public QStyledItemDelegate {
public:
    explicit Zelleneditor(TFUser& form) : QStyledItemDelegate(&form), form_(form) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        if (Feld(index) != nullptr && !ui::ZelleBearbeiten(form_.TBBenutzer)) return nullptr;
        auto* edit = new QLineEdit(parent);
        if (index.column() == kPasswortSpalte) edit->setEchoMode(QLineEdit::Password);
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        db::TField* field = Feld(index);
        auto* edit = static_cast<QLineEdit*>(editor);
        edit->setText(field == nullptr || index.column() == kPasswortSpalte ? QString()
                                                                            : ToQt(field->AsString()));
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        db::TField* field = Feld(index);
        if (field == nullptr) return;
        const QString text = static_cast<QLineEdit*>(editor)->text();
        if (index.column() == kPasswortSpalte && !ui::FitsAnsi(text)) {
            // Refused before anything reaches the row; the message's own
            // focus change commits the editor once more: told once.
            if (meldet_) return;
            meldet_ = true;
            ui::MessageDlg("Passwort", PasswortZeichenMeldung(), ui::mtError, ui::mbOK);
            meldet_ = false;
            return;
        }
        dac::TZadTable& t = form_.TBBenutzer;
        if (t.State() == db::dsBrowse) {
            if (t.IsEmpty()) return;
            t.Edit();
        }
        field->SetAsString(FromQt(text));
        // The cell gets the mask instead of the typed password, while the field above already
        // holds the real text until BeforePost replaces it by its hash.
        model->setData(index, index.column() == kPasswortSpalte ? QString::fromLatin1(kVerdeckt) : text);
    }

private:
    // Finds the field behind a grid column by name. The result is nullptr while the table is
    // closed or for a column out of range, so callers test it.
    db::TField* Feld(const QModelIndex& index) const {
        const auto& columns = form_.ui->DBGrid1->Columns();
        if (!form_.TBBenutzer.Active() || index.column() < 0 ||
            index.column() >= static_cast<int>(columns.size())) {
            return nullptr;
        }
        return form_.TBBenutzer.FindField(columns[static_cast<size_t>(index.column())].FieldName);
    }

    TFUser& form_;
    mutable bool meldet_ = false;
};

TFUser::TFUser(TFormHaupt* haupt)
    : QDialog(haupt), haupt_(*haupt), ui(std::make_unique<Ui::TFUser>()) {
    ui->setupUi(this);
    TBBenutzer.SetTableName("User.dat");
    DSBenutzer.SetDataSet(&TBBenutzer);
    // The defaults must come first so that the check counts the Admin letter as it will be stored:
    // a typed "j" has become "J" by then and counts as an administrator.
    TBBenutzer.BeforePost = [this](db::TDataSet* ds) {
        BenutzerVorgaben(*ds);
        AdminsBehalten(false);
    };
    TBBenutzer.BeforeDelete = [this](db::TDataSet*) { AdminsBehalten(true); };
    TBBenutzer.AfterScroll = [this](db::TDataSet*) { RechteAnzeigen(); };
    TBBenutzer.AfterInsert = [this](db::TDataSet*) {
        ZeileEinfuegen();
        RechteAnzeigen();
    };

    ui::TDBGrid& grid = *ui->DBGrid1;
    std::vector<ui::TColumn> spalten(3);
    spalten[0].FieldName = "Name";
    spalten[0].Width = 160;
    spalten[1].FieldName = "Passwort";
    spalten[1].Width = 120;
    spalten[2].FieldName = "Admin";
    spalten[2].Title = "Administrator";
    grid.SetColumns(std::move(spalten));
    grid.SetMask("Passwort", kVerdeckt);
    grid.SetDataSource(&DSBenutzer);
    // The view does not take ownership of its delegate; the form, passed on as Qt parent, deletes
    // it.
    grid.setItemDelegate(new Zelleneditor(*this));
    grid.setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);

    ui->DBNavigator1->SetDataSource(&DSBenutzer);
    ui->DBNavigator1->SetVisibleButtons(
        {ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbInsert, ui::nbDelete});
    // A check box is bound only if it carries a "feld" property, which names its table field.
    for (QCheckBox* box : ui->TSBenutzer->findChildren<QCheckBox*>()) {
        const QVariant feld = box->property("feld");
        if (!feld.isValid()) continue;
        bindungen_.push_back(std::make_unique<ui::TFieldBinding>(*box, &DSBenutzer, FromQt(feld.toString())));
    }
    // Position n of the rights string belongs to a check box "CBRecht<n>" or to radio buttons
    // "RGRecht<n>_J", "_R" and "_N". A position with neither is skipped here, and RechteSpeichern
    // stores "N" for it.
    for (int n = 0; n < kRechteLaenge; ++n) {
        if (auto* box = findChild<QCheckBox*>(Nummeriert("CBRecht", n))) {
            boxen_.emplace_back(n, box);
            continue;
        }
        std::array<QRadioButton*, 3> knoepfe{};
        for (size_t i = 0; i < kStufen.size(); ++i) {
            knoepfe[i] = findChild<QRadioButton*>(Nummeriert("RGRecht", n) + QLatin1Char('_') +
                                                  QLatin1Char(kStufen[i]));
        }
        // The J button stands for its whole group: the other two are used untested later, so the
        // .ui file must supply all three.
        if (knoepfe[0] != nullptr) gruppen_.emplace_back(n, knoepfe);
    }
    connect(ui->BtnSpeichern, &QPushButton::clicked, this, [this] { RechteSpeichern(); });
}

TFUser::~TFUser() {
    // Child widgets are deleted by the QDialog base, after this class's members are gone, so grid
    // and navigator are detached from DSBenutzer here.
    bindungen_.clear();
    ui->DBGrid1->SetDataSource(nullptr);
    ui->DBNavigator1->SetDataSource(nullptr);
    if (TBBenutzer.Active()) TBBenutzer.Close();
}

void TFUser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!offen_) FormShow();
}

void TFUser::FormShow() {
    offen_ = true;
    if (TBBenutzer.Active()) TBBenutzer.Close();
    // The table the login reads: the shared one when the data root has it.
    TBBenutzer.SetDatabaseName(haupt_.TBUser.DatabaseName());
    TBBenutzer.Open();
    ui->PageControl1->setCurrentIndex(0);
    TBBenutzer.First();
    RechteAnzeigen();
}

// Stops a post or delete that would remove the last row named "Admin" or the last administrator.
// It compares the other stored rows (andere), the current row as stored (vorher) and as it would
// become (nachher, zero for a delete). Example: "Admin" has J and a second user has N. Setting the
// first to N leaves andere and nachher with 0 administrators while vorher has 1, so the post is
// refused.
void TFUser::AdminsBehalten(bool loeschen) {
    // The stored rows, read through a table of their own so the edited
    // row stays where it is: the others counted, the current one apart.
    const bool gespeichert = TBBenutzer.State() != db::dsInsert;
    // Without an ID field the current row is recognised by its position, which relies on both
    // tables running in the same order and on RecNo counting from 1.
    db::TField* idFeld = TBBenutzer.FindField("ID");
    const int id = idFeld != nullptr ? idFeld->AsInteger() : 0;
    const int position = TBBenutzer.RecNo();
    TAdminZahl andere, vorher, nachher;
    dac::TZadTable alle(nullptr);
    alle.SetDatabaseName(TBBenutzer.DatabaseName());
    alle.SetTableName(TBBenutzer.TableName());
    alle.Open();
    int n = 0;
    for (alle.First(); !alle.Eof(); alle.Next()) {
        ++n;
        const AnsiString name = alle.FieldByName("Name")->AsString();
        const AnsiString admin = alle.FieldByName("Admin")->AsString();
        // A row being inserted matches no stored row, so vorher stays zero and the insert is not
        // refused.
        const bool diese = gespeichert && (idFeld != nullptr ? alle.FieldByName("ID")->AsInteger() == id
                                                             : n == position);
        (diese ? vorher : andere).Zaehlen(name, admin);
    }
    alle.Close();
    if (!loeschen) {
        nachher.Zaehlen(TBBenutzer.FieldByName("Name")->AsString(), TBBenutzer.FieldByName("Admin")->AsString());
    }
    AnsiString grund;
    // The test on vorher limits the refusal to a change that causes the loss; a table that already
    // lacks an "Admin" row can still be edited.
    if (andere.Admin + nachher.Admin == 0 && vorher.Admin > 0) {
        grund = loeschen ? AnsiString("Der Benutzer \"Admin\" kann nicht gelöscht werden!"_ansi)
                         : AnsiString("Der Benutzer \"Admin\" kann nicht umbenannt werden!");
    } else if (andere.Administratoren + nachher.Administratoren == 0 && vorher.Administratoren > 0) {
        grund = loeschen ? AnsiString("Der letzte Benutzer mit Administratorrechten kann nicht gelöscht "
                                      "werden!"_ansi)
                         : AnsiString("Der letzte Benutzer mit Administratorrechten muss Administrator "
                                      "bleiben!");
    }
    if (grund.empty()) return;
    ui::MessageDlg("Fehler ...", grund, ui::mtError, ui::mbOK);
    db::Abort();
}

void TFUser::ZeileEinfuegen() {
    // The grid reads the table only in browse state: the new record gets
    // an empty row at the end until it is posted.
    ui->DBGrid1->NeueZeile();
}

void TFUser::RechteAnzeigen() {
    if (!TBBenutzer.Active()) return;
    AnsiString rechte = TBBenutzer.FieldByName("Rechte")->AsString();
    // Pads a short string with "N" and cuts a long one, so that each index below is in range. A
    // stored "JR" reads as J at 0, R at 1 and N from there on.
    rechte.resize(kRechteLaenge, 'N');
    for (auto& [n, box] : boxen_) box->setChecked(rechte[n] == 'J');
    for (auto& [n, knoepfe] : gruppen_) {
        for (size_t i = 0; i < kStufen.size(); ++i) {
            if (rechte[n] == kStufen[i]) knoepfe[i]->setChecked(true);
        }
    }
}

void TFUser::RechteSpeichern() {
    AnsiString rechte(kRechteLaenge, 'N');
    for (auto& [n, box] : boxen_) {
        if (box->isChecked()) rechte[n] = 'J';
    }
    for (auto& [n, knoepfe] : gruppen_) {
        for (size_t i = 0; i < kStufen.size(); ++i) {
            if (knoepfe[i]->isChecked()) rechte[n] = kStufen[i];
        }
    }
    // A row already in edit or insert keeps that state, so pending cell changes are posted
    // together with the rights.
    if (TBBenutzer.State() == db::dsBrowse) TBBenutzer.Edit();
    TBBenutzer.FieldByName("Rechte")->SetAsString(rechte);
    try {
        TBBenutzer.Post();
    } catch (const db::EAbort&) {
        // Refused and told (the row named "Admin", the last administrator).
        return;
    }
    ui::MessageDlg("Information", "Gespeichert! Weiter mit OK", ui::mtInformation, ui::mbOK);
}

void TFUser::FormClose() {
    offen_ = false;
    if (TBBenutzer.Active()) {
        if (TBBenutzer.State() == db::dsEdit || TBBenutzer.State() == db::dsInsert) {
            try {
                TBBenutzer.Post();
            } catch (const db::EAbort&) {
                // Refused (and told): the change is dropped, the form closes.
                TBBenutzer.Cancel();
            }
        }
        TBBenutzer.Close();
    }
    ui::MessageDlg("Hinweis ...", "Das Programm sollte jetzt neu gestartet werden!", ui::mtInformation,
                   ui::mbOK);
}

void TFUser::done(int result) {
    // The flag keeps FormClose and its restart message from running twice for one showing.
    if (offen_) FormClose();
    QDialog::done(result);
}

void BenutzerBearbeiten(TFormHaupt& haupt) {
    // Access depends on the exact login name, not on the Admin letter, so losing the row named
    // "Admin" would shut everyone out of this dialog; AdminsBehalten guards against that.
    if (haupt.AktBenutzer != "Admin") {
        ui::MessageDlg("Fehler ...", AnsiString("Änderungen nur durch den Benutzer Admin möglich!"_ansi), ui::mtError,
                       ui::mbOK);
        return;
    }
    ui::Dialogs().ShowModal(haupt.Formular<TFUser>());
}

}  // namespace shell
